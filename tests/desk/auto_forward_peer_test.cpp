// End to end: the automatic forward of a received fax. The brel program (offscreen, its
// own settings store and program folder) answers a call rung in over the virtual fax
// line, where spandsp's fax terminal sends two pattern pages; the received fax is then
// forwarded by e-mail to both addresses of the forward list (a loopback SMTP server) and
// by fax to the forward number, which the same far fax machine answers. Each target gets
// the fax once: one message per address with the pages attached (decoded by libtiff),
// one more call to the far machine with both pages, and nothing sent again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "faxengine/engine_test_util.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"
#include "tools/fax_tiff.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = testtools::kLinePageRows;
constexpr int kPages = 2;

class AutoForwardTest : public BrelLineTest {
 protected:
  void SetUp() override {
    BrelLineTest::SetUp();
    RegWriteInt(kSectionConfigure, "CoarseOrFine", 0);
  }
  void TearDown() override {
    server_.Stop();
    BrelLineTest::TearDown();
  }

  // The mail settings of the loopback SMTP server, the forward list and the forward to a
  // fax number.
  void WriteForwardSettings() {
    mailtest::WriteLoopbackSmtpSettings(server_.port(), g_Paths.DataDir);
    std::ofstream(std::string(g_Paths.DataDir) + "/EAF.txt") << "one@example.test (Una One)\r\n"
                                                             << "two@example.test (Bob Two)\r\n";
    RegWriteInt(kSectionConfigure, "ForwardFaxToEmail", 1);
    RegWriteInt(kSectionConfigure, "ForwardFaxToFax", 1);
    RegWriteString(kSectionConfigure, "ForwardFaxToFaxFaxNumber", "5550100");
    RegWriteString(kSectionConfigure, "ForwardFaxToFaxRecipient", "Branch office");
    RegWriteString(kSectionConfigure, "ForwardFaxToFaxSubject", "Forwarded fax");
    RegWriteInt(kSectionConfigure, "ForwardFaxToFaxByInternet", 0);
  }

  int Dials() const {
    int n = 0;
    for (const auto& e : line_->dialogue())
      if (e.station == 0 && e.source == testtools::DialogueEntry::Source::Dte && e.text.rfind("ATD", 0) == 0) ++n;
    return n;
  }

  static size_t DropFilesLeft() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(g_Paths.QueueDir))
      if (entry.path().extension() == ".snd") ++n;
    return n;
  }

  // The To header of a stored message and its plain-text body; its attachment written to
  // `tiff`.
  static std::string ReadMessage(const std::string& eml, const std::string& tiff) {
    mailtest::RunResult r = mailtest::Run(
        "/usr/bin/python3 -c \"import email,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "print(m['To'])\n"
        "n=0\n"
        "for p in m.walk():\n"
        "  if p.get_filename():\n"
        "    n+=1\n"
        "    open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n"
        "  elif p.get_content_type()=='text/plain':\n"
        "    print(p.get_payload(decode=True).decode('latin-1'))\n"
        "sys.exit(0 if n==1 else 3)\" " +
        eml + " " + tiff);
    EXPECT_EQ(r.status, 0) << "one attachment: " << r.output;
    return r.output;
  }

  static void ExpectPatternPages(const std::string& tiff, const char* what) {
    std::vector<testtools::FaxBitmap> got;
    std::string error;
    ASSERT_TRUE(testtools::readFaxTiff(tiff, &got, &error)) << what << ": " << error;
    ASSERT_EQ(got.size(), static_cast<size_t>(kPages)) << what;
    for (int p = 0; p < kPages; ++p) EXPECT_EQ(testtools::comparePage(got[p], p, kRows), 0) << what << " page " << p;
  }

  mailtest::SmtpServer server_;
};

