#include "shell/ui/workers.h"

#include "shell/channel.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/status_text.h"
#include "shell/watchdog.h"

namespace {
// The workers reach the windows through the window port.
tarvix::PortWindowNotifier g_port_notifier;
}  // namespace

// Internet results retrieval.
void StartInternetResultsThread() {}
// Watchdog and thread reaper; the first worker, so the notifier is installed here.
void StartWatchdogThread() {
  tarvix::SetWindowNotifier(&g_port_notifier);
  tarvix::StartWatchdogThread();
}
// Modem log feeder of the event monitor.
void StartModemLogThread() {}
// The fax engine.
void StartModemEngineThread() {}
// Send scheduler.
void StartSchedulerThread() {
  tarvix::SetWindowNotifier(&g_port_notifier);
  tarvix::StartSchedulerThread();
}
// Status text.
void StartStatusTextThread() {
  tarvix::StartStatusTextThread();
}

void RequestEngineStop() {
  tarvix::EngineStopRequest = 1;
}
// The thread reaper's answer: 1 once every reaped worker has ended and been joined.
bool AllWorkerThreadsEnded() {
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
void ClearModemChoicePending() {}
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

void CheckFaxPrinter() {}
void UpdateAutoStartEntry() {}
