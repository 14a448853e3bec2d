// Page header line, built-in font and the line selection of a page being sent.
#include "faximage/t4_page_send.h"

#include <gtest/gtest.h>

#include <set>

#include "faximage/fax_errors.h"
#include "faximage/pagefont.h"
#include "t4_test_util.h"

using namespace tarvix;

using namespace faximage;
using namespace t4test;

namespace {

// Fake line source that hands out the stored lines in order: each call copies one line and returns
// 1, returns 0 once all are used, and returns Snd_SendPage_3 when the next index equals failAt,
// which stays -1 so it never matches unless a test sets it.
struct VectorLines : SendLineSource {
  std::vector<Line> lines;
  size_t next = 0;
  int failAt = -1;
  int NextLine(uint8_t* line) override {
    // The failure check comes before the end check, so a failAt equal to lines.size() reports the
    // read error instead of the end of data.
    if (static_cast<int>(next) == failAt) return Snd_SendPage_3;
    if (next >= lines.size()) return 0;
    // The caller's buffer must hold at least one full stored line.
    std::copy(lines[next].begin(), lines[next].end(), line);
    ++next;
    return 1;
  }
};

}  // namespace

TEST(PageHeaderLine, FieldsGoIntoTheTemplate) {
  PageHeaderFields f;
  f.year = 2026;
  f.month = 3;
  f.day = 7;
  f.hour = 14;
  f.minute = 5;
  f.from = "Acme Ltd";
  f.page = 2;
  f.pageCount = 12;
  struct Case {
    int order;
    bool hour12;
    const char* want;
  } cases[] = {
      {1, true, "03/07/2026  2:05pm  From: Acme Ltd                       Page 2   of 12 "},
      {2, false, "07.03.2026 14:05    From: Acme Ltd                       Page 2   of 12 "},
      {0, false, "2026-03-07 14:05    From: Acme Ltd                       Page 2   of 12 "},
  };
  for (const auto& c : cases) {
    f.dateOrder = c.order;
    f.hour12 = c.hour12;
    const std::string line = BuildHeaderLine(f);
    // Every date order gives the same 72-character width, so the fixed template columns checked
    // below line up in each case.
    EXPECT_EQ(line.size(), 72u);
    EXPECT_EQ(line, c.want);
    EXPECT_EQ(line.substr(13, 1), ":");  // the template's own characters stay
    EXPECT_EQ(line.substr(20, 5), "From:");
    EXPECT_EQ(line.substr(57, 4), "Page");
    EXPECT_EQ(line.substr(66, 2), "of");
  }
  f.hour = 0;
  f.hour12 = true;
  f.dateOrder = 1;
  // In 12-hour mode hour 0 shows as 12, right-aligned in two columns: "12:05am" starts at column
  // 11 where "2:05pm" started at 12.
  EXPECT_EQ(BuildHeaderLine(f).substr(11, 7), "12:05am");
  // The From text stops at 30 characters; accented letters go to the OEM set.
  f.from = "Ünïcode Straße and a very long company name";
  const std::string line = BuildHeaderLine(f);
  EXPECT_EQ(line.size(), 72u);
  // The From text starts at column 26, after "From:" at 20 to 24 and a space; each accented letter
  // takes a single byte.
  EXPECT_EQ(static_cast<uint8_t>(line[26]), 154);  // Ü
  EXPECT_EQ(static_cast<uint8_t>(line[28]), 139);  // ï
  // 26 plus 30 characters ends the field at column 55, so the long name is cut and column 56 stays
  // the space before "Page".
  EXPECT_EQ(line.substr(56, 5), " Page");
}

TEST(PageFont, GlyphsAreDistinctAndOutsideCodesAreBlank) {
  std::set<std::vector<uint8_t>> seen;
  for (int c = kPageFontFirst; c <= kPageFontLast; ++c) {
    const uint8_t* g = PageFontGlyph(static_cast<uint8_t>(c));
    // Each glyph is compared as its full block of kPageFontRows rows of kPageFontRowBytes bytes.
    std::vector<uint8_t> v(g, g + kPageFontRows * kPageFontRowBytes);
    const bool blank = std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
    EXPECT_EQ(blank, c == ' ') << c;
    if (!blank) {
      EXPECT_TRUE(seen.insert(v).second) << "glyph " << c << " repeats another";
    }
  }
  // Sample codes outside the font range, control codes and high bytes alike, must give an all-zero
  // glyph.
  for (int c : {0, 9, 31, 174, 200, 255}) {
    const uint8_t* g = PageFontGlyph(static_cast<uint8_t>(c));
    EXPECT_TRUE(std::all_of(g, g + 48, [](uint8_t b) { return b == 0; })) << c;
  }
}

TEST(PageFont, SeventyTwoCharactersFromTheLeftMargin) {
  const std::string text(80, 'H');
  uint8_t line[kT4LineBytes];
  DrawTextRow(text, 4, line);  // a row through the crossbar-free part of H
  const uint8_t* g = PageFontGlyph('H') + 4 * kPageFontRowBytes;
  // Character i fills bytes 3i to 3i+2 from byte 0, with its glyph bits inverted; only the first
  // kHeaderLineChars cells are checked.
  for (int i = 0; i < kHeaderLineChars; ++i) {
    EXPECT_EQ(line[3 * i], static_cast<uint8_t>(~g[0])) << i;
    EXPECT_EQ(line[3 * i + 1], static_cast<uint8_t>(~g[1])) << i;
    EXPECT_EQ(line[3 * i + 2], static_cast<uint8_t>(~g[2])) << i;
  }
}

