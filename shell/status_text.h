// The status-text thread: keeps the main dialog's two status texts current (what the
// fax channel does with the local time, and the counts of the InBox, the OutBox and
// the send queues) and nudges the open Event Monitor every 900 ms. With nothing under
// way it wakes once a second, at the clock's change.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tarvix {

inline constexpr int kStatusControlActivity = 1000;
inline constexpr int kStatusControlCounts = 1001;

// The status line for a session's state, event type and flags. A failed e-mail send that
// waits for its retry (done, with the retry flag) still shows as "Sending Fax by Email".
std::string StatusActivityLine(int32_t state, uint8_t event_type, uint32_t flags);
// The idle line with the modem's state: "Currently No Fax Event" when a port is chosen and
// in service; otherwise it says that no COM-Port is chosen or that Modem1 is out of service.
std::string StatusIdleLine(unsigned comPort, bool outOfService);
// The clock line: weekday, month, day, year and time (at most 24 characters).
std::string StatusClockLine(std::time_t when);
// The counts text of control 1001.
std::string StatusCountsText(uint32_t inbox, uint32_t outbox, uint32_t queued);

struct StatusTiming {
  uint32_t step_ms = 100;  // one of the nine steps of a cycle
};
void SetStatusTiming(const StatusTiming& timing);

// Counts the live records of the logs and queues once, holding all three busy words
// (taken only when all three are free at once), and stores the running counts.
void CountEventsForStatus();

// Something under way whose texts change between the clock's seconds: a session, a
// request to the engine or an open Event Monitor. Otherwise the thread wakes once a second.
bool StatusTextsLive();
void StatusTextThreadProc();
bool StartStatusTextThread();
// Forgets the texts last set and the first count (tests).
void ResetStatusTextState();

}  // namespace tarvix
