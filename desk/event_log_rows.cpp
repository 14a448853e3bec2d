// The three members' columns and texts, the rows' texts and their sort, and the stored
// layout of a list window.
#include "desk/event_log.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "shell/captions.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/timetext.h"

namespace tarvix {

namespace {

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

std::string Bounded(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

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

std::string NumbersExportLine(const FaxEvent& ev) {
  std::string line = StrFormat("\"%s\",\"%s\"\r\n", Bounded(ev.Recipient, sizeof ev.Recipient).c_str(),
                               Bounded(ev.FaxNumber, sizeof ev.FaxNumber).c_str());
  if (line.size() > 1038) line = line.substr(0, 1038);
  return line;
}

}  // namespace tarvix
