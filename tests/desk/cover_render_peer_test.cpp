// Cover page renders meet the user's own steps and the user's own prints. The real cover
// page editor prints each render through a print server of the test's own with our fax
// queue; brel's capture and reaper take every stream from the port file. The Send Fax
// dialog is driven with Qt's test events in the order a user takes them, each step coming
// while an earlier step's render may still wait (its wait runs events, as the user's input
// comes). A render's page goes only to its render, a print of the user's only becomes a new
// fax, and a render asked for while another waits comes after it.
// TARVIX_SCREENSHOT_DIR=<folder> saves the dialog with its cover preview and fax.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <tuple>

#include "coverpage/cover_merge.h"
#include "coverpage/rtf_writer.h"
#include "desk/faxbook.h"
#include "desk/send_event.h"
#include "desk/ui/send_fax_dlg.h"
#include "faxengine/print_capture.h"
#include "faximage/dcx.h"
#include "shell/eventfile.h"
#include "shell/fax_printer.h"
#include "shell/registry.h"
#include "support/byte_files.h"
#include "support/cover_page_dots.h"
#include "support/daskin_fixture.h"
#include "support/modal_driver.h"
#include "support/private_cupsd.h"
#include "support/send_fax_fixture.h"

using namespace tarvix;

// fontconfig keeps a cache of its own for the life of the process (the editor's rendering in
// this process loads it); it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

constexpr int kStepsBoundMs = 300000;  // every step of a test, on a busy machine

QApplication* App() {
  static int argc = 1;
  static char name[] = "cover_render_peer_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QApplication::instance());
}

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

// A render waits: the editor runs, or its page is awaited.
bool Rendering() {
  return g_CoverEditorRunning.load() == 1 || CapturePrintModeRequested();
}

// The user's steps: each runs once its condition holds, from a timer of its own, so that it
// can come inside the wait of a render that an earlier step started.
class UserSteps {
 public:
  struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit UserSteps(std::vector<Step> steps) : steps_(std::move(steps)) {}
  void Start() { Next(0); }
  bool AllDone() const { return done_ == steps_.size(); }
  const char* Waiting() const { return done_ < steps_.size() ? steps_[done_].what : "nothing"; }

 private:
  void Next(size_t i) {
    if (i >= steps_.size()) return;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer, i] {
      if (!steps_[i].ready()) return;
      timer->stop();
      timer->deleteLater();
      Next(i + 1);  // the next step may come while this one's render waits
      steps_[i].act();
      done_ = std::max(done_, i + 1);
    });
    timer->start();
  }
  std::vector<Step> steps_;
  size_t done_ = 0;
};

