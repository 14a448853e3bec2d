/*
 * Asks a running brel to close and waits for it to go. The process id brel keeps in the
 * TransHandle setting is polled through the settings store, and the close request goes to its
 * instance socket. The caller's tell callback shows the message and its wait callback paces the
 * polls.
 */
#include "setup/close_running.h"

#include <cstdio>
#include <cstdlib>

#include "platform/instance.h"
#include "platform/settings_store.h"

namespace tarvix {

namespace {

constexpr const char* kHandlesKey = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Handles";

// The number in TransHandle; fallback when the value is missing (a value that disappears
// counts as the last one read).
long long ReadTransHandle(SettingsStore* store, long long fallback) {
  std::string text;
  if (!store || !store->Get(kHandlesKey, "TransHandle", &text)) return fallback;
  // Base 0 lets strtoll read decimal, 0x-prefixed hex or 0-prefixed octal text; text with no
  // number in it gives 0, which counts as brel having gone.
  return std::strtoll(text.c_str(), nullptr, 0);
}

}  // namespace

std::string ClosingRunningMainText() {
  char buf[256];
  std::snprintf(buf, sizeof buf, "Closing [%s] as it can not be running while doing this operation...",
                "Tarvix for Windows");
  return buf;
}

int CloseRunningMain(const std::string& programDir, SettingsStore* store,
                     const std::function<void(const std::string& message)>& tell,
                     const std::function<void(int ms)>& wait) {
  long long handle = ReadTransHandle(store, 0);
  if (handle == 0) return 0;
  InstanceClient client;
  client.Send(InstanceSocketPath(programDir, "brel"), ID_SETUP_CLOSE_APP, 0);
  if (tell) tell(ClosingRunningMainText());
  for (int poll = 0; poll < 11; ++poll) {
    if (wait) wait(500);
    handle = ReadTransHandle(store, handle);
    if (handle == 0) return 1;
  }
  return -1;
}

}  // namespace tarvix
