// The hang-up after an abort in the middle of a page: the modem ends the data phase,
// the channel hangs up with the steps of the reset sequence, and stops as soon as the
// modem has answered the hang-up (OK or NO CARRIER) - no further ATH0 a second apart.
//
// An abort raised as a transmit command or the training's receive is written: the modem's
// answer (CONNECT) is there as the engine honours the abort. The engine takes what the modem
// has already said, the hang-up what is still owed (the CONNECT after a frame); it ends the
// data phase (or the receive), and its one ATH0 reaches the modem whole and is answered OK.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faxengine/class1_test_base.h"
#include "support/hang_up_dialogue.h"
#include "support/temp_store.h"

using namespace class1test;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::HangUpSeen;
using tarvix::testtools::ReadHangUp;

namespace {

class Class1AbortHangUpTest : public Class1LineTest {};

TEST_F(Class1AbortHangUpTest, TheHangUpEndsOnTheModemsAnswer) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 2, 2200));
  EngineLine el(Options());
  ASSERT_EQ(InitModem1(), 1);
  int blocks = 0;
  el.port().SetWriteFilter([&blocks](std::string& b) {
    if (b.size() >= 4000 && ++blocks == 2) SessionAbortRequest = 1;
  });
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  SessionAbortRequest = 0;
  el.port().SetWriteFilter(nullptr);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, Snd_WasAborted);
  // The DTE's hang-up commands after the page data, each with the modem's next answer.
  const std::vector<DialogueEntry> d = el.line().dialogue();
  int hangUps = 0;
  bool answeredBeforeLast = false;
  auto isHangUp = [&d](size_t i) {
    const std::string& t = d[i].text;  // "ATH0", or "+++ATH0" when the escape went just before
    return d[i].source == DialogueEntry::Source::Dte && t.size() >= 4 && t.compare(t.size() - 4, 4, "ATH0") == 0;
  };
  for (size_t i = 0; i < d.size(); ++i) {
    if (!isHangUp(i)) continue;
    ++hangUps;
    for (size_t j = i + 1; j < d.size(); ++j) {
      if (isHangUp(j)) {
        // Another ATH0 follows this one: its answer must not have been OK or NO CARRIER.
        for (size_t k = i + 1; k < j; ++k)
          if (d[k].source == DialogueEntry::Source::Modem && (d[k].text == "OK" || d[k].text == "NO CARRIER"))
            answeredBeforeLast = true;
        break;
      }
    }
  }
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  EXPECT_GE(hangUps, 1);
  EXPECT_FALSE(answeredBeforeLast) << "an ATH0 was sent again after the modem had answered the hang-up";
  RecordProperty("hang_up_commands", hangUps);
}

}  // namespace

namespace {

struct AbortCase {
  const char* name;
  bool receive;         // the far machine calls and sends
  const char* command;  // the abort is raised as this command is written (queries not counted)
  int occurrence;
  const char* why;
};

const AbortCase kAbortCases[] = {
    {"AtThePagesTransmit", false, "AT+FTM=", 2,
     "the page's AT+FTM (the first is the training's): page data opens"},
    {"AtTheFramesTransmit", false, "AT+FTH=3", 1,
     "the AT+FTH=3 before TSI and DCS: an HDLC transmission opens"},
    {"AtTheTrainingsReceive", true, "AT+FRM=", 1,
     "the AT+FRM of the training check after the far machine's DCS"},
};

class Class1AbortAtCommandTest : public Class1LineTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(Class1AbortAtCommandTest, TheOwedAnswerIsTakenAndOneWholeAth0IsAnsweredOk) {
  const AbortCase& c = GetParam();
  VirtualFaxLineOptions o = Options();
  const std::string fax = dir_.Sub("send.dcx");
  if (c.receive) {
    std::string error;
    o.fax.sendTiff = dir_.Sub("far_send.tif");
    o.fax.receiveTiff.clear();
    ASSERT_TRUE(tarvix::testtools::writeTestFaxTiff(o.fax.sendTiff, 1, true, 200, &error)) << error;
  } else {
    ASSERT_TRUE(WriteTestDcx(fax, 2, 200));
  }
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1);
  int seen = 0;
  size_t abortAt = 0;
  el.port().SetWriteFilter([&](std::string& b) {
    if (b.rfind(c.command, 0) == 0 && b.find('?') == std::string::npos && ++seen == c.occurrence) {
      SessionAbortRequest = 1;
      abortAt = el.line().dialogue().size();
    }
  });
  CallResult r;
  if (c.receive) {
    el.line().incomingCall({.rings = 2, .ringIntervalMs = 1000});
    r = ReceiveCall(el.port());
  } else {
    r = SendCall(el.port(), SendJob(fax, true));
  }
  SessionAbortRequest = 0;
  el.port().SetWriteFilter(nullptr);
  el.line().advance(1000);
  const std::vector<DialogueEntry> d = el.line().dialogue();
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  ASSERT_EQ(seen, c.occurrence) << c.why;
  EXPECT_EQ(r.error, c.receive ? Rcv_WasAborted : Snd_WasAborted);
  // From the abort on: no command lost its start, and the only ATH0 is whole and answered OK
  // after the modem went on hook.
  const HangUpSeen h = ReadHangUp(d, abortAt);
  EXPECT_TRUE(h.mangled.empty()) << "a command lost its start: " << h.mangled[0];
  EXPECT_EQ(h.hangUps, 1) << "ATH0 went out more than once (or as data)";
  ASSERT_LT(h.first, d.size());
  EXPECT_TRUE(h.whole) << d[h.first].text;
  EXPECT_LT(h.answered, d.size()) << "the modem did not go on hook and answer OK to the ATH0";
  RecordProperty("hang_up_commands", h.hangUps);
}

INSTANTIATE_TEST_SUITE_P(Commands, Class1AbortAtCommandTest, ::testing::ValuesIn(kAbortCases),
                         [](const ::testing::TestParamInfo<AbortCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
