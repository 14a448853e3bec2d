/*
 * Dials the send's number, or the polled-receive number when one is set, and applies the redial
 * settings. DialFaxNumber loops: in Class 2 and 2.0 it sends the session parameters, then dials
 * and reads the answer. On failure it records the state and hangs up. It then either waits and
 * dials again in place or reschedules the job through ScheduleRedial. The polled number lives in a
 * fixed buffer guarded by a busy word, so the setter and reader copy it under that word.
 */
#include "faxengine/dialing.h"

#include <cstdio>
#include <cstring>

#include "faxengine/class2.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_errors.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {
namespace {

constexpr unsigned kPoll = 20;
constexpr unsigned kRetryCounterLimit = 120;

// The number is a text two threads touch: its busy word is taken around each copy.
BusyWord g_polledBusy{0};
char g_polledNumber[kPolledNumberSize] = {};

// An abort asked for, or the engine told to stop: the dial gives up.
bool DialMustEnd() {
  // Checked between redial periods and before each new dial, so a stop ends the dialling within
  // about one period.
  return SessionAbortRequested() || EngineStopRequest.load() != 0 || EngineStopFlag();
}

}  // namespace

void SetPolledReceiveNumber(const char* number) {
  TakeBusyWord(g_polledBusy, 10);
  // A null number is stored as empty, which makes the next dial use the record's own fax number.
  SafeStrCpy(g_polledNumber, number ? number : "");
  ReleaseBusyWord(g_polledBusy);
}

std::string PolledReceiveNumber() {
  TakeBusyWord(g_polledBusy, 10);
  std::string number(g_polledNumber);
  ReleaseBusyWord(g_polledBusy);
  return number;
}

uint8_t DialCounterFor(unsigned timesToReDial) {
  // "Infinite" is stored as 101: every value above 100 dials without limit; 254 + 1 is
  // the counter's own "without limit".
  if (timesToReDial > 100) return 255;
  return static_cast<uint8_t>(timesToReDial + 1);
}

std::string DialCommand(bool tone, const std::string& number) {
  return std::string(tone ? "ATDT" : "ATDP") + number + "\r";
}

int32_t DialFailureState(uint8_t result) {
  if (result == kResBusy) return kStateBusy;
  if (result == kResNoDialtone) return kStateNoDialtone;
  return kStateNoAnswer;
}

bool ScheduleRedial(FaxEvent* record, unsigned timesToReDial, unsigned secondsUntilReDial) {
  unsigned count = RetryCount(*record);
  // The counter stops growing at 120, but the comparison below still uses it. With timesToReDial
  // 2, counts 1 and 2 retry and count 3 gives up.
  if (count < kRetryCounterLimit) SetRetryCount(record, ++count);
  if (timesToReDial > 100 || count < timesToReDial + 1) {
    unsigned delay = secondsUntilReDial < 60 ? 60 : secondsUntilReDial;
    // The delay is clamped to fit the uint16_t that DosDateTimeFromNow takes.
    if (delay > 0xFFFF) delay = 0xFFFF;
    DosDateTimeFromNow(&record->ScheduledTime, &record->ScheduledDate, static_cast<uint16_t>(delay));
    record->Flags |= kEventRetry;
    return true;
  }
  return false;
}

std::atomic<uint32_t> g_DialAttempts{0};

int DialFaxNumber() {
  SetModemPortMode(4);
  const unsigned times = g_Settings.Modem1TimesToReDial.load();
  const uint32_t redialMode = g_Settings.Modem1DoReDial.load();
  const bool tone = g_Settings.Modem1ToneDial.load() == 1;
  uint8_t counter = DialCounterFor(times);
  const std::string polled = PolledReceiveNumber();
  FaxEvent& record = SessionRecord();
  const std::string number = polled.empty() ? std::string(record.FaxNumber) : polled;

  g_DialAttempts.store(0);
  for (;;) {
    SetSessionState(kStateInProgress);
    const unsigned pause = g_Settings.Modem1SecondsUntilReDial.load();
    const uint16_t cls = g_ClassInUse.load();
    if (cls == 2 || cls == 3) {
      // The session parameters: vertical resolution (1 fine) and the maximum bit rate.
      SendModemCommand(SessionParameterCommand(cls, record.TransferMode == 0, g_MaxBitRateDigit).c_str());
      ReadModemResponse(kPoll, 5);
    }
    SendModemCommand(DialCommand(tone, number).c_str(), kDialCommandDelayMs);
    const uint8_t result = ReadModemResponse(kPoll, kDialAnswerSeconds);
    record.LastModemResult = result;
    // The abort is checked before the result, so an abort wins even over a CONNECT that arrived.
    if (SessionAbortRequested()) {
      SetSessionErrorIfNone(Snd_DialThePhone);
      return 0;
    }
    // No hang-up on success: the line stays connected for phase B.
    if (result == kResConnect || result == kResFcon) return 1;
    SetSessionState(static_cast<uint32_t>(DialFailureState(result)));
    // (x | 1) + 1 makes the count even: 0 becomes 2, and 3 (waiting) becomes 4.
    g_DialAttempts.store((g_DialAttempts.load() | 1) + 1);
    HangUpModem1(0);

    if (redialMode == 0) {
      // With times 2 the counter starts at 3 and reaches 0 after the third failed dial; 255 is
      // never counted down.
      if (counter != 0 && counter != 255) --counter;
      if (counter > 0 && pause > 0) {
        g_DialAttempts.fetch_add(1);  // waiting to redial
        // The pause counts kRedialPeriodMs periods, not seconds.
        for (unsigned period = 0; period < pause; ++period) {
          if (DialMustEnd()) {
            SetSessionErrorIfNone(Snd_DialThePhone);
            return 0;
          }
          EngineWait(kRedialPeriodMs);
        }
      }
      if (counter == 0 || DialMustEnd()) break;
    } else if (redialMode == 1) {
      ScheduleRedial(&record, times, pause);
      // The job goes back to the scheduler, so this dial still ends with Snd_DialThePhone.
      break;
    }
    // Any other redial mode dials again at once, without counting.
    if (DialMustEnd()) break;
  }
  SetSessionErrorIfNone(Snd_DialThePhone);
  return 0;
}

}  // namespace tarvix
