// Shared utilities of the shell: waiting, the stop flag and wake-up counter, busy words,
// and bounded C-string routines.
//
//   g_StopFlag            raised once at shut-down (RaiseStopFlag); every wait and loop tests it
//   g_WakeUpCounter       set to 10 on a change of the system time (SignalClockChange); each
//                         pending wait that sees it above 0 takes one off and ends at once
//                         (both are WakeWords: every change wakes the blocked waits)
//   WaitAndPump(ms, stay) the one way to wait, on any thread. The GUI thread sleeps in 1 ms
//                         steps (100 ms for waits over 1000 ms), pumping its events through
//                         the hook the window layer installs (SetMessagePumpHook); any other
//                         thread has nothing to pump and blocks until the deadline or a
//                         change of either word. Ends early on the wake-up counter and,
//                         unless stay == 1, on the stop flag
//   StartClockChangeThread()  raises the wake-up counter when the system time is set
//   PumpFor(ms)           lighter form: steps of ms/10 on the GUI thread (blocking elsewhere),
//                         no stop flag, not re-entered
//   BusyWord              a 32-bit word, 0 free / 1 taken, taken by compare-exchange
//                         (TakeBusyWord waits in pumped steps; BusyWordGuard releases)
//   SafeStrCpy/SafeStrCat copy/append at most size-1 bytes, always terminated, never cutting
//                         a UTF-8 character
//   TrimTrailingWhitespace, TrimTrailingSlashes (= TrimPathEnd, TrimPathEndSlashes),
//   KeepDigits, StrFormat (printf into std::string)
// All time-outs run on the monotonic clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace tarvix {

// Wakes every wait blocked on a thread without messages so that it tests its words
// again. A WakeWord calls it on every change; the owner of another word that a wait's
// ready() looks at calls it after each change (never while holding a lock that ready()
// takes).
void WakeBlockedWaits();

// A 32-bit word shared by all threads whose every change wakes the threads blocked in
// WaitAndPump or PumpFor, so that they test it at once instead of in polling steps.
class WakeWord {
 public:
  constexpr explicit WakeWord(int32_t value) : value_(value) {}
  WakeWord(const WakeWord&) = delete;
  WakeWord& operator=(const WakeWord&) = delete;

  int32_t load() const { return value_.load(); }
  operator int32_t() const { return load(); }
  void store(int32_t value) {
    value_.store(value);
    WakeBlockedWaits();
  }
  WakeWord& operator=(int32_t value) {
    store(value);
    return *this;
  }
  int32_t exchange(int32_t value) {
    int32_t before = value_.exchange(value);
    WakeBlockedWaits();
    return before;
  }
  bool compare_exchange_weak(int32_t& expected, int32_t desired) {
    if (!value_.compare_exchange_weak(expected, desired)) return false;
    WakeBlockedWaits();
    return true;
  }
  bool compare_exchange_strong(int32_t& expected, int32_t desired) {
    if (!value_.compare_exchange_strong(expected, desired)) return false;
    WakeBlockedWaits();
    return true;
  }

 private:
  std::atomic<int32_t> value_;
};

extern WakeWord g_StopFlag;
extern WakeWord g_WakeUpCounter;

// Raises the stop flag (it is never cleared while the program runs).
void RaiseStopFlag();
bool StopRequested();
// Called when the system time changed: the next ten waits end early.
void SignalClockChange();
// Takes one off the wake-up counter when it is above 0; true when it did.
bool ConsumeWakeUp();

// A thread that watches the system clock (platform/clock_change.h) and calls
// SignalClockChange whenever the time is set; it ends soon after the stop flag is raised.
// The caller joins it at shut-down.
std::thread StartClockChangeThread();

// The window layer installs a function that processes the GUI thread's pending events.
// The thread that installs it is taken as the GUI thread; waits on other threads only sleep.
using MessagePumpHook = void (*)();
void SetMessagePumpHook(MessagePumpHook hook);
bool IsGuiThread();
// Runs the hook once when called on the GUI thread.
void PumpMessages();

// Milliseconds on the monotonic clock.
uint64_t MonotonicMs();

// Waits ms milliseconds while pumping; stay == 1 ignores the stop flag.
void WaitAndPump(uint32_t ms, int stay = 0);
// WaitAndPump that also ends as soon as ready() holds. A thread without messages tests
// ready() when the wait starts and whenever WakeBlockedWaits() announces a change; the
// GUI thread tests it at each step.
void WaitAndPumpUntil(uint32_t ms, int stay, bool (*ready)());
// Waits ms in steps of ms/10 (at least 1 ms); ends early on the wake-up counter only.
// Returns false at once, without waiting, when another PumpFor is running in the process.
bool PumpFor(uint32_t ms);

using BusyWord = std::atomic<int32_t>;
bool TryTakeBusyWord(BusyWord& word);
// Waits until the word is free and takes it: WaitAndPump steps of step_ms (stop flag ignored).
void TakeBusyWord(BusyWord& word, uint32_t step_ms);
// The same, waiting in PumpFor steps (the error writer's way).
void TakeBusyWordPumpFor(BusyWord& word, uint32_t step_ms);
void ReleaseBusyWord(BusyWord& word);

class BusyWordGuard {
 public:
  BusyWordGuard(BusyWord& word, uint32_t step_ms) : word_(word) { TakeBusyWord(word_, step_ms); }
  ~BusyWordGuard() { ReleaseBusyWord(word_); }
  BusyWordGuard(const BusyWordGuard&) = delete;
  BusyWordGuard& operator=(const BusyWordGuard&) = delete;

 private:
  BusyWord& word_;
};

// The internet fax service's busy word: LockInternetFaxService waits in 10 ms steps and
// takes it; the caller releases it with UnlockInternetFaxService.
extern BusyWord g_InternetFaxServiceBusy;
void LockInternetFaxService();
void UnlockInternetFaxService();

// Copies at most size-1 bytes of src and terminates; a cut never splits a UTF-8
// character. Null src gives "", null dst or size 0 does nothing. Returns dst.
char* SafeStrCpy(char* dst, const char* src, size_t size);
// Appends src so that dst holds at most size-1 bytes, terminated. dst is unchanged when
// src is null or empty or dst already holds size-1 or more bytes. Returns dst.
char* SafeStrCat(char* dst, const char* src, size_t size);
template <size_t N>
char* SafeStrCpy(char (&dst)[N], const char* src) {
  return SafeStrCpy(dst, src, N);
}
template <size_t N>
char* SafeStrCat(char (&dst)[N], const char* src) {
  return SafeStrCat(dst, src, N);
}

// Removes trailing CR, LF and blanks in place (null is left alone).
void TrimTrailingWhitespace(char* text);
// Removes trailing CR, LF, blanks, '/' and '\' in place (null is left alone).
void TrimTrailingSlashes(char* text);
inline void TrimPathEnd(char* text) {
  TrimTrailingSlashes(text);
}
inline void TrimPathEndSlashes(char* text) {
  TrimTrailingSlashes(text);
}
// Keeps only the digits 0-9 of text, in order, terminated within size.
void KeepDigits(char* text, size_t size);

// printf into a std::string.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarvix
