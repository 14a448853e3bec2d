// What the editor saves, read by programs nobody here wrote: LibreOffice (headless) and
// pandoc turn the page into HTML, which must hold the same text with the same formats:
// fonts, sizes, colours, bold, italic, underline, alignments, indents, bullets, numbered
// lists and merge fields. And a page that LibreOffice wrote goes through the editor (load,
// save) and reads in LibreOffice as it was.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextEdit>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "coverpage/rtf_reader.h"
#include "coverpage/ui/daskin_application.h"
#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_view.h"
#include "platform/prompter_fake.h"
#include "support/byte_files.h"
#include "support/interop_tools.h"
#include "support/daskin_fixture.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// Each test starts the editor on one page through Start, with the recording prompter installed for
// the whole test, so any box the editor shows is recorded and never waits for an answer.
class DaskinInterop : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetCurrentPrompter(&prompter_); }
  void TearDown() override {
    // The application is destroyed before the previous prompter comes back, so a box shown while
    // the editor shuts down still goes to the recording prompter.
    app_.reset();
    SetCurrentPrompter(previous_);
  }
  void Start(const std::string& page) {
    // The record naming the page in edit mode is written before InitInstance, which is handed the
    // same program folders and starts on the page given as its second argument.
    prog_.WriteRecord(prog_.Record(coverpage::kDaskinModeEdit, page));
    app_ = std::make_unique<CDaskinApp>();
    ASSERT_TRUE(app_->InitInstance({QStringLiteral("Daskin"), QString::fromStdString(page)}, prog_.folders));
  }
  CDaskinFrm* Frame() { return app_->Frame(); }
  CDaskinView* View() { return Frame()->View(); }
  // Commands are reached as a user reaches them, by triggering the frame's action named "ctl" plus
  // the command id, e.g. id 5 is looked up as "ctl5".
  void Click(int id) { Frame()->findChild<QAction*>(QStringLiteral("ctl%1").arg(id))->trigger(); }
  void Type(const QString& text) { TypeInto(View()->Edit(), text); }
  void NewParagraph() { View()->Edit()->textCursor().insertBlock(); }
  // The anchor stays at the start of the block while the cursor moves to its end, so the size and
  // colour calls that follow apply to the whole paragraph.
  void SelectParagraph() {
    QTextCursor c = View()->Edit()->textCursor();
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    View()->Edit()->setTextCursor(c);
  }
  // The title selection is dropped and the cursor goes to the end, so the new paragraph starts
  // after the title rather than replacing it.
  void EndOfText() {
    QTextCursor c = View()->Edit()->textCursor();
    c.movePosition(QTextCursor::End);
    View()->Edit()->setTextCursor(c);
  }

  // The page a user makes with the editor's commands.
  void MakePage() {
    Type(QStringLiteral("FAX COVER"));
    SelectParagraph();
    // 200 is expected to come out as a 20 pt title in LibreOffice's HTML, and 120 below as
    // ordinary 12 pt text.
    View()->SetSelectionFontSize(200);
    View()->SetSelectionColour(QColor(0xC0, 0x1C, 0x28));
    Click(kCmdAlignCenter);
    EndOfText();
    NewParagraph();
    // The size, colour and alignment are set on the empty new paragraph before typing, so its text
    // does not carry on the title's red 20 pt centred format.
    View()->SetSelectionFontSize(120);
    View()->SetSelectionColour(Qt::black);
    Click(kCmdAlignLeft);
    Click(kCmdBold);  // new text starts bold: the first Bold leaves it so, the second removes it
    Click(kCmdBold);
    Type(QStringLiteral("To "));
    Click(kCmdMergeField + 4);  // Whole Name
    Type(QStringLiteral(" plain "));
    Click(kCmdItalic);
    Type(QStringLiteral("leaning"));
    Click(kCmdItalic);
    Type(QStringLiteral(" and "));
    Click(kCmdUnderline);
    Type(QStringLiteral("lined"));
    Click(kCmdUnderline);
    NewParagraph();
    View()->SetSelectionFaceName(QStringLiteral("Courier New"));
    Type(QStringLiteral("typewriter"));
    View()->SetSelectionFaceName(QStringLiteral("Arial"));
    NewParagraph();
    Click(kCmdBullet);
    Type(QStringLiteral("point one"));
    NewParagraph();
    Type(QStringLiteral("point two"));
    NewParagraph();
    Click(kCmdNumbering);
    Type(QStringLiteral("step one"));
    NewParagraph();
    Type(QStringLiteral("step two"));
    NewParagraph();
    Click(kCmdNumbering);
    // After four steps LibreOffice is expected to report this paragraph with a left margin of 1in,
    // aligned right.
    Click(kCmdIndentMore);
    Click(kCmdIndentMore);
    Click(kCmdIndentMore);
    Click(kCmdIndentMore);
    Click(kCmdAlignRight);
    Type(QStringLiteral("right and indented"));
    // Saving last leaves the view unmodified, which the LibreOffice test asserts before reading
    // the file.
    Click(kCmdSave);
  }

  // dir_ is declared before prog_ so that it exists when prog_ is built inside it.
  ScratchDir dir_{"daskinlo"};
  DaskinProgramFolder prog_{dir_ / ""};
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
  std::unique_ptr<CDaskinApp> app_;
};

