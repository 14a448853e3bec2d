// The Class 2 / Class 2.0 modem simulator: a fax modem that runs T.30 itself, on a pseudo-terminal,
// with a telephone line and a far fax machine behind it.
//
//   program under test --(pty /dev/pts/N, AT commands)--> AT server (this file)
//        --(the modem's own T.30 engine: spandsp's fax terminal)--(8 kHz audio)--> far fax machine
//        (a second spandsp fax terminal: receives into a TIFF, or sends a TIFF)
//
// The AT server follows the published command sets: V.250 basics, service class 2 (the early
// draft: +FDCC, +FDIS, +FLID, +FCR, +FBOR, +FDT, +FDR, +FET, +FK, +FPTS; reports +FCON, +FDCS,
// +FDIS, +FCSI/+FTSI, +FPTS:, +FET:, +FHNG:) and service class 2.0 (+FCC, +FIS, +FLI, +FCR,
// +FBO, +FDT, +FDR, +FET, +FKS, +FPS; reports +FCO, +FCS, +FIS, +FCI/+FTI, +FPS:, +FET:, +FHS:).
//
// Sending (the program calls): ATD dials; the far fax answers and its DIS is reported (+FCON /
// +FCO, +FCSI / +FCI, +FDIS / +FIS, OK). Each +FDT reports the session (+FDCS / +FCS), says
// CONNECT and then DC1 when it is ready for data; the page comes DLE-stuffed in the bit order +FBOR
// / +FBO selects and ends with DLE ETX (class 2.0 also: DLE ',' = another page, DLE ';' = another
// document, DLE '.' = last page: the page end and its post-page message at once). +FET=n gives the
// post-page message (DLE ETX is answered OK first); the page report (+FPTS:/+FPS:) and OK follow
// once the far fax answered it. After the last page class 2.0 reports the hang-up (+FHS:) before
// that OK; class 2 gives it to the program's +FK (class2HangUpWithLastPage: before the OK). While a
// page streams in, the modem paces the program with XOFF/XON as its buffer fills
// (drainBytesPerSecond) and answers the page end only when the buffer has drained.
//
// Receiving (the far fax calls): incomingCall() rings (RING lines at the chosen cadence); ATA
// answers (+FCON / +FCO, then +FTSI / +FTI and +FDCS / +FCS once the far fax sent them, OK). Each
// +FDR says CONNECT, waits for DC2 (class 2; class 2.0 streams at once unless
// class20WaitsForDc2), streams the page (T.4 one-dimensional, without its RTC) DLE-stuffed in the
// selected bit order with DLE ETX at its end, then reports +FPTS:/+FPS:, +FET: (0 another page,
// 1 another document, 2 the last) and OK; the +FDR after the last page gives the hang-up report and
// OK. The far fax gets MCF for every page: a +FPTS=/+FPS= the program sets is kept, not acted on.
//
// Every page the far fax receives is in the far fax's own TIFF (farResult()), for libtiff to decode;
// sessions() records each page as the modem handled it (rows and bad rows its decoder found).
// The modem's own T.30 hands each page to the far fax as its own document (EOM between pages) so
// that no page is sent before the program gave it; the program cannot see this.
//
// Faults (Class2Fault) make the modem misbehave on purpose: ERROR to a chosen command, silence
// after +FDT, a non-zero hang-up code in the middle of a session, a bad page report, NO CARRIER in
// the middle of a page. ATV0 gives numeric result codes (0 OK, 1 CONNECT, 2 RING, 3 NO CARRIER,
// 4 ERROR, 6 NO DIALTONE, 7 BUSY, 8 NO ANSWER).
//
// Every byte each way is logged with its time as the AT dialogue (dialogue(), dialogueText(),
// optional logFile), in the format of the virtual fax line.
//
//   Class2ModemOptions o;
//   o.far.receiveTiff = dir + "/far.tif";
//   Class2ModemSim modem(o);
//   modem.start();  ... point the program at modem.ptyPath() ...
//   modem.waitForFarFinished(60s);  readFaxTiff(modem.farResult().receivedTiff, ...);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/virtual_fax_line.h"  // FarFaxOptions, FarFaxResult, IncomingCall, DialogueEntry, LineRecord

