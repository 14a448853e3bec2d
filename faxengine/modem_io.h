// AT command writer, response reader and modem trace of the fax channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Hayes result numbers returned by ReadModemResponse.
enum : uint8_t {
  kResOk = 0,
  kResConnect = 1,
  kResRing = 2,
  kResNoCarrier = 3,
  kResError = 4,  // also time-out, abort, answer-now during a ring wait
  kResNoDialtone = 6,
  kResBusy = 7,
  kResNoAnswer = 8,
  kResFcon = 101,
};
// Last-result byte values besides the result numbers.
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
extern unsigned g_ConnectionSpeed;           // from +FDCS/+FCS
extern char g_BitRateDigit;
extern char g_PostPageDigit;  // '0' more pages, '1' end of message, '2' end of procedure
extern char g_HangupCode[3];
extern char g_FnfChar;
extern int g_RemoteIdSeen;
extern int g_RemoteDisKept;
extern uint8_t g_RemoteDisByte;
extern int g_DcsKept;
extern uint8_t g_DcsByte;
extern int g_FirstFrameArmed;
extern int g_FirstFrameCaptured;
extern uint8_t g_FirstFrameCode;

extern int g_ModemZeroSeen;       // the last answer held a '0' (numeric result codes)
extern char g_LastModemLine[80];  // the last text line read

// Resets the reader's buffer and negotiation values for a new session.
void ResetModemReader();

int WriteModemCommand(int toMonitor, int port, const char* text, size_t length, unsigned delayMs);
// Convenience: the whole text.
int SendModemCommand(const char* text, unsigned delayMs = 0);
uint8_t ReadModemResponse(unsigned pollMs, unsigned timeoutS);
void ModemTrace(int toMonitor, const char* text);

// Reads one complete answer line (text: NUL-ended, raw: its len bytes as
// received): picks out what it carries and returns its result number, or -1
// when reading goes on with the next line.
int HandleAnswerLine(const char* text, const uint8_t* raw, size_t len);

// Parsers of answer lines and frames (exposed for tests).
uint8_t ParseModulationList(const char* line, uint8_t start, bool safeLineSpeed);
uint16_t ParseClassList(const char* list);
// Removes DLE stuffing and the closing DLE ETX; returns the length.
size_t UnstuffFrame(const uint8_t* raw, size_t n, uint8_t* out, size_t outSize);
void ReadClass1Frame(const uint8_t* frame, size_t n);
// Keeps the characters 0x20 to 0x7A, bounded at 20.
std::string FilterRemoteId(const char* text, size_t n);
