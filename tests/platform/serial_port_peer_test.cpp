// The termios port layer against real pseudo-terminals driven by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial_port.h"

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
      ::close(s);  // the port under test opens the slave by its path
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  // Reads from the far end until want bytes arrived or ms passed.
  std::string ReadFar(size_t want, int ms) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      ::poll(&p, 1, 20);
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void WriteFar(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
};

std::string TempDir() {
  char tmpl[] = "/tmp/serialXXXXXX";
  return ::mkdtemp(tmpl);
}

std::vector<std::string> g_log;
void Log(const char* text) {
  g_log.push_back(text);
}

TEST(SerialPort, DevicePathFromPortNumber) {
  EXPECT_EQ(SerialDevicePath(1, ""), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(255, ""), "/dev/ttyS254");
  EXPECT_EQ(SerialDevicePath(3, "/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDevicePath(0, ""), "");
}

TEST(SerialPort, OpenFailuresGiveTheirErrno) {
  SerialPort port;
  EXPECT_EQ(port.Open("/dev/does-not-exist-tarvix", ""), ENOENT);
  EXPECT_FALSE(port.IsOpen());
  std::string dir = TempDir();
  std::string file = dir + "/plain";
  std::ofstream(file) << "not a terminal";
  EXPECT_EQ(port.Open(file, ""), ENOTTY);  // exists but is no serial device
  EXPECT_FALSE(port.IsOpen());
  std::remove(file.c_str());
  ::rmdir(dir.c_str());
}

TEST(SerialPort, SecondOpenOfAHeldPortIsRefused) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  SerialPort a, b;
  ASSERT_EQ(a.Open(pty.slave, ""), 0);
  EXPECT_EQ(b.Open(pty.slave, ""), EBUSY);
  a.Close();
  EXPECT_EQ(b.Open(pty.slave, ""), 0);
}

TEST(SerialPort, UucpLockFileIsTakenCheckedAndDropped) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  std::string dir = TempDir();
  std::string name = pty.slave.substr(5);  // pts/N
  for (char& c : name)
    if (c == '/') c = '_';
  std::string lock = dir + "/LCK.." + name;

  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave, dir), 0);
  EXPECT_EQ(port.LockFile(), lock);
  std::ifstream in(lock);
  long pid = 0;
  in >> pid;
  EXPECT_EQ(pid, ::getpid());
  port.Close();
  EXPECT_NE(::access(lock.c_str(), F_OK), 0);

  // A lock of a live process (pid 1) keeps the port; a stale one is removed.
  std::ofstream(lock) << "         1\n";
  EXPECT_EQ(port.Open(pty.slave, dir), EBUSY);
  std::ofstream(lock) << "  99999999\n";
  EXPECT_EQ(port.Open(pty.slave, dir), 0);
  port.Close();
  std::remove(lock.c_str());
  ::rmdir(dir.c_str());
}

TEST(SerialPort, WritesAndReadsThroughThePty) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave, ""), 0);
  ASSERT_EQ(port.SetLine({19200, false, false, false}), 0);
  const uint8_t cmd[] = {'A', 'T', '\r'};
  ASSERT_EQ(port.StartWrite(0, cmd, 3), 0);
  EXPECT_TRUE(port.FlushWrites(2000));
  EXPECT_EQ(pty.ReadFar(3, 2000), "AT\r");
  pty.WriteFar("\r\nOK\r\n");
  ASSERT_TRUE(port.WaitReadable(2000));
  std::string got;
  uint8_t buf[64];
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < 6 && std::chrono::steady_clock::now() < end) {
    long n = port.Read(buf, sizeof buf);
    if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    port.WaitReadable(20);
  }
  EXPECT_EQ(got, "\r\nOK\r\n");
  // Raw mode: bytes 0x00..0xFF pass unchanged in both directions (no CR/NL mapping).
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  pty.WriteFar(all);
  std::string back;
  end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (back.size() < 256 && std::chrono::steady_clock::now() < end) {
    port.WaitReadable(20);
    long n = port.Read(buf, sizeof buf);
    if (n > 0) back.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(back, all);
}

TEST(SerialPort, PurgeInputDropsWaitingBytes) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave, ""), 0);
  ASSERT_EQ(port.SetLine({19200, false, false, false}), 0);
  pty.WriteFar("garbage");
  ASSERT_TRUE(port.WaitReadable(2000));
  EXPECT_EQ(port.PurgeInput(), 0);
  uint8_t buf[16];
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);
}

TEST(SerialPort, RefusedModemLinesAreLoggedAndTheLineStillWorks) {
  Pty pty;
  SerialPort port;
  g_log.clear();
  port.SetLogFn(Log);
  ASSERT_EQ(port.Open(pty.slave, ""), 0);
  ASSERT_EQ(port.SetLine({2400, false, false, false}), 0);
  int dtr = port.SetDtr(true);
  int rts = port.SetRts(true);
  // A pty has no modem lines: the refusal is reported and logged, nothing else.
  if (dtr != 0) {
    EXPECT_FALSE(g_log.empty());
    EXPECT_NE(g_log.front().find("refused"), std::string::npos);
  }
  (void)rts;
  port.SetBreak(true);
  port.SetBreak(false);
  const uint8_t b[] = {'x'};
  ASSERT_EQ(port.StartWrite(0, b, 1), 0);
  EXPECT_TRUE(port.FlushWrites(2000));
  EXPECT_EQ(pty.ReadFar(1, 2000), "x");
}

