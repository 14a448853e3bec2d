// The cancel switch of blocking port and socket waits: a socket pair stands for a
// connection (as the mail engine will hold one), a pseudo-terminal for the modem port.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/io_cancel.h"
#include "platform/serial_port.h"

using namespace tarvix;

namespace {

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

// Runs wait on a thread, cancels from this one and returns what the wait gave. A wait
// that does not see the cancel holds the test until its own (ten-minute) limit.
template <typename Wait>
auto OutcomeAfterCancel(IoCancel& cancel, Wait wait) {
  using Result = decltype(wait());
  std::atomic<bool> started{false};
  Result result{};
  std::thread t([&] {
    started = true;
    result = wait();
  });
  while (!started.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cancel.Cancel();
  t.join();
  return result;
}

TEST(IoCancel, OutcomesOfASocketWait) {
  SocketPair sp;
  ASSERT_GE(sp.fd[0], 0);
  IoCancel cancel;
  ASSERT_GE(cancel.Fd(), 0);
  short revents = 0;
  // Nothing there: the time runs out.
  EXPECT_EQ(PollFd(sp.fd[0], POLLIN, 30, &cancel, &revents), PollOutcome::kTimeout);
  // Data there: ready, with the events.
  ASSERT_EQ(::write(sp.fd[1], "x", 1), 1);
  EXPECT_EQ(PollFd(sp.fd[0], POLLIN, 1000, &cancel, &revents), PollOutcome::kReady);
  EXPECT_TRUE(revents & POLLIN);
  char c;
  ASSERT_EQ(::read(sp.fd[0], &c, 1), 1);
  // The peer closed: ready (the read will say so).
  SocketPair closed;
  ::close(closed.fd[1]);
  closed.fd[1] = -1;
  EXPECT_EQ(PollFd(closed.fd[0], POLLIN, 1000, nullptr, &revents), PollOutcome::kReady);
  // A wait without limit ends on a cancel from another thread ...
  EXPECT_EQ(OutcomeAfterCancel(cancel, [&] { return PollFd(sp.fd[0], POLLIN, -1, &cancel); }),
            PollOutcome::kCancelled);
  EXPECT_TRUE(cancel.Cancelled());
  // ... and every later wait ends at once, even with data there, until the reset.
  ASSERT_EQ(::write(sp.fd[1], "y", 1), 1);
  EXPECT_EQ(PollFd(sp.fd[0], POLLIN, -1, &cancel), PollOutcome::kCancelled);
  cancel.Reset();
  EXPECT_FALSE(cancel.Cancelled());
  EXPECT_EQ(PollFd(sp.fd[0], POLLIN, 1000, &cancel), PollOutcome::kReady);
  ASSERT_EQ(::read(sp.fd[0], &c, 1), 1);
  EXPECT_EQ(PollFd(sp.fd[0], POLLIN, 30, &cancel), PollOutcome::kTimeout);
  // A wait on the switch alone (a pause) ends on it too.
  EXPECT_EQ(OutcomeAfterCancel(cancel, [&] { return PollFd(-1, 0, 600000, &cancel); }),
            PollOutcome::kCancelled);
  cancel.Reset();
  EXPECT_EQ(PollFd(-1, 0, 20, &cancel), PollOutcome::kTimeout);
}

TEST(IoCancel, ASerialPortWaitEndsOnItsSwitch) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  SerialPort port;
  ASSERT_EQ(port.Open(name, ""), 0);
  ASSERT_EQ(port.SetLine({19200, false, false, false}), 0);
  IoCancel cancel;
  port.SetCancel(&cancel);
  EXPECT_FALSE(port.CancelRequested());
  EXPECT_FALSE(OutcomeAfterCancel(cancel, [&] { return port.WaitReadable(600000); }));
  EXPECT_TRUE(port.CancelRequested());
  // Input is there, but the switch is on.
  ASSERT_EQ(::write(master, "OK", 2), 2);
  EXPECT_FALSE(port.WaitReadable(1000));
  cancel.Reset();
  EXPECT_TRUE(port.WaitReadable(1000));
  port.Close();
  ::close(master);
}

}  // namespace
