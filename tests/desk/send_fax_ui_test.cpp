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
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <set>

#include "desk/cover_editor.h"
#include "desk/send_event.h"
#include "desk/ui/forward_fax_dlg.h"
#include "desk/ui/send_fax_dlg.h"
#include "faxengine/print_capture.h"
#include "faximage/dcx.h"
#include "faximage/ui/faxviewerdlg.h"
#include "internet/ui/email_setup_dlg.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/watchdog.h"
#include "support/private_cupsd.h"
#include "support/byte_files.h"
#include "support/fax_pages.h"
#include "support/faxbook_fake_view.h"
#include "support/modal_driver.h"
#include "support/send_fax_fixture.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class SendFaxUiTest : public SendFaxDialogFixture {};

// The files in faxout (the copies a queued send names).
size_t FaxOutFileCount() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(g_Paths.FaxOutDir)) n += e.is_regular_file();
  return n;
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

TEST_F(SendFaxUiTest, FullSizeViewsOpenTheFaxViewerOnTheFaxAndOnTheCoverPage) {
  CSendFaxDlg::SetFullSizeViewer({});  // the program's own fax viewer
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  struct Seen {
    std::string path, title;
    uint32_t page = 0, count = 0;
    bool open = false, dialogHidden = false;
  };
  std::vector<Seen> seen;
  auto viewOnce = [&](int button) {
    WhenModal(
        [&](QDialog* d) {
          auto* v = qobject_cast<CFaxViewerDlg*>(d);
          ASSERT_NE(v, nullptr);
          PumpUntil([&] { return v->FileOpen(); }, 5000);
          seen.push_back({CFaxViewerDlg::CurrentPath(), v->windowTitle().toStdString(), v->CurrentPage(),
                          v->PageCount(), v->FileOpen(), dlg.isHidden()});
          if (button == CSendFaxDlg::IDC_VIEW_FAX) {
            PumpUntil([] { return false; }, 300);
            Screenshot(v, "send_fax_full_size_viewer");
          }
          PostWindowCommand(v->Handle(), CFaxViewerDlg::ID_FILE_CLOSE);
        },
        "CFaxViewerDlg");
    dlg.Ctl<QPushButton>(button)->click();
  };
  WhenReady(&dlg, [&] {
    ASSERT_TRUE(PumpUntil([&] { return dlg.FaxPane()->HasPage() && dlg.CoverPane()->HasPage(); }));
    Screenshot(&dlg, "send_fax_dialog_with_preview");
    viewOnce(CSendFaxDlg::IDC_VIEW_FAX);
    EXPECT_TRUE(dlg.isVisible()) << "the dialog comes back after the viewer";
    viewOnce(CSendFaxDlg::IDC_VIEW_COVER);
    EXPECT_TRUE(dlg.isVisible());
    dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
  });
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, fax_);
  EXPECT_TRUE(seen[0].open);
  EXPECT_EQ(seen[0].page, 1u);
  EXPECT_EQ(seen[0].count, 3u) << "the whole letter";
  EXPECT_EQ(seen[0].title, "Fax Viewer  Page 1 of 3   " + fax_);
  EXPECT_TRUE(seen[0].dialogHidden) << "the dialog hides while the viewer is up";
  EXPECT_EQ(seen[1].path, dlg.CoverPreviewPath());
  EXPECT_TRUE(seen[1].open);
  EXPECT_EQ(seen[1].page, 1u);
  EXPECT_EQ(seen[1].count, 1u) << "the rendered cover page";
  EXPECT_STREQ(g_Settings.Texts()->DftFax, fax_.c_str()) << "viewing the cover page leaves the default fax";
}

