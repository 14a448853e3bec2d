// The scheduler's and the Send Queue commands' rules as pure functions of their inputs, so
// that each can be checked against a table of cases.
//
//   ScheduleStamp(date, time)      one unsigned number: date word high, time word low
//   IsDue                          scheduled date 0, before today, or today at or after the time
//   IsFutureSchedule               a Re-Schedule target that goes to the future-send queue
//   DueScanMaySkip                 the idle due scan that does not read the future queue
//   SelectorFlag                   the send-by flag a GetSendNowEvent selector matches
//   IsSendableRecord               a record the scans may move or hand over: signed, not dead
//   SweepTakes                     a take sweep's choice: the first leaves scheduled records
//   CompactSendNowAfterTake        whether GetSendNowEvent compacts the send-now queue
//   RequeuedEmailStamp             the schedule of an e-mail send that goes back for a retry
//   IsSameQueuedRecord             a queue record is the one appended from a claimed drop file
//   IsCopyOfSameSend               two queue records are copies of one send (a move or a
//                                  Re-Schedule cut short between its append and its mark)
#pragma once

#include <cstdint>

#include "shell/faxevent.h"

namespace tarvix {

constexpr uint32_t ScheduleStamp(uint16_t date_word, uint16_t time_word) {
  return (static_cast<uint32_t>(date_word) << 16) | time_word;
}

bool IsDue(uint16_t scheduled_date, uint16_t scheduled_time, uint16_t today, uint16_t now_time);

// True when a record given this date and time belongs in the future-send queue.
bool IsFutureSchedule(uint16_t new_date, uint16_t new_time, uint16_t today, uint16_t now_time);

// The due scan may be skipped when the future queue is as it was at the last scan, that scan
// found nothing due, and now is still below the earliest scheduled stamp it saw.
bool DueScanMaySkip(bool queue_unchanged, bool nothing_due, uint32_t now_stamp, uint32_t earliest_stamp);

// Selectors 1 and 4 internet, 2 and 5 modem, 3 and 6 e-mail; 0 for any other.
uint32_t SelectorFlag(int selector);

bool IsSendableRecord(const FaxEvent& e);

// Whether take sweep 0 (the first) or 1 may take a sendable record of the wanted kind.
bool SweepTakes(int sweep, const FaxEvent& e);

// After GetSendNowEvent's sweeps: more than above dead records met, or nothing taken and at
// least one dead record met, and the Send Queue window is not showing the file.
bool CompactSendNowAfterTake(int dead_seen, bool taken, bool window_open, int above);

uint32_t RequeuedEmailStamp(uint32_t now_stamp);

// True when queued is claimed as it was appended under event_number: every byte the same
// except the flags word (the dead and read marks may have changed since).
bool IsSameQueuedRecord(const FaxEvent& queued, const FaxEvent& claimed, int32_t event_number);

// True when a and b are signed and differ at most in the flags word and the schedule.
bool IsCopyOfSameSend(const FaxEvent& a, const FaxEvent& b);

}  // namespace tarvix
