// Sends and receives of the engine in Class 2 and Class 2.0 through the modem simulator,
// with spandsp's fax terminal as the far fax machine: 1 and 3 pages, normal and fine
// resolution, the page data in both bit orders. The far fax's TIFF (decoded by libtiff)
// and the engine's received DCX hold the pages pixel for pixel; the session parameters go
// to the modem before the dial, each page has its page commands, and the session record
// shows its states, pages and the remote id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faxengine/class2_fixture.h"

using namespace tarvix;
using namespace class2test;
using namespace std::chrono_literals;

namespace {

constexpr int kLines = 400;  // fine lines of a page we send

// How the modem's phase C bit order comes to be reversed, or not.
enum class Order {
  kDirect,            // the engine's own commands, accepted: Class 2 +FBOR=0, 2.0 +FBO=0 to send
  kRefusedToDirect,   // Class 2.0: the modem refuses AT+FBO=0 and stays reversed (+FBO=1)
  kReversedByEngine,  // the engine set +FBOR=1 / +FBO=1 (the receive initialisation of 2.0)
  kRefusedReversed,   // Class 2.0: the modem refuses AT+FBO=1 and stays direct
};

struct SendCase {
  const char* name;
  uint8_t cls;
  int pages;
  bool fine;
  Order order;
  bool reversed;  // the page data the modem takes has bit 7 first
  const char* why;
  bool hangUpWithLastPage = false;  // Class 2: +FHNG:0 comes with the answer to +FET=2
};

class Class2SendTest : public Class2LineTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Class2SendTest, FarFaxHoldsEveryPageAndTheDialogueIsTheClasss) {
  const SendCase& c = GetParam();
  Class2ModemOptions o = Options();
  o.class2HangUpWithLastPage = c.hangUpWithLastPage;
  if (c.order == Order::kRefusedToDirect) o.faults.push_back(CommandError("AT+FBO=0"));
  StartSim(o);
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(class1test::WriteTestDcx(fax, c.pages, kLines, 1));
  ASSERT_EQ(Init(c.cls), 1) << sim_->dialogueText();
  EXPECT_EQ(sim_->serviceClass(), ClassName(c.cls));
  if (c.order == Order::kReversedByEngine) {
    ASSERT_EQ(SetModemBitOrder(c.cls == kClass20, 1, 3), kResOk);
  }

  StateRecorder states;
  FaxSession s = Send(class1test::SendJob(fax, c.fine));
  states.Stop();
  EXPECT_EQ(ModemPhaseCReversed(), c.reversed) << c.why;

  // The record.
  EXPECT_EQ(s.record.State, 101) << Join(states.States());
  EXPECT_EQ(s.record.EventError, 0);
  EXPECT_EQ(s.record.PagesTransferred, c.pages);
  EXPECT_EQ(s.record.NumberOfErrors, 0);
  EXPECT_EQ(s.record.LastModemResult, kResFcon) << "the dial's +FCON / +FCO";
  EXPECT_STREQ(s.record.RemoteId, "FAR 0100");
  EXPECT_EQ(s.record.TransferMode, c.fine ? 0 : 1) << "the modem's +FDCS / +FCS";
  EXPECT_TRUE(states.InOrder({200, 201, 203, 101})) << Join(states.States());

  // The modem's view: its class, our id, the page ends, the bit order of each page.
  const std::vector<testtools::Class2SessionReport> calls = sim_->sessions();
  ASSERT_EQ(calls.size(), 1u);
  const testtools::Class2SessionReport& call = calls[0];
  EXPECT_EQ(call.serviceClass, ClassName(c.cls));
  EXPECT_EQ(call.dialled, "0100");
  EXPECT_EQ(call.localIdent, "NEAR 0200");
  // Class 2.0 reports the hang-up with the last page; the Class 2 modem after +FET=2
  // only when asked to, else at +FK (we hang up with ATH0 instead).
  if (c.cls == kClass20 || c.hangUpWithLastPage) {
    EXPECT_EQ(call.hangUpCode, 0);
  }
  ASSERT_EQ(call.pages.size(), static_cast<size_t>(c.pages));
  for (int p = 0; p < c.pages; ++p) {
    const testtools::Class2PageReport& page = call.pages[static_cast<size_t>(p)];
    EXPECT_EQ(page.pageReport, 1) << "page " << p;
    EXPECT_EQ(page.verticalResolution, c.fine ? 1 : 0) << "page " << p;
    EXPECT_EQ(page.badRows, 0) << "page " << p;
    EXPECT_EQ(page.bitOrder & 1, c.reversed ? 1 : 0) << "page " << p;
    if (c.cls == kClass20)
      EXPECT_EQ(page.pageEnd, p + 1 < c.pages ? "DLE ," : "DLE .") << "page " << p;
    else
      EXPECT_EQ(page.pageEnd, "DLE ETX") << "page " << p;
  }

