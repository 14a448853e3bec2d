// The internet fax service account settings.
#include "internet/faxservice_account.h"

#include <mutex>

#include "platform/settings_store.h"
#include "shell/desktop.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Guarded by g_loaded_mutex so that LoadedFaxApiSettings can copy it from any thread; until a load
// succeeds it holds an empty server address and secure transport 0.
std::mutex g_loaded_mutex;
FaxApiSettings g_loaded;

// Only checks that the service key exists in the current store; with no current store this answers
// false, so every caller takes its "not set up" path.
bool KeyOpens() {
  SettingsStore* store = SettingsStore::Current();
  return store && store->KeyExists(RegKeyPath(nullptr, kFaxApiRoot));
}

}  // namespace

int CreateFaxApiRegistry(PromptOwner owner) {
  // An existing key returns 1 without writing anything, so values already stored there are never
  // overwritten by the defaults.
  if (KeyOpens()) return 1;
  // Each later write is joined with &=, so all six writes are still attempted after one fails, and
  // any write answering 0 leaves ok at 0.
  int ok = RegWriteString(nullptr, "ServerAddress", kFaxApiDefaultServer, kFaxApiRoot);
  ok &= RegWriteString(nullptr, "UserId", "", kFaxApiRoot);
  ok &= RegWriteUlong(nullptr, "EnableSSL", 1, kFaxApiRoot);
  ok &= RegWriteUlong(nullptr, "ProxyType", 0, kFaxApiRoot);
  ok &= RegWriteUlong(nullptr, "ProxyPortNumber", 0, kFaxApiRoot);
  ok &= RegWriteString(nullptr, "ProxyServerAddress", "", kFaxApiRoot);
  if (ok) return 1;
  // On failure two prompts are shown one after the other: the warning first, then the information
  // about account permissions.
  Prompt(owner, kProductName, "Error creating API registry settings", PromptButtons::kOk, PromptIcon::kWarning);
  Prompt(owner, kProductName,
         "Permissions Problems\n\nIf you experience permissions problems it is most likely that you have a "
         "[Standard User] account. Changing your account to an [Administrator] account will fix this problem.\n\n"
         "The settings store must be writable by you.",
         PromptButtons::kOk, PromptIcon::kInformation);
  return 0;
}

int PrepareFaxApiRegistry(PromptOwner owner) {
  // Returns 1 without touching the store when InstallInternetFaxApi is anything but 1 (its default
  // 0 counts as not installed) or when the key already opens.
  if (RegReadUlong(kSectionConfigure, "InstallInternetFaxApi", 0) != 1 || KeyOpens()) return 1;
  return CreateFaxApiRegistry(owner);
}

int LoadFaxApiSettings(PromptOwner owner) {
  if (!KeyOpens()) {
    LogErrorMessage(owner, kProductName, 1, "Application registry entries have not been setup");
    std::lock_guard<std::mutex> lock(g_loaded_mutex);
    // Resetting here means a load after the key went missing does not keep the server address from
    // an earlier load.
    g_loaded = FaxApiSettings{};  // the log-in puts no server and no port
    return 0;
  }
  char user[255] = {};
  RegReadString(nullptr, "UserId", "", user, sizeof user, kFaxApiRoot);  // not kept
  char server[255] = {};
  RegReadString(nullptr, "ServerAddress", kFaxApiDefaultServer, server, sizeof server, kFaxApiRoot);
  // A missing "EnableSSL" value reads as 0, although CreateFaxApiRegistry and SaveDefaultValues
  // write 1.
  int32_t ssl = RegReadInt(nullptr, "EnableSSL", 0, kFaxApiRoot);
  std::lock_guard<std::mutex> lock(g_loaded_mutex);
  g_loaded.server_address = server;
  g_loaded.enable_ssl = ssl;
  return 1;
}

int SaveDefaultValues(PromptOwner owner) {
  if (!KeyOpens()) {
    LogErrorMessage(owner, kProductName, 1, "SaveDefaultValues, Application registry entries have not been setup");
    return 0;
  }
  char user[255] = {};
  // The user name comes from the program's settings, so ApplyFaxAccountFields has to store the new
  // name before it calls this function.
  SafeStrCpy(user, g_Settings.Texts()->ConcordUsername);
  int ok = RegWriteString(nullptr, "UserId", user, kFaxApiRoot);
  // The server address is set back to the default on every call, whatever the key held before.
  ok &= RegWriteString(nullptr, "ServerAddress", kFaxApiDefaultServer, kFaxApiRoot);
  ok &= RegWriteUlong(nullptr, "EnableSSL", 1, kFaxApiRoot);
  return ok;
}

FaxApiSettings LoadedFaxApiSettings() {
  std::lock_guard<std::mutex> lock(g_loaded_mutex);
  return g_loaded;
}

FaxAccountFields ReadFaxAccountFields() {
  FaxAccountFields f;
  auto texts = g_Settings.Texts();
  f.local_country_code = texts->LocalCountryCode;
  f.local_area_code = texts->LocalAreaCode;
  f.international_access = texts->InternationalAccess;
  f.longdistance_access = texts->LongdistanceAccess;
  f.user_name = texts->ConcordUsername;
  f.pin = texts->ConcordPinNumber;
  f.defer_results = g_Settings.DeferInternetSendResults.load();
  return f;
}

int ApplyFaxAccountFields(PromptOwner owner, const FaxAccountFields& f) {
  // The settings first, so that the service key's "UserId" gets the name just applied.
  const bool ok = ApplySettings({
      {"ConcordUsername", f.user_name},
      {"ConcordPinNumber", f.pin},
      {"LocalCountryCode", f.local_country_code},
      {"LocalAreaCode", f.local_area_code},
      {"InternationalAccess", f.international_access},
      {"LongdistanceAccess", f.longdistance_access},
      {"DeferInternetSendResults", std::to_string(f.defer_results)},
  });
  // The result of SaveDefaultValues is not used; the return value reflects ApplySettings alone.
  SaveDefaultValues(owner);
  return ok ? 1 : 0;
}

}  // namespace tarvix
