// Faults of a Class 2 / 2.0 modem through the whole engine thread (its initialisation
// with the class override, dial, session, hang-up, reset) with jobs from drop files
// through the scheduler, against the modem simulator. Busy numbers are redialled as the
// settings say; a bad page report, a hang-up code in the middle of the session, silence
// after AT+FDT and NO CARRIER in the middle of a page each end the job in the OutBox with
// the error of the step that met them - never as a success - and the modem is hung up
// and reset afterwards. A receive that loses its call the same ways ends failed in the
// InBox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "faxengine/class2_fixture.h"
#include "faxengine/engine_test_util.h"
#include "platform/sound_sink.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace class2test;
using namespace std::chrono_literals;

namespace {

constexpr int kRows = 200;

class Class2FaultTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    modemtest::ResetChannel();
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.Modem1SendByEmailOk = 0;
    g_Settings.Modem1ToneDial = 1;
    g_Settings.Modem1DoReDial = 0;
    g_Settings.Modem1TimesToReDial = 0;
    class1test::SetOurId("NEAR 0200");
  }
  void TearDown() override {
    if ((HasFailure() || getenv("PRINT_DIALOGUE")) && sim_)
      std::fprintf(stderr, "%s", sim_->dialogueText().c_str());
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    if (sim_) sim_->stop();
    modemtest::ResetChannel();
    ForgetModemBitOrder();
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  void StartSim(Class2ModemOptions o) {
    o.far.ident = "FAR 0100";
    o.far.receiveTiff = dir_.Sub("far.tif");
    sim_ = std::make_unique<Class2ModemSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    modemtest::PointModem1At(sim_->ptyPath());
  }
  // A job of `pages` pages to `number`; each job `n` has a fax file of its own.
  void Drop(const char* number, int pages, int n = 1) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08d.dcx", n);
    fax_ = std::string(g_Paths.FaxOutDir) + name;
    ASSERT_TRUE(enginetest::MakePatternDcx(fax_, pages, kRows));
    FaxEvent e = MakeSend(kEventByModem, number, "Far");
    SafeStrCpy(e.DestinationFile, fax_.c_str());
    e.Pages = pages;
    e.TransferMode = 0;
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  FaxEvent OutBoxRecord(size_t n, std::chrono::seconds timeout = 180s) {
    EXPECT_TRUE(WaitUntil([n] { return ReadLive(g_Paths.OutBoxLog).size() >= n; }, timeout));
    std::vector<FaxEvent> out = ReadLive(g_Paths.OutBoxLog);
    return out.size() >= n ? out[n - 1] : FaxEvent{};
  }
  // The commands after the last one that starts with `from`.
  std::vector<std::string> CommandsAfterLast(const std::string& from) {
    const std::vector<std::string> c = sim_->commands();
    size_t at = c.size();
    for (size_t i = 0; i < c.size(); ++i)
      if (c[i].rfind(from, 0) == 0) at = i;
    return at < c.size() ? std::vector<std::string>(c.begin() + static_cast<long>(at) + 1, c.end())
                         : std::vector<std::string>{};
  }
  // After the failed call the modem is hung up and brought back to its factory state:
  // ATH0, then (send only) the exit string that the reset-and-close sends.
  void ExpectHungUpAndReset(const std::string& lastCallCommand) {
    ASSERT_TRUE(WaitUntil([] { return !g_Modem1Port.IsOpen(); }, 30s)) << "the port is closed";
    const std::vector<std::string> after = CommandsAfterLast(lastCallCommand);
    const auto hang = std::find(after.begin(), after.end(), "ATH0");
    ASSERT_NE(hang, after.end()) << "hung up";
    EXPECT_NE(std::find(hang, after.end(), "AT&F"), after.end()) << "reset to the factory state";
  }

  std::unique_ptr<Class2ModemSim> sim_;
  RecordingSoundSink sounds_;
  std::string fax_;
};

struct FaultCase {
  const char* name;
  uint8_t cls;
  int pages;
  Class2Fault fault;
  int32_t state;
  uint16_t error;
  int pagesTransferred;         // pages the far machine confirmed before the fault (page report 1):
                                // a page whose data went out but was never confirmed does not count
  const char* lastCallCommand;  // the call's last command before the hang-up
  const char* why;
};

