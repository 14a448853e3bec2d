// The main window's start-up: the single-instance check, the instance channel's server,
// and the steps of the first show (the sender's name and address, the program folder, the
// workers and the engine).
#include "shell/ui/main_dialog.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "desk/event_monitor.h"
#include "desk/forward.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "desk/ui/send_fax_dlg.h"
#include "faximage/ui/faxviewerdlg.h"
#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/event_monitor_dlg.h"
#include "platform/prompter.h"
#include "platform/ui/buttons.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/message_dialog.h"
#include "platform/settings_store.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/settings_pages.h"
#include "shell/channel.h"
#include "shell/desktop.h"
#include "shell/desktop_integration.h"
#include "shell/error_log.h"
#include "shell/main_commands.h"
#include "shell/registry.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "platform/ui/qt_prompter.h"
#include "shell/status_text.h"
#include "shell/timetext.h"
#include "shell/ui/button_menu.h"
#include "shell/ui/configure_dlg.h"
#include "internet/faxservice_account.h"
#include "internet/ui/email_setup_dlg.h"
#include "shell/ui/help_files.h"
#include "shell/ui/small_dialogs.h"
#include "shell/ui/workers.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

namespace {

const char kPermissionsText[] =
    "Permissions Problems\n\nIf you experience permissions problems it is most likely that you have a "
    "[Standard "
    "User] account. Changing your account to an [Administrator] account will fix this problem.\n\nOn this "
    "computer the program folder has not been set up for your account yet, or it cannot be read. Run the "
    "setup "
    "program (brelset) once, or start the program with scripts/run-brel.sh, which sets up the program folder "
    "~/.local/share/brel as the setup program would. If the folder exists, make sure that your account owns "
    "it "
    "and may write to it.";

const char kInstalledText[] =
    "%s is installed on your Hard-Drive.\n\nYou will notice that a Group has been Created and there are "
    "several "
    "icons in it. Among the icons you should see [%s], [Help], [Read Me], [Manual], and [UnInstall].\n\nOn "
    "the "
    "first startup, you will be asked several important questions. Please type in the information accurately "
    "and "
    "begin using %s right now.\n\nSelect [OK] to start %s begin faxing.";

// Asks one of the sender's values (the message dialog with an edit line and "&Apply")
// and keeps the answer in the settings and the store.
void AskSenderValue(const char* titleSuffix, const char* prompt, size_t answerSize, const char* valueName) {
  HideSplash();
  MessageDialogRequest ask;
  ask.title = StrFormat("%s, %s", kProductName, titleSuffix);
  ask.text = prompt;
  ask.editSize = answerSize;
  ask.buttons[0] = "&Apply";
  std::string answer;
  ShowMessageDialog(ask, &answer);
  ApplySetting(valueName, answer.c_str());
}

}  // namespace

// ---------------------------------------------------------------- start-up

bool CMainDlg::GiveUp() {
  g_CloseAllowed = 1;
  g_MainInitialised = 0;
  OnCancel();
  return false;
}

void CMainDlg::SetCaption(const QString& caption) {
  setWindowTitle(caption);
}

int CMainDlg::SingleInstanceCheck() {
  const std::string folder = g_Paths.ThisProgramDir;
  const std::string socket = InstanceSocketPath(folder, "brel");
  int locked = lock_.TryAcquire(folder, "brel");
  if (locked < 0) std::fprintf(stderr, "brel: %s\n", lock_.error().c_str());
  if (locked != 0) return 1;
  if (g_ServiceMode == 1) {
    // A service asks nobody: with another instance running it just ends.
    std::fprintf(stderr, "brel: another instance runs for %s; this one ends.\n", folder.c_str());
    return 0;
  }
  // Another process holds the lock: hand over to it. A holder that is still
  // starting gets a few rounds before this instance gives up.
  for (int round = 0; round < 5; ++round) {
    int32_t handle = 0;
    for (int read = 0; read < 3; ++read) {
      WaitAndPump(50);
      handle = RegReadInt(kSectionHandles, "TransHandle", handle);
      if (handle != 0) break;
    }
    if (handle != 0) {
      InstanceClient client;
      if (client.Send(socket, ID_INSTANCE_ACTIVATE, getpid()) == 1) {
        for (int poll = 0; poll < 51 && g_InstanceReplied == 0; ++poll) {
          WaitAndPump(40);
          std::uint32_t command = 0;
          std::int64_t param = 0;
          int rc = client.PollReply(&command, &param);
          if (rc == 1 && command == ID_INSTANCE_ACTIVATED) {
            g_OtherInstanceWnd = param;
            g_InstanceReplied = 1;
          }
          if (rc != 0) break;
        }
      }
      if (g_InstanceReplied == 1) return 0;
    }
    if (lock_.TryAcquire(folder, "brel") == 1) return 1;  // the other one has ended
    WaitAndPump(200);
  }
  std::fprintf(stderr, "brel: another instance holds %s but does not answer; this one ends.\n",
               folder.c_str());
  return 0;
}

