/*
 * Receives the pages of a call from the modem. ReceiveFaxPages hands a ModemReceiveSession to
 * faximage's receiver, which calls back StartPageReceive for each page, pulls the page data
 * through ModemPageData, then runs PostPageExchange, and finally EndReception. ModemPageData first
 * takes the bytes that g_ModemRxBuf still holds after the CONNECT and then reads the port. It
 * stops just after DLE ETX, so the modem's next answer stays in that shared buffer for Read. Every
 * wait ends when Stopped reports an abort, a lost link, the cancel switch or an engine stop.
 */
#include "faxengine/page_receive.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "faxengine/class1.h"
#include "faxengine/class2.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_errors.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "faxengine/session_steps.h"
#include "faxengine/t30_codes.h"
#include "faximage/fax_receive.h"
#include "shell/registry.h"
#include "shell/utils.h"

namespace tarvix {

using steps::IsClass1;
using steps::Read;
using steps::Record;

namespace {

bool Stopped() {
  return SessionAbortRequested() || g_LinkLost.load() || g_Modem1Cancel.Cancelled() || EngineStopFlag();
}

// The page data as the modem hands it over: first what the answer reader holds after
// the CONNECT, then the port. It ends after the DLE ETX that closes the data, so the
// modem's answer after it stays in the reader's buffer.
class ModemPageData final : public faximage::T4ByteSource {
 public:
  explicit ModemPageData(FaxSession& s) : s_(s) {}

  void BeginPage() {
    ended_ = false;
    dle_ = false;
    pageStartMs_ = Modem1Port().NowMs();
  }

  // kEnd comes only once the DLE ETX has been handed over. kFailed comes on a stop, when the page
  // has run past pageDataLimitMs since BeginPage, or when no byte arrived within timeoutMs of this
  // call. At most cap bytes are copied, and the DLE ETX itself is among them.
  faximage::T4Fetch Fetch(uint8_t* buf, size_t cap, size_t& got, int timeoutMs) override {
    got = 0;
    if (ended_) return faximage::T4Fetch::kEnd;
    FaxPort& port = Modem1Port();
    const double start = port.NowMs();
    while (g_ModemRxPos >= g_ModemRxFill) {
      if (Stopped()) return faximage::T4Fetch::kFailed;
      if (port.NowMs() - pageStartMs_ > s_.settings.pageDataLimitMs) {
        ModemTrace(1, "Page data without end: the reception gives up");
        return faximage::T4Fetch::kFailed;
      }
      // The buffer is reset only once it is empty, so bytes left behind by the answer reader are
      // never overwritten before they are delivered.
      g_ModemRxPos = g_ModemRxFill = 0;
      const long n = port.Read(g_ModemRxBuf, kModemBlock);
      if (n > 0) {
        g_ModemRxFill = static_cast<size_t>(n);
        g_ModemBytesRead.fetch_add(static_cast<uint32_t>(n));
        break;
      }
      if (port.NowMs() - start >= timeoutMs) return faximage::T4Fetch::kFailed;
      port.WaitReadable(20);
    }
    while (got < cap && g_ModemRxPos < g_ModemRxFill) {
      const uint8_t b = g_ModemRxBuf[g_ModemRxPos++];
      buf[got++] = b;
      // dle_ outlives the call, so a DLE at the end of one read and an ETX at the start of the
      // next still end the page. In DLE DLE the second byte clears the flag, so it cannot start an
      // escape.
      if (dle_) {
        dle_ = false;
        if (b == kEtxByte) {
          ended_ = true;
          // Anything after DLE ETX (for example the modem's OK) stays at g_ModemRxPos for the
          // answer reader.
          break;
        }
      } else if (b == kDleByte) {
        dle_ = true;
      }
    }
    if (g_CaptureReceiveFd >= 0 && got > 0) {
      [[maybe_unused]] ssize_t w = ::write(g_CaptureReceiveFd, buf, got);
    }
    return faximage::T4Fetch::kData;
  }

 private:
  FaxSession& s_;
  bool ended_ = false;
  bool dle_ = false;
  double pageStartMs_ = 0;
};

class ModemReceiveSession final : public faximage::ReceiveSession {
 public:
  explicit ModemReceiveSession(FaxSession& s) : s_(s), data_(s) {}

