// The Send Fax dialog (268) and the Forward Fax dialog (317) driven by control id.
//
// The cover page editor is a stand-in program named Daskin in the program folder (a Python
// script): in edit mode it sets the saved flag of the hand-off record, in print mode it
// writes a one-page printer stream into the fax printer's port file. The program's own
// print capture and reaper then turn that stream into the PCX page and announce it to the
// dialog (32975), as they do for the real editor.
// TARVIX_SCREENSHOT_DIR=<folder> saves pictures of both dialogs there.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>

#include "desk/cover_editor.h"
#include "desk/send_event.h"
#include "desk/ui/forward_fax_dlg.h"
#include "desk/ui/send_fax_dlg.h"
#include "faxengine/print_capture.h"
#include "faximage/dcx.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/watchdog.h"
#include "support/byte_files.h"
#include "support/fax_pages.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

void Screenshot(QWidget* w, const char* name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

void PumpGui() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

const char* kStandInEditor = R"(#!/usr/bin/env python3
# A stand-in for the cover page editor: edit mode marks the record saved; print mode
# prints one page (a framed box) to the fax printer's port file.
import os, struct, sys
record = os.path.join(os.getcwd(), "data", "DaskinStruc.tmp")
rec = bytearray(open(record, "rb").read())
mode = struct.unpack_from("<i", rec, 12)[0]
path = rec[17:17 + 261].split(b"\0")[0].decode()
with open(os.path.join(os.getcwd(), "data", "editor-calls.txt"), "a") as log:
    log.write("%d %s %s\n" % (mode, sys.argv[1], path))
if mode == 0:
    struct.pack_into("<i", rec, 8, 1)
    with open(record + ".new", "wb") as f:
        f.write(rec)
    os.replace(record + ".new", record)
else:
    out = bytearray(b"\x1b<")
    for y in range(1100):
        if y < 80 or y >= 1020:
            row = b"\xff" * 216
        else:
            row = b"\xff" * 8 + bytes(200) + b"\xff" * 8
        out += b"\x1bZ" + struct.pack("<H", 216) + row
    out += b"\x1b>\x1b."
    port = os.path.join(os.getcwd(), "qlfax", "fax")
    with open(port + ".part", "wb") as f:
        f.write(out)
    os.replace(port + ".part", port)
)";

// Records the posts to the main dialog; the other windows get theirs through the port.
class HandOverNotifier : public PortWindowNotifier {
 public:
  bool PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) override {
    if (window == ShellWindow::kMainDialog) {
      std::lock_guard<std::mutex> lock(mutex_);
      main_posts_.push_back(command);
      return true;
    }
    return PortWindowNotifier::PostCommand(window, command, lparam);
  }
  std::vector<uint32_t> MainPosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return main_posts_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> main_posts_;
};

class SendFaxUiTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    SetMessagePumpHook(&PumpGui);
    SetWindowNotifier(&notifier_);
    ResetWindowWords();
    const std::string editor = program_ + "/Daskin";
    std::ofstream(editor) << kStandInEditor;
    chmod(editor.c_str(), 0755);
    fax_ = program_ + "/letter.dcx";
    ASSERT_TRUE(WriteDcxFile(fax_, {PatternPage(2200, 1), PatternPage(2200, 2), PatternPage(1100, 3)}));
    cover_ = std::string(g_Paths.MessagesDir) + "/office.cvr";
    std::ofstream(cover_) << "{\\rtf1 cover}";
    std::ofstream(std::string(g_Paths.MessagesDir) + "/plain.cvr") << "{\\rtf1 plain}";
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.DftFax, fax_.c_str());
      SafeStrCpy(t.DftCvr, cover_.c_str());
      SafeStrCpy(t.FaxFromName, "Ann Example");
      SafeStrCpy(t.EmailServer, "localhost");
      t.PickedFaxBookEntry = PickedFaxBookEntryRecord{};
    });
    g_Settings.CoverPage = 1;
    g_Settings.InstallingTheProgram = 0;
    g_Settings.ShowMoreOptions = 0;
    g_Settings.WantToolTip = 1;
    g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
    CSendFaxDlg::SetFullSizeViewer([this](const std::string& path) { viewed_.push_back(path); });
    // The fax printer's side: a print in the port file is captured and handed over.
    capture_ = new QTimer;
    capture_->setInterval(20);
    QObject::connect(capture_, &QTimer::timeout, [] {
      struct stat st {};
      if (!WorkerActive(kWorkerPrintCapture) && stat(g_Paths.QlFaxPortFile, &st) == 0 && st.st_size > 0)
        StartWorker(kWorkerPrintCapture, [] { faxengine::PrintCaptureThreadProc(); });
      ReapWorkerThreads();
    });
    capture_->start();
  }

  void TearDown() override {
    delete capture_;
    JoinWorker(kWorkerPrintCapture);
    ReapWorkerThreads();
    CSendFaxDlg::SetFullSizeViewer({});
    CSendFaxDlg::SetFaxBookPicker({});
    CSendFaxDlg::SetFileChooser({});
    SetWindowNotifier(nullptr);
    SetMessagePumpHook(nullptr);
    g_CapturedFaxWaiting = 0;
    g_ShowCapturedFax = 0;
    TempStoreTest::TearDown();
  }

  std::vector<std::string> DropFiles() {
    std::vector<std::string> out;
    if (DIR* d = opendir(g_Paths.QueueDir)) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".snd") == 0) out.push_back(std::string(g_Paths.QueueDir) + "/" + n);
      }
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string EditorCalls() {
    std::ifstream in(std::string(g_Paths.DataDir) + "/editor-calls.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string program_, fax_, cover_;
  HandOverNotifier notifier_;
  QTimer* capture_ = nullptr;
  std::vector<std::string> viewed_;
};

// Runs the action once the dialog is shown and enabled (it disables itself for its long
// operations, whose pumped waits must not run the test's steps) and ready() holds. A
// fatal failure in the action still ends the dialog.
void WhenReady(QDialog* dlg, std::function<void()> action, std::function<bool()> ready = [] { return true; }) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, dlg, action, ready] {
    auto* send = qobject_cast<CSendFaxDlg*>(dlg);
    if (!dlg->isVisible() || !dlg->isEnabled() || (send && send->Initialising()) || !ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
    auto* port = qobject_cast<PortDialog*>(dlg);
    if (::testing::Test::HasFatalFailure() && port && port->IsOpen()) port->EndDialog(99);
  });
  timer->start();
}

QString Text(PortDialog& d, int id) {
  if (auto* l = d.Ctl<QLabel>(id)) return l->text();
  if (auto* b = d.Ctl<QAbstractButton>(id)) return b->text();
  if (auto* e = d.Ctl<QLineEdit>(id)) return e->text();
  return "<none>";
}

