#include "faxengine/modem_io.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "faxengine/class2.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/fax_session.h"
#include "faxengine/modem_port.h"
#include "faxengine/t30_codes.h"
#include "platform/file_io.h"
#include "shell/utils.h"
#include "shell/wake_fd.h"

namespace tarvix {

char g_ModemLogText[kModemLogSize];
std::atomic<int32_t> g_ModemLogBusy{0};

std::atomic<int32_t> g_ClassCheckMode{0};
std::atomic<int32_t> g_AwaitTxList{0};
std::atomic<int32_t> g_AwaitRxList{0};
std::atomic<int32_t> g_AwaitCapList{0};
std::atomic<int32_t> g_AwaitClassList{0};

char g_ReportedClassText[4];
std::atomic<uint16_t> g_ClassInUse{4};
std::atomic<uint16_t> g_ListedClass{0};
char g_ClassText[4];
uint8_t g_DisTxByte = 0x40;
uint8_t g_DisRxByte = 0x42;
char g_MaxBitRateDigit = '3';
int g_ModemZeroSeen = 0;
char g_LastModemLine[80];

namespace {

// The reader's values while no session is bound (initialisation, link tests).
tarvix::ReaderValues g_channelValues;

double NowMs() {
  return Modem1Port().NowMs();
}
constexpr size_t kLineSize = 80;

// The transmit data phase (engine thread only): kAsked from a transmit command, and from the
// DLE ETX that ends a frame or the data, until the modem's answer (a CONNECT opens the phase:
// the modem takes the data, or the next frame).
enum class TxPhase { kClosed, kAsked, kOpen };
TxPhase g_txPhase = TxPhase::kClosed;
bool g_txDleSeen = false;  // inside the open phase: the last byte was an unpaired DLE
// A receive asked for with AT+FRH= or AT+FRM= whose end the modem has not reported yet
// (engine thread only).
bool g_rxPending = false;
constexpr size_t kLineLimit = 75;

void TakeLogBusy() {
  TakeBusyWord(g_ModemLogBusy, 10);
}

uint8_t Result(uint8_t result, uint8_t lastByte) {
  g_LastModemResult.store(lastByte);
  return result;
}
uint8_t Result(uint8_t result) {
  return Result(result, result);
}

bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool ContainsNoCase(const char* s, const char* what) {
  return strcasestr(s, what) != nullptr;
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The value of a "+Fxxx:" line from position pos on: blanks and the colon skipped.
const char* ValueFrom(const char* line, size_t pos) {
  if (std::strlen(line) < pos) return "";
  const char* p = line + pos;
  while (*p == ' ' || *p == '\t' || *p == ':') ++p;
  return p;
}

// Sleeps up to ms; ends early when bytes arrive. The writer keeps going meanwhile.
void PollSleep(unsigned ms) {
  Modem1Port().PumpWrites();
  if (Modem1Port().IsOpen()) {
    Modem1Port().WaitReadable(static_cast<int>(ms));
  } else if (ms) {
    Modem1Port().Sleep(ms);
  }
}

bool FillReceiveBuffer() {
  if (g_ModemRxPos < g_ModemRxFill) return true;
  ClearModemPortErrors();
  if (!Modem1Port().IsOpen()) return false;
  long n = Modem1Port().Read(g_ModemRxBuf, kModemBlock);
  g_ModemRxPos = 0;
  g_ModemRxFill = n > 0 ? static_cast<size_t>(n) : 0;
  if (n > 0) g_ModemBytesRead.fetch_add(static_cast<uint32_t>(n));
  return g_ModemRxFill > 0;
}

// The +F answers that carry values (those that end the answer are results: see
// ClassifyResultLine).
void ReadPlusF(const char* line) {
  if (!StartsWith(line, "+FCLASS")) {
    if (StartsWith(line, "+FDCS:") || StartsWith(line, "+FCS:")) {
      const FdcsValues v = ReadFdcsLine(line);
      SetSessionTransferMode(v.transferMode);
      CallValues().connectionSpeed = v.speed;
      CallValues().bitRateDigit = v.bitRateDigit;
    } else if (StartsWith(line, "+FTSI:") || StartsWith(line, "+FTI:") || StartsWith(line, "+FCSI:") ||
               StartsWith(line, "+FCI:")) {
      const char* p = SkipBlanks(std::strchr(line, ':') + 1);
      if (*p == '"') ++p;
      size_t n = 0;
      while (n < 21 && p[n] && p[n] != '"') ++n;
      std::string id = FilterRemoteId(p, n);
      SetSessionRemoteId(id.c_str());
      CallValues().remoteIdSeen = true;
    } else if (StartsWith(line, "+FPTS:") || StartsWith(line, "+FPS:")) {
      CallValues().pageReport = ParsePageReport(line);
    } else if (StartsWith(line, "+FNF:")) {
      CallValues().fnfChar = *ValueFrom(line, 5);
    } else if (StartsWith(line, "+FET")) {
      char c = *ValueFrom(line, 4);
      if (c) CallValues().postPageDigit = c;
    } else if (StartsWith(line, "+FHNG") || StartsWith(line, "+FHS:")) {
      const char* p = ValueFrom(line, 5);
      char* code = CallValues().hangupCode;
      code[0] = p[0];
      code[1] = p[0] ? p[1] : 0;
      code[2] = 0;
    }
    return;
  }
  // "+FCLASS" with a class list: from the first '0' among positions 8 to 13.
  size_t len = std::strlen(line);
  for (size_t i = 8; i <= 13 && i < len; ++i) {
    if (line[i] == '0') {
      g_ListedClass.store(ParseClassList(line + i));
      break;
    }
  }
}

}  // namespace

unsigned BitRateOfDigit(char digit) {
  // "3" is 9600 in the table too; digits beyond it and any other character give 9600.
  static const unsigned kRates[] = {2400, 4800, 7200, 9600, 12000, 14400};
  if (digit >= '0' && digit <= '5') return kRates[digit - '0'];
  return 9600;
}

FdcsValues ReadFdcsLine(const char* line) {
  FdcsValues v;
  const char* colon = std::strchr(line, ':');
  if (!colon) return v;
  const char* p = SkipBlanks(colon + 1);
  v.transferMode = *p == '1' ? 0 : 1;
  const char* comma = std::strchr(p, ',');
  const char digit = comma ? *SkipBlanks(comma + 1) : '3';
  v.speed = BitRateOfDigit(digit);
  v.bitRateDigit = digit ? digit : '3';
  return v;
}

char CapabilityBitRateDigit(const char* line, bool safeLineSpeed, char current) {
  const char* dash = std::strchr(line, '-');
  if (!dash || !dash[1]) return current;
  char d = dash[1];
  if (safeLineSpeed && d > '3') d = '3';
  return d;
}

char PostPageDigitOfFrame(uint8_t fcf) {
  return (fcf & 0x4E) == 0x4E ? '0' : '2';
}

AnswerResult ClassifyResultLine(const char* text, bool initialising) {
  struct Rule {
    const char* start;
    uint8_t result;
    uint8_t lastByte;
  };
  static const Rule kRules[] = {
      {"OK", kResOk, kResOk},
      {"CONNECT", kResConnect, kResConnect},
      {"NO CARRIER", kResNoCarrier, kResNoCarrier},
      {"ERROR", kResError, kResError},
      {"FCERR", kResError, kLastFcError},
      {"+FCERR", kResError, kLastFcError},
      {"NO DIALTONE", kResNoDialtone, kResNoDialtone},
      {"BUSY", kResBusy, kResBusy},
      {"NO ANSWER", kResNoAnswer, kResNoAnswer},
      {"+FCO", kResFcon, kResFcon},  // "+FCLASS" does not start so
  };
  for (const Rule& r : kRules) {
    if (StartsWith(text, r.start)) return AnswerResult{r.result, r.lastByte};
  }
  if (StartsWith(text, "RING") && !StartsWith(text, "RINGING") && !initialising)
    return AnswerResult{kResRing, kResRing};
  return AnswerResult{};
}

std::atomic<uint32_t> g_ModemLogSeq{0};
std::atomic<int32_t> g_ModemLogWake{0};

std::string TakeModemLogText() {
  TakeLogBusy();
  std::string text(g_ModemLogText);
  g_ModemLogText[0] = 0;
  ReleaseBusyWord(g_ModemLogBusy);
  return text;
}

void ModemTrace(int toMonitor, const char* text) {
  if (!text) return;
  if (g_CaptureSendFd >= 0 || g_CaptureReceiveFd >= 0) {
    char line[130];
    SafeStrCpy(line, text, 128);
    TrimTrailingWhitespace(line);
    size_t n = std::strlen(line);
    line[n++] = '\r';
    line[n++] = '\n';
    if (g_CaptureSendFd >= 0) WriteAll(g_CaptureSendFd, line, n);
    if (g_CaptureReceiveFd >= 0) WriteAll(g_CaptureReceiveFd, line, n);
  }
  TakeLogBusy();
  if (toMonitor == 1) {
    char line[128];
    size_t n = 0;
    for (size_t i = 0; i < 125 && text[i]; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c <= 0x7A) line[n++] = static_cast<char>(c);
    }
    line[n++] = '\r';
    line[n] = 0;
    SafeStrCat(g_ModemLogText, line, kModemLogSize);
  }
  ReleaseBusyWord(g_ModemLogBusy);
  if (toMonitor == 1) {
    g_ModemLogSeq.fetch_add(1);
    if (g_ModemLogWake.load() == 1) WakeBlockedWaits();
  }
}

tarvix::ReaderValues& CallValues() {
  tarvix::FaxSession* s = tarvix::BoundSession();
  return s ? s->reader : g_channelValues;
}

bool TransmitDataPhaseOpen() {
  return g_txPhase == TxPhase::kOpen;
}

void NoteBytesToModem(const uint8_t* data, size_t n) {
  if (g_txPhase == TxPhase::kOpen) {
    // Data: DLE DLE is a data byte 0x10, DLE ETX ends the phase.
    for (size_t i = 0; i < n; ++i) {
      if (g_txDleSeen) {
        g_txDleSeen = false;
        if (data[i] == 0x03) {
          g_txPhase = TxPhase::kAsked;
          return;
        }
      } else if (data[i] == 0x10) {
        g_txDleSeen = true;
      }
    }
    return;
  }
  if (n >= 2 && (data[0] == 'A' || data[0] == 'a') && (data[1] == 'T' || data[1] == 't')) {
    const std::string command(reinterpret_cast<const char*>(data), n);
    const bool asks =
        strcasestr(command.c_str(), "+FTM=") != nullptr || strcasestr(command.c_str(), "+FTH=") != nullptr;
    const bool listens =
        strcasestr(command.c_str(), "+FRM=") != nullptr || strcasestr(command.c_str(), "+FRH=") != nullptr;
    const bool query = command.find('?') != std::string::npos;
    g_txPhase = asks && !query ? TxPhase::kAsked : TxPhase::kClosed;
    g_rxPending = listens && !query;
  }
}

void NoteModemResult(int result) {
  if (result == kResConnect && g_txPhase == TxPhase::kAsked) {
    g_txPhase = TxPhase::kOpen;
    g_txDleSeen = false;
  } else if (result != kResRing) {
    g_txPhase = TxPhase::kClosed;
  }
  // CONNECT starts what was received (a frame, a page); any other result ends the receive.
  if (result != kResConnect && result != kResRing) g_rxPending = false;
}

bool ReceivePending() {
  return g_rxPending;
}

namespace {
// The answer that ends a receive or a data phase, read past the CONNECTs that may come first
// (the start of what was received; a modem ready for the next frame), within timeoutS.
void ReadEndingAnswer(unsigned timeoutS) {
  const double end = NowMs() + 1000.0 * timeoutS;
  while (ReadOwedAnswer(20, timeoutS) == kResConnect && NowMs() < end) {
  }
}
}  // namespace

void CancelPendingReceive() {
  if (!g_rxPending) return;
  static const char kCancel[] = {0x18};
  WriteModemCommand(0, 1, kCancel, sizeof kCancel, 0);
  ModemTrace(0, "Pending receive cancelled");
  ReadEndingAnswer(2);
  g_rxPending = false;
}

void TakeOwedTransmitAnswer() {
  if (g_txPhase != TxPhase::kAsked) return;
  ReadOwedAnswer(20, 5);
  if (g_txPhase == TxPhase::kOpen) ModemTrace(0, "Transmit data phase opened before the hang-up");
}

void EndTransmitDataPhase() {
  if (g_txPhase != TxPhase::kOpen) return;
  static const char kEndData[] = {0x10, 0x03};
  WriteModemCommand(1, 1, kEndData, sizeof kEndData, 0);
  // The modem answers once it has sent what it still holds of the page.
  ReadEndingAnswer(5 + (PageDataPendingMs() + 999) / 1000);
}

void ForgetDataPhase() {
  g_txPhase = TxPhase::kClosed;
  g_txDleSeen = false;
  g_rxPending = false;
}

void ResetModemReader() {
  ForgetDataPhase();
  g_ModemRxPos = g_ModemRxFill = 0;
  g_ClassCheckMode = g_AwaitTxList = g_AwaitRxList = g_AwaitCapList = g_AwaitClassList = 0;
  CallValues() = tarvix::ReaderValues{};
}

int WriteModemCommand(int toMonitor, int port, const char* text, size_t length, unsigned delayMs) {
  (void)port;  // one channel
  if (delayMs) EngineWait(delayMs);
  WriteModemBytes(reinterpret_cast<const uint8_t*>(text), length, 0);
  FlushModemPort();
  char line[50];
  std::snprintf(line, sizeof line, "OUT: %.*s", static_cast<int>(length), text);
  ModemTrace(toMonitor, line);
  return static_cast<int>(length);
}

int SendModemCommand(const char* text, unsigned delayMs) {
  CancelPendingReceive();
  return WriteModemCommand(1, 1, text, std::strlen(text), delayMs);
}

uint8_t ParseModulationList(const char* line, uint8_t start, bool safeLineSpeed) {
  uint8_t dis = start;
  if (safeLineSpeed) return static_cast<uint8_t>(dis + 0x0C);
  std::string list(line);
  for (;;) {
    size_t comma = list.rfind(',');
    if (comma == std::string::npos) break;
    int number = std::atoi(list.c_str() + comma + 1);
    list.resize(comma);
    switch (number) {
      case 48:
        dis |= 0x08;
        break;
      case 72:
        dis |= 0x0C;
        break;
      case 73:
      case 74:
        dis |= 0x2C;
        break;
      case 96:
        dis |= 0x04;
        break;
      case 97:
      case 98:
        dis |= 0x24;
        break;
      case 121:
      case 122:
        dis |= 0x28;
        break;
      case 145:
      case 146:
        dis |= 0x20;
        break;
      default:
        break;
    }
  }
  return dis;
}

uint16_t ParseClassList(const char* list) {
  uint16_t cls = 0;
  const char* p = list;
  if (*p == '(') ++p;
  if (p[0] == '0' && p[1] == ',') cls = 5;
  for (size_t i = 0; i < 50 && p[i] && p[i] != '\r' && p[i] != '\n' && p[i] != ')'; ++i) {
    if (p[i] != ',') continue;
    if (std::strncmp(p + i + 1, "2.0", 3) == 0)
      cls = 3;
    else if (p[i + 1] == '1')
      cls = 1;
    else if (p[i + 1] == '2')
      cls = 2;
  }
  return cls;
}

std::string FilterRemoteId(const char* text, size_t n) {
  std::string id;
  for (size_t i = 0; i < n && id.size() < 20; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7A) id += static_cast<char>(c);
  }
  return id;
}

