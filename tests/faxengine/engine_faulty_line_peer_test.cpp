// Faulty lines through the whole engine thread (real initialisation, dial and sessions)
// against spandsp's Class 1 modem on the virtual fax line, with jobs from drop files
// through the scheduler: a busy number redialled in place (count and spacing from the
// line's timestamped log), no answer, no dial tone, each ending in the OutBox with its
// state and error; after each the modem is reset and the next job to the far fax machine
// is sent and confirmed by the far end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "faxengine/engine_test_util.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_support.h"
#include "platform/sound_sink.h"
#include "support/scheduler_fixture.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::DialOutcome;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = 300;

class EngineFaultyLineTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    modemtest::ResetChannel();
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.Modem1SendByEmailOk = 0;
    g_Settings.Modem1Usage = 1;  // send only: every job initialises, sends, closes
    g_Settings.Modem1ToneDial = 1;
    g_Settings.Modem1DoReDial = 0;
    fax_ = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
    ASSERT_TRUE(enginetest::MakePatternDcx(fax_, 1, kRows));
    received_ = std::string(g_Paths.TmpFilesDir) + "/far.tif";
    VirtualFaxLineOptions o;
    o.dialDelayMs = 300;
    o.outcomes["5550701"] = DialOutcome::Busy;
    o.outcomes["5550702"] = DialOutcome::NoAnswer;
    o.outcomes["5550703"] = DialOutcome::NoDialtone;
    o.fax.receiveTiff = received_;
    line_ = std::make_unique<VirtualFaxLine>(o);
    std::string error;
    ASSERT_TRUE(line_->start(&error)) << error;
    modemtest::PointModem1At(line_->ptyPath());
  }
  void TearDown() override {
    if (HasFailure() && line_) std::fprintf(stderr, "%s", line_->dialogueText().c_str());
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    if (line_) line_->stop();
    modemtest::ResetChannel();
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  void Drop(const char* number) {
    FaxEvent e = MakeSend(kEventByModem, number, "Far");
    SafeStrCpy(e.DestinationFile, fax_.c_str());
    e.Pages = 1;
    e.TransferMode = 0;  // fine
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  FaxEvent OutBoxRecord(size_t n, std::chrono::seconds timeout = 180s) {
    EXPECT_TRUE(WaitUntil([n] { return ReadLive(g_Paths.OutBoxLog).size() >= n; }, timeout));
    std::vector<FaxEvent> out = ReadLive(g_Paths.OutBoxLog);
    return out.size() >= n ? out[n - 1] : FaxEvent{};
  }
  std::vector<double> DialTimes(const std::string& number) {
    std::vector<double> t;
    for (const DialogueEntry& e : line_->dialogue())
      if (e.station == 0 && e.source == DialogueEntry::Source::Dte && e.text == "ATDT" + number) t.push_back(e.ms);
    return t;
  }
  // The next job after a fault: sent, and the far end holds the page.
  void ExpectNextJobSucceeds(size_t n) {
    Drop("5550100");
    const FaxEvent ok = OutBoxRecord(n);
    EXPECT_EQ(ok.State, 101) << "the job after the fault";
    EXPECT_EQ(ok.EventError, 0);
    EXPECT_TRUE(line_->waitForFarFinished(30s));
    EXPECT_EQ(line_->farResult().completionCode, 0) << line_->farResult().completionText;
    EXPECT_EQ(line_->farResult().pagesReceived, 1);
  }

  std::unique_ptr<VirtualFaxLine> line_;
  RecordingSoundSink sounds_;
  std::string fax_, received_;
};

}  // namespace

TEST_F(EngineFaultyLineTest, BusyIsRedialledInPlaceTwiceThenFails) {
  g_Settings.Modem1TimesToReDial = 2;
  g_Settings.Modem1SecondsUntilReDial = 2;
  Drop("5550701");
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  const FaxEvent busy = OutBoxRecord(1);
  EXPECT_EQ(busy.State, 7);
  EXPECT_EQ(busy.EventError, 2020);
  EXPECT_EQ(busy.LastModemResult, 7);
  EXPECT_EQ(busy.NumberOfErrors, 1);
  const std::vector<double> dials = DialTimes("5550701");
  ASSERT_EQ(dials.size(), 3u) << "the first dial and two redials";
  for (size_t i = 1; i < dials.size(); ++i) {
    // Two redial periods of 1024 ms, then the 2 s before the dial command, after the
    // busy answer (300 ms) and the hang-up.
    EXPECT_GE(dials[i] - dials[i - 1], 2 * 1024 + 2000) << "redial " << i;
    EXPECT_LT(dials[i] - dials[i - 1], 2 * 1024 + 2000 + 4000) << "redial " << i;
  }
  ExpectNextJobSucceeds(2);
}

TEST_F(EngineFaultyLineTest, NoAnswerAndNoDialToneEndWithTheirStates) {
  g_Settings.Modem1TimesToReDial = 0;
  Drop("5550702");
  Drop("5550703");
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  const FaxEvent first = OutBoxRecord(1);
  const FaxEvent second = OutBoxRecord(2);
  EXPECT_EQ(first.State, 8) << "no answer";
  EXPECT_EQ(first.EventError, 2020);
  EXPECT_EQ(first.LastModemResult, 8);
  EXPECT_EQ(second.State, 6) << "no dial tone";
  EXPECT_EQ(second.EventError, 2020);
  EXPECT_EQ(second.LastModemResult, 6);
  EXPECT_EQ(DialTimes("5550702").size(), 1u);
  EXPECT_EQ(DialTimes("5550703").size(), 1u);
  ExpectNextJobSucceeds(3);
}
