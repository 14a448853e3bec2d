// The preview pane's page decoder: geometry, page selection, refusals, strips, and the
// scaled page against netpbm's own decoding and area-averaging scaler of the same PCX.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "desk/preview_decoder.h"
#include "support/byte_files.h"
#include "support/fax_pages.h"

using namespace tarvix;

namespace {

int Grey(const PreviewPage& p, int x, int y) {
  return p.grey[static_cast<size_t>(y) * p.width + x];
}

double Mean(const PreviewPage& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += Grey(p, x, y);
  return n ? sum / n : 0;
}

TEST(PreviewGeometry, FromThePlacementWidth) {
  struct Case {
    int placement, w, x, W, strip2800;
    const char* why;
  } cases[] = {
      {300, 282, 0, 282, 461, "the Send Fax pane"},
      {100, 94, 0, 94, 153, "a narrow pane"},
      {2000, 1880, -152, 1728, 2835, "wider than a fax line: drawn 1728 wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PreviewGeometry g = PreviewGeometry::ForWidth(c.placement);
    EXPECT_EQ(g.w, c.w);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.W, c.W);
    EXPECT_EQ(g.StripHeight(2800), c.strip2800);
  }
}

TEST(PreviewDecoder, PagesRefusalsAndStrips) {
  ScratchDir dir("preview");
  const std::string dcx = dir / "three.dcx";
  ASSERT_TRUE(WriteDcxFile(dcx, {PatternPage(2200, 1), PatternPage(1100, 2), PatternPage(2200, 3)}));
  PreviewDecoder d(PreviewGeometry::ForWidth(300));
  PreviewPage page;
  ASSERT_EQ(d.Decode(dcx, true, &page), PreviewError::kNone);
  EXPECT_EQ(d.Kind(), 6);
  EXPECT_EQ(d.PageCount(), 3u);
  EXPECT_EQ(d.CurrentPage(), 1u);
  EXPECT_EQ(page.width, 272) << "282 rounded down to a multiple of 16";
  EXPECT_EQ(page.lines, 2200u);
  ASSERT_EQ(page.strips.size(), 1u);
  EXPECT_EQ(page.strips[0], 362);
  EXPECT_EQ(page.height, 362) << "drawn shorter than floor(2200 / 6) = 366";
  // The black band across the top eighth; white below it between the columns.
  EXPECT_LT(Mean(page, 0, 0, page.width, 40), 10);
  EXPECT_GT(Mean(page, 60, 100, 200, 300), 245);

  // A page beyond the last shows the last one (three black columns).
  d.SetCurrentPage(9);
  ASSERT_EQ(d.Decode(dcx, false, &page), PreviewError::kNone);
  EXPECT_EQ(d.CurrentPage(), 3u);
  int dark_columns = 0;
  for (int x = 1; x < page.width; ++x)
    dark_columns += Grey(page, x, 200) < 200 && Grey(page, x - 1, 200) >= 200;
  EXPECT_EQ(dark_columns, 3);

  // A new file starts at page 1 again.
  ASSERT_EQ(d.Decode(dcx, true, &page), PreviewError::kNone);
  EXPECT_EQ(d.CurrentPage(), 1u);

  // A page taller than 2800 lines is drawn in strips of 2800.
  const std::string tall = dir / "tall.pcx";
  ASSERT_TRUE(WritePcxFile(tall, PatternPage(6000, 1), 6000));
  ASSERT_EQ(d.Decode(tall, true, &page), PreviewError::kNone);
  EXPECT_EQ(d.Kind(), 5);
  ASSERT_EQ(page.strips.size(), 3u);
  EXPECT_EQ(page.strips[0], 461);
  EXPECT_EQ(page.strips[2], PreviewGeometry::ForWidth(300).StripHeight(400));
  EXPECT_EQ(page.height, 461 + 461 + 65) << "the strips drew less than floor(6000 / 6): the page ends there";

  struct Refusal {
    std::vector<uint8_t> bytes;
    PreviewError error;
    const char* why;
  };
  std::vector<uint8_t> wide;
  {
    const std::string p = dir / "wide.pcx";
    ASSERT_TRUE(WritePcxFile(p, PatternPage(50, 1, 300), 50, 300));
    wide = ReadAll(p);
  }
  std::vector<uint8_t> fits;
  {
    const std::string p = dir / "fits.pcx";
    ASSERT_TRUE(WritePcxFile(p, PatternPage(50, 1, 296), 50, 296));
    fits = ReadAll(p);
  }
  std::vector<uint8_t> narrow = fits;
  narrow[66] = 9, narrow[67] = 0;
  std::vector<uint8_t> text(400, 'x');
  std::vector<uint8_t> short_file(100, 10);
  std::vector<uint8_t> bad_page = fits;
  bad_page[2] = 0;
  Refusal refusals[] = {
      {wide, PreviewError::kTooWide, "300 bytes a line"},
      {fits, PreviewError::kNone, "296 bytes a line is the widest shown"},
      {narrow, PreviewError::kError6, "fewer than 10 bytes a line"},
      {text, PreviewError::kError4, "not a PCX page"},
      {bad_page, PreviewError::kError4, "encoding byte not 1"},
      {short_file, PreviewError::kError1, "fewer than 128 bytes"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.why);
    const std::string p = dir / "r.pcx";
    WriteAll(p, r.bytes);
    EXPECT_EQ(d.Decode(p, true, &page), r.error);
  }
  EXPECT_EQ(d.Decode(dir / "missing.pcx", true, &page), PreviewError::kOpen);
  EXPECT_STREQ(PreviewErrorText(PreviewError::kTooWide),
               "Can not view file. It is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide.");
}

// Reads a binary PGM (P5, maxval 255).
bool ReadPgm(const std::string& path, int* w, int* h, std::vector<uint8_t>* grey) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> *w >> *h >> maxval;
  f.get();
  if (magic != "P5" || maxval != 255 || !f) return false;
  grey->resize(static_cast<size_t>(*w) * *h);
  f.read(reinterpret_cast<char*>(grey->data()), static_cast<std::streamsize>(grey->size()));
  return static_cast<size_t>(f.gcount()) == grey->size();
}

