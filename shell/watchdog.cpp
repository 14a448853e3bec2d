#include "shell/watchdog.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "shell/app_state.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

std::atomic<int32_t> g_ChannelTimeoutSeconds{300};
WorkerThread g_Workers[kWorkerCount];
std::atomic<int32_t> CaptureProducedFax{0};
std::atomic<int32_t> CaptureCoverPrint{0};
std::atomic<int32_t> g_ShowCapturedFax{0};
std::atomic<int32_t> g_CapturedFaxWaiting{0};
std::atomic<int32_t> WatchdogRunning{0};

namespace {

// The program's one critical section: it guards the two channel timer slots (and the
// clock seam the slots read). Nothing waits or pumps while it is held.
std::mutex g_timer_mutex;
ChannelTimer g_timers[2];
std::function<WatchdogClock::time_point()> g_clock;

// The capture hand-over texts; written by the capture thread before it ends and read
// by the reaper after it joined that thread, or by the windows after the post.
std::mutex g_capture_mutex;
std::string g_captured_file;
std::string g_captured_fax_path;

std::atomic<int32_t> g_reap_running{0};
// Bit 1 << slot while a channel slot is armed (kept under g_timer_mutex, read without it).
std::atomic<uint32_t> g_armed_slots{0};
std::atomic<int32_t> g_next_worker_id{1};
std::atomic<uint32_t> g_cycle_ms{128};

bool ValidSlot(int slot) {
  return slot == 0 || slot == 1;
}

WatchdogClock::time_point NowLocked() {
  return g_clock ? g_clock() : WatchdogClock::now();
}

}  // namespace

void SetWatchdogClockForTest(std::function<WatchdogClock::time_point()> now) {
  std::lock_guard<std::mutex> lock(g_timer_mutex);
  g_clock = std::move(now);
}

void ArmChannelTimeout(int slot, int32_t seconds) {
  if (!ValidSlot(slot)) return;
  {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    ChannelTimer& t = g_timers[slot];
    t.active = 0;
    t.armed = NowLocked();
    t.last_check = t.armed;
    t.deadline = t.armed + std::chrono::seconds(seconds);
    t.hard_deadline = t.deadline + std::chrono::seconds(5);
    t.remaining_seconds = seconds;
    t.active = 1;
    g_armed_slots.fetch_or(1u << slot);
  }
  WakeBlockedWaits();  // the watchdog sleeps while it has nothing to look after
}

void ClearChannelTimeout(int slot) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> lock(g_timer_mutex);
  g_timers[slot].active = 0;
  g_armed_slots.fetch_and(~(1u << slot));
}

int CheckChannelTimeout(int slot) {
  if (!ValidSlot(slot)) return 0;
  bool fired = false;
  {
    std::lock_guard<std::mutex> lock(g_timer_mutex);
    ChannelTimer& t = g_timers[slot];
    if (!t.active) return 0;
    WatchdogClock::time_point now = NowLocked();
    t.last_check = now;
    auto left = t.armed + std::chrono::seconds(g_ChannelTimeoutSeconds.load()) - now;
    int64_t left_s = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    t.remaining_seconds = left_s > 0 ? static_cast<int32_t>(left_s) : 0;
    if (now > t.hard_deadline) {
      t.active = 0;
      g_armed_slots.fetch_and(~(1u << slot));
      fired = true;
    }
  }
  // Posted outside the lock: the window port takes locks of its own.
  if (fired) PostToWindow(ShellWindow::kMainDialog, ID_CHANNEL_TIMEOUT, slot + 1);
  return fired ? 1 : 0;
}

ChannelTimer ReadChannelTimer(int slot) {
  if (!ValidSlot(slot)) return ChannelTimer{};
  std::lock_guard<std::mutex> lock(g_timer_mutex);
  return g_timers[slot];
}

bool StartWorker(WorkerKind kind, std::function<void()> body) {
  if (kind < 0 || kind >= kWorkerCount) return false;
  WorkerThread& w = g_Workers[kind];
  if (w.handle.load() != nullptr) return false;
  int32_t id = g_next_worker_id.fetch_add(1);
  if (id <= 0) id = 1;  // the identifier word is never 0 while the thread runs
  int32_t expected = 0;
  if (!w.id.compare_exchange_strong(expected, id)) return false;
  std::thread* t = nullptr;
  try {
    t = new std::thread([&w, kind, body = std::move(body)]() {
      // Named for ps, top and the idle-cost tool.
      static const char* const kNames[kWorkerCount] = {
          "scheduler", "status text", "watchdog", "auto print", "sound", "question", "print capture", "fax engine"};
      pthread_setname_np(pthread_self(), kNames[kind]);
      body();
      w.id.store(0);       // the thread's last act
      WakeBlockedWaits();  // the reaper may take it now
    });
  } catch (const std::system_error&) {
    w.id.store(0);
    return false;
  }
  w.handle.store(t);
  WakeBlockedWaits();  // the thread may have ended already
  return true;
}

