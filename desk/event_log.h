// The event log window family: the OutBox (eventout.log), the InBox (eventin.log) and the
// Send Queue (sendfut.q and sendnow.q). EventLogCore holds one window's rows, layout and
// words and carries every command; the window in desk/ui implements EventLogView and only
// shows the rows and runs the dialogs the core asks for.
//
//   EventLogCore core(LogKind::kOutBox, &window);
//   core.ReadLayout();
//   if (core.Load() == 0) close;        // a message was shown
//   core.Row(i).text[column]            what the list shows
//   core.LiveAdded(block);              ID_OUTBOX_EVENT_ADDED (clears the pending word last)
//   if (core.DeleteSelected(true) == 0) core.Load();   // the user asked to reload
//
// Every read or write of the window's record files runs between BeginLogUpdate (which
// pumps while it waits for the file's busy word) and EndLogUpdate; the live updates never
// take the word, because the writer holds it while it waits for the window.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desk/event_texts.h"
#include "platform/prompter.h"
#include "shell/faxevent.h"
#include "shell/scheduler_notifier.h"
#include "shell/utils.h"

namespace tarvix {

enum class LogKind : int { kOutBox = 0, kInBox = 1, kSendQueue = 2 };

// Window commands of the three members.
enum : uint32_t {
  // OutBox
  ID_EO_CLOSE = 32906,
  ID_EO_SUBJECT = 32907,
  ID_EO_RESEND = 32908,
  ID_EO_DELETE = 32909,
  ID_EO_DELETE_FAXES = 32910,
  ID_EO_PURGE = 32911,
  ID_EO_DETAILS = 32912,
  ID_EO_VIEW_FAX = 32913,
  ID_EO_VIEW_COVER = 32914,
  ID_EO_ERROR = 32915,
  ID_EO_VIEW_SEND_QUEUE = 32916,
  ID_EO_VIEW_INBOX = 32917,
  ID_EO_RESULTS_SELECTED = 32918,
  ID_EO_RESULTS_ALL = 32919,
  ID_EO_EXPORT_TEXT = 32920,
  ID_EO_EXPORT_NUMBERS = 32921,
  ID_EO_SORT_ASCENDING = 32922,  // 32922..32924
  ID_EO_FONT_FIRST = 32925,      // 32925..32928
  ID_EO_HELP = 32929,
  ID_OUTBOX_RESORT = 32931,
  ID_EO_ENTER = 1572,
  // InBox
  ID_EI_CLOSE = 32932,
  ID_EI_PRINT = 32933,
  ID_EI_SUBJECT = 32934,
  ID_EI_DELETE = 32935,
  ID_EI_DELETE_FAXES = 32936,
  ID_EI_PURGE = 32937,
  ID_EI_FORWARD = 32938,
  ID_EI_DETAILS = 32939,
  ID_EI_VIEW_FAX = 32940,
  ID_EI_ERROR = 32941,
  ID_EI_READ_YES = 32942,
  ID_EI_READ_NO = 32943,
  ID_EI_VIEW_SEND_QUEUE = 32944,
  ID_EI_VIEW_OUTBOX = 32945,
  ID_EI_EXPORT_TEXT = 32946,
  ID_EI_SORT_ASCENDING = 32947,  // 32947..32949
  ID_EI_FONT_FIRST = 32950,      // 32950..32953
  ID_EI_HELP = 32954,
  ID_INBOX_RESORT = 32956,
  ID_EI_ENTER = 1582,
  // Send Queue
  ID_SQ_CLOSE = 32885,
  ID_SQ_SUBJECT = 32886,
  ID_SQ_RESCHEDULE = 32887,
  ID_SQ_DELETE = 32888,
  ID_SQ_DETAILS = 32889,
  ID_SQ_VIEW_FAX = 32890,
  ID_SQ_VIEW_OUTBOX = 32891,
  ID_SQ_VIEW_INBOX = 32892,
  ID_SQ_SORT_ASCENDING = 32893,  // 32893..32895
  ID_SQ_FONT_FIRST = 32896,      // 32896..32899
  ID_SQ_HELP = 32900,
  ID_SENDQUEUE_RESORT = 32905,
  ID_SQ_ENTER = 1586,
  // Shared
  ID_VIEWER_NAVIGATE = 33008,
  ID_DETAILS_NAVIGATE = 33009,
};

// LogWindowSelector: the member a View command asks the main dialog to open next
// (0 none, 1 OutBox, 2 InBox, 3 Send Queue).
extern std::atomic<int32_t> LogWindowSelector;

// What a column's cells hold, for the width the list gives it until the user sizes it.
enum class LogColumnText : uint8_t {
  kFree,      // text of any length (recipient, subject): shares the window's spare width
  kShort,     // a short text (connection, error, mode, remote ID): its longest one
  kDateTime,  // the date and time by the user's formats: the whole form, whatever the rows
  kReceived,  // the InBox's fixed "yyyy-mm-dd hh:mm": the whole form, whatever the rows
};

struct LogColumn {
  const char* header;
  int width;               // default, pixels
  const char* value_name;  // its width setting, section Configure
  bool date_key;           // sorts by the date-time number, not by its text
  LogColumnText text;
};

struct LogFamily {
  LogKind kind;
  ShellWindow window;
  int dialog_id;
  int list_id;
  const char* title;         // "Tarvix for Windows Events Log OutBox"
  const char* name;          // "OutBox"
  const char* display_name;  // "Events Log OutBox"
  const char* suffix;        // registry suffix "Eo"
  const char* prefix;        // message prefix "EO"
  std::vector<LogColumn> columns;
  BusyWord* busy;
  int details_kind;
  uint32_t first_command;  // the range greyed while a command runs
  uint32_t last_command;
  uint32_t sort_first;     // Ascending; Descending and No Sort follow
  uint32_t font_first;
  uint32_t resort_command;
  uint32_t view_fax_command;
  const char* list_tip;
  std::vector<const char*> column_tips;
};
const LogFamily& Family(LogKind kind);

// The texts of a row's columns, kept in one block (each text ended by a NUL). A block of
// up to kInline bytes lies in the row itself, so that the rows of a long log are one
// allocation together; a longer one has an allocation of its own. text[c] gives a
// column's text; Set changes one.
class LogRowTexts {
 public:
  static constexpr size_t kCount = 10;
  static constexpr size_t kInline = 184;
  LogRowTexts() = default;
  LogRowTexts(const LogRowTexts& other) { *this = other; }
  LogRowTexts(LogRowTexts&& other) noexcept { *this = std::move(other); }
  LogRowTexts& operator=(const LogRowTexts& other);
  LogRowTexts& operator=(LogRowTexts&& other) noexcept;

