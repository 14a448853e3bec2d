// A fixed Class 1 send and receive, written straight from the T.31/T.30 sequences, used to prove
// the virtual fax line end to end.
//   sendFaxClass1: dial, read the far machine's CSI/DIS, send TSI and DCS, train (TCF), send one
//     page of T.4 data that spandsp's encoder makes from a TIFF file, end with EOP, read MCF, send
//     DCN, hang up. V.29 at 9600 bit/s, standard resolution, no error correction.
//   receiveFaxClass1: wait for RING, answer, send CSI and DIS (V.27ter/V.29, 1-D only), read TSI
//     and DCS, check training, send CFR, take one page into a TIFF file through spandsp's T.4
//     decoder, read EOP, send MCF, read DCN, hang up.
//
// They are probes of the line, not a fax engine: no retries, no rate fall-back, one page.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tools/pty_util.h"
#include "tools/virtual_fax_line.h"

namespace tarvix::testtools {

// The DTE's side of a modem link: bytes out, and waiting for bytes in.
class DteLink {
 public:
  virtual ~DteLink() = default;
  virtual bool send(std::string_view bytes) = 0;
  // Collects input until it contains `needle`; *got receives everything up to and including it.
  virtual bool expect(std::string_view needle, int timeoutMs, std::string* got) = 0;
  // Turns the port's XON/XOFF output flow control on for a transmit data phase and off again
  // (left on while frames are received, a 0x13 inside a frame would stop the port).
  virtual void setXonXoff(bool on) {}
};

class PtyDteLink : public DteLink {
 public:
  explicit PtyDteLink(HandPort& port) : port_(port) {}
  bool send(std::string_view bytes) override { return port_.send(bytes); }
  bool expect(std::string_view needle, int timeoutMs, std::string* got) override {
    return port_.expect(needle, std::chrono::milliseconds(timeoutMs), got);
  }
  void setXonXoff(bool on) override { setTtyXonXoff(port_.fd(), on); }

 private:
  HandPort& port_;
};

class InProcessDteLink : public DteLink {
 public:
  explicit InProcessDteLink(InProcessFaxLine& line) : line_(line) {}
  bool send(std::string_view bytes) override;
  bool expect(std::string_view needle, int timeoutMs, std::string* got) override;

 private:
  InProcessFaxLine& line_;
  std::string backlog_;
};

struct Class1SendResult {
  bool ok = false;
  std::string failedStep;  // the step that failed, with what was received
  std::string remoteCsi;   // the far machine's id, in natural order
  int pageBytes = 0;       // T.4 bytes sent (before DLE stuffing)
};

Class1SendResult sendFaxClass1(DteLink& link, const std::string& number, const std::string& tiffPath,
                               const std::string& ourId);

struct Class1ReceiveResult {
  bool ok = false;
  std::string failedStep;
  std::string remoteTsi;  // the caller's id, in natural order
  int rate = 0;           // the modulation number the caller chose (AT+FRM=<rate>)
  int pageBytes = 0;      // T.4 bytes received (after DLE unstuffing)
};

Class1ReceiveResult receiveFaxClass1(DteLink& link, const std::string& tiffOut, const std::string& ourId);

}  // namespace tarvix::testtools
