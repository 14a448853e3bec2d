// brel stopped (SIGTERM, as at logout or File, Exit) at one exact instant of a call, over the
// virtual fax line's pty with spandsp's fax terminal as the far machine at 4800 bit/s. The
// instant is taken on the modem's side: when the modem under test reaches it, the line sends
// the stop as soon as what the modem said up to there is on brel's side, and keeps its next
// words back until brel writes again (or 3 s, a modem slow to answer), so the stop always
// finds brel waiting for them:
//
//   the CONNECT of a page's AT+FTM and of a frame's AT+FTH=3 (the modem is then in a data
//   phase that only DLE ETX ends: ATH0 would be data), the training of a receive (AT+FRM after
//   the far machine's DCS: the receive must be ended before any command), and the far
//   machine's MCF of the first of two pages (the modem's OK after the frame is still to come).
//
// Each time the call is hung up by a whole ATH0 that the modem carries out and answers OK,
// within seconds of the stop; no command after the stop loses its start to a pending receive;
// before brel ends the call is logged once (as aborted) and left in no queue; the pages done
// are those the far machine confirmed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "faxengine/engine_test_util.h"
#include "faximage/pcxio.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"
#include "support/hang_up_dialogue.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::AnswerHold;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kPages = 2;
constexpr int kRows = 40;  // a page of a few seconds at 4800 bit/s

struct Case {
  const char* name;
  bool receive;  // the far machine calls and sends; else brel sends it the two pages
  const char* needle;
  DialogueEntry::Source source;
  int occurrence;
  int pagesDone;  // pages the far machine confirmed before the stop
  const char* why;
};

const Case kCases[] = {
    {"AtThePagesConnect", false, "AT+FTM=48", DialogueEntry::Source::Dte, 2, 0,
     "the first page's AT+FTM (the first is the training's): its CONNECT opens page data"},
    {"AtTheFramesConnect", false, "AT+FTH=3", DialogueEntry::Source::Dte, 1, 0,
     "the AT+FTH=3 before our TSI and DCS: its CONNECT opens an HDLC transmission"},
    {"DuringTheReceivesTraining", true, "AT+FRM=48", DialogueEntry::Source::Dte, 1, 0,
     "the AT+FRM for the training check after the far machine's DCS"},
    {"AtTheFirstPagesMcf", false, " FF 13 8C", DialogueEntry::Source::Modem, 1, 1,
     "the far machine's MCF for page 1 of 2 came; the modem's OK after it is still to come"},
};

class BrelStopAtAnInstantTest : public BrelLineTest, public ::testing::WithParamInterface<Case> {
 protected:
  static size_t QueuedJobs() {
    size_t n = 0;
    for (const char* path : {g_Paths.SendNowQueue, g_Paths.FutureSendQueue}) n += LiveEvents(path).size();
    return n;
  }
};

}  // namespace

TEST_P(BrelStopAtAnInstantTest, TheCallIsHungUpAndLoggedOnceWithThePagesConfirmed) {
  const Case c = GetParam();
  VirtualFaxLineOptions o;
  o.fax.modems = testtools::kFarV27ter;  // 4800 bit/s
  const std::string farSends = dir_.Sub("far-sends.tif");
  if (c.receive) {
    std::string error;
    ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, 1, true, kRows, &error)) << error;
    o.fax.sendTiff = farSends;
  }
  StartLine(o);
  if (!c.receive) {
    RegWriteInt(kSectionConfigure, "Modem1Usage", 1);  // send only: no call is answered
    const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
    ASSERT_TRUE(enginetest::MakePatternDcx(fax, kPages, kRows));
    ASSERT_EQ(DropModemJob(fax, "5550100", kPages), 1);
  }
  ASSERT_TRUE(brel_.Start());
  AnswerHold hold;
  hold.needle = c.needle;
  hold.source = c.source;
  hold.occurrence = c.occurrence;
  hold.onReached = [pid = brel_.pid()] { kill(pid, SIGTERM); };
  line_->holdAnswer(hold);
  if (c.receive) {
    // brel waits for calls once the modem is set for receiving.
    ASSERT_TRUE(WaitUntil([this] { return LineQuiet(); }, 120s));
    RingIn();
  }

  const int stopped = line_->waitFor("modem's next words held back", DialogueEntry::Source::Line, 180s);
  ASSERT_GE(stopped, 0) << "the call never reached the instant: " << c.why;
  EXPECT_EQ(brel_.WaitExit(), 0) << "brel exits normally";

  const std::vector<DialogueEntry> d = line_->dialogue();
  const double stopMs = d[static_cast<size_t>(stopped)].ms;
  // Every command after the stop reached the modem whole (none lost its "A" to a pending
  // receive it ended), and the only ATH0 is one the modem carried out and answered OK.
  const testtools::HangUpSeen h = testtools::ReadHangUp(d, static_cast<size_t>(stopped));
  EXPECT_TRUE(h.mangled.empty()) << "a command lost its start: " << h.mangled[0];
  EXPECT_EQ(h.hangUps, 1) << "ATH0 went out more than once (or as page data)";
  ASSERT_LT(h.first, d.size()) << "no ATH0 after the stop";
  EXPECT_TRUE(h.whole) << "the ATH0 went out in command mode, whole: " << d[h.first].text;
  ASSERT_LT(h.answered, d.size()) << "the modem did not go on hook and answer OK to the ATH0";
  // The call ends in seconds, not when the port closes (a generous bound for a busy machine).
  const double endedAfterMs = d[h.answered].ms - stopMs;
  RecordProperty("hang_up_ms", static_cast<int>(endedAfterMs));
  EXPECT_LT(endedAfterMs, 10000) << "the hang-up took " << endedAfterMs << " ms";

  // Before brel ended, the call was logged once, as aborted, with the pages confirmed.
  const std::vector<FaxEvent> in = LiveEvents(g_Paths.InBoxLog);
  const std::vector<FaxEvent> out = LiveEvents(g_Paths.OutBoxLog);
  EXPECT_EQ(QueuedJobs() + static_cast<size_t>(CountDropFiles()), 0u) << "a job was left in the queue";
  EXPECT_FALSE(faximage::PathExists(std::string(g_Paths.QueueDir) + "/sending.q"))
      << "the hand-over file is left";
  if (c.receive) {
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(in.size(), 1u) << "the received call is in the InBox log once";
    EXPECT_EQ(in[0].State, 102);
    EXPECT_EQ(in[0].EventError, 1022);
    EXPECT_EQ(in[0].PagesTransferred, 0);
    return;
  }
  EXPECT_TRUE(in.empty());
  ASSERT_EQ(out.size(), 1u) << "the send is in the OutBox log once";
  EXPECT_EQ(out[0].State, 102) << "ended as an abort ends it";
  EXPECT_EQ(out[0].EventError, 2042);
  EXPECT_STREQ(out[0].Recipient, "Far");
  EXPECT_EQ(out[0].PagesTransferred, c.pagesDone) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Instants, BrelStopAtAnInstantTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
