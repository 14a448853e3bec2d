#include "faxengine/modem_port.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/fax_session.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_io.h"
#include "platform/file_io.h"
#include "platform/serial_devices.h"
#include "shell/channel.h"
#include "shell/faxevent.h"

namespace tarvix {

namespace {
SerialFaxPort g_serialPort;
FaxPort* g_installedPort = nullptr;
}  // namespace
SerialPort& g_Modem1Port = g_serialPort.Device();

FaxPort& Modem1Port() {
  return g_installedPort ? *g_installedPort : g_serialPort;
}
void SetModem1Port(FaxPort* port) {
  if (port) {
    port->SetCancel(&g_Modem1Cancel);
    port->SetLogFn(nullptr);
  }
  g_installedPort = port;
}
std::atomic<int32_t> g_LinkLost{0};
std::atomic<int32_t> g_Use38400{0};
std::atomic<int32_t> g_ModemInQueue{0};
std::atomic<int32_t> g_ModemOutQueue{0};
std::atomic<uint32_t> g_ModemBytesRead{0};
std::atomic<int32_t> g_Modem1PortOpen{0};
uint8_t g_ModemRxBuf[kModemBlock];
size_t g_ModemRxPos = 0;
size_t g_ModemRxFill = 0;
uint8_t g_ModemByteWindow[2];
uint8_t g_PageOutBuf[kModemBlock];
size_t g_PageOutCount = 0;
PageFileWriter g_PageFileWriter = nullptr;
int g_CaptureSendFd = -1;
int g_CaptureReceiveFd = -1;
std::atomic<uint8_t> g_LastModemResult{0};
IoCancel g_Modem1Cancel;

namespace {

// The switch belongs to the port for the program's life (both are defined above in this
// file, so they exist before this runs).
[[maybe_unused]] const bool g_cancelBound = (g_serialPort.SetCancel(&g_Modem1Cancel), true);

int g_writeSlot = 0;
unsigned g_lineBaud = 0;  // the speed last set on the open port (0: none since the open)
int g_portMode = 0;       // the mode last applied (0: none since the open)

// The page data phase (BeginPageData): line rate in bytes per millisecond, and the
// bytes handed over that the line has not had the time to send yet, as of ledgerMs.
bool g_pageData = false;
constexpr double kPageDataAheadMax = 2.0 * kModemBlock + kModemOutQueueLimit + 8192;
double g_lineBytesPerMs = 0;
double g_ledgerBytes = 0;
double g_ledgerMs = 0;

// Deadlines are milliseconds on the port's clock.
double NowMs() {
  return Modem1Port().NowMs();
}
// Rounded up, so that a deadline is never declared passed while part of a millisecond remains.
int64_t MsLeft(double deadline) {
  double left = deadline - NowMs();
  return left <= 0 ? 0 : static_cast<int64_t>(left + 0.999);
}

// The page bytes still ahead on the line, now.
double LedgerBytesNow() {
  if (!g_pageData) return 0;
  const double now = NowMs();
  if (now > g_ledgerMs) {
    g_ledgerBytes -= (now - g_ledgerMs) * g_lineBytesPerMs;
    if (g_ledgerBytes < 0) g_ledgerBytes = 0;
    g_ledgerMs = now;
  }
  return g_ledgerBytes;
}

double LineMsFor(double bytes) {
  return g_lineBytesPerMs > 0 ? bytes / g_lineBytesPerMs : 0;
}

void TraceRefused(const char* text) {
  ModemTrace(0, text);
}

bool Cancelled() {
  return g_Modem1Cancel.Cancelled();
}

// Sleeps ms on the port's clock while the writer keeps pushing pending bytes out; ends
// at once on the channel's cancel switch.
void PumpSleep(unsigned ms) {
  Modem1Port().Sleep(ms);
}

void WriteCapture(int fd, const void* data, size_t n) {
  if (fd < 0 || n == 0) return;
  WriteAll(fd, data, n);  // a capture that cannot be written is left as far as it got
}

const char kChoiceTail[] =
    "\r\nI want to:\r\n<Configure>: Put Modem1 [Out of Service] and bring up the [Modem1 Configure] dialog "
    "box so I can check the Modem1 configurations and the [COM-Port] combo box.\r\n<I Fixed>: I have fixed "
    "the problem and want Tarvix for Windows to try to open Modem1 again.\r\n<Run Without>: Put Modem1 [Out "
    "of Service] and run Tarvix for Windows without this modem.\r\n";

// The open found no device at the port's path.
bool DeviceMissing(int err) {
  return err == ENOENT || err == ENOTDIR || err == ENXIO || err == ENODEV;
}

}  // namespace

bool Modem1DevicePresent() {
  const unsigned port = Modem1ComPortSetting();
  if (port == 0) return false;
  struct stat st {};
  return ::stat(Modem1PortPath(port).c_str(), &st) == 0;
}

unsigned long OpenErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return 2;  // file not found
    case ENOTDIR:
      return 3;  // path not found
    case ENXIO:
    case ENODEV:
      return 20;  // bad unit
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;  // access denied
    case ENOMEM:
      return 8;  // not enough memory
    case EINVAL:
      return 12;  // invalid access
    case EIO:
    case EAGAIN:
      return 21;  // not ready
    case EBUSY:
      return 32;  // sharing violation
    case ENOTTY:
      return 1;  // not a communications device
    default:
      return 31;  // general failure
  }
}

