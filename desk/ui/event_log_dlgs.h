// The event log windows (OutBox 309, InBox 314, Send Queue 306) and their dialogs: the
// event details (308), the InBox entry details (315), the text export (295), the
// comma-delimited export (311), Send Again (310) and Re-Schedule (307).
//
// Each list window shows the rows of an EventLogCore (desk/event_log.h) in its list
// (1571, 1581, 1585) and forwards every command to it; the core asks the window back for
// selections, dialogs and messages through EventLogView.
//
//   COutBoxDlg outbox;  outbox.DoModal();   // LogWindowSelector names the next window
//
// Windows that come from other parts of the program (the fax viewer, fax printing, the
// Forward Fax dialog) are reached through runners installed with SetEventLogRunners; a
// runner not installed shows that the part is missing through the window's message box.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/event_log.h"
#include "platform/ui/coalesced_call.h"
#include "platform/ui/port_dialog.h"

class QMenu;
class QMenuBar;
class QTreeView;
class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QPushButton;

namespace tarvix {

// The other parts' windows the log windows open.
struct EventLogRunners {
  // The fax viewer on a file; step: the viewer may step through the list (33008).
  std::function<void(const std::string& path, bool step, WindowHandle owner)> view_fax;
  // Prints a received fax; false when the user aborted.
  std::function<bool(const FaxEvent& record)> print_fax;
  // The Forward Fax dialog for a received fax.
  std::function<void(const FaxEvent& record)> forward_fax;
  // StartRetrieveInternetResults; 0 asks for a reload.
  std::function<int(bool selected_only, QWidget* outbox)> retrieve_results;
  // Opens an export file in its default application.
  std::function<void(const std::string& path, const std::string& folder)> open_file;
  // Chooses the printer of a text report: its name, or empty when cancelled. Null: the
  // print dialog.
  std::function<std::string(QWidget* parent)> choose_printer;
};
void SetEventLogRunners(const EventLogRunners& runners);
const EventLogRunners& GetEventLogRunners();

// Prints a text file in Courier New, 11 points, on one page (PrintTextFile). ask: choose
// the printer. 1 printed, 0 not.
int PrintTextFile(const std::string& path, const QString& document_name, bool ask, QWidget* parent);

// The icons of the list rows (bitmaps 205, 206, 207 cut in 16-pixel images).
QIcon LogRowIcon(LogKind kind, int image);

class LogListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit LogListModel(const EventLogCore* core, QObject* parent = nullptr) : QAbstractTableModel(parent), core_(core) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset();
  void Inserting(int row);
  void Inserted(int row);
  void Removing(int row);
  void Removed(int row);
  void Changed(int row);
  void Headers();

 private:
  const EventLogCore* core_;
};

class CEventLogDlg : public PortDialog, public EventLogView {
  Q_OBJECT

 public:
  CEventLogDlg(LogKind kind, QWidget* parent = nullptr);
  ~CEventLogDlg() override;

  EventLogCore& Core() { return core_; }
  QTreeView* List() const { return list_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  bool Loading() const;

  // EventLogView.
  PromptOwner Owner() override { return this; }
  void SetTitle(const std::string& title) override;
  void EnableCommands(bool enable) override;
  void FocusList() override;
  void SetWaitCursor(bool wait) override;
  void RowsReset() override;
  void RowInserting(int position) override;
  void RowInserted(int position) override;
  void RowChanged(int position) override;
  void RowRemoving(int position) override;
  void RowRemoved(int position) override;
  void HeadersChanged() override;
  bool IsSelected(int position) override;
  void SelectAll() override;
  void SelectOnly(int position) override;
  bool RunExportDialog(ExportRequest* request) override;
  bool RunNumbersExportDialog(ExportRequest* request) override;
  bool RunReSendDialog(ReSendRequest* request) override;
  bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) override;
  int AskWithEdit(const std::string& caption, const std::string& text, const std::string* buttons,
                  std::string* edit) override;
  void ShowDetails(const FaxEvent& record, int kind, const std::string& title) override;
  void ShowFaxViewer(const std::string& path, bool step) override;
  void ShowErrorHelp(unsigned number) override;
  void OpenFile(const std::string& path, const std::string& folder) override;
  void Forward(const FaxEvent& record) override;
  bool PrintFax(const FaxEvent& record) override;
  int RetrieveInternetResults(bool selected_only) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildMenuBar();
  void BuildList();
  void ApplyFont();
  void FitColumnsToWindow();
  void QueueFit();
  bool AllWidthsUsers() const;
  void KeepUsersWidth(int column);
  std::vector<int> SampledCellWidths() const;
  int FormWidth(int column) const;
  int CellWidth(int column, const QString& text) const;
  double WidthScale() const;
  void CheckSortItem();
  void CloseWindow();
  void SwitchTo(int selector);
  void Run(int (EventLogCore::*op)());
  uint32_t Cmd(uint32_t eo, uint32_t ei, uint32_t sq) const;
  void MissingPart(const char* what);

