// Rendering one cover page with 10 merge tags for a broadcast of 100 recipients, as the
// editor's print mode does it for each recipient: the page file read and laid out, the
// recipient's values filled in, the page drawn at fax resolution (1700 x 2200 dots). The
// print server and the capture that follow are not part of it.
// Also the opening of a cover page of a realistic size (a few MB, with two photographs)
// as the editor opens it: the file read and its text document built and laid out.
//
//   cover_merge_bench --benchmark_filter=Broadcast
//   cover_merge_bench --benchmark_filter=Open
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "coverpage/cover_merge.h"
#include "coverpage/rtf_reader.h"
#include "coverpage/ui/page_print.h"
#include "coverpage/ui/rtf_text_document.h"

using namespace tarvix;

namespace {

// A one-page cover page with ten tags, as a user would lay it out.
const char* kCover =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
    "\\pard\\qc\\b\\fs72 FAX\\par"
    "\\pard\\b0\\fs24 To:\\tab [%$%WN]\\par"
    "First name:\\tab [%$%FN]\\par"
    "Last name:\\tab [%$%LN]\\par"
    "E-mail:\\tab [%$%EA]\\par"
    "Company:\\tab {\\b [%$%MF1]}\\par"
    "Department:\\tab [%$%MF2]\\par"
    "Account:\\tab [%$%MF3]\\par"
    "Date:\\tab [%$%DT] ([%$%DY])\\par"
    "Time:\\tab [%$%TM]\\par"
    "\\f1 Please find the figures attached. The pages that follow hold the summary and the tables we "
    "spoke about; call me when anything is unclear.\\par}";

coverpage::CoverMergeValues Recipient(int i) {
  coverpage::CoverMergeValues v;
  v.whole_name = "Recipient Number " + std::to_string(i);
  coverpage::SplitRecipientNames(v.whole_name, &v);
  v.email = "r" + std::to_string(i) + "@example.org";
  v.day = "Sun";
  v.date = "12/13/2026";
  v.time = "01:02:03pm";
  v.mf[0] = "Company " + std::to_string(i);
  v.mf[1] = "Accounts";
  v.mf[2] = std::to_string(100000 + i);
  return v;
}

void BM_BroadcastOf100(benchmark::State& state) {
  coverpage::RtfDocument page;
  if (coverpage::ReadCoverPage(kCover, &page) != coverpage::RtfReadError::None) {
    state.SkipWithError("the cover page did not read");
    return;
  }
  int tags = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      QTextDocument text;
      FillTextDocument(page, &text);
      tags = ApplyCoverMerge(&text, Recipient(i));
      auto paged = PagedCopy(text);
      QImage dots = RenderFaxPage(*paged, 0);
      benchmark::DoNotOptimize(dots.constBits());
    }
  }
  state.counters["tags"] = tags;
  state.counters["recipients/s"] = benchmark::Counter(100.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BroadcastOf100)->Unit(benchmark::kMillisecond);

// The same pages with no tags filled (the cost of the merge itself is the difference).
void BM_BroadcastOf100WithoutMerge(benchmark::State& state) {
  coverpage::RtfDocument page;
  coverpage::ReadCoverPage(kCover, &page);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      QTextDocument text;
      FillTextDocument(page, &text);
      auto paged = PagedCopy(text);
      QImage dots = RenderFaxPage(*paged, 0);
      benchmark::DoNotOptimize(dots.constBits());
    }
  }
}
BENCHMARK(BM_BroadcastOf100WithoutMerge)->Unit(benchmark::kMillisecond);

// A photograph-like picture (noise compresses as badly as a photograph) as PNG bytes.
QByteArray Photo(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qRgb(random() & 255, (x + y) & 255, random() & 255);
  }
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

void BM_OpenRealisticCoverPageWithPictures(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("photos.cvr")).toStdString();
  {
    std::ofstream file(path, std::ios::binary);
    file << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\qc\\b\\fs72 FAX\\par\\pard\\b0\\fs24 ";
    for (unsigned i = 0; i < 2; ++i) {
      const QByteArray png = Photo(700, 500, i + 1);
      file << "{\\pict\\pngblip\\picw700\\pich500\\picwgoal4200\\pichgoal3000 " << png.toHex().toStdString()
           << "}\\par ";
    }
    for (int i = 0; i < 40; ++i) file << "To:\\tab [%$%WN] Please find the figures attached.\\par ";
    file << "}";
  }
  std::ifstream sized(path, std::ios::binary | std::ios::ate);
  state.counters["file_MB"] = static_cast<double>(sized.tellg()) / 1e6;
  for (auto _ : state) {
    coverpage::RtfDocument page;
    if (coverpage::ReadCoverPageFile(path, &page) != coverpage::RtfReadError::None) {
      state.SkipWithError("the cover page did not read");
      return;
    }
    QTextDocument text;
    FillTextDocument(page, &text);
    auto paged = PagedCopy(text);
    benchmark::DoNotOptimize(paged->pageCount());
  }
}
BENCHMARK(BM_OpenRealisticCoverPageWithPictures)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
