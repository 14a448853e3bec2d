// The PDF of a fax: the converter run on a two-page fax TIFF, the result read back by
// poppler (page count, size, page images equal to the TIFF's pixels) and checked by qpdf;
// the TIFF forms a fax can take (T.4 one- and two-dimensional, with and without fill
// bits, either bit order, several strips, T.6, uncompressed) each against Debian's
// tiff2pdf as the reference (same page size, same rendered pixels); and the messages of a
// missing TIFF, an unwritable PDF and a file that is no TIFF.
#include <gtest/gtest.h>
#include <tiffio.h>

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
  // The header is read as the magic, the width and the row count, with the magic checked only
  // after all three are read. Each row is packed most significant bit first and padded to a whole
  // byte, so a 1728-pixel row takes (1728 + 7) / 8 = 216 bytes.
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic >> bm->width >> bm->rows;
  if (magic != "P4") return false;
  // Skips the single whitespace byte that ends the header, because the packed rows begin right
  // after it and any byte left here would shift every pixel.
  f.get();
  size_t row_bytes = (bm->width + 7) / 8;
  std::vector<uint8_t> raw(row_bytes * bm->rows);
  f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  bm->pixels.assign(static_cast<size_t>(bm->width) * bm->rows, 0);
  for (int y = 0; y < bm->rows; ++y) {
    for (int x = 0; x < bm->width; ++x) {
      // Bit 7 - x % 8 of the row's byte: pixel 9 of a row is bit 6 of byte 1. Each pixel is stored
      // as 0 or 1, one byte per pixel.
      bm->pixels[static_cast<size_t>(y) * bm->width + x] = (raw[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    }
  }
  // A file shorter than width and rows promise leaves the stream failed, so a truncated image
  // returns false and is not compared.
  return static_cast<bool>(f);
}

// A two-page test pattern TIFF in the given form.
struct TiffForm {
  // Used both for the test files' names and as the trace label of a failing form.
  const char* name;
  uint16_t compression;
  // Only written to the TIFF when the compression is CCITTFAX3.
  uint32_t group3_options;
  uint16_t fill_order;
  uint32_t rows_per_strip;  // 0 = one strip
};

// Writes two pages of 1728 by rows pixels at 204 by 98 dpi, each holding the pattern testPagePixel
// gives for that page. It returns false if the open, a scanline or a directory fails, and it
// closes the file on every path.
bool WriteFormTiff(const std::string& path, const TiffForm& form, int rows) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  // One packed row: 1728 / 8 = 216 bytes.
  std::vector<uint8_t> line(1728 / 8);
  for (int p = 0; p < 2; ++p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, form.compression);
    // Group 3 options are valid only for CCITTFAX3, so the other compressions get no such tag.
    if (form.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, form.group3_options);
    TIFFSetField(tif, TIFFTAG_FILLORDER, form.fill_order);
    // With MINISWHITE a set bit is a black pixel, so the bits set below are the pattern's pixels.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Zero in the form means one strip holding every row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, form.rows_per_strip ? form.rows_per_strip : static_cast<uint32_t>(rows));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 98.0f);
    // Page number p of 2, since there are two pages.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, 2);
    for (int y = 0; y < rows; ++y) {
      // Cleared for each row because the pattern's bits are only ORed in.
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < 1728; ++x)
        if (tarvix::testtools::testPagePixel(p, x, y, rows)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      // Row y, sample plane 0. A negative result is a write failure.
      if (TIFFWriteScanline(tif, line.data(), y, 0) < 0) {
        TIFFClose(tif);
        return false;
      }
    }
    // Ends the current page. The next loop's fields go into a new directory, which becomes the
    // second page.
    if (!TIFFWriteDirectory(tif)) {
      TIFFClose(tif);
      return false;
    }
  }
  TIFFClose(tif);
  return true;
}

// Returns text from the first match of name to the end of that line, e.g. "Pages:           2". If
// the name is absent it returns an empty string. If the match has no newline after it, the length
// is huge and substr takes the rest of the text.
std::string Field(const std::string& text, const std::string& name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

// SetUp gathers each line the converter reports into lines_. TearDown removes the sink, so it no
// longer holds a lambda that captures this fixture after the fixture is destroyed.
class TiffPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTiffReportSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override { SetTiffReportSink(nullptr); }
  // dir_ / name yields a path string inside this scratch directory.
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
  // Zero is success. The failure test below expects 1.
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
    // comparePage checks the decoded bitmap against the pattern of that page index. A zero result
    // is the expected outcome.
    EXPECT_EQ(tarvix::testtools::comparePage(bm, page, rows), 0) << "page " << page;
  }
}