  std::string operator[](size_t column) const { return std::string(Data(column), Size(column)); }
  // The column's text, NUL-ended (its first NUL ends it, as c_str() of the text would).
  const char* CStr(size_t column) const { return Data(column); }
  size_t Size(size_t column) const;
  void Set(size_t column, std::string_view text);
  // All columns at once.
  void Assign(const std::array<std::string_view, kCount>& texts);
  void Assign(const std::array<std::string, kCount>& texts);

 private:
  const char* Block() const { return heap_ ? heap_.get() : inline_; }
  const char* Data(size_t column) const { return size_ == 0 ? "" : Block() + start_.at(column); }
  std::unique_ptr<char[]> heap_;
  std::array<uint16_t, kCount> start_{};
  uint16_t size_ = 0;  // of the block, NULs included; 0 while no texts are set
  char inline_[kInline];
};

// One listed event (LogListRow): the texts of its columns, the date-time numbers of the
// date columns (date word << 16 | time word; only the first six columns hold dates), and
// where its record lies.
struct LogRow {
  LogRowTexts text;
  std::array<uint32_t, 6> key{};
  int32_t event_number = 0;
  int32_t record_index = 0;
  int queue = 0;  // Send Queue: 0 sendfut.q, 1 sendnow.q
  int image = 0;  // OutBox 0 green, 1 red, 2 blue; InBox 0, 1; Send Queue 0 blue, 1 yellow, 2 green
  uint16_t scheduled_time = 0, scheduled_date = 0;
};
// The sort key of a date column: the date word in the high half, the time word in the low.
inline uint32_t DateTimeKey(uint16_t date_word, uint16_t time_word) {
  return static_cast<uint32_t>(date_word) << 16 | time_word;
}
// What a row shows of a record: the fields its columns need. Texts are bounded as the row
// shows them and point into the record they were read from.
struct LogRecordFields {
  int32_t event_number = 0;
  uint32_t flags = 0;
  uint8_t transfer_mode = 0, last_modem_result = 0;
  uint8_t connected_hours = 0, connected_minutes = 0, connected_seconds = 0;
  uint16_t event_error = 0;
  uint16_t queued_date = 0, queued_time = 0, scheduled_date = 0, scheduled_time = 0;
  uint16_t concluded_date = 0, concluded_time = 0;
  std::string_view recipient, fax_number, subject, remote_id;
};
LogRecordFields LogFieldsOf(const FaxEvent& ev);
// The same fields read straight from a stored record (kFaxEventSize bytes), as decoding
// the whole record would give them.
LogRecordFields StoredLogFields(const uint8_t* bytes);
LogRow MakeLogRow(LogKind kind, const LogRecordFields& fields, int32_t record_index, int queue, const TextFormats& f);
LogRow MakeLogRow(LogKind kind, const FaxEvent& ev, int32_t record_index, int queue, const TextFormats& f);
// Ascending order of two rows by a column (negative: a first).
int CompareLogRows(const LogFamily& family, int column, const LogRow& a, const LogRow& b);
// Sorts by a column; order 1 ascending, 2 descending, 3 leaves the rows. Equal rows keep
// their order.
void SortLogRows(const LogFamily& family, std::vector<LogRow>* rows, int column, int order);
// The header text with the sort marker (">" ascending, "<" descending).
std::string LogHeaderText(const LogFamily& family, int column, int sort_column, int order);
// The texts of a date column's form at the formats f, one in each half of the day (their
// digits stand for any digit); none for a column of other texts.
std::vector<std::string> LogColumnFormTexts(const LogColumn& column, const TextFormats& f);

struct LogLayout {
  std::vector<int> widths;
  // Per column: the width is the user's (it came from the store, or the user sized it),
  // else the default, which the window may fit. Only the user's widths are written back.
  std::vector<bool> stored;
  int sort_by = 0;
  int sort_order = 1;
  unsigned font = 1;
};
LogLayout ReadLogLayout(const LogFamily& family);
void SaveLogLayout(const LogFamily& family, const LogLayout& layout);

// The step request a viewer or a details dialog shares with its list window.
struct StepRequest {
  int index = 0;
  int last_index = 0;
  int direction = 0;  // 1 previous, 2 next
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> found{0};
  WindowHandle owner = 0;
  std::string fax_path;  // viewer: the file of the event stepped to
  FaxEvent record{};     // details: the record stepped to
  std::string title;     // details: the new title
  void Clear() {
    index = last_index = direction = 0;
    done = 0;
    found = 0;
    owner = 0;
    fax_path.clear();
    record = FaxEvent{};
    title.clear();
  }
};
extern StepRequest ViewerStepRequest;
extern StepRequest DetailsStepRequest;

// What the text export dialog (295) and the comma-delimited export dialog (311) work on.
struct ExportRequest {
  bool inbox = false;
  bool full_report = true;
  bool selected_only = false;
  bool delete_exported = false;
  int item_count = 0;
  int selected_count = 0;
  std::string count_text;
  std::string caption;
  std::string path;
};
// The first free export name from UnqNumTXT + 1 on ("OB" or "IB" + six digits + ".txt" in
// the data folder); UnqNumTXT takes its number.
std::string ProposeExportFileName(const char* prefix);
// Cancel of dialog 295: UnqNumTXT one lower again.
void UnproposeExportFileName();
// The first free "fe" + six digits + ".txt" of the faxnums folder.
std::string ProposeNumbersFileName();
// The all-entries choice of dialog 311, kept for the run.
extern bool g_ExportAllEntries;

struct ReSendRequest {
  int selected_count = 0;
  std::string fax_number;
  bool delete_from_log = true;
  uint16_t time_word = 0, date_word = 0;
};

class EventLogView {
 public:
  virtual ~EventLogView() = default;
  virtual PromptOwner Owner() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Greys (false) or enables the menu commands of the window and the list.
  virtual void EnableCommands(bool enable) = 0;
  virtual void FocusList() = 0;
  virtual void SetWaitCursor(bool wait) = 0;
  // Rows: shown from the core's rows. An inserted or removed row is announced twice: before
  // the core's rows change (the row still there, or not yet there) and after, so that a
  // list keeps the selection of the other rows where it was.
  virtual void RowsReset() = 0;
  virtual void RowInserting(int position) = 0;
  virtual void RowInserted(int position) = 0;
  virtual void RowChanged(int position) = 0;
  virtual void RowRemoving(int position) = 0;
  virtual void RowRemoved(int position) = 0;
  virtual void HeadersChanged() = 0;
  // Selection.
  virtual bool IsSelected(int position) = 0;
  virtual void SelectAll() = 0;
  // Moves selection and focus to one row and scrolls it into view.
  virtual void SelectOnly(int position) = 0;
  // Dialogs and other windows. False: cancelled.
  virtual bool RunExportDialog(ExportRequest* request) = 0;
  virtual bool RunNumbersExportDialog(ExportRequest* request) = 0;
  virtual bool RunReSendDialog(ReSendRequest* request) = 0;
  virtual bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) = 0;
  // The program's message dialog with an edit line: the slot of the button pressed
  // (1..4, 0 closed) and the edited text.
  virtual int AskWithEdit(const std::string& caption, const std::string& text, const std::string* buttons,
                          std::string* edit) = 0;
  virtual void ShowDetails(const FaxEvent& record, int kind, const std::string& title) = 0;
  virtual void ShowFaxViewer(const std::string& path, bool step) = 0;
  virtual void ShowErrorHelp(unsigned number) = 0;
  virtual void OpenFile(const std::string& path, const std::string& folder) = 0;
  virtual void Forward(const FaxEvent& record) = 0;
  // Prints a received fax; false when the user aborted the printing.
  virtual bool PrintFax(const FaxEvent& record) = 0;
  // StartRetrieveInternetResults: 0 asks for a reload.
  virtual int RetrieveInternetResults(bool selected_only) = 0;
};

