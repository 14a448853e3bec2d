// brel as a service: a dialog that opens anyway (the first-run welcome window, any window a
// command opens) is closed unanswered at once instead of waiting for somebody at a screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "shell/ui/app.h"
#include "shell/ui/small_dialogs.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

constexpr int kAnsweredBySafetyNet = 42;

// Runs the dialog modally; a timer ends it with kAnsweredBySafetyNet if nothing else did.
template <typename Dialog>
int RunWithSafetyNet(Dialog& dialog) {
  QTimer::singleShot(2000, &dialog, [&dialog] { dialog.EndDialog(kAnsweredBySafetyNet); });
  return dialog.DoModal();
}

class UnattendedDialogs : public TempStoreTest {};

TEST_F(UnattendedDialogs, AServiceClosesEveryDialogUnanswered) {
  {
    // Before the guard an unguarded dialog really does wait (so the checks below prove it).
    CAboutDlg about;
    EXPECT_EQ(RunWithSafetyNet(about), kAnsweredBySafetyNet);
  }
  InstallUnattendedDialogGuard();
  InstallUnattendedDialogGuard();  // a second call adds nothing
  {
    CMessageWindowDlg welcome(QStringLiteral("Tarvix for Windows"), QStringLiteral("installed"));
    EXPECT_EQ(RunWithSafetyNet(welcome), 0) << "the first-run welcome window";
  }
  {
    CAboutDlg about;
    EXPECT_EQ(RunWithSafetyNet(about), 0) << "a window a command opens";
  }
}

}  // namespace