  EventLogCore core_;
  LogListModel* model_ = nullptr;
  QTreeView* list_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QPushButton* enter_ = nullptr;
  bool closing_ = false;
  bool endAllowed_ = false;
  bool resorting_ = false;
  bool fitting_ = false;       // the widths being set are the window's, not the user's
  CoalescedCall fit_{this, [this] { FitColumnsToWindow(); }};  // a fit to the window's new size or rows
  bool fittedToRows_ = false;  // the last fit measured rows (not an empty list)
  // Per column, the rows with its longest texts, kept from one fit to the next while the
  // rows stay as they are (a resize measures them again, but need not find them again).
  mutable std::vector<std::vector<int>> longestRows_;
  mutable bool longestKnown_ = false;
};

class COutBoxDlg : public CEventLogDlg {
  Q_OBJECT
 public:
  enum { IDD = 309, IDC_LIST = 1571, IDC_ENTER = 1572 };
  explicit COutBoxDlg(QWidget* parent = nullptr) : CEventLogDlg(LogKind::kOutBox, parent) {}
};
class CInBoxDlg : public CEventLogDlg {
  Q_OBJECT
 public:
  enum { IDD = 314, IDC_LIST = 1581, IDC_ENTER = 1582 };
  explicit CInBoxDlg(QWidget* parent = nullptr) : CEventLogDlg(LogKind::kInBox, parent) {}
};
class CSendQueueDlg : public CEventLogDlg {
  Q_OBJECT
 public:
  enum { IDD = 306, IDC_LIST = 1585, IDC_ENTER = 1586 };
  explicit CSendQueueDlg(QWidget* parent = nullptr) : CEventLogDlg(LogKind::kSendQueue, parent) {}
};

// Runs the log window of a main dialog command (32780 InBox, 32781 OutBox, 32782 Send
// Queue) modally; returns the command of the window that its View menu named
// (LogWindowSelector, cleared), or 0.
int RunLogWindow(uint32_t command);

// The details dialogs of the list windows: one label and value per field, Print and a
// closing button, and Page Up / Page Down stepping through the owner's list (the owner
// hands the next record and title back through the window port).
class CStepDetailsDlg : public PortDialog {
  Q_OBJECT
 public:
  const FaxEvent& Record() const { return record_; }

 protected:
  struct Form {
    int idd;
    int first_id;                     // the value controls are first_id, first_id + 1, ...
    std::vector<std::string> labels;  // one per value control
    bool edits;                       // read-only edits (else selectable labels)
    int print_id, close_id;
    const char* close_text;
    const char* caption;              // until the first Fill
  };
  CStepDetailsDlg(const Form& form, const FaxEvent& record, std::string title, WindowHandle owner, QWidget* parent);

  // The texts of the value controls, in order, and the printed report.
  virtual std::vector<std::string> Values() const = 0;
  virtual void Print() = 0;
  virtual std::string ShownTitle() const { return title_; }

  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;

  FaxEvent record_;
  std::string title_;

 private:
  void Fill();
  void Step(int direction);

  int firstId_, count_, printId_, closeId_;
  WindowHandle owner_;
  bool closing_ = false;
};

