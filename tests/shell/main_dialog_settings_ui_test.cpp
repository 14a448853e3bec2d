// The main dialog's commands that open the settings windows: Configure (32774) hides the
// main dialog and brings it back, and what the Configure pages change reaches the main
// dialog (receive button, screen tips); the SMTP authentication notice (33011) tells
// its text, sets the requirement and opens the Email Fax Setup with its SMTP Setup.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenuBar>
#include <QRadioButton>
#include <QPushButton>
#include <QTimer>

#include "internet/smtp_session.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/error_log.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/main_dialog.h"
#include "shell/ui/small_dialogs.h"
#include "support/brel_start_fixture.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class MainDialogSettingsTest : public BrelStartTest {
 protected:
  // The session log that the dialog's start-up opened is closed here, before the base fixture's
  // own teardown runs.
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }
};

TEST_F(MainDialogSettingsTest, ConfigureOpensFromTheMenuAndReachesTheMainDialog) {
  MakeProgramFolderWithSender();
  // Port 1 and usage 3 make receiving ready at the start. Unticking receive on page 2 must then
  // bring Modem1Usage down from 3 to 1, as checked below.
  RegWriteInt(kSectionConfigure, "Modem1ComPort", 1);
  RegWriteInt(kSectionConfigure, "Modem1Usage", 3);
  CMainDlg dialog;
  bool mainHidden = false, configureSeen = false;
  QString receiveText;
  // The 99 is a sentinel. If the callback never gets to its registry read, the check for 0 fails
  // instead of passing by chance.
  uint32_t tips = 99;
  QString mainTip = "unset";
  WhenModal(
      [&](QDialog* d) {
        auto* configure = static_cast<tarvix::CConfigureDlg*>(d);
        configureSeen = true;
        // This runs inside Configure's callback, so the main dialog's visibility here tells
        // whether it was hidden while Configure was up.
        mainHidden = !dialog.isVisible();
        configure->ShowPage(2);
        configure->Ctl<QCheckBox>(1092)->click();  // receive off: send only
        // The text is read with no pumping, so the main dialog's button must already follow the
        // click.
        receiveText = dialog.Ctl<QPushButton>(1002)->text();
        configure->ShowPage(0);
        configure->Ctl<QCheckBox>(1188)->click();  // screen tips off
        // The tooltip may lag, so this waits up to 5000 ms for it to clear before the registry and
        // tooltip are read.
        PumpUntil([&] { return dialog.Ctl(1004)->toolTip().isEmpty(); }, 5000);
        tips = RegReadUlong(kSectionConfigure, "WantToolTip", 99);
        mainTip = dialog.Ctl(1004)->toolTip();
        // Button 1661 is clicked last so that Configure can end; the outer wait needs
        // g_ConfigureDlg back at null.
        configure->Ctl<QPushButton>(1661)->click();
      },
      "tarvix::CConfigureDlg");
  bool visibleAfter = false;
  // A zero-delay timer fires only once DoModal's loop is running, so the commands reach a started
  // dialog.
  QTimer::singleShot(0, [&] {
    PostWindowCommand(dialog.Handle(), ID_TOOLS_CONFIGURE, 0);
    // Configure is done only when all three hold: its callback ran, its global is cleared and the
    // main dialog is shown again. The wait gives up after 10000 ms.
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
  // The requirement starts at 0; the notice must raise it to 2.
  RegWriteInt(kSectionConfigure, "EmailServerSmtpRequirements", 0);
  // This address, port included, must appear word for word in the notice's text checked below.
  RegWriteString(kSectionConfigure, "EmailServer", "smtp.example.net:587");
  CMainDlg dialog;
  bool smtpOpened = false, emailOpened = false;
  WhenModal(
      [&](QDialog* d) {
        smtpOpened = true;
        d->reject();
      },
      "tarvix::CSmtpSetupDlg");
  // The Email Fax Setup waits for the SMTP Setup's callback before ending with 2. The SMTP Setup
  // opens while the Email Fax Setup is still up.
  WhenModal(
      [&](QDialog* d) {
        emailOpened = true;
        PumpUntil([&] { return smtpOpened; }, 5000);
        static_cast<PortDialog*>(d)->EndDialog(2);
      },
      "tarvix::CEmailFaxSetupDlg");
  QTimer::singleShot(0, [&] {
    // The counter is set to 1 so the notice has a pending problem; the handler must bring it back
    // to 0.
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
  // An rfind starting at position 0 is a prefix test: a prompt counts only if its text begins with
  // this sentence.
  for (const PromptRequest& r : prompter_.Requests())
    told |= r.text.rfind("When we connected to your SMTP server smtp.example.net:587 it replyed back to us saying "
                         "that it requires authentication (Username and Password)!",
                         0) == 0;
  EXPECT_TRUE(told);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "EmailServerSmtpRequirements", -1), 2);
  EXPECT_EQ(internet::g_AuthNeededCount.load(), 0);
}

// Only items one level under each top-level menu are searched. Deeper submenus are not, and
// nullptr comes back when no item carries the id.
QAction* MainMenuCommand(CMainDlg& dialog, int id) {
  for (QAction* top : dialog.MenuBar()->actions())
    if (top->menu() != nullptr)
      for (QAction* a : top->menu()->actions())
        if (MenuCommandId(a) == id) return a;
  return nullptr;
}

TEST_F(MainDialogSettingsTest, ViewSessionLogFollowsTheConfigureLogSettingAtOnce) {
  MakeProgramFolderWithSender();
  RegWriteInt(kSectionConfigure, "LogAction", 1);  // no session log
  CMainDlg dialog;
  bool startEnabled = true, onEnabled = false, offEnabled = true, seen = false;
  WhenModal(
      [&](QDialog* d) {
        auto* configure = static_cast<tarvix::CConfigureDlg*>(d);
        // The action is found once, and its enabled state is read straight after each radio click,
        // with no pumping in between.
        QAction* view = MainMenuCommand(dialog, ID_VIEW_SESSION_LOG);
        configure->ShowPage(1);
        configure->Ctl<QRadioButton>(tarvix::CGeneralPageDlg::IDC_LOG_APPEND)->click();
        onEnabled = view != nullptr && view->isEnabled();
        configure->Ctl<QRadioButton>(tarvix::CGeneralPageDlg::IDC_LOG_NONE)->click();
        offEnabled = view != nullptr && view->isEnabled();
        seen = true;
        configure->Ctl<QPushButton>(1661)->click();
      },
      "tarvix::CConfigureDlg");
  QTimer::singleShot(0, [&] {
    QAction* view = MainMenuCommand(dialog, ID_VIEW_SESSION_LOG);
    // A missing item counts as enabled, so a menu without it fails the check that expects it
    // greyed.
    startEnabled = view == nullptr || view->isEnabled();
    PostWindowCommand(dialog.Handle(), ID_TOOLS_CONFIGURE, 0);
    PumpUntil([&] { return seen && tarvix::g_ConfigureDlg == nullptr; }, 10000);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(startEnabled) << "no log at start: greyed";
  EXPECT_TRUE(onEnabled) << "a log chosen in Configure: View > Session Log at once";
  EXPECT_FALSE(offEnabled) << "no log chosen: greyed again";
}

TEST_F(MainDialogSettingsTest, SmtpNoticeSkippedWhileADialogIsOpenClearsItsFlags) {
  MakeProgramFolderWithSender();
  CMainDlg dialog;
  bool setupOpened = false;
  int32_t flags[3] = {-1, -1, -1};
  // The About dialog is opened from inside the running main loop, so a dialog is already open when
  // the notice command arrives.
  QTimer::singleShot(0, [&] {
    WhenModal(
        [&](QDialog* about) {
          internet::g_AuthNeededCount = 1;
          internet::g_UsernameRefusedCount = 1;
          internet::g_UserOrPasswordRefusedCount = 1;
          PostWindowCommand(dialog.Handle(), internet::ID_SMTP_AUTH_PROBLEM, 0);
          // The first wait ends when the counter clears (3000 ms at most). The second always runs
          // its full 200 ms, giving a late Email Fax Setup time to show.
          PumpUntil([] { return internet::g_AuthNeededCount.load() == 0; }, 3000);
          PumpUntil([] { return false; }, 200);
          flags[0] = internet::g_AuthNeededCount.load();
          flags[1] = internet::g_UsernameRefusedCount.load();
          flags[2] = internet::g_UserOrPasswordRefusedCount.load();
          // Any visible top-level widget of that class counts as an opened setup.
          for (QWidget* w : QApplication::topLevelWidgets())
            setupOpened |= w->isVisible() && w->inherits("tarvix::CEmailFaxSetupDlg");
          static_cast<PortDialog*>(about)->EndDialog(1);
        },
        "CAboutDlg");
    CAboutDlg about;
    about.DoModal();
    // The 200 ms pause after About closes gives a notice that was held back a chance to appear
    // before Exit. Every prompt is then checked for "SMTP server".
    PumpUntil([] { return false; }, 200);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 0);
  EXPECT_FALSE(setupOpened) << "no notice and no Email Fax Setup over an open dialog";
  for (const PromptRequest& r : prompter_.Requests())
    EXPECT_EQ(r.text.find("SMTP server"), std::string::npos) << r.text;
}

}  // namespace
