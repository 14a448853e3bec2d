// Dialogs of the FaxBooks window's entry and bulk commands:
//   CAddFaxBookEntryDlg (323)           saves new entries into the current book
//   CExportFaxBookDlg (326)             chooses the export file and all/selected entries
//   CRemoveDuplicatesDlg (333)          chooses the fields compared
//   CRemoveDuplicatesProgressDlg (334)  the worker's counters and its Abort button
// Each takes its inputs in the constructor and gives its results through accessors.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "desk/faxbook.h"
#include "desk/faxbook_transfer.h"
#include "platform/ui/port_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tarvix {

class CAddFaxBookEntryDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 323, IDC_SAVE_EXIT = 1698, IDC_SAVE_EDIT = 1699, IDC_SAVE_CLEAR = 1700, IDC_HELP = 1701,
         IDC_CANCEL = 1702 };
  // Labels 1682, 1684, 1686 ... 1696; edit boxes 1683, 1685, 1687 ... 1697.
  static constexpr int LabelId(int field) { return field == 0 ? 1682 : field == 1 ? 1684 : 1686 + 2 * (field - 2); }
  static constexpr int EditId(int field) { return LabelId(field) + 1; }

  CAddFaxBookEntryDlg(tarvix::FaxBookView& view, tarvix::FaxBookSession& session, QWidget* parent = nullptr);
  int Saved() const { return saved_; }

 private:
  void Save(int button);

  tarvix::FaxBookView& view_;
  tarvix::FaxBookSession& session_;
  std::array<QLineEdit*, tarvix::kFaxBookFields> edits_{};
  int saved_ = 0;
};

class CExportFaxBookDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 326, IDC_FILE = 1664, IDC_ALL = 1666, IDC_SELECTED = 1667, IDC_EXPORT = 1668, IDC_HELP = 1669,
         IDC_CANCEL = 1670 };
  CExportFaxBookDlg(std::string faxnums_dir, bool all_entries, QWidget* parent = nullptr);
  const std::string& Path() const { return path_; }
  bool AllEntries() const { return all_; }

 private:
  void Export();

  std::string faxnumsDir_;
  std::string path_;
  bool all_;
  QLineEdit* file_;
  QRadioButton* allButton_;
};

class CRemoveDuplicatesDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 333, IDC_TEXT = 1671, IDC_FIRST_FIELD = 1672, IDC_CANCEL = 1680, IDC_OK = 1681 };
  CRemoveDuplicatesDlg(const std::string& book_path, std::array<bool, tarvix::kFaxBookFields> checked,
                       QWidget* parent = nullptr);
  const std::array<bool, tarvix::kFaxBookFields>& Checked() const { return checked_; }

 private:
  void Ok();

  std::array<bool, tarvix::kFaxBookFields> checked_;
  std::array<QCheckBox*, tarvix::kFaxBookFields> boxes_{};
};

class CRemoveDuplicatesProgressDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 334, IDC_HEADING = 1782, IDC_COUNTERS = 1783, IDC_ABORT = 1784 };
  explicit CRemoveDuplicatesProgressDlg(std::atomic<bool>& abort, QWidget* parent = nullptr);
  // Safe from the worker thread: the text is shown on the GUI thread.
  void ShowCountersLater(const std::string& text);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  std::atomic<bool>& abort_;
  QLabel* counters_;
};

// The duplicate removal as the FaxBooks window runs it: the dialog, the worker thread
// with the progress window while the caller pumps, and the reload when entries went.
// Returns true when the book was changed (the caller reloads and sorts).
bool RunRemoveDuplicates(QWidget* owner, const std::string& book_path,
                         std::array<bool, tarvix::kFaxBookFields>& checked);

// Import dialog (325): the kind of file and its extension, then the file itself.
class CImportFaxBookDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 325, IDC_COMMA = 1764, IDC_LIST = 1765, IDC_EXT_TXT = 1766, IDC_EXT_ALL = 1770, IDC_HELP = 1771,
         IDC_CANCEL = 1772, IDC_SELECT = 1773 };
  // Asks for a file (title, folder, filter list, chosen filter); "" when cancelled.
  using FileChooser = std::function<std::string(const QString& title, const QString& folder, const QString& filters,
                                                const QString& selected)>;
  CImportFaxBookDlg(std::string faxnums_dir, FileChooser chooser = {}, QWidget* parent = nullptr);
  const std::string& File() const { return file_; }

 private:
  void Select();

  std::string faxnumsDir_;
  FileChooser chooser_;
  std::string file_;
  QRadioButton* kind_[2] = {};
  QRadioButton* ext_[5] = {};
};

// Search dialog (327). The search settings live for the program's run.
struct FaxBookSearchSettings {
  std::string text;
  bool case_sensitive = false;
  bool whole_field = false;
  int start_row = 0;
  bool find_down = false;
};
FaxBookSearchSettings& FaxBookSearchState();

class CSearchFaxBookDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 327, IDC_TEXT = 1774, IDC_CASE = 1775, IDC_WHOLE = 1776, IDC_PHRASE = 1777, IDC_FIRST = 1778,
         IDC_NEXT = 1779, IDC_DOWN = 1780, IDC_CANCEL = 1781 };
  // field: 0-7 one field, -1 all fields.
  CSearchFaxBookDlg(int field, QWidget* parent = nullptr);

 private:
  void Find(int button);

  QLineEdit* text_;
  QCheckBox* case_;
  QRadioButton* whole_;
};

}  // namespace tarvix
