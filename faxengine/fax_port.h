// The fax channel's way to its modem: a port interface with the calls the engine
// makes (read, write, wait, purge, line settings, flow control) and the clock the
// engine's waits and time-outs run on.
//
// Two ports stand behind it:
//   SerialFaxPort  the serial port of Modem1 (termios device or pty), real time on
//                  the monotonic clock; waits pump the writer.
//   an in-process line (tests/tools/in_process_fax_port.h): spandsp's Class 1 modem
//                  emulator driven without a thread; its clock is the line's own
//                  sample clock, and every wait of the engine steps the line.
//
// The engine asks the channel for its port (Modem1Port(), faxengine/modem_port.h);
// a test or a benchmark installs another port there with SetModem1Port().
//
// Flow control: SetLine's xonOutFlow is IXON (our output stops on XOFF from the
// modem and the port takes 0x11/0x13 out of the input). The engine turns it on only
// for its transmit data phases: frames and page data the modem hands us carry 0x11
// and 0x13 as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace tarvix {

class FaxPort {
 public:
  static constexpr size_t kSlotSize = 4608;

  virtual ~FaxPort() = default;

  // Opens the device (a port without a device ignores the path). 0 or an errno.
  virtual int Open(const std::string& path, const std::string& lockDir) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // A number the open-failure and port messages print (the file descriptor).
  virtual int Handle() const = 0;
  virtual int LastError() const = 0;

  // Line settings and modem lines; 0 or the errno the device gave (logged, ignored).
  virtual int SetLine(const SerialLine& line) = 0;
  virtual int SetDtr(bool on) = 0;
  virtual int SetRts(bool on) = 0;
  virtual int SetBreak(bool on) = 0;
  virtual int SetXon(bool on) = 0;  // resumes (true) or suspends our output

  virtual int PurgeInput() = 0;
  virtual int PurgeOutput() = 0;  // pending writer slots included
  virtual int InputWaiting() const = 0;
  virtual int OutputWaiting() const = 0;

  // Reads what is there without waiting: bytes, 0 when none, -1 on error.
  virtual long Read(uint8_t* buf, size_t n) = 0;
  // Waits up to ms for input (on the port's clock); true when bytes can be read.
  virtual bool WaitReadable(int ms) = 0;
  // True when the device behind the open port has gone (hung up, or failing reads as a
  // vanished device does). A port without a device never goes.
  virtual bool Gone() const { return false; }
  // A long wait for input that also ends when wakeFd (an eventfd, -1 none) becomes
  // readable or the port is cancelled. A port that cannot block on both (or has bytes
  // still to write) waits at most stepMs, as WaitReadable does.
  virtual bool WaitReadableOrWoken(int ms, int stepMs, int wakeFd) {
    (void)wakeFd;
    return WaitReadable(ms < stepMs ? ms : stepMs);
  }

  // The two-slot writer (see SerialPort): StartWrite copies up to kSlotSize bytes and
  // sends what the device takes; the rest goes out on later PumpWrites, in order.
  virtual int StartWrite(int slot, const uint8_t* data, size_t n) = 0;
  virtual void PumpWrites() = 0;
  virtual bool SlotPending(int slot) const = 0;
  virtual bool FlushWrites(int ms) = 0;

  // The clock seam: milliseconds on the port's monotonic clock, and a wait of ms on
  // it (the writer keeps pumping; ends at once when cancelled).
  virtual double NowMs() const = 0;
  virtual void Sleep(unsigned ms) = 0;
  // A wait of ms on the port's clock that leaves pending bytes where they are (the
  // caller pumps after it); ends at once when cancelled.
  virtual void Rest(unsigned ms) { Sleep(ms); }
  // True when the clock is stepped by the engine's own waits (no real time passes).
  virtual bool SteppedClock() const { return false; }

  // Called with one line when the device refuses a request.
  virtual void SetLogFn(SerialLogFn fn) { (void)fn; }
  // The cancel switch that ends the port's waits (not owned).
  virtual void SetCancel(const IoCancel* cancel) { (void)cancel; }
};

// The serial port of Modem1 behind the interface.
class SerialFaxPort final : public FaxPort {
 public:
  int Open(const std::string& path, const std::string& lockDir) override { return port_.Open(path, lockDir); }
  void Close() override { port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  int Handle() const override { return port_.Fd(); }
  int LastError() const override { return port_.LastError(); }
  int SetLine(const SerialLine& line) override { return port_.SetLine(line); }
  int SetDtr(bool on) override { return port_.SetDtr(on); }
  int SetRts(bool on) override { return port_.SetRts(on); }
  int SetBreak(bool on) override { return port_.SetBreak(on); }
  int SetXon(bool on) override { return port_.SetXon(on); }
  int PurgeInput() override { return port_.PurgeInput(); }
  int PurgeOutput() override { return port_.PurgeOutput(); }
  int InputWaiting() const override { return port_.InputWaiting(); }
  int OutputWaiting() const override { return port_.OutputWaiting(); }
  long Read(uint8_t* buf, size_t n) override { return port_.Read(buf, n); }
  bool WaitReadable(int ms) override;
  bool Gone() const override { return port_.Gone(); }
  bool WaitReadableOrWoken(int ms, int stepMs, int wakeFd) override;
  int StartWrite(int slot, const uint8_t* data, size_t n) override { return port_.StartWrite(slot, data, n); }
  void PumpWrites() override { port_.PumpWrites(); }
  bool SlotPending(int slot) const override { return port_.SlotPending(slot); }
  bool FlushWrites(int ms) override { return port_.FlushWrites(ms); }
  double NowMs() const override;
  void Sleep(unsigned ms) override;
  void Rest(unsigned ms) override { PollFd(-1, 0, static_cast<int>(ms), cancel_); }
  void SetLogFn(SerialLogFn fn) override { port_.SetLogFn(fn); }
  void SetCancel(const IoCancel* cancel) override {
    cancel_ = cancel;
    port_.SetCancel(cancel);
  }

  SerialPort& Device() { return port_; }

 private:
  SerialPort port_;
  const IoCancel* cancel_ = nullptr;
};

}  // namespace tarvix