  // The commands of the call: the session parameters (resolution, the bit rate the
  // capability list offered) before the dial, then each page's commands.
  const std::string caps = ListAnswerTo(c.cls == kClass20 ? "AT+FIS=?" : "AT+FDIS=?");
  ASSERT_FALSE(caps.empty()) << "the capability list";
  const char rate = caps[caps.find('-') + 1];
  std::vector<std::string> expected;
  if (c.cls == kClass20) expected = {"AT+FBO=0", "AT+FEA=0"};
  expected.push_back(std::string(c.cls == kClass20 ? "AT+FCC=" : "AT+FDCC=") + (c.fine ? "1," : "0,") + rate);
  expected.push_back("ATDT0100");
  for (int p = 0; p < c.pages; ++p) {
    expected.push_back("AT+FDT");
    if (c.cls == kClass2) expected.push_back(p + 1 < c.pages ? "AT+FET=0" : "AT+FET=2");
  }
  expected.push_back("ATH0");
  const std::vector<std::string> got = sim_->commands();
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(expected.size()), got.end()), expected);

  // The far fax's pages, decoded by libtiff: normal resolution takes every second line.
  ASSERT_TRUE(sim_->waitForFarFinished(30s));
  const testtools::FarFaxResult far = sim_->farResult();
  EXPECT_EQ(far.pagesReceived, c.pages) << far.completionText;
  EXPECT_EQ(far.remoteIdent, "NEAR 0200");
  std::vector<FaxBitmap> pages;
  std::string error;
  ASSERT_TRUE(testtools::readFaxTiff(far.receivedTiff, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages));
  const int first = c.fine ? 0 : 1, step = c.fine ? 1 : 2;
  for (int p = 0; p < c.pages; ++p) {
    EXPECT_EQ(pages[p].rows, c.fine ? kLines : kLines / 2) << "page " << p;
    EXPECT_EQ(class1test::CountPixelErrors(pages[p], p + 1, kLines, first, step), 0) << "page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Class2SendTest,
    ::testing::Values(
        SendCase{"Class2Normal1", kClass2, 1, false, Order::kDirect, false, "+FBOR=0: bit 0 first"},
        SendCase{"Class2Fine3", kClass2, 3, true, Order::kDirect, false,
                 "AT+FET=0 between pages, AT+FET=2 last", true},
        SendCase{"Class2Fine1Reversed", kClass2, 1, true, Order::kReversedByEngine, true,
                 "a modem set to +FBOR=1 takes bit 7 first"},
        SendCase{"Class20Fine1", kClass20, 1, true, Order::kDirect, false, "+FBO=0 before the send"},
        SendCase{"Class20Normal3", kClass20, 3, false, Order::kDirect, false,
                 "DLE ',' between pages, DLE '.' last"},
        SendCase{"Class20Fine3Reversed", kClass20, 3, true, Order::kRefusedToDirect, true,
                 "the modem refuses +FBO=0 and stays at the +FBO=1 of the initialisation"}),
    [](const ::testing::TestParamInfo<SendCase>& i) { return std::string(i.param.name); });

// A cover page goes first, as a page of its own: Class 2.0 ends it with DLE ',' (the
// fax page follows), Class 2 follows it with AT+FET=0.
TEST_F(Class2LineTest, CoverPageGoesFirstInBothClasses) {
  const int coverLines = 200;
  for (const uint8_t cls : {kClass2, kClass20}) {
    StartSim(Options());
    const std::string fax = dir_.Sub("send.dcx");
    const std::string cover = dir_.Sub("cover.dcx");
    ASSERT_TRUE(class1test::WriteTestDcx(fax, 1, kLines, 1));
    ASSERT_TRUE(class1test::WriteTestDcx(cover, 1, coverLines, 0));
    FaxEvent job = class1test::SendJob(fax, true);
    job.CoverPageUse = 1;
    std::snprintf(job.CoverPageImage, sizeof job.CoverPageImage, "%s", cover.c_str());
    ASSERT_EQ(Init(cls), 1);
    FaxSession s = Send(job);
    EXPECT_EQ(s.record.State, 101) << ClassName(cls);
    EXPECT_EQ(s.record.EventError, 0) << ClassName(cls);
    EXPECT_EQ(s.record.CoverPageSent, 1) << ClassName(cls);
    EXPECT_EQ(s.record.PagesTransferred, 1) << "the cover page is not counted";
    const std::vector<testtools::Class2SessionReport> calls = sim_->sessions();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].pages.size(), 2u);
    if (cls == kClass20) {
      EXPECT_EQ(calls[0].pages[0].pageEnd, "DLE ,");
      EXPECT_EQ(calls[0].pages[1].pageEnd, "DLE .");
    } else {
      EXPECT_EQ(calls[0].pages[0].postPage, 0) << "AT+FET=0 after the cover page";
      EXPECT_EQ(calls[0].pages[1].postPage, 2) << "AT+FET=2 after the last";
    }
    ASSERT_TRUE(sim_->waitForFarFinished(30s));
    std::vector<FaxBitmap> pages;
    std::string error;
    ASSERT_TRUE(testtools::readFaxTiff(sim_->farResult().receivedTiff, &pages, &error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(class1test::CountPixelErrors(pages[0], 0, coverLines, 0, 1), 0) << "the cover page";
    EXPECT_EQ(class1test::CountPixelErrors(pages[1], 1, kLines, 0, 1), 0) << "the fax page";
    EngineInitialising = 1;
    ResetAndCloseModem1(1);
    EngineInitialising = 0;
    sim_->stop();
  }
}

