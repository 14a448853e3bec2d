/*
 * Builds the Event Monitor's view of the fax engine and the texts of its fields. A snapshot comes
 * from an installed source, or else from the session and shared words the engine publishes. The
 * formatting functions turn that snapshot into field texts, ChangeModemUsage applies the monitor's
 * button tables to the usage setting, and a feeder thread moves modem log text into the open
 * monitor window. SetMonitorSource and SetModemLogTaker replace the defaults under one mutex, and
 * readers copy the function out before calling it.
 */
#include "desk/event_monitor.h"

#include <mutex>

#include "faxengine/dialing.h"
#include "faxengine/engine_state.h"
#include "faxengine/fax_session.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "shell/channel.h"
#include "shell/registry.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

// Holds 1 while the monitor window is open; the feeder and ResetEventMonitorButtons act only on
// that value.
std::atomic<int32_t> g_MonitorOpen{0};
std::atomic<int32_t> g_MonitorAbort{0};

namespace {

// Guards only g_source and g_log_taker; the engine words and the monitor atomics are read without
// it.
std::mutex g_mutex;
// Empty until SetMonitorSource installs one; while empty, TakeMonitorSnapshot reads the published
// words.
MonitorSource g_source;
std::function<std::string()> g_log_taker;

// The engine's published copy of its session (never the live one) and its shared words.
MonitorSnapshot PublishedSnapshot() {
  MonitorSnapshot s;
  const PublishedSession published = ReadPublishedSession();
  // A serial of zero counts as no published session, so only state, type and flags are filled from
  // the status words and the page lengths stay zero.
  if (published.serial != 0) {
    s.record = published.record;
    // Page length in 0.005-inch units: a fine line is 1/196 inch, a coarse one 1/98.
    const uint32_t per_line = published.record.TransferMode == 0 ? 1 : 2;
    // Multiplying before dividing keeps the fraction: 1960 fine lines give 1960 * 1 * 200 / 196 =
    // 2000 units (10 inches), and 980 coarse lines give the same.
    const uint32_t length = published.pages.linesThisPage * per_line * 200 / 196;
    // Only the two receive types fill page_received; every other type counts as sending.
    if (published.record.EventType == kEventTypeReceive || published.record.EventType == kEventTypePolledReceive)
      s.page_received = length;
    else
      s.page_sent = length;
    const uint32_t total = published.pages.linesToSend * per_line * 200 / 196;
    // The total is raised to the sent length, so "x of y inches" never shows y below x.
    s.page_total = total > s.page_sent ? total : s.page_sent;
  } else {
    const SessionStatus status = ReadSessionStatus();
    s.record.Signature = kFaxEventSignature;
    s.record.State = status.state;
    s.record.EventType = status.event_type;
    s.record.Flags = status.flags;
  }
  s.dial_attempts = g_DialAttempts.load();
  s.request = ModemRequestFlags.load();
  s.busy = EngineBusy.load();
  s.activity = ModemActivity.load();
  s.tx_count = static_cast<uint32_t>(g_ModemOutQueue.load());
  s.rx_count = static_cast<uint32_t>(g_ModemInQueue.load());
  const uint16_t cls = g_ClassInUse.load();
  // A class outside 1 to 3 becomes 0, which PortLineText prints as "0".
  s.modem_class = cls >= 1 && cls <= 3 ? static_cast<uint8_t>(cls) : 0;
  // Any value other than 1 reports 19200.
  s.port_speed = g_Use38400.load() == 1 ? 38400 : 19200;
  s.last_response = g_LastModemResult.load();
  return s;
}

bool StateIn(int32_t state, std::initializer_list<int32_t> states) {
  for (int32_t s : states)
    if (s == state) return true;
  return false;
}

}  // namespace

void SetMonitorSource(MonitorSource source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_source = std::move(source);
}

MonitorSnapshot TakeMonitorSnapshot() {
  MonitorSource source;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The source is copied under the lock and called after it is released, so a source that calls
    // SetMonitorSource does not block on the mutex.
    source = g_source;
  }
  return source ? source() : PublishedSnapshot();
}

