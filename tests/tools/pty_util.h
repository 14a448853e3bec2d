// Pseudo-terminal helpers shared by the virtual fax line, the scripted modem and the tests that drive
// them by hand.
//
// A tool owns the master side of a pty; the program under test (or a test) opens the slave path
// (/dev/pts/N) as it would open a serial device. The slave starts in raw mode (no echo, no line
// editing, no CR/LF translation, no software flow control) so that a test may use it without setup;
// a serial layer sets its own modes anyway.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix::testtools {

// The master side of a fresh pty. Closed by the destructor.
class PtyMaster {
 public:
  PtyMaster() = default;
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // Opens a new pty (master non-blocking) and puts its slave into raw mode. False with a message on
  // failure.
  bool open(std::string* error);
  void close();
  int fd() const { return fd_; }
  const std::string& slavePath() const { return slavePath_; }

 private:
  int fd_ = -1;
  std::string slavePath_;
};

// Opens a tty device (for tests: a pty slave) read-write, non-blocking, without becoming its
// controlling terminal, and sets raw mode. Returns the fd or -1.
int openRawTty(const std::string& path);

// Sets or clears software flow control on the output of an open tty (IXON): with it on, an XOFF
// received from the other side stops what this side writes until an XON.
bool setTtyXonXoff(int fd, bool on);

// Writes all bytes (waiting with poll while the fd is full) within the time-out. False on error or
// time-out.
bool writeAllTimed(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

// Reads from fd, appending to *buffer, until *buffer contains `needle` or the time-out passes.
// True when found.
bool readUntil(int fd, std::string* buffer, std::string_view needle, std::chrono::milliseconds timeout);

// Reads whatever arrives within `quiet` of silence (at most `timeout` in all); returns it.
std::string readFor(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

// A tty opened by hand (raw) for tests that talk AT to a modem themselves.
class HandPort {
 public:
  HandPort() = default;
  ~HandPort();
  HandPort(const HandPort&) = delete;
  HandPort& operator=(const HandPort&) = delete;
  bool open(const std::string& path);
  void close();
  int fd() const { return fd_; }
  bool send(std::string_view bytes) { return writeAllTimed(fd_, bytes, std::chrono::seconds(5)); }
  // Reads until the collected input contains `needle`; returns everything collected (kept also in
  // the port's backlog until taken: the next call starts with what followed the needle).
  bool expect(std::string_view needle, std::chrono::milliseconds timeout, std::string* got = nullptr);
  // Sends `command` + CR and waits for the first of the final answers (OK, ERROR, CONNECT, BUSY,
  // NO CARRIER, NO DIALTONE, NO ANSWER); returns the text received up to and including it.
  std::string command(std::string_view command, std::chrono::milliseconds timeout);
  std::string backlog() const { return backlog_; }

 private:
  int fd_ = -1;
  std::string backlog_;
};

// Renders bytes for logs: printable ASCII as is, everything else as <XX> in hex.
std::string escapeBytes(std::string_view bytes);

}  // namespace tarvix::testtools
