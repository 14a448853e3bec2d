// The Event Monitor's data (window 277): a copy of the engine's words and current event
// taken for each refresh, the texts of the monitor's fields, the modem requests of its
// Reset Modem and Answer Now buttons and of Fax On Demand, and the modem log feeder's
// line handling.
//
//   MonitorSnapshot s = TakeMonitorSnapshot();    // never the engine's live record
//   MonitorStatusText(s, active, &word)           "Last Event, Successfully Completed"
//   ChangeModemUsage(kUsageRequestAnswer)         the table of Answer Now
//   CutModemLogLines(text)                        the feeder's lines of at most 60 characters
//
// The snapshot comes from a source the engine installs (SetMonitorSource); without one it
// is built from the words the engine publishes in the shell (state, type and flags of the
// session, the request byte, the busy and activity words).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/faxevent.h"
#include "shell/scheduler.h"

namespace tarvix {

struct MonitorSnapshot {
  FaxEvent record{};           // the event under way, or the last one
  uint8_t request = 0;         // ModemRequestFlags
  int32_t busy = 0;            // 1 while a session runs
  uint8_t activity = 0;        // 2 sending, 3 receiving, 1 and 0 idle
  uint32_t dial_attempts = 0;  // odd while waiting to redial
  uint32_t tx_count = 0, rx_count = 0;
  uint32_t page_total = 0, page_sent = 0, page_received = 0;  // 0.005 inch units
  uint8_t modem_class = 0;     // 1, 2, 3 = Class 2.0
  uint32_t port_speed = 0;     // bits per second
  uint8_t last_response = 0;   // the last modem response code
};
using MonitorSource = std::function<MonitorSnapshot()>;
void SetMonitorSource(MonitorSource source);
MonitorSnapshot TakeMonitorSnapshot();

// The settings the monitor shows (in memory).
struct MonitorSettings {
  uint8_t usage = 0;
  uint8_t com_port = 0;
  uint8_t rings = 0;
  uint8_t ring_type = 0;
  uint32_t send_type = 0;
};
MonitorSettings CurrentMonitorSettings();

// Field texts.
std::string UsageModeText(uint8_t usage);
std::string PortLineText(uint8_t com_port, uint8_t modem_class, uint32_t port_speed);
std::string BufferCountsText(uint32_t tx, uint32_t rx);
std::string ModemResponseText(uint8_t code);
std::string AnswerSettingsText(uint8_t rings, uint8_t ring_type, uint8_t usage);
std::string TransferTypeText(uint8_t transfer_mode);
std::string PageInformationText(const MonitorSnapshot& s, uint32_t send_type);
std::string PageSizeText(const MonitorSnapshot& s);
// The event counts as active: a request bit of 0x27 or the engine busy.
bool MonitorEventActive(const MonitorSnapshot& s);
// The status line (1240); stored_word keeps the last dial result word between refreshes.
// *active is set to true by an e-mail send waiting for a retry.
std::string MonitorStatusText(const MonitorSnapshot& s, bool* active, std::string* stored_word);
// "E-mail" or "Internet" path of a busy engine (the port line), or empty.
std::string DeliveryPathText(const MonitorSnapshot& s);
std::string MonitorTimeText(unsigned hour, unsigned minute, unsigned second, int time_format);
std::string MonitorDateText(unsigned year, unsigned month, unsigned day, int date_format);

// The modem requests of the monitor's buttons and of Demand the Fax.
enum UsageRequest { kUsageRequestReset, kUsageRequestAnswer, kUsageRequestDemand };
// Applies the button's table to Modem1Usage (stored when the table says so) and sets the
// request bits. Returns the usage after.
uint8_t ChangeModemUsage(UsageRequest request);
// The result of Answer Now on a modem without a port: the Configure question.
inline constexpr const char* kAnswerNowNoPortText =
    "This modem is set to N/A.\n\nDo you want to go to SetUp/Configure and re-configure the modem now?";
inline constexpr const char* kEventMonitorCaption = "Tarvix for Windows Event Monitor";

// The dial string of the next answer request (at most 128 characters); empty: answer
// without dialling.
void SetFaxOnDemandDialString(const std::string& number);
std::string GetFaxOnDemandDialString();

// The monitor's shared words.
extern std::atomic<int32_t> g_MonitorOpen;
extern std::atomic<int32_t> g_MonitorAbort;
// Called by the engine thread (1 a session starts, 2 it ended) while a monitor is open:
// clears the pause and abort words and tells the monitor window to reset its buttons.
void ResetEventMonitorButtons(int mode);
// The window command that carries it to the monitor (lParam the mode) is
// ID_MONITOR_RESET_BUTTONS of shell/scheduler.h, which the engine posts too.
inline constexpr uint32_t ID_MONITOR_SYSCOLOR = 32974;
inline constexpr uint32_t ID_MONITOR_APPEND_LOG = 33093;  // block: the lines to append

// The modem log feeder: lines of at most 60 characters, each ended by CR LF.
std::vector<std::string> CutModemLogLines(const std::string& text);
// The tail that replaces a log over 20000 characters: from 60 lines before the end, each
// line (at most 59 characters) with CR LF, until more than 950 characters are collected.
std::string TrimMonitorLog(const std::string& log);
// The last lines kept for the next monitor: from the second-last line backwards, each
// (at most 59 characters) with a CR, until more than 1986 characters.
std::string SavedMonitorLogTail(const std::string& log);
inline constexpr size_t kMonitorLogLimit = 20000;

// The feeder thread (started once by the main dialog). It reads the engine's log text
// while a monitor is open and posts the lines to it.
void ModemLogThreadProc();
// Takes the engine's log text (empties it); the default reads the engine's buffer.
void SetModemLogTaker(std::function<std::string()> taker);

}  // namespace tarvix
