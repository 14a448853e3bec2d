// The watchdog thread: every 128 ms it reaps finished one-shot workers, hands a
// finished print capture to the Send Fax dialog, and fires the channel time-out of the
// fax engine or mail engine when its slot passes its hard deadline. While no slot is
// armed and no finished worker waits, it sleeps until one of them happens (arming a slot
// and the end of a worker wake it), as its cycles would find nothing to do.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace tarvix {

// Window command posted to the main dialog when a channel slot fires; the long
// parameter is the slot + 1.
inline constexpr uint32_t ID_CHANNEL_TIMEOUT = 32972;
// Window command posted to the Send Fax dialog when a capture made a fax; the long parameter
// is kCapturedCoverPage when it is a cover page render's page, else 0 (a print of the user's).
inline constexpr uint32_t ID_CAPTURED_FAX_READY = 32975;
inline constexpr intptr_t kCapturedCoverPage = 1;

// ---- Channel timers -------------------------------------------------------------

using WatchdogClock = std::chrono::steady_clock;

// One of the two watchdog slots. All times are on the monotonic clock.
struct ChannelTimer {
  int32_t active = 0;
  WatchdogClock::time_point armed{};
  WatchdogClock::time_point last_check{};
  WatchdogClock::time_point deadline{};       // armed + seconds
  int32_t remaining_seconds = 0;              // for display by the callers
  WatchdogClock::time_point hard_deadline{};  // deadline + 5 s
};

// The program-wide channel time-out in seconds (300 at start); the engine Parts set it
// before they arm a slot. CheckChannelTimeout computes the remaining seconds from it.
extern std::atomic<int32_t> g_ChannelTimeoutSeconds;

void ArmChannelTimeout(int slot, int32_t seconds);
void ClearChannelTimeout(int slot);
// Checks an armed slot; when it is past its hard deadline, disarms it and posts
// ID_CHANNEL_TIMEOUT (slot + 1) to the main dialog. Returns 1 when it fired.
int CheckChannelTimeout(int slot);
// A copy of a slot taken under the lock (for display and tests).
ChannelTimer ReadChannelTimer(int slot);

// Replaces the clock the timers read (tests); null restores the monotonic clock.
void SetWatchdogClockForTest(std::function<WatchdogClock::time_point()> now);

// ---- Worker threads and the reaper ---------------------------------------------

enum WorkerKind : int {
  kWorkerScheduler = 0,
  kWorkerStatusText,
  kWorkerWatchdog,
  kWorkerAutoPrint,
  kWorkerSound,
  kWorkerIncomingQuestion,
  kWorkerPrintCapture,
  kWorkerModemEngine,  // the fax engine thread (faxengine/engine_thread.h)
  kWorkerCount
};

// A worker's identifier word is set by its creator and cleared by the thread as its
// last act; its handle is set by the creator and joined and cleared by the reaper.
struct WorkerThread {
  std::atomic<int32_t> id{0};
  std::atomic<std::thread*> handle{nullptr};
};
extern WorkerThread g_Workers[kWorkerCount];

// Starts the worker of that kind running body; false (nothing started) while one of
// that kind still runs or has not been reaped, or when no thread can be created.
bool StartWorker(WorkerKind kind, std::function<void()> body);
// True while the worker's thread runs or waits to be reaped.
bool WorkerActive(WorkerKind kind);
// Joins the worker's thread if one is left (used for the long-lived workers at the end
// of the program, after the stop flag).
void JoinWorker(WorkerKind kind);

// Print-capture hand-over words, written by the capture thread before it ends.
extern std::atomic<int32_t> CaptureProducedFax;  // the capture made a fax
extern std::atomic<int32_t> CaptureCoverPrint;   // the capture was a cover page print
void SetCapturedFileName(const std::string& path);
std::string CapturedFileName();
// The captured fax handed to the Send Fax dialog, and the two words that tell the
// dialog (or the main dialog, when none is open) to take it up. The window that takes
// it up makes it the document to send (DftFax) on its own thread.
extern std::atomic<int32_t> g_ShowCapturedFax;
extern std::atomic<int32_t> g_CapturedFaxWaiting;
std::string CapturedFaxPath();

// Closes the handles of finished workers; 1 when none of them is left, else 0 (also 0
// at once when a reap is already running).
int ReapWorkerThreads();

// ---- The watchdog thread -------------------------------------------------------

struct WatchdogTiming {
  uint32_t cycle_ms = 128;
};
void SetWatchdogTiming(const WatchdogTiming& timing);

extern std::atomic<int32_t> WatchdogRunning;

void WatchdogThreadProc();
bool StartWatchdogThread();

}  // namespace tarvix
