// One fax call's state, built fresh for each call and passed explicitly.
//
// A FaxSession holds everything one send or receive needs and changes: the port, a
// copy of the settings taken when the call starts, the modem's capabilities as the
// initialisation found them, the values negotiated in phase B, the phase, the page
// counters and the FaxEvent record the call fills. Nothing of one call is left for
// the next: the next call builds a new one.
//
// Other threads never read the live session. The engine publishes a copy
// (PublishSession) whenever the state, the phase or a counter changes; the Event
// Monitor and the status text read that copy (ReadPublishedSession). An abort from
// the Event Monitor is the sticky SessionAbortRequest word (shell/channel.h), which
// every wait of the session tests.
//
// Binding: the answer reader and the port layer (modem_io, modem_port) pick the
// values of the call out of the modem's answers and record states and errors. While
// a SessionBinding is alive on the engine thread they write into its session;
// without one (the modem's initialisation, tests of the link) they write into the
// channel's own record ModemSession.
//
// How the engine thread runs a call:
//
//   FaxSession s = NewSendSession(Modem1Port(), ModemRequest);   // or NewReceiveSession
//   SessionBinding bind(s);
//   ... dial (DialFaxNumber) or answer (AnswerCall) on s ...
//   uint16_t err = RunClass1SendSession(s);     // after the dial's CONNECT (class1.h)
//   HangUpModem1(1);
//   ... completion: state 101/103, sounds, concluded time ...
//   ModemRequest = s.record;
//
// See faxengine/class1.h for the session entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "faxengine/fax_port.h"
#include "shell/faxevent.h"

