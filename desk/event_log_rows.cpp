// The three members' columns and texts, the rows' texts and their sort, and the stored
// layout of a list window.
#include "desk/event_log.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/byte_order.h"
#include "shell/captions.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/timetext.h"

namespace tarvix {

namespace {

// One tip for each OutBox column, in the same order: nine, as many as kOutBox has columns.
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

// Ten tips for the ten InBox columns, in column order.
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

// Six tips for the six Send Queue columns.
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

// Each column entry holds its header, default width, the setting name its stored width goes under,
// whether it sorts by the row's date key, and its text kind. A true date-key flag must sit at an
// index where MakeLogRow fills row.key. Here that is 3, 4 and 5 for OutBox, and 3 and 4 for the
// other two families; otherwise the column sorts by text.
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
    {{"Recipient", 80, "ColumnWidthListCtrlRecipientEo", false, LogColumnText::kFree},
     {"Fax Number", 66, "ColumnWidthListCtrlFaxNumberEo", false, LogColumnText::kFree},
     {"Subject", 63, "ColumnWidthListCtrlSubjectEo", false, LogColumnText::kFree},
     {"Queued", 114, "ColumnWidthListCtrlDateTimeQueuedEo", true, LogColumnText::kDateTime},
     {"Scheduled", 114, "ColumnWidthListCtrlDateTimeScheduledEo", true, LogColumnText::kDateTime},
     {"Completed", 114, "ColumnWidthListCtrlDateTimeCompletedEo", true, LogColumnText::kDateTime},
     {"Connection", 125, "ColumnWidthListCtrlConStatusEo", false, LogColumnText::kShort},
     {"Error", 36, "ColumnWidthListCtrlErrorEo", false, LogColumnText::kShort},
     {"Mode", 34, "ColumnWidthListCtrlModeEo", false, LogColumnText::kShort}},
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

// The Received column is not a date-key column, so it sorts by the text PutReceivedText writes,
// not by a number.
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
    {{"Received", 107, "ColumnWidthListCtrlReceivedEi", false, LogColumnText::kReceived},
     {"Remote ID", 75, "ColumnWidthListCtrlRemoteIdEi", false, LogColumnText::kShort},
     {"Subject", 78, "ColumnWidthListCtrlSubjectEi", false, LogColumnText::kFree},
     {"Start", 114, "ColumnWidthListCtrlDateTimeStartedEi", true, LogColumnText::kDateTime},
     {"Completed", 114, "ColumnWidthListCtrlDateTimeCompletedEi", true, LogColumnText::kDateTime},
     {"Length", 54, "ColumnWidthListCtrlLengthTimeEi", false, LogColumnText::kShort},
     {"Connection", 125, "ColumnWidthListCtrlConStatusEi", false, LogColumnText::kShort},
     {"Error", 36, "ColumnWidthListCtrlErrorEi", false, LogColumnText::kShort},
     {"Mode", 34, "ColumnWidthListCtrlFaxModeEi", false, LogColumnText::kShort},
     {"Read", 26, "ColumnWidthListCtrlReadEi", false, LogColumnText::kShort}},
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

// The Send Queue family keeps only the first five columns of OutBox in spirit plus Mode.
// MakeLogRow returns early for it, so key[5] is never filled, and no date-key flag may be set past
// index 4.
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
    {{"Recipient", 137, "ColumnWidthListCtrlRecipientSq", false, LogColumnText::kFree},
     {"Fax Number", 93, "ColumnWidthListCtrlFaxNumberSq", false, LogColumnText::kFree},
     {"Subject", 63, "ColumnWidthListCtrlSubjectSq", false, LogColumnText::kFree},
     {"Queued", 114, "ColumnWidthListCtrlDateTimeQueuedSq", true, LogColumnText::kDateTime},
     {"Scheduled", 114, "ColumnWidthListCtrlDateTimeScheduledSq", true, LogColumnText::kDateTime},
     {"Mode", 34, "ColumnWidthListCtrlModeSq", false, LogColumnText::kShort}},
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

// The text of a fixed-size field up to its first NUL, or all size bytes when it holds none, so a
// field filled to the end never reads past it.
std::string Bounded(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

// Any kind other than InBox or SendQueue gets the OutBox family.
const LogFamily& Family(LogKind kind) {
  switch (kind) {
    case LogKind::kInBox: return kInBox;
    case LogKind::kSendQueue: return kSendQueue;
    default: return kOutBox;
  }
}

// A deep copy: a heap block is duplicated at its own size, while an inline block is copied into
// this object's inline buffer. Either way the two objects share nothing afterwards.
LogRowTexts& LogRowTexts::operator=(const LogRowTexts& other) {
  if (this == &other) return *this;
  start_ = other.start_;
  size_ = other.size_;
  if (other.heap_) {
    heap_.reset(new char[size_]);
    std::memcpy(heap_.get(), other.heap_.get(), size_);
  } else {
    heap_.reset();
    std::memcpy(inline_, other.inline_, size_);
  }
  return *this;
}

// Takes over the heap block, or copies the inline bytes when there is none. The source is left
// with size 0, so its Size() reports every column as empty.
LogRowTexts& LogRowTexts::operator=(LogRowTexts&& other) noexcept {
  if (this == &other) return *this;
  start_ = other.start_;
  size_ = other.size_;
  heap_ = std::move(other.heap_);
  if (!heap_) std::memcpy(inline_, other.inline_, size_);
  other.size_ = 0;
  other.start_ = {};
  return *this;
}

// A column runs from its start offset to the next column's start, or to size_ for the last column,
// less the NUL. Example: "ab" and "" give starts {0,3} and size 4, so Size(0)=3-0-1=2 and
// Size(1)=4-3-1=0.
size_t LogRowTexts::Size(size_t column) const {
  if (size_ == 0) return 0;
  const size_t end = column + 1 < kCount ? start_.at(column + 1) : size_;
  return end - start_.at(column) - 1;  // less its NUL
}

// Packs all columns into one block, each text followed by its NUL, with start_ holding each
// column's offset. The block lives inline when it fits in kInline bytes and on the heap when it
// does not.
void LogRowTexts::Assign(const std::array<std::string_view, kCount>& texts) {
  // Offsets are 16-bit: a block stays below 64 KB (a column's text is far shorter).
  constexpr size_t kLimit = 0xFFFF;
  size_t total = 0;
  for (std::string_view t : texts) total += t.size() + 1;
  // The total is capped at the 16-bit limit, so the block allocated below never exceeds what the
  // offsets can address.
  total = std::min(total, kLimit);
  std::unique_ptr<char[]> heap(total > kInline ? new char[total] : nullptr);
  char* block = heap ? heap.get() : inline_;
  size_t at = 0;
  for (size_t c = 0; c < kCount; ++c) {
    // Leaves one byte for the NUL of this column and of each column after it. Example: at the last
    // column c = kCount-1 with at = 0xFFF0, room is 0xFFFF-1-0xFFF0 = 14, so at most 14 letters
    // are copied plus the NUL.
    const size_t room = kLimit - (kCount - c) - at;
    const size_t n = std::min(texts[c].size(), room);
    start_[c] = static_cast<uint16_t>(at);
    if (n != 0) std::memcpy(block + at, texts[c].data(), n);  // an empty view may hold no pointer
    at += n;
    // Every column ends in a NUL, even when truncated, so CStr(c) always yields a terminated
    // string.
    block[at++] = '\0';
  }
  size_ = static_cast<uint16_t>(at);
  // The new heap block, or none, replaces the old one only after the texts are copied. When Assign
  // is called with views into this object's own block, those views stay valid while the copy runs.
  heap_ = std::move(heap);
}

void LogRowTexts::Assign(const std::array<std::string, kCount>& texts) {
  std::array<std::string_view, kCount> views;
  for (size_t c = 0; c < kCount; ++c) views[c] = texts[c];
  Assign(views);
}

// Replaces one column's text and rebuilds the whole block. The other columns' views point into the
// current block, so the copy is assembled in a separate object and moved in only at the end.
void LogRowTexts::Set(size_t column, std::string_view text) {
  std::array<std::string_view, kCount> texts;
  for (size_t c = 0; c < kCount; ++c) texts[c] = c == column ? text : std::string_view(Data(c), Size(c));
  LogRowTexts changed;  // built beside this one: the texts kept lie in this block
  changed.Assign(texts);
  *this = std::move(changed);
}

// The texts in the result are views into ev, not copies, so they are valid only while ev lives.
// Recipient and fax number are cut at 128 characters; subject and remote ID take their whole field
// up to the first NUL.
LogRecordFields LogFieldsOf(const FaxEvent& ev) {
  LogRecordFields f;
  f.event_number = ev.EventNumber;
  f.flags = ev.Flags;
  f.transfer_mode = ev.TransferMode;
  f.last_modem_result = ev.LastModemResult;
  f.connected_hours = ev.ConnectedHours;
  f.connected_minutes = ev.ConnectedMinutes;
  f.connected_seconds = ev.ConnectedSeconds;
  f.event_error = ev.EventError;
  f.queued_date = ev.QueuedDate;
  f.queued_time = ev.QueuedTime;
  f.scheduled_date = ev.ScheduledDate;
  f.scheduled_time = ev.ScheduledTime;
  f.concluded_date = ev.ConcludedDate;
  f.concluded_time = ev.ConcludedTime;
  f.recipient = {ev.Recipient, strnlen(ev.Recipient, 128)};
  f.fax_number = {ev.FaxNumber, strnlen(ev.FaxNumber, 128)};
  f.subject = {ev.Subject, strnlen(ev.Subject, sizeof ev.Subject)};
  f.remote_id = {ev.RemoteId, strnlen(ev.RemoteId, sizeof ev.RemoteId)};
  return f;
}

namespace {
// A stored text field of size bytes as DecodeFaxEvent leaves it: up to its first NUL, and
// never its last byte (decoding puts a NUL there when the field holds none).
std::string_view StoredText(const uint8_t* bytes, size_t at, size_t size) {
  // strnlen stops at size-1, so the text never includes the field's last byte, whatever that byte
  // holds.
  const char* text = reinterpret_cast<const char*>(bytes + at);
  return {text, strnlen(text, size - 1)};
}
}  // namespace

// Reads one stored record straight from its bytes: little-endian numbers at fixed offsets and
// texts as views into bytes. The caller must keep bytes alive until the fields are used. LoadLog's
// scan does this by building the row inside its visit call, while the read block still exists.
LogRecordFields StoredLogFields(const uint8_t* bytes) {
  namespace off = faxevent_offset;
  LogRecordFields f;
  f.event_number = GetLeI32(bytes + off::kEventNumber);
  f.flags = GetLe32(bytes + off::kFlags);
  f.transfer_mode = bytes[off::kTransferMode];
  f.last_modem_result = bytes[off::kLastModemResult];
  f.connected_hours = bytes[off::kConnectedHours];
  f.connected_minutes = bytes[off::kConnectedMinutes];
  f.connected_seconds = bytes[off::kConnectedSeconds];
  f.event_error = GetLe16(bytes + off::kEventError);
  f.queued_date = GetLe16(bytes + off::kQueuedDate);
  f.queued_time = GetLe16(bytes + off::kQueuedTime);
  f.scheduled_date = GetLe16(bytes + off::kScheduledDate);
  f.scheduled_time = GetLe16(bytes + off::kScheduledTime);
  f.concluded_date = GetLe16(bytes + off::kConcludedDate);
  f.concluded_time = GetLe16(bytes + off::kConcludedTime);
  // Recipient and fax number show at most 128 characters, as many as their fields hold.
  f.recipient = StoredText(bytes, off::kRecipient, sizeof FaxEvent::Recipient);
  f.fax_number = StoredText(bytes, off::kFaxNumber, sizeof FaxEvent::FaxNumber);
  f.subject = StoredText(bytes, off::kSubject, sizeof FaxEvent::Subject);
  f.remote_id = StoredText(bytes, off::kRemoteId, sizeof FaxEvent::RemoteId);
  return f;
}

// Converts a decoded FaxEvent to views first, so both overloads build rows by the same code.
LogRow MakeLogRow(LogKind kind, const FaxEvent& ev, int32_t record_index, int queue, const TextFormats& f) {
  return MakeLogRow(kind, LogFieldsOf(ev), record_index, queue, f);
}

// The row's texts are views into made, into ev, or into fixed strings. row.text.Assign copies all
// of them before the function returns, so none of those buffers has to outlive the call.
LogRow MakeLogRow(LogKind kind, const LogRecordFields& ev, int32_t record_index, int queue, const TextFormats& f) {
  // The texts that are not in the record are written into one buffer, the block built once.
  char made[4 * kLogDateTimeRoom + 16];
  char* end = made;
  std::array<std::string_view, LogRowTexts::kCount> t;
  auto date_time = [&](size_t column, uint16_t date_word, uint16_t time_word) {
    char* begin = end;
    end = PutLogDateTimeText(end, date_word, time_word, f);
    t[column] = {begin, static_cast<size_t>(end - begin)};
  };
  auto error = [&](size_t column) {
    char* begin = end;
    // Always four digits, padded with zeros: event error 7 becomes "0007".
    end = PutDecimal(end, ev.event_error, 4);  // "%04u"
    t[column] = {begin, static_cast<size_t>(end - begin)};
  };
  LogRow row;
  row.event_number = ev.event_number;
  row.record_index = record_index;
  row.queue = queue;
  row.scheduled_time = ev.scheduled_time;
  row.scheduled_date = ev.scheduled_date;
  if (kind == LogKind::kInBox) {
    // The remote ID is copied into a local buffer, at most 23 characters, so trailing blanks can
    // be trimmed without touching the record. The view t[1] then points into this buffer until
    // Assign copies it.
    char remote[24];  // at most 21 characters, less the blanks and line ends at its end
    const size_t n = std::min(ev.remote_id.size(), sizeof remote - 1);
    std::memcpy(remote, ev.remote_id.data(), n);
    remote[n] = '\0';
    TrimTrailingWhitespace(remote);
    char* begin = end;
    end = PutReceivedText(end, ev.queued_date, ev.queued_time);
    t[0] = {begin, static_cast<size_t>(end - begin)};
    t[1] = remote;
    t[2] = ev.subject;
    date_time(3, ev.queued_date, ev.queued_time);
    // Only the date-key columns get a key; the sort compares these numbers instead of the shown
    // texts, whose order depends on the date format.
    row.key[3] = DateTimeKey(ev.queued_date, ev.queued_time);
    date_time(4, ev.concluded_date, ev.concluded_time);
    row.key[4] = DateTimeKey(ev.concluded_date, ev.concluded_time);
    // The length column is hours, minutes and seconds, each padded to two digits: 1 h 5 min 9 s
    // gives "01:05:09".
    begin = end;  // "%02u:%02u:%02u"
    end = PutDecimal(end, ev.connected_hours, 2);
    *end++ = ':';
    end = PutDecimal(end, ev.connected_minutes, 2);
    *end++ = ':';
    end = PutDecimal(end, ev.connected_seconds, 2);
    t[5] = {begin, static_cast<size_t>(end - begin)};
    t[6] = ConnectionText(ev.last_modem_result);
    error(7);
    t[8] = ModeText(ev.transfer_mode);
    t[9] = (ev.flags & kEventRead) != 0 ? "Yes" : "No";
    // InBox image: 0 when the event ended without error, 1 for any error number.
    row.image = ev.event_error == 0 ? 0 : 1;
    row.text.Assign(t);
    return row;
  }
  t[0] = ev.recipient;
  t[1] = ev.fax_number;
  t[2] = ev.subject;
  date_time(3, ev.queued_date, ev.queued_time);
  row.key[3] = DateTimeKey(ev.queued_date, ev.queued_time);
  date_time(4, ev.scheduled_date, ev.scheduled_time);
  row.key[4] = DateTimeKey(ev.scheduled_date, ev.scheduled_time);
  if (kind == LogKind::kSendQueue) {
    t[5] = ModeText(ev.transfer_mode);
    // The image is the queue number. LoadQueues reads the future queue as 0 and the send-now queue
    // as 1.
    row.image = queue;
    row.text.Assign(t);
    return row;
  }
  date_time(5, ev.concluded_date, ev.concluded_time);
  row.key[5] = DateTimeKey(ev.concluded_date, ev.concluded_time);
  t[6] = ConnectionText(ev.last_modem_result);
  error(7);
  t[8] = ModeText(ev.transfer_mode);
  // OutBox image: 0 for no error, 2 for error number 1, and 1 for any other error. LoadLog flags
  // pending results on the same error number 1.
  row.image = ev.event_error == 0 ? 0 : (ev.event_error == 1 ? 2 : 1);
  row.text.Assign(t);
  return row;
}

// Compares by date key on date-key columns and case-insensitively by text on all others. A column
// outside the family compares every row as equal.
int CompareLogRows(const LogFamily& family, int column, const LogRow& a, const LogRow& b) {
  if (column < 0 || column >= static_cast<int>(family.columns.size())) return 0;
  const size_t c = static_cast<size_t>(column);
  if (family.columns[c].date_key && c < a.key.size())
    return a.key[c] < b.key[c] ? -1 : (a.key[c] > b.key[c] ? 1 : 0);
  return strcasecmp(a.text.CStr(c), b.text.CStr(c));
}

void SortLogRows(const LogFamily& family, std::vector<LogRow>* rows, int column, int order) {
  // Only order 1 (ascending) and 2 (descending) sort; any other value, such as the 3 SortList
  // skips, leaves the rows untouched.
  if (order != 1 && order != 2) return;
  // The new position of each row is found first, then the rows are moved once: a row is
  // large to move. Each row's sort key is packed with its place in the list, so that one
  // unstable sort of small keys side by side gives the stable order.
  const std::vector<LogRow>& r = *rows;
  const size_t n = r.size();
  // at[i] ends up holding the old index of the row that moves to position i. It starts as the
  // identity, so an unhandled column changes nothing.
  std::vector<uint32_t> at(n);
  for (uint32_t i = 0; i < n; ++i) at[i] = i;
  const bool ascending = order == 1;
  // Built on the same test CompareLogRows uses: a column not flagged for date keys, or one past
  // the key array, sorts by text.
  const bool text_column = column >= 0 && column < static_cast<int>(family.columns.size()) &&
                           !(family.columns[static_cast<size_t>(column)].date_key &&
                             static_cast<size_t>(column) < LogRow{}.key.size());
  if (text_column) {
    // A text column: each row's first 24 letters, folded as strcasecmp folds ASCII, in
    // three numbers that order as the letters do. Only rows with the same 24 letters and
    // longer texts compare the rest of their texts, within their run.
    constexpr size_t kWords = 3, kLetters = kWords * 8;
    struct Key {
      std::array<uint64_t, kWords> letters;
      uint32_t row;
    };
    const size_t c = static_cast<size_t>(column);
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i) {
      const char* t = r[i].text.CStr(c);
      Key& key = keys[i];
      key.letters = {};
      key.row = static_cast<uint32_t>(i);
      bool ended = false;
      for (size_t letter = 0; letter < kLetters; ++letter) {
        unsigned char ch = ended ? 0 : static_cast<unsigned char>(t[letter]);
        if (ch == '\0') ended = true;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch - 'A' + 'a');
        // The first letter lands in the highest byte of each word, so comparing the three words
        // numerically orders texts as their folded letters do. After the text's NUL every byte is
        // 0, so a shorter text sorts before a longer one that starts with it.
        key.letters[letter / 8] = key.letters[letter / 8] << 8 | ch;
      }
    }
    std::sort(keys.begin(), keys.end(), [ascending](const Key& a, const Key& b) {
      if (a.letters != b.letters) return ascending ? a.letters < b.letters : b.letters < a.letters;
      // Equal keys fall back to the old position, which keeps the order stable in both directions.
      return a.row < b.row;
    });
    for (size_t first = 0; first < n;) {
      size_t end = first + 1;
      while (end < n && keys[end].letters == keys[first].letters) ++end;
      // Equal letters ending within the 24 (a NUL last) are equal texts; longer ones
      // compare the rest, equal texts by their place in the list.
      if (end - first > 1 && (keys[first].letters[kWords - 1] & 0xFF) != 0)
        std::sort(keys.begin() + static_cast<ptrdiff_t>(first), keys.begin() + static_cast<ptrdiff_t>(end),
                  [&](const Key& a, const Key& b) {
                    const int cmp =
                        strcasecmp(r[a.row].text.CStr(c) + kLetters, r[b.row].text.CStr(c) + kLetters);
                    if (cmp != 0) return ascending ? cmp < 0 : cmp > 0;
                    return a.row < b.row;
                  });
      first = end;
    }
    for (size_t i = 0; i < n; ++i) at[i] = keys[i].row;
  } else if (column >= 0 && column < static_cast<int>(family.columns.size())) {
    // A date column: its number above the row's place; descending turns the number over.
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t key = r[i].key[static_cast<size_t>(column)];
      // The key takes the upper 32 bits and the old index the lower 32. For descending, ~key
      // reverses the date order, while the index still breaks ties upward. Example: keys 5 and 9
      // become ~5 > ~9, so row 9 comes first.
      keys[i] = static_cast<uint64_t>(ascending ? key : ~key) << 32 | i;
    }
    std::sort(keys.begin(), keys.end());
    // The cast keeps the low 32 bits, which is the row's old index.
    for (size_t i = 0; i < n; ++i) at[i] = static_cast<uint32_t>(keys[i]);
  }  // any other column leaves the order as it is (every row compares equal)
  // Applied in place, cycle by cycle: no second copy of the rows.
  std::vector<bool> placed(at.size(), false);
  // Each cycle of the permutation is walked once, holding one row aside. Example with at =
  // {2,0,1}: slot 0 takes old row 2, slot 2 takes old row 1, and slot 1 takes the held old row 0,
  // giving {old2, old0, old1}.
  for (size_t start = 0; start < at.size(); ++start) {
    // Rows already in place and rows moved by an earlier cycle are skipped, so no row moves twice.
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

// The sorted column's header is prefixed with ">" when ascending and "<" when descending:
// "Subject" sorted descending shows "<Subject". All other columns show their header unchanged.
std::string LogHeaderText(const LogFamily& family, int column, int sort_column, int order) {
  // at() throws for a column outside the family.
  const char* header = family.columns.at(static_cast<size_t>(column)).header;
  if (column != sort_column || (order != 1 && order != 2)) return header;
  return std::string(order == 1 ? ">" : "<") + header;
}

std::vector<std::string> LogColumnFormTexts(const LogColumn& column, const TextFormats& f) {
  // Sample texts for a column's format: a morning and an evening time on one fixed day. Only
  // date-time and received columns have any; other columns return none.
  const uint16_t date = PackDosDate(2026, 12, 28);
  const uint16_t morning = PackDosTime(11, 58, 0), evening = PackDosTime(23, 58, 0);
  switch (column.text) {
    case LogColumnText::kDateTime: return {LogDateTimeText(date, morning, f), LogDateTimeText(date, evening, f)};
    case LogColumnText::kReceived: return {ReceivedText(date, evening)};
    default: return {};
  }
}

// A stored width of -1 (the default when nothing is stored) means unset: the column takes its
// default width, and stored records false so SaveLogLayout writes nothing for it.
LogLayout ReadLogLayout(const LogFamily& family) {
  LogLayout layout;
  for (const LogColumn& c : family.columns) {
    const int stored = RegReadInt(kSectionConfigure, c.value_name, -1);
    layout.stored.push_back(stored >= 0);
    layout.widths.push_back(stored >= 0 ? stored : c.width);
  }
  layout.sort_by = RegReadInt(kSectionConfigure, StrFormat("ListCtrlSortBy%s", family.suffix).c_str(), 0);
  // A sort column outside the family falls back to column 0. The sort order is read without a
  // range check, and SortLogRows ignores any value other than 1 or 2.
  if (layout.sort_by < 0 || layout.sort_by >= static_cast<int>(family.columns.size())) layout.sort_by = 0;
  layout.sort_order = RegReadInt(kSectionConfigure, StrFormat("ListCtrlSortOrder%s", family.suffix).c_str(), 1);
  layout.font = RegReadUlong(kSectionConfigure, StrFormat("ListCtrlFont%s", family.suffix).c_str(), 1);
  return layout;
}

// Saves the layout under the same setting names ReadLogLayout reads, so a save followed by a read
// gives back the widths the user set.
void SaveLogLayout(const LogFamily& family, const LogLayout& layout) {
  // A width that is not the user's stays unwritten: the window fits that column anew.
  for (size_t i = 0; i < family.columns.size() && i < layout.widths.size(); ++i)
    if (i < layout.stored.size() && layout.stored[i])
      RegWriteInt(kSectionConfigure, family.columns[i].value_name, layout.widths[i]);
  RegWriteInt(kSectionConfigure, StrFormat("ListCtrlSortBy%s", family.suffix).c_str(), layout.sort_by);
  RegWriteInt(kSectionConfigure, StrFormat("ListCtrlSortOrder%s", family.suffix).c_str(), layout.sort_order);
  RegWriteUlong(kSectionConfigure, StrFormat("ListCtrlFont%s", family.suffix).c_str(), layout.font);
}

// One quoted line of recipient and fax number ending in CR LF, with each field bounded by its own
// size. The whole line is capped at 1038 characters.
std::string NumbersExportLine(const FaxEvent& ev) {
  std::string line = StrFormat("\"%s\",\"%s\"\r\n", Bounded(ev.Recipient, sizeof ev.Recipient).c_str(),
                               Bounded(ev.FaxNumber, sizeof ev.FaxNumber).c_str());
  if (line.size() > 1038) line = line.substr(0, 1038);
  return line;
}

}  // namespace tarvix
