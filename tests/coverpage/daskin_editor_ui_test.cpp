// The cover page editor as brel uses it: the test plays brel's side of the hand-over (it
// writes DaskinStruc.tmp with the record codec and starts the editor on a page), drives
// the window headless by control id, and reads the record and the page back: the saved
// flag, the path, every other byte as brel wrote it, and the page's text and formats
// through our own reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QClipboard>
#include <QMimeData>
#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <fstream>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <array>
#include <optional>
#include <filesystem>

#include "coverpage/daskin_app.h"
#include "coverpage/rtf_reader.h"
#include "coverpage/rtf_writer.h"
#include "coverpage/ui/daskin_application.h"
#include "coverpage/ui/daskin_dialogs.h"
#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_view.h"
#include "platform/prompter_fake.h"
#include "platform/ui/port_dialog.h"
#include "support/byte_files.h"
#include "support/daskin_fixture.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// Encodes a record into a fixed-size array with the same codec that writes DaskinStruc.tmp, so a
// record read back can be compared byte for byte with the one Start wrote.
std::array<uint8_t, coverpage::kDaskinRecordSize> Bytes(const coverpage::DaskinStrucRecord& rec) {
  std::array<uint8_t, coverpage::kDaskinRecordSize> b{};
  coverpage::EncodeDaskinRecord(rec, b);
  return b;
}

// A read error is reported as a non-fatal failure naming the path, but the document is still
// returned, so the caller's checks on it still run and show what was read.
coverpage::RtfDocument ReadPage(const std::string& path) {
  coverpage::RtfDocument doc;
  EXPECT_EQ(coverpage::ReadCoverPageFile(path, &doc), coverpage::RtfReadError::None) << path;
  return doc;
}

// Only a run whose whole text equals the string matches, and the first such run in paragraph order
// wins; a text split over two runs is not found (with "Hello" and " World" as runs, "Hello World"
// gives null).
const coverpage::RtfRun* FindRun(const coverpage::RtfDocument& doc, const std::string& text) {
  for (const auto& p : doc.paragraphs) {
    for (const auto& r : p.runs) {
      if (r.text == text) return &r;
    }
  }
  return nullptr;
}

// Joins each paragraph's run texts before searching, so unlike FindRun it finds a needle spread
// over several runs or sitting inside a longer run; the first paragraph containing it is returned,
// or null.
const coverpage::RtfParagraph* FindParagraph(const coverpage::RtfDocument& doc, const std::string& needle) {
  for (const auto& p : doc.paragraphs) {
    std::string t;
    for (const auto& r : p.runs) t += r.text;
    if (t.find(needle) != std::string::npos) return &p;
  }
  return nullptr;
}

// Each test gets a fresh scratch program folder, and a RecordingPrompter is current, so every
// message the editor would show is recorded instead. TearDown destroys the application before
// restoring the previous prompter, so anything reported while the editor shuts down still lands in
// the recorder.
class DaskinEditor : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetCurrentPrompter(&prompter_); }
  void TearDown() override {
    app_.reset();
    SetCurrentPrompter(previous_);
  }

  // brel starts the editor: the record, then the program with the page as argument.
  bool Start(const coverpage::DaskinStrucRecord& rec, const std::string& argument) {
    // The record must be on disk before InitInstance runs, because the editor reads it at start;
    // written_ keeps brel's exact bytes for the later comparisons.
    prog_.WriteRecord(rec);
    written_ = Bytes(rec);
    app_ = std::make_unique<CDaskinApp>();
    // The first argument is the program name; the page is appended only when non-empty. The result
    // is InitInstance's, which is false when the program ends at once, as in print mode without a
    // page.
    QStringList args{QStringLiteral("Daskin")};
    if (!argument.empty()) args << QString::fromStdString(argument);
    return app_->InitInstance(args, prog_.folders);
  }
  CDaskinFrm* Frame() { return app_->Frame(); }
  CDaskinView* View() { return Frame()->View(); }
  QTextEdit* Page() { return FindCtl<QTextEdit>(Frame(), CDaskinView::IDC_PAGE); }
  // A command as the user gives it: its menu item or button, found by id.
  void Click(int id) {
    // Commands are actions named "ctl" plus their id. The asserts make a missing or disabled
    // command fail loudly instead of doing nothing; being fatal inside a void helper, they end
    // only this helper, not the calling test.
    auto* action = Frame()->findChild<QAction*>(QStringLiteral("ctl%1").arg(id));
    ASSERT_NE(action, nullptr) << id;
    ASSERT_TRUE(action->isEnabled()) << id;
    action->trigger();
  }
  void Type(const QString& text) {
    // Focus goes to the page first so the typed keys reach it and not another widget.
    Page()->setFocus();
    TypeInto(Page(), text);
  }
  void SelectAll() { Click(kIdEditSelectAll); }
  void MoveToEnd() {
    // After loading, the cursor sits at the start of the page, so without this move typed text
    // goes in front of the loaded text.
    QTextCursor c = Page()->textCursor();
    c.movePosition(QTextCursor::End);
    Page()->setTextCursor(c);
  }
  void Close() {
    Frame()->close();
    // Processing events lets the close run to its end, including the save and the record
    // write-back, before the test reads the files.
    QCoreApplication::processEvents();
  }
  // The record file still holds brel's bytes except the saved flag and the path.
  void ExpectOnlyFlagAndPathChanged(const coverpage::DaskinStrucRecord& back) {
    // Every byte outside two ranges must equal what Start wrote: the saved flag, from kSavedFlag
    // up to kMode, and the path, from kCoverPagePath up to kProgramFolder. The first differing
    // byte stops the check and names its index.
    const auto now = Bytes(back);
    for (size_t i = 0; i < now.size(); ++i) {
      const bool flag = i >= coverpage::daskin_offset::kSavedFlag && i < coverpage::daskin_offset::kMode;
      const bool path = i >= coverpage::daskin_offset::kCoverPagePath && i < coverpage::daskin_offset::kProgramFolder;
      if (!flag && !path) {
        ASSERT_EQ(now[i], written_[i]) << "byte " << i << " is brel's";
      }
    }
  }

  ScratchDir dir_{"daskin"};
  // The program folder is built inside the scratch directory; dir_ / "" gives that directory's
  // path ending in a separator.
  DaskinProgramFolder prog_{dir_ / ""};
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
  std::unique_ptr<CDaskinApp> app_;
  // Stays all zero until Start records what it wrote.
  std::array<uint8_t, coverpage::kDaskinRecordSize> written_{};
};

