#include "shell/ui/workers.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <QApplication>

#include "desk/event_monitor.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "desk/ui/outbox_results.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/engine_thread.h"
#include "shell/utils.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_port.h"
#include "faxengine/print_capture.h"
#include "faximage/ui/printfaxdlg.h"
#include "platform/window_port.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/desktop_integration.h"
#include "shell/fax_printer.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/status_text.h"
#include "shell/ui/small_dialogs.h"
#include "shell/watchdog.h"

namespace tarvix {

namespace {
// The workers reach the windows through the window port.
tarvix::PortWindowNotifier g_port_notifier;
// The FaxBook picker of the tests (none: the FaxBook window).
std::function<bool()> g_faxbook_picker;
// The Event Monitor's modem log feeder: runs for the whole program, ends on the stop flag.
std::thread g_modem_log_thread;
std::thread g_fax_printer_thread;  // the fax printer check of the start (CheckFaxPrinter)
std::atomic<bool> g_fax_printer_check_on{true};
}  // namespace

// Internet results retrieval.
void StartInternetResultsThread() {
  tarvix::StartInternetResultsWorker();
}
// Watchdog and thread reaper; the first worker, so the notifier is installed here.
void StartWatchdogWorker() {
  tarvix::SetWindowNotifier(&g_port_notifier);
  tarvix::StartWatchdogThread();
}
// Modem log feeder of the event monitor.
void StartModemLogThread() {
  if (!g_modem_log_thread.joinable()) g_modem_log_thread = std::thread(tarvix::ModemLogThreadProc);
}
// The fax engine. Its questions reach the user only when there is one to ask: a
// service runs without the modem at once instead. The channel time-out (command 32972)
// ends the engine's port operation in progress through the cancel hook of slot 0.
void StartModemEngineThread() {
  InstallModem1CancelHook();
  if (g_ServiceMode.load() == 0) InstallModemUiHooks();
  // The beep is given on the GUI thread.
  tarvix::SetSystemBeepHook([](int) {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
  });
  tarvix::StartModemThread();
}
// Send scheduler.
void StartSchedulerWorker() {
  tarvix::SetWindowNotifier(&g_port_notifier);
  tarvix::SetPrintCaptureProc(PrintCaptureThreadProc);
  tarvix::StartSchedulerThread();
}
// Status text.
void StartStatusTextWorker() {
  tarvix::StartStatusTextThread();
}

void RequestEngineStop() {
  tarvix::EngineStopRequest = 1;
  tarvix::WakeBlockedWaits();
}
// The thread reaper's answer: 1 once every reaped worker has ended and been joined.
bool AllWorkerThreadsEnded() {
  JoinFaxPrinterCheck();
  if (g_modem_log_thread.joinable()) g_modem_log_thread.join();  // it ends on the stop flag
  tarvix::StopInternetResultsWorker();
  return tarvix::ReapWorkerThreads() == 1;
}
bool WatchdogThreadRunning() {
  if (tarvix::WatchdogRunning.load() == 1) return true;
  tarvix::JoinWorker(tarvix::kWorkerWatchdog);
  return false;
}

void DisarmChannelTimerSlot0() {
  tarvix::ClearChannelTimeout(0);
}
namespace {
// Called on the engine thread while it waits for the answer.
void AskModemChoiceOnMainWindow() {
  if (PostWindowCommand(g_MainWnd.load(), ID_MODEM_ERROR_CHOICE, 0) == 0) {
    SetModemErrorChoice(kChoiceRunWithout);  // no main window to ask
    EndModemErrorWait();
  }
}
void PostConfigureToMainWindow() {
  PostWindowCommand(g_MainWnd.load(), ID_TOOLS_CONFIGURE, 0);
}
}  // namespace

void InstallModemUiHooks() {
  ModemUiHooks hooks;
  hooks.askChoice = AskModemChoiceOnMainWindow;
  hooks.postConfigure = PostConfigureToMainWindow;
  SetModemUiHooks(hooks);
}

ChoiceRequest ModemChoiceRequest(std::uint32_t* ask) {
  const std::uint32_t number = g_ModemErrorAsk.load();
  if (ask != nullptr) *ask = number;
  ChoiceRequest request;
  request.title.assign(g_ModemErrorTitle, strnlen(g_ModemErrorTitle, sizeof g_ModemErrorTitle));
  request.text.assign(g_ModemErrorText, strnlen(g_ModemErrorText, sizeof g_ModemErrorText));
  request.withdrawn = [number] { return !ModemErrorQuestionOpen(number); };
  return request;
}

void AnswerModemChoice(std::uint32_t ask, int choice) {
  if (!ModemErrorQuestionOpen(ask)) return;  // taken back: the engine went on without it
  SetModemErrorChoice(choice);
  tarvix::g_Modem1ProblemAsked.store(0);
  EndModemErrorWait();
}
// The request byte is changed only bit by bit: an "exact" request clears the other
// initialise and answer bits and sets its own, and never touches a handed-over job.
void RequestModemBits(std::uint8_t bits, bool exact) {
  if (exact) {
    tarvix::RequestFlagsClear(
        static_cast<std::uint8_t>((tarvix::kRequestInitReceive | tarvix::kRequestInitSend |
                                   tarvix::kRequestAnswerNow | tarvix::kRequestResetClose) &
                                  ~bits));
  }
  tarvix::RequestFlagsSet(static_cast<std::uint8_t>(bits & ~tarvix::kRequestJob));
}

bool RunFaxBookPicker() {
  if (g_faxbook_picker) return g_faxbook_picker();
  return RunFaxBookWindow(QApplication::activeModalWidget());
}

void SetFaxBookPickerHook(std::function<bool()> picker) {
  g_faxbook_picker = std::move(picker);
}

// Closed when no engine thread runs, or once the engine has carried out the close request
// (0x40 taken, no initialisation or close in progress) and its port is shut.
bool ModemPortClosed() {
  if (tarvix::EngineStarted.load() == 0) return true;
  return (tarvix::ModemRequestFlags.load() & tarvix::kRequestResetClose) == 0 &&
         tarvix::EngineInitialising.load() == 0 && tarvix::g_Modem1PortOpen.load() == 0;
}
// Both capture switches of the engine, receive and send; the next session of each kind
// opens its file.
void SetModemDebugCapture(bool on) {
  tarvix::DebugCaptureReceive.store(on ? 1 : 0);
  tarvix::DebugCaptureSend.store(on ? 1 : 0);
}
bool ModemDebugCapture() {
  return tarvix::DebugCaptureReceive.load() == 1 && tarvix::DebugCaptureSend.load() == 1;
}
// A received fax is being printed (the auto-print thread or the InBox's Print holds the
// printing word), or the Print Fax dialog is open.
bool FaxPrintBusy() {
  return tarvix::PrintingWord.load() != 0 || WindowOpen(ShellWindow::kPrintFax);
}
// The Print Fax dialog in its settings mode: the printer and the options that received
// faxes are printed with.
void RunFaxPrintSettings() {
  QWidget* owner = QApplication::activeModalWidget();
  CFaxPrintDlg dlg(CFaxPrintDlg::kSettingsOnly, owner);
  dlg.DoModal();
}

// The fax printer's queue, added when missing (and a print server runs). lpstat and lpadmin
// run on a thread of their own, never on the window thread; a message it has comes to the
// window thread as a queued call, so the thread never waits for a window and is joined at
// shut-down.
void SetFaxPrinterCheckAtStartUp(bool on) {
  g_fax_printer_check_on.store(on);
}
void CheckFaxPrinter() {
  if (g_fax_printer_thread.joinable() || !g_fax_printer_check_on.load()) return;
  g_fax_printer_thread = std::thread([] {
    tarvix::SpawnCommandRunner run;
    const tarvix::FaxPrinterCheck c =
        tarvix::CheckFaxPrinterQuietly(run, tarvix::FaxPrinterFilesBeside(tarvix::ProgramFolderOfThisProcess()));
    if (c.message.empty() || qApp == nullptr) return;
    QMetaObject::invokeMethod(
        qApp,
        [c] {
          if (tarvix::StopRequested()) return;
          Prompt(nullptr, c.caption, c.message, tarvix::PromptButtons::kOk, tarvix::PromptIcon::kInformation);
        },
        Qt::QueuedConnection);
  });
}
void JoinFaxPrinterCheck() {
  if (g_fax_printer_thread.joinable()) g_fax_printer_thread.join();
}
// The autostart entry follows AutoStart: written for 1, removed otherwise.
void UpdateAutoStartEntry() {
  SetAutoStartShortcut(g_Settings.AutoStart.load());
}

}  // namespace tarvix
