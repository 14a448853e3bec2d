// A cancel switch for blocking port and socket operations.
//
// The thread that waits on a descriptor polls the switch's eventfd beside it, so that
// another thread (the watchdog's channel time-out) can end the wait at once:
//
//   IoCancel cancel;                       // one per channel, shared by its operations
//   PollFd(fd, POLLIN, 30000, &cancel)     // kReady, kTimeout, kCancelled or kError
//   cancel.Cancel();                       // any thread: the wait in progress and every
//                                          // later one end with kCancelled ...
//   cancel.Reset();                        // ... until the owner resets it
//
// A serial port takes it with SerialPort::SetCancel; a socket uses PollFd directly.
#pragma once

#include <poll.h>

#include <atomic>

#include "platform/owned_fd.h"

namespace tarvix {

class IoCancel {
 public:
  IoCancel();
  IoCancel(const IoCancel&) = delete;
  IoCancel& operator=(const IoCancel&) = delete;

  // Any thread: the switch stays on until Reset.
  void Cancel();
  // The owner, between operations: the switch is off again.
  void Reset();
  bool Cancelled() const { return cancelled_.load(); }
  // The eventfd that becomes readable on Cancel (-1 when none could be made; the waits
  // then look at the switch in short slices).
  int Fd() const { return fd_.get(); }
  // Takes a wake-up of the eventfd away (one that a Reset overtook).
  void Drain() const;

 private:
  OwnedFd fd_;
  std::atomic<bool> cancelled_{false};
};

enum class PollOutcome { kReady, kTimeout, kCancelled, kError };

// Waits up to timeoutMs (negative: no limit) on the monotonic clock until fd reports one
// of events, or cancel (may be null) is switched on. fd < 0 waits for the time or the
// cancel only. The events that came are stored in *revents when given (POLLERR, POLLHUP
// count as ready). kError keeps errno.
PollOutcome PollFd(int fd, short events, int timeoutMs, const IoCancel* cancel, short* revents = nullptr);

}  // namespace tarvix
