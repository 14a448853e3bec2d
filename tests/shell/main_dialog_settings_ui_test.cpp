// The main dialog's commands that open the settings windows: Configure (32774) hides the
// main dialog and brings it back, and what the Configure pages change reaches the main
// dialog (receive button, screen tips); the SMTP authentication notice (33011) tells
// its text, sets the requirement and opens the Email Fax Setup with its SMTP Setup.
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "internet/smtp_session.h"
#include "platform/ui/dialog_stack.h"
#include "shell/app_state.h"
#include "shell/error_log.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class MainDialogSettingsTest : public BrelStartTest {
 protected:
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }
};

TEST_F(MainDialogSettingsTest, ConfigureOpensFromTheMenuAndReachesTheMainDialog) {
  MakeProgramFolderWithSender();
  RegWriteInt(kSectionConfigure, "Modem1ComPort", 1);
  RegWriteInt(kSectionConfigure, "Modem1Usage", 3);
  CMainDlg dialog;
  bool mainHidden = false, configureSeen = false;
  QString receiveText;
  uint32_t tips = 99;
  QString mainTip = "unset";
  WhenModal(
      [&](QDialog* d) {
        auto* configure = static_cast<tarvix::CConfigureDlg*>(d);
        configureSeen = true;
        mainHidden = !dialog.isVisible();
        configure->ShowPage(2);
        configure->Ctl<QCheckBox>(1092)->click();  // receive off: send only
        receiveText = dialog.Ctl<QPushButton>(1002)->text();
        configure->ShowPage(0);
        configure->Ctl<QCheckBox>(1188)->click();  // screen tips off
        PumpUntil([&] { return dialog.Ctl(1004)->toolTip().isEmpty(); }, 5000);
        tips = RegReadUlong(kSectionConfigure, "WantToolTip", 99);
        mainTip = dialog.Ctl(1004)->toolTip();
        configure->Ctl<QPushButton>(1661)->click();
      },
      "tarvix::CConfigureDlg");
  bool visibleAfter = false;
  QTimer::singleShot(0, [&] {
    PostWindowCommand(dialog.Handle(), ID_TOOLS_CONFIGURE, 0);
    PumpUntil([&] { return configureSeen && tarvix::g_ConfigureDlg == nullptr && dialog.isVisible(); }, 10000);
    visibleAfter = dialog.isVisible();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_TRUE(configureSeen);
  EXPECT_TRUE(mainHidden) << "the main dialog hides while Configure runs";
  EXPECT_TRUE(visibleAfter) << "and comes back";
  EXPECT_EQ(receiveText, "Not Ready to &Receive Faxes");
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 1);
  EXPECT_EQ(tips, 0u);
  EXPECT_TRUE(mainTip.isEmpty()) << "the main dialog's tips follow the Configure page";
}

TEST_F(MainDialogSettingsTest, SmtpAuthenticationNoticeOpensTheEmailSetup) {
  MakeProgramFolderWithSender();
  RegWriteInt(kSectionConfigure, "EmailServerSmtpRequirements", 0);
  RegWriteString(kSectionConfigure, "EmailServer", "smtp.example.net:587");
  CMainDlg dialog;
  bool smtpOpened = false, emailOpened = false;
  WhenModal(
      [&](QDialog* d) {
        smtpOpened = true;
        d->reject();
      },
      "tarvix::CSmtpSetupDlg");
  WhenModal(
      [&](QDialog* d) {
        emailOpened = true;
        PumpUntil([&] { return smtpOpened; }, 5000);
        static_cast<PortDialog*>(d)->EndDialog(2);
      },
      "tarvix::CEmailFaxSetupDlg");
  QTimer::singleShot(0, [&] {
    internet::g_AuthNeededCount = 1;
    PostWindowCommand(dialog.Handle(), internet::ID_SMTP_AUTH_PROBLEM, 0);
    PumpUntil([&] { return emailOpened && internet::g_AuthNeededCount.load() == 0; }, 10000);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_TRUE(emailOpened);
  EXPECT_TRUE(smtpOpened) << "an authentication problem opens the SMTP Setup at once";
  ASSERT_GE(prompter_.Count(), 1u);
  bool told = false;
  for (const PromptRequest& r : prompter_.Requests())
    told |= r.text.rfind("When we connected to your SMTP server smtp.example.net:587 it replyed back to us saying "
                         "that it requires authentication (Username and Password)!",
                         0) == 0;
  EXPECT_TRUE(told);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "EmailServerSmtpRequirements", -1), 2);
  EXPECT_EQ(internet::g_AuthNeededCount.load(), 0);
}

}  // namespace
