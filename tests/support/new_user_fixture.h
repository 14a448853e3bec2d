// Window tests that walk a new user's road: the run command's first-run installation on a
// clean machine, then brel's main window with its real scheduler and fax engine, driven
// through its menus and dialogs with the mouse and the keyboard.
#pragma once

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <string>

#include "platform/settings_store.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"

namespace tarvix {

class NewUserBrelTest : public BrelStartTest {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
    // The print server is asked for the fax printer: never the system's.
    setenv("CUPS_SERVER", dir_.Sub("no-print-server.sock").c_str(), 1);
  }
  void TearDown() override {
    SessionLogClose();
    unsetenv("CUPS_SERVER");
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

}  // namespace tarvix
