/*
 * Tests reading cover pages, in RTF or plain text, into an RtfDocument: escapes and code pages,
 * character and paragraph formats, bullets and numbering, font and colour tables, pictures,
 * embedded objects, size limits, damaged input and plain-text files. Most cases pass a string
 * through Read, which also expects no error, and compare PlainText or the formats of paragraphs
 * and runs. Body wraps a fragment in a header whose fonts 1 to 3 set character sets the cases
 * treat as symbol, Shift-JIS and Cyrillic, so an \f switch decides how a \'hh byte is decoded.
 * Round-trip tests write a read document with WriteCoverPage and read it again to show nothing
 * changes.
 */
#include "coverpage/rtf_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <string>
#include <vector>

#include "coverpage/rtf_writer.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace coverpage;

namespace {

// A read error fails the test with the input shown, but the partly filled document is still
// returned so the caller's own checks also run.
RtfDocument Read(const std::string& rtf) {
  RtfDocument doc;
  RtfReadError e = ReadCoverPage(rtf, &doc);
  EXPECT_EQ(e, RtfReadError::None) << rtf;
  return doc;
}

// Text of the body "{\rtf1 ... }" with a cp1252 font table around it.
std::string Body(const std::string& body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset2 Symbol;}"
         "{\\f2\\fnil\\fcharset128 MS Mincho;}{\\f3\\fnil\\fcharset204 Arial Cyr;}}" +
         body + "}";
}

TEST(RtfReader, TextAndEscapes) {
  struct Case {
    std::string body;
    std::string text;
    const char* why;
  } cases[] = {
      {"Caf\\'e9 \\'80", "Café €", "\\'hh in Windows-1252"},
      {"\\f3 \\'e9\\'f2", "йт", "\\'hh in the code page of a Cyrillic font"},
      {"\\f2 \\'82\\'a0", "あ", "a double-byte character of Shift-JIS from two escapes"},
      {"\\f1 \\'b7", "\xEF\x82\xB7", "a symbol font byte as U+F0B7"},
      {"\\uc1\\u8364?x", "€x", "\\u with one fallback character skipped"},
      {"\\uc2\\u8364\\'80\\'80x", "€x", "\\uc2 skips two escapes"},
      {"\\uc0\\u233 x", "éx", "\\uc0 skips nothing"},
      {"\\u233\\'e9x", "éx", "\\uc defaults to 1"},
      {"{\\uc3\\u233 ab}c", "éc", "skipping stops at the end of the group"},
      {"\\u-10179?\\u-8704?", "\xF0\x9F\x98\x80", "a surrogate pair joined into one character"},
      {"\\u-3913?", "\xEF\x82\xB7", "a negative \\u is taken modulo 65536"},
      {"a\\tab b\\line c", "a\tb\nc", "tab and line break"},
      {"\\{x\\}\\\\", "{x}\\", "escaped braces and backslash"},
      {"\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote", "—–•‘’“”", "named characters"},
      {"a\\~b", "a\xC2\xA0" "b", "non-breaking space"},
      {"{\\*\\unknownthing hidden {nested}}shown", "shown", "an unknown optional group is skipped"},
      {"{\\stylesheet{\\s1 Heading;}}{\\info{\\title T}}x", "x", "stylesheet and info hold no page text"},
      {"{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}", "link", "a field shows its result"},
      {"{\\pntext\\'b7\\tab}x", "x", "the bullet's own text is not page text"},
      {"a\r\nb\nc", "abc", "line ends in the file are not text"},
      {"\\par x", "\nx", "a paragraph break"},
      {"\\veryveryveryverylongcontrolwordthatgoesonandon12345 x", "x", "a long control word is one word"},
      {"[%$%FN] [%$%TS]", "[%$%FN] [%$%TS]", "merge tags are ordinary text"},
  };
  for (const Case& c : cases) {
    RtfDocument doc = Read(Body(c.body));
    EXPECT_EQ(doc.PlainText(), c.text) << c.why;
  }
}

TEST(RtfReader, AnsiCodePageOfTheDocument) {
  // \ansicpg1251 makes \'e9 decode through code page 1251, giving й where 1252 would give é.
  RtfDocument doc = Read("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\'e9}");
  EXPECT_EQ(doc.codePage, 1251);
  EXPECT_EQ(doc.PlainText(), "й");
}

