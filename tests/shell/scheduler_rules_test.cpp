// The scheduler's rules as tables: when a record is due, when a Re-Schedule goes to the
// future queue, when the idle due scan may skip the file, which records a take sweep may
// take, when the send-now queue is compacted, a re-queued e-mail's schedule, and how a
// claimed drop file's record is recognised.
#include "shell/scheduler_rules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shell/utils.h"

using namespace tarvix;

namespace {

// DOS words: date = (year - 1980) << 9 | month << 5 | day; time = hour << 11 | minute << 5 | s / 2.
constexpr uint16_t Date(int y, int m, int d) {
  // Packs a DOS date word with no range check: kToday is 46 << 9 | 12 << 5 | 12 = 23948, and the
  // next day is one more, 23949.
  return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
constexpr uint16_t Time(int h, int m, int s) {
  // Packs a DOS time word in two-second steps, so an odd second rounds down and adding 1 to a word
  // moves it by exactly two seconds; Time(23, 59, 58) is the last word of a day.
  return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2));
}

// The fixed current date given to every rule, so no case depends on the real clock.
constexpr uint16_t kToday = Date(2026, 12, 12);
// 12 << 11 = 24576, with the minute and second fields at zero, so kNoon - 1 and kNoon + 1 are two
// seconds either side of noon.
constexpr uint16_t kNoon = Time(12, 0, 0);

// Builds a signed, live send record with event number 7 and a recipient, set for noon on the given
// date; date 0 leaves it unscheduled, which the sweep cases rely on.
FaxEvent Send(uint32_t flags, uint16_t scheduled_date) {
  FaxEvent e{};
  e.Signature = kFaxEventSignature;
  e.Flags = flags;
  e.EventNumber = 7;
  e.ScheduledDate = scheduled_date;
  e.ScheduledTime = kNoon;
  SafeStrCpy(e.Recipient, "Someone", sizeof e.Recipient);
  return e;
}

}  // namespace

