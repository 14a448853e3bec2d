// The FaxBook Entries window's settings and extra commands: column widths, sort and font
// kept in the settings store and read back by the next window, the current FaxBook
// written to DftFaxBook when the window goes, the list's right-button menu 169, the
// Font menu 33001-33004, and the Help commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "desk/ui/faxbook_books_dlgs.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/shell_open.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/byte_files.h"
#include "support/faxbook_fake_view.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

std::vector<QString> g_opened;
bool RecordOpen(const QString& what) {
  g_opened.push_back(what);
  return true;
}

std::vector<std::string> g_menu_texts;
int g_menu_pick = 0;
int ChooseFromMenu(QMenu* menu) {
  g_menu_texts.clear();
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) g_menu_texts.push_back(a->text().toStdString());
  return g_menu_pick;
}

class FaxBookWindowSettingsTest : public FaxBookFolderTest {
 protected:
  FaxBookWindowSettingsTest() : FaxBookFolderTest("team.fbk") {}
  void SetUp() override {
    FaxBookFolderTest::SetUp();
    WriteAll(s_.path, EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("Bea", "2"), MakeEntry("Al", "1"),
                                                               MakeEntry("Cy", "3")}));
    SetShellOpener(&RecordOpen);
    SetContextMenuChooser(&ChooseFromMenu);
    g_opened.clear();
  }
  void TearDown() override {
    SetShellOpener(nullptr);
    SetContextMenuChooser(nullptr);
    FaxBookFolderTest::TearDown();
  }
  QAction* Action(CFaxBookEntriesDlg& dlg, int id) {
    return dlg.findChild<QMenuBar*>()->findChild<QAction*>(QString("ctl%1").arg(id));
  }
};