TEST(RtfReader, CharacterFormats) {
  RtfDocument doc = Read(Body(
      "\\plain\\f0\\fs24 n\\b b\\i bi\\b0 i\\i0\\ul u\\ulnone o\\uldb d\\ul0\\fs40\\cf2 big{\\b g}x\\plain p"));
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  const auto& runs = doc.paragraphs[0].runs;
  struct Expect {
    const char* text;
    bool b, i, u;
    int size, colour, font;
  } want[] = {
      {"n", false, false, false, 24, 0, 0},  {"b", true, false, false, 24, 0, 0},
      {"bi", true, true, false, 24, 0, 0},   {"i", false, true, false, 24, 0, 0},
      {"u", false, false, true, 24, 0, 0},   {"o", false, false, false, 24, 0, 0},
      {"d", false, false, true, 24, 0, 0},
      {"big", false, false, false, 40, 2, 0}, {"g", true, false, false, 40, 2, 0},
      {"x", false, false, false, 40, 2, 0},  {"p", false, false, false, 24, 0, -1},
  };
  ASSERT_EQ(runs.size(), std::size(want));
  for (size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].text, want[k].text) << k;
    EXPECT_EQ(runs[k].format.bold, want[k].b) << k;
    EXPECT_EQ(runs[k].format.italic, want[k].i) << k;
    EXPECT_EQ(runs[k].format.underline, want[k].u) << k;
    EXPECT_EQ(runs[k].format.halfPoints, want[k].size) << k;
    EXPECT_EQ(runs[k].format.colour, want[k].colour) << k;
    EXPECT_EQ(runs[k].format.font, want[k].font) << k;
  }
}

TEST(RtfReader, ParagraphFormats) {
  // \tx words collect tab stops in order; \sb and \sa are space before and after in twips. The
  // braces around "in group" restore the justified state when the group closes, so "after" is
  // justified again.
  RtfDocument doc = Read(Body("\\pard\\qc\\li720\\ri360\\fi-360\\sb120\\sa240\\tx1440\\tx2880 a\\par "
                              "b\\par\\pard\\qr r\\par\\pard\\qj j\\par{\\pard\\ql in group\\par}after"));
  ASSERT_EQ(doc.paragraphs.size(), 6u);
  const ParaFormat& a = doc.paragraphs[0].format;
  EXPECT_EQ(a.align, ParaAlign::Center);
  EXPECT_EQ(a.leftIndent, 720);
  EXPECT_EQ(a.rightIndent, 360);
  EXPECT_EQ(a.firstIndent, -360);
  EXPECT_EQ(a.spaceBefore, 120);
  EXPECT_EQ(a.spaceAfter, 240);
  EXPECT_EQ(a.tabs, (std::vector<int32_t>{1440, 2880}));
  // b follows a \par with no \pard, so it inherits every setting of a, tabs included.
  EXPECT_EQ(doc.paragraphs[1].format, a) << "paragraph words last until \\pard";
  EXPECT_EQ(doc.paragraphs[2].format.align, ParaAlign::Right);
  // The \pard before r cleared the indents along with the alignment.
  EXPECT_EQ(doc.paragraphs[2].format.leftIndent, 0);
  EXPECT_EQ(doc.paragraphs[3].format.align, ParaAlign::Justify);
  EXPECT_EQ(doc.paragraphs[4].format.align, ParaAlign::Left);
  EXPECT_EQ(doc.paragraphs[5].format.align, ParaAlign::Justify) << "a group's \\pard ends with the group";
}