size_t UnstuffFrame(const uint8_t* raw, size_t n, uint8_t* out, size_t outSize) {
  // A frame ends in DLE ETX; inside it a data DLE is sent twice.
  if (n >= 2 && raw[n - 2] == 0x10 && raw[n - 1] == 0x03) n -= 2;
  size_t k = 0;
  for (size_t i = 0; i < n && k < outSize; ++i) {
    out[k++] = raw[i];
    if (raw[i] == 0x10 && i + 1 < n && raw[i + 1] == 0x10) ++i;
  }
  return k;
}

void ReadClass1Frame(const uint8_t* frame, size_t n) {
  if (n < 3) return;
  tarvix::ReaderValues& v = CallValues();
  const uint8_t fcf = frame[2];
  const uint8_t* info = frame + 3;
  const size_t infoLen = n - 3;
  v.lastFrameCode = fcf;
  v.postPageDigit = PostPageDigitOfFrame(fcf);
  if (!v.remoteIdSeen && (fcf == tarvix::t30::kCsi || fcf == tarvix::t30::kTsi)) {
    // The id comes last character first, padded with blanks to 20.
    std::string id = tarvix::DecodeIdField(info, infoLen);
    SetSessionRemoteId(id.c_str());
    v.remoteIdSeen = true;
  } else if (fcf == tarvix::t30::kDis && !v.remoteDisKept) {
    if (infoLen >= 2) {
      v.remoteDisRate = info[1];
      v.remoteDisKept = true;
      char note[64];
      std::snprintf(note, sizeof note, "Remote DIS rate byte 0x%02X", v.remoteDisRate);
      ModemTrace(0, note);
    }
  } else if (v.firstFrameArmed && !v.firstFrameCaptured) {
    v.firstFrameCode = fcf;
    v.firstFrameCaptured = true;
    v.firstFrameArmed = false;
  } else if ((fcf == tarvix::t30::kDcsAlt || fcf == tarvix::t30::kDcs) && !v.dcsKept) {
    if (infoLen >= 2) {
      v.dcsRate = info[1];
      v.dcsKept = true;
      char note[64];
      std::snprintf(note, sizeof note, "DCS rate byte 0x%02X", v.dcsRate);
      ModemTrace(0, note);
    }
  }
}

