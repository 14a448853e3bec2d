// The scripted modem driven by hand: rules, numeric answers, silence, garbage, a dropped line, a far
// end that stops reading, and XOFF holding a port's output.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tools/pty_util.h"
#include "tools/scripted_modem.h"

namespace tarvix::testtools {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ScriptedModemTest : public ::testing::Test {
 protected:
  void start() {
    std::string error;
    ASSERT_TRUE(modem_.start(&error)) << error;
    ASSERT_TRUE(port_.open(modem_.ptyPath()));
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s", modem_.dialogueText().c_str());
    port_.close();
    modem_.stop();
  }
  ScriptedModem modem_;
  HandPort port_;
};

TEST_F(ScriptedModemTest, AnswersByRuleInOrder) {
  modem_.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1,2,2.0", "OK"})});
  modem_.addRule({"AT+FCLASS=2.0", ScriptedModem::lines({"ERROR"})});
  modem_.addRule({"AT+FTM=?", ScriptedModem::lines({"ERROR"}), 0, ScriptedModem::Action::Reply, 1});
  modem_.addRule({"AT+FTM=?", ScriptedModem::lines({"24,48,72,96", "OK"})});
  modem_.addRule({"AT*", ScriptedModem::lines({"OK"})});
  start();
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"AT+FCLASS=?", "\r\n0,1,2,2.0\r\n\r\nOK\r\n"},
      {"AT+FCLASS=2.0", "\r\nERROR\r\n"},
      {"AT+FTM=?", "\r\nERROR\r\n"},                  // the first use
      {"AT+FTM=?", "\r\n24,48,72,96\r\n\r\nOK\r\n"},  // then the next rule
      {"ATZ", "\r\nOK\r\n"},                          // the prefix rule
  };
  for (const auto& c : cases) EXPECT_EQ(port_.command(c.command, 3s), c.answer) << c.command;
  auto cmds = modem_.commands();
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_EQ(cmds[0], "AT+FCLASS=?");
  EXPECT_EQ(cmds[4], "ATZ");
}

TEST_F(ScriptedModemTest, UnmatchedCommandsGetSilenceOrTheDefault) {
  modem_.addRule({"ATZ", ScriptedModem::numeric({0})});
  start();
  ASSERT_TRUE(port_.send("ATI\r"));
  ASSERT_TRUE(modem_.waitForCommand("ATI", 3s));
  EXPECT_EQ(readFor(port_.fd(), 300ms, 1s), "");
  ASSERT_TRUE(port_.send("ATZ\r"));
  std::string got;
  EXPECT_TRUE(port_.expect("0\r", 3s, &got)) << escapeBytes(got);
  EXPECT_EQ(got, "0\r");
}

TEST_F(ScriptedModemTest, DelayedReplyComesNoSooner) {
  modem_.addRule({"AT", ScriptedModem::lines({"OK"}), 300});
  start();
  auto sent = Clock::now();
  std::string reply = port_.command("AT", 5s);
  EXPECT_EQ(reply, "\r\nOK\r\n");
  EXPECT_GE(Clock::now() - sent, 300ms);
}

TEST_F(ScriptedModemTest, EscapeWithoutCarriageReturnCountsAfterAPause) {
  modem_.addRule({"+++", ScriptedModem::lines({"OK"})});
  start();
  ASSERT_TRUE(port_.send("+++"));
  std::string got;
  EXPECT_TRUE(port_.expect("\r\nOK\r\n", 3s, &got)) << escapeBytes(got);
}

TEST_F(ScriptedModemTest, SendsGarbageAndEchoes) {
  modem_.setEcho(true);
  modem_.addRule({"AT", ScriptedModem::lines({"OK"})});
  start();
  std::string got;
  EXPECT_NE(port_.command("AT", 3s).find("AT\r\r\nOK\r\n"), std::string::npos);
  modem_.send(std::string("\x01\xFE garbage\xFF", 11));
  ASSERT_TRUE(port_.expect("\xFF", 3s, &got));
  EXPECT_EQ(got, std::string("\x01\xFE garbage\xFF", 11));
}

