#include "shell/ui/workers.h"

// Internet results retrieval.
void StartInternetResultsThread() {}
// Watchdog and thread reaper.
void StartWatchdogThread() {}
// Modem log feeder of the event monitor.
void StartModemLogThread() {}
// The fax engine.
void StartModemEngineThread() {}
// Send scheduler.
void StartSchedulerThread() {}
// Status text.
void StartStatusTextThread() {}

void RequestEngineStop() {}
// The thread reaper's answer: with no worker started, all have ended.
bool AllWorkerThreadsEnded() {
  return true;
}
bool WatchdogThreadRunning() {
  return false;
}

void DisarmChannelTimerSlot0() {}
void ClearModemChoicePending() {}
void RequestModemBits(std::uint8_t, bool) {}

void RunFaxBookPicker() {}

void CheckFaxPrinter() {}
void UpdateAutoStartEntry() {}