TEST(RtfReader, NumberedParagraphs) {
  struct Case {
    std::string rtf;
    NumberStyle style;
    int32_t start;
    const char* why;
  } cases[] = {
      {Body("{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}x\\par"), NumberStyle::Decimal, 1,
       "the rich-edit form"},
      {Body("{\\*\\pn\\pnucrm\\pnstart4\\pnlvlbody}x\\par"), NumberStyle::UpperRoman, 4,
       "the style may come before the level"},
      {Body("{\\*\\pn\\pnlvlbody\\pnlcltr}x\\par"), NumberStyle::LowerLetter, 1, "letters"},
      {Body("{\\*\\pn\\pnlvlblt}{\\*\\pn\\pnlvlbody\\pnlcrm}x\\par"), NumberStyle::LowerRoman, 1,
       "the last numbering word wins over an earlier bullet"},
      {Body("{\\*\\pn\\pnlvlcont}x\\par"), NumberStyle::None, 1, "a continued paragraph shows no number"},
      {"{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc3\\levelstartat2{\\leveltext \\'02\\'00.;}}"
       "\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 x\\par}",
       NumberStyle::UpperLetter, 2, "a list table's level: its counting and its start"},
  };
  // Each case must give the style and start number, not a bullet, and end with the run "x", so the
  // label from \pntext or a list's level text is not stored as text. In the list-table case \ls1
  // reaches list 7 through the override table, whose level sets the counting and the start of 2.
  for (const Case& c : cases) {
    RtfDocument doc = Read(c.rtf);
    ASSERT_FALSE(doc.paragraphs.empty()) << c.why;
    EXPECT_EQ(doc.paragraphs[0].format.numbering, c.style) << c.why;
    EXPECT_EQ(doc.paragraphs[0].format.numberStart, c.start) << c.why;
    EXPECT_FALSE(doc.paragraphs[0].format.bullet) << c.why;
    EXPECT_EQ(doc.paragraphs[0].runs.back().text, "x") << c.why << ": the label is not page text";
  }
}

TEST(RtfReader, Bullets) {
  struct Case {
    std::string rtf;
    std::vector<bool> bullets;
    const char* why;
  } cases[] = {
      {Body("{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-720\\li720 one\\par "
            "{\\pntext\\f1\\'b7\\tab}two\\par\\pard three"),
       {true, true, false}, "the rich-edit form: \\pn with \\pnlvlblt until \\pard"},
      {Body("{\\*\\pn\\pnlvlbody\\pndec}num\\par"), {false, false}, "a numbered paragraph is not a bullet"},
      {"{\\rtf1{\\fonttbl{\\f0 A;}}{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext "
       "\\'01\\u8226 ?;}{\\levelnumbers;}}{\\listname ;}\\listid100}{\\list{\\listlevel\\levelnfc0{\\leveltext "
       "\\'02\\'00.;}}\\listid200}}{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}"
       "{\\listoverride\\listid200\\listoverridecount0\\ls2}}"
       "\\pard{\\listtext\\'95\\tab}\\ls1 a\\par\\pard\\ls2 b\\par\\pard c}",
       {true, false, false}, "a list table: \\ls1 is a bullet list, \\ls2 a numbered one"},
  };
  // First case: one \pn with \pnlvlblt makes paragraphs bullets until \pard, so "two" is still a
  // bullet without its own \pn and "three" is not. Third case: \ls1 reaches list 100, whose level
  // has a bullet level text, and \ls2 reaches the numbered list 200.
  for (const Case& c : cases) {
    RtfDocument doc = Read(c.rtf);
    ASSERT_EQ(doc.paragraphs.size(), c.bullets.size()) << c.why;
    for (size_t k = 0; k < c.bullets.size(); ++k) EXPECT_EQ(doc.paragraphs[k].format.bullet, c.bullets[k]) << c.why << " " << k;
  }
  // The first case read again to check that \pntext content stays out of PlainText and that \li720
  // and \fi-720 reach the paragraph.
  RtfDocument doc = Read(cases[0].rtf);
  EXPECT_EQ(doc.PlainText(), "one\ntwo\nthree") << "bullet texts are not page text";
  EXPECT_EQ(doc.paragraphs[0].format.leftIndent, 720);
  EXPECT_EQ(doc.paragraphs[0].format.firstIndent, -720);
}