void CMainDlg::StartInstanceServer() {
  const std::string socket = InstanceSocketPath(g_Paths.ThisProgramDir, "brel");
  int ok = server_.Start(socket, [](std::uint32_t command, std::int64_t param, int connection) {
    // Runs on the server's thread: only post to the main window.
    const WindowHandle main = g_MainWnd.load();
    if (command == ID_INSTANCE_ACTIVATE || command == ID_SETUP_CLOSE_APP) {
      PostWindowCommand(main, command, connection, &param, sizeof param);
    }
  });
  if (!ok) std::fprintf(stderr, "brel: %s\n", server_.error().c_str());
}

bool CMainDlg::OnInitDialog() {
  // A close asked for while the start-up still runs (its waits pump commands) is
  // carried out once the start-up is through: a shut-down must not save settings
  // that are not loaded yet.
  initialising_ = true;
  closePending_ = false;
  bool running = InitialiseSteps();
  initialising_ = false;
  if (running && closePending_) PostWindowCommand(Handle(), kCmdWmClose, 0);
  return running;
}

bool CMainDlg::InitialiseSteps() {
  steps_.clear();
  const StartRequest start = ParseStartCommandLine(g_CommandLine);
  // 1. The first start after an installation.
  if (start.installing) {
    Step("installed-message");
    WaitAndPump(1000);
    HideSplash();
    char text[1200];
    std::snprintf(text, sizeof text, kInstalledText, kProductName, kProductName, kProductName, kProductName);
    CMessageWindowDlg window(QString::fromUtf8(kProductName), QString::fromUtf8(text));
    window.DoModal();
  }
  // 2. Icons.
  QIcon icon = LoadIconSet(1128);
  icon.addPixmap(QPixmap::fromImage(LoadIconResource(128)));
  icon.addPixmap(QPixmap::fromImage(LoadIconResource(188)));
  setWindowIcon(icon);
  // 3. System version.
  Step("version");
  GetWindowsVersionCode();
  // 4. The program folder.
  Step("program-folder");
  if (std::string damaged; SettingsStoreUnusable(&damaged)) {
    HideSplash();
    std::fprintf(stderr, "brel: %s\n", SettingsStore::CurrentOpenError().c_str());
    Prompt(this, kProductName, damaged, PromptButtons::kOk, PromptIcon::kError);
    return GiveUp();
  }
  if (!LoadThisProgramDir()) {
    HideSplash();
    Prompt(this, kProductName, kPermissionsText, PromptButtons::kOk, PromptIcon::kInformation);
    return GiveUp();
  }
  // 5. The folder tree.
  Step("folder-tree");
  if (!CreateFolderTree(this)) return GiveUp();
  // 6. The table of open dialogs starts with this one.
  DialogStackClear();
  DialogStackPush(this, Handle());
  g_MainWnd = Handle();
  // 7. Colours and the system text.
  ComputeButtonColors(palette().color(QPalette::Button));
  BuildWindowsVersionText();
  // 8. One instance per machine.
  Step("single-instance");
  if (!SingleInstanceCheck()) {
    Step("handed-over");
    g_CloseAllowed = 1;
    g_MainInitialised = 0;
    OnClose();
    return false;
  }
  // 9. This instance runs: its id goes into TransHandle.
  RegWriteInt(kSectionHandles, "TransHandle", static_cast<int32_t>(getpid()));
  StartInstanceServer();
  // 10. Buttons.
  SetupButtons();
  // 11. Channel time-out slots and the mail sender's slots belong to the
  //     watchdog and the mail engine; they start clear.
  // 12-13. Centre and caption.
  CentreOnDesktop(this);
  // 12. The internet fax service's server address and secure-transport switch, for the run.
  LoadFaxApiSettings(this);
  SetCaption(QStringLiteral("%1 - Version %2").arg(kProductName, kProductVersion));
  // 14. Settings.
  Step("settings");
  if (!LoadSettings()) return GiveUp();
  // 15. Top-most.
  if (g_Settings.TopMost.load() == 1) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // 16. The internet fax service's defaults for the next run, and the help set.
  SaveDefaultValues(this);
  Step("help-files");
  WriteHelpFiles();
  // 17. Clock; a change of the system time wakes every pending wait.
  UpdateClock();
  if (clockNotifier_ == nullptr && clockWatcher_.fd() >= 0) {
    clockNotifier_ = new QSocketNotifier(clockWatcher_.fd(), QSocketNotifier::Read, this);
    connect(clockNotifier_, &QSocketNotifier::activated, this, [this] {
      if (clockWatcher_.Changed()) SignalClockChange();
    });
  }
  // 18. Session log.
  Step("session-log");
  sessionLogAction_->setEnabled(OpenSessionLog() == 1);
  // 19. The sender's name and address, asked once (never in service mode).
  if (g_ServiceMode == 0 && !closePending_) {
    if (g_Settings.Texts()->CurrentFromName[0] == '\0') {
      AskSenderValue(
          "Your Name",
          "Enter your [Email From] name or your company name:\n\nThis is the name that will appear "
          "in the from field of all your outgoing email fax.\n\nThis name must be accurate so "
          "people know to who they are replying to when they answer your fax messages.",
          81, "CurrentFromName");
    }
    if (g_Settings.Texts()->CurrentFromEmailAddress[0] == '\0' && !closePending_) {
      AskSenderValue(
          "From Email Address",
          "Enter your [Email From] email address:\n\nThis is the email address that will appear in "
          "the from field of all your outgoing email fax.\n\nThis email address must be accurate so "
          "people can reply to your fax messages.",
          128, "CurrentFromEmailAddress");
    }
  }
  // 20. The default e-mail message.
  Step("message-file");
  CreateDefaultMessageFile();
  // 22. Tray icon.
  Step("tray");
  if (g_Settings.UseSystemTray.load() == 1) AddTrayIcon();
  UpdateMinimiseShowCmd();
  WatchTrayHost();
  // 23. Internet results, then the watchdog.
  Step("thread:internet-results");
  StartInternetResultsThread();
  Step("thread:watchdog");
  StartWatchdogWorker();
  // 24. First run after an installation, or hidden in the tray.
  if (g_Settings.InstallingTheProgram.load() == 1) {
    HideSplash();
    CentreOnDesktop(this);
    if (!isVisible()) show();
    raise();
    activateWindow();
    uint8_t usage = g_Settings.Modem1Usage.load();
    if (usage == 0) g_Settings.Modem1Usage = 1;
    if (usage == 2) g_Settings.Modem1Usage = 3;
  } else if (g_Settings.UseSystemTray.load() == 1 && g_Settings.HideInTrayOnStartup.load() == 1) {
    PostWindowCommand(Handle(), ID_HIDE_TO_TRAY, 0);
  }
  // 25. The other workers; then the scheduler may work.
  Step("thread:modem-log");
  StartModemLogThread();
  Step("thread:modem-engine");
  StartModemEngineThread();
  Step("thread:scheduler");
  tarvix::InstallForwardFollowUps();
  StartSchedulerWorker();
  Step("thread:status-text");
  StartStatusTextWorker();
  g_StartupComplete = 1;
  // 26. Screen tips.
  SetScreenTips(g_Settings.WantToolTip.load() == 1);
  // 27. The print-to-fax printer.
  Step("fax-printer");
  CheckFaxPrinter();
  // 28. Phone number, receive button, focus.
  phone_->setMaxLength(129);
  const auto texts = g_Settings.Texts();
  phone_->setText(QString::fromUtf8(texts->GlobalPhoneNumber));
  UpdateReceiveButton(true);
  for (int i = 0; i < 6; ++i) {
    if (auto* edit = Ctl<QLineEdit>(1024 + i))
      edit->setText(QString::fromUtf8(texts->SpeedDial[i].Recipient));
  }
  phone_->setFocus();
  // 29. Auto-start entry; the splash goes.
  Step("auto-start");
  UpdateAutoStartEntry();
  HideSplash();
  Step("running");
  return true;
}

}  // namespace tarvix