const char* OpenErrorText(int err) {
  switch (OpenErrorCode(err)) {
    case 2:
    case 3:
    case 15:
    case 20:
      return "The system cannot find the UART(COM-Port) specified:\r\nIn other words, there is probably no "
             "modem "
             "on this COM-Port.\r\n\r\nYou may have made a mistake when choosing your COM-Port. If so, go to "
             "the "
             "Tarvix for Windows <Configure> and select the correct COM-Port, or reinstall Tarvix for "
             "Windows.";
    case 4:
      return "Too many things open.";
    case 5:
      return "Access is denied:\r\nThe Modem1 Port may already be open and in use by another online service "
             "such "
             "as an Internet connection.";
    case 7:
      return "The storage control blocks were destroyed.";
    case 8:
      return "Not enough memory is available to process this command.";
    case 12:
      return "The access code is invalid.";
    case 21:
      return "The device is not ready.";
    case 32:
      return "Sharing Violation:\r\nThe COM-Port/Modem is being reserved by another Application such your "
             "mouse "
             "or RAS running as a Service.";
    default:
      return "Unspecified Modem1 Error.";
  }
}

void ResetModemSessionFlags() {
  EndCallTiming();  // the session-running word and the start time go: the call's time is final
  g_LinkLost.store(0);
  g_Modem1Cancel.Reset();
}

void Modem1ChannelTimedOut() {
  SetSessionState(kStateInterfaceTimedOut);
  g_Modem1Cancel.Cancel();
}

void InstallModem1CancelHook() {
  tarvix::SetChannelCancelHook(0, [] { Modem1ChannelTimedOut(); });
}

bool ClearModemPortErrors() {
  if (!Modem1Port().IsOpen()) return false;
  Modem1Port().PumpWrites();
  int in = Modem1Port().InputWaiting();
  int out = Modem1Port().OutputWaiting();
  g_ModemInQueue.store(in < 0 ? 0 : in);
  g_ModemOutQueue.store(out < 0 ? 0 : out);
  return true;
}