namespace tarvix::testtools {

enum class Class2DialOutcome { Connect, Busy, NoDialtone, NoAnswer, NoCarrier };

enum class Class2FaultKind {
  None,
  ErrorOnCommand,    // the `occurrence`-th command line starting with `command` gets ERROR
  SilenceAfterFdt,   // the +FDT of page `page` gets no answer at all (no report, no CONNECT)
  HangUpCode,        // after page `page`'s data the session ends with hang-up code `hangUpCode`
                     // (+FHNG:/+FHS: with that code, then ERROR to the page's +FET) - sending; in
                     // receiving, the +FDR of page `page` ends so
  BadPageReport,     // page `page`'s report is `pageReport` (default 2: the page was bad) whatever
                     // the far fax said
  NoCarrierMidPage,  // in the middle of page `page` (sending: after half its data; receiving: after
                     // half the page streamed) the modem says NO CARRIER and hangs up
};

struct Class2Fault {
  Class2FaultKind kind = Class2FaultKind::None;
  std::string command;  // ErrorOnCommand: the start of the command line, e.g. "AT+FDT" or "ATD"
  int occurrence = 1;   // ErrorOnCommand: which matching command (1 = the first)
  int page = 1;         // page faults: the page (1 = the first) of the session
  int hangUpCode = 50;  // HangUpCode: class 2.0 shows it as two hex digits, class 2 as decimal
  int pageReport = 2;   // BadPageReport: 1 good (MCF), 2 bad (RTN), 3 good with retrain (RTP), ...
};

struct Class2ModemOptions {
  // What AT+FCLASS=? answers (the classes the modem offers); AT+FCLASS=n accepts the classes in
  // this list.
  std::string fclassReply = "0,1,2,2.0";
  std::string identification = "Tarvix Class 2 simulator";  // ATI, ATI0 and +FMI?/+FMM?/+FMR?
  FarFaxOptions far;                                          // the far fax machine
  Class2DialOutcome defaultOutcome = Class2DialOutcome::Connect;
  std::map<std::string, Class2DialOutcome> outcomes;  // by dialled number (as given after ATD, T/P removed)
  int dialDelayMs = 100;                              // from ATD to the outcome (busy etc.)
  bool echo = true;                                   // initial ATE
  bool verbose = true;                                // initial ATV (false: numeric result codes)
  // Pacing of page data from the program: the modem's transmit buffer drains at this rate (bytes per
  // second; 0 = at once) and the modem sends XOFF above `bufferHigh` bytes, XON below `bufferLow`.
  int drainBytesPerSecond = 0;
  size_t bufferHigh = 2048;
  size_t bufferLow = 512;
  // Class 2.0 receive: wait for the program's DC2 after CONNECT before streaming a page (class 2
  // always waits).
  bool class20WaitsForDc2 = false;
  int dc2TimeoutMs = 10000;     // no DC2 within this: the modem streams anyway
  int pageDataIdleMs = 10000;   // sending: no page byte this long (while the modem does not hold the
                                // program with XOFF) ends the page with ERROR
  // Class 2 sending: +FET=2 answers "+FPTS:", "+FHNG:", OK when set; by default "+FPTS:", OK, and
  // the hang-up report follows the program's +FK (class 2.0 always reports "+FHS:" before OK).
  bool class2HangUpWithLastPage = false;
  // Class 2 receiving: with +FBOR=0 received page data goes to the program most significant bit
  // first (the other way round with +FBOR=1), as most class 2 modems do; class 2.0 and class 2
  // sending use the line order (least significant bit first) for 0.
  bool class2ReceiveMsbFirst = true;
  bool realTimeLine = false;    // run the audio line in real time (default: as fast as it goes)
  std::vector<Class2Fault> faults;
  std::string logFile;          // when set, the dialogue is also written here
  bool spandspLog = false;      // spandsp's protocol log on stderr
};

// One page as the modem handled it.
struct Class2PageReport {
  int page = 0;             // 1-based within the session
  int postPage = -1;        // post-page message: 0 MPS, 1 EOM, 2 EOP (from +FET or DLE , ; .) or
                            // (receiving) from the far fax
  int pageReport = 0;       // the report given: 1 good, 2 bad, ... (0 none given)
  int bitOrder = 0;         // +FBO/+FBOR value in force for the page
  int verticalResolution = 0;  // VR: 0 normal, 1 fine
  size_t dataBytes = 0;     // page bytes after DLE unstuffing (sending) / before stuffing (receiving)
  int rows = 0;             // rows the modem decoded (sending) or streamed (receiving)
  int badRows = 0;          // rows its decoder found bad (sending)
  std::string pageEnd;      // "DLE ETX", "DLE ,", "DLE ;", "DLE ." (sending); "" receiving
};

// One call as the modem handled it.
struct Class2SessionReport {
  enum class Direction { Send, Receive };
  Direction direction = Direction::Send;
  std::string serviceClass;     // "2" or "2.0"
  std::string dialled;          // the number after ATD (sending)
  std::string remoteIdent;      // the far fax's CSI / TSI as reported
  std::string localIdent;       // +FLID / +FLI in force
  std::string remoteCapabilities;  // the +FDIS:/+FIS: report given ("" none)
  std::string sessionReport;    // the last +FDCS:/+FCS: report given
  std::vector<Class2PageReport> pages;
  int hangUpCode = -1;          // the code reported (-1 none)
  bool ended = false;           // the call is over (hang-up report, ATH, +FK or a fault)
};

// Page data as the modem handles it (spandsp's T.4 coder; bytes in line order, the first bit on the
// line least significant):
// encodes page `page` (0-based) of a TIFF one-dimensionally, RTC included;
bool encodeT4PageFromTiff(const std::string& tiff, int page, std::string* data, int* rows);
// decodes one page (two-dimensional coding when `twoD`) into a one-page TIFF of 1728 pixels.
bool decodeT4PageToTiff(const std::string& data, bool twoD, bool fine, const std::string& tiff, int* rows,
                        int* badRows);
// doubles every DLE, as page data crosses the port
std::string dleStuff(std::string_view data);
// swaps the bit order of every byte
std::string reverseBitOrder(std::string data);

class Class2ModemCore;  // the emulation (class2_modem_sim.cpp)

class Class2ModemSim {
 public:
  explicit Class2ModemSim(Class2ModemOptions options = {});
  ~Class2ModemSim();  // stops

