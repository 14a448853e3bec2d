// brel's main dialog with the scheduler, status-text and watchdog threads running: the
// status texts show the counts, and a finished send that still waits when brel is
// closed is in the OutBox log after the dialog has ended.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "platform/ui/dialog_stack.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/status_text.h"
#include "shell/ui/app.h"
#include "shell/ui/main_dialog.h"
#include "shell/ui/small_dialogs.h"
#include "shell/ui/workers.h"
#include "shell/watchdog.h"
#include "support/brel_start_fixture.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"
#include "tools/pty_util.h"

using namespace tarvix;

namespace {

class BrelWorkersTest : public BrelStartTest {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
    tarvix::ResetChannelWords();
    tarvix::SchedulerTiming t;
    t.pass_ms = 2;
    t.step_wait_ms = 1;
    tarvix::SetSchedulerTiming(t);
    tarvix::ResetSchedulerState();
    tarvix::ResetStatusTextState();
    tarvix::SetStatusTiming({5});
    folder_ = MakeProgramFolder();
    RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
    RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
  }
  void TearDown() override {
    for (int k = 0; k < tarvix::kWorkerCount; ++k) tarvix::JoinWorker(static_cast<tarvix::WorkerKind>(k));
    tarvix::SetWindowNotifier(nullptr);
    SetModemUiHooks({});
    tarvix::SetSchedulerTiming({});
    tarvix::SetStatusTiming({});
    tarvix::ResetChannelWords();
    tarvix::ResetSchedulerState();
    SessionLogClose();
    BrelStartTest::TearDown();
  }
  std::string folder_;
};

}  // namespace

TEST_F(BrelWorkersTest, StatusTextsShowTheCountsAndAWaitingSendIsLoggedAtTheExit) {
  FaxEvent in = NewFaxEvent();
  in.EventType = kEventTypeReceive;
  ASSERT_EQ(AppendEventRecord(g_Paths.InBoxLog, in), 1);
  ASSERT_EQ(AppendEventRecord(g_Paths.InBoxLog, in), 1);
  // The engine finished a send that nobody logged yet.
  tarvix::ModemRequest = NewFaxEvent();
  tarvix::ModemRequest.Flags = kEventByModem;
  tarvix::ModemRequest.EventNumber = 515;
  tarvix::ModemRequest.State = kStateDone;
  tarvix::SendDone = 1;

  CMainDlg dialog;
  QString counts, activity;
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    counts = dialog.Ctl<QPlainTextEdit>(1001)->toPlainText();
    activity = dialog.Ctl<QPlainTextEdit>(1000)->toPlainText();
    if ((counts.startsWith("2 Faxes in InBox") && counts.contains("1 Faxes in OutBox")) || ++ticks > 3000) {
      poll.stop();
      PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
    }
  });
  poll.start(10);
  dialog.DoModal();
  EXPECT_EQ(counts, "2 Faxes in InBox\n1 Faxes in OutBox\n0 Faxes in Send Queue");
  // No modem port is chosen in this store, and the idle line says so.
  EXPECT_TRUE(activity.startsWith("Currently No Fax Event - No Modem COM-Port Selected\n")) << activity.toStdString();
  EXPECT_EQ(CountLiveEvents(g_Paths.OutBoxLog), 1);
  EXPECT_EQ(tarvix::SendDone.load(), 0);
  // Every worker ended with the dialog.
  EXPECT_FALSE(tarvix::WorkerActive(tarvix::kWorkerScheduler));
  EXPECT_FALSE(tarvix::WorkerActive(tarvix::kWorkerStatusText));
  EXPECT_FALSE(tarvix::WorkerActive(tarvix::kWorkerWatchdog));
}

TEST_F(BrelWorkersTest, SendFinishedJustBeforeTheExitIsInTheOutBoxAfterBrelEnded) {
  tarvix::SchedulerTiming t = tarvix::GetSchedulerTiming();
  t.dispatch_start = -1000000;  // the scheduler reaches no logging step while brel runs
  tarvix::SetSchedulerTiming(t);
  tarvix::ModemRequest = NewFaxEvent();
  tarvix::ModemRequest.Flags = kEventByEmail;
  tarvix::ModemRequest.EventNumber = 616;
  tarvix::ModemRequest.State = kStateDone;
  tarvix::SendDone = 1;
  CMainDlg dialog;
  QTimer::singleShot(50, [&] { PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0); });
  dialog.DoModal();
  EXPECT_EQ(CountLiveEvents(g_Paths.OutBoxLog), 1);
  FaxEvent logged;
  ASSERT_EQ(ReadEventRecordAt(g_Paths.OutBoxLog, 0, &logged), 1);
  EXPECT_EQ(logged.EventNumber, 616);
}

