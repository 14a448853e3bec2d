// The send scheduler thread: drop files in the queue folder become records of the
// future-send queue with their event numbers; due records move to the send-now queue;
// finished sends and received faxes go to the log writers; the next send is handed to
// the fax engine (e-mail first, then the internet fax service, then the modem); sends
// to be retried go back into the queue folder; the print-to-fax capture is started
// when the printer's port file holds data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/faxevent.h"
#include "shell/utils.h"

namespace tarvix {

// Window commands of the Send Queue window's live updates.
inline constexpr uint32_t ID_QUEUE_EVENT_REMOVED = 32901;
inline constexpr uint32_t ID_QUEUE_EVENT_DUE = 32902;
inline constexpr uint32_t ID_QUEUE_EVENT_TAKEN = 32903;
inline constexpr uint32_t ID_QUEUE_EVENT_ADDED = 32904;
inline constexpr uint32_t ID_MONITOR_REFRESH = 1209;
// The engine's session start (lParam 1) and end (2): the Event Monitor resets its Pause and
// Abort buttons.
inline constexpr uint32_t ID_MONITOR_RESET_BUTTONS = 33092;

// The pass lengths and counter marks of the scheduler. The defaults are the program's;
// tests shorten the waits so that a minute's cycle runs in a fraction of a second.
struct SchedulerTiming {
  uint32_t pass_ms = 100;          // one pass: a pump-wait of this length
  int32_t drop_scan_at = 100;      // the drop scan runs on the pass that brings the counter here
  int32_t due_scan_from = 600;     // the due scan runs on passes that find the counter here or above
  int32_t after_queued = 598;      // counter after a drop file was queued
  int32_t after_error = -150;      // counter after a file error
  int32_t after_requeue = 99;      // counter after a re-queue or a forward
  int32_t dispatch_start = -50;    // first value of the log-and-dispatch counter
  int32_t dispatch_above = 7;      // the logging and dispatch step runs above this
  int32_t capture_above = 32;      // the print-capture check runs above this
  uint32_t drop_size_tries = 100;  // tries for a drop file to reach its full size
  uint32_t drop_size_wait_ms = 100;
  uint32_t step_wait_ms = 20;                // pump-wait after logging and between the two take sweeps
  uint32_t shutdown_engine_wait_ms = 15000;  // at the stop: how long a running job may still finish
  int32_t compact_above_dead = 100;
};
void SetSchedulerTiming(const SchedulerTiming& timing);
// The drop scan syncs the future queue file once per pass before it removes the drop
// files of the records it appended. A test may put a recorder in place of the fsync
// (0 synced, else an errno); null restores the fsync.
using QueueSyncFn = int (*)(const char* path);
void SetQueueSyncHook(QueueSyncFn hook);
// Called on the scheduler thread as it hands a job to the engine, after the job left the
// send-now queue and before the job bit is raised (tests place a program exit there);
// null removes it.
using HandOverFn = void (*)();
void SetHandOverHook(HandOverFn hook);
SchedulerTiming GetSchedulerTiming();

// ---- Shared words -------------------------------------------------------------

// The queue busy word (both queue files), the OutBox log and InBox log busy words.
extern BusyWord SendQueueBusy;
extern BusyWord OutBoxLogBusy;
extern BusyWord InBoxLogBusy;

// The main dialog sets g_StartupComplete (shell/app_state.h) when all workers run; the
// scheduler idles until then.
// The scheduler's pass counter: the drop scan runs when it reaches 100, the due scan
// at 600 or more. Windows that wrote drop files set it to 99.
// An idle scheduler waits out the passes that only count in one wait: another thread
// that stores either word below calls WakeBlockedWaits() (shell/utils.h) afterwards, so
// that the next pass comes at its usual time.
extern std::atomic<int32_t> g_DropScanTick;
// Passes until the scheduler re-applies the main window's position (0 = none).
extern std::atomic<int32_t> g_ZOrderResetCountdown;
// 1 when the last due scan found nothing due (Re-Schedule sets it too).
extern std::atomic<int32_t> NothingDueWord;

// Running counts shown in the status text.
extern std::atomic<int32_t> QueuedSendCount;   // events in the send queues
extern std::atomic<int32_t> OutBoxEventCount;  // sends in the OutBox log
extern std::atomic<int32_t> InBoxEventCount;   // faxes in the InBox log
// Takes one off a count, never below 0.
void DecrementCount(std::atomic<int32_t>& count);

// The print-capture thread body (the print-to-fax capture installs it).
void SetPrintCaptureProc(std::function<void()> proc);
// The fax printer's stream waits in the port file to be captured.
bool PrinterStreamWaiting();
// The capture check out of turn: starts the capture thread when a stream waits and no
// capture runs (the Send Fax dialog waiting for the cover page it printed). The scheduler's
// own check still comes round on its pass counter.
void CaptureCheckNow();

// ---- Operations ------------------------------------------------------------------

void SendSchedulerThreadProc();
bool StartSchedulerThread();

// Looks for (selectors 1 to 3) or takes (4 to 6) the first live record of the
// send-now queue sent through the internet service (1, 4), the modem (2, 5) or e-mail
// (3, 6). A taken record is marked dead in the queue; the copy in out has the dead
// flag clear. A taken record whose number is on the do-not-dial list is not handed
// over (result 0); with stop_handling 1 it waits in ModemRequest for the OutBox log.
int GetSendNowEvent(FaxEvent* out, int stop_handling, int selector);

// Clears the destination and copies only the digits of source, bounded by size.
void KeepDigitsTo(char* dest, const char* source, size_t size);

// True when the number matches a line of the do-not-dial list text.
bool StopListMatches(const std::string& list_text, const char* number);

// Writes the record back into the queue folder as a new drop file (an e-mail record is
// scheduled 360 time units ahead); 1, or 0 after a message.
int RequeueSentEvent(FaxEvent record);

// Puts a job that was handed over to the engine but never taken back into the send-now
// queue with its event number and scheduled time unchanged (a new drop file when that
// fails). 1, or 0 after a message.
int ReturnUntakenJob(const FaxEvent& job);

// A send taken from the send-now queue for the engine stays recoverable until its result is
// logged: before its queue record is marked dead it is written (and synced) to the queue
// folder's hand-over file, which goes once the result is in the OutBox log or the send is
// back in the queue. KeepTakenJob: false when the file could not be written (nothing taken).
bool KeepTakenJob(const FaxEvent& job);
// Removes the hand-over file when it holds this send (a later one's is left alone).
void ForgetTakenJob(const FaxEvent& job);
// At the start: a send left in the hand-over file whose result was not logged and that is in
// no queue and no drop file goes back to the send-now queue, once, with the retry flag and
// the error of a send cut short (kQueued). One that went back so before and was left there
// again is not queued a third time: it waits in ModemRequest with SendDone raised, as
// aborted with that error, for the OutBox log (kLogged); the file goes once it is logged.
enum class TakenJobRecovery { kNone, kQueued, kLogged };
TakenJobRecovery RecoverTakenJob();
// Everything the scheduler settles at its start, in order: claimed drop files, duplicate
// queue records, a send the engine had taken, compaction files and drop files' temporary
// files left behind.
void RecoverQueuesAtStart();

// Gives the drop files that a scan had claimed when the program ended back to the queue
// folder, unless their own record (the same content under the claimed event number)
// already reached a queue. Run at the start.
void RecoverClaimedDropFiles();

// Settles what a crash between a queue append and the mark that follows can leave: a
// future-send record whose event number is live in the send-now queue is marked dead, and of
// two live records of one event number in one queue the earlier. The number marked. Run at
// the start (and, reading the future queue only when the send-now queue holds a live
// record, before each due scan).
int RetireDuplicateQueueRecords();

// Asks the scheduler for its logging and dispatch step now rather than at its counter's
// turn (the engine calls it when it raised SendDone): a finished send is logged and the
// next send goes to the idle engine at once, so e-mail runs at the speed the user's pause
// allows. The counter still runs the step every 8th pass.
void RequestDispatchNow();

// One pass of the scheduler's work with the queue busy word held (the thread calls
// it; tests drive it directly).
void SchedulerQueueWork();
// At the stop: logs a finished send and a received fax that still wait.
void SchedulerFlushAtStop();
// Puts the scheduler's counters and words back to their starting values (tests).
void ResetSchedulerState();

}  // namespace tarvix
