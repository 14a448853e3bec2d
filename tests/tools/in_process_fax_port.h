// The engine's port (faxengine/fax_port.h) over the in-process fax line: spandsp's
// Class 1 modem emulator without a pty or a thread. The port's clock is the line's
// sample clock: every wait of the engine (a read that waits, a pause) steps the line
// in 20 ms blocks, so a whole call runs as fast as the machine computes it and the
// same way every time.
//
//   InProcessFaxLine line(options);
//   InProcessFaxPort port(line);
//   SetModem1Port(&port);          // the engine now talks to the line
//   ... InitModem1(), sessions ...
//   SetModem1Port(nullptr);
//
// Like a tty, the port takes XON/XOFF (0x11/0x13) out of its input while IXON
// (SerialLine::xonOutFlow) is on; with it off they reach the reader as data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "faxengine/fax_port.h"
#include "tools/virtual_fax_line.h"

namespace tarvix::testtools {

class InProcessFaxPort final : public tarvix::FaxPort {
 public:
  explicit InProcessFaxPort(InProcessFaxLine& line, int station = 0) : line_(line), station_(station) {}

  int Open(const std::string& path, const std::string& lockDir) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int Handle() const override { return open_ ? 1000 + station_ : -1; }
  int LastError() const override { return 0; }
  int SetLine(const SerialLine& line) override;
  int SetDtr(bool) override { return 0; }
  int SetRts(bool) override { return 0; }
  int SetBreak(bool) override { return 0; }
  int SetXon(bool on) override;
  int PurgeInput() override;
  int PurgeOutput() override { return 0; }  // bytes already handed to the line cannot be called back
  int InputWaiting() const override;
  int OutputWaiting() const override;
  long Read(uint8_t* buf, size_t n) override;
  bool WaitReadable(int ms) override;
  int StartWrite(int slot, const uint8_t* data, size_t n) override;
  void PumpWrites() override {}
  bool SlotPending(int) const override { return false; }
  bool FlushWrites(int) override { return true; }
  double NowMs() const override { return line_.nowMs() + owedMs_; }
  void Sleep(unsigned ms) override;
  bool SteppedClock() const override { return true; }
  void SetCancel(const IoCancel* cancel) override { cancel_ = cancel; }

  // Changes the bytes of each write before the line gets them (a faulty DTE side).
  void SetWriteFilter(std::function<void(std::string&)> filter) { filter_ = std::move(filter); }

  // The line settings last set (tests check the flow control of each phase).
  const SerialLine& Line() const { return lineSettings_; }
  // XON/XOFF bytes the port took out of its input while IXON was on.
  int FlowBytesTaken() const { return flowTaken_; }
  uint64_t BytesWritten() const { return written_; }
  // Thread CPU time spent inside the line (the emulated modems and the far fax), in
  // ms: what a benchmark subtracts to get the engine's own cost.
  double LineCpuMs() const { return lineCpuMs_; }
  // Each AT command written, with whether IXON was on at that moment.
  struct CommandFlow {
    std::string command;
    bool ixon;
  };
  const std::vector<CommandFlow>& CommandFlows() const { return flows_; }

 private:
  void Pull() const;
  void Step();

  InProcessFaxLine& line_;
  int station_;
  bool open_ = false;
  SerialLine lineSettings_;
  mutable std::string rx_;
  mutable size_t rxPos_ = 0;
  mutable bool held_ = false;  // an XOFF came while IXON was on
  mutable int flowTaken_ = 0;
  double owedMs_ = 0;  // pause time not yet stepped (less than a block)
  uint64_t written_ = 0;
  mutable double lineCpuMs_ = 0;
  const IoCancel* cancel_ = nullptr;
  std::function<void(std::string&)> filter_;
  std::vector<CommandFlow> flows_;
};

}  // namespace tarvix::testtools
