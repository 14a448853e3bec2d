/*
 * Keeps a shared clock snapshot and a connection timer, and converts between times, dates, their
 * display texts and packed DOS words. UpdateClock fills g_Clock from the local time and, while a
 * connection is timed, refreshes the packed elapsed time; StartConnectionTiming and
 * StopConnectionTiming bracket that timing. For each time and date format, the parsers read fields
 * at the same columns the formatters write them, and the refusal checks accept only shapes that
 * the parsers read as typed. The send-time and send-date lists build the choices for a delayed
 * send.
 */
#include "shell/timetext.h"

#include <cstdio>
#include <cstring>

#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

// Written by UpdateClockAt; FormatCurrentDateTime reads it without taking a new time.
ClockState g_Clock;
// A StartMs of 0 while Running is 1 counts as not timing. Connected holds hours, minutes and
// seconds packed as PackConnectedTime packs them.
ConnectionTiming g_ConnectionTiming;

// Either output may be null to skip it; the broken-down time is local, not UTC.
void DosDateTimeOf(time_t when, uint16_t* time_word, uint16_t* date_word) {
  struct tm tm;
  localtime_r(&when, &tm);
  if (time_word) *time_word = PackDosTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (date_word) *date_word = PackDosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void DosDateTimeFromNow(uint16_t* time_word, uint16_t* date_word, uint16_t delay_seconds) {
  // A delay of 1 to 59 seconds is raised to a full minute, so 30 becomes 60; zero keeps the
  // current time.
  if (delay_seconds > 0 && delay_seconds < 60) delay_seconds = 60;
  DosDateTimeOf(time(nullptr) + delay_seconds, time_word, date_word);
}

void UpdateClockAt(time_t when) {
  struct tm tm;
  localtime_r(&when, &tm);
  g_Clock.Hour = static_cast<uint8_t>(tm.tm_hour);
  g_Clock.Minute = static_cast<uint8_t>(tm.tm_min);
  g_Clock.Second = static_cast<uint8_t>(tm.tm_sec);
  g_Clock.Month = static_cast<uint8_t>(tm.tm_mon + 1);
  g_Clock.Day = static_cast<uint8_t>(tm.tm_mday);
  g_Clock.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  g_Clock.CurrentDosTime = PackDosTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Month in the high byte and day in the low, so 7 March gives 0x0307. It is stored only when it
  // differs, so the value changes just when the date does.
  uint16_t month_day = static_cast<uint16_t>((tm.tm_mon + 1) << 8 | tm.tm_mday);
  if (g_Clock.MonthDay.load() != month_day) g_Clock.MonthDay = month_day;
  g_Clock.CurrentDosDate = PackDosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  const uint64_t start = g_ConnectionTiming.StartMs.load();
  if (g_ConnectionTiming.Running.load() == 1 && start != 0) {
    const uint64_t now = MonotonicMs();
    // A monotonic reading at or before the start gives 0 instead of wrapping the unsigned
    // difference.
    const uint32_t packed = PackConnectedTime(now > start ? static_cast<uint32_t>((now - start) / 1000) : 0);
    // A stop that came meanwhile keeps its final figure.
    if (g_ConnectionTiming.Running.load() == 1) g_ConnectionTiming.Connected.store(packed);
  }
}

// Three bytes, with hours above minutes above seconds: 3725 seconds split to 1, 2 and 5 and pack
// to 0x010205.
uint32_t PackConnectedTime(uint32_t seconds) {
  uint8_t h = 0, m = 0, s = 0;
  SplitElapsedSeconds(seconds, &h, &m, &s);
  return static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(m) << 8 | s;
}

// Any output may be null; each byte is cut back out of the packed word.
void UnpackConnectedTime(uint32_t packed, uint8_t* hours, uint8_t* minutes, uint8_t* secs) {
  if (hours) *hours = static_cast<uint8_t>(packed >> 16);
  if (minutes) *minutes = static_cast<uint8_t>(packed >> 8);
  if (secs) *secs = static_cast<uint8_t>(packed);
}

// A start of 0 is moved to 1 because UpdateClockAt treats a zero StartMs as not timing. Running is
// set last, after the cleared figure and the start are in place.
void StartConnectionTiming(uint64_t start_ms) {
  g_ConnectionTiming.Connected.store(0);
  g_ConnectionTiming.StartMs.store(start_ms == 0 ? 1 : start_ms);
  g_ConnectionTiming.Running.store(1);
}

// Running is cleared first, so UpdateClockAt's re-check stops storing a running figure before the
// final one lands.
void StopConnectionTiming(uint32_t seconds) {
  g_ConnectionTiming.Running.store(0);
  g_ConnectionTiming.StartMs.store(0);
  g_ConnectionTiming.Connected.store(PackConnectedTime(seconds));
}

void UpdateClock() {
  UpdateClockAt(time(nullptr));
}

void SplitElapsedSeconds(uint32_t seconds, uint8_t* hours, uint8_t* minutes, uint8_t* secs) {
  // Elapsed time wraps at 100 hours, so hours stay 0 to 99 and fit one byte: 360005 seconds give
  // 0:00:05.
  seconds %= 360000u;
  if (hours) *hours = static_cast<uint8_t>(seconds / 3600);
  if (minutes) *minutes = static_cast<uint8_t>(seconds / 60 % 60);
  if (secs) *secs = static_cast<uint8_t>(seconds % 60);
}

namespace {

// Midnight shows as 12 am and noon as 12 pm; 13 becomes 1 pm.
void TwelveHour(unsigned hour, unsigned* shown, char* letter) {
  if (hour < 12) {
    *letter = 'a';
    *shown = hour == 0 ? 12 : hour;
  } else {
    *letter = 'p';
    *shown = hour > 12 ? hour - 12 : hour;
  }
}

// The number at text[pos..pos+width) read as the C run-time's atoi would read that piece:
// blanks, a sign, then digits. A field beyond the end of the text reads as 0.
int FieldNumber(const char* text, size_t len, size_t pos, size_t width) {
  // Digits stop the read at the first non-digit, so a field " 7" reads 7, "1a" reads 1 and "ab"
  // reads 0.
  if (pos >= len) return 0;
  size_t end = pos + width < len ? pos + width : len;
  size_t i = pos;
  while (i < end && text[i] == ' ') ++i;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int v = 0;
  while (i < end && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
  return negative ? -v : v;
}

}  // namespace

// Format 1 gives twelve-hour text such as "02:30:00pm"; any other value gives 24-hour text such as
// "14:30:00".
std::string FormatTimeText(unsigned hour, unsigned minute, unsigned second, int time_format) {
  char buf[32];
  if (time_format == 1) {
    unsigned shown;
    char letter;
    TwelveHour(hour, &shown, &letter);
    snprintf(buf, sizeof buf, "%02u:%02u:%02u%cm", shown, minute, second, letter);
  } else {
    snprintf(buf, sizeof buf, "%02u:%02u:%02u", hour, minute, second);
  }
  return buf;
}

// Format 1 is mm/dd/yyyy, 2 is dd.mm.yyyy, and anything else is yyyy-mm-dd.
std::string FormatDateText(unsigned year, unsigned month, unsigned day, int date_format) {
  char buf[32];
  if (date_format == 1)
    snprintf(buf, sizeof buf, "%02u/%02u/%04u", month, day, year);
  else if (date_format == 2)
    snprintf(buf, sizeof buf, "%02u.%02u.%04u", day, month, year);
  else
    snprintf(buf, sizeof buf, "%04u-%02u-%02u", year, month, day);
  return buf;
}

// In twelve-hour format, shown_hour and am_pm come from TwelveHour; otherwise shown_hour is the
// 24-hour value and am_pm is not set here.
ClockTexts FormatDateTimeTexts(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                               unsigned second, int time_format, int date_format) {
  ClockTexts t;
  t.time = FormatTimeText(hour, minute, second, time_format);
  t.date = FormatDateText(year, month, day, date_format);
  t.minute = minute;
  if (time_format == 1) {
    TwelveHour(hour, &t.shown_hour, &t.am_pm);
  } else {
    t.shown_hour = hour;
  }
  return t;
}

ClockTexts FormatCurrentDateTime() {
  uint16_t tw = g_Clock.CurrentDosTime;
  uint16_t dw = g_Clock.CurrentDosDate;
  // The seconds come from g_Clock.Second rather than from the packed time word.
  return FormatDateTimeTexts(DosDateYear(dw), DosDateMonth(dw), DosDateDay(dw), DosTimeHour(tw),
                             DosTimeMinute(tw), g_Clock.Second, g_Settings.TimeFormat, g_Settings.DateFormat);
}

// Reads the hour at columns 0 to 1 and the minute at 3 to 4; seconds are always 0. In twelve-hour
// format a 'p' at column 8 adds 12 to any hour but 12, and an am 12 becomes 0, so "02:30:00pm"
// gives 14:30 and "12:15:00am" gives 0:15. Texts shorter than 2 characters give 0.
uint16_t TimeTextToDosTime(const char* text, int time_format) {
  if (!text) return 0;
  size_t len = strlen(text);
  if (len < 2) return 0;
  int hour = FieldNumber(text, len, 0, 2);
  if (time_format == 1) {
    bool pm = len > 8 && (text[8] == 'p' || text[8] == 'P');
    if (pm) {
      if (hour != 12) hour += 12;
    } else if (hour == 12) {
      hour = 0;
    }
  }
  int minute = FieldNumber(text, len, 3, 2);
  // Negative fields, as read from a text like "-5:00", fall to 0.
  if (hour < 0) hour = 0;
  if (minute < 0) minute = 0;
  return PackDosTime(static_cast<unsigned>(hour), static_cast<unsigned>(minute), 0);
}

uint16_t TimeTextToDosTime(const char* text) {
  return TimeTextToDosTime(text, g_Settings.TimeFormat);
}

// Only the first ten characters are read, at columns chosen by the format, so "31.12.2026" in
// format 2 gives day 31, month 12 and year 2026.
uint16_t DateTextToDosDate(const char* text, int date_format) {
  if (!text) return 0;
  size_t len = strlen(text);
  if (len < 2) return 0;
  if (len > 10) len = 10;
  int year, month, day;
  if (date_format == 1) {
    month = FieldNumber(text, len, 0, 2);
    day = FieldNumber(text, len, 3, 2);
    year = FieldNumber(text, len, 6, 4);
  } else if (date_format == 2) {
    day = FieldNumber(text, len, 0, 2);
    month = FieldNumber(text, len, 3, 2);
    year = FieldNumber(text, len, 6, 4);
  } else {
    year = FieldNumber(text, len, 0, 4);
    month = FieldNumber(text, len, 5, 2);
    day = FieldNumber(text, len, 8, 2);
  }
  if (year < 0) year = 0;
  if (month < 0) month = 0;
  if (day < 0) day = 0;
  return PackDosDate(static_cast<unsigned>(year), static_cast<unsigned>(month), static_cast<unsigned>(day));
}

uint16_t DateTextToDosDate(const char* text) {
  return DateTextToDosDate(text, g_Settings.DateFormat);
}

namespace {

// The number of count digits at text[at], or -1 when one of them is not a digit.
int Digits(const std::string& text, size_t at, size_t count) {
  // A field running past the end of the text gives -1, as does any non-digit among its characters,
  // such as "0a".
  if (at + count > text.size()) return -1;
  int n = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// Any non-digit counts, so "/", ".", "-" and a blank all pass.
bool IsSeparator(char c) {
  return c < '0' || c > '9';
}

// Gregorian leap rule: 2000 has a 29 February and 1900 does not. The month must be 1 to 12; the
// only caller checks that first.
unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// An empty result means accepted, and texts under two characters are accepted because the parsers
// read them as 0. Accepted shapes are "hh", "hh:mm", "hh:mm:ss" and, in twelve-hour format only,
// "hh:mm:ss" followed by am or pm in either case.
std::string TimeTextRefusal(const std::string& text, int time_format) {
  if (text.size() < 2) return {};
  const bool twelve = time_format == 1;
  int hour = Digits(text, 0, 2), minute = 0, second = 0;
  bool whole = hour >= 0;
  if (whole && text.size() > 2) {
    whole = text[2] == ':' && (minute = Digits(text, 3, 2)) >= 0;
    if (whole && text.size() > 5) whole = text[5] == ':' && (second = Digits(text, 6, 2)) >= 0;
  }
  bool suffix = false;
  if (whole && text.size() > 8) {
    // Setting bit 0x20 folds an ASCII upper-case letter to lower case for the comparison.
    const char a = static_cast<char>(text[8] | 0x20);
    suffix = text.size() == 10 && twelve && (a == 'a' || a == 'p') && (text[9] | 0x20) == 'm';
    whole = suffix;
  }
  // The parsers read the fields at their places: a text of another shape would be read as
  // some other time than the one typed.
  if (whole && text.size() != 2 && text.size() != 5 && text.size() != 8 && !suffix) whole = false;
  // With a suffix the hour must be 1 to 12, so "13:00:00pm" is refused. Without one, any hour up
  // to 23 passes, even in twelve-hour format.
  const bool exists = whole && minute <= 59 && second <= 59 && (suffix ? hour >= 1 && hour <= 12 : hour <= 23);
  if (exists) return {};
  return StrFormat("The time \"%s\" does not exist.\n\nPlease type the time as %s.", text.c_str(),
                   twelve ? "hh:mm:ss followed by am or pm, for example 02:30:00pm"
                          : "hh:mm:ss, for example 14:30:00");
}

// Only ten-character texts with non-digits at the separator columns can pass. Each field must be
// all digits and the day must exist in that month, so "02/29/2027" in format 1 is refused.
std::string DateTextRefusal(const std::string& text, int date_format) {
  if (text.size() < 2) return {};
  int year = -1, month = -1, day = -1;
  if (text.size() == 10) {
    if (date_format == 1 || date_format == 2) {
      if (IsSeparator(text[2]) && IsSeparator(text[5])) {
        const int first = Digits(text, 0, 2), second = Digits(text, 3, 2);
        month = date_format == 1 ? first : second;
        day = date_format == 1 ? second : first;
        year = Digits(text, 6, 4);
      }
    } else if (IsSeparator(text[4]) && IsSeparator(text[7])) {
      year = Digits(text, 0, 4);
      month = Digits(text, 5, 2);
      day = Digits(text, 8, 2);
    }
  }
  // The date word holds the years 1980 to 2107.
  const bool exists = year >= 1980 && year <= 2107 && month >= 1 && month <= 12 && day >= 1 &&
                      static_cast<unsigned>(day) <= DaysInMonth(static_cast<unsigned>(year), static_cast<unsigned>(month));
  if (exists) return {};
  const char* form = date_format == 1   ? "mm/dd/yyyy, for example 12/31/2026"
                     : date_format == 2 ? "dd.mm.yyyy, for example 31.12.2026"
                                        : "yyyy-mm-dd, for example 2026-12-31";
  return StrFormat("The date \"%s\" does not exist.\n\nPlease type the date as %s, or leave it empty to send at once.",
                   text.c_str(), form);
}

// Lists 48 half-hour slots and inserts the current time right after the slot it falls in unless it
// equals that slot, selecting it either way. In 24-hour format 14:47:12 lands at index 30, after
// "14:30:00", for 49 entries; exactly 14:30:00 selects index 29 with 48 entries.
SendTimeList BuildSendTimeList(unsigned hour, unsigned minute, unsigned second, int time_format) {
  SendTimeList list;
  const std::string now_text = FormatTimeText(hour, minute, second, time_format);
  const unsigned slot_hour = hour;
  const unsigned slot_minute = minute < 30 ? 0 : 30;
  for (unsigned h = 0; h < 24; ++h) {
    for (unsigned m : {0u, 30u}) {
      list.entries.push_back(FormatTimeText(h, m, 0, time_format));
      if (h == slot_hour && m == slot_minute) {
        if (list.entries.back() == now_text) {
          list.selected = static_cast<int>(list.entries.size()) - 1;
        } else {
          list.entries.push_back(now_text);
          list.selected = static_cast<int>(list.entries.size()) - 1;
        }
      }
    }
  }
  return list;
}

// Returns count dates starting with today; a zero or negative count gives an empty list.
std::vector<std::string> BuildSendDateList(time_t now, int date_format, int count) {
  std::vector<std::string> dates;
  struct tm today;
  localtime_r(&now, &today);
  for (int i = 0; i < count; ++i) {
    // Step by calendar day: noon of day + i, normalised by mktime, so a change-over to or
    // from daylight-saving time never repeats or skips a date.
    struct tm day = {};
    day.tm_year = today.tm_year;
    day.tm_mon = today.tm_mon;
    // The day is left unnormalised here; mktime carries a day past the month's end over, so 31
    // January plus one gives 1 February.
    day.tm_mday = today.tm_mday + i;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    mktime(&day);
    dates.push_back(FormatDateText(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, date_format));
  }
  return dates;
}

}  // namespace tarvix
