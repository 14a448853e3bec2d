// The viewer's page-to-page time: what showing a page costs (reading it from the fax
// file, decoding it and scaling it for the screen), on a fax of 1023 letter pages
// (from the first page on, and straight to the last) and on one page of 10,000 lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/fax_view.h"

using namespace tarvix::faximage;

namespace {

// Rows that look like a typed page: lines of "letters" between white margins.
std::vector<uint8_t> TextRows(uint32_t lines) {
  std::vector<uint8_t> rows(static_cast<size_t>(lines) * kFaxLineBytes, 0xFF);
  for (uint32_t y = 0; y < lines; ++y) {
    if ((y / 24) % 2 == 1 || y % 24 > 16) continue;  // text lines 16 rows high, then space
    uint8_t* r = &rows[static_cast<size_t>(y) * kFaxLineBytes];
    for (size_t x = 12; x < kFaxLineBytes - 12; ++x) r[x] = static_cast<uint8_t>(((x * 37 + y * 11) % 5) ? 0xFF : 0x81);
  }
  return rows;
}

struct Files {
  std::string dir, many, tall;
  Files() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "viewerbenchXXXXXX").string();
    dir = mkdtemp(tmpl.data());
    many = dir + "/1023.dcx";
    tall = dir + "/tall.dcx";
    // One letter page coded once, then appended 1023 times.
    MemorySink page;
    const std::vector<uint8_t> rows = TextRows(2200);
    WritePcxPage(page, rows, kFaxLineBytes, 2200);
    DcxWriter w;
    w.CreateDcxFile(many);
    for (uint32_t i = 0; i < kDcxMaxPages; ++i) {
      MemorySource src(page.Data());
      w.AppendPageFile(src);
    }
    w.Close();
    DcxWriter t;
    t.CreateDcxFile(tall);
    const std::vector<uint8_t> tallRows = TextRows(10000);
    t.AppendPage(tallRows, kFaxLineBytes, 10000);
    t.Close();
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void ShowPage(FaxFileReader& reader, uint32_t index, const ViewerZoom& zoom, ViewPicture& pic) {
  FaxPage page;
  std::string message;
  LoadViewerPage(reader, index, page, &message);
  RenderPageForView(page, zoom, pic);
  benchmark::DoNotOptimize(pic.grey.data());
}

// PgUp> through the 1023 pages, one page an iteration (Default Size on a 1920 screen).
void BM_NextPageOf1023(benchmark::State& state) {
  FaxFileReader reader;
  reader.OpenFile(TheFiles().many);
  const ViewerZoom zoom = ViewerZoom::AtOpen(static_cast<int>(state.range(0)));
  ViewPicture pic;
  uint32_t page = 0;
  for (auto _ : state) {
    ShowPage(reader, page, zoom, pic);
    page = (page + 1) % reader.PageCount();
  }
  state.counters["pages"] = reader.PageCount();
  state.counters["display_w"] = pic.width;
  state.counters["display_h"] = pic.height;
}
BENCHMARK(BM_NextPageOf1023)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

// Opening the 1023-page fax and going straight to its last page (page chooser).
void BM_OpenAndShowLastOf1023(benchmark::State& state) {
  const ViewerZoom zoom = ViewerZoom::AtOpen(1920);
  ViewPicture pic;
  for (auto _ : state) {
    FaxFileReader reader;
    reader.OpenFile(TheFiles().many);
    ShowPage(reader, reader.PageCount() - 1, zoom, pic);
  }
}
BENCHMARK(BM_OpenAndShowLastOf1023)->Unit(benchmark::kMillisecond);

// The 10,000-line page: decoded and scaled in strips of 2800 lines.
void BM_TenThousandLinePage(benchmark::State& state) {
  FaxFileReader reader;
  reader.OpenFile(TheFiles().tall);
  const ViewerZoom zoom = ViewerZoom::AtOpen(1920);
  ViewPicture pic;
  for (auto _ : state) ShowPage(reader, 0, zoom, pic);
  state.counters["display_h"] = pic.height;
}
BENCHMARK(BM_TenThousandLinePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