class CoverRenderPeerTest : public SendFaxDialogFixture {
 protected:
  void SetUp() override {
    App();
    SendFaxDialogFixture::SetUp();
    g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
    // The real editor, counted: each start is a line in data/daskin-runs.txt.
    const std::string editor = program_ + "/Daskin";
    std::filesystem::remove(editor);
    std::ofstream(editor) << "#!/bin/sh\necho run >> \"$PWD/data/daskin-runs.txt\"\nexec \"" << Bin()
                          << "/Daskin\" \"$@\"\n";
    chmod(editor.c_str(), 0755);
    chmod(dir_.path().c_str(), 0755);  // the server's filters run as its own user
    std::string why;
    ASSERT_TRUE(cups_.StartWithFaxPrinter(dir_.Sub("cups"), store_path_, Bin(), &why)) << why;

    // The capture and reaper as brel's threads run them, noting each file a capture made with
    // the stream it was made of (the preview's file is written again by the next render).
    delete capture_;
    capture_ = new QTimer;
    capture_->setInterval(20);
    QObject::connect(capture_, &QTimer::timeout, [this] {
      ReapWorkerThreads();
      struct stat st {};
      if (!WorkerActive(kWorkerPrintCapture) && stat(g_Paths.QlFaxPortFile, &st) == 0 && st.st_size > 0 &&
          StartWorker(kWorkerPrintCapture, [this] {
            PrintCaptureThreadProc();
            // The stream's copy stays until the reaper takes it.
            std::lock_guard<std::mutex> lock(captured_mutex_);
            captured_.push_back(
                {CaptureProducedFax.load() ? CapturedFileName() : "", ReadAll(g_Paths.QlFaxContoFaxFile)});
          }))
        ++captures_;
    });
    capture_->start();

    // Cover pages with the recipient's name and FaxBook Field 1, and the recipients' FaxBook.
    coverpage::RtfDocument page = DaskinCoverPageWithField1();
    ASSERT_EQ(coverpage::WriteCoverPageFile(cover_, page), coverpage::RtfWriteError::None);
    page.paragraphs.erase(page.paragraphs.begin());  // another layout: the heading left out
    other_ = std::string(g_Paths.MessagesDir) + "/other.cvr";
    ASSERT_EQ(coverpage::WriteCoverPageFile(other_, page), coverpage::RtfWriteError::None);
    book_ = std::string(g_Paths.FaxNumsDir) + "/clients.fbk";
    std::vector<FaxBookRecord> entries;
    for (const auto& [name, number, field] : kClients) {
      FaxBookRecord e;
      e.Set(kRecipient, name);
      e.Set(kFaxNumber, number);
      e.Set(kField1, field);
      entries.push_back(e);
    }
    WriteAll(book_, EncodeFaxBook(entries));
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.DftFaxBook, book_.c_str());
      SafeStrCpy(t.DftGroupFaxBook, book_.c_str());
      SafeStrCpy(t.CurrentRecipient(), "Earlier customer", 129);
      SafeStrCpy(t.CurrentFaxNumber(), "5550999", 129);
    });
    g_Settings.PageHeader = 0;
  }

  void TearDown() override {
    cups_.Stop();
    SendFaxDialogFixture::TearDown();
    CancelCapturePrintMode();
  }

  int Runs() const {
    std::ifstream in(std::string(g_Paths.DataDir) + "/daskin-runs.txt");
    return static_cast<int>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }

  // Every stream printed so far (extra: prints of the user's) is captured and reaped, no
  // render waits, and the dialog shows its panes.
  bool Settled(CSendFaxDlg& dlg, int extra = 0) const {
    struct stat st {};
    return !Rendering() && captures_ == Runs() + extra && !WorkerActive(kWorkerPrintCapture) &&
           stat(g_Paths.QlFaxPortFile, &st) != 0 && dlg.isEnabled() && !dlg.CoverPane()->loading &&
           !dlg.FaxPane()->loading;
  }

  static bool Ready(CSendFaxDlg& dlg) { return dlg.isVisible() && dlg.isEnabled() && !dlg.Initialising(); }

  // Runs the steps while the dialog is open; false (with the step waited for) when they did
  // not all come within the bound.
  void RunDialog(CSendFaxDlg& dlg, UserSteps& steps) {
    steps.Start();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the steps stopped at: " << steps.Waiting() << " (" << Runs() << " editor runs, "
                    << captures_ << " captures)";
      dlg.EndDialog(99);
    });
    bound.start(kStepsBoundMs);
    dlg.DoModal();
    EXPECT_TRUE(steps.AllDone()) << steps.Waiting();
  }

  // The merge values of a recipient as brel gives them (the FaxBook entry when picked).
  static coverpage::CoverMergeValues ValuesFor(const std::string& recipient, const std::string& number) {
    FaxBookRecord entry;
    const bool with_entry = FindPickedFaxBookEntry(recipient, number, &entry);
    return CoverMergeValuesFor(recipient, number, with_entry ? &entry : nullptr);
  }

  // The page is the editor's rendering of cover for these values, and not for the others.
  static void ExpectPageFor(const faximage::FaxPage& page, const std::string& cover,
                            const coverpage::CoverMergeValues& values,
                            const std::vector<std::pair<std::string, coverpage::CoverMergeValues>>& others) {
    long black = 0;
    const long differ = DotsDiffering(page, EditorPage(cover, &values), &black);
    EXPECT_GT(black, 10000);
    EXPECT_LT(differ, black / 100) << "the page is this render's";
    for (const auto& [other_cover, other_values] : others) {
      long other_black = 0;
      EXPECT_GT(DotsDiffering(page, EditorPage(other_cover, &other_values), &other_black),
                5 * std::max(differ, 100L))
          << "and not another render's (" << other_values.whole_name << ", " << other_cover << ")";
    }
  }

  // What a capture made of a stream: its pages (a render's page is the first).
  static std::vector<faximage::FaxPage> PagesOf(const std::vector<uint8_t>& stream) {
    faximage::MemorySource in(stream);
    faximage::MemorySink dcx;
    CaptureOptions options;
    options.addWhite = 0;
    EXPECT_EQ(CapturePrintStream(in, dcx, options).error, CaptureError::None);
    faximage::MemorySource back(dcx.Data());
    faximage::FaxFileReader reader;
    EXPECT_EQ(reader.Open(back), faximage::FaxReadError::None);
    std::vector<faximage::FaxPage> pages(reader.PageCount());
    for (uint32_t i = 0; i < reader.PageCount(); ++i)
      EXPECT_EQ(reader.ReadPage(i, pages[i]), faximage::FaxReadError::None);
    return pages;
  }

  struct Captured {
    std::string made;             // the file the capture wrote ("" when none)
    std::vector<uint8_t> stream;  // the printer's stream it took
  };
  std::vector<Captured> CapturedSoFar() {
    std::lock_guard<std::mutex> lock(captured_mutex_);
    return captured_;
  }
  static constexpr std::tuple<const char*, const char*, const char*> kClients[] = {
      {"Far office", "5550100", "Acme Trading Company, Accounts Department"},
      {"Harbour Supplies", "5550101", "Harbour Supplies of the Old Pier, Shipping"},
      {"Metro Clinic", "5550102", "Metro Clinic, Records and Billing Office"},
  };

  PrivateCupsd cups_;
  std::string other_, book_;
  int captures_ = 0;
  std::mutex captured_mutex_;
  std::vector<Captured> captured_;
};

