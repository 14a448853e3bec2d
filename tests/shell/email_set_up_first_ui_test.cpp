// A new user's first e-mail fax, with e-mail set up first: the run command's first-run
// installation leaves the program folder and the first settings; brel's main window runs
// with its real scheduler and fax engine; in Configure, Fax Settings, the user sees Email
// off, clicks its Setup button, types the SMTP server into Email Fax Setup (a mail server on
// loopback that offers no sign-in, as a local relay does) and closes it; Email now shows on.
// Send Fax with an e-mail recipient and one Queue/Send: the fax reaches the server once.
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

#include "desk/ui/send_fax_dlg.h"
#include "internet/ui/email_setup_dlg.h"
#include "platform/settings_store.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/main_dialog.h"
#include "support/new_user_fixture.h"
#include "support/modal_driver.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;

namespace {

class EmailSetUpFirstTest : public NewUserBrelTest {};

TEST_F(EmailSetUpFirstTest, ServerGivenThroughConfigureIsEnoughForTheFaxToArriveOnce) {
  InstallAsANewUser();
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {}));
  const QString serverText = QString("127.0.0.1:%1").arg(server.port());

  CMainDlg dialog;
  bool configured = false, shownOffBefore = false, setupSeen = false, shownOnAfter = false;
  FirstEmailFax fax;
  WhenModal(
      [&](QDialog* d) {
        auto* configure = static_cast<CConfigureDlg*>(d);
        configure->ShowPage(2);
        auto* email = configure->Ctl<QCheckBox>(1102);
        shownOffBefore = !email->isChecked();
        WhenModal(
            [&](QDialog* setup) {
              setupSeen = true;
              TypeOver(static_cast<PortDialog*>(setup)->Ctl<QLineEdit>(CEmailFaxSetupDlg::IDC_SERVER), serverText);
              setup->close();
            },
            "tarvix::CEmailFaxSetupDlg");
        QTest::mouseClick(configure->Ctl<QPushButton>(1103), Qt::LeftButton);  // Email's Setup
        shownOnAfter = email->isChecked();
        configured = true;
        QTest::mouseClick(configure->Ctl<QPushButton>(CConfigureDlg::IDC_CLOSE), Qt::LeftButton);
      },
      "tarvix::CConfigureDlg");
  QTimer::singleShot(0, [&] {
    MenuCommand(dialog, ID_TOOLS_CONFIGURE)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return configured && g_ConfigureDlg == nullptr && dialog.isVisible(); }, 20000));
    fax = SendFirstEmailFax(
        dialog, [&] { return server.MessagePaths().size(); },
        [](CSendFaxDlg* send) { QTest::mouseClick(send->Ctl<QPushButton>(CSendFaxDlg::IDC_SEND), Qt::LeftButton); });
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();

  EXPECT_TRUE(configured);
  EXPECT_TRUE(shownOffBefore) << "before e-mail is set up the Email box is off";
  EXPECT_TRUE(setupSeen);
  EXPECT_TRUE(shownOnAfter) << "the server given turns sending by e-mail on, and the box shows it";
  EXPECT_TRUE(fax.viewer_seen);
  EXPECT_TRUE(fax.send_fax_seen);
  EXPECT_TRUE(fax.dialog_closed) << "one Queue/Send queues the fax";
  EXPECT_TRUE(prompter_.Requests().empty()) << prompter_.Last().text;
  ASSERT_TRUE(fax.arrived) << "the fax never reached the mail server; last error:\n"
                       << mailtest::ReadTextFile(std::string(g_Paths.SessionsDir) + "/lastfee.txt");
  EXPECT_EQ(fax.messages_later, 1u) << "sent once";
}

}  // namespace
