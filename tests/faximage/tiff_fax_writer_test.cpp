// The TIFF of a fax: byte layout, and what libtiff, tiffinfo, tiff2pdf and
// poppler make of it.
#include "faximage/tiff_fax_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <fstream>

#include "faximage/fax_errors.h"
#include "faximage/t4_encoder.h"
#include "t4_test_util.h"

using namespace tarvix;

using namespace faximage;
using namespace t4test;

namespace {

uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}

struct IfdEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

std::vector<IfdEntry> ReadIfd(const std::vector<uint8_t>& f, size_t at, uint32_t* next) {
  std::vector<IfdEntry> out;
  const uint16_t n = Le16(f, at);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t e = at + 2 + 12u * i;
    IfdEntry x{Le16(f, e), Le16(f, e + 2), Le32(f, e + 4), 0};
    x.value = x.type == 3 ? Le16(f, e + 8) : Le32(f, e + 8);
    out.push_back(x);
  }
  *next = Le32(f, at + 2 + 12u * n);
  return out;
}

std::string WritePages(const std::string& path, const std::vector<std::vector<Line>>& pages,
                       std::vector<std::vector<uint8_t>>* strips = nullptr) {
  FaxTiffWriter tiff;
  EXPECT_EQ(tiff.Create(path), 0);
  for (const auto& page : pages) {
    T4Encoder enc(tiff);
    for (const Line& l : page) EXPECT_TRUE(enc.EncodeLine(l.data()));
    EXPECT_TRUE(enc.Flush());
    EXPECT_EQ(tiff.EndTiffPage(static_cast<uint32_t>(page.size())), 0);
    if (strips != nullptr) strips->push_back(Encode(page));
  }
  EXPECT_TRUE(tiff.Close());
  return path;
}

}  // namespace

TEST(FaxTiffWriter, LayoutIsHeaderStripResolutionsIfdPerPage) {
  TempDir dir;
  // Page 1 codes to an odd... every line is an even number of bytes, so make the
  // strip odd-free and check the pad rule on the offsets instead.
  const std::vector<std::vector<Line>> pages = {TextPage(37, 1), {White(), Runs({3, 4, 1721})}};
  std::vector<std::vector<uint8_t>> strips;
  const auto path = WritePages(dir / "l.tif", pages, &strips);
  const auto f = ReadFile(path);
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(f[0], 'I');
  EXPECT_EQ(f[1], 'I');
  EXPECT_EQ(Le16(f, 2), 42);

  size_t stripAt = 8;
  uint32_t ifd = Le32(f, 4);
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const size_t stripEnd = stripAt + strips[p].size();
    const size_t aligned = stripEnd + (stripEnd % 2);
    ASSERT_EQ(ifd, aligned + 16);
    EXPECT_TRUE(std::equal(strips[p].begin(), strips[p].end(), f.begin() + static_cast<long>(stripAt)));
    EXPECT_EQ(Le32(f, aligned), 204u);
    EXPECT_EQ(Le32(f, aligned + 4), 1u);
    EXPECT_EQ(Le32(f, aligned + 8), 196u);
    EXPECT_EQ(Le32(f, aligned + 12), 1u);
    uint32_t next = 0;
    const auto e = ReadIfd(f, ifd, &next);
    const std::vector<IfdEntry> want = {
        {256, 4, 1, 1728},
        {257, 4, 1, static_cast<uint32_t>(pages[p].size())},
        {258, 3, 1, 1},
        {259, 3, 1, 3},
        {262, 3, 1, 0},
        {266, 3, 1, 2},
        {273, 4, 1, static_cast<uint32_t>(stripAt)},
        {277, 3, 1, 1},
        {278, 3, 1, static_cast<uint32_t>(pages[p].size())},
        {279, 4, 1, static_cast<uint32_t>(strips[p].size())},
        {282, 5, 1, static_cast<uint32_t>(aligned)},
        {283, 5, 1, static_cast<uint32_t>(aligned + 8)},
        {292, 4, 1, 0},
        {296, 3, 1, 2},
    };
    ASSERT_EQ(e.size(), want.size());
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].tag, want[i].tag);
      EXPECT_EQ(e[i].type, want[i].type) << e[i].tag;
      EXPECT_EQ(e[i].count, 1u) << e[i].tag;
      EXPECT_EQ(e[i].value, want[i].value) << e[i].tag;
    }
    stripAt = ifd + 2 + 14 * 12 + 4;  // the next strip follows the IFD
    if (p + 1 < pages.size()) {
      ASSERT_EQ(next, stripAt + strips[p + 1].size() + ((stripAt + strips[p + 1].size()) % 2) + 16);
    } else {
      EXPECT_EQ(next, 0u);
      EXPECT_EQ(f.size(), stripAt);
    }
    ifd = next;
  }
}

