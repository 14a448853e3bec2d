// Clock, packed DOS time/date words, and the time and date texts of the user's settings.
//
// DOS time word: hour << 11 | minute << 5 | seconds / 2. DOS date word:
// (year - 1980) << 9 | month << 5 | day.
//
//   PackDosTime / PackDosDate / DosTimeHour ... DosDateDay   build and split the words
//   DosDateTimeFromNow(&t, &d, delay_s)   now + delay (1..59 counts as 60)
//   UpdateClock()                         refreshes g_Clock (current words, parts)
//   FormatTimeText(h, m, s, TimeFormat)   "hh:mm:ss" or "hh:mm:ssam"/"pm" (TimeFormat 1)
//   FormatDateText(y, m, d, DateFormat)   1 "mm/dd/yyyy", 2 "dd.mm.yyyy", else "yyyy-mm-dd"
//   FormatCurrentDateTime()               both texts of the current clock, by the settings
//   TimeTextToDosTime(text) / DateTextToDosDate(text)   parse those texts back (fields that
//                                         are missing read as 0; the text is not changed)
//   BuildSendTimeList / BuildSendDateList the Send Fax time list (48 half hours plus the
//                                         current time, selected) and 90 dates from today
//   SplitElapsedSeconds                   seconds -> hours (below 100), minutes, seconds
// Wall-clock time is read only here, for dates and times shown or stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tarvix {

constexpr uint16_t PackDosTime(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
}
constexpr uint16_t PackDosDate(unsigned year, unsigned month, unsigned day) {
  unsigned y = year < 1980 ? 0 : (year - 1980 > 127 ? 127 : year - 1980);
  return static_cast<uint16_t>(y << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}
constexpr unsigned DosTimeHour(uint16_t t) {
  return t >> 11;
}
constexpr unsigned DosTimeMinute(uint16_t t) {
  return (t >> 5) & 0x3F;
}
constexpr unsigned DosTimeSecond(uint16_t t) {
  return (t & 0x1F) * 2;
}
constexpr unsigned DosDateYear(uint16_t d) {
  return (d >> 9) + 1980;
}
constexpr unsigned DosDateMonth(uint16_t d) {
  return (d >> 5) & 0x0F;
}
constexpr unsigned DosDateDay(uint16_t d) {
  return d & 0x1F;
}

void DosDateTimeFromNow(uint16_t* time_word, uint16_t* date_word, uint16_t delay_seconds);
// The words of a given moment in local time.
void DosDateTimeOf(time_t when, uint16_t* time_word, uint16_t* date_word);

// The current clock, refreshed by UpdateClock (the status-text thread and the start-up).
struct ClockState {
  std::atomic<uint8_t> Hour{0}, Minute{0}, Second{0};
  std::atomic<uint8_t> Month{0}, Day{0};
  std::atomic<uint16_t> Year{0};
  std::atomic<uint16_t> CurrentDosTime{0};
  std::atomic<uint16_t> CurrentDosDate{0};
  std::atomic<uint16_t> MonthDay{0};  // month << 8 | day; changes when the date changes
};
extern ClockState g_Clock;

// The timing of a fax connection (the engine's session-running word and start time).
// While a call is timed, UpdateClock puts the seconds since its start, split into
// hours, minutes and seconds, into the connected time of the engine's current record:
// here the packed word Connected (hours << 16 | minutes << 8 | seconds), which the
// engine copies into its record (offsets 80 to 82) and the Event Monitor shows live.
struct ConnectionTiming {
  std::atomic<int32_t> Running{0};
  std::atomic<uint64_t> StartMs{0};  // monotonic milliseconds; 0 none
  std::atomic<uint32_t> Connected{0};
};
extern ConnectionTiming g_ConnectionTiming;
uint32_t PackConnectedTime(uint32_t seconds);
// Writes a packed connected time into a record's hours, minutes and seconds.
void UnpackConnectedTime(uint32_t packed, uint8_t* hours, uint8_t* minutes, uint8_t* secs);
// Starts timing at the monotonic moment start_ms (connected time 0).
void StartConnectionTiming(uint64_t start_ms);
// Ends the timing with the call's final figure in seconds (the engine's own clock).
void StopConnectionTiming(uint32_t seconds);

void UpdateClock();
// UpdateClock for a given moment (tests).
void UpdateClockAt(time_t when);

void SplitElapsedSeconds(uint32_t seconds, uint8_t* hours, uint8_t* minutes, uint8_t* secs);

std::string FormatTimeText(unsigned hour, unsigned minute, unsigned second, int time_format);
std::string FormatDateText(unsigned year, unsigned month, unsigned day, int date_format);

struct ClockTexts {
  std::string time;         // at most 12 characters
  std::string date;         // at most 10 characters
  unsigned shown_hour = 0;  // in 12-hour form under TimeFormat 1
  unsigned minute = 0;
  char am_pm = 0;  // 'a' or 'p' under TimeFormat 1, else 0
};
// From g_Clock and the TimeFormat/DateFormat settings.
ClockTexts FormatCurrentDateTime();
ClockTexts FormatDateTimeTexts(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                               unsigned second, int time_format, int date_format);

uint16_t TimeTextToDosTime(const char* text);  // by the TimeFormat setting
uint16_t TimeTextToDosTime(const char* text, int time_format);
uint16_t DateTextToDosDate(const char* text);  // by the DateFormat setting
uint16_t DateTextToDosDate(const char* text, int date_format);

// The Re-Schedule and ReSend dialogs take a time and a date typed by the user in the forms
// the dialogs show: the time "hh:mm:ss" (also "hh:mm" or "hh"), under TimeFormat 1 also
// "hh:mm:ssam" / "hh:mm:sspm" with an hour of 1 to 12; the date by DateFormat as
// FormatDateText writes it, every field whole; an empty text (fewer than 2 characters) is
// the parsers' 0 (a date of 0: send at once). Each returns the message that refuses a text
// that names no existing time or date, empty when the text is one the parsers read as
// typed.
std::string TimeTextRefusal(const std::string& text, int time_format);
std::string DateTextRefusal(const std::string& text, int date_format);

struct SendTimeList {
  std::vector<std::string> entries;
  int selected = -1;
};
SendTimeList BuildSendTimeList(unsigned hour, unsigned minute, unsigned second, int time_format);
// count dates from the day of now, one calendar day apart, in the user's order.
std::vector<std::string> BuildSendDateList(time_t now, int date_format, int count = 90);

}  // namespace tarvix
