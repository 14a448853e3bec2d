// Faulty lines at session level, over the in-process line with spandsp's fax terminal
// at the far end: noise that spoils the training, a far end that answers a page with
// RTN, a far end that hangs up in the middle of a page, and a fax file with a broken
// page in the middle. Each call ends with the error of the step that failed, within
// the time-outs of its steps, and the modem answers again afterwards.
#include <gtest/gtest.h>

#include <set>

#include "faxengine/class1_fixture.h"
#include "faxengine/t30_codes.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace class1test;
using tarvix::testtools::FarFaxResult;

namespace {

class Class1FaultsTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    g_Settings.Modem1ComPort = 1;
    SetOurId("NEAR 0200");
    faxIn_ = dir_.Sub("faxin");
    ::mkdir(faxIn_.c_str(), 0700);
    std::snprintf(g_Paths.FaxInDir, sizeof g_Paths.FaxInDir, "%s", faxIn_.c_str());
    SessionAbortRequest = 0;
    EngineBusy = 1;
  }
  void TearDown() override {
    EngineBusy = 0;
    TempStoreTest::TearDown();
  }
  VirtualFaxLineOptions Options() {
    VirtualFaxLineOptions o;
    o.fax.ident = "FAR 0100";
    o.fax.receiveTiff = dir_.Sub("far_received.tif");
    o.spandspLog = getenv("SPANDSP_LOG") != nullptr;
    return o;
  }
  // After a failed call the modem still answers: the next command gets OK.
  static void ExpectModemAnswers() {
    SendModemCommand("AT\r", 0);
    EXPECT_EQ(ReadModemResponse(20, 3), kResOk);
  }
  std::string faxIn_;
};

// Noise that spoils every training: the far end answers each TCF with FTT (or its
// answer is lost), the sender steps down through the rates and ends with the error of
// the step that failed.
TEST_F(Class1FaultsTest, NoiseSpoilsTrainingFallsBackThenFails) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 1, 200));
  VirtualFaxLineOptions o = Options();
  o.noiseDbm0 = -42;
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1);
  const double t0 = el.port().NowMs();
  CallResult r = SendCall(el.port(), SendJob(fax, false));
  const double took = el.port().NowMs() - t0;
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  // FTT at every rate gives Snd_FTT; a lost answer the error of that read.
  static const std::set<uint16_t> kExpected = {Snd_FTT, Snd_EstabConnection_9, Snd_EstabConnection_10};
  EXPECT_TRUE(kExpected.count(r.error)) << r.error << "\n" << el.line().dialogueText();
  const int start = StartRateFromDis(r.session.reader.remoteDisRate);
  EXPECT_EQ(start, 1);
  EXPECT_GE(r.session.neg.fttCount, 1);
  EXPECT_GT(r.session.neg.fallbackStep, start);
  if (r.error == Snd_FTT) {
    // Every step down to V.27ter 2400 was tried once.
    EXPECT_EQ(r.session.neg.fallbackStep, kLastFallbackStep);
    EXPECT_EQ(r.session.neg.fttCount, kLastFallbackStep - start + 1);
    EXPECT_EQ(r.session.neg.trainingAttempts, kLastFallbackStep - start + 1);
  }
  EXPECT_EQ(r.session.record.PagesTransferred, 0);
  EXPECT_LT(took, 8 * 60 * 1000.0);
  ExpectModemAnswers();
}

// Mild noise that spoils the fast rates only: the sender falls back and the fax goes
// through at a lower rate.
TEST_F(Class1FaultsTest, MildNoiseFallsBackToALowerRateAndSucceeds) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 1, 200));
  VirtualFaxLineOptions o = Options();
  o.noiseDbm0 = -46;  // FTT at 14400, 12000 and V.17 9600; CFR at V.29 9600
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1);
  CallResult r = SendCall(el.port(), SendJob(fax, false));
  el.line().advance(5000);
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, 0) << el.line().dialogueText();
  EXPECT_GE(r.session.neg.fttCount, 1);
  EXPECT_LT(ModulationOf(r.session.neg.txModulation).bitRate, 14400u);
  FarFaxResult far = el.line().farResult();
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesReceived, 1);
  EXPECT_EQ(static_cast<unsigned>(far.bitRate), ModulationOf(r.session.neg.txModulation).bitRate);
}

struct RtnCase {
  const char* name;
  int pages;
  uint16_t error;
  const char* reason;
};

class Class1RtnTest : public Class1FaultsTest, public ::testing::WithParamInterface<RtnCase> {};

// The page data is spoiled on its way to the modem: the far end counts the bad rows
// and answers the post-page message with RTN, which never counts as a confirmation.
TEST_P(Class1RtnTest, RtnAnswerFailsTheSend) {
  const RtnCase& c = GetParam();
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, c.pages, 2200));
  EngineLine el(Options());
  ASSERT_EQ(InitModem1(), 1);
  int blocks = 0;
  el.port().SetWriteFilter([&blocks](std::string& b) {
    if (b.size() < 4000) return;  // page data goes out in blocks of about 4 KB
    if (++blocks < 2) return;
    for (char& ch : b) {
      const uint8_t x = static_cast<uint8_t>(ch) ^ 0x5A;
      if (static_cast<uint8_t>(ch) != 0x10 && x != 0x10) ch = static_cast<char>(x);
    }
  });
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  el.line().advance(5000);
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, c.error) << el.line().dialogueText();
  EXPECT_EQ(r.session.pages.rtnCount, 1u);
  // The far end kept none of the spoiled pages.
  FarFaxResult far = el.line().farResult();
  EXPECT_LT(far.pagesReceived, c.pages);
  el.port().SetWriteFilter(nullptr);
  ExpectModemAnswers();
}