TEST(PreviewDecoder, ScaledPageMatchesNetpbm) {
  ScratchDir dir("preview-netpbm");
  const std::string pcx = dir / "page.pcx";
  ASSERT_TRUE(WritePcxFile(pcx, PatternPage(2200, 4), 2200));
  PreviewDecoder d(PreviewGeometry::ForWidth(300));
  PreviewPage page;
  ASSERT_EQ(d.Decode(pcx, true, &page), PreviewError::kNone);
  // netpbm decodes the PCX and scales it by pixel mixing to the drawn width (282), cut
  // to the page image's 272 columns as the pane does.
  const std::string pgm = dir / "ref.pgm";
  const std::string cmd = "pcxtoppm " + pcx + " 2>/dev/null | ppmtopgm | pamscale -xsize " +
                          std::to_string(d.Geometry().W) + " -ysize " + std::to_string(page.height) +
                          " 2>/dev/null | pamcut -left 0 -width " + std::to_string(page.width) +
                          " | pamtopnm > " + pgm;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  ASSERT_TRUE(ReadPgm(pgm, &w, &h, &ref));
  ASSERT_EQ(w, page.width);
  ASSERT_EQ(h, page.height);
  // The two scalers split pixels on different boundaries, so single pixels along thin
  // lines differ; the grey of every 8 x 8 block (the ink it holds) must agree.
  int worst = 0;
  double total_ref = 0, total_ours = 0;
  for (int by = 0; by + 8 <= h; by += 8) {
    for (int bx = 0; bx + 8 <= w; bx += 8) {
      int a = 0, b = 0;
      for (int y = by; y < by + 8; ++y)
        for (int x = bx; x < bx + 8; ++x) a += ref[static_cast<size_t>(y) * w + x], b += Grey(page, x, y);
      worst = std::max(worst, std::abs(a - b) / 64);
      total_ref += a;
      total_ours += b;
    }
  }
  std::printf("worst 8x8 block grey difference %d; mean grey %.2f (netpbm) and %.2f\n", worst,
              total_ref / (w * h), total_ours / (w * h));
  EXPECT_LT(worst, 24);
  EXPECT_NEAR(total_ours / (w * h), total_ref / (w * h), 2.0);
}

}  // namespace
