// Speed of our MH coder and decoder against libtiff's CCITT Group 3 codec, page type
// by page type: a blank page, a text page and a dense page (1100 lines each) and a
// fine text page (2200 lines). Each benchmark codes or decodes one page per
// iteration; at the end the ratio ours / libtiff is printed for every page type,
// for coding and for decoding (from the medians with --benchmark_repetitions=N).
//
// The comparison is kept fair:
// - libtiff works on one in-memory TIFF per page type, opened once before timing;
//   each iteration writes (or reads) the page as one strip of it, so libtiff is not
//   charged for opening files or writing directories, just as our coder is not.
// - Both sides keep what outlives a page: our decoder reads through one byte reader
//   (as the receiver does for a whole call), libtiff through its open TIFF.
// - libtiff codes and decodes with FillOrder 2 (first bit in the lowest bit): the
//   order of the TIFF files we write and the order our coder produces.
// - Both sides must give back the pages before anything is timed.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "faximage/t4_decoder.h"
#include "faximage/t4_encoder.h"

using namespace tarvix;

using namespace faximage;

namespace {

using Page = std::vector<uint8_t>;  // rows of 216 bytes, 1 = white

Page TextPage(int rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Page p(static_cast<size_t>(rows) * kT4LineBytes, 0xFF);
  for (int y = 0; y < rows; ++y) {
    const int band = y % 40;
    if (band < 8 || band >= 30) continue;
    uint8_t* l = p.data() + static_cast<size_t>(y) * kT4LineBytes;
    for (int x = 100; x < 1600; x += 12 + static_cast<int>(rng() % 6)) {
      if (rng() % 7 == 0) {
        x += 20;
        continue;
      }
      const int w = 1 + static_cast<int>(rng() % 4);
      for (int q = x; q < x + w; ++q) l[q / 8] &= static_cast<uint8_t>(~(0x80 >> (q % 8)));
    }
  }
  return p;
}

Page DensePage(int rows, uint32_t seed) {
  // A halftone-like picture: short runs everywhere.
  std::mt19937 rng(seed);
  Page p(static_cast<size_t>(rows) * kT4LineBytes);
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

struct PageType {
  const char* name;
  Page page;      // 1 = white
  Page inverted;  // libtiff's min-is-white raster: 1 = black
  std::vector<uint8_t> coded;  // our coding of the page, RTC at the end
  uint32_t rows() const { return static_cast<uint32_t>(page.size() / kT4LineBytes); }
};

std::vector<PageType>& PageTypes() {
  static std::vector<PageType> types = [] {
    std::vector<PageType> t;
    t.push_back({"blank", Page(1100 * kT4LineBytes, 0xFF), {}, {}});
    t.push_back({"text", TextPage(1100, 1), {}, {}});
    t.push_back({"dense", DensePage(1100, 2), {}, {}});
    t.push_back({"fine", TextPage(2200, 3), {}, {}});
    for (PageType& p : t) {
      p.inverted = p.page;
      for (auto& b : p.inverted) b = static_cast<uint8_t>(~b);
    }
    return t;
  }();
  return types;
}

// ---- our codec ----

struct VectorSink : T4PageSink {
  std::vector<uint8_t> data;
  bool WritePageData(const uint8_t* p, size_t n) override {
    data.insert(data.end(), p, p + n);
    return true;
  }
};

// Bytes after the RTC of our coding in the decoding benchmarks.
constexpr size_t kAfterPage = 16;

void EncodeOurs(const Page& page, VectorSink& sink, bool rtc) {
  T4Encoder enc(sink);
  for (size_t y = 0; y * kT4LineBytes < page.size(); ++y) enc.EncodeLine(page.data() + y * kT4LineBytes);
  if (rtc) {
    // The six EOLs, then bytes that stand for what the modem sends after the page,
    // so that reading ahead at the end of the page never runs out of data.
    enc.WriteRaw(kT4RtcAndEnd, sizeof kT4RtcAndEnd - 4);
    const uint8_t after[kAfterPage] = {};
    enc.WriteRaw(after, sizeof after);
  }
  enc.Flush();
}

const std::vector<uint8_t>& Coded(PageType& p) {
  if (p.coded.empty()) {
    VectorSink sink;
    EncodeOurs(p.page, sink, true);
    p.coded = std::move(sink.data);
  }
  return p.coded;
}

// Serves the same bytes again after each Rewind(), like a modem that sends the same
// page over and over.
class RewindingSource final : public T4ByteSource {
 public:
  explicit RewindingSource(const std::vector<uint8_t>& data) : data_(data) {}
  void Rewind() { pos_ = 0; }
  T4Fetch Fetch(uint8_t* buf, size_t cap, size_t& got, int) override {
    got = std::min(cap, data_.size() - pos_);
    if (got == 0) return T4Fetch::kEnd;
    std::memcpy(buf, data_.data() + pos_, got);
    pos_ += got;
    return T4Fetch::kData;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

struct RasterSink : T4LineSink {
  uint8_t* out = nullptr;
  size_t rows = 0;
  size_t capacity = 0;
  bool OnLine(const uint8_t* line) override {
    if (rows < capacity) std::memcpy(out + rows * kT4LineBytes, line, kT4LineBytes);
    ++rows;
    return true;
  }
};

void BM_CodeOurs(benchmark::State& state, PageType* p) {
  VectorSink sink;
  sink.data.reserve(4 << 20);
  for (auto _ : state) {
    sink.data.clear();
    EncodeOurs(p->page, sink, false);
    benchmark::DoNotOptimize(sink.data.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_DecodeOurs(benchmark::State& state, PageType* p) {
  RewindingSource src(Coded(*p));
  T4ByteReader reader(src);
  Page raster(p->page.size());
  auto decodeOnce = [&] {
    src.Rewind();
    reader.Reset();
    T4Decoder dec(reader, {true, false});
    dec.ResetBits();
    RasterSink sink;
    sink.out = raster.data();
    sink.capacity = p->rows();
    const T4PageEnd end = dec.DecodePage(sink);
    return end == T4PageEnd::kRtc && sink.rows == p->rows() && dec.Errors() == 0;
  };
  // The decoder must give back the page, or the figures mean nothing.
  if (!decodeOnce() || raster != p->page) {
    state.SkipWithError("our decoder did not give back the page");
    return;
  }
  bool good = true;
  for (auto _ : state) {
    good = decodeOnce() && good;
    benchmark::DoNotOptimize(raster.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (!good || raster != p->page) state.SkipWithError("our decoder did not give back the page again");
}

// ---- libtiff, on an in-memory file ----

struct MemFile {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos >= f->data.size()) return 0;
  const tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(f->data.size() - f->pos));
  std::memcpy(buf, f->data.data() + f->pos, static_cast<size_t>(k));
  f->pos += static_cast<toff_t>(k);
  return k;
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + static_cast<toff_t>(n) > f->data.size()) f->data.resize(f->pos + static_cast<size_t>(n));
  std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
  f->pos += static_cast<toff_t>(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  if (whence == SEEK_SET) f->pos = off;
  if (whence == SEEK_CUR) f->pos += off;
  if (whence == SEEK_END) f->pos = f->data.size() + off;
  return f->pos;
}
int MemClose(thandle_t) {
  return 0;
}
toff_t MemSize(thandle_t h) {
  return static_cast<MemFile*>(h)->data.size();
}
int MemMap(thandle_t, void**, toff_t*) {
  return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMem(MemFile& f, const char* mode) {
  f.pos = 0;
  return TIFFClientOpen("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// Strips of one page each in the benchmark TIFFs; the iterations go round them.
constexpr uint32_t kStrips = 8;

// One directory of kStrips strips of `rows` lines each.
void SetFaxFields(TIFF* tif, uint32_t rows) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows * kStrips);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
}

// libtiff reads every strip of the TIFF back to the page.
bool LibtiffGivesBack(MemFile& f, const PageType& p) {
  TIFF* tif = OpenMem(f, "r");
  if (tif == nullptr) return false;
  Page raster(p.page.size());
  bool same = true;
  for (uint32_t s = 0; s < kStrips && same; ++s) {
    same = TIFFReadEncodedStrip(tif, s, raster.data(), static_cast<tmsize_t>(raster.size())) ==
               static_cast<tmsize_t>(raster.size()) &&
           raster == p.inverted;
  }
  TIFFClose(tif);
  return same;
}

void BM_CodeLibtiff(benchmark::State& state, PageType* p) {
  MemFile f;
  f.data.reserve(16 << 20);
  TIFF* tif = OpenMem(f, "w");
  SetFaxFields(tif, p->rows());
  // libtiff may use the row buffer as scratch: each iteration codes a fresh copy.
  Page work(p->inverted);
  // Every strip is written once before timing; the iterations then code over them.
  for (uint32_t s = 0; s < kStrips; ++s) {
    TIFFWriteEncodedStrip(tif, s, work.data(), static_cast<tmsize_t>(work.size()));
  }
  uint32_t strip = 0;
  for (auto _ : state) {
    TIFFWriteEncodedStrip(tif, strip, work.data(), static_cast<tmsize_t>(work.size()));
    strip = (strip + 1) % kStrips;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  TIFFClose(tif);
  if (work != p->inverted || !LibtiffGivesBack(f, *p)) state.SkipWithError("libtiff did not code the page");
}

void BM_DecodeLibtiff(benchmark::State& state, PageType* p) {
  // libtiff decodes the same coded lines as ours: our coding as the raw strips of a
  // TIFF (without the RTC, which a TIFF strip does not hold).
  MemFile f;
  {
    TIFF* tif = OpenMem(f, "w");
    SetFaxFields(tif, p->rows());
    const auto& coded = Coded(*p);
    const size_t n = coded.size() - (sizeof kT4RtcAndEnd - 4) - kAfterPage;
    for (uint32_t s = 0; s < kStrips; ++s) {
      TIFFWriteRawStrip(tif, s, const_cast<uint8_t*>(coded.data()), static_cast<tmsize_t>(n));
    }
    TIFFClose(tif);
  }
  if (!LibtiffGivesBack(f, *p)) {
    state.SkipWithError("libtiff did not give back the page");
    return;
  }
  TIFF* tif = OpenMem(f, "r");
  Page raster(p->page.size());
  uint32_t strip = 0;
  for (auto _ : state) {
    TIFFReadEncodedStrip(tif, strip, raster.data(), static_cast<tmsize_t>(raster.size()));
    benchmark::DoNotOptimize(raster.data());
    strip = (strip + 1) % kStrips;
  }
  TIFFClose(tif);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Keeps pages per second of each benchmark to print the ratios at the end: of its
// run, or with --benchmark_repetitions the median of its runs (steadier on a busy
// machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> pagesPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      const auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      if (median || !medians_.count(r.run_name.function_name)) {
        pagesPerSecond[r.run_name.function_name] = it->second.value;
      }
      if (median) medians_.insert(r.run_name.function_name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};

std::string Name(const char* what, const char* who, const PageType& p) {
  return std::string(what) + "/" + who + "/" + p.name;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TIFFSetWarningHandler(nullptr);
  // Ours and libtiff's side by side for each page type, coding first.
  const struct {
    const char* what;
    const char* who;
    void (*run)(benchmark::State&, PageType*);
  } works[] = {{"code", "ours", BM_CodeOurs},
               {"code", "libtiff", BM_CodeLibtiff},
               {"decode", "ours", BM_DecodeOurs},
               {"decode", "libtiff", BM_DecodeLibtiff}};
  for (size_t first : {0, 2}) {
    for (PageType& p : PageTypes()) {
      for (size_t k = first; k < first + 2; ++k) {
        benchmark::RegisterBenchmark(Name(works[k].what, works[k].who, p).c_str(), works[k].run, &p)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.5);
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& pps = reporter.pagesPerSecond;
  std::printf("\n%-8s %-8s %14s %14s %18s\n", "page", "work", "ours pages/s", "libtiff pages/s",
              "ratio ours/libtiff");
  for (const char* what : {"code", "decode"}) {
    for (const PageType& p : PageTypes()) {
      const std::string ours = Name(what, "ours", p);
      const std::string theirs = Name(what, "libtiff", p);
      if (!pps.count(ours) || !pps.count(theirs)) continue;
      std::printf("%-8s %-8s %14.0f %14.0f %18.2f\n", p.name, what, pps[ours], pps[theirs],
                  pps[ours] / pps[theirs]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