// Tries to open the port of Modem1, four times, then asks the user.
int OpenModem1Port() {
  ResetAndCloseModem1(0);
  if (EngineStopFlag()) return 0;
  unsigned pause = 0;
  for (;;) {
    if (EngineStopFlag()) return 0;
    unsigned port = Modem1ComPortSetting();
    if (port == 0) {
      // Nothing to initialise or answer without a port; a handed-over job stays
      // for the engine to give back to the queue.
      RequestFlagsClear(static_cast<uint8_t>(~kReqJob));
      return 0;
    }
    EngineWait(512);
    char line[160];
    std::snprintf(line, sizeof line, "Modem1 Open COM%u", port);
    ModemTrace(1, line);
    Modem1Port().SetLogFn(TraceRefused);
    int err = Modem1Port().Open(Modem1PortPath(port), SerialLockFolder());
    if (err == 0) {
      // Raw 9600 8N1 without flow control; a device that refuses is a failed try.
      EngineWait(20);
      SerialLine base;
      base.baud = 9600;
      err = Modem1Port().SetLine(base);
      if (err != 0) Modem1Port().Close();
    }
    if (err == 0) {
      g_writeSlot = 0;
      g_lineBaud = 0;
      g_portMode = 0;
      EndPageData();
      g_ModemRxPos = g_ModemRxFill = 0;
      ForgetDataPhase();
      g_PageOutCount = 0;
      SetModemPortMode(1);
      PurgeModemOutput();
      PurgeModemInput();
      g_Modem1PortOpen.store(1);
      return 1;
    }
    pause += 20;
    if (pause <= 60) {
      EngineWait(pause);
      continue;
    }
    unsigned long code = OpenErrorCode(err);
    std::snprintf(line, sizeof line, "CreateFile COM%u GetLastError[%lu]", port, code);
    ModemTrace(1, line);
    char title[kModemErrorTitleSize];
    std::snprintf(title, sizeof title, "%s - Open COM-Port<%u> on Modem1 Error", kChannelTitle, port);
    std::string text;
    char head[kModemErrorTextSize];
    std::snprintf(
        head, sizeof head,
        "While Tarvix for Windows was trying to open Modem1 on <COM%u> an error occurred as "
        "follows:\r\nWindows Open Modem function returned:\r\nError Code %lu:\r\n%s\r\n\r\nIf this is a "
        "valid COM-Port: Is another device, such as, your Internet connection or UPS (Uninterrupted "
        "Power Supply) using it?\r\n\r\n",
        port, code, OpenErrorText(err));
    text = head;
    // Which device COMn is on this machine, and what a refused open needs.
    const std::string device = Modem1PortPath(port);
    text += "COM" + std::to_string(port) + " is the device " + (device.empty() ? std::string("(none)") : device) + ".\r\n";
    if (err == EACCES || err == EPERM) text += SerialPermissionNote(device) + "\r\n";
    text += kChoiceTail;
    // A device that is not there (unplugged, or gone while the engine waited for calls) is
    // looked for while the user is asked: once it is back, the engine tries it again.
    int choice = AskModemErrorChoice(title, text.c_str(), DeviceMissing(err) ? Modem1DevicePresent : nullptr);
    if (choice == kChoiceConfigure) {
      PostModemConfigure();
      return 0;
    }
    if (choice != kChoiceFixed) return 0;
    pause = 0;  // I Fixed: four fresh tries
  }
}

namespace {
// Before XON/XOFF output flow is switched off inside a page data phase: the writer's
// blocks are pushed out and the line is given the time to send what is queued, so
// the modem never receives page data it did not ask for. Ends early on the program's
// stop flag or the channel's cancel switch.
void WaitForPageDataOnLine() {
  if (!g_pageData) return;
  const double deadline = NowMs() + LineMsFor(LedgerBytesNow() + 2.0 * kModemBlock) + kWriteDeadlineMs;
  while (Modem1Port().SlotPending(0) || Modem1Port().SlotPending(1)) {
    if (Cancelled() || EngineStopFlag() || MsLeft(deadline) <= 0) break;
    PumpSleep(20);
  }
  for (;;) {
    const double left = LineMsFor(LedgerBytesNow());
    if (left <= 0 || Cancelled() || EngineStopFlag()) break;
    PumpSleep(static_cast<unsigned>(left < 100 ? left + 1 : 100));
  }
}
}  // namespace