const FaultCase kSendFaults[] = {
    {"Class2BadReport", kClass2, 1, PageFault(Class2FaultKind::BadPageReport, 1, 2), 103, 2030, 0, "AT+FET=2",
     "+FPTS:2 to AT+FET=2: the end of the procedure fails"},
    {"Class2BadReportFirstOfThree", kClass2, 3, PageFault(Class2FaultKind::BadPageReport, 1, 2), 103, 2029, 0,
     "AT+FET=0", "+FPTS:2 to AT+FET=0: no next page"},
    {"Class20BadReport", kClass20, 1, PageFault(Class2FaultKind::BadPageReport, 1, 2), 103, 2027, 0, "AT+FDT",
     "+FPS:2 after DLE '.': the page end fails"},
    {"Class20RetrainIsNoGoodPage", kClass20, 3, PageFault(Class2FaultKind::BadPageReport, 2, 3), 103, 2027, 1,
     "AT+FDT", "only page report 1 is good"},
    {"Class2HangupCode", kClass2, 3, PageFault(Class2FaultKind::HangUpCode, 2, 50), 103, 2029, 1, "AT+FET=0",
     "+FHNG:50 after the second page"},
    {"Class20HangupCode", kClass20, 3, PageFault(Class2FaultKind::HangUpCode, 1, 0x23), 103, 2027, 0, "AT+FDT",
     "+FHS:23 after the first page"},
    {"Class2SilenceAfterFdt", kClass2, 1, PageFault(Class2FaultKind::SilenceAfterFdt, 1), 103, 2025, 0, "AT+FDT",
     "no answer to AT+FDT within 30 s"},
    {"Class20NoCarrierMidPage", kClass20, 1, PageFault(Class2FaultKind::NoCarrierMidPage, 1), 103, 2027, 0,
     "AT+FDT", "NO CARRIER under the page"},
    {"Class2NoCarrierMidPage", kClass2, 3, PageFault(Class2FaultKind::NoCarrierMidPage, 2), 103, 2027, 1,
     "AT+FDT", "NO CARRIER under the second page"},
};

// One run of the engine takes every case in turn. Sending only, it opens the port for
// each job and closes it afterwards, so each case has a simulator of its own (with its
// fault and its own dialogue) behind COM1, the class override of its case and a job of
// its own; the engine's start is paid once.
TEST_F(Class2FaultTest, EachSendFaultEndsWithTheStepsErrorAndTheModemIsReset) {
  g_Settings.Modem1Usage = 1;  // send only: initialise, send, reset and close
  bool running = false;
  for (size_t i = 0; i < std::size(kSendFaults); ++i) {
    const FaultCase& c = kSendFaults[i];
    SCOPED_TRACE(c.name);
    if (sim_) {
      if (HasFailure()) std::fprintf(stderr, "%s", sim_->dialogueText().c_str());
      sim_->stop();
    }
    g_Settings.Modem1SndClassOverRide = c.cls;
    Class2ModemOptions o;
    o.faults.push_back(c.fault);
    StartSim(o);
    Drop("5550100", c.pages, static_cast<int>(i) + 1);
    if (!running) {
      ASSERT_TRUE(StartModemThread());
      StartScheduler();
      running = true;
    }
    const FaxEvent r = OutBoxRecord(i + 1);
    EXPECT_EQ(r.State, c.state) << c.why;
    EXPECT_EQ(r.EventError, c.error) << c.why;
    EXPECT_EQ(r.NumberOfErrors, 1) << c.why;
    EXPECT_EQ(r.PagesTransferred, c.pagesTransferred) << c.why;
    ExpectHungUpAndReset(c.lastCallCommand);
    if (c.fault.kind == Class2FaultKind::NoCarrierMidPage) {
      // The modem has dropped the call: the rest of the page will never drain, so the
      // program hangs up as soon as it has read the NO CARRIER, not after a write deadline.
      double dropped = -1, hungUp = -1;
      for (const DialogueEntry& e : sim_->dialogue()) {
        if (e.source == DialogueEntry::Source::Modem && e.text == "NO CARRIER" && dropped < 0) dropped = e.ms;
        if (e.source == DialogueEntry::Source::Dte && e.text == "ATH0" && dropped >= 0 && hungUp < 0) hungUp = e.ms;
      }
      ASSERT_GE(dropped, 0) << "the modem said NO CARRIER";
      ASSERT_GE(hungUp, 0) << "the program hung up after it";
      EXPECT_LT(hungUp - dropped, 2000) << "ATH0 " << hungUp - dropped << " ms after the NO CARRIER";
    }
  }
}