TEST(RtfReader, Tables) {
  RtfDocument doc = Read("{\\rtf1\\ansi\\deff3{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 Arial;}"
                         "{\\f3\\froman Times New Roman;}\\f5\\fnil Flat;}"
                         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}x}");
  // A font entry keeps its number, family word, character set and pitch, with -1 where \fcharset
  // or \fprq is absent; \deff3 sets defaultFont.
  ASSERT_EQ(doc.fonts.size(), 3u);
  EXPECT_EQ(doc.fonts[0], (RtfFont{0, "fswiss", 0, 2, "Arial"}));
  EXPECT_EQ(doc.fonts[1], (RtfFont{3, "froman", -1, -1, "Times New Roman"}));
  EXPECT_EQ(doc.fonts[2], (RtfFont{5, "fnil", -1, -1, "Flat"})) << "an entry outside a group";
  EXPECT_EQ(doc.defaultFont, 3);
  ASSERT_EQ(doc.colours.size(), 3u);
  // The empty entry before the table's first ';' is the automatic colour.
  EXPECT_TRUE(doc.colours[0].isAuto);
  EXPECT_EQ(doc.colours[1], (RtfColour{false, 255, 0, 0}));
  EXPECT_EQ(doc.colours[2], (RtfColour{false, 0, 128, 255}));
}

TEST(RtfReader, PicturesKeepTheirDataAndSizes) {
  // The \bin bytes include '}', '{' and a backslash, which would end or open groups or start a
  // control word if they were not taken by count.
  std::string bin = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\x00}{\\", 4);
  // Hex data skips blanks and line ends, so "0a0B\n ff 1" gives 0a, 0b and ff, and the lone last
  // digit is dropped.
  RtfDocument doc = Read(Body("a{\\pict\\pngblip\\picw10\\pich20\\picwgoal150\\pichgoal300 0a0B\n ff 1}b"
                              "{\\pict\\jpegblip\\bin" + std::to_string(bin.size()) + " " + bin + "}"
                              "{\\pict\\wbitmap0\\picw8\\pich1\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 aa00}"
                              "{\\pict{\\*\\picprop{\\sp{\\sn x}}}\\dibitmap0\\picscalex50\\picscaley75 28000000}"
                              "{\\pict\\picw1 0102}"));
  // The last \pict has \picw but no format word.
  ASSERT_EQ(doc.pictures.size(), 4u) << "a picture without a type is dropped";
  EXPECT_EQ(doc.pictures[0].format, PictureFormat::Png);
  EXPECT_EQ(doc.pictures[0].data, (std::vector<uint8_t>{0x0a, 0x0b, 0xff})) << "an odd last digit is dropped";
  EXPECT_EQ(doc.pictures[0].picw, 10);
  EXPECT_EQ(doc.pictures[0].pich, 20);
  EXPECT_EQ(doc.pictures[0].picwgoal, 150);
  EXPECT_EQ(doc.pictures[0].pichgoal, 300);
  EXPECT_EQ(doc.pictures[1].format, PictureFormat::Jpeg);
  EXPECT_EQ(doc.pictures[1].data, std::vector<uint8_t>(bin.begin(), bin.end())) << "\\bin data taken raw";
  EXPECT_EQ(doc.pictures[2].format, PictureFormat::Wbitmap);
  EXPECT_EQ(doc.pictures[2].bitsPixel, 1);
  EXPECT_EQ(doc.pictures[2].widthBytes, 2);
  EXPECT_EQ(doc.pictures[3].format, PictureFormat::Dib);
  EXPECT_EQ(doc.pictures[3].scalex, 50);
  EXPECT_EQ(doc.pictures[3].scaley, 75);
  EXPECT_EQ(doc.pictures[3].data.size(), 4u);
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  const auto& runs = doc.paragraphs[0].runs;
  // Runs are a, picture 0, b, picture 1, then one run each for pictures 2 and 3; picture runs
  // index doc.pictures and carry no text, so PlainText is "ab".
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0].text, "a");
  EXPECT_EQ(runs[1].picture, 0);
  EXPECT_EQ(runs[2].text, "b");
  EXPECT_EQ(runs[3].picture, 1);
  EXPECT_EQ(doc.PlainText(), "ab");
}

TEST(RtfReader, ShapePicturesAndTheirFallback) {
  // When a \shppict and its \nonshppict fallback are both present, only the shape's picture is
  // kept.
  RtfDocument doc = Read(Body("{\\*\\shppict{\\pict\\pngblip 00}}{\\nonshppict{\\pict\\wmetafile8 01}}"));
  ASSERT_EQ(doc.pictures.size(), 1u);
  EXPECT_EQ(doc.pictures[0].format, PictureFormat::Png);
}

