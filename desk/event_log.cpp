#include "desk/event_log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "desk/faxbook.h"
#include "internet/address_tools.h"
#include "platform/owned_fd.h"
#include "shell/captions.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/send_queue_ops.h"
#include "shell/settings.h"
#include "shell/timetext.h"

namespace tarvix {

std::atomic<int32_t> LogWindowSelector{0};
StepRequest ViewerStepRequest;
StepRequest DetailsStepRequest;
bool g_ExportAllEntries = false;

namespace {

constexpr size_t kRecordsPerBlock = 10;

const std::vector<const char*> kOutBoxColumnTips = {
    "The recipient is the name of the person or company where the fax was sent.",
    "The fax number we sent the fax to.",
    "You can edit this subject field to help you better track your outgoing faxes. To make changes to this field, "
    "left-clicking on it, then right-click it. This will bring up a menu. From this menu, select [Make Changes to "
    "Subject Field...].",
    "Date and time that the outgoing fax event was placed in SendQueue for sending.",
    "Date and time that the outgoing fax event was scheduled to be sent.",
    "Date and time that the outgoing fax event was completed.",
    "When we dial the fax number, we assume a fax machine will answer. If a fax machine answers, this field will "
    "indicate a fax connection with [FCON] or [CONNECT]. If we are sending a fax attached to an email, this field "
    "will be [OK]. If we do not detect a fax machine, this field will be [NO ANSWER], [BUSY], [NO DIALTONE] (no "
    "phone line or phone line is dead). A [NO CARRIER] or [ERROR] could be a person picked up instead of a fax "
    "machine.",
    "This field should be [0000]. If an event ends with [Outgoing Fax Successfully Completed], this field will be "
    "[0000]. If there is any other error number, you can read the cause by left-clicking on it, then right-click "
    "it. This will bring up a menu. From this menu, select [View Selected Event Error Message...].",
    "Tells you that we sent the fax in either [fine] or [coarse] mode. We the sending fax machine decided whether "
    "the fax was transmitted in fine or coarse mode."};

const std::vector<const char*> kInBoxColumnTips = {
    "The date and time of the receive fax event. This field uses world date time stamp to keep sorting accurate.",
    "The ID that we received from the remote max machine. This is the fax modems caller ID system.",
    "You can edit this subject field to help you better track your incoming faxes. To make changes to this field, "
    "left-clicking on it, then right-click it. This will bring up a menu. From this menu, select [Make Changes to "
    "Subject Field...].",
    "Date and time that the incoming fax event started.",
    "Date and time that the incoming fax event was terminated.",
    "Length of time take by the incoming fax event.",
    "When we answer the phone line, we assume it to be a fax. If it is a fax machine, this field will indicate a "
    "fax connection with [FCON] or [CONNECT]. If we do not detect a fax machine, this field will be [ERROR]. The "
    "most likely cause of this field being ERROR is that the called was a person, and or not a fax machine.",
    "This field should be [0000]. If an event ends with [Incoming Fax Successfully Completed], this field will be "
    "[0000]. If there is any other error number, you can read the cause by left-clicking on it, then right-click "
    "it. This will bring up a menu. From this menu, select [View Selected Event Error Message...].",
    "Tells you that the fax was sent to you in either [fine] or [coarse] mode. The sending fax machine decides "
    "whether a fax is to be transmitted in fine or coarse mode.",
    "This field will be [No] if you have not read this fax yet. It will be [Yes] if you have read it."};

const std::vector<const char*> kSendQueueColumnTips = {
    "The recipient is the name of the person or company where the fax will be sent.",
    "The fax number that the fax will be sent to.",
    "You can edit this subject field to help you better track your outgoing faxes. To make changes to this field, "
    "left-clicking on it, then right-click it. This will bring up a menu. From this menu, select [Make Changes to "
    "Subject Field...].",
    "Date and time that the outgoing fax event was placed this SendQueue for sending.",
    "Date and time that this outgoing fax event is scheduled to be sent.",
    "The fax mode we plan to send this fax. Either [fine] or [coarse] mode. We, the sending fax machine, decides "
    "whether the fax is to be transmitted in fine or coarse mode."};

const LogFamily kOutBox{
    LogKind::kOutBox,
    ShellWindow::kOutBox,
    309,
    1571,
    kOutBoxCaption,
    "OutBox",
    "Events Log OutBox",
    "Eo",
    "EO",
    {{"Recipient", 80, "ColumnWidthListCtrlRecipientEo", false},
     {"Fax Number", 66, "ColumnWidthListCtrlFaxNumberEo", false},
     {"Subject", 63, "ColumnWidthListCtrlSubjectEo", false},
     {"Queued", 114, "ColumnWidthListCtrlDateTimeQueuedEo", true},
     {"Scheduled", 114, "ColumnWidthListCtrlDateTimeScheduledEo", true},
     {"Completed", 114, "ColumnWidthListCtrlDateTimeCompletedEo", true},
     {"Connection", 125, "ColumnWidthListCtrlConStatusEo", false},
     {"Error", 36, "ColumnWidthListCtrlErrorEo", false},
     {"Mode", 34, "ColumnWidthListCtrlModeEo", false}},
    &OutBoxLogBusy,
    kDetailsOutBox,
    32906,
    32928,
    ID_EO_SORT_ASCENDING,
    ID_EO_FONT_FIRST,
    ID_OUTBOX_RESORT,
    ID_EO_VIEW_FAX,
    "List of the outgoing faxes. Meaning of event indicator images are: Green - Outgoing Fax Successfully "
    "Completed. Red - Outgoing Fax Ended in Error. Blue - Fax was sent by Internet, results were deferred, results "
    "have not been retrieved from the remote fax modem yet. From here you can left-clicking on an event, then "
    "right-click it. This will bring up a menu for you select the operation of your choice.",
    kOutBoxColumnTips};

const LogFamily kInBox{
    LogKind::kInBox,
    ShellWindow::kInBox,
    314,
    1581,
    kInBoxCaption,
    "InBox",
    "Events Log InBox",
    "Ei",
    "EI",
    {{"Received", 107, "ColumnWidthListCtrlReceivedEi", false},
     {"Remote ID", 75, "ColumnWidthListCtrlRemoteIdEi", false},
     {"Subject", 78, "ColumnWidthListCtrlSubjectEi", false},
     {"Start", 114, "ColumnWidthListCtrlDateTimeStartedEi", true},
     {"Completed", 114, "ColumnWidthListCtrlDateTimeCompletedEi", true},
     {"Length", 54, "ColumnWidthListCtrlLengthTimeEi", false},
     {"Connection", 125, "ColumnWidthListCtrlConStatusEi", false},
     {"Error", 36, "ColumnWidthListCtrlErrorEi", false},
     {"Mode", 34, "ColumnWidthListCtrlFaxModeEi", false},
     {"Read", 26, "ColumnWidthListCtrlReadEi", false}},
    &InBoxLogBusy,
    kDetailsInBox,
    32932,
    32953,
    ID_EI_SORT_ASCENDING,
    ID_EI_FONT_FIRST,
    ID_INBOX_RESORT,
    ID_EI_VIEW_FAX,
    "List of the incoming faxes. Meaning of event indicator images are: Green - Incoming Fax Successfully "
    "Completed. Red - Incoming Fax Ended in Error. From here you can left-clicking on an event, then right-click "
    "it. This will bring up a menu for you select the operation of your choice.",
    kInBoxColumnTips};

const LogFamily kSendQueue{
    LogKind::kSendQueue,
    ShellWindow::kSendQueue,
    306,
    1585,
    kSendQueueTitle,
    "Send Queue",
    "Send Queue",
    "Sq",
    "SQ",
    {{"Recipient", 137, "ColumnWidthListCtrlRecipientSq", false},
     {"Fax Number", 93, "ColumnWidthListCtrlFaxNumberSq", false},
     {"Subject", 63, "ColumnWidthListCtrlSubjectSq", false},
     {"Queued", 114, "ColumnWidthListCtrlDateTimeQueuedSq", true},
     {"Scheduled", 114, "ColumnWidthListCtrlDateTimeScheduledSq", true},
     {"Mode", 34, "ColumnWidthListCtrlModeSq", false}},
    &SendQueueBusy,
    kDetailsSendQueue,
    32885,
    32899,
    ID_SQ_SORT_ASCENDING,
    ID_SQ_FONT_FIRST,
    ID_SENDQUEUE_RESORT,
    ID_SQ_VIEW_FAX,
    "List of the faxes to be sent. Meaning of event indicator images are: Blue - Send fax event is waiting because "
    "it is scheduled to be sent later. Yellow - Fax is scheduled to be sent now, but is waiting for the modem to "
    "finish other send fax events. Green - Fax is being sent now. From here you can left-clicking on an event, then "
    "right-click it. This will bring up a menu for you select the operation of your choice.",
    kSendQueueColumnTips};

uint32_t DateTimeKey(uint16_t date_word, uint16_t time_word) {
  return static_cast<uint32_t>(date_word) << 16 | time_word;
}

std::string Bounded(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// The texts of a record check that fails, each with the file's path as its %s.
struct CheckTexts {
  const char* too_large;
  const char* read_error;
  const char* short_read;
  const char* mismatch;
};

// Reads the record of a row after the checks every walk makes. 1 good; 0 with *failure.
int CheckedRead(EventRecordFile& file, int64_t count, const LogRow& row, const CheckTexts& texts,
                const char* path, FaxEvent* ev, std::string* failure) {
  if (row.record_index < 0 || row.record_index >= count) {
    *failure = StrFormat(texts.too_large, path);
    return 0;
  }
  const int rc = file.Read(row.record_index, ev);
  if (rc < 0) {
    *failure = StrFormat(texts.read_error, path);
    return 0;
  }
  if (rc == 0) {
    *failure = StrFormat(texts.short_read, path);
    return 0;
  }
  if (ev->EventNumber != row.event_number) {
    *failure = StrFormat(texts.mismatch, path);
    return 0;
  }
  return 1;
}

std::string CheckFormat(const std::string& head, const char* body) {
  return head + body;
}

constexpr const char* kTooLargeBody = "\n\nWhile getting event information:\n%s\nEvent index pointer too large.";
constexpr const char* kCouldNotReadBody = "\n\nWhile getting event information, could not read file:\n%s";
constexpr const char* kMismatchBody = "\n\nWhile getting event information:\n%s\nEvent handle did not match.";
constexpr const char* kCouldNotWriteBody = "\n\nCould not write event information:\n%s";

// The check texts of an operation whose numbers follow "%s Error <n><suffix>".
struct OwnedCheckTexts {
  std::string too_large, read_error, short_read, mismatch;
  CheckTexts Texts() const {
    return {too_large.c_str(), read_error.c_str(), short_read.c_str(), mismatch.c_str()};
  }
};
OwnedCheckTexts ExportCheckTexts(const std::string& op, char suffix) {
  OwnedCheckTexts t;
  t.too_large = CheckFormat(StrFormat("%s Error 5%c", op.c_str(), suffix), kTooLargeBody);
  t.read_error = CheckFormat(StrFormat("%s Error 1%c", op.c_str(), suffix), kCouldNotReadBody);
  t.short_read = CheckFormat(StrFormat("%s Error 4%c", op.c_str(), suffix), kCouldNotReadBody);
  t.mismatch = CheckFormat(StrFormat("%s Error 3%c", op.c_str(), suffix), kMismatchBody);
  return t;
}

bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The Send Queue operations of the shell work on the window through this adapter.
class SendQueueAdapter : public SendQueueView {
 public:
  SendQueueAdapter(EventLogCore* core, EventLogView* view) : core_(core), view_(view) {}
  int RowCount() override { return core_->RowCount(); }
  int SelectedCount() override { return core_->SelectedCount(); }
  int NextSelected(int after) override { return core_->NextSelected(after); }
  SendQueueRow Row(int position) override {
    const LogRow& r = core_->Row(position);
    SendQueueRow row;
    row.kind = r.queue;
    row.event_number = r.event_number;
    row.index = r.record_index;
    row.scheduled_time = r.scheduled_time;
    row.scheduled_date = r.scheduled_date;
    row.schedule_text = r.text[4];
    row.first_column = r.text[0];
    return row;
  }
  void UpdateRow(int position, const SendQueueRow& row) override {
    core_->SetRowQueue(position, row.kind, row.index, row.scheduled_date, row.scheduled_time);
  }
  void DeleteRow(int position) override { core_->RemoveRow(position); }
  void SetTitle(const std::string& title) override { view_->SetTitle(title); }
  void EnableCommands(bool enable) override { view_->EnableCommands(enable); }
  void FocusList() override { view_->FocusList(); }
  void SetWaitCursor(bool wait) override { view_->SetWaitCursor(wait); }
  bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) override {
    return view_->RunReScheduleDialog(date_word, time_word);
  }
  PromptOwner Owner() override { return view_->Owner(); }

 private:
  EventLogCore* core_;
  EventLogView* view_;
};

}  // namespace

const LogFamily& Family(LogKind kind) {
  switch (kind) {
    case LogKind::kInBox: return kInBox;
    case LogKind::kSendQueue: return kSendQueue;
    default: return kOutBox;
  }
}

size_t LogRowTexts::Size(size_t column) const {
  if (all_.empty()) return 0;
  const size_t end = column + 1 < kCount ? start_.at(column + 1) : all_.size();
  return end - start_.at(column) - 1;  // less its NUL
}

void LogRowTexts::Assign(const std::array<std::string, kCount>& texts) {
  // Offsets are 16-bit: a block stays below 64 KB (a column's text is far shorter).
  constexpr size_t kLimit = 0xFFFF;
  size_t total = 0;
  for (const std::string& t : texts) total += t.size() + 1;
  std::string all;
  all.reserve(std::min(total, kLimit));
  for (size_t c = 0; c < kCount; ++c) {
    const size_t room = kLimit - (kCount - c) - all.size();
    start_[c] = static_cast<uint16_t>(all.size());
    all.append(texts[c], 0, std::min(texts[c].size(), room));
    all.push_back('\0');
  }
  all_ = std::move(all);
}

void LogRowTexts::Set(size_t column, std::string_view text) {
  std::array<std::string, kCount> texts;
  for (size_t c = 0; c < kCount; ++c) texts[c] = c == column ? std::string(text) : (*this)[c];
  Assign(texts);
}

LogRow MakeLogRow(LogKind kind, const FaxEvent& ev, int32_t record_index, int queue, const TextFormats& f) {
  LogRow row;
  std::array<std::string, LogRowTexts::kCount> t;
  row.event_number = ev.EventNumber;
  row.record_index = record_index;
  row.queue = queue;
  row.scheduled_time = ev.ScheduledTime;
  row.scheduled_date = ev.ScheduledDate;
  if (kind == LogKind::kInBox) {
    char remote[24];
    SafeStrCpy(remote, Bounded(ev.RemoteId, sizeof ev.RemoteId).c_str(), sizeof remote);
    TrimTrailingWhitespace(remote);
    t[0] = ReceivedText(ev.QueuedDate, ev.QueuedTime);
    t[1] = remote;
    t[2] = Bounded(ev.Subject, sizeof ev.Subject);
    t[3] = LogDateTimeText(ev.QueuedDate, ev.QueuedTime, f);
    row.key[3] = DateTimeKey(ev.QueuedDate, ev.QueuedTime);
    t[4] = LogDateTimeText(ev.ConcludedDate, ev.ConcludedTime, f);
    row.key[4] = DateTimeKey(ev.ConcludedDate, ev.ConcludedTime);
    t[5] = StrFormat("%02u:%02u:%02u", ev.ConnectedHours, ev.ConnectedMinutes, ev.ConnectedSeconds);
    t[6] = ConnectionText(ev.LastModemResult);
    t[7] = StrFormat("%04u", ev.EventError);
    t[8] = ModeText(ev.TransferMode);
    t[9] = (ev.Flags & kEventRead) != 0 ? "Yes" : "No";
    row.image = ev.EventError == 0 ? 0 : 1;
    row.text.Assign(t);
    return row;
  }
  t[0] = Bounded(ev.Recipient, 128);
  t[1] = Bounded(ev.FaxNumber, 128);
  t[2] = Bounded(ev.Subject, sizeof ev.Subject);
  t[3] = LogDateTimeText(ev.QueuedDate, ev.QueuedTime, f);
  row.key[3] = DateTimeKey(ev.QueuedDate, ev.QueuedTime);
  t[4] = LogDateTimeText(ev.ScheduledDate, ev.ScheduledTime, f);
  row.key[4] = DateTimeKey(ev.ScheduledDate, ev.ScheduledTime);
  if (kind == LogKind::kSendQueue) {
    t[5] = ModeText(ev.TransferMode);
    row.image = queue;
    row.text.Assign(t);
    return row;
  }
  t[5] = LogDateTimeText(ev.ConcludedDate, ev.ConcludedTime, f);
  row.key[5] = DateTimeKey(ev.ConcludedDate, ev.ConcludedTime);
  t[6] = ConnectionText(ev.LastModemResult);
  t[7] = StrFormat("%04u", ev.EventError);
  t[8] = ModeText(ev.TransferMode);
  row.image = ev.EventError == 0 ? 0 : (ev.EventError == 1 ? 2 : 1);
  row.text.Assign(t);
  return row;
}

int CompareLogRows(const LogFamily& family, int column, const LogRow& a, const LogRow& b) {
  if (column < 0 || column >= static_cast<int>(family.columns.size())) return 0;
  const size_t c = static_cast<size_t>(column);
  if (family.columns[c].date_key && c < a.key.size())
    return a.key[c] < b.key[c] ? -1 : (a.key[c] > b.key[c] ? 1 : 0);
  return strcasecmp(a.text.CStr(c), b.text.CStr(c));
}

void SortLogRows(const LogFamily& family, std::vector<LogRow>* rows, int column, int order) {
  if (order != 1 && order != 2) return;
  // Positions are sorted, then the rows moved once: a row is large to move.
  std::vector<uint32_t> at(rows->size());
  for (uint32_t i = 0; i < at.size(); ++i) at[i] = i;
  const std::vector<LogRow>& r = *rows;
  const bool text_column = column >= 0 && column < static_cast<int>(family.columns.size()) &&
                           !(family.columns[static_cast<size_t>(column)].date_key &&
                             static_cast<size_t>(column) < LogRow{}.key.size());
  if (text_column) {
    // A text column: each row's first sixteen letters, folded as strcasecmp folds ASCII,
    // in one number that orders as the letters do; only rows with the same sixteen
    // letters compare their whole texts.
    const size_t c = static_cast<size_t>(column);
    std::vector<std::pair<uint64_t, uint64_t>> prefix(r.size());
    for (size_t i = 0; i < r.size(); ++i) {
      const char* t = r[i].text.CStr(c);
      uint64_t k[2] = {0, 0};
      bool ended = false;
      for (size_t n = 0; n < 16; ++n) {
        unsigned char ch = ended ? 0 : static_cast<unsigned char>(t[n]);
        if (ch == '\0') ended = true;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch - 'A' + 'a');
        k[n / 8] = k[n / 8] << 8 | ch;
      }
      prefix[i] = {k[0], k[1]};
    }
    auto less = [&](uint32_t a, uint32_t b) {
      if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
      return strcasecmp(r[a].text.CStr(c), r[b].text.CStr(c)) < 0;
    };
    std::stable_sort(at.begin(), at.end(), [&](uint32_t a, uint32_t b) { return order == 1 ? less(a, b) : less(b, a); });
  } else {
    std::stable_sort(at.begin(), at.end(), [&](uint32_t a, uint32_t b) {
      return order == 1 ? CompareLogRows(family, column, r[a], r[b]) < 0
                        : CompareLogRows(family, column, r[b], r[a]) < 0;
    });
  }
  // Applied in place, cycle by cycle: no second copy of the rows.
  std::vector<bool> placed(at.size(), false);
  for (size_t start = 0; start < at.size(); ++start) {
    if (placed[start] || at[start] == start) continue;
    LogRow held = std::move((*rows)[start]);
    size_t to = start;
    for (;;) {
      const size_t from = at[to];
      placed[to] = true;
      if (from == start) {
        (*rows)[to] = std::move(held);
        break;
      }
      (*rows)[to] = std::move((*rows)[from]);
      to = from;
    }
  }
}

