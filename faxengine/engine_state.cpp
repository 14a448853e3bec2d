#include "faxengine/engine_state.h"

#include <cstring>

std::atomic<uint8_t> ModemUsage{0};
std::atomic<uint8_t> ModemRequestFlags{0};
std::atomic<uint8_t> ModemActivity{0};
std::atomic<int32_t> EngineBusy{0};
std::atomic<uint8_t> EngineInitialising{0};
std::atomic<int32_t> EngineStopRequest{0};
std::atomic<int32_t> RenderToFile{0};
std::atomic<int32_t> EnginePauseFlag{0};
std::atomic<int32_t> RingWaitActive{0};
ModemWorkingParams g_ModemWork;

namespace {
std::atomic<uint32_t> g_state{0};
std::atomic<uint16_t> g_error{0};
uint32_t g_errors = 0;
uint8_t g_transferMode = 0;
char g_remoteId[21];
char g_from[80];
}  // namespace

uint32_t SessionState() {
  return g_state.load();
}
void SetSessionState(uint32_t state) {
  g_state.store(state);
}
void SetSessionErrorIfNone(uint16_t code) {
  uint16_t none = 0;
  g_error.compare_exchange_strong(none, code);
}
uint16_t SessionError() {
  return g_error.load();
}
void AddSessionErrorCount() {
  ++g_errors;
}
void SetSessionTransferMode(uint8_t mode) {
  g_transferMode = mode;
}
void SetSessionRemoteId(const char* id) {
  std::strncpy(g_remoteId, id, sizeof g_remoteId - 1);
  g_remoteId[sizeof g_remoteId - 1] = 0;
  if (!g_from[0]) {
    std::strncpy(g_from, g_remoteId, sizeof g_from - 1);
  }
}
const char* SessionRemoteId() {
  return g_remoteId;
}