class EventLogCore {
 public:
  EventLogCore(LogKind kind, EventLogView* view);

  const LogFamily& Info() const { return family_; }
  LogKind Kind() const { return family_.kind; }
  LogLayout& Layout() { return layout_; }
  const LogLayout& Layout() const { return layout_; }
  void ReadLayout() { layout_ = ReadLogLayout(family_); }
  void SaveLayout() { SaveLogLayout(family_, layout_); }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const LogRow& Row(int position) const { return rows_.at(static_cast<size_t>(position)); }
  std::string HeaderText(int column) const;
  bool ResultsPending() const { return results_pending_; }

  // The window words (open, pending, loading) of this member.
  ShellWindowWords& Words() const { return WindowWords(family_.window); }

  // Loads the rows from the files (compacting a log with more than 100 dead records),
  // then sorts. 1, or 0 after a message (the window closes at the first load).
  int Load();
  // Header markers, then the sort unless the order is 3; the title with the count.
  void SortList();
  void UpdateTitle();

  // 1 when a command may run; else the "Please wait" message.
  int IsReadyForCommand();
  void BeginLogUpdate();
  void EndLogUpdate();

  // Live updates. Each clears the pending word last.
  void LiveAdded(const EventNotify& block);            // OutBox 32930, InBox 32955, Send Queue 32904
  void LiveDue(const EventNotify& block);              // 32902
  void LiveTaken(int32_t event_number);                // 32903
  void LiveRemoved(int32_t event_number);              // 32901

