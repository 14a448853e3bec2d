// The modem page's "Internet" (1100) and "Email" (1102) boxes store their setting when
// they change, as every other box of the page does: a crash after the click keeps it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <string>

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

}  // namespace
