/*
 * Tests of the time and date helpers: packing a time and a date into 16-bit DOS words and
 * splitting them again, filling the shared g_Clock from a time_t, and writing and reading time and
 * date texts under the TimeFormat and DateFormat settings. They also check the refusal messages
 * the scheduling dialogs show, the time and date lists those dialogs offer, and the split of
 * elapsed seconds. Tests whose results depend on the local zone set TZ through ScopedTz, so they
 * give the same result on any machine.
 */
#include "shell/timetext.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <set>
#include <string>

#include "shell/settings.h"

using namespace tarvix;

namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTz {
 public:
  // Records whether TZ was set at all, and not only its text, so the destructor can tell an absent
  // TZ from a present one; tzset makes the C library read the new zone before the test's localtime
  // or mktime calls.
  explicit ScopedTz(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Restores the old TZ, or removes it if there was none, then calls tzset again so later tests
  // run in the zone they started with.
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // False means TZ was absent, which is restored with unsetenv rather than by setting a value.
  bool had_;
  std::string old_;
};

TEST(DosWords, PackAndSplit) {
  uint16_t t = PackDosTime(23, 59, 59);
  EXPECT_EQ(DosTimeHour(t), 23u);
  EXPECT_EQ(DosTimeMinute(t), 59u);
  EXPECT_EQ(t & 0x1F, 29) << "seconds 59 are stored halved, the minute is kept";
  uint16_t d = PackDosDate(2026, 12, 31);
  // The year is kept as an offset from 1980 in bits 9 to 15, the month in bits 5 to 8 and the day
  // in bits 0 to 4: 46 << 9 is 23552, plus 384 for month 12, plus 31 gives 23967.
  EXPECT_EQ(d, (46 << 9) | (12 << 5) | 31);
  EXPECT_EQ(DosDateYear(d), 2026u);
  EXPECT_EQ(DosDateMonth(d), 12u);
  EXPECT_EQ(DosDateDay(d), 31u);
}

// A delay of 0 stays at now, while a delay of 1 second is checked against now plus 60, so delays
// under a minute count as one minute.
TEST(DosWords, FromNowCountsShortDelaysAsAMinute) {
  ScopedTz tz("UTC");
  uint16_t t0, d0, t1, d1, t2, d2;
  time_t before = time(nullptr);
  DosDateTimeFromNow(&t0, &d0, 0);
  DosDateTimeFromNow(&t1, &d1, 1);
  DosDateTimeFromNow(&t2, &d2, 3600);
  time_t after = time(nullptr);
  // With TZ set to UTC, reading the fields back with timegm gives the same instant whether the
  // words were built from local time or from UTC.
  auto seconds = [](uint16_t t, uint16_t d) {
    struct tm tm = {};
    tm.tm_year = DosDateYear(d) - 1900;
    tm.tm_mon = DosDateMonth(d) - 1;
    tm.tm_mday = DosDateDay(d);
    tm.tm_hour = DosTimeHour(t);
    tm.tm_min = DosTimeMinute(t);
    tm.tm_sec = DosTimeSecond(t);
    return timegm(&tm);
  };
  // The lower bounds allow 2 seconds because the time word keeps only even seconds, so a read-back
  // time can fall just before the moment sampled as before.
  EXPECT_GE(seconds(t0, d0), before - 2);
  EXPECT_LE(seconds(t0, d0), after);
  EXPECT_GE(seconds(t1, d1), before + 60 - 2);
  EXPECT_LE(seconds(t1, d1), after + 60);
  EXPECT_GE(seconds(t2, d2), before + 3600 - 2);
  EXPECT_LE(seconds(t2, d2), after + 3600);
}

// UpdateClockAt takes the time as an argument instead of reading the clock, so every field of
// g_Clock can be checked exactly.
TEST(Clock, UpdateClockFillsTheWordsAndParts) {
  ScopedTz tz("UTC");
  UpdateClockAt(1796904059);  // 2026-12-10 12:00:59 UTC
  EXPECT_EQ(g_Clock.Year.load(), 2026);
  EXPECT_EQ(g_Clock.Month.load(), 12);
  EXPECT_EQ(g_Clock.Day.load(), 10);
  EXPECT_EQ(g_Clock.Hour.load(), 12);
  EXPECT_EQ(g_Clock.Second.load(), 59);
  EXPECT_EQ(g_Clock.CurrentDosTime.load(), PackDosTime(12, 0, 59));
  EXPECT_EQ(g_Clock.CurrentDosDate.load(), PackDosDate(2026, 12, 10));
  // MonthDay holds the month in the high byte and the day in the low byte: (12 << 8) | 10 is 3082.
  EXPECT_EQ(g_Clock.MonthDay.load(), (12 << 8) | 10);
  // TimeFormat 1 gives the twelve-hour text and DateFormat 2 gives day.month.year, as the
  // expectations below show.
  g_Settings.TimeFormat = 1;
  g_Settings.DateFormat = 2;
  ClockTexts texts = FormatCurrentDateTime();
  EXPECT_EQ(texts.time, "12:00:59pm");
  EXPECT_EQ(texts.date, "10.12.2026");
  // g_Settings is global, so both formats are set back to 1 for the tests that follow.
  g_Settings.TimeFormat = 1;
  g_Settings.DateFormat = 1;
}

// Under format 1, hour 0 shows as 12am and hour 13 as 01pm; formats 0 and 2 give 24-hour text. For
// dates, 1 is month/day/year, 2 is day.month.year, and both 0 and 7 fall back to year-month-day.
TEST(TimeTexts, FormatsInBothHourModesAndThreeDateOrders) {
  struct Case {
    unsigned h, m, s;
    int fmt;
    const char* expected;
  } times[] = {
      {0, 5, 7, 1, "12:05:07am"},   {11, 59, 0, 1, "11:59:00am"}, {12, 0, 0, 1, "12:00:00pm"},
      {13, 30, 0, 1, "01:30:00pm"}, {23, 1, 2, 1, "11:01:02pm"},  {0, 5, 7, 0, "00:05:07"},
      {23, 1, 2, 2, "23:01:02"},
  };
  for (const Case& c : times) EXPECT_EQ(FormatTimeText(c.h, c.m, c.s, c.fmt), c.expected);
  EXPECT_EQ(FormatDateText(2026, 3, 9, 1), "03/09/2026");
  EXPECT_EQ(FormatDateText(2026, 3, 9, 2), "09.03.2026");
  EXPECT_EQ(FormatDateText(2026, 3, 9, 0), "2026-03-09");
  EXPECT_EQ(FormatDateText(2026, 3, 9, 7), "2026-03-09");
}

// Under the twelve-hour setting, "12:30" with no am or pm still reads as 00:30, and the low five
// bits of a parsed word are 0.
TEST(TimeTexts, ParseTimeTexts) {
  struct Case {
    const char* text;
    int fmt;
    unsigned hour, minute;
  } cases[] = {
      {"12:30:00am", 1, 0, 30},  {"12:30:00pm", 1, 12, 30}, {"01:15:00pm", 1, 13, 15},
      {"01:15:00PM", 1, 13, 15}, {"11:45:00am", 1, 11, 45}, {"12:30", 1, 0, 30},
      {"12:30", 0, 12, 30},      {"23:59:00", 0, 23, 59},   {"7", 0, 0, 0},
      {"07", 0, 7, 0},           {"07:", 0, 7, 0},          {"07:3", 0, 7, 3},
  };
  for (const Case& c : cases) {
    uint16_t w = TimeTextToDosTime(c.text, c.fmt);
    // Texts shorter than two characters parse to the word 0, so only that is checked: "7" gives 0,
    // while "07" gives 07:00.
    if (strlen(c.text) < 2) {
      EXPECT_EQ(w, 0) << c.text;
      continue;
    }
    EXPECT_EQ(DosTimeHour(w), c.hour) << c.text;
    EXPECT_EQ(DosTimeMinute(w), c.minute) << c.text;
    EXPECT_EQ(w & 0x1F, 0) << c.text;
  }
  EXPECT_EQ(TimeTextToDosTime(nullptr, 1), 0);
  EXPECT_EQ(TimeTextToDosTime("", 1), 0);
}

TEST(TimeTexts, ParseDateTextsInEachOrderWithoutTouchingTheText) {
  struct Case {
    const char* text;
    int fmt;
    uint16_t expected;
  } cases[] = {
      {"03/09/2026", 1, PackDosDate(2026, 3, 9)},
      {"09.03.2026", 2, PackDosDate(2026, 3, 9)},
      {"2026-03-09", 0, PackDosDate(2026, 3, 9)},
      {"2026-03-09 trailing", 3, PackDosDate(2026, 3, 9)},
      {"03/09", 1, PackDosDate(0, 3, 9)},       // missing year reads as 0
      {"2026-03", 0, PackDosDate(2026, 3, 0)},  // missing day reads as 0
      {"0", 1, 0},
  };
  for (const Case& c : cases) {
    // The parser gets a writable copy, so any change it makes to its input is caught by the
    // comparison below.
    char buf[32];
    strcpy(buf, c.text);
    EXPECT_EQ(DateTextToDosDate(buf, c.fmt), c.expected) << c.text;
    EXPECT_STREQ(buf, c.text) << "the caller's text was changed";
  }
  char t[] = "12:30:00pm";
  TimeTextToDosTime(t, 1);
  EXPECT_STREQ(t, "12:30:00pm");
}

// Every hour in both time formats and one date in each of the three orders must come back
// unchanged through the parser.
TEST(TimeTexts, TextsRoundTripThroughTheParsers) {
  for (int tf : {0, 1}) {
    for (unsigned h = 0; h < 24; ++h) {
      uint16_t w = TimeTextToDosTime(FormatTimeText(h, 17, 0, tf).c_str(), tf);
      EXPECT_EQ(DosTimeHour(w), h) << tf;
      EXPECT_EQ(DosTimeMinute(w), 17u);
    }
  }
  for (int df : {0, 1, 2})
    EXPECT_EQ(DateTextToDosDate(FormatDateText(2031, 11, 28, df).c_str(), df), PackDosDate(2031, 11, 28));
}

// What the Re-Schedule and ReSend dialogs take: a text is refused unless the parsers read
// it as the time the user typed; an accepted one gives exactly the typed hour and minute.
TEST(TimeTexts, TimesThatDoNotExistAreRefused) {
  struct Case {
    const char* text;
    int format;  // TimeFormat: 1 twelve-hour, 0 twenty-four
    int hour;    // the hour the parser gives; -1 refused
    int minute;
    const char* why;
  } cases[] = {
      {"", 0, 0, 0, "empty: the parser's 0"},
      {"14:30:00", 0, 14, 30, "the form the dialog shows"},
      {"14:30", 0, 14, 30, "without the seconds"},
      {"14", 0, 14, 0, "the hour alone"},
      {"00:00:00", 0, 0, 0, "midnight"},
      {"23:59:59", 0, 23, 59, "the last second of the day"},
      {"25:99:99xm", 0, -1, 0, "no such hour, minute or second"},
      {"24:00:00", 0, -1, 0, "hour 24"},
      {"14:60:00", 0, -1, 0, "minute 60"},
      {"14:30:60", 0, -1, 0, "second 60"},
      {"02:30:00pm", 0, -1, 0, "am/pm is not read under the 24-hour setting"},
      {"9:30", 0, -1, 0, "a one-digit hour would be read as 9:00"},
      {"14:3", 0, -1, 0, "a one-digit minute would be read as 14:03"},
      {"14.30.00", 0, -1, 0, "other separators than ':'"},
      {"ab:cd:ef", 0, -1, 0, "no digits"},
      {"02:30:00pm", 1, 14, 30, "afternoon"},
      {"02:30:00PM", 1, 14, 30, "the letters in capitals"},
      {"12:00:00am", 1, 0, 0, "midnight"},
      {"12:00:00pm", 1, 12, 0, "noon"},
      {"11:59:59pm", 1, 23, 59, "the last minute of the day"},
      {"14:30:00", 1, 14, 30, "a 24-hour text under the 12-hour setting"},
      {"25:99:99xm", 1, -1, 0, "the text of the report"},
      {"13:35:00pm", 1, -1, 0, "hour 13 in the afternoon"},
      {"00:30:00am", 1, -1, 0, "hour 0 on a 12-hour clock"},
      {"02:30:00xm", 1, -1, 0, "neither am nor pm"},
      {"02:30:00p", 1, -1, 0, "am or pm cut short"},
      {"02:30pm", 1, -1, 0, "without the seconds the parser does not see the pm"},
      {"02:30:00pmx", 1, -1, 0, "something after am/pm"},
  };
  // TimeTextRefusal returns an empty string for an accepted text. For a refused one only the start
  // of the message is compared, because the hint that follows depends on the format; the full
  // message is checked once at the end.
  for (const Case& c : cases) {
    const std::string refusal = TimeTextRefusal(c.text, c.format);
    if (c.hour < 0) {
      EXPECT_EQ(refusal.rfind(std::string("The time \"") + c.text + "\" does not exist.\n\nPlease type the time as ", 0),
                0u)
          << c.text << ": " << c.why << "\n" << refusal;
      continue;
    }
    EXPECT_EQ(refusal, "") << c.text << ": " << c.why;
    const uint16_t word = TimeTextToDosTime(c.text, c.format);
    EXPECT_EQ(DosTimeHour(word), static_cast<unsigned>(c.hour)) << c.text << ": " << c.why;
    EXPECT_EQ(DosTimeMinute(word), static_cast<unsigned>(c.minute)) << c.text << ": " << c.why;
  }
  // The hint for format 1 names hh:mm:ss with am or pm.
  EXPECT_EQ(TimeTextRefusal("25:99:99xm", 1),
            "The time \"25:99:99xm\" does not exist.\n\nPlease type the time as hh:mm:ss followed by am or pm, for "
            "example 02:30:00pm.");
}

// The same check for dates: every refused text gets a message, and every accepted one parses to
// exactly the typed year, month and day.
TEST(TimeTexts, DatesThatDoNotExistAreRefused) {
  struct Case {
    const char* text;
    int format;  // DateFormat: 1 month/day/year, 2 day.month.year, 3 year-month-day
    unsigned year, month, day;  // what the parser gives; year 0: refused
    const char* why;
  } cases[] = {
      {"", 1, 1980, 0, 0, "empty: send at once (the word 0)"},
      {"12/31/2026", 1, 2026, 12, 31, "the form the dialog shows"},
      {"02/29/2028", 1, 2028, 2, 29, "a leap day"},
      {"12-31-2026", 1, 2026, 12, 31, "another separator, the fields in their places"},
      {"13/45/2026", 1, 0, 0, 0, "the text of the report: no month 13, no day 45"},
      {"02/29/2027", 1, 0, 0, 0, "no leap day in 2027"},
      {"04/31/2026", 1, 0, 0, 0, "April has 30 days"},
      {"00/10/2026", 1, 0, 0, 0, "month 0"},
      {"12/00/2026", 1, 0, 0, 0, "day 0"},
      {"12/31/1979", 1, 0, 0, 0, "before the first year the date word holds"},
      {"12/31/2108", 1, 0, 0, 0, "after the last year the date word holds"},
      {"1/5/2026", 1, 0, 0, 0, "one-digit fields would be read in the wrong places"},
      {"12/31/26", 1, 0, 0, 0, "a two-digit year"},
      {"ab/cd/efgh", 1, 0, 0, 0, "no digits"},
      {"12312026xx", 1, 0, 0, 0, "no separators"},
      {"31.12.2026", 2, 2026, 12, 31, "day first"},
      {"12.31.2026", 2, 0, 0, 0, "month 31 in the day-first order"},
      {"2026-12-31", 3, 2026, 12, 31, "year first"},
      {"2026-13-01", 3, 0, 0, 0, "month 13 in the year-first order"},
      {"12/31/2026", 3, 0, 0, 0, "the month-first text under the year-first setting"},
  };
  for (const Case& c : cases) {
    const std::string refusal = DateTextRefusal(c.text, c.format);
    // The year field is 7 bits wide, so it holds 1980 to 1980 + 127 = 2107; that is why 1979 and
    // 2108 are refused.
    if (c.year == 0) {
      EXPECT_EQ(refusal.rfind(std::string("The date \"") + c.text + "\" does not exist.\n\nPlease type the date as ", 0),
                0u)
          << c.text << ": " << c.why << "\n" << refusal;
      continue;
    }
    EXPECT_EQ(refusal, "") << c.text << ": " << c.why;
    const uint16_t word = DateTextToDosDate(c.text, c.format);
    // An empty date is accepted and gives the word 0, which stands for sending at once, so only
    // the word is checked and not the table's 1980.
    if (c.text[0] == '\0') {
      EXPECT_EQ(word, 0u) << c.why;
      continue;
    }
    EXPECT_EQ(DosDateYear(word), c.year) << c.text << ": " << c.why;
    EXPECT_EQ(DosDateMonth(word), c.month) << c.text << ": " << c.why;
    EXPECT_EQ(DosDateDay(word), c.day) << c.text << ": " << c.why;
  }
  EXPECT_EQ(DateTextRefusal("13/45/2026", 1),
            "The date \"13/45/2026\" does not exist.\n\nPlease type the date as mm/dd/yyyy, for example 12/31/2026, or "
            "leave it empty to send at once.");
}

// The 48 half hours run from midnight, and the current time is put in order among them. 14:47:05
// comes after 02:30pm, which is entry 29, so it lands at 30 and makes 49 entries.
TEST(SendLists, TimeListHasTheHalfHoursAndTheCurrentTimeSelected) {
  SendTimeList list = BuildSendTimeList(14, 47, 5, 1);
  ASSERT_EQ(list.entries.size(), 49u);
  EXPECT_EQ(list.entries[0], "12:00:00am");
  EXPECT_EQ(list.entries[1], "12:30:00am");
  EXPECT_EQ(list.entries[24], "12:00:00pm");
  EXPECT_EQ(list.entries[29], "02:30:00pm");
  ASSERT_EQ(list.selected, 30);
  EXPECT_EQ(list.entries[30], "02:47:05pm");
  EXPECT_EQ(list.entries[31], "03:00:00pm");
  EXPECT_EQ(list.entries.back(), "11:30:00pm");

  // 09:00:00 equals half hour 18 (9 × 2), so it is selected there without being added a second
  // time.
  SendTimeList on_the_hour = BuildSendTimeList(9, 0, 0, 0);
  ASSERT_EQ(on_the_hour.entries.size(), 48u) << "an equal entry is not added twice";
  EXPECT_EQ(on_the_hour.entries[on_the_hour.selected], "09:00:00");
  EXPECT_EQ(on_the_hour.selected, 18);

  SendTimeList early = BuildSendTimeList(0, 10, 0, 0);
  EXPECT_EQ(early.selected, 1);
  EXPECT_EQ(early.entries[1], "00:10:00");
}

// The list must step by calendar day, so 90 entries give 90 different dates. From October 31
// (index 0), the 30 days of November and the 31 of December end with December 31 at index 61,
// which puts January 1 at 62.
TEST(SendLists, DateListStepsByCalendarDayAcrossDaylightSavingChanges) {
  ScopedTz tz("America/New_York");
  // 2026-11-01 is the autumn change-over there; start at 23:30 the day before, when
  // adding 86400 s would skip or repeat a date around it.
  struct tm start = {};
  start.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 9 is October. tm_isdst of -1 lets mktime work out whether daylight
  // saving time applies.
  start.tm_mon = 9;
  start.tm_mday = 31;
  start.tm_hour = 23;
  start.tm_min = 30;
  start.tm_isdst = -1;
  time_t now = mktime(&start);
  for (int df : {0, 1, 2}) {
    std::vector<std::string> dates = BuildSendDateList(now, df);
    ASSERT_EQ(dates.size(), 90u);
    std::set<std::string> unique(dates.begin(), dates.end());
    EXPECT_EQ(unique.size(), 90u);
    EXPECT_EQ(dates[0], FormatDateText(2026, 10, 31, df));
    EXPECT_EQ(dates[1], FormatDateText(2026, 11, 1, df));
    EXPECT_EQ(dates[2], FormatDateText(2026, 11, 2, df));
    EXPECT_EQ(dates[62], FormatDateText(2027, 1, 1, df));
  }
  // Spring change-over (2027-03-14) inside the list as well.
  struct tm spring = {};
  spring.tm_year = 2027 - 1900;
  spring.tm_mon = 2;
  spring.tm_mday = 13;
  spring.tm_hour = 0;
  spring.tm_min = 10;
  spring.tm_isdst = -1;
  // The third argument limits the list to three dates, spanning the spring change-over.
  std::vector<std::string> dates = BuildSendDateList(mktime(&spring), 0, 3);
  EXPECT_EQ(dates, (std::vector<std::string>{"2027-03-13", "2027-03-14", "2027-03-15"}));
}

// 3723 s splits into 1 h, 2 min and 3 s. 360061 s is 100 h and 61 s, and comes back as 0, 1, 1: an
// hour count of 100 is returned as 0.
TEST(Elapsed, SplitsBelowAHundredHours) {
  uint8_t h, m, s;
  SplitElapsedSeconds(3723, &h, &m, &s);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(s, 3);
  SplitElapsedSeconds(360000 + 61, &h, &m, &s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(s, 1);
}

}  // namespace
