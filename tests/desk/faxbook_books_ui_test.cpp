// Maintain FaxBooks (328) with New (329), Rename (331) and Delete (330), and the header
// names dialog (332), driven by control id from the FaxBooks window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>

#include "desk/ui/faxbook_books_dlgs.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "platform/prompter_fake.h"
#include "support/byte_files.h"
#include "support/faxbook_fake_view.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// Existence only: stat succeeding is enough, whatever the kind of file.
bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

class FaxBookBooksUiTest : public ::testing::Test {
 protected:
  // The recording prompter collects every message a dialog raises; the earlier prompter is
  // restored in TearDown.
  void SetUp() override {
    previous_ = SetCurrentPrompter(&prompter_);
    // Joining an empty name leaves a trailing separator, which pop_back removes so the paths below
    // can add "/name".
    dir_path_ = dir_ / "";
    dir_path_.pop_back();
    // Three one-entry books give the Maintain list a known alphabetical content.
    WriteAll(dir_path_ + "/abc.fbk", EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("A", "1")}));
    WriteAll(dir_path_ + "/global1.fbk", EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("G", "2")}));
    WriteAll(dir_path_ + "/sample.fbk", EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("S", "3")}));
  }
  void TearDown() override {
    SetCurrentPrompter(previous_);
    // The header names are process-wide, so the test that changes them must not leak "Company"
    // into later tests.
    FaxBookHeaders() = FaxBookHeaderNames{};
  }

  ScratchDir dir_{"faxbook-books-"};
  std::string dir_path_;
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
};

std::vector<std::string> Items(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

}  // namespace

