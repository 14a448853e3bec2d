/*
 * Maps serial devices to COM numbers through the Ports section of the current settings store,
 * where a COMn value replaces the default device that SerialDevicePath gives for n.
 * ChooseModemDevice trims and checks a typed path, then asks PortNumberForDevice for a number,
 * using the configured values and the devices ListSerialDevices finds. CommitModemDevice writes
 * the value afterwards, and only when the choice asks for it. ModemProbePorts numbers every
 * present device the same way without writing anything. ExtraProbePorts keeps the probe ports
 * above COM5, plus configured ports above COM5 whose device exists but was not listed.
 */
#include "setup/modem_devices.h"

#include <cstdio>
#include <set>

#include "platform/serial_port.h"
#include "platform/settings_store.h"

namespace tarvix {

const char* const kPortsSectionKey = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Ports";

std::map<unsigned, std::string> ConfiguredPortDevices() {
  std::map<unsigned, std::string> out;
  SettingsStore* s = SettingsStore::Current();
  // Without a current store no port counts as configured, so every number falls back to its
  // default device.
  if (s == nullptr) return out;
  for (unsigned n = 1; n <= kMaxModemPort; ++n) {
    std::string value;
    // Empty values are dropped, so a COMn set to an empty string counts as free.
    if (s->Get(kPortsSectionKey, "COM" + std::to_string(n), &value) && !value.empty()) out[n] = value;
  }
  return out;
}

std::string PortDevicePath(unsigned n) {
  std::string value;
  if (SettingsStore* s = SettingsStore::Current()) s->Get(kPortsSectionKey, "COM" + std::to_string(n), &value);
  return SerialDevicePath(n, value);
}

namespace {
std::string DefaultPath(unsigned n) {
  return SerialDevicePath(n, "");
}
}  // namespace

unsigned PortNumberForDevice(const std::string& path, const std::map<unsigned, std::string>& configured,
                             const std::vector<std::string>& present, bool* write) {
  *write = false;
  // A configured value is checked first: with COM7 set to /dev/ttyUSB0, that device gets 7 and
  // write stays false.
  for (const auto& [n, device] : configured)
    if (device == path) return n;
  // A default path counts only for a number without a Ports value, so a remapped COM1 no longer
  // claims its default device.
  for (unsigned n = 1; n <= kMaxModemPort; ++n)
    if (configured.count(n) == 0 && DefaultPath(n) == path) return n;
  const std::set<std::string> here(present.begin(), present.end());
  for (unsigned n = 1; n <= kMaxModemPort; ++n) {
    // A free number has no Ports value, and its default device is not among the present ones. For
    // example, with nothing configured and the defaults of 1 and 2 present, a new device gets 3
    // with write set.
    if (configured.count(n) != 0 || here.count(DefaultPath(n)) != 0) continue;
    *write = true;
    return n;
  }
  return 0;
}

ModemDeviceChoice ChooseModemDevice(const std::string& typed, const SerialDeviceRoots& roots) {
  ModemDeviceChoice c;
  c.path = typed;
  while (!c.path.empty() && (c.path.back() == ' ' || c.path.back() == '\t')) c.path.pop_back();
  while (!c.path.empty() && (c.path.front() == ' ' || c.path.front() == '\t')) c.path.erase(0, 1);
  int err = 0;
  // The check runs on the trimmed path, and a problem returns at once with port 0, so ok() is
  // false.
  c.problem = CheckSerialDevicePath(c.path, &err);
  if (c.problem != SerialPathProblem::kNone) {
    c.message = SerialPathProblemText(c.problem, c.path, err);
    return c;
  }
  c.port = PortNumberForDevice(c.path, ConfiguredPortDevices(), ListSerialDevices(roots), &c.write);
  if (c.port == 0) c.message = "All 255 COM numbers are taken in the Ports section; free one first.";
  return c;
}

bool CommitModemDevice(const ModemDeviceChoice& choice) {
  // A choice that needs no write succeeds without touching the store, even when there is no store.
  if (!choice.write) return true;
  SettingsStore* s = SettingsStore::Current();
  return s != nullptr && s->Set(kPortsSectionKey, "COM" + std::to_string(choice.port), choice.path);
}

std::vector<ProbePort> ModemProbePorts(const SerialDeviceRoots& roots) {
  std::vector<ProbePort> out;
  std::map<unsigned, std::string> configured = ConfiguredPortDevices();
  const std::vector<std::string> present = ListSerialDevices(roots);
  for (const std::string& path : present) {
    ProbePort p;
    p.path = path;
    p.port = PortNumberForDevice(path, configured, present, &p.write);
    if (p.port == 0) continue;
    // Recording the number in the local copy makes the next new device get the next free number
    // instead of the same one.
    if (p.write) configured[p.port] = path;  // the next device gets the next free number
    out.push_back(p);
  }
  return out;
}

std::vector<ProbePort> ExtraProbePorts(const SerialDeviceRoots& roots) {
  std::vector<ProbePort> out;
  std::set<std::string> seen;
  for (const ProbePort& p : ModemProbePorts(roots)) {
    seen.insert(p.path);
    // Only numbers above 5 are kept, since COM1 to COM5 are tried apart from these.
    if (p.port > 5) out.push_back(p);
  }
  for (const auto& [n, path] : ConfiguredPortDevices()) {
    if (n <= 5 || seen.count(path) != 0) continue;
    // Only a missing device is skipped; any other path problem still lets the port through.
    if (CheckSerialDevicePath(path) == SerialPathProblem::kMissing) continue;
    ProbePort p;
    p.port = n;
    p.path = path;
    out.push_back(p);
  }
  return out;
}

std::string PortListText(unsigned n) {
  char buf[32];
  // The 32 bytes hold "COM", the widest unsigned value and the four padding spaces.
  std::snprintf(buf, sizeof buf, "COM%u    ", n);
  return buf + PortDevicePath(n);
}

}  // namespace tarvix
