// brel's windows on a real desktop: an X server (Xvfb), a window manager (openbox) and
// a system tray host (trayer). The test starts them, runs the window cases below in a
// child process of this program on that display, and stops them. Without an X server
// it is skipped with the reason.
//
// The cases: the main dialog minimised into the tray stays open and comes back from
// the tray icon, and closes with the full shut-down; dialogs open centred on the
// desktop with their window frame; a picture of the main dialog for review
// (TARVIX_SCREENSHOT_DIR).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QTimer>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ui/dialog_stack.h"
#include "platform/ui/menu_font_helpers.h"
#include "shell/app_state.h"
#include "shell/desktop.h"
#include "shell/error_log.h"
#include "shell/ui/app.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/main_dialog.h"
#include "faxengine/engine_env.h"
#include "faxengine/modem_init.h"
#include "shell/status_text.h"
#include "shell/ui/small_dialogs.h"
#include "support/desktop_session.h"
#include "support/brel_start_fixture.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"
#include "support/window_settle.h"

using namespace tarvix;

extern char** environ;

namespace {

constexpr const char kChildVariable[] = "TARVIX_DESKTOP_CHILD";

bool InChild() {
  return std::getenv(kChildVariable) != nullptr;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs this program's child cases with DISPLAY set; the child's exit code.
int RunChildCases(const std::string& display) {
  return RunChildCasesOnDisplay(display, "OnTheDesktop.*", kChildVariable);
}

void Picture(const char* name) {
  if (const char* dir = std::getenv("TARVIX_SCREENSHOT_DIR")) {
    PumpUntil([] { return false; }, 400);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2.png").arg(dir, name));
  }
}

}  // namespace

// The parent: the desktop, the child cases on it, the desktop stopped.
TEST(BrelDesktop, WindowsBehaveUnderAWindowManagerWithATray) {
  if (InChild()) GTEST_SKIP() << "this is the child";
  DesktopSession desktop;
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << "no X server: " << why;
  ASSERT_TRUE(desktop.StartDesktop(&why)) << why;
  EXPECT_EQ(RunChildCases(desktop.Display()), 0) << "the cases on " << desktop.Display() << " failed (see above)";
  desktop.Stop();
}

// A panel that starts after brel (autostart before the panel): the desktop has a window
// manager but no tray host yet; the child case starts the tray host itself.
TEST(BrelDesktop, TrayHostThatComesUpAfterBrelGetsTheIcon) {
  if (InChild()) GTEST_SKIP() << "this is the child";
  DesktopSession desktop;
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << "no X server: " << why;
  ASSERT_TRUE(desktop.StartWindowManager(&why)) << why;
  EXPECT_EQ(RunChildCasesOnDisplay(desktop.Display(), "LateTrayHost.*", kChildVariable), 0)
      << "the cases on " << desktop.Display() << " failed (see above)";
  desktop.Stop();
}

class OnTheDesktop : public BrelStartTest {
 protected:
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs on the desktop the parent starts";
    BrelStartTest::SetUp();
    folder_ = MakeProgramFolderWithSender();
    RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
    RegWriteInt(kSectionConfigure, "UseSystemTray", 1);
  }
  void TearDown() override {
    if (!InChild()) return;
    SessionLogClose();
    BrelStartTest::TearDown();
  }
  std::string SessionLog() { return ReadFile(folder_ + "/sessions/brel_log.txt"); }
  std::string folder_;
};


void ExpectCentred(const QRect& frame, const char* what) {
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(frame.center().x() - desk.center().x()), 3)
      << what << ": frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_LE(std::abs(frame.center().y() - desk.center().y()), 3)
      << what << ": frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

