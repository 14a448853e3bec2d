// One record of the long OutBox logs the benchmarks write: a finished modem send, its dates
// spread over ten years from first_year in an order unlike the file's, with realistic texts.
//
//   for (int i = 0; i < records; ++i) EncodeFaxEvent(LongLogRecord(i, records, 2000), at);
#pragma once

#include <cstdint>

#include "shell/faxevent.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix::bench {

inline FaxEvent LongLogRecord(int i, int records, unsigned first_year) {
  FaxEvent e = NewFaxEvent();
  e.EventNumber = i + 1;
  e.Flags = kEventByModem;
  e.State = kStateDone;
  e.EventError = static_cast<uint16_t>(i % 7 == 0 ? 2021 : 0);
  e.LastModemResult = static_cast<uint8_t>(i % 3 == 0 ? 101 : 7);
  e.TransferMode = static_cast<uint8_t>(i % 2);
  const unsigned k = static_cast<unsigned>((static_cast<int64_t>(i) * 7919) % records);
  e.QueuedDate = PackDosDate(first_year + k % 10, 1 + k % 12, 1 + k % 28);
  e.QueuedTime = PackDosTime(k % 24, k % 60, 0);
  e.ScheduledDate = e.QueuedDate;
  e.ScheduledTime = e.QueuedTime;
  e.ConcludedDate = e.QueuedDate;
  e.ConcludedTime = PackDosTime((k + 1) % 24, (k * 3) % 60, 0);
  SafeStrCpy(e.Recipient, StrFormat("Recipient %07u of Company %u", k, k % 997).c_str(), sizeof e.Recipient);
  SafeStrCpy(e.FaxNumber, StrFormat("+1 (555) %07u", k * 13 % 10000000).c_str(), sizeof e.FaxNumber);
  SafeStrCpy(e.Subject, StrFormat("Invoice %u", k % 5003).c_str(), sizeof e.Subject);
  return e;
}

}  // namespace tarvix::bench