TEST_F(SendFaxUiTest, EmailRecipientWithoutAMailServerOpensEmailFaxSetupFirst) {
  g_Settings.ChangeTexts([](TextSettings& t) { t.EmailServer[0] = '\0'; });
  g_Settings.SendType = 0;
  g_Settings.CoverPage = 0;
  int setups = 0;
  std::string setupTitle;
  bool serverBox = false;
  std::string serverHint;
  // The Send Fax dialog, then the Forward Fax dialog: each says e-mail is not set up and
  // opens the setup before anything is queued. server: what the user gives there ("" none).
  auto closeSetup = [&](const std::string& server) {
    WhenModal(
        [&, server](QDialog* d) {
          ++setups;
          setupTitle = d->windowTitle().toStdString();
          auto* port = qobject_cast<PortDialog*>(d);
          ASSERT_NE(port, nullptr);
          auto* box = port->Ctl<QLineEdit>(CEmailFaxSetupDlg::IDC_SERVER);
          serverBox = box != nullptr;
          if (box) {
            EXPECT_EQ(box->text().toStdString(), "") << "no example server as a value";
            serverHint = box->placeholderText().toStdString();
          }
          EXPECT_TRUE(CEmailFaxSetupDlg::IsOpen());
          if (!server.empty()) ApplySetting("EmailServer", server);
          port->EndDialog(2);
        },
        "CEmailFaxSetupDlg");
  };
  const char kNotSetUp[] =
      "Email is not set up yet.\n\nTo send a fax by email, give your SMTP server (or choose delivery by MX) in "
      "Email Fax Setup, which opens now. Nothing was queued.";
  {
    // The user closes the setup without giving a server: nothing is queued.
    CSendFaxDlg dlg(CSendFaxDlg::kSingle);
    WhenReady(&dlg, [&] {
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT)->setText("Far office");
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER)->setText("far@example.test");
      closeSetup("");
      dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
      EXPECT_TRUE(dlg.isVisible()) << "the Send Fax dialog stays for another try";
      dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
    });
    dlg.DoModal();
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(setupTitle, "Email Fax Setup");
    EXPECT_TRUE(serverBox);
    EXPECT_EQ(serverHint, "smtp.example.com:587") << "the example shows as a hint";
    ASSERT_GE(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text, kNotSetUp);
    EXPECT_TRUE(DropFiles().empty()) << "no e-mail fax queued against a server nobody gave";
  }
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  bool stayedAfterSetup = false;
  size_t queuedBySetup = 99;
  WhenReady(&dlg, [&] {
    dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT)->setText("Far office");
    dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER)->setText("far@example.test");
    // The user gives a server there: as the box said, nothing is queued until Queue/Send
    // is pressed again.
    closeSetup("mail.example.test:25");
    dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
    stayedAfterSetup = dlg.isVisible();
    queuedBySetup = DropFiles().size();
    dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(stayedAfterSetup) << "the Send Fax dialog stays for the user's own send";
  EXPECT_EQ(queuedBySetup, 0u) << "closing Email Fax Setup queues nothing";
  EXPECT_EQ(setups, 2);
  EXPECT_FALSE(CEmailFaxSetupDlg::IsOpen());
  std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 1u) << "queued when the user sent again";
  FaxEvent e{};
  ASSERT_EQ(ReadDropFile(drops[0].c_str(), &e), 1);
  EXPECT_EQ(e.Flags & kEventByEmail, kEventByEmail);
  EXPECT_STREQ(e.FaxNumber, "far@example.test (Far office)");
  std::filesystem::remove(drops[0]);

  g_Settings.ChangeTexts([](TextSettings& t) { t.EmailServer[0] = '\0'; });
  const std::string received = std::string(g_Paths.FaxInDir) + "/00000004.dcx";
  ASSERT_TRUE(WriteDcxFile(received, {PatternPage(1100, 1)}));
  FaxEvent inbox{};
  inbox.Signature = kFaxEventSignature;
  inbox.EventType = kEventTypeReceive;
  inbox.Pages = 1;
  SafeStrCpy(inbox.DestinationFile, received.c_str());
  {
    CForwardFaxDlg forward(inbox);
    WhenReady(&forward, [&] {
      forward.Ctl<QLineEdit>(1637)->setText("Far office");
      forward.Ctl<QLineEdit>(1639)->setText("far@example.test");
      closeSetup("");
      forward.Ctl<QPushButton>(1640)->click();
      if (forward.isVisible()) forward.Ctl<QPushButton>(CForwardFaxDlg::IDC_CANCEL)->click();
    });
    forward.DoModal();
    EXPECT_EQ(setups, 3);
    EXPECT_EQ(forward.Queued(), 0);
    EXPECT_TRUE(DropFiles().empty()) << "the forward is not queued either";
  }
  {
    // A server given in the setup opened by the forward: nothing is queued by it either.
    CForwardFaxDlg forward(inbox);
    WhenReady(&forward, [&] {
      forward.Ctl<QLineEdit>(1637)->setText("Far office");
      forward.Ctl<QLineEdit>(1639)->setText("far@example.test");
      closeSetup("mail.example.test:25");
      forward.Ctl<QPushButton>(1640)->click();
      if (forward.isVisible()) forward.Ctl<QPushButton>(CForwardFaxDlg::IDC_CANCEL)->click();
    });
    forward.DoModal();
    EXPECT_EQ(setups, 4);
    EXPECT_EQ(forward.Queued(), 0) << "the forward waits for the user's own send too";
    EXPECT_TRUE(DropFiles().empty());
  }
  // Forwarded again, now that e-mail is set up: queued, without the setup.
  CForwardFaxDlg forward(inbox);
  WhenReady(&forward, [&] {
    forward.Ctl<QLineEdit>(1637)->setText("Far office");
    forward.Ctl<QLineEdit>(1639)->setText("far@example.test");
    forward.Ctl<QPushButton>(1640)->click();
  });
  EXPECT_EQ(forward.DoModal(), 1);
  EXPECT_EQ(setups, 4);
  EXPECT_EQ(forward.Queued(), 1);
  ASSERT_EQ(DropFiles().size(), 1u);
}

