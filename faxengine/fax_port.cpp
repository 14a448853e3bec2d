#include "faxengine/fax_port.h"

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

double SerialFaxPort::NowMs() const {
  return std::chrono::duration<double, std::milli>(Clock::now() - kEpoch).count();
}

void SerialFaxPort::Sleep(unsigned ms) {
  const double end = NowMs() + ms;
  for (;;) {
    port_.PumpWrites();
    const double left = end - NowMs();
    if (left <= 0) return;
    const int step = left < 5 ? static_cast<int>(left + 0.999) : 5;
    if (PollFd(-1, 0, step, cancel_) == PollOutcome::kCancelled) return;
  }
}

}  // namespace tarvix
