// Delete and Re-Schedule of the Send Queue window over both queue files, with a list
// that stands in for the window.
#include "shell/send_queue_ops.h"

#include <gtest/gtest.h>

#include <ctime>

#include "shell/settings.h"
#include "shell/timetext.h"
#include "support/fake_send_queue_list.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

class SendQueueOpsTest : public SchedulerFixture {
 protected:
  // Appends a record with that event number to a queue; returns its index.
  int32_t Queue(const char* path, int32_t number, const char* recipient, uint32_t flags = kEventByModem) {
    // The record is built with a fixed number and the given recipient, so the tests can find it in
    // the queue file and in prompt texts by that name.
    FaxEvent e = MakeSend(flags, "5550100", recipient);
    e.EventNumber = number;
    uint32_t index = 0;
    // AppendEventRecord returns 1 on success and stores the record's position in the file through
    // index; that position is what a list row must carry for the operations to find the record
    // again.
    EXPECT_EQ(AppendEventRecord(path, e, &index), 1);
    // The appended record is kept so the next list_.Add can give the row the same event number and
    // fields as the file, which the operations check before they act.
    last_ = e;
    return static_cast<int32_t>(index);
  }
  // Copy of the record most recently queued by Queue; valid only until the next call.
  FaxEvent last_{};
  // Rows, selection, enabled state and dialog results that stand in for the window; each test
  // fills it by hand.
  FakeSendQueueList list_;
};

}  // namespace

TEST_F(SendQueueOpsTest, SingleRowAsksWithNoAndYesOnly) {
  int32_t i = Queue(g_Paths.FutureSendQueue, 11, "Alice");
  list_.Add(0, last_, i);
  QueuedSendCount = 1;
  // Scripted answers count the buttons from 1, with 0 for a closed prompt: 4 picks the fourth
  // button, &Yes.
  prompter_.Script({4});
  EXPECT_EQ(SetDeleteFlagSq(list_), 1);
  ASSERT_EQ(prompter_.Count(), 1u);
  PromptRequest q = prompter_.Last();
  EXPECT_EQ(q.caption, "Tarvix for Windows Send Queue, Delete Selected Item");
  EXPECT_EQ(q.text, "Delete Selected Item:\nAlice\nfrom the Send Queue?");
  // With a single row there is nothing after it, so the Quit and Yes/All buttons are left without
  // text.
  EXPECT_EQ(q.button_texts[0], "");
  EXPECT_EQ(q.button_texts[1], "");
  EXPECT_EQ(q.button_texts[2], "&No");
  EXPECT_EQ(q.button_texts[3], "&Yes");
  EXPECT_EQ(CountLiveEvents(g_Paths.FutureSendQueue), 0u);
  EXPECT_TRUE(list_.items.empty());
  EXPECT_EQ(QueuedSendCount.load(), 0);
  // After the walk the list is enabled again and the busy word cleared, so the window can be used
  // once more.
  EXPECT_TRUE(list_.enabled);
  EXPECT_EQ(SendQueueBusy.load(), 0);
}

TEST_F(SendQueueOpsTest, YesAllOnTheSecondOfFiveDeletesTheRestWithoutAsking) {
  const char* names[] = {"R1", "R2", "R3", "R4", "R5"};
  for (int k = 0; k < 5; ++k) {
    // Even k goes to the future queue and odd k to the send-now queue, and the row kind k % 2
    // matches it (0 future, 1 send now), so both files are covered.
    const char* path = k % 2 == 0 ? g_Paths.FutureSendQueue : g_Paths.SendNowQueue;
    int32_t i = Queue(path, 100 + k, names[k]);
    list_.Add(k % 2, last_, i);
  }
  QueuedSendCount = 5;
  prompter_.Script({3, 2});  // No to the first, Yes/All at the second
  EXPECT_EQ(SetDeleteFlagSq(list_), 1);
  EXPECT_EQ(prompter_.Count(), 2u);
  // With more than one row the first prompt has all four buttons.
  EXPECT_EQ(prompter_.Requests()[0].button_texts[0], "&Quit");
  EXPECT_EQ(prompter_.Requests()[0].button_texts[1], "Yes/&All");
  // R1 was refused and R2 answered Yes/All, so R2 to R5 go with no further prompt: two prompts in
  // all, one row and one live record left, and the count drops from 5 to 1.
  ASSERT_EQ(list_.items.size(), 1u);
  EXPECT_EQ(list_.items[0].row.first_column, "R1");
  EXPECT_EQ(QueuedSendCount.load(), 1);
  EXPECT_EQ(CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue), 1u);
}

