// The virtual fax line driven by hand over its pty: the AT dialogue a Class 1 initialisation uses,
// every dial outcome, an incoming call, the far fax's first frame, flow control, and two emulated
// modems joined over the line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tools/class1_send_script.h"
#include "tools/fax_tiff.h"
#include "tools/pty_util.h"
#include "tools/virtual_fax_line.h"

namespace tarvix::testtools {
namespace {

using namespace std::chrono_literals;
using Source = DialogueEntry::Source;

class VirtualLineTest : public ::testing::Test {
 protected:
  void startLine(VirtualFaxLineOptions options = {}) {
    line_ = std::make_unique<VirtualFaxLine>(std::move(options));
    std::string error;
    ASSERT_TRUE(line_->start(&error)) << error;
    ASSERT_TRUE(port_.open(line_->ptyPath())) << line_->ptyPath();
  }
  void TearDown() override {
    if (HasFailure() && line_) std::fprintf(stderr, "%s", line_->dialogueText().c_str());
    port_.close();
    if (line_) line_->stop();
  }

  std::unique_ptr<VirtualFaxLine> line_;
  HandPort port_;
};

TEST_F(VirtualLineTest, AnswersTheClassOneInitialisationDialogue) {
  startLine();
  struct Step {
    const char* command;
    const char* answer;  // expected within the reply
  };
  const Step steps[] = {
      {"ATZ", "\r\nOK\r\n"},
      {"AT&F", "\r\nOK\r\n"},
      {"ATV1", "\r\nOK\r\n"},
      {"ATL2M1", "\r\nOK\r\n"},
      {"ATS0=0", "\r\nOK\r\n"},
      {"AT+FCLASS=?", "0,1"},
      {"AT+FCLASS=1", "\r\nOK\r\n"},
      {"AT+FTM=?", "96"},
      {"AT+FRM=?", "146"},
      {"AT+FCLASS?", "\r\n1\r\n"},
      {"AT+FCLASS=2.0", "\r\nERROR\r\n"},
      {"AT+FCLASS=2", "\r\nERROR\r\n"},
  };
  for (const auto& s : steps) {
    std::string reply = port_.command(s.command, 3s);
    EXPECT_NE(reply.find(s.answer), std::string::npos) << s.command << " -> " << escapeBytes(reply);
  }
  // The class-2.0 query answers OK only after a successful list; the transmit list is complete.
  std::string ftm = port_.command("AT+FTM=?", 3s);
  for (const char* rate : {"24", "48", "72", "73", "74", "96", "97", "98", "121", "122", "145", "146"})
    EXPECT_NE(ftm.find(rate), std::string::npos) << rate;

  // The dialogue holds each command and its answer, in order, with times that do not go back.
  auto log = line_->dialogue();
  ASSERT_FALSE(log.empty());
  size_t at = 0;
  for (const auto& s : steps) {
    while (at < log.size() && !(log[at].source == Source::Dte && log[at].text == s.command)) ++at;
    ASSERT_LT(at, log.size()) << "command missing from the dialogue: " << s.command;
  }
  for (size_t i = 1; i < log.size(); ++i) EXPECT_GE(log[i].ms, log[i - 1].ms);
  EXPECT_GE(line_->waitFor("0,1", Source::Modem, 1s), 0);
  EXPECT_GE(line_->waitFor("ERROR", Source::Modem, 1s), 0);
}

TEST_F(VirtualLineTest, AnswersNumericResultCodesAfterV0) {
  startLine();
  EXPECT_NE(port_.command("ATE0", 3s).find("OK"), std::string::npos);
  ASSERT_TRUE(port_.send("ATV0\r"));
  std::string got;
  EXPECT_TRUE(port_.expect("0\r", 3s, &got)) << escapeBytes(got);
  ASSERT_TRUE(port_.send("AT+FCLASS=2.0\r"));
  EXPECT_TRUE(port_.expect("4\r", 3s, &got)) << escapeBytes(got);
}

TEST_F(VirtualLineTest, DialsGiveTheConfiguredOutcome) {
  VirtualFaxLineOptions o;
  o.dialDelayMs = 200;
  o.outcomes["5551"] = DialOutcome::Busy;
  o.outcomes["5552"] = DialOutcome::NoDialtone;
  o.outcomes["5553"] = DialOutcome::NoAnswer;
  startLine(o);
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  struct Case {
    const char* dial;
    const char* answer;
  };
  const Case cases[] = {
      {"ATDT5551", "\r\nBUSY\r\n"},
      {"ATDT5552", "\r\nNO DIALTONE\r\n"},
      {"ATD5553", "\r\nNO ANSWER\r\n"},
  };
  for (const auto& c : cases) {
    std::string reply = port_.command(c.dial, 5s);
    EXPECT_NE(reply.find(c.answer), std::string::npos) << c.dial << " -> " << escapeBytes(reply);
    // The modem is back in command mode after each failed call.
    EXPECT_NE(port_.command("AT", 3s).find("OK"), std::string::npos) << c.dial;
  }
  EXPECT_GE(line_->waitFor("dial 5551 -> BUSY", Source::Line, 1s), 0);
  EXPECT_GE(line_->waitFor("dial 5552 -> NO DIALTONE", Source::Line, 1s), 0);
  EXPECT_GE(line_->waitFor("dial 5553 -> NO ANSWER", Source::Line, 1s), 0);
}

// A connected call reaches spandsp's fax terminal: the modem reports CONNECT when the far fax
// answers, then hands over the far machine's frames (its CSI carries the configured id backwards).
TEST_F(VirtualLineTest, ConnectedDialDeliversTheFarFaxFrames) {
  VirtualFaxLineOptions o;
  o.dialDelayMs = 200;
  o.fax.ident = "0123456789";
  startLine(o);
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  std::string reply = port_.command("ATDT0123456789", 15s);
  ASSERT_NE(reply.find("\r\nCONNECT\r\n"), std::string::npos) << escapeBytes(reply);
  std::string frames;
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 10s, &frames)) << escapeBytes(frames);
  // Address 0xFF, control 0x03 (not final), CSI 0x40, then the id in reverse, DLE ETX.
  size_t csi = frames.find("\xFF\x03\x40", 0, 3);
  ASSERT_NE(csi, std::string::npos) << escapeBytes(frames);
  EXPECT_EQ(frames.substr(csi + 3, 10), "9876543210");
  EXPECT_NE(frames.find("\x10\x03", csi), std::string::npos);
  // The DIS follows on the next receive command.
  reply = port_.command("AT+FRH=3", 10s);
  ASSERT_NE(reply.find("CONNECT"), std::string::npos) << escapeBytes(reply);
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 10s, &frames)) << escapeBytes(frames);
  EXPECT_NE(frames.find("\xFF\x13\x80", 0, 3), std::string::npos) << escapeBytes(frames);
  EXPECT_NE(port_.command("ATH0", 3s).find("OK"), std::string::npos);
  EXPECT_GE(line_->waitFor("[frame", Source::Modem, 1s), 0);
  EXPECT_GE(line_->waitFor("hang up", Source::Line, 1s), 0);
}

