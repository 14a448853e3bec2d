// Printing without a printer: the geometry taken from the printer, the 1.5x dither,
// band placement, fitting a page to the paper, page ranges, blank pages, and the page
// loop driven against a surface that records what it was asked to draw.
#include "faximage/print_layout.h"

#include <gtest/gtest.h>

#include <random>

#include "support/byte_files.h"

using namespace tarvix;
using namespace tarvix::faximage;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(PrinterGeometryTest, DerivedFromTheFourPrinterValues) {
  struct Case {
    int horz, vert, dpiX, dpiY;
    int paper, overhang, bandHeight;
    const char* why;
  } cases[] = {
      {2400, 3200, 300, 300, 2550, 150, 24, "a 300 dpi laser: 8 in printable of 8.5"},
      {4800, 6400, 600, 600, 5100, 300, 48, "600 dpi"},
      {10200, 13200, 1200, 1200, 10200, 0, 97, "a PDF with no margin: no overhang"},
      {2600, 3200, 300, 300, 2550, 0, 24, "printable wider than 8.5 in: no negative overhang"},
  };
  for (const Case& c : cases) {
    const PrinterGeometry g = MakePrinterGeometry(c.horz, c.vert, c.dpiX, c.dpiY);
    EXPECT_EQ(g.paperWidth, c.paper) << c.why;
    EXPECT_EQ(g.overhang, c.overhang) << c.why;
    // Paper height is 11 in at the vertical resolution, 3300 at 300 dpi, whatever the printable
    // height.
    EXPECT_EQ(g.paperHeight, 11 * c.dpiY) << c.why;
    EXPECT_EQ(g.bandHeight, c.bandHeight) << c.why;
  }
}

