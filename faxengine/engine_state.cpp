#include "faxengine/engine_state.h"

#include <cstring>

#include "faxengine/fax_session.h"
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
// The record the session words go to: the bound session's, else the channel's.
FaxEvent& Record() {
  tarvix::FaxSession* s = tarvix::BoundSession();
  return s ? s->record : ModemSession;
}
std::atomic_ref<int32_t> StateWord() {
  return std::atomic_ref<int32_t>(Record().State);
}
std::atomic_ref<uint16_t> ErrorWord() {
  return std::atomic_ref<uint16_t>(Record().EventError);
}
void Republish() {
  if (tarvix::FaxSession* s = tarvix::BoundSession()) tarvix::PublishSession(*s);
}
}  // namespace

FaxEvent& SessionRecord() {
  return Record();
}
bool SessionAbortRequested() {
  // The program's stop ends a call as the Event Monitor's Abort does: the session stops at its
  // next wait, hangs up on the modem's answer and hands its record back to be logged. An
  // e-mail or internet job (its pages go to a file) is left to finish: it holds no line.
  return SessionAbortRequest.load() != 0 || StateWord().load() == 102 ||
         (EngineStopRequest.load() != 0 && RenderToFile.load() == 0);
}
uint32_t SessionState() {
  return static_cast<uint32_t>(StateWord().load());
}
void SetSessionState(uint32_t state) {
  StateWord().store(static_cast<int32_t>(state));
  Republish();
}
void SetSessionErrorIfNone(uint16_t code) {
  uint16_t none = 0;
  if (ErrorWord().compare_exchange_strong(none, code)) Republish();
}
uint16_t SessionError() {
  return ErrorWord().load();
}
void AddSessionErrorCount() {
  ++Record().NumberOfErrors;
}
void SetSessionTransferMode(uint8_t mode) {
  Record().TransferMode = mode;
}
void SetSessionRemoteId(const char* id) {
  FaxEvent& r = Record();
  SafeStrCpy(r.RemoteId, id);
  if (!r.From[0]) SafeStrCpy(r.From, r.RemoteId);
}
const char* SessionRemoteId() {
  return Record().RemoteId;
}

}  // namespace tarvix
