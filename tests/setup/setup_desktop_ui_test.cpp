// brelset's windows on a real desktop (Xvfb and openbox, started by the test): the
// install page over the maximised setup window, the three first-run pages, the
// uninstall page, the Modem Tester after a search that found modems on USB devices (with its
// device list open, its help and About box), and the
// support message dialog. Each dialog opens centred with its frame; the tester and the
// setup window fill the desktop. With TARVIX_SCREENSHOT_DIR set, each is saved as a
// picture for review. Without an X server the test is skipped with the reason.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/settings_store.h"
#include "setup/ui/install_dlgs.h"
#include "setup/ui/modem_tester_dlg.h"
#include "setup/ui/wizard_pages.h"
#include "support/desktop_session.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"
#include "support/window_settle.h"
#include "tools/scripted_modem.h"

using namespace tarvix;

namespace {

// Name of the environment variable that marks the child process. The parent case passes it to
// RunChildCasesOnDisplay, and both the parent case and the fixture test it through InChild. As a
// result, the SetupOnTheDesktop cases run only in the child on the started display, and the parent
// case skips itself there instead of starting another server.
constexpr const char kChildVariable[] = "TARVIX_SETUP_DESKTOP_CHILD";
// Settings key whose COMn values name the device path behind each COM number. The fixture fills
// COM1 to COM5 so that the port numbers the pages pick start after them.
constexpr const char* kPorts = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Ports";

// True when the variable is present with any value, even an empty one.
bool InChild() { return std::getenv(kChildVariable) != nullptr; }

// Saves nothing unless TARVIX_SCREENSHOT_DIR is set. grabWindow(0) grabs the whole screen, so the
// picture shows each dialog with its window manager frame, saved as <dir>/<name>.png.
void Shoot(const char* name) {
  if (const char* dir = std::getenv("TARVIX_SCREENSHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2.png").arg(dir, name));
}

// Measured against availableGeometry, the screen less any panels, allowing up to 3 pixels each
// way. On a desk centred at x=511, a frame centred at 514 passes and one at 515 fails.
void ExpectCentred(const QRect& frame, const char* what) {
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(frame.center().x() - desk.center().x()), 3) << what;
  EXPECT_LE(std::abs(frame.center().y() - desk.center().y()), 3) << what;
}

// FillsDesktop makes the decision. The message adds both sizes, so a failure reads like "setup
// window: 800x600 on 1024x768".
void ExpectFillsDesktop(const QRect& frame, const char* what) {
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(FillsDesktop(frame)) << what << ": " << frame.width() << "x" << frame.height() << " on " << desk.width()
                                   << "x" << desk.height();
}

}  // namespace

// Skips first when it is itself the child, so the child never starts a second server. No X server
// means a skip with the reason, while a server without a working desktop is a failure. The child's
// exit status decides the result: any non-zero status fails this case.
TEST(SetupDesktop, WindowsOnADesktopWithAWindowManager) {
  if (InChild()) GTEST_SKIP() << "this is the child";
  DesktopSession desktop;
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << "no X server: " << why;
  ASSERT_TRUE(desktop.StartDesktop(&why)) << why;
  EXPECT_EQ(RunChildCasesOnDisplay(desktop.Display(), "SetupOnTheDesktop.*", kChildVariable), 0)
      << "the cases on " << desktop.Display() << " failed (see above)";
  desktop.Stop();
}

class SetupOnTheDesktop : public TempStoreTest {
 protected:
  void SetUp() override {
    // The skip comes before TempStoreTest::SetUp, so the parent process never builds a temporary
    // store.
    if (!InChild()) GTEST_SKIP() << "runs on the desktop the parent starts";
    TempStoreTest::SetUp();
    session_.engine.SetLockDir("");
    session_.quickInstall = 0;
    session_.userName = "Ann Example";
    // The install folder is the test's temporary folder.
    session_.installFolder = dir_.path();
    // COM1 to COM5 are taken by paths under the temporary folder, so a device found or typed later
    // in these cases becomes COM6.
    for (int n = 1; n <= 5; ++n)
      SettingsStore::Current()->Set(kPorts, "COM" + std::to_string(n), dir_.Sub("no-tty-" + std::to_string(n)));
    DescribeSetupPlatform(&session_);
  }
  SetupSession session_;
};