TEST(FaxTiffWriter, OddStripIsPaddedWithOneZeroByte) {
  TempDir dir;
  FaxTiffWriter tiff;
  ASSERT_EQ(tiff.Create(dir / "odd.tif"), 0);
  const uint8_t data[3] = {0x00, 0x80, 0xB2};
  ASSERT_TRUE(tiff.WritePageData(data, 3));
  ASSERT_EQ(tiff.EndTiffPage(1), 0);
  ASSERT_TRUE(tiff.Close());
  const auto f = ReadFile(dir / "odd.tif");
  ASSERT_EQ(f.size(), 8u + 3 + 1 + kTiffPageTrailer);
  EXPECT_EQ(f[11], 0);
  EXPECT_EQ(Le32(f, 4), 12u + 16);
  EXPECT_EQ(Le32(f, 12), 204u);
}

TEST(FaxTiffWriter, RowsPerStripIsLongAboveShortRange) {
  TempDir dir;
  const std::vector<Line> tall(70000, White());
  const auto path = WritePages(dir / "tall.tif", {tall});
  const auto f = ReadFile(path);
  uint32_t next = 0;
  const auto e = ReadIfd(f, Le32(f, 4), &next);
  ASSERT_EQ(e[8].tag, 278);
  EXPECT_EQ(e[8].type, 4);
  EXPECT_EQ(e[8].value, 70000u);
  EXPECT_EQ(e[1].value, 70000u);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t rows = 0, length = 0;
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  EXPECT_EQ(rows, 70000u);
  EXPECT_EQ(length, 70000u);
  std::vector<uint8_t> row(TIFFScanlineSize(tif));
  uint32_t read = 0;
  while (read < length && TIFFReadScanline(tif, row.data(), read, 0) == 1) ++read;
  EXPECT_EQ(read, 70000u);
  TIFFClose(tif);
}

TEST(FaxTiffWriter, CreateFailureIsReported) {
  FaxTiffWriter tiff;
  EXPECT_EQ(tiff.Create("/nonexistent-folder/x.tif"), Snd_TiffCreateFile);
  EXPECT_EQ(tiff.EndTiffPage(1), Snd_TiffEndPage);
}

// The writer makes a new file only: whatever is already at the path (a file, a link to
// someone's file, a link to nowhere) is refused and left as it was.
TEST(FaxTiffWriter, CreateMakesANewFileOnlyAndFollowsNoLink) {
  TempDir dir;
  auto Text = [](const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    return std::string(b.begin(), b.end());
  };
  const std::string victim = dir / "victim.txt";
  std::ofstream(victim) << "keep me";
  std::ofstream(dir / "existing.tif") << "a user's own TIFF";
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "link.tif").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere.txt").c_str(), (dir / "dangling.tif").c_str()), 0);
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"existing.tif", "a file already there is not truncated"},
      {"link.tif", "a link to another file is not written through"},
      {"dangling.tif", "a link to nowhere does not create its target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FaxTiffWriter tiff;
    EXPECT_EQ(tiff.Create(dir / c.name), Snd_TiffCreateFile);
  }
  EXPECT_EQ(Text(dir / "existing.tif"), "a user's own TIFF");
  EXPECT_EQ(Text(victim), "keep me");
  struct stat st{};
  EXPECT_NE(::stat((dir / "nowhere.txt").c_str(), &st), 0);
  FaxTiffWriter fresh;
  ASSERT_EQ(fresh.Create(dir / "new.tif"), kFaxOk);
  ASSERT_EQ(::stat((dir / "new.tif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FaxTiffWriter, TiffinfoTiff2pdfAndPopplerReadTwoPages) {
  TempDir dir;
  const std::vector<std::vector<Line>> pages = {TextPage(400, 21), DensePage(60, 22)};
  const auto path = WritePages(dir / "two.tif", pages);
  std::string out;
  EXPECT_EQ(RunTool("tiffinfo -D " + path, &out), 0) << out;
  EXPECT_EQ(out.find("arning"), std::string::npos) << out;
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  EXPECT_EQ(RunTool("tiff2pdf -o " + dir / "two.pdf" + " " + path, &out), 0) << out;
  EXPECT_EQ(out.find("arning"), std::string::npos) << out;
  ASSERT_EQ(RunTool("pdfinfo " + dir / "two.pdf", &out), 0) << out;
  EXPECT_NE(out.find("Pages:           2"), std::string::npos) << out;
  ASSERT_EQ(RunTool("pdfimages " + dir / "two.pdf" + " " + dir / "img", &out), 0) << out;
  for (size_t p = 0; p < pages.size(); ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "img-%03zu.pbm", p);
    std::vector<Line> back;
    ASSERT_TRUE(ReadPbm(dir / name, back)) << name;
    EXPECT_EQ(back, pages[p]) << name;
  }
}
