/*
 * The scheduler's and Send Queue commands' decisions are kept as side-effect-free functions of DOS
 * date and time words, flags and counts, so both callers apply the same rule. The record
 * comparisons encode both FaxEvents and compare the raw bytes, after blanking the words that are
 * allowed to differ.
 */
#include "shell/scheduler_rules.h"

#include <cstring>

namespace tarvix {

// Date words compare as plain numbers, so a date before today is due whatever its time. Date 0
// means no schedule and is always due.
bool IsDue(uint16_t scheduled_date, uint16_t scheduled_time, uint16_t today, uint16_t now_time) {
  if (scheduled_date == 0) return true;
  if (scheduled_date < today) return true;
  return scheduled_date == today && now_time >= scheduled_time;
}

bool IsFutureSchedule(uint16_t new_date, uint16_t new_time, uint16_t today, uint16_t now_time) {
  // The strict now_time < new_time mirrors IsDue's >=. At 13:05 today, a target of today 13:05 is
  // due and goes to the send-now queue, while 13:06 is future. Date 0 is never future.
  return new_date != 0 && (new_date > today || (new_date == today && now_time < new_time));
}

bool DueScanMaySkip(bool queue_unchanged, bool nothing_due, uint32_t now_stamp, uint32_t earliest_stamp) {
  return queue_unchanged && nothing_due && now_stamp < earliest_stamp;
}

uint32_t SelectorFlag(int selector) {
  switch (selector) {
    case 1:
    case 4:
      return kEventByInternet;
    case 2:
    case 5:
      return kEventByModem;
    case 3:
    case 6:
      return kEventByEmail;
    default:
      return 0;
  }
}

bool IsSendableRecord(const FaxEvent& e) {
  return HasFaxEventSignature(e) && (e.Flags & kEventDead) == 0;
}

bool SweepTakes(int sweep, const FaxEvent& e) {
  if (!IsSendableRecord(e)) return false;
  // Sweep 0 takes only unscheduled records (date 0). Any later sweep takes every sendable record.
  return sweep > 0 || e.ScheduledDate == 0;
}

bool CompactSendNowAfterTake(int dead_seen, bool taken, bool window_open, int above) {
  // An open window wins over every count. With above 10, meeting 11 dead records compacts; taking
  // nothing with 1 dead record met also compacts; taking a record with 5 dead met does not.
  if (window_open) return false;
  return dead_seen > above || (!taken && dead_seen >= 1);
}

uint32_t RequeuedEmailStamp(uint32_t now_stamp) {
  return now_stamp + 360;
}

namespace {

// a and b encoded equal but for the flags word and, with schedule, the scheduled time and date.
bool SameBytesBut(const FaxEvent& a, const FaxEvent& b, bool schedule) {
  uint8_t x[kFaxEventSize], y[kFaxEventSize];
  EncodeFaxEvent(a, x);
  EncodeFaxEvent(b, y);
  for (uint8_t* p : {x, y}) {
    // Zeroing the same offsets in both copies makes those words equal whatever they held, so
    // memcmp judges only the remaining bytes.
    memset(p + faxevent_offset::kFlags, 0, 4);
    if (schedule) memset(p + faxevent_offset::kScheduledTime, 0, 4);  // time and date words
  }
  return memcmp(x, y, sizeof x) == 0;
}

}  // namespace

bool IsSameQueuedRecord(const FaxEvent& queued, const FaxEvent& claimed, int32_t event_number) {
  // The queued number is checked first and then copied into the expected record, so a claimed
  // record that carries another event number can still match on all its other bytes.
  if (queued.EventNumber != event_number || !HasFaxEventSignature(queued)) return false;
  FaxEvent expected = claimed;
  expected.EventNumber = event_number;
  return SameBytesBut(queued, expected, false);
}

bool IsCopyOfSameSend(const FaxEvent& a, const FaxEvent& b) {
  return HasFaxEventSignature(a) && HasFaxEventSignature(b) && SameBytesBut(a, b, true);
}

}  // namespace tarvix