  bool StartPageReceive() override {
    SetSessionPhase(s_, SessionPhase::kPageData);
    s_.pages.linesThisPage = 0;
    if (!tarvix::StartPageReceive(s_)) return false;
    data_.BeginPage();
    return true;
  }
  faximage::T4ByteSource& PageData() override { return data_; }
  void Pause(int ms) override { EngineWait(static_cast<unsigned>(ms)); }

  uint16_t PostPageExchange(char& indication) override {
    SetSessionPhase(s_, SessionPhase::kPostPage);
    ++s_.pages.pagesReceived;
    ReaderValues& v = CallValues();
    // The digit is reset to '2' for each page, and the indication returned is whatever it holds
    // after the exchange.
    v.postPageDigit = '2';
    if (!IsClass1(s_)) {
      const uint16_t e = Class2ReceivePostPage(s_);
      indication = v.postPageDigit;
      return e;
    }
    // Class 1: the answer after the data, the post-page frame, its answer, then MCF. Each failing
    // step returns its own event error.
    if (Read(30) == kResError) return Rcv_GetAllPageData_1;
    if (!ReceiveFrameCommand(s_, 20)) return Rcv_GetAllPageData_2;
    if (Read(30) == kResError) return Rcv_GetAllPageData_3;
    SendFrameCommand(s_, 75, 5);
    const std::string mcf = BuildFrame(kHdlcControlFinal, t30::kMcf);
    WriteModemCommand(1, 1, mcf.data(), mcf.size(), 0);
    if (Read(15) == kResError) return Rcv_GetAllPageData_4;
    indication = v.postPageDigit;
    return 0;
  }

  void EndReception() override {
    // Input is purged, and output is drained for at most 1 s and then purged, before the closing
    // frame listen (Class 1) or AT+FDR.
    PurgeModemInput();
    FlushModemPort(1000);
    PurgeModemOutput();
    if (IsClass1(s_)) {
      ReceiveFrameCommand(s_, 20);
      Read(8);
    } else {
      SendModemCommand("AT+FDR\r");
      Read(15);
    }
  }

  bool Stopped() override { return tarvix::Stopped(); }
  // The Event Monitor shows the inches received of the page from the published count.
  void PageLines(uint32_t lines) override {
    s_.pages.linesThisPage = lines;
    PublishSession(s_);
  }

 private:
  FaxSession& s_;
  ModemPageData data_;
};

}  // namespace

int StartPageReceive(FaxSession& s) {
  SetModemPortMode(4);
  if (!IsClass1(s)) return Class2StartPageReceive(s);
  char text[32];
  // For example, modulation 96 gives "AT+FRM=96\r".
  std::snprintf(text, sizeof text, "AT+FRM=%u\r", s.neg.rxPageModulation);
  SendModemCommand(text);
  // A negative value means the time has not been taken yet, so only the first page's command is
  // timed.
  if (s.timings.pageCommandMs < 0) s.timings.pageCommandMs = Modem1Port().NowMs();
  if (Read(30) == kResError) {
    SetSessionErrorIfNone(Rcv_BaudRate);
    return 0;
  }
  return 1;
}

int ReceiveFaxPages(FaxSession& s) {
  ModemReceiveSession session(s);
  faximage::ReceiveOptions options;
  options.coarse = s.record.TransferMode != 0;
  // Class 2 and 2.0: the bit order the modem was set to (+FBO / +FBOR).
  options.lsbFirst = IsClass1(s) || !ReceivedDataMsbFirst(s.settings.classInUse, g_ModemBitOrder.load());
  options.faxInDir = s.settings.faxInDir;
  options.nextNumber = [] { return NextDcxFileNumber(); };
  if (g_CaptureReceiveFd >= 0) options.captureLog = [](const std::string& line) { ModemTrace(0, line.c_str()); };
  faximage::ReceiveOutcome outcome;
  std::string path;
  const int ok = faximage::ReceiveFaxPages(session, options, outcome, path);
  // The path is kept even when the reception failed, as long as a file was begun. The counts are
  // added to those already in the record.
  if (!path.empty()) SafeStrCpy(s.record.DestinationFile, path.c_str());
  if (outcome.eventError != 0) SetSessionErrorIfNone(outcome.eventError);
  s.record.NumberOfErrors = static_cast<uint16_t>(s.record.NumberOfErrors + outcome.errors);
  s.record.Pages += static_cast<int32_t>(outcome.pages);
  s.record.PagesTransferred += static_cast<int32_t>(outcome.pagesTransferred);
  s.pages.badLines += outcome.errors;
  PublishSession(s);
  return ok;
}

}  // namespace tarvix
