// End to end: a fax typed into the Send Fax dialog (driven by control id) with a cover
// page printed by the cover page editor through the fax printer's capture, sent by the
// brel program (offscreen, the same settings store and program folder) over the virtual
// fax line to spandsp's fax terminal; the far end holds the cover page and both pages of
// the fax, pixel for pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "desk/ui/send_fax_dlg.h"
#include "faxengine/engine_test_util.h"
#include "faximage/dcx.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "support/brel_line_fixture.h"
#include "support/send_fax_fixture.h"
#include "tools/fax_tiff.h"
#include "tools/virtual_fax_line.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

// Page height shared by the letter made in SendThroughDialog and by comparePage, so the pages
// built and the pages checked match.
constexpr int kRows = testtools::kLinePageRows;

// Creates the single QApplication on first call and returns it afterwards; the offscreen platform
// must be set before construction, and argc/argv are static because QApplication keeps references
// to them.
QApplication* App() {
  static int argc = 1;
  static char name[] = "send_fax_line_peer_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QApplication::instance());
}

// Polls done until it holds or the timeout passes, processing Qt events for up to 50 ms per step
// so dialogs, capture notices and timers keep running meanwhile.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  return WaitUntil(done, timeout, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
}

class SendFaxLineTest : public SendFaxDialogFixture {
 protected:
  // The lock folder goes into the test folder so the brel run's locks stay inside it.
  void SetUp() override {
    App();
    SendFaxDialogFixture::SetUp();
    RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
    RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
    WriteModemLineSettings(26);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // Ends the brel run and the line, told whether the test failed, before the fixture's own
    // teardown.
    EndBrelRun(HasFailure(), brel_, line_.get());
    SendFaxDialogFixture::TearDown();
  }

  // Types the recipient into the dialog and sends; the queued event, and its cover page as
  // the fax printer's capture wrote it (the capture pump stops then).
  void SendThroughDialog(const std::string& number, FaxEvent* queued, faximage::FaxPage* cover) {
    // The letter is two pattern pages of kRows rows, made the default fax; no page header is
    // added, so the pages reach the far end unchanged.
    const std::string letter = program_ + "/pattern.dcx";
    ASSERT_TRUE(enginetest::MakePatternDcx(letter, 2, kRows));
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, letter.c_str()); });
    g_Settings.PageHeader = 0;
    CSendFaxDlg dlg(CSendFaxDlg::kSingle);
    WhenReady(&dlg, [&] {
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT)->setText("Far office");
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER)->setText(QString::fromStdString(number));
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_SUBJECT)->setText("Pattern pages");
      dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
    });
    // DoModal returns 1 only once Send queued the event; exactly one drop file must hold it.
    ASSERT_EQ(dlg.DoModal(), 1);
    std::vector<std::string> drops = DropFiles();
    ASSERT_EQ(drops.size(), 1u);
    ASSERT_EQ(ReadDropFile(drops[0].c_str(), queued), 1);
    ASSERT_EQ(queued->CoverPageUse, 1);
    struct stat st {};
    // The image can exist before the capture worker is done writing it, so the wait also requires
    // the worker to be idle.
    ASSERT_TRUE(WaitFor([&] { return stat(queued->CoverPageImage, &st) == 0 && !WorkerActive(kWorkerPrintCapture); },
                        60s));
    ASSERT_EQ(faximage::ReadFaxPage(queued->CoverPageImage, 0, *cover), faximage::FaxReadError::None);
    delete capture_;
    capture_ = nullptr;
  }

  void StartBrel() { ASSERT_TRUE(brel_.Start()); }
  void StopBrel() {
    // Expects exit status 0, pumping events while brel stops.
    EXPECT_EQ(brel_.Stop([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }), 0);
  }

  // The cover page and the two pattern pages, as a far machine or a mail reader got them.
  static void ExpectThreePages(const std::vector<testtools::FaxBitmap>& got, const faximage::FaxPage& cover) {
    // Row 0 is the cover; rows 1 and 2 are pattern pages 0 and 1.
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(got[0].rows, static_cast<int>(cover.lines));
    long differ = 0;
    // Cover rows pack 8 pixels per byte, leftmost in bit 7, and a clear bit is black; for x = 10
    // the byte is 1 and the mask 0x80 >> 2 = 0x20. Each of the 1728 pixels that disagrees counts
    // once in differ.
    for (int y = 0; y < got[0].rows; ++y)
      for (int x = 0; x < 1728; ++x)
        differ += got[0].black(x, y) != ((cover.Row(static_cast<uint32_t>(y))[x / 8] & (0x80 >> (x % 8))) == 0);
    EXPECT_EQ(differ, 0) << "the cover page";
    for (int p = 0; p < 2; ++p) EXPECT_EQ(testtools::comparePage(got[p + 1], p, kRows), 0) << "fax page " << p + 1;
  }

  BrelProcess brel_;
  std::unique_ptr<testtools::VirtualFaxLine> line_;
};