// An e-mail fax queued while sending by e-mail is off would wait without a word: Send Fax
// says so and offers to turn it on. Yes turns it on (stored); No leaves it off; either way
// the fax is queued as asked.
TEST_F(SendFaxUiTest, EmailFaxWhileSendingByEmailIsOffOffersToTurnItOn) {
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.EmailServer, "mail.example.test:25"); });
  g_Settings.CoverPage = 0;
  const char kOff[] =
      "Sending faxes by email is turned off ([Tools], [Configure], [Fax Settings], Also send by: [Email]), "
      "so this fax would wait in the Send Queue.\n\nDo you want to turn sending by email on now?";
  struct Case {
    int answer;
    uint32_t on_after;
    const char* why;
  } cases[] = {{kPromptNo, 0, "No: it stays off"}, {kPromptYes, 1, "Yes: it is turned on"}};
  for (const Case& c : cases) {
    ChooseSendingByEmail(false);  // as the user's own off on the Configure page
    prompter_.Clear();
    prompter_.Script({c.answer});
    CSendFaxDlg dlg(CSendFaxDlg::kSingle);
    WhenReady(&dlg, [&] {
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT)->setText("Far office");
      dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER)->setText("far@example.test");
      dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
    });
    EXPECT_EQ(dlg.DoModal(), 1) << c.why;
    ASSERT_GE(prompter_.Count(), 1u) << c.why;
    EXPECT_EQ(prompter_.Requests()[0].text, kOff) << c.why;
    EXPECT_EQ(prompter_.Requests()[0].buttons, PromptButtons::kYesNo) << c.why;
    EXPECT_EQ(g_Settings.Modem1SendByEmailOk.load(), c.on_after) << c.why;
    EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1SendByEmailOk", -1), static_cast<int>(c.on_after)) << c.why;
    std::vector<std::string> drops = DropFiles();
    ASSERT_EQ(drops.size(), 1u) << c.why;
    std::filesystem::remove(drops[0]);
  }
  // Sending by e-mail on: nothing is asked.
  prompter_.Clear();
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  WhenReady(&dlg, [&] {
    dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT)->setText("Far office");
    dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER)->setText("far@example.test");
    dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND)->click();
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(prompter_.Count(), 0u);
}