MonitorSettings CurrentMonitorSettings() {
  MonitorSettings m;
  m.usage = g_Settings.Modem1Usage.load();
  m.com_port = g_Settings.Modem1ComPort.load();
  m.rings = g_Settings.Modem1Rings.load();
  m.ring_type = g_Settings.Modem1TypeOfRingToAnswer.load();
  m.send_type = g_Settings.SendType.load();
  return m;
}

std::string UsageModeText(uint8_t usage) {
  static const char* const kWords[] = {"Out of Service", "Send Only", "Receive Only", "Send and Receive"};
  // A usage above 3 shows as "Out of Service".
  return std::string("Modem1 Usage Mode: ") + (usage <= 3 ? kWords[usage] : kWords[0]);
}

std::string PortLineText(uint8_t com_port, uint8_t modem_class, uint32_t port_speed) {
  // Example: port 2, class 3 and 38400 give "com2, group 3, class 2.0, dte-dce 38400baud".
  std::string line = com_port == 0 ? std::string("N/A") : StrFormat("com%u, group 3, class ", com_port);
  line += modem_class == 1 ? "1" : modem_class == 2 ? "2" : modem_class == 3 ? "2.0" : "0";
  line += ", dte-dce ";
  // Any speed other than the three listed prints as 2400.
  line += port_speed == 38400 ? "38400" : port_speed == 19200 ? "19200" : port_speed == 9600 ? "9600" : "2400";
  line += "baud";
  return line;
}

std::string BufferCountsText(uint32_t tx, uint32_t rx) {
  // Counts are zero-padded to four digits: 7 and 123 give "Tx: 0007  Rx: 0123".
  return StrFormat("Tx: %04u  Rx: %04u", tx, rx);
}

std::string ModemResponseText(uint8_t code) {
  switch (code) {
    case 0: return "OK";
    case 1: return "CONNECT";
    case 2: return "RING";
    case 3: return "NO CARRIER";
    case 6: return "NO DIALTONE";
    case 7: return "BUSY";
    case 8: return "NO ANSWER";
    case 81: return "FCERROR";
    case 101: return "FCON (FAX CONNECT)";
    case 120: return "Waiting for Task";
    case 121: return "Resetting Modem";
    case 122: return "Tx Rx Buffers Purged";
    case 200: return "STOP";
    // Unlisted codes show their number, e.g. 5 gives "Modem Response<5>".
    default: return StrFormat("Modem Response<%u>", code);
  }
}

std::string AnswerSettingsText(uint8_t rings, uint8_t ring_type, uint8_t usage) {
  // A ring count of 26, or a usage other than 2 or 3 (the two receiving modes in UsageModeText),
  // reports that calls are not answered.
  if (rings == 26 || (usage != 2 && usage != 3)) return "We are configured to not answer the phone";
  const char* type = ring_type == 2 ? "Regular Rings Only" : ring_type == 3 ? "Distinctive Rings Only" : "All Rings";
  return StrFormat("Answer: %s\nRings until we answer: %u", type, rings);
}

std::string TransferTypeText(uint8_t transfer_mode) {
  return transfer_mode == 0 ? "200 X 200, Fine Fax Mode" : "100 X 200, Coarse Fax Mode";
}

bool MonitorEventActive(const MonitorSnapshot& s) {
  return (s.request & 0x27) != 0 || s.busy == 1;
}

std::string DeliveryPathText(const MonitorSnapshot& s) {
  // Only a busy engine shows a path; the email flag is tested first, so an event with both flags
  // shows "Email Fax Send".
  if (s.busy != 1) return {};
  if (s.record.Flags & kEventByEmail) return "Email Fax Send";
  if (s.record.Flags & kEventByInternet) return "Internet Fax Send";
  return {};
}

