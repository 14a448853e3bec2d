// The internet fax account: the service's key in the settings store and the account values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "internet/faxservice.h"
#include "internet/faxservice_account.h"
#include "shell/error_log.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Each test gets the private settings store from TempStoreTest. ApiValue reads values under
// kFaxApiRoot with a null section, and StoreMode gives the permission bits of the store file.
class AccountTest : public TempStoreTest {
 protected:
  std::string ApiValue(const char* name) {
    char buf[256] = {};
    RegReadString(nullptr, name, "<none>", buf, sizeof buf, kFaxApiRoot);
    return buf;
  }
  mode_t StoreMode() {
    struct stat st {};
    EXPECT_EQ(stat(store_path_.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so 0600 means read and write for the owner
    // and nothing for anyone else. The stat result is checked with EXPECT, so a missing file is
    // reported and the test goes on.
    return st.st_mode & 0777;
  }
};

TEST_F(AccountTest, TheKeyIsCreatedWithItsDefaultsOnceAndNeverRewritten) {
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  EXPECT_EQ(ApiValue("ServerAddress"), kFaxApiDefaultServer);
  EXPECT_EQ(ApiValue("EnableSSL"), "1");
  EXPECT_EQ(ApiValue("ProxyType"), "0");
  EXPECT_EQ(ApiValue("ProxyPortNumber"), "0");
  // These writes change the key between the two create calls. The second call still returns 1, but
  // it must leave these values as written.
  RegWriteString(nullptr, "ServerAddress", "other.example", kFaxApiRoot);
  RegWriteString(nullptr, "ProxyType", "2", kFaxApiRoot);
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  EXPECT_EQ(ApiValue("ServerAddress"), "other.example") << "an existing key is kept";
  EXPECT_EQ(ApiValue("ProxyType"), "2");
  EXPECT_EQ(StoreMode(), 0600u);
}

TEST_F(AccountTest, LoadingServesTheRunAndTheDefaultsAreWrittenBackAfterIt) {
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  RegWriteString(nullptr, "ServerAddress", "other.example", kFaxApiRoot);
  RegWriteString(nullptr, "EnableSSL", "0", kFaxApiRoot);
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.ConcordUsername, "carol"); });
  // Loading copies the key into the globals for this run. SaveDefaultValues then resets the key
  // itself, so the snapshot below and the stored values differ on purpose.
  ASSERT_EQ(LoadFaxApiSettings(nullptr), 1);
  ASSERT_EQ(SaveDefaultValues(nullptr), 1);
  // This run uses what was loaded; the key holds the defaults for the next one.
  FaxServiceSettings s = FaxServiceSettingsFromGlobals();
  EXPECT_EQ(s.server_address, "other.example");
  EXPECT_EQ(s.enable_ssl, 0);
  EXPECT_EQ(s.user_name, "carol");
  EXPECT_EQ(ApiValue("ServerAddress"), kFaxApiDefaultServer);
  EXPECT_EQ(ApiValue("EnableSSL"), "1");
  // UserId in the key follows the user name setting, not a default.
  EXPECT_EQ(ApiValue("UserId"), "carol");
}

TEST_F(AccountTest, AMissingKeyIsLoggedAndLeavesTheAddressEmpty) {
  std::string log = dir_.Sub("brel_log.txt");
  ASSERT_TRUE(SessionLogOpen(log.c_str()));
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  ASSERT_EQ(LoadFaxApiSettings(nullptr), 1);
  ASSERT_FALSE(LoadedFaxApiSettings().server_address.empty());
  // Deleting the whole key through RegKeyPath makes both the load and the save fail. Each failure
  // must write its own line to the session log.
  SettingsStore::Current()->DeleteKey(RegKeyPath(nullptr, kFaxApiRoot));
  EXPECT_EQ(LoadFaxApiSettings(nullptr), 0);
  EXPECT_EQ(LoadedFaxApiSettings().server_address, "");
  EXPECT_EQ(SaveDefaultValues(nullptr), 0);
  // The log is closed before its file is read back.
  SessionLogClose();
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("Application registry entries have not been setup"), std::string::npos);
  EXPECT_NE(ss.str().find("SaveDefaultValues, Application registry entries have not been setup"), std::string::npos);
}

TEST_F(AccountTest, TheAccountValuesAreWrittenAndReadBackAndTheStoreStaysPrivate) {
  ASSERT_EQ(CreateFaxApiRegistry(nullptr), 1);
  FaxAccountFields f;
  f.local_country_code = "44";
  f.local_area_code = "20";
  f.international_access = "00";
  f.longdistance_access = "0";
  f.user_name = "dave";
  f.pin = "8642";
  f.defer_results = 1;
  ASSERT_EQ(ApplyFaxAccountFields(nullptr, f), 1);
  // Resetting to defaults and loading again proves that every field below comes from the store,
  // not from memory left by the apply call.
  ResetSettingsToDefaults();
  ASSERT_EQ(LoadSettings(), 1);
  FaxAccountFields back = ReadFaxAccountFields();
  EXPECT_EQ(back.local_country_code, "44");
  EXPECT_EQ(back.local_area_code, "20");
  EXPECT_EQ(back.international_access, "00");
  EXPECT_EQ(back.longdistance_access, "0");
  EXPECT_EQ(back.user_name, "dave");
  EXPECT_EQ(back.pin, "8642");
  EXPECT_EQ(back.defer_results, 1u);
  EXPECT_EQ(ApiValue("UserId"), "dave");
  f.defer_results = 0;
  ASSERT_EQ(ApplyFaxAccountFields(nullptr, f), 1);
  // The default of 7 tells a missing value apart from the 0 that the second apply must write.
  EXPECT_EQ(RegReadInt(kSectionConfigure, "DeferInternetSendResults", 7), 0);
  EXPECT_EQ(StoreMode(), 0600u) << "the store holds the PIN";
}

}  // namespace
