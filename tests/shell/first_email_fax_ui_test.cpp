// A new user's first e-mail fax, through the windows alone: the run command's first-run
// installation leaves the program folder and the first settings; brel's main window runs
// with its real scheduler and fax engine; the user looks at Configure, opens Send Fax,
// types an e-mail recipient and clicks Queue/Send; Email Fax Setup opens, the user types the
// SMTP server (a mail server on loopback that offers no sign-in, as a local relay does)
// and closes it; a second Queue/Send queues the fax, which reaches the server once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desk/event_texts.h"
#include "desk/ui/send_fax_dlg.h"
#include "internet/ui/email_setup_dlg.h"
#include "platform/settings_store.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/main_dialog.h"
#include "support/new_user_fixture.h"
#include "support/modal_driver.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;

namespace {

class FirstEmailFaxTest : public NewUserBrelTest {};

bool Asked(const RecordingPrompter& prompter, const std::string& text) {
  for (const PromptRequest& r : prompter.Requests())
    if (r.text == text) return true;
  return false;
}

TEST_F(FirstEmailFaxTest, ServerTypedIntoEmailFaxSetupIsEnoughForTheFaxToArriveOnce) {
  InstallAsANewUser();
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {}));
  const QString serverText = QString("127.0.0.1:%1").arg(server.port());

  CMainDlg dialog;
  bool configured = false, emailBoxShown = true, setupSeen = false, stayed = false;
  size_t queuedBySetup = 99;
  FirstEmailFax fax;
  WhenModal(
      [&](QDialog* d) {
        // The Configure window as a new user sees it: no e-mail set up yet, so sending by
        // e-mail shows off.
        auto* configure = static_cast<CConfigureDlg*>(d);
        configure->ShowPage(2);
        emailBoxShown = configure->Ctl<QCheckBox>(1102)->isChecked();
        configured = true;
        QTest::mouseClick(configure->Ctl<QPushButton>(CConfigureDlg::IDC_CLOSE), Qt::LeftButton);
      },
      "tarvix::CConfigureDlg");
  QTimer::singleShot(0, [&] {
    MenuCommand(dialog, ID_TOOLS_CONFIGURE)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return configured && g_ConfigureDlg == nullptr && dialog.isVisible(); }, 20000));
    // The user's recipient is an e-mail address, before e-mail is set up: Send opens Email
    // Fax Setup, where the user types the server.
    fax = SendFirstEmailFax(dialog, [&] { return server.MessagePaths().size(); }, [&](CSendFaxDlg* send) {
      WhenModal(
          [&](QDialog* setup) {
            setupSeen = true;
            auto* port = static_cast<PortDialog*>(setup);
            TypeOver(port->Ctl<QLineEdit>(CEmailFaxSetupDlg::IDC_SERVER), serverText);
            setup->close();  // the window's close keeps what was typed
          },
          "tarvix::CEmailFaxSetupDlg");
      auto* queueSend = send->Ctl<QPushButton>(CSendFaxDlg::IDC_SEND);
      QTest::mouseClick(queueSend, Qt::LeftButton);
      PumpUntil([&] { return setupSeen && !CEmailFaxSetupDlg::IsOpen(); }, 20000);
      stayed = send->isVisible();
      queuedBySetup = CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue);
      QTest::mouseClick(queueSend, Qt::LeftButton);
    });
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();

  EXPECT_TRUE(configured);
  EXPECT_FALSE(emailBoxShown) << "before e-mail is set up the Email box is off";
  EXPECT_TRUE(fax.viewer_seen);
  EXPECT_TRUE(fax.send_fax_seen);
  EXPECT_TRUE(setupSeen) << "an e-mail recipient before e-mail is set up opens Email Fax Setup";
  EXPECT_TRUE(Asked(prompter_, kEmailNotSetUpText));
  EXPECT_TRUE(stayed) << "Send Fax stays for the user's own send";
  EXPECT_EQ(queuedBySetup, 0u) << "as the box says, nothing was queued";
  EXPECT_TRUE(fax.dialog_closed);
  EXPECT_FALSE(Asked(prompter_, kSendingByEmailOffText)) << "setting up e-mail turned sending by e-mail on";
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1SendByEmailOk", -1), 1);
  ASSERT_TRUE(fax.arrived) << "the fax never reached the mail server; mail log:\n"
                       << mailtest::ReadTextFile(std::string(g_Paths.SessionsDir) + "/lastfee.txt");
  EXPECT_EQ(fax.messages_later, 1u) << "sent once";
  std::vector<std::string> verbs;
  for (const std::string& c : server.Commands())
    if (c.rfind("STORED", 0) != 0) verbs.push_back(c);
  EXPECT_EQ(verbs, (std::vector<std::string>{"HELO", "MAIL", "RCPT", "DATA", "QUIT"})) << "no sign-in is tried";
  const std::string message = mailtest::ReadTextFile(server.MessagePaths()[0]);
  EXPECT_NE(message.find("far@example.test"), std::string::npos);
  EXPECT_NE(message.find("Content-Disposition: attachment"), std::string::npos);
}

}  // namespace
