// The status texts of the main dialog and the thread that keeps them current.
#include "shell/status_text.h"

#include <gtest/gtest.h>

#include <ctime>

#include "shell/channel.h"
#include "support/fake_shell_windows.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

TEST(StatusText, ActivityLineByStateTypeAndFlags) {
  struct Case {
    int32_t state;
    uint8_t type;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0, 0, kEventByModem, "Currently No Fax Event"},
      {100, 1, 0, "Currently No Fax Event"},
      {103, 1, 0, "Currently No Fax Event"},
      {206, 0, kEventByModem, "Currently No Fax Event"},
      {207, 0, kEventByEmail, "Currently No Fax Event"},
      {302, 1, 0, "Receiving Fax by Modem"},
      {302, 3, 0, "Receiving Fax by Modem"},
      {301, 5, 0, "Receiving Fax by Modem"},
      {204, 0, kEventByEmail | kEventByInternet, "Sending Fax by Email"},
      {209, 2, kEventByInternet, "Sending Fax by Internet"},
      {200, 4, kEventByModem, "Sending Fax by Modem"},
      {200, 0, 0, "Sending Fax by Modem"},
      {104, 0, kEventByModem, "Sending Fax by Modem"},
      {200, 6, kEventByModem, "Currently No Fax Event"},
      // A failed e-mail send waiting for its retry is still under way.
      {101, 0, kEventByEmail | kEventRetry, "Sending Fax by Email"},
      // One that was taken, and one whose retry failed too, are over.
      {101, 0, kEventByEmail, "Currently No Fax Event"},
      {103, 0, kEventByEmail, "Currently No Fax Event"},
      // The retry flag of a finished fax by modem changes nothing.
      {101, 0, kEventByModem | kEventRetry, "Currently No Fax Event"},
      // A dial that failed (busy) waits to redial: the send is still shown.
      {7, 0, kEventByModem | kEventRetry, "Sending Fax by Modem"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusActivityLine(c.state, c.type, c.flags), c.text) << c.state << "/" << int(c.type);
}

TEST(StatusText, ClockLineAndCounts) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-12 06:05:33 UTC, a Saturday.
  EXPECT_EQ(StatusClockLine(1797055533), "Sat Dec 12 2026 06:05:33");
  EXPECT_LE(StatusClockLine(1797055533).size(), 24u);
  EXPECT_EQ(StatusCountsText(3, 12, 0), "3 Faxes in InBox\r\n12 Faxes in OutBox\r\n0 Faxes in Send Queue");
}

class StatusThreadTest : public SchedulerFixture {};

TEST_F(StatusThreadTest, ThreadCountsTheFilesOnceThenFollowsTheRunningCounts) {
  FaxEvent e = MakeSend(kEventByModem, "1", "x");
  uint32_t index = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AppendEventRecord(g_Paths.InBoxLog, e, &index), 1);
  ASSERT_EQ(AppendEventRecord(g_Paths.OutBoxLog, e, &index), 1);
  e.Flags |= kEventDead;
  ASSERT_EQ(AppendEventRecord(g_Paths.OutBoxLog, e, &index), 1);
  e.Flags &= ~kEventDead;
  ASSERT_EQ(AppendEventRecord(g_Paths.SendNowQueue, e, &index), 1);
  ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, e, &index), 1);
  ResetStatusTextState();
  SetStatusTiming({1});
  PublishSessionStatus(302, 1, 0);
  windows_.Open(ShellWindow::kEventMonitor);
  ASSERT_TRUE(StartStatusTextThread());
  EXPECT_TRUE(windows_.WaitForText(kStatusControlCounts, StatusCountsText(3, 1, 2), 30s));
  ASSERT_TRUE(WaitUntil([this] {
    return windows_.ControlText(kStatusControlActivity).rfind("Receiving Fax by Modem\r\n", 0) == 0;
  }));
  InBoxEventCount.fetch_add(1);
  EXPECT_TRUE(windows_.WaitForText(kStatusControlCounts, StatusCountsText(4, 1, 2), 30s));
  EXPECT_TRUE(windows_.WaitForTaken(ShellWindow::kEventMonitor, ID_MONITOR_REFRESH, 2, 30s));
  RaiseStopFlag();
  JoinWorker(kWorkerStatusText);
  SetStatusTiming({});
  windows_.Close(ShellWindow::kEventMonitor);
}

