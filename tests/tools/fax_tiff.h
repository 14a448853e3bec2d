// Test fax pages as TIFF files, written and read with libtiff.
//
// writeTestFaxTiff() makes a multi-page TIFF-F file (1728 pixels wide, T.4 one-dimensional coding,
// LSB-first fill order, 204 dpi across and 98 or 196 dpi down) that spandsp's fax terminal can
// send; each page carries a pattern of its own (testPagePixel()) so that a received copy can be
// compared pixel for pixel. readFaxTiff() decodes any bilevel TIFF (as the far fax writes it) into
// bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvix::testtools {

struct FaxBitmap {
  int width = 0;
  int rows = 0;
  float xResolution = 0;  // dots per inch
  float yResolution = 0;
  std::vector<uint8_t> pixels;  // width * rows, 1 = black
  bool black(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] != 0; }
};

// The pattern of page `page` (0-based) at pixel (x, y): a checkerboard of 64 x 16 blocks shifted by
// the page number, with a black frame row at the top and bottom.
bool testPagePixel(int page, int x, int y, int rows);

// Rows of a pattern page sent over the real-time line: six bands of the checkerboard, enough
// to compare pixel for pixel, and the page crosses the line in a few seconds.
inline constexpr int kLinePageRows = 96;

bool writeTestFaxTiff(const std::string& path, int pages, bool fine, int rows, std::string* error);

bool readFaxTiff(const std::string& path, std::vector<FaxBitmap>* pages, std::string* error);

// Number of pixels of `got` that differ from page `page` of the test pattern (rows beyond either
// image count as all differing); -1 if the widths differ.
long comparePage(const FaxBitmap& got, int page, int rows);

}  // namespace tarvix::testtools
