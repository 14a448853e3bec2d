// End to end with the real cover page editor: a cover page holding merge tags
// ("To: [%$%WN]", "Date: [%$%DT]", "Company: [%$%MF1]") is printed by Daskin in print mode
// through a private print server with our fax queue and captured, for the recipient typed
// into the Send Fax dialog (a FaxBook entry with a long Field 1). The queued event names a
// cover page that is already whole when the dialog returns; the page holds the recipient's
// values, not the tags (compared dot for dot with the editor's own rendering of the page
// with the values filled in); the .cvr keeps its tags. brel then sends it by modem over the
// virtual fax line and by e-mail to aiosmtpd at once: the first page that arrived (decoded by
// libtiff) is that cover page, dot for dot.
// TARVIX_SCREENSHOT_DIR=<folder> saves the dialog with its filled preview and the first
// page the far machine received.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "coverpage/cover_merge.h"
#include "coverpage/rtf_writer.h"
#include "coverpage/ui/daskin_view.h"
#include "coverpage/ui/page_print.h"
#include "desk/faxbook.h"
#include "desk/send_event.h"
#include "desk/ui/send_fax_dlg.h"
#include "faxengine/engine_test_util.h"
#include "faximage/dcx.h"
#include "shell/eventfile.h"
#include "shell/fax_printer.h"
#include "shell/registry.h"
#include "support/brel_line_fixture.h"
#include "support/byte_files.h"
#include "support/cover_page_dots.h"
#include "support/daskin_fixture.h"
#include "support/modal_driver.h"
#include "support/private_cupsd.h"
#include "support/send_fax_fixture.h"
#include "tools/fax_tiff.h"
#include "tools/virtual_fax_line.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;
using namespace std::chrono_literals;

// fontconfig keeps a cache of its own for the life of the process (the editor's rendering in
// this process loads it); it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

constexpr int kRows = testtools::kLinePageRows;
const char* kCompany =
    "Acme Trading Company of the Far Office Building, Second Floor, Accounts Receivable and Payable Department";

