// The modem page's "Internet" (1100) and "Email" (1102) boxes store their setting when
// they change, as every other box of the page does: a crash after the click keeps it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "internet/ui/email_setup_dlg.h"
#include "platform/settings_store.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/ui/configure_dlg.h"
#include "support/dialog_test_util.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

std::string Stored(const char* name) {
  std::string value;
  if (!SettingsStore::Current()->Get(RegKeyPath(kSectionConfigure), name, &value)) return "<none>";
  return value;
}

class DeliveryBoxesTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MakeProgramFolder();
    // An account and a mail server, so both boxes may be on.
    RegWriteString(kSectionConfigure, "ConcordUsername", "acct7");
    RegWriteString(kSectionConfigure, "ConcordPinNumber", "4711");
    RegWriteString(kSectionConfigure, "EmailServer", "smtp.example.org:587");
    RegWriteInt(kSectionConfigure, "Modem1SendByInternetOk", 0);
    RegWriteInt(kSectionConfigure, "Modem1SendByEmailOk", 0);
    LoadSettings();
  }
};

TEST_F(DeliveryBoxesTest, EachClickIsStoredAtOnce) {
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    struct Step {
      int box;
      const char* setting;
      const char* stored;
    } steps[] = {
        {1100, "Modem1SendByInternetOk", "1"},
        {1102, "Modem1SendByEmailOk", "1"},
        {1100, "Modem1SendByInternetOk", "0"},
        {1102, "Modem1SendByEmailOk", "0"},
    };
    for (const Step& st : steps) {
      dlg.Ctl<QCheckBox>(st.box)->click();
      EXPECT_EQ(Stored(st.setting), st.stored) << st.box << ": stored while the dialog is still open";
    }
    dlg.Ctl<QPushButton>(1661)->click();
  });
}

// Sending by e-mail follows the e-mail set-up: the Configure page shows it off while no
// server is given; giving one in the Email Fax Setup that the Email box opens turns it on.
// Turned off by the user, it stays off when e-mail is set up again.
class EmailBoxTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MakeProgramFolder();
    LoadSettings();  // a new user's store: no server, sending by e-mail at its default
  }
  // Opens Email Fax Setup (or expects the Email box to open it), types server and closes it.
  void WhenSetupOpensGive(const std::string& server, bool* seen) {
    WhenModal(
        [server, seen](QDialog* d) {
          *seen = true;
          auto* edit = static_cast<PortDialog*>(d)->Ctl<QLineEdit>(CEmailFaxSetupDlg::IDC_SERVER);
          edit->setText(QString::fromStdString(server));
          emit edit->editingFinished();
          d->close();
        },
        "CEmailFaxSetupDlg");
  }
};

TEST_F(EmailBoxTest, ServerGivenFromTheEmailBoxTurnsSendingOnAndTheUsersOffStays) {
  bool shownOff = false, setupSeen = false, checkedAfter = false;
  std::string storedAfterSetup, storedAfterOff, offRecord;
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    auto* email = dlg.Ctl<QCheckBox>(1102);
    shownOff = !email->isChecked();
    WhenSetupOpensGive("mail.example.org:587", &setupSeen);
    email->click();
    checkedAfter = email->isChecked();
    storedAfterSetup = Stored("Modem1SendByEmailOk");
    email->click();  // the user's own off
    storedAfterOff = Stored("Modem1SendByEmailOk");
    offRecord = Stored("Modem1SendByEmailOffByUser");
    dlg.Ctl<QPushButton>(1661)->click();
  });
  EXPECT_TRUE(shownOff) << "no server yet: the box shows sending by e-mail off";
  EXPECT_TRUE(setupSeen) << "the Email box opens Email Fax Setup";
  EXPECT_TRUE(checkedAfter) << "a server given there turns sending by e-mail on";
  EXPECT_EQ(storedAfterSetup, "1");
  EXPECT_EQ(storedAfterOff, "0");
  EXPECT_EQ(offRecord, "1");
  // E-mail set up again later: the user's off stays.
  bool again = false;
  WhenSetupOpensGive("mail2.example.org:587", &again);
  {
    CEmailFaxSetupDlg setup;
    setup.DoModal();
  }
  EXPECT_TRUE(again);
  EXPECT_EQ(g_Settings.Modem1SendByEmailOk.load(), 0u);
  EXPECT_EQ(Stored("Modem1SendByEmailOk"), "0");
}

}  // namespace
