// "Internet Fax Setup" (285) and the results wait dialog (312), driven by control ids.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "internet/ui/faxservice_dialogs.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/shell_open.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Does nothing unless TARVIX_SCREENSHOT_DIR is set and not empty, so ordinary runs write no files.
// Otherwise it saves a PNG of the widget named after the dialog.
void Screenshot(QWidget* w, const char* name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

int RunModal(PortDialog& dialog, const std::function<void()>& drive) {
  // The zero-delay single shot runs drive only once DoModal's event loop is running, so drive can
  // work on the live dialog. Each drive here ends by clicking a button that closes the dialog and
  // lets DoModal return its result.
  QTimer::singleShot(0, &dialog, drive);
  return dialog.DoModal();
}

// Holds the last target handed to the shell opener. RecordOpen returns true to report success
// without launching anything.
QString g_opened;
bool RecordOpen(const QString& what) {
  g_opened = what;
  return true;
}

class FaxServiceDialogsTest : public TempStoreTest {
 protected:
  // The starting values the dialog must show. The first test checks several of them by control id
  // before editing.
  FaxAccountFields Initial() {
    FaxAccountFields f;
    f.local_country_code = "1";
    f.international_access = "011";
    f.longdistance_access = "1";
    f.user_name = "erin";
    f.pin = "1357";
    f.defer_results = 0;
    return f;
  }
};

TEST_F(FaxServiceDialogsTest, ApplyStoresTheSevenValuesAndTheCheckBox) {
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  CInternetFaxAccountDlg dlg(Initial(), dir_.path(), true);
  // The drive checks the initial texts, the masked PIN field and the length limits of 32 and 64.
  // It then edits four fields, ticks the check box and clicks 1309, which must close the dialog
  // with kResultOk.
  int result = RunModal(dlg, [&] {
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1305)->text(), "erin");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1307)->text(), "1357");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1307)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1301)->text(), "011");
    EXPECT_FALSE(dlg.Ctl<QCheckBox>(1308)->isChecked());
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1297)->maxLength(), 32);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1305)->maxLength(), 64);
    EXPECT_FALSE(dlg.Tips().TipOf(1308).isEmpty());
    dlg.Ctl<QLineEdit>(1297)->setText("49");
    dlg.Ctl<QLineEdit>(1299)->setText("30");
    dlg.Ctl<QLineEdit>(1305)->setText("frank");
    dlg.Ctl<QLineEdit>(1307)->setText("2468");
    dlg.Ctl<QCheckBox>(1308)->setChecked(true);
    Screenshot(&dlg, "internet_fax_setup_285");
    dlg.Ctl<QPushButton>(1309)->click();
  });
  EXPECT_EQ(result, CInternetFaxAccountDlg::kResultOk);
  EXPECT_EQ(dlg.Fields().user_name, "frank");
  // One buffer serves every read below; each RegReadString overwrites it.
  char buf[64] = {};
  RegReadString(kSectionConfigure, "ConcordUsername", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "frank");
  RegReadString(kSectionConfigure, "ConcordPinNumber", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "2468");
  RegReadString(kSectionConfigure, "LocalCountryCode", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "49");
  RegReadString(kSectionConfigure, "LocalAreaCode", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "30");
  // The check box maps to 1 when ticked.
  EXPECT_EQ(RegReadInt(kSectionConfigure, "DeferInternetSendResults", 0), 1) << "the check box set writes 1";
  // The user name is also copied under the service key as UserId.
  RegReadString(nullptr, "UserId", "", buf, sizeof buf, kFaxApiRoot);
  EXPECT_STREQ(buf, "frank");
}

TEST_F(FaxServiceDialogsTest, CancelWritesNothingAndTheSignUpButtonOpensThePage) {
  SetShellOpener(&RecordOpen);
  CInternetFaxAccountDlg dlg(Initial(), dir_.path(), false);
  // The sign-up button must hand kFaxAccountSignUpPage to the shell opener. The name typed before
  // Cancel (1310) must never reach the store.
  int result = RunModal(dlg, [&] {
    dlg.Ctl<QPushButton>(1294)->click();
    dlg.Ctl<QLineEdit>(1305)->setText("mallory");
    dlg.Ctl<QPushButton>(1310)->click();
  });
  // The default opener is put back before the checks, so a later test never reaches RecordOpen.
  SetShellOpener(nullptr);
  EXPECT_EQ(result, CInternetFaxAccountDlg::kResultCancel);
  EXPECT_EQ(g_opened, QString(kFaxAccountSignUpPage));
  char buf[64] = {};
  // A 0 result from the read shows that no user name was stored.
  EXPECT_EQ(RegReadString(kSectionConfigure, "ConcordUsername", "", buf, sizeof buf), 0u);
}

TEST_F(FaxServiceDialogsTest, AMissingInstallerIsToldAndTheRebootHintFollows) {
  // The installer folder does not exist, so starting the installer from it fails.
  CInternetFaxAccountDlg dlg(Initial(), dir_.Sub("nowhere"), false);
  RunModal(dlg, [&] {
    dlg.Ctl<QPushButton>(1295)->click();
    dlg.Ctl<QPushButton>(1310)->click();
  });
  // The prompter records boxes in order: the error box naming the full path that was tried, then
  // the reboot hint.
  auto requests = prompter_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "Was unable to start Concord Fax API Install.\n\nUnable to Execute:\n" +
                                  dir_.Sub("nowhere") + "/CTIAPI.exe\n\nCreateProcess returned FALSE.");
  EXPECT_EQ(requests[0].icon, PromptIcon::kError);
  EXPECT_EQ(requests[1].text,
            "If this is the first time you installed this Internet Fax API, you may need to re-boot the computer "
            "before using it.");
}

TEST_F(FaxServiceDialogsTest, TheWaitDialogStopsTheFetch) {
  // request starts at 1, as if a fetch were running. Stop must clear it.
  RetrieveResultsState state;
  state.request = 1;
  bool ready = true;
  CRetrieveResultsWaitDlg dlg(&state, [&] { return ready; });
  // Create opens the dialog without a modal loop and puts it on top of the dialog stack.
  ASSERT_TRUE(dlg.Create());
  EXPECT_TRUE(dlg.IsOpen());
  EXPECT_EQ(DialogStackTop(), &dlg);
  EXPECT_EQ(dlg.Ctl<QLabel>(1583)->text().toStdString(), CRetrieveResultsWaitDlg::kText);
  EXPECT_EQ(dlg.Ctl<QPushButton>(1584)->text(), "&Stop");
  Screenshot(&dlg, "retrieve_results_wait_312");
  // Escape must not close the dialog or touch request. Only [Stop] ends the wait.
  dlg.reject();  // Escape before [Stop]: stays
  EXPECT_TRUE(dlg.IsOpen());
  EXPECT_EQ(state.request.load(), 1);
  // Stop clears request, sets stop_clicked, closes the dialog and takes it off the stack.
  dlg.Ctl<QPushButton>(1584)->click();
  EXPECT_FALSE(dlg.IsOpen());
  EXPECT_EQ(state.request.load(), 0);
  EXPECT_EQ(state.stop_clicked.load(), 1);
  EXPECT_NE(DialogStackTop(), &dlg);
}

}  // namespace