TEST_F(FaxBookBooksUiTest, MaintainListsCreatesRenamesAndTheWindowReloads) {
  CFaxBookEntriesDlg dlg(FaxBookSession{dir_path_, dir_path_ + "/abc.fbk", 0}, 0, 1);
  // A zero-delay timer runs once DoModal has started its event loop, so the window exists when
  // commands are posted.
  QTimer::singleShot(0, &dlg, [&] {
    // Each WhenModal is registered before the click that opens that dialog, because the click
    // blocks inside the new modal loop.
    WhenModal([&](QDialog* m) {
      auto* list = FindCtl<QListWidget>(m, CMaintainFaxBooksDlg::IDC_LIST);
      EXPECT_EQ(Items(list), (std::vector<std::string>{"abc.fbk", "global1.fbk", "sample.fbk"}));
      EXPECT_EQ(FindCtl<QLabel>(m, CMaintainFaxBooksDlg::IDC_CURRENT)->text().toStdString(), "abc.fbk");
      // New "my.book" creates my.fbk and makes it current.
      WhenModal([=, this](QDialog* n) {
        EXPECT_EQ(n->windowTitle().toStdString(), "Create New FaxBook");
        // The leading space is refused with a message, and the dialog stays open for the second
        // try.
        FindCtl<QLineEdit>(n, CNewFaxBookDlg::IDC_NAME)->setText(" lead");
        FindCtl<QPushButton>(n, CNewFaxBookDlg::IDC_OK)->click();
        EXPECT_EQ(prompter_.Last().text, "You can not start a FaxBook name with a space.");
        FindCtl<QLineEdit>(n, CNewFaxBookDlg::IDC_NAME)->setText("my.book");
        // The counter shows the 7 characters of "my.book" against a limit of 130.
        EXPECT_EQ(FindCtl<QLabel>(n, CNewFaxBookDlg::IDC_COUNT)->text().toStdString(), "7/130");
        // The name becomes my.fbk, which the rename dialog shows as current.
        FindCtl<QPushButton>(n, CNewFaxBookDlg::IDC_OK)->click();
        // Then rename it to "team".
        WhenModal([=](QDialog* r) {
          EXPECT_EQ(FindCtl<QLabel>(r, CRenameFaxBookDlg::IDC_CURRENT)->text().toStdString(), "my.fbk");
          FindCtl<QLineEdit>(r, CRenameFaxBookDlg::IDC_NAME)->setText("team");
          FindCtl<QPushButton>(r, CRenameFaxBookDlg::IDC_OK)->click();
          // The list check is deferred until the rename dialog has returned, so the reloaded list
          // is the one inspected.
          QTimer::singleShot(0, m, [m, list] {
            EXPECT_EQ(Items(list), (std::vector<std::string>{"abc.fbk", "global1.fbk", "sample.fbk", "team.fbk"}));
            FindCtl<QPushButton>(m, CMaintainFaxBooksDlg::IDC_CLOSE)->click();
          });
        }, "CRenameFaxBookDlg");
        // Deferred so the Rename click happens after the New dialog has closed and control is back
        // in the Maintain dialog.
        QTimer::singleShot(0, m, [m] { FindCtl<QPushButton>(m, CMaintainFaxBooksDlg::IDC_RENAME)->click(); });
      }, "CNewFaxBookDlg");
      FindCtl<QPushButton>(m, CMaintainFaxBooksDlg::IDC_NEW)->click();
    }, "CMaintainFaxBooksDlg");
    // ID_NEW on the FaxBooks window is what opens the Maintain dialog handled above.
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_NEW);
    // After the Maintain dialog closes, the window switches its session to the book made current
    // there and reloads it.
    PumpUntil([&] { return dlg.Session().path == dir_path_ + "/team.fbk"; });
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    PumpUntil([&] { return list->topLevelItemCount() == 0; });
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Tarvix for Windows FaxBooks, team.fbk - 0 Recipients");
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(Exists(dir_path_ + "/team.fbk"));
  // The rename moved the file, leaving no my.fbk behind.
  EXPECT_FALSE(Exists(dir_path_ + "/my.fbk"));
}

TEST_F(FaxBookBooksUiTest, SharedBooksAreNotRenamedAndDeleteRemovesTheBook) {
  std::string path = dir_path_ + "/global1.fbk";
  {
    CRenameFaxBookDlg rename(dir_path_, path);
    // DoModal returns 2 at once for a shared book, before any input is given.
    EXPECT_EQ(rename.DoModal(), 2);
    EXPECT_EQ(prompter_.Last().text, "A globally shared FaxBook can not be renamed");
  }
  CDeleteFaxBookDlg del(path);
  QTimer::singleShot(0, &del, [&] {
    EXPECT_EQ(del.Ctl<QLabel>(CDeleteFaxBookDlg::IDC_NAME)->text().toStdString(), "global1.fbk");
    del.Ctl<QPushButton>(CDeleteFaxBookDlg::IDC_OK)->click();
  });
  EXPECT_EQ(del.DoModal(), 1);
  // After deleting, the dialog clears its path, and the file is gone from the folder.
  EXPECT_TRUE(del.Path().empty());
  EXPECT_FALSE(Exists(dir_path_ + "/global1.fbk"));
}

TEST_F(FaxBookBooksUiTest, HeaderNamesRelabelTheColumnsAndTheSearchMenu) {
  CFaxBookEntriesDlg dlg(FaxBookSession{dir_path_, dir_path_ + "/abc.fbk", 0}, 0, 1);
  QTimer::singleShot(0, &dlg, [&] {
    WhenModal([&](QDialog* h) {
      // 1723 holds the first header name, whose default is "To".
      EXPECT_EQ(FindCtl<QLineEdit>(h, 1723)->text().toStdString(), "To");
      // Trailing spaces are trimmed on OK, so the stored name is "Company".
      FindCtl<QLineEdit>(h, 1723)->setText("Company  ");
      FindCtl<QLineEdit>(h, 1727)->setText("Department");
      if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) h->grab().save(QString(dir) + "/faxbook_headers.png");
      FindCtl<QPushButton>(h, CFaxBookHeadersDlg::IDC_OK)->click();
    });
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_HEADERS);
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    // The first column shows the new name after a ">" prefix; other columns show names as typed.
    PumpUntil([&] { return list->headerItem()->text(0) == ">Company"; });
    EXPECT_EQ(list->headerItem()->text(2).toStdString(), "Department");
    // The search menu entry for the first field takes the new name, without the prefix.
    EXPECT_EQ(dlg.findChild<QAction*>("ctl32989")->text().toStdString(), "Company");
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(FaxBookHeaders().name[0], "Company");
  CFaxBookHeadersDlg again(FaxBookHeaders());
  QTimer::singleShot(0, &again, [&] {
    // Defaults restore every name, not just the edited ones: "To" first and "Field 6" at index 7.
    again.Ctl<QPushButton>(CFaxBookHeadersDlg::IDC_DEFAULTS)->click();
    again.Ctl<QPushButton>(CFaxBookHeadersDlg::IDC_OK)->click();
  });
  EXPECT_EQ(again.DoModal(), 1);
  EXPECT_EQ(again.Names().name[0], "To");
  EXPECT_EQ(again.Names().name[7], "Field 6");
}