// Details of one event (308).
class CEventDetailsDlg : public CStepDetailsDlg {
  Q_OBJECT
 public:
  enum { IDD = 308, IDC_PRINT = 1618, IDC_CLOSE = 1619, ID_DETAILS_MODAL_LOOP = 33010 };
  CEventDetailsDlg(const FaxEvent& record, int kind, std::string title, WindowHandle owner,
                   QWidget* parent = nullptr);

 protected:
  std::vector<std::string> Values() const override;
  void Print() override;

 private:
  int kind_;
};

// The InBox's entry details (315).
class CInBoxEntryDetailsDlg : public CStepDetailsDlg {
  Q_OBJECT
 public:
  enum { IDD = 315, IDC_PRINT = 1561, IDC_DONE = 1562 };
  CInBoxEntryDetailsDlg(const FaxEvent& record, std::string title, WindowHandle owner, QWidget* parent = nullptr);

 protected:
  std::vector<std::string> Values() const override;
  void Print() override;
  std::string ShownTitle() const override { return title_.substr(0, 63); }
};

// Export OutBox (or InBox) events to a text file (295).
class CExportOutBoxEventsDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 295,
    IDC_COUNT = 1447,
    IDC_FILE = 1449,
    IDC_FULL = 1451,
    IDC_SIMPLE = 1452,
    IDC_DELETE = 1453,
    IDC_CANCEL = 1454,
    IDC_SELECTED = 1455,
    IDC_ALL = 1456
  };
  explicit CExportOutBoxEventsDlg(ExportRequest request, QWidget* parent = nullptr);
  const ExportRequest& Request() const { return request_; }

 protected:
  bool OnInitDialog() override;

 private:
  void Export(bool selected);
  ExportRequest request_;
  QRadioButton* full_;
  QCheckBox* delete_;
  QLabel* file_;
  QPushButton* selected_;
};

// Export OutBox recipients and fax numbers to a comma-delimited file (311).
class CExportOutBoxFaxNumbersDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 311, IDC_FILE = 1564, IDC_ALL = 1566, IDC_SELECTED = 1567, IDC_EXPORT = 1568, IDC_HELP = 1569,
         IDC_CANCEL = 1570 };
  explicit CExportOutBoxFaxNumbersDlg(QWidget* parent = nullptr);
  const std::string& Path() const { return path_; }
  bool AllEntries() const { return all_; }

 protected:
  bool OnInitDialog() override;

 private:
  void ExportEntries();
  std::string path_;
  bool all_ = false;
  QLineEdit* file_;
  QRadioButton* allRadio_;
  QRadioButton* selectedRadio_;
};

// Send Again (310).
class CReSendDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 310, IDC_TIME = 1573, IDC_DATE = 1574, IDC_FAX_LABEL = 1575, IDC_FAX = 1576, IDC_DELETE = 1577,
         IDC_OK = 1578, IDC_CANCEL = 1579, IDC_HELP = 1580 };
  explicit CReSendDlg(ReSendRequest request, QWidget* parent = nullptr);
  const ReSendRequest& Request() const { return request_; }

 protected:
  bool OnInitDialog() override;

 private:
  void Ok();
  ReSendRequest request_;
  QLineEdit* time_;
  QLineEdit* date_;
  QLineEdit* fax_;
  QLabel* faxLabel_;
  QCheckBox* delete_;
};

// Re-Schedule Send (307).
class CReScheduleDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 307, IDC_TIME = 1587, IDC_DATE = 1588, IDC_OK = 1589, IDC_CANCEL = 1590, IDC_HELP = 1591 };
  explicit CReScheduleDlg(QWidget* parent = nullptr);
  uint16_t TimeWord() const { return time_word_; }
  uint16_t DateWord() const { return date_word_; }

 protected:
  bool OnInitDialog() override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QLineEdit* time_;
  QLineEdit* date_;
  uint16_t time_word_ = 0, date_word_ = 0;
  bool closing_ = false;
};

// The current time with seconds and the date, by the user's formats (dialogs 307, 310).
std::string CurrentTimeWithSeconds();
std::string CurrentDateText();

}  // namespace tarvix
