// The MH coder and decoder, checked byte for byte where the coding is fixed and
// against libtiff and netpbm's pbmtog3, which nobody here wrote.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <string>

#include "faximage/t4_decoder.h"
#include "faximage/t4_encoder.h"
#include "faximage/t4_tables.h"
#include "faximage/tiff_fax_writer.h"
#include "t4_test_util.h"

using namespace tarvix;

using namespace faximage;
using namespace t4test;

namespace {

struct NamedLine {
  const char* name;
  Line line;
};

std::vector<NamedLine> LineTable() {
  std::vector<NamedLine> t;
  t.push_back({"all white", White()});
  Line black(kT4LineBytes, 0x00);
  t.push_back({"all black", black});
  t.push_back({"alternating pixels, black first", Line(kT4LineBytes, 0x55)});
  t.push_back({"alternating pixels, white first", Line(kT4LineBytes, 0xAA)});
  for (int r : {63, 64, 127, 128, 1727}) {
    t.push_back({"white run then black", Runs({r, 1728 - r})});
    t.push_back({"black run after one white", Runs({1, r, 1728 - 1 - r})});
    t.push_back({"line starting black", Runs({0, r, 1728 - r})});
  }
  t.push_back({"black run of 1728", Runs({0, 1728})});
  t.push_back({"runs of 1 to 60", [] {
                 std::vector<int> runs;
                 int sum = 0;
                 for (int r = 1; sum + r <= 1728; ++r) {
                   runs.push_back(r % 61 + 1);
                   sum += r % 61 + 1;
                 }
                 Line l = White();
                 int pos = 0;
                 bool b = false;
                 for (int r : runs) {
                   if (pos + r > 1728) break;
                   if (b) Black(l, pos, pos + r);
                   pos += r;
                   b = !b;
                 }
                 return l;
               }()});
  t.push_back({"last pixel black", Runs({1727, 1})});
  t.push_back({"first pixel black", Runs({0, 1, 1727})});
  return t;
}

// One page decoded in the Class 1 bit order, with whole patterns on or off; the
// reader stays for a look at what the decoder left in it.
struct PageDecoding {
  MemoryT4Source src;
  T4ByteReader reader;
  T4Decoder dec;
  LineCollector sink;
  PageDecoding(const std::vector<uint8_t>& bytes, bool dle, bool whole)
      : src(bytes), reader(src), dec(reader, Options(dle, whole)) {
    dec.ResetBits();
  }
  static T4DecoderOptions Options(bool dle, bool whole) {
    T4DecoderOptions opt{true, dle};
    opt.wholePatterns = whole;
    return opt;
  }
};

std::vector<Line> Lines(const std::vector<NamedLine>& t) {
  std::vector<Line> out;
  for (const auto& n : t) out.push_back(n.line);
  return out;
}

// Reads every page of a TIFF with libtiff; lines in our sense (1 = white).
std::vector<std::vector<Line>> ReadTiffPages(const std::string& path) {
  std::vector<std::vector<Line>> pages;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    uint32_t w = 0, h = 0;
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    std::vector<Line> page;
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
      Line l(row.begin(), row.begin() + std::min<size_t>(row.size(), kT4LineBytes));
      if (photometric == PHOTOMETRIC_MINISWHITE) {
        for (auto& b : l) b = static_cast<uint8_t>(~b);
      }
      page.push_back(l);
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

std::string WriteTiff(const TempDir& dir, const std::string& name,
                      const std::vector<std::vector<Line>>& pages) {
  const std::string path = dir / name;
  FaxTiffWriter tiff;
  EXPECT_EQ(tiff.Create(path), 0);
  for (const auto& page : pages) {
    T4Encoder enc(tiff);
    for (const Line& l : page) EXPECT_TRUE(enc.EncodeLine(l.data()));
    EXPECT_TRUE(enc.Flush());
    EXPECT_EQ(tiff.EndTiffPage(static_cast<uint32_t>(page.size())), 0);
  }
  EXPECT_TRUE(tiff.Close());
  return path;
}

}  // namespace

TEST(T4Tables, CodesArePrefixFreeAndLookupsFindEveryCode) {
  auto check = [](const std::array<T4Code, 64>& term, const std::array<T4Code, 27>& makeUp,
                  const uint16_t* lookup, int bits) {
    std::vector<T4Code> all(term.begin(), term.end());
    all.insert(all.end(), makeUp.begin(), makeUp.end());
    for (size_t i = 0; i < all.size(); ++i) {
      for (size_t j = 0; j < all.size(); ++j) {
        if (i == j) continue;
        const int n = std::min(all[i].length, all[j].length);
        const uint32_t mask = (1u << n) - 1;
        EXPECT_NE(all[i].bits & mask, all[j].bits & mask) << i << " is a prefix of " << j;
      }
    }
    for (size_t i = 0; i < all.size(); ++i) {
      const uint16_t e = lookup[all[i].bits & ((1u << bits) - 1)];
      EXPECT_EQ(T4EntryLength(e), all[i].length);
      if (i < 64) {
        EXPECT_EQ(T4EntryKind(e), kT4KindTerminating);
        EXPECT_EQ(T4EntryValue(e), static_cast<int>(i));
      } else {
        EXPECT_EQ(T4EntryKind(e), kT4KindMakeUp);
        EXPECT_EQ(T4EntryValue(e), static_cast<int>(i - 63));
      }
    }
  };
  check(kT4WhiteTerminating, kT4WhiteMakeUp, kT4WhiteLookup.data(), kT4WhiteLookupBits);
  check(kT4BlackTerminating, kT4BlackMakeUp, kT4BlackLookup.data(), kT4BlackLookupBits);
}

TEST(T4Tables, PairLookupIsAWhiteThenABlackTerminatingCodeWithin12Bits) {
  // Every index against the two single-code tables.
  for (uint32_t i = 0; i < (1u << kT4PairLookupBits); ++i) {
    const uint16_t w = kT4WhiteLookup[i & ((1u << kT4WhiteLookupBits) - 1)];
    const unsigned wl = static_cast<unsigned>(T4EntryLength(w));
    uint16_t want = 0;
    if (wl != 0 && T4EntryKind(w) == kT4KindTerminating) {
      const uint16_t b = kT4BlackLookup[(i >> wl) & ((1u << kT4BlackLookupBits) - 1)];
      const unsigned length = wl + static_cast<unsigned>(T4EntryLength(b));
      if (T4EntryLength(b) != 0 && T4EntryKind(b) == kT4KindTerminating && length <= kT4PairLookupBits) {
        want = static_cast<uint16_t>(length | (T4EntryValue(w) << 4) | (T4EntryValue(b) << 10));
      }
    }
    EXPECT_EQ(kT4PairLookup[i], want) << i;
  }
  EXPECT_EQ(kT4WhiteRunCodes[kT4LinePixels].bits, kT4WhiteLineCode.bits);
  EXPECT_EQ(kT4WhiteRunCodes[kT4LinePixels].length, kT4WhiteLineCode.length);
}

TEST(T4Encoder, AllWhiteLineIsEolThenMakeUp1728AndTerminating0) {
  // 00 80, then 010011011 (white 1728) and 00110101 (white 0), first bit lowest,
  // padded to a whole 16-bit unit.
  EXPECT_EQ(Encode({White()}), (std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
}

TEST(T4Encoder, RtcAndClass20PageEndsAreExact) {
  VectorSink sink;
  T4Encoder enc(sink, {true, 0});
  EXPECT_TRUE(enc.StartPageData());
  EXPECT_TRUE(enc.FinishPageWithRtc());
  EXPECT_TRUE(enc.WriteRaw(kT4Class20NextPage, 2));
  std::vector<uint8_t> want(16, 0x00);
  for (uint8_t b : {0x00, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x10, 0x03, 0x00}) {
    want.push_back(b);
  }
  want.push_back(0x10);
  want.push_back(0x2C);
  EXPECT_EQ(sink.data, want);  // DLE ETX and DLE "," are not doubled
}

TEST(T4Encoder, Class1FillPadsShortLinesToTheMinimumLength) {
  // All-white lines are 17 bits: one full 16-bit unit. With a minimum of 8 units the
  // first EOL gets 16 zero bytes in front, every later one 2 x (8 - 1).
  const auto out = Encode({White(), White(), White()}, {false, 8});
  std::vector<uint8_t> line = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
  std::vector<uint8_t> want(16, 0x00);
  want.insert(want.end(), line.begin(), line.end());
  for (int i = 0; i < 2; ++i) {
    want.insert(want.end(), 14, 0x00);
    want.insert(want.end(), line.begin(), line.end());
  }
  EXPECT_EQ(out, want);
  // A long line lowers the word to 1: two zero bytes still stand before the EOL.
  const auto dense = Encode({Line(kT4LineBytes, 0x55), White()}, {false, 16});
  const auto denseLine = Encode({Line(kT4LineBytes, 0x55)});
  ASSERT_GT(dense.size(), 32 + denseLine.size() + 2);
  EXPECT_TRUE(std::equal(denseLine.begin(), denseLine.end(), dense.begin() + 32));
  EXPECT_EQ(dense[32 + denseLine.size()], 0x00);
  EXPECT_EQ(dense[32 + denseLine.size() + 1], 0x00);
  EXPECT_EQ(dense[32 + denseLine.size() + 2], 0x00);  // the EOL's own first byte
  EXPECT_EQ(dense[32 + denseLine.size() + 3], 0x80);
}

TEST(T4Encoder, DleIsDoubledOnTheModemPathOnly) {
  // Find lines whose coding holds 0x10 bytes.
  std::vector<Line> lines;
  std::mt19937 rng(7);
  while (lines.size() < 20) {
    Line l = White();
    for (int k = 0; k < 30; ++k) {
      const int a = static_cast<int>(rng() % 1700);
      Black(l, a, a + 1 + static_cast<int>(rng() % 20));
    }
    const auto coded = Encode({l});
    if (std::count(coded.begin(), coded.end(), 0x10) > 0) lines.push_back(l);
  }
  const auto plain = Encode(lines);
  const auto doubled = Encode(lines, {true, 0});
  std::vector<uint8_t> want;
  for (uint8_t b : plain) {
    want.push_back(b);
    if (b == 0x10) want.push_back(0x10);
  }
  EXPECT_EQ(doubled, want);
  const auto back = Decode(doubled, {true, true});
  EXPECT_EQ(back.lines, lines);
  EXPECT_EQ(back.errors, 0u);
}

TEST(T4Encoder, PageBufferIsHandedOnAbove4095Bytes) {
  struct Sizes : T4PageSink {
    std::vector<size_t> sizes;
    bool WritePageData(const uint8_t*, size_t n) override {
      sizes.push_back(n);
      return true;
    }
  } sink;
  T4Encoder enc(sink);
  Line dense(kT4LineBytes, 0x55);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(enc.EncodeLine(dense.data()));
  ASSERT_TRUE(enc.Flush());
  ASSERT_GT(sink.sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sink.sizes.size(); ++i) EXPECT_EQ(sink.sizes[i], 4096u);
}

TEST(T4Encoder, FailedSinkFailsTheLine) {
  struct Refuse : T4PageSink {
    bool WritePageData(const uint8_t*, size_t) override { return false; }
  } sink;
  T4Encoder enc(sink);
  Line dense(kT4LineBytes, 0x55);
  bool ok = true;
  for (int i = 0; i < 10 && ok; ++i) ok = enc.EncodeLine(dense.data());
  EXPECT_FALSE(ok);
}

TEST(T4Codec, TableOfLinesRoundTripsInBothBitOrders) {
  const auto table = LineTable();
  const auto lines = Lines(table);
  const auto coded = Encode(lines, {true, 0}, true);
  const auto lsb = Decode(coded, {true, true}, 5);
  EXPECT_EQ(lsb.end, T4PageEnd::kRtc);
  EXPECT_EQ(lsb.errors, 0u);
  ASSERT_EQ(lsb.lines.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lsb.lines[i], lines[i]) << table[i].name;

  std::vector<uint8_t> msb = Encode(lines, {false, 0}, false);
  for (auto& b : msb) b = kT4BitReverse[b];
  const auto m = Decode(msb, {false, false}, 3);
  EXPECT_EQ(m.end, T4PageEnd::kEndOfData);
  EXPECT_EQ(m.lines, lines);
}

TEST(T4Codec, LibtiffDecodesOurLinesToTheSourcePixels) {
  TempDir dir;
  const auto table = LineTable();
  const auto text = TextPage(300, 3);
  const auto dense = DensePage(50, 4);
  // libtiff's decoder keeps at most 1728 runs a line: a line of alternating pixels
  // that starts black (1729 runs with the leading white run of 0) overflows it,
  // so that one line is checked on a page of its own below.
  std::vector<NamedLine> forLibtiff;
  std::vector<Line> blackFirstAlternating;
  for (const auto& n : table) {
    if (n.line == Line(kT4LineBytes, 0x55)) {
      blackFirstAlternating.push_back(n.line);
    } else {
      forLibtiff.push_back(n);
    }
  }
  ASSERT_EQ(blackFirstAlternating.size(), 1u);
  const std::string path = WriteTiff(dir, "lines.tif", {Lines(forLibtiff), text, dense});
  const auto pages = ReadTiffPages(path);
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(pages[0].size(), forLibtiff.size());
  for (size_t i = 0; i < forLibtiff.size(); ++i) {
    EXPECT_EQ(pages[0][i], forLibtiff[i].line) << forLibtiff[i].name;
  }
  EXPECT_EQ(pages[1], text);
  EXPECT_EQ(pages[2], dense);
  // The same line with its first pixel white instead is within libtiff's limit.
  Line nearly = blackFirstAlternating[0];
  nearly[0] |= 0x80;
  const auto one = ReadTiffPages(WriteTiff(dir, "alt.tif", {{nearly, White()}}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (std::vector<Line>{nearly, White()}));
}

TEST(T4Codec, PbmtoG3StreamsDecodeToTheSourcePixels) {
  TempDir dir;
  auto lines = Lines(LineTable());
  const auto text = TextPage(120, 9);
  lines.insert(lines.end(), text.begin(), text.end());
  WritePbm(dir / "src.pbm", lines);
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "-reversebits" : "default bit order");
    const std::string out = dir / (reverse ? "r.g3" : "n.g3");
    ASSERT_EQ(
        RunTool("pbmtog3 " + std::string(reverse ? "-reversebits " : "") + dir / "src.pbm" + " > " + out), 0);
    const auto g3 = ReadFile(out);
    // pbmtog3 with its default order writes the first bit in the high bit: that is
    // how Classes 2 and 2.0 deliver; -reversebits is the Class 1 order.
    const auto d = Decode(g3, {reverse, false}, 11);
    EXPECT_EQ(d.errors, 0u);
    ASSERT_EQ(d.lines.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(d.lines[i], lines[i]) << "line " << i;
  }
}

TEST(T4Codec, G3topbmReadsOurStream) {
  TempDir dir;
  const auto text = TextPage(80, 5);
  auto lines = Lines(LineTable());
  lines.insert(lines.end(), text.begin(), text.end());
  const auto coded = Encode(lines, {false, 0}, true);
  std::vector<uint8_t> rtcOnly(coded.begin(), coded.end() - 4);  // without DLE ETX and the last 00
  {
    std::ofstream f(dir / "our.g3", std::ios::binary);
    f.write(reinterpret_cast<const char*>(rtcOnly.data()), static_cast<std::streamsize>(rtcOnly.size()));
  }
  ASSERT_EQ(RunTool("g3topbm -reversebits " + dir / "our.g3" + " > " + dir / "our.pbm"), 0);
  std::vector<Line> back;
  ASSERT_TRUE(ReadPbm(dir / "our.pbm", back));
  EXPECT_EQ(back, lines);
}

// A bit writer for hand-made streams (first bit in the lowest bit).
struct Bits {
  std::vector<uint8_t> bytes;
  unsigned n = 0;
  void Put(uint32_t code, unsigned len) {
    for (unsigned i = 0; i < len; ++i) {
      if (n % 8 == 0) bytes.push_back(0);
      if (code & (1u << i)) bytes.back() |= static_cast<uint8_t>(1u << (n % 8));
      ++n;
    }
  }
  void Eol() { Put(0x800, 12); }
  void White(int run) {
    const auto& c = kT4WhiteRunCodes[run];
    Put(c.bits, c.length);
  }
  void Black(int run) {
    const auto& c = kT4BlackRunCodes[run];
    Put(c.bits, c.length);
  }
  void Text(const char* s) {  // codes as the standard writes them
    for (; *s; ++s) Put(*s == '1', 1);
  }
};

TEST(T4Decoder, EndlessMakeUpCodesEndTheLineWithAnErrorAndNeverHang) {
  for (bool black : {false, true}) {
    Bits b;
    b.Eol();
    if (black) b.White(0);
    for (int i = 0; i < 20000; ++i) {
      if (black) {
        b.Text("0000001100101");  // black make-up 1728
      } else {
        b.Text("010011011");  // white make-up 1728
      }
    }
    for (bool failAtEnd : {false, true}) {
      MemoryT4Source src(b.bytes, 64, failAtEnd);
      T4ByteReader reader(src);
      T4Decoder dec(reader, {true, false});
      dec.ResetBits();
      LineCollector sink;
      const auto end = dec.DecodePage(sink);
      EXPECT_EQ(end, failAtEnd ? T4PageEnd::kReadFailed : T4PageEnd::kEndOfData);
      EXPECT_EQ(sink.lines.size(), 1u);
      EXPECT_GE(dec.Errors(), 1u);
      if (!sink.lines.empty()) {
        EXPECT_EQ(sink.lines[0], Line(kT4LineBytes, black ? 0x00 : 0xFF));
      }
    }
  }
}

TEST(T4Decoder, RunsBeyondTheLineAreLineErrors) {
  Bits b;
  b.Eol();
  b.White(1000);
  b.Black(1000);  // crosses the end of the line
  b.Eol();
  b.White(1500);
  b.Black(228);  // ends exactly at 1728
  b.Eol();
  b.White(1700);
  b.Black(20);
  b.White(60);  // white beyond the line
  b.Eol();
  const auto d = Decode(b.bytes, {true, false});
  ASSERT_EQ(d.lines.size(), 3u);
  EXPECT_EQ(d.lines[0], Runs({1000, 728}));
  EXPECT_EQ(d.lines[1], Runs({1500, 228}));
  EXPECT_EQ(d.lines[2], Runs({1700, 20}));
  EXPECT_EQ(d.errors, 2u);
}

TEST(T4Decoder, EolInsideALineStartsItAgainOverItsPixels) {
  Bits b;
  b.Eol();
  b.White(10);
  b.Black(5);
  b.Eol();  // where a white code belongs: no error, pixels stay
  b.White(100);
  b.Black(1628);
  b.Eol();
  b.White(20);
  b.Eol();  // where a black code belongs: an error
  b.White(1728);
  b.Eol();
  const auto d = Decode(b.bytes, {true, false});
  ASSERT_EQ(d.lines.size(), 2u);
  Line first = Runs({100, 1628});
  Black(first, 10, 15);
  EXPECT_EQ(d.lines[0], first);
  EXPECT_EQ(d.lines[1], White());
  EXPECT_EQ(d.errors, 1u);
}

TEST(T4Tables, EveryBitPatternStartsACodeOrAnEol) {
  // The code sets are complete apart from the seven 0 bits that begin an EOL, so a
  // damaged stream always turns into codes, EOLs inside lines or runs beyond the
  // line: the error paths the decoder counts.
  for (uint32_t i = 0; i < (1u << kT4WhiteLookupBits); ++i) {
    EXPECT_EQ(T4EntryLength(kT4WhiteLookup[i]) == 0, (i & 0x7F) == 0) << i;
  }
  for (uint32_t i = 0; i < (1u << kT4BlackLookupBits); ++i) {
    EXPECT_EQ(T4EntryLength(kT4BlackLookup[i]) == 0, (i & 0x7F) == 0) << i;
  }
}

TEST(T4Decoder, DleRulesOnTheModemStream) {
  const std::vector<Line> lines = {Runs({5, 10, 1713}), White(), Line(kT4LineBytes, 0x55)};
  auto coded = Encode(lines, {true, 0});
  // Stuff a DLE before a byte that is not DLE or ETX: it is dropped.
  std::vector<uint8_t> stream;
  stream.push_back(0x10);
  stream.push_back(0x00);  // DLE 00: the 00 stays as fill
  stream.insert(stream.end(), coded.begin(), coded.end());
  stream.push_back(0x10);
  stream.push_back(0x03);
  const std::vector<uint8_t> trailer = {'\r', '\n', 'O', 'K'};
  stream.insert(stream.end(), trailer.begin(), trailer.end());
  MemoryT4Source src(stream, 1);
  T4ByteReader reader(src);
  T4Decoder dec(reader, {true, true});
  dec.ResetBits();
  LineCollector sink;
  EXPECT_EQ(dec.DecodePage(sink), T4PageEnd::kDleEtx);
  EXPECT_EQ(sink.lines, lines);
  // The decoder stops right after DLE ETX: what follows stays for the response reader.
  uint8_t c = 0;
  ASSERT_EQ(reader.ReadByte(c, 0), T4Fetch::kData);
  EXPECT_EQ(c, '\r');
}

TEST(T4Decoder, NothingAfterDleEtxIsReadAsPageData) {
  // DLE ETX comes while bits of the page are still in hand, and the modem's answer
  // behind it is longer than eight bytes and already buffered: decoding the last
  // bits must not take the answer as page data.
  const std::vector<Line> lines = {Runs({5, 10, 1713}), White()};
  auto coded = Encode(lines, {true, 0});
  coded.pop_back();  // the last line's padding byte: DLE ETX follows its codes closely
  coded.push_back(kDle);
  coded.push_back(kEtx);
  const std::string answer = "\r\n+FHS:00\r\n\r\nOK\r\n";
  coded.insert(coded.end(), answer.begin(), answer.end());
  for (bool whole : {true, false}) {
    PageDecoding d(coded, true, whole);
    EXPECT_EQ(d.dec.DecodePage(d.sink), T4PageEnd::kDleEtx);
    EXPECT_EQ(d.sink.lines, lines);
    EXPECT_EQ(d.dec.Errors(), 0u);
    const auto rest = d.reader.Pending();
    EXPECT_EQ(std::string(rest.begin(), rest.end()), answer);
  }
}

TEST(T4Decoder, GarbageEndsWithoutOverrun) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> junk(2000 + rng() % 3000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    for (bool lsb : {true, false}) {
      const auto d = Decode(junk, {lsb, round % 2 == 0}, 1 + rng() % 64);
      for (const auto& l : d.lines) EXPECT_EQ(l.size(), kT4LineBytes);
    }
  }
}

TEST(T4FindPageData, SkipsNoiseAndDecodingReadsTheTestLineAgain) {
  const std::vector<Line> lines = {Runs({100, 200, 1428}), Runs({0, 5, 1723}), White()};
  std::vector<uint8_t> stream(40, 0xFF);
  const auto coded = Encode(lines, {true, 0}, true);
  stream.insert(stream.end(), coded.begin(), coded.end());
  MemoryT4Source src(stream, 16);
  T4ByteReader reader(src);
  uint64_t start = 0, bytes = 0;
  int kind = 0;
  const auto r = FindPageData(reader, {true, true}, 100, start, bytes, &kind);
  EXPECT_EQ(r, T4FindResult::kEol);
  EXPECT_EQ(start, 40u);
  EXPECT_GT(bytes, 0u);
  ASSERT_TRUE(reader.SeekTo(start));
  T4Decoder dec(reader, {true, true});
  dec.ResetBits();
  LineCollector sink;
  EXPECT_EQ(dec.DecodePage(sink), T4PageEnd::kRtc);
  EXPECT_EQ(sink.lines, lines);
}

TEST(T4FindPageData, NoByteIsEof) {
  std::vector<uint8_t> none;
  MemoryT4Source src(none, 16, true);
  T4ByteReader reader(src);
  uint64_t start = 0, bytes = 0;
  EXPECT_EQ(FindPageData(reader, {true, true}, 10, start, bytes), T4FindResult::kEof);
}

// ---- Whole patterns: an all-white line and a white and black code pair taken in
// one step must decode exactly as code by code. ----

namespace {

std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes) {  // Class 2 bit order
  for (auto& b : bytes) b = kT4BitReverse[b];
  return bytes;
}

// The modem stream of page data: every DLE doubled, DLE ETX at the end.
std::vector<uint8_t> DleStream(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  for (uint8_t v : bytes) {
    out.push_back(v);
    if (v == kDle) out.push_back(kDle);
  }
  out.push_back(kDle);
  out.push_back(kEtx);
  return out;
}

// Decodes with whole patterns and code by code; both must agree.
Decoded DecodeBothWays(const std::vector<uint8_t>& bytes, T4DecoderOptions opt, size_t chunk) {
  opt.wholePatterns = true;
  const Decoded whole = Decode(bytes, opt, chunk);
  opt.wholePatterns = false;
  const Decoded byCode = Decode(bytes, opt, chunk);
  EXPECT_EQ(whole.lines, byCode.lines);
  EXPECT_EQ(whole.errors, byCode.errors);
  EXPECT_EQ(whole.end, byCode.end);
  return whole;
}

// Blank lines between, before and after lines of every kind.
std::vector<Line> MixedPage() {
  std::vector<Line> page;
  const auto text = TextPage(40, 21);
  const auto dense = DensePage(6, 22);
  const auto table = Lines(LineTable());
  for (int i = 0; i < 3; ++i) page.push_back(White());
  for (size_t i = 0; i < table.size(); ++i) {
    page.push_back(table[i]);
    for (size_t k = 0; k < i % 3; ++k) page.push_back(White());
  }
  page.insert(page.end(), text.begin(), text.end());
  for (const Line& d : dense) {
    page.push_back(d);
    page.push_back(White());
  }
  // Runs that a white and black code pair would end exactly at, or beyond, the end.
  page.push_back(Runs({1700, 20, 5, 3}));
  page.push_back(Runs({1715, 1, 11, 1}));
  page.push_back(White());
  page.push_back(White());
  return page;
}

}  // namespace

TEST(T4DecoderWholePatterns, BlankLinesAmongOtherLinesInEveryStreamForm) {
  const auto page = MixedPage();
  struct Case {
    const char* why;
    uint16_t minLineUnits;  // Class 1 fill before each EOL
    bool rtc;
    bool msbFirst;  // Classes 2 and 2.0 deliver the first bit in the high bit
    bool dle;       // DLEs doubled, DLE ETX at the end
    T4PageEnd end;
  };
  const Case cases[] = {
      {"Class 1 order, DLE stream, RTC", 0, true, false, true, T4PageEnd::kRtc},
      {"Class 1 order, fill to 16 units before each EOL", 16, true, false, true, T4PageEnd::kRtc},
      {"Class 1 order, fill to 8 units, no RTC", 8, false, false, true, T4PageEnd::kDleEtx},
      {"Class 2 order, DLE stream, RTC", 0, true, true, true, T4PageEnd::kRtc},
      {"Class 2 order, plain TIFF strip", 0, false, true, false, T4PageEnd::kEndOfData},
      {"Class 1 order, plain TIFF strip", 0, false, false, false, T4PageEnd::kEndOfData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto coded = Encode(page, {false, c.minLineUnits});
    if (c.rtc) coded.insert(coded.end(), kT4RtcAndEnd, kT4RtcAndEnd + sizeof kT4RtcAndEnd - 4);  // the EOLs
    if (c.msbFirst) coded = Reversed(coded);
    if (c.dle) coded = DleStream(coded);
    for (size_t chunk : {1u, 7u, 4096u}) {
      const auto d = DecodeBothWays(coded, {!c.msbFirst, c.dle}, chunk);
      EXPECT_EQ(d.end, c.end);
      EXPECT_EQ(d.errors, 0u);
      ASSERT_EQ(d.lines.size(), page.size());
      for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(d.lines[i], page[i]) << "line " << i;
    }
  }
}

TEST(T4DecoderWholePatterns, StreamsAroundTheBlankLinePatternDecodeAsCodeByCode) {
  // Each stream: a line before (so the pattern comes after a whole line), the case,
  // then a plain line and an EOL to close.
  struct Case {
    const char* why;
    std::function<void(Bits&)> body;
    std::vector<Line> lines;  // expected lines
    uint32_t errors;
  };
  Line kept = Runs({100, 1628});
  Black(kept, 10, 15);
  Line keptThenWhite = White();
  Black(keptThenWhite, 10, 15);
  const Line closing = Runs({300, 9, 1419});
  const std::vector<Case> cases = {
      {"a blank line", [](Bits& b) { b.Eol(), b.White(1728); }, {White()}, 0},
      {"a blank line behind a long fill",
       [](Bits& b) {
         for (int i = 0; i < 4; ++i) b.Put(0, 30);
         b.Eol(), b.White(1728);
       },
       {White()},
       0},
      {"a blank line behind ten 0 bits is no line: no EOL before it",
       [](Bits& b) {
         b.Put(0, 10);
         b.Put(1, 1);
         b.White(1728);
       },
       {},
       0},
      {"white 1728 then white 63 only starts like a blank line: beyond the line",
       [](Bits& b) {
         b.Eol();
         b.Text("010011011");
         b.Text("00110100");
       },
       {White()},
       1},
      {"white 1728 then an EOL where the terminating code belongs",
       [](Bits& b) {
         b.Eol();
         b.Text("010011011");
         b.Eol(), b.White(100), b.Black(1628);
       },
       {Runs({100, 1628})},
       0},
      {"white 1728 then the bits of black 0 (white 13 here): beyond the line",
       [](Bits& b) {
         b.Eol();
         b.Text("010011011");
         b.Text("0000110111");
       },
       {White()},
       1},
      {"white 1664 then white 64 adds up to 1728 by another path",
       [](Bits& b) {
         b.Eol();
         b.Text("011000");  // make-up 1664
         b.White(64);
       },
       {White()},
       0},
      {"a blank code after an EOL inside a line keeps the pixels decoded before it",
       [](Bits& b) {
         b.Eol(), b.White(10), b.Black(5);
         b.Eol(), b.White(1728);
         b.Eol(), b.White(1728);
       },
       {keptThenWhite, White()},
       0},
      {"an EOL where a black code belongs, then a blank code",
       [](Bits& b) {
         b.Eol(), b.White(10), b.Black(5), b.White(85);
         b.Eol(), b.White(1728);
       },
       {keptThenWhite},
       1},
      {"three EOLs in a row, then a blank line",
       [](Bits& b) {
         b.Eol(), b.Eol(), b.Eol(), b.White(1728);
       },
       {White()},
       0},
      {"blank lines with no fill between them",
       [](Bits& b) {
         for (int i = 0; i < 5; ++i) b.Eol(), b.White(1728);
       },
       {White(), White(), White(), White(), White()},
       0},
      {"a code pair that ends exactly at the end of the line",
       [](Bits& b) {
         b.Eol(), b.White(1700), b.Black(20), b.White(5), b.Black(3);
       },
       {Runs({1700, 20, 5, 3})},
       0},
      {"a code pair whose black run goes beyond the line",
       [](Bits& b) {
         b.Eol(), b.White(1700), b.Black(20), b.White(5), b.Black(4);
       },
       {Runs({1700, 20, 5, 3})},
       1},
      {"a code pair whose white run reaches the end of the line",
       [](Bits& b) {
         b.Eol(), b.White(1690), b.Black(30), b.White(8), b.Black(2);
       },
       {Runs({1690, 30, 8})},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bits b;
    b.Eol(), b.White(1728);
    c.body(b);
    b.Eol(), b.White(300), b.Black(9), b.White(1419);
    b.Eol();
    std::vector<Line> want = {White()};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    want.push_back(closing);
    for (bool msbFirst : {false, true}) {
      const auto bytes = msbFirst ? Reversed(b.bytes) : b.bytes;
      for (size_t chunk : {1u, 4096u}) {
        const auto d = DecodeBothWays(bytes, {!msbFirst, false}, chunk);
        EXPECT_EQ(d.lines, want);
        EXPECT_EQ(d.errors, c.errors);
        EXPECT_EQ(d.end, T4PageEnd::kEndOfData);
      }
    }
  }
}

TEST(T4DecoderWholePatterns, FourEolsEndThePageBeforeABlankLine) {
  Bits b;
  b.Eol(), b.White(1728);
  b.Eol(), b.Eol(), b.Eol(), b.Eol(), b.White(1728);
  b.Eol(), b.White(1728);
  for (bool msbFirst : {false, true}) {
    const auto d = DecodeBothWays(msbFirst ? Reversed(b.bytes) : b.bytes, {!msbFirst, false}, 4096);
    EXPECT_EQ(d.end, T4PageEnd::kRtc);
    EXPECT_EQ(d.lines, std::vector<Line>{White()});
  }
}

TEST(T4DecoderWholePatterns, PageEndsInsideAndRightAfterTheBlankPattern) {
  // The data ends (or DLE ETX comes) at every bit of a blank line and of a code pair.
  Bits b;
  b.Eol(), b.White(300), b.Black(9), b.White(1419);
  const unsigned before = b.n;
  b.Eol(), b.White(1728);
  b.Eol(), b.White(2), b.Black(3), b.White(1723);
  b.Eol();
  for (unsigned cut = before; cut <= b.n; ++cut) {
    std::vector<uint8_t> bytes(b.bytes.begin(), b.bytes.begin() + (cut + 7) / 8);
    if (cut % 8 != 0) bytes.back() &= static_cast<uint8_t>((1u << (cut % 8)) - 1);
    SCOPED_TRACE(cut);
    DecodeBothWays(bytes, {true, false}, 3);
    const auto d = DecodeBothWays(DleStream(bytes), {true, true}, 4096);
    EXPECT_EQ(d.end, T4PageEnd::kDleEtx);
  }
}

TEST(T4DecoderWholePatterns, DamagedPagesDecodeAsCodeByCode) {
  // Lines cut short by the RTC at every byte, and pages with flipped bits: the error
  // paths (EOLs inside lines, the 0x08 after them, runs beyond the line, bits that
  // are no code) around blank lines and code pairs.
  const auto page = MixedPage();
  const auto coded = Encode(page, {true, 0});
  const auto one = Encode({Runs({12, 3, 17, 2, 40, 1, 1653})});
  for (size_t cut = 2; cut < one.size(); ++cut) {
    std::vector<uint8_t> s = Encode({White(), White()});
    s.insert(s.end(), one.begin(), one.begin() + static_cast<std::ptrdiff_t>(cut));
    s.insert(s.end(), std::begin(kT4RtcAndEnd), std::end(kT4RtcAndEnd));
    SCOPED_TRACE(cut);
    DecodeBothWays(s, {true, true}, 4096);
  }
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    auto damaged = coded;
    for (int k = 0; k < 1 + round % 8; ++k) {
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    const bool msbFirst = round % 2 == 1;
    SCOPED_TRACE(round);
    DecodeBothWays(msbFirst ? Reversed(damaged) : damaged, {!msbFirst, round % 3 != 0}, 1 + rng() % 64);
  }
}

TEST(T4DecoderWholePatterns, LibtiffCodedPagesWithBlankLines) {
  // libtiff's coder puts its EOLs where its codes end (or on byte boundaries with
  // EOL fill bits): blank lines at every bit alignment, in both bit orders.
  const auto page = MixedPage();
  TempDir dir;
  for (uint32_t options : {0u, static_cast<uint32_t>(GROUP3OPT_FILLBITS)}) {
    for (uint16_t fill : {FILLORDER_LSB2MSB, FILLORDER_MSB2LSB}) {
      SCOPED_TRACE(std::to_string(options) + " " + std::to_string(fill));
      const std::string path = dir / "libtiff.tif";
      TIFF* tif = TIFFOpen(path.c_str(), "w");
      ASSERT_NE(tif, nullptr);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.size()));
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tif, TIFFTAG_FILLORDER, fill);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.size()));
      std::vector<uint8_t> raster;
      for (const Line& l : page) {
        for (uint8_t v : l) raster.push_back(static_cast<uint8_t>(~v));
      }
      ASSERT_GT(TIFFWriteEncodedStrip(tif, 0, raster.data(), static_cast<tmsize_t>(raster.size())), 0);
      TIFFClose(tif);
      tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
      ASSERT_EQ(TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
                static_cast<tmsize_t>(strip.size()));
      TIFFClose(tif);
      const auto d = DecodeBothWays(strip, {fill == FILLORDER_LSB2MSB, false}, 4096);
      EXPECT_EQ(d.errors, 0u);
      ASSERT_GE(d.lines.size(), page.size());
      for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(d.lines[i], page[i]) << "line " << i;
    }
  }
}

