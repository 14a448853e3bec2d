// The words and records that the fax engine thread and the send scheduler share.
//
// The scheduler hands one send job at a time to the engine through ModemRequest and
// the request byte; the engine writes the outcome back into ModemRequest and raises
// SendDone. A received fax comes back in ReceivedEvent with ReceivedReady raised. The
// records are plain memory; the atomic words that guard them order the accesses: a
// record is written before its word is raised and read after the word was seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "shell/faxevent.h"

namespace tarvix {

// Bits of ModemRequestFlags.
inline constexpr uint8_t kRequestJob = 0x01;          // a send job waits in ModemRequest
inline constexpr uint8_t kRequestAnswered = 0x04;     // the call was answered
inline constexpr uint8_t kRequestInitReceive = 0x08;  // initialise the modem for receiving
inline constexpr uint8_t kRequestInitSend = 0x10;     // initialise the modem for sending
inline constexpr uint8_t kRequestAnswerNow = 0x20;    // answer without waiting for the rings
inline constexpr uint8_t kRequestResetClose = 0x40;   // reset the modem and close the port

// ModemActivity values.
inline constexpr uint8_t kActivityIdle = 0;
inline constexpr uint8_t kActivityReady = 1;
inline constexpr uint8_t kActivitySending = 2;
inline constexpr uint8_t kActivityReceiving = 3;

// The engine's request byte. Every writer changes only the bits it means, by an atomic
// OR or AND (RequestFlagsSet / RequestFlagsClear); nobody stores the whole byte, so a
// job handed over is never lost to a receive button or a settings change.
extern std::atomic<uint8_t> ModemRequestFlags;
uint8_t RequestFlagsSet(uint8_t bits);    // returns the byte before the change
uint8_t RequestFlagsClear(uint8_t bits);  // returns the byte before the change

extern std::atomic<uint8_t> ModemActivity;
extern std::atomic<int32_t> SendDone;       // the engine finished the job in ModemRequest
extern std::atomic<int32_t> ReceivedReady;  // ReceivedEvent holds a finished receive
extern std::atomic<int32_t> EngineStarted;  // the engine thread runs its loop
extern std::atomic<int32_t> EngineBusy;     // a send or receive session runs
extern std::atomic<int32_t> EngineStopRequest;

// An abort asked for by the Event Monitor: sticky until the engine starts its next
// session, so no later state write of the session erases it.
extern std::atomic<int32_t> SessionAbortRequest;

// Set by the scheduler when a taken send was stopped by the do-not-dial list; the
// Event Monitor reads it.
extern std::atomic<int32_t> StopNoticeWord;

// The hand-over records. ModemRequest is written by the scheduler only while the job
// bit and SendDone are both clear, and by the engine only while it runs the job.
// ReceivedEvent is written by the engine only while ReceivedReady is clear.
extern FaxEvent ModemRequest;
extern FaxEvent ReceivedEvent;

// What the status line shows of the session in progress. The engine publishes these
// whenever it changes the session's state, type or flags; any thread may read them.
struct SessionStatus {
  int32_t state;
  uint8_t event_type;
  uint32_t flags;
};
void PublishSessionStatus(int32_t state, uint8_t event_type, uint32_t flags);
void PublishSessionStatus(const FaxEvent& session);
SessionStatus ReadSessionStatus();

// The channel time-out (command 32972). The main dialog calls HandleChannelTimeout
// with the slot that fired; it marks the job in progress as "interface timed out"
// (the engine writes kStateInterfaceTimedOut when it sees ChannelTimedOut) and runs the cancel hook
// that the code blocked in a socket or port operation has registered for the slot.
extern std::atomic<int32_t> ChannelTimedOut[2];
using ChannelCancelHook = std::function<void()>;
void SetChannelCancelHook(int slot, ChannelCancelHook hook);  // an empty hook removes it
void HandleChannelTimeout(int slot);
// The engine clears the time-out mark of a slot when it starts a new session.
void ClearChannelTimedOut(int slot);

// Returns every word above to its starting value (used at start-up and by tests).
void ResetChannelWords();

}  // namespace tarvix
