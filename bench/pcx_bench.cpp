// PCX page coding and decoding speed: pages per second for a blank, a text-like and a
// dense page of 2200 lines (the send path decodes every page it sends).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/pcx.h"

using namespace tarvix;

using namespace faximage;

namespace {

// Rows per page; each row is kFaxLineBytes bytes.
constexpr uint32_t kLines = 2200;

std::vector<uint8_t> MakeRows(int kind) {
  std::mt19937 rng(7);
  std::vector<uint8_t> rows(static_cast<size_t>(kLines) * kFaxLineBytes, 0xFF);
  for (uint32_t y = 0; y < kLines; ++y) {
    uint8_t* r = rows.data() + static_cast<size_t>(y) * kFaxLineBytes;
    if (kind == 1 && y % 40 < 24) {
      for (size_t x = 20; x < 196; x += 1 + rng() % 3) r[x] = static_cast<uint8_t>(rng() | 0x11);
    } else if (kind == 2) {
      for (size_t x = 0; x < kFaxLineBytes; ++x) r[x] = static_cast<uint8_t>(rng());
    }
  }
  return rows;
}

void BM_EncodePage(benchmark::State& state) {
  auto rows = MakeRows(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so after the first pass the timing leaves out the
    // vector's growth.
    out.clear();
    EncodePcxRows(rows, kFaxLineBytes, kLines, out);
    benchmark::DoNotOptimize(out.data());
  }
  // kIsRate divides the iteration count, one page each, by the elapsed seconds.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodePage(benchmark::State& state) {
  auto rows = MakeRows(static_cast<int>(state.range(0)));
  MemorySink sink;
  // The page is encoded once, before the loop, so only decoding is timed.
  WritePcxPage(sink, rows, kFaxLineBytes, kLines);
  std::vector<uint8_t> row(kFaxLineBytes);
  for (auto _ : state) {
    // A new source and reader in each pass start reading at the page's first line.
    MemorySource src(sink.Data());
    FaxFileReader reader;
    reader.Open(src);
    reader.BeginPage(0);
    while (reader.NextLine(row.data()) == PcxLineStatus::Line) benchmark::DoNotOptimize(row.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// 0 blank, 1 text-like, 2 dense
BENCHMARK(BM_EncodePage)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DecodePage)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