std::string LogHeaderText(const LogFamily& family, int column, int sort_column, int order) {
  const char* header = family.columns.at(static_cast<size_t>(column)).header;
  if (column != sort_column || (order != 1 && order != 2)) return header;
  return std::string(order == 1 ? ">" : "<") + header;
}

LogLayout ReadLogLayout(const LogFamily& family) {
  LogLayout layout;
  for (const LogColumn& c : family.columns) {
    const int stored = RegReadInt(kSectionConfigure, c.value_name, -1);
    layout.stored.push_back(stored >= 0);
    layout.widths.push_back(stored >= 0 ? stored : c.width);
  }
  layout.sort_by = RegReadInt(kSectionConfigure, StrFormat("ListCtrlSortBy%s", family.suffix).c_str(), 0);
  if (layout.sort_by < 0 || layout.sort_by >= static_cast<int>(family.columns.size())) layout.sort_by = 0;
  layout.sort_order = RegReadInt(kSectionConfigure, StrFormat("ListCtrlSortOrder%s", family.suffix).c_str(), 1);
  layout.font = RegReadUlong(kSectionConfigure, StrFormat("ListCtrlFont%s", family.suffix).c_str(), 1);
  return layout;
}

void SaveLogLayout(const LogFamily& family, const LogLayout& layout) {
  for (size_t i = 0; i < family.columns.size() && i < layout.widths.size(); ++i)
    RegWriteInt(kSectionConfigure, family.columns[i].value_name, layout.widths[i]);
  RegWriteInt(kSectionConfigure, StrFormat("ListCtrlSortBy%s", family.suffix).c_str(), layout.sort_by);
  RegWriteInt(kSectionConfigure, StrFormat("ListCtrlSortOrder%s", family.suffix).c_str(), layout.sort_order);
  RegWriteUlong(kSectionConfigure, StrFormat("ListCtrlFont%s", family.suffix).c_str(), layout.font);
}

