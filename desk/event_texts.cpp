/*
 * Builds the display and export texts of one fax event for the log lists, the details dialogs and
 * the text reports. The date and time writers put fixed-width digits straight into a caller's
 * buffer. Each has a std::string wrapper that sizes a stack array for the longest output. The
 * report builders first collect (label, value) pairs, through ReportFields for Send Queue and
 * OutBox events and InBoxFields for the InBox. LabelledLines or JoinedLine then renders those
 * pairs, so the printed report and its one-line export always carry the same values in the same
 * order. DetailsValues and InBoxDetailsValues reuse the same value helpers to fill dialog controls
 * by id.
 */
#include "desk/event_texts.h"

#include <utility>
#include <vector>

#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

constexpr const char* kNotAvailable = "N/A";
constexpr const char* kNotIncludingCover = " not including cover page";

using Field = std::pair<const char*, std::string>;  // name, value

// "%21s : " then the value: the labels of the full and the InBox report.
std::string LabelledLines(const std::vector<Field>& fields) {
  std::string out;
  // Labels are right-aligned in 21 columns, so "Subject" becomes 14 blanks then "Subject : value".
  // Every line ends in CRLF, and one extra CRLF after the last field leaves a blank line between
  // reports.
  for (const Field& f : fields) out += StrFormat("%21s : %s\r\n", f.first, f.second.c_str());
  out += "\r\n";
  return out;
}

// Values only, with no labels: two fields "a" and "b" give "a, b\r\n". An empty list gives an
// empty string with no line end, because the separator is chosen per field.
std::string JoinedLine(const std::vector<Field>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    out += fields[i].second;
    out += i + 1 < fields.size() ? ", " : "\r\n";
  }
  return out;
}

std::string Text(const char* field) {
  return std::string(field);
}

// A book with CoverPageUse 0 has no cover files at all and shows N/A. Otherwise an empty path
// reads "No Cover Page" rather than leaving the column blank.
std::string CoverFileValue(const FaxEvent& ev, const char* path) {
  if (ev.CoverPageUse == 0) return kNotAvailable;
  return path[0] != '\0' ? std::string(path) : std::string("No Cover Page");
}

// For send events, CoverPageUse 2 hides the count and CoverPageUse 1 appends the note. Pages 3
// with use 1 gives "3 not including cover page". Receive events always show the plain number.
std::string PagesValue(const FaxEvent& ev) {
  if (IsSendKind(ev) && ev.CoverPageUse == 2) return kNotAvailable;
  // The count is cut to 32 bits and then widened, so the argument matches %lu whatever the field's
  // own type.
  std::string v = StrFormat("%lu", static_cast<unsigned long>(static_cast<uint32_t>(ev.Pages)));
  if (IsSendKind(ev) && ev.CoverPageUse == 1) v += kNotIncludingCover;
  return v;
}

std::string PagesTransferredValue(const FaxEvent& ev) {
  std::string v = StrFormat("%lu", static_cast<unsigned long>(static_cast<uint32_t>(ev.PagesTransferred)));
  // Unlike PagesValue, any nonzero CoverPageUse adds the note here, including use 2.
  if (IsSendKind(ev) && ev.CoverPageUse != 0) v += kNotIncludingCover;
  return v;
}

std::string RemoteIdValue(const FaxEvent& ev, int kind) {
  // For a received fax the remote side is the sender, so From stands in for the remote ID.
  if (!IsSendKind(ev)) return Text(ev.From);
  // A queued send has not connected yet, so there is no remote ID to show.
  return kind == kDetailsSendQueue ? std::string(kNotAvailable) : Text(ev.RemoteId);
}

std::string ConnectedValue(const FaxEvent& ev) {
  return StrFormat("%02u:%02u:%02u", ev.ConnectedHours, ev.ConnectedMinutes, ev.ConnectedSeconds);
}

std::string LengthConnectedValue(const FaxEvent& ev, int kind) {
  // Internet-routed events and queued sends have no modem connection time.
  if ((ev.Flags & kEventByInternet) != 0 || kind == kDetailsSendQueue) return kNotAvailable;
  return ConnectedValue(ev);
}