TEST(SerialPort, XoffFromTheFarEndHoldsTheWriterUntilXon) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave, ""), 0);
  ASSERT_EQ(port.SetLine({19200, false, true, false}), 0);
  // XOFF followed by a marker: once the marker can be read, the XOFF before it
  // has been taken by the line discipline.
  pty.WriteFar(std::string("\x13M", 2));
  uint8_t buf[8];
  long n = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (n == 0 && std::chrono::steady_clock::now() < end) {
    port.WaitReadable(20);
    n = port.Read(buf, sizeof buf);
  }
  ASSERT_EQ(n, 1);
  EXPECT_EQ(buf[0], 'M');  // the XOFF itself is not data

  std::vector<uint8_t> block(1000, 0x55);
  ASSERT_EQ(port.StartWrite(0, block.data(), block.size()), 0);
  EXPECT_FALSE(port.FlushWrites(300));
  EXPECT_TRUE(port.SlotPending(0));
  EXPECT_EQ(pty.ReadFar(1, 300), "");

  pty.WriteFar("\x11");  // XON
  EXPECT_TRUE(port.FlushWrites(5000));
  EXPECT_EQ(pty.ReadFar(block.size(), 5000).size(), block.size());
}

TEST(SerialPort, SlotsGoOutInOrderAndAPendingSlotIsNotOverwritten) {
  Pty pty;
  SerialPort port;
  ASSERT_EQ(port.Open(pty.slave, ""), 0);
  ASSERT_EQ(port.SetLine({38400, false, false, false}), 0);
  // Nobody reads the far end: the pty fills and bytes stay pending.
  std::vector<uint8_t> a(SerialPort::kSlotSize, 'a'), b(SerialPort::kSlotSize, 'b');
  int slot = 0;
  int guard = 0;
  while (!port.SlotPending(0) && !port.SlotPending(1) && guard++ < 1000) {
    ASSERT_EQ(port.StartWrite(slot, slot ? b.data() : a.data(), a.size()), 0);
    slot ^= 1;
  }
  ASSERT_LT(guard, 1000);
  int pending = port.SlotPending(0) ? 0 : 1;
  EXPECT_EQ(port.StartWrite(pending, a.data(), 1), EBUSY);
  // Drain the far end: everything arrives, a-blocks and b-blocks alternating.
  size_t total = 0;
  std::string all;
  for (int i = 0; i < 500 && (port.SlotPending(0) || port.SlotPending(1)); ++i) {
    all += pty.ReadFar(1 << 20, 20);
    port.PumpWrites();
  }
  all += pty.ReadFar(1 << 20, 200);
  total = all.size();
  ASSERT_EQ(total % SerialPort::kSlotSize, 0u);
  for (size_t i = 0; i < total / SerialPort::kSlotSize; ++i) {
    char want = (i % 2) ? 'b' : 'a';
    EXPECT_EQ(all[i * SerialPort::kSlotSize], want);
    EXPECT_EQ(all[(i + 1) * SerialPort::kSlotSize - 1], want);
  }
}

}  // namespace

// The device behind the port goes away (here: the pty's other side closes, as when a USB
// modem is unplugged the line hangs up; what was still unread goes with it): the port says
// so. A line that is still there is not gone, quiet or with bytes waiting.
TEST(SerialPort, GoneOnceTheFarSideCloses) {
  struct Case {
    const char* name;
    const char* words;  // what the far side says first ("" nothing)
    bool closes;
  };
  const Case cases[] = {
      {"quiet line", "", false},
      {"bytes waiting", "\r\nRING\r\n", false},
      {"far side closes", "", true},
      {"far side speaks, then closes", "\r\nRING\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.slave, ""), 0);
    ASSERT_EQ(port.SetLine({19200, false, false, false}), 0);
    EXPECT_FALSE(port.Gone());
    const std::string words = c.words;
    if (!words.empty()) {
      pty.WriteFar(words);
      ASSERT_TRUE(port.WaitReadable(2000));
      EXPECT_FALSE(port.Gone()) << "bytes wait to be read";
    }
    if (c.closes) {
      ::close(pty.master);
      pty.master = -1;
    }
    std::string got;
    uint8_t buf[64];
    for (long n; (n = port.Read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    if (!c.closes) {
      EXPECT_EQ(got, words);
    }
    EXPECT_EQ(port.Gone(), c.closes);
    port.Close();
    if (c.closes) {
      // Opened again, the port starts afresh (a new device at the same path).
      Pty next;
      ASSERT_EQ(port.Open(next.slave, ""), 0);
      EXPECT_FALSE(port.Gone());
    }
  }
}
