// An e-mail fax the mail server refuses, sent from the Send Fax dialog with brel's main
// window, scheduler and fax engine running: the mail engine's one retry puts it back in the
// Send Queue for later, and until then the failure shows where the windows show one: the
// Last Error report's file, the Send Queue's error text of the job, and the event monitor's
// status.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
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
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/ui/main_dialog.h"
#include "support/new_user_fixture.h"
#include "support/modal_driver.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;

namespace {

class EmailRetryTest : public BrelStartTest {
 protected:
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }
};

TEST_F(EmailRetryTest, RefusedSendShowsItsFailureWhileItWaitsForItsRetry) {
  MakeProgramFolderWithSender();
  RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {"--refuse", "rcpt"}));
  mailtest::WriteLoopbackSmtpSettings(server.port(), dir_.Sub("brel/data"));
  const std::string letter = dir_.Sub("brel/sample.dcx");
  {
    std::string cmd = "cp '" + std::string(TARVIX_SOURCE_DIR) + "/resources/samples/sample.dcx' '" + letter + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  CMainDlg dialog;
  bool failed = false, requeued = false;
  FaxEvent waiting{};
  std::string monitorText;
  QTimer::singleShot(0, [&] {
    WhenModal(
        [&](QDialog* d) {
          auto* send = static_cast<CSendFaxDlg*>(d);
          TypeOver(send->Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT), "Far office");
          TypeOver(send->Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER), "far@example.test");
          QTest::mouseClick(send->Ctl<QPushButton>(CSendFaxDlg::IDC_SEND), Qt::LeftButton);
        },
        "tarvix::CSendFaxDlg");
    MenuCommand(dialog, ID_TOOLS_SEND_FAX)->trigger();
    const std::string lastfee = std::string(g_Paths.SessionsDir) + "/lastfee.txt";
    failed = PumpUntil([&] { return std::filesystem::exists(lastfee); }, 60000);
    requeued = PumpUntil(
        [&] {
          EventRecordFile file;
          if (!file.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kRead)) return false;
          for (int64_t i = 0; file.Read(i, &waiting) == 1; ++i)
            if (!(waiting.Flags & kEventDead)) return true;
          return false;
        },
        30000);
    bool active = false;
    std::string word;
    monitorText = MonitorStatusText(TakeMonitorSnapshot(), &active, &word);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  ASSERT_TRUE(failed) << "no Last Error report";
  EXPECT_NE(mailtest::ReadTextFile(std::string(g_Paths.SessionsDir) + "/lastfee.txt")
                .find("Failed to send to this email address(1):"),
            std::string::npos);
  ASSERT_TRUE(requeued) << "the job is not waiting in the Send Queue";
  EXPECT_EQ(waiting.Flags & kEventRetry, kEventRetry);
  EXPECT_EQ(waiting.EventError, 2055);
  const std::string report = FullEventReport(waiting, kDetailsSendQueue, CurrentTextFormats());
  EXPECT_NE(report.find("2055 - Failed - will re-try later"), std::string::npos) << report;
  EXPECT_EQ(monitorText, "Failed - will re-try later") << "the event monitor's status";
  EXPECT_EQ(server.MessagePaths().size(), 0u);
}

}  // namespace
