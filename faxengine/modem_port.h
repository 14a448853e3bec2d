// The serial port of the fax channel Modem1: opening with the open-failure
// choice, the line settings of each phase of a call, purges, the two-slot page
// writer with its deadline and the link-lost word, the block reader of
// answers and the page-data byte reader with its end-of-page look-ahead.
// Engine thread only, except for the counts noted for the Event Monitor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/io_cancel.h"
#include "faxengine/fax_port.h"
#include "platform/serial_port.h"

namespace tarvix {

constexpr size_t kModemBlock = 4608;       // read and write block size
constexpr int kModemOutQueueLimit = 8160;  // never fill the driver's queue beyond this
constexpr unsigned kWriteDeadlineMs = 9500;

// The channel's port (faxengine/fax_port.h): the serial port of Modem1 unless another
// port was installed (a test's or a benchmark's in-process line). Every call of the
// engine goes through it.
tarvix::FaxPort& Modem1Port();
// Installs a port in place of the serial port (null: back to the serial port). The
// channel's cancel switch is given to it. Engine thread only, while no call runs.
void SetModem1Port(tarvix::FaxPort* port);
// The serial device behind the default port (tests of the serial layer).
extern SerialPort& g_Modem1Port;
extern std::atomic<int32_t> g_LinkLost;       // set when a page write fails; ends every wait
extern std::atomic<int32_t> g_Use38400;       // 1 after the modem failed to answer at 19200
extern std::atomic<int32_t> g_ModemInQueue;   // input queue count, noted for the monitor
extern std::atomic<int32_t> g_ModemOutQueue;  // output queue count, noted for the monitor
extern std::atomic<uint32_t> g_ModemBytesRead;
// 1 while the channel's port is open: the settings windows wait for the close.
extern std::atomic<int32_t> g_Modem1PortOpen;

// Receive buffer shared by the answer reader and the page-data reader.
extern uint8_t g_ModemRxBuf[kModemBlock];
extern size_t g_ModemRxPos;
extern size_t g_ModemRxFill;

// The page-data reader's two-byte window: the byte read and the one after it.
extern uint8_t g_ModemByteWindow[2];

// Page output buffer, filled by the page writer and emptied by FlushPageBuffer.
extern uint8_t g_PageOutBuf[kModemBlock];
extern size_t g_PageOutCount;
// Destination of rendered pages while RenderToFile is 1: writes the bytes to
// the open TIFF file; false when no file is open or the write fell short.
using PageFileWriter = bool (*)(const uint8_t* data, size_t count);
extern PageFileWriter g_PageFileWriter;

// Debug capture files of the session (-1 when closed).
extern int g_CaptureSendFd;
extern int g_CaptureReceiveFd;

// The channel's last Hayes result byte, shown by the Event Monitor.
extern std::atomic<uint8_t> g_LastModemResult;

// The channel's cancel switch. The channel time-out (watchdog slot 0, command 32972)
// turns it on: every wait of the port and the reader and writers below then ends at
// once, as with a lost link. ResetModemSessionFlags turns it off again, so the hang-up
// that follows can talk to the modem. The switch outlives the port and is shared by
// each port that is opened.
extern IoCancel g_Modem1Cancel;
// What the channel time-out does to Modem1: the job in progress is marked "interface
// timed out" (state 207; the engine keeps it when it sees ChannelTimedOut[0]) and the
// port operation in progress ends.
void Modem1ChannelTimedOut();
// Installs Modem1ChannelTimedOut as the cancel hook of channel slot 0 (brel does this
// when it starts the fax engine).
void InstallModem1CancelHook();

// Resets the per-session words (the link-lost word and the cancel switch).
void ResetModemSessionFlags();

int OpenModem1Port();
// True when the device path of Modem1's port is there (a device, or a link to one).
bool Modem1DevicePresent();
void SetModemPortMode(int mode);
void PurgeModemInput();
void PurgeModemOutput();
// Notes the queue counts for the monitor; false when the port is not open.
bool ClearModemPortErrors();
void CloseModemPort();
// Waits (pumping the writer) until everything written has left, at most ms.
bool FlushModemPort(unsigned ms = 10000);
// The page writer. A block waits for room behind the bytes already on their way; the
// modem takes them at the line rate (holding the port with XOFF meanwhile), so the
// block's deadline is kWriteDeadlineMs after the time the line needs for the bytes
// queued ahead of it (see BeginPageData).
int WriteModemBytes(const uint8_t* data, size_t count, int toCapture);

// The page data phase: from the data command's CONNECT to the modem's answer after the
// page's end. BeginPageData gives the line rate in bit/s (0: unknown, taken as 2400,
// the slowest); every byte the writer then hands over is noted, and the line is taken
// to send them at that rate. While the phase is open, output flow control is not
// switched off (SetModemPortMode) before the line has had the time to send what is
// queued: a modem that holds the port with XOFF would otherwise get the rest
// unpaced and overrun. EndPageData closes the phase when the modem has answered
// (everything is out).
void BeginPageData(unsigned bitsPerSecond);
void EndPageData();
// The modem lost the call under the page (NO CARRIER, or any answer but OK at the page's
// end): it is in command mode and will never send the rest, so what is still queued of the page is discarded and the phase closed;
// the hang-up follows at once instead of after the writer's deadline.
void DropPageData();
// The readiness byte a modem may send after the CONNECT of AT+FDT (DC1, or DC2) and an
// XOFF/XON of its pacing stay in front of its next answer when the port did not take them
// out: they do not belong to it and are skipped.
void SkipReadinessBytes();
// While it takes page data a modem says nothing: true when it has said something all the
// same (NO CARRIER, a hang-up report), which is then the next thing read. Never waits.
bool ModemSpokeInPage();
// Milliseconds the line still needs for the page bytes handed over (0 outside a phase).
unsigned PageDataPendingMs();
long ReadPortBytes(uint8_t* buffer, size_t count);
int FlushPageBuffer(int final);
int ReadModemBytes(unsigned timeoutMs, int waitForBlock);
// True when the 8 bytes at p start four consecutive T.4 EOL codes.
bool IsEndOfPageMark(const uint8_t* p8);

// Windows system error code and open-failure text of an errno from opening.
unsigned long OpenErrorCode(int err);
const char* OpenErrorText(int err);

}  // namespace tarvix