// The group holds a class name, hex data broken by a line end, a \bin3 whose three bytes are "}{\"
// and would unbalance the braces if parsed, an unknown optional destination and a result picture,
// and must be kept byte for byte.
const char kObjectGroup[] =
    "{\\object\\objemb\\objw1440\\objh720{\\*\\objclass Paint.Picture}{\\*\\objdata "
    "01050000020000000e0000005061696e742e50696374757265000000\n0000000000\\bin3 }{\\}"
    "{\\*\\objunknown x}{\\result{\\pict\\dibitmap0\\picw2\\pich2 28000000}}}";

TEST(RtfReader, ObjectsAreKeptByteForByte) {
  std::string rtf = Body(std::string("before ") + kObjectGroup + " after\\par next");
  // The object becomes the middle run of three between "before " and " after"; both neighbours
  // keep their blank, hence the double space.
  RtfDocument doc = Read(rtf);
  ASSERT_EQ(doc.objects.size(), 1u);
  EXPECT_EQ(doc.objects[0].raw, kObjectGroup);
  EXPECT_EQ(doc.objects[0].className, "Paint.Picture");
  ASSERT_TRUE(doc.objects[0].result.has_value());
  EXPECT_EQ(doc.objects[0].result->format, PictureFormat::Dib);
  EXPECT_EQ(doc.objects[0].result->data.size(), 4u);
  EXPECT_TRUE(doc.pictures.empty()) << "the result picture is the object's, not a picture of its own";
  EXPECT_EQ(doc.PlainText(), "before  after\nnext") << "no text of the object leaks into the page";
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 3u);
  EXPECT_EQ(doc.paragraphs[0].runs[1].object, 0);

  // Saved and read again, the group is the same bytes.
  std::string saved = WriteCoverPage(doc);
  EXPECT_NE(saved.find(kObjectGroup), std::string::npos);
  RtfDocument again = Read(saved);
  EXPECT_EQ(again, doc);
}

// kRtfMaxDepth opening braces after the document's own one pass the bound, while two fewer stay
// within it. A \bin count that is negative, larger than the remaining data or too large to parse
// gives BadBinary; outside a \pict the three counted bytes "{{{" are skipped as data, so they
// neither open groups nor show as text.
TEST(RtfReader, LimitsEndReadingWithAnError) {
  struct Case {
    std::string rtf;
    RtfReadError expect;
    const char* why;
  } cases[] = {
      {"{\\rtf1" + std::string(kRtfMaxDepth, '{') + "x}", RtfReadError::TooDeep, "nesting beyond the bound"},
      {"{\\rtf1" + std::string(kRtfMaxDepth - 2, '{') + "x}", RtfReadError::None, "nesting within the bound"},
      {"{\\rtf1{\\pict\\pngblip\\bin100 abc}}", RtfReadError::BadBinary, "\\bin past the end of the data"},
      {"{\\rtf1{\\pict\\pngblip\\bin-5 abc}}", RtfReadError::BadBinary, "a negative \\bin"},
      {"{\\rtf1{\\pict\\pngblip\\bin99999999999999 abc}}", RtfReadError::BadBinary, "a huge \\bin"},
      {"{\\rtf1\\bin3 {{{x}", RtfReadError::None, "\\bin outside a picture skips its bytes"},
  };
  for (const Case& c : cases) {
    RtfDocument doc;
    EXPECT_EQ(ReadCoverPage(c.rtf, &doc), c.expect) << c.why;
  }
  RtfDocument doc;
  ASSERT_EQ(ReadCoverPage("{\\rtf1\\bin3 {{{x}", &doc), RtfReadError::None);
  EXPECT_EQ(doc.PlainText(), "x");
}

// A file that holds more than a cover page can show is refused at once, with a sentence
// that says which bound it passed.
TEST(RtfReader, PagesBeyondWhatACoverPageShowsAreRefused) {
  // Builds n copies of piece in one string, reserved up front so the large cases are not built by
  // repeated reallocation.
  auto repeat = [](const std::string& piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Each line is 99 letters plus a paragraph break, about 100 text bytes, so kRtfMaxTextBytes /
  // 100 lines is near the bound and ten lines less or more fall on either side of it.
  const std::string line(99, 'x');
  struct Case {
    std::string rtf;
    RtfReadError expect;
    const char* why;
  } cases[] = {
      {"{\\rtf1 " + repeat(line + "\\par ", kRtfMaxTextBytes / 100 - 10) + "}", RtfReadError::None,
       "text just within the bound"},
      {"{\\rtf1 " + repeat(line + "\\par ", kRtfMaxTextBytes / 100 + 10) + "}", RtfReadError::TooMuchText,
       "text beyond the bound"},
      {repeat(line + "\n", kRtfMaxTextBytes / 100 + 10), RtfReadError::TooMuchText, "plain text beyond the bound"},
      {"{\\rtf1 " + repeat("\\par ", kRtfMaxTextBytes + 10) + "}", RtfReadError::TooMuchText,
       "empty paragraphs count too"},
      {"{\\rtf1 " + repeat("{\\pict\\pngblip 00}", kRtfMaxPictures) + "}", RtfReadError::None,
       "pictures within the bound"},
      {"{\\rtf1 " + repeat("{\\pict\\pngblip 00}", kRtfMaxPictures + 1) + "}", RtfReadError::TooManyPictures,
       "pictures beyond the bound"},
      {"{\\rtf1{\\fonttbl" + repeat("{\\f1 A;}", kRtfMaxTableEntries + 1) + "} x}", RtfReadError::TooManyFonts,
       "a font table beyond the bound"},
      {"{\\rtf1{\\colortbl" + repeat("\\red1;", kRtfMaxTableEntries + 1) + "} x}", RtfReadError::TooManyFonts,
       "a colour table beyond the bound"},
  };
  for (const Case& c : cases) {
    RtfDocument doc;
    EXPECT_EQ(ReadCoverPage(c.rtf, &doc), c.expect) << c.why;
    // A refused read must leave no paragraphs, so a half-read page is never shown.
    if (c.expect != RtfReadError::None) EXPECT_TRUE(doc.paragraphs.empty()) << c.why;
  }
  // Every refusal tells the user why, in a sentence.
  for (RtfReadError e : {RtfReadError::Open, RtfReadError::TooLarge, RtfReadError::TooDeep, RtfReadError::BadBinary,
                         RtfReadError::TooMuchText, RtfReadError::TooManyPictures, RtfReadError::TooManyFonts}) {
    // Each text must be a sentence of more than 20 characters ending in a full stop.
    const std::string text = RtfReadErrorText(e);
    EXPECT_GT(text.size(), 20u);
    EXPECT_EQ(text.back(), '.') << text;
  }
}

// A 50 MB file is refused from its size, before anything of it is read.
TEST(RtfReader, AFileLargerThanACoverPageIsRefusedAtOnce) {
  ScratchDir dir("rtf-large");
  const std::string path = dir / "big.cvr";
  {
    std::ofstream out(path, std::ios::binary);
    out << "{\\rtf1 ";
    // Seeking 50 << 20 bytes past the start makes a 50 MiB file without writing its bytes;
    // finishing within a second shows the size is checked before the content is read.
    out.seekp(static_cast<std::streamoff>(50u << 20));
    out << "}";
  }
  RtfDocument doc;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadCoverPageFile(path, &doc), RtfReadError::TooLarge);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_NE(std::string(RtfReadErrorText(RtfReadError::TooLarge)).find("16 MB"), std::string::npos);
}

// A list level that shows no number (\levelnfc255, as word processors write headings)
// makes no list item: the heading shows no "1.".
TEST(RtfReader, ALevelWithoutANumberIsNoListItem) {
  // \ls1 reaches list 7, whose level has \levelnfc255, and \ls2 reaches list 8 with \levelnfc0,
  // expected as Decimal.
  const std::string rtf =
      "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc255{\\leveltext \\'00;}}\\listid7}"
      "{\\list{\\listlevel\\levelnfc0{\\leveltext \\'02\\'00.;}}\\listid8}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid8\\ls2}}"
      "\\pard\\ls1 Heading\\par\\pard\\ls2 Item\\par}";
  RtfDocument doc;
  ASSERT_EQ(ReadCoverPage(rtf, &doc), RtfReadError::None);
  ASSERT_GE(doc.paragraphs.size(), 2u);
  EXPECT_FALSE(doc.paragraphs[0].format.bullet);
  EXPECT_EQ(doc.paragraphs[0].format.numbering, NumberStyle::None);
  EXPECT_EQ(doc.paragraphs[1].format.numbering, NumberStyle::Decimal);
}

