// The installation's fax printer against a print server of the test's own: the queue is
// added with the PPD the installation carried into the prefix where the user may add
// printers (else the user is told), and the uninstallation removes it only when this
// installation added it.
#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "setup/install.h"
#include "setup/ui/install_dlgs.h"
#include "shell/fax_printer.h"
#include "support/private_cupsd.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class FaxPrinterHooksTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    chmod(dir_.path().c_str(), 0755);  // the server's filters must reach its folders
    std::string why;
    ASSERT_TRUE(cupsd_.Start(dir_.Sub("cups"), store_path_, &why)) << why;
    paths_.dataHome = dir_.Sub("home/.local/share");
    paths_.configHome = dir_.Sub("home/.config");
    source_ = {TARVIX_BINARY_DIR, std::string(TARVIX_SOURCE_DIR) + "/resources"};
    hooks_ = FaxPrinterInstallHooks(paths_, cupsd_.ServerBin());
  }
  void TearDown() override {
    cupsd_.Stop();
    TempStoreTest::TearDown();
  }
  int Installed() {
    SpawnCommandRunner run;
    return IsPrinterInstalled(kFaxPrinterQueueName, run);
  }
  PrivateCupsd cupsd_;
  InstallPaths paths_;
  InstallSource source_;
  InstallHooks hooks_;
};

TEST_F(FaxPrinterHooksTest, QueueAddedWhereTheUserMayAndRemovedWithTheInstallation) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, SettingsStore::Current(), hooks_, &msg), SetupError::kNone) << msg;
  if (!MayAddPrinters()) {
    EXPECT_EQ(Installed(), 0);
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_NE(prompter_.Last().text.find("this user may not add printers"), std::string::npos);
    return;
  }
  ASSERT_EQ(Installed(), 1) << (prompter_.Count() ? prompter_.Last().text : "");
  SpawnCommandRunner run;
  std::string out;
  ASSERT_EQ(run.Run({"lpstat", "-l", "-p", kFaxPrinterQueueName}, &out), 0);
  EXPECT_NE(out.find("Quenlow Print to Fax"), std::string::npos) << out;
  ASSERT_EQ(UninstallSystem(paths_, SettingsStore::Current(), hooks_, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(Installed(), 0) << "the installation added it: it goes";
}

// The run command's road: the installation finds no queue it can add (here: it does not
// try, as with no print server at that time), and brel adds the queue at its start. The
// store then says this user's brel added it, and the uninstallation removes it.
TEST_F(FaxPrinterHooksTest, QueueThatBrelAddedAtItsStartGoesWithTheUninstallation) {
  if (!MayAddPrinters()) GTEST_SKIP() << "this user may not add printers";
  InstallHooks withoutPrinter = hooks_;
  withoutPrinter.addFaxPrinter = nullptr;
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, SettingsStore::Current(), withoutPrinter, &msg), SetupError::kNone) << msg;
  ASSERT_EQ(Installed(), 0);
  // brel's start-up check, with the printer pieces the installation carried.
  SpawnCommandRunner run;
  FaxPrinterFiles files = FaxPrinterFilesBeside(paths_.Prefix());
  files.serverBin = cupsd_.ServerBin();
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run, files);
  ASSERT_EQ(c.installed, 1) << c.message;
  EXPECT_EQ(c.added, 1);
  ASSERT_EQ(Installed(), 1);
  ASSERT_EQ(UninstallSystem(paths_, SettingsStore::Current(), hooks_, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(Installed(), 0) << "this user's brel added it: it goes";
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(FaxPrinterHooksTest, QueueThatWasThereBeforeStays) {
  if (!MayAddPrinters()) GTEST_SKIP() << "this user may not add printers";
  SpawnCommandRunner run;
  FaxPrinterFiles files = FaxPrinterFilesBeside(TARVIX_BINARY_DIR);
  files.serverBin = cupsd_.ServerBin();
  ASSERT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files, run), 1);  // the administrator's
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, SettingsStore::Current(), hooks_, &msg), SetupError::kNone) << msg;
  ASSERT_EQ(UninstallSystem(paths_, SettingsStore::Current(), hooks_, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(Installed(), 1) << "not this installation's: it stays";
  EXPECT_EQ(prompter_.Count(), 0u);
}

}  // namespace