TEST_F(SendQueueOpsTest, QuitEndsTheWalkAndNothingSelectedOrEmptyIsRefused) {
  FakeSendQueueList empty;
  // An empty list is refused with a message and no delete is tried; the call still returns 1.
  EXPECT_EQ(SetDeleteFlagSq(empty), 1);
  EXPECT_EQ(prompter_.Last().text, "There are no Events in the Send Queue");
  int32_t i = Queue(g_Paths.SendNowQueue, 7, "Bob");
  // The fourth argument false adds the row unselected, so the next call has nothing to delete.
  list_.Add(1, last_, i, false);
  EXPECT_EQ(SetDeleteFlagSq(list_), 1);
  EXPECT_EQ(prompter_.Last().text, "Please make a selection");
  list_.items[0].selected = true;
  // A closed prompt ends the walk: the record stays live and the row stays listed.
  prompter_.Script({0});  // closed
  EXPECT_EQ(SetDeleteFlagSq(list_), 1);
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue), 1u);
  EXPECT_EQ(list_.items.size(), 1u);
}

TEST_F(SendQueueOpsTest, RefusedWhileALiveUpdateIsPendingOrTheListLoads) {
  int32_t i = Queue(g_Paths.SendNowQueue, 7, "Bob");
  list_.Add(1, last_, i);
  // A pending live update blocks Delete and a list still loading blocks Re-Schedule; each shows
  // its own wait message.
  WindowWords(ShellWindow::kSendQueue).pending = 1;
  EXPECT_EQ(SetDeleteFlagSq(list_), 1);
  EXPECT_EQ(prompter_.Last().text, "Please wait for the Send Queue to finish updating...");
  WindowWords(ShellWindow::kSendQueue).pending = 0;
  WindowWords(ShellWindow::kSendQueue).loading = 1;
  EXPECT_EQ(ReScheduleEventInQueue(list_), 1);
  EXPECT_EQ(prompter_.Last().text, "Please wait for the Send Queue to finish loading...");
  WindowWords(ShellWindow::kSendQueue).loading = 0;
  // Neither refused call opened the Re-Schedule dialog or touched the file.
  EXPECT_EQ(list_.dialog_runs, 0);
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue), 1u);
}

TEST_F(SendQueueOpsTest, MismatchedSendNowRowOffersAReload) {
  int32_t i = Queue(g_Paths.SendNowQueue, 7, "Bob");
  list_.Add(1, last_, i);
  // The row now carries 8 while the file still holds 7, so the record found at that index does not
  // match.
  list_.items[0].row.event_number = 8;  // the file changed since the list was loaded
  // With no confirm prompt before delete, the only prompt left is the mismatch error.
  g_Settings.PromptBeforeDelete = 0;
  prompter_.Script({kPromptYes});
  // A mismatch makes SetDeleteFlagSq return 0 and ask, with Yes and No, whether to reload; the
  // record stays live and the busy word is cleared even on this path.
  EXPECT_EQ(SetDeleteFlagSq(list_), 0);
  std::string expected = StrFormat(
      "SetDeleteFlagSq Error 5\n\nWhile getting event information:\n%sEvent handle did not match.\n\nThe "
      "SendQueue may "
      "have been changed. If this is the case, you need to reload the SendQueue.\n\nWould you like to reload "
      "the "
      "SendQueue now?",
      g_Paths.SendNowQueue);
  EXPECT_EQ(prompter_.Last().text, expected);
  EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kYesNo);
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue), 1u);
  EXPECT_EQ(SendQueueBusy.load(), 0);
}