std::string PageInformationText(const MonitorSnapshot& s, uint32_t send_type) {
  const FaxEvent& ev = s.record;
  const unsigned long pages = static_cast<uint32_t>(ev.Pages);
  const unsigned long done = static_cast<uint32_t>(ev.PagesTransferred);
  // A page counts as in progress while the state is outside the six final ones and fewer pages are
  // done than the event holds.
  const bool in_progress = !StateIn(ev.State, {100, 101, 102, 103, 206, 207}) && done < pages;
  // Any nonzero event type takes the receive wording, which counts only PagesTransferred.
  if (ev.EventType != 0) {
    if (done == 0) return StateIn(ev.State, {300, 301}) ? "Preparing to Receive Page One" : "Receiving Page One";
    if (done == 1) return "1 Page Received";
    return StrFormat("%lu Pages Received", done);
  }
  // The email flag wins over the internet flag, and unlisted states of either path show
  // "Inactive".
  if (ev.Flags & kEventByEmail) {
    switch (ev.State) {
      case 203: return "Sending Fax by Email";
      case 200: return "MIMEing the Fax";
      case 201: return send_type == 0 ? "Sending SMTP Email" : send_type == 1 ? "Sending MX Email"
                                                                              : "Sending MX and SMTP Email";
      case 204: return "Building Tiff file";
      default: return "Inactive";
    }
  }
  if (ev.Flags & kEventByInternet) {
    switch (ev.State) {
      case 203: return "Sending Fax by Internet";
      case 201: return "Connecting to Internet";
      case 204: return "Building Tiff file";
      default: return "Inactive";
    }
  }
  // Before pages go out, a 5-page fax shows "Fax has 5 Pages to Send".
  if (StateIn(ev.State, {0, 200, 201})) return StrFormat("Fax has %lu Pages to Send", pages);
  // A cover page still to send, or an event of zero pages, shows the cover page text.
  if ((ev.CoverPageUse != 0 && ev.CoverPageSent == 0) || pages == 0) return "Sending Cover Page";
  // With 2 of 5 done this gives "Sending Page 3 of 5 Pages"; at 5 of 5, or in a final state, it
  // gives "5 Pages of 5 Pages Sent".
  if (in_progress) return StrFormat("Sending Page %lu of %lu Pages", done + 1, pages);
  return StrFormat("%lu Pages of %lu Pages Sent", done, pages);
}

std::string PageSizeText(const MonitorSnapshot& s) {
  const FaxEvent& ev = s.record;
  // page_received of 2000 units times 0.005 prints "10.00 inches received".
  if (ev.EventType == 1 || ev.EventType == 3 || ev.EventType == 5)
    return StrFormat("Receive - %0.02f inches received", s.page_received * 0.005);
  if (StateIn(ev.State, {0, 200, 201})) return "Preparing to Send";
  // During the cover page, or with CoverPageUse 2, only the sent length is shown, without the
  // total.
  if (ev.State == 202 || ev.CoverPageUse == 2) return StrFormat("%0.02f inches sent", s.page_sent * 0.005);
  return StrFormat("%0.02f of %0.02f inches sent", s.page_sent * 0.005, s.page_total * 0.005);
}