void BeginPageData(unsigned bitsPerSecond) {
  if (bitsPerSecond == 0) bitsPerSecond = 2400;
  g_lineBytesPerMs = bitsPerSecond / 8000.0;
  g_ledgerBytes = 0;
  g_ledgerMs = NowMs();
  g_pageData = true;
}

void EndPageData() {
  g_pageData = false;
  g_ledgerBytes = 0;
}

void DropPageData() {
  if (g_pageData && Modem1Port().IsOpen()) Modem1Port().PurgeOutput();
  EndPageData();
}

namespace {
// Skips the bytes `skipped` accepts in what the modem has sent, reading what waits on
// the port (never waiting for more). True when another byte is next to be read.
template <typename Skipped>
bool SkipModemBytes(Skipped skipped) {
  for (;;) {
    if (g_ModemRxPos >= g_ModemRxFill) {
      const long n = Modem1Port().Read(g_ModemRxBuf, kModemBlock);
      g_ModemRxPos = 0;
      g_ModemRxFill = n > 0 ? static_cast<size_t>(n) : 0;
      if (n <= 0) return false;
    }
    if (!skipped(g_ModemRxBuf[g_ModemRxPos])) return true;
    ++g_ModemRxPos;
  }
}

bool IsPacingByte(uint8_t b) {
  return b == 0x11 || b == 0x12 || b == 0x13;
}
}  // namespace

void SkipReadinessBytes() {
  SkipModemBytes(IsPacingByte);
}

bool ModemSpokeInPage() {
  if (!Modem1Port().IsOpen()) return false;
  if (g_ModemRxPos >= g_ModemRxFill && Modem1Port().InputWaiting() <= 0) return false;
  // The line end of the CONNECT before the data may still wait, as may the readiness
  // and pacing bytes: none of them is the modem speaking.
  return SkipModemBytes([](uint8_t b) { return IsPacingByte(b) || b == '\r' || b == '\n'; });
}

unsigned PageDataPendingMs() {
  return static_cast<unsigned>(LineMsFor(LedgerBytesNow()) + 0.999);
}

void SetModemPortMode(int mode) {
  if ((mode == 3 || mode == 4) && g_ModemWork.flowControl == 1) return;  // RTS/CTS: line stays
  if (!Modem1Port().IsOpen()) return;
  if (g_portMode == 3 && mode != 3) WaitForPageDataOnLine();
  g_portMode = mode;
  SerialLine line;
  line.baud = mode == 1 ? 2400 : (g_Use38400.load() ? 38400 : 19200);
  line.ctsOutFlow = mode != 1;
  line.xonOutFlow = mode == 3;
  line.xonInFlow = mode == 4;
  // Within a call, modes 3 and 4 only switch XON/XOFF flow at the speed already set:
  // that takes effect at once, and the page data command must follow the last frame
  // well inside the far end's time for training, so they do not pause.
  const bool flowOnly = (mode == 3 || mode == 4) && g_lineBaud == line.baud;
  int err = Modem1Port().SetLine(line);
  g_lineBaud = line.baud;
  if (flowOnly) {
    Modem1Port().SetRts(true);
    Modem1Port().SetDtr(true);
    Modem1Port().SetXon(true);
    ClearModemPortErrors();
    if (err == 0) return;
  }
  if (err != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "Error: SetCommState(%d) hModem1CommDrv<%i>,iModem1CommResult<%i>",
                  mode >= 3 ? 3 : mode, Modem1Port().Handle(), err);
    EngineLogError(kProgramTitle, text, true);
  }
  EngineWait(20);
  if (mode == 1 || mode == 2) Modem1Port().SetBreak(false);
  Modem1Port().SetRts(true);
  Modem1Port().SetDtr(true);
  Modem1Port().SetXon(true);
  EngineWait(20);
  ClearModemPortErrors();
  EngineWait(20);
}