// Typing a new fax number and clicking Queue/Send once queues the fax. The click moves the
// focus out of the number, which ends the edit and renders the cover preview for the new
// recipient through the cover page editor; the window system delivers the click's release
// while that runs, and the release must still reach the pressed button.
TEST_F(SendFaxUiTest, OneClickOnQueueSendAfterTypingTheNumberQueuesTheFax) {
  const std::string merged = std::string(g_Paths.MessagesDir) + "/to.cvr";
  std::ofstream(merged) << "{\\rtf1 To: [%$%WN]}";
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, merged.c_str()); });
  g_Settings.CoverPage = 1;
  CSendFaxDlg dlg(CSendFaxDlg::kSingle);
  int clicks = 0;
  bool active = false, focusKept = false, typed = false;
  WhenReady(&dlg, [&] {
    dlg.activateWindow();
    active = QTest::qWaitForWindowActive(&dlg);
    auto* recipient = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT);
    auto* number = dlg.Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER);
    auto* send = dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_SEND);
    QObject::connect(send, &QPushButton::clicked, [&] { ++clicks; });
    const std::string calls = std::string(g_Paths.DataDir) + "/editor-calls.txt";
    auto editorRuns = [&] {
      std::ifstream in(calls);
      return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    ASSERT_TRUE(PumpUntil([&] { return dlg.CoverPane()->HasPage(); }));
    QTest::mouseClick(recipient, Qt::LeftButton);
    recipient->selectAll();
    QTest::keyClicks(recipient, "Far office");
    const auto before = editorRuns();
    QTest::mouseClick(number, Qt::LeftButton);  // the recipient's edit ends: its cover preview
    ASSERT_TRUE(PumpUntil([&] { return editorRuns() > before; }, 10000));
    PumpUntil([] { return false; }, 500);  // the printed preview is announced and shown
    focusKept = number->hasFocus();
    QTest::mouseClick(number, Qt::LeftButton);
    number->selectAll();
    QTest::keyClicks(number, "5551234");
    typed = number->hasFocus() && number->text() == "5551234";
    // The press and, a moment later, its release: the release waits in the queue while the
    // press is handed to the window.
    const QPoint centre = send->rect().center();
    QCoreApplication::postEvent(send, new QMouseEvent(QEvent::MouseButtonRelease, centre, send->mapToGlobal(centre),
                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QTest::mousePress(send, Qt::LeftButton, Qt::NoModifier, centre);
    PumpUntil([&] { return !dlg.isVisible(); }, 10000);
    if (dlg.isVisible()) dlg.Ctl<QPushButton>(CSendFaxDlg::IDC_CLOSE)->click();
  });
  EXPECT_EQ(dlg.DoModal(), 1) << "one click sends";
  EXPECT_TRUE(active);
  EXPECT_TRUE(focusKept) << "the recipient's cover preview took the focus from the number being typed";
  EXPECT_TRUE(typed);
  EXPECT_EQ(clicks, 1);
  std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 1u);
  FaxEvent e{};
  ASSERT_EQ(ReadDropFile(drops[0].c_str(), &e), 1);
  EXPECT_STREQ(e.FaxNumber, "5551234");
  EXPECT_STREQ(e.Recipient, "Far office");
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

// A FaxBook broadcast to a fax, an e-mail and another fax recipient while e-mail is not set
// up: every recipient is checked before any is queued, so when the box says "Nothing was
// queued." nothing is (no drop file, no copy of the fax); once e-mail is set up the same
// broadcast queues all three, each once.
TEST_F(SendFaxUiTest, MixedBroadcastWithoutEmailSetUpQueuesNothingThenAllThree) {
  const std::string book = std::string(g_Paths.FaxNumsDir) + "/mixed.fbk";
  WriteAll(book, EncodeFaxBook(std::vector<FaxBookRecord>{MakeEntry("Metro Clinic", "5550001"),
                                                          MakeEntry("Far office", "far@example.test"),
                                                          MakeEntry("Summit Bank", "5550002")}));
  g_Settings.ChangeTexts([&](TextSettings& t) {
    t.EmailServer[0] = '\0';
    SafeStrCpy(t.DftGroupFaxBook, book.c_str());
  });
  g_Settings.SendType = 0;
  g_Settings.FaxBroadcastMethod = 0;
  g_Settings.CoverPage = 0;
  int setups = 0;
  size_t dropsRefused = 99, copiesBefore = 0, copiesRefused = 99;
  std::vector<std::string> asked;
  CSendFaxDlg dlg(CSendFaxDlg::kBroadcast);
  WhenReady(&dlg, [&] {
    EXPECT_EQ(Text(dlg, 1044).toStdString(), "FaxBook");
    copiesBefore = FaxOutFileCount();
    // The user gives a server in the set-up the box opens; as the box says, that queues
    // nothing by itself.
    WhenModal(
        [&](QDialog* d) {
          ++setups;
          ApplySetting("EmailServer", "mail.example.test:25");
          static_cast<PortDialog*>(d)->EndDialog(2);
        },
        "CEmailFaxSetupDlg");
    QTest::mouseClick(dlg.Ctl<QPushButton>(1063), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return setups == 1 && dlg.isEnabled(); }));
    for (const PromptRequest& r : prompter_.Requests()) asked.push_back(r.text);
    dropsRefused = DropFiles().size();
    copiesRefused = FaxOutFileCount();
    // Queue/Send again, now that e-mail is set up.
    QTest::mouseClick(dlg.Ctl<QPushButton>(1063), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return DropFiles().size() >= 3 && dlg.isEnabled(); }));
    EXPECT_EQ(Text(dlg, 1083).toStdString(), "00003/00003");
    dlg.Ctl<QPushButton>(1065)->click();
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  const std::string kNotSetUp =
      "Email is not set up yet.\n\nTo send a fax by email, give your SMTP server (or choose delivery by MX) in "
      "Email Fax Setup, which opens now. Nothing was queued.";
  EXPECT_EQ(asked, std::vector<std::string>{kNotSetUp}) << "one box, before anything was queued";
  EXPECT_EQ(dropsRefused, 0u) << "the first recipient was queued although the box said nothing was";
  EXPECT_EQ(copiesRefused, copiesBefore) << "no copy of the fax for a broadcast that queued nothing";
  EXPECT_EQ(setups, 1) << "the set-up opens once, and not again once e-mail is set up";
  std::vector<std::string> drops = DropFiles();
  ASSERT_EQ(drops.size(), 3u) << "each recipient queued exactly once";
  std::multiset<std::string> got;
  for (const std::string& p : drops) {
    FaxEvent e{};
    ASSERT_EQ(ReadDropFile(p.c_str(), &e), 1) << p;
    got.insert(std::string(e.Recipient) + "|" + e.FaxNumber + "|" +
               ((e.Flags & kEventByEmail) ? "email" : "modem"));
  }
  EXPECT_EQ(got, (std::multiset<std::string>{"Far office|far@example.test (Far office)|email",
                                             "Metro Clinic|5550001|modem", "Summit Bank|5550002|modem"}));
}