TEST(PageHeaderLine, IsThirtyTwoFineLinesOrSixteenCoarseCountedTwice) {
  const std::string text = "2026-03-07 14:05    From: Acme";
  for (bool tiff : {true, false}) {
    for (bool fine : {true, false}) {
      VectorSink sink;
      T4Encoder enc(sink);
      PageSendState st;
      st.tiffPath = tiff;
      st.fine = fine;
      // linesToSend counts the header lines as well as the 100 page lines.
      st.linesToSend = 100 + kHeaderLines;
      ASSERT_TRUE(SendHeaderLine(text, enc, st));
      ASSERT_TRUE(enc.Flush());
      const auto d = Decode(sink.data, {true, false});
      // Fine or TIFF codes each of the 16 font rows twice; the coarse modem path codes each once,
      // yet linesSent counts 32 either way.
      const size_t coded = (tiff || fine) ? 32 : 16;
      EXPECT_EQ(st.linesCoded, coded);
      EXPECT_EQ(st.linesSent, 32u);
      ASSERT_EQ(d.lines.size(), coded);
      // Row by row the drawn text, each row once or twice.
      for (size_t i = 0; i < coded; ++i) {
        uint8_t want[kT4LineBytes];
        DrawTextRow(text, static_cast<int>(coded == 32 ? i / 2 : i), want);
        EXPECT_EQ(d.lines[i], Line(want, want + kT4LineBytes)) << i;
      }
    }
  }
}

TEST(RenderTextLines, LineBreaksAndNulEndTheText) {
  VectorSink sink;
  T4Encoder enc(sink);
  // The CR LF pair makes one break, a bare LF another, and the embedded NUL ends the text, so GH
  // is never drawn: three text rows.
  const char text[] = "AB\r\nCD\nEF\0GH";
  // sizeof minus one drops only the final terminator and keeps the embedded NUL in the view.
  ASSERT_TRUE(RenderTextLines(std::string_view(text, sizeof text - 1), enc, false));
  EXPECT_EQ(enc.LinesCoded(), 3u * kPageFontRows);
}

TEST(SendPageLines, CoarseModemPathDropsEverySecondLine) {
  struct Case {
    bool tiff, fine;
    uint32_t coded;
  } cases[] = {{false, false, 1100}, {false, true, 2200}, {true, false, 2200}};
  for (const auto& c : cases) {
    VectorLines src;
    for (int i = 0; i < 2200; ++i) {
      Line l = White();
      // The black run moves with i, so every source line differs within each 1700-line stretch and
      // decoded lines can be matched to their source index.
      Black(l, i % 1700, i % 1700 + 3);
      src.lines.push_back(l);
    }
    VectorSink sink;
    T4Encoder enc(sink);
    PageSendState st;
    st.tiffPath = c.tiff;
    st.fine = c.fine;
    st.linesToSend = 2200;
    EXPECT_EQ(SendPageLines(src, 2200, enc, st), 0);
    ASSERT_TRUE(enc.Flush());
    EXPECT_EQ(st.linesCoded, c.coded);
    EXPECT_EQ(st.linesSent, 2200u);
    const auto d = Decode(sink.data, {true, false});
    ASSERT_EQ(d.lines.size(), c.coded);
    if (c.coded == 1100) {
      // 2200 lines left at the start is even: the odd-numbered source lines go.
      for (size_t i = 0; i < d.lines.size(); ++i) EXPECT_EQ(d.lines[i], src.lines[2 * i + 1]) << i;
    } else {
      EXPECT_EQ(d.lines, src.lines);
    }
  }
}

TEST(SendPageLines, EndOfDataReadErrorsAndStopsAreReported) {
  VectorLines src;
  src.lines.assign(10, White());
  VectorSink sink;
  T4Encoder enc(sink);
  PageSendState st;
  st.tiffPath = true;
  st.linesToSend = 50;
  EXPECT_EQ(SendPageLines(src, 50, enc, st), 0);  // the data ended after 10 lines
  EXPECT_EQ(st.linesCoded, 10u);

  // A read failure at index 4 returns that error with the four earlier lines already coded.
  VectorLines bad;
  bad.lines.assign(10, White());
  bad.failAt = 4;
  PageSendState st2;
  st2.tiffPath = true;
  EXPECT_EQ(SendPageLines(bad, 10, enc, st2), Snd_SendPage_3);
  EXPECT_EQ(st2.linesCoded, 4u);

  // The stop returned by the callback's third call keeps a third line from being coded, leaving
  // two.
  VectorLines many;
  many.lines.assign(10, White());
  int calls = 0;
  PageSendState st3;
  st3.fine = true;
  EXPECT_EQ(
      SendPageLines(many, 10, enc, st3, [&calls]() -> uint16_t { return ++calls == 3 ? Snd_WasAborted : 0; }),
      Snd_WasAborted);
  EXPECT_EQ(st3.linesCoded, 2u);
}