// The scheduler takes one event for the engine (which holds it) while the window still
// lists it; deleting that row with another leaves the queued count right.
TEST_F(SendQueueOpsTest, DeleteOfAnEventTheSchedulerTookLeavesTheCountRight) {
  // Modem 1 is set to both send and receive on COM1 so the scheduler hands sends to the engine;
  // the engine holds the first job until released.
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  g_Settings.PromptBeforeDelete = 0;
  engine_.Hold(true);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550001", "A")), 1);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550002", "B")), 1);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550003", "C")), 1);
  engine_.Start();
  StartScheduler();
  // The scheduler has moved all three drop files into the send-now queue and given A to the
  // engine, marking A's record dead, so only B and C count as queued.
  ASSERT_TRUE(WaitUntil([this] { return engine_.HoldingJob(); }));
  EXPECT_EQ(QueuedSendCount.load(), 2);  // A is with the engine
  std::vector<FaxEvent> now = ReadAll(g_Paths.SendNowQueue);
  ASSERT_EQ(now.size(), 3u);
  ASSERT_STREQ(now[0].Recipient, "A");
  ASSERT_NE(now[0].Flags & kEventDead, 0u);
  // The window still shows A and B (loaded before the take) and deletes both.
  list_.Add(1, now[0], 0);
  list_.Add(1, now[1], 1);
  list_.Add(1, now[2], 2, false);
  EXPECT_EQ(SetDeleteFlagSq(list_), 1);
  // Deleting A, which was already taken and counted off, must not lower the count again: 2 minus B
  // only gives 1.
  EXPECT_EQ(QueuedSendCount.load(), 1);  // only C waits
  EXPECT_EQ(prompter_.Count(), 0u);
  std::vector<FaxEvent> live = ReadLive(g_Paths.SendNowQueue);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_STREQ(live[0].Recipient, "C");
  engine_.Release();
  // Waiting for two finished jobs shows the deletes reached only B: the engine still sends A and
  // then C, and the count ends at 0.
  ASSERT_TRUE(engine_.WaitForFinished(2, 30s));
  StopScheduler();
  // A was sent (not deleted), B never, C after it.
  std::vector<FaxEvent> jobs = engine_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_STREQ(jobs[0].Recipient, "A");
  EXPECT_STREQ(jobs[1].Recipient, "C");
  EXPECT_EQ(QueuedSendCount.load(), 0);
}

TEST_F(SendQueueOpsTest, ReScheduleToThePastOrDateZeroMovesToTheSendNowQueue) {
  int32_t a = Queue(g_Paths.FutureSendQueue, 21, "Past");
  list_.Add(0, last_, a);
  uint16_t t = 0, d = 0;
  // A time two days back is packed into DOS date and time words; a schedule in the past makes the
  // event due now.
  DosDateTimeOf(std::time(nullptr) - 2 * 24 * 3600, &t, &d);
  list_.dialog_date = d;
  list_.dialog_time = t;
  EXPECT_EQ(ReScheduleEventInQueue(list_), 1);
  ASSERT_EQ(list_.items.size(), 1u);
  // The row is moved to kind 1 at index 0, the first record of the send-now queue, and keeps the
  // new date.
  EXPECT_EQ(list_.items[0].row.kind, 1);
  EXPECT_EQ(list_.items[0].row.index, 0);
  EXPECT_EQ(list_.items[0].row.scheduled_date, d);
  std::vector<FaxEvent> now = ReadLive(g_Paths.SendNowQueue);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].EventNumber, 21);
  EXPECT_EQ(now[0].ScheduledDate, d);
  EXPECT_EQ(CountLiveEvents(g_Paths.FutureSendQueue), 0u);
  // The send-now queue has a due event again, and the test expects NothingDueWord at 1.
  EXPECT_EQ(NothingDueWord.load(), 1);

  // Date 0 from the send-now queue stays in the send-now queue.
  list_.dialog_date = 0;
  list_.dialog_time = 0;
  EXPECT_EQ(ReScheduleEventInQueue(list_), 1);
  EXPECT_EQ(list_.items[0].row.kind, 1);
  // Re-Schedule rewrites the record at the end of the same queue, so the row points to index 1
  // while only one record is still live.
  EXPECT_EQ(list_.items[0].row.index, 1);
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue), 1u);
}

