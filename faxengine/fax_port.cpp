#include "faxengine/fax_port.h"

#include <poll.h>

#include <chrono>

#include "platform/io_cancel.h"

namespace tarvix {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point kEpoch = Clock::now();
}  // namespace

bool SerialFaxPort::WaitReadable(int ms) {
  port_.PumpWrites();
  return port_.WaitReadable(ms);
}

bool SerialFaxPort::WaitReadableOrWoken(int ms, int stepMs, int wakeFd) {
  port_.PumpWrites();
  const int cancelFd = cancel_ ? cancel_->Fd() : -1;
  if (port_.BytesPending() > 0 || !port_.IsOpen() || wakeFd < 0 || (cancel_ && cancelFd < 0))
    return port_.WaitReadable(ms < stepMs ? ms : stepMs);
  if (cancel_ && cancel_->Cancelled()) return false;
  pollfd p[3];
  nfds_t n = 0;
  p[n++] = pollfd{port_.Fd(), POLLIN, 0};
  p[n++] = pollfd{wakeFd, POLLIN, 0};
  if (cancelFd >= 0) p[n++] = pollfd{cancelFd, POLLIN, 0};
  const int r = ::poll(p, n, ms < 0 ? 0 : ms);
  // The caller drains the wake-up and looks at the cancel switch itself.
  return r > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

double SerialFaxPort::NowMs() const {
  return std::chrono::duration<double, std::milli>(Clock::now() - kEpoch).count();
}

// The sleep wakes only when there is something to do: while bytes wait for room in the
// driver it wakes when the driver can take more (and hands them on), otherwise it sleeps
// the whole time in one wait. Either way it ends at once on the cancel switch.
void SerialFaxPort::Sleep(unsigned ms) {
  const double end = NowMs() + ms;
  bool stalled = false;  // the driver said it had room but took nothing
  for (;;) {
    const size_t before = port_.BytesPending();
    port_.PumpWrites();
    const size_t pending = port_.BytesPending();
    if (stalled && pending < before) stalled = false;
    const double left = end - NowMs();
    if (left <= 0) return;
    int wait = static_cast<int>(left + 0.999);
    const bool watch = pending > 0 && !stalled;
    if (pending > 0 && stalled && wait > 5) wait = 5;
    const PollOutcome r = PollFd(watch ? port_.Fd() : -1, POLLOUT, wait, cancel_);
    if (r == PollOutcome::kCancelled) return;
    if (r == PollOutcome::kReady) stalled = true;  // cleared again when the next pump moves bytes
  }
}

}  // namespace tarvix
