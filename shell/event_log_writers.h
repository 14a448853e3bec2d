// The OutBox and InBox log writers that the scheduler calls for a finished send and a
// received fax, with their follow-ups: the re-queue of a send to be retried, the live
// updates of the open list windows, the automatic printing of a received fax, the
// incoming-fax question and the forwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/faxevent.h"

namespace tarvix {

inline constexpr uint32_t ID_OUTBOX_EVENT_ADDED = 32930;
inline constexpr uint32_t ID_INBOX_EVENT_ADDED = 32955;

// Appends a finished send to the OutBox log, or re-queues it when it is marked for a
// retry. 1 when done (also after a reported failure), 0 when the OutBox log is busy.
int LogOutBoxEvent(FaxEvent& record);
// Gives the record its receive event number, appends it to the InBox log and starts
// the follow-ups. 1 when done, 0 when the InBox log is busy.
int LogInBoxEvent(FaxEvent& record);

// The follow-ups that other parts of the program fill in. Each is called on the
// scheduler thread; an empty one does nothing.
struct LogFollowUps {
  // Prints a received fax (the automatic printing); runs on the auto-print thread. True when
  // it was printed: its InBox record is then marked read.
  std::function<bool(const std::string& fax_path)> print_received_fax;
  // Queues the forwards of a received fax by e-mail.
  std::function<void(const FaxEvent& received)> forward_to_email;
  // Queues the forward of a received fax to a fax number.
  std::function<void(const FaxEvent& received)> forward_to_fax;
};
void SetLogFollowUps(const LogFollowUps& hooks);
// The follow-ups installed now (one may change its own and put the set back).
LogFollowUps GetLogFollowUps();
// Sets only the automatic printing, leaving the other follow-ups as they are.
void SetPrintReceivedFax(std::function<bool(const std::string& fax_path)> print);

// The one-shot threads of the InBox writer.
void AutoPrintThreadProc();
void IncomingFaxQuestionThreadProc();
// The received fax that the auto-print thread prints.
std::string AutoPrintPath();

// Test seam: the wait between the tries for the auto-print (100 ms).
void SetAutoPrintWaitMs(uint32_t ms);

}  // namespace tarvix