TEST_F(DaskinEditor, EditsSavesAndHandsTheRecordBack) {
  const std::string page = prog_.Page("cover.cvr");
  coverpage::RtfDocument doc;
  ASSERT_EQ(coverpage::ReadCoverPage("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs24 Hello}", &doc),
            coverpage::RtfReadError::None);
  ASSERT_EQ(coverpage::WriteCoverPageFile(page, doc), coverpage::RtfWriteError::None);
  // Edit mode with the page both in the record and on the command line.
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  ASSERT_TRUE(Frame()->isVisible()) << "edit mode shows its window";
  EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("cover.cvr - Tarvix Cover Page Editor"));
  EXPECT_EQ(Page()->toPlainText(), QStringLiteral("Hello"));

  MoveToEnd();
  Click(kCmdBold);  // the next-state flag starts at 1: bold on for what follows
  Type(QStringLiteral(" World"));
  Click(kCmdAlignCenter);
  EXPECT_TRUE(Frame()->Action(kCmdAlignCenter)->isChecked());
  EXPECT_TRUE(Frame()->Action(kCmdBold)->isChecked());
  Click(kCmdSave);
  EXPECT_FALSE(View()->IsModified());
  Close();
  // gtest streams the message only on failure, so Requests()[0] is read only when the list is not
  // empty.
  EXPECT_TRUE(prompter_.Requests().empty()) << prompter_.Requests()[0].text;

  const coverpage::DaskinStrucRecord back = prog_.ReadRecord();
  EXPECT_EQ(back.savedFlag, 1);
  EXPECT_EQ(back.CoverPagePath(), page);
  ExpectOnlyFlagAndPathChanged(back);
  const coverpage::RtfDocument saved = ReadPage(page);
  EXPECT_EQ(saved.PlainText(), "Hello World");
  ASSERT_NE(FindRun(saved, "Hello"), nullptr);
  EXPECT_FALSE(FindRun(saved, "Hello")->format.bold);
  // On failure the whole saved document is printed as RTF, to show how the text was split into
  // runs.
  ASSERT_NE(FindRun(saved, " World"), nullptr) << WriteCoverPage(saved);
  EXPECT_TRUE(FindRun(saved, " World")->format.bold);
  EXPECT_EQ(saved.paragraphs[0].format.align, coverpage::ParaAlign::Center);
}

TEST_F(DaskinEditor, ClosingSavesAModifiedPageWithoutAQuestion) {
  const std::string page = prog_.Page("sample.cvr");
  // A page holding only CR LF; the editor must still load it and, after typing, save real RTF.
  WriteAll(page, {'\r', '\n'});  // the sample cover page: only a line end
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("Typed"));
  ASSERT_TRUE(View()->IsModified());
  Close();
  EXPECT_TRUE(prompter_.Requests().empty());
  EXPECT_EQ(prog_.ReadRecord().savedFlag, 1);
  const coverpage::RtfDocument saved = ReadPage(page);
  EXPECT_FALSE(saved.plainText) << "saved as RTF";
  // The trailing "\n" comes from the file's line end, which made a second, empty paragraph after
  // the typed text.
  EXPECT_EQ(saved.PlainText(), "Typed\n");
  const coverpage::RtfRun* typed = FindRun(saved, "Typed");
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->format.bold) << "new text is Arial 12 point bold";
  // 24 half points is 12 points.
  EXPECT_EQ(typed->format.halfPoints, 24);
  ASSERT_NE(saved.FindFont(typed->format.font), nullptr);
  EXPECT_EQ(saved.FindFont(typed->format.font)->name, "Arial");
}

