// The PCX page coder and line decoder, checked by hand-made cases and against netpbm
// (ppmtopcx codes pages the same way; pcxtoppm reads ours to the same pixels).
#include "faximage/pcx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/pcxio.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace faximage;
using Bytes = std::vector<uint8_t>;

namespace {

// Codes one line into a fresh buffer.
Bytes Encode(const Bytes& line) {
  Bytes out;
  EncodePcxLine(line, out);
  return out;
}

Bytes Repeat(uint8_t v, size_t n) {
  return Bytes(n, v);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct CoderCase {
  const char* name;
  Bytes line;
  Bytes coded;
};

TEST(PcxCoder, CodesRunsAndSingles) {
  // A count byte is 0xC0 plus the run length, up to 63; a single byte of 0xC0 or more is written
  // as a count of 1 before it, while lower singles are written as they are.
  const CoderCase cases[] = {
      {"blank fax line: three runs of 63 and one of 27",
       Repeat(0xFF, 216),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDB, 0xFF}},
      {"single high byte between different neighbours", {0x01, 0xC5, 0x02}, {0x01, 0xC1, 0xC5, 0x02}},
      {"single low byte is itself", {0x3F}, {0x3F}},
      {"single 0xC0 is escaped", {0xC0}, {0xC1, 0xC0}},
      {"single 0xBF is itself", {0xBF}, {0xBF}},
      {"run of two low bytes", {0x00, 0x00}, {0xC2, 0x00}},
      {"run of 63", Repeat(0x00, 63), {0xFF, 0x00}},
      {"run of 64 splits into 63 and a single", Repeat(0x00, 64), {0xFF, 0x00, 0x00}},
      {"run of 64 high bytes splits into 63 and an escaped single",
       Repeat(0xE0, 64),
       {0xFF, 0xE0, 0xC1, 0xE0}},
      {"run of 127", Repeat(0x55, 127), {0xFF, 0x55, 0xFF, 0x55, 0x55}},
      {"alternating bytes", {0xAA, 0x55, 0xAA, 0x55}, {0xAA, 0x55, 0xAA, 0x55}},
      {"empty line", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.line), c.coded) << c.name;
  }
}

TEST(PcxCoder, NeverCarriesARunIntoTheNextLine) {
  // Two lines that end and start with the same byte code as two separate lines.
  Bytes a = Cat({Repeat(0x00, 200), Repeat(0xFF, 16)});
  Bytes b = Cat({Repeat(0xFF, 16), Repeat(0x00, 200)});
  Bytes coded = Cat({Encode(a), Encode(b)});
  // 200 zeros code as 63, 63, 63 and 11 (0xCB), then the 16 whites as 0xD0.
  EXPECT_EQ(Encode(a), (Bytes{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xCB, 0x00, 0xD0, 0xFF}));
  MemorySource src(coded);
  // The decoder is given 216 bytes per line, a 216-byte row and exactly 2 lines.
  PcxLineDecoder dec(src, 216, 216, 2, PcxRunPolicy::Clip);
  Bytes row(216);
  ASSERT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
  EXPECT_EQ(row, a);
  ASSERT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
  EXPECT_EQ(row, b);
  // After the line count the decoder reports End, and because the data ran out exactly there it is
  // not truncated.
  EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End);
  EXPECT_FALSE(dec.Truncated());
}

TEST(PcxCoder, LinesWiderThan255BytesCodeWhole) {
  // 296 bytes: the viewer's widest page; the coder counts positions in full width.
  Bytes line(296);
  // Below 250 the bytes are white; from 250 up they are the index cut to 8 bits, so runs are found
  // and placed correctly past position 255.
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i < 250 ? 0xFF : i);
  Bytes coded = Encode(line);
  MemorySource src(coded);
  PcxLineDecoder dec(src, 296, 296, 1, PcxRunPolicy::Clip);
  Bytes row(296);
  ASSERT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
  EXPECT_EQ(row, line);
}