TEST_F(Class2FaultTest, BusyIsRedialledWithTheSessionParametersEachTime) {
  g_Settings.Modem1Usage = 1;
  g_Settings.Modem1SndClassOverRide = kClass20;
  g_Settings.Modem1TimesToReDial = 2;
  g_Settings.Modem1SecondsUntilReDial = 1;
  Class2ModemOptions o;
  o.outcomes["5550701"] = Class2DialOutcome::Busy;
  StartSim(o);
  Drop("5550701", 1);
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  const FaxEvent busy = OutBoxRecord(1);
  EXPECT_EQ(busy.State, 7);
  EXPECT_EQ(busy.EventError, 2020);
  EXPECT_EQ(busy.LastModemResult, 7);
  EXPECT_EQ(busy.NumberOfErrors, 1);
  // Three dials (the first and two redials), each after the session parameters; a
  // hang-up after each busy.
  const std::vector<std::string> call = CommandsAfterLast("AT+FEA=0");
  std::vector<std::string> dialling;
  for (const std::string& c : call)
    if (c.rfind("AT+FCC=", 0) == 0 || c.rfind("ATD", 0) == 0 || c == "ATH0") dialling.push_back(c);
  const std::vector<std::string> want = {"AT+FCC=1,", "ATDT5550701", "ATH0",
                                         "AT+FCC=1,", "ATDT5550701", "ATH0",
                                         "AT+FCC=1,", "ATDT5550701", "ATH0"};
  ASSERT_GE(dialling.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(dialling[i].rfind(want[i], 0), 0u) << i << " " << dialling[i];
  ExpectHungUpAndReset("ATDT5550701");
}

TEST_F(Class2FaultTest, AfterAFailedSendTheNextJobGoesThrough) {
  g_Settings.Modem1Usage = 1;
  g_Settings.Modem1SndClassOverRide = kClass2;
  Class2ModemOptions o;
  o.class2HangUpWithLastPage = true;
  o.faults.push_back(CommandError("AT+FDT", 1));
  StartSim(o);
  Drop("5550100", 1);
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  EXPECT_EQ(OutBoxRecord(1).EventError, 2025) << "ERROR to the first AT+FDT";
  Drop("5550100", 1, 2);
  const FaxEvent ok = OutBoxRecord(2);
  EXPECT_EQ(ok.State, 101);
  EXPECT_EQ(ok.EventError, 0);
  EXPECT_EQ(ok.PagesTransferred, 1);
  ASSERT_EQ(sim_->sessions().size(), 2u);
  EXPECT_EQ(sim_->sessions()[1].hangUpCode, 0);
}

struct ReceiveFaultCase {
  const char* name;
  uint8_t cls;
  Class2Fault fault;
  uint16_t error;
  const char* why;
};

class Class2ReceiveFaultTest : public Class2FaultTest,
                               public ::testing::WithParamInterface<ReceiveFaultCase> {};

TEST_P(Class2ReceiveFaultTest, EndsFailedInTheInBox) {
  const ReceiveFaultCase& c = GetParam();
  g_Settings.Modem1Usage = 2;  // receive only
  g_Settings.Modem1RcvClassOverRide = c.cls;
  g_Settings.Modem1Rings = 1;
  g_Settings.Modem1TypeOfRingToAnswer = 1;
  std::string error;
  const std::string farTiff = dir_.Sub("far_send.tif");
  ASSERT_TRUE(testtools::writeTestFaxTiff(farTiff, 3, true, kRows, &error)) << error;
  Class2ModemOptions o;
  o.far.sendTiff = farTiff;
  o.faults.push_back(c.fault);
  StartSim(o);
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return ModemRequestFlags.load() == 0 && EngineInitialising.load() == 0; }, 60s));
  sim_->incomingCall({.rings = 4, .ringIntervalMs = 1000});
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.InBoxLog).size() == 1; }, 120s));
  const FaxEvent in = ReadLive(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 103) << c.why;
  EXPECT_EQ(in.EventError, c.error) << c.why;
  EXPECT_GE(in.NumberOfErrors, 1) << c.why;
  EXPECT_LT(in.PagesTransferred, 3) << c.why;
  // Hung up, and initialised again for the next call.
  ASSERT_TRUE(WaitUntil([] { return ModemRequestFlags.load() == 0 && EngineInitialising.load() == 0; }, 60s));
  const std::vector<std::string> after = CommandsAfterLast("AT+FDR");
  EXPECT_NE(std::find(after.begin(), after.end(), "ATH0"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), c.cls == kClass20 ? "AT+FCLASS=2.0" : "AT+FCLASS=2"),
            after.end());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Class2ReceiveFaultTest,
    ::testing::Values(ReceiveFaultCase{"Class2NextPageRefused", kClass2, CommandError("AT+FDR", 2), 1027,
                                       "ERROR to the second page's AT+FDR"},
                      ReceiveFaultCase{"Class20HangupCode", kClass20,
                                       PageFault(Class2FaultKind::HangUpCode, 2, 0x50), 1027,
                                       "+FHS:50 to the second page's AT+FDR"},
                      ReceiveFaultCase{"Class20NoCarrierMidPage", kClass20,
                                       PageFault(Class2FaultKind::NoCarrierMidPage, 1), 1023,
                                       "NO CARRIER after half the page: the page is not taken"}),
    [](const ::testing::TestParamInfo<ReceiveFaultCase>& i) { return std::string(i.param.name); });

}  // namespace
