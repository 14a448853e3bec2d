// The fax printer against tools nobody here wrote: Ghostscript makes a two-page PDF,
// CUPS's own cupsfilter (no daemon) runs it through pdftopdf, gstoraster and our
// filter into the printer stream, the capture makes a DCX, and every page must match
// poppler's pdftoppm rendering of the same PDF at 200 dpi, 1 bit, up to a bounded
// number of edge pixels where the two renderers round differently.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "faximage/dcx.h"
#include "faxengine/print_capture.h"
#include "printer/fax_stream.h"
#include "support/private_cupsd.h"
#include "support/byte_files.h"

using namespace tarvix;

namespace {

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

// A bitmap read from a binary PBM (P4): 1 = black.
struct Pbm {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
  bool Black(uint32_t x, uint32_t y) const {
    size_t stride = (width + 7) / 8;
    return (bits[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
};

bool ReadPbm(const std::string& path, Pbm& pbm) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic >> pbm.width >> pbm.height;
  f.get();
  if (magic != "P4" || !f) return false;
  pbm.bits.resize((pbm.width + 7) / 8 * pbm.height);
  f.read(reinterpret_cast<char*>(pbm.bits.data()), static_cast<std::streamsize>(pbm.bits.size()));
  return static_cast<size_t>(f.gcount()) == pbm.bits.size();
}

int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// A private cups-files.conf whose ServerBin holds the system's filters and ours.
std::string PrivateCupsConfig(const ScratchDir& dir) {
  std::filesystem::create_directories(dir / "conf");
  LinkCupsFilters(dir / "bin/filter", Bin());
  std::ofstream(dir / "conf/cups-files.conf") << "ServerRoot " << (dir / "conf") << "\nServerBin " << (dir / "bin")
                                               << "\nDataDir /usr/share/cups\n";
  return dir / "conf/cups-files.conf";
}

const char* kTwoPages =
    "%!PS\n"
    "<< /PageSize [612 792] >> setpagedevice\n"
    "/Helvetica-Bold findfont 48 scalefont setfont\n"
    "72 680 moveto (Page one) show\n"
    "newpath 72 72 moveto 540 72 lineto 540 600 lineto 72 600 lineto closepath 4 setlinewidth stroke\n"
    "100 200 moveto 500 500 lineto 300 100 lineto closepath fill\n"
    "showpage\n"
    "/Helvetica findfont 36 scalefont setfont\n"
    "100 400 moveto (Second page text) show\n"
    "200 100 moveto 400 300 lineto 3 setlinewidth stroke\n"
    "0 0 moveto 612 0 lineto 612 10 lineto 0 10 lineto closepath fill\n"
    "showpage\n";

}  // namespace

TEST(CupsFilter, APdfPrintedToTheFaxPrinterCapturesAsPopplerRendersIt) {
  ScratchDir dir("cupsfilter");
  std::ofstream(dir / "two.ps") << kTwoPages;
  ASSERT_EQ(Shell("ps2pdf " + (dir / "two.ps") + " " + (dir / "two.pdf")), 0);
  std::string conf = PrivateCupsConfig(dir);
  std::string ppd = std::string(TARVIX_SOURCE_DIR) + "/printer/quenlow_fax.ppd";
  ASSERT_EQ(Shell("cupsfilter -e -c " + conf + " -p " + ppd + " -m printer/cupsfilter " + (dir / "two.pdf") + " > " +
                (dir / "stream.prn") + " 2> " + (dir / "cupsfilter.log")),
            0)
      << "see " << (dir / "cupsfilter.log");

  std::vector<uint8_t> stream = ReadAll(dir / "stream.prn");
  ASSERT_GT(stream.size(), 1000u);
  faximage::MemorySource in(stream);
  faximage::MemorySink dcx;
  CaptureOptions options;
  options.addWhite = 0;
  CaptureResult captured = CapturePrintStream(in, dcx, options);
  ASSERT_EQ(captured.error, CaptureError::None);
  ASSERT_EQ(captured.pages, 2u);

  ASSERT_EQ(Shell("pdftoppm -mono -r 200 " + (dir / "two.pdf") + " " + (dir / "ref")), 0);
  faximage::MemorySource back(dcx.Data());
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.Open(back), faximage::FaxReadError::None);
  for (uint32_t p = 0; p < 2; ++p) {
    Pbm ref;
    ASSERT_TRUE(ReadPbm(dir / ("ref-" + std::to_string(p + 1) + ".pbm"), ref)) << p;
    ASSERT_EQ(ref.width, 1700u);
    ASSERT_EQ(ref.height, 2200u);
    faximage::FaxPage page;
    ASSERT_EQ(reader.ReadPage(p, page), faximage::FaxReadError::None);
    ASSERT_EQ(page.lines, ref.height) << "page " << p + 1;
    const uint32_t left = (1728 - ref.width) / 2;  // the filter centres a Letter row
    auto faxBlack = [&](int64_t x, int64_t y) {
      if (x < 0 || y < 0 || x >= 1728 || y >= page.lines) return false;
      return ((page.Row(static_cast<uint32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1) == 0;
    };
    auto refBlack = [&](int64_t x, int64_t y) {
      if (x < left || y < 0 || x >= left + ref.width || y >= ref.height) return false;
      return ref.Black(static_cast<uint32_t>(x - left), static_cast<uint32_t>(y));
    };
    // A pixel that differs is an edge pixel when the other image has its colour
    // within one pixel; anything else is a real difference.
    auto near = [](auto& img, int64_t x, int64_t y, bool colour) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
          if (img(x + dx, y + dy) == colour) return true;
        }
      }
      return false;
    };
    uint64_t black = 0, differ = 0, real = 0, outside = 0;
    for (int64_t y = 0; y < ref.height; ++y) {
      for (int64_t x = 0; x < 1728; ++x) {
        bool f = faxBlack(x, y);
        if (x < left || x >= left + ref.width) {
          outside += f;
          continue;
        }
        bool r = refBlack(x, y);
        black += r;
        if (f == r) continue;
        ++differ;
        if (!near(refBlack, x, y, f)) ++real;
      }
    }
    std::printf("page %u: %llu black pixels in poppler's rendering, %llu differ, %llu away from an edge\n", p + 1,
                static_cast<unsigned long long>(black), static_cast<unsigned long long>(differ),
                static_cast<unsigned long long>(real));
    EXPECT_EQ(outside, 0u) << "nothing black beside the centred page";
    EXPECT_GT(black, 20000u) << "the page has real content";
    // Glyph edges and slanted lines round differently in the two renderers (Ghostscript
    // hints glyphs, poppler does not): under one pixel in 12 of the black differs, and
    // under one in 400 is more than a pixel away from an edge of the other rendering.
    EXPECT_LT(differ, black / 12) << "page " << p + 1;
    EXPECT_LT(real, black / 400) << "page " << p + 1;
    // The page sits where poppler puts it: moved by one pixel either way it matches worse.
    const int64_t shifts[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : shifts) {
      uint64_t shifted = 0;
      for (int64_t y = 0; y < ref.height; ++y) {
        for (int64_t x = left; x < left + ref.width; ++x) shifted += faxBlack(x + d[0], y + d[1]) != refBlack(x, y);
      }
      EXPECT_GT(shifted, differ) << "page " << p + 1 << " shifted by " << d[0] << "," << d[1];
    }
  }
}

