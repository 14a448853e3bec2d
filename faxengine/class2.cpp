#include "faxengine/class2.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "faxengine/class1.h"
#include "faxengine/engine_errors.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "faxengine/page_send.h"
#include "faxengine/session_steps.h"
#include "faxengine/t30_codes.h"
#include "faximage/t4_encoder.h"

namespace tarvix {

using steps::Read;
using steps::Record;

std::atomic<uint8_t> g_ModemBitOrder{0};

bool PhaseCReversed(uint8_t bitOrderValue) {
  return (bitOrderValue & 1) != 0;
}

bool ModemPhaseCReversed() {
  return PhaseCReversed(g_ModemBitOrder.load());
}

bool ReceivedDataMsbFirst(uint16_t classInUse, uint8_t bitOrderValue) {
  return classInUse == 2 ? !PhaseCReversed(bitOrderValue) : PhaseCReversed(bitOrderValue);
}

void ForgetModemBitOrder() {
  g_ModemBitOrder.store(0);
}

uint8_t SetModemBitOrder(bool class20, uint8_t value, unsigned timeoutS) {
  char command[16];
  std::snprintf(command, sizeof command, "%s%u\r",
                class20 ? "AT+FBO=" : "AT+FBOR=", static_cast<unsigned>(value));
  SendModemCommand(command);
  const uint8_t r = Read(timeoutS);
  if (r == kResOk) g_ModemBitOrder.store(value);
  return r;
}

uint8_t ReverseBitOrder(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

void StuffPageData(const uint8_t* data, size_t n, bool reversed, std::vector<uint8_t>& out) {
  out.reserve(out.size() + n + n / 16);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = reversed ? ReverseBitOrder(data[i]) : data[i];
    out.push_back(b);
    if (b == kDleByte) out.push_back(kDleByte);
  }
}

std::vector<uint8_t> Class2PageEnd(uint16_t classInUse, bool morePages, bool reversed) {
  if (classInUse == 3) {
    const uint8_t* mark = morePages ? faximage::kT4Class20NextPage : faximage::kT4Class20LastPage;
    return {mark[0], mark[1]};
  }
  // RTC and what comes before DLE ETX are page data; DLE ETX and the 00 after it
  // are not.
  const size_t dataBytes = sizeof faximage::kT4RtcAndEnd - 3;
  std::vector<uint8_t> out;
  StuffPageData(faximage::kT4RtcAndEnd, dataBytes, reversed, out);
  out.insert(out.end(), faximage::kT4RtcAndEnd + dataBytes,
             faximage::kT4RtcAndEnd + sizeof faximage::kT4RtcAndEnd);
  return out;
}

std::string SessionParameterCommand(uint16_t classInUse, bool fine, char maxBitRateDigit) {
  char command[32];
  std::snprintf(command, sizeof command, "%s%c,%c\r",
                classInUse == 3 ? "AT+FCC=" : "AT+FDCC=", fine ? '1' : '0',
                maxBitRateDigit ? maxBitRateDigit : '3');
  return command;
}

int ParsePageReport(const char* line) {
  size_t skip;
  if (std::strncmp(line, "+FPTS:", 6) == 0)
    skip = 6;
  else if (std::strncmp(line, "+FPS:", 5) == 0)
    skip = 5;
  else
    return -1;
  const char* p = line + skip;
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  int value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && value < 1000) value = value * 10 + (*p++ - '0');
  return value;
}

bool HangupCodeIsFailure(const char* code) {
  for (size_t i = 0; code[i] && i < 2; ++i) {
    if (std::isalnum(static_cast<unsigned char>(code[i])) && code[i] != '0') return true;
  }
  return false;
}

