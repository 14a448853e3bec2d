/*
 * Drives one serial modem during setup. It opens a port with retries and a line toggle, sets it to
 * 2400 baud, then sends AT commands and turns the modem's reply lines into result codes. Outgoing
 * bytes pass through WriteModemPort's two alternating write slots. Replies are read through
 * readBuf_ (readPos_/readFill_) by ReadModemResponse, which sets LastModemResult, and prevLine_ is
 * set by ReadModemResponse when a result code is found. Probe, interrogation and flow-control
 * scripts run only on an open port. TryPort wraps each open, probe and close, and the port scans
 * (FindModems, CheckAllPorts) record a finder state per port. Every delay goes through Wait, every
 * log line through log_, and each script stops as soon as a Send fails or abort is set.
 */
#include "setup/modem_tester.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/serial_devices.h"

namespace tarvix {

namespace {

// Uses the steady clock, so the write and response deadlines do not jump when the wall clock is
// changed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Used for the "Opened COMn" and "Closed COMn" log lines. asctime_r needs at least 26 bytes, and
// 64 leaves room.
std::string LocalTimeText() {
  time_t t = time(nullptr);
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[64];
  asctime_r(&tmv, buf);
  return buf;  // ends in "\n"; the one-line log cuts it there
}

// Compares only the first n characters, ignoring case. A line shorter than n never matches, so
// "OK" cannot match a 3-character word.
bool StartsWithNoCase(const std::string& line, const char* word, size_t n) {
  return line.size() >= n && strncasecmp(line.c_str(), word, n) == 0;
}

// Each open failure has two wordings: box uses "\n" line breaks for a message box, and log uses
// "\r\n" and already ends with one.
struct OpenErrorText {
  const char* box;  // message box form
  const char* log;  // log form
};

// The open failures by kind. The codes the message shows are the system's errno values.
OpenErrorText TextForOpenError(int e) {
  switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENOTTY:
      return {"The system cannot find the UART(COM-Port) specified:\nIn other words, there is probably no UART or "
              "Modem on this COM-Port.\n\nYou may have made a mistake when choosing your COM-Port/Modem.",
              "The system cannot find the UART(COM-Port) specified:\r\nIn other words, there is probably no UART or "
              "Modem on this COM-Port.\r\n"};
    case EMFILE:
    case ENFILE:
      return {"Too many things open.", "Too many things open.\r\n"};
    case EACCES:
    case EPERM:
      return {"Access is denied:\nThe COM-Port/Modem may already be open and in use by another Application such your "
              "mouse or RAS running as a Service. If this is the case, close it and try again. You may need to go to "
              "Services in the Control Panel and disable (Stop) RAS and/or any other Services that may be reserving "
              "the COM-Port/Modem.",
              "Access is denied:\r\nThe COM-Port/Modem may already be open and in use by another Application such "
              "your\r\nmouse or RAS running as a Service. If this is the case, close it and try again.\r\nYou may need "
              "to go to Services in the Control Panel and disable (Stop) RAS and/or\r\nany other Services that may be "
              "reserving the COM-Port/Modem.\r\n"};
    case ENOMEM:
      return {"Not enough memory is available to process this command.",
              "Not enough memory is available to process this command.\r\n"};
    case EIO:
      return {"The device is not ready.", "The device is not ready.\r\n"};
    case EBUSY:
    case EWOULDBLOCK:
      return {"Sharing Violation:\nThe COM-Port/Modem is being reserved by another Application such your mouse or "
              "RAS running as a Service. If this is the case, close it and try again. You may need to go to Services "
              "in the Control Panel and disable (Stop) RAS and/or any other Services that may be reserving the "
              "COM-Port/Modem.",
              "Sharing Violation:\r\nThe COM-Port/Modem is being reserved by another Application such your mouse or "
              "RAS running as a Service. If this is the case, close it and try again. You may need to go to Services "
              "in the Control Panel and disable (Stop) RAS and/or any other Services that may be reserving the "
              "COM-Port/Modem.\r\n"};
    // Any errno not listed above, including 0, falls back to this generic text.
    default:
      return {"Unspecified Modem Error.", "Unspecified Modem Error.\r\n"};
  }
}

// Logged just before AT+FCLASS=? in InterrogateModem, so the modem's real answer follows this
// worked example in the log.
constexpr const char* kClassExplanation =
    "\r\n         **** FaxModem class support interrogation results ****\r\n"
    "A fax modem answers AT+FCLASS=? with the classes it supports, separated by commas.\r\n"
    "For example, a modem that supports data mode and fax classes 1, 2 and 2.0 answers:\r\n"
    "   OUT: AT+FCLASS=?\r\n"
    "   IN : 0,1,2,2.0\r\n"
    "   IN : OK\r\n"
    "Here is the actual class question and answer:\r\n";

}  // namespace

