// Dialling the number of a send (or the polled-receive number of a fax on demand), with
// the redial policy of the settings:
//
//   Modem1ToneDial            1 tone ("ATDT"), otherwise pulse ("ATDP")
//   Modem1TimesToReDial       redials after the first dial; above 100 ("Infinite") without limit
//   Modem1SecondsUntilReDial  the pause between dials, in periods of 1024 ms
//   Modem1DoReDial            0 redial in place, 1 give the job back to the scheduler with
//                             the retry flag and a scheduled time at least 60 s ahead
//
//   if (DialFaxNumber() == 1) { ... CONNECT: phase B follows ... }
//   else  the record holds state 7 (BUSY), 6 (NO DIALTONE) or 8 (anything else), its last
//         modem result, and event error 2020 (Snd_DialThePhone)
//
// Engine thread only; the record is SessionRecord() (the bound call session's).
#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/faxevent.h"

namespace tarvix {

// Dial states written to the record.
inline constexpr int32_t kStateNoDialtone = 6;
inline constexpr int32_t kStateBusy = 7;
inline constexpr int32_t kStateNoAnswer = 8;

// The dial attempt counter the Event Monitor shows: even after each failed dial (2, 4,
// ...), odd while the channel waits to redial; 0 at the start of each dialling.
extern std::atomic<uint32_t> g_DialAttempts;

// The pause before each dial command and the redial period.
inline constexpr unsigned kDialCommandDelayMs = 2000;
inline constexpr unsigned kRedialPeriodMs = 1024;
inline constexpr unsigned kDialAnswerSeconds = 90;

// The polled-receive number of a fax on demand: when it is not empty, the next receive
// dials it instead of answering (and it is dialled instead of the record's fax number).
// Set by the engine thread's receive request (RequestPolledReceive); cleared after the dial.
constexpr size_t kPolledNumberSize = 129;
void SetPolledReceiveNumber(const char* number);
std::string PolledReceiveNumber();

// The dial counter for a TimesToReDial value: n + 1 dials, 255 for "without limit".
uint8_t DialCounterFor(unsigned timesToReDial);

// The dial command for a number: "ATDT<number>\r" or "ATDP<number>\r".
std::string DialCommand(bool tone, const std::string& number);

// The record state of a dial result that is not a connection: 7, 6 or 8.
int32_t DialFailureState(uint8_t result);

// The reschedule policy (Modem1DoReDial = 1) applied to a record: the retry counter goes
// up (below 120), and while redials remain the retry flag is set and the scheduled time
// moved to now plus the pause (at least 60 s). True when the job is to be retried.
bool ScheduleRedial(FaxEvent* record, unsigned timesToReDial, unsigned secondsUntilReDial);

// 1 when connected (CONNECT or +FCON), else 0.
int DialFaxNumber();

}  // namespace tarvix
