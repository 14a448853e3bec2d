/*
 * Implements the cancel switch as an atomic flag plus an eventfd that Cancel writes, so a poll()
 * that watches the eventfd beside the real descriptor wakes at once. PollFd loops around poll(),
 * checking the flag before and after each wait. Each pass recomputes the time left from one
 * steady-clock deadline, so EINTR retries and stale wake-ups never stretch the total wait. When no
 * eventfd could be made, the waits are cut into kSliceMs slices so that the flag is still seen
 * soon.
 */
#include "platform/io_cancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace tarvix {

namespace {

using Clock = std::chrono::steady_clock;

// Without an eventfd the switch is looked at this often.
constexpr int kSliceMs = 20;

// Rounds up, so 2.1 ms left gives 3 and not 2; a fraction of a millisecond would otherwise give a
// 0 wait. Clamped to the int range that poll() takes.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

}  // namespace

// Non-blocking, so the read in Drain returns at once with EAGAIN when nothing is pending.
IoCancel::IoCancel() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void IoCancel::Cancel() {
  // The flag is set before the eventfd is written, so a waiter woken by it already sees
  // Cancelled() true.
  cancelled_.store(true);
  if (fd_) {
    const uint64_t one = 1;
    while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

void IoCancel::Drain() const {
  if (!fd_) return;
  uint64_t count = 0;
  // One read of an eventfd without EFD_SEMAPHORE takes the whole count, so several Cancel calls
  // are cleared at once.
  while (::read(fd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void IoCancel::Reset() {
  Drain();
  cancelled_.store(false);
}

PollOutcome PollFd(int fd, short events, int timeoutMs, const IoCancel* cancel, short* revents) {
  if (revents) *revents = 0;
  const bool endless = timeoutMs < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(endless ? 0 : timeoutMs);
  const int cancelFd = cancel ? cancel->Fd() : -1;
  for (;;) {
    if (cancel && cancel->Cancelled()) return PollOutcome::kCancelled;
    int wait = endless ? -1 : MsLeft(deadline);
    // Example: with no eventfd, a 30000 ms timeout becomes 20 ms polls, each followed by a look at
    // the flag.
    if (cancel && cancelFd < 0 && (wait < 0 || wait > kSliceMs)) wait = kSliceMs;
    pollfd p[2];
    nfds_t n = 0;
    if (fd >= 0) p[n++] = pollfd{fd, events, 0};
    if (cancelFd >= 0) p[n++] = pollfd{cancelFd, POLLIN, 0};
    const int r = ::poll(n ? p : nullptr, n, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return PollOutcome::kError;
    }
    // A cancel that came during the wait wins even over a ready fd.
    if (cancel && cancel->Cancelled()) return PollOutcome::kCancelled;
    if (r > 0 && fd >= 0 && p[0].revents != 0) {
      if (revents) *revents = p[0].revents;
      return PollOutcome::kReady;
    }
    // A wake-up of a switch that was reset meanwhile is stale: take it away.
    if (r > 0 && cancelFd >= 0 && p[n - 1].revents != 0) cancel->Drain();
    // The time-out is judged by the clock and not by poll() returning 0, so a drained wake-up
    // simply loops with the shorter wait.
    if (!endless && MsLeft(deadline) == 0) return PollOutcome::kTimeout;
  }
}

}  // namespace tarvix
