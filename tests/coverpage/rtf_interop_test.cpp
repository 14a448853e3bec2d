// Cover pages against RTF that other programs write and read: pandoc, unrtf and
// LibreOffice (headless). Files are made by the tools in the test itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coverpage/rtf_reader.h"
#include "coverpage/rtf_writer.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace coverpage;

namespace {

// system returns 0 only when command -v finds the program on the PATH, so tests can skip instead
// of failing on machines without the tool.
bool HaveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Reads the file in binary mode, so bytes come back with no line-end translation.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Binary mode writes UTF-8 in the string to the file unchanged.
void Spill(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Runs a shell command; its exit status.
int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// Blanks and line ends folded into single blanks, for tools that wrap their output.
std::string Fold(const std::string& s) {
  std::string out;
  bool blank = false;
  // Runs of whitespace become one blank; leading and trailing whitespace vanish because a blank is
  // only added before a following character. Example: "\n a\n\tb \n" gives "a b".
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// The command runs in the scratch folder so --convert-to writes its output there, and HOME and the
// user profile also point inside it so the conversion leaves the real user's settings alone.
std::string Soffice(const ScratchDir& dir) {
  return "cd '" + (dir / "") + "' && HOME='" + (dir / "") + "' soffice -env:UserInstallation=file://" +
         (dir / "profile") + " --headless ";
}

// The page our tests write: every kind of format the editor sets.
RtfDocument OurPage() {
  RtfDocument doc;
  // Font 0 is Arial and font 1 Courier New; colour 0 is automatic and colour 1 red, which the red
  // run below refers to by number.
  doc.fonts = {{0, "fswiss", 0, 2, "Arial"}, {1, "fmodern", 0, 1, "Courier New"}};
  doc.colours = {{true, 0, 0, 0}, {false, 255, 0, 0}};
  // Bullet paragraphs get a hanging indent: wrapped text starts 720 twips in and the first line,
  // where the bullet goes, 360 twips in.
  auto add = [&](ParaAlign a, std::vector<RtfRun> runs, bool bullet = false) {
    RtfParagraph p;
    p.format.align = a;
    p.format.bullet = bullet;
    if (bullet) {
      p.format.leftIndent = 720;
      p.format.firstIndent = -360;
    }
    p.runs = std::move(runs);
    doc.paragraphs.push_back(p);
  };
  // Fields are positional: font, half-point size, then bold, italic, underline and colour; 24
  // half-points is 12 pt and 40 is 20 pt.
  CharFormat n{0, 24}, b{0, 24, true}, i{0, 24, false, true}, u{0, 24, false, false, true}, big{0, 40, true},
      red{1, 24, false, false, false, 1};
  add(ParaAlign::Center, {{big, "FAX COVER"}});
  add(ParaAlign::Left, {{n, "Plain "}, {b, "bold"}, {n, " and "}, {i, "italic"}, {n, " and "}, {u, "under"},
                        {n, " Café € “q” 中文"}});
  add(ParaAlign::Left, {{n, "first item"}}, true);
  add(ParaAlign::Right, {{red, "right red courier"}});
  return doc;
}

// The run of a paragraph whose text is exactly text, or null.
const RtfRun* FindRun(const RtfDocument& doc, const std::string& text) {
  for (const auto& p : doc.paragraphs) {
    for (const auto& r : p.runs) {
      if (r.text == text) return &r;
    }
  }
  return nullptr;
}

// The paragraph whose text contains needle, or null.
const RtfParagraph* FindParagraph(const RtfDocument& doc, const std::string& needle) {
  for (const auto& p : doc.paragraphs) {
    std::string t;
    for (const auto& r : p.runs) t += r.text;
    if (t.find(needle) != std::string::npos) return &p;
  }
  return nullptr;
}

TEST(RtfInterop, PandocWritesWeRead) {
  if (!HaveTool("pandoc")) GTEST_SKIP() << "pandoc is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtfpandoc");
  // The backslash at a line end in the markdown is a hard line break, expected as a newline inside
  // the paragraph's text.
  Spill(dir / "in.md",
        "# Title\n\nHello **bold** and *it* and [u]{.underline}\n\n- one\n- two\n\nCafé € “q” 中文 \\\n"
        "next\n");
  // -s makes pandoc write a whole document, header and font table included, which the font check
  // at the end needs.
  ASSERT_EQ(Shell("pandoc -s -f markdown -t rtf -o '" + (dir / "out.rtf") + "' '" + (dir / "in.md") + "'"), 0);
  RtfDocument doc;
  ASSERT_EQ(ReadCoverPageFile(dir / "out.rtf", &doc), RtfReadError::None);
  // Pandoc's level-1 heading is expected as bold 18 pt, that is 36 half-points.
  const RtfRun* title = FindRun(doc, "Title");
  ASSERT_NE(title, nullptr) << doc.PlainText();
  EXPECT_TRUE(title->format.bold);
  EXPECT_EQ(title->format.halfPoints, 36);
  const RtfRun* bold = FindRun(doc, "bold");
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(bold->format.bold);
  EXPECT_FALSE(bold->format.italic);
  const RtfRun* it = FindRun(doc, "it");
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->format.italic);
  const RtfRun* u = FindRun(doc, "u");
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(u->format.underline);
  const RtfParagraph* item = FindParagraph(doc, "one");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->format.leftIndent, 360);
  EXPECT_EQ(item->format.firstIndent, -360);
  std::string text = doc.PlainText();
  // The bullet and tab pandoc writes are expected in the page text itself.
  EXPECT_NE(text.find("•\tone"), std::string::npos) << text;
  EXPECT_NE(text.find("Café € “q” 中文\nnext"), std::string::npos) << text;
  ASSERT_FALSE(doc.fonts.empty());
  EXPECT_EQ(doc.fonts[0].name, "Helvetica");
}

