#include "setup/tester_ports.h"

#include <cstdio>

namespace tarvix {

std::string TesterPorts::Device(unsigned n) const {
  const auto at = searched_.find(n);
  return at != searched_.end() ? at->second : PortDevicePath(n);
}

std::string TesterPorts::Text(unsigned n) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "COM%u   ", n);
  return buf + Device(n);
}

void TesterPorts::TakeSearched(const std::vector<FoundDevice>& tried) {
  searched_.clear();
  for (const FoundDevice& d : tried)
    if (d.write) searched_[d.port] = d.path;  // without write the Ports section names it already
}

ModemDeviceChoice TesterPorts::Use(const std::string& typed, const SerialDeviceRoots& roots) {
  ModemDeviceChoice c = ChooseModemDevice(typed, roots);
  if (!c.ok()) return c;
  if (!CommitModemDevice(c)) {
    c.port = 0;
    c.message = "The modem's device could not be written into the settings store.";
    return c;
  }
  // The store names the device now: a search's number for it (or for another device under
  // the same number) is gone.
  for (auto at = searched_.begin(); at != searched_.end();)
    at = at->first == c.port || at->second == c.path ? searched_.erase(at) : std::next(at);
  return c;
}

}  // namespace tarvix
