/*
 * Keeps a CLOCK_REALTIME timerfd armed ten years ahead, absolute and cancel-on-set, so any setting
 * of the clock cancels it; Changed() sees that as ECANCELED on read and re-arms, and
 * WaitForChange() polls the fd before calling it.
 */
#include "platform/clock_change.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace tarvix {

ClockChangeWatcher::ClockChangeWatcher() {
  fd_.reset(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  // An fd that cannot be armed is closed, so both queries then report no change.
  if (fd_ && !Arm()) fd_.reset();
}

ClockChangeWatcher::~ClockChangeWatcher() = default;

bool ClockChangeWatcher::Arm() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct itimerspec when = {};
  // An expiry far away: the timer only exists to be cancelled by a clock change.
  when.it_value.tv_sec = now.tv_sec + 10L * 365 * 24 * 3600;
  return timerfd_settime(fd_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
}

bool ClockChangeWatcher::Changed() {
  if (!fd_) return false;
  uint64_t expirations;
  ssize_t n = read(fd_.get(), &expirations, sizeof expirations);
  if (n < 0 && errno == ECANCELED) {
    // A cancelled timer stays disarmed until it is set again.
    Arm();
    return true;
  }
  if (n == static_cast<ssize_t>(sizeof expirations)) Arm();  // ten years passed: arm again
  return false;
}

bool ClockChangeWatcher::WaitForChange(int timeout_ms) {
  if (!fd_) return false;
  struct pollfd p = {fd_.get(), POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  return Changed();
}

}  // namespace tarvix
