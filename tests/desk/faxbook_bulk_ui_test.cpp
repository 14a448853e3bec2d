// The FaxBooks window's Add, Export/Group Send and Remove Duplicates commands driven
// through their dialogs (323, 326, 333, 334) by control id.
// TARVIX_SHOT_DIR=<folder> also saves pictures of the dialogs with their data.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desk/ui/faxbook_bulk_dlgs.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "platform/prompter_fake.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "support/byte_files.h"
#include "support/faxbook_fake_view.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// Pictures are saved only when TARVIX_SHOT_DIR is set, so normal runs write nothing.
void Shot(QWidget* w, const char* name) {
  if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) w->grab().save(QString(dir) + "/" + name);
}

class FaxBookBulkUiTest : public FaxBookFolderTest {
 protected:
  FaxBookBulkUiTest() : FaxBookFolderTest("clients.fbk") {}
  void SetUp() override {
    FaxBookFolderTest::SetUp();
    // Three rows share the number 555-1 and differ only in the case of the recipient, which the
    // duplicate test relies on.
    WriteAll(s_.path, EncodeFaxBook(std::vector<FaxBookRecord>{
                                MakeEntry("Ann", "555-1"), MakeEntry("ANN", "555-1", "copy"), MakeEntry("Bob", "555-2"),
                                MakeEntry("ann", "555-1", "another copy"), MakeEntry("Carl", "555-3")}));
    // Prompt before delete is switched on so the removal runs through its confirmations.
    g_Settings.PromptBeforeDelete = 1;
  }
};

}  // namespace

TEST_F(FaxBookBulkUiTest, AddSavesEntriesWithEachSaveButton) {
  CFaxBookEntriesDlg dlg(s_, 0, 3);
  QTimer::singleShot(0, &dlg, [&] {
    WhenModal([&](QDialog* add) {
      EXPECT_EQ(add->windowTitle().toStdString(), "Add FaxBook Entries");
      EXPECT_EQ(FindCtl<QLabel>(add, 1682)->text().toStdString(), "To");
      auto edit = [&](int field) { return FindCtl<QLineEdit>(add, CAddFaxBookEntryDlg::EditId(field)); };
      // An empty form is refused, and the message is caught by the recording prompter.
      FindCtl<QPushButton>(add, CAddFaxBookEntryDlg::IDC_SAVE_CLEAR)->click();  // empty: refused
      EXPECT_EQ(prompter_.Last().text, "You must type in a Recipient.");
      edit(kRecipient)->setText("Dora");
      edit(kFaxNumber)->setText("555-4");
      edit(kField1)->setText("Dept");
      Shot(add, "faxbook_add.png");
      // Save and Clear stores the entry and empties the form.
      FindCtl<QPushButton>(add, CAddFaxBookEntryDlg::IDC_SAVE_CLEAR)->click();
      EXPECT_TRUE(edit(kRecipient)->text().isEmpty());
      edit(kRecipient)->setText("Eve");
      edit(kFaxNumber)->setText("555-5");
      // Save and Edit stores the entry but keeps the fields, so only the number is changed for the
      // next one.
      FindCtl<QPushButton>(add, CAddFaxBookEntryDlg::IDC_SAVE_EDIT)->click();
      EXPECT_EQ(edit(kRecipient)->text().toStdString(), "Eve");  // kept for a similar entry
      edit(kFaxNumber)->setText("555-6");
      // Save and Exit stores the third entry and closes: 5 + 3 = 8 rows.
      FindCtl<QPushButton>(add, CAddFaxBookEntryDlg::IDC_SAVE_EXIT)->click();
    });
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_ADD);
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    PumpUntil([&] { return list->topLevelItemCount() == 8; });
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Tarvix for Windows FaxBooks, clients.fbk - 8 Recipients");
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  std::vector<FaxBookRecord> file;
  ASSERT_EQ(ReadFaxBookFile(s_.path, &file), 0);
  ASSERT_EQ(file.size(), 8u);
  EXPECT_STREQ(file[5].Recipient(), "Dora");
  EXPECT_STREQ(file[5].text[kField1], "Dept");
  // Entry numbers start at 0, so the seventh record is 6.
  EXPECT_EQ(file[6].entry_number, 6);
  EXPECT_STREQ(file[7].FaxNumber(), "555-6");
}

TEST_F(FaxBookBulkUiTest, GroupSendExportsTheSelectedRowsAndCloses) {
  CFaxBookEntriesDlg dlg(s_, 0, 3);
  // "Earlier" is set so the test can show that closing does not overwrite it with a selected row.
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.CurrentRecipient(), "Earlier", 129); });
  const std::string out = s_.faxnums_dir + "/fe000001.txt";
  QTimer::singleShot(0, &dlg, [&] {
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    // In file order, rows 2 and 4 are Bob and Carl, the two lines expected in the export.
    list->topLevelItem(2)->setSelected(true);
    list->topLevelItem(4)->setSelected(true);
    WhenModal([&](QDialog* ex) {
      EXPECT_EQ(FindCtl<QLineEdit>(ex, CExportFaxBookDlg::IDC_FILE)->text().toStdString(), out);
      // With rows selected, the export dialog starts on the selected-rows choice.
      EXPECT_TRUE(FindCtl<QRadioButton>(ex, CExportFaxBookDlg::IDC_SELECTED)->isChecked());
      Shot(ex, "faxbook_export.png");
      FindCtl<QPushButton>(ex, CExportFaxBookDlg::IDC_EXPORT)->click();
    });
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_GROUP_SEND);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  // The first prompt raised names the comma-delimited file written.
  EXPECT_NE(prompter_.Requests().at(0).text.find("[Comma-Delimited] file"), std::string::npos);
  EXPECT_EQ(dlg.GroupSendFile(), out);
  std::ifstream in(out);
  std::stringstream all;
  all << in.rdbuf();
  // Each row is written as eight quoted fields, the empty ones as "", and ends in CRLF.
  EXPECT_EQ(all.str(), "\"Bob\",\"555-2\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n\"Carl\",\"555-3\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Earlier");  // the rows were deselected before closing
}

