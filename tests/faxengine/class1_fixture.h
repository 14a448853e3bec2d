// A fax call of the engine over the in-process line: the modem is spandsp's Class 1
// emulator, the far end spandsp's fax terminal, and the engine's clock is the line's.
// The test plays the engine thread's part around the session (dial or answer, hang-up).
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/class1.h"
#include "faxengine/engine_state.h"
#include "faxengine/fax_session.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "faximage/dcx.h"
#include "shell/settings.h"
#include "tools/fax_tiff.h"
#include "tools/in_process_fax_port.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;

namespace class1test {

using namespace tarvix;

using tarvix::testtools::FaxBitmap;
using tarvix::testtools::InProcessFaxLine;
using tarvix::testtools::InProcessFaxPort;
using tarvix::testtools::VirtualFaxLineOptions;

inline constexpr int kWidth = 1728;

// The pixel of test page `page` (a pattern of its own per page: checkerboard blocks
// shifted by the page, a diagonal, a black frame line every 100 lines).
inline bool PagePixel(int page, int x, int y) {
  if (y % 100 == 7) return true;
  if (((x + 3 * y) % 211) == page) return true;
  return (((x / 48) + (y / 24) + page) % 5) == 0;
}

// Rows of a page in PCX sense (216 bytes a line, 1 = white).
inline std::vector<uint8_t> PageRows(int page, int lines) {
  std::vector<uint8_t> rows(static_cast<size_t>(lines) * 216, 0xFF);
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (PagePixel(page, x, y)) rows[static_cast<size_t>(y) * 216 + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  return rows;
}

// A DCX of `pages` pages of `lines` lines each; page i carries pattern firstPattern + i.
inline bool WriteTestDcx(const std::string& path, int pages, int lines, int firstPattern = 0) {
  faximage::DcxWriter w;
  if (!w.CreateDcxFile(path)) return false;
  for (int p = 0; p < pages; ++p) {
    std::vector<uint8_t> rows = PageRows(firstPattern + p, lines);
    if (!w.AppendPage(rows, 216, static_cast<uint32_t>(lines))) return false;
  }
  return w.Close();
}

// Pixels of a received bitmap that differ from page pattern `page` whose lines were
// sent from line `first` on every `step` lines (normal resolution takes every second
// line of a fine page). Rows beyond either count as all different.
inline long CountPixelErrors(const FaxBitmap& got, int page, int sourceLines, int first, int step) {
  if (got.width != kWidth) return -1;
  const int expectRows = (sourceLines - first + step - 1) / step;
  long bad = 0;
  const int rows = got.rows < expectRows ? got.rows : expectRows;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (got.black(x, y) != PagePixel(page, x, first + y * step)) ++bad;
  bad += static_cast<long>(std::abs(got.rows - expectRows)) * kWidth;
  return bad;
}

inline void SetOurId(const char* id) {
  auto texts = std::make_shared<TextSettings>(*g_Settings.Texts());
  std::snprintf(texts->Modem1OurTSI_CSI, sizeof texts->Modem1OurTSI_CSI, "%s", id);
  g_Settings.SetTexts(texts);
}

// A line, a port on it installed as Modem1's, and the modem initialised.
class EngineLine {
 public:
  explicit EngineLine(const VirtualFaxLineOptions& options) : line_(options), port_(line_) {
    SetModem1Port(&port_);
  }
  ~EngineLine() {
    ResetAndCloseModem1(1);
    SetModem1Port(nullptr);
  }
  InProcessFaxLine& line() { return line_; }
  InProcessFaxPort& port() { return port_; }

 private:
  InProcessFaxLine line_;
  InProcessFaxPort port_;
};

// The engine thread's part of a send: dial, session, hang-up.
struct CallResult {
  uint16_t error = 0xFFFF;
  bool connected = false;
  tarvix::FaxSession session;
};

inline CallResult SendCall(tarvix::FaxPort& port, const FaxEvent& job, const char* number = "0100") {
  CallResult r;
  r.session = tarvix::NewSendSession(port, job);
  tarvix::SessionBinding bind(r.session);
  std::string dial = std::string("ATDT") + number + "\r";
  SendModemCommand(dial.c_str(), 0);
  r.connected = ReadModemResponse(20, 90) == kResConnect;
  if (r.connected) r.error = tarvix::RunClass1SendSession(r.session);
  HangUpModem1(1);
  return r;
}

// The engine thread's part of a receive: wait for the RING, answer, session, hang-up.
inline CallResult ReceiveCall(tarvix::FaxPort& port) {
  CallResult r;
  for (int i = 0; i < 20; ++i) {
    uint8_t got = ReadModemResponse(20, 1);
    if (got == kResRing) break;
  }
  SendModemCommand("ATA\r", 0);
  uint8_t answered = ReadModemResponse(20, 20);
  r.session = tarvix::NewReceiveSession(port, answered);
  tarvix::SessionBinding bind(r.session);
  r.connected = answered == kResConnect;
  if (r.connected) r.error = tarvix::RunClass1ReceiveSession(r.session);
  HangUpModem1(1);
  return r;
}

inline FaxEvent SendJob(const std::string& faxFile, bool fine) {
  FaxEvent job = NewFaxEvent();
  job.EventType = kEventTypeSend;
  job.Flags = kEventByModem;
  job.TransferMode = fine ? 0 : 1;
  job.State = kStateInProgress;
  std::snprintf(job.DestinationFile, sizeof job.DestinationFile, "%s", faxFile.c_str());
  std::snprintf(job.FaxNumber, sizeof job.FaxNumber, "0100");
  return job;
}

// A send with what goes to the modem captured into a file: how long it took and how many
// bytes reached the modem (the coded pages with the commands).
struct CapturedSend {
  double seconds = 0;
  off_t bytes = 0;
};
template <class Send>
CapturedSend WithSendCapture(const std::string& capture, Send send) {
  g_CaptureSendFd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const auto start = std::chrono::steady_clock::now();
  send();
  CapturedSend result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(g_CaptureSendFd);
  g_CaptureSendFd = -1;
  struct stat st {};
  if (::stat(capture.c_str(), &st) == 0) result.bytes = st.st_size;
  return result;
}

}  // namespace class1test