TEST_F(OnTheDesktop, MinimisedIntoTheTrayBrelStaysAndComesBackFromTheIcon) {
  ASSERT_TRUE(PumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
      << "the tray host did not come up";
  CMainDlg dialog;
  bool hiddenInTray = false, stillOpen = false, backFromTray = false;
  int showCmd = -1;
  std::string logWhileHidden;
  QRect frame;
  QTimer::singleShot(0, [&] {
    frame = SettleFrame(&dialog);
    if (const char* dir = std::getenv("TARVIX_SCREENSHOT_DIR")) {
      PumpUntil([&] { return !dialog.Ctl<QPlainTextEdit>(1001)->toPlainText().isEmpty(); }, 10000);
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/main_dialog_desktop.png").arg(dir));
    }
    showCmd = g_MinimiseShowCmd.load();
    // The user minimises the window through the window manager: with a tray host it
    // goes into the tray.
    RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "windowminimize", std::to_string(dialog.winId())});
    hiddenInTray = PumpUntil([&] { return dialog.isHidden(); }, 5000);
    PumpUntil([] { return false; }, 300);  // time for a wrongly ended dialog to go
    stillOpen = dialog.IsOpen();
    logWhileHidden = SessionLog();
    // A click on the tray icon brings it back.
    const QRect icon = dialog.Tray()->geometry();
    if (icon.isValid()) {
      RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "mousemove", std::to_string(icon.center().x()),
                                            std::to_string(icon.center().y()), "click", "1"});
    }
    backFromTray = PumpUntil([&] { return dialog.isVisible() && !dialog.isMinimized(); }, 5000);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_EQ(showCmd, 0);  // a tray host is there
  EXPECT_TRUE(hiddenInTray);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(logWhileHidden.find(", Shutdown - "), std::string::npos);
  EXPECT_TRUE(backFromTray);
  EXPECT_NE(SessionLog().find(", Shutdown - "), std::string::npos);
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
  ExpectCentred(frame, "main dialog");
}

TEST_F(OnTheDesktop, SmallDialogsOpenCentredWithTheirFrame) {
  QRect about, speedDial;
  WhenModal([&](QDialog* d) {
    about = SettleFrame(d);
    d->close();
  }, "CAboutDlg");
  CAboutDlg dialog;
  dialog.DoModal();
  ExpectCentred(about, "About box");
  WhenModal([&](QDialog* d) {
    speedDial = SettleFrame(d);
    d->close();
  }, "CSpeedDialDlg");
  CSpeedDialDlg editor(0);
  editor.DoModal();
  ExpectCentred(speedDial, "speed-dial editor");
}

