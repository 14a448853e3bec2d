// The BreakUp (302) and Build Fax (291) dialogs driven by their control ids: a 3-page
// DCX broken up and built again gives the same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/ui/breakupdlg.h"
#include "faximage/ui/buildfaxdlg.h"
#include "platform/prompter_fake.h"
#include "platform/settings_store.h"
#include "platform/ui/shell_open.h"
#include "shell/settings.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace faximage;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Runs the dialog modally; drive is called once its modal loop runs.
int RunModal(PortDialog& dialog, const std::function<void()>& drive) {
  // A zero-delay single shot runs drive only once DoModal's event loop is processing events, so
  // drive sees the dialog live; calling drive directly would run it before the loop starts, and
  // DoModal would then block. Each drive here ends with a press that is expected to close the
  // dialog, which is what lets DoModal return.
  QTimer::singleShot(0, &dialog, drive);
  return dialog.DoModal();
}

// Each test gets its own temporary tree with data and faxout folders, and a recording prompter so
// message boxes are captured instead of shown. prompter_ is declared before use_, so it exists
// when use_ takes its address and outlives it on teardown.
class DcxDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer from tmpl.data() and
    // gives a fresh directory per test.
    std::string tmpl = (fs::temp_directory_path() / "dcxdlgXXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    data_ = root_ + "/data";
    faxout_ = root_ + "/faxout";
    fs::create_directories(data_);
    fs::create_directories(faxout_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Three pages of 120, 30 and 900 lines, mostly 0xFF with about one byte in five replaced from a
  // generator seeded with 5, so the file is identical on every run.
  std::string ThreePageDcx() {
    std::string path = root_ + "/three.dcx";
    std::mt19937 rng(5);
    DcxWriter w;
    EXPECT_TRUE(w.CreateDcxFile(path));
    for (uint32_t lines : {120u, 30u, 900u}) {
      // One page buffer holds lines times kFaxLineBytes bytes, for example 120 * kFaxLineBytes for
      // the first page.
      Bytes rows(static_cast<size_t>(lines) * kFaxLineBytes, 0xFF);
      for (auto& b : rows) {
        if (rng() % 5 == 0) b = static_cast<uint8_t>(rng());
      }
      EXPECT_TRUE(w.AppendPage(rows, kFaxLineBytes, lines));
    }
    EXPECT_TRUE(w.Close());
    return path;
  }

  std::string root_, data_, faxout_;
  // The number source returns ++counter_, so starting at 41 the first proposed name is
  // 00000042.dcx, as checked below.
  uint32_t counter_ = 41;
  RecordingPrompter prompter_;
  ScopedPrompter use_{&prompter_};
};

TEST_F(DcxDialogsTest, BreakUpThenBuildFaxGivesTheSameDcx) {
  std::string source = ThreePageDcx();
  Bytes original = ReadAll(source);

  CBreakUpDlg breakUp(source, data_);
  QString shownSource, shownCount, lastName;
  int result = RunModal(breakUp, [&] {
    // The labels are read inside drive, while the dialog is still open: 1508 shows the source
    // path, 1509 the page count, and 1511 the last name written once the press on 1512 has run the
    // break-up with the seed from 1510.
    shownSource = breakUp.Ctl<QLabel>(1508)->text();
    shownCount = breakUp.Ctl<QLabel>(1509)->text();
    breakUp.Ctl<QLineEdit>(1510)->setText("fax");
    breakUp.Ctl<QPushButton>(1512)->click();
    lastName = breakUp.Ctl<QLabel>(1511)->text();
  });
  EXPECT_EQ(result, CBreakUpDlg::kResultOk);
  EXPECT_EQ(shownSource.toStdString(), source);
  EXPECT_EQ(shownCount, "3");
  // The seed is followed by a four-digit page number, so the third page of three ends in
  // fax0003.pcx.
  EXPECT_EQ(lastName.toStdString(), data_ + "/fax0003.pcx");
  EXPECT_EQ(prompter_.Count(), 0u);
  EXPECT_EQ(breakUp.windowTitle(), "Tarvix for Windows dcx to pcx BreakUp");

  CBuildFaxDlg build(data_, faxout_, [this] { return ++counter_; });
  QStringList listed;
  QString proposed;
  std::string target = faxout_ + "/rebuilt.dcx";
  result = RunModal(build, [&] {
    auto* from = build.Ctl<QListWidget>(1410);
    // The From list is read before any press, so listed is the folder content as first shown.
    for (int i = 0; i < from->count(); ++i) listed << from->item(i)->text();
    proposed = build.Ctl<QLineEdit>(1416)->text();
    build.Ctl<QPushButton>(1413)->click();  // Add All
    build.Ctl<QLineEdit>(1416)->setText(QString::fromStdString(target));
    build.Ctl<QPushButton>(1417)->click();
  });
  EXPECT_EQ(result, CBuildFaxDlg::kResultOk);
  EXPECT_EQ(listed, (QStringList{"fax0001.pcx", "fax0002.pcx", "fax0003.pcx"}));
  // 41 incremented once gives 42, written as eight zero-padded digits under the faxout folder.
  EXPECT_EQ(proposed.toStdString(), faxout_ + "/00000042.dcx");
  EXPECT_EQ(build.BuiltPath(), target);
  EXPECT_EQ(prompter_.Count(), 0u);
  // The rebuilt file must match the source byte for byte.
  EXPECT_TRUE(ReadAll(target) == original);
}

TEST_F(DcxDialogsTest, BuildFaxListsEditing) {
  std::string source = ThreePageDcx();
  {
    CBreakUpDlg breakUp(source, data_);
    RunModal(breakUp, [&] {
      breakUp.Ctl<QLineEdit>(1510)->setText("pg");
      breakUp.Ctl<QPushButton>(1512)->click();
    });
  }
  CBuildFaxDlg build(data_, faxout_, [this] { return ++counter_; });
  QStringList afterEdits;
  std::vector<std::string> messages;
  int result = RunModal(build, [&] {
    auto* from = build.Ctl<QListWidget>(1410);
    auto* to = build.Ctl<QListWidget>(1411);
    build.Ctl<QPushButton>(1412)->click();  // Add with nothing picked
    // The message is kept only when exactly one prompt has appeared so far; otherwise messages
    // stays short and the comparison below fails.
    if (prompter_.Count() == 1) messages.push_back(prompter_.Last().text);
    build.Ctl<QPushButton>(1417)->click();  // Build with an empty To list
    if (prompter_.Count() == 2) messages.push_back(prompter_.Last().text);
    // Row 2 of the From list is pg0003 and row 0 is pg0001, so the To list grows in the order the
    // rows are picked, not in folder order.
    from->setCurrentRow(2);
    build.Ctl<QPushButton>(1412)->click();
    from->setCurrentRow(0);
    build.Ctl<QPushButton>(1412)->click();
    build.Ctl<QPushButton>(1413)->click();  // pg0003 pg0001 pg0001 pg0002 pg0003
    to->setCurrentRow(3);
    build.Ctl<QPushButton>(1414)->click();  // removes pg0002; the remembered index is 0 again
    build.Ctl<QPushButton>(1414)->click();  // removes the first entry
    for (int i = 0; i < to->count(); ++i) afterEdits << to->item(i)->text();
    // After this press the To list must be empty; any leftover entry adds a marker that breaks the
    // comparison of afterEdits.
    build.Ctl<QPushButton>(1415)->click();
    if (to->count() != 0) afterEdits << "not emptied";
    build.Ctl<QPushButton>(1418)->click();  // Cancel
  });
  EXPECT_EQ(result, CBuildFaxDlg::kResultCancel);
  EXPECT_EQ(messages, (std::vector<std::string>{"Please select a pcx file first.",
                                                "Please select at least one pcx file."}));
  EXPECT_EQ(afterEdits, (QStringList{"pg0001.pcx", "pg0001.pcx", "pg0003.pcx"}));
  // The dialog was cancelled, so no built path is reported.
  EXPECT_TRUE(build.BuiltPath().empty());
}

// Neither dialog here needs a drive: each is expected to show one message and return Cancel from
// DoModal without any press.
TEST_F(DcxDialogsTest, DialogsThatCannotOpenCloseWithTheirMessage) {
  std::string bad = root_ + "/bad.dcx";
  // 5000 zero bytes are enough bytes for a DCX header but do not form a valid one.
  WriteAll(bad, Bytes(5000, 0));
  CBreakUpDlg breakUp(bad, data_);
  EXPECT_EQ(breakUp.DoModal(), CBreakUpDlg::kResultCancel);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, bad + "\nis not a valid dcx file");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows dcx to pcx BreakUp");

  prompter_.Clear();
  // data_ holds no pcx files in this test, so Build Fax closes with an error-icon message.
  CBuildFaxDlg build(data_, faxout_, [this] { return ++counter_; });
  EXPECT_EQ(build.DoModal(), CBuildFaxDlg::kResultCancel);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, "No pcx file(s) in the Tarvix for Windows directory.");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Fax Viewer");
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
}

