// The setup's own modem tester: finds fax modems on COM1..COM5 and the other serial devices
// of this machine, interrogates one, and probes the flow-control commands from which the
// setup picks an initialisation string.
// One port at a time, Hayes AT commands in verbose mode, one command and one final result
// at a time, every line written to the log (the window's log control and its log file).
//
// It is not brel's fax engine. Ports are platform/serial_port devices: COMn is the path
// in the Ports settings (value "COMn") or /dev/ttyS<n-1>.
//
//   ModemTester t;
//   t.SetLog([](const std::string& text) { ... append to the window ... });
//   t.SetWait([](int ms) { ... wait while the window's events are handled ... });
//   t.portNumber = 3;
//   if (t.OpenModemPort(true)) t.CheckPortForModem(true);   // the interrogation log
//   t.LoadExtraPorts();                                    // the devices after COM5
//   t.FindModems();                                        // ModemFinderState[0..4], extraPorts
//   if (t.CheckAllPorts(false)) t.LogSearchReport();       // Find All Modems
//   t.abort = 1;  (from the window's Abort Event / Exit while a run is active)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/modem_replies.h"
#include "platform/serial_port.h"
#include "setup/modem_devices.h"
#include "setup/modem_models.h"
#include "setup/wizard_rules.h"

namespace tarvix {

// Replies are read as the result numbers of platform/modem_replies.h.

// ModemFinderState values.
enum : int32_t {
  kFinderNoPort = 0,
  kFinderNoModem = 1,
  kFinderInUse = 2,
  kFinderModem = 3,
  kFinderNotTried = 4,
};

class ModemTester {
 public:
  using LogFn = std::function<void(const std::string& text)>;
  using WaitFn = std::function<void(int ms)>;
  // Asks Retry (true) or Cancel (false) with the open failure's message.
  using RetryFn = std::function<bool(const std::string& message)>;
  using DevicePathFn = std::function<std::string(unsigned number)>;

  ModemTester();
  ~ModemTester();

  void SetLog(LogFn fn) { log_ = std::move(fn); }
  void SetWait(WaitFn fn) { wait_ = std::move(fn); }
  void SetRetry(RetryFn fn) { retry_ = std::move(fn); }
  void SetDevicePath(DevicePathFn fn) { devicePath_ = std::move(fn); }
  void SetLockDir(std::string dir) { lockDir_ = std::move(dir); }

  // 1 opened; 0 failed after five attempts (quiet: the message goes to the log; otherwise
  // the retry question decides).
  int OpenModemPort(bool quiet);
  void ConfigureModemPort();
  void CloseModemPort();
  void PurgeModemOutput();
  void PurgeModemInput();
  int WriteModemPort(const std::string& bytes);
  // 1 with LastModemResult set; 0 when the run was aborted.
  int SendModemCommand(const std::string& command, int seconds);
  uint8_t ReadModemResponse(int seconds);
  // direction 0 none, 1 "IN : ", 2 "OUT: "; oneLine cuts at the first CR/LF and ends it.
  void LogModemLine(const std::string& text, int direction, bool oneLine);

  int ProbeModem();
  int CheckPortForModem(bool full);
  int InterrogateModem();
  int InterrogateClassCommands();
  int ProbeFlowControl();
  // The first-run pages' search: COM1 to COM4, COM5 when none of those has a modem, then
  // extraPorts until one has; stops at an abort.
  void FindModems();
  // Find All Modems (full false) and Fax Test All Modems (full true): CheckPortForModem on
  // COM1 to COM5, then on each of extraPorts, each opened quietly and closed again, their
  // states kept as FindModems keeps them. Stops after a port when the abort flag is set;
  // false when that left ports untried.
  bool CheckAllPorts(bool full);
  // Writes what the last search found into the log, as the port page reports it, and
  // returns it (its port: the first unused modem, 0 for none).
  FindModemsReport LogSearchReport();
  // extraPorts := the devices a search tries after COM1 to COM5 (ExtraProbePorts), untried.
  void LoadExtraPorts(const SerialDeviceRoots& roots = {});

  bool IsOpen() const { return port_.IsOpen(); }
  // The device of COMn as this tester opens it.
  std::string DevicePathOf(unsigned number) const {
    return devicePath_ ? devicePath_(number) : SerialDevicePath(number, "");
  }
  // errno of the last failed open (0 after a good one).
  int lastOpenError() const { return lastOpenError_; }
  // The message of the last failed open, in its log form.
  const std::string& lastOpenMessage() const { return lastOpenMessage_; }

  std::atomic<int32_t> abort{0};
  unsigned portNumber = 1;
  uint8_t LastModemResult = kResError;
  std::string ModemIdText;  // at most 127 characters
  uint8_t FlowProbeResults[kFlowProbeCount] = {};
  int32_t ModemFinderState[5] = {};
  // Devices a search tries after COM1 to COM5 (USB modems, by-id links, typed devices:
  // each under its COM number), and what it found on them.
  using FoundPort = FoundDevice;
  std::vector<FoundPort> extraPorts;

 private:
  int Reset();
  int Send(const char* command, int seconds = 1) { return SendModemCommand(command, seconds); }
  void Log(const std::string& text) { LogModemLine(text, 0, false); }
  void Wait(int ms);
  std::string OpenFailureText(int error, bool logForm) const;
  bool ReadMore();
  // Opens COMn quietly (at path when not empty), runs probe on it (true: a modem answered)
  // and closes it: the port's finder state; *error the errno of a failed open.
  int32_t TryPort(unsigned n, const std::string& path, const std::function<bool()>& probe, int* error);

  SerialPort port_;
  LogFn log_;
  WaitFn wait_;
  RetryFn retry_;
  DevicePathFn devicePath_;
  std::string lockDir_ = "/var/lock";
  std::string pathOverride_;  // the device of the port being searched, when not in the store
  std::string openPath_;      // the device of the last open
  bool modemAnswered_ = false;  // the last CheckPortForModem found a modem
  int lastOpenError_ = 0;
  std::string lastOpenMessage_;
  uint8_t readBuf_[4608];
  size_t readFill_ = 0, readPos_ = 0;
  int writeSlot_ = 0;
  std::string prevLine_;
};

// The device path of COMn: the Ports setting "COMn" when set, else /dev/ttyS<n-1>.
std::string ModemTesterDevicePath(unsigned number);

// The tester's log file in folder: Modem001.txt .. Modem999.txt, the first that does not
// exist; 999 again when all do.
std::string ModemLogFileName(const std::string& folder);

// An open failure in the finder's terms: in use (2) for EBUSY/EACCES/EPERM, else no port (0).
int32_t FinderStateForOpenError(int error);

}  // namespace tarvix