TEST_F(DaskinEditor, StartsAsBrelAsksForEachMode) {
  // Each case gives a mode, whether the page exists, and what must follow. Modes 0, 1 and 2 cover
  // edit, print and neither.
  struct Case {
    int32_t mode;
    bool pageExists;
    bool starts;
    bool visible;
    bool toolbar;
    bool recordWritten;
    const char* why;
  } cases[] = {
      {0, true, true, true, true, true, "edit mode: window, toolbar, record back"},
      {0, false, true, true, true, true, "edit mode without the page: an empty page"},
      {2, true, true, true, true, false, "neither mode: window and toolbar, but no record back"},
      {1, false, false, false, false, false, "print mode without a page: ends at once, record untouched"},
  };
  for (const Case& c : cases) {
    // The same path is used in every case and removed first, so a case without a page really
    // starts with no file.
    const std::string page = prog_.Page("m.cvr");
    std::filesystem::remove(page);
    if (c.pageExists) WriteAll(page, {'x'});
    coverpage::DaskinStrucRecord rec = prog_.Record(c.mode, page);
    EXPECT_EQ(Start(rec, page), c.starts) << c.why;
    if (c.starts) {
      EXPECT_EQ(Frame()->isVisible(), c.visible) << c.why;
      // The toolbar is looked up by its frame id, like the other controls.
      auto* bar = Frame()->findChild<QToolBar*>(QStringLiteral("ctl%1").arg(CDaskinFrm::AFX_IDW_TOOLBAR));
      EXPECT_EQ(bar != nullptr, c.toolbar) << c.why;
      // Change the record file behind the editor's back: only a write-back restores it.
      rec.savedFlag = 77;
      prog_.WriteRecord(rec);
      Close();
      // When the editor writes the record back on close, 77 is overwritten; when it does not, the
      // 77 written after start survives.
      EXPECT_EQ(prog_.ReadRecord().savedFlag == 77, !c.recordWritten) << c.why;
    } else {
      // When the start fails, the file must still hold exactly what Start wrote.
      EXPECT_EQ(Bytes(prog_.ReadRecord()), written_) << c.why;
    }
    // Each case ends its application so the next Start builds a new one; TearDown's reset then
    // finds nothing left.
    app_.reset();
  }
}

TEST_F(DaskinEditor, TheCommandLineFileWinsOverTheRecordsPath) {
  const std::string inRecord = prog_.Page("record.cvr");
  const std::string onCommandLine = prog_.Page("argument.cvr");
  WriteAll(inRecord, {'r'});
  WriteAll(onCommandLine, {'a'});
  // The record names one page and the command line another; the editor must open the command
  // line's file.
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, inRecord), onCommandLine));
  EXPECT_EQ(Page()->toPlainText(), QStringLiteral("a"));
  Close();
  const coverpage::DaskinStrucRecord back = prog_.ReadRecord();
  EXPECT_EQ(back.CoverPagePath(), onCommandLine) << "the opened file's path replaces the record's";
  // The path is written back even though the flag stays 0, so closing without saving still hands
  // the opened path to brel.
  EXPECT_EQ(back.savedFlag, 0) << "nothing was saved";
}

TEST_F(DaskinEditor, AFailedSaveStillSetsTheSavedFlagAndKeepsThePath) {
  const std::string page = prog_.Page("kept.cvr");
  WriteAll(page, {'k'});
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("more"));
  const std::string nowhere = prog_.root + "/no-such-folder/x.cvr";
  // The save hook answers with a path inside a folder that does not exist, so Save As fails
  // without any dialog.
  Frame()->chooseToSave = [&]() -> std::optional<std::string> { return nowhere; };
  Click(kCmdSaveAs);
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text, "Failed to save document.");
  // The flag reads 1 even though the save failed, because the editor sets it before trying.
  EXPECT_EQ(Frame()->Session()->Record().savedFlag, 1) << "the flag is set before the save";
  EXPECT_EQ(Frame()->Session()->Record().CoverPagePath(), page);
  EXPECT_TRUE(View()->IsModified());
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  // Closing saves in place and the page keeps its path.
  Close();
  // "more" was typed before the original "k", so the close saved the edited page over its first
  // path.
  EXPECT_EQ(ReadPage(page).PlainText(), "morek") << "typed at the start, where the cursor is after loading";
  EXPECT_EQ(prog_.ReadRecord().CoverPagePath(), page);
}

TEST_F(DaskinEditor, NewPageIsSavedThroughTheSaveDialogAndCancelSavesNothing) {
  const std::string page = prog_.Page("first.cvr");
  WriteAll(page, {'a'});
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Click(kCmdNew);
  // New may clear the page through queued events, so events are pumped until it is empty.
  PumpUntil([&] { return Page()->toPlainText().isEmpty(); });
  EXPECT_TRUE(Frame()->Session()->Untitled());
  Type(QStringLiteral("Fresh"));

  // Save on an untitled page asks for a name; cancelled: nothing written, flag unchanged.
  WhenModal([](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Save Cover Page File"));
    d->reject();
  }, "QFileDialog");
  Click(kCmdSave);
  EXPECT_EQ(Frame()->Session()->Record().savedFlag, 0);
  EXPECT_TRUE(View()->IsModified());

  const std::string other = prog_.Page("second.cvr");
  WhenModal([&](QDialog* d) {
    auto* dlg = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->nameFilters(), QStringList{QStringLiteral("Cover Page File (*.cvr)")});
    EXPECT_EQ(dlg->directory().absolutePath().toStdString(), prog_.folders.messages);
    // Only "second" is typed, with no extension; the check after the save shows the editor adding
    // ".cvr".
    dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("second"));
    // accept is invoked through the meta-object system, as the dialog's own OK button would call
    // it.
    QMetaObject::invokeMethod(dlg, "accept");
  }, "QFileDialog");
  Click(kCmdSave);
  EXPECT_FALSE(Frame()->Session()->Untitled());
  EXPECT_EQ(Frame()->Session()->Record().CoverPagePath(), other) << "the default extension is cvr";
  EXPECT_EQ(ReadPage(other).PlainText(), "Fresh");
  EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("second.cvr - Tarvix Cover Page Editor"));
  Close();
  const coverpage::DaskinStrucRecord back = prog_.ReadRecord();
  EXPECT_EQ(back.savedFlag, 1);
  EXPECT_EQ(back.CoverPagePath(), other);
  ExpectOnlyFlagAndPathChanged(back);
}

