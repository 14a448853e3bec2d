// A fax file (DCX or PCX) rendered into the TIFF of a fax, checked with libtiff,
// tiffinfo, tiff2pdf and poppler.
#include "faximage/tiff_render.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>

#include "faximage/dcx.h"
#include "faximage/fax_errors.h"
#include "faximage/pagefont.h"
#include "t4_test_util.h"

using namespace tarvix;

using namespace faximage;
using namespace t4test;

namespace {

std::vector<uint8_t> Rows(const std::vector<Line>& lines) {
  std::vector<uint8_t> rows;
  for (const Line& l : lines) rows.insert(rows.end(), l.begin(), l.end());
  return rows;
}

std::string WriteDcx(const TempDir& dir, const std::string& name,
                     const std::vector<std::vector<Line>>& pages) {
  const std::string path = dir / name;
  DcxWriter w;
  EXPECT_TRUE(w.CreateDcxFile(path));
  for (const auto& p : pages) {
    const auto rows = Rows(p);
    EXPECT_TRUE(w.AppendPage(rows, kFaxLineBytes, static_cast<uint32_t>(p.size())));
  }
  EXPECT_TRUE(w.Close());
  return path;
}

std::vector<std::vector<Line>> ReadTiff(const std::string& path) {
  std::vector<std::vector<Line>> pages;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<Line> page;
    Line row(kT4LineBytes);
    for (uint32_t y = 0; y < h && TIFFReadScanline(tif, row.data(), y, 0) == 1; ++y) {
      Line l = row;
      for (auto& b : l) b = static_cast<uint8_t>(~b);
      page.push_back(l);
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

}  // namespace

TEST(RenderFaxToTiff, TwoPageDcxPassesTiffinfoTiff2pdfAndPoppler) {
  TempDir dir;
  const std::vector<std::vector<Line>> pages = {TextPage(500, 31), DensePage(80, 32)};
  const auto dcx = WriteDcx(dir, "00000007.dcx", pages);
  std::string tif;
  ASSERT_EQ(TiffNameForFax(dcx, tif), 0);
  EXPECT_EQ(tif, dir / "00000007.tif");
  ASSERT_EQ(RenderFaxToTiff(dcx, tif), 0);

  EXPECT_EQ(ReadTiff(tif), pages);
  std::string out;
  EXPECT_EQ(RunTool("tiffinfo -D " + tif, &out), 0) << out;
  EXPECT_EQ(out.find("arning"), std::string::npos) << out;
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  ASSERT_EQ(RunTool("tiff2pdf -o " + dir / "f.pdf" + " " + tif, &out), 0) << out;
  EXPECT_EQ(out.find("arning"), std::string::npos) << out;
  ASSERT_EQ(RunTool("pdfinfo " + dir / "f.pdf", &out), 0) << out;
  EXPECT_NE(out.find("Pages:           2"), std::string::npos) << out;
  ASSERT_EQ(RunTool("pdfimages " + dir / "f.pdf" + " " + dir / "img", &out), 0) << out;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::vector<Line> back;
    ASSERT_TRUE(ReadPbm(dir / ("img-00" + std::to_string(p) + ".pbm"), back));
    EXPECT_EQ(back, pages[p]) << p;
  }
}

TEST(RenderFaxToTiff, HeaderLineStandsAboveEachPage) {
  TempDir dir;
  const std::vector<std::vector<Line>> pages = {TextPage(40, 1), TextPage(30, 2)};
  const auto dcx = WriteDcx(dir, "h.dcx", pages);
  TiffRenderOptions opt;
  opt.headerLine = true;
  opt.header.year = 2026;
  opt.header.month = 12;
  opt.header.day = 12;
  opt.header.hour = 7;
  opt.header.minute = 30;
  opt.header.from = "Sender";
  opt.firstPageNumber = 2;  // after a cover page
  opt.pageCount = 3;
  ASSERT_EQ(RenderFaxToTiff(dcx, dir / "h.tif", opt), 0);
  const auto back = ReadTiff(dir / "h.tif");
  ASSERT_EQ(back.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    ASSERT_EQ(back[p].size(), pages[p].size() + kHeaderLines);
    PageHeaderFields f = opt.header;
    f.page = static_cast<unsigned>(2 + p);
    f.pageCount = 3;
    const std::string text = BuildHeaderLine(f);
    EXPECT_NE(text.find("Page " + std::to_string(2 + p) + "   of 3"), std::string::npos) << text;
    for (int r = 0; r < kHeaderLines; ++r) {
      uint8_t want[kT4LineBytes];
      DrawTextRow(text, r / 2, want);
      EXPECT_EQ(back[p][r], Line(want, want + kT4LineBytes)) << p << " " << r;
    }
    EXPECT_TRUE(std::equal(pages[p].begin(), pages[p].end(), back[p].begin() + kHeaderLines));
  }
}

TEST(RenderFaxToTiff, ImageLengthIsTheRowsActuallyCoded) {
  TempDir dir;
  // A page whose header claims 100 lines but whose data holds 60.
  const auto lines = TextPage(60, 8);
  FileSink sink;
  ASSERT_TRUE(sink.Create(dir / "short.pcx"));
  const auto rows = Rows(lines);
  ASSERT_TRUE(WritePcxPage(sink, rows, kFaxLineBytes, 60));
  ASSERT_TRUE(sink.Seek(0));
  auto header = MakeFaxPageHeader(100).Encode();
  ASSERT_TRUE(sink.Write(header.data(), header.size()));
  ASSERT_TRUE(sink.Close());
  FaxPage page;
  ASSERT_EQ(ReadFaxPage(dir / "short.pcx", 0, page), FaxReadError::None);
  ASSERT_EQ(RenderFaxToTiff(dir / "short.pcx", dir / "short.tif"), 0);
  const auto back = ReadTiff(dir / "short.tif");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].size(), page.lines);
  EXPECT_LT(back[0].size(), 100u);
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), back[0].begin()));
}