TEST_F(SendQueueOpsTest, ReScheduleToTheFutureMovesToTheFutureQueueWithItsText) {
  int32_t a = Queue(g_Paths.SendNowQueue, 31, "Later");
  list_.Add(1, last_, a);
  // A date far in the future moves the event to the future queue, and the row's schedule text is
  // rebuilt from the settings.
  uint16_t d = PackDosDate(2099, 3, 4), t = PackDosTime(13, 5, 0);
  list_.dialog_date = d;
  list_.dialog_time = t;
  // Time format 1 gives 12-hour text with am/pm and date format 0 gives year-month-day, so 13:05
  // on 2099-03-04 reads 2099-03-04 01:05pm.
  g_Settings.TimeFormat = 1;
  g_Settings.DateFormat = 0;
  EXPECT_EQ(ReScheduleEventInQueue(list_), 1);
  EXPECT_EQ(list_.items[0].row.kind, 0);
  EXPECT_EQ(list_.items[0].row.schedule_text, "2099-03-04 01:05pm");
  EXPECT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 1u);
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue), 0u);
  // The test expects NothingDueWord back at 0 once the event leaves the send-now queue.
  EXPECT_EQ(NothingDueWord.load(), 0);
}

// The schedule text follows both the date and the time setting, as the window's own
// columns do.
TEST_F(SendQueueOpsTest, ScheduleTextFollowsTheDateAndTimeFormats) {
  const uint16_t d = PackDosDate(2099, 3, 4);
  struct Case {
    unsigned hour, minute;
    int date_format, time_format;
    const char* text;
    const char* why;
  } cases[] = {
      {0, 30, 0, 1, "2099-03-04 12:30am", "hour 0 shows as 12 am"},
      {0, 30, 0, 0, "2099-03-04 00:30", "24-hour"},
      {13, 5, 1, 1, "03/04/2099 01:05pm", "DateFormat 1: month/day/year"},
      {13, 5, 2, 0, "04.03.2099 13:05", "DateFormat 2: day.month.year"},
      {12, 0, 7, 1, "2099-03-04 12:00pm", "any other DateFormat: year-month-day; noon is pm"},
  };
  // Each case calls ScheduleText directly with its own formats; the why text is printed on
  // failure.
  for (const Case& c : cases)
    EXPECT_EQ(ScheduleText(d, PackDosTime(c.hour, c.minute, 0), c.date_format, c.time_format), c.text) << c.why;
  // Re-Schedule writes the row's text by the user's settings.
  int32_t a = Queue(g_Paths.SendNowQueue, 32, "Dated");
  list_.Add(1, last_, a);
  list_.dialog_date = d;
  list_.dialog_time = PackDosTime(13, 5, 0);
  // Date format 2 and 24-hour time set on g_Settings must reach the row's text: 04.03.2099 13:05.
  g_Settings.TimeFormat = 0;
  g_Settings.DateFormat = 2;
  EXPECT_EQ(ReScheduleEventInQueue(list_), 1);
  EXPECT_EQ(list_.items[0].row.schedule_text, "04.03.2099 13:05");
}

TEST_F(SendQueueOpsTest, ReScheduleCancelledChangesNothing) {
  int32_t a = Queue(g_Paths.SendNowQueue, 31, "Stay");
  list_.Add(1, last_, a);
  // The dialog returns Cancel: it ran once, the file still has its single record, live or dead,
  // and the list is enabled again.
  list_.dialog_ok = false;
  EXPECT_EQ(ReScheduleEventInQueue(list_), 1);
  EXPECT_EQ(list_.dialog_runs, 1);
  EXPECT_EQ(ReadAll(g_Paths.SendNowQueue).size(), 1u);
  EXPECT_TRUE(list_.enabled);
}
