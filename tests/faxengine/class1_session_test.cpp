// Whole Class 1 calls of the engine over the in-process line, against spandsp's fax
// terminal as the far machine: what the far end reports (phase E, pages, rows, bit
// rate, the id it received), the pixels libtiff reads from what it received, the DCX
// the engine writes from what it sent, and the AT dialogue of the line.
#include <gtest/gtest.h>

#include "faxengine/class1_fixture.h"
#include "faximage/dcx.h"
#include "faxengine/t30_codes.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace class1test;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::FarFaxResult;
using tarvix::testtools::readFaxTiff;

namespace {

// The time from the first entry of `from` (source and text) to the next entry of `to`
// after it, in line milliseconds; -1 when either is missing.
double Gap(const std::vector<DialogueEntry>& d, DialogueEntry::Source fromSrc, const std::string& from,
           DialogueEntry::Source toSrc, const std::string& to, size_t start = 0, size_t* at = nullptr) {
  for (size_t i = start; i < d.size(); ++i) {
    if (d[i].source != fromSrc || d[i].text.find(from) == std::string::npos) continue;
    for (size_t j = i + 1; j < d.size(); ++j) {
      if (d[j].source == toSrc && d[j].text.rfind(to, 0) == 0) {
        if (at) *at = j;
        return d[j].ms - d[i].ms;
      }
    }
    return -1;
  }
  return -1;
}

// Receive side: our CFR's OK to the page's AT+FRM.
double CfrOkToFrm(const std::vector<DialogueEntry>& d) {
  size_t ok = 0;
  if (Gap(d, DialogueEntry::Source::Dte, "FF 13 84 10 03", DialogueEntry::Source::Modem, "OK", 0, &ok) < 0) return -1;
  for (size_t j = ok + 1; j < d.size(); ++j)
    if (d[j].source == DialogueEntry::Source::Dte && d[j].text.rfind("AT+FRM=", 0) == 0) return d[j].ms - d[ok].ms;
  return -1;
}

// Send side: the far end's CFR to the page's AT+FTM.
double CfrToFtm(const std::vector<DialogueEntry>& d) {
  return Gap(d, DialogueEntry::Source::Modem, "] FF 13 84", DialogueEntry::Source::Dte, "AT+FTM=");
}

class Class1SessionTest : public TempStoreTest {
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
    SessionAbortRequest = 0;
    TempStoreTest::TearDown();
  }
  VirtualFaxLineOptions Options(int modems) {
    VirtualFaxLineOptions o;
    o.fax.ident = "FAR 0100";
    o.fax.modems = modems;
    o.fax.receiveTiff = dir_.Sub("far_received.tif");
    o.spandspLog = getenv("SPANDSP_LOG") != nullptr;
    if (getenv("LINE_LOG")) o.logFile = dir_.Sub("line.log");
    return o;
  }
  std::string faxIn_;
};

struct SendCase {
  const char* name;
  int modems;
  bool fine;
  int pages;
  bool cover;
  unsigned bitRate;
  const char* reason;
};