// The tray icon's right button shows the tray menu while no other window is open, whether
// the main window is on the screen or hidden in the tray; the left button hides the
// windows when they are shown and shows them when they are hidden. Clicked with the
// mouse on the icon, as the user clicks.
TEST_F(OnTheDesktop, TrayIconAnswersWhetherTheWindowIsShownOrHidden) {
  ASSERT_TRUE(PumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
      << "the tray host did not come up";
  static std::vector<QString> s_menus;
  s_menus.clear();
  SetContextMenuChooser([](QMenu* menu) {
    s_menus.push_back(menu->actions().value(0) != nullptr ? menu->actions().value(0)->text() : QString());
    return 0;
  });
  CMainDlg dialog;
  bool menuWhileShown = false, menuWhileHidden = false, hiddenByLeft = false, shownByLeft = false;
  auto click = [&](const char* button) {
    const QRect icon = dialog.Tray()->geometry();
    if (!icon.isValid()) return;
    RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "mousemove", std::to_string(icon.center().x()),
                                          std::to_string(icon.center().y()), "click", button});
  };
  QTimer::singleShot(0, [&] {
    SettleFrame(&dialog);
    PumpUntil([&] { return dialog.Tray()->geometry().isValid() && !dialog.Tray()->geometry().isEmpty(); }, 5000);
    click("3");
    menuWhileShown = PumpUntil([&] { return s_menus.size() == 1; }, 5000);
    click("1");
    hiddenByLeft = PumpUntil([&] { return dialog.isHidden(); }, 5000);
    PumpUntil([] { return false; }, 300);
    click("3");
    menuWhileHidden = PumpUntil([&] { return s_menus.size() == 2; }, 5000);
    click("1");
    shownByLeft = PumpUntil([&] { return dialog.isVisible(); }, 5000);
    if (!dialog.isVisible()) dialog.show();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  SetContextMenuChooser(nullptr);
  EXPECT_TRUE(menuWhileShown) << "right click with the main window on the screen";
  EXPECT_TRUE(hiddenByLeft) << "left click with the windows shown hides them";
  EXPECT_TRUE(menuWhileHidden) << "right click with the main window in the tray";
  EXPECT_TRUE(shownByLeft) << "left click brings them back";
  for (const QString& first : s_menus) EXPECT_EQ(first, "E&xit Tarvix for Windows");
}

// The modem's device is gone (unplugged) while another program's window is in front:
// the engine's question comes up in front of that window and has the focus, and while it
// waits the main window says the modem is not ready (the button and the status line).
TEST_F(OnTheDesktop, ModemProblemBoxComesToTheFrontAndTheStatusFollows) {
  RegWriteInt(kSectionConfigure, "Modem1ComPort", 1);
  RegWriteInt(kSectionConfigure, "Modem1Usage", 3);  // send and receive: "Ready" until the port goes
  // Another program, focused, over the middle of the screen.
  pid_t other = 0;
  const char* argv[] = {"xmessage", "-geometry", "900x600+190+80", "Another program's window", nullptr};
  ASSERT_EQ(posix_spawnp(&other, "xmessage", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  PumpUntil([] { return false; }, 1500);  // mapped and focused by the window manager
  CMainDlg dialog;
  bool asked = false, inFront = false, focused = false;
  QString buttonWhileAsked, statusWhileAsked;
  std::string stacking, active, choiceId;
  WhenModal(
      [&](QDialog* choice) {
        asked = true;
        PumpUntil([] { return false; }, 1500);  // settled, and the status line refreshed
        choiceId = std::to_string(choice->winId());
        stacking = RunOnDisplay(std::getenv("DISPLAY"), {"xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"});
        active = RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "getactivewindow"});
        buttonWhileAsked = dialog.Ctl<QPushButton>(1002)->text();
        statusWhileAsked = dialog.Ctl<QPlainTextEdit>(kStatusControlActivity)->toPlainText();
        Picture("modem_problem_box_in_front");
        choice->findChild<QPushButton*>("ctl1460")->click();  // Run Without this Modem
      },
      "CChoiceDlg");
  // The engine finds the port gone and asks, as its open of the device fails.
  std::thread engine;
  std::atomic<int> answer{-1};
  QTimer::singleShot(0, [&] {
    PumpUntil([&] { return dialog.isVisible() && g_StartupComplete.load() == 1; }, 10000);
    engine = std::thread([&] {
      answer = AskModemErrorChoice(
          "Tarvix for Windows Fax Driver Modem1 - Open COM-Port<1> on Modem1 Error",
          "While Tarvix for Windows was trying to open Modem1 on <COM1> an error occurred as follows:\r\nWindows "
          "Open Modem function returned:\r\nError Code 2:\r\nThe system cannot find the file specified.\r\n\r\n"
          "COM1 is the device /dev/serial/by-id/usb-Modem_USB_Fax-if00.\r\n");
    });
    PumpUntil([&] { return asked && answer.load() != -1; }, 20000);
    PumpUntil([] { return false; }, 300);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  if (engine.joinable()) engine.join();
  SetModemUiHooks({});
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
  ASSERT_TRUE(asked) << "the engine did not ask";
  // The last window of the stacking list is the one on top.
  std::ostringstream hex;
  hex << "0x" << std::hex << std::stoull(choiceId);
  const size_t last = stacking.rfind(", ");
  const std::string top = last == std::string::npos ? stacking : stacking.substr(last + 2);
  EXPECT_EQ(top.substr(0, top.find_first_of("\n ")), hex.str()) << "stacking: " << stacking;
  EXPECT_EQ(active.substr(0, active.find('\n')), choiceId) << "the box has the focus";
  EXPECT_EQ(buttonWhileAsked, "Not Ready to &Receive Faxes");
  EXPECT_TRUE(statusWhileAsked.contains("Modem1 [Out of Service]")) << statusWhileAsked.toStdString();
}

// The user unticks "Minimize to system Tray" while brel runs: the icon goes, and a
// minimise leaves the window on the taskbar (not hidden where nothing brings it back).
TEST_F(OnTheDesktop, WithoutTheTrayIconAMinimisedWindowStaysReachable) {
  ASSERT_TRUE(PumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
      << "the tray host did not come up";
  CMainDlg dialog;
  bool iconBefore = false, iconAfter = true, minimised = false, hidden = true, configured = false;
  int showCmdBefore = -1, showCmdAfter = -1;
  WhenModal(
      [&](QDialog* d) {
        auto* configure = static_cast<CConfigureDlg*>(d);
        configure->ShowPage(1);
        configure->Ctl<QCheckBox>(CGeneralPageDlg::IDC_TRAY)->click();
        configured = true;
        configure->Ctl<QPushButton>(CConfigureDlg::IDC_CLOSE)->click();
      },
      "tarvix::CConfigureDlg");
  QTimer::singleShot(0, [&] {
    SettleFrame(&dialog);
    iconBefore = dialog.Tray() != nullptr && dialog.Tray()->isVisible();
    showCmdBefore = g_MinimiseShowCmd.load();
    PostWindowCommand(dialog.Handle(), ID_TOOLS_CONFIGURE, 0);
    PumpUntil([&] { return configured && g_ConfigureDlg == nullptr && dialog.isVisible(); }, 10000);
    SettleFrame(&dialog);
    iconAfter = dialog.Tray() != nullptr && dialog.Tray()->isVisible();
    showCmdAfter = g_MinimiseShowCmd.load();
    RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "windowminimize", std::to_string(dialog.winId())});
    minimised = PumpUntil([&] { return dialog.isMinimized(); }, 5000);
    PumpUntil([] { return false; }, 500);  // time for a wrong hide
    hidden = dialog.isHidden();
    Picture("main_dialog_minimised_without_tray_icon");
    dialog.showNormal();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_TRUE(configured);
  EXPECT_TRUE(iconBefore);
  EXPECT_EQ(showCmdBefore, 0);
  EXPECT_FALSE(iconAfter) << "unticked: the icon is gone";
  EXPECT_EQ(showCmdAfter, 5);
  EXPECT_TRUE(minimised);
  EXPECT_FALSE(hidden) << "minimised onto the taskbar, not hidden";
  EXPECT_EQ(RegReadInt(kSectionConfigure, "UseSystemTray", -1), 0);
}

class LateTrayHost : public OnTheDesktop {};

TEST_F(LateTrayHost, IconAppearsWhenTheTrayHostStartsAndMinimiseThenHidesIntoIt) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host yet";
  CMainDlg dialog;
  int showCmdWithout = -1, showCmdWith = -1;
  bool hiddenWithout = true, trayCame = false, hiddenInTray = false, backFromTray = false;
  QRect icon;
  DesktopSession tray;
  QTimer::singleShot(0, [&] {
    SettleFrame(&dialog);
    showCmdWithout = g_MinimiseShowCmd.load();
    // Minimised before any tray host runs: on the taskbar.
    RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "windowminimize", std::to_string(dialog.winId())});
    PumpUntil([&] { return dialog.isMinimized(); }, 5000);
    PumpUntil([] { return false; }, 500);
    hiddenWithout = dialog.isHidden();
    dialog.showNormal();
    SettleFrame(&dialog);
    // The panel comes up.
    std::string why;
    tray.UseDisplay(std::getenv("DISPLAY"));
    if (!tray.StartTrayHost(&why)) ADD_FAILURE() << why;
    trayCame = PumpUntil(
        [&] {
          return QSystemTrayIcon::isSystemTrayAvailable() && g_MinimiseShowCmd.load() == 0 && dialog.Tray() != nullptr &&
                 dialog.Tray()->geometry().isValid() && !dialog.Tray()->geometry().isEmpty();
        },
        10000);
    showCmdWith = g_MinimiseShowCmd.load();
    icon = dialog.Tray() != nullptr ? dialog.Tray()->geometry() : QRect();
    Picture("tray_icon_after_late_tray_host");
    RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "windowminimize", std::to_string(dialog.winId())});
    hiddenInTray = PumpUntil([&] { return dialog.isHidden(); }, 5000);
    PumpUntil([] { return false; }, 500);  // the tray host has settled its layout
    if (dialog.Tray() != nullptr) icon = dialog.Tray()->geometry();
    if (icon.isValid()) {
      RunOnDisplay(std::getenv("DISPLAY"), {"xdotool", "mousemove", std::to_string(icon.center().x()),
                                            std::to_string(icon.center().y()), "click", "1"});
    }
    backFromTray = PumpUntil([&] { return dialog.isVisible() && !dialog.isMinimized(); }, 5000);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  tray.Stop();
  EXPECT_EQ(showCmdWithout, 5) << "no tray host: minimising must not hide";
  EXPECT_FALSE(hiddenWithout);
  EXPECT_TRUE(trayCame) << "the icon went into the tray host that came up later";
  EXPECT_EQ(showCmdWith, 0);
  EXPECT_TRUE(hiddenInTray);
  EXPECT_TRUE(backFromTray);
}
