// The modem's device by its Linux name: the listing of the serial devices present (over a
// folder tree shaped like /dev and /sys/class/tty whose devices are real pseudo-terminals),
// the checks a typed device path goes through, the COM numbers devices get in the
// store's Ports section, and the modem tester's list of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/serial_devices.h"
#include "setup/modem_devices.h"
#include "setup/tester_ports.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    int s = -1;
    char name[128];
    if (::openpty(&master, &s, name, nullptr, nullptr) == 0) {
      slave = name;
      ::close(s);
    }
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
};

class ModemDevicesTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    roots_.dev = dir_.Sub("dev");
    roots_.sysTty = dir_.Sub("sys");
    std::filesystem::create_directories(roots_.dev + "/serial/by-id");
    std::filesystem::create_directories(roots_.sysTty);
  }
  // A device node of the fake /dev: a link to a real terminal (or any path).
  void Node(const std::string& name, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), (roots_.dev + "/" + name).c_str()), 0) << name;
  }
  void Uart(const std::string& name, int type) {
    std::filesystem::create_directories(roots_.sysTty + "/" + name);
    std::ofstream(roots_.sysTty + "/" + name + "/type") << type << "\n";
  }
  SerialDeviceRoots roots_;
};

TEST_F(ModemDevicesTest, ListsByIdLinksThenUsbThenUartsWithARealUart) {
  Pty usb0, usb10, acm0, s0, s1, s2;
  ASSERT_FALSE(usb0.slave.empty());
  Node("ttyUSB10", usb10.slave);
  Node("ttyUSB0", usb0.slave);
  Node("ttyACM0", acm0.slave);
  Node("ttyS0", s0.slave);
  Node("ttyS1", s1.slave);
  Node("ttyS2", s2.slave);
  Node("ttyS", s2.slave);        // not a numbered port
  Node("ttyUSB3", "/nonexistent");  // unplugged: a dangling node is left out
  Uart("ttyS0", 4);  // PORT_16550A
  Uart("ttyS1", 0);  // PORT_UNKNOWN: no UART behind it
  // ttyS2 has no sysfs entry: a pty answers TIOCGSERIAL with an error, so it is no UART.
  // The modem's stable name stands for ttyUSB10, which is then not listed twice.
  ASSERT_EQ(symlink((roots_.dev + "/ttyUSB10").c_str(),
                    (roots_.dev + "/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00").c_str()),
            0);
  ASSERT_EQ(symlink("/nonexistent", (roots_.dev + "/serial/by-id/usb-Gone_Modem-if00").c_str()), 0);

  const std::vector<std::string> want = {
      roots_.dev + "/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00",
      roots_.dev + "/ttyACM0",
      roots_.dev + "/ttyUSB0",
      roots_.dev + "/ttyS0",
  };
  EXPECT_EQ(ListSerialDevices(roots_), want);
}

TEST_F(ModemDevicesTest, AMissingDevFolderListsNothing) {
  SerialDeviceRoots none(dir_.Sub("nothing"), dir_.Sub("nothing-sys"));
  EXPECT_TRUE(ListSerialDevices(none).empty());
}