// A cover page render's job names its render in its title; CUPS hands the title to our filter,
// which puts the render's token at the head of the stream. Any other title leaves the stream
// as it always was.
TEST(CupsFilter, ARendersTitleGivesItsTokenAtTheHeadOfTheStream) {
  ScratchDir dir("cupsfilter-title");
  std::ofstream(dir / "two.ps") << kTwoPages;
  ASSERT_EQ(Shell("ps2pdf " + (dir / "two.ps") + " " + (dir / "two.pdf")), 0);
  const std::string conf = PrivateCupsConfig(dir);
  const std::string ppd = std::string(TARVIX_SOURCE_DIR) + "/printer/quenlow_fax.ppd";
  struct Case {
    const char* why;
    std::string title;
    uint32_t token;
  } cases[] = {
      {"a render's job", printer::RenderJobTitle("Quenlow Print to Fax", 0x5A17E001), 0x5A17E001},
      {"the same document name without a render", "Quenlow Print to Fax", 0},
      {"a user's document whose name ends in brackets", "Minutes [final]", 0},
  };
  std::vector<uint8_t> plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string out = dir / "stream.prn";
    ASSERT_EQ(Shell("cupsfilter -e -c " + conf + " -p " + ppd + " -m printer/cupsfilter -t '" + c.title +
                    "' " + (dir / "two.pdf") + " > " + out + " 2> " + (dir / "cupsfilter.log")),
              0)
        << "see " << (dir / "cupsfilter.log");
    std::vector<uint8_t> stream = ReadAll(out);
    ASSERT_GT(stream.size(), 1000u);
    faximage::MemorySource head(stream);
    EXPECT_EQ(PrinterStreamToken(head), c.token);
    if (c.token == 0) {
      EXPECT_EQ(stream[0], kPrnEsc);
      EXPECT_EQ(stream[1], kPrnPageStart) << "an ordinary job's stream starts with its first page";
      if (plain.empty()) plain = stream;
      EXPECT_EQ(stream, plain) << "the title changes nothing else";
    } else {
      EXPECT_EQ(std::string(stream.begin(), stream.begin() + 10), "\x1BT5A17E001");
    }
  }
}
