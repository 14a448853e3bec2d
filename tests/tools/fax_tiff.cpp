/*
 * Writes multi-page bilevel fax TIFFs whose pixels come from a fixed per-page pattern, decodes
 * bilevel TIFFs back into one-byte-per-pixel bitmaps, and counts how far a decoded page strays
 * from that pattern. testPagePixel is shared by the writer and comparePage, so a page written with
 * a given index and row count can be checked after any round trip as long as the same index and
 * rows are passed back. Reading walks the file's directories in order and stops at the first page
 * that is not one bit per sample.
 */
#include "tools/fax_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

namespace tarvix::testtools {

namespace {
// The writer uses this width, and comparePage returns -1 for any bitmap of another width.
constexpr int kWidth = 1728;
}

bool testPagePixel(int page, int x, int y, int rows) {
  // The two top and two bottom rows are black across the whole width, margins included; with rows
  // = 96 these are y = 0, 1, 94 and 95.
  if (y < 2 || y >= rows - 2) return true;
  // Example: page 0, x = 100, y = 20 gives 1 + 1 + 0 = 2, which is even and inside the 32-pixel
  // side margins, so the pixel is black; on page 1 the same pixel is white.
  return ((x / 64) + (y / 16) + page) % 2 == 0 && x >= 32 && x < kWidth - 32;
}

bool writeTestFaxTiff(const std::string& path, int pages, bool fine, int rows, std::string* error) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  // One bit per pixel; 1728 / 8 = 216 bytes, with no partial byte.
  std::vector<uint8_t> line(kWidth / 8);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
    // The tag takes two values: the 0-based page index and the total page count.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
    for (int y = 0; y < rows; ++y) {
      // The row is cleared first because the loop below only ORs black bits in.
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < kWidth; ++x)
        if (testPagePixel(p, x, y, rows)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      if (TIFFWriteScanline(tif, line.data(), y, 0) < 0) {
        if (error) *error = "write failed: " + path;
        TIFFClose(tif);
        return false;
      }
    }
    // Ends the current page so that the next SetField calls describe a new directory.
    if (!TIFFWriteDirectory(tif)) {
      if (error) *error = "directory write failed: " + path;
      TIFFClose(tif);
      return false;
    }
  }
  TIFFClose(tif);
  return true;
}

bool readFaxTiff(const std::string& path, std::vector<FaxBitmap>* pages, std::string* error) {
  // On failure, pages that were fully decoded before the bad one stay in the vector.
  pages->clear();
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  do {
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // w stays 0 when the width tag is absent, because TIFFGetField leaves it untouched.
    if (bps != 1 || w == 0) {
      if (error) *error = "not a bilevel page";
      TIFFClose(tif);
      return false;
    }
    FaxBitmap bm;
    bm.width = static_cast<int>(w);
    bm.rows = static_cast<int>(h);
    // If a resolution tag is missing, that resolution stays 0.
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &bm.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &bm.yResolution);
    bm.pixels.assign(static_cast<size_t>(w) * h, 0);
    std::vector<uint8_t> line(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
        if (error) *error = "decode error in row " + std::to_string(y);
        TIFFClose(tif);
        return false;
      }
      for (uint32_t x = 0; x < w; ++x) {
        bool bit = (line[x / 8] >> (7 - x % 8)) & 1;
        // Under MINISWHITE a set bit is black; any other photometric value inverts the bit.
        bool black = photometric == PHOTOMETRIC_MINISWHITE ? bit : !bit;
        bm.pixels[static_cast<size_t>(y) * w + x] = black ? 1 : 0;
      }
    }
    pages->push_back(std::move(bm));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return true;
}

long comparePage(const FaxBitmap& got, int page, int rows) {
  if (got.width != kWidth) return -1;
  long diff = 0;
  int common = std::min(got.rows, rows);
  for (int y = 0; y < common; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (got.black(x, y) != testPagePixel(page, x, y, rows)) ++diff;
  // Example: a received 90-row page compared against rows = 96 checks 90 rows, then adds 6 * 1728
  // = 10368.
  diff += static_cast<long>(std::abs(got.rows - rows)) * kWidth;
  return diff;
}

}  // namespace tarvix::testtools