struct DecodeCase {
  const char* name;
  size_t bytesPerLine;
  PcxRunPolicy policy;
  Bytes coded;
  // Every row buffer is 6 bytes, so each expected line is followed by two 0xFF bytes that the
  // decoder fills beyond bytesPerLine.
  std::vector<Bytes> lines;  // expected lines, 4 bytes each (rowBytes 6: 2 white bytes added)
  bool truncated;
};

TEST(PcxDecoder, RunsAtLineEndsAndShortData) {
  const DecodeCase cases[] = {
      {"a run crossing the line end is clipped",
       4,
       PcxRunPolicy::Clip,
       {0x11, 0x12, 0xC4, 0x00, 0x21, 0x22, 0x23, 0x24},
       {{0x11, 0x12, 0x00, 0x00}, {0x21, 0x22, 0x23, 0x24}},
       false},
      {"a run crossing the line end is carried",
       4,
       PcxRunPolicy::Carry,
       {0x11, 0x12, 0xC4, 0x00, 0x21, 0x22},
       {{0x11, 0x12, 0x00, 0x00}, {0x00, 0x00, 0x21, 0x22}},
       false},
      {"a carried run longer than a whole line",
       4,
       PcxRunPolicy::Carry,
       {0xCA, 0x07, 0x30, 0x31},
       {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 0x30, 0x31}},
       false},
      {"data ending inside a line leaves the rest white",
       4,
       PcxRunPolicy::Clip,
       {0x01, 0x02, 0x03, 0x04, 0x05},
       {{1, 2, 3, 4}, {5, 0xFF, 0xFF, 0xFF}},
       true},
      {"a run count as the last byte ends the data",
       4,
       PcxRunPolicy::Clip,
       {0x01, 0x02, 0x03, 0x04, 0xC3},
       {{1, 2, 3, 4}},
       true},
      {"a run of 0 places nothing",
       4,
       PcxRunPolicy::Clip,
       {0xC0, 0x99, 0x01, 0x02, 0x03, 0x04},
       {{1, 2, 3, 4}},
       true},
      {"no data at all", 4, PcxRunPolicy::Clip, {}, {}, true},
  };
  for (const auto& c : cases) {
    MemorySource src(c.coded);
    // Truncated cases ask for 5 more lines than the data holds, so the decoder has to run out of
    // data to stop.
    PcxLineDecoder dec(src, c.bytesPerLine, 6, c.lines.size() + (c.truncated ? 5 : 0), c.policy);
    Bytes row(6);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      ASSERT_EQ(dec.Next(row.data()), PcxLineStatus::Line) << c.name << " line " << i;
      Bytes want = c.lines[i];
      want.push_back(0xFF);
      want.push_back(0xFF);
      EXPECT_EQ(row, want) << c.name << " line " << i;
    }
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End) << c.name;
    // End is asked for twice to show that it stays End once reached.
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End) << c.name;
    EXPECT_EQ(dec.Truncated(), c.truncated) << c.name;
    EXPECT_EQ(dec.LinesDecoded(), c.lines.size()) << c.name;
  }
}

TEST(PcxDecoder, StopsAtTheLineCountAndTheDataBound) {
  Bytes coded = {1, 2, 3, 4, 5, 6};
  {
    MemorySource src(coded);
    // With a count of 2 lines the decoder stops there even though data remains, and that is not
    // truncation.
    PcxLineDecoder dec(src, 2, 2, 2, PcxRunPolicy::Clip);
    Bytes row(2);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End);
    EXPECT_FALSE(dec.Truncated());
  }
  {
    MemorySource src(coded);
    // The sixth argument bounds the data to 3 bytes: the second line gets byte 3 and white, and
    // the stop counts as truncation.
    PcxLineDecoder dec(src, 2, 2, 100, PcxRunPolicy::Clip, 3);
    Bytes row(2);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::Line);
    EXPECT_EQ(row, (Bytes{3, 0xFF}));
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End);
    EXPECT_TRUE(dec.Truncated());
  }
  {
    MemorySource src(coded);
    // Zero bytes per line gives End at once.
    PcxLineDecoder dec(src, 0, 2, 100, PcxRunPolicy::Clip);
    Bytes row(2);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End);
  }
}