TEST_F(DaskinEditor, NewOnAModifiedPageAsksWhenTheSaveDialogIsCancelled) {
  const std::string page = prog_.Page("first.cvr");
  WriteAll(page, {'a'});
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("changed "));
  // Order matters: Cancel leaves the page modified, so the No case that follows still gets the
  // question.
  struct Case {
    int answer;
    bool newPage;
    const char* why;
  } cases[] = {
      {kPromptCancel, false, "Cancel keeps the page as it is"},
      {kPromptNo, true, "No drops the changes and starts the new page"},
  };
  for (const Case& c : cases) {
    prompter_.Clear();
    prompter_.Script({c.answer});
    // Each round the Save dialog offered by New is cancelled, and only then is the scripted answer
    // given to the question.
    WhenModal([](QDialog* d) { d->reject(); }, "QFileDialog");  // the Save dialog, cancelled
    Click(kCmdNew);
    // Waits up to 5000 ms for the question, then pumps 50 ms more with a condition that never
    // holds, so a second, unwanted question would show in the count.
    PumpUntil([&] { return !prompter_.Requests().empty(); }, 5000);
    PumpUntil([] { return false; }, 50);
    ASSERT_EQ(prompter_.Requests().size(), 1u) << c.why;
    EXPECT_EQ(prompter_.Requests()[0].text, "Save changes to first.cvr?") << c.why;
    EXPECT_EQ(Page()->toPlainText().isEmpty(), c.newPage) << c.why;
  }
  // The No in the last case started a new, untitled page.
  EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Untitled - Tarvix Cover Page Editor"));
  EXPECT_EQ(ReadAll(page), (std::vector<uint8_t>{'a'})) << "nothing was saved";
  EXPECT_EQ(Frame()->Session()->Record().savedFlag, 0);
}

TEST_F(DaskinEditor, FontDialogAppliesItsChoiceAndSetsTheNextStateFlags) {
  const std::string page = prog_.Page("font.cvr");
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("word"));
  // The family, weight and italic the dialog is asked for; fonts installed on the machine decide
  // what it actually picks.
  struct Case {
    const char* family;
    QFont::Weight weight;
    bool italic;
    const char* why;
  } cases[] = {
      {"DejaVu Serif", QFont::Bold, true, "weight 700 is bold; the next Bold removes it"},
      {"Lato", QFont::ExtraBold, false, "a weight above bold (800, or 900 where that is the nearest installed) is applied as not bold"},
  };
  for (const Case& c : cases) {
    SelectAll();
    QFont chosen;
    WhenModal([&](QDialog* d) {
      auto* dlg = qobject_cast<QFontDialog*>(d);
      ASSERT_NE(dlg, nullptr);
      QFont f(QString::fromLatin1(c.family));
      f.setPointSize(18);
      f.setWeight(c.weight);
      f.setItalic(c.italic);
      dlg->setCurrentFont(f);
      // The expectations use this matched font, not the requested one, because a requested weight
      // may come back as the nearest installed weight.
      chosen = dlg->currentFont();  // as the dialog matched it to the installed styles
      QMetaObject::invokeMethod(dlg, "accept");
    }, "QFontDialog");
    Click(kCmdFont);
    SelectAll();
    // Only a weight of exactly 700 counts as bold, so 800 or 900 must be applied as not bold.
    const bool bold = chosen.weight() == QFont::Bold;
    // The matched weight per family goes into the test report, to show which weight a machine's
    // fonts gave.
    RecordProperty(c.family, chosen.weight());
    EXPECT_EQ(View()->IsSelectionBold(), bold) << c.why << " (weight " << chosen.weight() << ")";
    EXPECT_EQ(View()->IsSelectionItalic(), chosen.italic()) << c.why;
    EXPECT_EQ(View()->NextBold(), bold ? 0 : 1) << c.why << ": the flag is the opposite of what was applied";
    EXPECT_EQ(View()->NextItalic(), chosen.italic() ? 0 : 1) << c.why;
    // 18 points, which the saved file holds as 36 half points.
    EXPECT_EQ(View()->SelectionFormat().fontPointSize(), 18.0) << c.why;
  }
  Click(kCmdSave);
  const coverpage::RtfDocument saved = ReadPage(page);
  const coverpage::RtfRun* word = FindRun(saved, "word");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->format.halfPoints, 36);
}