// The converter and tiff2pdf are run on the same TIFF for each form. The test then checks that
// page count and size match, that qpdf accepts the result, and that both PDFs render to the same
// bitmaps.
TEST_F(TiffPdfTest, EveryFaxFormMatchesTiff2PdfsPdf) {
  const TiffForm forms[] = {
      {"t4-1d-lsb", COMPRESSION_CCITTFAX3, 0, FILLORDER_LSB2MSB, 0},
      {"t4-1d-msb-fill", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB, 0},
      {"t4-1d-strips", COMPRESSION_CCITTFAX3, 0, FILLORDER_LSB2MSB, 64},
      {"t4-2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FILLORDER_MSB2LSB, 0},
      {"t4-2d-fill-strips", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, FILLORDER_LSB2MSB, 100},
      {"t6", COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB, 0},
      {"mh", COMPRESSION_CCITTRLE, 0, FILLORDER_MSB2LSB, 0},
      {"none", COMPRESSION_NONE, 0, FILLORDER_MSB2LSB, 0},
  };
  // With 500 rows, the 64-row form has 8 strips (7 full and one of 52 rows) and the 100-row form
  // has 5.
  const int rows = 500;
  for (const TiffForm& form : forms) {
    // Every failure inside this loop is labelled with the form's name.
    SCOPED_TRACE(form.name);
    const std::string base = dir_ / form.name;
    ASSERT_TRUE(WriteFormTiff(base + ".tif", form, rows));
    ASSERT_EQ(ConvertTiffToPdf(base + ".tif", base + ".pdf"), 0);
    // tiff2pdf writes the reference PDF next to ours as base-ref.pdf.
    auto ref = mailtest::Run("tiff2pdf -o " + base + "-ref.pdf " + base + ".tif");
    ASSERT_EQ(ref.status, 0) << ref.output;
    auto ours = mailtest::Run("pdfinfo " + base + ".pdf");
    auto theirs = mailtest::Run("pdfinfo " + base + "-ref.pdf");
    ASSERT_EQ(ours.status, 0) << ours.output;
    // Only the matching lines are compared, so differences elsewhere in pdfinfo's output, such as
    // producer or dates, are ignored.
    EXPECT_EQ(Field(ours.output, "Pages:"), Field(theirs.output, "Pages:"));
    EXPECT_EQ(Field(ours.output, "Page size:"), Field(theirs.output, "Page size:"));
    auto check = mailtest::Run("qpdf --check " + base + ".pdf");
    EXPECT_EQ(check.status, 0) << check.output;
    // Rendered one device pixel a fax pixel, both PDFs give the same picture.
    ASSERT_EQ(mailtest::Run("pdftoppm -mono -scale-to-x 1728 -scale-to-y " + std::to_string(rows) + " " + base + ".pdf " + base + "-ours").status, 0);
    ASSERT_EQ(mailtest::Run("pdftoppm -mono -scale-to-x 1728 -scale-to-y " + std::to_string(rows) + " " + base + "-ref.pdf " + base + "-ref").status, 0);
    // pdftoppm numbers its page files from 1 (-1.pbm, -2.pbm), while pdfimages below numbers its
    // images from 000.
    for (int page = 1; page <= 2; ++page) {
      const std::string suffix = "-" + std::to_string(page) + ".pbm";
      tarvix::testtools::FaxBitmap ours_bm, ref_bm;
      ASSERT_TRUE(ReadPbm(base + "-ours" + suffix, &ours_bm)) << page;
      ASSERT_TRUE(ReadPbm(base + "-ref" + suffix, &ref_bm)) << page;
      EXPECT_EQ(ours_bm.width, ref_bm.width);
      EXPECT_EQ(ours_bm.rows, ref_bm.rows);
      // Whole bitmaps are compared, so a single differing pixel fails the page.
      EXPECT_TRUE(ours_bm.pixels == ref_bm.pixels) << "page " << page << " differs from tiff2pdf's";
    }
    // The images as poppler decodes them from our PDF are the TIFF's pages, pixel for pixel.
    ASSERT_EQ(mailtest::Run("pdfimages " + base + ".pdf " + base + "-img").status, 0);
    for (int page = 0; page < 2; ++page) {
      tarvix::testtools::FaxBitmap bm;
      ASSERT_TRUE(ReadPbm(base + "-img-00" + std::to_string(page) + ".pbm", &bm)) << page;
      ASSERT_EQ(bm.width, 1728);
      ASSERT_EQ(bm.rows, rows);
      EXPECT_EQ(tarvix::testtools::comparePage(bm, page, rows), 0) << "page " << page;
    }
  }
}

// Each failure makes ConvertTiffToPdf return 1 and report a tiff2pdf-style error line through the
// sink.
TEST_F(TiffPdfTest, FailuresAreReportedAsTheConvertersErrors) {
  std::string missing = dir_ / "missing.tif";
  EXPECT_EQ(ConvertTiffToPdf(missing, dir_ / "out.pdf"), 1);
  EXPECT_EQ(lines_, (std::vector<std::string>{"TIFFError in [tiff2pdf]: Can't open hFileTIF file " + missing +
                                              " for reading"}));
  lines_.clear();
  std::string unwritable = dir_ / "no/such/folder/out.pdf";
  // The TIFF is still missing here, yet only the PDF's message appears.
  EXPECT_EQ(ConvertTiffToPdf(missing, unwritable), 1);
  EXPECT_EQ(lines_, (std::vector<std::string>{"TIFFError in [tiff2pdf]: Can't open hFilePDF file " + unwritable +
                                              " for writing"}))
      << "the PDF is checked before the TIFF is opened";
  lines_.clear();
  std::string bogus = dir_ / "bogus.tif";
  // A hundred 'x' bytes, which do not begin with a TIFF header.
  WriteAll(bogus, std::vector<uint8_t>(100, 'x'));
  EXPECT_EQ(ConvertTiffToPdf(bogus, dir_ / "bogus.pdf"), 1);
  // Checked before back(), which would be undefined on an empty vector. Lines other than the last
  // are not checked.
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), "TIFFError in [tiff2pdf]: An error occurred in converting TIFF " + bogus + " to PDF " +
                               dir_ / "bogus.pdf");
}
