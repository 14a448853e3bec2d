// The words the fax channel Modem1 shares between the engine thread and the
// rest of the program. Every word another thread reads or writes is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "shell/channel.h"
#include "shell/faxevent.h"

namespace tarvix {

// The words the engine shares with the scheduler and the windows live in the
// shell (channel.h); the modem link uses them under their plain names.
using tarvix::EngineBusy;
using tarvix::EngineStopRequest;
using tarvix::ModemActivity;
using tarvix::ModemRequestFlags;
using tarvix::RequestFlagsClear;
using tarvix::RequestFlagsSet;
using tarvix::SessionAbortRequest;

// Request bits of ModemRequestFlags.
inline constexpr uint8_t kReqJob = tarvix::kRequestJob;
inline constexpr uint8_t kReqAnswered = tarvix::kRequestAnswered;
inline constexpr uint8_t kReqInitReceive = tarvix::kRequestInitReceive;
inline constexpr uint8_t kReqInitSend = tarvix::kRequestInitSend;
inline constexpr uint8_t kReqAnswerNow = tarvix::kRequestAnswerNow;
inline constexpr uint8_t kReqResetClose = tarvix::kRequestResetClose;

// The Modem1Usage setting in memory: 0 out of service .. 3 send and receive.
extern std::atomic<uint8_t>& ModemUsage;
extern std::atomic<uint8_t> EngineInitialising;  // 1 while the modem is initialised, reset or closed
extern std::atomic<int32_t> RenderToFile;     // 1 while pages go to a TIFF file, not the port
extern std::atomic<int32_t> EnginePauseFlag;  // the monitor's Pause holds the response reader
extern std::atomic<int32_t> RingWaitActive;   // set around each read of the ring wait

// Working modem parameters, copied from the send or receive settings before
// each initialisation.
struct ModemWorkingParams {
  char initString[128] = {};
  uint8_t classOverride = 0;  // 0 automatic, 1 Class 1, 2 Class 2, 3 Class 2.0
  uint8_t safePortSpeed = 0;
  uint8_t safeLineSpeed = 0;
  uint16_t flowControl = 0;  // 1 RTS/CTS, otherwise XON/XOFF
};
extern ModemWorkingParams g_ModemWork;

// The channel's own record: the one the functions below work on while no call
// session is bound (faxengine/fax_session.h); a bound session's record otherwise.
extern FaxEvent ModemSession;
// The record the functions below work on now.
FaxEvent& SessionRecord();

uint32_t SessionState();
// An abort asked for by the Event Monitor (state 102 or the sticky abort word), or the
// engine's stop request at the program's exit while a call (not an e-mail or internet job)
// runs.
bool SessionAbortRequested();
void SetSessionState(uint32_t state);
// Records code as the event error only while none is recorded (first failure wins).
void SetSessionErrorIfNone(uint16_t code);
uint16_t SessionError();
void AddSessionErrorCount();
void SetSessionTransferMode(uint8_t mode);  // 0 fine, 1 normal
// Remote ID, and From when From is empty.
void SetSessionRemoteId(const char* id);
const char* SessionRemoteId();

}  // namespace tarvix
