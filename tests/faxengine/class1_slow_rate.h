// Sends at the V.27ter rates (4800 and 2400 bit/s) through the serial port: the
// real-time virtual fax line behind a pty, whose modem holds our page data back with
// XOFF at the line rate, and a far fax machine that offers V.27ter only. The pages are
// dense (each well over what the driver, the pty and the writer's two blocks hold ahead
// of a block), so the writer waits on the line rate for many seconds per block; every
// page must arrive pixel for pixel, and the record holds the call's connected time.
// The line runs in real time (the modem's pacing is the point), so the two rates are two
// test programs that ctest runs side by side.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "faxengine/class1_test_base.h"
#include "support/temp_store.h"

namespace class1test {

class Class1SlowRatePtyTest : public Class1SerialLineTest {
 protected:

  // only2400: our modem lists V.27ter 2400 only (else 4800 is chosen).
  void SendDensePages(bool only2400, int bitRate) {
    using tarvix::testtools::DialogueEntry;
    using tarvix::testtools::FarFaxResult;
    using tarvix::testtools::VirtualFaxLine;
    const int pages = 3;
    const int lines = 560;  // about 21 KB of coded data a page
    const std::string fax = dir_.Sub("send.dcx");
    ASSERT_TRUE(WriteTestDcx(fax, pages, lines, 1));
    VirtualFaxLine line(Options(tarvix::testtools::kFarV27ter));
    std::string error;
    ASSERT_TRUE(line.start(&error)) << error;
    RegWriteString("Ports", "COM1", line.ptyPath().c_str());
    ASSERT_EQ(InitModem1(), 1) << line.dialogueText();
    if (only2400) g_DisTxByte = static_cast<uint8_t>(g_DisTxByte & ~0x2C);
    // The capture of what went to the modem gives the size of the coded pages.
    CallResult r;
    const CapturedSend sent =
        WithSendCapture(dir_.Sub("sent.cap"), [&] { r = SendCall(Modem1Port(), SendJob(fax, true)); });
    RecordProperty("bytes_to_modem", std::to_string(sent.bytes));
    RecordProperty("call_seconds", std::to_string(sent.seconds));
    ASSERT_TRUE(line.waitForFarFinished(std::chrono::seconds(30))) << line.dialogueText();
    ASSERT_TRUE(r.connected);
    // Each page alone is far more than the driver and the pty hold ahead of a block.
    EXPECT_GT(sent.bytes, pages * 20000);
    EXPECT_EQ(r.error, 0) << line.dialogueText();
    FarFaxResult far = line.farResult();
    EXPECT_EQ(far.completionCode, 0) << far.completionText;
    EXPECT_EQ(far.bitRate, bitRate);
    EXPECT_EQ(far.pagesReceived, pages);
    // The record holds the call's connected time: from the dial's CONNECT to the hang-up.
    double connectMs = -1, hangUpMs = -1;
    for (const DialogueEntry& e : line.dialogue()) {
      if (connectMs < 0 && e.source == DialogueEntry::Source::Modem && e.text == "CONNECT") connectMs = e.ms;
      if (connectMs >= 0 && hangUpMs < 0 && e.source == DialogueEntry::Source::Dte && e.text.rfind("ATH", 0) == 0)
        hangUpMs = e.ms;
    }
    ASSERT_GE(connectMs, 0);
    ASSERT_GT(hangUpMs, connectMs);
    const FaxEvent& rec = r.session.record;
    const double recorded = rec.ConnectedHours * 3600.0 + rec.ConnectedMinutes * 60.0 + rec.ConnectedSeconds;
    RecordProperty("connected_seconds", std::to_string(recorded));
    EXPECT_NEAR(recorded, (hangUpMs - connectMs) / 1000.0, 1.0);
    EXPECT_GT(recorded, 30.0);
    std::vector<FaxBitmap> got;
    ASSERT_TRUE(tarvix::testtools::readFaxTiff(far.receivedTiff, &got, &error)) << error;
    ASSERT_EQ(got.size(), static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) EXPECT_EQ(CountPixelErrors(got[p], p + 1, lines, 0, 1), 0) << "page " << p;
  }
};

}  // namespace class1test