// Bits of a byte pair as a string, for readable expectations.
std::string Pixels(const Bytes& b, size_t n) {
  std::string s;
  // Pixel i is read most significant bit first from byte i / 8, so i = 9 tests mask 0x40 of the
  // second byte; a set bit, which the dither cases treat as white, prints as '1'.
  for (size_t i = 0; i < n; ++i) s += ((b[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

// Each source pixel pair (a, b) becomes three output pixels a, m, b. Normal sets m to b and Light
// sets it to a OR b, so with 1 as white, Light lets white win and a lone black pixel is not
// widened. For 0x80 the first pair gives 100 and each later pair gives 000.
TEST(DitherTest, TwoSourceBytesGiveThreeOutputBytes) {
  struct Case {
    uint8_t a, b;
    bool light;
    const char* pixels;  // 24 output pixels
    const char* why;
  } cases[] = {
      {0xFF, 0xFF, false, "111111111111111111111111", "white stays white"},
      {0x00, 0x00, true, "000000000000000000000000", "black stays black"},
      // 10 10 10 10: pairs (1,0) -> normal 1 0 0, light 1 1 0
      {0xAA, 0xAA, false, "100100100100100100100100", "normal doubles the right pixel of each pair"},
      {0xAA, 0xAA, true, "110110110110110110110110", "light puts the OR between: a black pixel stays single"},
      {0x55, 0x00, false, "011011011011000000000000", "pairs (0,1): normal 0 1 1"},
      {0x55, 0x00, true, "011011011011000000000000", "pairs (0,1): light 0 1 1"},
      {0x80, 0x01, false, "100000000000000000000011", "first pixel of the first byte, last of the second"},
  };
  for (const Case& c : cases) {
    Bytes src = {c.a, c.b}, out(3);
    DitherLine(src.data(), 2, c.light, out.data());
    EXPECT_EQ(Pixels(out, 24), c.pixels) << c.why;
  }
}

TEST(DitherTest, FaxLineWidthsAndBandLines) {
  // With dithering a line is bytes * 3 / 2 rounded down: 216 gives 324 and 3 gives 4 (4.5
  // truncated). Without dithering the width is unchanged.
  EXPECT_EQ(OutputBytesPerLine(216, true), 324u) << "a 216-byte page gives 324-byte lines";
  EXPECT_EQ(OutputBytesPerLine(216, false), 216u);
  EXPECT_EQ(OutputBytesPerLine(3, true), 4u) << "an odd width drops the last half byte";
  // Every source line at an odd index is followed by an extra output line, so 16 lines gain 8
  // extras and 5 lines, at indexes 1 and 3, gain 2.
  EXPECT_EQ(BandOutputLines(16, true), 24u) << "16 source lines give 24 output lines";
  EXPECT_EQ(BandOutputLines(5, true), 7u) << "lines 1 and 3 of a short band are followed by an extra";
  EXPECT_EQ(BandOutputLines(16, false), 16u);
  // out starts as 0x5A so an unwritten byte would show. 0x0F splits into pairs (0,0), (0,0),
  // (1,1), (1,1), giving 000000111111, and only its first 8 pixels fit in the fourth byte.
  Bytes src = {0x00, 0xFF, 0x0F}, out(4, 0x5A);
  DitherLine(src.data(), 3, false, out.data());
  EXPECT_EQ(Pixels(out, 32), "00000000000011111111111100000011") << "the third byte's first 8 pixels";
}

TEST(PageRulesTest, RangesNumbersLineCountsAndBlankPages) {
  struct Range {
    uint32_t first, last, pages;
    bool valid;
    const char* why;
  } ranges[] = {
      {1, 5, 5, true, "all pages"},     {2, 1, 5, false, "last before first"}, {0, 3, 5, false, "first 0"},
      {1, 0, 5, false, "last 0"},       {3, 6, 5, false, "past the end"},      {6, 6, 5, false, "first past the end"},
      {5, 5, 5, true, "the last page"},
  };
  // A range passes only with 1 <= first <= last <= pages, so (6, 6) of 5 fails on the end and (5,
  // 5) passes.
  for (const Range& r : ranges) EXPECT_EQ(PageRangeValid(r.first, r.last, r.pages), r.valid) << r.why;

  EXPECT_EQ(ReadPageNumberText("12"), 12u);
  EXPECT_EQ(ReadPageNumberText("123456"), 1234u) << "at most 4 digits are read";
  EXPECT_EQ(ReadPageNumberText(""), 0u);
  EXPECT_EQ(ReadPageNumberText("x1"), 0u);

  // Lines run from Ymin to Ymax inclusive, so Ymax 3999 with the header's default Ymin is 4000
  // lines, capped at 3000, and Ymax 17 is 18.
  PcxPageHeader h;
  h.ymax = 3999;
  EXPECT_EQ(PrintLineCount(h), 3000u) << "a page of 4000 lines prints its first 3000";
  h.ymax = 17;
  EXPECT_EQ(PrintLineCount(h), 18u);
  h.ymin = 20;
  EXPECT_EQ(PrintLineCount(h), 0u) << "Ymin above Ymax: nothing";
  // Pages of 20 lines or fewer count as blank unless the second argument asks for blank pages to
  // print.
  EXPECT_TRUE(IsBlankPage(18, false)) << "18 lines is a blank page";
  EXPECT_TRUE(IsBlankPage(20, false));
  EXPECT_FALSE(IsBlankPage(21, false));
  EXPECT_FALSE(IsBlankPage(18, true)) << "PrintBlankPage prints it";
}

TEST(PlacementTest, BandsUnderActualSize) {
  // The 216-byte API line is 1728 pixels, so cropping 100 leaves 1628. The 324-byte dithered line
  // is 2592 pixels, so cropping 150 leaves 2442. A 16-line band at 300 dpi is drawn 24 rows tall,
  // and a 4-line band a quarter of that, 6.
  const PrinterGeometry g = MakePrinterGeometry(2400, 3200, 300, 300);  // overhang 150
  PrintOptions api{1, 0, 2, false};
  PrintOptions pre{2, 0, 2, false};
  PrintOptions hp{3, 0, 2, false};
  // API: 200-dpi source; 150 printer pixels are 100 fax pixels, 50 cropped each side.
  EXPECT_EQ(PlaceBand(g, api, 216, 16, 16, 0), (BandPlacement{{0, 0, 2400, 24}, 50, 1628}));
  // Dithered: 300-dpi source; 150 printer pixels are 150 source pixels.
  EXPECT_EQ(PlaceBand(g, pre, 324, 16, 24, 48), (BandPlacement{{0, 48, 2400, 24}, 75, 2442}));
  // HP: copied pixel for pixel, as many rows as the band has.
  EXPECT_EQ(PlaceBand(g, hp, 324, 16, 24, 24), (BandPlacement{{0, 24, 2442, 24}, 75, 2442}));
  // The last band of 4 source lines is a quarter of the band height.
  EXPECT_EQ(PlaceBand(g, api, 216, 4, 4, 240).dest, (PrintRect{0, 240, 2400, 6}));
  // At 600 dpi the overhang of 300 printer pixels is still 100 fax pixels.
  const PrinterGeometry g600 = MakePrinterGeometry(4800, 6400, 600, 600);
  EXPECT_EQ(PlaceBand(g600, api, 216, 16, 16, 0).srcX, 50);
  EXPECT_EQ(PlaceBand(g600, api, 216, 16, 16, 0).srcW, 1628);
}

// Pages get 1.5 printer pixels per source pixel and are shrunk to fit. 640 x 400 becomes 960 x
// 600. 1728 x 1100 would be 2592 x 1650, so it scales by 2400 / 2592 to 2399 x 1527. 1728 x 4000
// would be 6000 tall, so it is halved to 1296 x 3000. 1728 x 2000 fits 3000 tall exactly but not
// 2400 wide, giving 2399 x 2777.
TEST(PlacementTest, ScaleToPrinterShrinksToFitAndNeverEnlarges) {
  const PrinterGeometry g = MakePrinterGeometry(2400, 3000, 300, 300);  // 8 x 10 in
  struct Case {
    size_t bytes;
    uint32_t lines;
    PrintSize size;
    const char* why;
  } cases[] = {
      {80, 400, {960, 600}, "3.2 x 2 in fits: printed at its own size"},
      {216, 1100, {2399, 1527}, "8.64 in wide: shrunk to the 8 in width (truncated), aspect kept"},
      {216, 4000, {1296, 3000}, "20 in tall: shrunk to the 10 in height, aspect kept"},
      {216, 2000, {2399, 2777}, "wider than tall relative to the paper: width decides"},
  };
  for (const Case& c : cases) {
    const PrintSize s = FitPageToPrinter(g, c.bytes, c.lines);
    EXPECT_EQ(s, c.size) << c.why;
    EXPECT_LE(s.w, g.horzRes) << c.why;
    EXPECT_LE(s.h, g.vertRes) << c.why;
    // The source aspect is pixels per line over lines, 640 / 400 = 1.6 for the first case, and the
    // printed size must keep it within 1%.
    const double aspect = 8.0 * c.bytes / c.lines;
    EXPECT_NEAR(static_cast<double>(s.w) / s.h, aspect, aspect * 0.01) << c.why;
  }
}

// ---------------------------------------------------------------- the page loop

struct Call {
  // One entry per surface call. Lines, bytes and rows are filled for bands and pages, at only for
  // bands, and size only for pages.
  char what;  // S start, E end, B band, P page
  uint32_t lines = 0;
  size_t bytes = 0;
  BandPlacement at;
  PrintSize size;
  Bytes rows;
};

// Records each call the print loop makes and reports success every time, so only the loop's own
// decisions shape the trace.
class RecordingSurface : public PrintSurface {
 public:
  bool StartPage() override {
    calls.push_back({'S'});
    return true;
  }
  bool EndPage() override {
    calls.push_back({'E'});
    return true;
  }
  bool DrawBand(const uint8_t* rows, size_t bpl, uint32_t lines, const BandPlacement& at) override {
    // The rows are copied so the calls can still be checked after Run returns, without relying on
    // the loop's buffer staying alive.
    calls.push_back({'B', lines, bpl, at, {}, Bytes(rows, rows + bpl * lines)});
    return true;
  }
  bool DrawPage(const uint8_t* rows, size_t bpl, uint32_t lines, const PrintSize& size) override {
    calls.push_back({'P', lines, bpl, {}, size, Bytes(rows, rows + bpl * lines)});
    return true;
  }
  std::string Trace() const {
    std::string s;
    for (const Call& c : calls) s += c.what;
    return s;
  }
  std::vector<Call> calls;
};

Bytes StripedRows(uint32_t lines, size_t bpl) {
  Bytes rows(lines * bpl);
  for (uint32_t y = 0; y < lines; ++y)
    for (size_t x = 0; x < bpl; ++x) rows[y * bpl + x] = static_cast<uint8_t>(y * 7 + x);
  return rows;
}

class PrintJobTest : public ::testing::Test {
 protected:
  // A DCX of pages with these line counts (216 bytes; a width of 0 means 297 bytes).
  std::string Dcx(std::initializer_list<std::pair<uint32_t, size_t>> pages) {
    // Every call builds the same file name in the scratch directory, and each pair is (lines,
    // bytes per line).
    std::string path = dir_ / "fax.dcx";
    DcxWriter w;
    EXPECT_TRUE(w.CreateDcxFile(path));
    for (auto [lines, bpl] : pages) EXPECT_TRUE(w.AppendPage(StripedRows(lines, bpl), bpl, lines));
    EXPECT_TRUE(w.Close());
    return path;
  }
  ScratchDir dir_{"printjob"};
  PrinterGeometry g_ = MakePrinterGeometry(2400, 3000, 300, 300);
  // Left false so every run covers its whole range unless a case passes its own flag.
  std::atomic<bool> abort_{false};
};

TEST_F(PrintJobTest, BlankPageSkippedAndTheNextPrintsOnTheSheetAlreadyStarted) {
  const std::string path = Dcx({{100, 216}, {18, 216}, {60, 216}});
  FaxPrintJob job({1, 1, 2, false}, g_);
  ASSERT_EQ(job.Open(path), PrintOpenError::None);
  ASSERT_EQ(job.PageCount(), 3u);
  RecordingSurface s;
  PrintLoopResult r = job.Run(1, 3, s, abort_);
  EXPECT_EQ(s.Trace(), "SPESPE") << "page 2 (18 lines) starts a sheet that page 3 then uses";
  EXPECT_EQ(r.printedPages, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(r.skipped, 1u);
  EXPECT_FALSE(r.failed);
  // calls[1] is page 1's whole-page draw, the call right after its S.
  EXPECT_EQ(s.calls[1].rows, StripedRows(100, 216)) << "Scale to Printer hands over the page as decoded";
  EXPECT_EQ(s.calls[1].size, FitPageToPrinter(g_, 216, 100));

  // With the last option set, the same file prints all three pages.
  FaxPrintJob withBlank({1, 1, 2, true}, g_);
  ASSERT_EQ(withBlank.Open(path), PrintOpenError::None);
  RecordingSurface all;
  EXPECT_EQ(withBlank.Run(1, 3, all, abort_).printed, 3u) << "PrintBlankPage prints the 18-line page";
}

TEST_F(PrintJobTest, RangeIsHonouredAndAbortStopsBetweenPages) {
  const std::string path = Dcx({{30, 216}, {40, 216}, {50, 216}, {60, 216}});
  FaxPrintJob job({1, 1, 2, false}, g_);
  ASSERT_EQ(job.Open(path), PrintOpenError::None);
  RecordingSurface s;
  PrintLoopResult r = job.Run(2, 3, s, abort_);
  EXPECT_EQ(r.printedPages, (std::vector<uint32_t>{2, 3}));
  // calls[1] is the draw for page 2, the first page of the range, hence 40 lines.
  EXPECT_EQ(s.calls[1].lines, 40u);

  // The flag is already set before Run starts, yet page 1 still prints.
  std::atomic<bool> abort{true};
  RecordingSurface one;
  r = job.Run(1, 4, one, abort);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.printedPages, (std::vector<uint32_t>{1})) << "the abort flag is read after each page";
}

TEST_F(PrintJobTest, TooWidePageInTheMiddleStopsAfterThePreviousPage) {
  const std::string path = Dcx({{30, 216}, {30, 297}, {30, 216}});
  FaxPrintJob job({1, 1, 2, false}, g_);
  ASSERT_EQ(job.Open(path), PrintOpenError::None);
  RecordingSurface s;
  PrintLoopResult r = job.Run(1, 3, s, abort_);
  // Page 2 is 297 bytes wide; the loop stops there, so page 3 is never tried.
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.failedPage, 2u);
  EXPECT_EQ(r.failure, PageFailure::TooWide);
  EXPECT_EQ(r.printedPages, (std::vector<uint32_t>{1}));
}

TEST_F(PrintJobTest, OpeningChecks) {
  WriteAll(dir_ / "short.pcx", Bytes(100, 10));
  // One job with default options is reopened for each file, and each Open is judged on the file it
  // is given.
  FaxPrintJob job({}, g_);
  // The 100 bytes are all 10, the value byte 0 must hold, so only the length rejects this file.
  EXPECT_EQ(job.Open(dir_ / "short.pcx"), PrintOpenError::NotFax) << "fewer than 128 bytes";
  EXPECT_EQ(job.Open(dir_ / "missing.dcx"), PrintOpenError::Open);
  Bytes notPcx(300, 0);
  WriteAll(dir_ / "zero.pcx", notPcx);
  EXPECT_EQ(job.Open(dir_ / "zero.pcx"), PrintOpenError::BadHeader) << "byte 0 not 10";
  EXPECT_EQ(job.Open(Dcx({{30, 297}})), PrintOpenError::TooWide);
  // After rejecting the wide page, the job still reports that page's width.
  EXPECT_EQ(job.FirstPageBytesPerLine(), 297u);
  EXPECT_EQ(job.Open(Dcx({{30, 296}})), PrintOpenError::None) << "296 bytes is the widest page";
}

TEST_F(PrintJobTest, SinglePcxPrintsOnePage) {
  MemorySink sink;
  // A single PCX page is built in memory and saved as a file, so Open reads a plain PCX rather
  // than a DCX.
  ASSERT_TRUE(WritePcxPage(sink, StripedRows(50, 216), 216, 50));
  WriteAll(dir_ / "one.pcx", sink.Data());
  FaxPrintJob job({1, 1, 2, false}, g_);
  ASSERT_EQ(job.Open(dir_ / "one.pcx"), PrintOpenError::None);
  RecordingSurface s;
  EXPECT_EQ(job.Run(1, 1, s, abort_).printed, 1u);
  EXPECT_EQ(s.Trace(), "SPE");
}

TEST_F(PrintJobTest, ActualSizeBandsDitheredNormalAndLight) {
  const std::string path = Dcx({{40, 216}});  // 16 + 16 + 8 source lines
  // Dither value 2 runs Normal and 1 runs Light, matching dither == 1 choosing the light line
  // below.
  for (uint8_t dither : {2, 1}) {
    FaxPrintJob job({2, 0, dither, false}, g_);
    ASSERT_EQ(job.Open(path), PrintOpenError::None);
    RecordingSurface s;
    ASSERT_EQ(job.Run(1, 1, s, abort_).printed, 1u);
    ASSERT_EQ(s.Trace(), "SBBBE");
    const Call& band = s.calls[1];
    EXPECT_EQ(band.bytes, 324u);
    EXPECT_EQ(band.lines, 24u) << "16 source lines give 24 output lines";
    EXPECT_EQ(s.calls[3].lines, 12u) << "the last 8 source lines give 12";
    EXPECT_EQ(band.at.dest.y, 0);
    EXPECT_EQ(s.calls[2].at.dest.y, g_.bandHeight) << "y advances by the band height";
    EXPECT_EQ(s.calls[3].at.dest.h, g_.bandHeight / 2) << "the last half band is half as tall";
    // Output lines: 0 = src0, 1 = src1, 2 = extra after src1, 3 = src2 ...
    const Bytes src = StripedRows(40, 216);
    Bytes expect1(324);
    DitherLine(&src[216], 216, dither == 1, expect1.data());
    const Bytes line1(band.rows.begin() + 324, band.rows.begin() + 648);
    const Bytes extra(band.rows.begin() + 648, band.rows.begin() + 972);
    EXPECT_EQ(line1, expect1);
    if (dither == 2) {
      EXPECT_EQ(extra, expect1) << "Normal repeats the line above";
    } else {
      EXPECT_EQ(extra, Bytes(324, 0xFF)) << "Light inserts a white line";
    }
  }
}

// On the API path at actual size nothing is dithered, so 32 lines give two bands of 16 lines at
// the source width of 216 bytes.
TEST_F(PrintJobTest, ApiActualSizeIsNotDithered) {
  FaxPrintJob job({1, 0, 2, false}, g_);
  ASSERT_EQ(job.Open(Dcx({{32, 216}})), PrintOpenError::None);
  RecordingSurface s;
  job.Run(1, 1, s, abort_);
  ASSERT_EQ(s.Trace(), "SBBE");
  EXPECT_EQ(s.calls[1].bytes, 216u);
  EXPECT_EQ(s.calls[1].lines, 16u);
}

}  // namespace