INSTANTIATE_TEST_SUITE_P(Answers, Class1RtnTest,
                         ::testing::Values(RtnCase{"ToMps", 2, Snd_MPS_2, "RTN to MPS: the read's error"},
                                           RtnCase{"ToEop", 1, Snd_SendPage_9, "RTN to EOP: the read's error"}),
                         [](const ::testing::TestParamInfo<RtnCase>& i) { return std::string(i.param.name); });

// The far end hangs up while a page goes out: the page ends with the failure of its
// writer or of its end, never with success, and the call ends at once.
TEST_F(Class1FaultsTest, FarEndHangsUpMidPageWhileSending) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 1, 2200));
  VirtualFaxLineOptions o = Options();
  o.fax.modems = tarvix::testtools::kFarV27ter;
  o.farHangUpAtMs = 30000;  // the page at 4800 bit/s runs from about 13 s to 60 s
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1);
  const double t0 = el.port().NowMs();
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  const double took = el.port().NowMs() - t0;
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  static const std::set<uint16_t> kExpected = {Snd_FinishPage, Snd_SendPage_5, Snd_SendPage_1};
  EXPECT_TRUE(kExpected.count(r.error)) << r.error << "\n" << el.line().dialogueText();
  EXPECT_EQ(r.session.record.PagesTransferred, 0);
  EXPECT_LT(took, 120000.0);
  ExpectModemAnswers();
}

// The far end hangs up in the middle of a page it sends: the carrier is lost, the
// reception keeps the lines that came and ends with the error of the step.
TEST_F(Class1FaultsTest, CarrierLostMidPageWhileReceiving) {
  std::string error;
  const std::string farTiff = dir_.Sub("far_send.tif");
  ASSERT_TRUE(tarvix::testtools::writeTestFaxTiff(farTiff, 2, true, 2000, &error)) << error;
  VirtualFaxLineOptions o = Options();
  o.fax.receiveTiff.clear();
  o.fax.sendTiff = farTiff;
  o.fax.modems = tarvix::testtools::kFarV27ter;
  o.farHangUpAtMs = 30000;
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1);
  el.line().incomingCall({.rings = 2, .ringIntervalMs = 1000});
  const double t0 = el.port().NowMs();
  CallResult r = ReceiveCall(el.port());
  const double took = el.port().NowMs() - t0;
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  static const std::set<uint16_t> kExpected = {Rcv_GetAnotherT4Byte, Rcv_GetAllPageData_1, Rcv_GetAllPageData_2,
                                               Rcv_GetAllPageData_3, Rcv_AnotherPage};
  EXPECT_TRUE(kExpected.count(r.error)) << r.error << "\n" << el.line().dialogueText();
  // The lines that arrived are kept in a DCX with its header written.
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(r.session.record.DestinationFile), faximage::FaxReadError::None);
  EXPECT_GE(reader.PageCount(), 1u);
  EXPECT_LT(took, 120000.0);
  ExpectModemAnswers();
}

// The Event Monitor's abort in the middle of a page: the send ends at the next line
// with the abort's code, which replaces any other, and state 102.
TEST_F(Class1FaultsTest, AbortMidPageEndsTheSend) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 2, 2200));
  EngineLine el(Options());
  ASSERT_EQ(InitModem1(), 1);
  int blocks = 0;
  el.port().SetWriteFilter([&blocks](std::string& b) {
    if (b.size() >= 4000 && ++blocks == 2) SessionAbortRequest = 1;
  });
  const double t0 = el.port().NowMs();
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  const double took = el.port().NowMs() - t0;
  SessionAbortRequest = 0;
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, Snd_WasAborted);
  EXPECT_EQ(r.session.record.State, kStateAborted);
  EXPECT_EQ(r.session.record.PagesTransferred, 0);
  EXPECT_LT(took, 60000.0);
  el.port().SetWriteFilter(nullptr);
  ExpectModemAnswers();
}

// A fax file whose second page is broken: the first page goes out, the send ends with
// the error of the broken page, and the far end holds the first page.
TEST_F(Class1FaultsTest, BrokenPageInTheMiddleOfTheDcx) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 3, 300, 1));
  {
    faximage::FaxFileReader reader;
    ASSERT_EQ(reader.OpenFile(fax), faximage::FaxReadError::None);
    const uint64_t second = reader.PageOffset(1);
    reader.Close();
    FILE* f = std::fopen(fax.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(second), SEEK_SET);
    std::fputc(0x33, f);  // not a PCX page header any more
    std::fclose(f);
  }
  EngineLine el(Options());
  ASSERT_EQ(InitModem1(), 1);
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  el.line().advance(5000);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, Snd_InvalidFax) << el.line().dialogueText();
  EXPECT_EQ(r.session.record.PagesTransferred, 1);
  FarFaxResult far = el.line().farResult();
  EXPECT_EQ(far.pagesReceived, 1);
  ExpectModemAnswers();
}

}  // namespace