// Only these two windows show finished events. The Send Queue (kind 0) and any other kind count as
// not logged.
bool LoggedKind(int kind) {
  return kind == kDetailsOutBox || kind == kDetailsInBox;
}

std::string EventErrorValue(const FaxEvent& ev, int kind) {
  // In the OutBox and InBox, error code 1 reads "Deferred" and every other code is four digits, so
  // 7 becomes "0007".
  if (LoggedKind(kind)) return ev.EventError == 1 ? std::string("Deferred") : StrFormat("%04u", ev.EventError);
  // A queued send with the retry flag shows its code and the retry note, for example "0012 -
  // Failed - will re-try later". Other queued events show N/A.
  if (kind == kDetailsSendQueue && (ev.Flags & kEventRetry) != 0)
    return StrFormat("%04u - %s", ev.EventError, "Failed - will re-try later");
  return kNotAvailable;
}

std::string ModemNumberValue(const FaxEvent& ev) {
  // Modem number 0 means no modem was used and shows N/A.
  return ev.ModemNumber != 0 ? StrFormat("%u", ev.ModemNumber) : std::string(kNotAvailable);
}

std::string DestinationValue(const FaxEvent& ev) {
  return ev.CoverPageUse == 2 ? std::string(kNotAvailable) : Text(ev.DestinationFile);
}

// The fields of the full report, in its order, for an event shown from a window of kind.
std::vector<Field> ReportFields(const FaxEvent& ev, int kind, const TextFormats& f) {
  // A send event gets the sender, recipient and cover-page rows. A receive event gets only
  // "Received Fax File" in their place, so the field count depends on the event type.
  const bool send = IsSendKind(ev);
  std::vector<Field> out;
  out.emplace_back("Event Type", EventTypeText(ev));
  if (send) {
    out.emplace_back("From", Text(ev.From));
    out.emplace_back("Recipient", Text(ev.Recipient));
  }
  out.emplace_back("Remote ID", RemoteIdValue(ev, kind));
  out.emplace_back("Subject", Text(ev.Subject));
  if (send) {
    out.emplace_back("Send Fax Number", Text(ev.FaxNumber));
    out.emplace_back("FaxBook", ev.FaxBookPath[0] != '\0' ? Text(ev.FaxBookPath) : std::string(kNotAvailable));
    out.emplace_back("Header", ev.PageHeader == 1 ? "Yes" : "No");
    out.emplace_back("Cover Page CVR File", CoverFileValue(ev, ev.CoverPageFile));
    out.emplace_back("Cover Page PCX File", CoverFileValue(ev, ev.CoverPageImage));
    out.emplace_back("Source Fax File", ev.CoverPageUse == 2 ? std::string("Not Included") : Text(ev.SourceFile));
    out.emplace_back("Destination Fax File", DestinationValue(ev));
    out.emplace_back("Number of Pages", PagesValue(ev));
  } else {
    out.emplace_back("Received Fax File", DestinationValue(ev));
  }
  // Only the OutBox shows pages transferred. In the InBox this row is N/A even though pages were
  // received.
  out.emplace_back("Pages Transfered", kind == kDetailsOutBox ? PagesTransferredValue(ev) : kNotAvailable);
  out.emplace_back("Transfer Mode", TransferModeText(ev.TransferMode));
  out.emplace_back("Queued Time", ReportDateTimeText(ev.QueuedDate, ev.QueuedTime, f));
  out.emplace_back("Scheduled Time", ReportDateTimeText(ev.ScheduledDate, ev.ScheduledTime, f));
  out.emplace_back("Length Connected", LengthConnectedValue(ev, kind));
  out.emplace_back("Concluded Time",
                   LoggedKind(kind) ? ReportDateTimeText(ev.ConcludedDate, ev.ConcludedTime, f) : kNotAvailable);
  out.emplace_back("Status of Event", StateText(ev.State));
  out.emplace_back("Connect Status", LoggedKind(kind) ? ConnectionText(ev.LastModemResult) : kNotAvailable);
  out.emplace_back("Number of Errors", LoggedKind(kind) ? StrFormat("%04u", ev.NumberOfErrors) : kNotAvailable);
  out.emplace_back("Event Error", EventErrorValue(ev, kind));
  out.emplace_back("Event Handle", StrFormat("%i", ev.EventNumber));
  // Only the Send Queue and OutBox reports have the Internet Handle row. A value appears only for
  // an OutBox event sent by Internet.
  if (kind == kDetailsSendQueue || kind == kDetailsOutBox) {
    out.emplace_back("Internet Handle", kind == kDetailsOutBox && (ev.Flags & kEventByInternet) != 0
                                            ? Text(ev.InternetJobId)
                                            : std::string(kNotAvailable));
  }
  out.emplace_back("Modem Number", ModemNumberValue(ev));
  return out;
}