struct ReceiveCase {
  const char* name;
  uint8_t cls;
  int pages;
  bool fine;
  Order order;
  bool reversed;  // the modem's bit order value is odd (phase C reversed)
  const char* why;
};

class Class2ReceiveTest : public Class2LineTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Class2ReceiveTest, DcxPagesEqualTheFarFaxTiff) {
  const ReceiveCase& c = GetParam();
  const int rows = c.fine ? 400 : 200;
  std::string error;
  const std::string farTiff = dir_.Sub("far_send.tif");
  ASSERT_TRUE(testtools::writeTestFaxTiff(farTiff, c.pages, c.fine, rows, &error)) << error;
  Class2ModemOptions o = Options();
  o.far.ident = "FAR 0300";
  o.far.receiveTiff.clear();
  o.far.sendTiff = farTiff;
  if (c.order == Order::kRefusedReversed) o.faults.push_back(CommandError("AT+FBO=1"));
  StartSim(o);
  ASSERT_EQ(Init(c.cls), 1) << sim_->dialogueText();
  if (c.order == Order::kReversedByEngine && c.cls == kClass2) {
    ASSERT_EQ(SetModemBitOrder(false, 1, 3), kResOk);
  }
  EXPECT_EQ(ModemPhaseCReversed(), c.reversed) << c.why;

  StateRecorder states;
  FaxSession s = Receive();
  states.Stop();
  EXPECT_EQ(s.record.State, 101) << Join(states.States());
  EXPECT_EQ(s.record.EventError, 0);
  EXPECT_EQ(s.record.EventType, kEventTypeReceive);
  EXPECT_STREQ(s.record.RemoteId, "FAR 0300");
  EXPECT_STREQ(s.record.From, "FAR 0300");
  EXPECT_EQ(s.record.Pages, c.pages);
  EXPECT_EQ(s.record.PagesTransferred, c.pages);
  EXPECT_EQ(s.record.NumberOfErrors, 0);
  EXPECT_EQ(s.record.TransferMode, c.fine ? 0 : 1);
  EXPECT_TRUE(states.InOrder({301, 302, 101})) << Join(states.States());

  const std::vector<testtools::Class2SessionReport> calls = sim_->sessions();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].pages.size(), static_cast<size_t>(c.pages));
  for (const testtools::Class2PageReport& page : calls[0].pages)
    EXPECT_EQ(page.bitOrder & 1, c.reversed ? 1 : 0) << "page " << page.page;
  // One AT+FDR for each page and one after the last for the hang-up report; DC2 after
  // each page's CONNECT.
  EXPECT_EQ(CountCommand("AT+FDR"), static_cast<size_t>(c.pages + 1));
  EXPECT_EQ(CommandsFrom("ATA").front(), "ATA");
  EXPECT_EQ(CommandsFrom("ATA").back(), "ATH0");

  ASSERT_TRUE(sim_->waitForFarFinished(30s));
  const testtools::FarFaxResult far = sim_->farResult();
  EXPECT_EQ(far.pagesSent, c.pages) << far.completionText;
  EXPECT_EQ(far.remoteIdent, "NEAR 0200");

  std::vector<FaxBitmap> sent;
  ASSERT_TRUE(testtools::readFaxTiff(farTiff, &sent, &error)) << error;
  const std::string dcx = s.record.DestinationFile;
  ASSERT_EQ(dcx.rfind(faxIn_ + "/", 0), 0u) << dcx;
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(dcx), faximage::FaxReadError::None);
  ASSERT_EQ(reader.PageCount(), static_cast<uint32_t>(c.pages));
  for (int p = 0; p < c.pages; ++p) {
    faximage::FaxPage page;
    ASSERT_EQ(reader.ReadPage(static_cast<uint32_t>(p), page), faximage::FaxReadError::None);
    EXPECT_EQ(DcxPageDiffers(page, sent[p], c.fine ? 1 : 2), 0) << "page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Class2ReceiveTest,
    ::testing::Values(ReceiveCase{"Class2Fine1", kClass2, 1, true, Order::kDirect, false,
                                  "+FBOR=0: a Class 2 modem hands received data over bit 7 first"},
                      ReceiveCase{"Class2Normal3", kClass2, 3, false, Order::kDirect, false,
                                  "+FET:0 twice, then +FET:2"},
                      ReceiveCase{"Class2Fine1Reversed", kClass2, 1, true, Order::kReversedByEngine, true,
                                  "a Class 2 modem set to +FBOR=1 streams bit 0 first"},
                      ReceiveCase{"Class20Fine3", kClass20, 3, true, Order::kReversedByEngine, true,
                                  "the initialisation's +FBO=1: bit 7 first"},
                      ReceiveCase{"Class20Normal1Direct", kClass20, 1, false, Order::kRefusedReversed, false,
                                  "the modem refuses +FBO=1 and streams in its default order"}),
    [](const ::testing::TestParamInfo<ReceiveCase>& i) { return std::string(i.param.name); });

}  // namespace
