// The whole path through the brel program (offscreen, its own settings store) over the
// virtual fax line's pty, with spandsp's fax terminal as the far machine: a drop file in
// the queue folder ends as an OutBox record with state 101 and the far end holds the
// page; a call rung in is answered after the configured rings and ends as a DCX in faxin
// whose pages equal what the far end sent, with an InBox record of state 101.
#include <gtest/gtest.h>

#include <chrono>

#include "faxengine/engine_test_util.h"
#include "faximage/dcx.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = testtools::kLinePageRows;

class BrelFaxLineTest : public BrelLineTest {
 protected:
  void StartLine(const std::string& farSends) {
    VirtualFaxLineOptions o;
    o.fax.sendTiff = farSends;
    BrelLineTest::StartLine(o);
  }
};

}  // namespace

TEST_F(BrelFaxLineTest, DropFileIsSentAndARingingCallIsReceived) {
  const std::string farSends = dir_.Sub("far-sends.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, 2, true, kRows, &error)) << error;
  StartLine(farSends);
  ASSERT_TRUE(brel_.Start());

  // 1. A send from a drop file.
  const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(fax, 1, kRows));
  ASSERT_EQ(DropModemJob(fax, "5550100", 1), 1);
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.OutBoxLog).size() == 1; }, 240s)) << "no OutBox record";
  const FaxEvent sent = LiveEvents(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  EXPECT_STREQ(sent.RemoteId, "+1 555 0100");
  ASSERT_TRUE(line_->waitForFarFinished(30s));
  EXPECT_EQ(line_->farResult().completionCode, 0) << line_->farResult().completionText;
  EXPECT_EQ(line_->farResult().pagesReceived, 1);
  std::vector<testtools::FaxBitmap> got;
  ASSERT_TRUE(testtools::readFaxTiff(line_->farResult().receivedTiff, &got, &error)) << error;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(testtools::comparePage(got[0], 0, kRows), 0) << "the far end's page equals ours";

  // 2. A call rings in: answered after two rings. After the send the modem is initialised
  // for receiving again; the call comes once the port has been quiet for 3 s.
  ASSERT_TRUE(WaitUntil([this] { return LineQuiet(); }, 60s));
  const size_t before = line_->dialogue().size();
  RingIn();
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.InBoxLog).size() == 1; }, 240s)) << "no InBox record";
  const FaxEvent in = LiveEvents(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 101);
  EXPECT_EQ(in.EventError, 0);
  EXPECT_EQ(in.EventType, kEventTypeReceive);
  EXPECT_STREQ(in.RemoteId, "+1 555 0100");
  int ringsBeforeAnswer = 0;
  const auto dialogue = line_->dialogue();
  for (size_t i = before; i < dialogue.size(); ++i) {
    if (dialogue[i].station != 0) continue;
    if (dialogue[i].source == testtools::DialogueEntry::Source::Dte && dialogue[i].text == "ATA") break;
    if (dialogue[i].source == testtools::DialogueEntry::Source::Modem && dialogue[i].text == "RING")
      ++ringsBeforeAnswer;
  }
  EXPECT_EQ(ringsBeforeAnswer, 2) << "answered after the configured rings";
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(in.DestinationFile), faximage::FaxReadError::None) << in.DestinationFile;
  ASSERT_TRUE(reader.IsDcx());
  ASSERT_EQ(reader.PageCount(), 2u);
  for (uint32_t p = 0; p < 2; ++p) {
    faximage::FaxPage page;
    ASSERT_EQ(reader.ReadPage(p, page), faximage::FaxReadError::None);
    ASSERT_EQ(page.lines, static_cast<uint32_t>(kRows)) << "page " << p;
    EXPECT_EQ(enginetest::PatternPixelsDiffering(page, static_cast<int>(p), kRows), 0) << "page " << p;
  }

  EXPECT_EQ(brel_.Stop(), 0);
  SettingsStore::ResetCurrent();
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 3) << "the channel stays in service";
}
