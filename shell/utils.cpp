/*
 * Implements the shell's waits, stop flag, wake-up counter, busy words and bounded string
 * routines. A thread that is not the GUI thread blocks on one shared mutex and condition variable
 * (WaitRoom) and is woken by WakeBlockedWaits, which every WakeWord change calls; the same call
 * also bumps an eventfd for callers that poll a descriptor. The GUI thread instead sleeps in short
 * steps and runs the pump hook. Until SetMessagePumpHook has run, every thread counts as a non-GUI
 * thread and blocks. Each wait that ends on the wake-up counter takes one off it through
 * ConsumeWakeUp.
 */
#include "shell/utils.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock_change.h"
#include "shell/wake_fd.h"

namespace tarvix {

WakeWord g_StopFlag{0};
WakeWord g_WakeUpCounter{0};
BusyWord g_InternetFaxServiceBusy{0};

namespace {

std::atomic<MessagePumpHook> g_pump_hook{nullptr};
// Set together with the hook; IsGuiThread needs both a non-null hook and a matching id.
std::atomic<std::thread::id> g_gui_thread{};
// Process-wide guard that makes PumpFor refuse a second concurrent run.
std::atomic<int32_t> g_pump_for_running{0};

// Where threads without messages to pump block between the changes of the stop flag and
// the wake-up counter. The mutex only orders a waiter's test against a change, so that no
// wake-up is lost; nothing else is done while it is held.
struct WaitRoom {
  std::mutex mutex;
  std::condition_variable changed;
};
// A function-local static, so it is built on first use, whatever the order of static
// initialisation.
WaitRoom& Room() {
  static WaitRoom room;
  return room;
}

using WaitClock = std::chrono::steady_clock;

// Blocks until the deadline passes or until ends() holds (tested at every change).
template <typename Ends>
void BlockUntil(WaitClock::time_point deadline, Ends ends) {
  WaitRoom& room = Room();
  std::unique_lock<std::mutex> lock(room.mutex);
  // The predicate is tested under the mutex before sleeping, so a change made before the lock is
  // taken is seen without any notify.
  room.changed.wait_until(lock, deadline, ends);
}

WaitClock::time_point DeadlineIn(uint32_t ms) {
  return WaitClock::now() + std::chrono::milliseconds(ms);
}

void SleepMs(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted nanosleep writes the time still left into ts, so the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

namespace {
std::atomic<int> g_wake_fd{-1};
}  // namespace

void WakeBlockedWaits() {
  WaitRoom& room = Room();
  { std::lock_guard<std::mutex> lock(room.mutex); }
  room.changed.notify_all();
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    // The eventfd adds 1 to its counter. A write refused because the counter would overflow
    // changes nothing a reader needs.
    ssize_t r = ::write(fd, &one, sizeof one);
    (void)r;  // a full counter is still readable
  }
}

int WakeBlockedWaitsFd() {
  int fd = g_wake_fd.load();
  if (fd >= 0) return fd;
  // Made lazily. The compare-exchange makes concurrent callers agree on one descriptor; a losing
  // thread gets the winner's descriptor in expected.
  const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (made < 0) return -1;
  int expected = -1;
  if (g_wake_fd.compare_exchange_strong(expected, made)) return made;
  ::close(made);  // another thread made it first
  return expected;
}

void DrainWakeBlockedWaitsFd() {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  uint64_t n = 0;
  // One read resets the eventfd counter to 0. When it is already 0 the non-blocking read fails
  // harmlessly.
  ssize_t r = ::read(fd, &n, sizeof n);
  (void)r;
}

void RaiseStopFlag() {
  g_StopFlag.store(1);
}
bool StopRequested() {
  return g_StopFlag.load() != 0;
}
void SignalClockChange() {
  g_WakeUpCounter.store(10);
}

bool ConsumeWakeUp() {
  int32_t v = g_WakeUpCounter.load();
  // On failure, compare_exchange_weak reloads v, and the loop stops at 0, so the counter never
  // goes negative. After SignalClockChange, ten calls return true and the eleventh returns false.
  while (v > 0) {
    if (g_WakeUpCounter.compare_exchange_weak(v, v - 1)) return true;
  }
  return false;
}

std::thread StartClockChangeThread() {
  return std::thread([] {
    ClockChangeWatcher watcher;
    while (g_StopFlag.load() == 0) {
      // Without a watcher descriptor, only the stop flag is polled every 200 ms. Either way, the
      // flag is seen within about 200 ms.
      if (watcher.fd() < 0) {
        SleepMs(200);
        continue;
      }
      if (watcher.WaitForChange(200)) SignalClockChange();
    }
  });
}

void SetMessagePumpHook(MessagePumpHook hook) {
  // The id is stored before the hook, so a thread that sees the hook also sees its id.
  g_gui_thread.store(std::this_thread::get_id());
  g_pump_hook.store(hook);
}

bool IsGuiThread() {
  return g_pump_hook.load() != nullptr && g_gui_thread.load() == std::this_thread::get_id();
}

void PumpMessages() {
  MessagePumpHook hook = g_pump_hook.load();
  if (hook && g_gui_thread.load() == std::this_thread::get_id()) hook();
}

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void WaitAndPump(uint32_t ms, int stay) {
  WaitAndPumpUntil(ms, stay, nullptr);
}

void WaitAndPumpUntil(uint32_t ms, int stay, bool (*ready)()) {
  const bool honour_stop = stay != 1;
  if (!IsGuiThread()) {
    // Nothing to pump: block until the deadline, the stop flag, a wake-up or ready. A
    // wait of 0 ms still sleeps the one step the stepped wait sleeps.
    const WaitClock::time_point deadline = DeadlineIn(ms > 0 ? ms : 1);
    for (;;) {
      BlockUntil(deadline, [&] {
        return g_WakeUpCounter.load() > 0 || (honour_stop && g_StopFlag.load() != 0) || (ready && ready());
      });
      // The wake-up is tested first, so a clock change is always spent even if the deadline has
      // also passed.
      if (ConsumeWakeUp()) return;
      if (WaitClock::now() >= deadline) return;
      if (honour_stop && g_StopFlag.load() != 0) return;
      if (ready && ready()) return;
    }
  }
  // A 5000 ms wait uses 100 ms steps and a 1000 ms wait uses 1 ms steps. With ms 0, the loop pumps
  // once, sleeps 1 ms and returns.
  const uint32_t step = ms > 1000 ? 100 : 1;
  const uint64_t deadline = MonotonicMs() + ms;
  for (;;) {
    PumpMessages();
    SleepMs(step);
    if (ConsumeWakeUp()) return;
    if (MonotonicMs() >= deadline) return;
    if (honour_stop && g_StopFlag.load() != 0) return;
    if (ready && ready()) return;
  }
}

bool PumpFor(uint32_t ms) {
  int32_t expected = 0;
  if (!g_pump_for_running.compare_exchange_strong(expected, 1)) return false;
  // A wait of 500 ms gives 50 ms steps, and 5 ms gives 1 ms steps.
  const uint32_t step = ms / 10 > 0 ? ms / 10 : 1;
  if (!IsGuiThread()) {
    // step exceeds ms only when ms is 0, so the deadline is at least 1 ms away.
    const WaitClock::time_point deadline = DeadlineIn(step > ms ? step : ms);
    for (;;) {
      BlockUntil(deadline, [] { return g_WakeUpCounter.load() > 0; });
      if (ConsumeWakeUp()) break;
      if (WaitClock::now() >= deadline) break;
    }
    g_pump_for_running.store(0);
    return true;
  }
  const uint64_t deadline = MonotonicMs() + ms;
  for (;;) {
    // Unlike WaitAndPump, this loop sleeps before it pumps.
    SleepMs(step);
    PumpMessages();
    if (ConsumeWakeUp()) break;
    if (MonotonicMs() >= deadline) break;
  }
  g_pump_for_running.store(0);
  return true;
}

bool TryTakeBusyWord(BusyWord& word) {
  int32_t expected = 0;
  return word.compare_exchange_strong(expected, 1);
}

// stay is 1, so a raised stop flag never ends the wait for the word.
void TakeBusyWord(BusyWord& word, uint32_t step_ms) {
  while (!TryTakeBusyWord(word)) WaitAndPump(step_ms, 1);
}

void TakeBusyWordPumpFor(BusyWord& word, uint32_t step_ms) {
  while (!TryTakeBusyWord(word)) {
    // When another PumpFor is running, a plain sleep keeps this loop from spinning.
    if (!PumpFor(step_ms)) SleepMs(step_ms > 0 ? step_ms : 1);
  }
}

void ReleaseBusyWord(BusyWord& word) {
  word.store(0);
}

void LockInternetFaxService() {
  TakeBusyWord(g_InternetFaxServiceBusy, 10);
}
void UnlockInternetFaxService() {
  ReleaseBusyWord(g_InternetFaxServiceBusy);
}

char* SafeStrCpy(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  if (!src) {
    dst[0] = '\0';
    return dst;
  }
  // With size 3 and src "aé" (61 C3 A9), n is 2. src[2] is a continuation byte (10xxxxxx), so n
  // steps back to 1 and only "a" is copied. memmove tolerates overlapping buffers.
  size_t n = strnlen(src, size - 1);
  // When the text is cut, step back to the start of the character that would be split.
  if (src[n] != '\0') {
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  memmove(dst, src, n);
  dst[n] = '\0';
  return dst;
}

char* SafeStrCat(char* dst, const char* src, size_t size) {
  if (!dst || size == 0 || !src || !*src) return dst;
  size_t have = strnlen(dst, size);
  // strnlen is bounded by size in case dst is unterminated. SafeStrCpy then gets only the room
  // left, size-have.
  if (have >= size - 1) return dst;
  SafeStrCpy(dst + have, src, size - have);
  return dst;
}

static bool IsTrailingBlank(char c) {
  return c == '\r' || c == '\n' || c == ' ';
}

void TrimTrailingWhitespace(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && IsTrailingBlank(text[n - 1])) text[--n] = '\0';
}

void TrimTrailingSlashes(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && (IsTrailingBlank(text[n - 1]) || text[n - 1] == '/' || text[n - 1] == '\\'))
    text[--n] = '\0';
}

void KeepDigits(char* text, size_t size) {
  if (!text || size == 0) return;
  size_t out = 0;
  // Reading stops at size even when there is no terminator. If all size bytes were digits, out
  // equals size, and the last digit gives way to the terminator.
  for (size_t in = 0; in < size && text[in] != '\0'; ++in) {
    if (text[in] >= '0' && text[in] <= '9') text[out++] = text[in];
  }
  if (out >= size) out = size - 1;
  text[out] = '\0';
}

std::string StrFormat(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  // The first call only measures. It consumes ap, so the copy ap2 serves the second pass. A
  // negative or zero n gives an empty string, and the extra byte holds vsnprintf's terminator
  // until the final resize.
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    vsnprintf(out.data(), out.size(), format, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

}  // namespace tarvix
