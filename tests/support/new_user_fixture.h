// Window tests that walk a new user's road: the run command's first-run installation on a
// clean machine, then brel's main window with its real scheduler and fax engine, driven
// through its menus and dialogs with the mouse and the keyboard.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "desk/ui/send_fax_dlg.h"
#include "platform/settings_store.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"
#include "support/modal_driver.h"

namespace tarvix {

class NewUserBrelTest : public BrelStartTest {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
    // The print server is asked for the fax printer: never the system's.
    if (const char* before = std::getenv("CUPS_SERVER")) previousServer_ = before;
    setenv("CUPS_SERVER", dir_.Sub("no-print-server.sock").c_str(), 1);
  }
  void TearDown() override {
    SessionLogClose();
    if (previousServer_.empty())
      unsetenv("CUPS_SERVER");
    else
      setenv("CUPS_SERVER", previousServer_.c_str(), 1);
    BrelStartTest::TearDown();
  }
  // The run command's installation step, as on a clean machine; then the two answers the
  // first start asks for (the sender's name and address). Nothing else is set.
  void InstallAsANewUser() {
    const std::string command = "XDG_DATA_HOME='" + dir_.Sub("data") + "' bash '" + std::string(TARVIX_SOURCE_DIR) +
                                "/scripts/first-run.sh' '" + std::string(TARVIX_BINARY_DIR) + "' >/dev/null 2>&1";
    SettingsStore::ResetCurrent();
    ASSERT_EQ(std::system(command.c_str()), 0);
    SettingsStore::ResetCurrent();
    RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
    RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
    ASSERT_TRUE(LoadThisProgramDir());
  }

 private:
  std::string previousServer_;  // CUPS_SERVER before SetUp
};

// The main window's menu command with this id, as the user picks it.
inline QAction* MenuCommand(CMainDlg& dialog, int id) {
  for (QAction* top : dialog.MenuBar()->actions())
    if (top->menu() != nullptr)
      for (QAction* a : top->menu()->actions())
        if (MenuCommandId(a) == id) return a;
  return nullptr;
}

// Clicks into a line edit and types the text over what it holds, key by key.
inline void TypeOver(QLineEdit* edit, const QString& text) {
  QTest::mouseClick(edit, Qt::LeftButton);
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// What the first e-mail fax of a new user came to (SendFirstEmailFax).
struct FirstEmailFax {
  bool viewer_seen = false;     // the sample fax was shown full size first
  bool send_fax_seen = false;   // Send Fax opened once the viewer was closed
  bool dialog_closed = false;   // Send Fax closed after the send
  bool arrived = false;         // the mail server got a message
  size_t messages_later = 0;    // its messages a while after the first one came
};

// The first Send Fax after the installation, from the Tools menu: the sample fax shows
// full size first and the user closes the viewer; in Send Fax the user types a recipient
// and an e-mail address, then `send` does the rest (it presses Send). Then the fax is
// awaited at the mail server (`messages` counts what it holds), and a while longer, to see
// that it is not sent again.
inline FirstEmailFax SendFirstEmailFax(CMainDlg& dialog, const std::function<size_t()>& messages,
                                       const std::function<void(CSendFaxDlg*)>& send) {
  // Shared with the waits, which outlive this call should a window never come.
  const auto result = std::make_shared<FirstEmailFax>();
  WhenModal(
      [result](QDialog* d) {
        result->viewer_seen = true;
        d->close();
      },
      "CFaxViewerDlg");
  WhenModal(
      [result, send](QDialog* d) {
        auto* dlg = static_cast<CSendFaxDlg*>(d);
        PumpUntil([&] { return result->viewer_seen && QApplication::activeModalWidget() == dlg; }, 20000);
        result->send_fax_seen = true;
        TypeOver(dlg->Ctl<QLineEdit>(CSendFaxDlg::IDC_RECIPIENT), "Far office");
        TypeOver(dlg->Ctl<QLineEdit>(CSendFaxDlg::IDC_NUMBER), "far@example.test");
        send(dlg);
      },
      "tarvix::CSendFaxDlg");
  MenuCommand(dialog, ID_TOOLS_SEND_FAX)->trigger();
  result->dialog_closed = PumpUntil([&] { return result->send_fax_seen && OpenSendFaxDialog() == nullptr; }, 20000);
  result->arrived = PumpUntil([&] { return messages() >= 1; }, 60000);
  PumpUntil([] { return false; }, 3000);
  result->messages_later = messages();
  return *result;
}

}  // namespace tarvix