// The InBox start time is the same date-time text as the reports, joined by " - ".
std::string InBoxStartText(uint16_t date_word, uint16_t time_word, const TextFormats& f) {
  return ReportDateTimeText(date_word, time_word, f);
}

std::vector<Field> InBoxFields(const FaxEvent& ev, const TextFormats& f) {
  // The InBox form has a fixed 15 rows, unlike the variable set from ReportFields.
  // InBoxExportHeader and InBoxDetailsValues depend on this order.
  return {
      {"Event Type", InBoxEventTypeText(ev.EventType)},
      {"Remote ID", Text(ev.RemoteId)},
      {"Subject", Text(ev.Subject)},
      {"Destination Fax File", DestinationValue(ev)},
      {"Number of Pages", StrFormat("%lu", static_cast<unsigned long>(static_cast<uint32_t>(ev.Pages)))},
      {"Transfer Mode", TransferModeText(ev.TransferMode)},
      {"Start Time", InBoxStartText(ev.QueuedDate, ev.QueuedTime, f)},
      {"Length Connected", ConnectedValue(ev)},
      {"Concluded Time", InBoxStartText(ev.ConcludedDate, ev.ConcludedTime, f)},
      {"Status of Event", InBoxStateText(ev.State)},
      {"Connect Status", ConnectionText(ev.LastModemResult)},
      {"Number of Errors", StrFormat("%04u", ev.NumberOfErrors)},
      {"Event Error", StrFormat("%04u", ev.EventError)},
      {"Event Handle", StrFormat("%i", ev.EventNumber)},
      {"Modem Number", ModemNumberValue(ev)},
  };
}

}  // namespace

TextFormats CurrentTextFormats() {
  // Each format is loaded from its own atomic, so a change made between the two loads can pair an
  // old date format with a new time format.
  return TextFormats{g_Settings.DateFormat.load(), g_Settings.TimeFormat.load()};
}

namespace {
// Two digits of a number below 100 (the texts are made for every row of a long log, so
// they are built by hand rather than by printf).
char* Put2(char* out, unsigned n) {
  *out++ = static_cast<char>('0' + n / 10 % 10);
  *out++ = static_cast<char>('0' + n % 10);
  return out;
}

char* PutLogTime(char* out, uint16_t time_word, int time_format) {
  // Only hour and minute are shown; the DOS time's seconds are dropped.
  const unsigned hour = DosTimeHour(time_word), minute = DosTimeMinute(time_word);
  if (time_format != 1) {
    out = Put2(out, hour);
    *out++ = ':';
    return Put2(out, minute);
  }
  // Midnight hour 0 shows as 12am, noon 12 as 12pm, and 13 as 01pm, so the text is always 7
  // characters: "01:05pm".
  const unsigned shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
  out = Put2(out, shown);
  *out++ = ':';
  out = Put2(out, minute);
  *out++ = hour >= 12 ? 'p' : 'a';
  *out++ = 'm';
  return out;
}

char* PutLogDate(char* out, uint16_t date_word, int date_format) {
  const unsigned day = DosDateDay(date_word), month = DosDateMonth(date_word), year = DosDateYear(date_word);
  // Four-digit year from two Put2 calls: 2010 gives "20" then "10".
  auto year4 = [year](char* at) { return Put2(Put2(at, year / 100), year % 100); };
  // Any date_format other than 1 or 2 falls through to the ISO-style year-month-day order.
  if (date_format == 1) {  // "%02d/%02d/%04d" month, day, year
    out = Put2(out, month);
    *out++ = '/';
    out = Put2(out, day);
    *out++ = '/';
    return year4(out);
  }
  if (date_format == 2) {  // "%02d.%02d.%04d" day, month, year
    out = Put2(out, day);
    *out++ = '.';
    out = Put2(out, month);
    *out++ = '.';
    return year4(out);
  }
  out = year4(out);  // "%04d-%02d-%02d" year, month, day
  *out++ = '-';
  out = Put2(out, month);
  *out++ = '-';
  return Put2(out, day);
}
}  // namespace