TEST_F(ScriptedModemTest, DroppedLineHangsUpThePort) {
  modem_.addRule({"ATD*", ScriptedModem::lines({"NO CARRIER"}), 0, ScriptedModem::Action::HangUp});
  start();
  ASSERT_TRUE(port_.send("ATD123\r"));
  std::string got;
  EXPECT_TRUE(port_.expect("NO CARRIER", 3s, &got)) << escapeBytes(got);
  // The port then reads as hung up: poll reports POLLHUP and a read ends with an error or EOF.
  pollfd p{port_.fd(), POLLIN, 0};
  auto deadline = Clock::now() + 3s;
  while (!(p.revents & POLLHUP) && Clock::now() < deadline) {
    p.revents = 0;
    ::poll(&p, 1, 100);
    char c;
    if ((p.revents & POLLIN) && ::read(port_.fd(), &c, 1) <= 0) break;
  }
  EXPECT_TRUE(modem_.hungUp());
  char c;
  ssize_t n = ::read(port_.fd(), &c, 1);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
}

// A far end that stops reading: what the port writes piles up in the kernel until writes fail with
// EAGAIN, and nothing more reaches the modem.
TEST_F(ScriptedModemTest, StoppedReaderBlocksTheWriter) {
  modem_.addRule({"AT+FTM=96", ScriptedModem::lines({"CONNECT"}), 0, ScriptedModem::Action::StopReading});
  start();
  ASSERT_NE(port_.command("AT+FTM=96", 3s).find("CONNECT"), std::string::npos);
  size_t before = modem_.bytesRead();
  std::string block(4096, '\x55');
  size_t written = 0;
  bool blocked = false;
  for (int i = 0; i < 1000 && !blocked; ++i) {
    ssize_t n = ::write(port_.fd(), block.data(), block.size());
    if (n > 0)
      written += static_cast<size_t>(n);
    else if (n < 0 && errno == EAGAIN)
      blocked = true;
    else
      break;
  }
  EXPECT_TRUE(blocked);
  EXPECT_GT(written, 0u);
  EXPECT_EQ(modem_.bytesRead(), before);
  // Reading again drains it.
  modem_.setReading(true);
  auto deadline = Clock::now() + 5s;
  while (modem_.bytesRead() < before + written && Clock::now() < deadline) usleep(10000);
  EXPECT_EQ(modem_.bytesRead(), before + written);
}

// XOFF from the modem stops a port that has XON/XOFF output flow control; XON lets it go on.
TEST_F(ScriptedModemTest, XoffHoldsAPortWithSoftwareFlowControl) {
  modem_.addRule({"*", ScriptedModem::lines({"OK"})});  // any command, whatever the "A"s below add
  start();
  ASSERT_TRUE(setTtyXonXoff(port_.fd(), true));
  ASSERT_EQ(port_.command("AT", 3s), "\r\nOK\r\n");
  modem_.sendXoff();
  // The XOFF is taken by the tty itself: once it has arrived, writes are refused.
  auto deadline = Clock::now() + 3s;
  bool held = false;
  while (!held && Clock::now() < deadline) {
    ssize_t n = ::write(port_.fd(), "A", 1);
    if (n < 0 && errno == EAGAIN)
      held = true;
    else
      usleep(5000);
  }
  ASSERT_TRUE(held);
  size_t before = modem_.bytesRead();
  modem_.sendXon();
  ASSERT_TRUE(port_.send("T\r"));
  std::string got;
  EXPECT_TRUE(port_.expect("\r\nOK\r\n", 3s, &got)) << escapeBytes(got);
  EXPECT_GT(modem_.bytesRead(), before);
}

}  // namespace
}  // namespace tarvix::testtools
