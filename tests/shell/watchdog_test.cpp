// Channel timers on a test clock, the thread reaper and the capture hand-over, and the
// watchdog thread itself.
#include "shell/watchdog.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "shell/app_state.h"
#include "shell/channel.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

class WatchdogTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    now_ = WatchdogClock::time_point(std::chrono::hours(1000));
    SetWatchdogClockForTest([this] { return now_.load(); });
    g_ChannelTimeoutSeconds = 300;
    ClearChannelTimeout(0);
    ClearChannelTimeout(1);
  }
  void TearDown() override {
    SetWatchdogClockForTest(nullptr);
    ClearChannelTimeout(0);
    ClearChannelTimeout(1);
    CaptureProducedFax = 0;
    CaptureCoverPrint = 0;
    g_ShowCapturedFax = 0;
    g_CapturedFaxWaiting = 0;
    SchedulerFixture::TearDown();
  }
  void Advance(std::chrono::milliseconds d) { now_.store(now_.load() + d); }
  // Arms slot 0 for 1 s and moves the clock past its hard deadline: the running watchdog
  // thread fires it. Then the stop flag ends the thread.
  void FireSlotZeroThenStopTheWatchdog() {
    ArmChannelTimeout(0, 1);
    Advance(7s);
    EXPECT_TRUE(windows_.WaitForTaken(ShellWindow::kMainDialog, ID_CHANNEL_TIMEOUT, 1, 30s));
    RaiseStopFlag();
    JoinWorker(kWorkerWatchdog);
    EXPECT_EQ(WatchdogRunning.load(), 0);
    EXPECT_EQ(g_Workers[kWorkerWatchdog].id.load(), 0);
    SetWatchdogTiming({});
  }
  std::atomic<WatchdogClock::time_point> now_{};
};

// Times the named thread of this process went to sleep (-1 when there is none).
long SleepsOfThread(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  long sleeps = -1;
  while (dirent* e = readdir(dir)) {
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (comm != name) continue;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(line.substr(24));
  }
  closedir(dir);
  return sleeps;
}

}  // namespace

TEST_F(WatchdogTest, SlotArmedForSixtySecondsFiresAtTheFirstCheckAfterSixtyFive) {
  ArmChannelTimeout(0, 60);
  g_ChannelTimeoutSeconds = 60;
  struct Step {
    std::chrono::milliseconds at;
    int fired;
    int32_t remaining;
  } steps[] = {{1000ms, 0, 59}, {60000ms, 0, 0}, {65000ms, 0, 0}, {65001ms, 1, 0}, {70000ms, 0, 0}};
  std::chrono::milliseconds elapsed{0};
  for (const Step& s : steps) {
    Advance(s.at - elapsed);
    elapsed = s.at;
    EXPECT_EQ(CheckChannelTimeout(0), s.fired) << s.at.count();
    EXPECT_EQ(ReadChannelTimer(0).remaining_seconds, s.fired ? 0 : s.remaining) << s.at.count();
  }
  EXPECT_EQ(ReadChannelTimer(0).active, 0);
  ASSERT_TRUE(windows_.WaitForTaken(ShellWindow::kMainDialog, ID_CHANNEL_TIMEOUT, 1, 10s));
  std::vector<FakeShellWindows::Post> posts = windows_.TakenBy(ShellWindow::kMainDialog, ID_CHANNEL_TIMEOUT);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].lparam, 1);
}

TEST_F(WatchdogTest, ClearedSlotNeverFiresAndSlotOneReportsTwo) {
  ArmChannelTimeout(0, 10);
  ClearChannelTimeout(0);
  Advance(1h);
  EXPECT_EQ(CheckChannelTimeout(0), 0);
  ArmChannelTimeout(1, 10);
  Advance(16s);
  EXPECT_EQ(CheckChannelTimeout(1), 1);
  ASSERT_TRUE(windows_.WaitForTaken(ShellWindow::kMainDialog, ID_CHANNEL_TIMEOUT, 1, 10s));
  EXPECT_EQ(windows_.TakenBy(ShellWindow::kMainDialog, ID_CHANNEL_TIMEOUT)[0].lparam, 2);
  EXPECT_EQ(CheckChannelTimeout(7), 0);
}

TEST_F(WatchdogTest, ReRearmingMovesTheDeadline) {
  ArmChannelTimeout(0, 10);
  Advance(14s);
  ArmChannelTimeout(0, 10);
  Advance(14s);
  EXPECT_EQ(CheckChannelTimeout(0), 0);
  Advance(2s);
  EXPECT_EQ(CheckChannelTimeout(0), 1);
}

TEST_F(WatchdogTest, ChannelTimeoutMarksTheJobAndRunsTheCancelHook) {
  int cancelled = 0;
  SetChannelCancelHook(0, [&] { ++cancelled; });
  HandleChannelTimeout(0);
  EXPECT_EQ(ChannelTimedOut[0].load(), 1);
  EXPECT_EQ(ChannelTimedOut[1].load(), 0);
  EXPECT_EQ(cancelled, 1);
  ClearChannelTimedOut(0);
  EXPECT_EQ(ChannelTimedOut[0].load(), 0);
  SetChannelCancelHook(0, nullptr);
  HandleChannelTimeout(0);
  EXPECT_EQ(cancelled, 1);
}