class Class1SendTest : public Class1SessionTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Class1SendTest, FarFaxReceivesEveryPageAsSent) {
  const SendCase& c = GetParam();
  const int lines = 2200;
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, c.pages, lines, 1));
  FaxEvent job = SendJob(fax, c.fine);
  const std::string cover = dir_.Sub("cover.dcx");
  const int coverLines = 400;
  if (c.cover) {
    ASSERT_TRUE(WriteTestDcx(cover, 1, coverLines, 0));
    job.CoverPageUse = 1;
    std::snprintf(job.CoverPageImage, sizeof job.CoverPageImage, "%s", cover.c_str());
  }
  EngineLine el(Options(c.modems));
  ASSERT_EQ(InitModem1(), 1) << el.line().dialogueText();
  CallResult r = SendCall(el.port(), job);
  el.line().advance(5000);
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, 0) << el.line().dialogueText();
  EXPECT_EQ(r.session.record.EventError, 0);
  EXPECT_EQ(r.session.record.PagesTransferred, c.pages);
  EXPECT_EQ(r.session.record.CoverPageSent, c.cover ? 1 : 0);
  EXPECT_STREQ(r.session.record.RemoteId, "FAR 0100");

  FarFaxResult far = el.line().farResult();
  EXPECT_TRUE(far.finished);
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesReceived, c.pages + (c.cover ? 1 : 0));
  EXPECT_EQ(far.remoteIdent, "NEAR 0200");
  EXPECT_EQ(static_cast<unsigned>(far.bitRate), c.bitRate);

  // IXON is on for our transmit data phases only: the frames and page data we
  // receive carry 0x11 and 0x13 as data.
  for (const auto& f : el.port().CommandFlows()) {
    if (f.command.rfind("AT+FTM=", 0) == 0 && f.command != "AT+FTM=?") EXPECT_TRUE(f.ixon) << f.command;
    if (f.command.rfind("AT+FRH=", 0) == 0 || f.command.rfind("AT+FRM=", 0) == 0) EXPECT_FALSE(f.ixon) << f.command;
  }
  EXPECT_GT(el.port().FlowBytesTaken(), 0);  // the modem's XOFF/XON held our page data

  // The AT dialogue of the call, from the dial to the hang-up.
  if (!c.cover && c.pages == 1) {
    std::vector<std::string> commands;
    bool dialled = false;
    for (const auto& f : el.port().CommandFlows()) {
      dialled = dialled || f.command.rfind("ATDT", 0) == 0;
      if (dialled) commands.push_back(f.command);
    }
    const std::string train = "AT+FTM=" + std::to_string(r.session.neg.txModulation);
    const std::string page = "AT+FTM=" + std::to_string(r.session.neg.txPageModulation);
    // The dial's CONNECT brings the CSI; AT+FRH=3 the DIS; TSI and DCS; the training;
    // the CFR; the page; EOP; MCF; DCN; the hang-up.
    const std::vector<std::string> expected = {"ATDT0100", "AT+FRH=3", "AT+FTH=3", train, "AT+FRH=3",
                                               page,       "AT+FTH=3", "AT+FRH=3", "AT+FTH=3", "ATH0"};
    EXPECT_EQ(commands, expected);
  }

  // The page follows the CFR within T.30's 75 +- 20 ms plus the modem's own turn.
  const double turn = CfrToFtm(el.line().dialogue());
  RecordProperty("cfr_to_ftm_ms", std::to_string(turn));
  EXPECT_GE(turn, 0);
  EXPECT_LE(turn, 200) << el.line().dialogueText();

  std::vector<FaxBitmap> pages;
  std::string error;
  ASSERT_TRUE(readFaxTiff(far.receivedTiff, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages + (c.cover ? 1 : 0)));
  size_t k = 0;
  // Normal resolution takes every second line, from the second.
  const int first = c.fine ? 0 : 1, step = c.fine ? 1 : 2;
  if (c.cover) {
    EXPECT_EQ(pages[0].rows, c.fine ? coverLines : coverLines / 2);
    EXPECT_EQ(CountPixelErrors(pages[0], 0, coverLines, first, step), 0);
    ++k;
  }
  for (int p = 0; p < c.pages; ++p, ++k) {
    EXPECT_EQ(pages[k].rows, c.fine ? lines : lines / 2) << "page " << p;
    EXPECT_EQ(CountPixelErrors(pages[k], p + 1, lines, first, step), 0) << "page " << p;
    EXPECT_NEAR(pages[k].yResolution, c.fine ? 196 : 98, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Class1SendTest,
    ::testing::Values(
        SendCase{"V17Normal", tarvix::testtools::kFarV27ter | tarvix::testtools::kFarV29 | tarvix::testtools::kFarV17,
                 false, 1, false, 14400, "V.17 14400 offered: the first fall-back step"},
        SendCase{"V29Fine", tarvix::testtools::kFarV29, true, 1, false, 9600, "V.29 only: step 4"},
        SendCase{"V27Normal", tarvix::testtools::kFarV27ter, false, 1, false, 4800, "V.27ter only: step 7"},
        SendCase{"V17FineCover3", tarvix::testtools::kFarV27ter | tarvix::testtools::kFarV29 | tarvix::testtools::kFarV17,
                 true, 3, true, 14400, "cover page and 3 pages, MPS between them"},
        SendCase{"V29NormalCover3", tarvix::testtools::kFarV29, false, 3, true, 9600, "the same in normal resolution"},
        SendCase{"V27FineCover3", tarvix::testtools::kFarV27ter, true, 3, true, 4800, "the same at 4800"}),
    [](const ::testing::TestParamInfo<SendCase>& i) { return std::string(i.param.name); });

// The page header line goes on top of each page: 32 fine lines of text, then the page.
TEST_F(Class1SessionTest, PageHeaderLineOnTopOfThePage) {
  const int lines = 300;
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 1, lines, 1));
  FaxEvent job = SendJob(fax, true);
  job.PageHeader = 1;
  std::snprintf(job.From, sizeof job.From, "HEADER TEST");
  EngineLine el(Options(0));
  ASSERT_EQ(InitModem1(), 1);
  CallResult r = SendCall(el.port(), job);
  el.line().advance(5000);
  ASSERT_EQ(r.error, 0) << el.line().dialogueText();
  std::vector<FaxBitmap> pages;
  std::string error;
  ASSERT_TRUE(readFaxTiff(el.line().farResult().receivedTiff, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].rows, lines + 32);
  long ink = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < kWidth; ++x) ink += pages[0].black(x, y) ? 1 : 0;
  EXPECT_GT(ink, 500);  // the text of the header
  FaxBitmap body = pages[0];
  body.rows = lines;
  body.pixels.erase(body.pixels.begin(), body.pixels.begin() + 32 * kWidth);
  EXPECT_EQ(CountPixelErrors(body, 1, lines, 0, 1), 0);
}