// Our page goes through pandoc to HTML; after Fold, each fragment shows a format or character
// range that survived.
TEST(RtfInterop, PandocReadsWhatWeWrite) {
  if (!HaveTool("pandoc")) GTEST_SKIP() << "pandoc is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtfpandoc");
  ASSERT_EQ(WriteCoverPageFile(dir / "ours.rtf", OurPage()), RtfWriteError::None);
  ASSERT_EQ(Shell("pandoc -f rtf -t html -o '" + (dir / "out.html") + "' '" + (dir / "ours.rtf") + "'"), 0);
  std::string html = Fold(Slurp(dir / "out.html"));
  for (const char* want : {"<strong>FAX COVER</strong>", "Plain <strong>bold</strong> and <em>italic</em> and "
                           "<u>under</u> Café € “q” 中文", "• first item", "right red courier"}) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
}

// The fragments are unrtf's own HTML: named entities for é, € and the curly quotes, numeric
// references for the CJK characters, and font, size, colour and alignment tags; stderr is dropped
// so warnings stay out of the compared file.
TEST(RtfInterop, UnrtfReadsWhatWeWrite) {
  if (!HaveTool("unrtf")) GTEST_SKIP() << "unrtf is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtfunrtf");
  ASSERT_EQ(WriteCoverPageFile(dir / "ours.rtf", OurPage()), RtfWriteError::None);
  ASSERT_EQ(Shell("unrtf --html '" + (dir / "ours.rtf") + "' > '" + (dir / "out.html") + "' 2>/dev/null"), 0);
  std::string html = Fold(Slurp(dir / "out.html"));
  for (const char* want :
       {"<font face=\"Arial\"><span style=\"font-size:20pt\"><b><center>FAX COVER</b>",
        "Plain <b>bold</b> and <i>italic</i> and <u>under</u> Caf&eacute; &euro; &ldquo;q&rdquo; &#20013;&#25991;",
        "&bull;", "first item", "<font face=\"Courier New\"><font color=\"#ff0000\"><div align=\"right\"> right red courier"}) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
}

