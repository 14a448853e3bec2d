#include "shell/ui/workers.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <QApplication>

#include "desk/event_monitor.h"
#include "desk/ui/outbox_results.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_port.h"
#include "faxengine/print_capture.h"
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
// The Event Monitor's modem log feeder: runs for the whole program, ends on the stop flag.
std::thread g_modem_log_thread;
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
}
// The thread reaper's answer: 1 once every reaped worker has ended and been joined.
bool AllWorkerThreadsEnded() {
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

ChoiceRequest ModemChoiceRequest() {
  ChoiceRequest request;
  request.title.assign(g_ModemErrorTitle, strnlen(g_ModemErrorTitle, sizeof g_ModemErrorTitle));
  request.text.assign(g_ModemErrorText, strnlen(g_ModemErrorText, sizeof g_ModemErrorText));
  return request;
}

void AnswerModemChoice(int choice) {
  SetModemErrorChoice(choice);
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

void RunFaxBookPicker() {}

namespace {
std::atomic<int32_t> g_debugCapture{0};
}  // namespace

bool ModemPortClosed() {
  if (tarvix::EngineStarted.load() == 0) return true;
  return (tarvix::ModemRequestFlags.load() & tarvix::kRequestResetClose) == 0;
}
void SetModemDebugCapture(bool on) {
  g_debugCapture = on ? 1 : 0;
}
bool ModemDebugCapture() {
  return g_debugCapture.load() == 1;
}
bool FaxPrintBusy() {
  return false;
}
void RunFaxPrintSettings() {}

// The fax printer's queue, added when missing (and a print server runs).
void CheckFaxPrinter() {
  tarvix::SpawnCommandRunner run;
  tarvix::CheckFaxPrinterAtStartUp(
      nullptr, run, tarvix::FaxPrinterFilesBeside(tarvix::ProgramFolderOfThisProcess()));
}
// The autostart entry follows AutoStart: written for 1, removed otherwise.
void UpdateAutoStartEntry() {
  SetAutoStartShortcut(g_Settings.AutoStart.load());
}

}  // namespace tarvix
