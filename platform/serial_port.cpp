/*
 * Opens a terminal device for one user at a time and drives it without blocking. Open takes a UUCP
 * lock file, TIOCEXCL and an exclusive flock, and saves the line settings; Close restores them and
 * releases the locks. Every other call returns EBADF or -1 until Open succeeds. Writes go through
 * two slots stamped with rising sequence numbers, and PumpWrites drains the oldest first so bytes
 * leave in start order. Refused logs each kind of device refusal once per open, using bit flags in
 * refusedLogged_.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/file_io.h"

namespace tarvix {

namespace {

// Any speed not listed falls back to B9600, so 14400 runs the line at 9600 baud.
speed_t SpeedCode(unsigned baud) {
  switch (baud) {
    case 300:
      return B300;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B9600;
  }
}

// LCK..<name> where name is the device path below /dev with '/' made '_'
// (/dev/ttyS0 -> LCK..ttyS0, /dev/pts/3 -> LCK..pts_3).
std::string LockName(const std::string& path) {
  std::string rel = path;
  // Only a leading /dev/ is stripped. Other paths keep their folders, so /tmp/x becomes
  // LCK..tmp_x.
  if (rel.rfind("/dev/", 0) == 0) rel = rel.substr(5);
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  for (char& c : rel)
    if (c == '/') c = '_';
  return "LCK.." + rel;
}

// strtol skips the leading spaces of the %10ld format. The call is false only for a missing or
// empty file; text that is not a number gives pid 0.
bool ReadLockPid(const std::string& file, long* pid) {
  OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buf[64] = {};
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  fd.reset();
  if (n <= 0) return false;
  *pid = std::strtol(buf, nullptr, 10);
  return true;
}

}  // namespace

// With nothing configured, port 1 maps to /dev/ttyS0, and port 0 gives an empty path, which Open
// rejects with ENOENT.
std::string SerialDevicePath(unsigned number, const std::string& configured) {
  if (!configured.empty()) return configured;
  if (number == 0) return std::string();
  return "/dev/ttyS" + std::to_string(number - 1);
}

SerialPort::~SerialPort() {
  Close();
}

// Kinds are bit flags: 1 TIOCEXCL, 2 DTR, 4 RTS, 8 break, 16 XON/XOFF, 32 input purge, 64 output
// purge.
void SerialPort::Refused(unsigned kind, const char* what, int err) const {
  if (!log_ || (refusedLogged_ & kind)) return;
  refusedLogged_ |= kind;
  char line[160];
  std::snprintf(line, sizeof line, "%s refused by %s: %s", what, path_.c_str(), std::strerror(err));
  log_(line);
}

// Returns false only when a live process holds the lock; every other failure lets the port open
// without a lock file.
bool SerialPort::TakeLockFile(const std::string& lockDir, int* err) {
  lockFile_.clear();
  if (lockDir.empty() || ::access(lockDir.c_str(), W_OK) != 0) return true;  // no lock folder for us
  std::string name = lockDir + "/" + LockName(path_);
  char tmpl[512];
  // A temporary file named by pid and the mkstemp suffix gets the full text first. It is then
  // hard-linked to the lock name, so the lock never appears half written, and link fails with
  // EEXIST when a lock is already there.
  std::snprintf(tmpl, sizeof tmpl, "%s/LTMP.%ld.XXXXXX", lockDir.c_str(), static_cast<long>(::getpid()));
  OwnedFd tfd(::mkstemp(tmpl));
  if (!tfd) return true;  // a folder we cannot create in is no lock folder
  char text[16];
  // Writes the pid right-aligned in ten characters plus a newline, so pid 4321 becomes six spaces,
  // 4321 and a newline: 11 bytes.
  int len = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
  bool wrote = WriteAll(tfd.get(), text, static_cast<size_t>(len)).ok();
  ::fchmod(tfd.get(), 0644);
  tfd.reset();
  if (!wrote) {
    ::unlink(tmpl);
    return true;
  }
  // The first link may meet a stale lock, which is then removed; the second attempt takes its
  // place. If that fails too, the port opens without a lock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(tmpl, name.c_str()) == 0) {
      ::unlink(tmpl);
      lockFile_ = name;
      return true;
    }
    if (errno != EEXIST) break;
    long pid = 0;
    // kill with signal 0 succeeding, or failing with EPERM, means the process exists. A lock
    // naming our own pid counts as stale.
    if (ReadLockPid(name, &pid) && pid > 0 && pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM)) {
      ::unlink(tmpl);
      *err = EBUSY;  // a live process holds the port
      return false;
    }
    ::unlink(name.c_str());  // stale lock of a process that is gone
  }
  ::unlink(tmpl);
  return true;
}

void SerialPort::DropLockFile() {
  if (!lockFile_.empty()) {
    long pid = 0;
    // Removes the file only while it still names this process, so a lock another process has since
    // taken stays.
    if (ReadLockPid(lockFile_, &pid) && pid == ::getpid()) ::unlink(lockFile_.c_str());
    lockFile_.clear();
  }
}

// Steps run in this order: lock file, open, tcgetattr, flock. Each failure removes the lock file
// taken before it.
int SerialPort::Open(const std::string& path, const std::string& lockDir) {
  Close();
  path_ = path;
  if (path.empty()) return ENOENT;
  int err = 0;
  if (!TakeLockFile(lockDir, &err)) return err;
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    err = errno;
    DropLockFile();
    return err;
  }
  termios t{};
  if (::tcgetattr(fd.get(), &t) != 0) {
    // tcgetattr fails with EINVAL on some non-terminals; this is reported as ENOTTY.
    err = errno == EINVAL ? ENOTTY : errno;
    fd.reset();
    DropLockFile();
    return err;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another open of the device holds the flock, so it is reported as EBUSY.
    err = (errno == EWOULDBLOCK) ? EBUSY : errno;
    fd.reset();
    DropLockFile();
    return err;
  }
  fd_ = std::move(fd);
  refusedLogged_ = 0;
  readGone_ = false;
  // A refused TIOCEXCL is logged, not fatal.
  if (::ioctl(fd_.get(), TIOCEXCL) != 0) Refused(1, "TIOCEXCL", errno);
  saved_ = t;
  haveSaved_ = true;
  // A pseudo-terminal (Unix 98 slaves have majors 136 to 143) has no transmit queue: what
  // was written has left, as its output count of 0 says.
  struct stat st {};
  pty_ = ::fstat(fd_.get(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
  ResetSlots();
  return 0;
}

void SerialPort::Close() {
  if (fd_.valid()) {
    // Settings are restored while the descriptor is still open. ResetSlots then discards any write
    // still pending.
    if (haveSaved_) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
    ::ioctl(fd_.get(), TIOCNXCL);
    ::flock(fd_.get(), LOCK_UN);
    fd_.reset();
  }
  haveSaved_ = false;
  DropLockFile();
  ResetSlots();
}

int SerialPort::SetLine(const SerialLine& line) {
  if (!fd_) return EBADF;
  termios t{};
  if (::tcgetattr(fd_.get(), &t) != 0) return lastError_ = errno;
  ::cfmakeraw(&t);
  // CLOCAL ignores the modem status lines. HUPCL is cleared, so closing does not drop DTR.
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (line.ctsOutFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line.xonOutFlow) t.c_iflag |= IXON;
  if (line.xonInFlow) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  // VMIN and VTIME of 0 make read return at once, with 0 bytes when none wait.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, SpeedCode(line.baud));
  ::cfsetospeed(&t, SpeedCode(line.baud));
  if (::tcsetattr(fd_.get(), TCSANOW, &t) != 0) return lastError_ = errno;
  return 0;
}

int SerialPort::SetDtr(bool on) {
  if (!fd_) return EBADF;
  int bits = TIOCM_DTR;
  if (::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
    int e = errno;
    Refused(2, on ? "set DTR" : "clear DTR", e);
    return e;
  }
  return 0;
}

int SerialPort::SetRts(bool on) {
  if (!fd_) return EBADF;
  int bits = TIOCM_RTS;
  if (::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
    int e = errno;
    Refused(4, on ? "set RTS" : "clear RTS", e);
    return e;
  }
  return 0;
}

int SerialPort::SetBreak(bool on) {
  if (!fd_) return EBADF;
  if (::ioctl(fd_.get(), on ? TIOCSBRK : TIOCCBRK) != 0) {
    int e = errno;
    Refused(8, on ? "set break" : "clear break", e);
    return e;
  }
  return 0;
}

int SerialPort::SetXon(bool on) {
  if (!fd_) return EBADF;
  if (::tcflow(fd_.get(), on ? TCOON : TCOOFF) != 0) {
    int e = errno;
    Refused(16, on ? "XON" : "XOFF", e);
    return e;
  }
  return 0;
}

int SerialPort::PurgeInput() {
  if (!fd_) return EBADF;
  if (::tcflush(fd_.get(), TCIFLUSH) != 0) {
    int e = errno;
    Refused(32, "input purge", e);
    return e;
  }
  return 0;
}

int SerialPort::PurgeOutput() {
  if (!fd_) return EBADF;
  // The writer's pending slot bytes are dropped on a pty as well.
  ResetSlots();
  // The bytes a pty holds have been sent already (the peer has them to read): a purge takes
  // back only what a UART would still hold, which on a pty is nothing.
  if (pty_) return 0;
  if (::tcflush(fd_.get(), TCOFLUSH) != 0) {
    int e = errno;
    Refused(64, "output purge", e);
    return e;
  }
  return 0;
}

int SerialPort::InputWaiting() const {
  if (!fd_) return -1;
  int n = 0;
  if (::ioctl(fd_.get(), FIONREAD, &n) != 0) return -1;
  return n;
}

int SerialPort::OutputWaiting() const {
  if (!fd_) return -1;
  int n = 0;
  if (::ioctl(fd_.get(), TIOCOUTQ, &n) != 0) return -1;
  return n;
}

long SerialPort::Read(uint8_t* buf, size_t n) {
  if (!fd_) {
    lastError_ = EBADF;
    return -1;
  }
  if (n == 0) return 0;
  ssize_t r = ::read(fd_.get(), buf, n);
  if (r > 0) readGone_ = false;
  if (r >= 0) return static_cast<long>(r);
  // EAGAIN and EINTR count as no data. A read that delivers bytes clears readGone_ again.
  if (errno == EAGAIN || errno == EINTR) return 0;
  lastError_ = errno;
  readGone_ = errno == EIO || errno == ENODEV || errno == ENXIO;
  return -1;
}

bool SerialPort::WaitReadable(int ms) const {
  if (!fd_) return false;
  short revents = 0;
  return PollFd(fd_.get(), POLLIN, ms, cancel_, &revents) == PollOutcome::kReady && (revents & POLLIN);
}

bool SerialPort::Gone() const {
  if (!fd_) return false;
  if (readGone_) return true;
  pollfd p{fd_.get(), POLLIN, 0};
  // A failed zero-timeout poll does not count as a hang-up.
  if (::poll(&p, 1, 0) < 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
  // A hung-up line may still hold what arrived before the hang-up.
  return (p.revents & POLLIN) == 0 || InputWaiting() <= 0;
}

void SerialPort::ResetSlots() {
  for (Slot& s : slots_) {
    s.requested = 0;
    s.transferred = 0;
    s.seq = 0;
    s.error = 0;
  }
}

bool SerialPort::SlotPending(int slot) const {
  // The slot index is masked with 1, so slot 3 means slot 1. A seq of 0 marks an idle slot.
  const Slot& s = slots_[slot & 1];
  return s.seq != 0 && s.transferred < s.requested;
}

// Writes what the driver takes now. 0 (done or still pending) or errno.
int SerialPort::PumpSlot(Slot& s) {
  while (s.transferred < s.requested) {
    ssize_t w = ::write(fd_.get(), s.buf + s.transferred, s.requested - s.transferred);
    if (w > 0) {
      s.transferred += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // A full driver leaves seq set, so the slot stays pending for the next pump.
    if (w == 0 || errno == EAGAIN) return 0;
    // A write error sets the slot's error and clears seq, which drops the slot.
    s.error = errno;
    s.seq = 0;
    lastError_ = errno;
    return s.error;
  }
  s.seq = 0;
  return 0;
}

void SerialPort::PumpWrites() {
  if (!fd_) return;
  for (;;) {
    Slot* oldest = nullptr;
    for (Slot& s : slots_)
      if (s.seq != 0 && (!oldest || s.seq < oldest->seq)) oldest = &s;
    if (!oldest) return;
    if (PumpSlot(*oldest) != 0) continue;  // failed slot dropped; go on with the next
    if (oldest->seq != 0) return;          // driver full: keep the order
  }
}

// Suppose slot 0 still holds bytes the driver refused. A write started on slot 1 then gets a
// higher seq and waits behind it, and the call returns 0 with slot 1 pending. Data beyond
// kSlotSize is cut off without notice.
int SerialPort::StartWrite(int slot, const uint8_t* data, size_t n) {
  if (!fd_) return lastError_ = EBADF;
  Slot& s = slots_[slot & 1];
  if (SlotPending(slot)) return EBUSY;  // never overwrite bytes still on their way
  if (n > kSlotSize) n = kSlotSize;
  std::memcpy(s.buf, data, n);
  s.requested = n;
  s.transferred = 0;
  s.error = 0;
  // nextSeq_ starts at 1, so 0 stays free as the idle marker. An empty write leaves the slot idle.
  s.seq = n ? nextSeq_++ : 0;
  PumpWrites();
  return s.error;
}

bool SerialPort::FlushWrites(int ms) {
  // With ms of 0 or less, the loop pumps once and returns.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    PumpWrites();
    if (!SlotPending(0) && !SlotPending(1)) return true;
    if (CancelRequested()) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // Waits in steps of at most 20 ms, so the cancel switch and the deadline are checked often.
    // Any result except cancellation loops back to pump.
    if (PollFd(fd_.get(), POLLOUT, left < 20 ? left : 20, cancel_) == PollOutcome::kCancelled) return false;
  }
}

}  // namespace tarvix