TEST_F(SetupOnTheDesktop, InstallPageOverTheSetupWindow) {
  SetupRun run;
  run.paths.dataHome = dir_.Sub("home/.local/share");
  run.paths.configHome = dir_.Sub("home/.config");
  run.source = {"/opt/tarvix-build", std::string(TARVIX_SOURCE_DIR) + "/resources"};
  // A stub that starts nothing and reports -1.
  run.startBrel = [](const InstallPaths&) { return -1; };
  CSetupMainDlg main(session_, run);
  QRect mainFrame, pageFrame;
  // Both frames are measured inside the handler, while the install page is still open over the
  // main window; once DoModal returns the page is gone. The handler fires only for a modal of
  // class tarvix::CInstallPathDlg.
  WhenModal(
      [&](QDialog* page) {
        pageFrame = SettleFrame(page);
        mainFrame = SettleFrame(&main);
        Shoot("setup_201_install");
        page->findChild<QPushButton*>("ctl1010")->click();
      },
      "tarvix::CInstallPathDlg");
  main.DoModal();
  ExpectCentred(pageFrame, "install page");
  ExpectFillsDesktop(mainFrame, "setup window");
}

TEST_F(SetupOnTheDesktop, FirstRunPages) {
  // Seeded in the same keys the name page writes, before the pages open.
  SettingsStore::Current()->Set(kSetupConfigureKey, "FaxFromName", "Ann Example");
  SettingsStore::Current()->Set(kSetupConfigureKey, "Modem1OurTSI_CSI", "3334445555");
  {
    CFromNameDlg page(session_);
    QRect frame;
    // With no class name, the handler takes the next modal that opens, here the page itself.
    WhenModal([&](QDialog*) {
      frame = SettleFrame(&page);
      Shoot("setup_202_name");
      page.Ctl<QPushButton>(CFromNameDlg::IDC_EXIT)->click();
    });
    page.DoModal();
    ExpectCentred(frame, "page 202");
  }
  {
    // Answers the one question the port page asks as it opens.
    prompter_.Script({kPromptNo});
    CComPortDlg page(session_);
    QRect frame;
    WhenModal([&](QDialog*) {
      page.Ctl<QComboBox>(CComPortDlg::IDC_PORT)->setCurrentIndex(1);
      frame = SettleFrame(&page);
      Shoot("setup_203_port");
      page.Ctl<QPushButton>(CComPortDlg::IDC_EXIT)->click();
    });
    page.DoModal();
    ExpectCentred(frame, "page 203");
  }
  {
    prompter_.Script({kPromptOk, kPromptNo});
    CInitStringDlg page(session_);
    QRect frame;
    WhenModal([&](QDialog*) {
      // The prompter counts across all three blocks: 1 request from the port page plus the 2 start
      // prompts of this page makes 3.
      PumpUntil([&] { return prompter_.Count() >= 3; }, 5000);
      page.Ctl<QComboBox>(CInitStringDlg::IDC_MODEL)->setCurrentIndex(313);  // ZyXEL class 1,2,2.0
      frame = SettleFrame(&page);
      Shoot("setup_204_init_string");
      page.Ctl<QPushButton>(CInitStringDlg::IDC_EXIT)->click();
    });
    page.DoModal();
    ExpectCentred(frame, "page 204");
  }
}

TEST_F(SetupOnTheDesktop, UninstallPage) {
  // Creates a program folder and records it as ThisProgramDir, so the uninstall run has an
  // installation to point at.
  std::filesystem::create_directories(dir_.Sub("home/.local/share/brel"));
  SettingsStore::Current()->Set(kSetupConfigureKey, "ThisProgramDir", dir_.Sub("home/.local/share/brel"));
  SetupRun run;
  run.mode = SetupMode::kUnInstall2;
  run.paths.dataHome = dir_.Sub("home/.local/share");
  run.paths.configHome = dir_.Sub("home/.config");
  prompter_.Script({kPromptYes});
  CSetupMainDlg main(session_, run);
  QRect frame;
  WhenModal(
      [&](QDialog* page) {
        frame = SettleFrame(page);
        Shoot("setup_205_uninstall");
        // run.uninstalled is expected to stay false, so this button ends the page without removing
        // anything.
        page->findChild<QPushButton*>("ctl1012")->click();
      },
      "tarvix::CUnInstallDlg");
  main.DoModal();
  ExpectCentred(frame, "page 205");
  EXPECT_FALSE(run.uninstalled);
}