bool WorkerActive(WorkerKind kind) {
  if (kind < 0 || kind >= kWorkerCount) return false;
  return g_Workers[kind].id.load() != 0 || g_Workers[kind].handle.load() != nullptr;
}

void JoinWorker(WorkerKind kind) {
  if (kind < 0 || kind >= kWorkerCount) return;
  std::thread* t = g_Workers[kind].handle.exchange(nullptr);
  if (t == nullptr) return;
  if (t->joinable()) t->join();
  delete t;
}

void SetCapturedFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_captured_file = path;
}

std::string CapturedFileName() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  return g_captured_file;
}

std::string CapturedFaxPath() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  return g_captured_fax_path;
}

namespace {

// A print capture ended: remove the printer's continuation file and hand the captured
// fax to the Send Fax dialog (or to the main dialog, which opens one).
void HandOverCapture() {
  if (g_Paths.QlFaxContoFaxFile[0] != '\0') unlink(g_Paths.QlFaxContoFaxFile);
  if (!CaptureProducedFax.exchange(0)) return;
  if (CaptureCoverPrint.exchange(0)) {
    if (WindowOpen(ShellWindow::kSendFax))
      PostToWindow(ShellWindow::kSendFax, ID_CAPTURED_FAX_READY, kCapturedCoverPage);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_captured_fax_path = g_captured_file;
  }
  if (WindowOpen(ShellWindow::kSendFax)) {
    g_ShowCapturedFax.store(1);
    PostToWindow(ShellWindow::kSendFax, ID_CAPTURED_FAX_READY, 0);
  } else {
    g_CapturedFaxWaiting.store(1);
    PostToWindow(ShellWindow::kMainDialog, ID_TOOLS_SEND_FAX, 0);
  }
}

}  // namespace

int ReapWorkerThreads() {
  int32_t expected = 0;
  if (!g_reap_running.compare_exchange_strong(expected, 1)) return 0;
  int left = 0;
  for (int k = 0; k < kWorkerCount; ++k) {
    WorkerThread& w = g_Workers[k];
    if (w.id.load() != 0) {
      if (w.handle.load() != nullptr) ++left;
      continue;
    }
    if (k == kWorkerPrintCapture) {
      // The slot stays taken until the fax is handed over: a capture started before then
      // would have its stream file removed, and its ready flag taken, by this hand-over.
      std::thread* t = w.handle.load();
      if (t == nullptr) continue;
      if (t->joinable()) t->join();
      HandOverCapture();
      w.handle.store(nullptr);
      delete t;
      WakeBlockedWaits();  // a print waiting for the slot may be taken now
      continue;
    }
    std::thread* t = w.handle.exchange(nullptr);
    if (t == nullptr) continue;
    if (t->joinable()) t->join();
    delete t;
  }
  g_reap_running.store(0);
  return left == 0 ? 1 : 0;
}

void SetWatchdogTiming(const WatchdogTiming& timing) {
  g_cycle_ms.store(timing.cycle_ms);
}

namespace {

// What the watchdog's cycle looks after: a finished worker not yet reaped, or an armed
// slot 0. Without either, a cycle would find nothing to do.
bool WatchdogHasWork() {
  if (g_armed_slots.load() & 1u) return true;
  for (const WorkerThread& w : g_Workers) {
    if (w.id.load() == 0 && w.handle.load() != nullptr) return true;
  }
  return false;
}

constexpr uint32_t kIdleWaitMs = 3600000;

}  // namespace

void WatchdogThreadProc() {
  WatchdogRunning.store(1);
  while (!g_StopFlag.load()) {
    if (WatchdogHasWork()) {
      WaitAndPump(g_cycle_ms.load(), 0);
    } else {
      // Idle: sleep until a worker ends or a slot is armed (both wake the blocked waits).
      WaitAndPumpUntil(kIdleWaitMs, 0, WatchdogHasWork);
    }
    ReapWorkerThreads();
    CheckChannelTimeout(0);
  }
  WatchdogRunning.store(0);
}

bool StartWatchdogThread() {
  return StartWorker(kWorkerWatchdog, [] { WatchdogThreadProc(); });
}

}  // namespace tarvix
