// The PDF of a fax: tiff2pdf run on a two-page fax TIFF, the result read back by
// poppler (page count, size, page images equal to the TIFF's pixels) and checked by qpdf; and the
// messages of a missing TIFF, an unwritable PDF and a file that is no TIFF.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internet/tiff_pdf.h"
#include "mail_test_util.h"
#include "support/byte_files.h"
#include "tests/tools/fax_tiff.h"

using namespace tarvix;

using namespace internet;

namespace {

// Reads a raw PBM as pdfimages writes it.
bool ReadPbm(const std::string& path, tarvix::testtools::FaxBitmap* bm) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic >> bm->width >> bm->rows;
  if (magic != "P4") return false;
  f.get();
  size_t row_bytes = (bm->width + 7) / 8;
  std::vector<uint8_t> raw(row_bytes * bm->rows);
  f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  bm->pixels.assign(static_cast<size_t>(bm->width) * bm->rows, 0);
  for (int y = 0; y < bm->rows; ++y) {
    for (int x = 0; x < bm->width; ++x) {
      bm->pixels[static_cast<size_t>(y) * bm->width + x] = (raw[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    }
  }
  return static_cast<bool>(f);
}

class TiffPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTiffReportSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override { SetTiffReportSink(nullptr); }
  ScratchDir dir_{"tiffpdf"};
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(TiffPdfTest, TwoPageFaxBecomesATwoPagePdfWithTheSamePixels) {
  std::string tiff = dir_ / "fax.tif";
  std::string pdf = dir_ / "fax.pdf";
  const int rows = 2200;
  std::string error;
  ASSERT_TRUE(tarvix::testtools::writeTestFaxTiff(tiff, 2, true, rows, &error)) << error;
  ASSERT_EQ(ConvertTiffToPdf(tiff, pdf), 0);
  auto info = mailtest::Run("pdfinfo " + pdf);
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
  // 1728 pixels at 204 dpi = 609.9 pt; 2200 rows at 196 dpi = 808.2 pt.
  EXPECT_NE(info.output.find("Page size:       609.882 x 808.163 pts"), std::string::npos) << info.output;
  auto check = mailtest::Run("qpdf --check " + pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  // The page images as poppler decodes them from the PDF, pixel for pixel.
  auto images = mailtest::Run("pdfimages " + pdf + " " + dir_ / "page");
  ASSERT_EQ(images.status, 0) << images.output;
  for (int page = 0; page < 2; ++page) {
    tarvix::testtools::FaxBitmap bm;
    ASSERT_TRUE(ReadPbm(dir_ / ("page-00" + std::to_string(page) + ".pbm"), &bm)) << page;
    EXPECT_EQ(bm.width, 1728);
    EXPECT_EQ(bm.rows, rows);
    EXPECT_EQ(tarvix::testtools::comparePage(bm, page, rows), 0) << "page " << page;
  }
}

TEST_F(TiffPdfTest, FailuresAreReportedAsTheConvertersErrors) {
  std::string missing = dir_ / "missing.tif";
  EXPECT_EQ(ConvertTiffToPdf(missing, dir_ / "out.pdf"), 1);
  EXPECT_EQ(lines_, (std::vector<std::string>{"TIFFError in [tiff2pdf]: Can't open hFileTIF file " + missing +
                                              " for reading"}));
  lines_.clear();
  std::string unwritable = dir_ / "no/such/folder/out.pdf";
  EXPECT_EQ(ConvertTiffToPdf(missing, unwritable), 1);
  EXPECT_EQ(lines_, (std::vector<std::string>{"TIFFError in [tiff2pdf]: Can't open hFilePDF file " + unwritable +
                                              " for writing"}))
      << "the PDF is checked before the TIFF is opened";
  lines_.clear();
  std::string bogus = dir_ / "bogus.tif";
  WriteAll(bogus, std::vector<uint8_t>(100, 'x'));
  EXPECT_EQ(ConvertTiffToPdf(bogus, dir_ / "bogus.pdf"), 1);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), "TIFFError in [tiff2pdf]: An error occurred in converting TIFF " + bogus + " to PDF " +
                               dir_ / "bogus.pdf");
}
