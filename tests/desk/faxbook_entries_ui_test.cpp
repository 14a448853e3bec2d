// The FaxBook Entries window and its Edit dialog driven by control id: the book is
// loaded (compacted) into list 1662, sorted by the Sort menu and a header click, an entry
// is edited through dialog 324, one is deleted, and closing picks the selected row.
// TARVIX_SHOT=<file.png> also saves a picture of the window with its data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>

#include "desk/ui/faxbook_books_dlgs.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "platform/prompter_fake.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "support/byte_files.h"
#include "support/faxbook_fake_view.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

class FaxBookEntriesUiTest : public FaxBookFolderTest {
 protected:
  FaxBookEntriesUiTest() : FaxBookFolderTest("office.fbk") {}
  void SetUp() override {
    FaxBookFolderTest::SetUp();
    WriteAll(s_.path,
             EncodeFaxBook(std::vector<FaxBookRecord>{
                 MakeEntry("Miller & Sons", "+1 212 555 0100", "Accounts", 0, 0),
                 MakeEntry("old entry", "1", "", kFaxBookDead, 1), MakeEntry("Anna Schmidt", "030 1234 567", "Berlin"),
                 MakeEntry("zeta Corp", "(555) 987-6543", "Sales"), MakeEntry("Bob", "555-0000", "")}));
    g_Settings.ChangeTexts([](TextSettings& t) { t.PickedFaxBookEntry = PickedFaxBookEntryRecord{}; });
  }

  std::vector<std::string> Column(QTreeWidget* list, int column) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
  }

};

}  // namespace

TEST_F(FaxBookEntriesUiTest, LoadSortEditDeleteAndPick) {
  CFaxBookEntriesDlg dlg(s_, 0, 1);
  bool checked = false;
  QTimer::singleShot(0, &dlg, [&] {
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    // Loaded, the dead entry dropped, sorted ascending by Recipient ignoring case.
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Anna Schmidt", "Bob", "Miller & Sons", "zeta Corp"}));
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), ">To");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Fax #");
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Tarvix for Windows FaxBooks, office.fbk - 4 Recipients");
    EXPECT_EQ(list->headerItem()->toolTip(1).toStdString(), "The fax number where the fax is to be sent.");

    // Descending by the Sort menu, then a click on the Fax # header.
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_SORT_DESCENDING);
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_SORT_NOW);
    PumpUntil([&] { return list->headerItem()->text(0) == "<To"; });
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"zeta Corp", "Miller & Sons", "Bob", "Anna Schmidt"}));
    list->header()->sectionClicked(1);
    PumpUntil([&] { return list->headerItem()->text(1) == "<Fax #"; });
    EXPECT_EQ(Column(list, 1),
              (std::vector<std::string>{"555-0000", "030 1234 567", "+1 212 555 0100", "(555) 987-6543"}));

    // Edit Bob's number through dialog 324.
    list->topLevelItem(0)->setSelected(true);
    WhenModal([](QDialog* edit) {
      EXPECT_EQ(edit->windowTitle().toStdString(), "Edit FaxBook Entries");
      auto* number = FindCtl<QLineEdit>(edit, CEditFaxBookEntryDlg::EditId(kFaxNumber));
      ASSERT_NE(number, nullptr);
      EXPECT_EQ(number->text().toStdString(), "555-0000");
      EXPECT_EQ(FindCtl<QLabel>(edit, 1705)->text().toStdString(), "Fax #");
      EXPECT_TRUE(FindCtl<QLineEdit>(edit, 1704)->isEnabled());
      number->setText("555-1111  ");
      FindCtl<QPushButton>(edit, CEditFaxBookEntryDlg::IDC_OK)->click();
    }, "CEditFaxBookEntryDlg");  // not the FaxBook window, itself modal
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_EDIT);
    PumpUntil([&] { return list->topLevelItem(0)->text(1) == "555-1111"; });
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "555-1111");

    if (const char* shot = std::getenv("TARVIX_SHOT")) dlg.grab().save(shot);

    // Delete "zeta Corp" (answer Yes), then pick Miller & Sons and close.
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == "zeta Corp") list->topLevelItem(i)->setSelected(true);
    prompter_.Script({4});
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_DELETE);
    PumpUntil([&] { return list->topLevelItemCount() == 3; });
    EXPECT_EQ(prompter_.Last().text, "Delete this entry:\nzeta Corp\nfrom this FaxBook:\noffice.fbk\n");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == "Miller & Sons");
    checked = true;
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  ASSERT_TRUE(checked);
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Miller & Sons");
  EXPECT_STREQ(g_Settings.Texts()->CurrentFaxNumber(), "+1 212 555 0100");
  EXPECT_STREQ(g_Settings.Texts()->PickedFaxBookEntry.Field[0], "Accounts");

  // The file: compacted at the load, then Bob's number rewritten and zeta marked dead.
  std::vector<FaxBookRecord> file;
  ASSERT_EQ(ReadFaxBookFile(s_.path, &file), 0);
  ASSERT_EQ(file.size(), 4u);
  EXPECT_STREQ(file[3].FaxNumber(), "555-1111");
  EXPECT_TRUE(file[2].Dead());
  EXPECT_STREQ(file[2].Recipient(), "zeta Corp");
}

