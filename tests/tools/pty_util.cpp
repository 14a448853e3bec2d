/*
 * Wraps the POSIX pty and tty calls that the test tools share. PtyMaster creates a pty and sets
 * its slave to raw mode once, and openRawTty opens a tty raw and non-blocking. The timed read and
 * write helpers loop over non-blocking read or write calls, waiting in poll until a steady-clock
 * deadline runs out. HandPort puts these together: it sends AT text and gathers the replies in a
 * backlog, so bytes that arrive after a matched reply carry over to the next call.
 */
#include "tools/pty_util.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvix::testtools {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0, so 0 always means the deadline has passed; callers test for 0 before using the
// value as a poll time-out.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left < 0) return 0;
  return static_cast<int>(left);
}

bool setRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  // cfmakeraw alone does not clear IXOFF or IXANY, so all three are cleared here; the tty then
  // neither swallows nor sends XON/XOFF bytes on its own.
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cflag |= CLOCAL | CREAD;
  // These take effect only for a reader that later clears O_NONBLOCK; a non-blocking read returns
  // EAGAIN whatever they say.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

PtyMaster::~PtyMaster() {
  close();
}

bool PtyMaster::open(std::string* error) {
  close();
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  // The slave path cannot be opened until grantpt and unlockpt have both succeeded.
  if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
    if (error) *error = std::string("grantpt/unlockpt: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  char name[128];
  if (ptsname_r(fd, name, sizeof name) != 0) {
    if (error) *error = std::string("ptsname_r: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Set the slave's modes once; they stay with the pty while the master is open.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0 || !setRaw(slave)) {
    // errno comes from whichever failed, the open or tcsetattr inside setRaw.
    if (error) *error = std::string("slave setup: ") + std::strerror(errno);
    if (slave >= 0) ::close(slave);
    ::close(fd);
    return false;
  }
  ::close(slave);
  fd_ = fd;
  slavePath_ = name;
  return true;
}

void PtyMaster::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int openRawTty(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!setRaw(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Only IXON changes and every other mode is kept. It governs this side's output, so an XOFF it
// receives holds its writes.
bool setTtyXonXoff(int fd, bool on) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  if (on)
    t.c_iflag |= IXON;
  else
    t.c_iflag &= ~IXON;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Short writes, EAGAIN and EINTR all retry. The deadline is checked only when a write makes no
// progress, so a descriptor that keeps taking bytes finishes even after the time-out.
bool writeAllTimed(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    int left = remainingMs(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, left);
  }
  return true;
}

bool readUntil(int fd, std::string* buffer, std::string_view needle, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // The needle is checked before any read, so a match already in the buffer returns at once
    // without touching fd.
    if (buffer->find(needle) != std::string::npos) return true;
    char chunk[512];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer->append(chunk, static_cast<size_t>(n));
      continue;
    }
    // EOF (n == 0) or a real error ends the wait with false even when time is left.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    int left = remainingMs(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, left < 50 ? left : 50);
  }
}

std::string readFor(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = Clock::now() + timeout;
  auto quietUntil = Clock::now() + quiet;
  for (;;) {
    char chunk[512];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<size_t>(n));
      // Every chunk restarts the quiet window. With quiet 300 ms and timeout 1 s, a silent line
      // returns "" after about 300 ms.
      quietUntil = Clock::now() + quiet;
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return out;
    auto until = std::min(deadline, quietUntil);
    int left = remainingMs(until);
    if (left == 0) return out;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, left);
  }
}

HandPort::~HandPort() {
  close();
}

bool HandPort::open(const std::string& path) {
  close();
  fd_ = openRawTty(path);
  return fd_ >= 0;
}

void HandPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Clearing the backlog means a reopened port starts with no leftover input.
  backlog_.clear();
}

bool HandPort::expect(std::string_view needle, std::chrono::milliseconds timeout, std::string* got) {
  bool found = readUntil(fd_, &backlog_, needle, timeout);
  // On success only the text up to the end of the needle is taken. With backlog "\r\nOK\r\nRING"
  // and needle "OK", got is "\r\nOK" and "\r\nRING" stays. On failure everything collected is
  // taken.
  size_t end = found ? backlog_.find(needle) + needle.size() : backlog_.size();
  if (got) *got = backlog_.substr(0, end);
  backlog_.erase(0, end);
  return found;
}

std::string HandPort::command(std::string_view command, std::chrono::milliseconds timeout) {
  static const char* finals[] = {"\r\nOK\r\n",       "\r\nERROR\r\n",      "\r\nCONNECT\r\n",
                                 "\r\nBUSY\r\n",     "\r\nNO CARRIER\r\n", "\r\nNO DIALTONE\r\n",
                                 "\r\nNO ANSWER\r\n"};
  // Anything still in the backlog, such as an unsolicited RING, is discarded before the command
  // goes out.
  backlog_.clear();
  std::string cmd(command);
  cmd += '\r';
  if (!send(cmd)) return {};
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // The final answer that starts earliest wins, not the first in the list:
    // "\r\nCONNECT\r\n...\r\nOK\r\n" ends at CONNECT. Every final begins with CRLF, so a numeric
    // "0\r" never matches, and the call runs until the time-out.
    size_t best = std::string::npos, bestLen = 0;
    for (const char* f : finals) {
      size_t at = backlog_.find(f);
      if (at != std::string::npos && at < best) {
        best = at;
        bestLen = std::strlen(f);
      }
    }
    if (best != std::string::npos) {
      std::string out = backlog_.substr(0, best + bestLen);
      backlog_.erase(0, best + bestLen);
      return out;
    }
    int left = remainingMs(deadline);
    // A time-out, EOF or error returns everything collected and empties the backlog; only the
    // content shows whether a final answer came.
    if (left == 0) {
      std::string out;
      out.swap(backlog_);
      return out;
    }
    char chunk[512];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      backlog_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      std::string out;
      out.swap(backlog_);
      return out;
    }
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, left < 50 ? left : 50);
  }
}

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Bytes 0x20 to 0x7E pass through unchanged; CR becomes "<0D>", so the output can be longer
    // than the reserved size.
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace tarvix::testtools
