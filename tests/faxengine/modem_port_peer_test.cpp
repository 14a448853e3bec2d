// Opening the port of Modem1: the bounded tries and the open-failure choice.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "faxengine/modem_support.h"

using namespace tarvix;

namespace {

using namespace modemtest;

// Counts whole-line equality, not substring matches.
int Count(const std::vector<std::string>& lines, const std::string& what) {
  int n = 0;
  for (const auto& l : lines) n += l == what;
  return n;
}

// One way the open fails. code is the system error number expected in the log line and the
// message, and text is expected right after the message header.
struct OpenCase {
  const char* name;
  bool regularFile;  // a file that exists but is no serial device
  unsigned long code;
  const char* text;
};

class OpenFailure : public ModemStoreTest, public ::testing::WithParamInterface<OpenCase> {};

// The script answers the first choice with Fixed and the second with Run Without. The open should
// therefore try four times, ask, try four more times, ask again, and return 0 with the port still
// closed.
TEST_P(OpenFailure, FourTriesThenTheChoiceAndIFixedTriesAgain) {
  const OpenCase& c = GetParam();
  // The missing device is expected to give code 2. The regular-file case creates a file in a fresh
  // temporary directory, which opens but is no terminal and is expected to give code 1.
  std::string path = "/dev/tarvix-no-such-port";
  char dir[] = "/tmp/openfailXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  if (c.regularFile) {
    path = std::string(dir) + "/ttyFAKE";
    // The temporary ofstream is flushed and closed at the end of this statement, so the file
    // exists before Modem1 is pointed at it.
    std::ofstream(path) << "x";
  }
  PointModem1At(path);
  ChoiceScript::Install({kChoiceFixed, kChoiceRunWithout});
  // The feeder collects modem log lines during the open and is stopped before the lines are
  // inspected.
  LogFeeder log;
  EXPECT_EQ(OpenModem1Port(), 0);
  log.Stop();
  EXPECT_FALSE(g_Modem1Port.IsOpen());

  auto lines = log.Lines();
  char created[64];
  // The expected failure line carries the case's code; it should appear once per choice shown,
  // hence two.
  std::snprintf(created, sizeof created, "CreateFile COM1 GetLastError[%lu]", c.code);
  EXPECT_EQ(Count(lines, "Modem1 Open COM1"), 8);  // four tries, I Fixed, four more
  EXPECT_EQ(Count(lines, created), 2);
  ASSERT_EQ(ChoiceScript::titles.size(), 2u);
  EXPECT_EQ(ChoiceScript::titles[0],
            "Tarvix for Windows Fax Driver Modem1 - Open COM-Port<1> on Modem1 Error");
  char head[256];
  std::snprintf(
      head, sizeof head,
      "While Tarvix for Windows was trying to open Modem1 on <COM1> an error occurred as follows:\r\n"
      "Windows Open Modem function returned:\r\nError Code %lu:\r\n",
      c.code);
  // rfind at position 0 is a starts-with test: the message must begin with the header followed by
  // the case's text.
  EXPECT_EQ(ChoiceScript::texts[0].rfind(std::string(head) + c.text, 0), 0u) << ChoiceScript::texts[0];
  EXPECT_NE(
      ChoiceScript::texts[0].find("\r\nI want to:\r\n<Configure>: Put Modem1 [Out of Service] and bring up "
                                  "the [Modem1 Configure] dialog box so I can check the Modem1 "
                                  "configurations and the [COM-Port] combo box."),
      std::string::npos);
  // The whole message must fit below kModemErrorTextSize.
  EXPECT_LT(ChoiceScript::texts[0].size(), kModemErrorTextSize);
  // The choice's order: all four tries come before it.
  size_t firstCreate = 0;
  while (firstCreate < lines.size() && lines[firstCreate] != created) ++firstCreate;
  // Only the open lines before the first failure line are counted, so all four tries must be
  // logged before the first failure is reported.
  EXPECT_EQ(Count(std::vector<std::string>(lines.begin(), lines.begin() + firstCreate), "Modem1 Open COM1"),
            4);
  // For the missing-device case this remove targets a path that does not exist, and its result is
  // ignored. rmdir then removes the temporary directory.
  std::remove(path.c_str());
  ::rmdir(dir);
}