int HandleAnswerLine(const char* text, const uint8_t* raw, size_t len) {
  if (len == 0) return -1;
  if (raw[0] < 0x20 || raw[0] > 0x7E) {
    // A raw data line: capture files only.
    char trace[5 + 3 * kLineSize + 2] = "IN : ";
    size_t t = 5;
    for (size_t i = 0; i < len && t + 4 < sizeof trace; ++i)
      t += std::snprintf(trace + t, 4, "%02X ", raw[i]);
    trace[t > 5 ? t - 1 : t] = '\r';
    trace[t > 5 ? t : t + 1] = 0;
    ModemTrace(0, trace);
    if (len >= 3 && raw[0] == 0xFF && raw[len - 1] == 0x03 && raw[len - 2] == 0x10) {
      uint8_t frame[kLineSize];
      size_t n = UnstuffFrame(raw, len, frame, sizeof frame);
      ReadClass1Frame(frame, n);
    }
    return -1;
  }

  char trace[kLineSize + 8];
  std::snprintf(trace, sizeof trace, "IN : %s\r", text);
  ModemTrace(1, trace);
  std::snprintf(g_LastModemLine, sizeof g_LastModemLine, "%s", text);

  if (g_ClassCheckMode.load()) {
    if (ContainsNoCase(text, "AT+FCLASS")) return -1;
    if (ContainsNoCase(text, "OK")) return Result(kResOk);
    if (ContainsNoCase(text, "ERROR")) return Result(kResError);
    static const char* const kClasses[] = {"1", "2.0", "2", "0"};
    for (const char* c : kClasses) {
      if (std::strstr(text, c)) {
        std::snprintf(g_ReportedClassText, sizeof g_ReportedClassText, "%s", c);
        break;
      }
    }
    return -1;
  }
  if ((g_AwaitTxList.load() || g_AwaitRxList.load()) && std::isdigit(static_cast<unsigned char>(text[0]))) {
    bool tx = g_AwaitTxList.load() != 0;
    uint8_t dis = ParseModulationList(text, tx ? 0x40 : 0x42, g_ModemWork.safeLineSpeed == 1);
    if (tx)
      g_DisTxByte = dis;
    else
      g_DisRxByte = dis;
    return -1;
  }
  const AnswerResult answer = ClassifyResultLine(text, EngineInitialising.load() != 0);
  if (answer.result >= 0) return Result(static_cast<uint8_t>(answer.result), answer.lastByte);
  switch (text[0]) {
    case '(':
      if (g_AwaitCapList.load()) {
        g_MaxBitRateDigit = CapabilityBitRateDigit(text, g_ModemWork.safeLineSpeed == 1, g_MaxBitRateDigit);
      } else if (g_AwaitClassList.load()) {
        g_ListedClass.store(ParseClassList(text));
      }
      break;
    case '0':
      g_ListedClass.store(ParseClassList(text));
      break;
    case '+':
      ReadPlusF(text);
      break;
    default:
      break;
  }
  return -1;
}

