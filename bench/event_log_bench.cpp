// OutBox speed: a log of 100,000 records opened as the OutBox window opens it (the dead
// count, the listing with every row's texts, the sort by the Recipient column), and the
// sort alone by each of the nine columns in both orders.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/event_log.h"
#include "shell/eventfile.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "tests/support/fake_event_log_view.h"

using namespace tarvix;

namespace {

constexpr int kRecords = 100000;

// The log, written once per program run.
const std::string& LogFolder() {
  static std::string folder = [] {
    char templ[] = "/tmp/outbox-bench-XXXXXX";
    std::string dir = mkdtemp(templ);
    SafeStrCpy(g_Paths.OutBoxLog, (dir + "/eventout.log").c_str(), sizeof g_Paths.OutBoxLog);
    SafeStrCpy(g_Paths.OutBoxLogTmp, (dir + "/eventout.tmp").c_str(), sizeof g_Paths.OutBoxLogTmp);
    EventRecordFile file;
    file.Open(g_Paths.OutBoxLog, EventRecordFile::Mode::kCreate);
    for (int i = 0; i < kRecords; ++i) {
      FaxEvent e = NewFaxEvent();
      e.EventNumber = i + 1;
      e.Flags = kEventByModem;
      e.State = kStateDone;
      e.EventError = static_cast<uint16_t>(i % 7 == 0 ? 2021 : 0);
      e.LastModemResult = static_cast<uint8_t>(i % 3 == 0 ? 101 : 7);
      e.TransferMode = static_cast<uint8_t>(i % 2);
      // Spread the dates over ten years in an order unlike the file's.
      const unsigned k = static_cast<unsigned>((i * 7919) % kRecords);
      e.QueuedDate = PackDosDate(2000 + k % 10, 1 + k % 12, 1 + k % 28);
      e.QueuedTime = PackDosTime(k % 24, k % 60, 0);
      e.ScheduledDate = e.QueuedDate;
      e.ScheduledTime = e.QueuedTime;
      e.ConcludedDate = e.QueuedDate;
      e.ConcludedTime = PackDosTime((k + 1) % 24, (k * 3) % 60, 0);
      SafeStrCpy(e.Recipient, StrFormat("Recipient %05u of Company %u", k, k % 997).c_str(), sizeof e.Recipient);
      SafeStrCpy(e.FaxNumber, StrFormat("+1 (555) %07u", k * 13 % 10000000).c_str(), sizeof e.FaxNumber);
      SafeStrCpy(e.Subject, StrFormat("Invoice %u", k % 5003).c_str(), sizeof e.Subject);
      file.Append(e);
    }
    return dir;
  }();
  return folder;
}

void BM_OpenOutBox100k(benchmark::State& state) {
  LogFolder();
  FakeEventLogView view;
  for (auto _ : state) {
    EventLogCore core(LogKind::kOutBox, &view);
    view.row_count = [&core] { return core.RowCount(); };
    if (core.Load() != 1 || core.RowCount() != kRecords) state.SkipWithError("the log did not load whole");
    benchmark::DoNotOptimize(core.Row(0).text[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_OpenOutBox100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortOutBox100k(benchmark::State& state) {
  LogFolder();
  FakeEventLogView view;
  EventLogCore core(LogKind::kOutBox, &view);
  view.row_count = [&core] { return core.RowCount(); };
  core.Layout().sort_order = 3;
  core.Load();
  const int column = static_cast<int>(state.range(0));
  int order = 1;
  for (auto _ : state) {
    core.Layout().sort_by = column;
    core.Layout().sort_order = order;
    core.SortList();
    order = 3 - order;
  }
}
BENCHMARK(BM_SortOutBox100k)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
