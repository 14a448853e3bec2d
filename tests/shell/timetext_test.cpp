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
  explicit ScopedTz(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

TEST(DosWords, PackAndSplit) {
  uint16_t t = PackDosTime(23, 59, 59);
  EXPECT_EQ(DosTimeHour(t), 23u);
  EXPECT_EQ(DosTimeMinute(t), 59u);
  EXPECT_EQ(t & 0x1F, 29) << "seconds 59 are stored halved, the minute is kept";
  uint16_t d = PackDosDate(2026, 12, 31);
  EXPECT_EQ(d, (46 << 9) | (12 << 5) | 31);
  EXPECT_EQ(DosDateYear(d), 2026u);
  EXPECT_EQ(DosDateMonth(d), 12u);
  EXPECT_EQ(DosDateDay(d), 31u);
}

TEST(DosWords, FromNowCountsShortDelaysAsAMinute) {
  ScopedTz tz("UTC");
  uint16_t t0, d0, t1, d1, t2, d2;
  time_t before = time(nullptr);
  DosDateTimeFromNow(&t0, &d0, 0);
  DosDateTimeFromNow(&t1, &d1, 1);
  DosDateTimeFromNow(&t2, &d2, 3600);
  time_t after = time(nullptr);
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
  EXPECT_GE(seconds(t0, d0), before - 2);
  EXPECT_LE(seconds(t0, d0), after);
  EXPECT_GE(seconds(t1, d1), before + 60 - 2);
  EXPECT_LE(seconds(t1, d1), after + 60);
  EXPECT_GE(seconds(t2, d2), before + 3600 - 2);
  EXPECT_LE(seconds(t2, d2), after + 3600);
}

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
  EXPECT_EQ(g_Clock.MonthDay.load(), (12 << 8) | 10);
  g_Settings.TimeFormat = 1;
  g_Settings.DateFormat = 2;
  ClockTexts texts = FormatCurrentDateTime();
  EXPECT_EQ(texts.time, "12:00:59pm");
  EXPECT_EQ(texts.date, "10.12.2026");
  g_Settings.TimeFormat = 1;
  g_Settings.DateFormat = 1;
}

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
    char buf[32];
    strcpy(buf, c.text);
    EXPECT_EQ(DateTextToDosDate(buf, c.fmt), c.expected) << c.text;
    EXPECT_STREQ(buf, c.text) << "the caller's text was changed";
  }
  char t[] = "12:30:00pm";
  TimeTextToDosTime(t, 1);
  EXPECT_STREQ(t, "12:30:00pm");
}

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

  SendTimeList on_the_hour = BuildSendTimeList(9, 0, 0, 0);
  ASSERT_EQ(on_the_hour.entries.size(), 48u) << "an equal entry is not added twice";
  EXPECT_EQ(on_the_hour.entries[on_the_hour.selected], "09:00:00");
  EXPECT_EQ(on_the_hour.selected, 18);

  SendTimeList early = BuildSendTimeList(0, 10, 0, 0);
  EXPECT_EQ(early.selected, 1);
  EXPECT_EQ(early.entries[1], "00:10:00");
}

TEST(SendLists, DateListStepsByCalendarDayAcrossDaylightSavingChanges) {
  ScopedTz tz("America/New_York");
  // 2026-11-01 is the autumn change-over there; start at 23:30 the day before, when
  // adding 86400 s would skip or repeat a date around it.
  struct tm start = {};
  start.tm_year = 2026 - 1900;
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
  std::vector<std::string> dates = BuildSendDateList(mktime(&spring), 0, 3);
  EXPECT_EQ(dates, (std::vector<std::string>{"2027-03-13", "2027-03-14", "2027-03-15"}));
}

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