std::atomic<int32_t> g_HangUpInProgress{0};

namespace {

// The answer reader. With `owed` the answer is read whatever abort is requested: the modem owes
// it to what was written (the end of a receive or of a data phase), and a command written
// before it came would be taken for garbage or data.
uint8_t ReadAnswer(unsigned pollMs, unsigned timeoutS, bool owed) {
  while (!owed && EnginePauseFlag.load() == 1 && !EngineStopFlag()) Modem1Port().Sleep(100);
  g_ModemZeroSeen = 0;
  double deadline = NowMs() + static_cast<double>(timeoutS) * 1000;
  char text[kLineSize];
  uint8_t raw[kLineSize];
  for (;;) {
    ClearModemPortErrors();
    PollSleep(pollMs);
    std::memset(text, 0, sizeof text);
    std::memset(raw, 0, sizeof raw);
    size_t len = 0;
    bool dleOpen = false;  // the last byte was a DLE not yet paired
    bool lineDone = false;
    while (!lineDone) {
      // Inside the hang-up the session state reads 100: the modem's answers to it are read
      // whatever abort brought it about (a sticky abort would end each read at once, and
      // the hang-up would never see its OK).
      const bool aborting = g_HangUpInProgress.load() ? SessionState() == kStateAborted : SessionAbortRequested();
      // What the modem has already said is read first (a CONNECT, the far end's confirmation
      // of a page): the abort ends the read once nothing more is waiting.
      if (!owed && aborting && EngineInitialising.load() == 0 && EngineBusy.load() == 1 &&
          !FillReceiveBuffer())
        return Result(kResError);
      // The channel time-out cancelled the port operation.
      if (g_Modem1Cancel.Cancelled()) return Result(kResError);
      if (!FillReceiveBuffer()) {
        // Waiting for rings the engine blocks on the port until a byte, a request, the
        // stop flag or the wait's end (the wake-up fd is drained before the words are
        // read, so a change after this point ends the poll). Other waits keep their step.
        const bool ringWait = RingWaitActive.load() != 0;
        if (ringWait) DrainWakeBlockedWaitsFd();
        if (EngineTakeWakeup()) deadline = NowMs() + static_cast<double>(timeoutS) * 1000;
        if (ringWait && (ModemRequestFlags.load() & kReqAnswerNow)) return Result(kResError);
        if (ringWait && EngineStopFlag()) return Result(kResError);
        // Waiting for calls, a port that hung up or fails is no silence: its device went
        // away. The link is lost, and the engine takes it from there.
        if (ringWait && Modem1Port().IsOpen() && Modem1Port().Gone()) {
          g_LinkLost.store(1);
          return Result(kResError);
        }
        const double left = deadline - NowMs();
        if (left > 0 && ringWait && Modem1Port().IsOpen())
          Modem1Port().WaitReadableOrWoken(static_cast<int>(left + 0.999), static_cast<int>(pollMs),
                                           WakeBlockedWaitsFd());
        else if (left > 0)
          PollSleep(pollMs);
        if (EngineTakeWakeup()) {
          if (len == 0) continue;
          break;
        }
        if (NowMs() >= deadline) return Result(kResError);
        continue;
      }
      uint8_t b = g_ModemRxBuf[g_ModemRxPos++];
      if ((b == '\r' || b == '\n') && len == 0) continue;  // a leading line end is dropped
      raw[len] = b;
      text[len] = static_cast<char>(b);
      ++len;
      if (b == '0') g_ModemZeroSeen = 1;
      if ((b == '\r' || b == '\n') && raw[0] != 0xFF) {
        text[len - 1] = 0;
        lineDone = true;
      } else if (b == 0x03 && len >= 3 && dleOpen) {
        lineDone = true;
      } else if (len > kLineLimit) {
        std::memset(text, 0, sizeof text);
        std::memset(raw, 0, sizeof raw);
        len = 0;
        dleOpen = false;
        continue;
      }
      dleOpen = (b == 0x10) ? !dleOpen : false;
      if (!lineDone && NowMs() >= deadline) return Result(kResError);
    }

    int handled = HandleAnswerLine(text, raw, len);
    if (handled >= 0) {
      NoteModemResult(handled);
      return static_cast<uint8_t>(handled);
    }
  }
}

}  // namespace

uint8_t ReadModemResponse(unsigned pollMs, unsigned timeoutS) {
  return ReadAnswer(pollMs, timeoutS, false);
}

uint8_t ReadOwedAnswer(unsigned pollMs, unsigned timeoutS) {
  return ReadAnswer(pollMs, timeoutS, true);
}

}  // namespace tarvix
