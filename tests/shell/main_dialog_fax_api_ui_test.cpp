// The internet fax service's account at brel's start: the service key's server address
// and secure-transport switch are loaded for the run (what the service log-in then
// puts), and the defaults are written back for the next run; a missing key leaves the
// log-in without a server.
#include <QTimer>
#include <string>

#include "internet/faxservice.h"
#include "internet/faxservice_account.h"
#include "platform/settings_store.h"
#include "shell/app_state.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"

using namespace tarvix;

namespace {

class MainDialogFaxApiTest : public BrelStartTest {
 protected:
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }
  // Starts the main dialog, takes what the run loaded, and exits.
  FaxServiceSettings RunOnce() {
    FaxServiceSettings during;
    CMainDlg dialog;
    QTimer::singleShot(0, [&] {
      during = FaxServiceSettingsFromGlobals();
      PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
    });
    dialog.DoModal();
    return during;
  }
  static bool KeyExists() {
    return SettingsStore::Current()->KeyExists(RegKeyPath(nullptr, kFaxApiRoot));
  }
};

TEST_F(MainDialogFaxApiTest, TheKeysValuesServeTheRunAndTheDefaultsTheNext) {
  MakeProgramFolderWithSender();
  RegWriteString(kSectionConfigure, "ConcordUsername", "acct7");
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  RegWriteString(nullptr, "ServerAddress", "other.example", kFaxApiRoot);
  RegWriteUlong(nullptr, "EnableSSL", 0, kFaxApiRoot);
  const FaxServiceSettings during = RunOnce();
  EXPECT_EQ(during.server_address, "other.example");
  EXPECT_EQ(during.enable_ssl, 0);
  char server[255] = {};
  RegReadString(nullptr, "ServerAddress", "", server, sizeof server, kFaxApiRoot);
  EXPECT_STREQ(server, kFaxApiDefaultServer) << "the next run uses the default host again";
  EXPECT_EQ(RegReadInt(nullptr, "EnableSSL", -1, kFaxApiRoot), 1);
  char user[255] = {};
  RegReadString(nullptr, "UserId", "", user, sizeof user, kFaxApiRoot);
  EXPECT_STREQ(user, "acct7");
}

TEST_F(MainDialogFaxApiTest, WithoutTheKeyTheLogInHasNoServer) {
  MakeProgramFolderWithSender();
  ASSERT_FALSE(KeyExists());
  const FaxServiceSettings during = RunOnce();
  EXPECT_EQ(during.server_address, "");
  EXPECT_FALSE(KeyExists()) << "InstallInternetFaxApi is 0: the key is not created";
}

}  // namespace
