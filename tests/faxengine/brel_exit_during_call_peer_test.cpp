// brel ended while a modem send is on the line, over the virtual fax line's pty with spandsp's
// fax terminal as the far machine (at 4800 bit/s, so that a page lasts seconds):
//
//   closed (SIGTERM, as at logout or File, Exit) at the dial, in the middle of a page and
//   between two pages: the call is ended as the Event Monitor's Abort ends it (the modem is
//   hung up by the program's commands), and before brel exits the send is in the OutBox log
//   once, as aborted, and in no queue;
//
//   killed (SIGKILL) at the dial, in the middle of a page and after the far machine confirmed
//   the last page: the next start finds the send in the send-now queue once (with the retry
//   flag) and sends it; it ends in the OutBox log once, never lost and never queued twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/engine_test_util.h"
#include "faximage/pcxio.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kPages = 2;
constexpr int kRows = 150;  // a page of some fifteen seconds at 4800 bit/s

// Where in the call brel is ended.
enum class At {
  kDial,        // the dial command went out; the far machine has not answered yet
  kMidPage,     // page data of the first page is going out
  kAfterMcf,    // the far machine confirmed a page (the first, or with `last` the last one)
};

struct Case {
  const char* name;
  At at;
  bool last;  // kAfterMcf: the confirmation of the last page
  int signal;
};

class BrelExitDuringCallTest : public BrelLineTest, public ::testing::WithParamInterface<Case> {
 protected:
  void StartSlowLine() {
    VirtualFaxLineOptions o;
    o.fax.modems = testtools::kFarV27ter;  // 4800 bit/s
    o.dteDataIdleMs = 2000;
    StartLine(o);
  }

  // The dialogue index of the first entry at or after `from` of `source` containing `needle`.
  int WaitEntry(const std::string& needle, DialogueEntry::Source source, size_t from, std::chrono::seconds t) {
    return line_->waitFor(needle, source, t, from);
  }

  // Waits until brel reached the point; the index of the entry that marks it, or -1.
  int WaitForPoint(const Case& c) {
    const int dial = WaitEntry("ATD", DialogueEntry::Source::Dte, 0, 120s);
    if (dial < 0 || c.at == At::kDial) return dial;
    // The far machine's CFR: training accepted, the first page follows.
    const int cfr = WaitEntry(" FF 13 84", DialogueEntry::Source::Modem, static_cast<size_t>(dial), 60s);
    if (cfr < 0) return -1;
    if (c.at == At::kMidPage) {
      // Page data is going out: its first block, then a second later still the same page.
      const int data = WaitEntry("[data", DialogueEntry::Source::Dte, static_cast<size_t>(cfr), 30s);
      if (data >= 0) std::this_thread::sleep_for(1s);
      return data;
    }
    int mcf = cfr;
    for (int page = 0; page < (c.last ? kPages : 1); ++page) {
      mcf = WaitEntry(" FF 13 8C", DialogueEntry::Source::Modem, static_cast<size_t>(mcf) + 1, 90s);
      if (mcf < 0) return -1;
    }
    return mcf;
  }

  // Every trace of the send: live queue records, drop files, OutBox records.
  struct Traces {
    size_t queued = 0, drops = 0, logged = 0;
    std::vector<FaxEvent> queue, outbox;
  };
  static Traces Look() {
    Traces t;
    for (const char* path : {g_Paths.SendNowQueue, g_Paths.FutureSendQueue})
      for (const FaxEvent& e : LiveEvents(path)) t.queue.push_back(e);
    t.queued = t.queue.size();
    t.drops = static_cast<size_t>(CountDropFiles());
    t.outbox = LiveEvents(g_Paths.OutBoxLog);
    t.logged = t.outbox.size();
    return t;
  }
};

}  // namespace

