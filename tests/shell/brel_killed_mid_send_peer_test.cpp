// brel killed (SIGKILL) twice while the same modem send is on the line, over the virtual fax
// line's pty with spandsp's fax terminal as the far machine: the start after the first kill
// sends it again, once, with the retry flag; the start after the second kill does not dial a
// third time but logs the send in the OutBox, once, as aborted (Snd_WasAborted).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "faxengine/engine_test_util.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

class BrelKilledMidSendTest : public BrelLineTest {
 protected:
  static std::string TakenFile() { return std::string(g_Paths.QueueDir) + "/sending.q"; }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  // Live queue records and drop files: every way the send could be waiting to go again.
  static size_t Waiting() {
    return LiveEvents(g_Paths.SendNowQueue).size() + LiveEvents(g_Paths.FutureSendQueue).size() +
           static_cast<size_t>(CountDropFiles());
  }
  size_t Dials() const {
    size_t n = 0;
    for (const DialogueEntry& e : line_->dialogue())
      if (e.station == 0 && e.source == DialogueEntry::Source::Dte && e.text.rfind("ATD", 0) == 0) ++n;
    return n;
  }
};

}  // namespace

TEST_F(BrelKilledMidSendTest, ASendKilledTwiceAtTheDialIsLoggedAbortedAndNeverDialledAThirdTime) {
  StartLine(VirtualFaxLineOptions{});
  RegWriteInt(kSectionConfigure, "Modem1Usage", 1);  // send only: no call is answered
  const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(fax, 2, 150));
  ASSERT_EQ(DropModemJob(fax, "5550100", 2), 1);

  size_t from = 0;
  for (int kill = 1; kill <= 2; ++kill) {
    SCOPED_TRACE(StrFormat("kill %d", kill));
    ASSERT_TRUE(brel_.Start());
    const int dial = line_->waitFor("ATD", DialogueEntry::Source::Dte, 120s, from);
    ASSERT_GE(dial, 0) << "the send was not dialled";
    from = static_cast<size_t>(dial) + 1;
    brel_.Kill();
    // Only the hand-over file holds it now.
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_TRUE(LiveEvents(g_Paths.OutBoxLog).empty());
    ASSERT_TRUE(Exists(TakenFile()));
    FaxEvent taken{};
    ASSERT_EQ(ReadDropFile(TakenFile().c_str(), &taken), 1);
    EXPECT_STREQ(taken.Recipient, "Far");
    if (kill == 2) {
      // What the start after the first kill queued, as the engine took it again.
      EXPECT_EQ(taken.Flags & kEventRetry, kEventRetry) << "brought back without the retry flag";
    }
  }

  // The start after the second kill.
  ASSERT_TRUE(brel_.Start());
  ASSERT_TRUE(WaitUntil([] { return !LiveEvents(g_Paths.OutBoxLog).empty() && !Exists(TakenFile()); }, 120s))
      << "the send killed twice never reached the OutBox";
  // Whatever it would dial next comes at once after the log: the program is stopped only
  // when it has settled (the modem left waiting).
  ASSERT_TRUE(WaitUntil([&] { return LineQuiet(); }, 60s));
  EXPECT_EQ(brel_.Stop(), 0);
  EXPECT_EQ(Dials(), 2u) << "dialled a third time";
  EXPECT_EQ(Waiting(), 0u) << "queued a third time";
  const std::vector<FaxEvent> logged = LiveEvents(g_Paths.OutBoxLog);
  ASSERT_EQ(logged.size(), 1u) << "logged once";
  EXPECT_STREQ(logged[0].Recipient, "Far");
  EXPECT_EQ(logged[0].State, 102) << "Event Was Aborted";
  EXPECT_EQ(logged[0].EventError, 2042) << "Snd_WasAborted";
  EXPECT_EQ(logged[0].Flags & kEventRetry, 0u);
  EXPECT_FALSE(Exists(TakenFile()));
}