// The steps: Send Fax opens with the remembered cover page; the user types the
// recipient, clicks into Fax Number, types the number and picks the same cover page in the
// list while the preview for the recipient still renders. The fax stays the chosen one, both
// panes show what the user chose, and no printed fax appears.
TEST_F(CoverRenderPeerTest, TheUsersStepsKeepTheChosenFaxAndShowTheRecipientsCoverPage) {
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  auto* recipient = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT);
  auto* number = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER);
  auto* list = dlg.Ctl<QComboBox>(CSendFaxDlg::IDC_COVER_LIST);
  bool picked_while_rendering = false;
  UserSteps steps({
      {"the dialog open with its cover page shown", [&] { return Ready(dlg) && Runs() == 1 && Settled(dlg); },
       [&] {
         dlg.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
         EXPECT_EQ(list->currentText().toStdString(), "office.cvr") << "the remembered cover page";
         QTest::mouseClick(recipient, Qt::LeftButton);
         QTest::keyClick(recipient, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(recipient, "Far office");
       }},
      {"a click into Fax Number", [] { return true; },
       [&] { QTest::mouseClick(number, Qt::LeftButton); }},  // the recipient's preview renders
      {"the recipient's preview rendering", [] { return Rendering(); },
       [&] {
         QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(number, "5550100");
       }},
      {"the number typed", [] { return Rendering(); }, [&] { QTest::mouseClick(list, Qt::LeftButton); }},
      {"the cover page list open", [&] { return list->view()->isVisible(); },
       [&] {
         picked_while_rendering = Rendering();
         QTest::keyClick(list->view(), Qt::Key_Return);  // the same cover page
       }},
      {"every render printed and captured",
       [&] { return Runs() >= 3 && Settled(dlg) && dlg.CoverPane()->HasPage(); },
       [&] {
         EXPECT_EQ(Text(dlg, CSendFaxDlg::IDC_FAX).toStdString(), fax_) << "the fax the user chose";
         EXPECT_STREQ(g_Settings.Texts()->DftFax, fax_.c_str());
         EXPECT_EQ(dlg.FaxPane()->Path(), fax_);
         EXPECT_EQ(dlg.FaxPane()->Decoder().PageCount(), 3u);
         EXPECT_EQ(dlg.CoverPane()->Path(), dlg.CoverPreviewPath());
         faximage::FaxPage shown;
         ASSERT_EQ(faximage::ReadFaxPage(dlg.CoverPreviewPath(), 0, shown), faximage::FaxReadError::None);
         ExpectPageFor(
             shown, cover_, ValuesFor("Far office", "5550100"),
             {{cover_, ValuesFor("Far office", "")}, {cover_, ValuesFor("Earlier customer", "5550999")}});
         Screenshot(&dlg, "send_fax_after_user_steps");
         dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
       }},
  });
  RunDialog(dlg, steps);
  EXPECT_TRUE(picked_while_rendering) << "the cover page was picked while the recipient's preview rendered";
  for (const Captured& c : CapturedSoFar())
    EXPECT_EQ(c.made, dlg.CoverPreviewPath()) << "every capture was a preview";
  EXPECT_EQ(Runs(), 3) << "the preview at the start, the recipient's, and the picked one's after it";
  EXPECT_TRUE(DropFiles().empty());
}

