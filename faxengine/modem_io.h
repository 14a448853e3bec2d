// AT command writer, response reader and modem trace of the fax channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "faxengine/fax_session.h"
#include "platform/modem_replies.h"

namespace tarvix {

// ReadModemResponse returns the result numbers of platform/modem_replies.h; the
// last-result byte also takes these values.
enum : uint8_t {
  kLastFcError = 81,
  kLastNoRing = 120,
  kLastResetting = 121,
  kLastPurged = 122,
  kLastStop = 200,
};

constexpr size_t kModemLogSize = 2048;
extern char g_ModemLogText[kModemLogSize];
extern std::atomic<int32_t> g_ModemLogBusy;
// Takes the modem log text out (empties it) under its busy word; the Event
// Monitor's feeder calls it.
std::string TakeModemLogText();
// Counts the lines put into the modem log text; while g_ModemLogWake is 1 (the Event
// Monitor shows the log) each line also wakes the blocked waits, so the feeder takes it at
// once instead of polling for it.
extern std::atomic<uint32_t> g_ModemLogSeq;
extern std::atomic<int32_t> g_ModemLogWake;

// Reader modes, set by the step that sends the matching query.
extern std::atomic<int32_t> g_ClassCheckMode;  // answer to AT+FCLASS? / AT+FCLASS=?
extern std::atomic<int32_t> g_AwaitTxList;     // AT+FTM=?
extern std::atomic<int32_t> g_AwaitRxList;     // AT+FRM=?
extern std::atomic<int32_t> g_AwaitCapList;    // AT+FDCC=? / AT+FCC=? / AT+FDIS=? / AT+FIS=?
extern std::atomic<int32_t> g_AwaitClassList;  // a "(0,1,...)" class list

// Values the reader picks out of answers.
extern char g_ReportedClassText[4];          // "1", "2.0", "2", "0" or empty
extern std::atomic<uint16_t> g_ClassInUse;   // 4 unknown, 1, 2, 3 (Class 2.0), 5 only class 0
extern std::atomic<uint16_t> g_ListedClass;  // class a listed class answer names
extern char g_ClassText[4];                  // class set at initialisation: "1", "2", "2.0"
extern uint8_t g_DisTxByte;                  // DIS rate byte of the transmit modulation list
extern uint8_t g_DisRxByte;                  // DIS rate byte of the receive modulation list
extern char g_MaxBitRateDigit;               // second field of the Class 2 capability list
// The values of the call the reader picks out of answers and frames (the remote id,
// the far end's DIS and DCS rate bytes, the first frame code after arming, the
// post-page digit, the hang-up code, +FDCS values): those of the bound session
// (faxengine/fax_session.h), or the channel's own while none is bound.
tarvix::ReaderValues& CallValues();

extern int g_ModemZeroSeen;       // the last answer held a '0' (numeric result codes)
extern char g_LastModemLine[80];  // the last text line read

// Resets the reader's buffer and negotiation values for a new session.
void ResetModemReader();

// The Class 1 transmit data phase: open from the CONNECT that answers AT+FTM= or AT+FTH=
// until our DLE ETX ends it or the modem gives another result (after a frame's DLE ETX a
// CONNECT opens it again for the next frame). The writer and the reader keep it; the hang-up
// ends an open one with DLE ETX before its ATH0.
bool TransmitDataPhaseOpen();
// A receive (AT+FRH= or AT+FRM=) the modem has not ended yet: it still waits for a carrier or
// hands over what it receives. Any byte written to it now cancels the receive (the modem
// answers the cancel), so the next command must wait for that answer first. The writer and
// the reader keep it, as they keep the transmit data phase.
bool ReceivePending();
// Ends a pending receive before the next command: one CAN, then its answer read (OK, NO
// CARRIER, or nothing within 2 s), past what the receive had got (its CONNECT and data). Were
// the command written into the receive, its "A" would end the receive, the answer to that would
// pass for the command's, and the rest of it would reach the modem as garbage. Every command
// goes through it (SendModemCommand); it does nothing when no receive is pending. The answer
// is read also after an abort: it is owed whatever stopped the session.
void CancelPendingReceive();
// Before a hang-up, so that ATH0 is not written into a data phase (it would be data):
// TakeOwedTransmitAnswer reads the answer owed to a transmit command (AT+FTM=, AT+FTH=) or to
// the end of a frame or of the data, when a stop cut the wait for it (up to 5 s; before any
// purge), so that a CONNECT marks the data phase open; EndTransmitDataPhase ends an open data phase with DLE
// ETX and reads the modem's answer to it, past a CONNECT that may come first (a modem ready for the next
// frame), up to 5 s and the line time of the page data still ahead: the modem first sends what it holds.
void TakeOwedTransmitAnswer();
void EndTransmitDataPhase();
// The writer: bytes that went to the modem (a command or data).
void NoteBytesToModem(const uint8_t* data, size_t n);
// The reader: a result number the modem answered.
void NoteModemResult(int result);
// The port was opened or closed: no data phase.
void ForgetDataPhase();

int WriteModemCommand(int toMonitor, int port, const char* text, size_t length, unsigned delayMs);
// Convenience: the whole text.
int SendModemCommand(const char* text, unsigned delayMs = 0);
uint8_t ReadModemResponse(unsigned pollMs, unsigned timeoutS);
// The answer the modem owes to what was written (the end of a receive or of a data phase):
// read as ReadModemResponse reads, but whatever abort is requested (the channel's cancel and
// the time-out still end it).
uint8_t ReadOwedAnswer(unsigned pollMs, unsigned timeoutS);
// 1 while HangUpModem1 runs: the reader then ends on the session state 102 only, not on
// the sticky abort word.
extern std::atomic<int32_t> g_HangUpInProgress;
void ModemTrace(int toMonitor, const char* text);

// Reads one complete answer line (text: NUL-ended, raw: its len bytes as
// received): picks out what it carries and returns its result number, or -1
// when reading goes on with the next line.
int HandleAnswerLine(const char* text, const uint8_t* raw, size_t len);

// The pure rules of the answer reader.
//
// A line that ends the answer: its result number and last-result byte (result -1 when
// the line is no result). "RING" counts only while the modem is not initialised.
struct AnswerResult {
  int result = -1;
  uint8_t lastByte = 0;
};
AnswerResult ClassifyResultLine(const char* text, bool initialising);
// The bit rate of a Class 2 speed digit ("0" 2400 ... "5" 14400; any other 9600).
unsigned BitRateOfDigit(char digit);
// A "+FDCS:" / "+FCS:" line: the transfer mode (vertical resolution "1" fine = 0, else
// normal = 1) and the speed digit after the first comma with its bit rate.
struct FdcsValues {
  uint8_t transferMode = 1;
  char bitRateDigit = '3';
  unsigned speed = 9600;
};
FdcsValues ReadFdcsLine(const char* line);
// The maximum bit rate digit of a capability list "(..),(0-5),..." (the character after
// the first '-'; at most "3" with the safe line speed switch); current when none.
char CapabilityBitRateDigit(const char* line, bool safeLineSpeed, char current);
// The post-page digit of a Class 1 frame code: '0' (more pages) when all of 0x4E are set,
// else '2'.
char PostPageDigitOfFrame(uint8_t fcf);

// Parsers of answer lines and frames (exposed for tests).
uint8_t ParseModulationList(const char* line, uint8_t start, bool safeLineSpeed);
uint16_t ParseClassList(const char* list);
// Removes DLE stuffing and the closing DLE ETX; returns the length.
size_t UnstuffFrame(const uint8_t* raw, size_t n, uint8_t* out, size_t outSize);
void ReadClass1Frame(const uint8_t* frame, size_t n);
// Keeps the characters 0x20 to 0x7A, bounded at 20.
std::string FilterRemoteId(const char* text, size_t n);

}  // namespace tarvix