// A source that fails after a number of bytes.
class FailingSource final : public ByteSource {
 public:
  FailingSource(Bytes data, size_t failAt) : data_(std::move(data)), failAt_(failAt) {}
  // Returns -1 once the position reaches failAt, and otherwise reads no further than the failure
  // point or the end of the data.
  long Read(uint8_t* buf, size_t n) override {
    if (pos_ >= failAt_) return -1;
    size_t take = std::min({n, failAt_ - pos_, data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<long>(pos_), take, buf);
    pos_ += take;
    return static_cast<long>(take);
  }
  // Any position is taken and Seek reports success; reads past the data return zero bytes.
  bool Seek(uint64_t o) override {
    pos_ = o;
    return true;
  }
  uint64_t Tell() const override { return pos_; }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

 private:
  Bytes data_;
  size_t failAt_;
  size_t pos_ = 0;
};

TEST(PcxDecoder, ReportsWhereAReadFailed) {
  // A plain source hands out small reads, so the failure lands where we put it.
  Bytes coded = {0x01, 0xC3, 0x05, 0x07};
  {
    // The literal 0x01 is read, then the read of the next byte fails, which the decoder reports as
    // a literal read error and then End.
    FailingSource src(coded, 1);  // fails before the run count
    PcxLineDecoder dec(src, 8, 8, 1, PcxRunPolicy::Clip);
    Bytes row(8);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::ReadErrorLiteral);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::End);
  }
  {
    // The count 0xC3 is read but its value byte is not.
    FailingSource src(coded, 2);  // fails on the byte of the run
    PcxLineDecoder dec(src, 8, 8, 1, PcxRunPolicy::Clip);
    Bytes row(8);
    EXPECT_EQ(dec.Next(row.data()), PcxLineStatus::ReadErrorRun);
  }
}

TEST(PcxHeader, RoundTripsEveryByteAndWritesTheFaxFields) {
  PcxPageHeader h = MakeFaxPageHeader(2200);
  auto b = h.Encode();
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[8] | (b[9] << 8), 1727);
  EXPECT_EQ(b[10] | (b[11] << 8), 2199);
  EXPECT_EQ(b[12] | (b[13] << 8), 200);
  EXPECT_EQ(b[14] | (b[15] << 8), 200);
  EXPECT_EQ(b[65], 1);
  EXPECT_EQ(b[66] | (b[67] << 8), 216);
  EXPECT_EQ(b[68] | (b[69] << 8) | (b[70] << 16) | (b[71] << 24), 2199);
  EXPECT_EQ(b[72], 0x21);
  // Everything after the marker is zero.
  for (size_t i = 73; i < 128; ++i) EXPECT_EQ(b[i], 0) << i;

  std::array<uint8_t, 128> any{};
  // A pattern that differs from byte to byte shows that Decode and Encode keep every one of the
  // 128 bytes, unknown fields included.
  for (size_t i = 0; i < any.size(); ++i) any[i] = static_cast<uint8_t>(i * 37 + 11);
  EXPECT_EQ(PcxPageHeader::Decode(any).Encode(), any);
}

