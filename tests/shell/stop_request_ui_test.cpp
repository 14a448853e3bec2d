// A stop request (SIGTERM or the end of the desktop session: what brel's signal pipe runs)
// while windows are open over each other: every one of them ends, nested ones included,
// and brel ends as after File, Exit: the runtime settings saved, the workers stopped, the
// session log's Shutdown line, TransHandle cleared. The windows are the real ones, opened
// as the user opens them.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>

#include "desk/faxbook.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "platform/ui/qt_prompter.h"
#include "shell/app_state.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/ui/app.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A visible window of that class, or null.
QWidget* Shown(const char* className) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && InheritsClass(w, className)) return w;
  return nullptr;
}

class StopRequestTest : public BrelStartTest {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
    folder_ = MakeProgramFolderWithSender();
    RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
  }
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }

  struct Outcome {
    bool innerShown = false;      // the innermost window came up
    bool endedByOneStop = false;  // brel ended without a second stop request
    std::vector<std::string> openAfterStop;  // windows still open 10 s after the stop
    double seconds = 0;           // from the stop request to the end of the main dialog
  };

  // Starts brel's main dialog, types a phone number (a runtime setting saved at exit),
  // opens the windows with open(), and once a window of class inner shows, sends the
  // stop request. A window that stays open 10 s after it is closed here, as a second stop
  // request closed it, so that the test ends.
  Outcome StopWith(const std::function<void(CMainDlg&)>& open, const char* inner) {
    Outcome out;
    CMainDlg dialog;
    std::chrono::steady_clock::time_point stopped;
    QTimer guard;
    guard.setInterval(100);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (std::chrono::steady_clock::now() - stopped < std::chrono::seconds(10)) return;
      if (out.openAfterStop.empty()) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w != &dialog) out.openAfterStop.push_back(w->metaObject()->className());
        out.endedByOneStop = false;
      }
      if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &dialog) modal->close();
    });
    // The stop request comes from the innermost loop, as the signal pipe's notifier
    // delivers it there.
    QTimer poll;
    poll.setInterval(50);
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      ++polls;
      const bool shown = Shown(inner) != nullptr;
      if (!shown && polls < 300) return;
      poll.stop();
      out.innerShown = shown;
      QTimer::singleShot(200, [&] {  // the window is up and waiting for the user
        stopped = std::chrono::steady_clock::now();
        out.endedByOneStop = true;
        guard.start();
        CloseForSignal();
      });
    });
    QTimer::singleShot(0, [&] {
      dialog.Ctl<QLineEdit>(1003)->setText("5550199");
      poll.start();
      open(dialog);
    });
    dialog.DoModal();
    guard.stop();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    if (!out.openAfterStop.empty()) out.endedByOneStop = false;
    return out;
  }

  // What File, Exit leaves: the stop flag, the runtime settings, the session log's line,
  // TransHandle 0.
  void ExpectEndedAsAfterExit(const Outcome& out, const char* why) {
    EXPECT_TRUE(out.innerShown) << why;
    EXPECT_TRUE(out.endedByOneStop) << why << ": brel ran on with these open: "
                                    << ::testing::PrintToString(out.openAfterStop);
    EXPECT_LT(out.seconds, 10.0) << why;
    EXPECT_EQ(g_StopFlag.load(), 1) << why;
    char phone[130] = {};
    RegReadString(kSectionConfigure, "GlobalPhoneNumber", "", phone, sizeof phone);
    EXPECT_STREQ(phone, "5550199") << why << ": the runtime settings were saved";
    EXPECT_EQ(Count(ReadFile(folder_ + "/sessions/brel_log.txt"), ", Shutdown - "), 1) << why;
    EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0) << why;
    for (const char* c : {"CConfigureDlg", "CEmailFaxSetupDlg", "CFaxBookEntriesDlg", "CAddFaxBookEntryDlg",
                          "CSendFaxDlg", "QMessageBox"})
      EXPECT_EQ(Shown(c), nullptr) << why << ": " << c << " still shown";
  }

  std::string folder_;
};

// Send Fax with a real message box over it (Queue/Send with no fax number); the other cases
// answer their questions with the test's prompter.
TEST_F(StopRequestTest, SendFaxWithAMessageBoxOverItEndsBothAndBrel) {
  QtPrompter boxes;
  SetCurrentPrompter(&boxes);
  WhenModal(
      [](QDialog* d) {
        QTimer::singleShot(300, d, [d] { FindCtl<QPushButton>(d, 1063)->click(); });
      },
      "CSendFaxDlg");
  const Outcome out =
      StopWith([](CMainDlg& main) { PostWindowCommand(main.Handle(), ID_TOOLS_SEND_FAX, 0); }, "QMessageBox");
  SetCurrentPrompter(&prompter_);
  ExpectEndedAsAfterExit(out, "Send Fax + a message box");
}

// Email Fax Setup opened from Configure's modem page, over Configure.
TEST_F(StopRequestTest, ConfigureWithEmailFaxSetupOverItEndsBothAndBrel) {
  WhenModal(
      [](QDialog* d) {
        auto* configure = static_cast<CConfigureDlg*>(d);
        QTimer::singleShot(0, configure, [configure] {
          configure->ModemPage()->Ctl<QPushButton>(CModemPageDlg::IDC_EMAIL_SETUP)->click();
        });
      },
      "CConfigureDlg");
  const Outcome out =
      StopWith([](CMainDlg& main) { PostWindowCommand(main.Handle(), ID_TOOLS_CONFIGURE, 0); }, "CEmailFaxSetupDlg");
  ExpectEndedAsAfterExit(out, "Configure + Email Fax Setup");
}

// The FaxBook window with its entry editor (Add) over it, on a FaxBook of the user's.
TEST_F(StopRequestTest, FaxBookWindowWithItsEntryEditorEndsBothAndBrel) {
  FaxBookRecord entry;
  entry.Set(kRecipient, "Bob Smith");
  entry.Set(kFaxNumber, "555-0100");
  const std::string book = folder_ + "/faxnums/clients.fbk";
  const std::vector<uint8_t> bytes = EncodeFaxBook(std::vector<FaxBookRecord>{entry});
  std::ofstream(book, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  RegWriteString(kSectionConfigure, "DftFaxBook", book.c_str());
  WhenModal(
      [](QDialog* d) { PostWindowCommand(static_cast<PortDialog*>(d)->Handle(), CFaxBookEntriesDlg::ID_ADD, 0); },
      "CFaxBookEntriesDlg");
  const Outcome out =
      StopWith([](CMainDlg& main) { PostWindowCommand(main.Handle(), ID_TOOLS_FAXBOOKS, 0); }, "CAddFaxBookEntryDlg");
  ExpectEndedAsAfterExit(out, "FaxBook window + entry editor");
}

}  // namespace
