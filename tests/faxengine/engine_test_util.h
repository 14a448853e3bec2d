// Helpers of the engine tests: a fax file of test-pattern pages as the Send Fax dialog
// would hand it over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "tools/fax_tiff.h"

namespace enginetest {

using namespace tarvix;

// A DCX of `pages` pages of the test pattern (tools/fax_tiff.h), `rows` lines each,
// 1728 pixels, 200 x 200 dpi.
inline bool MakePatternDcx(const std::string& path, int pages, int rows) {
  faximage::DcxWriter dcx;
  if (!dcx.CreateDcxFile(path)) return false;
  const size_t rowBytes = 216;
  for (int p = 0; p < pages; ++p) {
    std::vector<uint8_t> bits(rowBytes * rows, 0xFF);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 1728; ++x)
        if (tarvix::testtools::testPagePixel(p, x, y, rows)) bits[y * rowBytes + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
    if (!dcx.AppendPage(bits, rowBytes, rows)) return false;
  }
  return dcx.Close();
}

// Pixels of a decoded fax page (1 = white) that differ from page `index` of the test
// pattern of `rows` lines.
inline long PatternPixelsDiffering(const faximage::FaxPage& page, int index, int rows) {
  long differ = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 1728; ++x) {
      const bool black = (page.Row(static_cast<uint32_t>(y))[x / 8] & (0x80 >> (x % 8))) == 0;
      if (black != tarvix::testtools::testPagePixel(index, x, y, rows)) ++differ;
    }
  return differ;
}

}  // namespace enginetest