// Digits are collected least significant first, then written in reverse. Ten slots fit every
// 32-bit unsigned value. The do-while makes 0 write "0".
char* PutDecimal(char* out, unsigned value, int min_digits) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Padding is added only when min_digits exceeds the digit count, so PutDecimal(out, 7, 2) gives
  // "07" and PutDecimal(out, 123, 2) gives "123" untruncated.
  for (int pad = min_digits - n; pad > 0; --pad) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Date (10 characters), a blank, then time (5 or 7 characters): at most 18 bytes, within
// kLogDateTimeRoom.
char* PutLogDateTimeText(char* out, uint16_t date_word, uint16_t time_word, const TextFormats& f) {
  out = PutLogDate(out, date_word, f.date_format);
  *out++ = ' ';
  return PutLogTime(out, time_word, f.time_format);
}

// The format is fixed and ignores the user's settings: "2010-02-03 00:05", 16 characters.
char* PutReceivedText(char* out, uint16_t date_word, uint16_t time_word) {
  out = PutDecimal(out, DosDateYear(date_word), 4);
  *out++ = '-';
  out = PutDecimal(out, DosDateMonth(date_word), 2);
  *out++ = '-';
  out = PutDecimal(out, DosDateDay(date_word), 2);
  *out++ = ' ';
  out = PutDecimal(out, DosTimeHour(time_word), 2);
  *out++ = ':';
  return PutDecimal(out, DosTimeMinute(time_word), 2);
}

std::string LogTimeText(uint16_t time_word, int time_format) {
  // Eight bytes hold the 7-character 12-hour form; no terminator is written, and the string is
  // built from the returned end pointer.
  char text[8];
  return std::string(text, PutLogTime(text, time_word, time_format));
}

std::string LogDateText(uint16_t date_word, int date_format) {
  // Every date format writes exactly 10 characters, so 12 bytes leave room.
  char text[12];
  return std::string(text, PutLogDate(text, date_word, date_format));
}

std::string LogDateTimeText(uint16_t date_word, uint16_t time_word, const TextFormats& f) {
  char text[kLogDateTimeRoom];
  return std::string(text, PutLogDateTimeText(text, date_word, time_word, f));
}

std::string ReportDateTimeText(uint16_t date_word, uint16_t time_word, const TextFormats& f) {
  // The reports separate date and time with " - " where the list columns use one blank.
  return LogDateText(date_word, f.date_format) + " - " + LogTimeText(time_word, f.time_format);
}

std::string ReceivedText(uint16_t date_word, uint16_t time_word) {
  char text[kLogDateTimeRoom];
  return std::string(text, PutReceivedText(text, date_word, time_word));
}

const char* ConnectionText(uint8_t last_modem_result) {
  switch (last_modem_result) {
    case 0: return "OK  ";
    case 1: return "CONNECT";
    case 3: return "NO CARRIER";
    case 6: return "NO DIALTONE";
    case 7: return "BUSY";
    case 8: return "NO ANSWER";
    case 101: return "FCON (FAX CONNECT)";
    case 200: return "STOP";
    // Any modem result not listed, including 2, 4 and 5, is shown as "ERROR".
    default: return "ERROR";
  }
}

const char* ModeText(uint8_t transfer_mode) {
  // Any nonzero mode counts as coarse; only 0 is fine.
  return transfer_mode != 0 ? "Coarse 100x200" : "Fine 200x200";
}

