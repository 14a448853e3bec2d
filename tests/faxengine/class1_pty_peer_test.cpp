// The sessions through the serial port: the real-time virtual fax line behind a pty,
// with the kernel's XON/XOFF doing the flow control of our page data, and spandsp's fax
// terminal at the far end. One send and one receive, checked by the far end's report
// and by the pixels.
#include <gtest/gtest.h>

#include "faxengine/class1_test_base.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace class1test;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::FarFaxResult;
using tarvix::testtools::VirtualFaxLine;

namespace {

class Class1PtyTest : public Class1SerialLineTest {};

TEST_F(Class1PtyTest, SendThroughTheSerialPort) {
  const int lines = 600;
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 2, lines, 1));
  VirtualFaxLineOptions o;
  o.fax.ident = "FAR 0100";
  o.fax.receiveTiff = dir_.Sub("far_received.tif");
  VirtualFaxLine line(o);
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  RegWriteString("Ports", "COM1", line.ptyPath().c_str());
  ASSERT_EQ(InitModem1(), 1) << line.dialogueText();
  CallResult r = SendCall(Modem1Port(), SendJob(fax, true));
  ASSERT_TRUE(line.waitForFarFinished(std::chrono::seconds(20))) << line.dialogueText();
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, 0) << line.dialogueText();
  FarFaxResult far = line.farResult();
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesReceived, 2);
  EXPECT_EQ(far.bitRate, 14400);
  std::vector<FaxBitmap> pages;
  ASSERT_TRUE(tarvix::testtools::readFaxTiff(far.receivedTiff, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 2u);
  for (int p = 0; p < 2; ++p) EXPECT_EQ(CountPixelErrors(pages[p], p + 1, lines, 0, 1), 0) << "page " << p;
}

TEST_F(Class1PtyTest, ReceiveThroughTheSerialPort) {
  std::string error;
  const std::string farTiff = dir_.Sub("far_send.tif");
  ASSERT_TRUE(tarvix::testtools::writeTestFaxTiff(farTiff, 1, true, 600, &error)) << error;
  VirtualFaxLineOptions o;
  o.fax.ident = "FAR 0300";
  o.fax.sendTiff = farTiff;
  VirtualFaxLine line(o);
  ASSERT_TRUE(line.start(&error)) << error;
  RegWriteString("Ports", "COM1", line.ptyPath().c_str());
  ASSERT_EQ(InitModem1(), 1) << line.dialogueText();
  line.incomingCall({.rings = 2, .ringIntervalMs = 1000});
  CallResult r = ReceiveCall(Modem1Port());
  ASSERT_TRUE(line.waitForFarFinished(std::chrono::seconds(20))) << line.dialogueText();
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, 0) << line.dialogueText();
  EXPECT_STREQ(r.session.record.RemoteId, "FAR 0300");
  EXPECT_EQ(line.farResult().completionCode, 0) << line.farResult().completionText;
  // The turn-around from our CFR's OK to the page command, for the record (speed is
  // measured in bench/engine_session_bench).
  std::vector<DialogueEntry> d = line.dialogue();
  for (size_t i = 0; i < d.size(); ++i) {
    if (d[i].source == DialogueEntry::Source::Dte && d[i].text.rfind("AT+FRM=", 0) == 0 && i > 0) {
      RecordProperty("frm_at_ms", std::to_string(d[i].ms));
      break;
    }
  }
  std::vector<FaxBitmap> sent;
  ASSERT_TRUE(tarvix::testtools::readFaxTiff(farTiff, &sent, &error)) << error;
  faximage::FaxPage page;
  ASSERT_EQ(faximage::ReadFaxPage(r.session.record.DestinationFile, 0, page), faximage::FaxReadError::None);
  ASSERT_EQ(page.lines, static_cast<uint32_t>(sent[0].rows));
  long bad = 0;
  for (uint32_t y = 0; y < page.lines; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (((page.Row(y)[x / 8] & (0x80 >> (x % 8))) == 0) != sent[0].black(x, static_cast<int>(y))) ++bad;
  EXPECT_EQ(bad, 0);
}

}  // namespace