TEST_F(WatchdogTest, ReaperJoinsFinishedWorkersOnly) {
  std::atomic<bool> go{false};
  ASSERT_TRUE(StartWorker(kWorkerSound, [&] {
    while (!go.load()) std::this_thread::sleep_for(1ms);
  }));
  EXPECT_FALSE(StartWorker(kWorkerSound, [] {}));  // one of a kind at a time
  EXPECT_EQ(ReapWorkerThreads(), 0);
  EXPECT_TRUE(WorkerActive(kWorkerSound));
  go = true;
  ASSERT_TRUE(WaitUntil([] { return g_Workers[kWorkerSound].id.load() == 0; }));
  EXPECT_EQ(ReapWorkerThreads(), 1);
  EXPECT_FALSE(WorkerActive(kWorkerSound));
  EXPECT_TRUE(StartWorker(kWorkerSound, [] {}));
  ASSERT_TRUE(WaitUntil([] { return ReapWorkerThreads() == 1; }));
}

TEST_F(WatchdogTest, FinishedCaptureOpensTheSendFaxDialogOrHandsItTheFax) {
  std::ofstream(g_Paths.QlFaxContoFaxFile) << "x";
  SetCapturedFileName("/faxout/00000009.dcx");
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] { CaptureProducedFax = 1; }));
  ASSERT_TRUE(WaitUntil([] { return ReapWorkerThreads() == 1; }));
  EXPECT_NE(access(g_Paths.QlFaxContoFaxFile, F_OK), 0);
  EXPECT_EQ(CapturedFaxPath(), "/faxout/00000009.dcx");
  EXPECT_EQ(g_CapturedFaxWaiting.load(), 1);
  ASSERT_TRUE(windows_.WaitForTaken(ShellWindow::kMainDialog, ID_TOOLS_SEND_FAX, 1, 10s));

  windows_.Open(ShellWindow::kSendFax);
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] { CaptureProducedFax = 1; }));
  ASSERT_TRUE(WaitUntil([] { return ReapWorkerThreads() == 1; }));
  EXPECT_EQ(g_ShowCapturedFax.load(), 1);
  ASSERT_TRUE(windows_.WaitForTaken(ShellWindow::kSendFax, ID_CAPTURED_FAX_READY, 1, 10s));

  // A capture that made nothing posts nothing.
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] {}));
  ASSERT_TRUE(WaitUntil([] { return ReapWorkerThreads() == 1; }));
  EXPECT_EQ(windows_.Taken().size(), 2u);
  windows_.Close(ShellWindow::kSendFax);
}

// Two prints back to back: the second capture cannot start until the first one's fax is
// handed over, or the hand-over would remove the second one's stream file and take its
// ready flag.
TEST_F(WatchdogTest, NoCaptureStartsWhileTheLastOneIsHandedOver) {
  std::atomic<int> started_during_hand_over{0};
  std::atomic<int> posts{0};
  windows_.SetOnPost([&](const FakeShellWindows::Post&) {
    ++posts;
    if (StartWorker(kWorkerPrintCapture, [] {})) ++started_during_hand_over;
    EXPECT_TRUE(WorkerActive(kWorkerPrintCapture)) << "the slot is free before the hand-over ends";
  });
  SetCapturedFileName("/faxout/00000011.dcx");
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] { CaptureProducedFax = 1; }));
  ASSERT_TRUE(WaitUntil([] { return g_Workers[kWorkerPrintCapture].id.load() == 0; }));
  EXPECT_EQ(ReapWorkerThreads(), 1);
  windows_.SetOnPost(nullptr);
  EXPECT_EQ(posts.load(), 1);
  EXPECT_EQ(started_during_hand_over.load(), 0);
  // The slot is free once the hand-over is done: the next print's capture starts at once.
  EXPECT_FALSE(WorkerActive(kWorkerPrintCapture));
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] {}));
  ASSERT_TRUE(WaitUntil([] { return ReapWorkerThreads() == 1; }));
}

TEST_F(WatchdogTest, WatchdogThreadFiresSlotZeroAndEndsOnTheStopFlag) {
  SetWatchdogTiming({1});
  ASSERT_TRUE(StartWatchdogThread());
  ASSERT_TRUE(WaitUntil([] { return WatchdogRunning.load() == 1; }));
  FireSlotZeroThenStopTheWatchdog();
}

// With no slot armed and no worker to reap, the watchdog's cycles would find nothing: it
// sleeps through them (a 1 ms cycle stepped would wake it some 300 times below), and the
// end of a worker or an armed slot wakes it.
TEST_F(WatchdogTest, AnIdleWatchdogSleepsUntilAWorkerEndsOrASlotIsArmed) {
  SetWatchdogTiming({1});
  ASSERT_TRUE(StartWatchdogThread());
  ASSERT_TRUE(WaitUntil([] { return WatchdogRunning.load() == 1 && SleepsOfThread("watchdog") >= 0; }));
  std::this_thread::sleep_for(50ms);
  const long before = SleepsOfThread("watchdog");
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(SleepsOfThread("watchdog") - before, 10);
  // A one-shot worker that ends is reaped by the watchdog, not by this test.
  ASSERT_TRUE(StartWorker(kWorkerSound, [] {}));
  EXPECT_TRUE(WaitUntil([] { return !WorkerActive(kWorkerSound); }));
  // An armed slot is looked after again.
  FireSlotZeroThenStopTheWatchdog();
}
