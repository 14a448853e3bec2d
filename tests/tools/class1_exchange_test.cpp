// A whole Class 1 send through the in-process line: spandsp's fax terminal at the far end receives
// the page, and libtiff decodes what it wrote to the pixels that were sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/class1_send_script.h"
#include "tools/fax_tiff.h"
#include "tools/virtual_fax_line.h"

namespace tarvix::testtools {
namespace {

class Class1ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvix_class1_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  std::string dir_;
};

TEST_F(Class1ExchangeTest, PageSentArrivesIntactAtTheFarFax) {
  const int rows = 120;
  std::string error;
  ASSERT_TRUE(writeTestFaxTiff(dir_ + "/send.tif", 1, false, rows, &error)) << error;
  VirtualFaxLineOptions o;
  o.fax.ident = "FAR 0100";
  o.spandspLog = getenv("SPANDSP_LOG") != nullptr;
  o.fax.receiveTiff = dir_ + "/received.tif";
  InProcessFaxLine line(o);
  InProcessDteLink link(line);
  Class1SendResult r = sendFaxClass1(link, "0100", dir_ + "/send.tif", "NEAR 0200");
  ASSERT_TRUE(r.ok) << r.failedStep << "\n" << line.dialogueText() << line.farResult().completionText;
  EXPECT_EQ(r.remoteCsi, "FAR 0100");
  line.advance(3000);

  FarFaxResult far = line.farResult();
  EXPECT_TRUE(far.finished);
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesReceived, 1);
  EXPECT_EQ(far.remoteIdent, "NEAR 0200");
  EXPECT_EQ(far.bitRate, 9600);
  std::vector<FaxBitmap> pages;
  ASSERT_TRUE(readFaxTiff(far.receivedTiff, &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 1728);
  EXPECT_EQ(comparePage(pages[0], 0, rows), 0);
}

// A noisy line: the V.21 frames still pass, but the 9600 training does not.
TEST_F(Class1ExchangeTest, NoisyLineFailsTheTraining) {
  std::string error;
  ASSERT_TRUE(writeTestFaxTiff(dir_ + "/send.tif", 1, false, 40, &error)) << error;
  VirtualFaxLineOptions o;
  o.noiseDbm0 = -42;
  o.fax.ident = "FAR 0100";
  InProcessFaxLine line(o);
  InProcessDteLink link(line);
  Class1SendResult r = sendFaxClass1(link, "0100", dir_ + "/send.tif", "NEAR 0200");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.remoteCsi, "FAR 0100");  // V.21 frames came through
  // The training step fails: FTT, or no answer the modem could decode.
  EXPECT_NE(r.failedStep.find("CFR"), std::string::npos) << r.failedStep;
}

// The far fax calls and sends its TIFF; the probe answers, receives the page through the line and
// spandsp's T.4 decoder, and libtiff decodes it to the pixels the far end sent.
TEST_F(Class1ExchangeTest, PageFromTheFarFaxArrivesIntact) {
  const int rows = 100;
  std::string error;
  ASSERT_TRUE(writeTestFaxTiff(dir_ + "/far.tif", 1, false, rows, &error)) << error;
  VirtualFaxLineOptions o;
  o.fax.ident = "FAR 0300";
  o.fax.sendTiff = dir_ + "/far.tif";
  InProcessFaxLine line(o);
  InProcessDteLink link(line);
  line.incomingCall({.rings = 3, .ringIntervalMs = 1000});
  Class1ReceiveResult r = receiveFaxClass1(link, dir_ + "/got.tif", "NEAR 0400");
  ASSERT_TRUE(r.ok) << r.failedStep << "\n" << line.dialogueText() << line.farResult().completionText;
  EXPECT_EQ(r.remoteTsi, "FAR 0300");
  EXPECT_EQ(r.rate, 96);
  line.advance(3000);
  FarFaxResult far = line.farResult();
  EXPECT_TRUE(far.finished);
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesSent, 1);
  EXPECT_EQ(far.remoteIdent, "NEAR 0400");
  std::vector<FaxBitmap> pages;
  ASSERT_TRUE(readFaxTiff(dir_ + "/got.tif", &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(comparePage(pages[0], 0, rows), 0);
}

}  // namespace
}  // namespace tarvix::testtools
