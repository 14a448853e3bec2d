// The Modem Tester's port list without its window: COM1 to COM255, each with the device the
// tester opens for it. Devices a search tried that the Ports section does not map yet show
// under the numbers the search gave them (nothing is written for them); a device the user
// picks or types gets its COM number as on every other page that chooses the modem's port,
// and its Ports value is written.
//
//   TesterPorts ports;
//   list.setItemText(n, ports.Text(n));                   // "COM6   /dev/ttyUSB0"
//   tester.SetDevicePath([&](unsigned n) { return ports.Device(n); });
//   ports.TakeSearched(tester.extraPorts);                 // then the texts again
//   ModemDeviceChoice c = ports.Use("/dev/serial/by-id/usb-Fax_Modem-if00");
//   if (!c.ok()) show(c.message); else select(c.port);
#pragma once

#include <map>
#include <string>
#include <vector>

#include "setup/modem_devices.h"

namespace tarvix {

class TesterPorts {
 public:
  // The device of COMn: the one a search found under n, else the store's.
  std::string Device(unsigned n) const;
  // The list's text of COMn.
  std::string Text(unsigned n) const;
  // Takes the devices of a search in place of those of the one before.
  void TakeSearched(const std::vector<FoundDevice>& tried);
  // A picked or typed device: checked, numbered, its Ports value written when it needs one.
  // Not ok(): the message says why (nothing changed).
  ModemDeviceChoice Use(const std::string& typed, const SerialDeviceRoots& roots = {});

 private:
  std::map<unsigned, std::string> searched_;
};

}  // namespace tarvix