namespace tarvix {

// The state of a send session once the dial connected.
inline constexpr int32_t kStateConnected = 201;

// The settings a call uses, copied when it starts.
struct SessionSettings {
  std::string ourId;             // Modem1OurTSI_CSI, at most 20 characters
  uint16_t classInUse = 1;       // 1 Class 1 (5 is driven as Class 1), 2 Class 2, 3 Class 2.0
  bool safeLineSpeed = false;    // never above V.29 9600, start at fall-back step 4
  uint16_t flowControl = 0;      // 1 RTS/CTS, otherwise XON/XOFF
  uint8_t ourTxRate = 0x40;      // DIS rate byte of the modem's transmit modulation list
  uint8_t ourRxRate = 0x42;      // DIS rate byte of the modem's receive modulation list
  uint8_t coarseOrFine = 1;      // CoarseOrFine: the transfer mode a receive record starts with
  // The page header line.
  bool hour12 = false;
  int dateOrder = 0;
  // Where received faxes go, and the number of the next file.
  std::string faxInDir;
  // The longest page data a reception takes before it gives up (a modem that never
  // ends its data); milliseconds on the port's clock.
  unsigned pageDataLimitMs = 15 * 60 * 1000;
};

// The phase of the call (what the Event Monitor shows beside the state).
enum class SessionPhase : uint8_t {
  kIdle,
  kDialling,
  kAnswering,
  kPhaseB,     // negotiating: frames, training
  kPageData,   // a page is sent or received
  kPostPage,   // MPS/EOP and their answers
  kHangUp,
  kDone,
};
const char* SessionPhaseName(SessionPhase phase);

// What the answer reader picks out of the modem's answers during a call.
struct ReaderValues {
  bool remoteIdSeen = false;
  bool remoteDisKept = false;  // set: no DIS is kept (capture blocked or done)
  uint8_t remoteDisRate = 0;  // the rate byte of the far end's DIS
  bool dcsKept = false;  // set: no DCS is kept
  uint8_t dcsRate = 0;  // the rate byte of the far end's DCS
  bool firstFrameArmed = false;
  bool firstFrameCaptured = false;
  uint8_t firstFrameCode = 0xFF;  // the first frame code after arming
  uint8_t lastFrameCode = 0;      // the last frame code read
  char postPageDigit = '2';       // '0' more pages, '1' end of message, '2' end of procedure
  char hangupCode[3] = {};
  int pageReport = 0;             // Class 2/2.0: first field of the last +FPTS/+FPS (0 none)
  char fnfChar = 0;
  unsigned connectionSpeed = 9600;
  char bitRateDigit = '3';
};

// The values phase B negotiated.
struct Negotiation {
  uint16_t rxModulation = 24;   // training form of the receive modulation
  uint16_t rxPageModulation = 24;
  uint16_t txModulation = 24;   // training form of the transmit modulation
  uint16_t txPageModulation = 24;
  uint8_t dcsRate = 0;          // the DCS rate byte we sent (sender) or received (receiver)
  uint8_t dcsThird = 0xA8;
  int fallbackStep = 0;         // sender: the fall-back step in use (1..8)
  int trainingAttempts = 0;     // receiver: trainings checked; sender: TCFs sent
  int fttCount = 0;             // FTTs sent (receiver) or received (sender)
  uint16_t minLineUnits = 16;   // the minimum line length: 16 normal, 8 fine (16-bit units)
};

struct PageCounters {
  uint32_t pagesSent = 0;      // fax pages confirmed (cover page not counted)
  bool pageUnconfirmed = false;  // sender: a fax page went out and the far end has not confirmed it yet
  uint32_t pagesReceived = 0;
  uint32_t linesThisPage = 0;  // lines coded / decoded on the page in progress
  uint32_t linesToSend = 0;    // sender: the lines of the page in progress (its length)
  uint32_t badLines = 0;       // decoding errors of the call
  uint32_t rtnCount = 0;       // pages the far end answered with RTN
};

// Turn-around times of the call, for the modem log and the benchmarks (port clock).
struct SessionTimings {
  double cfrSentMs = -1;       // receiver: the OK after our CFR
  double pageCommandMs = -1;   // receiver: AT+FRM for the first page written
  double cfrReadMs = -1;       // sender: CFR read
  double pageTxCommandMs = -1; // sender: AT+FTM for the first page written
};

struct FaxSession {
  FaxPort* port = nullptr;
  SessionSettings settings;
  ReaderValues reader;
  Negotiation neg;
  SessionPhase phase = SessionPhase::kIdle;
  PageCounters pages;
  SessionTimings timings;
  FaxEvent record;
  bool sending = false;
  double startedMs = 0;
  bool timed = false;         // the connection is being timed (BeginCallTiming)
  double connectedAtMs = 0;   // port clock at the start of the timing
};

// Copies the settings a call uses (settings store in memory and the modem's
// capabilities as the last initialisation found them).
SessionSettings TakeSessionSettings();

// A send session for a handed-over job record: the record copied, its retry flag
// cleared, modem number 1, pages transferred 0, event error 0.
FaxSession NewSendSession(FaxPort& port, const FaxEvent& job);
// A receive session with a fresh receive record (InitReceivedEvent): signature, type
// 1, transfer mode from CoarseOrFine, state 300, times now, Subject "Received Fax",
// the last modem result given.
FaxSession NewReceiveSession(FaxPort& port, uint8_t lastModemResult = 0);

// Binds a session to the channel's reader and port layer for its lifetime (engine
// thread only; bindings nest, the inner one wins until it ends).
class SessionBinding {
 public:
  explicit SessionBinding(FaxSession& session);
  ~SessionBinding();
  SessionBinding(const SessionBinding&) = delete;
  SessionBinding& operator=(const SessionBinding&) = delete;

 private:
  FaxSession* previous_;
};
// The bound session, or null.
FaxSession* BoundSession();

// The published copy of the session in progress.
struct PublishedSession {
  bool active = false;
  FaxEvent record;
  SessionPhase phase = SessionPhase::kIdle;
  PageCounters pages;
  unsigned bitRate = 0;  // of the negotiated modulation, 0 before phase B
  uint64_t serial = 0;   // grows with every publication
};
void PublishSession(const FaxSession& session);
void PublishSessionEnded(const FaxSession& session);
PublishedSession ReadPublishedSession();

// The connected time of a call: BeginCallTiming notes the start (the session-running
// word and start time, shell/timetext.h) once phase B begins; EndCallTiming (from
// ResetModemSessionFlags, at the hang-up) writes the call's final figure, on the port's
// clock, into the bound session's record (offsets 80 to 82). In between UpdateClock
// keeps the live figure that the published copy shows.
void BeginCallTiming(FaxSession& session);
void EndCallTiming();

// Sets the phase and publishes.
void SetSessionPhase(FaxSession& session, SessionPhase phase);

}  // namespace tarvix