TEST(PcxHeader, LineCountRule) {
  struct Case {
    uint16_t ymax;
    uint8_t marker;
    uint32_t last32;
    uint32_t lines;
  } cases[] = {
      {10, 0, 5000, 11},               // no marker: Ymax
      {10, 0x21, 5000, 5001},          // marker: the 32-bit value
      {0xFFFF, 0, 0, 65536},           // Ymax at its limit
      {0xFFFF, 0x21, 69999, 70000},    // a long page beyond 16 bits
      {0, 0x21, 0xFFFFFF, 0x1000000},  // the largest count
      {0, 0x21, 0x1000005, 6},         // 0x1000000 and more: modulo 65536
      {0, 0x21, 0xFFFFFFFF, 65536},    // never overflows
      {7, 0x20, 100, 8},               // any other marker byte: Ymax
  };
  for (const auto& c : cases) {
    PcxPageHeader h;
    h.ymax = c.ymax;
    h.longPageMarker = c.marker;
    h.lastLine32 = c.last32;
    EXPECT_EQ(h.LineCount(), c.lines) << c.ymax << " " << int(c.marker) << " " << c.last32;
  }
  PcxPageHeader h;
  // SetLineCount saturates Ymax at 0xFFFF when the count needs more than 16 bits, and the 32-bit
  // field still gives back 70000.
  h.SetLineCount(70000);
  EXPECT_EQ(h.ymax, 0xFFFF);
  EXPECT_EQ(h.LineCount(), 70000u);
}

// ---------------------------------------------------------------- netpbm

// A PBM (1 = black) of fax rows (1 = white): the bits inverted.
void WritePbm(const std::string& path, const Bytes& rows, size_t rowBytes, size_t lines) {
  // A raw PBM header gives the width in pixels, 8 per byte, and the line count.
  std::string head = "P4\n" + std::to_string(rowBytes * 8) + " " + std::to_string(lines) + "\n";
  Bytes data(head.begin(), head.end());
  for (size_t i = 0; i < rowBytes * lines; ++i) data.push_back(static_cast<uint8_t>(~rows[i]));
  WriteAll(path, data);
}

// Pages with the kinds of rows fax pages have.
Bytes MakePage(size_t lines, unsigned seed) {
  // The line type cycles with y % 7, so every page mixes all seven types.
  std::mt19937 rng(seed);
  Bytes rows(lines * kFaxLineBytes, 0xFF);
  for (size_t y = 0; y < lines; ++y) {
    uint8_t* r = rows.data() + y * kFaxLineBytes;
    switch (y % 7) {
      case 0:
        break;  // blank
      case 1:   // text-like: short black strokes
        for (size_t x = 20; x < 200; x += 3 + rng() % 5) r[x] = static_cast<uint8_t>(rng());
        break;
      case 2:  // noise, every byte value
        for (size_t x = 0; x < kFaxLineBytes; ++x) r[x] = static_cast<uint8_t>(rng());
        break;
      case 3:  // long black runs
        // The black run of 64 to 163 bytes from byte 10 ends before byte 216 and always needs more
        // than one count.
        std::fill(r + 10, r + 10 + 64 + rng() % 100, 0x00);
        break;
      case 4:  // high bytes in runs of 1 to 3
        for (size_t x = 0; x < kFaxLineBytes;) {
          uint8_t v = static_cast<uint8_t>(0xC0 + rng() % 64);
          size_t n = 1 + rng() % 3;
          for (size_t k = 0; k < n && x < kFaxLineBytes; ++k) r[x++] = v;
        }
        break;
      case 5:  // black line, starting black
        std::fill(r, r + kFaxLineBytes, 0x00);
        break;
      case 6:  // alternating pixels
        // Lines of type 6 fall on alternately even and odd y, so they switch between 0xAA and
        // 0x55.
        std::fill(r, r + kFaxLineBytes, y % 2 ? 0xAA : 0x55);
        break;
    }
  }
  return rows;
}

bool HaveNetpbm() {
  // Both netpbm programs must be on PATH.
  return std::system("command -v ppmtopcx >/dev/null && command -v pcxtoppm >/dev/null") == 0;
}