// Other threads read the published copy of the session: in the middle of a page it
// shows the page phase and state 203; after the call, the finished record.
TEST_F(Class1SessionTest, PublishedCopyFollowsTheCall) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 2, 1000, 1));
  EngineLine el(Options(0));
  ASSERT_EQ(InitModem1(), 1);
  std::vector<PublishedSession> seen;
  el.port().SetWriteFilter([&seen](std::string& b) {
    if (b.size() >= 4000 && seen.size() < 3) seen.push_back(ReadPublishedSession());
  });
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  ASSERT_EQ(r.error, 0) << el.line().dialogueText();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen[0].active);
  EXPECT_EQ(seen[0].phase, SessionPhase::kPageData);
  EXPECT_EQ(seen[0].record.State, kStateSendingFax);
  EXPECT_EQ(seen[0].bitRate, 14400u);
  EXPECT_STREQ(seen[0].record.RemoteId, "FAR 0100");
  const PublishedSession after = ReadPublishedSession();
  EXPECT_FALSE(after.active);
  EXPECT_EQ(after.record.PagesTransferred, 2);
  EXPECT_EQ(after.phase, SessionPhase::kDone);
}

// A failed call leaves nothing for the next: the next session on the same line starts
// from fresh values and succeeds.
TEST_F(Class1SessionTest, NextCallAfterAFailedOneStartsFresh) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 1, 2200, 1));
  EngineLine el(Options(0));
  ASSERT_EQ(InitModem1(), 1);
  int blocks = 0;
  el.port().SetWriteFilter([&blocks](std::string& b) {
    if (b.size() < 4000 || ++blocks < 2) return;
    for (char& ch : b)
      if (static_cast<uint8_t>(ch) != 0x10 && (static_cast<uint8_t>(ch) ^ 0x5A) != 0x10) ch ^= 0x5A;
  });
  CallResult first = SendCall(el.port(), SendJob(fax, true));
  EXPECT_EQ(first.error, Snd_SendPage_9);
  EXPECT_EQ(first.session.pages.rtnCount, 1u);
  el.port().SetWriteFilter(nullptr);
  el.line().advance(10000);
  CallResult second = SendCall(el.port(), SendJob(fax, true));
  el.line().advance(5000);
  EXPECT_EQ(second.error, 0) << el.line().dialogueText();
  EXPECT_EQ(second.session.record.EventError, 0);
  EXPECT_EQ(second.session.pages.rtnCount, 0u);
  EXPECT_EQ(second.session.neg.fttCount, 0);
  EXPECT_EQ(second.session.record.PagesTransferred, 1);
  EXPECT_EQ(el.line().farResult().completionCode, 0);
  EXPECT_EQ(el.line().farResult().pagesReceived, 1);
}

struct ReceiveCase {
  const char* name;
  int modems;
  bool fine;
  int pages;
  unsigned bitRate;
  const char* reason;
};