// IsDue(date, time, today, now): date 0 is due whatever its time word, and an earlier date is due
// at any hour. Today is due once now is at or after the time word, and a later date is never due.
TEST(SchedulerRules, WhenARecordIsDue) {
  struct Case {
    uint16_t date, time, now;
    bool due;
    const char* why;
  } cases[] = {
      {0, Time(23, 59, 58), kNoon, true, "date 0: at once, whatever the time word"},
      {Date(2026, 12, 11), Time(23, 59, 58), kNoon, true, "an earlier day, however late its time"},
      {Date(1999, 1, 1), 0, 0, true, "long past"},
      {kToday, kNoon, kNoon, true, "today at the current time word: due (at or after)"},
      {kToday, kNoon, static_cast<uint16_t>(kNoon + 1), true, "today, two seconds later"},
      {kToday, kNoon, static_cast<uint16_t>(kNoon - 1), false, "today, two seconds before"},
      {kToday, 0, 0, true, "today at midnight, at midnight"},
      {Date(2026, 12, 13), 0, Time(23, 59, 58), false, "tomorrow, even at its first second"},
      {Date(2027, 1, 1), kNoon, kNoon, false, "a later year at the same time"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDue(c.date, c.time, kToday, c.now), c.due) << c.why;
}

// IsFutureSchedule is strict: only a later day, or today with a time word above now, counts as
// future. An equal time word, like date 0, means now.
TEST(SchedulerRules, WhenAReScheduleGoesToTheFutureQueue) {
  struct Case {
    uint16_t date, time;
    bool future;
    const char* why;
  } cases[] = {
      {0, Time(23, 0, 0), false, "date 0 means now"},
      {kToday, kNoon, false, "the current time word is not after now"},
      {kToday, static_cast<uint16_t>(kNoon + 1), true, "two seconds ahead"},
      {kToday, static_cast<uint16_t>(kNoon - 1), false, "two seconds ago"},
      {Date(2026, 12, 13), 0, true, "tomorrow"},
      {Date(2026, 12, 11), Time(23, 59, 58), false, "yesterday"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFutureSchedule(c.date, c.time, kToday, kNoon), c.future) << c.why;
}

TEST(SchedulerRules, ScheduleAndDueAgreeAtEveryBoundary) {
  // A record scheduled where Re-Schedule says "not future" is due at once, and the reverse.
  for (uint16_t date : {uint16_t{0}, Date(2026, 12, 11), kToday, Date(2026, 12, 13)})
    for (int dt = -2; dt <= 2; ++dt) {
      uint16_t time = static_cast<uint16_t>(kNoon + dt);
      // At now = kNoon the two rules must disagree for date 0, yesterday, today and tomorrow at
      // every offset from -4 to +4 seconds. If they could agree, a record could be sent to the
      // future queue yet already be due, or be neither.
      EXPECT_NE(IsFutureSchedule(date, time, kToday, kNoon), IsDue(date, time, kToday, kNoon))
          << "date " << date << " time offset " << dt;
    }
}

TEST(SchedulerRules, WhenTheIdleDueScanMaySkipTheFile) {
  // Each case compares now against this stamp as one 32-bit number with the date above the time,
  // so yesterday at 23:00 still sorts below today at noon.
  const uint32_t earliest = ScheduleStamp(kToday, kNoon);
  struct Case {
    bool unchanged, nothing_due;
    uint32_t now;
    bool skip;
    const char* why;
  } cases[] = {
      {true, true, earliest - 1, true, "unchanged, nothing due, before the earliest schedule"},
      {true, true, earliest, false, "at the earliest schedule it is due: scanned"},
      {true, true, earliest + 1, false, "past the earliest schedule"},
      {false, true, earliest - 1, false, "the file changed"},
      {true, false, earliest - 1, false, "the last scan found something due"},
      {true, true, ScheduleStamp(Date(2026, 12, 11), Time(23, 0, 0)), true, "yesterday is below today"},
  };
  // The skip holds only when the file is unchanged, the last scan found nothing due, and now is
  // strictly below the earliest stamp; one of these failing forces a scan, and equality counts as
  // due.
  for (const Case& c : cases) EXPECT_EQ(DueScanMaySkip(c.unchanged, c.nothing_due, c.now, earliest), c.skip) << c.why;
}

TEST(SchedulerRules, SelectorsMatchTheirSendFlag) {
  struct Case {
    int selector;
    uint32_t flag;
  } cases[] = {{0, 0},
               {1, kEventByInternet},
               {2, kEventByModem},
               {3, kEventByEmail},
               {4, kEventByInternet},
               {5, kEventByModem},
               {6, kEventByEmail},
               {7, 0},
               {-1, 0}};
  // Selectors 1 and 4 give the internet flag, 2 and 5 the modem flag, 3 and 6 the e-mail flag; 0,
  // 7 and negative selectors give 0, so they match no send kind.
  for (const Case& c : cases) EXPECT_EQ(SelectorFlag(c.selector), c.flag) << "selector " << c.selector;
}

TEST(SchedulerRules, TheFirstTakeSweepLeavesScheduledRecords) {
  FaxEvent unsigned_record = Send(kEventByModem, 0);
  // Everything but the signature is a valid unscheduled send, so the case isolates the signature
  // check.
  unsigned_record.Signature = 0;
  FaxEvent zero{};
  struct Case {
    int sweep;
    FaxEvent e;
    bool takes;
    const char* why;
  } cases[] = {
      {0, Send(kEventByModem, 0), true, "first sweep: an unscheduled record"},
      {0, Send(kEventByModem, kToday), false, "first sweep leaves a scheduled record"},
      {0, Send(kEventByModem, Date(2026, 12, 11)), false, "even one scheduled for an earlier day"},
      {1, Send(kEventByModem, kToday), true, "second sweep takes a scheduled record"},
      {1, Send(kEventByModem, 0), true, "second sweep takes an unscheduled one too"},
      {0, Send(kEventByModem | kEventDead, 0), false, "a dead record is never taken"},
      {1, Send(kEventByModem | kEventDead, kToday), false, "not in the second sweep either"},
      {0, unsigned_record, false, "no signature: not a send event"},
      {1, zero, false, "an all-zero record is never taken"},
  };
  // Sweep 0 takes only records with date 0, passing even one set for an earlier day; sweep 1 takes
  // scheduled and unscheduled alike. Neither sweep takes a dead or unsigned record.
  for (const Case& c : cases) EXPECT_EQ(SweepTakes(c.sweep, c.e), c.takes) << c.why;
  // An all-zero record fails on its signature alone, since its dead flag is clear.
  EXPECT_FALSE(IsSendableRecord(zero)) << "all zero: dead flag clear, but no signature";
  EXPECT_TRUE(IsSendableRecord(Send(kEventByEmail, kToday)));
}

TEST(SchedulerRules, WhenTheSendNowQueueIsCompactedAfterATake) {
  struct Case {
    int dead;
    bool taken, window_open;
    bool compact;
    const char* why;
  } cases[] = {
      {101, true, false, true, "more than 100 dead"},
      {100, true, false, false, "exactly 100 dead and one taken"},
      {1, false, false, true, "nothing taken and a dead record met"},
      {0, false, false, false, "nothing taken, nothing dead"},
      {1, true, false, false, "one taken, one dead"},
      {500, false, true, false, "never while the Send Queue window shows the file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompactSendNowAfterTake(c.dead, c.taken, c.window_open, 100), c.compact) << c.why;
}

TEST(SchedulerRules, ARequeuedEmailIsScheduled360Ahead) {
  struct Case {
    uint32_t now, expected;
    const char* why;
  } cases[] = {
      {ScheduleStamp(kToday, Time(10, 0, 0)), ScheduleStamp(kToday, Time(10, 0, 0) + 360),
       "10:00:00 gets the time word of 10:00:00 plus 360 and today's date"},
      {ScheduleStamp(kToday, 0xFFFF), ScheduleStamp(kToday + 1, 359),
       "one 32-bit sum: the time word's overflow carries into the date word"},
  };
  // From Time(10, 0, 0) = 20480 the sum is 20840, which has minute field 11 and second field 8,
  // giving 10:11:16. From time word 0xFFFF, 65535 + 360 = 65536 + 359, so the date word goes up by
  // one and the time word becomes 359, with no calendar check.
  for (const Case& c : cases) EXPECT_EQ(RequeuedEmailStamp(c.now), c.expected) << c.why;
}

TEST(SchedulerRules, AClaimedRecordIsRecognisedByItsContent) {
  FaxEvent claimed = Send(kEventByModem, 0);
  claimed.EventNumber = 0;  // drop files carry no number of their own
  FaxEvent queued = claimed;
  queued.EventNumber = 41;
  FaxEvent dead = queued;
  // Dead and read flags added after the append; the match has to ignore flag changes like these.
  dead.Flags |= kEventDead | kEventRead;
  FaxEvent other = queued;
  // Same number and flags, but another recipient, so only the content comparison can tell the two
  // records apart.
  SafeStrCpy(other.Recipient, "Someone else", sizeof other.Recipient);
  FaxEvent unsigned_record = queued;
  unsigned_record.Signature = 0;
  struct Case {
    FaxEvent queued;
    int32_t number;
    bool same;
    const char* why;
  } cases[] = {
      {queued, 41, true, "the record as appended"},
      {dead, 41, true, "taken or read since: only its flags differ"},
      {queued, 42, false, "the claim carried another number"},
      {other, 41, false, "same number, another record (a counter that started again)"},
      {unsigned_record, 41, false, "no signature"},
  };
  // A record matches only when its number equals the number the claim carried and, apart from that
  // number and the flags, its content equals the claimed drop file's record; a missing signature
  // never matches.
  for (const Case& c : cases) EXPECT_EQ(IsSameQueuedRecord(c.queued, claimed, c.number), c.same) << c.why;
}

TEST(SchedulerRules, CopiesOfOneSendDifferOnlyInFlagsAndSchedule) {
  FaxEvent a = Send(kEventByModem, 0);
  FaxEvent moved = a;
  moved.Flags |= kEventDead;
  FaxEvent rescheduled = a;
  rescheduled.ScheduledDate = Date(2027, 1, 2);
  // Only the schedule changes, which a Re-Schedule does to every copy of a send.
  rescheduled.ScheduledTime = Time(8, 30, 0);
  FaxEvent other = a;
  SafeStrCpy(other.FaxNumber, "5550199", sizeof other.FaxNumber);
  FaxEvent renumbered = a;
  renumbered.EventNumber = 8;
  FaxEvent unsigned_copy = a;
  unsigned_copy.Signature = 0;
  struct Case {
    FaxEvent b;
    bool copy;
    const char* why;
  } cases[] = {
      {a, true, "the same bytes"},
      {moved, true, "marked dead since"},
      {rescheduled, true, "re-scheduled: a new date and time"},
      {other, false, "another fax number: another send"},
      {renumbered, false, "another event number"},
      {unsigned_copy, false, "no signature"},
  };
  // Each pair is checked in both orders, so the rule has to be symmetric. Flags and the scheduled
  // date and time are ignored, while the fax number, event number and signature all count.
  for (const Case& c : cases) {
    EXPECT_EQ(IsCopyOfSameSend(a, c.b), c.copy) << c.why;
    EXPECT_EQ(IsCopyOfSameSend(c.b, a), c.copy) << c.why << " (either way round)";
  }
}
