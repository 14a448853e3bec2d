// The send scheduler's drop scan: one pass that takes N drop files into the future
// queue file, with the queue file synced once per pass before the drop files go (as
// shipped), and the same pass with the sync left out, so the cost of the durability is
// read off side by side. The program folder lies under $TMPDIR (else /tmp); put it on
// the disk the users' folders are on to measure the real fsync.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/settings_store.h"
#include "shell/app_state.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

using namespace tarvix;

namespace {

const std::string& Folder() {
  static std::string folder = [] {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/scheduler-bench-XXXXXX";
    std::string dir = mkdtemp(templ.data());
    setenv("QUENLOW_REGISTRY", (dir + "/registry.db").c_str(), 1);
    SettingsStore::ResetCurrent();
    ResetSettingsToDefaults();
    RegWriteString(kSectionConfigure, "ThisProgramDir", (dir + "/brel").c_str());
    LoadThisProgramDir();
    CreateFolderTree(nullptr);
    SchedulerTiming t;
    t.drop_size_wait_ms = 0;
    SetSchedulerTiming(t);
    return dir;
  }();
  return folder;
}

FaxEvent FutureSend(int i) {
  FaxEvent e = NewFaxEvent();
  e.Flags = kEventByModem;
  e.EventType = kEventTypeSend;
  std::snprintf(e.FaxNumber, sizeof e.FaxNumber, "555%04d", i);
  std::snprintf(e.Recipient, sizeof e.Recipient, "Recipient %d", i);
  DosDateTimeFromNow(&e.ScheduledTime, &e.ScheduledDate, 0);
  e.ScheduledDate = static_cast<uint16_t>(e.ScheduledDate + 1);  // tomorrow: stays in the future queue
  return e;
}

int NoSync(const char*) {
  return 0;
}

void DropScanPass(benchmark::State& state, bool sync) {
  Folder();
  SetQueueSyncHook(sync ? nullptr : &NoSync);
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(g_Paths.FutureSendQueue);
    for (int i = 0; i < files; ++i) WriteDropFile(g_Paths.QueueDir, FutureSend(i));
    g_DropScanTick = GetSchedulerTiming().drop_scan_at - 1;
    state.ResumeTiming();
    SchedulerQueueWork();
  }
  SetQueueSyncHook(nullptr);
  state.SetItemsProcessed(state.iterations() * files);
}

void BM_DropScanPassSynced(benchmark::State& state) {
  DropScanPass(state, true);
}
void BM_DropScanPassWithoutSync(benchmark::State& state) {
  DropScanPass(state, false);
}

}  // namespace

BENCHMARK(BM_DropScanPassSynced)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DropScanPassWithoutSync)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