void PurgeModemInput() {
  g_LastModemResult.store(kLastPurged);
  if (Modem1Port().IsOpen()) Modem1Port().PurgeInput();
  g_ModemRxPos = g_ModemRxFill = 0;
}

void PurgeModemOutput() {
  g_LastModemResult.store(kLastPurged);
  if (Modem1Port().IsOpen()) {
    ClearModemPortErrors();
    Modem1Port().PurgeOutput();
  }
  g_ModemOutQueue.store(0);
  g_PageOutCount = 0;
  g_writeSlot = 0;
}

void CloseModemPort() {
  EndPageData();
  g_portMode = 0;
  if (!Modem1Port().IsOpen()) return;
  Modem1Port().Close();
  g_Modem1PortOpen.store(0);
  ForgetDataPhase();
  char line[64];
  std::snprintf(line, sizeof line, "Modem1 Close COM%u", Modem1ComPortSetting());
  ModemTrace(1, line);
}

bool FlushModemPort(unsigned ms) {
  if (!Modem1Port().IsOpen()) return false;
  const double deadline = NowMs() + ms;
  while (Modem1Port().SlotPending(0) || Modem1Port().SlotPending(1)) {
    if (g_LinkLost.load() || Cancelled() || MsLeft(deadline) <= 0) return false;
    Modem1Port().FlushWrites(20);
  }
  return true;
}

namespace {

// How far page data may run ahead of the line. The modem sends what it holds before it sees
// the end of the data, so this is also how long an abort (or the program's stop) takes to end
// a page. A driver or a pty that takes far more than a UART (its queue count reads 0) would
// otherwise let a whole page's bytes wait there: minutes at 2400 bit/s.
constexpr double kPageLeadMs = 3000;

double PageLeadBytes() {
  const double bytes = kPageLeadMs * g_lineBytesPerMs;
  return bytes < 256 ? 256 : bytes;
}

// Waits until the line has brought the page bytes ahead of it down to the lead; an abort,
// a lost link, the cancel switch or a modem that speaks under the page (it dropped the call:
// the page's next check reads what it said) end the wait.
void WaitForPageLead() {
  if (!g_pageData || g_lineBytesPerMs <= 0) return;
  const double lead = PageLeadBytes();
  for (;;) {
    const double ahead = LedgerBytesNow();
    if (ahead <= lead || g_LinkLost.load() || Cancelled() || SessionAbortRequested() || ModemSpokeInPage()) return;
    double ms = LineMsFor(ahead - lead);
    if (ms > 200) ms = 200;
    Modem1Port().PumpWrites();
    PumpSleep(static_cast<unsigned>(ms + 1));
  }
}

int WriteModemBlock(const uint8_t* data, size_t count);

}  // namespace

int WriteModemBytes(const uint8_t* data, size_t count, int toCapture) {
  if (toCapture) WriteCapture(g_CaptureSendFd, data, count);
  if (!Modem1Port().IsOpen()) return 0;
  if (count > kModemBlock) count = kModemBlock;
  if (!g_pageData || g_lineBytesPerMs <= 0) return WriteModemBlock(data, count);
  // Page data goes in pieces of the lead, each when the line has room for it in the lead.
  const size_t piece = static_cast<size_t>(PageLeadBytes());
  for (size_t done = 0; done < count;) {
    const size_t n = count - done < piece ? count - done : piece;
    WaitForPageLead();
    if (!WriteModemBlock(data + done, n)) return 0;
    done += n;
  }
  return 1;
}