TEST_F(DaskinEditor, ParagraphAndReplaceDialogsWorkByControlId) {
  const std::string page = prog_.Page("dlg.cvr");
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("cat and cat"));
  WhenModal([](QDialog* d) {
    // The spin boxes are in inches and the file uses twips, 1440 to the inch: 1.0 gives 1440,
    // -0.25 gives -360 and 0.5 gives 720, as checked after the save.
    FindCtl<QDoubleSpinBox>(d, CParagraphDlg::IDC_LEFT)->setValue(1.0);
    FindCtl<QDoubleSpinBox>(d, CParagraphDlg::IDC_FIRST)->setValue(-0.25);
    FindCtl<QDoubleSpinBox>(d, CParagraphDlg::IDC_AFTER)->setValue(0.5);
    // Index 3 of the alignment box comes back as Justify.
    FindCtl<QComboBox>(d, CParagraphDlg::IDC_ALIGN)->setCurrentIndex(3);
    FindCtl<QPushButton>(d, CParagraphDlg::IDOK)->click();
  }, "tarvix::CParagraphDlg");
  Click(kCmdParagraph);
  Click(kIdEditReplace);
  // Replace opens a modeless dialog, so it is found as a child of the frame and driven while it
  // stays open.
  auto* find = Frame()->findChild<CFindReplaceDlg*>();
  ASSERT_NE(find, nullptr);
  ASSERT_TRUE(find->isVisible());
  FindCtl<QLineEdit>(find, CFindReplaceDlg::IDC_FIND_WHAT)->setText(QStringLiteral("cat"));
  FindCtl<QLineEdit>(find, CFindReplaceDlg::IDC_REPLACE_WITH)->setText(QStringLiteral("dog"));
  FindCtl<QPushButton>(find, CFindReplaceDlg::IDC_REPLACE_ALL)->click();
  EXPECT_EQ(Page()->toPlainText(), QStringLiteral("dog and dog"));
  FindCtl<QLineEdit>(find, CFindReplaceDlg::IDC_FIND_WHAT)->setText(QStringLiteral("bird"));
  // A search with no match reports through the prompter, giving exactly one request.
  FindCtl<QPushButton>(find, CFindReplaceDlg::IDC_FIND_NEXT)->click();
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text, "Cannot find the string 'bird'.");
  Click(kCmdSave);
  const coverpage::RtfDocument saved = ReadPage(page);
  ASSERT_EQ(saved.paragraphs.size(), 1u);
  const coverpage::ParaFormat& f = saved.paragraphs[0].format;
  EXPECT_EQ(f.leftIndent, 1440);
  EXPECT_EQ(f.firstIndent, -360);
  EXPECT_EQ(f.spaceAfter, 720);
  EXPECT_EQ(f.align, coverpage::ParaAlign::Justify);
  EXPECT_EQ(saved.PlainText(), "dog and dog");
}

TEST_F(DaskinEditor, FormattingCommandsReachTheFile) {
  const std::string page = prog_.Page("fmt.cvr");
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("Title"));
  SelectAll();
  // The value 200 comes back in the file as 40 half points, that is 20 points.
  View()->SetSelectionFontSize(200);
  View()->SetSelectionFaceName(QStringLiteral("Times New Roman"));
  View()->SetSelectionColour(QColor(0xC0, 0x1C, 0x28));
  Click(kCmdUnderline);
  Click(kCmdAlignRight);
  MoveToEnd();
  // insertBlock on the cursor copy returned by textCursor still edits the document at the cursor's
  // place, starting a new paragraph after "Title".
  Page()->textCursor().insertBlock();
  Click(kCmdAlignLeft);
  Click(kCmdUnderline);  // the flag flipped: underline off for what follows
  View()->SetSelectionColour(Qt::black);
  Type(QStringLiteral("one"));
  Click(kCmdBullet);
  Page()->textCursor().insertBlock();
  Type(QStringLiteral("two"));
  Page()->textCursor().insertBlock();
  Click(kCmdBullet);
  Click(kCmdNumbering);
  Type(QStringLiteral("first"));
  Page()->textCursor().insertBlock();
  Type(QStringLiteral("second"));
  Page()->textCursor().insertBlock();
  Click(kCmdNumbering);
  Click(kCmdIndentMore);
  Click(kCmdIndentMore);
  Click(kCmdMergeField);  // First Name
  Click(kCmdSave);

  const coverpage::RtfDocument saved = ReadPage(page);
  const coverpage::RtfRun* title = FindRun(saved, "Title");
  ASSERT_NE(title, nullptr) << WriteCoverPage(saved);
  EXPECT_EQ(title->format.halfPoints, 40);
  EXPECT_TRUE(title->format.underline);
  // Bold was never switched off, so the heading keeps the bold of new text.
  EXPECT_TRUE(title->format.bold) << "the page's text starts bold";
  ASSERT_NE(saved.FindFont(title->format.font), nullptr);
  EXPECT_EQ(saved.FindFont(title->format.font)->name, "Times New Roman");
  ASSERT_GT(title->format.colour, 0);
  // Index 0 of the colour table is the default colour, so the heading's colour must be a real
  // entry with index above 0.
  EXPECT_EQ(saved.colours[title->format.colour], (coverpage::RtfColour{false, 0xC0, 0x1C, 0x28}));
  EXPECT_EQ(FindParagraph(saved, "Title")->format.align, coverpage::ParaAlign::Right);
  for (const char* item : {"one", "two"}) {
    const coverpage::RtfParagraph* p = FindParagraph(saved, item);
    ASSERT_NE(p, nullptr) << item;
    EXPECT_TRUE(p->format.bullet) << item;
    EXPECT_EQ(p->format.firstIndent, -4) << "bullets on a paragraph without a hanging indent: 4 twips";
    EXPECT_EQ(p->format.leftIndent, 4) << item;
    EXPECT_FALSE(FindRun(saved, item)->format.underline) << item;
  }
  for (const char* item : {"first", "second"}) {
    const coverpage::RtfParagraph* p = FindParagraph(saved, item);
    ASSERT_NE(p, nullptr) << item;
    EXPECT_FALSE(p->format.bullet) << item;
    EXPECT_EQ(p->format.numbering, coverpage::NumberStyle::Decimal) << item;
  }
  const std::string rtf = WriteCoverPage(saved);
  // Numbers are only written in the RTF's pntext groups, so the writer's output is searched for
  // the second item's "2.".
  EXPECT_NE(rtf.find("{\\pntext 2.\\tab}"), std::string::npos) << "the second item is numbered 2";
  // The field is inserted as plain text, so it is found as text of the last paragraph.
  const coverpage::RtfParagraph* last = FindParagraph(saved, "[%$%FN]");
  ASSERT_NE(last, nullptr) << "the merge field is text of the page";
  EXPECT_EQ(last->format.leftIndent, 720) << "two quarter-inch steps";
  EXPECT_EQ(last->format.numbering, coverpage::NumberStyle::None);
}