// *active comes in as the caller's value and is read at the end; only the retry branch of state
// 101 can change it, and while it is false the text is prefixed "Last Event, ".
std::string MonitorStatusText(const MonitorSnapshot& s, bool* active, std::string* stored_word) {
  const FaxEvent& ev = s.record;
  const bool internet = (ev.Flags & (kEventByEmail | kEventByInternet)) != 0;
  std::string text;
  switch (ev.State) {
    case 0: text = "Waiting to be Processed"; break;
    case 100: text = "Disconnecting"; break;
    case 101:
      if (EmailSendAwaitsRetry(ev.State, ev.Flags)) {
        text = "Failed - will re-try later";
        *active = true;
      } else {
        text = "Successfully Completed";
      }
      break;
    case 102: text = "Event was Aborted"; break;
    case 103: text = "Transmission Warning, Error"; break;
    case 200: text = "Dialing..."; break;
    case 201: text = "Connecting..."; break;
    case 202: text = "Sending Cover Page..."; break;
    case 203: text = "Sending Fax..."; break;
    case 206: text = "Found in Do Not Dial List"; break;
    case 207: text = "API timed out"; break;
    case 208: text = "Waiting to dial timed out"; break;
    case 300: text = "Answering..."; break;
    case 301: text = "Connecting..."; break;
    case 302: text = "Receiving..."; break;
    // States that are not listed show the dial count, unless the event goes by email or internet.
    default:
      if (internet) {
        text = "Sending Fax...";
      } else {
        // stored_word changes only on responses 6, 7 and 8, so it keeps the last dial result from
        // an earlier refresh when the current response is something else.
        if (s.last_response == 6) *stored_word = "NO DIALTONE";
        if (s.last_response == 7) *stored_word = "BUSY";
        if (s.last_response == 8) *stored_word = "NO ANSWER";
        // Odd counts mean waiting: 3 gives "3...waiting to re-dial", and 4 after a BUSY gives
        // "4...BUSY".
        text = (s.dial_attempts & 1) != 0 ? StrFormat("%u...waiting to re-dial", s.dial_attempts)
                                           : StrFormat("%u...%s", s.dial_attempts, stored_word->c_str());
      }
  }
  return *active ? text : "Last Event, " + text;
}

std::string MonitorTimeText(unsigned hour, unsigned minute, unsigned second, int time_format) {
  return FormatTimeText(hour, minute, second, time_format);
}

std::string MonitorDateText(unsigned year, unsigned month, unsigned day, int date_format) {
  return FormatDateText(year, month, day, date_format);
}

uint8_t ChangeModemUsage(UsageRequest request) {
  struct Row {
    uint8_t after;
    uint8_t bits;
  };
  // Each table is indexed by the current usage and gives the new usage and the request bits.
  // Answer Now at usage 1 moves to 3 with 0x28, Reset at usage 0 moves to 3 with 0x18, and
  // kUsageRequestDemand also uses the answer table.
  static const Row kReset[4] = {{3, 0x18}, {1, 0x50}, {2, 0x08}, {3, 0x18}};
  static const Row kAnswer[4] = {{2, 0x28}, {3, 0x28}, {2, 0x20}, {3, 0x20}};
  const uint8_t before = g_Settings.Modem1Usage.load();
  // A stored usage above 3 is read as row 0.
  const Row& row = (request == kUsageRequestReset ? kReset : kAnswer)[before <= 3 ? before : 0];
  // The registry is written only when the usage actually changes.
  if (row.after != before) {
    g_Settings.Modem1Usage = row.after;
    RegWriteUlong(kSectionConfigure, "Modem1Usage", row.after);
  }
  // kRequestJob is masked out of the row's bits before setting them, then blocked waits are woken
  // so they re-check the new bits.
  RequestFlagsSet(static_cast<uint8_t>(row.bits & ~kRequestJob));
  WakeBlockedWaits();
  return row.after;
}

// The dial string is the engine's polled-receive number: the answer request that follows
// dials it instead of answering.
void SetFaxOnDemandDialString(const std::string& number) {
  // Numbers longer than 128 characters are cut to 128.
  SetPolledReceiveNumber(number.substr(0, 128).c_str());
}

std::string GetFaxOnDemandDialString() {
  return PolledReceiveNumber();
}

void ResetEventMonitorButtons(int mode) {
  EnginePauseFlag = 0;
  g_MonitorAbort = 0;
  // The pause and abort words are cleared even when no monitor is open; only the window post needs
  // one.
  if (g_MonitorOpen.load() == 1)
    PostWindowCommand(ShellWindowHandle(ShellWindow::kEventMonitor), ID_MONITOR_RESET_BUTTONS, mode);
}