  // Commands: 0 asks the window to reload.
  int DeleteSelected(bool with_faxes);
  int Purge();
  void ChangeSubject();
  int ReSend();
  int ExportText();
  int ExportNumbers();
  void ViewFax();
  void ViewCoverPage();
  void ErrorHelp();
  void Details();
  int SetReadFlag(int value);
  void PrintSelected();
  void ForwardSelected();
  int ReSchedule();
  int RetrieveResults(bool selected_only);
  // 33008 / 33009 on their step request.
  void Navigate(StepRequest* request, bool viewer);

  // For the Send Queue operations of the shell.
  int NextSelected(int after) const;
  int SelectedCount() const;
  void SetRowQueue(int position, int queue, int32_t index, uint16_t date_word, uint16_t time_word);
  // The internet results worker's row update: image, completed, connection and error texts.
  void SetRowResult(int position, int image, const std::string& completed, uint16_t date_word, uint16_t time_word,
                    const std::string& connection, const std::string& error);
  void RemoveRow(int position);

 private:
  struct RecordFile;
  int LoadLog();
  int LoadQueues();
  int ReadRecordFile(const char* path, const char* display_name, int queue, bool* failed);
  void Tell(const std::string& text);
  int ReloadQuestion(const std::string& failure);
  bool CommonFrame();
  void EndFrame();
  std::string LogPath() const;
  int FindFirstSelected() const;
  // Reads a row's record (the Send Queue by its image). 1 found.
  int FindRecord(const LogRow& row, FaxEvent* out, int rewrite, int read_value);
  void AppendRow(LogRow row);
  bool FaxStillListedInInBox(const char* path) const;

  const LogFamily& family_;
  EventLogView* view_;
  std::vector<LogRow> rows_;
  LogLayout layout_;
  bool results_pending_ = false;
  bool resorting_ = false;
  int32_t record_counter_ = 0;
};

// Writes the comma-delimited line of a recipient: "\"%s\",\"%s\"\r\n".
std::string NumbersExportLine(const FaxEvent& ev);

}  // namespace tarvix
