#include "faxengine/engine_state.h"

#include <cstring>

#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

std::atomic<uint8_t>& ModemUsage = g_Settings.Modem1Usage;
std::atomic<uint8_t> EngineInitialising{0};
std::atomic<int32_t> RenderToFile{0};
std::atomic<int32_t> EnginePauseFlag{0};
std::atomic<int32_t> RingWaitActive{0};
ModemWorkingParams g_ModemWork;

FaxEvent ModemSession = NewFaxEvent();

namespace {
std::atomic_ref<int32_t> StateWord() {
  return std::atomic_ref<int32_t>(ModemSession.State);
}
std::atomic_ref<uint16_t> ErrorWord() {
  return std::atomic_ref<uint16_t>(ModemSession.EventError);
}
}  // namespace

bool SessionAbortRequested() {
  return SessionAbortRequest.load() != 0 || StateWord().load() == 102;
}
uint32_t SessionState() {
  return static_cast<uint32_t>(StateWord().load());
}
void SetSessionState(uint32_t state) {
  StateWord().store(static_cast<int32_t>(state));
}
void SetSessionErrorIfNone(uint16_t code) {
  uint16_t none = 0;
  ErrorWord().compare_exchange_strong(none, code);
}
uint16_t SessionError() {
  return ErrorWord().load();
}
void AddSessionErrorCount() {
  ++ModemSession.NumberOfErrors;
}
void SetSessionTransferMode(uint8_t mode) {
  ModemSession.TransferMode = mode;
}
void SetSessionRemoteId(const char* id) {
  SafeStrCpy(ModemSession.RemoteId, id);
  if (!ModemSession.From[0]) SafeStrCpy(ModemSession.From, ModemSession.RemoteId);
}
const char* SessionRemoteId() {
  return ModemSession.RemoteId;
}

}  // namespace tarvix
