#include "faxengine/engine_env.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Stand-ins until the shell's utilities and settings are in place.
namespace {
std::atomic<int> g_stop{0};
ModemUiHooks g_hooks;
}  // namespace

void EngineWait(unsigned ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !g_stop.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 1000 ? 100 : 1));
}
bool EngineStopFlag() {
  return g_stop.load() != 0;
}
bool EngineTakeWakeup() {
  return false;
}
void EngineLogError(const char* caption, const char* text, bool) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}
unsigned Modem1ComPortSetting() {
  return std::getenv("TARVIX_TEST_PORT") ? 1 : 0;
}
std::string Modem1PortPath(unsigned n) {
  const char* p = std::getenv("TARVIX_TEST_PORT");
  return p ? std::string(p) : "/dev/ttyS" + std::to_string(n - 1);
}
unsigned Modem1SoundSetting() {
  return 1;
}
std::string Modem1OurTsiSetting() {
  return "";
}
std::string Modem1ExitStringSetting() {
  return "AT&F";
}
std::string SerialLockFolder() {
  const char* p = std::getenv("TARVIX_LOCK_DIR");
  return p ? p : "/var/lock";
}
void TakeModem1OutOfService() {}
void SetModemUiHooks(const ModemUiHooks& hooks) {
  g_hooks = hooks;
}
const ModemUiHooks& GetModemUiHooks() {
  return g_hooks;
}
