#include "shell/ui/app.h"

#include "internet/faxservice_account.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <string>

#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/forward_fax_dlg.h"
#include "faximage/ui/fax_print.h"
#include "faximage/ui/faxviewerdlg.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/port_dialog.h"
#include "platform/ui/qt_prompter.h"
#include "shell/app_state.h"
#include "shell/desktop_integration.h"
#include "platform/ui/cursor_blink.h"
#include "shell/ui/main_dialog.h"
#include "shell/ui/small_dialogs.h"
#include "shell/event_log_writers.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

int g_SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  ssize_t n = write(g_SignalPipe[1], &byte, 1);
  (void)n;
}

void PumpGuiEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Closes dialogs that open while brel runs as a service.
class UnattendedDialogGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog == nullptr || dialog == g_MainDlg) return false;
    std::fprintf(stderr, "brel: running as a service, \"%s\" closed unanswered\n",
                 dialog->windowTitle().toLocal8Bit().constData());
    // Once its modal loop runs, so the loop ends with it.
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void InstallUnattendedDialogGuard() {
  static UnattendedDialogGuard* guard = nullptr;
  if (guard == nullptr && qApp != nullptr) {
    guard = new UnattendedDialogGuard(qApp);
    qApp->installEventFilter(guard);
  }
}

void InstallWindowLayerServices(bool unattended) {
  SetMessagePumpHook(&PumpGuiEvents);
  SetPrintReceivedFax([](const std::string& path) { return AutoPrintReceivedFax(path) == 1; });
  // The list windows open the viewer, print and forward through the windows that do it.
  EventLogRunners runners = GetEventLogRunners();
  runners.view_fax = [](const std::string& path, bool step, WindowHandle owner) {
    // Stepping: the viewer's Next/Previous ask the list window (33008) for its next fax.
    RunFaxViewer(path, step ? owner : 0, ViewerStepRequest.index, ViewerStepRequest.last_index);
  };
  runners.print_fax = [](const FaxEvent& record) { return PrintEventFax(record) != 0; };
  runners.forward_fax = [](const FaxEvent& record) {
    CForwardFaxDlg dialog(record);
    dialog.DoModal();
  };
  SetEventLogRunners(runners);
  static QtPrompter prompter;
  prompter.SetUnattended(unattended);
  SetCurrentPrompter(&prompter);
  InstallScreenTipTiming();
}

void CloseForSignal() {
  // A stop request ends every message box at once (one asked during the start, such as
  // a session log that cannot be created, would hold the program up), and none opens
  // after it.
  QtPrompter::EndAllBoxes();
  if (g_MainDlg != nullptr && g_MainDlg->IsOpen()) {
    // Every dialog still open, nested ones included (a FaxBook entry over the FaxBook
    // window, Email Fax Setup over Configure), ends as its Cancel ends it; then the main
    // dialog closes as File, Exit closes it.
    EndOpenDialogs(g_MainDlg);
    g_MainDlg->RequestClose();
  } else {
    RaiseStopFlag();  // still starting: the waits end and the start gives up
  }
}

int RunBrel(QApplication& app, int argc, char** argv) {
  // 1. The command line (the words after the program name).
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += argv[i];
  }
  SafeStrCpy(g_CommandLine, line.c_str(), sizeof g_CommandLine);
  const StartRequest start = ParseStartCommandLine(g_CommandLine);
  InstallWindowLayerServices(start.service);
  // The support form reports the screen the program runs on.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    SetDesktopScreenSize(screen->geometry().width(), screen->geometry().height());
  QApplication::setQuitOnLastWindowClosed(false);
  InstallCursorBlinkTimeout(&app);
  signal(SIGPIPE, SIG_IGN);

  // Ending signals come to the GUI thread through a pipe and close the main
  // dialog as its Exit command does.
  if (pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    auto* notifier = new QSocketNotifier(g_SignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      char buffer[16];
      while (read(g_SignalPipe[0], buffer, sizeof buffer) > 0) {
      }
      CloseForSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaction(s, &action, nullptr);
  }
  // The end of the desktop session.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
    if (g_MainDlg != nullptr) g_MainDlg->OnEndSession(false);
  });

  CSplashWnd splash;
  g_Splash = &splash;
  // 2. Service: no splash, wait 30 s. Otherwise the splash, and 15 s for AutoStart.
  if (start.service) {
    g_ServiceMode = 1;
    InstallUnattendedDialogGuard();
  } else {
    splash.ShowSplash();
  }
  if (start.waitMs != 0) WaitAndPump(start.waitMs);
  // 3. The 100 ms wait with the splash up. The main dialog is built meanwhile, hidden (it
  //    shows at the end of its initialisation): the wait starts before it is built and ends
  //    when it would have ended, so the window is ready as soon as the wait is over.
  const uint64_t waitEnd = MonotonicMs() + 100;
  std::unique_ptr<CMainDlg> dialog;
  if (!StopRequested()) {
    // The application's construction: the internet fax service's key, when the service
    // is to be installed and the key is missing.
    PrepareFaxApiRegistry(nullptr);
    dialog = std::make_unique<CMainDlg>();
    dialog->ensurePolished();  // its style and fonts, which its first showing would fetch
    if (dialog->layout() != nullptr) dialog->layout()->activate();
    const uint64_t built = MonotonicMs();
    WaitAndPump(built < waitEnd ? static_cast<uint32_t>(waitEnd - built) : 0);
  }
  if (StopRequested()) {
    dialog.reset();
    g_Splash = nullptr;
    return 0;
  }
  // 7. The main dialog, modally; the program ends with it.
  int code = 0;
  dialog->DoModal();
  dialog.reset();
  g_Splash = nullptr;
  return code;
}

}  // namespace tarvix