// Two renders asked for at once (the recipient's, by the click that ends its edit, and another
// cover page's, picked while the first renders) give two pages, each its own, one after the
// other, and no printed fax.
TEST_F(CoverRenderPeerTest, TwoRendersAskedForAtOnceGiveTwoPagesEachItsOwn) {
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  auto* recipient = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT);
  auto* list = dlg.Ctl<QComboBox>(CSendFaxDlg::IDC_COVER_LIST);
  UserSteps steps({
      {"the dialog open with its cover page shown", [&] { return Ready(dlg) && Runs() == 1 && Settled(dlg); },
       [&] {
         dlg.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
         QTest::mouseClick(recipient, Qt::LeftButton);
         QTest::keyClick(recipient, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(recipient, "Harbour Supplies");
         QTest::mouseClick(list, Qt::LeftButton);  // ends the recipient's edit and opens the list
       }},
      {"the cover page list open while the recipient's preview renders",
       [&] { return list->view()->isVisible() && Rendering(); },
       [&] {
         const int row = list->findText("other.cvr");
         ASSERT_GT(row, 0);
         // Down the list to the other cover page, and Enter.
         while (list->view()->currentIndex().row() < row) QTest::keyClick(list->view(), Qt::Key_Down);
         QTest::keyClick(list->view(), Qt::Key_Return);
       }},
      {"both renders printed and captured",
       [&] { return Runs() >= 3 && Settled(dlg) && dlg.CoverPane()->HasPage(); },
       [&] {
         EXPECT_EQ(Text(dlg, CSendFaxDlg::IDC_FAX).toStdString(), fax_);
         EXPECT_EQ(dlg.FaxPane()->Path(), fax_);
         EXPECT_EQ(list->currentText().toStdString(), "other.cvr");
         Screenshot(&dlg, "send_fax_after_two_renders");
         dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
       }},
  });
  RunDialog(dlg, steps);
  const coverpage::CoverMergeValues harbour = ValuesFor("Harbour Supplies", "5550999");
  const coverpage::CoverMergeValues earlier = ValuesFor("Earlier customer", "5550999");
  const std::vector<Captured> captured = CapturedSoFar();
  ASSERT_EQ(captured.size(), 3u) << "the preview at the start and the two asked for at once";
  for (const Captured& c : captured)
    EXPECT_EQ(c.made, dlg.CoverPreviewPath()) << "every capture was a preview";
  {
    SCOPED_TRACE("the first of the two: the recipient's on the cover page shown");
    ExpectPageFor(PagesOf(captured[1].stream).at(0), cover_, harbour, {{other_, harbour}, {cover_, earlier}});
  }
  {
    SCOPED_TRACE("the second: the picked cover page for the recipient");
    ExpectPageFor(PagesOf(captured[2].stream).at(0), other_, harbour, {{cover_, harbour}, {other_, earlier}});
  }
  EXPECT_EQ(Runs(), 3);
}