  bool start(std::string* error = nullptr);
  void stop();
  const std::string& ptyPath() const { return ptyPath_; }

  // The far fax calls: RING at the cadence; ATA answers (ATS0=n answers after n rings).
  void incomingCall(IncomingCall call = {});

  std::vector<DialogueEntry> dialogue() const;
  std::string dialogueText() const;
  // Waits for a dialogue entry containing `needle`; its index or -1.
  int waitFor(std::string_view needle, std::chrono::milliseconds timeout) const;
  int waitFor(std::string_view needle, DialogueEntry::Source source, std::chrono::milliseconds timeout,
              size_t from = 0) const;
  // Command lines received (without CR), in order.
  std::vector<std::string> commands() const;

  std::vector<Class2SessionReport> sessions() const;
  FarFaxResult farResult() const;
  bool waitForFarFinished(std::chrono::milliseconds timeout) const;
  // Waits until the current (last) session has ended; false on time-out or when there is none.
  bool waitForSessionEnd(std::chrono::milliseconds timeout) const;
  std::string serviceClass() const;  // the +FCLASS in force: "0", "1", "2", "2.0"

 private:
  Class2ModemOptions options_;
  std::shared_ptr<LineRecord> record_;
  std::unique_ptr<Class2ModemCore> core_;
  std::string ptyPath_;
  int masterFd_ = -1;
};

}  // namespace tarvix::testtools
