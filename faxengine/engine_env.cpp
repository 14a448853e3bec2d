/*
 * Connects the modem engine to the rest of the program. It provides the waits, stop and wake-up
 * queries, logging, settings reads, the lock folder, taking the channel out of service and the
 * installed UI hooks.
 */
#include "faxengine/engine_env.h"

#include "shell/app_state.h"

#include <cstdio>
#include <cstdlib>

#include "faxengine/modem_port.h"
#include "platform/prompter.h"
#include "platform/serial_port.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/settings_pages.h"
#include "shell/utils.h"

namespace tarvix {

namespace {
// Both hooks stay null until SetModemUiHooks copies a set in.
ModemUiHooks g_hooks;
}  // namespace

void EngineWait(unsigned ms) {
  // On a stepped clock (the in-process line) the wait is line time.
  tarvix::FaxPort& port = Modem1Port();
  // A stepped clock advances line time through the port instead of pumping real time.
  if (port.SteppedClock()) {
    port.Sleep(ms);
    return;
  }
  WaitAndPump(ms, 0);
}
bool EngineStopFlag() {
  return StopRequested();
}
bool EngineTakeWakeup() {
  return ConsumeWakeUp();
}
void EngineLogError(const char* caption, const char* text, bool isError) {
  LogErrorMessage(nullptr, caption, isError ? 1 : 0, "%s", text);
}

void EngineShowInfo(const char* caption, const char* text) {
  LogErrorMessage(nullptr, caption, 0, "%s", text);
  // Without askChoice nothing is shown, but the message is already logged.
  if (!g_hooks.askChoice) return;  // no display (service mode): the log holds it
  PromptRequest box;
  box.caption = caption;
  box.text = text;
  box.buttons = PromptButtons::kOk;
  box.icon = PromptIcon::kInformation;
  Prompt(box);
}

unsigned Modem1ComPortSetting() {
  return g_Settings.Modem1ComPort.load();
}

std::string Modem1PortPath(unsigned n) {
  return ComPortDevicePath(n);
}

unsigned Modem1SoundSetting() {
  return g_Settings.Modem1Sound.load();
}
std::string Modem1OurTsiSetting() {
  return g_Settings.Texts()->Modem1OurTSI_CSI;
}
std::string Modem1ExitStringSetting() {
  return g_Settings.Texts()->Modem1ExitString;
}

std::string SerialLockFolder() {
  // An empty TARVIX_LOCK_DIR is returned as is, not replaced by /var/lock.
  const char* p = std::getenv("TARVIX_LOCK_DIR");
  return p ? p : "/var/lock";
}

void TakeModem1OutOfService() {
  // The usage is written to the store as well as memory, so the setting is still 0 when it is
  // loaded again.
  g_Modem1OutOfService = 1;  // shown by the status line and the receive button
  g_Settings.Modem1Usage = 0;
  RegWriteUlong(kSectionConfigure, "Modem1Usage", 0);
}

void SetModemUiHooks(const ModemUiHooks& hooks) {
  g_hooks = hooks;
}
const ModemUiHooks& GetModemUiHooks() {
  return g_hooks;
}

}  // namespace tarvix