QApplication* App() {
  static int argc = 1;
  static char name[] = "cover_merge_line_peer_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QApplication::instance());
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  return WaitUntil(done, timeout, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
}

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

class CoverMergeLineTest : public SendFaxDialogFixture {
 protected:
  void SetUp() override {
    App();
    SendFaxDialogFixture::SetUp();
    RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
    RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
    WriteModemLineSettings(26);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
    g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;

    // The real editor in place of the stand-in, printing through a print server of our own.
    const std::string editor = program_ + "/Daskin";
    std::filesystem::remove(editor);
    std::filesystem::create_symlink(Bin() + "/Daskin", editor);
    chmod(dir_.path().c_str(), 0755);
    std::string why;
    ASSERT_TRUE(cups_.StartWithFaxPrinter(dir_.Sub("cups"), store_path_, Bin(), &why)) << why;

    // The cover page with its tags, and the FaxBook entry of the recipient.
    ASSERT_EQ(coverpage::WriteCoverPageFile(cover_, DaskinCoverPageWithField1()), coverpage::RtfWriteError::None);
    coverBytes_ = ReadAll(cover_);
    FaxBookRecord entry;
    entry.Set(kRecipient, "Far office");
    entry.Set(kFaxNumber, "5550100");
    entry.Set(kField1, kCompany);
    book_ = std::string(g_Paths.FaxNumsDir) + "/clients.fbk";
    WriteAll(book_, EncodeFaxBook(std::vector<FaxBookRecord>{entry}));
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFaxBook, book_.c_str()); });
  }
  void TearDown() override {
    EndBrelRun(HasFailure(), brel_, line_.get());
    cups_.Stop();
    SendFaxDialogFixture::TearDown();
  }

  // Types the recipient (the preview follows it), sends, and checks the cover page that the
  // queued event names: whole at once, with the values filled in.
  void SendThroughDialog(const std::string& number, FaxEvent* queued, faximage::FaxPage* cover) {
    const std::string letter = program_ + "/pattern.dcx";
    ASSERT_TRUE(enginetest::MakePatternDcx(letter, 2, kRows));
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, letter.c_str()); });
    g_Settings.PageHeader = 0;
    CSendFaxDlg dlg(CSendFaxDlg::kSingle);
    bool previewed = false;
    WhenReady(&dlg, [&] {
      auto* recipient = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT);
      auto* fax = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER);
      recipient->clear();
      TypeInto(recipient, "Far office");
      fax->clear();
      TypeInto(fax, QString::fromStdString(number));
      emit fax->editingFinished();  // leaving the box shows the cover page for the recipient
      // The preview is rendered once the event that ended the edit is through: the first
      // turn of the event loop starts it (and waits for the editor).
      QCoreApplication::processEvents();
      previewed = WaitFor([&] { return dlg.CoverPane()->HasPage() && !dlg.CoverPane()->loading; }, 120s);
      if (previewed) {
        EXPECT_EQ(faximage::ReadFaxPage(dlg.CoverPreviewPath(), 0, preview_), faximage::FaxReadError::None);
        Screenshot(&dlg, "send_fax_cover_merged_preview");
      }
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_SUBJECT)->setText("Pattern pages");
      dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
    });
    ASSERT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(previewed) << "the preview shows the cover page";
    std::vector<std::string> drops = DropFiles();
    ASSERT_EQ(drops.size(), 1u);
    ASSERT_EQ(ReadDropFile(drops[0].c_str(), queued), 1);
    ASSERT_EQ(queued->CoverPageUse, 1);
    // Queued only once the cover page was written whole: no waiting here.
    ASSERT_EQ(faximage::ReadFaxPage(queued->CoverPageImage, 0, *cover), faximage::FaxReadError::None)
        << queued->CoverPageImage;
    EXPECT_EQ(ReadAll(cover_), coverBytes_) << "the cover page file keeps its tags";
    EXPECT_FALSE(std::filesystem::exists(std::string(g_Paths.DataDir) + "/" + coverpage::kCoverMergeFileName));

    FaxBookRecord entry;
    ASSERT_TRUE(FindPickedFaxBookEntry("Far office", number, &entry));
    const coverpage::CoverMergeValues values = CoverMergeValuesFor("Far office", number, &entry);
    EXPECT_EQ(values.mf[0], kCompany);
    long black = 0, black_tags = 0;
    const long filled = DotsDiffering(*cover, EditorPage(cover_, &values, 3), &black);
    const long tags = DotsDiffering(*cover, EditorPage(cover_, nullptr), &black_tags);
    std::printf("cover page: %ld black dots; differs from the filled rendering in %ld, from the tags in %ld\n", black,
                filled, tags);
    EXPECT_GT(black, 10000);
    EXPECT_LT(filled, black / 100) << "the page is the editor's rendering with the values filled in";
    EXPECT_GT(tags, 20 * std::max(filled, 100L)) << "and not the page with its tags";
    ASSERT_GT(preview_.lines, 0u);
    long shown_black = 0;
    const long shown = DotsDiffering(preview_, EditorPage(cover_, &values, 3), &shown_black);
    std::printf("preview: %u lines, %ld black dots, differs in %ld\n", preview_.lines, shown_black, shown);
    EXPECT_GT(shown_black, 10000);
    EXPECT_LT(shown, shown_black / 100) << "the preview shows the recipient's values";
    delete capture_;
    capture_ = nullptr;
  }

  void StartBrel() { ASSERT_TRUE(brel_.Start()); }
  void StopBrel() {
    EXPECT_EQ(brel_.Stop([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }), 0);
  }

  // The first page that arrived is the cover page, dot for dot; the fax pages follow.
  static void ExpectCoverFirst(const std::vector<testtools::FaxBitmap>& got, const faximage::FaxPage& cover,
                               const char* shot) {
    ASSERT_EQ(got.size(), 3u);
    // A cover page goes out with at most 2080 lines.
    ASSERT_EQ(got[0].rows, static_cast<int>(std::min<uint32_t>(cover.lines, 2080)));
    long differ = 0;
    QImage picture(1728, got[0].rows, QImage::Format_Mono);
    picture.setColor(0, qRgb(255, 255, 255));
    picture.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < got[0].rows; ++y)
      for (int x = 0; x < 1728; ++x) {
        const bool black = got[0].black(x, y);
        picture.setPixel(x, y, black ? 1 : 0);
        differ += black != ((cover.Row(static_cast<uint32_t>(y))[x / 8] & (0x80 >> (x % 8))) == 0);
      }
    EXPECT_EQ(differ, 0) << "the cover page";
    for (int p = 0; p < 2; ++p) EXPECT_EQ(testtools::comparePage(got[p + 1], p, kRows), 0) << "fax page " << p + 1;
    if (const char* dir = getenv("TARVIX_SCREENSHOT_DIR"); dir && *dir)
      picture.save(QStringLiteral("%1/%2.png").arg(dir, shot));
  }

  BrelProcess brel_;
  std::unique_ptr<testtools::VirtualFaxLine> line_;
  PrivateCupsd cups_;
  std::vector<uint8_t> coverBytes_;
  std::string book_;
  faximage::FaxPage preview_;
};

