// Pictures of cover pages as image files, decoded by netpbm's bmptopnm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coverpage/rtf_document.h"
#include "platform/byte_order.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace coverpage;

namespace {

// The image as plain PNM text ("P1"/"P3" ...), numbers separated by single blanks.
std::string DecodeWithNetpbm(const ScratchDir& dir, const std::vector<uint8_t>& bmp) {
  // Writes the bytes as a BMP file, converts it with bmptopnm and then to netpbm's plain text
  // form, and joins all words with single blanks so the comparisons ignore netpbm's line layout; a
  // non-zero status from the pipeline gives an empty string.
  WriteAll(dir / "pic.bmp", bmp);
  std::string cmd = "bmptopnm '" + (dir / "pic.bmp") + "' 2>/dev/null | pnmtoplainpnm > '" + (dir / "pic.txt") + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(dir / "pic.txt");
  std::stringstream s;
  std::string word, out;
  while (f >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// A DIB of the given size and depth: its 40-byte header followed by palette and bits.
RtfPicture Dib(uint32_t width, uint32_t height, uint16_t bits, const std::vector<uint8_t>& rest) {
  RtfPicture pic;
  pic.format = PictureFormat::Dib;
  pic.data.assign(40, 0);
  PutLe32(&pic.data[0], 40);
  PutLe32(&pic.data[4], width);
  PutLe32(&pic.data[8], height);
  PutLe16(&pic.data[12], 1);
  PutLe16(&pic.data[14], bits);
  pic.data.insert(pic.data.end(), rest.begin(), rest.end());
  return pic;
}

bool HaveNetpbm() {
  return std::system("command -v bmptopnm >/dev/null 2>&1 && command -v pnmtoplainpnm >/dev/null 2>&1") == 0;
}

// Each 2-pixel row has 6 bytes, rounded up to a multiple of four. The BMP file is the 14-byte file
// header in front of the DIB, and with no palette at 24 bits the pixel offset is 14 + 40 = 54.
// netpbm lists rows top down, so blue and white come before red and green.
TEST(RtfPicture, DibBecomesABmpFile) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtfpic");
  // 2 x 2 pixels, 24 bits, rows bottom up, each padded to 8 bytes.
  RtfPicture pic = Dib(2, 2, 24, {0, 0, 255, 0, 255, 0, 0, 0,         // bottom row: red, green (BGR)
                                  255, 0, 0, 255, 255, 255, 0, 0});  // top row: blue, white
  std::vector<uint8_t> bmp = PictureImageFile(pic);
  ASSERT_EQ(bmp.size(), 14 + pic.data.size());
  EXPECT_EQ(GetLe32(&bmp[10]), 54u) << "the bits follow the header directly";
  EXPECT_EQ(DecodeWithNetpbm(dir, bmp), "P3 2 2 255 0 0 255 255 255 255 255 0 0 0 255 0");
}

// Two 4-byte palette entries give the offset 14 + 40 + 8 = 62. Each set bit picks palette entry 1,
// white, and PBM writes white as 0, so 10101010 reads 01010101; the three zero bytes pad the row
// to four bytes.
TEST(RtfPicture, PalettedDibKeepsItsPalette) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtfpic");
  // 8 x 1, 1 bit, a two-colour palette (black, white): 10101010.
  RtfPicture pic = Dib(8, 1, 1, {0, 0, 0, 0, 255, 255, 255, 0, 0xAA, 0, 0, 0});
  std::vector<uint8_t> bmp = PictureImageFile(pic);
  EXPECT_EQ(GetLe32(&bmp[10]), 14u + 40 + 8);
  EXPECT_EQ(DecodeWithNetpbm(dir, bmp), "P1 8 1 01010101") << "PBM: 1 is black";
}

// Device bitmaps have no header, so width, height, bits per pixel and bytes per row come from the
// picture's fields. PBM writes 1 for black, which inverts the mono rows: 0xF0 gives 00001111. The
// 24-bit rows are 3 pixel bytes plus one pad; 0 0 255 coming out as red shows the bytes are read
// blue, green, red.
TEST(RtfPicture, DeviceBitmapsBecomeBmpFiles) {
  if (!HaveNetpbm()) GTEST_SKIP() << "netpbm is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtfpic");
  RtfPicture mono;
  mono.format = PictureFormat::Wbitmap;
  mono.picw = 8;
  mono.pich = 2;
  mono.bitsPixel = 1;
  mono.planes = 1;
  mono.widthBytes = 2;
  mono.data = {0xF0, 0x00, 0x0F, 0x00};  // rows top down; 1 is white
  EXPECT_EQ(DecodeWithNetpbm(dir, PictureImageFile(mono)), "P1 8 2 00001111 11110000");
  RtfPicture rgb;
  rgb.format = PictureFormat::Wbitmap;
  rgb.picw = 1;
  rgb.pich = 2;
  rgb.bitsPixel = 24;
  rgb.widthBytes = 4;
  rgb.data = {0, 0, 255, 0, 255, 0, 0, 0};  // red over blue
  EXPECT_EQ(DecodeWithNetpbm(dir, PictureImageFile(rgb)), "P3 1 2 255 255 0 0 0 0 255");
}

// Each case must give an empty vector rather than a malformed file. A 100-pixel row at 1 bit needs
// 13 bytes, so 12 bytes per row is too narrow, and 13 × 99 bytes is one row short of the 100 rows
// stated.
TEST(RtfPicture, WhatCannotBeShownGivesNothing) {
  struct Case {
    RtfPicture pic;
    const char* why;
  } cases[] = {
      {{PictureFormat::Wmf, 8, 100, 100, 0, 0, 100, 100, 0, 0, 0, {1, 2, 3}}, "a metafile"},
      {{PictureFormat::Dib, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, {40, 0, 0}}, "a DIB shorter than its header"},
      {{PictureFormat::Dib, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, std::vector<uint8_t>(40, 0xFF)},
       "a DIB whose header size is absurd"},
      {{PictureFormat::Wbitmap, 0, 100, 100, 0, 0, 100, 100, 1, 1, 13, std::vector<uint8_t>(13 * 99, 0)},
       "a device bitmap with fewer rows than it says"},
      {{PictureFormat::Wbitmap, 0, 100, 1, 0, 0, 100, 100, 1, 1, 12, std::vector<uint8_t>(12, 0)},
       "rows narrower than the width"},
      {{PictureFormat::Wbitmap, 0, 1, 1, 0, 0, 100, 100, 8, 1, 2, std::vector<uint8_t>(2, 0)},
       "an 8-bit device bitmap has no palette to show it with"},
  };
  for (const Case& c : cases) EXPECT_TRUE(PictureImageFile(c.pic).empty()) << c.why;
  RtfPicture png;
  png.data = {0x89, 'P', 'N', 'G'};
  // Only the data is set; the result must equal it byte for byte.
  EXPECT_EQ(PictureImageFile(png), png.data) << "PNG and JPEG are image files already";
}

}  // namespace
