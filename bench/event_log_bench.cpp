// OutBox speed and size: logs of 10,000, 100,000 and 1,000,000 records opened as the
// OutBox window opens them (the dead count, the listing with every row's texts, the sort
// by the Recipient column), beside reading the same file alone; the OutBox window itself
// opened on them (built, loaded, shown maximised on the offscreen platform and its rows in
// view drawn); the memory the open rows
// hold (KB per record: heap bytes held by the rows, and the growth of the resident set);
// and the sort alone by a text and a date column at each size, from the file's order (as
// an open sorts) by a text and a date column, and by each of the nine columns in both
// orders at 100,000.
//
// Goals: 100,000 records open in 0.4 s or less with 0.3 KB per record or less and sort in
// 100 ms or less; the open grows linearly up to 1,000,000 records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include "desk/event_log.h"
#include "desk/ui/event_log_dlgs.h"
#include "shell/eventfile.h"
#include "shell/faxevent.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "tests/support/fake_event_log_view.h"

#include "long_log.h"

using namespace tarvix;

namespace {

// The log of a size, written once per program run (encoded in blocks, one write each).
const std::string& LogFile(int records) {
  static std::map<int, std::string> files;
  auto it = files.find(records);
  if (it != files.end()) return it->second;
  char templ[] = "/tmp/outbox-bench-XXXXXX";
  const std::string path = std::string(mkdtemp(templ)) + "/eventout.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<uint8_t> block;
  for (int i = 0; i < records; ++i) {
    FaxEvent e = bench::LongLogRecord(i, records, 2000);
    const size_t at = block.size();
    block.resize(at + kFaxEventSize);
    EncodeFaxEvent(e, block.data() + at);
    if (block.size() >= 1000 * kFaxEventSize || i + 1 == records) {
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
      block.clear();
    }
  }
  ::close(fd);
  return files.emplace(records, path).first->second;
}

void UseLog(int records) {
  const std::string& path = LogFile(records);
  SafeStrCpy(g_Paths.OutBoxLog, path.c_str(), sizeof g_Paths.OutBoxLog);
  SafeStrCpy(g_Paths.OutBoxLogTmp, (path + ".tmp").c_str(), sizeof g_Paths.OutBoxLogTmp);
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // small blocks and mapped ones (a large vector)
}

size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The peer: the file read whole, nothing else.
void BM_ReadLogFileAlone(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& path = LogFile(records);
  std::vector<uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
    ::close(fd);
    if (total != static_cast<size_t>(records) * kFaxEventSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["records"] = records;
}
BENCHMARK(BM_ReadLogFileAlone)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenOutBox(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  UseLog(records);
  FakeEventLogView view;
  double heap_kb = 0, rss_kb = 0;
  bool measured = false;
  for (auto _ : state) {
    // Timed: the open alone; the heap is trimmed before it and the rows freed after it
    // (the window's close) outside the time.
    state.PauseTiming();
    malloc_trim(0);
    const size_t heap0 = HeapInUse(), rss0 = ResidentBytes();
    state.ResumeTiming();
    auto core = std::make_unique<EventLogCore>(LogKind::kOutBox, &view);
    view.row_count = [&core] { return core->RowCount(); };
    if (core->Load() != 1 || core->RowCount() != records) state.SkipWithError("the log did not load whole");
    benchmark::DoNotOptimize(core->Row(0).text.CStr(0));
    state.PauseTiming();
    if (!measured) {
      heap_kb = static_cast<double>(HeapInUse() - heap0) / 1024.0 / records;
      rss_kb = static_cast<double>(ResidentBytes() - rss0) / 1024.0 / records;
      measured = true;
    }
    core.reset();
    view.row_count = [] { return 0; };
    view.titles.clear();
    state.ResumeTiming();
  }
  state.counters["records"] = records;
  state.counters["heap_KB_per_record"] = heap_kb;
  state.counters["rss_KB_per_record"] = rss_kb;
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_OpenOutBox)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window as the View menu opens it: from its construction to its first rows drawn;
// its close and destruction lie outside the time.
void BM_OpenOutBoxWindow(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  UseLog(records);
  for (auto _ : state) {
    int listed = 0;
    {
      COutBoxDlg window;
      QTimer::singleShot(0, &window, [&] {
        window.List()->viewport()->repaint();
        listed = window.Core().RowCount();
        state.PauseTiming();
        window.EndDialog(0);
      });
      window.DoModal();
    }
    state.ResumeTiming();
    if (listed != records) state.SkipWithError("the window did not list the log whole");
  }
  state.counters["records"] = records;
}
BENCHMARK(BM_OpenOutBoxWindow)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sort alone, by Recipient (text, column 0) and by Queued (date, column 3), at each size.
void BM_SortOutBox(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  UseLog(records);
  FakeEventLogView view;
  EventLogCore core(LogKind::kOutBox, &view);
  view.row_count = [&core] { return core.RowCount(); };
  core.Layout().sort_order = 3;
  core.Load();
  const int column = static_cast<int>(state.range(1));
  int order = 1;
  for (auto _ : state) {
    core.Layout().sort_by = column;
    core.Layout().sort_order = order;
    core.SortList();
    order = 3 - order;
  }
  state.counters["records"] = records;
}
BENCHMARK(BM_SortOutBox)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first sort of an open: from the file's order, by a text and a date column.
void BM_SortOutBoxFromFileOrder(benchmark::State& state) {
  UseLog(100000);
  FakeEventLogView view;
  EventLogCore core(LogKind::kOutBox, &view);
  view.row_count = [&core] { return core.RowCount(); };
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    core.Layout().sort_order = 3;
    core.Load();
    state.ResumeTiming();
    core.Layout().sort_by = column;
    core.Layout().sort_order = 1;
    core.SortList();
  }
}
BENCHMARK(BM_SortOutBoxFromFileOrder)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every column at 100,000, both orders alternately.
void BM_SortOutBox100k(benchmark::State& state) {
  UseLog(100000);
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

// One application for the window bench, on the offscreen platform unless one is named;
// the window keeps its layout in a settings folder of this run, not the user's.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  char home[] = "/tmp/outbox-bench-home-XXXXXX";
  if (mkdtemp(home) == nullptr) return 1;
  setenv("HOME", home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  unsetenv("QUENLOW_REGISTRY");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