TEST_F(FaxBookEntriesUiTest, SampleFaxBookEditsOnlyTheNumberAndEscapeDoesNotClose) {
  s_.path = s_.faxnums_dir + "/sample.fbk";
  WriteAll(s_.path, EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("Quenlow", "1 800 555 0199")}));
  CFaxBookEntriesDlg dlg(s_, 0, 3);
  QTimer::singleShot(0, &dlg, [&] {
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "To");  // no sort: no marker
    static_cast<QDialog&>(dlg).reject();  // Escape
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    list->topLevelItem(0)->setSelected(true);
    bool edited = false;
    WhenModal([&edited](QDialog* edit) {
      EXPECT_FALSE(FindCtl<QLineEdit>(edit, 1704)->isEnabled());
      EXPECT_TRUE(FindCtl<QLineEdit>(edit, 1706)->isEnabled());
      EXPECT_FALSE(FindCtl<QLineEdit>(edit, 1708)->isEnabled());
      FindCtl<QPushButton>(edit, CEditFaxBookEntryDlg::IDC_CANCEL)->click();
      edited = true;
    }, "CEditFaxBookEntryDlg");
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_EDIT);
    // The next commands go only once the entry editor has closed: posted while it is up,
    // they would reach the FaxBook window inside the editor's own loop.
    ASSERT_TRUE(PumpUntil([&] { return edited && QApplication::activeModalWidget() == &dlg; }));
    // Delete is refused in the Sample FaxBook.
    prompter_.Script({kPromptNo});
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_DELETE);
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kYesNo);
  std::vector<FaxBookRecord> file;
  ASSERT_EQ(ReadFaxBookFile(s_.path, &file), 0);
  ASSERT_EQ(file.size(), 1u);
  EXPECT_FALSE(file[0].Dead());
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Quenlow");
}

// The Sample FaxBook is missing (the window shows an empty list under its name): Add warns
// about it, and Yes opens the FaxBooks dialog to create a new FaxBook or open another.
TEST_F(FaxBookEntriesUiTest, YesToTheSampleFaxBookQuestionOpensTheFaxBooksDialog) {
  s_.path = s_.faxnums_dir + "/sample.fbk";
  CFaxBookEntriesDlg dlg(s_, 0, 3);
  bool maintained = false;
  QTimer::singleShot(0, &dlg, [&] {
    WhenModal([&](QDialog* books) {
      maintained = FindCtl<QPushButton>(books, CMaintainFaxBooksDlg::IDC_NEW) != nullptr;
      FindCtl<QPushButton>(books, CMaintainFaxBooksDlg::IDC_CLOSE)->click();
      PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
    }, "CMaintainFaxBooksDlg");
    prompter_.Script({kPromptYes});
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_ADD);
  });
  QTimer::singleShot(5000, &dlg, [&] { PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE); });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(maintained) << "Yes opened the FaxBooks dialog";
  EXPECT_NE(prompter_.Last().text.find("Do you want to create a new FaxBook or open another existing FaxBook now?"),
            std::string::npos);
}