TEST_F(ModemDevicesTest, TypedPathsAreCheckedBeforeAModemIsLookedFor) {
  Pty pty;
  const std::string link = dir_.Sub("modem");
  ASSERT_EQ(symlink(pty.slave.c_str(), link.c_str()), 0);
  const std::string file = dir_.Sub("file.txt");
  std::ofstream(file) << "x";
  const std::string gone = dir_.Sub("gone");
  ASSERT_EQ(symlink("/dev/serial/by-id/usb-unplugged", gone.c_str()), 0);
  struct Case {
    std::string path;
    SerialPathProblem problem;
    std::string text;  // what the message starts with
  } cases[] = {
      {pty.slave, SerialPathProblem::kNone, ""},
      {link, SerialPathProblem::kNone, ""},
      {"", SerialPathProblem::kEmpty, "Type the device of your fax modem"},
      {"ttyUSB0", SerialPathProblem::kNotAbsolute, "ttyUSB0 is not a device path."},
      {dir_.Sub("no-such-device"), SerialPathProblem::kMissing, "There is no device " + dir_.Sub("no-such-device")},
      {gone, SerialPathProblem::kMissing, "There is no device " + gone},
      {dir_.path(), SerialPathProblem::kDirectory, dir_.path() + " is a folder, not a modem device."},
      {file, SerialPathProblem::kNotDevice, file + " is a file, not a modem device."},
      {"/dev/null", SerialPathProblem::kNotTerminal, "/dev/null is a device, but not a serial port"},
  };
  for (const Case& c : cases) {
    int err = 0;
    const SerialPathProblem p = CheckSerialDevicePath(c.path, &err);
    EXPECT_EQ(p, c.problem) << c.path;
    EXPECT_EQ(SerialPathProblemText(p, c.path, err).rfind(c.text, 0), 0u)
        << c.path << ": " << SerialPathProblemText(p, c.path, err);
  }
}

TEST_F(ModemDevicesTest, APermissionProblemNamesTheDialoutGroup) {
  const std::string text = SerialPathProblemText(SerialPathProblem::kNoPermission, "/dev/ttyUSB0", EACCES);
  EXPECT_NE(text.find("/dev/ttyUSB0"), std::string::npos);
  EXPECT_NE(text.find("\"dialout\" group"), std::string::npos) << text;
  if (geteuid() == 0) GTEST_SKIP() << "root opens every device";
  Pty pty;
  ASSERT_EQ(chmod(pty.slave.c_str(), 0), 0);
  int err = 0;
  EXPECT_EQ(CheckSerialDevicePath(pty.slave, &err), SerialPathProblem::kNoPermission);
  EXPECT_EQ(err, EACCES);
}

TEST_F(ModemDevicesTest, DevicesGetTheirComNumbers) {
  const std::vector<std::string> present = {"/dev/serial/by-id/usb-A", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1"};
  struct Case {
    std::string path;
    std::map<unsigned, std::string> configured;
    unsigned port;
    bool write;
    const char* why;
  } cases[] = {
      {"/dev/ttyS1", {}, 2, false, "a ttyS port is the COM number of its default name"},
      {"/dev/ttyS0", {{1, "/dev/ttyUSB0"}}, 3, true, "COM1 stands for another device: ttyS0 needs a number of its own"},
      {"/dev/ttyUSB0", {{4, "/dev/ttyUSB0"}}, 4, false, "already in the Ports section"},
      {"/dev/ttyUSB0", {}, 3, true, "the lowest number whose default port is not a present UART"},
      {"/dev/serial/by-id/usb-A", {{3, "/dev/ttyUSB1"}}, 4, true, "numbers in the Ports section are skipped"},
      {"/tmp/pty-link", {}, 3, true, "any typed device"},
  };
  for (const Case& c : cases) {
    bool write = false;
    EXPECT_EQ(PortNumberForDevice(c.path, c.configured, present, &write), c.port) << c.why;
    EXPECT_EQ(write, c.write) << c.why;
  }
  std::map<unsigned, std::string> full;
  for (unsigned n = 1; n <= 255; ++n) full[n] = "/dev/x" + std::to_string(n);
  bool write = false;
  EXPECT_EQ(PortNumberForDevice("/dev/ttyUSB9", full, present, &write), 0u) << "all 255 taken";
}

TEST_F(ModemDevicesTest, AChoiceIsWrittenIntoThePortsSectionOnlyWhenCommitted) {
  Pty pty;
  const std::string link = dir_.Sub("modem");
  ASSERT_EQ(symlink(pty.slave.c_str(), link.c_str()), 0);
  ModemDeviceChoice c = ChooseModemDevice(link, roots_);
  ASSERT_TRUE(c.ok()) << c.message;
  EXPECT_EQ(c.port, 1u);
  EXPECT_TRUE(c.write);
  EXPECT_EQ(PortDevicePath(1), "/dev/ttyS0") << "nothing written before the user agrees";
  ASSERT_TRUE(CommitModemDevice(c));
  EXPECT_EQ(PortDevicePath(1), link);
  EXPECT_EQ(PortListText(1), "COM1    " + link);
  ModemDeviceChoice again = ChooseModemDevice("  " + link + " ", roots_);
  EXPECT_EQ(again.port, 1u) << "the same device keeps its number";
  EXPECT_FALSE(again.write);

  ModemDeviceChoice bad = ChooseModemDevice(dir_.path(), roots_);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.problem, SerialPathProblem::kDirectory);
  EXPECT_EQ(bad.port, 0u);
}