TEST_F(SendFaxUiTest, TypedFaxWithCoverPageIsPreviewedAndQueued) {
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  bool checked = false;
  WhenReady(&dlg, [&] {
    {
      checked = true;
      EXPECT_EQ(OpenSendFaxDialog(), &dlg);
      EXPECT_EQ(dlg.windowTitle().toStdString(), "Tarvix - Send Fax");
      struct Expect {
        int id;
        const char* text;
      } texts[] = {{1039, "Recipient"}, {1044, "Fax Number"},   {1043, "Fax&Books"},       {1047, "Send Fax"},
                   {1063, "Queue/&Send Fax"}, {1064, "More &Options"}, {1065, "&Close"},
                   {1068, "&Edit Cover Page"}, {1069, "Cover Page &Only"}, {1071, "V&iew cover page full size "},
                   {1074, "Select &Fax"}, {1080, "&View fax full size"}, {1056, "Fine"}, {1057, "Coarse"},
                   {1059, "Modem"},      {1060, "Internet"},    {1061, "Include page header"},
                   {1062, "Delete fax after sending"}};
      for (const Expect& e : texts) EXPECT_EQ(Text(dlg, e.id).toStdString(), e.text) << e.id;
      EXPECT_TRUE(dlg.Ctl(1041)->isHidden()) << "the method list is for broadcasts";
      for (int id = 1048; id <= 1062; ++id)
        if (dlg.Ctl(id)) {
          EXPECT_TRUE(dlg.Ctl(id)->isHidden()) << id;
        }
      EXPECT_EQ(dlg.Tips().TipOf(1063).toStdString(), "Send this fax to this recipient.");
      EXPECT_EQ(dlg.Tips().TipOf(1069).toStdString(), "Send the cover page only - Do not include a fax.");
      EXPECT_EQ(Text(dlg, 1073).toStdString(), fax_);
  
      // Cover list: " - No Cover Page -" first, then the cover pages; office.cvr selected.
      auto* covers = dlg.Ctl<QComboBox>(1067);
      ASSERT_EQ(covers->count(), 3);
      EXPECT_EQ(covers->itemText(0).toStdString(), " - No Cover Page -");
      EXPECT_EQ(covers->currentText().toStdString(), "office.cvr");
  
      // Both previews: the fax decoded at once, the cover once the printer's capture announced it.
      ASSERT_TRUE(PumpUntil([&] { return dlg.FaxPane()->HasPage() && dlg.CoverPane()->HasPage(); }));
      EXPECT_EQ(dlg.CoverPane()->Path(), dlg.CoverPreviewPath());
      EXPECT_EQ(dlg.CoverPane()->Page().lines, 1100u) << "the editor's printed page";
      EXPECT_TRUE(PumpUntil([] { return SendFaxDaskinRecord().mode == coverpage::kDaskinModeEdit; }))
          << "the capture notice ends print mode";
      EXPECT_EQ(dlg.FaxPane()->Decoder().PageCount(), 3u);
      auto* pages = dlg.Ctl<QComboBox>(1076);
      EXPECT_FALSE(pages->isHidden());
      EXPECT_EQ(pages->count(), 3);
  
      // Page controls: next twice, previous once; the list follows.
      dlg.Ctl<QPushButton>(1077)->click();
      ASSERT_TRUE(PumpUntil([&] { return !dlg.FaxPane()->loading; }));
      dlg.Ctl<QPushButton>(1077)->click();
      ASSERT_TRUE(PumpUntil([&] { return !dlg.FaxPane()->loading && pages->currentIndex() == 2; }));
      EXPECT_EQ(dlg.FaxPane()->Page().lines, 1100u);
      dlg.Ctl<QPushButton>(1077)->click();  // not beyond the last page
      dlg.Ctl<QPushButton>(1075)->click();
      ASSERT_TRUE(PumpUntil([&] { return !dlg.FaxPane()->loading && pages->currentIndex() == 1; }));
      EXPECT_EQ(dlg.FaxPane()->Decoder().CurrentPage(), 2u);
  
      // More options show the controls 1048 to 1062.
      dlg.Ctl<QPushButton>(1064)->click();
      EXPECT_FALSE(dlg.Ctl(1049)->isHidden());
      EXPECT_EQ(Text(dlg, 1064).toStdString(), "Less &Options");
      EXPECT_EQ(g_Settings.ShowMoreOptions.load(), 1u);
      Screenshot(&dlg, "send_fax_dialog");
  
      // Full-size views go to the fax viewer.
      dlg.Ctl<QPushButton>(1080)->click();
      ASSERT_EQ(viewed_.size(), 1u);
      EXPECT_EQ(viewed_[0], fax_);
  
      // The user types a recipient and sends.
      TypeInto(dlg.Ctl<QLineEdit>(1040), "Bob Smith");
      dlg.Ctl<QLineEdit>(1045)->clear();
      TypeInto(dlg.Ctl<QLineEdit>(1045), "5550100");
      EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Bob Smith");
      dlg.Ctl<QLineEdit>(1047)->setText("Contract");
      dlg.Ctl<QPushButton>(1063)->click();
    }
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  ASSERT_TRUE(checked);
  EXPECT_EQ(OpenSendFaxDialog(), nullptr);
  struct stat st {};
  EXPECT_NE(stat(dlg.CoverPreviewPath().c_str(), &st), 0) << "view_cvr.pcx goes with the dialog";

  std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 1u);
  FaxEvent e{};
  ASSERT_EQ(ReadDropFile(drops[0].c_str(), &e), 1);
  EXPECT_STREQ(e.Recipient, "Bob Smith");
  EXPECT_STREQ(e.FaxNumber, "5550100");
  EXPECT_STREQ(e.Subject, "Contract");
  EXPECT_EQ(e.Flags, kEventByModem);
  EXPECT_EQ(e.CoverPageUse, 1);
  EXPECT_EQ(e.Pages, 3);
  EXPECT_STREQ(e.CoverPageFile, cover_.c_str());
  EXPECT_EQ(::ReadAll(e.DestinationFile), ::ReadAll(fax_));
  // The cover page of the event is printed by the editor and captured to faxout.
  ASSERT_TRUE(PumpUntil([&] { return stat(e.CoverPageImage, &st) == 0 && !WorkerActive(kWorkerPrintCapture); }));
  faximage::FaxPage page;
  ASSERT_EQ(faximage::ReadFaxPage(e.CoverPageImage, 0, page), faximage::FaxReadError::None);
  EXPECT_EQ(page.lines, 1100u);
  EXPECT_EQ(page.Row(500)[0], 0x00) << "the frame's left edge";
  EXPECT_EQ(page.Row(500)[100], 0xFF);
  EXPECT_NE(EditorCalls().find("1 " + cover_ + " " + cover_), std::string::npos) << EditorCalls();
  EXPECT_EQ(g_DropScanTick.load(), 99);
}

TEST_F(SendFaxUiTest, CoverChoiceAndEditingThroughTheEditor) {
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  WhenReady(&dlg, [&] {
    {
      auto* covers = dlg.Ctl<QComboBox>(1067);
      auto* only = dlg.Ctl<QCheckBox>(1069);
      ASSERT_TRUE(PumpUntil([&] { return dlg.CoverPane()->HasPage(); }));
      // Cover Page Only: CoverPage 2 and the fax pane cleared.
      only->click();
      EXPECT_EQ(g_Settings.CoverPage.load(), 2);
      EXPECT_FALSE(dlg.FaxPane()->HasPage());
      // " - No Cover Page -" unchecks it and clears the cover pane.
      covers->setCurrentIndex(0);
      emit covers->activated(0);
      EXPECT_EQ(g_Settings.CoverPage.load(), 0);
      EXPECT_FALSE(only->isChecked());
      EXPECT_FALSE(dlg.CoverPane()->HasPage());
      // Editing with no cover page switches one on and runs the editor in edit mode; the
      // list is filled again afterwards.
      dlg.Ctl<QPushButton>(1068)->click();
      EXPECT_EQ(g_Settings.CoverPage.load(), 1);
      EXPECT_NE(EditorCalls().find("0 " + cover_), std::string::npos) << EditorCalls();
      EXPECT_EQ(covers->currentText().toStdString(), "office.cvr");
      EXPECT_EQ(SendFaxDaskinRecord().savedFlag, 0) << "the refill's print clears the record again";
      dlg.Ctl<QPushButton>(1065)->click();
    }
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_TRUE(DropFiles().empty());
  char stored[261] = {};
  RegReadString(kSectionConfigure, "DftCvr", "", stored, sizeof stored);
  EXPECT_EQ(std::string(stored), cover_) << "written as the dialog closes";
  EXPECT_EQ(RegReadInt(kSectionConfigure, "CoverPage", -1), -1) << "written only when it changed";
}

TEST_F(SendFaxUiTest, BroadcastToAListFile) {
  const std::string list = std::string(g_Paths.FaxNumsDir) + "/numbers.txt";
  std::ofstream(list) << "5550001\r\n5550002\r\n\"Cy\",\"5550003\"\r\n";
  g_Settings.FaxBroadcastMethod = 0;
  g_Settings.CoverPage = 0;
  QString chooser_title;
  CSendFaxDlg::SetFileChooser([&](const QString& title, const QString&, const QString&) {
    chooser_title = title;
    return list;
  });
  CSendFaxDlg dlg(CSendFaxDlg::kBroadcast);
  WhenReady(&dlg, [&] {
    {
      EXPECT_EQ(Text(dlg, 1039).toStdString(), "Method");
      EXPECT_EQ(Text(dlg, 1043).toStdString(), "Browse...");
      EXPECT_EQ(Text(dlg, 1044).toStdString(), "FaxBook");
      EXPECT_TRUE(dlg.Ctl(1040)->isHidden());
      auto* method = dlg.Ctl<QComboBox>(1041);
      EXPECT_FALSE(method->isHidden());
      ASSERT_EQ(method->count(), 3);
      EXPECT_EQ(method->itemText(2).toStdString(), "Broadcast using a Text File (One Fax # on Each Line)");
      EXPECT_EQ(dlg.Tips().TipOf(1043).replace('\n', ' ').toStdString(),
                "FaxBook, list of comma delimited fax information, or list of fax numbers to send faxes to.");
      // "Comma Del": the label follows and the list file dialog opens.
      method->setCurrentIndex(1);
      ASSERT_TRUE(PumpUntil([&] { return !chooser_title.isEmpty(); }));
      EXPECT_EQ(chooser_title.toStdString(), "Select List of Fax Numbers File");
      EXPECT_EQ(Text(dlg, 1044).toStdString(), "Comma Del");
      EXPECT_EQ(Text(dlg, 1045).toStdString(), list);
      EXPECT_EQ(RegReadInt(kSectionConfigure, "FaxBroadcastMethod", -1), 1);
      dlg.Ctl<QPushButton>(1063)->click();
      ASSERT_TRUE(PumpUntil([&] { return DropFiles().size() == 3 && dlg.isEnabled(); }));
      EXPECT_EQ(Text(dlg, 1083).toStdString(), "00003/00003");
      EXPECT_TRUE(dlg.isVisible()) << "a broadcast leaves the dialog open";
      dlg.Ctl<QPushButton>(1065)->click();
    }
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(DropFiles().size(), 3u);
}

// A document printed to the fax printer while no Send Fax dialog is open: the capture
// makes a DCX from the printer stream of CUPS's own filters, the reaper asks the main
// dialog for Send Fax (32777), and the dialog opens with the captured pages as the fax.
TEST_F(SendFaxUiTest, PrintCaptureHandOverOpensSendFaxWithTheCapturedPages) {
  g_Settings.CoverPage = 0;
  ScratchDir dir("handover");
  std::ofstream(dir / "two.ps") << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                   "/Helvetica-Bold findfont 48 scalefont setfont\n"
                                   "72 680 moveto (Invoice 1042) show showpage\n"
                                   "72 400 moveto (Page two) show showpage\n";
  ASSERT_EQ(std::system(("ps2pdf " + (dir / "two.ps") + " " + (dir / "two.pdf")).c_str()), 0);
  std::filesystem::create_directories(dir / "bin/filter");
  std::filesystem::create_directories(dir / "conf");
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/cups/filter"))
    std::filesystem::create_symlink(e.path(), dir / ("bin/filter/" + e.path().filename().string()));
  std::filesystem::create_symlink(std::string(TARVIX_BINARY_DIR) + "/printer/rastertoqlfax",
                                  dir / "bin/filter/rastertoqlfax");
  std::ofstream(dir / "conf/cups-files.conf") << "ServerRoot " << (dir / "conf") << "\nServerBin " << (dir / "bin")
                                               << "\nDataDir /usr/share/cups\n";
  const std::string stream = dir / "stream.prn";
  ASSERT_EQ(std::system(("cupsfilter -e -c " + (dir / "conf/cups-files.conf") + " -p " +
                         std::string(TARVIX_SOURCE_DIR) + "/printer/quenlow_fax.ppd -m printer/cupsfilter " +
                         (dir / "two.pdf") + " > " + stream + " 2>/dev/null")
                            .c_str()),
            0);
  std::filesystem::copy_file(stream, g_Paths.QlFaxPortFile);

  // The capture runs and is reaped; no Send Fax dialog is open.
  ASSERT_TRUE(PumpUntil([&] { return !notifier_.MainPosts().empty(); }));
  EXPECT_EQ(notifier_.MainPosts(), std::vector<uint32_t>{32777});
  EXPECT_EQ(g_CapturedFaxWaiting.load(), 1);
  const std::string captured = CapturedFaxPath();
  ASSERT_EQ(captured.rfind(std::string(g_Paths.FaxOutDir) + "/", 0), 0u) << captured;

  // What the main dialog does on 32777.
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  WhenReady(&dlg, [&] {
    {
      EXPECT_EQ(Text(dlg, 1073).toStdString(), captured);
      EXPECT_STREQ(g_Settings.Texts()->DftFax, captured.c_str());
      EXPECT_EQ(dlg.FaxPane()->Decoder().PageCount(), 2u);
      EXPECT_EQ(dlg.FaxPane()->Page().lines, 2200u);
      EXPECT_EQ(g_CapturedFaxWaiting.load(), 0);
      dlg.Ctl<QLineEdit>(1045)->setText("5550100");
      dlg.Ctl<QPushButton>(1063)->click();
    }
  }, [&] { return dlg.FaxPane()->HasPage() && dlg.FaxPane()->Path() == captured; });
  EXPECT_EQ(dlg.DoModal(), 1);
  std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 1u);
  FaxEvent e{};
  ASSERT_EQ(ReadDropFile(drops[0].c_str(), &e), 1);
  EXPECT_STREQ(e.SourceFile, captured.c_str());
  EXPECT_EQ(e.Pages, 2);
  EXPECT_EQ(::ReadAll(e.DestinationFile), ::ReadAll(captured));
}

TEST_F(SendFaxUiTest, ForwardFaxDialogQueuesACopyOfTheReceivedFax) {
  const std::string received = std::string(g_Paths.FaxInDir) + "/00000009.dcx";
  ASSERT_TRUE(WriteDcxFile(received, {PatternPage(1100, 1), PatternPage(1100, 2)}));
  FaxEvent inbox{};
  inbox.Signature = kFaxEventSignature;
  inbox.EventType = kEventTypeReceive;
  inbox.Pages = 2;
  SafeStrCpy(inbox.DestinationFile, received.c_str());
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.FaxNumberPrefix, "9,");
    SafeStrCpy(t.CurrentRecipient(), "Previous", 129);
    SafeStrCpy(t.CurrentFaxNumber(), "5559999", 129);
  });
  CForwardFaxDlg dlg(inbox);
  WhenReady(&dlg, [&] {
    {
      EXPECT_EQ(dlg.windowTitle().toStdString(), "Forward Fax");
      struct Expect {
        int id;
        const char* text;
      } texts[] = {{1632, "Forward Fax"}, {1633, "Page &Header"}, {1635, "Recipient\nfrom\nFaxBooks"},
                   {1637, "Previous"},    {1639, "5559999"},      {1640, "Send Fax\nto Single\n&Recipient"},
                   {1647, "Fine"},        {1648, "Coarse"},       {1650, "9,"},
                   {1652, "Modem"},       {1653, "Internet"},     {1654, "Cancel"}};
      for (const Expect& e : texts) EXPECT_EQ(Text(dlg, e.id).toStdString(), e.text) << e.id;
      EXPECT_EQ(Text(dlg, 1642).toStdString(), received);
      EXPECT_EQ(dlg.Ctl<QComboBox>(1644)->count(), 49);
      EXPECT_EQ(dlg.Ctl<QComboBox>(1645)->count(), 90);
      dlg.Ctl<QLineEdit>(1637)->setText("Head office");
      dlg.Ctl<QLineEdit>(1639)->setText("5550700");
      Screenshot(&dlg, "forward_fax_dialog");
      dlg.Ctl<QPushButton>(1640)->click();
    }
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(dlg.Queued(), 1);
  std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 1u);
  FaxEvent e{};
  ASSERT_EQ(ReadDropFile(drops[0].c_str(), &e), 1);
  EXPECT_STREQ(e.Recipient, "Head office");
  EXPECT_STREQ(e.FaxNumber, "9,5550700");
  EXPECT_STREQ(e.Subject, "Forward Fax");
  EXPECT_EQ(e.Pages, 2);
  EXPECT_EQ(::ReadAll(e.DestinationFile), ::ReadAll(received));
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Previous") << "the FaxBook's current entry is put back";

  // An event without a fax: the message, and the dialog closes by itself.
  FaxEvent empty{};
  CForwardFaxDlg none(empty);
  EXPECT_EQ(none.DoModal(), 2);
  EXPECT_EQ(prompter_.Last().text, "This event has no fax associated with it to forward.");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Send Queue");
  EXPECT_EQ(DropFiles().size(), 1u);
}

}  // namespace