// The default for devicePath_. OpenModemPort turns a COM number into a device path through this
// unless a path override is set.
std::string ModemTesterDevicePath(unsigned number) {
  return PortDevicePath(number);
}

// Returns the first name from Modem001.txt to Modem999.txt that does not exist yet in folder. For
// example, if Modem001.txt and Modem002.txt exist, it gives folder + "/Modem003.txt". folder
// should not end in a slash, because one is added. When all 999 names exist, Modem999.txt is
// returned anyway.
std::string ModemLogFileName(const std::string& folder) {
  char name[32];
  for (unsigned n = 1; n <= 999; ++n) {
    std::snprintf(name, sizeof name, "/Modem%03u.txt", n);
    if (access((folder + name).c_str(), F_OK) != 0) return folder + name;
  }
  return folder + "/Modem999.txt";
}

// Busy, would-block and permission errors mean something exists on the port but cannot be used, so
// they are reported as kFinderInUse. Every other error, including ENOENT for an empty path, is
// reported as kFinderNoPort.
int32_t FinderStateForOpenError(int error) {
  return (error == EBUSY || error == EWOULDBLOCK || error == EACCES || error == EPERM) ? kFinderInUse : kFinderNoPort;
}

ModemTester::ModemTester() : devicePath_(ModemTesterDevicePath) {}

ModemTester::~ModemTester() { port_.Close(); }