namespace {

int WriteModemBlock(const uint8_t* data, size_t count) {
  // In a page data phase the modem takes the bytes queued ahead at the line rate, and
  // this block after them: the deadline leaves the line that time.
  const double deadline = NowMs() + kWriteDeadlineMs + LineMsFor(LedgerBytesNow() + static_cast<double>(count));
  int slot = g_writeSlot;
  // The slot's previous block must be gone before its buffer is filled again.
  while (Modem1Port().SlotPending(slot) && !g_LinkLost.load()) {
    if (Cancelled() || MsLeft(deadline) <= 0) return 0;
    // In a page data phase the line has at least the ledger's bytes ahead of it (it
    // cannot have sent more than its rate allows since they were handed over), and a
    // slot still pending means the driver's queue is full. The writer rests for half
    // the ledger's line time, at most 200 ms (far less than a full driver queue lasts
    // at any fax rate), then hands on what the driver takes: a few wake-ups a second
    // instead of one each time the driver makes a little room.
    if (g_pageData && g_lineBytesPerMs > 0) {
      double ms = LineMsFor(LedgerBytesNow()) / 2;
      const double left = static_cast<double>(MsLeft(deadline));
      if (ms > left) ms = left;
      if (ms > 200) ms = 200;
      if (ms > 20) {
        Modem1Port().Rest(static_cast<unsigned>(ms));
        Modem1Port().PumpWrites();
        continue;
      }
    }
    PumpSleep(20);
  }
  if (g_LinkLost.load() || Cancelled()) return 0;
  // Keep the driver's output queue below its limit.
  for (;;) {
    Modem1Port().PumpWrites();
    int queued = Modem1Port().OutputWaiting();
    if (queued < 0) queued = 0;
    const int room = kModemOutQueueLimit - static_cast<int>(count);
    if (queued < room) break;
    if (g_LinkLost.load() || Cancelled() || MsLeft(deadline) <= 0) return 0;
    // In a page data phase the line takes the queue at its rate: the wait is the time it
    // needs to bring the queue below the limit (what stays queued, limit less a block,
    // is more than a second of line time, so the line never runs dry meanwhile), not a
    // wake-up every 20 ms. Outside it (no rate known) the 20 ms step stays.
    unsigned wait = 20;
    if (g_pageData && g_lineBytesPerMs > 0) {
      const double need = LineMsFor(static_cast<double>(queued - room + 1));
      const double left = static_cast<double>(MsLeft(deadline));
      const double ms = need < left ? need : left;
      if (ms > wait) wait = static_cast<unsigned>(ms + 0.999);
    }
    PumpSleep(wait);
  }
  if (Modem1Port().StartWrite(slot, data, count) != 0) return 0;
  if (g_pageData) {
    // The line starts on these bytes no earlier than now. No more can be ahead than the
    // writer's blocks, the driver's queue and a modem's buffer hold: a modem that takes
    // bytes faster than its line (one that lost the call and echoes in command mode) is
    // not pacing us, and its answer is not waited for longer than a full queue needs.
    LedgerBytesNow();
    g_ledgerBytes += static_cast<double>(count);
    if (g_ledgerBytes > kPageDataAheadMax) g_ledgerBytes = kPageDataAheadMax;
  }
  NoteBytesToModem(data, count);
  ClearModemPortErrors();
  g_writeSlot = slot ^ 1;
  return 1;
}

}  // namespace

long ReadPortBytes(uint8_t* buffer, size_t count) {
  if (!Modem1Port().IsOpen()) return 0;
  long n = Modem1Port().Read(buffer, count);
  if (n == 0 && Modem1Port().WaitReadable(1000)) n = Modem1Port().Read(buffer, count);
  if (n < 0) return 0;
  g_ModemBytesRead.fetch_add(static_cast<uint32_t>(n));
  return n;
}

int FlushPageBuffer(int final) {
  size_t n = g_PageOutCount;
  g_PageOutCount = 0;
  if (RenderToFile.load() == 1) {
    if (!final || n == 0) return 1;
    if (!g_PageFileWriter || !g_PageFileWriter(g_PageOutBuf, n)) {
      SetSessionErrorIfNone(2046);
      return 0;
    }
    return 1;
  }
  if (n == 0) return 1;
  if (!WriteModemBytes(g_PageOutBuf, n, 1)) {
    SetSessionErrorIfNone(2035);
    AddSessionErrorCount();
    g_LinkLost.store(1);
    return 0;
  }
  return 1;
}