// A FaxBook broadcast one of whose fax entries has no number: nothing to dial, so the
// broadcast is refused as a single send without a number is, before any recipient is
// queued (no drop file, no copy of the fax); with the number given, all three go.
TEST_F(SendFaxUiTest, BroadcastWithAnEntryWithoutANumberQueuesNothingThenAllThree) {
  const std::string book = std::string(g_Paths.FaxNumsDir) + "/gap.fbk";
  std::vector<FaxBookRecord> entries = {MakeEntry("Metro Clinic", "5550001"), MakeEntry("Harbour Supplies", ""),
                                        MakeEntry("Summit Bank", "5550002")};
  WriteAll(book, EncodeFaxBook(entries));
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftGroupFaxBook, book.c_str()); });
  g_Settings.FaxBroadcastMethod = 0;
  g_Settings.CoverPage = 0;
  size_t dropsRefused = 99, copiesBefore = 0, copiesRefused = 99;
  std::vector<PromptRequest> asked;
  CSendFaxDlg dlg(CSendFaxDlg::kBroadcast);
  WhenReady(&dlg, [&] {
    EXPECT_EQ(Text(dlg, 1044).toStdString(), "FaxBook");
    copiesBefore = FaxOutFileCount();
    QTest::mouseClick(dlg.Ctl<QPushButton>(1063), Qt::LeftButton);
    // The refusal, or (what it must not do) the three drop files.
    EXPECT_TRUE(PumpUntil([&] { return (prompter_.Count() >= 1 || DropFiles().size() >= 3) && dlg.isEnabled(); }));
    asked = prompter_.Requests();
    dropsRefused = DropFiles().size();
    copiesRefused = FaxOutFileCount();
    // The user gives the entry its number, and sends again.
    entries[1].Set(kFaxNumber, "5550003");
    WriteAll(book, EncodeFaxBook(entries));
    for (const std::string& p : DropFiles()) unlink(p.c_str());  // what a faulty first try left
    QTest::mouseClick(dlg.Ctl<QPushButton>(1063), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return DropFiles().size() >= 3 && dlg.isEnabled(); }));
    EXPECT_EQ(Text(dlg, 1083).toStdString(), "00003/00003");
    dlg.Ctl<QPushButton>(1065)->click();
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  ASSERT_EQ(asked.size(), 1u) << "one box, before anything was queued";
  EXPECT_EQ(asked[0].text, "An Event must include a Fax Number.");
  EXPECT_EQ(asked[0].caption, kSendFaxCaption);
  EXPECT_EQ(asked[0].icon, PromptIcon::kInformation);
  EXPECT_EQ(dropsRefused, 0u) << "a recipient was queued (one with an empty dial string among them?)";
  EXPECT_EQ(copiesRefused, copiesBefore) << "no copy of the fax for a broadcast that queued nothing";
  std::multiset<std::string> got;
  for (const std::string& p : DropFiles()) {
    FaxEvent e{};
    ASSERT_EQ(ReadDropFile(p.c_str(), &e), 1) << p;
    got.insert(std::string(e.Recipient) + "|" + e.FaxNumber);
  }
  EXPECT_EQ(got, (std::multiset<std::string>{"Harbour Supplies|5550003", "Metro Clinic|5550001",
                                             "Summit Bank|5550002"}));
}