// A user prints a document to the fax printer (lp) while a broadcast renders its recipients'
// cover pages: the document becomes a fax of its own, which the dialog takes up after the
// broadcast; every recipient's queued cover page is that recipient's, and each recipient gets
// the fax the broadcast was started with.
TEST_F(CoverRenderPeerTest, APrintDuringABroadcastsRendersIsItsOwnFaxAndEveryCoverPageIsTheRecipients) {
  ScratchDir scratch("broadcast-print");
  std::ofstream(scratch / "two.ps") << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                       "/Helvetica-Bold findfont 48 scalefont setfont\n"
                                       "72 680 moveto (Invoice 1042) show showpage\n"
                                       "72 400 moveto (Page two) show showpage\n";
  ASSERT_EQ(std::system(("ps2pdf " + (scratch / "two.ps") + " " + (scratch / "two.pdf")).c_str()), 0);
  g_Settings.FaxBroadcastMethod = 0;
  const std::vector<uint8_t> letter = ReadAll(fax_);
  CSendFaxDlg dlg(CSendFaxDlg::kBroadcast);
  bool printed = false;
  std::string made;  // the fax the user's print became
  UserSteps steps({
      {"the dialog open with its cover page shown", [&] { return Ready(dlg) && Runs() == 1 && Settled(dlg); },
       [&] {
         dlg.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
         QTest::mouseClick(dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND), Qt::LeftButton);
       }},
      {"the broadcast's first cover page rendering", [&] { return Runs() >= 2 && Rendering(); },
       [&] {
         SpawnCommandRunner run;
         std::string out;
         printed = run.Run({"lp", "-d", kFaxPrinterQueueName, "-t", "Invoice 1042", scratch / "two.pdf"},
                           &out) == 0;
         EXPECT_TRUE(printed) << out;
       }},
      {"every recipient queued and every print captured",
       [&] { return DropFiles().size() == 3 && Settled(dlg, 1) && Runs() == 4; },
       [&] {
         for (const Captured& c : CapturedSoFar())
           if (c.made.find(".dcx") != std::string::npos) made = c.made;
         if (made.empty()) {
           ADD_FAILURE() << "the user's print became no fax";
           dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
         }
       }},
      {"the printed fax taken up once the broadcast is done",
       [&] {
         return g_Settings.Texts()->DftFax == made && dlg.FaxPane()->Path() == made && !dlg.FaxPane()->loading &&
                dlg.isEnabled();
       },
       [&] {
         EXPECT_EQ(Text(dlg, CSendFaxDlg::IDC_FAX).toStdString(), made);
         EXPECT_EQ(dlg.FaxPane()->Decoder().PageCount(), 2u);
         Screenshot(&dlg, "send_fax_broadcast_with_print");
         dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
       }},
  });
  RunDialog(dlg, steps);
  ASSERT_TRUE(printed);

  // The user's print: a fax of its own with its two pages, and no render's page.
  std::vector<Captured> faxes;
  for (const Captured& c : CapturedSoFar())
    if (c.made.size() > 4 && c.made.compare(c.made.size() - 4, 4, ".dcx") == 0) faxes.push_back(c);
  ASSERT_EQ(faxes.size(), 1u) << "one print of the user's, one fax";
  EXPECT_EQ(PagesOf(faxes[0].stream).size(), 2u) << "the document's two pages";
  faximage::FaxPage second;
  EXPECT_EQ(faximage::ReadFaxPage(faxes[0].made, 1, second), faximage::FaxReadError::None)
      << "the fax holds both";

  // Every recipient's cover page is its own; its fax is the one the broadcast started with.
  std::vector<std::pair<std::string, coverpage::CoverMergeValues>> all;
  for (const auto& [name, number, field] : kClients) all.push_back({cover_, ValuesFor(name, number)});
  const std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 3u);
  std::vector<std::string> recipients;
  for (const std::string& drop : drops) {
    FaxEvent e{};
    ASSERT_EQ(ReadDropFile(drop.c_str(), &e), 1);
    SCOPED_TRACE(e.Recipient);
    recipients.push_back(e.Recipient);
    EXPECT_EQ(ReadAll(e.DestinationFile), letter) << "the fax the broadcast was started with";
    faximage::FaxPage cover;
    ASSERT_EQ(faximage::ReadFaxPage(e.CoverPageImage, 0, cover), faximage::FaxReadError::None)
        << e.CoverPageImage;
    std::vector<std::pair<std::string, coverpage::CoverMergeValues>> others;
    for (const auto& other : all)
      if (other.second.whole_name != e.Recipient) others.push_back(other);
    ExpectPageFor(cover, cover_, ValuesFor(e.Recipient, e.FaxNumber), others);
  }
  std::sort(recipients.begin(), recipients.end());
  EXPECT_EQ(recipients, (std::vector<std::string>{"Far office", "Harbour Supplies", "Metro Clinic"}));
}

}  // namespace