bool IsEndOfPageMark(const uint8_t* p8) {
  uint8_t b[8];
  size_t n = 0;
  for (size_t i = 0; i < 8 && n < 6; ++i) {
    b[n++] = p8[i];
    if (p8[i] == 0x10 && i + 1 < 8 && p8[i + 1] == 0x10) ++i;  // doubled DLE counts once
  }
  if (n < 6) return false;
  static const uint8_t kPairs[4][2] = {{0x08, 0x80}, {0x04, 0x40}, {0x02, 0x20}, {0x01, 0x10}};
  for (const auto& pr : kPairs) {
    uint8_t x = pr[0], y = pr[1];
    if (b[0] == 0 && b[1] == x && b[2] == y && b[3] == 0 && b[4] == x && b[5] == y) return true;
    if (b[0] == x && b[1] == 0 && b[2] == y && b[3] == x && b[4] == 0 && b[5] == y) return true;
  }
  return false;
}

namespace {

bool ReaderMustStop() {
  return SessionAbortRequested() || g_LinkLost.load() || Cancelled() || EngineStopFlag();
}

size_t ReadInto(size_t at) {
  if (at >= kModemBlock) return 0;
  long n = Modem1Port().Read(g_ModemRxBuf + at, kModemBlock - at);
  if (n <= 0) return 0;
  g_ModemBytesRead.fetch_add(static_cast<uint32_t>(n));
  return static_cast<size_t>(n);
}

}  // namespace

int ReadModemBytes(unsigned timeoutMs, int waitForBlock) {
  if (ReaderMustStop()) return 0;
  if (!Modem1Port().IsOpen()) return 0;
  if (g_ModemRxPos >= g_ModemRxFill) {
    ClearModemPortErrors();
    g_ModemRxPos = g_ModemRxFill = 0;
    if (waitForBlock) {
      for (int i = 0; i < 10; ++i) {
        int waiting = Modem1Port().InputWaiting();
        if (waiting < 0 || waiting >= static_cast<int>(kModemBlock)) break;
        PumpSleep(100);
        if (ReaderMustStop()) return 0;
      }
    }
    const double start = NowMs();
    size_t got = 0;
    for (;;) {
      got = ReadInto(0);
      if (got) break;
      if (ReaderMustStop()) return 0;
      if (NowMs() - start >= timeoutMs) return 0;
      Modem1Port().PumpWrites();
      Modem1Port().WaitReadable(20);
    }
    g_ModemRxFill = got;
  }
  // Keep at least 8 bytes of look-ahead.
  if (g_ModemRxFill - g_ModemRxPos < 8) {
    size_t rest = g_ModemRxFill - g_ModemRxPos;
    std::memmove(g_ModemRxBuf, g_ModemRxBuf + g_ModemRxPos, rest);
    g_ModemRxPos = 0;
    g_ModemRxFill = rest;
    int waiting = Modem1Port().InputWaiting();
    if (waiting >= 0 && static_cast<size_t>(waiting) < kModemBlock - rest) PumpSleep(100);
    g_ModemRxFill += ReadInto(rest);
  }
  uint8_t look[8];
  size_t avail = g_ModemRxFill - g_ModemRxPos;
  for (size_t i = 0; i < 8; ++i) look[i] = i < avail ? g_ModemRxBuf[g_ModemRxPos + i] : 0xFF;
  g_ModemByteWindow[0] = look[0];
  g_ModemByteWindow[1] = avail > 1 ? look[1] : 0;
  bool mark = IsEndOfPageMark(look);
  ++g_ModemRxPos;
  if (mark) WriteCapture(g_CaptureReceiveFd, "[EOL_EOL]", 9);
  WriteCapture(g_CaptureReceiveFd, look, 1);
  return mark ? 2 : 1;
}

}  // namespace tarvix