TEST_F(SetupOnTheDesktop, ModemTesterAfterASearch) {
  using tarvix::testtools::ScriptedModem;
  ScriptedModem modem, second;
  // Only the first modem identifies itself on ATI3. The catch-all AT rule on both makes each
  // answer OK to any other AT command.
  modem.addRule({"ATI3", ScriptedModem::lines({"Tarvix test modem 1.0", "OK"})});
  for (ScriptedModem* m : {&modem, &second}) {
    m->addRule({"AT*", ScriptedModem::lines({"OK"})});
    // Each modem must be started before its ptyPath is linked below.
    ASSERT_TRUE(m->start());
  }
  // The machine's serial devices: a USB modem by its stable name and a second one.
  const std::string dev = dir_.Sub("dev");
  std::filesystem::create_directories(dev + "/serial/by-id");
  const std::string byId = dev + "/serial/by-id/usb-Quenlow_Fax_Modem_A2_0042-if00";
  ASSERT_EQ(symlink(modem.ptyPath().c_str(), byId.c_str()), 0);
  ASSERT_EQ(symlink(second.ptyPath().c_str(), (dev + "/ttyUSB0").c_str()), 0);
  // The third argument 1 overwrites any earlier value. The search now scans this fake device tree
  // instead of the machine's own.
  setenv("TARVIX_SERIAL_DEV", dev.c_str(), 1);
  CModemTesterDlg tester(session_);
  QRect frame, about, input;
  std::string selected;
  WhenModal([&](QDialog*) {
    SettleFrame(&tester);
    // The search runs inside the click. selected then holds the first modem found, listed as
    // "COM6", three spaces, and the by-id link.
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_FIND_ALL)->click();
    selected = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->currentText().toStdString();
    tester.Ctl<QLineEdit>(CModemTesterDlg::IDC_COMMAND)->setText("ATI3");
    // Sending ATI3 puts the first modem's identity into the log, which the checks below read
    // through LogText.
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    frame = SettleFrame(&tester);
    Shoot("setup_206_modem_tester");
    auto* devices = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_DEVICE);
    devices->showPopup();
    // The predicate is never true, so this just pumps events for the full 300 ms while the popup
    // paints before the shot.
    PumpUntil([] { return false; }, 300);
    Shoot("setup_206_modem_tester_devices");
    devices->hidePopup();
    PostWindowCommand(tester.Handle(), CModemTesterDlg::ID_OPEN_HELP);
    PumpUntil([] { return false; }, 300);
    Shoot("setup_206_modem_tester_help");
    PostWindowCommand(tester.Handle(), CModemTesterDlg::ID_CLOSE_HELP);
    // Registered before ID_ABOUT is posted, because the about box opens as a modal from that
    // posted command during the pump below. ctl1 closes it.
    WhenModal(
        [&](QDialog* d) {
          about = SettleFrame(d);
          Shoot("setup_207_about");
          d->findChild<QPushButton*>("ctl1")->click();
        },
        "tarvix::CTesterAboutDlg");
    PostWindowCommand(tester.Handle(), CModemTesterDlg::ID_ABOUT);
    // about becomes valid only once the handler has stored its frame. The wait gives up after 10
    // seconds.
    PumpUntil([&] { return about.isValid(); }, 10000);
    CTextInputDlg message(QStringLiteral("Modem Tester Message"),
                          QStringLiteral("Type in your message to Quenlow. Tell them what the problem is. This message "
                                         "will be sent along with your modem tester log for analyses and resolution."));
    WhenModal([&](QDialog* d) {
      input = SettleFrame(d);
      Shoot("setup_208_message");
      // ctl1062 ends the message dialog. After that, ID_EXIT ends the tester's own DoModal.
      d->findChild<QPushButton*>("ctl1062")->click();
    });
    message.DoModal();
    PostWindowCommand(tester.Handle(), CModemTesterDlg::ID_EXIT);
  });
  tester.DoModal();
  ExpectFillsDesktop(frame, "the tester");
  ExpectCentred(about, "about box");
  ExpectCentred(input, "message dialog");
  EXPECT_EQ(selected, "COM6   " + byId) << "the first modem the search found";
  EXPECT_NE(tester.LogText().find("IN : Tarvix test modem 1.0\r\n"), std::string::npos);
  EXPECT_NE(tester.LogText().find("There appears to be a modem on this opened UART.\r\n"), std::string::npos);
}