class Class1ReceiveTest : public Class1SessionTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Class1ReceiveTest, DcxPagesEqualTheFarFaxTiff) {
  const ReceiveCase& c = GetParam();
  const int rows = c.fine ? 1100 : 550;
  std::string error;
  const std::string farTiff = dir_.Sub("far_send.tif");
  ASSERT_TRUE(tarvix::testtools::writeTestFaxTiff(farTiff, c.pages, c.fine, rows, &error)) << error;
  VirtualFaxLineOptions o = Options(c.modems);
  o.fax.ident = "FAR 0300";
  o.fax.receiveTiff.clear();
  o.fax.sendTiff = farTiff;
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1) << el.line().dialogueText();
  el.line().incomingCall({.rings = 3, .ringIntervalMs = 1000});
  CallResult r = ReceiveCall(el.port());
  el.line().advance(5000);
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, 0) << el.line().dialogueText();
  EXPECT_EQ(r.session.record.EventError, 0);
  EXPECT_EQ(r.session.record.EventType, kEventTypeReceive);
  EXPECT_STREQ(r.session.record.RemoteId, "FAR 0300");
  EXPECT_STREQ(r.session.record.From, "FAR 0300");
  EXPECT_STREQ(r.session.record.Subject, "Received Fax");
  EXPECT_EQ(r.session.record.Pages, c.pages);
  EXPECT_EQ(r.session.record.PagesTransferred, c.pages);
  EXPECT_EQ(r.session.record.NumberOfErrors, 0);
  EXPECT_EQ(r.session.record.TransferMode, c.fine ? 0 : 1);
  EXPECT_EQ(ModulationOf(r.session.neg.rxModulation).bitRate, c.bitRate);

  FarFaxResult far = el.line().farResult();
  EXPECT_TRUE(far.finished);
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesSent, c.pages);
  EXPECT_EQ(far.remoteIdent, "NEAR 0200");
  for (const auto& f : el.port().CommandFlows()) {
    if (f.command.rfind("AT+FRH=", 0) == 0 || f.command.rfind("AT+FRM=", 0) == 0) EXPECT_FALSE(f.ixon) << f.command;
  }
  EXPECT_EQ(el.port().FlowBytesTaken(), 0);  // nothing of the frames or pages taken as flow control

  // The training is never missed: the page command follows the CFR's OK at once.
  const double turn = CfrOkToFrm(el.line().dialogue());
  RecordProperty("cfr_ok_to_frm_ms", std::to_string(turn));
  EXPECT_GE(turn, 0);
  EXPECT_LE(turn, 30) << el.line().dialogueText();

  std::vector<FaxBitmap> sent;
  ASSERT_TRUE(readFaxTiff(farTiff, &sent, &error)) << error;
  const std::string dcx = r.session.record.DestinationFile;
  ASSERT_EQ(dcx.rfind(faxIn_ + "/", 0), 0u) << dcx;
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(dcx), faximage::FaxReadError::None);
  ASSERT_EQ(reader.PageCount(), static_cast<uint32_t>(c.pages));
  for (int p = 0; p < c.pages; ++p) {
    faximage::FaxPage page;
    ASSERT_EQ(reader.ReadPage(static_cast<uint32_t>(p), page), faximage::FaxReadError::None);
    // A normal resolution line is stored twice.
    const int copies = c.fine ? 1 : 2;
    ASSERT_EQ(page.lines, static_cast<uint32_t>(sent[p].rows * copies)) << "page " << p;
    long bad = 0;
    for (uint32_t y = 0; y < page.lines; ++y) {
      const uint8_t* row = page.Row(y);
      for (int x = 0; x < kWidth; ++x) {
        const bool black = (row[x / 8] & (0x80 >> (x % 8))) == 0;
        if (black != sent[p].black(x, static_cast<int>(y) / copies)) ++bad;
      }
    }
    EXPECT_EQ(bad, 0) << "page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Class1ReceiveTest,
    ::testing::Values(
        ReceiveCase{"V17Fine2", tarvix::testtools::kFarV27ter | tarvix::testtools::kFarV29 | tarvix::testtools::kFarV17,
                    true, 2, 14400, "the caller picks V.17 14400 from our DIS; MPS then EOP"},
        ReceiveCase{"V29Normal1", tarvix::testtools::kFarV29, false, 1, 9600, "V.29: every line stored twice"},
        ReceiveCase{"V27Fine1", tarvix::testtools::kFarV27ter, true, 1, 4800, "V.27ter"}),
    [](const ::testing::TestParamInfo<ReceiveCase>& i) { return std::string(i.param.name); });

}  // namespace