TEST(PcxNetpbm, PpmtopcxCodesTheSamePageData) {
  ASSERT_TRUE(HaveNetpbm()) << "netpbm is needed (scripts/install-deps.sh)";
  ScratchDir dir("pcxtest");
  // The palette keeps index 1 white even on a page of one colour.
  WriteAll(dir / "pal.ppm",
           Bytes{'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 0, 0, 0, 255, 255, 255});
  for (unsigned seed = 1; seed <= 3; ++seed) {
    size_t lines = 300 + seed * 17;
    Bytes rows = MakePage(lines, seed);
    WritePbm(dir / "page.pbm", rows, kFaxLineBytes, lines);
    // ppmtopcx's stderr is thrown away, and only its exit status is checked.
    std::string cmd = "ppmtopcx -palette=" + (dir / "pal.ppm") + " " + (dir / "page.pbm") + " > " +
                      (dir / "netpbm.pcx") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Bytes theirs = ReadAll(dir / "netpbm.pcx");
    ASSERT_GT(theirs.size(), 128u);
    ASSERT_EQ(theirs[65], 1) << "one plane";
    ASSERT_EQ(theirs[66] | (theirs[67] << 8), 216);
    Bytes ours;
    for (size_t y = 0; y < lines; ++y) {
      EncodePcxLine(std::span<const uint8_t>(rows.data() + y * kFaxLineBytes, kFaxLineBytes), ours);
    }
    // The comparison skips netpbm's 128-byte header and compares only the line data with ours,
    // coded line by line.
    Bytes theirData(theirs.begin() + 128, theirs.end());
    EXPECT_EQ(theirData, ours) << "seed " << seed;
    // And our reader takes netpbm's file to the source rows.
    MemorySource src(theirs);
    FaxFileReader reader;
    // The reader also opens netpbm's file from memory and must give back the source rows with the
    // right line count.
    ASSERT_EQ(reader.Open(src), FaxReadError::None);
    FaxPage page;
    ASSERT_EQ(reader.ReadPage(0, page), FaxReadError::None);
    EXPECT_EQ(page.lines, lines);
    EXPECT_TRUE(page.rows == rows) << "seed " << seed;
  }
}

TEST(PcxNetpbm, PcxtoppmReadsOurPagesToTheSamePixels) {
  ASSERT_TRUE(HaveNetpbm());
  ScratchDir dir("pcxtest");
  size_t lines = 350;
  Bytes rows = MakePage(lines, 42);
  Bytes file;
  // Our own file: the fax header followed by each line coded separately.
  auto head = MakeFaxPageHeader(static_cast<uint32_t>(lines)).Encode();
  file.assign(head.begin(), head.end());
  for (size_t y = 0; y < lines; ++y) {
    EncodePcxLine(std::span<const uint8_t>(rows.data() + y * kFaxLineBytes, kFaxLineBytes), file);
  }
  WriteAll(dir / "ours.pcx", file);
  // pcxtoppm, ppmtopgm and pgmtopbm with a threshold turn our PCX into a raw PBM whose bits can be
  // compared byte for byte.
  std::string cmd = "pcxtoppm " + (dir / "ours.pcx") + " 2>/dev/null | ppmtopgm | pgmtopbm -threshold > " +
                    (dir / "ours.pbm") + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Bytes pbm = ReadAll(dir / "ours.pbm");
  std::string want = "P4\n1728 " + std::to_string(lines) + "\n";
  ASSERT_GE(pbm.size(), want.size());
  // The PBM must begin with a P4 header for 1728 pixels by 350 lines, and its pixels follow right
  // after it.
  ASSERT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<long>(want.size())), want);
  Bytes pixels(pbm.begin() + static_cast<long>(want.size()), pbm.end());
  ASSERT_EQ(pixels.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // PBM 1 is black; ours 1 is white.
    ASSERT_EQ(static_cast<uint8_t>(~pixels[i]), rows[i]) << "byte " << i;
  }
}

}  // namespace