uint16_t Class2StepError(Class2Step step, uint16_t classInUse) {
  switch (step) {
    case Class2Step::kSendEstablish:
      return classInUse == 2 ? Snd_EstabConnection_11 : Snd_EstabConnection_12;
    case Class2Step::kPageStart:
      return Snd_StartTransmission;
    case Class2Step::kCoverPageStart:
      return Snd_AddCoverPage;
    case Class2Step::kPageEnd:
      return Snd_FinishPage;
    case Class2Step::kMorePages:
      return Snd_AnotherPage;
    case Class2Step::kCoverMorePages:
      return Snd_AnotherPageProc_1;
    case Class2Step::kEndOfProcedure:
      return Snd_SendFaxEnd;
    case Class2Step::kReceiveEstablish:
      return Rcv_EstabConnection;
    case Class2Step::kReceivePageStart:
      return Rcv_BaudRate;
    case Class2Step::kReceivePostPage:
      return Rcv_GetAllPageData_1;
  }
  return Snd_SendFaxEnd;
}

// ---- Session steps -----------------------------------------------------------------------

namespace {

// A receive step's answer: the read was not 4 and no failing hang-up code came.
bool ReceiveAnswerGood(uint8_t result) {
  if (result == kResError) return false;
  if (!HangupCodeIsFailure(CallValues().hangupCode)) return true;
  char note[48];
  std::snprintf(note, sizeof note, "Hang-up code %s", CallValues().hangupCode);
  ModemTrace(1, note);
  return false;
}

}  // namespace

void NoteClass2PageReport(FaxSession& s, uint8_t result, bool good) {
  // Report 1 is the far end's MCF, even when a failing hang-up code follows it; without a
  // report the modem's OK stands for it.
  const int report = CallValues().pageReport;
  if (result != kResError && (report == 1 || (report == 0 && good))) ConfirmSentPage(s);
}

void ClearPageReport(FaxSession& s) {
  (void)s;
  CallValues().pageReport = 0;
}

bool Class2AnswerGood(FaxSession& s, uint8_t result) {
  (void)s;
  const ReaderValues& v = CallValues();
  if (result == kResError) return false;
  char note[64];
  if (v.pageReport != 0 && v.pageReport != 1) {
    std::snprintf(note, sizeof note, "Page report %d: the page was not taken", v.pageReport);
    ModemTrace(1, note);
    return false;
  }
  if (HangupCodeIsFailure(v.hangupCode)) {
    std::snprintf(note, sizeof note, "Hang-up code %s", v.hangupCode);
    ModemTrace(1, note);
    return false;
  }
  return true;
}

int Class2SendPhaseB(FaxSession& s) {
  if (Class2AnswerGood(s, Read(20))) return 1;
  Record(Class2StepError(Class2Step::kSendEstablish, s.settings.classInUse));
  return 0;
}

int Class2ReceivePhaseB(FaxSession& s) {
  if (ReceiveAnswerGood(Read(60))) return 1;
  Record(Class2StepError(Class2Step::kReceiveEstablish, s.settings.classInUse));
  return 0;
}

int Class2StartPageTransmit(FaxSession& s) {
  ClearPageReport(s);
  SendModemCommand("AT+FDT\r", 80);
  if (s.timings.pageTxCommandMs < 0) s.timings.pageTxCommandMs = Modem1Port().NowMs();
  // The data may follow only a CONNECT: a modem that answers otherwise has no call
  // to take it.
  const uint8_t r = Read(30);
  return r == kResConnect && Class2AnswerGood(s, r) ? 1 : 0;
}

int Class2PageEndRead(FaxSession& s) {
  ClearPageReport(s);
  SkipReadinessBytes();
  // The modem answers once the page is out: what the line still has to send comes first.
  const uint8_t r = Read(40 + (PageDataPendingMs() + 999) / 1000);
  // Any other answer (NO CARRIER, ERROR, none in time) leaves the modem in command mode:
  // what is still queued of the page will never go out.
  if (r == kResOk)
    EndPageData();
  else
    DropPageData();
  SetModemPortMode(4);
  if (g_LinkLost.load()) return 0;
  // Only OK ends a page well: NO CARRIER there is the line lost under the page.
  const bool good = r == kResOk && Class2AnswerGood(s, r);
  // In Class 2.0 the page's end carries its post-page message, and this answer the far
  // end's report on the page.
  if (s.settings.classInUse == 3) NoteClass2PageReport(s, r, good);
  return good ? 1 : 0;
}

