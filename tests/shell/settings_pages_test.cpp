// The rules behind the Configure and fax settings windows: the modem's usage and request
// bits from the boxes, the list texts and their stored values, the dial-tone rule, the COM
// port devices, and the GetModem exchange against a stand-in setup program (a script that
// answers in GetModem.tmp as brelset does) and without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "setup/get_modem.h"
#include "shell/channel.h"
#include "shell/settings_pages.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Each case gives the three boxes and the usage, bits and request that must come out; exact is
// true only when neither box is ticked, and ok-to-send matters only for send only, where false
// leaves the request unset.
TEST(ModemUsage, FromTheBoxes) {
  struct Case {
    bool send, receive, okToSend;
    uint8_t usage, bits;
    bool exact, request;
    uint8_t cancel;
    const char* why;
  } cases[] = {
      {true, true, true, 3, 0x18, false, true, 0x40, "both: initialise for receive and send; a pending close goes"},
      {true, true, false, 3, 0x18, false, true, 0x40, "both, even without ok-to-send"},
      {true, false, true, 1, 0x50, false, true, 0, "send only: close, then initialise for send"},
      {true, false, false, 1, 0x50, false, false, 0, "send only without ok-to-send leaves the request alone"},
      {false, true, true, 2, 0x08, false, true, 0x40, "receive only: the port stays open for the rings"},
      {false, false, true, 0, 0x40, true, true, 0, "neither: the request becomes exactly close"},
  };
  for (const Case& c : cases) {
    ModemUsageChange u = ModemUsageFromBoxes(c.send, c.receive, c.okToSend);
    EXPECT_EQ(u.usage, c.usage) << c.why;
    EXPECT_EQ(u.bits, c.bits) << c.why;
    EXPECT_EQ(u.exact, c.exact) << c.why;
    EXPECT_EQ(u.request, c.request) << c.why;
    EXPECT_EQ(u.cancel, c.cancel) << c.why;
  }
  // With a usage alone, 2 reads ready and 1 reads not ready.
  EXPECT_STREQ(ReceiveButtonText(2), "Ready to &Receive Faxes");
  EXPECT_STREQ(ReceiveButtonText(1), "Not Ready to &Receive Faxes");
  // The button tells the truth: no port chosen, or the modem out of service, is not ready.
  struct ReadyCase {
    uint8_t usage;
    unsigned port;
    bool outOfService;
    bool ready;
  } readyCases[] = {{2, 1, false, true},  {3, 7, false, true},  {2, 0, false, false}, {3, 0, false, false},
               {3, 1, true, false},  {1, 1, false, false}, {0, 1, false, false}};
  for (const ReadyCase& c : readyCases) {
    EXPECT_EQ(ReceptionReady(c.usage, c.port, c.outOfService), c.ready) << int(c.usage) << " " << c.port;
    EXPECT_STREQ(ReceiveButtonText(c.usage, c.port, c.outOfService),
                 c.ready ? "Ready to &Receive Faxes" : "Not Ready to &Receive Faxes");
  }
}

TEST(FaxSettingsLists, TextsAndStoredValues) {
  const std::vector<std::string> redial = RedialCountTexts();
  const std::vector<std::string> wantRedial = {"0",  "1",  "2",  "3",  "4",   "5",       "10", "15",
                                               "20", "25", "50", "75", "100", "Infinite"};
  EXPECT_EQ(redial, wantRedial);
  // The list ends in Infinite, stored as 101; any stored value above 100 reads back as Infinite.
  EXPECT_EQ(RedialCountValue("Infinite"), 101u) << "infinite is stored as 101";
  EXPECT_EQ(RedialCountText(101), "Infinite") << "and shown again as Infinite";
  EXPECT_EQ(RedialCountText(150), "Infinite") << "anything above 100 is infinite";
  EXPECT_EQ(RedialCountValue("25"), 25u);

  const std::vector<std::string> pause = RedialPauseTexts();
  const std::vector<std::string> wantPause = {"0",   "3",   "6",   "9",   "12",  "15",   "30",   "45",   "60",
                                              "120", "180", "240", "300", "360", "420",  "480",  "540",  "600",
                                              "1200", "1800", "2400", "3000", "3600"};
  EXPECT_EQ(pause, wantPause);

  const std::vector<std::string> rings = RingCountTexts();
  // Rings run 1 to 25 at positions 0 to 24, and position 25 is Never, stored as 26.
  ASSERT_EQ(rings.size(), 26u);
  EXPECT_EQ(rings.front(), "1");
  EXPECT_EQ(rings[24], "25");
  EXPECT_EQ(rings.back(), "Never");
  EXPECT_EQ(RingCountValue("Never"), 26u) << "never is stored as 26";
  EXPECT_EQ(RingCountText(26), "Never");

  struct {
    unsigned line, port;
    int index;
  } speeds[] = {{1, 1, 0}, {1, 0, 1}, {0, 1, 2}, {0, 0, 3}};
  for (auto s : speeds) {
    EXPECT_EQ(SpeedListIndex(s.line, s.port), s.index);
    // Both outputs are seeded with 9 so the loop proves SpeedSwitches writes each of them; the
    // four line and port pairs map to indexes 0 to 3 and back.
    uint8_t l = 9, p = 9;
    SpeedSwitches(s.index, &l, &p);
    EXPECT_EQ(l, s.line);
    EXPECT_EQ(p, s.port);
  }
  // A pair outside the four falls to index 3, the last entry.
  EXPECT_EQ(SpeedListIndex(2, 1), 3) << "any other pair gives the last entry";
}

