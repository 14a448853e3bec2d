// Notices a change of the system time (someone set the clock, or NTP stepped it).
//
//   ClockChangeWatcher w;         // armed at once; w.fd() is -1 when the system refuses
//   poll / QSocketNotifier on w.fd() for reading, then
//   if (w.Changed()) ...          // true once per change; re-arms itself
//
// Built on a timerfd armed with TFD_TIMER_CANCEL_ON_SET: the kernel cancels it, and a read
// fails with ECANCELED, whenever CLOCK_REALTIME is set.
#pragma once

#include "platform/owned_fd.h"

namespace tarvix {

class ClockChangeWatcher {
 public:
  ClockChangeWatcher();
  ~ClockChangeWatcher();
  ClockChangeWatcher(const ClockChangeWatcher&) = delete;
  ClockChangeWatcher& operator=(const ClockChangeWatcher&) = delete;

  int fd() const { return fd_.get(); }
  // Non-blocking: true when the clock was set since the last call (or since arming).
  bool Changed();
  // Blocks up to timeout_ms for a change; true when one happened.
  bool WaitForChange(int timeout_ms);

 private:
  bool Arm();
  OwnedFd fd_;
};

}  // namespace tarvix