TEST_F(VirtualLineTest, IncomingCallRingsAndIsAnswered) {
  startLine();
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  line_->incomingCall({.rings = 5, .ringIntervalMs = 500});
  std::string got;
  ASSERT_TRUE(port_.expect("\r\nRING\r\n", 5s, &got)) << escapeBytes(got);
  ASSERT_TRUE(port_.expect("\r\nRING\r\n", 5s, &got)) << escapeBytes(got);
  std::string reply = port_.command("ATA", 15s);
  EXPECT_NE(reply.find("\r\nCONNECT\r\n"), std::string::npos) << escapeBytes(reply);
  EXPECT_GE(line_->waitFor("far fax starts as caller", Source::Line, 1s), 0);
  // Answering in class 1 leaves the modem sending HDLC: a final frame (DCN) ends it with OK.
  ASSERT_TRUE(port_.send(std::string("\xFF\x13\xFB\x10\x03", 5)));
  EXPECT_TRUE(port_.expect("\r\nOK\r\n", 10s, &got)) << escapeBytes(got);
  EXPECT_NE(port_.command("ATH0", 5s).find("OK"), std::string::npos);
}

TEST_F(VirtualLineTest, AutoAnswerAfterTheSetRingCount) {
  startLine();
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  ASSERT_NE(port_.command("ATS0=2", 3s).find("OK"), std::string::npos);
  line_->incomingCall({.rings = 5, .ringIntervalMs = 300});
  std::string got;
  ASSERT_TRUE(port_.expect("\r\nCONNECT\r\n", 15s, &got)) << escapeBytes(got);
  size_t rings = 0;
  for (size_t at = got.find("RING"); at != std::string::npos; at = got.find("RING", at + 1)) ++rings;
  EXPECT_EQ(rings, 2u) << escapeBytes(got);
}