// The lambda gives each instance its case name as the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Modem1, OpenFailure,
    ::testing::Values(
        OpenCase{"missing", false, 2,
                 "The system cannot find the UART(COM-Port) specified:\r\nIn other words, there is "
                 "probably no modem on this COM-Port."},
        OpenCase{"notATerminal", true, 1, "Unspecified Modem1 Error."}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenModem1PortTest : public ModemStoreTest {};

// A Configure answer ends the open after one choice, returns 0, and posts the configure request
// once.
TEST_F(OpenModem1PortTest, ConfigureAsksForTheConfigureDialog) {
  PointModem1At("/dev/tarvix-no-such-port");
  ChoiceScript::Install({kChoiceConfigure});
  EXPECT_EQ(OpenModem1Port(), 0);
  EXPECT_EQ(ChoiceScript::titles.size(), 1u);
  EXPECT_EQ(ChoiceScript::configurePosts, 1);
}

// With the UI hooks emptied, the choice falls back to Run Without without any window, and the open
// still returns 0.
TEST_F(OpenModem1PortTest, NoWindowToAskMeansRunWithout) {
  PointModem1At("/dev/tarvix-no-such-port");
  SetModemUiHooks({});
  EXPECT_EQ(AskModemErrorChoice("t", "x"), kChoiceRunWithout);
  EXPECT_EQ(OpenModem1Port(), 0);
}

// Port number 0 means no port is chosen. The open returns 0 at once, shows no choice and writes no
// log text. It clears kReqInitSend from the request flags while kReqJob stays set.
TEST_F(OpenModem1PortTest, NoPortChosenReturnsAtOnceWithoutAMessage) {
  g_Settings.Modem1ComPort = 0;
  ModemRequestFlags = kReqInitSend | kReqJob;
  ChoiceScript::Install({kChoiceFixed});
  LogFeeder log;
  EXPECT_EQ(OpenModem1Port(), 0);
  log.Stop();
  EXPECT_TRUE(ChoiceScript::titles.empty());
  EXPECT_EQ(ModemRequestFlags.load(), kReqJob);
  EXPECT_EQ(log.Text(), "");
}

// The slave end is closed right after openpty, and Modem1 is pointed at its name, so the port
// opens the slave itself while master_ stays as the test's far end. SetUp requires the open to
// return 1.
class PtyPort : public ModemStoreTest {
 protected:
  int master_ = -1;
  void SetUp() override {
    ModemStoreTest::SetUp();
    int slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    PointModem1At(name);
    ChoiceScript::Install({kChoiceRunWithout});
    ASSERT_EQ(OpenModem1Port(), 1);
  }
  void TearDown() override {
    CloseModemPort();
    ::close(master_);
    ModemStoreTest::TearDown();
  }
  termios Line() {
    termios t{};
    EXPECT_EQ(::tcgetattr(g_Modem1Port.Fd(), &t), 0);
    return t;
  }
  // Bytes written to the master arrive as input on Modem1's port; a short write fails the test.
  void Far(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }
};

// Mode 1 is expected to give 2400 without flow control. Modes 2 to 4 give 19200, or 38400 with
// g_Use38400, and RTS/CTS. With flowControl 2, mode 3 adds IXON and mode 4 adds IXOFF. Every mode
// must leave the line raw, with 8 bits and neither ICANON nor ECHO.
TEST_F(PtyPort, FourModesSetSpeedAndFlowControl) {
  struct Case {
    int mode;
    uint16_t flow;
    int use38400;
    speed_t speed;
    bool crtscts, ixon, ixoff;
  } cases[] = {
      {1, 2, 0, B2400, false, false, false}, {2, 2, 0, B19200, true, false, false},
      {2, 2, 1, B38400, true, false, false}, {3, 2, 0, B19200, true, true, false},
      {4, 2, 0, B19200, true, false, true},  {1, 1, 0, B2400, false, false, false},
  };
  for (const Case& c : cases) {
    g_ModemWork.flowControl = c.flow;
    g_Use38400 = c.use38400;
    SetModemPortMode(c.mode);
    termios t = Line();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.mode;
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts) << c.mode;
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon) << c.mode;
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.ixoff) << c.mode;
    EXPECT_EQ(t.c_cflag & CSIZE, unsigned(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  }
  // With RTS/CTS flow, modes 3 and 4 leave the line as it is.
  g_ModemWork.flowControl = 1;
  // After mode 2 with flowControl 1, modes 3 and 4 must add neither IXON nor IXOFF, and the speed
  // must stay at 19200.
  SetModemPortMode(2);
  SetModemPortMode(3);
  SetModemPortMode(4);
  termios t = Line();
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
}