TEST(DialToneRule, OnTheSendInitString) {
  struct Case {
    const char* in;
    bool wait;
    const char* out;
    const char* why;
  } cases[] = {
      {"AT&F&C1&D2&K4S7=60", false, "AT&F&C1&D2&K4S7=60X3", "not waiting appends X3"},
      {"AT&F&C1&D2&K4S7=60X3", false, "AT&F&C1&D2&K4S7=60X3", "once only"},
      {"AT&F&C1&D2&K4S7=60X3", true, "AT&F&C1&D2&K4S7=60", "waiting removes it"},
      {"ATZX3X3", true, "ATZ", "every trailing pair while longer than 4"},
      {"ATX3", true, "ATX3", "4 characters or fewer are left alone"},
      {"ATZ", false, "ATZ", "short strings get nothing"},
  };
  // Trace of the fourth case: ATZX3X3 is 7 long, so X3 goes to give ATZX3; that is 5, still over
  // 4, so X3 goes again to give ATZ.
  for (const Case& c : cases) EXPECT_EQ(DialToneRule(c.in, c.wait), c.out) << c.why;
  // Model 6 (Generic Universal &K4) without waiting for the dial tone.
  EXPECT_EQ(ModelInitString(6, false), "AT&F&C1&D2&K4S7=60X3");
  // Toggling twice restores the first string.
  const std::string first = ModelInitString(6, false);
  // Removing X3 and adding it back yields the string first built, so toggling the dial-tone box
  // does not drift.
  EXPECT_EQ(DialToneRule(DialToneRule(first, true), false), first);
}

class SettingsPagesStoreTest : public TempStoreTest {};