std::string ProposeExportFileName(const char* prefix) {
  uint32_t n = g_Settings.UnqNumTXT.load();
  std::string name;
  for (int tries = 0; tries < 1000000; ++tries) {
    n = n >= 999999 ? 1 : n + 1;
    name = StrFormat("%s%s%s%06lu%s", g_Paths.DataDir, "/", prefix, static_cast<unsigned long>(n), ".txt");
    if (!FileExists(name)) break;
  }
  g_Settings.UnqNumTXT = n;
  RegWriteUlong(kSectionConfigure, "UnqNumTXT", n);
  return name;
}

void UnproposeExportFileName() {
  const uint32_t n = g_Settings.UnqNumTXT.load();
  g_Settings.UnqNumTXT = n > 0 ? n - 1 : 0;
  RegWriteUlong(kSectionConfigure, "UnqNumTXT", g_Settings.UnqNumTXT.load());
}

std::string ProposeNumbersFileName() {
  std::string name;
  for (unsigned long n = 1; n <= 999999; ++n) {
    name = StrFormat("%s%sfe%06lu%s", g_Paths.FaxNumsDir, "/", n, ".txt");
    if (!FileExists(name)) break;
  }
  return name;
}

std::string NumbersExportLine(const FaxEvent& ev) {
  std::string line = StrFormat("\"%s\",\"%s\"\r\n", Bounded(ev.Recipient, sizeof ev.Recipient).c_str(),
                               Bounded(ev.FaxNumber, sizeof ev.FaxNumber).c_str());
  if (line.size() > 1038) line = line.substr(0, 1038);
  return line;
}

// ---- EventLogCore ------------------------------------------------------------------

EventLogCore::EventLogCore(LogKind kind, EventLogView* view) : family_(Family(kind)), view_(view) {
  layout_.widths.clear();
  for (const LogColumn& c : family_.columns) layout_.widths.push_back(c.width);
}

std::string EventLogCore::HeaderText(int column) const {
  return LogHeaderText(family_, column, layout_.sort_by, layout_.sort_order);
}