// The cover preview of a broadcast is printed for the broadcast's own first recipient, not
// for the recipient of the last single send, and again when the list or FaxBook changes.
TEST_F(SendFaxUiTest, BroadcastCoverPreviewIsTheBroadcastsOwn) {
  const std::string tagged = std::string(g_Paths.MessagesDir) + "/tagged.cvr";
  std::ofstream(tagged) << "{\\rtf1 To: [%$%WN]\\par}";
  const std::string first = std::string(g_Paths.FaxNumsDir) + "/clinics.txt";
  std::ofstream(first) << "\r\n\"Metro Clinic\",\"5550001\"\r\n\"Summit Bank\",\"5550002\"\r\n";
  const std::string second = std::string(g_Paths.FaxNumsDir) + "/banks.txt";
  std::ofstream(second) << "5550009\r\n";
  const std::string book = std::string(g_Paths.FaxNumsDir) + "/office.fbk";
  const std::vector<FaxBookRecord> entries = {MakeEntry("Gone Ltd", "5550100", "", 1),
                                              MakeEntry("Harbour Supplies", "5550101", "Accounts")};
  WriteAll(book, EncodeFaxBook(entries));
  g_Settings.ChangeTexts([&](TextSettings& t) {
    SafeStrCpy(t.DftCvr, tagged.c_str());
    SafeStrCpy(t.DftListOfFaxNumbers, first.c_str());
    SafeStrCpy(t.CurrentRecipient(), "Previous Single Recipient", 129);
    SafeStrCpy(t.CurrentFaxNumber(), "5550199", 129);
  });
  g_Settings.FaxBroadcastMethod = 1;
  g_Settings.CoverPage = 1;
  const std::string merges = std::string(g_Paths.DataDir) + "/editor-merges.txt";
  auto printedFor = [&] {
    std::vector<std::string> lines;
    std::ifstream in(merges);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  CSendFaxDlg::SetFileChooser([&](const QString&, const QString&, const QString&) { return second; });
  CSendFaxDlg::SetFaxBookPicker([&](QWidget*) {
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFaxBook, book.c_str()); });
  });
  CSendFaxDlg dlg(CSendFaxDlg::kBroadcast);
  std::vector<std::string> opened, afterList, afterBook;
  WhenReady(&dlg, [&] {
    ASSERT_TRUE(PumpUntil([&] { return !printedFor().empty() && dlg.isEnabled(); }));
    opened = printedFor();
    // Browse... picks another list: its first line is the recipient now.
    dlg.Ctl<QPushButton>(1043)->click();
    PumpUntil([&] { return printedFor().size() > opened.size() && dlg.isEnabled(); });
    afterList = printedFor();
    // Broadcast by FaxBook: its first live entry.
    dlg.Ctl<QComboBox>(1041)->setCurrentIndex(0);
    PumpUntil([&] { return printedFor().size() > afterList.size() && dlg.isEnabled(); });
    afterBook = printedFor();
    dlg.Ctl<QPushButton>(1065)->click();
  });
  dlg.DoModal();
  EXPECT_EQ(opened, (std::vector<std::string>{"Metro Clinic"})) << "not the last single send's recipient";
  ASSERT_FALSE(afterList.empty());
  EXPECT_EQ(afterList.back(), "5550009") << "a bare number names its recipient";
  ASSERT_FALSE(afterBook.empty());
  EXPECT_EQ(afterBook.back(), "Harbour Supplies") << "the first live entry of the FaxBook";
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
  std::filesystem::create_directories(dir / "conf");
  LinkCupsFilters(dir / "bin/filter");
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