TEST_F(DaskinEditor, BoldFlagsAndTheOvrPaneFollowTheirRules) {
  const std::string page = prog_.Page("b.cvr");
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Type(QStringLiteral("bold"));  // new text is bold
  SelectAll();
  ASSERT_TRUE(View()->IsSelectionBold());
  Click(kCmdBold);
  // The next-state flag starts at 1, and applying bold to text already bold changes nothing
  // visible.
  EXPECT_TRUE(View()->IsSelectionBold()) << "the first Bold on bold text leaves it bold";
  Click(kCmdBold);
  EXPECT_FALSE(View()->IsSelectionBold()) << "the second removes it";
  EXPECT_FALSE(Frame()->Action(kCmdBold)->isChecked()) << "the check mark shows the real state";

  EXPECT_EQ(Frame()->PaneText(CDaskinFrm::ID_INDICATOR_OVR), QString()) << "typing starts in insert mode";
  // Release events, not presses, are sent to the page; events are then processed so the pane is
  // updated before it is read.
  auto release = [&](int key) {
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(Page(), &e);
    QCoreApplication::processEvents();
  };
  release(Qt::Key_Insert);
  EXPECT_EQ(Frame()->PaneText(CDaskinFrm::ID_INDICATOR_OVR), QStringLiteral("OVR"));
  EXPECT_TRUE(Page()->overwriteMode());
  release(Qt::Key_A);
  EXPECT_EQ(Frame()->PaneText(CDaskinFrm::ID_INDICATOR_OVR), QStringLiteral("OVR")) << "other keys change nothing";
  release(Qt::Key_Insert);
  EXPECT_EQ(Frame()->PaneText(CDaskinFrm::ID_INDICATOR_OVR), QString());

  Click(kCmdTimeStamp);
  // The time stamp must end the page text as two digits in each of three date fields and three
  // time fields.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d:\\d\\d$"))
                  .match(Page()->toPlainText())
                  .hasMatch())
      << Page()->toPlainText().toStdString();
}

TEST_F(DaskinEditor, EmbeddedObjectSurvivesLoadEditAndSaveByteForByte) {
  const std::vector<uint8_t> png = DaskinSampleLogoPng();
  std::string hex;
  static const char* kDigits = "0123456789abcdef";
  // Each byte becomes two lowercase hex digits, high nibble first, as RTF's \pict data is written.
  for (uint8_t b : png) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  const std::string object =
      "{\\object\\objemb{\\*\\objclass Paint.Picture}\\objw2700\\objh900{\\*\\objdata 01050000020000000e000000"
      "5061696e742e5069637475726500000000000000000000}{\\result{\\pict\\pngblip\\picw240\\pich80\\picwgoal2700"
      "\\pichgoal900\n" + hex + "\n}}}";
  // The object sits between "Before " and " after", and the closing \par ends the first paragraph.
  const std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs24 Before " + object +
                          " after\\par}";
  const std::string page = prog_.Page("object.cvr");
  WriteAll(page, std::vector<uint8_t>(rtf.begin(), rtf.end()));
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  const QString shown = Page()->toPlainText();
  // The object shows as one replacement character, its \result picture.
  EXPECT_EQ(shown.count(QChar::ObjectReplacementCharacter), 1) << "the object shows as its picture";
  QTextCursor c = Page()->textCursor();
  c.movePosition(QTextCursor::End);
  Page()->setTextCursor(c);
  Type(QStringLiteral(" and more"));
  c.movePosition(QTextCursor::Start);
  Page()->setTextCursor(c);
  Type(QStringLiteral("Edited. "));
  Click(kCmdSave);
  const std::vector<uint8_t> bytes = ReadAll(page);
  const std::string saved(bytes.begin(), bytes.end());
  // The object group must reappear unchanged, even though text was added before and after it.
  EXPECT_NE(saved.find(object), std::string::npos) << "the object group goes back as it came";
  const coverpage::RtfDocument doc = ReadPage(page);
  // The object adds no text, hence the double space; " and more" went after the final \par, into
  // the second paragraph.
  EXPECT_EQ(doc.PlainText(), "Edited. Before  after\n and more") << "the file's last \\par opened a second paragraph";
  ASSERT_EQ(doc.objects.size(), 1u);
  EXPECT_EQ(doc.objects[0].raw, object);
}