uint16_t Class2MorePagesMessage(FaxSession& s, bool afterCover) {
  if (s.settings.classInUse == 3) return 0;  // the page end said it (DLE ',')
  ClearPageReport(s);
  SendModemCommand("AT+FET=0\r");
  if (Class2AnswerGood(s, Read(20))) return 0;
  return Class2StepError(afterCover ? Class2Step::kCoverMorePages : Class2Step::kMorePages,
                         s.settings.classInUse);
}

int Class2PostPageMessage(FaxSession& s) {
  if (s.settings.classInUse == 3) {
    // The last page's answer carried the report; a hang-up code read since fails it.
    g_LastModemResult.store(0);
    return HangupCodeIsFailure(CallValues().hangupCode) ? 0 : 1;
  }
  ClearPageReport(s);
  SendModemCommand("AT+FET=2\r");
  const uint8_t r = Read(40);
  const bool good = Class2AnswerGood(s, r);
  NoteClass2PageReport(s, r, good);
  return good ? 1 : 0;
}

int Class2StartPageReceive(FaxSession& s) {
  SendModemCommand("AT+FDR\r");
  if (s.timings.pageCommandMs < 0) s.timings.pageCommandMs = Modem1Port().NowMs();
  const uint8_t r = Read(30);
  if (r != kResConnect || !ReceiveAnswerGood(r)) {
    SetSessionErrorIfNone(Class2StepError(Class2Step::kReceivePageStart, s.settings.classInUse));
    return 0;
  }
  // DC2: we are ready, the modem may start the data.
  static const uint8_t kDc2 = 0x12;
  WriteModemBytes(&kDc2, 1, 1);
  FlushModemPort();
  return 1;
}

namespace {

void BeginClass2Call(FaxSession& s) {
  ReaderValues& v = CallValues();
  v.pageReport = 0;
  v.hangupCode[0] = 0;
  char note[64];
  const uint8_t order = g_ModemBitOrder.load();
  const bool msbFirst =
      s.sending ? PhaseCReversed(order) : ReceivedDataMsbFirst(s.settings.classInUse, order);
  std::snprintf(note, sizeof note, "Class %s, bit order %u: page data %s",
                s.settings.classInUse == 3 ? "2.0" : "2", static_cast<unsigned>(order),
                msbFirst ? "bit 7 first" : "bit 0 first");
  ModemTrace(0, note);
}

}  // namespace

uint16_t Class2ReceivePostPage(FaxSession& s) {
  // The modem ends its answers to a page with OK; a NO CARRIER there is the call lost,
  // however much of the page came.
  const uint8_t r = Read(30);
  if (r == kResOk && ReceiveAnswerGood(r)) return 0;
  if (r == kResNoCarrier) ModemTrace(1, "NO CARRIER after the page data");
  return Class2StepError(Class2Step::kReceivePostPage, s.settings.classInUse);
}

uint16_t RunClass2SendSession(FaxSession& s) {
  if (BoundSession() != &s) {
    SessionBinding bind(s);
    return RunClass2SendSession(s);
  }
  BeginClass2Call(s);
  // The call flow is the one of every class; its steps take their Class 2 forms.
  return RunClass1SendSession(s);
}

uint16_t RunClass2ReceiveSession(FaxSession& s) {
  if (BoundSession() != &s) {
    SessionBinding bind(s);
    return RunClass2ReceiveSession(s);
  }
  BeginClass2Call(s);
  return RunClass1ReceiveSession(s);
}

}  // namespace tarvix
