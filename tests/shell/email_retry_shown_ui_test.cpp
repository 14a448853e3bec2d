// An e-mail fax the mail server refuses, or whose server is down, sent from the Send Fax
// dialog with brel's main window, scheduler and fax engine running: the mail engine's one
// retry puts it back in the Send Queue for later, and until then the failure shows where the
// windows show one: the Last Error report's file, the Send Queue's error text of the job, the
// event monitor's status, and the main window's status line, which keeps the send as it
// keeps a fax waiting to redial.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desk/event_monitor.h"
#include "desk/event_texts.h"
#include "desk/ui/send_fax_dlg.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/status_text.h"
#include "shell/ui/main_dialog.h"
#include "support/dialog_test_util.h"
#include "support/new_user_fixture.h"
#include "support/modal_driver.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;

namespace {

class EmailRetryTest : public BrelStartTest {
 protected:
  // The engine's and the scheduler's words as a fresh brel has them (an earlier test of this
  // program may have left its job's words behind).
  void SetUp() override {
    BrelStartTest::SetUp();
    ResetChannelWords();
    ResetSchedulerState();
    ResetStatusTextState();
  }
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }

  // The program folder with its sender and the sample letter as the default fax.
  void MakeProgramFolderWithLetter() {
    MakeProgramFolderWithSender();
    RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
    const std::string letter = dir_.Sub("brel/sample.dcx");
    std::string cmd = "cp '" + std::string(TARVIX_SOURCE_DIR) + "/resources/samples/sample.dcx' '" + letter + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // From the main window: Send Fax, the recipient's address typed, Queue/Send.
  static void SendByEmailFromSendFax(CMainDlg& dialog) {
    WhenModal(
        [&](QDialog* d) {
          auto* send = static_cast<CSendFaxDlg*>(d);
          TypeOver(send->Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT), "Far office");
          TypeOver(send->Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER), "far@example.test");
          QTest::mouseClick(send->Ctl<QPushButton>(CSendFaxDlg::IDC_SEND), Qt::LeftButton);
        },
        "tarvix::CSendFaxDlg");
    MenuCommand(dialog, ID_TOOLS_SEND_FAX)->trigger();
  }

  // The Last Error report holds why the send failed, and the job waits with the retry flag
  // and its error.
  static void ExpectFailedAndWaiting(const FaxEvent& waiting, const std::string& why) {
    EXPECT_NE(mailtest::ReadTextFile(std::string(g_Paths.SessionsDir) + "/lastfee.txt").find(why), std::string::npos)
        << why;
    EXPECT_EQ(waiting.Flags & kEventRetry, kEventRetry);
    EXPECT_EQ(waiting.EventError, 2055);
  }

  // Waits until the failed job is back in the Send Queue for its retry; false when it is not.
  static bool WaitForRetry(FaxEvent* waiting) {
    const std::string lastfee = std::string(g_Paths.SessionsDir) + "/lastfee.txt";
    if (!PumpUntil([&] { return std::filesystem::exists(lastfee); }, 60000)) return false;
    return PumpUntil(
        [&] {
          EventRecordFile file;
          if (!file.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kRead)) return false;
          for (int64_t i = 0; file.Read(i, waiting) == 1; ++i)
            if (!(waiting->Flags & kEventDead)) return true;
          return false;
        },
        30000);
  }
};

TEST_F(EmailRetryTest, RefusedSendShowsItsFailureWhileItWaitsForItsRetry) {
  MakeProgramFolderWithLetter();
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {"--refuse", "rcpt"}));
  mailtest::WriteLoopbackSmtpSettings(server.port(), dir_.Sub("brel/data"));
  CMainDlg dialog;
  bool requeued = false;
  FaxEvent waiting{};
  std::string monitorText;
  QTimer::singleShot(0, [&] {
    SendByEmailFromSendFax(dialog);
    requeued = WaitForRetry(&waiting);
    bool active = false;
    std::string word;
    monitorText = MonitorStatusText(TakeMonitorSnapshot(), &active, &word);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  ASSERT_TRUE(requeued) << "no Last Error report, or the job is not waiting in the Send Queue";
  ExpectFailedAndWaiting(waiting, "Failed to send to this email address(1):");
  const std::string report = FullEventReport(waiting, kDetailsSendQueue, CurrentTextFormats());
  EXPECT_NE(report.find("2055 - Failed - will re-try later"), std::string::npos) << report;
  EXPECT_EQ(monitorText, "Failed - will re-try later") << "the event monitor's status";
  EXPECT_EQ(server.MessagePaths().size(), 0u);
}

// The mail server is down (its port refuses every connection). Once the failed send is back
// in the Send Queue for its retry, the main window's status line, as the status thread last
// wrote it, still names the e-mail send instead of "Currently No Fax Event".
TEST_F(EmailRetryTest, ServerDownKeepsTheSendOnTheMainWindowsStatusLineUntilItsRetry) {
  MakeProgramFolderWithLetter();
  // A loopback port that is bound but not listening: every connection to it is refused,
  // and no other program can take it while the test runs.
  const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(closed, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  mailtest::WriteLoopbackSmtpSettings(ntohs(address.sin_port), dir_.Sub("brel/data"));
  CMainDlg dialog;
  bool requeued = false, refreshed = false;
  FaxEvent waiting{};
  QString shown;
  QTimer::singleShot(0, [&] {
    SendByEmailFromSendFax(dialog);
    requeued = WaitForRetry(&waiting);
    // The status thread writes the line (with the clock) once a second: a clock line that
    // changed twice after the engine went idle was written after the send had ended.
    auto* status = dialog.Ctl<QPlainTextEdit>(1000);
    const bool idle = PumpUntil([] { return EngineBusy.load() == 0; }, 30000);
    const QString at = status->toPlainText();
    QString next;
    refreshed = idle && PumpUntil([&] { return (next = status->toPlainText()) != at; }, 15000) &&
                PumpUntil([&] { return status->toPlainText() != next; }, 15000);
    shown = status->toPlainText();
    dialog.show();
    Screenshot(&dialog, "main_window_email_server_down");
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  close(closed);
  ASSERT_TRUE(requeued) << "no Last Error report, or the job is not waiting in the Send Queue";
  ExpectFailedAndWaiting(waiting, "Your SMTP (Simple Mail Transfer Protocol) Mail Server is not working properly.");
  ASSERT_TRUE(refreshed) << "the status line was not written again";
  const QStringList lines = shown.split('\n');
  ASSERT_EQ(lines.size(), 2) << shown.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "Sending Fax by Email") << "the failed send waiting for its retry";
}

}  // namespace