// The page is read one byte per call through g_ModemByteWindow[0]. Every call returns 1 except at
// index 5, the first byte of the EOL run, which returns 2. So the mark is reported as the run
// begins, and the bytes, including the DLE pair and DLE ETX, still come out unchanged.
TEST_F(PtyPort, PageReaderFindsTheEndOfPageMark) {
  SetModemPortMode(4);
  // Coded lines, then four EOLs least significant bit first, then the end of data.
  std::string page("\x12\x34\x10\x10\x56\x00\x08\x80\x00\x08\x80\x10\x03", 13);
  Far(page);
  std::vector<int> results;
  std::string bytes;
  for (size_t i = 0; i < page.size(); ++i) {
    int r = ReadModemBytes(2000, 0);
    ASSERT_NE(r, 0) << i;
    results.push_back(r);
    bytes += static_cast<char>(g_ModemByteWindow[0]);
  }
  EXPECT_EQ(bytes, page);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i == 5 ? 2 : 1) << i;
  // Nothing more: the reader gives up after its time.
  EXPECT_EQ(ReadModemBytes(50, 0), 0);
  // An abort or a lost link ends it at once.
  Far("\x01\x02");
  // The two bytes written just before are still pending, yet state 102 makes the read return 0.
  // Each condition is cleared before the next one is tested.
  SetSessionState(102);
  EXPECT_EQ(ReadModemBytes(2000, 0), 0);
  SetSessionState(0);
  g_LinkLost = 1;
  EXPECT_EQ(ReadModemBytes(2000, 0), 0);
  g_LinkLost = 0;
}

// PurgeModemInput discards the pending answer and sets the last result to kLastPurged. The
// following zero-second read therefore finds nothing and returns kResError.
TEST_F(PtyPort, PurgesEmptyBothDirections) {
  Far("stale answer\r\n");
  // Waiting until the port is readable makes sure the text has arrived before the purge; otherwise
  // it could arrive afterwards and be read.
  ASSERT_TRUE(g_Modem1Port.WaitReadable(2000));
  PurgeModemInput();
  EXPECT_EQ(g_LastModemResult.load(), kLastPurged);
  EXPECT_EQ(ReadModemResponse(20, 0), kResError);
  g_PageOutCount = 100;
  // Purging output is expected to reset the page output count from 100 to 0.
  PurgeModemOutput();
  EXPECT_EQ(g_PageOutCount, 0u);
}

// Each errno maps to a numeric code and a message that starts with the given text; ENOTTY gets the
// generic code 1.
TEST(OpenErrors, ErrnoMapsToTheSystemCodeAndText) {
  struct Case {
    int err;
    unsigned long code;
    const char* start;
  } cases[] = {
      {ENOENT, 2, "The system cannot find the UART"},
      {EMFILE, 4, "Too many things open."},
      {EACCES, 5, "Access is denied:\r\nThe Modem1 Port may already be open"},
      {ENOMEM, 8, "Not enough memory is available to process this command."},
      {EINVAL, 12, "The access code is invalid."},
      {EIO, 21, "The device is not ready."},
      {EBUSY, 32, "Sharing Violation:\r\nThe COM-Port/Modem is being reserved"},
      {ENOTTY, 1, "Unspecified Modem1 Error."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenErrorCode(c.err), c.code) << c.err;
    EXPECT_EQ(std::string(OpenErrorText(c.err)).rfind(c.start, 0), 0u) << c.err;
  }
}

}  // namespace