TEST_F(VirtualLineTest, UnansweredIncomingCallGivesUp) {
  startLine();
  line_->incomingCall({.rings = 2, .ringIntervalMs = 200, .giveUpAfterMs = 200});
  EXPECT_GE(line_->waitFor("caller gives up", Source::Line, 5s), 0);
  EXPECT_NE(port_.command("AT", 3s).find("OK"), std::string::npos);
}

// The emulator's transmit buffer fills during a data phase: XOFF and later XON reach the port as
// bytes (a port with IXON acts on them itself; see the scripted modem's test), the data is taken
// as the modem has room, and DLE ETX ends it with OK.
TEST_F(VirtualLineTest, FlowControlReachesThePortAsXonXoff) {
  VirtualFaxLineOptions o;
  o.dialDelayMs = 100;
  startLine(o);
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  ASSERT_NE(port_.command("ATD1", 15s).find("CONNECT"), std::string::npos);
  std::string frame;
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 10s, &frame)) << escapeBytes(frame);
  std::string reply = port_.command("AT+FTM=146", 5s);
  ASSERT_NE(reply.find("CONNECT"), std::string::npos) << escapeBytes(reply);

  // 6000 bytes fit the kernel's buffers at once; the modem takes them as it has room.
  ASSERT_TRUE(port_.send(std::string(6000, '\x01')));
  std::string got;
  ASSERT_TRUE(port_.expect("\x13", 10s, &got)) << escapeBytes(got);
  ASSERT_TRUE(port_.expect("\x11", 10s, &got)) << escapeBytes(got);
  ASSERT_TRUE(port_.send("\x10\x03"));
  EXPECT_TRUE(port_.expect("\r\nOK\r\n", 20s, &got)) << escapeBytes(got);
  int xoff = line_->waitFor("XOFF", Source::Line, 1s);
  int xon = line_->waitFor("XON", Source::Line, 1s);
  EXPECT_GE(xoff, 0);
  EXPECT_GT(xon, xoff);
  // Every byte offered reached the modem: the data blocks in the dialogue add up to 6002.
  size_t total = 0;
  for (const auto& e : line_->dialogue()) {
    if (e.source != Source::Dte || e.text.rfind("[data ", 0) != 0) continue;
    total += std::stoul(e.text.substr(6));
  }
  EXPECT_EQ(total, 6002u);
}

// A line that stops taking bytes: the port's writes fill the kernel's buffers and then fail with
// EAGAIN; once it reads again, the backlog reaches the modem and commands are answered.
TEST_F(VirtualLineTest, StoppedReadingHoldsTheWriterUntilResumed) {
  startLine();
  ASSERT_NE(port_.command("AT", 3s).find("OK"), std::string::npos);
  line_->setReading(false);  // the line may still take one read in flight; then it stops
  std::string filler(1024, ' ');
  bool blocked = false;
  for (int i = 0; i < 1000 && !blocked; ++i) {
    ssize_t n = ::write(port_.fd(), filler.data(), filler.size());
    if (n < 0 && errno == EAGAIN) blocked = true;
  }
  EXPECT_TRUE(blocked);
  line_->setReading(true);
  std::string reply = port_.command("ATI3", 10s);  // an unknown command after the blanks
  EXPECT_NE(reply.find("\r\n"), std::string::npos) << escapeBytes(reply);
  EXPECT_NE(port_.command("AT", 5s).find("OK"), std::string::npos);
}

// The far modem calls: the modem under test rings and answers.
TEST_F(VirtualLineTest, FarModemCallsIn) {
  VirtualFaxLineOptions o;
  o.farEnd = FarEnd::Modem;
  o.dialDelayMs = 100;
  o.farModemRingIntervalMs = 400;
  startLine(o);
  HandPort far;
  ASSERT_TRUE(far.open(line_->secondPtyPath()));
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  ASSERT_NE(far.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  ASSERT_TRUE(far.send("ATD7\r"));
  std::string got;
  ASSERT_TRUE(port_.expect("\r\nRING\r\n", 5s, &got)) << escapeBytes(got);
  std::string reply = port_.command("ATA", 10s);
  ASSERT_NE(reply.find("CONNECT"), std::string::npos) << escapeBytes(reply);
  ASSERT_TRUE(port_.send(std::string("\xFF\x13\xFB\x10\x03", 5)));
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 10s, &got)) << escapeBytes(got);
  ASSERT_TRUE(far.expect("\r\nOK\r\n", 15s, &got)) << escapeBytes(got);
  EXPECT_NE(got.find("\xFF\x13\xFB", 0, 3), std::string::npos) << escapeBytes(got);
  EXPECT_GE(line_->waitFor("dial 7 -> CONNECT", Source::Line, 1s), 0);
}

