/*
 * Defines the words and hand-over records that the engine and the scheduler share. It also keeps
 * the published session status and one cancel hook per channel slot. Only the hooks are under a
 * mutex; every other word is its own atomic, and ResetChannelWords returns all of them to their
 * starting values.
 */
#include "shell/channel.h"

#include <mutex>

#include "shell/utils.h"

namespace tarvix {

std::atomic<uint8_t> ModemRequestFlags{0};
std::atomic<uint8_t> ModemActivity{kActivityIdle};
std::atomic<int32_t> SendDone{0};
std::atomic<int32_t> ReceivedReady{0};
std::atomic<int32_t> EngineStarted{0};
std::atomic<int32_t> EngineBusy{0};
std::atomic<int32_t> EngineStopRequest{0};
std::atomic<int32_t> SessionAbortRequest{0};
std::atomic<int32_t> StopNoticeWord{0};
std::atomic<int32_t> ChannelTimedOut[2] = {0, 0};

FaxEvent ModemRequest{};
FaxEvent ReceivedEvent{};

namespace {

std::atomic<int32_t> g_session_state{0};
std::atomic<uint8_t> g_session_type{0};
std::atomic<uint32_t> g_session_flags{0};

// Guards the cancel hooks only; a hook is copied out and run without the lock.
std::mutex g_hook_mutex;
ChannelCancelHook g_cancel_hooks[2];

// Any slot other than 0 or 1 is ignored by every function that takes one.
bool ValidSlot(int slot) {
  return slot == 0 || slot == 1;
}

}  // namespace

uint8_t RequestFlagsSet(uint8_t bits) {
  // fetch_or changes only the given bits. The wake comes after the bit is visible, so a woken
  // engine finds the request.
  const uint8_t before = ModemRequestFlags.fetch_or(bits);
  WakeBlockedWaits();  // an engine resting between passes takes the request now
  return before;
}

uint8_t RequestFlagsClear(uint8_t bits) {
  return ModemRequestFlags.fetch_and(static_cast<uint8_t>(~bits));
}

// Each field is a separate atomic with no lock tying the three together. The state is stored last.
void PublishSessionStatus(int32_t state, uint8_t event_type, uint32_t flags) {
  g_session_type.store(event_type);
  g_session_flags.store(flags);
  g_session_state.store(state);
}

void PublishSessionStatus(const FaxEvent& session) {
  PublishSessionStatus(session.State, session.EventType, session.Flags);
}

SessionStatus ReadSessionStatus() {
  SessionStatus s;
  s.state = g_session_state.load();
  s.event_type = g_session_type.load();
  s.flags = g_session_flags.load();
  return s;
}

void SetChannelCancelHook(int slot, ChannelCancelHook hook) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_cancel_hooks[slot] = std::move(hook);
}

void HandleChannelTimeout(int slot) {
  if (!ValidSlot(slot)) return;
  // The mark is set before the hook runs, so an engine woken by the cancel already sees the
  // time-out.
  ChannelTimedOut[slot].store(1);
  ChannelCancelHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    // The hook is copied under the lock and run outside it. A hook may therefore call
    // SetChannelCancelHook without blocking on the mutex.
    hook = g_cancel_hooks[slot];
  }
  if (hook) hook();
}

void ClearChannelTimedOut(int slot) {
  if (ValidSlot(slot)) ChannelTimedOut[slot].store(0);
}

void ResetChannelWords() {
  ModemRequestFlags.store(0);
  ModemActivity.store(kActivityIdle);
  SendDone.store(0);
  ReceivedReady.store(0);
  EngineStarted.store(0);
  EngineBusy.store(0);
  EngineStopRequest.store(0);
  SessionAbortRequest.store(0);
  StopNoticeWord.store(0);
  ChannelTimedOut[0].store(0);
  ChannelTimedOut[1].store(0);
  ModemRequest = FaxEvent{};
  ReceivedEvent = FaxEvent{};
  PublishSessionStatus(0, 0, 0);
  // Only the hooks are cleared under the lock. The words and records above are stored without it.
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_cancel_hooks[0] = nullptr;
  g_cancel_hooks[1] = nullptr;
}

}  // namespace tarvix