TEST_F(ModemDevicesTest, TheSearchProbesEveryPresentDeviceUnderItsOwnNumber) {
  Pty a, b, s0;
  Node("ttyUSB0", a.slave);
  Node("ttyACM0", b.slave);
  Node("ttyS0", s0.slave);
  Uart("ttyS0", 4);
  SettingsStore::Current()->Set(kPortsSectionKey, "COM2", roots_.dev + "/ttyUSB0");
  const std::vector<ProbePort> ports = ModemProbePorts(roots_);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].path, roots_.dev + "/ttyACM0");
  EXPECT_EQ(ports[0].port, 1u);
  EXPECT_TRUE(ports[0].write);
  EXPECT_EQ(ports[1].path, roots_.dev + "/ttyUSB0");
  EXPECT_EQ(ports[1].port, 2u);
  EXPECT_FALSE(ports[1].write);
  EXPECT_EQ(ports[2].path, roots_.dev + "/ttyS0");
  EXPECT_EQ(ports[2].port, 3u) << "a device of its own, numbered after the others";
  EXPECT_TRUE(ports[2].write);
}

TEST_F(ModemDevicesTest, TheTestersListShowsSearchedDevicesAndWritesOnlyChosenOnes) {
  Pty a, b;
  Node("ttyACM0", a.slave);
  Node("ttyUSB0", b.slave);
  const std::string acm = roots_.dev + "/ttyACM0", usb = roots_.dev + "/ttyUSB0";
  TesterPorts ports;
  EXPECT_EQ(ports.Text(3), "COM3   /dev/ttyS2") << "without a Ports value, the default device";
  // A search numbered both devices; neither is in the Ports section.
  ports.TakeSearched({{6, acm, true, 3, 0}, {7, usb, true, 1, 0}, {2, "/dev/ttyS1", false, 0, 0}});
  EXPECT_EQ(ports.Text(6), "COM6   " + acm);
  EXPECT_EQ(ports.Device(7), usb);
  EXPECT_TRUE(ConfiguredPortDevices().empty()) << "showing a searched device writes nothing";
  // A device that is no modem changes nothing.
  const ModemDeviceChoice refused = ports.Use(dir_.Sub("no-such-modem"), roots_);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.message.rfind("There is no device ", 0), 0u);
  EXPECT_EQ(ports.Device(6), acm);
  EXPECT_TRUE(ConfiguredPortDevices().empty());
  // The user picks ttyUSB0: it gets the lowest free number (no ttyS port with a UART holds
  // COM1 here) and keeps it in the Ports section; the search's COM7 for it is gone.
  const ModemDeviceChoice chosen = ports.Use(usb, roots_);
  ASSERT_TRUE(chosen.ok()) << chosen.message;
  EXPECT_EQ(chosen.port, 1u);
  EXPECT_EQ(ConfiguredPortDevices(), (std::map<unsigned, std::string>{{1, usb}}));
  EXPECT_EQ(ports.Text(1), "COM1   " + usb);
  EXPECT_EQ(ports.Device(7), "/dev/ttyS6") << "not listed twice";
  EXPECT_EQ(ports.Device(6), acm) << "the other searched device stays";
  // The next search replaces what the last one found.
  ports.TakeSearched({});
  EXPECT_EQ(ports.Device(6), "/dev/ttyS5");
  EXPECT_EQ(ports.Device(1), usb);
}

}  // namespace