TEST_F(FaxBookWindowSettingsTest, WidthsSortAndFontOutliveTheWindow) {
  {
    CFaxBookEntriesDlg dlg(s_);
    QTimer::singleShot(0, &dlg, [&] {
      auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
      EXPECT_EQ(list->columnWidth(0), 164) << "the default width";
      EXPECT_EQ(dlg.SortColumn(), 0);
      EXPECT_EQ(dlg.SortOrder(), 1);
      EXPECT_TRUE(Action(dlg, CFaxBookEntriesDlg::ID_FONT_FIRST)->isChecked());
      list->setColumnWidth(0, 210);
      list->setColumnWidth(6, 40);
      // Courier New from the Font menu; its item alone is checked.
      PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_FONT_FIRST + 2);
      PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_SORT_DESCENDING);
      list->header()->sectionClicked(1);
      PumpUntil([&] { return list->headerItem()->text(1) == "<Fax #"; });
      EXPECT_EQ(dlg.ListFont(), 3);
      EXPECT_TRUE(Action(dlg, CFaxBookEntriesDlg::ID_FONT_FIRST + 2)->isChecked());
      EXPECT_FALSE(Action(dlg, CFaxBookEntriesDlg::ID_FONT_FIRST)->isChecked());
      EXPECT_EQ(list->font().family(), CreateFixedFontNew().family());
      PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
    });
    dlg.DoModal();
  }
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlRecipientFb", 0), 210);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlField5Fb", 0), 40);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ListCtrlSortByFb", -1), 1);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ListCtrlSortOrderFb", -1), 2);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ListCtrlFontFb", -1), 3);
  char stored[261] = {};
  RegReadString(kSectionConfigure, "DftFaxBook", "", stored, sizeof stored);
  EXPECT_EQ(std::string(stored), s_.path) << "the current FaxBook is written as the window goes";
  EXPECT_STREQ(g_Settings.Texts()->DftFaxBook, s_.path.c_str());

  // The next window starts as the last one ended.
  CFaxBookEntriesDlg again(s_);
  QTimer::singleShot(0, &again, [&] {
    auto* list = again.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    EXPECT_EQ(list->columnWidth(0), 210);
    EXPECT_EQ(again.SortColumn(), 1);
    EXPECT_EQ(again.SortOrder(), 2);
    EXPECT_EQ(again.ListFont(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Cy") << "descending by fax number";
    PostWindowCommand(again.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  again.DoModal();
}

// Widths fitted to an empty FaxBook are the window's, not the user's: they are fitted again
// as entries come, in the open window and in the next one, and only widths the user set
// are kept.
TEST_F(FaxBookWindowSettingsTest, WidthsFittedToAnEmptyFaxBookAreFittedAgainToItsEntries) {
  const std::string long_name = "Harbourside Instruments and Supplies, Purchasing Office";
  auto open_wide = [&](const std::function<void(CFaxBookEntriesDlg&, QTreeWidget*)>& body) {
    CFaxBookEntriesDlg dlg(s_);
    QTimer::singleShot(0, &dlg, [&] {
      // A window with room for the long name once the columns are fitted to it, and
      // not before: the empty columns share it in proportion to their defaults.
      dlg.setWindowState(Qt::WindowNoState);
      dlg.resize(1000, 500);
      body(dlg, dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST));
      PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
    });
    dlg.DoModal();
  };
  auto whole = [](QTreeWidget* list, int row, int column) {
    return list->columnWidth(column) >= list->sizeHintForIndex(list->model()->index(row, column)).width();
  };
  auto nothing_stored = [] {
    for (const char* name : {"ColumnWidthListCtrlRecipientFb", "ColumnWidthListCtrlFaxNumberFb",
                             "ColumnWidthListCtrlField1Fb", "ColumnWidthListCtrlField6Fb"})
      if (RegReadInt(kSectionConfigure, name, -1) != -1) return false;
    return true;
  };

  WriteAll(s_.path, EncodeFaxBook(std::vector<FaxBookRecord>{}));
  open_wide([&](CFaxBookEntriesDlg& dlg, QTreeWidget* list) {
    ASSERT_EQ(dlg.RowCount(), 0);
    // The columns fitted to the wide, empty list first.
    ASSERT_TRUE(PumpUntil([&] {
      int sum = 0;
      for (int i = 0; i < list->columnCount(); ++i) sum += list->columnWidth(i);
      return list->viewport()->width() > 900 && sum >= list->viewport()->width() - 8;
    }));
    // An entry added in the open window: its name is shown whole.
    ASSERT_TRUE(dlg.AddRow(MakeEntry(long_name, "5550100")));
    ASSERT_FALSE(whole(list, 0, 0)) << "the empty list's widths leave it cut";
    EXPECT_TRUE(PumpUntil([&] { return whole(list, 0, 0); })) << list->columnWidth(0);
  });
  EXPECT_TRUE(nothing_stored()) << "the window's own widths are not kept as the user's";

  // The next window, on a FaxBook with entries, fits its columns to them.
  WriteAll(s_.path, EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("Al", "1"), MakeEntry(long_name, "2")}));
  open_wide([&](CFaxBookEntriesDlg&, QTreeWidget* list) {
    const int row = list->topLevelItem(0)->text(0) == "Al" ? 1 : 0;
    EXPECT_TRUE(PumpUntil([&] { return whole(list, row, 0); })) << list->columnWidth(0);
    // The user sizes the Fax Number column: that layout is his from now on.
    list->setColumnWidth(1, 90);
  });
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlFaxNumberFb", -1), 90);
  EXPECT_GT(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlRecipientFb", -1), 164)
      << "the widths fitted to the entries beside it are kept with it";
}

TEST_F(FaxBookWindowSettingsTest, RightButtonMenuAndHelp) {
  CFaxBookEntriesDlg dlg(s_, 0, 1);
  QTimer::singleShot(0, &dlg, [&] {
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    // Menu 169 at the cursor: its commands go to the window (Edit on the selected row).
    list->topLevelItem(0)->setSelected(true);
    g_menu_pick = CFaxBookEntriesDlg::ID_EDIT;
    bool edited = false;
    WhenModal([&](QDialog* edit) {
      edited = true;
      EXPECT_EQ(edit->windowTitle().toStdString(), "Edit FaxBook Entries");
      // The entry dialog's Help opens the help page.
      FindCtl<QPushButton>(edit, CEditFaxBookEntryDlg::IDC_HELP)->click();
      FindCtl<QPushButton>(edit, CEditFaxBookEntryDlg::IDC_CANCEL)->click();
    });
    emit list->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(g_menu_texts, (std::vector<std::string>{"&Add Entry...", "&Edit Entry...", "&Delete Entry...",
                                                       "&Import Entries...", "E&xport Entries...",
                                                       "&Remove Duplicates...", "&Group Send to All or Selected..."}));
    ASSERT_TRUE(PumpUntil([&] { return edited && QApplication::activeModalWidget() == &dlg; }));
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_TRUE(g_opened[0].endsWith("/brelhelp.htm#faxbooks")) << g_opened[0].toStdString();
    // Help > Help of the window.
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_HELP);
    PumpUntil([&] { return g_opened.size() == 2; });
    EXPECT_EQ(g_opened.size(), 2u);
    EXPECT_TRUE(Action(dlg, CFaxBookEntriesDlg::ID_HELP)->isEnabled());
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  dlg.DoModal();
  // The maintenance dialog's Help too.
  CMaintainFaxBooksDlg books(s_.faxnums_dir, s_.path);
  QTimer::singleShot(0, &books, [&] {
    books.Ctl<QPushButton>(CMaintainFaxBooksDlg::IDC_HELP)->click();
    books.Ctl<QPushButton>(CMaintainFaxBooksDlg::IDC_CLOSE)->click();
  });
  books.DoModal();
  EXPECT_EQ(g_opened.size(), 3u);
}

}  // namespace