TEST(StatusText, LiveWhileASessionARequestOrTheMonitorIsUnderWay) {
  struct Case {
    int32_t busy;
    uint8_t request;
    bool monitor;
    bool live;
    const char* why;
  } cases[] = {
      {0, 0, false, false, "nothing under way: the texts change only with the clock"},
      {1, 0, false, true, "a session runs: its line and the monitor move between seconds"},
      {0, kRequestInitReceive, false, true, "a request to the engine is pending"},
      {0, 0, true, true, "the Event Monitor is nudged every cycle"},
  };
  FakeShellWindows windows;
  for (const Case& c : cases) {
    ResetChannelWords();
    EngineBusy = c.busy;
    if (c.request) RequestFlagsSet(c.request);
    if (c.monitor) windows.Open(ShellWindow::kEventMonitor);
    EXPECT_EQ(StatusTextsLive(), c.live) << c.why;
    if (c.monitor) windows.Close(ShellWindow::kEventMonitor);
  }
  ResetChannelWords();
}

// Idle, the thread sleeps to each next second: the clock still ticks with the time, and a
// session or a count that changes meanwhile still shows.
TEST_F(StatusThreadTest, IdleTheClockTicksWithTheTimeAndChangesStillShow) {
  ResetStatusTextState();
  SetStatusTiming({});  // the program's own steps
  ASSERT_FALSE(StatusTextsLive());
  ASSERT_TRUE(StartStatusTextThread());
  const std::string idle = "Currently No Fax Event - No Modem COM-Port Selected\r\n";
  ASSERT_TRUE(WaitUntil([&] { return windows_.ControlText(kStatusControlActivity).rfind(idle, 0) == 0; }));
  // Three ticks: each new text carries a second between the moments before and after it came.
  std::string last = windows_.ControlText(kStatusControlActivity);
  for (int tick = 0; tick < 3; ++tick) {
    const std::time_t before = std::time(nullptr) - 1;  // set just before this line: its second may be one less
    ASSERT_TRUE(WaitUntil([&] { return windows_.ControlText(kStatusControlActivity) != last; }));
    const std::time_t after = std::time(nullptr);
    last = windows_.ControlText(kStatusControlActivity);
    ASSERT_EQ(last.rfind(idle, 0), 0u) << last;
    bool shown_time = false;
    for (std::time_t t = before; t <= after; ++t) shown_time |= last == idle + StatusClockLine(t);
    EXPECT_TRUE(shown_time) << last << " is not a time between " << before << " and " << after;
  }
  // A session published without waking anyone, and a count: both show at a following tick.
  PublishSessionStatus(203, 0, kEventByEmail);
  InBoxEventCount.store(7);
  EXPECT_TRUE(WaitUntil([this] {
    return windows_.ControlText(kStatusControlActivity).rfind("Sending Fax by Email\r\n", 0) == 0;
  }));
  EXPECT_TRUE(windows_.WaitForText(kStatusControlCounts, StatusCountsText(7, 0, 0), 30s));
  RaiseStopFlag();
  JoinWorker(kWorkerStatusText);
}

TEST(StatusIdleLineTest, SaysWhenNoPortIsChosenOrTheModemIsOutOfService) {
  EXPECT_EQ(tarvix::StatusIdleLine(1, false), "Currently No Fax Event");
  EXPECT_EQ(tarvix::StatusIdleLine(0, false), "Currently No Fax Event - No Modem COM-Port Selected");
  EXPECT_EQ(tarvix::StatusIdleLine(0, true), "Currently No Fax Event - No Modem COM-Port Selected");
  EXPECT_EQ(tarvix::StatusIdleLine(3, true), "Currently No Fax Event - Modem1 [Out of Service]");
}