TEST(RtfReader, DamagedFilesStillLoad) {
  struct Case {
    std::string rtf;
    std::string text;
    const char* why;
  } cases[] = {
      {"{\\rtf1 abc", "abc", "missing closing braces"},
      {"{\\rtf1 abc}}} trailing", "abc", "text after the document's end"},
      {"{\\rtf1 a\\", "a", "a backslash at the end"},
      {"{\\rtf1 a\\'4", "a", "a cut hex escape (a control character) is dropped"},
      {"{\\rtf1 a\\'09b}", "a\tb", "an escaped tab is a tab"},
      {"{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx", "a lone high surrogate"},
      {"{\\rtf1{\\object{\\*\\objdata 00", "", "an object cut off"},
  };
  // Each case must read without an error: open groups close at the end of the input, anything
  // after the last closing brace is ignored, and a high surrogate with no low one becomes U+FFFD.
  for (const Case& c : cases) {
    RtfDocument doc;
    EXPECT_EQ(ReadCoverPage(c.rtf, &doc), RtfReadError::None) << c.why;
    EXPECT_EQ(doc.PlainText(), c.text) << c.why;
  }
}

TEST(RtfReader, PlainTextFiles) {
  struct Case {
    std::string bytes;
    std::vector<std::string> paragraphs;
    const char* why;
  } cases[] = {
      {"\r\n", {"", ""}, "the sample cover page: CR LF only"},
      {"", {""}, "an empty file is one empty paragraph"},
      {"To:\r\nFrom:\nRe:\rEnd", {"To:", "From:", "Re:", "End"}, "CR LF, LF and CR end lines"},
      {"Caf\xC3\xA9", {"Café"}, "UTF-8 text"},
      {"Caf\xE9 \x80", {"Café €"}, "text that is not UTF-8 is Windows-1252"},
      {"{\\rt nope", {"{\\rt nope"}, "not an RTF header"},
  };
  // Input that does not start with an RTF header is plain text: each CR LF, LF or lone CR ends a
  // paragraph, so "\r\n" gives two empty paragraphs and empty input one. Valid UTF-8 is kept as
  // is; other bytes are decoded as Windows-1252.
  for (const Case& c : cases) {
    RtfDocument doc;
    ASSERT_EQ(ReadCoverPage(c.bytes, &doc), RtfReadError::None) << c.why;
    EXPECT_TRUE(doc.plainText) << c.why;
    ASSERT_EQ(doc.paragraphs.size(), c.paragraphs.size()) << c.why;
    for (size_t k = 0; k < c.paragraphs.size(); ++k) {
      std::string t;
      for (const auto& r : doc.paragraphs[k].runs) t += r.text;
      EXPECT_EQ(t, c.paragraphs[k]) << c.why;
    }
  }
}

TEST(RtfReader, RichEditStyleCoverPage) {
  // The shape of what a rich-edit control of the old kind writes.
  const char* rtf =
      "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS Sans Serif;}{\\f1\\froman\\fcharset2 Symbol;}"
      "{\\f2\\fswiss\\fprq2 Arial;}}\r\n{\\colortbl\\red0\\green0\\blue0;}\r\n"
      "\\deflang1033\\pard\\qc\\plain\\f2\\fs48\\b FAX\\plain\\f2\\fs24\\b \\par\r\n"
      "\\pard\\plain\\f2\\fs24\\b To: \\plain\\f2\\fs24 [name]\\par\r\n"
      "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-720\\li720"
      "\\plain\\f2\\fs24\\i Urgent\\plain\\f2\\fs24\\b \\par\r\n"
      "\\pard\\plain\\f2\\fs24\\b \\par\r\n}\r\n";
  RtfDocument doc = Read(rtf);
  // The last \par is followed only by a closing brace and a line end, which still leaves a fifth,
  // empty paragraph; that gives the two newlines at the end of PlainText.
  ASSERT_EQ(doc.paragraphs.size(), 5u);
  EXPECT_EQ(doc.paragraphs[0].format.align, ParaAlign::Center);
  EXPECT_EQ(doc.paragraphs[0].runs[0].text, "FAX");
  EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, 48);
  // The paragraph mark keeps the \fs24 set after FAX, apart from the 48 half-point size of the FAX
  // run.
  EXPECT_EQ(doc.paragraphs[0].markFormat.halfPoints, 24);
  EXPECT_EQ(doc.paragraphs[1].runs[1].text, "[name]");
  EXPECT_FALSE(doc.paragraphs[1].runs[1].format.bold);
  EXPECT_TRUE(doc.paragraphs[2].format.bullet);
  EXPECT_TRUE(doc.paragraphs[2].runs[0].format.italic);
  EXPECT_EQ(doc.paragraphs[2].runs[0].format.font, 2);
  // The \pard before the fourth paragraph ends the bullet set by \pn.
  EXPECT_FALSE(doc.paragraphs[3].format.bullet);
  EXPECT_EQ(doc.PlainText(), "FAX\nTo: [name]\nUrgent\n\n");
  // The colour table's first entry is an explicit black, so it is not the automatic colour.
  EXPECT_FALSE(doc.colours[0].isAuto);
}

}  // namespace

