/*
 * Tests for the cover page RTF writer: a sample document is built, written with WriteCoverPage,
 * read back with ReadCoverPage and compared for equality. The sample covers fonts, colours,
 * paragraph formats, pictures and an embedded object. Further tests check how text is escaped
 * under each font charset and run two hundred seeded random documents through a round trip. They
 * also check that a plain-text page is saved as RTF, and that WriteCoverPageFile replaces a file
 * whole and leaves no second file beside it.
 */
#include "coverpage/rtf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "coverpage/codepage.h"
#include "coverpage/rtf_reader.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace coverpage;

namespace {

RtfDocument SampleDocument() {
  RtfDocument doc;
  doc.defaultFont = 0;
  // The third field is the charset, as TextEscapes uses it: 0, the symbol charset 2, Cyrillic 204,
  // and -1. Font numbers need not run in order, as font 7 shows.
  doc.fonts = {{0, "fswiss", 0, 2, "Arial"}, {1, "froman", 2, -1, "Symbol"}, {2, "fmodern", -1, 1, "Courier New"},
               {7, "fnil", 204, -1, "Arial Cyr"}};
  doc.colours = {{true, 0, 0, 0}, {false, 255, 0, 0}, {false, 0, 0, 255}};
  RtfParagraph title;
  title.format.align = ParaAlign::Center;
  title.format.spaceAfter = 240;
  title.runs.push_back({{0, 48, true, false, false, 1}, "FAX COVER {SHEET}", -1, -1});
  title.markFormat = {0, 48, true, false, false, 1};
  doc.paragraphs.push_back(title);

  RtfParagraph to;
  to.format.tabs = {1440, 4320};
  to.runs.push_back({{0, 24, true, false, false, 0}, "To:\t", -1, -1});
  // One run reaches every escape path that TextEscapes checks: Windows-1252 characters, CJK, a
  // character beyond the BMP and a backslash.
  to.runs.push_back({{2, 20, false, true, true, 2}, "[%$%FN] Café € — “q” 中文 \xF0\x9F\x98\x80 a\\b", -1, -1});
  // Font -1 leaves the run in the document's default font, and the leading newline must come back
  // as a line break inside the same paragraph.
  to.runs.push_back({{-1, 24, false, false, false, 0}, "\nline two", -1, -1});
  doc.paragraphs.push_back(to);

  RtfParagraph bullet;
  bullet.format.bullet = true;
  bullet.format.leftIndent = 720;
  bullet.format.firstIndent = -4;
  bullet.format.rightIndent = 360;
  bullet.format.spaceBefore = 60;
  bullet.runs.push_back({{1, 24, false, false, false, 0}, "\xEF\x82\xB7", -1, -1});
  bullet.runs.push_back({{7, 24, false, false, false, 0}, "Привет", -1, -1});
  doc.paragraphs.push_back(bullet);

  RtfParagraph right;
  right.format.align = ParaAlign::Right;
  // These runs have empty text and refer by index to pictures 0 and 1 and, through the last field,
  // to entry 0.
  right.runs.push_back({{0, 24, false, false, false, 0}, "", 0, -1});
  right.runs.push_back({{0, 24, false, false, false, 0}, "", 1, -1});
  right.runs.push_back({{0, 24, false, false, false, 0}, "", -1, 0});
  right.markFormat = {0, 24, false, false, false, 0};
  doc.paragraphs.push_back(right);

  // The paragraph has no runs at all, so it is carried only by its alignment and its mark format.
  RtfParagraph justify;
  justify.format.align = ParaAlign::Justify;
  justify.markFormat = {0, 36, false, true, false, 0};
  doc.paragraphs.push_back(justify);

  RtfPicture png;
  png.format = PictureFormat::Png;
  png.picw = 16;
  png.pich = 8;
  png.picwgoal = 240;
  png.pichgoal = 120;
  // The data holds zero, 0xFF and the bytes of '{', '}' and '\\', and the round trip requires
  // every one of them back unchanged.
  png.data = {0x89, 'P', 'N', 'G', 0, 0x7B, 0x7D, 0x5C, 0xFF};
  RtfPicture dib;
  dib.format = PictureFormat::Wbitmap;
  dib.picw = 8;
  dib.pich = 2;
  dib.bitsPixel = 1;
  dib.planes = 1;
  dib.widthBytes = 2;
  dib.scalex = 50;
  dib.scaley = 200;
  dib.data = {0xF0, 0, 0x0F, 0};
  doc.pictures = {png, dib};

  RtfObject obj;
  // The object keeps its raw RTF text. className and result repeat what that text holds, so the
  // objects read back compare equal.
  obj.raw = "{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 0105\\bin2 }{}{\\result{\\pict\\pngblip 00}}}";
  obj.className = "Paint.Picture";
  obj.result = RtfPicture{};
  obj.result->data = {0};
  doc.objects = {obj};
  return doc;
}

// Fonts, colours, pictures, objects and each paragraph are compared separately so that a failure
// names the part that differs. Rewriting the read-back document must then give the same bytes, so
// writing and reading reach a fixed point.
TEST(RtfWriter, OwnOutputReadsBackTheSame) {
  RtfDocument doc = SampleDocument();
  std::string first = WriteCoverPage(doc);
  RtfDocument back;
  ASSERT_EQ(ReadCoverPage(first, &back), RtfReadError::None);
  EXPECT_EQ(back.fonts, doc.fonts);
  EXPECT_EQ(back.colours, doc.colours);
  EXPECT_EQ(back.pictures, doc.pictures);
  EXPECT_EQ(back.objects, doc.objects);
  ASSERT_EQ(back.paragraphs.size(), doc.paragraphs.size());
  for (size_t k = 0; k < doc.paragraphs.size(); ++k) EXPECT_EQ(back.paragraphs[k], doc.paragraphs[k]) << k;
  EXPECT_EQ(back, doc);
  EXPECT_EQ(WriteCoverPage(back), first) << "a second save changes no byte";
}

// Each case writes one run in a single font of the given charset. Worked numbers: 中 is U+4E2D,
// which is 20013, and U+FFFF is 65535 - 65536 = -1. U+1F600 becomes the surrogates D83D and DE00,
// which are 55357 - 65536 = -10179 and 56832 - 65536 = -8704.
TEST(RtfWriter, TextEscapes) {
  struct Case {
    std::string text;
    int fontCharset;
    std::string expect;
    const char* why;
  } cases[] = {
      {"a{b}\\c", 0, "a\\{b\\}\\\\c", "braces and backslash are escaped"},
      {"é€", 0, "\\'e9\\'80", "Windows-1252 characters as \\'hh"},
      {"中", 0, "\\u20013?", "others as \\u with a fallback"},
      {"\xEF\xBF\xBF", 0, "\\u-1?", "above 32767 as a negative \\u"},
      {"\xF0\x9F\x98\x80", 0, "\\u-10179?\\u-8704?", "beyond the BMP as a surrogate pair"},
      {"\xEF\x82\xB7", 2, "\\'b7", "a symbol font keeps its byte"},
      {"й", 204, "\\u1081?", "a Cyrillic font's text as \\u"},
      {"a\tb\nc", 0, "a\\tab b\\line c", "tab and line break"},
  };
  for (const Case& c : cases) {
    RtfDocument doc;
    doc.fonts = {{0, "fnil", c.fontCharset, -1, "F"}};
    RtfParagraph p;
    p.runs.push_back({{0, 24, false, false, false, 0}, c.text, -1, -1});
    p.markFormat = p.runs[0].format;
    doc.paragraphs = {p};
    std::string rtf = WriteCoverPage(doc);
    // The escaped text must follow directly after the run's \plain\f0 reset. The read-back
    // PlainText must give the original UTF-8.
    EXPECT_NE(rtf.find("\\plain\\f0 " + c.expect), std::string::npos) << c.why << "\n" << rtf;
    RtfDocument back;
    ASSERT_EQ(ReadCoverPage(rtf, &back), RtfReadError::None);
    EXPECT_EQ(back.PlainText(), c.text) << c.why;
  }
}

// Random documents of everything the model holds: each reads back equal.
TEST(RtfWriter, RandomDocumentsRoundTrip) {
  // The fixed seed makes every failing round repeat.
  std::mt19937 rng(2026);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The character pool mixes RTF syntax characters, tab, newline, characters inside and outside
  // Windows-1252, a character beyond the BMP, private-use U+F0B7 and U+FFFD.
  const uint32_t chars[] = {'a', 'Z', ' ', '0', '{', '}', '\\', ';', '\t', '\n', 0xE9, 0x20AC, 0x2014, 0x4E2D,
                            0x1F600, 0xF0B7, 0xA0, 0x7F, 0xFFFD, 0x0416};
  for (int round = 0; round < 200; ++round) {
    RtfDocument doc;
    doc.defaultFont = pick(3);
    // Font 2 has an empty family and a non-ASCII name.
    doc.fonts = {{0, "fswiss", 0, -1, "Arial"}, {1, "froman", 2, 2, "Symbol"}, {2, "", -1, -1, "Ünï Font"}};
    doc.colours = {{true, 0, 0, 0}, {false, 1, 2, 3}};
    int paragraphs = 1 + pick(5);
    for (int p = 0; p < paragraphs; ++p) {
      RtfParagraph para;
      para.format.align = static_cast<ParaAlign>(pick(4));
      // Gives -360, 0 or 360.
      para.format.leftIndent = pick(3) * 360 - 360;
      para.format.firstIndent = -pick(721);
      para.format.rightIndent = pick(2) * 17;
      para.format.spaceBefore = pick(2) * 20;
      para.format.spaceAfter = pick(2) * 140;
      para.format.bullet = pick(2) == 1;
      if (pick(3) == 0) para.format.tabs = {pick(5000), 5000 + pick(5000)};
      CharFormat last{};
      int runs = pick(5);
      for (int r = 0; r < runs; ++r) {
        RtfRun run;
        // Gives -1 to 2, where -1 is the default font, which the Symbol check below follows.
        run.format.font = pick(4) - 1;
        // Even half-points from 16 to 54.
        run.format.halfPoints = 16 + 2 * pick(20);
        run.format.bold = pick(2);
        run.format.italic = pick(2);
        run.format.underline = pick(2);
        run.format.colour = pick(2);
        // A text run whose format equals the previous text run's is dropped, so every two adjacent
        // text runs differ in format. The variable last is not updated on this path.
        if (!para.runs.empty() && para.runs.back().picture < 0 && para.runs.back().format == run.format) continue;
        int kind = pick(8);
        if (kind == 0) {
          RtfPicture pic;
          pic.format = PictureFormat::Png;
          pic.picw = pick(100);
          for (int k = pick(20); k > 0; --k) pic.data.push_back(static_cast<uint8_t>(rng()));
          doc.pictures.push_back(pic);
          run.picture = static_cast<int>(doc.pictures.size() - 1);
        } else {
          int len = 1 + pick(12);
          for (int k = 0; k < len; ++k) {
            uint32_t c = chars[pick(std::size(chars))];
            // Symbol font text is its private-use bytes; other fonts never hold them.
            if (run.format.font == 1 || (run.format.font == -1 && doc.defaultFont == 1)) c = 0xF020 + pick(0xE0);
            else if (c == 0xF0B7) c = 'x';
            AppendUtf8(c, &run.text);
          }
        }
        last = run.format;
        para.runs.push_back(run);
      }
      // The mark format is either the last kept run's format or the default.
      para.markFormat = pick(2) ? last : CharFormat{};
      doc.paragraphs.push_back(para);
    }
    std::string rtf = WriteCoverPage(doc);
    RtfDocument back;
    ASSERT_EQ(ReadCoverPage(rtf, &back), RtfReadError::None) << rtf;
    ASSERT_EQ(back, doc) << "round " << round << "\n" << rtf;
  }
}

TEST(RtfWriter, PlainTextPageSavesAsRtf) {
  RtfDocument doc;
  // Reading "\r\n" gives a plain-text document. Writing it must start with {\rtf1, and reading
  // that back must give an RTF document with the same paragraphs.
  ASSERT_EQ(ReadCoverPage("\r\n", &doc), RtfReadError::None);
  std::string rtf = WriteCoverPage(doc);
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  RtfDocument back;
  ASSERT_EQ(ReadCoverPage(rtf, &back), RtfReadError::None);
  EXPECT_FALSE(back.plainText);
  EXPECT_EQ(back.paragraphs, doc.paragraphs);
}

TEST(RtfWriter, FileIsReplacedWhole) {
  ScratchDir dir("rtfwriter");
  std::string path = dir / "page.cvr";
  // Filling the file first with 100000 bytes means any stale 'x' left after the write breaks the
  // byte comparison.
  WriteAll(path, std::vector<uint8_t>(100000, 'x'));
  RtfDocument doc = SampleDocument();
  ASSERT_EQ(WriteCoverPageFile(path, doc), RtfWriteError::None);
  std::vector<uint8_t> bytes = ReadAll(path);
  std::string expect = WriteCoverPage(doc);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expect);
  RtfDocument back;
  ASSERT_EQ(ReadCoverPageFile(path, &back), RtfReadError::None);
  EXPECT_EQ(back, doc);
  int files = 0;
  // Every directory entry is counted, so page.cvr must be the only file left.
  for (auto& e : std::filesystem::directory_iterator(dir / "")) (void)e, ++files;
  EXPECT_EQ(files, 1) << "no temporary twin is left";
  // A path under a folder that does not exist fails with Create when writing and with Open when
  // reading.
  EXPECT_EQ(WriteCoverPageFile(dir / "missing/page.cvr", doc), RtfWriteError::Create);
  EXPECT_EQ(ReadCoverPageFile(dir / "missing/page.cvr", &back), RtfReadError::Open);
}

}  // namespace
