// The fax engine's own cost and its turn-around.
//
// BM_SendPage / BM_ReceivePage: whole Class 1 calls over the in-process line (spandsp's
// modem emulator and fax terminal, the engine's clock stepped by the line), one page of
// 2200 fine lines each at V.17 14400. The counters give the engine's CPU time per page:
// the thread's CPU time for the call minus the time spent inside the line's emulation.
//
// BM_PtyTurnaround: real-time calls over the pty line through the serial port, with
// two busy threads loading two cores; the counters give the time from the OK of our CFR
// to our AT+FRM for the page, from the line's own log (the far end misses the training
// when it is much over 100 ms; the target is 30 ms).
//
// BM_PtySendCallCpu: a real-time 10-page send over the pty line; the engine thread's CPU
// time for the call (the goal is at most 1 s) and the call's wall time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/class1_fixture.h"
#include "faxengine/engine_env.h"
#include "platform/settings_store.h"
#include "shell/channel.h"
#include "shell/registry.h"
#include "shell/settings.h"

using namespace tarvix;
using namespace class1test;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::VirtualFaxLine;

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A private settings store and folders for the benchmark's calls.
struct BenchStore {
  std::string dir;
  BenchStore() {
    char templ[] = "/tmp/tarvix-bench-XXXXXX";
    dir = mkdtemp(templ) ? templ : "/tmp";
    setenv("QUENLOW_REGISTRY", (dir + "/registry.db").c_str(), 1);
    SettingsStore::ResetCurrent();
    ResetSettingsToDefaults();
    g_Settings.Modem1ComPort = 1;
    SetOurId("NEAR 0200");
    std::filesystem::create_directories(dir + "/faxin");
    std::snprintf(g_Paths.FaxInDir, sizeof g_Paths.FaxInDir, "%s/faxin", dir.c_str());
    EngineBusy = 1;
  }
  ~BenchStore() {
    EngineBusy = 0;
    SettingsStore::ResetCurrent();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

VirtualFaxLineOptions FarOptions(const BenchStore& store) {
  VirtualFaxLineOptions o;
  o.fax.ident = "FAR 0100";
  o.fax.receiveTiff = store.dir + "/far_received.tif";
  return o;
}

// Runs one call a benchmark iteration on a fresh line and splits the thread's CPU time
// into the engine's and the line's.
template <typename Call>
void RunCalls(benchmark::State& state, const VirtualFaxLineOptions& options, Call call) {
  double engineMs = 0, lineMs = 0;
  int pages = 0;
  for (auto _ : state) {
    EngineLine el(options);
    if (InitModem1() != 1) {
      state.SkipWithError("the modem did not initialise");
      return;
    }
    const double cpu0 = ThreadCpuMs(), line0 = el.port().LineCpuMs();
    CallResult r = call(el);
    const double cpu = ThreadCpuMs() - cpu0, line = el.port().LineCpuMs() - line0;
    if (r.error != 0) {
      state.SkipWithError("the call failed");
      return;
    }
    engineMs += cpu - line;
    lineMs += line;
    pages += r.session.record.PagesTransferred;
  }
  state.counters["engine_cpu_ms_per_page"] = engineMs / std::max(pages, 1);
  state.counters["line_cpu_ms_per_page"] = lineMs / std::max(pages, 1);
}

void BM_SendPage(benchmark::State& state) {
  BenchStore store;
  const std::string fax = store.dir + "/send.dcx";
  WriteTestDcx(fax, 1, 2200);
  RunCalls(state, FarOptions(store), [&](EngineLine& el) { return SendCall(el.port(), SendJob(fax, true)); });
}
BENCHMARK(BM_SendPage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReceivePage(benchmark::State& state) {
  BenchStore store;
  const std::string farTiff = store.dir + "/far_send.tif";
  std::string error;
  tarvix::testtools::writeTestFaxTiff(farTiff, 1, true, 2200, &error);
  VirtualFaxLineOptions o = FarOptions(store);
  o.fax.receiveTiff.clear();
  o.fax.sendTiff = farTiff;
  RunCalls(state, o, [](EngineLine& el) {
    el.line().incomingCall({.rings = 2, .ringIntervalMs = 1000});
    return ReceiveCall(el.port());
  });
}
BENCHMARK(BM_ReceivePage)->Unit(benchmark::kMillisecond)->Iterations(5);

// Our CFR's OK to the page's AT+FRM, in the line's log; -1 when missing.
double CfrOkToFrm(const std::vector<DialogueEntry>& d) {
  for (size_t i = 0; i < d.size(); ++i) {
    if (d[i].source != DialogueEntry::Source::Dte || d[i].text.find("FF 13 84 10 03") == std::string::npos) continue;
    for (size_t j = i + 1; j < d.size(); ++j) {
      if (d[j].source != DialogueEntry::Source::Modem || d[j].text != "OK") continue;
      for (size_t k = j + 1; k < d.size(); ++k)
        if (d[k].source == DialogueEntry::Source::Dte && d[k].text.rfind("AT+FRM=", 0) == 0) return d[k].ms - d[j].ms;
      return -1;
    }
  }
  return -1;
}

void BM_PtyTurnaround(benchmark::State& state) {
  BenchStore store;
  const std::string farTiff = store.dir + "/far_send.tif";
  std::string error;
  tarvix::testtools::writeTestFaxTiff(farTiff, 1, false, 100, &error);
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int i = 0; i < 2; ++i)
    load.emplace_back([&stop] {
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x + 1;
    });
  std::vector<double> gaps;
  for (auto _ : state) {
    VirtualFaxLineOptions o = FarOptions(store);
    o.fax.receiveTiff.clear();
    o.fax.sendTiff = farTiff;
    VirtualFaxLine line(o);
    if (!line.start(&error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    RegWriteString("Ports", "COM1", line.ptyPath().c_str());
    SetModem1Port(nullptr);
    if (InitModem1() != 1) {
      state.SkipWithError("the modem did not initialise");
      break;
    }
    line.incomingCall({.rings = 2, .ringIntervalMs = 1000});
    CallResult r = ReceiveCall(Modem1Port());
    ResetAndCloseModem1(1);
    line.stop();
    const double gap = CfrOkToFrm(line.dialogue());
    if (r.error != 0 || gap < 0) {
      state.SkipWithError("the receive failed");
      break;
    }
    gaps.push_back(gap);
  }
  stop = true;
  for (auto& t : load) t.join();
  if (gaps.empty()) return;
  std::sort(gaps.begin(), gaps.end());
  double sum = 0;
  for (double g : gaps) sum += g;
  state.counters["cfr_ok_to_frm_ms_mean"] = sum / static_cast<double>(gaps.size());
  state.counters["cfr_ok_to_frm_ms_max"] = gaps.back();
}
BENCHMARK(BM_PtyTurnaround)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// A 10-page send over the pty line through the serial port, in real time: the CPU time of
// the engine's thread for the whole call (the line's emulation runs on threads of its
// own) and the call's wall time, beside the far end's CPU (spandsp's modem and fax
// terminal, the line's threads) for the same call.
void BM_PtySendCallCpu(benchmark::State& state) {
  BenchStore store;
  const std::string fax = store.dir + "/send10.dcx";
  WriteTestDcx(fax, 10, 2200);
  double cpuMs = 0, wallS = 0, lineMs = 0;
  int pages = 0, calls = 0;
  std::string error;
  for (auto _ : state) {
    VirtualFaxLine line(FarOptions(store));
    if (!line.start(&error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    RegWriteString("Ports", "COM1", line.ptyPath().c_str());
    SetModem1Port(nullptr);
    if (InitModem1() != 1) {
      state.SkipWithError("the modem did not initialise");
      break;
    }
    timespec p0{}, p1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
    const double cpu0 = ThreadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    CallResult r = SendCall(Modem1Port(), SendJob(fax, true));
    const double cpu = ThreadCpuMs() - cpu0;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ResetAndCloseModem1(1);
    line.stop();
    if (r.error != 0) {
      state.SkipWithError("the send failed");
      break;
    }
    const double process = (p1.tv_sec - p0.tv_sec) * 1000.0 + (p1.tv_nsec - p0.tv_nsec) / 1e6;
    cpuMs += cpu;
    lineMs += process - cpu;
    wallS += wall;
    pages += r.session.record.PagesTransferred;
    ++calls;
  }
  if (calls == 0) return;
  state.counters["pages_per_call"] = static_cast<double>(pages) / calls;
  state.counters["engine_cpu_s_per_call"] = cpuMs / 1000.0 / calls;
  state.counters["far_end_cpu_s_per_call"] = lineMs / 1000.0 / calls;
  state.counters["call_wall_s"] = wallS / calls;
}
BENCHMARK(BM_PtySendCallCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