TEST_F(DcxDialogsTest, ProgramFoldersAndTheFaxCounter) {
  // The dialogs as the viewer opens them: the data and faxout folders of the program,
  // numbers from the FileNameDCX counter of the settings store.
  setenv("QUENLOW_REGISTRY", (root_ + "/registry.db").c_str(), 1);
  SettingsStore::ResetCurrent();
  // g_Paths is global, so it is saved and restored at the end; snprintf keeps each path within its
  // fixed buffer.
  ProgramPaths saved = g_Paths;
  snprintf(g_Paths.DataDir, sizeof g_Paths.DataDir, "%s", data_.c_str());
  snprintf(g_Paths.FaxOutDir, sizeof g_Paths.FaxOutDir, "%s", faxout_.c_str());
  snprintf(g_Paths.HelpDir, sizeof g_Paths.HelpDir, "%s", (root_ + "/help").c_str());
  // A static local can be used by the capture-free opener lambda; it is cleared because it keeps
  // its value between runs.
  static QStringList opened;
  opened.clear();
  SetShellOpener([](const QString& what) {
    opened << what;
    return true;
  });
  std::string source = ThreePageDcx();
  {
    // Without a folder argument the break-up writes into g_Paths.DataDir, which the existence
    // check below relies on.
    CBreakUpDlg breakUp(source);
    RunModal(breakUp, [&] {
      // Button 1514 asks the shell opener for brelhelp.htm in the help folder; the recorded
      // request is compared after the dialog closes.
      breakUp.Ctl<QPushButton>(1514)->click();
      breakUp.Ctl<QLineEdit>(1510)->setText("abcd");
      breakUp.Ctl<QPushButton>(1512)->click();
    });
  }
  EXPECT_TRUE(fs::exists(data_ + "/abcd0003.pcx"));
  EXPECT_EQ(opened, QStringList{QString::fromStdString(root_ + "/help/brelhelp.htm")});
  SetShellOpener(nullptr);
  // 00000001.dcx is already taken, so the proposal expected from the counter is 00000002.dcx.
  WriteAll(faxout_ + "/00000001.dcx", Bytes{1});
  CBuildFaxDlg build;
  QString proposed;
  RunModal(build, [&] {
    proposed = build.Ctl<QLineEdit>(1416)->text();
    build.Ctl<QPushButton>(1418)->click();
  });
  EXPECT_EQ(proposed.toStdString(), faxout_ + "/00000002.dcx");
  // The globals and the environment are put back so later tests see the program paths and the
  // default store.
  g_Paths = saved;
  unsetenv("QUENLOW_REGISTRY");
  SettingsStore::ResetCurrent();
}

}  // namespace
