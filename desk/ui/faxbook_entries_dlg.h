// The FaxBook Entries window (322) and the Edit FaxBook Entries dialog (324).
//
// The window lists the current FaxBook in list 1662 (eight columns titled with the header
// names, several rows selectable), loads it when it opens (compacting and renumbering
// the file), sorts by a header click or the Sort menu, edits and deletes entries, and on
// closing hands the first selected row back as the picked entry (CurrentRecipient and
// CurrentFaxNumber). Its data work is desk/faxbook.h; this file only shows it.
//
//   CFaxBookEntriesDlg dlg(session, sort_column, sort_order);
//   dlg.DoModal();            // session.path is the book shown when it closed
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "desk/faxbook.h"
#include "platform/ui/coalesced_call.h"
#include "platform/ui/port_dialog.h"

class QMenuBar;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvix {

class CFaxBookEntriesDlg : public PortDialog, public tarvix::FaxBookView {
  Q_OBJECT

 public:
  enum { IDD = 322, IDC_LIST = 1662 };
  enum : int {
    ID_CLOSE = 32978,
    ID_NEW = 32979,
    ID_OPEN = 32980,
    ID_ADD = 32981,
    ID_EDIT = 32982,
    ID_DELETE = 32983,
    ID_IMPORT = 32984,
    ID_EXPORT = 32985,
    ID_GROUP_SEND = 32986,
    ID_REMOVE_DUPS = 32987,
    ID_HEADERS = 32988,
    ID_SEARCH_FIRST = 32989,  // 32989-32996 one field each
    ID_SEARCH_ALL = 32997,
    ID_SORT_ASCENDING = 32998,
    ID_SORT_DESCENDING = 32999,
    ID_SORT_NONE = 33000,
    ID_FONT_FIRST = 33001,  // 33001-33004
    ID_HELP = 33005,
    ID_SORT_NOW = 33006,
  };

  // session: the books' folder and the current book; sort column 0-7, order 1-3 (-1:
  // the window settings ListCtrlSortByFb and ListCtrlSortOrderFb).
  CFaxBookEntriesDlg(tarvix::FaxBookSession session, int sort_column = -1, int sort_order = -1,
                     QWidget* parent = nullptr);
  ~CFaxBookEntriesDlg() override;

  const tarvix::FaxBookSession& Session() const { return session_; }
  int SortColumn() const { return sortColumn_; }
  int SortOrder() const { return sortOrder_; }
  int ListFont() const { return font_; }
  bool Loading() const { return loading_; }
  // The window closed with an entry picked (CurrentRecipient and CurrentFaxNumber are its).
  bool Picked() const { return picked_; }
  // The file a group send exported to (empty when none): the Send Fax dialog's group list.
  const std::string& GroupSendFile() const { return exportPath_; }
  // Tests choose the import file here instead of the file dialog.
  void SetImportFileChooser(std::function<std::string(const QString&, const QString&, const QString&,
                                                      const QString&)> chooser) {
    chooser_ = std::move(chooser);
  }

  // FaxBookView.
  int RowCount() override;
  tarvix::FaxBookRecord Row(int row) override;
  bool IsSelected(int row) override;
  bool AddRow(const tarvix::FaxBookRecord& r) override;
  void SetRow(int row, const tarvix::FaxBookRecord& r) override;
  void DeleteRow(int row) override;
  void ClearRows() override;
  void SetTitle(const std::string& title) override;
  void EnableCommands(bool enable) override;
  void Progress() override;
  PromptOwner Owner() override { return this; }
  bool RunEditDialog(tarvix::FaxBookRecord* record, bool fax_number_only) override;
  void FocusList() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void OnDestroy() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The columns whose width is not the user's (none stored, none sized) share the window's
  // width (desk/log_columns.h), fitted to their longest texts, whenever the list's width
  // or its rows change; the user's columns keep their widths.
  void FitColumnsToWindow();
  void QueueFit();  // one fit for the changes that come at once, after the last of them
  bool AllWidthsUsers() const;
  void KeepUsersWidth(int column);
  std::vector<int> LongestCellWidths() const;
  // SetFaxBookListFont: 1 the dialog's font, 2 Courier, 3 Courier New, 4 the system's
  // fixed font; the Font menu's check follows.
  void SetListFont(int n);
  void SaveWindowSettings();
  void BuildMenuBar();
  void BuildList();
  void SortList();
  void CloseWindow();
  void CheckSortItem();
  void Export(bool group_send);
  int Search(int field);

  tarvix::FaxBookSession session_;
  int sortColumn_;
  int sortOrder_;
  bool loading_ = true;
  bool closing_ = false;
  bool picked_ = false;
  bool sorting_ = false;
  int font_ = 1;
  // Per column, whether its width is the user's: stored by an earlier window or sized here.
  std::array<bool, tarvix::kFaxBookFields> users_{};
  bool fittedToRows_ = false;  // the last fit had rows to measure
  CoalescedCall fit_{this, [this] { FitColumnsToWindow(); }};
  bool fitting_ = false;  // the widths being set are the window's, not the user's
  QMenuBar* menuBar_ = nullptr;
  QTreeWidget* list_ = nullptr;
  bool exportAll_ = false;  // the export dialog starts with the selected entries
  std::string exportPath_;
  std::function<std::string(const QString&, const QString&, const QString&, const QString&)> chooser_;
  std::array<bool, tarvix::kFaxBookFields> dupFields_{true, true};
};

// Runs the FaxBook window modally on the current FaxBook (DftFaxBook) of the books' folder:
// the main dialog's FaxBooks command and the pick of the Send Fax, Forward Fax and Speed Dial
// dialogs. True when the user picked an entry (a row was selected when it closed).
bool RunFaxBookWindow(QWidget* parent = nullptr);

class CEditFaxBookEntryDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 324, IDC_OK = 1720, IDC_CANCEL = 1721, IDC_HELP = 1719 };
  // Labels 1703, 1705, 1707 ... 1717; edit boxes 1704, 1706, 1708 ... 1718.
  static constexpr int LabelId(int field) { return field == 0 ? 1703 : field == 1 ? 1705 : 1707 + 2 * (field - 2); }
  static constexpr int EditId(int field) { return LabelId(field) + 1; }

  CEditFaxBookEntryDlg(const tarvix::FaxBookRecord& record, bool fax_number_only, QWidget* parent = nullptr);
  // The edited record, once the dialog ended with OK.
  const tarvix::FaxBookRecord& Record() const { return record_; }

 protected:
  bool OnInitDialog() override;

 private:
  void Ok();

  tarvix::FaxBookRecord record_;
  bool faxOnly_;
  std::array<QLineEdit*, tarvix::kFaxBookFields> edits_{};
};

}  // namespace tarvix
