/*
 * Stands in for a serial port on top of an in-process fax line, where no real time passes. Waits
 * and sleeps turn into line time advanced in 20 ms blocks. Bytes from the modem side are pulled
 * into rx_ only when a caller asks. When XON/XOFF output flow is on, those two bytes are taken out
 * of the input and set held_ instead. Writes go straight to the line, and each AT command is
 * logged with the flow setting in force at the time.
 */
#include "tools/in_process_fax_port.h"

#include <time.h>

#include <cstring>

namespace tarvix::testtools {

namespace {
constexpr int kBlockMs = 20;

// Thread CPU time is used because line time is not wall time; lineCpuMs_ adds up only the work
// done inside the line.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}
constexpr uint8_t kXon = 0x11, kXoff = 0x13;
}  // namespace

// Both arguments are ignored. The buffer, hold flag and line settings go back to their defaults on
// every open.
int InProcessFaxPort::Open(const std::string&, const std::string&) {
  open_ = true;
  rx_.clear();
  rxPos_ = 0;
  held_ = false;
  lineSettings_ = SerialLine{};
  return 0;
}

int InProcessFaxPort::SetLine(const SerialLine& line) {
  lineSettings_ = line;
  // When flow control is turned off, any hold is dropped so that an earlier XOFF cannot keep
  // output blocked.
  if (!line.xonOutFlow) held_ = false;
  return 0;
}

int InProcessFaxPort::SetXon(bool on) {
  if (on) held_ = false;
  return 0;
}

void InProcessFaxPort::Pull() const {
  if (!open_) {
    // The modem's output is still drained, so it does not show up once the port is opened.
    line_.read(station_);  // what the modem says while the port is closed is lost
    return;
  }
  const std::string got = line_.read(station_);
  for (char c : got) {
    const uint8_t b = static_cast<uint8_t>(c);
    // XOFF sets the hold and XON clears it. Each one is counted in flowTaken_ and never reaches
    // the reader.
    if (lineSettings_.xonOutFlow && (b == kXon || b == kXoff)) {
      held_ = b == kXoff;
      ++flowTaken_;
      continue;
    }
    rx_.push_back(c);
  }
}

int InProcessFaxPort::PurgeInput() {
  Pull();
  rx_.clear();
  rxPos_ = 0;
  return 0;
}

int InProcessFaxPort::InputWaiting() const {
  Pull();
  return static_cast<int>(rx_.size() - rxPos_);
}

int InProcessFaxPort::OutputWaiting() const {
  return static_cast<int>(line_.pendingInput(station_));
}

long InProcessFaxPort::Read(uint8_t* buf, size_t n) {
  if (!open_) return -1;
  Pull();
  size_t avail = rx_.size() - rxPos_;
  if (n > avail) n = avail;
  std::memcpy(buf, rx_.data() + rxPos_, n);
  rxPos_ += n;
  // Once everything has been read, the buffer is reset so that it does not grow across reads.
  if (rxPos_ == rx_.size()) {
    rx_.clear();
    rxPos_ = 0;
  }
  return static_cast<long>(n);
}

void InProcessFaxPort::Step() {
  const double t0 = ThreadCpuMs();
  line_.advance(kBlockMs);
  lineCpuMs_ += ThreadCpuMs() - t0;
  Pull();
}

bool InProcessFaxPort::WaitReadable(int ms) {
  if (InputWaiting() > 0) return true;
  if (cancel_ && cancel_->Cancelled()) return false;
  // Time under one block carries over between calls. For example, WaitReadable(30) runs one block
  // and leaves 10 ms owed, and a later call with 15 ms runs one more block and leaves 5 ms.
  owedMs_ += ms;
  while (owedMs_ >= kBlockMs) {
    owedMs_ -= kBlockMs;
    Step();
    if (rx_.size() > rxPos_) {
      // Owed time is dropped as soon as input arrives, so the next wait starts fresh.
      owedMs_ = 0;
      return true;
    }
  }
  return false;
}

void InProcessFaxPort::Sleep(unsigned ms) {
  if (cancel_ && cancel_->Cancelled()) return;
  owedMs_ += ms;
  while (owedMs_ >= kBlockMs) {
    owedMs_ -= kBlockMs;
    Step();
  }
}

int InProcessFaxPort::StartWrite(int, const uint8_t* data, size_t n) {
  if (!open_) return EBADF;
  std::string bytes(reinterpret_cast<const char*>(data), n);
  // Only the text up to the first CR is logged; with no CR, the whole write is logged.
  if (n >= 3 && bytes.compare(0, 2, "AT") == 0) {
    const size_t cr = bytes.find('\r');
    flows_.push_back({bytes.substr(0, cr), lineSettings_.xonOutFlow});
  }
  if (filter_) filter_(bytes);
  const double t0 = ThreadCpuMs();
  line_.write(bytes, station_);
  lineCpuMs_ += ThreadCpuMs() - t0;
  written_ += n;
  return 0;
}

}  // namespace tarvix::testtools