const char* TransferModeText(uint8_t transfer_mode) {
  return transfer_mode != 0 ? "Coarse (100X200)" : "Fine (200X200)";
}

const char* StateText(int32_t state) {
  switch (state) {
    case 0: return "Waiting To Be Processed";
    case 101: return "Successfully Completed";
    case 102: return "Event Was Aborted";
    case 200: return "Num Dialed Or Event In Progress";
    case 202: return "Conection Made--Sending Cover Page";
    case 203: return "Conection Made--Sending Fax";
    case 206: return "Event FaxNumber found in Do Not Dial List";
    case 207: return "API timed out";
    case 208: return "Waiting to dial timed out";
    case 209: return "Deferred";
    case 302: return "Conection Made--Receiving";
    // Any state not listed, including negative ones, reads "Error".
    default: return "Error";
  }
}

const char* InBoxStateText(int32_t state) {
  switch (state) {
    case 206:
    case 208:
    // These three states are send-only outcomes, so the InBox shows them as a plain "Error".
    case 209: return "Error";
    default: return StateText(state);
  }
}

const char* InBoxEventTypeText(uint8_t event_type) {
  switch (event_type) {
    case 0: return "Send";
    case 1: return "Receive";
    case 2: return "Polled Send";
    case 3: return "Polled Receive";
    // Every type from 4 up, not only 4, is named "Group Send".
    default: return "Group Send";
  }
}

std::string EventTypeText(const FaxEvent& ev) {
  std::string text = InBoxEventTypeText(ev.EventType);
  // The email flag is tested first, so an event flagged both ways reads "via Email". With neither
  // flag the route is the fax modem.
  if (ev.Flags & kEventByEmail) return text + " via Email";
  if (ev.Flags & kEventByInternet) return text + " via Internet";
  return text + " via FaxModem";
}

bool IsSendKind(const FaxEvent& ev) {
  // Anything that is not a receive or polled receive counts as a send, including event types
  // outside 0..4.
  return ev.EventType != kEventTypeReceive && ev.EventType != kEventTypePolledReceive;
}

std::string FullEventReport(const FaxEvent& ev, int kind, const TextFormats& f) {
  return LabelledLines(ReportFields(ev, kind, f));
}

std::string SimpleEventReport(const FaxEvent& ev, int kind, const TextFormats& f) {
  // Same fields as FullEventReport, unlabelled, comma-joined on one line.
  return JoinedLine(ReportFields(ev, kind, f));
}

std::string SimpleReportLegend() {
  // The 26 labels in the order ReportFields gives a send event from the OutBox, the one case that
  // produces every row.
  static const char* const kNames[] = {
      "Event Type",       "From",           "Recipient",          "Remote ID",           "Subject",
      "Send Fax Number",  "FaxBook",        "Header",             "Cover Page CVR File", "Cover Page PCX File",
      "Source Fax File",  "Destination Fax File", "Number of Pages", "Pages Transfered", "Transfer Mode",
      "Queued Time",      "Scheduled Time", "Length Connected",   "Concluded Time",      "Status of Event",
      "Connect Status",   "Number of Errors", "Event Error",      "Event Handle",        "Internet Handle",
      "Modem Number"};
  std::string out = "Header for this file:\r\n========= Start Header ======\r\n";
  for (const char* name : kNames) out += StrFormat("%22s :\r\n", name);
  out += "========== End Header =======\r\n";
  return out;
}

std::string InBoxDetailsText(const FaxEvent& ev, const TextFormats& f) {
  return LabelledLines(InBoxFields(ev, f));
}

std::string InBoxExportLine(const FaxEvent& ev, const TextFormats& f) {
  // JoinedLine already ends in CRLF, so each exported InBox record is followed by a blank line.
  return JoinedLine(InBoxFields(ev, f)) + "\r\n";
}

std::string InBoxExportHeader() {
  std::string out = "Header for this file:\r\n========= Start Header ======\r\n";
  // The labels are taken from InBoxFields on a default event, so the header cannot drift from the
  // field order of the export lines.
  for (const Field& field : InBoxFields(FaxEvent{}, TextFormats{})) out += StrFormat("%21s :\r\n", field.first);
  out += "========== End Header =======\r\n";
  return out;
}