TEST(RtfInterop, LibreOfficeWritesWeRead) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtflo");
  Spill(dir / "in.html",
        "<html><body>\n<p style=\"text-align:center\"><b>Fax Cover</b></p>\n"
        "<p>Hello <i>italic</i> and <u>under</u> Café € “q”</p>\n<ul><li>one</li><li>two</li></ul>\n"
        "<p style=\"text-align:right; margin-left:1in\"><span style=\"font-size:20pt; font-family:Arial\">Big</span></p>\n"
        "</body></html>\n");
  // --infilter forces the HTML import filter; the output is named in.rtf after the input and lands
  // in the folder Soffice changes to.
  ASSERT_EQ(Shell(Soffice(dir) + "--infilter='HTML (StarWriter)' --convert-to rtf in.html >/dev/null 2>&1"), 0);
  RtfDocument doc;
  ASSERT_EQ(ReadCoverPageFile(dir / "in.rtf", &doc), RtfReadError::None);
  const RtfParagraph* title = FindParagraph(doc, "Fax Cover");
  ASSERT_NE(title, nullptr) << doc.PlainText();
  EXPECT_EQ(title->format.align, ParaAlign::Center);
  // Dereferenced unchecked because FindParagraph has already found a paragraph holding the title
  // text.
  EXPECT_TRUE(FindRun(doc, "Fax Cover")->format.bold);
  const RtfRun* it = FindRun(doc, "italic");
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->format.italic);
  EXPECT_FALSE(it->format.bold);
  const RtfRun* u = FindRun(doc, "under");
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(u->format.underline);
  EXPECT_NE(doc.PlainText().find("Hello italic and under Café € “q”"), std::string::npos) << doc.PlainText();
  for (const char* item : {"one", "two"}) {
    const RtfParagraph* p = FindParagraph(doc, item);
    ASSERT_NE(p, nullptr) << item;
    EXPECT_TRUE(p->format.bullet) << item;
    EXPECT_GT(p->format.leftIndent, 0) << item;
    EXPECT_EQ(p->runs.back().text, item) << "the list's own bullet text is not page text";
  }
  EXPECT_FALSE(title->format.bullet);
  const RtfParagraph* big = FindParagraph(doc, "Big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->format.align, ParaAlign::Right);
  // margin-left:1in is 1440 twips.
  EXPECT_EQ(big->format.leftIndent, 1440);
  const RtfRun* bigRun = FindRun(doc, "Big");
  ASSERT_NE(bigRun, nullptr);
  // 20 pt is 40 half-points.
  EXPECT_EQ(bigRun->format.halfPoints, 40);
  // The run names its font by number, and FindFont looks that number up in the font table, giving
  // null when no entry matches.
  const RtfFont* font = doc.FindFont(bigRun->format.font);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->name, "Arial");
}

TEST(RtfInterop, LibreOfficeReadsWhatWeWrite) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
  ScratchDir dir("rtflo");
  ASSERT_EQ(WriteCoverPageFile(dir / "ours.rtf", OurPage()), RtfWriteError::None);
  // The output is named ours.html after the input and lands in the scratch folder.
  ASSERT_EQ(Shell(Soffice(dir) + "--convert-to 'html:HTML (StarWriter)' ours.rtf >/dev/null 2>&1"), 0);
  std::string html = Fold(Slurp(dir / "ours.html"));
  for (const char* want :
       {"<p align=\"center\"", "font-size: 20pt\"><b>FAX COVER</b>", "<b>bold</b>", "<i>italic</i>",
        "<u>under</u>", "Café € “q”", "中文", "<li><p", "first item</font></p> </ul>", "<p align=\"right\"",
        "<font color=\"#ff0000\"><font face=\"Courier New", "right red courier"}) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
}

}  // namespace