TEST(T4DecoderWholePatterns, DecodingAgainAfterRtcGivesNoMoreLines) {
  // The page ended with four EOLs; a blank line behind them is not a line of it.
  Bits b;
  b.Eol(), b.White(1728);
  for (int i = 0; i < 4; ++i) b.Eol();
  b.Eol(), b.White(1728);
  b.Eol(), b.White(1728);
  for (bool whole : {true, false}) {
    PageDecoding d(b.bytes, false, whole);
    EXPECT_EQ(d.dec.DecodePage(d.sink), T4PageEnd::kRtc);
    EXPECT_EQ(d.dec.DecodePage(d.sink), T4PageEnd::kRtc);
    EXPECT_EQ(d.sink.lines, std::vector<Line>{White()});
  }
}

TEST(T4Decoder, EolInsideALineBeforeByte08CountsNoErrorWhereverTheBitsAtHandEnd) {
  // EOL, white 320 as five make-up codes and white 0 (bits 16 to 48), then 0 bits
  // to the end of byte 7 and 08 80, 00 08 80, 00 08 80: an EOL where a black code
  // belongs, followed by byte 0x08 (the start of RTC), then more EOLs. The first eight bytes fill the
  // decoder's bits at hand, so the byte after lies beyond them when it is asked
  // for; the answer must be the same as if it had been there.
  Bits b;
  b.Put(0, 4);  // the EOL byte-aligned: 00 80
  b.Eol();
  for (int i = 0; i < 5; ++i) b.Text("11011");
  b.Text("00110101");
  ASSERT_EQ(b.n, 49u);
  b.Put(0, 64 - b.n);
  for (uint8_t v : {0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80}) b.bytes.push_back(v);
  for (bool msbFirst : {false, true}) {
    for (size_t chunk : {1u, 4096u}) {
      const auto d = DecodeBothWays(msbFirst ? Reversed(b.bytes) : b.bytes, {!msbFirst, false}, chunk);
      EXPECT_EQ(d.end, T4PageEnd::kRtc);
      EXPECT_TRUE(d.lines.empty());
      EXPECT_EQ(d.errors, 0u);
    }
  }
}
