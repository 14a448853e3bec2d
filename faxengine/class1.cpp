#include "faxengine/class1.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "faxengine/class2.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "faxengine/session_steps.h"
#include "faxengine/page_receive.h"
#include "faxengine/page_send.h"
#include "faxengine/t30_codes.h"

namespace tarvix {

using steps::IsClass1;
using steps::Read;
using steps::Record;

namespace {

std::string Command(const char* format, unsigned number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// Bytes of the training check come straight from the channel's receive buffer, so
// that what follows the check (the modem's NO CARRIER) stays there for the reader.
enum class TcfByte { kByte, kNone, kStop };
TcfByte NextTrainingByte(uint8_t& b) {
  if (SessionAbortRequested() || g_LinkLost.load() || g_Modem1Cancel.Cancelled()) return TcfByte::kStop;
  if (g_ModemRxPos >= g_ModemRxFill) {
    g_ModemRxPos = g_ModemRxFill = 0;
    long n = Modem1Port().Read(g_ModemRxBuf, kModemBlock);
    if (n <= 0) return TcfByte::kNone;
    g_ModemRxFill = static_cast<size_t>(n);
    g_ModemBytesRead.fetch_add(static_cast<uint32_t>(n));
    if (g_CaptureReceiveFd >= 0) {
      [[maybe_unused]] ssize_t w = ::write(g_CaptureReceiveFd, g_ModemRxBuf, g_ModemRxFill);
    }
  }
  b = g_ModemRxBuf[g_ModemRxPos++];
  return TcfByte::kByte;
}

// The training check runs at most this long, even while bytes keep coming (a modem
// that never ends its data must not hold the call).
constexpr double kTrainingCheckMs = 4500;
// The wait for the far end's DIS (sender) or DCS (receiver) ends after T.30's T1,
// even while frames keep coming that are not the one awaited.
constexpr double kT1Ms = 35000;

void NoteAbortIfAny(FaxSession& s) {
  if (!SessionAbortRequested()) return;
  // An abort always writes its own code, replacing an earlier one.
  s.record.EventError = s.sending ? static_cast<uint16_t>(Snd_WasAborted) : static_cast<uint16_t>(Rcv_WasAborted);
  s.record.State = kStateAborted;
}

}  // namespace

uint8_t SendFrame(FaxSession& s, uint8_t control, uint8_t fcf, const std::string& info, unsigned timeoutS,
                  bool toMonitor, unsigned delayMs) {
  (void)s;
  const std::string frame = BuildFrame(control, fcf, info);
  // The frame's bytes go to the capture files only; the monitor's log gets its name.
  WriteModemCommand(0, 1, frame.data(), frame.size(), delayMs);
  char note[48];
  std::snprintf(note, sizeof note, "Frame %s sent", t30::Name(fcf).c_str());
  ModemTrace(toMonitor ? 1 : 0, note);
  return Read(timeoutS);
}

int SendFrameCommand(FaxSession& s, unsigned delayMs, unsigned timeoutS) {
  (void)s;
  SendModemCommand("AT+FTH=3\r", delayMs);
  uint8_t r = Read(timeoutS);
  if (r == kResNoCarrier) r = Read(timeoutS);  // read past one NO CARRIER
  return r != kResError ? 1 : 0;
}

int ReceiveFrameCommand(FaxSession& s, unsigned timeoutS) {
  (void)s;
  SendModemCommand("AT+FRH=3\r");
  return Read(timeoutS) != kResError ? 1 : 0;
}

void ChooseModulation(FaxSession& s, int step) {
  const bool fine = s.record.TransferMode == 0;
  const uint16_t mod = ModulationForStep(step, CallValues().remoteDisRate, s.settings.ourTxRate);
  const DcsBytes dcs = DcsFor(mod, fine);
  s.neg.fallbackStep = step;
  s.neg.dcsRate = dcs.rate;
  s.neg.dcsThird = dcs.third;
  s.neg.txModulation = mod;
  s.neg.txPageModulation = mod == 145 ? 146 : mod;
}

int StartTrainingSend(FaxSession& s, unsigned delayMs) {
  SendModemCommand(Command("AT+FTM=%u\r", s.neg.txModulation).c_str(), delayMs);
  return Read(20) != kResError ? 1 : 0;
}

int StartTrainingReceive(FaxSession& s) {
  SendModemCommand(Command("AT+FRM=%u\r", s.neg.rxModulation).c_str());
  return Read(20) != kResError ? 1 : 0;
}

int SendTrainingCheck(FaxSession& s) {
  const Modulation& m = ModulationOf(s.neg.txModulation);
  static const uint8_t kZeros[900] = {};
  ++s.neg.trainingAttempts;
  for (unsigned sent = 0; sent < m.tcfZeroBytes; sent += m.tcfBlock) {
    if (!WriteModemBytes(kZeros, m.tcfBlock, 1)) break;
  }
  static const uint8_t kEnd[2] = {kDleByte, kEtxByte};
  WriteModemBytes(kEnd, sizeof kEnd, 1);
  // The check must reach the modem whole, its DLE ETX included. The output is not
  // purged afterwards: once drained there is nothing to purge, and a purge would throw
  // away what a slow line (a loaded machine, a pty whose far side has not read yet)
  // still holds of the check.
  FaxPort& port = Modem1Port();
  const double end = port.NowMs() + 100 * 20;
  while (!g_LinkLost.load() && !SessionAbortRequested() && port.NowMs() < end) {
    FlushModemPort(20);
    if (port.OutputWaiting() <= 0 && !port.SlotPending(0) && !port.SlotPending(1)) break;
    EngineWait(20);
  }
  return 1;
}

int SendFtt(FaxSession& s, int attempt) {
  if (attempt >= 9) {
    Record(Rcv_TCF_2);
    return 0;
  }
  if (SessionAbortRequested()) {  // a stop sends no FTT: the hang-up follows
    AddSessionErrorCount();
    Record(Rcv_WasAborted);
    return 0;
  }
  EngineWait(1500);
  PurgeModemOutput();
  PurgeModemInput();
  Read(1);
  SetModemPortMode(3);
  SendFrameCommand(s, 4, 20);
  ++s.neg.fttCount;
  if (SendFrame(s, kHdlcControlFinal, t30::kFtt, {}, 3) != kResError) return 2;
  Record(Rcv_TCF_1);
  return 0;
}

int ReceiveTrainingCheck(FaxSession& s, int attempt) {
  const double start = Modem1Port().NowMs();
  const unsigned limit = 10u * s.neg.rxModulation;
  unsigned nonZero = 0;
  bool dle = false;
  ++s.neg.trainingAttempts;
  for (;;) {
    uint8_t b = 0;
    const TcfByte got = NextTrainingByte(b);
    if (got == TcfByte::kStop) break;
    if (Modem1Port().NowMs() - start > kTrainingCheckMs) return SendFtt(s, attempt);
    if (got == TcfByte::kNone) {
      EngineWait(80);
      continue;
    }
    if (dle) {
      dle = false;
      if (b == kEtxByte) return 1;
      if (b == kDleByte) {  // DLE DLE: one data byte 0x10
        if (++nonZero > limit) return SendFtt(s, attempt);
        continue;
      }
    } else if (b == kDleByte) {
      dle = true;
      continue;
    }
    if (b != 0x00 && b != 0xFF && ++nonZero > limit) return SendFtt(s, attempt);
  }
  AddSessionErrorCount();
  Record(Rcv_WasAborted);
  return 0;
}

int ReceivePhaseB(FaxSession& s) {
  BeginCallTiming(s);
  SetSessionPhase(s, SessionPhase::kPhaseB);
  ReaderValues& v = CallValues();
  v.remoteIdSeen = false;
  v.remoteDisKept = true;  // capture blocked
  v.dcsKept = true;
  v.dcsRate = 0;
  SetModemPortMode(3);
  if (!IsClass1(s)) return Class2ReceivePhaseB(s);
  if (SendFrame(s, kHdlcControl, t30::kNsf, std::string(4, '\0'), 20, false, 1000) == kResError) {
    Record(Rcv_NSF);
    return 0;
  }
  if (SendFrame(s, kHdlcControl, t30::kCsi, EncodeIdField(s.settings.ourId), 10, true, 4) == kResError) {
    Record(Rcv_CSI);
    return 0;
  }
  const std::string dis{'\0', static_cast<char>(s.settings.ourRxRate), static_cast<char>(kDcsThirdByte), '\0'};
  if (SendFrame(s, kHdlcControlFinal, t30::kDis, dis, 10, false, 4) == kResError) {
    Record(Rcv_DIS);
    return 0;
  }
  int attempt = 0;
  for (;;) {
    SetModemPortMode(4);
    v.dcsKept = false;  // open DCS capture
    const double t1End = Modem1Port().NowMs() + kT1Ms;
    while (!v.dcsKept) {
      if (Modem1Port().NowMs() > t1End) {  // frames keep coming, none of them a DCS
        Record(Rcv_DCS_2);
        return 0;
      }
      if (!ReceiveFrameCommand(s, 20)) {
        Record(Rcv_DCS_1);
        return 0;
      }
      if (Read(10) == kResError) {
        Record(Rcv_DCS_2);
        return 0;
      }
    }
    const uint8_t f = v.dcsRate;
    s.neg.dcsRate = f;
    SetSessionTransferMode((f & kRateFineBit) ? 0 : 1);
    s.neg.rxModulation = ReceiveModulationOfDcs(f);
    s.neg.rxPageModulation = (f & 0x20) ? static_cast<uint16_t>(s.neg.rxModulation + 1) : s.neg.rxModulation;
    s.neg.minLineUnits = (f & kRateFineBit) ? 8 : 16;
    PublishSession(s);
    ++attempt;
    int r;
    if (StartTrainingReceive(s)) {
      EngineWait(80);
      r = ReceiveTrainingCheck(s, attempt);
    } else {
      r = SendFtt(s, attempt);
    }
    if (r == 1) break;
    if (r != 2) return 0;
  }
  if (Read(5) == kResError) {  // the end of the training carrier
    Record(Rcv_TCF_3);
    return 0;
  }
  SetModemPortMode(3);
  if (!SendFrameCommand(s, 75, 20)) {
    Record(Rcv_CFR);
    return 0;
  }
  if (SendFrame(s, kHdlcControlFinal, t30::kCfr, {}, 5) != kResError) {
    s.timings.cfrSentMs = Modem1Port().NowMs();
    return 1;
  }
  Record(Rcv_EstabConnection);
  return 0;
}

int SendPhaseB(FaxSession& s) {
  BeginCallTiming(s);
  SetSessionPhase(s, SessionPhase::kPhaseB);
  ReaderValues& v = CallValues();
  v.remoteIdSeen = false;
  v.remoteDisKept = true;
  v.dcsKept = true;
  v.firstFrameCode = 0xFF;
  v.firstFrameArmed = false;
  v.firstFrameCaptured = false;
  if (!IsClass1(s)) return Class2SendPhaseB(s);
  EngineWait(1000);
  v.remoteDisKept = false;  // open DIS capture
  if (Read(20) == kResError) {
    Record(Snd_EstabConnection_1);
    return 0;
  }
  const double t1End = Modem1Port().NowMs() + kT1Ms;
  while (!v.remoteDisKept) {
    if (Modem1Port().NowMs() > t1End) {  // frames keep coming, none of them a DIS
      Record(Snd_EstabConnection_3);
      return 0;
    }
    if (!ReceiveFrameCommand(s, 20)) {
      Record(Snd_EstabConnection_2);
      return 0;
    }
    if (Read(10) == kResError) {
      Record(Snd_EstabConnection_3);
      return 0;
    }
  }
  int step = s.settings.safeLineSpeed ? kSafeLineStartStep : StartRateFromDis(v.remoteDisRate);
  for (;;) {
    ChooseModulation(s, step);
    PublishSession(s);
    if (!SendFrameCommand(s, 4, 20)) {
      Record(Snd_EstabConnection_4);
      return 0;
    }
    SetModemPortMode(3);
    if (SendFrame(s, kHdlcControl, t30::kTsi, EncodeIdField(s.settings.ourId), 10, true, 4) == kResError) {
      Record(Snd_EstabConnection_5);
      return 0;
    }
    const std::string dcs{'\0', static_cast<char>(s.neg.dcsRate), static_cast<char>(s.neg.dcsThird), '\0'};
    if (SendFrame(s, kHdlcControlFinal, t30::kDcs, dcs, 10, false) == kResError) {
      Record(Snd_EstabConnection_6);
      return 0;
    }
    if (!StartTrainingSend(s, 75)) {
      Record(Snd_EstabConnection_7);
      return 0;
    }
    EngineWait(4);
    SendTrainingCheck(s);
    if (Read(10) == kResError) {
      Record(Snd_EstabConnection_8);
      return 0;
    }
    SetModemPortMode(4);
    if (!ReceiveFrameCommand(s, 20)) {
      Record(Snd_EstabConnection_9);
      return 0;
    }
    v.firstFrameArmed = true;
    v.firstFrameCaptured = false;
    v.firstFrameCode = 0;
    if (Read(10) == kResError) {
      Record(Snd_EstabConnection_10);
      return 0;
    }
    if (v.firstFrameCaptured && t30::IsCfr(v.firstFrameCode)) {
      s.timings.cfrReadMs = Modem1Port().NowMs();
      // Only what is already there is read: the page follows at once.
      Read(0);
      s.neg.minLineUnits = s.record.TransferMode == 0 ? 8 : 16;
      PublishSession(s);
      return 1;
    }
    ++s.neg.fttCount;
    ++step;
    if (step > kLastFallbackStep) {
      Record(Snd_FTT);
      return 0;
    }
    EngineWait(1500);
  }
}

int SendPostPageMessage(FaxSession& s) {
  SetSessionPhase(s, SessionPhase::kPostPage);
  if (!IsClass1(s)) return Class2PostPageMessage(s);
  if (!SendFrameCommand(s, 75, 10)) {
    Record(Snd_SendPage_6);
    return 0;
  }
  if (SendFrame(s, kHdlcControlFinal, t30::kEop, {}, 5, false) == kResError) {
    Record(Snd_SendPage_7);
    return 0;
  }
  SetModemPortMode(4);
  if (!ReceiveFrameCommand(s, 10)) {
    Record(Snd_SendPage_8);
    return 0;
  }
  ReaderValues& v = CallValues();
  v.lastFrameCode = 0;
  // Only MCF (or RTP) confirms the last page; one that came counts, even when a stop ended
  // the read before the modem's answer after it.
  const bool answered = Read(5) != kResError;
  if (t30::ConfirmsPage(v.lastFrameCode)) ConfirmSentPage(s);
  if (!answered || !t30::ConfirmsPage(v.lastFrameCode)) {
    if (t30::Is(v.lastFrameCode, t30::kRtn)) ++s.pages.rtnCount;
    Record(Snd_SendPage_9);
    return 0;
  }
  SetModemPortMode(3);
  if (!SendFrameCommand(s, 4, 10)) {
    Record(Snd_SendPage_10);
    return 0;
  }
  if (SendFrame(s, kHdlcControlFinal, t30::kDcn, {}, 5, false) == kResError) {
    Record(Snd_SendPage_11);
    return 0;
  }
  return 1;
}

uint16_t RunClass1SendSession(FaxSession& s) {
  if (BoundSession() != &s) {
    SessionBinding bind(s);
    return RunClass1SendSession(s);
  }
  s.sending = true;
  SetSessionState(kStateConnected);
  int ok = SendPhaseB(s);
  if (ok && !SessionAbortRequested()) ok = SendFaxPages(s);
  if (ok && SessionAbortRequested()) ok = 0;
  if (!ok && s.record.EventError == 0) Record(Snd_SendFaxEnd);
  NoteAbortIfAny(s);
  SetSessionPhase(s, SessionPhase::kDone);
  return ok ? 0 : s.record.EventError;
}

uint16_t RunClass1ReceiveSession(FaxSession& s) {
  if (BoundSession() != &s) {
    SessionBinding bind(s);
    return RunClass1ReceiveSession(s);
  }
  s.sending = false;
  SetSessionState(kStateAnswering);
  int ok = ReceivePhaseB(s);
  if (ok && !SessionAbortRequested()) {
    SetSessionState(kStateReceiving);
    ok = ReceiveFaxPages(s);
  }
  if (ok && SessionAbortRequested()) ok = 0;
  if (!ok && s.record.EventError == 0) Record(Rcv_AnotherPage);
  NoteAbortIfAny(s);
  SetSessionPhase(s, SessionPhase::kDone);
  return ok ? 0 : s.record.EventError;
}

}  // namespace tarvix