// Two emulated modems on two ptys: dialling one rings the other; once answered, a frame sent by
// the answering side arrives at the caller.
TEST_F(VirtualLineTest, TwoModemsCallEachOther) {
  VirtualFaxLineOptions o;
  o.farEnd = FarEnd::Modem;
  o.dialDelayMs = 100;
  o.farModemRingIntervalMs = 500;
  startLine(o);
  HandPort far;
  ASSERT_TRUE(far.open(line_->secondPtyPath()));
  ASSERT_NE(port_.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  ASSERT_NE(far.command("AT+FCLASS=1", 3s).find("OK"), std::string::npos);
  ASSERT_TRUE(port_.send("ATD42\r"));
  std::string got;
  ASSERT_TRUE(far.expect("\r\nRING\r\n", 5s, &got)) << escapeBytes(got);
  // The answering modem transmits (AT+FTH=3 implied by ATA in class 1).
  std::string reply = far.command("ATA", 10s);
  ASSERT_NE(reply.find("CONNECT"), std::string::npos) << escapeBytes(reply);
  ASSERT_TRUE(
      far.send(std::string("\xFF\x13\x40"
                           "4321                \x10\x03",
                           25)));
  ASSERT_TRUE(far.expect("\r\nOK\r\n", 10s, &got)) << escapeBytes(got);
  std::string frames;
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 15s, &frames)) << escapeBytes(frames);
  size_t csi = frames.find("\xFF\x13\x40", 0, 3);
  ASSERT_NE(csi, std::string::npos) << escapeBytes(frames);
  EXPECT_EQ(frames.substr(csi + 3, 4), "4321");
  EXPECT_NE(port_.command("ATH0", 5s).find("OK"), std::string::npos);
  EXPECT_GE(line_->waitFor("far modem hung up", Source::Line, 2s), 0);
}

// The whole path in real time: a Class 1 send over the pty (XON/XOFF handled by the tty itself
// during the page)
// reaches spandsp's fax terminal, which writes a TIFF that libtiff decodes to the pixels sent.
TEST_F(VirtualLineTest, WholeClassOneSendOverThePty) {
  char tmpl[] = "/tmp/tarvix_vline_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const int rows = 60;
  std::string error;
  ASSERT_TRUE(writeTestFaxTiff(dir + "/send.tif", 1, false, rows, &error)) << error;
  VirtualFaxLineOptions o;
  o.dialDelayMs = 100;
  o.fax.ident = "FAR 0100";
  o.fax.receiveTiff = dir + "/received.tif";
  o.logFile = dir + "/dialogue.log";
  startLine(o);
  PtyDteLink link(port_);
  Class1SendResult r = sendFaxClass1(link, "0100", dir + "/send.tif", "NEAR 0200");
  ASSERT_TRUE(r.ok) << r.failedStep;
  EXPECT_EQ(r.remoteCsi, "FAR 0100");
  ASSERT_TRUE(line_->waitForFarFinished(10s));
  FarFaxResult far = line_->farResult();
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesReceived, 1);
  EXPECT_EQ(far.remoteIdent, "NEAR 0200");
  std::vector<FaxBitmap> pages;
  ASSERT_TRUE(readFaxTiff(far.receivedTiff, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(comparePage(pages[0], 0, rows), 0);
  // The log file holds the same dialogue.
  FILE* f = std::fopen(o.logFile.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  EXPECT_NE(text.find("DTE> AT+FTM=96"), std::string::npos);
  EXPECT_NE(text.find("far fax done: 0"), std::string::npos);
  std::string cmd = "rm -rf '" + dir + "'";
  [[maybe_unused]] int rc = std::system(cmd.c_str());
}

}  // namespace
}  // namespace tarvix::testtools
