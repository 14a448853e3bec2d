// FaxBook import speed: a 100,000-line comma-delimited file (quoted fields, some with
// commas and doubled quotes, UTF-8 names, CR LF) appended to an empty book with its rows
// added to a list, as the FaxBooks window's Import does; and the line parser alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/faxbook.h"
#include "desk/faxbook_memory_view.h"
#include "desk/faxbook_transfer.h"
#include "platform/file_io.h"

using namespace tarvix;

using namespace tarvix;

namespace {

// Sets both how many lines the CSV gets and how many rows the import must list.
constexpr int kLines = 100000;

// Starts with the UTF-8 byte order mark; each line has eight quoted fields, the third holding a
// comma and doubled quotes, and the street number repeats every 977 lines.
std::string MakeCsv() {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < kLines; ++i) {
    text += "\"M\xC3\xBCller & Co " + std::to_string(i) + "\",\"+49 (30) 555-" + std::to_string(i) +
            "\",\"Dept, \"\"Sales\"\"\",\"Street " + std::to_string(i % 977) + "\",\"Berlin\",\"\",\"note\",\"x\"\r\n";
  }
  return text;
}


void BM_ImportHundredThousandLines(benchmark::State& state) {
  const std::string csv = MakeCsv();
  char templ[] = "/tmp/faxbook-bench-XXXXXX";
  const std::string dir = mkdtemp(templ);
  // Holds the book's path and its next entry number; both are reset outside the timing each
  // iteration, so every import appends to an empty book.
  FaxBookSession s{dir, dir + "/bench.fbk", 0};
  for (auto _ : state) {
    state.PauseTiming();
    ReplaceFileContents(s.path, std::string_view());
    s.next_entry_number = 0;
    MemoryFaxBookView view;
    view.rows.reserve(kLines);
    state.ResumeTiming();
    // The import counts only if it returns 1 and lists exactly kLines rows.
    if (ImportFaxBookText(view, s, csv, false) != 1 || view.RowCount() != kLines) state.SkipWithError("import failed");
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(csv.size()) * state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportHundredThousandLines)->Unit(benchmark::kMillisecond);

void BM_ParseLinesOnly(benchmark::State& state) {
  const std::string csv = MakeCsv();
  for (auto _ : state) {
    // The scan starts at 3 to skip the byte order mark.
    size_t at = 3, n = 0;
    FaxBookRecord r;
    while (at < csv.size()) {
      size_t end = csv.find('\n', at);
      // Each slice drops the LF but keeps the CR. Every generated line ends in CR LF, so find
      // always succeeds.
      n += ParseFaxBookImportLine(std::string_view(csv).substr(at, end - at), false, &r);
      at = end + 1;
    }
    benchmark::DoNotOptimize(n);
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseLinesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