// The engine thread asks the modem problem choice; the main dialog shows it with the
// engine's title and text, and the button the user presses is the engine's answer.
TEST_F(BrelWorkersTest, ModemProblemChoiceIsAskedOnTheMainDialogAndAnswersTheEngine) {
  std::atomic<int> answer{-1};
  std::string shownTitle, shownText;
  CMainDlg dialog;
  std::thread engine;
  QTimer::singleShot(50, [&] {
    engine = std::thread([&] {
      answer = AskModemErrorChoice("Tarvix for Windows Fax Driver Modem1 - Modem1 Set Fax Class Error",
                                   "The modem answered ERROR to AT+FCLASS=2.0");
    });
  });
  WhenModal(
      [&](QDialog* choice) {
        shownTitle = choice->windowTitle().toStdString();
        shownText = FindCtl<QPlainTextEdit>(choice, 1457)->toPlainText().toStdString();
        auto* fixed = choice->findChild<QPushButton*>("ctl1459");
        ASSERT_NE(fixed, nullptr);
        fixed->click();
      },
      "CChoiceDlg");
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (answer.load() != -1) {
      poll.stop();
      PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
    }
  });
  poll.start(10);
  dialog.DoModal();
  if (engine.joinable()) engine.join();
  EXPECT_EQ(answer.load(), kChoiceFixed);
  EXPECT_EQ(shownTitle, "Tarvix for Windows Fax Driver Modem1 - Modem1 Set Fax Class Error");
  EXPECT_EQ(shownText, "The modem answered ERROR to AT+FCLASS=2.0");
  EXPECT_EQ(g_ModemErrorWaiting.load(), 0);
}

// The watchdog finds the fax channel's slot past its deadline and posts command 32972 to
// the main dialog; the cancel hook brel installed with the engine marks the job
// "interface timed out" and ends the engine's port read, which would wait ten minutes.
TEST_F(BrelWorkersTest, ChannelTimeoutEndsTheEnginesBlockedReadAndMarksTheJob) {
  tarvix::testtools::PtyMaster modem;  // a modem that never answers
  std::string error;
  ASSERT_TRUE(modem.open(&error)) << error;
  ASSERT_EQ(g_Modem1Port.Open(modem.slavePath(), ""), 0);
  ResetModemSessionFlags();
  ResetModemReader();
  SetSessionState(kStateSendingFax);
  std::atomic<int64_t> ahead_s{0};
  tarvix::SetWatchdogClockForTest(
      [&] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead_s.load()); });
  std::atomic<int> result{-1};
  CMainDlg dialog;
  std::thread engine;
  QTimer::singleShot(50, [&] {
    engine = std::thread([&] { result = ReadModemResponse(20, 600); });
    tarvix::ArmChannelTimeout(0, 60);
    ahead_s = 120;  // past the slot's hard deadline at the watchdog's next look
  });
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (result.load() != -1 || ++ticks > 6000) {
      poll.stop();
      PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
    }
  });
  poll.start(10);
  dialog.DoModal();
  if (result.load() == -1) g_Modem1Cancel.Cancel();  // nothing ended it: free the thread
  if (engine.joinable()) engine.join();
  tarvix::SetWatchdogClockForTest(nullptr);
  EXPECT_EQ(result.load(), kResError);
  EXPECT_EQ(SessionState(), uint32_t(kStateInterfaceTimedOut));
  EXPECT_EQ(tarvix::ChannelTimedOut[0].load(), 1);
  g_Modem1Port.Close();
  ResetModemSessionFlags();
  SetSessionState(0);
}

// With no main window to ask, the engine goes on without the modem at once.
TEST_F(BrelWorkersTest, ModemProblemChoiceWithoutAMainWindowRunsWithoutTheModem) {
  InstallModemUiHooks();
  g_MainWnd = 0;
  EXPECT_EQ(AskModemErrorChoice("title", "text"), kChoiceRunWithout);
  EXPECT_EQ(g_ModemErrorWaiting.load(), 0);
}