std::string EventLogCore::LogPath() const {
  return family_.kind == LogKind::kInBox ? g_Paths.InBoxLog : g_Paths.OutBoxLog;
}

void EventLogCore::Tell(const std::string& text) {
  Prompt(view_->Owner(), family_.title, text, PromptButtons::kOk, PromptIcon::kNone);
}

int EventLogCore::ReloadQuestion(const std::string& failure) {
  const char* name = family_.kind == LogKind::kSendQueue ? "SendQueue" : family_.name;
  const std::string text =
      failure + StrFormat("\n\nThe %s may have been changed. If this is the case, you need to reload the %s.\n\n"
                          "Would you like to reload the %s now?",
                          name, name, name);
  return Prompt(view_->Owner(), family_.title, text, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes
             ? 0
             : 1;
}

void EventLogCore::UpdateTitle() {
  view_->SetTitle(StrFormat("%s - %i Events", family_.title, RowCount()));
}

int EventLogCore::IsReadyForCommand() {
  const char* what = nullptr;
  if (Words().pending.load() == 1)
    what = "updating";
  else if (Words().loading.load() == 1)
    what = "loading";
  if (what == nullptr) return 1;
  Tell(StrFormat("Please wait for the %s to finish %s...", family_.name, what));
  view_->FocusList();
  return 0;
}

void EventLogCore::BeginLogUpdate() {
  view_->SetWaitCursor(true);
  if (family_.kind == LogKind::kSendQueue) {
    view_->SetTitle(StrFormat("%s - Updating Send Queue...", family_.title));
    TakeBusyWord(*family_.busy, 20);
    view_->SetTitle(StrFormat("%s - Reading Send Queue Data...", family_.title));
  } else {
    view_->SetTitle(StrFormat("%s is Updating %s Log Files...", kProductName, family_.name));
    TakeBusyWordPumpFor(*family_.busy, 20);
    view_->SetTitle(StrFormat("%s - Reading Data...", family_.title));
  }
  view_->SetWaitCursor(false);
}

void EventLogCore::EndLogUpdate() {
  ReleaseBusyWord(*family_.busy);
}

bool EventLogCore::CommonFrame() {
  if (!IsReadyForCommand()) return false;
  view_->EnableCommands(false);
  if (rows_.empty()) {
    Tell(family_.kind == LogKind::kSendQueue ? std::string("There are no Events in the Send Queue")
                                             : StrFormat("There are no Events in the %s", family_.display_name));
    EndFrame();
    return false;
  }
  if (SelectedCount() == 0) {
    Tell("Please make a selection");
    EndFrame();
    return false;
  }
  return true;
}

void EventLogCore::EndFrame() {
  view_->EnableCommands(true);
  view_->FocusList();
}

int EventLogCore::NextSelected(int after) const {
  for (int i = after + 1; i < RowCount(); ++i)
    if (view_->IsSelected(i)) return i;
  return -1;
}

int EventLogCore::SelectedCount() const {
  int n = 0;
  for (int i = 0; i < RowCount(); ++i)
    if (view_->IsSelected(i)) ++n;
  return n;
}

int EventLogCore::FindFirstSelected() const {
  return NextSelected(-1);
}

void EventLogCore::RemoveRow(int position) {
  if (position < 0 || position >= RowCount()) return;
  rows_.erase(rows_.begin() + position);
  view_->RowRemoved(position);
}

void EventLogCore::SetRowQueue(int position, int queue, int32_t index, uint16_t date_word, uint16_t time_word) {
  if (position < 0 || position >= RowCount()) return;
  LogRow& row = rows_[static_cast<size_t>(position)];
  row.queue = queue;
  row.image = queue;
  row.record_index = index;
  row.scheduled_date = date_word;
  row.scheduled_time = time_word;
  row.text.Set(4, LogDateTimeText(date_word, time_word, CurrentTextFormats()));
  row.key[4] = DateTimeKey(date_word, time_word);
  view_->RowChanged(position);
}

void EventLogCore::SetRowResult(int position, int image, const std::string& completed, uint16_t date_word,
                                uint16_t time_word, const std::string& connection, const std::string& error) {
  if (position < 0 || position >= RowCount()) return;
  LogRow& row = rows_[static_cast<size_t>(position)];
  row.image = image;
  row.text.Set(5, completed);
  row.key[5] = DateTimeKey(date_word, time_word);
  row.text.Set(6, connection);
  row.text.Set(7, error);
  view_->RowChanged(position);
}

void EventLogCore::AppendRow(LogRow row) {
  rows_.push_back(std::move(row));
  view_->RowInserted(RowCount() - 1);
}

// ---- Loading ------------------------------------------------------------------------

namespace {

enum class ScanEnd { kEnd, kReadError, kDeleted, kOpenFailed };

// Reads a record file in blocks of block_records whole records; visit(index, bytes) for
// each record with the signature. A record without it asks the corrupt question: Yes
// deletes the file and ends the scan, No skips the rest of the block.
template <class Visit>
ScanEnd ScanRecordFile(const char* path, size_t block_records, PromptOwner owner, const char* caption,
                       const std::string& corrupt_text, Visit visit) {
  OwnedFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ScanEnd::kOpenFailed;
  std::vector<uint8_t> block(block_records * kFaxEventSize);
  int64_t index = 0;
  for (;;) {
    size_t got = 0;
    while (got < block.size()) {
      const ssize_t n = ::read(fd.get(), block.data() + got, block.size() - got);
      if (n < 0) return ScanEnd::kReadError;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    const size_t whole = got / kFaxEventSize;
    if (whole == 0) return ScanEnd::kEnd;
    for (size_t i = 0; i < whole; ++i) {
      const uint8_t* bytes = block.data() + i * kFaxEventSize;
      const uint32_t signature = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
      if (signature != kFaxEventSignature) {
        if (Prompt(owner, caption, corrupt_text, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes) {
          fd.reset();
          ::unlink(path);
          return ScanEnd::kDeleted;
        }
        break;  // the rest of this block is skipped
      }
      visit(index + static_cast<int64_t>(i), bytes);
    }
    index += static_cast<int64_t>(whole);
    if (whole < block_records) return ScanEnd::kEnd;
  }
}

bool DeadBytes(const uint8_t* bytes) {
  return (bytes[4] & kEventDead) != 0;
}

off_t FileSize(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? st.st_size : -1;
}

}  // namespace

int EventLogCore::Load() {
  return family_.kind == LogKind::kSendQueue ? LoadQueues() : LoadLog();
}

int EventLogCore::LoadLog() {
  rows_.clear();
  view_->RowsReset();
  BeginLogUpdate();
  view_->SetTitle(StrFormat("%s is Reading %s Log Files...", family_.title, family_.name));
  results_pending_ = false;
  record_counter_ = 0;
  if (family_.kind == LogKind::kInBox) InBoxEventCount = 0;
  const std::string path = LogPath();
  const std::string corrupt = StrFormat(
      "While getting the %s, the log file was found to be corrupt:\n%s\nDo you want to delete it and create a new "
      "one?",
      family_.display_name, path.c_str());
  const std::string read_error =
      StrFormat("%s2, While getting the %s, could not read:\n%s", family_.prefix, family_.display_name, path.c_str());

  // Pass 1: the dead records.
  if (FileSize(path.c_str()) > 0) {
    int64_t dead = 0, counted = 0;
    const ScanEnd end = ScanRecordFile(path.c_str(), kRecordsPerBlock, view_->Owner(), family_.title, corrupt,
                                       [&](int64_t, const uint8_t* bytes) {
                                         if (DeadBytes(bytes)) ++dead;
                                         if (++counted % 100 == 0)
                                           view_->SetTitle(StrFormat("%s - Checking %s Entries<%lu>", family_.title,
                                                                     family_.name,
                                                                     static_cast<unsigned long>(counted)));
                                       });
    if (end == ScanEnd::kReadError)
      Prompt(view_->Owner(), family_.title, read_error, PromptButtons::kOk, PromptIcon::kError);
    if (end != ScanEnd::kDeleted && dead > 100) {
      const char* tmp = family_.kind == LogKind::kInBox ? g_Paths.InBoxLogTmp : g_Paths.OutBoxLogTmp;
      CompactQueueFile(view_->Owner(), family_.title, path.c_str(), tmp, family_.display_name);
    }
  }

  // Pass 2: the listing.
  const off_t size = FileSize(path.c_str());
  if (size > 0) {
    rows_.reserve(static_cast<size_t>(size) / kFaxEventSize);
    const TextFormats formats = CurrentTextFormats();
    int listed = 0;
    const ScanEnd end =
        ScanRecordFile(path.c_str(), kRecordsPerBlock, view_->Owner(), family_.title, corrupt,
                       [&](int64_t index, const uint8_t* bytes) {
                         record_counter_ = static_cast<int32_t>(index + 1);
                         if (DeadBytes(bytes)) return;
                         FaxEvent ev;
                         DecodeFaxEvent(bytes, kFaxEventSize, &ev);
                         LogRow row = MakeLogRow(family_.kind, ev, static_cast<int32_t>(index), 0, formats);
                         if (family_.kind == LogKind::kOutBox && ev.EventError == 1) results_pending_ = true;
                         if (family_.kind == LogKind::kInBox) InBoxEventCount.fetch_add(1);
                         rows_.push_back(std::move(row));
                         if (++listed % 100 == 0) UpdateTitle();
                       });
    if (end == ScanEnd::kOpenFailed) {
      Prompt(view_->Owner(), family_.title,
             StrFormat("%s4, While getting the %s, could not open:\n%s\nIs your harddrive full?", family_.prefix,
                       family_.display_name, path.c_str()),
             PromptButtons::kOk, PromptIcon::kError);
      EndLogUpdate();
      view_->RowsReset();
      return 0;
    }
    if (end == ScanEnd::kReadError)
      Prompt(view_->Owner(), family_.title, read_error, PromptButtons::kOk, PromptIcon::kError);
  }
  EndLogUpdate();
  view_->RowsReset();
  SortList();
  return 1;
}

int EventLogCore::ReadRecordFile(const char* path, const char* display_name, int queue, bool* failed) {
  if (FileSize(path) <= 0) return 0;
  const TextFormats formats = CurrentTextFormats();
  const std::string corrupt = StrFormat(
      "While getting the %s, the Queue was found to be corrupt:\n%s\nDo you want to delete it and create a new one?",
      display_name, path);
  int listed = 0;
  const ScanEnd end = ScanRecordFile(path, 1, view_->Owner(), family_.title, corrupt,
                                     [&](int64_t index, const uint8_t* bytes) {
                                       if (DeadBytes(bytes)) return;
                                       FaxEvent ev;
                                       DecodeFaxEvent(bytes, kFaxEventSize, &ev);
                                       rows_.push_back(MakeLogRow(family_.kind, ev, static_cast<int32_t>(index),
                                                                  queue, formats));
                                       QueuedSendCount.fetch_add(1);
                                       if (++listed % 100 == 0) UpdateTitle();
                                     });
  if (end == ScanEnd::kOpenFailed) {
    Prompt(view_->Owner(), family_.title,
           StrFormat("SQ%d, While getting the %s, could not open:\n%s\nIs your harddrive full?", queue == 0 ? 4 : 7,
                     display_name, path),
           PromptButtons::kOk, PromptIcon::kError);
    *failed = true;
  } else if (end == ScanEnd::kReadError) {
    Prompt(view_->Owner(), family_.title,
           StrFormat("SQ%d, While getting the %s, could not read:\n%s", queue == 0 ? 2 : 5, display_name, path),
           PromptButtons::kOk, PromptIcon::kError);
  }
  return listed;
}

int EventLogCore::LoadQueues() {
  rows_.clear();
  view_->RowsReset();
  BeginLogUpdate();
  QueuedSendCount = 0;
  bool failed = false;
  ReadRecordFile(g_Paths.FutureSendQueue, kFutureSendQueueName, 0, &failed);
  if (!failed) ReadRecordFile(g_Paths.SendNowQueue, kSendNowQueueName, 1, &failed);
  EndLogUpdate();
  view_->RowsReset();
  if (failed) return 0;
  SortList();
  return 1;
}

void EventLogCore::SortList() {
  view_->HeadersChanged();
  if (layout_.sort_order != 3) {
    view_->EnableCommands(false);
    BeginLogUpdate();
    SortLogRows(family_, &rows_, layout_.sort_by, layout_.sort_order);
    EndLogUpdate();
    view_->RowsReset();
  }
  UpdateTitle();
  view_->EnableCommands(true);
  view_->FocusList();
}

// ---- Live updates ---------------------------------------------------------------------

void EventLogCore::LiveAdded(const EventNotify& block) {
  if (Words().loading.load() == 0 && block.has_record) {
    view_->EnableCommands(false);
    ++record_counter_;
    AppendRow(MakeLogRow(family_.kind, block.record, block.record_index, 0, CurrentTextFormats()));
    UpdateTitle();
    view_->EnableCommands(true);
    view_->FocusList();
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

void EventLogCore::LiveDue(const EventNotify& block) {
  if (Words().loading.load() == 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].event_number != block.event_number) continue;
      LogRow& row = rows_[static_cast<size_t>(i)];
      row.queue = 1;
      row.image = 1;
      row.record_index = block.record_index;
      view_->RowChanged(i);
      break;
    }
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

void EventLogCore::LiveTaken(int32_t event_number) {
  if (Words().loading.load() == 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].event_number != event_number) continue;
      rows_[static_cast<size_t>(i)].image = 2;
      view_->RowChanged(i);
      break;
    }
    view_->FocusList();
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

void EventLogCore::LiveRemoved(int32_t event_number) {
  if (Words().loading.load() == 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].event_number == event_number) {
        RemoveRow(i);
        break;
      }
    }
    UpdateTitle();
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

// ---- Commands ---------------------------------------------------------------------------

bool EventLogCore::FaxStillListedInInBox(const char* path) const {
  EventRecordFile inbox;
  if (path[0] == '\0' || !inbox.Open(g_Paths.InBoxLog, EventRecordFile::Mode::kRead)) return false;
  const int64_t count = inbox.Count();
  FaxEvent ev;
  for (int64_t i = 0; i < count; ++i) {
    if (inbox.Read(i, &ev) != 1) break;
    if (HasFaxEventSignature(ev) && !IsDeadEvent(ev) && strcmp(ev.DestinationFile, path) == 0) return true;
  }
  return false;
}

int EventLogCore::DeleteSelected(bool with_faxes) {
  if (family_.kind == LogKind::kSendQueue) {
    SendQueueAdapter adapter(this, view_);
    return SetDeleteFlagSq(adapter);
  }
  if (!CommonFrame()) return 1;
  const bool inbox = family_.kind == LogKind::kInBox;
  const std::string op = inbox ? "SetDeleteFlagEi" : "SetDeleteFlagEo";
  const int selected_at_start = SelectedCount();
  const std::string path = LogPath();
  BeginLogUpdate();
  std::string failure;
  EventRecordFile file;
  if (!file.Open(path.c_str(), EventRecordFile::Mode::kReadWrite)) {
    failure = StrFormat("%s Error 6\nCould not open:\n%s", op.c_str(), path.c_str());
  } else {
    const int64_t count = std::max<int64_t>(file.Count(), 0);
    const std::string too_large = op + " Error 5" + kTooLargeBody;
    const std::string read_error = op + " Error 1\nCould not read:\n%s";
    const std::string short_read = op + " Error 4" + kCouldNotReadBody;
    const std::string mismatch = op + " Error 3" + kMismatchBody;
    const CheckTexts texts{too_large.c_str(), read_error.c_str(), short_read.c_str(), mismatch.c_str()};
    bool ask = g_Settings.PromptBeforeDelete.load() == 1;
    int handled = 0;
    int pos = NextSelected(-1);
    while (pos != -1) {
      if (++handled % 100 == 0) UpdateTitle();
      const LogRow row = rows_[static_cast<size_t>(pos)];
      if (ask) {
        PromptRequest req;
        req.owner = view_->Owner();
        req.caption = StrFormat("%s, Delete Selected Item", family_.title);
        req.text = StrFormat("Delete Selected Item:\n%s\nfrom the %s?", row.text[0].c_str(), family_.display_name);
        req.buttons = PromptButtons::kCustom;
        req.icon = PromptIcon::kQuestion;
        if (selected_at_start > 1) {
          req.button_texts[0] = "&Quit";
          req.button_texts[1] = "Yes/&All";
        }
        req.button_texts[2] = "&No";
        req.button_texts[3] = "&Yes";
        req.default_answer = 4;
        const int answer = Prompt(req);
        if (answer == 3) {
          pos = NextSelected(pos);
          continue;
        }
        if (answer != 2 && answer != 4) break;
        if (answer == 2) ask = false;
      }
      FaxEvent ev;
      if (!CheckedRead(file, count, row, texts, path.c_str(), &ev, &failure)) break;
      if (with_faxes && ev.DestinationFile[0] != '\0' && (inbox || !FaxStillListedInInBox(ev.DestinationFile)))
        ::unlink(ev.DestinationFile);
      ev.Flags |= kEventDead;
      if (!file.Write(row.record_index, ev)) {
        failure = StrFormat("%s Error 2\nCould not write to the %s file:\n%s", op.c_str(), family_.display_name,
                            path.c_str());
        break;
      }
      if (inbox) DecrementCount(InBoxEventCount);
      else DecrementCount(OutBoxEventCount);
      RemoveRow(pos);
      pos = NextSelected(-1);
    }
  }
  file.Close();
  EndLogUpdate();
  UpdateTitle();
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

int EventLogCore::Purge() {
  if (!IsReadyForCommand()) return 1;
  view_->SelectAll();
  return DeleteSelected(false);
}

int EventLogCore::FindRecord(const LogRow& row, FaxEvent* out, int rewrite, int read_value) {
  *out = FaxEvent{};
  if (family_.kind != LogKind::kSendQueue)
    return GetQueueEventInfo(view_->Owner(), family_.title, row.event_number,
                             static_cast<uint32_t>(row.record_index), LogPath().c_str(), out, family_.display_name,
                             rewrite, read_value);
  if (row.image == 2) return 0;
  if (row.image == 0 &&
      GetQueueEventInfo(view_->Owner(), family_.title, row.event_number, static_cast<uint32_t>(row.record_index),
                        g_Paths.FutureSendQueue, out, kFutureSendQueueName, 0, 0) == 1)
    return 1;
  return GetQueueEventInfo(view_->Owner(), family_.title, row.event_number, static_cast<uint32_t>(row.record_index),
                           g_Paths.SendNowQueue, out, kSendNowQueueName, 0, 0);
}

void EventLogCore::ChangeSubject() {
  if (!CommonFrame()) return;
  const bool several = SelectedCount() >= 2;
  int pos = NextSelected(-1);
  while (pos != -1) {
    LogRow& row = rows_[static_cast<size_t>(pos)];
    std::string subject = row.text[2].substr(0, 511);
    std::string buttons[4];
    if (several) buttons[1] = "&Quit";
    buttons[2] = "&No";
    buttons[3] = "&Yes";
    const int answer = view_->AskWithEdit(
        StrFormat("%s, Change Subject to", family_.title),
        StrFormat("Change the Subject field from:\n%s\n\nto:", row.text[2].c_str()), buttons, &subject);
    if (answer == 3) {
      pos = NextSelected(pos);
      continue;
    }
    if (answer != 4) break;
    row.text.Set(2, subject);
    view_->RowChanged(pos);
    int changed = 1;
    if (family_.kind != LogKind::kSendQueue || row.image != 2) {
      BeginLogUpdate();
      if (family_.kind != LogKind::kSendQueue) {
        changed = ChangeQueueEventSubject(view_->Owner(), family_.title, row.event_number,
                                          static_cast<uint32_t>(row.record_index), LogPath().c_str(),
                                          subject.c_str(), family_.display_name);
      } else {
        changed = 0;
        if (row.image == 0)
          changed = ChangeQueueEventSubject(view_->Owner(), family_.title, row.event_number,
                                            static_cast<uint32_t>(row.record_index), g_Paths.FutureSendQueue,
                                            subject.c_str(), kFutureSendQueueName);
        if (changed == 0)
          changed = ChangeQueueEventSubject(view_->Owner(), family_.title, row.event_number,
                                            static_cast<uint32_t>(row.record_index), g_Paths.SendNowQueue,
                                            subject.c_str(), kSendNowQueueName);
      }
      EndLogUpdate();
    }
    if (changed == 0) {
      RemoveRow(pos);
      pos = NextSelected(pos - 1);
    } else {
      pos = NextSelected(pos);
    }
  }
  UpdateTitle();
  EndFrame();
}

int EventLogCore::ReSend() {
  if (!CommonFrame()) return 1;
  ReSendRequest req;
  req.selected_count = SelectedCount();
  if (req.selected_count == 1) req.fax_number = rows_[static_cast<size_t>(FindFirstSelected())].text[1];
  if (!view_->RunReSendDialog(&req)) {
    EndFrame();
    return 1;
  }
  view_->SetWaitCursor(true);
  view_->SetTitle(StrFormat("%s - Updating Send Queue...", family_.title));
  TakeBusyWord(SendQueueBusy, 20);
  view_->SetWaitCursor(false);
  BeginLogUpdate();
  const std::string path = LogPath();
  std::string failure;
  std::string shown_failure;
  EventRecordFile fut, now, log;
  const bool fut_ok = fut.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kCreate);
  const bool now_ok = now.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kCreate);
  const bool log_ok = log.Open(path.c_str(), EventRecordFile::Mode::kReadWrite);
  if (!fut_ok || !now_ok || !log_ok) {
    failure = StrFormat("ReSendEvent Error 8\nCould not open the ReSend Event files:\n%s\n%s\n%s",
                        g_Paths.FutureSendQueue, g_Paths.SendNowQueue, path.c_str());
  } else {
    uint16_t now_time = 0, now_date = 0;
    DosDateTimeOf(std::time(nullptr), &now_time, &now_date);
    const bool send_now = req.date_word == 0 || req.date_word < now_date ||
                          (req.date_word == now_date && DosTimeHour(now_time) * 60 + DosTimeMinute(now_time) >=
                                                            DosTimeHour(req.time_word) * 60 +
                                                                DosTimeMinute(req.time_word));
    EventRecordFile& target = send_now ? now : fut;
    const int64_t count = std::max<int64_t>(log.Count(), 0);
    const CheckTexts texts{"ReSendEvent Error 7\n\nWhile getting event information:\n%s\nEvent index pointer too large.",
                           "ReSendEvent Error 1\n\nWhile getting event information, could not read file:\n%s",
                           "ReSendEvent Error 6\n\nWhile getting event information, could not read file:\n%s",
                           "ReSendEvent Error 5\n\nWhile getting event information:\n%s\nEvent handle did not match."};
    int handled = 0;
    int pos = NextSelected(-1);
    while (pos != -1) {
      if (++handled % 100 == 0) view_->SetTitle(StrFormat("%s - ReSending Event %i", family_.title, pos));
      const LogRow row = rows_[static_cast<size_t>(pos)];
      FaxEvent ev;
      if (!CheckedRead(log, count, row, texts, path.c_str(), &ev, &failure)) break;
      const FaxEvent logged = ev;
      ev.EventNumber = static_cast<int32_t>(NextSendEventNumber());
      ev.State = 0;
      ev.QueuedTime = now_time;
      ev.QueuedDate = now_date;
      ev.ScheduledTime = req.time_word;
      ev.ScheduledDate = req.date_word;
      SetRetryCount(&ev, 0);
      ev.Flags &= ~(kEventRetry | kEventDead | kEventRead);
      std::memset(ev.RemoteId, 0, sizeof ev.RemoteId);
      ev.ConcludedTime = ev.ConcludedDate = 0;
      ev.ConnectedHours = ev.ConnectedMinutes = ev.ConnectedSeconds = 0;
      std::memset(ev.Reserved83, 0, sizeof ev.Reserved83);
      ev.PagesTransferred = 0;
      ev.NumberOfErrors = 0;
      ev.EventError = 0;
      ev.LastModemResult = 0;
      if (req.selected_count == 1) {
        SafeStrCpy(ev.FaxNumber, req.fax_number.c_str(), sizeof ev.FaxNumber);
        char address[129];
        if (internet::ExtractEmailAddress(address, ev.FaxNumber, sizeof address) == 1 &&
            internet::CheckEmailAddress(address) == 1) {
          ev.Flags = (ev.Flags & ~(kEventByModem | kEventByInternet)) | kEventByEmail;
        } else {
          ev.Flags &= ~(kEventByModem | kEventByInternet | kEventByEmail);
          ev.Flags |= g_Settings.SendFaxByInternet.load() == 1 ? kEventByInternet : kEventByModem;
        }
      }
      if (!target.Append(ev)) {
        shown_failure = StrFormat(
            "ReSendEvent Error %d\nWhile Re-Sending an event, could not write to the %s file:\n%s\n\nIs your "
            "harddrive full?",
            send_now ? 2 : 3, send_now ? kSendNowQueueName : kFutureSendQueueName,
            send_now ? g_Paths.SendNowQueue : g_Paths.FutureSendQueue);
        Prompt(view_->Owner(), family_.title, shown_failure, PromptButtons::kOk, PromptIcon::kError);
        break;
      }
      QueuedSendCount.fetch_add(1);
      if (req.delete_from_log) {
        FaxEvent dead = ev;
        dead.Flags |= kEventDead;
        (void)logged;
        if (!log.Write(row.record_index, dead)) {
          failure =
              StrFormat("ReSendEvent Error 4\nWhile re-sending an event, could not write to the OutBox file:\n%s",
                        path.c_str());
          break;
        }
        DecrementCount(OutBoxEventCount);
        RemoveRow(pos);
        pos = NextSelected(-1);
      } else {
        pos = NextSelected(pos);
      }
    }
  }
  fut.Close();
  now.Close();
  log.Close();
  ReleaseBusyWord(SendQueueBusy);
  EndLogUpdate();
  UpdateTitle();
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

int EventLogCore::ExportText() {
  if (!IsReadyForCommand()) return 1;
  view_->EnableCommands(false);
  const bool inbox = family_.kind == LogKind::kInBox;
  if (rows_.empty()) {
    Tell(StrFormat("There are no Events in the %s", family_.display_name));
    EndFrame();
    return 1;
  }
  ExportRequest req;
  req.inbox = inbox;
  req.item_count = RowCount();
  req.selected_count = SelectedCount();
  req.caption = StrFormat("Export %s Events to a Text File", family_.name);
  req.count_text = StrFormat(
      "There are %i Item in the %s.\n\nThere are %i selected Item in the %s.\n\nAfter exporting to the below listed "
      "filename, the file will be loaded in your default text editor.",
      req.item_count, family_.name, req.selected_count, family_.name);
  if (!view_->RunExportDialog(&req)) {
    EndFrame();
    return 1;
  }
  OwnedFd out(::open(req.path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600));
  if (!out.valid()) {
    Prompt(view_->Owner(), req.caption,
           StrFormat("Can not create:\n%s\n\nIs the path valid?\nIs your HardDrive full?", req.path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    EndFrame();
    return 1;
  }
  const TextFormats formats = CurrentTextFormats();
  const std::string op = inbox ? "ExportEventToTxtFileEi" : "ExportEventToTxtFileEo";
  std::string failure;
  if (!req.full_report && !WriteWhole(out.get(), inbox ? InBoxExportHeader() : SimpleReportLegend()))
    failure = StrFormat("%s Error 2%c%s", op.c_str(), req.selected_only ? 'A' : 'B',
                        StrFormat(kCouldNotWriteBody, req.path.c_str()).c_str());
  const std::string path = LogPath();
  BeginLogUpdate();
  EventRecordFile log;
  if (failure.empty() && !log.Open(path.c_str(), EventRecordFile::Mode::kCreate)) {
    failure = inbox ? StrFormat("ExportEventToTxtFileEi Error 5C\n\nCould not open the Events Log InBox file:\n%s",
                                path.c_str())
                    : StrFormat("ExportEventToTxtFileEo Error 6\n\nCould not open the Events Log OutBox file:\n%s",
                                path.c_str());
  }
  if (failure.empty()) {
    const int64_t count = std::max<int64_t>(log.Count(), 0);
    const char suffix = req.selected_only ? 'A' : 'B';
    const OwnedCheckTexts texts = ExportCheckTexts(op, suffix);
    int exported = 0;
    int pos = req.selected_only ? NextSelected(-1) : (rows_.empty() ? -1 : 0);
    while (pos != -1 && pos < RowCount()) {
      if (++exported % 100 == 0)
        view_->SetTitle(StrFormat("%s - %i Events Exported...", family_.title, exported));
      const LogRow row = rows_[static_cast<size_t>(pos)];
      FaxEvent ev;
      if (!CheckedRead(log, count, row, texts.Texts(), path.c_str(), &ev, &failure)) break;
      std::string report;
      if (inbox)
        report = req.full_report ? InBoxDetailsText(ev, formats) : InBoxExportLine(ev, formats);
      else
        report = req.full_report ? FullEventReport(ev, kDetailsOutBox, formats)
                                 : SimpleEventReport(ev, kDetailsOutBox, formats);
      if (!WriteWhole(out.get(), report)) {
        failure = StrFormat("%s Error 2%c%s", op.c_str(), suffix,
                            StrFormat(kCouldNotWriteBody, req.path.c_str()).c_str());
        break;
      }
      if (req.delete_exported) {
        ev.Flags |= kEventDead;
        if (!log.Write(row.record_index, ev)) {
          failure =
              StrFormat("%s Error 2%c%s", op.c_str(), suffix, StrFormat(kCouldNotWriteBody, path.c_str()).c_str());
          break;
        }
        DecrementCount(inbox ? InBoxEventCount : OutBoxEventCount);
        if (req.selected_only) {
          RemoveRow(pos);
          pos = NextSelected(-1);
          continue;
        }
      }
      pos = req.selected_only ? NextSelected(pos) : pos + 1;
      if (!req.selected_only && pos >= RowCount()) pos = -1;
    }
    if (!req.selected_only && req.delete_exported && failure.empty()) {
      Words().open = 0;
      PumpFor(20);
      rows_.clear();
      view_->RowsReset();
      Words().open = 1;
    }
  }
  log.Close();
  out.reset();
  EndLogUpdate();
  UpdateTitle();
  view_->OpenFile(req.path, g_Paths.DataDir);
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

int EventLogCore::ExportNumbers() {
  if (!IsReadyForCommand()) return 1;
  view_->EnableCommands(false);
  if (rows_.empty()) {
    Tell(StrFormat("There are no Events in the %s", family_.display_name));
    EndFrame();
    return 1;
  }
  ExportRequest req;
  req.item_count = RowCount();
  req.selected_count = SelectedCount();
  if (!view_->RunNumbersExportDialog(&req)) {
    EndFrame();
    return 1;
  }
  OwnedFd out(::open(req.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!out.valid()) {
    Prompt(view_->Owner(), family_.title, StrFormat("Unable to open:\n%s\n", req.path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    EndFrame();
    return 1;
  }
  const std::string op = "ExportFaxNumToCommaDelFileEo";
  const std::string path = LogPath();
  std::string failure;
  BeginLogUpdate();
  EventRecordFile log;
  if (!log.Open(path.c_str(), EventRecordFile::Mode::kCreate)) {
    failure = StrFormat("%s Error 6\n\nCould not open the Events Log OutBox file:\n%s", op.c_str(), path.c_str());
  } else {
    const int64_t count = std::max<int64_t>(log.Count(), 0);
    const bool all = !req.selected_only;
    const char suffix = all ? 'A' : 'B';
    const OwnedCheckTexts texts = ExportCheckTexts(op, suffix);
    int pos = all ? 0 : NextSelected(-1);
    if (!all && pos == -1) Tell("Please make a selection");
    while (pos != -1 && pos < RowCount()) {
      if ((pos + 1) % 100 == 0) view_->SetTitle(StrFormat("%s - Event %i...", family_.title, pos));
      FaxEvent ev;
      if (!CheckedRead(log, count, rows_[static_cast<size_t>(pos)], texts.Texts(), path.c_str(), &ev, &failure))
        break;
      if (!WriteWhole(out.get(), NumbersExportLine(ev))) {
        failure = StrFormat("%s Error 2%c%s", op.c_str(), suffix,
                            StrFormat(kCouldNotWriteBody, req.path.c_str()).c_str());
        break;
      }
      pos = all ? (pos + 1 < RowCount() ? pos + 1 : -1) : NextSelected(pos);
    }
  }
  log.Close();
  out.reset();
  EndLogUpdate();
  UpdateTitle();
  view_->OpenFile(req.path, FolderOf(req.path));
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

void EventLogCore::ViewFax() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  LogRow& row = rows_[static_cast<size_t>(pos)];
  if (family_.kind == LogKind::kSendQueue && row.image == 2) {
    Tell("Event Being Sent. Check Events Log OutBox.");
    EndFrame();
    return;
  }
  const bool inbox = family_.kind == LogKind::kInBox;
  FaxEvent ev;
  if (family_.kind != LogKind::kSendQueue) BeginLogUpdate();
  const int found = FindRecord(row, &ev, inbox ? 1 : 0, inbox ? 1 : 0);
  if (family_.kind != LogKind::kSendQueue) EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
    EndFrame();
    return;
  }
  if (inbox) {
    row.text.Set(9, "Yes");
    view_->RowChanged(pos);
  }
  ViewerStepRequest.Clear();
  ViewerStepRequest.index = pos;
  ViewerStepRequest.last_index = RowCount() - 1;
  view_->ShowFaxViewer(ev.DestinationFile, true);
  ViewerStepRequest.Clear();
  UpdateTitle();
  EndFrame();
}

void EventLogCore::ViewCoverPage() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  FaxEvent ev;
  BeginLogUpdate();
  const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, 0, 0);
  EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
  } else if (ev.CoverPageImage[0] == '\0') {
    Tell("This event did not include a cover page.");
  } else if (OwnedFd probe(::open(ev.CoverPageImage, O_RDONLY | O_CLOEXEC)); !probe.valid()) {
    Tell(
        "This cover page for this event is not avalable at this time. It has either been deleted or is in use by "
        "another program.");
  } else {
    view_->ShowFaxViewer(ev.CoverPageImage, false);
  }
  UpdateTitle();
  EndFrame();
}

void EventLogCore::ErrorHelp() {
  if (!CommonFrame()) return;
  const unsigned number =
      static_cast<unsigned>(std::strtoul(rows_[static_cast<size_t>(FindFirstSelected())].text[7].c_str(), nullptr, 10));
  view_->ShowErrorHelp(number);
  EndFrame();
}

void EventLogCore::Details() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  const LogRow& row = rows_[static_cast<size_t>(pos)];
  if (family_.kind == LogKind::kSendQueue && row.image == 2) {
    Tell("Event Being Sent. Check Events Log OutBox.");
    EndFrame();
    return;
  }
  FaxEvent ev;
  if (family_.kind != LogKind::kSendQueue) BeginLogUpdate();
  const int found = FindRecord(row, &ev, 0, 0);
  if (family_.kind != LogKind::kSendQueue) EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
    EndFrame();
    return;
  }
  DetailsStepRequest.Clear();
  DetailsStepRequest.index = pos;
  DetailsStepRequest.last_index = RowCount() - 1;
  view_->ShowDetails(ev, family_.details_kind, DetailsTitle(family_.title, pos, RowCount()));
  DetailsStepRequest.Clear();
  UpdateTitle();
  EndFrame();
}

void EventLogCore::Navigate(StepRequest* request, bool viewer) {
  request->found = 0;
  if ((request->direction == 1 && request->index < 1) ||
      (request->direction == 2 && request->index >= request->last_index) || request->direction < 1 ||
      request->direction > 2 || request->index + (request->direction == 1 ? -1 : 1) >= RowCount()) {
    request->done = 1;
    WakeBlockedWaits();
    return;
  }
  request->index += request->direction == 1 ? -1 : 1;
  const int pos = request->index;
  const bool queue = family_.kind == LogKind::kSendQueue;
  FaxEvent ev;
  if (!queue) BeginLogUpdate();
  const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, queue ? 0 : 1, queue ? 0 : 1);
  if (!queue) EndLogUpdate();
  if (found == 1) view_->SelectOnly(pos);
  if (viewer) {
    request->fax_path = found == 1 ? std::string(ev.DestinationFile) : std::string();
    if (found == 1 && family_.kind == LogKind::kInBox) {
      rows_[static_cast<size_t>(pos)].text.Set(9, "Yes");
      view_->RowChanged(pos);
    }
  } else if (found == 1 || queue) {
    request->title = DetailsTitle(family_.title, pos, request->last_index + 1);
    request->record = found == 1 ? ev : FaxEvent{};
  }
  request->found = found == 1 ? 1 : 0;
  request->done = 1;
  WakeBlockedWaits();
}

int EventLogCore::SetReadFlag(int value) {
  if (!CommonFrame()) return 1;
  const std::string path = LogPath();
  BeginLogUpdate();
  std::string failure;
  EventRecordFile file;
  if (!file.Open(path.c_str(), EventRecordFile::Mode::kReadWrite)) {
    failure = StrFormat("SetReadFgEi Error 6\n\nCould not open the Events Log InBox file:\n%s", path.c_str());
  } else {
    const int64_t count = std::max<int64_t>(file.Count(), 0);
    const OwnedCheckTexts texts = [] {
      OwnedCheckTexts t;
      t.too_large = std::string("SetReadFgEi Error 5") + kTooLargeBody;
      t.read_error = std::string("SetReadFgEi Error 1") + kCouldNotReadBody;
      t.short_read = std::string("SetReadFgEi Error 4") + kCouldNotReadBody;
      t.mismatch = std::string("SetReadFgEi Error 3") + kMismatchBody;
      return t;
    }();
    int handled = 0;
    for (int pos = NextSelected(-1); pos != -1; pos = NextSelected(pos)) {
      if (++handled % 100 == 0) view_->SetTitle(StrFormat("%s - Event %i ...", family_.title, pos));
      LogRow& row = rows_[static_cast<size_t>(pos)];
      FaxEvent ev;
      if (!CheckedRead(file, count, row, texts.Texts(), path.c_str(), &ev, &failure)) break;
      ev.Flags = value == 1 ? (ev.Flags | kEventRead) : (ev.Flags & ~kEventRead);
      if (!file.Write(row.record_index, ev)) {
        failure = StrFormat("SetReadFgEi Error 2%s", StrFormat(kCouldNotWriteBody, path.c_str()).c_str());
        break;
      }
      row.text.Set(9, value == 1 ? "Yes" : "No");
      view_->RowChanged(pos);
    }
  }
  file.Close();
  EndLogUpdate();
  UpdateTitle();
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

void EventLogCore::PrintSelected() {
  if (!CommonFrame()) return;
  int pos = NextSelected(-1);
  while (pos != -1) {
    FaxEvent ev;
    BeginLogUpdate();
    const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, 1, 1);
    EndLogUpdate();
    if (found != 1) {
      RemoveRow(pos);
      pos = NextSelected(pos - 1);
      continue;
    }
    bool go_on = true;
    if (FindNoCase(ev.DestinationFile, ".dcx") != nullptr) go_on = view_->PrintFax(ev);
    rows_[static_cast<size_t>(pos)].text.Set(9, "Yes");
    view_->RowChanged(pos);
    if (!go_on) break;
    pos = NextSelected(pos);
  }
  UpdateTitle();
  EndFrame();
}

void EventLogCore::ForwardSelected() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  FaxEvent ev;
  BeginLogUpdate();
  const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, 1, 1);
  EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
    EndFrame();
    return;
  }
  rows_[static_cast<size_t>(pos)].text.Set(9, "Yes");
  view_->RowChanged(pos);
  view_->Forward(ev);
  UpdateTitle();
  EndFrame();
}

int EventLogCore::ReSchedule() {
  SendQueueAdapter adapter(this, view_);
  return ReScheduleEventInQueue(adapter);
}

int EventLogCore::RetrieveResults(bool selected_only) {
  if (!IsReadyForCommand()) return 1;
  return view_->RetrieveInternetResults(selected_only);
}

}  // namespace tarvix