TEST_F(AutoForwardTest, ReceivedFaxIsForwardedOnceByEmailToEachAddressAndOnceByFax) {
  ASSERT_TRUE(server_.Start(dir_.Sub("spool"), {}));
  WriteForwardSettings();
  const std::string farSends = dir_.Sub("far-sends.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, kPages, true, kRows, &error)) << error;
  VirtualFaxLineOptions o;
  o.fax.sendTiff = farSends;
  StartLine(o);
  ASSERT_TRUE(brel_.Start());

  // The far machine calls once brel has set the modem up for answering.
  ASSERT_TRUE(WaitUntil([this] { return LineQuiet(); }, 90s)) << "the modem was never left waiting for calls";
  RingIn();
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.InBoxLog).size() == 1; }, 240s)) << "no InBox record";
  const FaxEvent in = LiveEvents(g_Paths.InBoxLog)[0];
  ASSERT_EQ(in.State, 101);
  ASSERT_EQ(in.Pages, kPages);

  // Three forwards: two e-mails and one fax.
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.OutBoxLog).size() >= 3; }, 300s))
      << "OutBox records: " << LiveEvents(g_Paths.OutBoxLog).size();
  ASSERT_TRUE(line_->waitForFarFinished(60s));
  // Long enough for a second copy of any of them to be under way.
  std::this_thread::sleep_for(15s);

  const std::vector<FaxEvent> out = LiveEvents(g_Paths.OutBoxLog);
  ASSERT_EQ(out.size(), 3u) << "one send per target";
  std::map<std::string, int> byNumber;
  for (const FaxEvent& e : out) {
    EXPECT_EQ(e.State, 101) << e.FaxNumber;
    EXPECT_EQ(e.EventError, 0) << e.FaxNumber;
    ++byNumber[e.FaxNumber];
  }
  EXPECT_EQ(byNumber["5550100"], 1);
  EXPECT_EQ(byNumber["one@example.test (Una One)"], 1);
  EXPECT_EQ(byNumber["two@example.test (Bob Two)"], 1);
  for (const FaxEvent& e : out) {
    if (std::string(e.FaxNumber) != "5550100") continue;
    EXPECT_STREQ(e.Recipient, "Branch office");
    EXPECT_STREQ(e.Subject, "Forwarded fax");
    EXPECT_STREQ(e.DestinationFile, in.DestinationFile) << "the fax forward sends the InBox's own file";
  }
  EXPECT_EQ(DropFilesLeft(), 0u);

  // The far machine: the call it made, then exactly one call with both pages.
  EXPECT_EQ(Dials(), 1) << "dialled once";
  const testtools::FarFaxResult far = line_->farResult();
  EXPECT_EQ(far.calls, 2);
  EXPECT_EQ(far.completionCode, 0) << far.completionText;
  EXPECT_EQ(far.pagesReceived, kPages);
  ExpectPatternPages(far.receivedTiff, "the forwarded fax");

  // The mail server: one message per address, each with the fax attached.
  const std::vector<std::string> mails = server_.MessagePaths();
  ASSERT_EQ(mails.size(), 2u) << "one message per address";
  std::map<std::string, int> to;
  for (size_t i = 0; i < mails.size(); ++i) {
    const std::string tiff = dir_.Sub("attachment-" + std::to_string(i) + ".tif");
    const std::string header = ReadMessage(mails[i], tiff);
    if (header.find("one@example.test") != std::string::npos) ++to["one"];
    if (header.find("two@example.test") != std::string::npos) ++to["two"];
    ExpectPatternPages(tiff, mails[i].c_str());
    // The message tells what arrived: the received fax's station id and page count.
    EXPECT_NE(header.find("Remote ID (CSID) : +1 555 0100"), std::string::npos) << header;
    EXPECT_NE(header.find("Number of Pages : " + std::to_string(kPages)), std::string::npos) << header;
  }
  EXPECT_EQ(to["one"], 1);
  EXPECT_EQ(to["two"], 1);

  EXPECT_EQ(brel_.Stop(), 0);
}

}  // namespace
