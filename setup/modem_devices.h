// The modem's device by its Linux name, kept as a COM number: every window that chooses the
// modem's port (Configure's modem page, the setup pages, the modem tester) and the modem
// search go through these rules, so that COM numbers keep meaning what the rest of the
// system says they mean. COMn is the value "COMn" of the Ports section, else /dev/ttyS<n-1>.
//
//   ModemDeviceChoice c = ChooseModemDevice("/dev/serial/by-id/usb-Fax_Modem-if00");
//   if (!c.ok()) show(c.message);
//   else if (userAgrees(c.port)) CommitModemDevice(c);   // writes Ports\COM<n> when needed
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/serial_devices.h"

namespace tarvix {

inline constexpr unsigned kMaxModemPort = 255;

// The store's Ports section.
extern const char* const kPortsSectionKey;

// The COMn values of the Ports section that are set (n = 1..255).
std::map<unsigned, std::string> ConfiguredPortDevices();
// The device of COMn as the store maps it.
std::string PortDevicePath(unsigned n);

// The COM number a device gets: the port whose device it already is (a Ports value, or
// /dev/ttyS<n-1> without one), else the lowest free number: no Ports value and no ttyS port
// with a UART in present behind its default name. 0 when all 255 are taken. *write tells
// whether the Ports value must be written for it.
unsigned PortNumberForDevice(const std::string& path, const std::map<unsigned, std::string>& configured,
                             const std::vector<std::string>& present, bool* write);

struct ModemDeviceChoice {
  std::string path;
  unsigned port = 0;
  bool write = false;  // the Ports value COM<port> = path is still to be written
  SerialPathProblem problem = SerialPathProblem::kNone;
  std::string message;  // the problem's text, when there is one
  bool ok() const { return problem == SerialPathProblem::kNone && port != 0; }
};

// Checks a typed or chosen device and finds its COM number; writes nothing.
ModemDeviceChoice ChooseModemDevice(const std::string& path, const SerialDeviceRoots& roots = {});
// Writes the Ports value of a choice when it needs one. False when the store refused.
bool CommitModemDevice(const ModemDeviceChoice& choice);

// The ports a modem search tries, in the order of ListSerialDevices: each present device
// with its COM number (numbers for devices not yet in the Ports section are handed out as
// PortNumberForDevice would, one after the other, and are not written).
struct ProbePort {
  unsigned port = 0;
  std::string path;
  bool write = false;
};
std::vector<ProbePort> ModemProbePorts(const SerialDeviceRoots& roots = {});

// A device a search tried (after COM1 to COM5) and what it found there.
struct FoundDevice {
  unsigned port = 0;
  std::string path;
  bool write = false;  // its Ports value is still to be written when it is chosen
  int32_t state = 4;   // a finder state of the modem tester; 4: not tried
  int error = 0;       // errno of a failed open
};

// The devices a search tries after COM1 to COM5: those of ModemProbePorts numbered above 5,
// then the Ports values above COM5 whose device exists but is not listed (a typed device).
std::vector<ProbePort> ExtraProbePorts(const SerialDeviceRoots& roots = {});

// The text of COMn in a port list: "COM3    /dev/ttyUSB0".
std::string PortListText(unsigned n);

}  // namespace tarvix