TEST_F(SendFaxLineTest, TypedFaxWithCoverPageReachesTheFarFaxMachine) {
  FaxEvent queued{};
  faximage::FaxPage cover;
  SendThroughDialog("5550100", &queued, &cover);
  // An ASSERT inside the helper only returns from the helper, so the test stops here itself.
  if (HasFatalFailure()) return;

  std::string error;
  line_ = StartFaxLine(dir_, {}, &error);
  ASSERT_TRUE(line_) << error;
  StartBrel();

  // The OutBox log must get exactly one record within 300 s; its State must be 101 and its
  // EventError 0.
  ASSERT_TRUE(WaitFor([] { return LiveEvents(g_Paths.OutBoxLog).size() == 1; }, 300s)) << "no OutBox record";
  const FaxEvent sent = LiveEvents(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  EXPECT_STREQ(sent.Recipient, "Far office");
  EXPECT_STREQ(sent.Subject, "Pattern pages");
  ASSERT_TRUE(line_->waitForFarFinished(30s));
  EXPECT_EQ(line_->farResult().completionCode, 0) << line_->farResult().completionText;
  // The far end must report three pages: the cover plus both pattern pages.
  EXPECT_EQ(line_->farResult().pagesReceived, 3);
  std::vector<testtools::FaxBitmap> got;
  ASSERT_TRUE(testtools::readFaxTiff(line_->farResult().receivedTiff, &got, &error)) << error;
  ExpectThreePages(got, cover);
  StopBrel();
}

TEST_F(SendFaxLineTest, TypedEmailRecipientReachesTheMailServerWithTheAttachment) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {}));
  mailtest::WriteLoopbackSmtpSettings(server.port(), g_Paths.DataDir);
  // Modem 1's usage and port are set to 0 for this send.
  RegWriteInt(kSectionConfigure, "Modem1Usage", 0);
  RegWriteInt(kSectionConfigure, "Modem1ComPort", 0);
  FaxEvent queued{};
  faximage::FaxPage cover;
  SendThroughDialog("far@example.test", &queued, &cover);
  if (HasFatalFailure()) return;
  EXPECT_EQ(queued.Flags, kEventByEmail);
  // For an e-mail send the queued number carries the recipient's name in parentheses after the
  // address.
  EXPECT_STREQ(queued.FaxNumber, "far@example.test (Far office)");
  StartBrel();

  ASSERT_TRUE(WaitFor([] { return LiveEvents(g_Paths.OutBoxLog).size() == 1; }, 300s)) << "no OutBox record";
  const FaxEvent sent = LiveEvents(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  std::vector<std::string> mails = server.MessagePaths();
  // A second message would mean the fax was mailed twice.
  ASSERT_EQ(mails.size(), 1u) << "one message, once";
  const std::string tiff = dir_.Sub("attachment.tif");
  // The script prints the To header and writes each part that has a file name to tiff, so the last
  // attachment ends up in the file.
  mailtest::RunResult r = mailtest::Run(
      "/usr/bin/python3 -c \"import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "print(m['To'])\n"
      "for p in m.walk():\n"
      "  if p.get_filename():\n"
      "    open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n\" " +
      mails[0] + " " + tiff);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("far@example.test"), std::string::npos) << r.output;
  std::vector<testtools::FaxBitmap> got;
  std::string error;
  ASSERT_TRUE(testtools::readFaxTiff(tiff, &got, &error)) << error;
  ExpectThreePages(got, cover);
  StopBrel();
  server.Stop();
}

}  // namespace
