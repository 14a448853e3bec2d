// A serial port on a termios device: exclusive open with locks, line settings,
// modem lines, purges, queue counts, a non-blocking reader and an in-order
// two-slot writer whose pending bytes are pushed out by PumpWrites().
//
// A cancel switch (platform/io_cancel.h) given with SetCancel ends the port's waits
// (WaitReadable, FlushWrites) at once while it is on.
//
// Pseudo-terminals are valid ports. Requests a device refuses (modem lines,
// break, queue counts on a pty) return their errno; the caller logs and goes on.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io_cancel.h"
#include "platform/owned_fd.h"

namespace tarvix {

// Line settings of one phase of a call.
struct SerialLine {
  unsigned baud = 9600;     // 2400, 9600, 19200, 38400 ...
  bool ctsOutFlow = false;  // hardware flow control (RTS/CTS)
  bool xonOutFlow = false;  // output stops on XOFF from the far end
  bool xonInFlow = false;   // we send XOFF/XON when our input fills
};

// Called with one line of text whenever the device refuses a request.
using SerialLogFn = void (*)(const char* text);

class SerialPort {
 public:
  static constexpr size_t kSlotSize = 4608;

  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens path read/write, no controlling tty, non-blocking; takes the UUCP lock
  // file in lockDir (skipped when that folder is not writable or lockDir is
  // empty), TIOCEXCL and an exclusive flock. The device must be a terminal.
  // Returns 0, or the errno of the step that failed (EBUSY when another program
  // holds the port, ENOTTY when the path is not a terminal).
  int Open(const std::string& path, const std::string& lockDir = "/var/lock");
  // Restores the line settings found at open, releases the locks, closes.
  void Close();
  bool IsOpen() const { return fd_.valid(); }
  // Bytes of started writes that the driver has not taken yet.
  size_t BytesPending() const {
    size_t n = 0;
    for (const Slot& s : slots_)
      if (s.seq != 0 && s.transferred < s.requested) n += s.requested - s.transferred;
    return n;
  }
  int Fd() const { return fd_.get(); }
  const std::string& Path() const { return path_; }
  const std::string& LockFile() const { return lockFile_; }

  // Raw 8N1 line with the given speed and flow control. 0 or errno.
  int SetLine(const SerialLine& line);
  // Modem lines and flow escapes; 0 or the errno the device gave.
  int SetDtr(bool on);
  int SetRts(bool on);
  int SetBreak(bool on);
  // Resumes (true) or suspends (false) our output as if XON/XOFF had arrived.
  int SetXon(bool on);

  // Throws away received bytes not yet read. 0 or errno.
  int PurgeInput();
  // Throws away bytes queued for sending, including the writer's pending slots.
  int PurgeOutput();

  // Bytes waiting to be read / still queued in the driver; -1 when refused.
  int InputWaiting() const;
  int OutputWaiting() const;

  // Reads what is there without waiting: bytes read, 0 when none, -1 on error
  // (errno kept in LastError()).
  long Read(uint8_t* buf, size_t n);
  // Waits up to ms for input; true when bytes can be read. False at once while the
  // cancel switch is on.
  bool WaitReadable(int ms) const;
  // True when the device behind the open port has gone: the line hung up (a pty whose
  // other side closed, a USB device unplugged or re-enumerated after a suspend) or the
  // last read failed as a vanished device fails (EIO, ENODEV, ENXIO). Data still waiting
  // is not a hang-up until it has been read.
  bool Gone() const;

  // The switch that ends this port's waits (null: none). The port does not own it.
  void SetCancel(const IoCancel* cancel) { cancel_ = cancel; }
  bool CancelRequested() const { return cancel_ != nullptr && cancel_->Cancelled(); }

  // The writer: StartWrite copies data (at most kSlotSize) into a slot and
  // writes what the driver takes at once; the rest stays pending and goes out,
  // strictly in the order the slots were started, on later PumpWrites() calls.
  // Returns 0, or the errno of a failed write (the slot then holds it).
  int StartWrite(int slot, const uint8_t* data, size_t n);
  // Pushes pending slot bytes out as far as the driver takes them now.
  void PumpWrites();
  bool SlotPending(int slot) const;
  size_t SlotRequested(int slot) const { return slots_[slot & 1].requested; }
  size_t SlotTransferred(int slot) const { return slots_[slot & 1].transferred; }
  int SlotError(int slot) const { return slots_[slot & 1].error; }
  void ResetSlots();
  // Waits up to ms, pumping, until no slot is pending. True when all went out; false at
  // the deadline or once the cancel switch is on.
  bool FlushWrites(int ms);

  int LastError() const { return lastError_; }
  void SetLogFn(SerialLogFn fn) { log_ = fn; }

 private:
  struct Slot {
    uint8_t buf[kSlotSize];
    size_t requested = 0;
    size_t transferred = 0;
    uint64_t seq = 0;  // 0 when idle
    int error = 0;
  };
  void Refused(unsigned kind, const char* what, int err) const;
  bool TakeLockFile(const std::string& lockDir, int* err);
  void DropLockFile();
  int PumpSlot(Slot& s);

  OwnedFd fd_;
  std::string path_;
  std::string lockFile_;
  bool haveSaved_ = false;
  bool pty_ = false;  // the device is a pseudo-terminal slave
  termios saved_{};
  Slot slots_[2];
  uint64_t nextSeq_ = 1;
  int lastError_ = 0;
  bool readGone_ = false;  // the last failed read failed as a vanished device does
  SerialLogFn log_ = nullptr;
  const IoCancel* cancel_ = nullptr;
  mutable unsigned refusedLogged_ = 0;  // one log line per kind of refusal and open
};

// The device path of a port number: the text in ports (COM<n> of the Ports
// section) when given and not empty, else /dev/ttyS<n-1>.
std::string SerialDevicePath(unsigned number, const std::string& configured);

}  // namespace tarvix