namespace {

// Pages whose second reading once differed from the first: each must read back the same
// after it is written, and keep the meaning given.
TEST(RtfReader, WrittenAgainReadsTheSame) {
  struct Case {
    std::string rtf;
    std::string text;
    const char* why;
  } cases[] = {
      {"{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0 ab\\'b7{x}}", "\xEF\x81\xA1\xEF\x81\xA2\xEF\x82\xB7\xEF\x81\xB8",
       "ASCII in a symbol font is its private-use character"},
      {"{\\rtf1{\\fonttbl{\\f0 A\\'3bB;}}x}", "x", "a font name holding ';'"},
      {"{\\rtf1{\\fonttbl{\\f0 A\\u9?B;}}x}", "x", "a font name holding a tab"},
      {"{\\rtf1\\ansicpg1258{\\fonttbl{\\f0 Arial;}}fonttbl{x}y}", "fonttblxy",
       "a Vietnamese code page holds back a last letter until it is flushed"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}a{[\\object{\\*\\objdata 00}}b}", "a[b",
       "an object word not at its group's start is not kept as bytes"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\object{\\fonttbl{\\f1 X;}}{\\colortbl;\\red1;}\\deff1\\ansicpg1251}x}", "x",
       "tables and header words inside an object do not change the document"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Cyr;}}\\'e9\\deff1\\'e9}", "éé",
       "a default font named after the text does not change it"},
      {"{\\rtf1{\\object\\objemb\\*\\objdata 00{\\result{\\pict\\pngblip 01}}}x}", "x",
       "an object whose own group turns to a skipped destination is still kept"},
      {"{\\rtf1\\u0?\\u7?a\\u10?b}", "a\nb", "\\u control characters other than tab and line are dropped"},
      {"{\\rtf1{\\pict\\pngblip5 00}}", "", "a picture word without a number of its own"},
  };
  // Each case is read, written and read again; paragraphs, fonts, colours, pictures, default font
  // and object bytes must match, and PlainText must equal the given text. In the symbol font the
  // letter a (0x61) reads as U+F061, and the \'b7 byte as U+F0B7.
  for (const Case& c : cases) {
    RtfDocument doc = Read(c.rtf);
    EXPECT_EQ(doc.PlainText(), c.text) << c.why;
    std::string written = WriteCoverPage(doc);
    RtfDocument again = Read(written);
    EXPECT_EQ(again.paragraphs, doc.paragraphs) << c.why << "\n" << written;
    EXPECT_EQ(again.fonts, doc.fonts) << c.why;
    EXPECT_EQ(again.colours, doc.colours) << c.why;
    EXPECT_EQ(again.pictures, doc.pictures) << c.why;
    EXPECT_EQ(again.defaultFont, doc.defaultFont) << c.why;
    ASSERT_EQ(again.objects.size(), doc.objects.size()) << c.why;
    for (size_t k = 0; k < doc.objects.size(); ++k) EXPECT_EQ(again.objects[k].raw, doc.objects[k].raw) << c.why;
  }
}

}  // namespace
