// The serial devices of this machine, by their Linux names, and the checks a typed
// device path goes through before a modem is looked for on it.
//
//   std::vector<std::string> devs = ListSerialDevices();   // by-id links, ttyUSB/ttyACM, ttyS with a UART
//   int err = 0;
//   SerialPathProblem p = CheckSerialDevicePath("/dev/ttyUSB0", &err);
//   if (p != SerialPathProblem::kNone) show(SerialPathProblemText(p, "/dev/ttyUSB0", err));
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvix {

// Where the listing looks; tests point both at folders of their own.
// By default /dev and /sys/class/tty, or the folders in $TARVIX_SERIAL_DEV and
// $TARVIX_SERIAL_SYS (tests, so that they never probe the machine's own ports).
struct SerialDeviceRoots {
  SerialDeviceRoots();
  SerialDeviceRoots(std::string devRoot, std::string sysRoot) : dev(std::move(devRoot)), sysTty(std::move(sysRoot)) {}
  std::string dev;     // holds serial/by-id, ttyUSB*, ttyACM*, ttyS*
  std::string sysTty;  // ttyS<n>/type: the UART type, 0 = none
};

// The serial devices present, in the order a user should meet them: the stable links of
// <dev>/serial/by-id (sorted), then ttyUSB* and ttyACM* (in number order) that no by-id
// link already names, then the ttyS* ports that have a real UART (sysfs type not 0; where
// sysfs says nothing, TIOCGSERIAL on the device when it can be opened).
std::vector<std::string> ListSerialDevices(const SerialDeviceRoots& roots = {});

// What is wrong with a device path typed by the user.
enum class SerialPathProblem {
  kNone,
  kEmpty,          // nothing typed
  kNotAbsolute,    // not starting with '/'
  kMissing,        // no such file (or a link whose device is gone)
  kDirectory,      // a folder
  kNotDevice,      // a regular file, a socket, ... : not a character device
  kNotTerminal,    // a character device that is not a terminal
  kNoPermission,   // exists, but this user may not open it (the dialout group)
  kOther,          // another failure of the open (errno in *err)
};

// Checks path: it must exist, be a character device and a terminal this user can open
// read-write. The device is opened without waiting (O_NONBLOCK|O_NOCTTY) and closed at once;
// a device in use by another program passes (the open failure choice handles it later).
// err receives the errno behind kOther/kNoPermission (may be null).
SerialPathProblem CheckSerialDevicePath(const std::string& path, int* err = nullptr);

// The message for a problem, naming the path (and the dialout group for kNoPermission).
std::string SerialPathProblemText(SerialPathProblem problem, const std::string& path, int err = 0);

// The note added to an open failure with EACCES/EPERM: the device needs the dialout group.
std::string SerialPermissionNote(const std::string& path);

}  // namespace tarvix