TEST_F(DaskinInterop, LibreOfficeReadsWhatTheEditorSaves) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
  const std::string page = prog_.Page("made.cvr");
  Start(page);
  MakePage();
  ASSERT_FALSE(View()->IsModified());
  // The saved page is converted from a copy named made.rtf, and the HTML is then read as made.html
  // from the same folder.
  ASSERT_EQ(Shell("cp '" + page + "' '" + (dir_ / "made.rtf") + "'"), 0);
  ASSERT_EQ(Shell(Soffice(dir_) + "--convert-to 'html:HTML (StarWriter)' made.rtf >/dev/null 2>&1"), 0);
  const std::string html = Fold(Slurp(dir_ / "made.html"));
  for (const char* want : {
           "<p align=\"center\"", "<font color=\"#c01c28\">", "font-size: 20pt\"><b>FAX COVER</b>",
           "To [%$%WN] plain </font>", "<i>leaning</i></font>", "> and </font>", "<u>lined</u>",
           "<font face=\"Courier New, serif\">typewriter</font>", "<ul> <li>", "point one", "point two</font></font></p> </ul>",
           "<ol> <li>", "step one", "step two</font></font></p> </ol>",
           "<p align=\"right\" style=\"line-height: 100%; margin-left: 1in", "right and indented"}) {
    // Each fragment only has to appear somewhere in the HTML; a miss prints the whole HTML to show
    // what LibreOffice made of the page.
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
  // Bold was clicked twice before "To", so that text must not be inside a bold tag.
  EXPECT_EQ(html.find("<b>To"), std::string::npos) << "bold was switched off";
}

TEST_F(DaskinInterop, PandocReadsWhatTheEditorSaves) {
  if (!HaveTool("pandoc")) GTEST_SKIP() << "pandoc is not installed (scripts/install-deps.sh)";
  const std::string page = prog_.Page("made.cvr");
  Start(page);
  MakePage();
  const std::string out = dir_ / "made.html";
  // The .cvr file is read directly because -f rtf names the input format explicitly.
  ASSERT_EQ(Shell("pandoc -f rtf -t html -o '" + out + "' '" + page + "'"), 0);
  const std::string html = Fold(Slurp(out));
  // Bullets and list numbers are looked for as literal text before each item, so the list markers
  // must reach pandoc's output.
  for (const char* want : {"<strong>FAX COVER</strong>", "To [%$%WN] plain <em>leaning</em> and <u>lined</u>",
                           "typewriter", "• point one", "• point two", "1. step one", "2. step two",
                           "right and indented"}) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
}

TEST_F(DaskinInterop, APageLibreOfficeWroteGoesThroughTheEditorUnchanged) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh)";
  // The input holds accented letters, the euro sign and curly quotes, so the check below shows
  // they survive both conversions and the editor's load.
  std::ofstream(dir_ / "in.html")
      << "<html><body>\n<p style=\"text-align:center\"><b>Fax Cover</b></p>\n"
      << "<p>Hello <i>italic</i> and <u>under</u> Café € “q”</p>\n<ul><li>one</li><li>two</li></ul>\n"
      << "<ol><li>first</li><li>second</li></ol>\n"
      << "<p style=\"text-align:right; margin-left:1in\"><span style=\"font-size:20pt; font-family:Arial\">Big</span></p>\n"
      << "</body></html>\n";
  ASSERT_EQ(Shell(Soffice(dir_) + "--infilter='HTML (StarWriter)' --convert-to rtf in.html >/dev/null 2>&1"), 0);
  const std::string page = prog_.Page("lo.cvr");
  ASSERT_EQ(Shell("cp '" + (dir_ / "in.rtf") + "' '" + page + "'"), 0);
  Start(page);
  EXPECT_TRUE(View()->Edit()->toPlainText().contains(QStringLiteral("Hello italic and under Café € “q”")));
  // Loading leaves the view unmodified, so the page is marked changed to make the save rewrite it
  // with the editor's own writer.
  View()->SetModified(true);
  Click(kCmdSave);
  ASSERT_EQ(Shell("cp '" + page + "' '" + (dir_ / "again.rtf") + "'"), 0);
  ASSERT_EQ(Shell(Soffice(dir_) + "--convert-to 'html:HTML (StarWriter)' again.rtf >/dev/null 2>&1"), 0);
  const std::string html = Fold(Slurp(dir_ / "again.html"));
  // The page the editor wrote must still show the original alignment, styles, lists, margin and
  // font size when LibreOffice reads it again.
  for (const char* want : {"<p align=\"center\"", "<b>Fax Cover</b>", "<i>italic</i>", "<u>under</u>", "Café € “q”",
                           "<ul>", "one", "two", "<ol>", "first", "second", "<p align=\"right\"",
                           "margin-left: 1in", "font-size: 20pt", "Big"}) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
}

}  // namespace