TEST_P(BrelExitDuringCallTest, TheSendIsNeitherLostNorQueuedTwice) {
  const Case c = GetParam();
  StartSlowLine();
  RegWriteInt(kSectionConfigure, "Modem1Usage", 1);  // send only: no call is answered
  const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(fax, kPages, kRows));
  ASSERT_EQ(DropModemJob(fax, "5550100", kPages), 1);
  ASSERT_TRUE(brel_.Start());

  const int point = WaitForPoint(c);
  ASSERT_GE(point, 0) << "the call never reached the point";
  const size_t before = line_->dialogue().size();
  const auto signalled = std::chrono::steady_clock::now();
  if (getenv("PRINT_DIALOGUE")) std::fprintf(stderr, "signal %d at %.3f s\n", c.signal, LineNowMs() / 1000);

  if (c.signal == SIGTERM) {
    EXPECT_EQ(brel_.Stop(), 0) << "brel exits normally";
    const double exitMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled).count();
    RecordProperty("exit_ms", static_cast<int>(exitMs));
    // The call was ended by the program's own commands before it exited: the modem went on
    // hook (a pty that closes leaves the modem in the call, so nothing else hangs it up).
    const std::vector<DialogueEntry> d = line_->dialogue();
    bool hungUp = false;
    for (size_t i = before; i < d.size() && !hungUp; ++i)
      hungUp = d[i].station == 0 && d[i].source == DialogueEntry::Source::Line && d[i].text == "hang up";
    EXPECT_TRUE(hungUp) << "the modem was not hung up after the stop";
    // By a whole ATH0 (a receive still pending is ended first: a CAN that reached the modem
    // just after the receive had ended stands before it; in the middle of a page, after the
    // end of the page data), which the modem carries out and answers.
    bool wholeHangUp = false;
    for (size_t i = before; i < d.size() && !wholeHangUp; ++i) {
      const std::string& t = d[i].text;
      if (d[i].source != DialogueEntry::Source::Dte || (t != "ATH0" && t != "+++ATH0" && t != "<18>ATH0"))
        continue;
      bool onHook = false;
      for (size_t j = i + 1; j < d.size() && !wholeHangUp; ++j) {
        onHook = onHook || (d[j].source == DialogueEntry::Source::Line && d[j].text == "hang up");
        wholeHangUp = onHook && d[j].source == DialogueEntry::Source::Modem && d[j].text == "OK";
      }
    }
    EXPECT_TRUE(wholeHangUp) << "no whole ATH0 that the modem carried out and answered";
    // Before brel ended, the send was logged once, as aborted, and left every queue.
    const Traces t = Look();
    EXPECT_EQ(t.queued + t.drops, 0u) << "queued " << t.queued << ", drop files " << t.drops;
    ASSERT_EQ(t.logged, 1u) << "the send is in the OutBox log once";
    EXPECT_EQ(t.outbox[0].State, 102) << "ended as an abort ends it";
    EXPECT_EQ(t.outbox[0].EventError, 2042);
    EXPECT_STREQ(t.outbox[0].Recipient, "Far");
    EXPECT_FALSE(faximage::PathExists(std::string(g_Paths.QueueDir) + "/sending.q"))
        << "the hand-over file is left";
    return;
  }

  // Killed: nothing of the program's own ending runs.
  brel_.Kill();
  Traces t = Look();
  EXPECT_EQ(t.queued + t.drops + t.logged, 0u) << "before the next start the send is only in the hand-over file";
  EXPECT_TRUE(faximage::PathExists(std::string(g_Paths.QueueDir) + "/sending.q"));
  // The next start: the send goes back to the queue once and is sent.
  ASSERT_TRUE(brel_.Start());
  ASSERT_TRUE(WaitUntil([] { return !LiveEvents(g_Paths.OutBoxLog).empty(); }, 300s)) << "never sent again";
  EXPECT_EQ(brel_.Stop(), 0);
  t = Look();
  EXPECT_EQ(t.queued + t.drops, 0u) << "queued " << t.queued << ", drop files " << t.drops;
  ASSERT_EQ(t.logged, 1u) << "logged once";
  EXPECT_EQ(t.outbox[0].State, 101);
  EXPECT_STREQ(t.outbox[0].Recipient, "Far");
  EXPECT_FALSE(faximage::PathExists(std::string(g_Paths.QueueDir) + "/sending.q"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, BrelExitDuringCallTest,
    ::testing::Values(Case{"ClosedAtTheDial", At::kDial, false, SIGTERM},
                      Case{"ClosedMidPage", At::kMidPage, false, SIGTERM},
                      Case{"ClosedBetweenPages", At::kAfterMcf, false, SIGTERM},
                      Case{"KilledAtTheDial", At::kDial, false, SIGKILL},
                      Case{"KilledMidPage", At::kMidPage, false, SIGKILL},
                      Case{"KilledAfterTheLastConfirmation", At::kAfterMcf, true, SIGKILL}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
