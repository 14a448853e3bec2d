// Class 2 and Class 2.0 sends at the V.27ter rates (4800 and 2400 bit/s) through the
// serial port: the modem simulator behind a pty takes our page data no faster than its
// line sends it (XOFF above its buffer's mark, XON below), and reports the rate of the
// session in +FDCS / +FCS, from which the engine's page writer takes its deadlines. The
// far fax machine offers V.27ter only; for 2400 the session parameters before the dial ask
// for no more (as a capability list that ends at 2400 would). The pages are dense (each well
// over what the driver, the pty and the writer's two blocks hold ahead of a block), so the
// writer waits on the line rate for many seconds per block; every page must arrive pixel
// for pixel. The line is paced in real time (that is the point), so the two rates are two
// test programs that ctest runs side by side.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "faxengine/class2_fixture.h"

namespace class2test {

struct SlowRateCase {
  const char* name;
  uint8_t cls;
};

class Class2SlowRateTest : public Class2LineTest, public ::testing::WithParamInterface<SlowRateCase> {
 protected:
  // rateDigit: the Class 2 bit rate digit of the session ('1' 4800, '0' 2400).
  void SendDensePages(char rateDigit, int bitRate) {
    const uint8_t cls = GetParam().cls;
    const int pages = 2;
    const int lines = 360;  // about 13.5 KB of coded data a page
    Class2ModemOptions o = Options();
    o.far.modems = testtools::kFarV27ter;
    o.drainBytesPerSecond = bitRate / 8;
    StartSim(o);
    const std::string fax = dir_.Sub("send.dcx");
    ASSERT_TRUE(class1test::WriteTestDcx(fax, pages, lines, 1));
    ASSERT_EQ(Init(cls), 1) << sim_->dialogueText();
    if (rateDigit == '0') g_MaxBitRateDigit = '0';
    // The capture of what went to the modem gives the size of the coded pages.
    FaxSession s;
    const class1test::CapturedSend sent =
        class1test::WithSendCapture(dir_.Sub("sent.cap"), [&] { s = Send(class1test::SendJob(fax, true)); });
    RecordProperty("bytes_to_modem", std::to_string(sent.bytes));
    RecordProperty("call_seconds", std::to_string(sent.seconds));

    EXPECT_EQ(s.record.EventError, 0);
    EXPECT_EQ(s.record.State, 101);
    EXPECT_EQ(s.record.PagesTransferred, pages);
    // The engine took the session's rate from the modem's report.
    EXPECT_EQ(s.reader.bitRateDigit, rateDigit);
    EXPECT_EQ(s.reader.connectionSpeed, static_cast<unsigned>(bitRate));
    // Each page alone is far more than the driver and the pty hold ahead of a block, and
    // the modem took the pages no faster than its line rate.
    EXPECT_GT(sent.bytes, pages * 12000);
    EXPECT_GT(sent.seconds, 0.9 * static_cast<double>(sent.bytes) / (bitRate / 8.0));

    const std::vector<testtools::Class2SessionReport> calls = sim_->sessions();
    ASSERT_EQ(calls.size(), 1u);
    const std::string report = calls[0].sessionReport;  // "vr,br,..."
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[2], rateDigit) << report;
    ASSERT_EQ(calls[0].pages.size(), static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
      EXPECT_EQ(calls[0].pages[p].pageReport, 1) << "page " << p;
      EXPECT_EQ(calls[0].pages[p].badRows, 0) << "page " << p;
    }
    ASSERT_TRUE(sim_->waitForFarFinished(std::chrono::seconds(30)));
    const testtools::FarFaxResult far = sim_->farResult();
    EXPECT_EQ(far.pagesReceived, pages) << far.completionText;
    std::vector<FaxBitmap> got;
    std::string error;
    ASSERT_TRUE(testtools::readFaxTiff(far.receivedTiff, &got, &error)) << error;
    ASSERT_EQ(got.size(), static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p)
      EXPECT_EQ(class1test::CountPixelErrors(got[p], p + 1, lines, 0, 1), 0) << "page " << p;
  }
};

inline const SlowRateCase kSlowRateClasses[] = {{"Class2", kClass2}, {"Class20", kClass20}};

inline std::string SlowRateName(const ::testing::TestParamInfo<SlowRateCase>& i) {
  return i.param.name;
}

}  // namespace class2test
