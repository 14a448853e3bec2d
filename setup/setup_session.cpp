/*
 * Fills a SetupSession's platform texts from uname and /etc/os-release, and reads and writes
 * values under the settings store's Configure key for the setup's pages. Both Configure helpers
 * work through SettingsStore::Current() and quietly give "" or false when there is no store.
 */
#include "setup/setup_session.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>

#include "platform/settings_store.h"

namespace tarvix {

namespace {

// Takes the first line that starts with PRETTY_NAME=, drops those 12 characters and strips the
// double quotes only when both ends have one: PRETTY_NAME="Example OS 1" gives Example OS 1. A
// missing file or no such line gives "".
std::string DistributionName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return std::string();
}

}  // namespace

void DescribeSetupPlatform(SetupSession* s) {
  utsname u{};
  unsigned long major = 0, minor = 0;
  std::string kernel = "unknown", machine = "unknown";
  // When uname fails, the numbers stay 0 and the kernel and machine stay "unknown". sscanf reads
  // only the leading numbers, so release 6.1.0-18 gives major 6 and minor 1.
  if (uname(&u) == 0) {
    std::sscanf(u.release, "%lu.%lu", &major, &minor);
    kernel = u.release;
    machine = u.machine;
  }
  s->platformCode = 0;
  char buf[256];
  // The first number is always 0, so kernel 6.1 gives type numbers 0.6.1.
  std::snprintf(buf, sizeof buf, "&Windows Type: %lu.%lu.%lu - QL:%s", 0ul, major, minor, kSetupVersion);
  s->windowsTypeText = buf;
  std::string system = "Linux " + kernel;
  const std::string distribution = DistributionName();
  if (!distribution.empty()) system += " (" + distribution + ")";
  std::snprintf(buf, sizeof buf, "%s, %s, CPU: %s", system.c_str(), sizeof(void*) == 8 ? "64bit" : "32bit",
                machine.c_str());
  // snprintf already cuts at 255 bytes; the stored text is then cut to 127 characters.
  s->platformDescription = std::string(buf).substr(0, 127);
}

std::string SetupReadConfigure(const std::string& name, size_t maxChars) {
  std::string v;
  if (SettingsStore* store = SettingsStore::Current()) store->Get(kSetupConfigureKey, name, &v);
  // A missing store or value leaves v empty; substr also clamps a longer value to maxChars.
  return v.substr(0, maxChars);
}

bool SetupWriteConfigure(const std::string& name, const std::string& value) {
  SettingsStore* store = SettingsStore::Current();
  // False both when no store is open and when Set fails.
  return store && store->Set(kSetupConfigureKey, name, value);
}

std::string TrimSetupPath(std::string path) {
  // Only trailing characters go, so "/opt/brel/ \r\n" becomes "/opt/brel" and "/" becomes "".
  while (!path.empty() && (path.back() == '/' || path.back() == '\\' || path.back() == ' ' || path.back() == '\r' ||
                           path.back() == '\n'))
    path.pop_back();
  return path;
}

}  // namespace tarvix