TEST(RenderFaxToTiff, CoverPagePictureStopsAt2080Lines) {
  TempDir dir;
  const auto dcx = WriteDcx(dir, "cover.dcx", {std::vector<Line>(2500, Runs({10, 3, 1715}))});
  TiffRenderOptions opt;
  opt.maxLinesPerPage = kCoverPageMaxLines;
  ASSERT_EQ(RenderFaxToTiff(dcx, dir / "cover.tif", opt), 0);
  const auto back = ReadTiff(dir / "cover.tif");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].size(), 2080u);
}

TEST(RenderFaxToTiff, RunsCrossingTheLineAreClippedAndShortLinesEndWhite) {
  TempDir dir;
  PcxPageHeader h = MakeFaxPageHeader(2);
  h.bytesPerLine = 4;
  const auto bytes = h.Encode();
  {
    std::ofstream f(dir / "narrow.pcx", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const uint8_t data[] = {0xC6, 0x00, 0xC4, 0x0F};  // a run of 6 on a line of 4, then a line of 0x0F
    f.write(reinterpret_cast<const char*>(data), sizeof data);
  }
  ASSERT_EQ(RenderFaxToTiff(dir / "narrow.pcx", dir / "narrow.tif"), 0);
  const auto back = ReadTiff(dir / "narrow.tif");
  ASSERT_EQ(back.size(), 1u);
  Line first = White();
  std::fill(first.begin(), first.begin() + 4, 0x00);
  Line second = White();
  std::fill(second.begin(), second.begin() + 4, 0x0F);
  EXPECT_EQ(back[0], (std::vector<Line>{first, second}));
}

TEST(RenderFaxToTiff, BadFilesGiveTheirSendErrors) {
  TempDir dir;
  EXPECT_EQ(RenderFaxToTiff(dir / "missing.dcx", dir / "m.tif"), Snd_OpenFaxFile);
  { std::ofstream(dir / "text.pcx") << std::string(300, 'x'); }
  EXPECT_EQ(RenderFaxToTiff(dir / "text.pcx", dir / "t.tif"), Snd_InvalidFax);
  {
    PcxPageHeader h = MakeFaxPageHeader(1);
    h.bytesPerLine = 217;
    const auto bytes = h.Encode();
    std::ofstream f(dir / "wide.pcx", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    f << std::string(300, '\xC1');
  }
  EXPECT_EQ(RenderFaxToTiff(dir / "wide.pcx", dir / "w.tif"), Snd_FaxTooWide);
  std::string name;
  EXPECT_EQ(TiffNameForFax("/data/fax.in/page", name), Snd_TiffCreateFileName);
  EXPECT_EQ(TiffNameForFax("/data/faxout/00000012.dcx", name), 0);
  EXPECT_EQ(name, "/data/faxout/00000012.tif");
}