TEST_F(SettingsPagesStoreTest, ComPortsShowTheirDevice) {
  RegWriteString("Ports", "COM3", "/dev/pts/7");
  // A Ports value for the COM name overrides the device; without one COM n maps to /dev/ttyS with
  // n minus 1, so COM1 is ttyS0 and COM255 ttyS254.
  EXPECT_EQ(ComPortDevicePath(3), "/dev/pts/7");
  EXPECT_EQ(ComPortDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(ComPortDevicePath(255), "/dev/ttyS254");
  // The list text is the COM name, four spaces, then the device.
  EXPECT_EQ(ComPortListText(3), "COM3    /dev/pts/7");
  EXPECT_EQ(kMaxComPort, 255u) << "the setting is one byte";
}

// The hooks of one exchange, recording the order they ran in.
struct Trace {
  // Step names in the order the exchange called the hooks.
  std::vector<std::string> steps;
  // Returned by the stop hook; false stands for the user refusing to stop the modem.
  bool allowStop = true;
  // The lambdas capture this, so the Trace must outlive every use of the hooks it returns.
  GetModemExchangeHooks Hooks() {
    GetModemExchangeHooks h;
    h.stopModem = [this] {
      steps.push_back("stop");
      return allowStop;
    };
    h.restartModem = [this] { steps.push_back("restart"); };
    h.hideOwner = [this] { steps.push_back("hide"); };
    h.showOwner = [this] { steps.push_back("show"); };
    h.notStarted = [this](const std::string& p) { steps.push_back("not-started " + p); };
    return h;
  }
};

// A stand-in for brelset: in its current folder it reads GetModem.tmp, checks the word and
// the question, and answers (kind 1: model 6, Xon/Xoff, its string; kind 2: port 4).
std::string WriteStandIn(const std::string& dir, const char* answer_result = "1") {
  // The script checks it was started with the single argument GetModem, reads GetModem.tmp from
  // its current folder, so the exchange must run it in ex.folder, asserts the record is 228 bytes,
  // fills in an answer and writes the file back.
  const std::string path = dir + "/brelset";
  std::ofstream(path) << "#!/usr/bin/python3\n"
                         "import struct, sys\n"
                         "assert sys.argv[1:] == ['GetModem'], sys.argv\n"
                         "b = bytearray(open('GetModem.tmp', 'rb').read())\n"
                         "assert len(b) == 228\n"
                         "kind, = struct.unpack_from('<i', b, 0)\n"
                         "if kind == 2:\n"
                         "    b[8] = 4\n"
                         "else:\n"
                         "    assert b[8] == 2, 'the port to probe'\n"
                         "    struct.pack_into('<h', b, 10, 6)\n"
                         "    struct.pack_into('<i', b, 12, 2)\n"
                         "    struct.pack_into('<h', b, 16, 0)\n"
                         "    s = b'AT&F&C1&D2&K4S7=60'\n"
                         "    b[99:99 + 129] = s + bytes(129 - len(s))\n"
                         "struct.pack_into('<i', b, 4, "
                      << answer_result
                      << ")\n"
                         "open('GetModem.tmp', 'wb').write(b)\n";
  // The file is made executable so it can be started directly through its python3 line.
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(SettingsPagesStoreTest, GetModemExchangeTakesTheAnswerOfTheSetupProgram) {
  const std::string folder = MakeProgramFolder();
  GetModemExchange ex;
  ex.kind = kGetModemKindInitString;
  ex.comPort = 2;
  ex.folder = folder;
  ex.program = WriteStandIn(dir_.path());
  Trace trace;
  GetModemRecord answer;
  ASSERT_EQ(RunGetModemExchange(ex, trace.Hooks(), &answer), GetModemOutcomeKind::kAnswered);
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.modemNameIdx, 6);
  EXPECT_EQ(answer.flowControl, 2);
  EXPECT_EQ(answer.InitStringText(), "AT&F&C1&D2&K4S7=60");
  // The modem is stopped first, the owner window is hidden while the program runs and shown again,
  // and the modem is restarted last.
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"stop", "hide", "show", "restart"}));

  ex.kind = kGetModemKindPort;
  ex.comPort = 0;
  ASSERT_EQ(RunGetModemExchange(ex, trace.Hooks(), &answer), GetModemOutcomeKind::kAnswered);
  EXPECT_EQ(answer.comPort, 4);
}

TEST_F(SettingsPagesStoreTest, GetModemExchangeFailuresChangeNothingAndRestartTheModem) {
  const std::string folder = MakeProgramFolder();
  GetModemExchange ex;
  ex.kind = kGetModemKindPort;
  ex.folder = folder;
  GetModemRecord answer;
  // 77 is a marker: any failing exchange must leave the caller's record as it was.
  answer.comPort = 77;

  // No setup program: told through the hook, the owner shown again, the modem restarted.
  ex.program = dir_.Sub("no-such-brelset");
  Trace missing;
  EXPECT_EQ(RunGetModemExchange(ex, missing.Hooks(), &answer), GetModemOutcomeKind::kNotStarted);
  EXPECT_EQ(missing.steps,
            (std::vector<std::string>{"stop", "hide", "show", "not-started " + dir_.Sub("no-such-brelset"), "restart"}));
  EXPECT_EQ(answer.comPort, 77) << "the answer is untouched";

  // The user declines the stop question: nothing runs, nothing restarts.
  Trace declined;
  declined.allowStop = false;
  EXPECT_EQ(RunGetModemExchange(ex, declined.Hooks(), &answer), GetModemOutcomeKind::kCancelled);
  // A refused stop ends the exchange at once, with no hide, run or restart.
  EXPECT_EQ(declined.steps, (std::vector<std::string>{"stop"}));

  // A setup program that answers without confirming.
  ex.program = WriteStandIn(dir_.path(), "0");
  Trace unconfirmed;
  EXPECT_EQ(RunGetModemExchange(ex, unconfirmed.Hooks(), &answer), GetModemOutcomeKind::kNoAnswer);
  EXPECT_EQ(answer.comPort, 77);

  // GetModem.tmp cannot be created: the modem is restarted and nothing is shown or hidden.
  ex.folder = dir_.Sub("missing-folder");
  Trace noFile;
  // The program from the last step is still set, but with no folder GetModem.tmp cannot be
  // written, so the owner is never hidden and the modem is restarted.
  EXPECT_EQ(RunGetModemExchange(ex, noFile.Hooks(), &answer), GetModemOutcomeKind::kNoFile);
  EXPECT_EQ(noFile.steps, (std::vector<std::string>{"stop", "restart"}));
}

}  // namespace
