/*
 * Builds the list of serial devices a modem picker offers, and judges a path the user typed.
 * Stable by-id links come first, sorted by name. Next come ttyUSB and ttyACM devices that no link
 * already stands for, in number order. Last come ttyS ports, taken only when they have a UART. The
 * /dev and sysfs roots come from the environment when set, so the listing can run over another
 * tree. CheckSerialDevicePath sorts a path into a SerialPathProblem, and SerialPathProblemText
 * turns that into the message for the user.
 */
#include "platform/serial_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/owned_fd.h"

namespace tarvix {

namespace {

// Every name starting with a dot is skipped, including "." and "..". A folder that cannot be
// opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

// "ttyUSB10" after "ttyUSB9": the prefix, then the number.
bool NumberOrder(const std::string& a, const std::string& b) {
  // Splits off the trailing digits: "ttyUSB10" gives ("ttyUSB", 10) and "ttyUSB9" gives ("ttyUSB",
  // 9), so 9 sorts first. A name with no digits gets -1 and comes before every numbered one.
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    long n = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
    return std::make_pair(s.substr(0, i), n);
  };
  return split(a) < split(b);
}

bool IsCharDevice(const std::string& path) {
  struct stat st;
  // stat() follows links, so a link to a missing device fails here.
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string Resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// A ttyS port has a UART when sysfs gives it a type other than 0 (PORT_UNKNOWN). Without
// the sysfs file, TIOCGSERIAL on the device decides when it can be opened.
bool HasUart(const SerialDeviceRoots& roots, const std::string& name) {
  // A readable file decides alone: a value that does not parse counts as no UART.
  std::ifstream type(roots.sysTty + "/" + name + "/type");
  if (type) {
    long t = -1;
    if (type >> t) return t != 0;
    return false;
  }
  // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the port from becoming
  // the controlling terminal.
  OwnedFd fd(open((roots.dev + "/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  serial_struct info{};
  if (ioctl(fd.get(), TIOCGSERIAL, &info) != 0) return false;
  return info.type != PORT_UNKNOWN;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

SerialDeviceRoots::SerialDeviceRoots() {
  const char* d = std::getenv("TARVIX_SERIAL_DEV");
  const char* y = std::getenv("TARVIX_SERIAL_SYS");
  // A variable that is set but empty counts as unset.
  dev = d && *d ? d : "/dev";
  sysTty = y && *y ? y : "/sys/class/tty";
}

std::vector<std::string> ListSerialDevices(const SerialDeviceRoots& roots) {
  std::vector<std::string> out;
  std::set<std::string> named;  // devices a by-id link already stands for
  const std::string byId = roots.dev + "/serial/by-id";
  std::vector<std::string> links = Entries(byId);
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    const std::string path = byId + "/" + link;
    if (!IsCharDevice(path)) continue;  // a dangling link: the modem was unplugged
    out.push_back(path);
    // The link's target is remembered, so the same ttyUSB or ttyACM device is not listed a second
    // time under its kernel name.
    named.insert(Resolved(path));
  }
  std::vector<std::string> usb, uart;
  for (const std::string& name : Entries(roots.dev)) {
    // A ttyS name needs a digit right after the prefix; other names starting with ttyS are left
    // out.
    if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM"))
      usb.push_back(name);
    else if (StartsWith(name, "ttyS") && name.size() > 4 && std::isdigit(static_cast<unsigned char>(name[4])))
      uart.push_back(name);
  }
  std::sort(usb.begin(), usb.end(), NumberOrder);
  std::sort(uart.begin(), uart.end(), NumberOrder);
  for (const std::string& name : usb) {
    const std::string path = roots.dev + "/" + name;
    if (!IsCharDevice(path) || named.count(Resolved(path)) != 0) continue;
    out.push_back(path);
  }
  for (const std::string& name : uart) {
    const std::string path = roots.dev + "/" + name;
    // ttyS ports are not checked against the by-id targets, only for a UART.
    if (IsCharDevice(path) && HasUart(roots, name)) out.push_back(path);
  }
  return out;
}

SerialPathProblem CheckSerialDevicePath(const std::string& path, int* err) {
  if (err) *err = 0;
  if (path.empty()) return SerialPathProblem::kEmpty;
  if (path[0] != '/') return SerialPathProblem::kNotAbsolute;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (err) *err = errno;
    // ENOTDIR (a path part is a file) is reported as missing, like ENOENT.
    return errno == ENOENT || errno == ENOTDIR ? SerialPathProblem::kMissing : SerialPathProblem::kOther;
  }
  if (S_ISDIR(st.st_mode)) return SerialPathProblem::kDirectory;
  if (!S_ISCHR(st.st_mode)) return SerialPathProblem::kNotDevice;
  OwnedFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int e = errno;
    if (err) *err = e;
    if (e == EACCES || e == EPERM) return SerialPathProblem::kNoPermission;
    // EBUSY means the device exists, so the path itself is accepted.
    if (e == EBUSY) return SerialPathProblem::kNone;  // held by another program: the open choice tells
    if (e == ENOENT || e == ENXIO || e == ENODEV) return SerialPathProblem::kMissing;
    return SerialPathProblem::kOther;
  }
  // A character device that is not a terminal cannot be set up as a serial port.
  if (!isatty(fd.get())) return SerialPathProblem::kNotTerminal;
  return SerialPathProblem::kNone;
}

std::string SerialPermissionNote(const std::string& path) {
  return "You are not allowed to open " + path +
         ". Serial devices belong to the \"dialout\" group: add yourself to it (sudo adduser $USER dialout), "
         "then log out and in again.";
}

std::string SerialPathProblemText(SerialPathProblem problem, const std::string& path, int err) {
  switch (problem) {
    case SerialPathProblem::kNone: return {};
    case SerialPathProblem::kEmpty: return "Type the device of your fax modem, for example /dev/ttyUSB0.";
    case SerialPathProblem::kNotAbsolute:
      return path + " is not a device path. A device path starts with /, for example /dev/ttyUSB0.";
    case SerialPathProblem::kMissing:
      return "There is no device " + path +
             ".\n\nIs the modem plugged in and switched on? Choose one of the devices in the list, or type the "
             "path of your modem's device.";
    case SerialPathProblem::kDirectory: return path + " is a folder, not a modem device.";
    case SerialPathProblem::kNotDevice: return path + " is a file, not a modem device.";
    case SerialPathProblem::kNotTerminal: return path + " is a device, but not a serial port (not a terminal).";
    case SerialPathProblem::kNoPermission: return SerialPermissionNote(path);
    // err is the errno saved by CheckSerialDevicePath.
    case SerialPathProblem::kOther: return "Could not open " + path + ": " + std::strerror(err) + ".";
  }
  return {};
}

}  // namespace tarvix
