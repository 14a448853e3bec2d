// Speed of our MH coder and decoder against libtiff's CCITT Group 3 codec, on the
// same set of pages in the same run: a text page, a dense page, a blank page (each
// 1100 lines) and a 2200-line fine text page. Prints pages per second of both and
// the ratio ours / libtiff for coding and decoding.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "faximage/t4_decoder.h"
#include "faximage/t4_encoder.h"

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

struct PageSet {
  std::vector<Page> pages;
  std::vector<uint32_t> rows;
};

const PageSet& Pages() {
  static const PageSet set = [] {
    PageSet s;
    s.pages = {TextPage(1100, 1), DensePage(1100, 2), Page(1100 * kT4LineBytes, 0xFF), TextPage(2200, 3)};
    for (const Page& p : s.pages) s.rows.push_back(static_cast<uint32_t>(p.size() / kT4LineBytes));
    return s;
  }();
  return set;
}

// ---- our codec ----

struct CountingSink : T4PageSink {
  std::vector<uint8_t> data;
  bool WritePageData(const uint8_t* p, size_t n) override {
    data.insert(data.end(), p, p + n);
    return true;
  }
};

struct RasterSink : T4LineSink {
  uint8_t* out;
  size_t rows = 0;
  size_t capacity;
  bool OnLine(const uint8_t* line) override {
    if (rows < capacity) std::memcpy(out + rows * kT4LineBytes, line, kT4LineBytes);
    ++rows;
    return true;
  }
};

std::vector<std::vector<uint8_t>> OurStreams() {
  std::vector<std::vector<uint8_t>> out;
  for (const Page& p : Pages().pages) {
    CountingSink sink;
    T4Encoder enc(sink);
    for (size_t y = 0; y * kT4LineBytes < p.size(); ++y) enc.EncodeLine(p.data() + y * kT4LineBytes);
    enc.Flush();
    out.push_back(sink.data);
  }
  return out;
}

void BM_Ours_Encode(benchmark::State& state) {
  const PageSet& set = Pages();
  CountingSink sink;
  sink.data.reserve(4 << 20);
  for (auto _ : state) {
    for (const Page& p : set.pages) {
      sink.data.clear();
      T4Encoder enc(sink);
      for (size_t y = 0; y * kT4LineBytes < p.size(); ++y) enc.EncodeLine(p.data() + y * kT4LineBytes);
      enc.Flush();
      benchmark::DoNotOptimize(sink.data.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.pages.size()));
}

void BM_Ours_Decode(benchmark::State& state) {
  const auto streams = OurStreams();
  std::vector<uint8_t> raster(2200 * kT4LineBytes);
  // Both codecs must give back the pages, or the figures mean nothing.
  for (size_t i = 0; i < streams.size(); ++i) {
    MemoryT4Source src(streams[i], 64 * 1024);
    T4ByteReader reader(src);
    T4Decoder dec(reader, {true, false});
    dec.ResetBits();
    RasterSink sink;
    sink.out = raster.data();
    sink.capacity = 2200;
    dec.DecodePage(sink);
    if (sink.rows != Pages().rows[i] ||
        std::memcmp(raster.data(), Pages().pages[i].data(), Pages().pages[i].size())) {
      state.SkipWithError("our decoder did not give back the page");
      return;
    }
  }
  for (auto _ : state) {
    for (const auto& s : streams) {
      MemoryT4Source src(s, 64 * 1024);
      T4ByteReader reader(src);
      T4Decoder dec(reader, {true, false});
      dec.ResetBits();
      RasterSink sink;
      sink.out = raster.data();
      sink.capacity = 2200;
      dec.DecodePage(sink);
      benchmark::DoNotOptimize(raster.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * streams.size()));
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
  return TIFFClientOpen("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// libtiff's raw pages: min-is-white, so 1 = black.
const std::vector<Page>& InvertedPages() {
  static const std::vector<Page> inv = [] {
    std::vector<Page> out;
    for (const Page& p : Pages().pages) {
      Page q(p);
      for (auto& b : q) b = static_cast<uint8_t>(~b);
      out.push_back(q);
    }
    return out;
  }();
  return inv;
}

void WriteLibtiff(MemFile& f) {
  TIFF* tif = OpenMem(f, "w");
  for (const Page& p : InvertedPages()) {
    const uint32_t rows = static_cast<uint32_t>(p.size() / kT4LineBytes);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(p.data()), static_cast<tmsize_t>(p.size()));
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

void BM_Libtiff_Encode(benchmark::State& state) {
  MemFile f;
  f.data.reserve(4 << 20);
  for (auto _ : state) {
    f.data.clear();
    f.pos = 0;
    WriteLibtiff(f);
    benchmark::DoNotOptimize(f.data.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Pages().pages.size()));
}

void BM_Libtiff_Decode(benchmark::State& state) {
  // libtiff decodes the same coded lines as ours: our streams in a TIFF of its own.
  MemFile f;
  {
    TIFF* tif = OpenMem(f, "w");
    const auto streams = OurStreams();
    for (size_t i = 0; i < streams.size(); ++i) {
      const uint32_t rows = Pages().rows[i];
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
      TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(streams[i].data()),
                        static_cast<tmsize_t>(streams[i].size()));
      TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
  }
  std::vector<uint8_t> raster(2200 * kT4LineBytes);
  TIFFSetWarningHandler(nullptr);
  {
    f.pos = 0;
    TIFF* tif = OpenMem(f, "r");
    size_t i = 0;
    bool same = tif != nullptr;
    do {
      const Page& want = InvertedPages()[i];
      same = same &&
             TIFFReadEncodedStrip(tif, 0, raster.data(), static_cast<tmsize_t>(raster.size())) ==
                 static_cast<tmsize_t>(want.size()) &&
             std::memcmp(raster.data(), want.data(), want.size()) == 0;
      ++i;
    } while (same && TIFFReadDirectory(tif));
    if (tif != nullptr) TIFFClose(tif);
    if (!same || i != Pages().pages.size()) {
      state.SkipWithError("libtiff did not give back the pages");
      return;
    }
  }
  for (auto _ : state) {
    f.pos = 0;
    TIFF* tif = OpenMem(f, "r");
    do {
      TIFFReadEncodedStrip(tif, 0, raster.data(), static_cast<tmsize_t>(raster.size()));
      benchmark::DoNotOptimize(raster.data());
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Pages().pages.size()));
}

BENCHMARK(BM_Ours_Encode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libtiff_Encode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Ours_Decode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libtiff_Decode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps pages per second of each run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> pagesPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) pagesPerSecond[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& pps = reporter.pagesPerSecond;
  auto show = [&pps](const char* what, const char* ours, const char* theirs) {
    if (!pps.count(ours) || !pps.count(theirs)) return;
    std::printf("%s: ours %.0f pages/s, libtiff %.0f pages/s, ratio ours/libtiff %.2f\n", what, pps[ours],
                pps[theirs], pps[ours] / pps[theirs]);
  };
  show("coding", "BM_Ours_Encode/min_time:1.000", "BM_Libtiff_Encode/min_time:1.000");
  show("decoding", "BM_Ours_Decode/min_time:1.000", "BM_Libtiff_Decode/min_time:1.000");
  benchmark::Shutdown();
  return 0;
}
