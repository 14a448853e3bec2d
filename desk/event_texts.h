// The texts of one FaxEvent as the event log windows, the details dialogs and the text
// reports show it: date and time texts by the user's formats, the words of the state,
// the modem result and the event type, and the report builders.
//
//   LogDateTimeText(date, time, DateFormat, TimeFormat)   "03.02.2010 12:05am"
//   FullEventReport(ev, kind, fmt)     the labelled report (details Print, full export)
//   SimpleEventReport(ev, kind, fmt)   the same values on one comma-separated line
//   SimpleReportLegend()               the 761-character head of a simple export
//   InBoxDetailsText / InBoxExportLine / InBoxExportHeader   the InBox's own two forms
//   DetailsValues(ev, kind, fmt)       the 26 edits of the details dialog (1592..1617)
//
// Details kinds: 1 OutBox, 2 InBox, 0 Send Queue. Send kinds are the event types 0, 2
// and 4; receive kinds 1 and 3.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/faxevent.h"

namespace tarvix {

inline constexpr int kDetailsSendQueue = 0;
inline constexpr int kDetailsOutBox = 1;
inline constexpr int kDetailsInBox = 2;

// The user's DateFormat and TimeFormat settings.
struct TextFormats {
  int date_format = 1;
  int time_format = 1;
};
// The formats of the settings now.
TextFormats CurrentTextFormats();

// "%02u:%02u%cm" (TimeFormat 1, hour 0 as 12am, 12 as 12pm) or "%02u:%02u".
std::string LogTimeText(uint16_t time_word, int time_format);
// The date of a DOS date word by DateFormat (1 m/d/y, 2 d.m.y, else y-m-d).
std::string LogDateText(uint16_t date_word, int date_format);
// Date, a blank, time: the list columns.
std::string LogDateTimeText(uint16_t date_word, uint16_t time_word, const TextFormats& f);
// Date, " - ", time: the reports and the details.
std::string ReportDateTimeText(uint16_t date_word, uint16_t time_word, const TextFormats& f);
// The InBox's Received column: "%04.2d-%02.2d-%02.2d %02u:%02u", whatever the settings.
std::string ReceivedText(uint16_t date_word, uint16_t time_word);

// The same texts written into a buffer, for the rows of a long log (no string per text):
// each writes at out and returns the end of what it wrote, without a NUL.
inline constexpr size_t kLogDateTimeRoom = 24;  // the most a date-time text takes, with room to spare
char* PutLogDateTimeText(char* out, uint16_t date_word, uint16_t time_word, const TextFormats& f);
char* PutReceivedText(char* out, uint16_t date_word, uint16_t time_word);
// "%0*u": value with at least min_digits digits (at most 10 digits, no NUL).
char* PutDecimal(char* out, unsigned value, int min_digits);

// "OK  ", "CONNECT", ... "ERROR": the connection column and the connect status.
const char* ConnectionText(uint8_t last_modem_result);
// The list's mode column: "Fine 200x200" / "Coarse 100x200".
const char* ModeText(uint8_t transfer_mode);
// The details' transfer mode: "Fine (200X200)" / "Coarse (100X200)".
const char* TransferModeText(uint8_t transfer_mode);
// The status of event by the state (details and reports).
const char* StateText(int32_t state);
// The InBox details' state words (no 206, 208, 209).
const char* InBoxStateText(int32_t state);
// "Send via FaxModem", "Receive via Email", ...
std::string EventTypeText(const FaxEvent& ev);
// The InBox's event type word (no route; types above 3 are "Group Send").
const char* InBoxEventTypeText(uint8_t event_type);
bool IsSendKind(const FaxEvent& ev);

std::string FullEventReport(const FaxEvent& ev, int kind, const TextFormats& f);
std::string SimpleEventReport(const FaxEvent& ev, int kind, const TextFormats& f);
std::string SimpleReportLegend();

std::string InBoxDetailsText(const FaxEvent& ev, const TextFormats& f);
std::string InBoxExportLine(const FaxEvent& ev, const TextFormats& f);
std::string InBoxExportHeader();

// The edits 1592 to 1617 of the details dialog, in id order. Receive kinds leave 1593,
// 1594 and 1597 to 1601 empty.
inline constexpr int kDetailsFirstEdit = 1592;
inline constexpr int kDetailsLastEdit = 1617;
using DetailsTexts = std::array<std::string, kDetailsLastEdit - kDetailsFirstEdit + 1>;
DetailsTexts DetailsValues(const FaxEvent& ev, int kind, const TextFormats& f);

// The InBox entry details' value statics 1546 to 1560, in id order.
inline constexpr int kInBoxDetailsFirst = 1546;
inline constexpr int kInBoxDetailsLast = 1560;
using InBoxDetailsTexts = std::array<std::string, kInBoxDetailsLast - kInBoxDetailsFirst + 1>;
InBoxDetailsTexts InBoxDetailsValues(const FaxEvent& ev, const TextFormats& f);

// The print document name of a details kind.
const char* DetailsDocumentName(int kind);
// "%s%s [%i/%i]": window title, " Event Details", position from 1, count.
std::string DetailsTitle(const std::string& window_title, int index, int count);

}  // namespace tarvix
