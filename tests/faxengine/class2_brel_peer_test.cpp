// The whole path through the brel program (offscreen, its own settings store) with a
// Class 2.0 modem: the modem simulator on a pty, spandsp's fax terminal as the far
// machine, the class override 2.0 for sending and receiving. A drop file in the queue
// folder ends as an OutBox record with state 101 and the far end holds the page; a call
// rung in ends as a DCX in faxin whose pages equal what the far end sent, with an InBox
// record of state 101.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "faxengine/engine_test_util.h"
#include "faximage/dcx.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"
#include "support/temp_store.h"
#include "tools/class2_modem_sim.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::Class2ModemOptions;
using tarvix::testtools::Class2ModemSim;
using tarvix::testtools::IncomingCall;

namespace {

constexpr int kRows = 300;

class Class2BrelTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MakeProgramFolderWithSender();
    WriteModemLineSettings(2);
    RegWriteInt(kSectionConfigure, "Modem1TypeOfRingToAnswer", 1);
    RegWriteInt(kSectionConfigure, "Modem1SndClassOverRide", 3);
    RegWriteInt(kSectionConfigure, "Modem1RcvClassOverRide", 3);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if ((HasFailure() || getenv("PRINT_DIALOGUE")) && sim_)
      std::fprintf(stderr, "%s", sim_->dialogueText().c_str());
    brel_.Kill();
    if (sim_) sim_->stop();
    unsetenv("TARVIX_LOCK_DIR");
    TempStoreTest::TearDown();
  }
  void StartSim(const std::string& farSends) {
    Class2ModemOptions o;
    o.fclassReply = "0,2.0";
    o.dialDelayMs = 300;
    o.drainBytesPerSecond = 1800;  // the page goes out at 14400 bit/s: a call of some seconds
    o.far.receiveTiff = dir_.Sub("far-received.tif");
    o.far.sendTiff = farSends;
    o.far.ident = "+1 555 0100";
    sim_ = std::make_unique<Class2ModemSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    RegWriteString("Ports", "COM1", sim_->ptyPath().c_str());
  }

  // The seconds from the n-th connection report (+FCO) to the program's next hang-up.
  double CallSeconds(int n) const {
    double connected = -1;
    for (const auto& e : sim_->dialogue()) {
      if (e.source == testtools::DialogueEntry::Source::Modem && e.text == "+FCO" && n-- == 0) connected = e.ms;
      if (connected >= 0 && e.source == testtools::DialogueEntry::Source::Dte && e.text.rfind("ATH", 0) == 0)
        return (e.ms - connected) / 1000.0;
    }
    return -1;
  }
  static double Recorded(const FaxEvent& e) {
    return e.ConnectedHours * 3600.0 + e.ConnectedMinutes * 60.0 + e.ConnectedSeconds;
  }
  // Whether a record's connected time is the call's: the record counts whole seconds (up to
  // one is dropped), and the program reads the connection and sends its hang-up a little after
  // the modem's line shows them (up to half a second on a busy machine).
  static ::testing::AssertionResult HoldsCallTime(const FaxEvent& e, double call) {
    const double recorded = Recorded(e);
    if (recorded <= call + 0.5 && recorded >= call - 1.5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "recorded " << recorded << " s for a call of " << call << " s";
  }

  BrelProcess brel_;
  std::unique_ptr<Class2ModemSim> sim_;
};

}  // namespace

TEST_F(Class2BrelTest, DropFileIsSentAndARingingCallIsReceivedInClass20) {
  const std::string farSends = dir_.Sub("far-sends.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, 2, true, kRows, &error)) << error;
  StartSim(farSends);
  ASSERT_TRUE(brel_.Start());

  // 1. A send from a drop file.
  const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(fax, 1, kRows));
  ASSERT_EQ(DropModemJob(fax, "5550100", 1), 1);
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.OutBoxLog).size() == 1; }, 240s))
      << "no OutBox record";
  const FaxEvent sent = LiveEvents(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  EXPECT_EQ(sent.PagesTransferred, 1);
  EXPECT_STREQ(sent.RemoteId, "+1 555 0100");
  // The OutBox record holds the call's connected time, from the connection to the hang-up.
  const double sendCall = CallSeconds(0);
  ASSERT_GT(sendCall, 3.0) << sim_->dialogueText();
  EXPECT_TRUE(HoldsCallTime(sent, sendCall));
  ASSERT_TRUE(sim_->waitForFarFinished(30s));
  EXPECT_EQ(sim_->farResult().pagesReceived, 1) << sim_->farResult().completionText;
  std::vector<testtools::FaxBitmap> got;
  ASSERT_TRUE(testtools::readFaxTiff(sim_->farResult().receivedTiff, &got, &error)) << error;
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].rows, kRows);
  EXPECT_EQ(testtools::comparePage(got[0], 0, kRows), 0) << "the far end's page equals ours";

  // 2. A call rings in once the modem is initialised for receiving again.
  ASSERT_TRUE(WaitUntil(
      [this] {
        const auto c = sim_->commands();
        return c.size() > 2 && c.back() == "AT" && c[c.size() - 2] == "AT+FCLASS?";
      },
      60s))
      << "initialised for receiving";
  std::this_thread::sleep_for(1s);
  IncomingCall call;
  call.rings = 5;
  call.ringIntervalMs = 1500;
  call.giveUpAfterMs = 6000;
  sim_->incomingCall(call);
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.InBoxLog).size() == 1; }, 240s)) << "no InBox record";
  const FaxEvent in = LiveEvents(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 101);
  EXPECT_EQ(in.EventError, 0);
  EXPECT_EQ(in.EventType, kEventTypeReceive);
  EXPECT_STREQ(in.RemoteId, "+1 555 0100");
  const double receiveCall = CallSeconds(1);
  ASSERT_GT(receiveCall, 0) << sim_->dialogueText();
  EXPECT_TRUE(HoldsCallTime(in, receiveCall)) << "the InBox record holds the call's connected time";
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
  const auto calls = sim_->sessions();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].serviceClass, "2.0");
  EXPECT_EQ(calls[1].serviceClass, "2.0");

  EXPECT_EQ(brel_.Stop(), 0);
  SettingsStore::ResetCurrent();
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 3) << "the channel stays in service";
}