// When a wait_ callback is set, every delay in this class goes through it instead of sleeping the
// thread, including the open retries and the read polling.
void ModemTester::Wait(int ms) {
  if (wait_)
    wait_(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Sends a line to log_. Direction 1 adds "IN : ", 2 adds "OUT: ", and anything else adds no
// prefix. In one-line form the text is cut to 5112 characters and then at the first CR or LF, and
// "\r\n" is appended, so "OK\r\n" from the modem logs as "IN : OK\r\n". Otherwise the text goes
// out unchanged. Nothing is logged when log_ is unset.
void ModemTester::LogModemLine(const std::string& text, int direction, bool oneLine) {
  std::string out;
  if (oneLine) {
    out = direction == 1 ? "IN : " : direction == 2 ? "OUT: " : "";
    out += text.substr(0, 5120 - 8);
    const size_t cut = out.find_first_of("\r\n");
    if (cut != std::string::npos) out.resize(cut);
    out += "\r\n";
  } else {
    out = text;
  }
  if (log_) log_(out);
}

// Fills the ten placeholders with the port number, the error code and the kind text. Log form uses
// "\r\n" and box form uses "\n". The empty extra break in log form is there because the log texts
// already end in "\r\n" while the box texts do not.
std::string ModemTester::OpenFailureText(int error, bool logForm) const {
  const OpenErrorText t = TextForOpenError(error);
  const char* nl = logForm ? "\r\n" : "\n";
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "While trying to open your modem on COM%u an error occurred as follows:%sWindows Open Modem function "
                "returned:%sError Code %d:%s%s%s%sIf this is a valid COM-Port: Is another device, such as, your "
                "Internet connection or UPS (Uninterrupted Power Supply) using it?%s%s",
                portNumber, nl, nl, error, nl, logForm ? t.log : t.box, logForm ? "" : nl, nl, nl, nl);
  // The platform code is 0 on Linux: no hint about the services of other systems. A device
  // this user may not open is a matter of the dialout group, not of another program.
  std::string text = buf;
  // For permission errors a note about the opened path is added after the common text.
  if (error == EACCES || error == EPERM) text += SerialPermissionNote(openPath_) + nl + nl;
  return text;
}

// Opens the port for portNumber and returns 1 on success or 0 on failure. With a retry_ callback
// and quiet false, the user can retry, and each retry restarts the whole open, path choice
// included.
int ModemTester::OpenModemPort(bool quiet) {
  Log("=*=*=*=*=*=*\r\n\r\n=*=*=*=*=*=*\r\n");
  for (;;) {
    port_.Close();
    // Clears the read buffer so that bytes left over from an earlier session are not parsed as
    // replies on the new one.
    readFill_ = readPos_ = 0;
    // Chooses the device path: an explicit path override first (set by TryPort), then the
    // devicePath_ callback, then SerialDevicePath.
    const std::string path = !pathOverride_.empty() ? pathOverride_
                             : devicePath_          ? devicePath_(portNumber)
                                                    : SerialDevicePath(portNumber, "");
    openPath_ = path;
    int error = 0;
    // Makes up to five tries, with waits of 128, 256, 384 and 512 ms between them (1280 ms in
    // all), and stops after the try that follows the 512 ms wait. An empty path fails each try
    // with ENOENT but still goes through the same waits.
    for (int retryWait = 0;;) {
      error = path.empty() ? ENOENT : port_.Open(path, lockDir_);
      if (error == 0 || retryWait > 384) break;
      retryWait += 128;
      Wait(retryWait);
    }
    // Kept so that TryPort can turn a failed open into a finder state.
    lastOpenError_ = error;
    if (error == 0) {
      // The modem's lines toggled as on a fresh start: DTR and RTS down, output held,
      // a short break, then everything up again.
      port_.SetDtr(false);
      port_.SetRts(false);
      port_.SetXon(false);
      port_.SetBreak(true);
      Wait(128);
      port_.SetBreak(false);
      port_.SetXon(true);
      port_.SetRts(true);
      port_.SetDtr(true);
      // The port is set to 2400 baud and purged only after the line toggle, so anything the modem
      // sent during the toggle is thrown away.
      ConfigureModemPort();
      PurgeModemOutput();
      PurgeModemInput();
      char line[128];
      std::snprintf(line, sizeof line, "Opened COM%u - %s", portNumber, LocalTimeText().c_str());
      LogModemLine(line, 0, true);
      lastOpenMessage_.clear();
      return 1;
    }
    lastOpenMessage_ = OpenFailureText(error, true);
    // In quiet mode, or without a retry_ callback, the log-form text is logged and the open fails
    // with no prompt. TryPort relies on this during port scans.
    if (quiet || !retry_) {
      Log(lastOpenMessage_);
      return 0;
    }
    // retry_ gets the message-box wording. It returns true to try again from the top of the loop
    // and false to give up.
    if (!retry_(OpenFailureText(error, false))) return 0;
  }
}

void ModemTester::ConfigureModemPort() {
  // 2400 baud 8N1, no flow control either way; DTR and RTS on.
  SerialLine line;
  line.baud = 2400;
  port_.SetLine(line);
  port_.SetDtr(true);
}

// Does nothing on a port that is not open, so no "Closed" line is logged without an earlier
// "Opened".
void ModemTester::CloseModemPort() {
  if (!port_.IsOpen()) return;
  port_.Close();
  char line[128];
  std::snprintf(line, sizeof line, "Closed COM%u - %s", portNumber, LocalTimeText().c_str());
  LogModemLine(line, 0, true);
}

void ModemTester::PurgeModemOutput() { port_.PurgeOutput(); }

// Also empties readBuf_, because bytes already copied out of the port would otherwise be parsed as
// the reply to the next command.
void ModemTester::PurgeModemInput() {
  port_.PurgeInput();
  readFill_ = readPos_ = 0;
}

// Waits up to 9.5 s for earlier output to drain and for both slots to finish. It polls every 50 ms
// above 1000 waiting bytes, every 10 ms above 250 or while a slot is pending, and without pausing
// otherwise. On timeout it returns 0 and writes nothing. Bytes beyond SerialPort::kSlotSize are
// dropped.
int ModemTester::WriteModemPort(const std::string& bytes) {
  const int64_t deadline = NowMs() + 9500;
  for (;;) {
    port_.PumpWrites();
    const int waiting = port_.OutputWaiting();
    const bool pending = port_.SlotPending(0) || port_.SlotPending(1);
    if (waiting <= 0 && !pending) break;
    if (NowMs() > deadline) return 0;
    if (waiting > 1000)
      Wait(50);
    else if (waiting > 250 || pending)
      Wait(10);
  }
  writeSlot_ ^= 1;  // the next write goes into the other slot: writes are not waited for
  port_.StartWrite(writeSlot_, reinterpret_cast<const uint8_t*>(bytes.data()),
                   std::min(bytes.size(), SerialPort::kSlotSize));
  return 1;
}

// Sends one command and waits up to seconds for a result code. The command is capped at 511
// characters, and trailing CR, LF, space and backslash are stripped before one "\r" is added, so
// "ATZ \r\n" goes out as "ATZ\r". It returns 0 only when abort is set. If abort is set before the
// read, LastModemResult keeps its old value.
int ModemTester::SendModemCommand(const std::string& command, int seconds) {
  std::string cmd = command.substr(0, 511);
  PurgeModemOutput();
  Wait(5);
  PurgeModemInput();
  while (!cmd.empty() && (cmd.back() == '\r' || cmd.back() == '\n' || cmd.back() == ' ' || cmd.back() == '\\'))
    cmd.pop_back();
  LogModemLine(cmd, 2, true);
  WriteModemPort(cmd + "\r");
  Wait(5);
  if (!abort.load()) LastModemResult = ReadModemResponse(seconds);
  if (abort.load()) {
    Log("Aborted by user.\r\n");
    return 0;
  }
  return 1;
}

// Pumps pending slot writes before reading, so writes keep moving while the tester waits for a
// reply. A successful read replaces the buffer and restarts reading from its first byte.
bool ModemTester::ReadMore() {
  port_.PumpWrites();
  const long n = port_.Read(readBuf_, sizeof readBuf_);
  if (n <= 0) return false;
  readFill_ = static_cast<size_t>(n);
  readPos_ = 0;
  return true;
}

// Reads reply lines until one starts with a known result code, then returns that code. On timeout
// or abort it returns kResError. CR or LF ends a line, except in a line that starts with 0xFF. DLE
// followed by ETX also ends a line, and the DLE is dropped. A line longer than 100 characters is
// logged and emptied. prevLine_ gets the last line before the code: for "\r\n56000\r\n\r\nOK\r\n"
// it returns kResOk with prevLine_ set to "56000".
uint8_t ModemTester::ReadModemResponse(int seconds) {
  const int64_t deadline = NowMs() + int64_t{seconds} * 1000;
  std::string line;
  std::string previous;  // the last complete line before this one
  for (;;) {
    if (abort.load()) return kResError;
    Wait(5);
    if (!line.empty()) previous = line;
    line.clear();
    for (;;) {
      if (readPos_ >= readFill_ && !ReadMore()) {
        Wait(10);
        if (abort.load()) return kResError;
        if (NowMs() > deadline) {
          if (!line.empty()) LogModemLine(line, 1, true);
          return kResError;
        }
        continue;
      }
      const uint8_t c = readBuf_[readPos_++];
      if (c == '\r' || c == '\n') {
        // Leading line ends and empty lines between replies are skipped, so "\r\n" pairs never
        // produce empty lines.
        if (line.empty()) continue;  // a line end first: dropped
        if (static_cast<uint8_t>(line[0]) != 0xFF) break;
      }
      if (c == 0x03 && !line.empty() && line.back() == 0x10) {
        line.pop_back();
        break;
      }
      line += static_cast<char>(c);
      if (line.size() > 100) {
        LogModemLine(line, 1, true);
        line.clear();
      }
    }
    const uint8_t first = static_cast<uint8_t>(line[0]);
    // A line whose first byte is not printable ASCII is logged raw with no direction prefix and is
    // never taken as a result code.
    if (first < 0x20 || first > 0x7E) {
      LogModemLine(line, 0, false);
      continue;
    }
    LogModemLine(line, 1, true);
    int code = -1;
    switch (line[0]) {
      case '+':
        if (StartsWithNoCase(line, "+FCON", 4)) code = kResFcon;
        else if (StartsWithNoCase(line, "CONNECT", 7)) code = kResConnect;
        break;
      case 'C':
        if (StartsWithNoCase(line, "CONNECT", 7)) code = kResConnect;
        break;
      case 'B':
        if (StartsWithNoCase(line, "BUSY", 4)) code = kResBusy;
        break;
      case 'E':
        if (StartsWithNoCase(line, "ERROR", 5)) code = kResError;
        break;
      case 'F':
        if (StartsWithNoCase(line, "FCERROR", 5)) code = kResError;
        break;
      case 'N':
        if (StartsWithNoCase(line, "NO CARRIER", 10)) code = kResNoCarrier;
        else if (StartsWithNoCase(line, "NO ANSWER", 9)) code = kResNoAnswer;
        else if (StartsWithNoCase(line, "NO DIALTONE", 11)) code = kResNoDialtone;
        break;
      case 'O':
        if (StartsWithNoCase(line, "OK", 2)) code = kResOk;
        break;
      default:
        break;
    }
    // Echoed commands and information lines give no code and keep the loop reading, with the
    // remaining time still counted against the same deadline.
    if (code >= 0) {
      prevLine_ = previous;
      return static_cast<uint8_t>(code);
    }
  }
}

// Restores factory settings with "AT&F" and allows 3 seconds for the reply. The scripts call it
// between steps.
int ModemTester::Reset() {
  Log("Reset the modem:\r\n");
  return Send("AT&F", 3);
}

// The results of the reset and ATV1 are ignored. The caller gets only the result of the final bare
// "AT", which FindModems compares with kResOk.
int ModemTester::ProbeModem() {
  Log("Finding Modem.\r\n");
  Log("Reset the modem:\r\n");
  Send("AT&F", 3);
  Log("Be sure we are configured for Long Responses:\r\n");
  Send("ATV1", 1);
  Log("See if we have the modem's attention.\r\n");
  Send("AT", 1);
  return LastModemResult;
}

// Returns 0 only when a command is aborted. A port without a modem still returns 1 but leaves
// modemAnswered_ false, so callers must check both. With full set, the interrogation runs only
// after "AT" gets OK.
int ModemTester::CheckPortForModem(bool full) {
  modemAnswered_ = false;
  if (!Reset()) return 0;
  Log("Be sure we are configured for Long Responses:\r\n");
  if (!Send("ATV1")) return 0;
  if (!Send("AT")) return 0;
  if (LastModemResult != kResOk) {
    Log("There does not appear to be a modem on this opened UART.\r\n");
    return 1;
  }
  Log("There appears to be a modem on this opened UART.\r\n");
  modemAnswered_ = true;
  if (full) return InterrogateModem();
  return 1;
}

// Logs a full report on the modem: the AT&V settings, ATI0 to ATI7, the class list, the four
// flow-control groups, and then each fax class. For each class the modem accepts, it asks that
// class's questions and runs InterrogateClassCommands. A class the modem rejects is logged and
// skipped. Any aborted command returns 0 at once.
int ModemTester::InterrogateModem() {
  char com[16];
  std::snprintf(com, sizeof com, "COM%u", portNumber);
  LogModemLine(com, 0, true);
  if (!Reset()) return 0;
  Log("Be sure we are configured for Long Responses:\r\n");
  if (!Send("ATV1")) return 0;
  Log("Start information gathering:\r\n");
  if (!Reset()) return 0;
  Log("Standard information gathering:\r\n");
  if (!Send("AT&V", 10) || !Reset()) return 0;
  Log("Start USRobotics style information gathering:\r\n");
  for (int i = 0; i <= 7; ++i)
    if (!Send(("ATI" + std::to_string(i)).c_str(), 5)) return 0;
  Log("End information gathering:\r\n");
  if (!Reset()) return 0;
  Log(kClassExplanation);
  if (!Send("AT+FCLASS=?")) return 0;
  Log("The next answer should be: ERROR\r\n");
  if (!Send("AT+FCLASS=3")) return 0;

  Log("Testing Flow Control...\r\n");
  if (!Reset()) return 0;
  static const struct {
    const char* heading;
    int first, last;
  } kGroups[] = {{"Checking &Kn Flow Control:\r\n", 0, 1},
                 {"Checking &En Flow Control:\r\n", 2, 3},
                 {"Checking \\Qn Flow Control:\r\n", 4, 7},
                 {"Checking USRobotics Flow Control:\r\n", 8, 20}};
  // Resets between groups but not after the last one, because a reset follows the loop. The groups
  // cover probe indices 0-1, 2-3, 4-7 and 8-20.
  for (size_t g = 0; g < std::size(kGroups); ++g) {
    Log(kGroups[g].heading);
    for (int i = kGroups[g].first; i <= kGroups[g].last; ++i)
      if (!Send(kFlowProbeCommands[i])) return 0;
    if (g + 1 < std::size(kGroups) && !Reset()) return 0;
  }
  Log("End Flow Control Test\r\n");
  if (!Reset()) return 0;

  static const struct {
    const char* command;
    const char* text;
    const char* questions[2];
  } kClasses[] = {{"AT+FCLASS=0", "0, Data Mode.\r\n", {nullptr, nullptr}},
                  {"AT+FCLASS=1", "1, Fax Mode.\r\n", {"AT+FRM=?", "AT+FTM=?"}},
                  {"AT+FCLASS=2", "2, Fax Mode.\r\n", {"AT+FDIS=?", nullptr}},
                  {"AT+FCLASS=2.0", "2.0, Fax Mode.\r\n", {"AT+FIS=?", nullptr}}};
  for (size_t c = 0; c < std::size(kClasses); ++c) {
    if (c > 0 && !Reset()) return 0;
    if (!Send(kClasses[c].command)) return 0;
    if (LastModemResult != kResOk) {
      Log(std::string("This FaxModem does not support Class ") + kClasses[c].text);
      continue;
    }
    Log(std::string("This FaxModem supports Class ") + kClasses[c].text);
    for (const char* q : kClasses[c].questions)
      if (q && !Send(q)) return 0;
    if (!InterrogateClassCommands()) return 0;
  }
  Log("Reset the modem:\r\n");
  if (!Send("AT&F", 3)) return 0;
  return 1;
}

// Runs 21 general and identification commands in whatever fax class the caller just selected. It
// stops with 0 at the first aborted command.
int ModemTester::InterrogateClassCommands() {
  static const char* const kCommands[] = {"ATE0", "ATE1", "ATH0",   "ATL1",     "ATM1",    "ATS0=0",   "ATS0?",
                                          "ATX0", "ATX1", "ATX2",   "ATX3",     "ATX4",    "ATY0",     "AT&L0",
                                          "AT+FF", "AT+FMFR?", "AT+MFR?", "AT+FMDL?", "AT+MDL?", "AT+FREV?", "AT+REV?"};
  for (const char* c : kCommands)
    if (!Send(c)) return 0;
  return 1;
}

// Fills ModemIdText and FlowProbeResults for ChooseModelFromProbe. The ATI3 name is the line read
// just before ATI3's result code, cut to 127 characters. Each probe command's result code is
// stored at its own index. The resets after indices 1, 3 and 7 close the same four groups as in
// InterrogateModem.
int ModemTester::ProbeFlowControl() {
  Log("Building an initialization string.\r\n");
  char com[16];
  std::snprintf(com, sizeof com, "COM%u", portNumber);
  LogModemLine(com, 0, true);
  Log("Testing Flow Control...\r\n");
  if (!Reset()) return 0;
  Log("Ask modem for its name");
  ModemIdText.clear();
  if (!Send("ATI3")) return 0;
  ModemIdText = prevLine_.substr(0, 127);
  Log("Checking &Kn Flow Control:\r\n");
  for (int i = 0; i < kFlowProbeCount; ++i) {
    if (i == 2) Log("Checking &En Flow Control:\r\n");
    if (i == 4) Log("Checking \\Qn Flow Control:\r\n");
    if (i == 8) Log("Checking USRobotics Flow Control:\r\n");
    if (!Send(kFlowProbeCommands[i])) return 0;
    FlowProbeResults[i] = LastModemResult;
    if ((i == 1 || i == 3 || i == 7) && !Reset()) return 0;
  }
  Log("Reset the modem:\r\n");
  if (!Send("AT&F", 3)) return 0;
  return 1;
}

// Points the tester at port n, or at path when it is not empty, and opens the port quietly. On
// success it runs probe and closes again. The override is cleared afterwards so that later opens
// use the normal device path. On failure, *error gets the errno and the state comes from
// FinderStateForOpenError.
int32_t ModemTester::TryPort(unsigned n, const std::string& path, const std::function<bool()>& probe,
                             int* error) {
  portNumber = n;
  pathOverride_ = path;
  int32_t state = kFinderNoPort;
  *error = 0;
  if (OpenModemPort(true)) {
    state = probe() ? kFinderModem : kFinderNoModem;
    CloseModemPort();
  } else {
    state = FinderStateForOpenError(lastOpenError_);
    *error = lastOpenError_;
  }
  pathOverride_.clear();
  return state;
}

// Tries COM1 to COM4, tries COM5 only when none of those has a modem, and then tries the extra
// ports only when still nothing is found, stopping at the first one with a modem. A port counts as
// having a modem when the low byte of ProbeModem's result is kResOk. States of ports not reached
// keep their earlier values.
void ModemTester::FindModems() {
  const auto probe = [this] { return (ProbeModem() & 0xFF) == kResOk; };
  int error = 0;
  bool found = false;
  for (unsigned n = 1; n <= 4; ++n) {
    ModemFinderState[n - 1] = TryPort(n, "", probe, &error);
    if (ModemFinderState[n - 1] == kFinderModem) found = true;
    if (abort.load()) return;
  }
  if (!found) ModemFinderState[4] = TryPort(5, "", probe, &error);
  if (found || ModemFinderState[4] == kFinderModem) return;
  for (FoundPort& p : extraPorts) {
    if (abort.load()) return;
    p.state = TryPort(p.port, p.path, probe, &p.error);
    if (p.state == kFinderModem) return;
  }
}

// Unlike FindModems, it resets every state to kFinderNotTried and then tries all five COM ports
// and every extra port. It returns false only when abort stops the scan before the last port.
bool ModemTester::CheckAllPorts(bool full) {
  const auto probe = [this, full] { return CheckPortForModem(full) != 0 && modemAnswered_; };
  for (int32_t& s : ModemFinderState) s = kFinderNotTried;
  for (FoundPort& p : extraPorts) p.state = kFinderNotTried;
  const size_t count = 5 + extraPorts.size();
  for (size_t i = 0; i < count; ++i) {
    int error = 0;
    if (i < 5) {
      ModemFinderState[i] = TryPort(static_cast<unsigned>(i + 1), "", probe, &error);
    } else {
      FoundPort& p = extraPorts[i - 5];
      p.state = TryPort(p.port, p.path, probe, &p.error);
    }
    if (abort.load()) return i + 1 == count;
  }
  return true;
}

// Builds the report from the current states and logs it with "\n" turned into "\r\n", then returns
// it to the caller.
FindModemsReport ModemTester::LogSearchReport() {
  const FindModemsReport r = BuildFindModemsReport(ModemFinderState, extraPorts);
  std::string text = "\r\n----------- modems found -----------\r\n\r\n";
  for (char c : r.text) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Log(text + "\r\n\r\n");
  return r;
}

// Replaces the extra port list each time it is called, so states from earlier scans are dropped
// along with the old entries.
void ModemTester::LoadExtraPorts(const SerialDeviceRoots& roots) {
  extraPorts.clear();
  for (const ProbePort& p : ExtraProbePorts(roots)) extraPorts.push_back({p.port, p.path, p.write});
}

}  // namespace tarvix