TEST_F(DaskinEditor, PicturesFromFilesAndTheClipboardAreKeptInThePage) {
  const std::string page = prog_.Page("pictures.cvr");
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  const std::vector<uint8_t> png = DaskinSampleLogoPng();
  WriteAll(dir_ / "logo.png", png);
  // 1600 pixels is wider than the text, so the editor must shrink this picture.
  QImage wide(1600, 100, QImage::Format_RGB32);
  wide.fill(Qt::darkGreen);
  ASSERT_TRUE(wide.save(QString::fromStdString(dir_ / "wide.bmp"), "BMP"));
  ASSERT_TRUE(View()->InsertPicture(QString::fromStdString(dir_ / "logo.png")));
  ASSERT_TRUE(View()->InsertPicture(QString::fromStdString(dir_ / "wide.bmp")));
  // A missing file is refused with false and inserts nothing.
  EXPECT_FALSE(View()->InsertPicture(QString::fromStdString(dir_ / "missing.png")));
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  auto* mime = new QMimeData;
  QImage pasted(40, 30, QImage::Format_RGB32);
  pasted.fill(Qt::red);
  mime->setImageData(pasted);
  QApplication::clipboard()->setMimeData(mime);
  Click(kIdEditPaste);
  Click(kCmdSave);
  const coverpage::RtfDocument saved = ReadPage(page);
  ASSERT_EQ(saved.paragraphs.size(), 1u);
  ASSERT_EQ(saved.paragraphs[0].runs.size(), 3u) << WriteCoverPage(saved);
  struct Want {
    size_t run;
    coverpage::PictureFormat format;
    int32_t widthTwips;
    const char* why;
  } wants[] = {
      {0, coverpage::PictureFormat::Png, 240 * 15, "a PNG file goes in as it is, at 96 dots to the inch"},
      {1, coverpage::PictureFormat::Png, 720 * 15, "a BMP becomes PNG and is made as wide as the text"},
      {2, coverpage::PictureFormat::Png, 40 * 15, "a pasted image becomes a PNG picture"},
  };
  for (const Want& w : wants) {
    const int index = saved.paragraphs[0].runs[w.run].picture;
    ASSERT_GE(index, 0) << w.why;
    const coverpage::RtfPicture& pic = saved.pictures[static_cast<size_t>(index)];
    EXPECT_EQ(pic.format, w.format) << w.why;
    EXPECT_EQ(pic.picwgoal, w.widthTwips) << w.why;
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(pic.data.data(), static_cast<int>(pic.data.size()))) << w.why;
  }
  // The file's PNG is stored unchanged, byte for byte.
  EXPECT_EQ(saved.pictures[static_cast<size_t>(saved.paragraphs[0].runs[0].picture)].data, png);
}

TEST_F(DaskinEditor, PrintModeWithoutTheFaxPrinterShowsNothingAndEnds) {
  // A print server that is not there: the fax printer cannot be found.
  setenv("CUPS_SERVER", (dir_ / "no-server.sock").c_str(), 1);
  const std::string page = prog_.Page("print.cvr");
  WriteAll(page, {'x'});
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModePrint, page), page));
  bool ended = false;
  // The frame's frameClosed signal marks the end of the posted print command; it is connected
  // before events are pumped so the end is not missed.
  QObject::connect(Frame(), &CDaskinFrm::frameClosed, [&] { ended = true; });
  EXPECT_TRUE(PumpUntil([&] { return ended; }, 20000)) << "the posted print command ends the program";
  EXPECT_FALSE(Frame()->isVisible()) << "print mode never shows its window";
  EXPECT_TRUE(Frame()->findChildren<QToolBar*>().isEmpty()) << "no toolbar in print mode";
  EXPECT_EQ(Bytes(prog_.ReadRecord()), written_) << "print mode never writes the record";
  EXPECT_TRUE(prompter_.Requests().empty()) << "nothing is reported";
  unsetenv("CUPS_SERVER");
}