DetailsTexts DetailsValues(const FaxEvent& ev, int kind, const TextFormats& f) {
  DetailsTexts t;
  // Maps a dialog edit id to its array slot: 1592 is slot 0 and 1617 is slot 25.
  auto at = [&t](int id) -> std::string& { return t[static_cast<size_t>(id - kDetailsFirstEdit)]; };
  const bool send = IsSendKind(ev);
  at(1592) = EventTypeText(ev);
  at(1595) = RemoteIdValue(ev, kind);
  at(1596) = Text(ev.Subject);
  if (send) {
    at(1593) = Text(ev.From);
    at(1594) = Text(ev.Recipient);
    at(1597) = Text(ev.FaxNumber);
    at(1598) = ev.FaxBookPath[0] != '\0' ? Text(ev.FaxBookPath) : std::string(kNotAvailable);
    at(1599) = ev.PageHeader == 1 ? "Yes" : "No";
    at(1600) = CoverFileValue(ev, ev.CoverPageFile);
    at(1601) = CoverFileValue(ev, ev.CoverPageImage);
  }
  at(1602) = ev.CoverPageUse == 2 ? std::string(kNotAvailable) : Text(ev.SourceFile);
  at(1603) = DestinationValue(ev);
  at(1604) = PagesValue(ev);
  // Unlike the report, the dialog shows pages transferred for every kind but the Send Queue.
  at(1605) = kind == kDetailsSendQueue ? std::string(kNotAvailable) : PagesTransferredValue(ev);
  at(1606) = TransferModeText(ev.TransferMode);
  at(1607) = ReportDateTimeText(ev.QueuedDate, ev.QueuedTime, f);
  at(1608) = ReportDateTimeText(ev.ScheduledDate, ev.ScheduledTime, f);
  at(1609) = LengthConnectedValue(ev, kind);
  // Concluded time is shown for every kind but the Send Queue, where the report shows it only for
  // logged kinds.
  at(1610) = kind == kDetailsSendQueue ? std::string(kNotAvailable)
                                       : ReportDateTimeText(ev.ConcludedDate, ev.ConcludedTime, f);
  at(1611) = StateText(ev.State);
  at(1612) = LoggedKind(kind) ? ConnectionText(ev.LastModemResult) : kNotAvailable;
  at(1613) = LoggedKind(kind) ? StrFormat("%04u", ev.NumberOfErrors) : kNotAvailable;
  at(1614) = EventErrorValue(ev, kind);
  at(1615) = StrFormat("%i", ev.EventNumber);
  // Here the Internet handle depends only on the event's flag, not on the window kind.
  at(1616) = (ev.Flags & kEventByInternet) != 0 ? Text(ev.InternetJobId) : std::string(kNotAvailable);
  at(1617) = ModemNumberValue(ev);
  return t;
}

InBoxDetailsTexts InBoxDetailsValues(const FaxEvent& ev, const TextFormats& f) {
  InBoxDetailsTexts t;
  const std::vector<Field> fields = InBoxFields(ev, f);
  // Copies as many values as both sides hold. With 15 InBox fields and 15 statics, each field
  // lands in the static of the same position.
  for (size_t i = 0; i < t.size() && i < fields.size(); ++i) t[i] = fields[i].second;
  t[3] = Text(ev.DestinationFile);  // the static shows the file whatever the cover page use
  return t;
}

const char* DetailsDocumentName(int kind) {
  // Any kind other than OutBox or InBox, not only 0, is named as the Send Queue.
  if (kind == kDetailsOutBox) return "OutBox Details";
  if (kind == kDetailsInBox) return "InBox Details";
  return "Send Queue Details";
}

std::string DetailsTitle(const std::string& window_title, int index, int count) {
  // index counts from 0 and is shown from 1: ("Log", 0, 5) gives "Log Event Details [1/5]".
  return StrFormat("%s%s [%i/%i]", window_title.c_str(), " Event Details", index + 1, count);
}

}  // namespace tarvix