std::vector<std::string> CutModemLogLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Only the first 2044 characters are cut; the rest of the text is dropped.
  const size_t end = text.size() < 2044 ? text.size() : 2044;
  for (size_t i = 0; i < end; ++i) {
    line += text[i];
    // A CR ends a line and gets an LF, while 60 characters without a CR force a break with CR LF.
    // For example, 130 characters without a CR give lines of 60, 60 and 10.
    if (text[i] == '\r') {
      lines.push_back(line + "\n");
      line.clear();
    } else if (line.size() == 60) {
      lines.push_back(line + "\r\n");
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line + "\r\n");
  return lines;
}

namespace {
// Splits on LF and strips trailing CR and LF; a final LF adds no empty line, and an empty log
// gives no lines.
std::vector<std::string> SplitLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t nl = log.find('\n', start);
    std::string line = log.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}
}  // namespace

std::string TrimMonitorLog(const std::string& log) {
  const std::vector<std::string> lines = SplitLines(log);
  std::string out;
  // Keeps at most the last 60 lines. The 950 limit is checked before each append, so the result
  // can pass it by one line of up to 61 characters.
  size_t from = lines.size() > 60 ? lines.size() - 60 : 0;
  for (size_t i = from; i < lines.size() && out.size() <= 950; ++i) out += lines[i].substr(0, 59) + "\r\n";
  return out;
}

std::string SavedMonitorLogTail(const std::string& log) {
  std::vector<std::string> lines = SplitLines(log);
  // Adding the empty line makes it the last line, which the backward walk skips, so a log ending
  // in LF keeps its final text line.
  if (!log.empty() && log.back() == '\n') lines.emplace_back();  // the empty line after the last line end
  std::string out;
  if (lines.size() < 2) return out;
  // The walk goes backward from the second-last line and prepends each line, so the original order
  // is kept; the limit is checked before each prepend.
  for (size_t i = lines.size() - 1; i-- > 0 && out.size() <= 1986;) out = lines[i].substr(0, 59) + "\r" + out;
  return out;
}

void SetModemLogTaker(std::function<std::string()> taker) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log_taker = std::move(taker);
}

namespace {
// The feeder's wait ends when the monitor shows the log and a line came since the last
// take, or when the monitor has just opened (the text gathered while it was closed).
std::atomic<uint32_t> g_feeder_seen{0};
bool FeederHasWork() {
  if (g_MonitorOpen.load() != 1) return false;
  return g_ModemLogWake.load() == 0 || g_ModemLogSeq.load() != g_feeder_seen.load();
}
// The feeder's wait has no time limit: every change it waits for wakes it (a line while
// the monitor shows the log, the monitor's opening, the stop flag), so it never wakes
// to find nothing.
constexpr uint32_t kFeederWaitMs = UINT32_MAX;
}  // namespace

void ModemLogThreadProc() {
  while (!StopRequested()) {
    // Lines wake the feeder only while the monitor is open; otherwise it sleeps.
    g_ModemLogWake.store(g_MonitorOpen.load() == 1 ? 1 : 0);
    // The test repeats after the wait because the wait also ends on a stop request.
    if (!FeederHasWork()) WaitAndPumpUntil(kFeederWaitMs, 0, FeederHasWork);
    if (!FeederHasWork()) continue;
    // The wake word and the seen sequence are set before the text is taken, so a line arriving
    // during the take changes the sequence and brings another round.
    g_ModemLogWake.store(1);
    g_feeder_seen.store(g_ModemLogSeq.load());
    const WindowHandle monitor = ShellWindowHandle(ShellWindow::kEventMonitor);
    // Without a window the text is not taken and stays for a later round.
    if (monitor == 0) continue;
    std::function<std::string()> taker;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      taker = g_log_taker;
    }
    const std::string text = taker ? taker() : TakeModemLogText();
    if (text.empty()) continue;
    std::string joined;
    for (const std::string& line : CutModemLogLines(text)) joined += line;
    // All lines of one take go to the window in a single post.
    PostWindowCommand(monitor, ID_MONITOR_APPEND_LOG, 0, joined.data(), joined.size());
  }
}

}  // namespace tarvix
