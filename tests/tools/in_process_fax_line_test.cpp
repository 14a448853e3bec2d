// The in-process line: the same emulator without pty or thread, on the line's own clock.
#include <gtest/gtest.h>

#include "tools/pty_util.h"
#include "tools/virtual_fax_line.h"

namespace tarvix::testtools {
namespace {

using Source = DialogueEntry::Source;

std::string command(InProcessFaxLine& line, const std::string& cmd) {
  line.write(cmd + "\r");
  std::string out;
  line.advanceUntil("\r\n", 2000, &out);
  line.advance(40);
  out += line.read();
  return out;
}

TEST(InProcessFaxLine, AnswersCommandsOnTheLineClock) {
  InProcessFaxLine line;
  EXPECT_EQ(command(line, "ATE0"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(command(line, "AT+FCLASS=1"), "\r\nOK\r\n");
  EXPECT_EQ(command(line, "AT+FCLASS=2.0"), "\r\nERROR\r\n");
  EXPECT_EQ(command(line, "AT+FTM=?"), "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n");
  auto log = line.dialogue();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0].source, Source::Dte);
  EXPECT_EQ(log[0].text, "ATE0");
  // Line time advances only when the test advances it.
  double t = line.nowMs();
  line.advance(100);
  EXPECT_DOUBLE_EQ(line.nowMs(), t + 100);
}

// The same script on two lines gives the same dialogue, times included.
TEST(InProcessFaxLine, RunsAreDeterministic) {
  auto run = [] {
    VirtualFaxLineOptions o;
    o.dialDelayMs = 300;
    InProcessFaxLine line(o);
    command(line, "AT+FCLASS=1");
    line.write("ATD5550100\r");
    std::string out;
    line.advanceUntil("\r\nOK\r\n", 15000, &out);
    return line.dialogueText();
  };
  std::string first = run();
  EXPECT_NE(first.find("[frame"), std::string::npos) << first;
  EXPECT_EQ(first, run());
}

TEST(InProcessFaxLine, DialOutcomesFollowTheNumber) {
  VirtualFaxLineOptions o;
  o.dialDelayMs = 1000;
  o.defaultOutcome = DialOutcome::NoAnswer;
  o.outcomes["1"] = DialOutcome::Busy;
  InProcessFaxLine line(o);
  line.write("ATD1\r");
  std::string out;
  line.advance(900);
  out = line.read();
  EXPECT_EQ(out.find("BUSY"), std::string::npos);  // not before the dial delay
  EXPECT_TRUE(line.advanceUntil("\r\nBUSY\r\n", 200, &out)) << escapeBytes(out);
  out.clear();
  line.write("ATD2\r");
  EXPECT_TRUE(line.advanceUntil("\r\nNO ANSWER\r\n", 2000, &out)) << escapeBytes(out);
}

TEST(InProcessFaxLine, HoldsTheDteWithXoffWhileItsBufferIsFull) {
  InProcessFaxLine line;
  command(line, "AT+FCLASS=1");
  line.write("ATD1\r");
  std::string out;
  ASSERT_TRUE(line.advanceUntil("\r\nOK\r\n", 15000, &out)) << escapeBytes(out);
  out.clear();
  line.write("AT+FTM=96\r");
  ASSERT_TRUE(line.advanceUntil("CONNECT\r\n", 2000, &out));
  line.write(std::string(5000, '\x01'));
  EXPECT_TRUE(line.holding());
  out = line.read();
  EXPECT_EQ(out, "\x13");
  ASSERT_TRUE(line.advanceUntil("\x11", 5000, &out));
  line.write("\x10\x03");
  EXPECT_TRUE(line.advanceUntil("\r\nOK\r\n", 20000, &out)) << escapeBytes(out);
  EXPECT_FALSE(line.holding());
}

// A DTE that stops in the middle of page data (a hang-up attempt: "ATH0" is only data there) gets
// the modem back in command mode after the idle time, with ERROR; then ATH0 works.
TEST(InProcessFaxLine, IdleDataPhaseFallsBackToCommandMode) {
  VirtualFaxLineOptions o;
  o.dteDataIdleMs = 1000;
  InProcessFaxLine line(o);
  command(line, "AT+FCLASS=1");
  line.write("ATD1\r");
  std::string out;
  ASSERT_TRUE(line.advanceUntil("\r\nOK\r\n", 15000, &out)) << escapeBytes(out);
  line.write("AT+FTM=96\r");
  ASSERT_TRUE(line.advanceUntil("CONNECT\r\n", 2000, &out));
  out.clear();
  line.write(std::string(300, '\x01') + "ATH0\r");
  line.advance(900);
  EXPECT_EQ(line.read().find("OK"), std::string::npos);  // still sending: ATH0 was data
  EXPECT_TRUE(line.advanceUntil("\r\nERROR\r\n", 3000, &out)) << escapeBytes(out);
  EXPECT_EQ(command(line, "ATH0"), "ATH0\r\r\nOK\r\n");
  bool noted = false;
  for (const auto& e : line.dialogue()) noted |= e.text.find("DTE idle in a data phase") != std::string::npos;
  EXPECT_TRUE(noted);
}

// The far fax hangs up on its own once its call is over: the modem waiting for the next frame
// reports NO CARRIER.
TEST(InProcessFaxLine, FarFaxHangsUpAfterItsCall) {
  VirtualFaxLineOptions o;
  o.farHangUpAfterDoneMs = 500;
  InProcessFaxLine line(o);
  command(line, "AT+FCLASS=1");
  line.write("ATD1\r");
  std::string out;
  ASSERT_TRUE(line.advanceUntil("\r\nOK\r\n", 15000, &out)) << escapeBytes(out);
  // Send DCN instead of answering the DIS: the far fax ends its call.
  line.write("AT+FTH=3\r");
  ASSERT_TRUE(line.advanceUntil("CONNECT\r\n", 5000, &out)) << escapeBytes(out);
  line.write(std::string("\xFF\x13\xFB\x10\x03", 5));
  ASSERT_TRUE(line.advanceUntil("\r\nOK\r\n", 5000, &out)) << escapeBytes(out);
  line.write("AT+FRH=3\r");
  out.clear();
  EXPECT_TRUE(line.advanceUntil("NO CARRIER", 20000, &out)) << escapeBytes(out) << line.dialogueText();
  EXPECT_TRUE(line.farResult().finished);
  bool noted = false;
  for (const auto& e : line.dialogue()) noted |= e.text == "far end hangs up";
  EXPECT_TRUE(noted);
}

TEST(InProcessFaxLine, DoubleRingsComeInPairs) {
  InProcessFaxLine line;
  line.incomingCall({.rings = 2, .ringIntervalMs = 4000, .doubleRingGapMs = 600});
  line.advance(5000);
  std::vector<double> rings;
  for (const auto& e : line.dialogue())
    if (e.source == Source::Modem && e.text == "RING") rings.push_back(e.ms);
  ASSERT_EQ(rings.size(), 4u);
  EXPECT_NEAR(rings[1] - rings[0], 600, 20);
  EXPECT_NEAR(rings[2] - rings[0], 4000, 20);
  EXPECT_NEAR(rings[3] - rings[2], 600, 20);
}

}  // namespace
}  // namespace tarvix::testtools