TEST_F(DaskinEditor, LoadedPageKeepsItsUnitsWhenSavedUnchanged) {
  const std::string page = prog_.Page("units.cvr");
  // Saving unchanged must keep paragraph formats, runs and pictures equal to the sample's, with no
  // unit drift from converting between the file's twips and the editor's units.
  const coverpage::RtfDocument sample = DaskinSampleCoverPage();
  ASSERT_EQ(coverpage::WriteCoverPageFile(page, sample), coverpage::RtfWriteError::None);
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  Click(kCmdSave);
  const coverpage::RtfDocument again = ReadPage(page);
  ASSERT_EQ(again.paragraphs.size(), sample.paragraphs.size());
  for (size_t i = 0; i < sample.paragraphs.size(); ++i) {
    EXPECT_EQ(again.paragraphs[i].format, sample.paragraphs[i].format) << "paragraph " << i;
    EXPECT_EQ(again.paragraphs[i].runs, sample.paragraphs[i].runs) << "paragraph " << i;
  }
  EXPECT_EQ(again.pictures, sample.pictures);
}

// A list item whose paragraph mark is larger than its letters (Enter after a 20 pt line):
// its number is drawn at the letters' size, so it never reaches into the next line, and
// the file's mark comes back unchanged when the page is saved. Numbering a paragraph in the
// editor gives its number the size of its letters too.
TEST_F(DaskinEditor, AListNumberTakesTheSizeOfItsLetters) {
  coverpage::RtfDocument doc;
  coverpage::RtfParagraph item;
  item.format.numbering = coverpage::NumberStyle::Decimal;
  item.format.leftIndent = 360;
  item.format.firstIndent = -360;
  // The paragraph mark is 20 points (40 half points), while the letters are 10 points (20 half
  // points).
  item.markFormat.halfPoints = 40;
  coverpage::RtfRun run;
  run.format.halfPoints = 20;
  run.text = "ten point item";
  item.runs.push_back(run);
  coverpage::RtfParagraph next;
  next.markFormat.halfPoints = 20;
  // The run is copied into the item when pushed, so changing its text here affects only the next
  // paragraph's copy.
  run.text = "next line";
  next.runs.push_back(run);
  doc.paragraphs = {item, next};
  const std::string page = prog_.Page("listsize.cvr");
  ASSERT_EQ(coverpage::WriteCoverPageFile(page, doc), coverpage::RtfWriteError::None);
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  const QTextBlock first = View()->Document()->begin();
  ASSERT_NE(first.textList(), nullptr);
  // The block's char format is what the list number is drawn with, so it must be 10, not the
  // mark's 20.
  EXPECT_DOUBLE_EQ(first.charFormat().fontPointSize(), 10.0) << "the number is drawn at the letters' size";
  Click(kCmdSave);
  const coverpage::RtfDocument saved = ReadPage(page);
  ASSERT_EQ(saved.paragraphs.size(), 2u);
  EXPECT_EQ(saved.paragraphs[0].markFormat.halfPoints, 40) << "the file's mark is kept";
  EXPECT_EQ(saved.paragraphs[0].runs, doc.paragraphs[0].runs);

  // Numbering the second paragraph, whose mark was made 20 pt.
  QTextCursor c(View()->Document()->begin().next());
  QTextCharFormat big;
  big.setFontPointSize(20);
  // The second paragraph's mark is made 20 points before numbering, as Enter after a 20-point line
  // would leave it.
  c.setBlockCharFormat(big);
  View()->Edit()->setTextCursor(c);
  View()->ToggleNumbering();
  const QTextBlock second = View()->Document()->begin().next();
  ASSERT_NE(second.textList(), nullptr);
  EXPECT_DOUBLE_EQ(second.charFormat().fontPointSize(), 10.0);
}

// \pard sets the paragraph format back, not the letters': text that shows bold after a
// \pard is saved bold, through the editor's load and save.
TEST_F(DaskinEditor, BoldAfterAParagraphResetStaysBold) {
  const std::string page = prog_.Page("pard.cvr");
  {
    // The file is written in its own scope so the stream is closed and flushed before the editor
    // reads it.
    std::ofstream out(page, std::ios::binary);
    out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\b Bold heading\\par\\pard\\qc Still "
           "bold\\par\\pard\\plain Plain\\par}";
  }
  ASSERT_TRUE(Start(prog_.Record(coverpage::kDaskinModeEdit, page), page));
  QTextBlock second = View()->Document()->begin().next();
  ASSERT_TRUE(second.isValid());
  // A weight of DemiBold (600) or more counts as shown bold.
  EXPECT_GE(second.begin().fragment().charFormat().fontWeight(), QFont::DemiBold) << "shown bold";
  // Nothing was typed, so the page is marked modified by hand to have Save write the file.
  View()->SetModified(true);
  Click(kCmdSave);
  const coverpage::RtfDocument saved = ReadPage(page);
  ASSERT_GE(saved.paragraphs.size(), 3u);
  ASSERT_FALSE(saved.paragraphs[1].runs.empty());
  EXPECT_TRUE(saved.paragraphs[1].runs[0].format.bold) << "saved bold";
  EXPECT_EQ(saved.paragraphs[1].format.align, coverpage::ParaAlign::Center);
  ASSERT_FALSE(saved.paragraphs[2].runs.empty());
  // \plain in the third paragraph does reset the letters, so only that paragraph is saved not
  // bold.
  EXPECT_FALSE(saved.paragraphs[2].runs[0].format.bold);
}

}  // namespace