TEST_F(FaxBookBulkUiTest, RemoveDuplicatesThroughItsDialogAndProgressWindow) {
  CFaxBookEntriesDlg dlg(s_, 0, 3);
  QTimer::singleShot(0, &dlg, [&] {
    WhenModal([&](QDialog* ask) {
      EXPECT_EQ(ask->windowTitle().toStdString(), "Remove Duplicate Entries from FaxBook");
      auto* text = FindCtl<QPlainTextEdit>(ask, CRemoveDuplicatesDlg::IDC_TEXT);
      EXPECT_TRUE(text->toPlainText().startsWith("Remove duplicates from this default FaxBook:\nclients.fbk\n"));
      // Of the eight field boxes, 1672 to 1679, only the first two start checked.
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(FindCtl<QCheckBox>(ask, 1672 + i)->isChecked(), i < 2) << i;
      Shot(ask, "faxbook_remove_duplicates.png");
      FindCtl<QCheckBox>(ask, 1672)->setChecked(false);
      FindCtl<QCheckBox>(ask, 1673)->setChecked(false);
      FindCtl<QPushButton>(ask, CRemoveDuplicatesDlg::IDC_OK)->click();
      // With no box checked, OK is refused and the dialog stays open.
      EXPECT_EQ(prompter_.Last().text, "You MUST select at least one field.");
      FindCtl<QCheckBox>(ask, 1672)->setChecked(true);
      FindCtl<QCheckBox>(ask, 1673)->setChecked(true);
      FindCtl<QPushButton>(ask, CRemoveDuplicatesDlg::IDC_OK)->click();
    });
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_REMOVE_DUPS);
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    // The three Ann rows collapse into one, so the compare ignores case; the unchecked third
    // field, "copy", does not keep them apart.
    PumpUntil([&] { return list->topLevelItemCount() == 3; });
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(prompter_.Last().text, "[Remove Duplicate FaxBook Entries] is complete.");
  std::vector<FaxBookRecord> file;
  ASSERT_EQ(ReadFaxBookFile(s_.path, &file), 0);
  ASSERT_EQ(file.size(), 3u);
  // The first of the matching rows is the one kept.
  EXPECT_STREQ(file[0].Recipient(), "Ann");
  EXPECT_STREQ(file[1].Recipient(), "Bob");
  // After the reload the entries are renumbered from 0, so Bob moves from 2 to 1.
  EXPECT_EQ(file[1].entry_number, 1);  // renumbered by the reload
}

TEST_F(FaxBookBulkUiTest, ProgressWindowShowsTheCountersAndAbortSetsTheFlag) {
  std::atomic<bool> abort{false};
  CRemoveDuplicatesProgressDlg progress(abort);
  progress.Create();
  progress.show();
  DuplicateCounters c{10000, 1234, 5000, 3766};
  // The counters reach the label through the event loop, so the label is polled until it fills.
  progress.ShowCountersLater(DuplicateCountersText(c));
  auto* counters = progress.Ctl<QLabel>(CRemoveDuplicatesProgressDlg::IDC_COUNTERS);
  PumpUntil([&] { return !counters->text().isEmpty(); });
  EXPECT_EQ(counters->text().toStdString(), DuplicateCountersText(c));
  EXPECT_EQ(progress.Ctl<QLabel>(1782)->text().toStdString(), "Removing Duplicate Fax Numbers");
  Shot(&progress, "faxbook_progress.png");
  // Abort only sets the shared flag; the window is closed separately with EndDialog.
  progress.Ctl<QPushButton>(CRemoveDuplicatesProgressDlg::IDC_ABORT)->click();
  EXPECT_TRUE(abort.load());
  progress.EndDialog(0);
}

TEST_F(FaxBookBulkUiTest, ImportAddsTheFileEntriesAtTheEnd) {
  const std::string csv = s_.faxnums_dir + "/new.csv";
  // The file starts with a UTF-8 byte order mark, holds a quoted name containing a comma, and has
  // one line with a single bare value.
  std::ofstream(csv) << "\xEF\xBB\xBF\"Zoe, Ltd\",\"555-9\"\r\n777-1234\r\n";
  CFaxBookEntriesDlg dlg(s_, 0, 1);
  QString asked_filter;
  // The injected chooser skips the file dialog, returns the CSV and records the filter the window
  // asked for.
  dlg.SetImportFileChooser([&](const QString&, const QString&, const QString&, const QString& selected) {
    asked_filter = selected;
    return csv;
  });
  QTimer::singleShot(0, &dlg, [&] {
    WhenModal([&](QDialog* imp) {
      EXPECT_EQ(imp->windowTitle().toStdString(), "Open Comma Delimited File for Import");
      // 1766 starts checked, yet Select is still refused until a file kind is chosen.
      EXPECT_TRUE(FindCtl<QRadioButton>(imp, 1766)->isChecked());
      FindCtl<QPushButton>(imp, CImportFaxBookDlg::IDC_SELECT)->click();  // no kind chosen yet
      EXPECT_NE(prompter_.Last().text.find("You need to select the type of import file"), std::string::npos);
      FindCtl<QRadioButton>(imp, 1767)->click();
      FindCtl<QRadioButton>(imp, CImportFaxBookDlg::IDC_COMMA)->click();
      Shot(imp, "faxbook_import.png");
      FindCtl<QPushButton>(imp, CImportFaxBookDlg::IDC_SELECT)->click();
    });
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_IMPORT);
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    PumpUntil([&] { return list->topLevelItemCount() == 7; });
    // Added at the end, not sorted in.
    EXPECT_EQ(list->topLevelItem(5)->text(0).toStdString(), "Zoe, Ltd");
    EXPECT_EQ(list->topLevelItem(6)->text(1).toStdString(), "777-1234");
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(asked_filter.toStdString(), "Comma Delimited or List (*.csv)");
  std::vector<FaxBookRecord> file;
  ASSERT_EQ(ReadFaxBookFile(s_.path, &file), 0);
  ASSERT_EQ(file.size(), 7u);
  // The single-value line is stored with that value as its recipient.
  EXPECT_STREQ(file[6].Recipient(), "777-1234");
  EXPECT_EQ(file[6].entry_number, 6);
}

TEST_F(FaxBookBulkUiTest, SearchSelectsTheMatchAndOpensItInTheEditDialog) {
  // The search settings are process-wide and hold the start row, so they are reset for a known
  // first search.
  FaxBookSearchState() = FaxBookSearchSettings{};
  CFaxBookEntriesDlg dlg(s_, 0, 3);
  QTimer::singleShot(0, &dlg, [&] {
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    WhenModal([&](QDialog* search) {
      EXPECT_EQ(search->windowTitle().toStdString(), "Search the FaxBook [Fax #] Field");
      // Typed digits match the stored "555-2", whose dash is not compared.
      FindCtl<QLineEdit>(search, CSearchFaxBookDlg::IDC_TEXT)->setText("5552");  // digits only
      FindCtl<QRadioButton>(search, CSearchFaxBookDlg::IDC_WHOLE)->setChecked(true);
      Shot(search, "faxbook_search.png");
      FindCtl<QPushButton>(search, CSearchFaxBookDlg::IDC_FIRST)->click();
      // The match opens in the Edit dialog.
      WhenModal([](QDialog* edit) {
        EXPECT_EQ(FindCtl<QLineEdit>(edit, 1704)->text().toStdString(), "Bob");
        FindCtl<QPushButton>(edit, CEditFaxBookEntryDlg::IDC_CANCEL)->click();
      }, "CEditFaxBookEntryDlg");
    }, "CSearchFaxBookDlg");
    // The command id for a search is the first-search id plus the field index, here the fax number
    // field.
    PostWindowCommand(dlg.Handle(), static_cast<int>(CFaxBookEntriesDlg::ID_SEARCH_FIRST) + static_cast<int>(kFaxNumber));
    // After the match on row 2, the next search is set to start from row 3.
    PumpUntil([&] { return FaxBookSearchState().start_row == 3; });
    EXPECT_TRUE(list->topLevelItem(2)->isSelected());
    // Waits up to 3000 ms for the Edit dialog to close and the FaxBooks window to be the modal one
    // again.
    PumpUntil([&] { return QApplication::activeModalWidget() == &dlg; }, 3000);
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  // The matched row's recipient becomes the current recipient.
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Bob");
}
