// The internet fax service account: the service's own key in the settings store and the
// account values of the program's settings.
//
// Service key: HKEY_LOCAL_MACHINE\Software\Revavod IVA DEV\Zuvorev ADO\Applications\brel with
// "ServerAddress", "UserId", "EnableSSL", "ProxyType", "ProxyPortNumber", "ProxyServerAddress".
//
//   CreateFaxApiRegistry(owner)   once at start when the service is to be installed and the key
//                                 is missing: writes the six defaults (an existing key is never
//                                 rewritten)
//   LoadFaxApiSettings(owner)     reads the server address and the secure-transport switch for
//                                 the run (LoadedFaxApiSettings gives a copy, from any thread)
//   SaveDefaultValues(owner)      writes "UserId" = ConcordUsername, the default server address
//                                 and "EnableSSL" 1
//   FaxAccountFields              the seven values the "Internet Fax Setup" dialog edits;
//                                 ReadFaxAccountFields() fills them from the settings,
//                                 ApplyFaxAccountFields() stores them (and SaveDefaultValues)
#pragma once

#include <cstdint>
#include <string>

#include "platform/prompter.h"

namespace tarvix {

inline constexpr const char* kFaxApiRoot = "Software\\Revavod IVA DEV\\Zuvorev ADO\\Applications\\brel";
inline constexpr const char* kFaxApiDefaultServer = "api.faxservice.example";

struct FaxApiSettings {
  std::string server_address;
  int32_t enable_ssl = 0;
};

// 1 written or already there (nothing rewritten), 0 after the permission messages.
int CreateFaxApiRegistry(PromptOwner owner);
// The application's construction: when InstallInternetFaxApi (Configure) is 1 and the
// service key does not open, CreateFaxApiRegistry. 1, or its 0.
int PrepareFaxApiRegistry(PromptOwner owner);
// 1 loaded, 0 after "Application registry entries have not been setup".
int LoadFaxApiSettings(PromptOwner owner);
// 1 written, 0 after "SaveDefaultValues, Application registry entries have not been setup".
int SaveDefaultValues(PromptOwner owner);
FaxApiSettings LoadedFaxApiSettings();

struct FaxAccountFields {
  std::string local_country_code;   // at most 32 characters each
  std::string local_area_code;
  std::string international_access;
  std::string longdistance_access;
  std::string user_name;            // at most 64 each
  std::string pin;
  uint32_t defer_results = 1;
};
inline constexpr size_t kFaxAccountPrefixMax = 31;
inline constexpr size_t kFaxAccountNameMax = 63;

FaxAccountFields ReadFaxAccountFields();
// Stores the seven values in the settings (globals and store) after SaveDefaultValues; 1 when
// every value was written.
int ApplyFaxAccountFields(PromptOwner owner, const FaxAccountFields& fields);

}  // namespace tarvix