TEST_F(CoverMergeLineTest, FilledCoverPageReachesTheFarFaxMachine) {
  FaxEvent queued{};
  faximage::FaxPage cover;
  SendThroughDialog("5550100", &queued, &cover);
  if (HasFatalFailure()) return;
  std::string error;
  line_ = StartFaxLine(dir_, {}, &error);
  ASSERT_TRUE(line_) << error;
  StartBrel();
  ASSERT_TRUE(WaitFor([] { return LiveEvents(g_Paths.OutBoxLog).size() == 1; }, 300s)) << "no OutBox record";
  const FaxEvent sent = LiveEvents(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  EXPECT_EQ(sent.CoverPageSent, 1);
  ASSERT_TRUE(line_->waitForFarFinished(30s));
  EXPECT_EQ(line_->farResult().pagesReceived, 3);
  std::vector<testtools::FaxBitmap> got;
  ASSERT_TRUE(testtools::readFaxTiff(line_->farResult().receivedTiff, &got, &error)) << error;
  ExpectCoverFirst(got, cover, "received_fax_cover_page");
  StopBrel();
}

TEST_F(CoverMergeLineTest, FilledCoverPageGoesWithAnEmailSentAtOnce) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {}));
  mailtest::WriteLoopbackSmtpSettings(server.port(), g_Paths.DataDir);
  RegWriteInt(kSectionConfigure, "Modem1Usage", 0);
  RegWriteInt(kSectionConfigure, "Modem1ComPort", 0);
  // The e-mail recipient is the FaxBook entry's too.
  {
    FaxBookRecord entry;
    entry.Set(kRecipient, "Far office");
    entry.Set(kFaxNumber, "far@example.test");
    entry.Set(kField1, kCompany);
    WriteAll(book_, EncodeFaxBook(std::vector<FaxBookRecord>{entry}));
  }
  FaxEvent queued{};
  faximage::FaxPage cover;
  SendThroughDialog("far@example.test", &queued, &cover);
  if (HasFatalFailure()) return;
  EXPECT_EQ(queued.Flags, kEventByEmail);
  StartBrel();
  ASSERT_TRUE(WaitFor([] { return LiveEvents(g_Paths.OutBoxLog).size() == 1; }, 300s)) << "no OutBox record";
  const FaxEvent sent = LiveEvents(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  EXPECT_EQ(sent.CoverPageUse, 1);
  std::vector<std::string> mails = server.MessagePaths();
  ASSERT_EQ(mails.size(), 1u);
  const std::string tiff = dir_.Sub("attachment.tif");
  mailtest::RunResult r = mailtest::Run(
      "/usr/bin/python3 -c \"import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "for p in m.walk():\n"
      "  if p.get_filename():\n"
      "    open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n\" " +
      mails[0] + " " + tiff);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<testtools::FaxBitmap> got;
  std::string error;
  ASSERT_TRUE(testtools::readFaxTiff(tiff, &got, &error)) << error;
  ExpectCoverFirst(got, cover, "received_email_cover_page");
  StopBrel();
  server.Stop();
}

}  // namespace
