// The virtual fax line: a Class 1 fax modem on a pseudo-terminal, with a telephone line and a far
// fax machine behind it, all emulated by spandsp.
//
//   program under test --(pty /dev/pts/N)--> T.31 Class 1 modem emulator (spandsp at/t31)
//        --(8 kHz audio, 160-sample blocks every 20 ms)--> far end
//
// The far end is one of:
//   FarEnd::Fax    spandsp's fax terminal (T.30): receives a fax into a TIFF file, or sends one
//                  from a TIFF file, whichever the options give it (it may do both in one call).
//   FarEnd::Modem  a second emulated T.31 modem on a second pty (secondPtyPath()), driven by a
//                  test or a second program. Dialling from one modem rings the other.
//   FarEnd::None   a dead line: dials follow the configured outcome, but a connected call carries
//                  silence (in class 1 the modem then waits for a carrier that never comes, and the
//                  DTE's own time-out or abort must end it).
//
// The line:
//   - ATD<number> gives, after `dialDelayMs`, the outcome configured for that number
//     (`outcomes`), else `defaultOutcome`: CONNECT (the far end answers), BUSY, NO DIALTONE or
//     NO ANSWER - each as the modem emulator reports it ("CONNECT" follows once the far fax's
//     answer is heard, as on a real line).
//   - incomingCall() rings the modem under test (RING on the pty at the given cadence); ATA (or
//     auto-answer through ATS0=n) connects the far end as the caller.
//   - When the emulator's transmit buffer runs full during a data phase it asks the DTE to hold:
//     with `xonXoff` (default) that is an XOFF (0x13, later XON 0x11) on the pty, and no more
//     bytes are taken from the pty until it has room again (the kernel buffers stop the writer, as
//     a port with hardware flow control would).
//     Frames and page data the modem hands to the DTE may contain 0x11 and 0x13: a port that
//     keeps IXON on while it receives takes them as XON/XOFF (and stops writing), as on real
//     hardware; turn IXON on for transmit data phases only.
//   - While the modem receives (AT+FRH / AT+FRM: waiting for a carrier, or handing over what it
//     got), any byte from the DTE but XON/XOFF ends the receive and the modem answers OK; the byte
//     is used up by that (logged as a line event), so "ATH0" written then leaves "TH0" to the
//     command interpreter.
//   - A transmit data phase (AT+FTM) that the DTE leaves without DLE ETX ends with ERROR after
//     `dteDataIdleMs` without a byte (a pty has no DTR to drop), as the emulator itself ends an
//     idle HDLC transmission; "ATH0" sent inside a data phase is data, as on a real modem.
//   - What the modem says while nobody has the pty open is dropped, as a closed port loses it.
//   - Every byte each way is logged with its time as the AT dialogue (dialogue(), dialogueText(),
//     optional `logFile`): command lines from the DTE, answer lines from the modem, HDLC frames and
//     data blocks in hex, and line events (dialled number and outcome, rings, answer, hang-up,
//     XON/XOFF, far end results).
//
// Two ways to run the same emulation:
//   VirtualFaxLine    real time on its own thread, behind a pty (for tests of the whole path).
//   InProcessFaxLine  no pty, no thread: the test writes DTE bytes, reads the modem's bytes and
//                     advances the line clock itself (fast and deterministic).
//
// Times in the dialogue are milliseconds since start: monotonic time for VirtualFaxLine, the
// line's own (sample) clock for InProcessFaxLine.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct t30_state_s;  // spandsp's T.30 state

namespace tarvix::testtools {

enum class DialOutcome { Connect, Busy, NoDialtone, NoAnswer };
enum class FarEnd { Fax, Modem, None };

// Modem sets of the far fax machine.
inline constexpr int kFarV27ter = 1, kFarV29 = 2, kFarV17 = 4;

struct FarFaxOptions {
  std::string ident = "+1 555 0100";  // the far machine's station id (CSI/TSI)
  std::string receiveTiff;            // when set, a fax received by the far end is written here
  std::string sendTiff;               // when set, the far end sends this TIFF (when it calls, or
                                      // on a poll); else it only receives
  bool ecm = false;                   // offer error correction mode
  bool v17 = true;                    // offer V.17 (14400); V.27ter and V.29 are always offered
  int modems = 0;                     // when not 0, exactly these: kFarV27ter | kFarV29 | kFarV17
  bool fine = true;                   // accept fine resolution
};

struct IncomingCall {
  int rings = 4;              // RINGs before the caller gives up
  int ringIntervalMs = 2000;  // from one RING (or ring pair) to the next
  int doubleRingGapMs = 0;    // > 0: each ring is a pair, the second RING this long after the first
  int giveUpAfterMs = 4000;   // after the last RING, the caller hangs up this long later unless answered
};

struct DialogueEntry {
  enum class Source { Dte, Modem, Line };
  double ms = 0;    // time since start
  int station = 0;  // 0 the modem under test, 1 the far modem
  Source source = Source::Line;
  std::string text;  // a command or answer line without CR/LF (bytes outside 0x20..0x7E as <XX>),
                     // a "[frame ...]"/"[data ...]" block, or a line event
};

// An instant of the dialogue at which the modem under test keeps its next words back, so that
// a test acts (stops the program under test) exactly there, while the program waits for them:
// when the `occurrence`th entry of station 0 from `source` containing `needle` is logged, what
// the modem says after that entry reaches the pty only once the DTE writes again, or `holdMs`
// later at the most (a modem slow to answer), and `onReached` runs on the line thread as soon
// as what it said up to the entry has been written to the pty. The modem itself goes on
// meanwhile; the dialogue notes the hold and its release.
struct AnswerHold {
  std::string needle;  // empty: no hold
  DialogueEntry::Source source = DialogueEntry::Source::Dte;
  int occurrence = 1;
  int holdMs = 3000;
  std::function<void()> onReached;
};

struct VirtualFaxLineOptions {
  FarEnd farEnd = FarEnd::Fax;
  FarFaxOptions fax;
  DialOutcome defaultOutcome = DialOutcome::Connect;
  std::map<std::string, DialOutcome> outcomes;  // by dialled number (as given after ATD, T/P removed)
  int dialDelayMs = 500;                        // from ATD to the outcome (far modem: to its first RING)
  int farModemRingIntervalMs = 2000;            // FarEnd::Modem: cadence of the RINGs it hears
  int farModemMaxRings = 8;                     // ... then the caller gets NO ANSWER
  int farHangUpAfterDoneMs = -1;                // >= 0: the far fax hangs up this long after its call
                                                // ends (the modem reports NO CARRIER); -1 never
  int farHangUpAtMs = -1;                       // >= 0: the far end hangs up at this line time (ms
                                                // since start) if a call is up then; -1 never
  int farLeavesAfterPages = 0;                  // > 0: the far fax leaves the call once the post-page
                                                // message of this many received pages has come, without
                                                // answering it; the modem is not told (the line just goes
                                                // silent, as when the far end hangs up on a real line)
  bool xonXoff = true;                          // pass the emulator's flow control as XON/XOFF
  int dteDataIdleMs = 5000;                     // a transmit data phase (AT+FTM) with no byte from the
                                                // DTE this long ends with ERROR in command mode (there
                                                // is no DTR to drop on a pty); 0 never
  int noiseDbm0 = 0;                            // < 0: white noise at this level (dBm0) added to both
                                                // directions of a call, from a fixed seed: about -45
                                                // to -40 spoils 9600 training (FTT, or an answer lost)
                                                // while V.21 frames mostly pass, -35 spoils frames too;
                                                // 0 none
  std::string logFile;                          // when set, the dialogue is also written here
  bool spandspLog = false;                      // print spandsp's own protocol log to stderr
};

struct FarFaxResult {
  int calls = 0;            // calls the far fax took part in
  bool finished = false;    // the last call reached its end (phase E)
  int completionCode = -1;  // spandsp T30_ERR_* of the last call (0 = OK)
  std::string completionText;
  int pagesReceived = 0;
  int pagesSent = 0;
  int bitRate = 0;
  bool ecm = false;
  std::string remoteIdent;  // the station id the far end received from us (TSI/CSI), blanks around it removed
  std::string receivedTiff;  // path of the fax it received (empty if none)
};

// Thread-safe record of one line's dialogue and far-end results, shared by both line kinds.
class LineRecord {
 public:
  LineRecord() = default;
  ~LineRecord();
  LineRecord(const LineRecord&) = delete;
  LineRecord& operator=(const LineRecord&) = delete;

  void add(DialogueEntry entry);
  std::vector<DialogueEntry> entries() const;
  void setFarResult(const FarFaxResult& r);
  FarFaxResult farResult() const;
  void setLogFile(const std::string& path);
  // Waits until some entry of `source` (any source when nullptr) contains `needle`, starting at
  // entry index `from`. Returns the entry's index or -1 on time-out.
  int waitFor(std::string_view needle, std::chrono::milliseconds timeout, const DialogueEntry::Source* source,
              size_t from = 0) const;
  bool waitForFarFinished(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<DialogueEntry> entries_;
  FarFaxResult far_;
  std::FILE* log_ = nullptr;
};

std::string formatDialogue(const std::vector<DialogueEntry>& entries);

// The far fax's result kept in a line record: reset when a call starts, filled from spandsp's T.30
// state at the call's end (the returned text is the line event "far fax done: ...").
void recordFarFaxStart(LineRecord& record);
std::string recordFarFaxEnd(LineRecord& record, t30_state_s* t30, int code, const std::string& receiveTiff);

class LineCore;  // the emulation itself (virtual_fax_line.cpp)

// ---------------------------------------------------------------------------------------------
// In-process line: the same emulator, driven by the test. Not thread-safe; one thread uses it.
class InProcessFaxLine {
 public:
  explicit InProcessFaxLine(VirtualFaxLineOptions options = {});
  ~InProcessFaxLine();

  // DTE -> modem. All bytes are accepted; they reach the emulator as its flow control allows
  // (holding() true while it asks the DTE to wait).
  void write(std::string_view bytes, int station = 0);
  // Modem -> DTE: everything produced since the last call (XON/XOFF included with xonXoff).
  std::string read(int station = 0);
  bool holding(int station = 0) const;
  // Bytes written but not yet taken by the emulator (its flow control holds them).
  size_t pendingInput(int station = 0) const;
  // Advances the line clock by `ms` (rounded up to whole 20 ms blocks).
  void advance(int ms);
  // Advances block by block, reading the modem's output, until what was read contains `needle` or
  // `maxMs` passes. Everything read is appended to *out (it is consumed: read() will not return it
  // again). True when found.
  bool advanceUntil(std::string_view needle, int maxMs, std::string* out, int station = 0);
  double nowMs() const;

  void incomingCall(IncomingCall call = {});
  void farHangUp();

  std::vector<DialogueEntry> dialogue() const { return record_->entries(); }
  std::string dialogueText() const { return formatDialogue(record_->entries()); }
  FarFaxResult farResult() const { return record_->farResult(); }

 private:
  std::shared_ptr<LineRecord> record_;
  std::unique_ptr<LineCore> core_;
};

// ---------------------------------------------------------------------------------------------
// Real-time line behind a pty, on its own thread.
class VirtualFaxLine {
 public:
  explicit VirtualFaxLine(VirtualFaxLineOptions options = {});
  ~VirtualFaxLine();  // stops

  bool start(std::string* error = nullptr);
  void stop();
  const std::string& ptyPath() const { return ptyPath_[0]; }
  const std::string& secondPtyPath() const { return ptyPath_[1]; }  // FarEnd::Modem only

  // Line commands (executed on the line thread within one 20 ms block).
  void incomingCall(IncomingCall call = {});
  void farHangUp();
  // Stops (false) or resumes taking bytes from the pty of a station: the writer on the other side
  // then fills the kernel's buffers and blocks.
  void setReading(bool reading, int station = 0);
  // Arms a hold of the modem's answer (AnswerHold), replacing one armed before; occurrences are
  // counted from here.
  void holdAnswer(AnswerHold hold);

  std::vector<DialogueEntry> dialogue() const { return record_->entries(); }
  std::string dialogueText() const { return formatDialogue(record_->entries()); }
  // Waits for a dialogue entry containing `needle` (of `source`, any when omitted); its index or -1.
  int waitFor(std::string_view needle, std::chrono::milliseconds timeout) const {
    return record_->waitFor(needle, timeout, nullptr);
  }
  int waitFor(std::string_view needle, DialogueEntry::Source source, std::chrono::milliseconds timeout,
              size_t from = 0) const {
    return record_->waitFor(needle, timeout, &source, from);
  }
  FarFaxResult farResult() const { return record_->farResult(); }
  bool waitForFarFinished(std::chrono::milliseconds timeout) const {
    return record_->waitForFarFinished(timeout);
  }
  // Blocks the line thread falls late by more than 200 ms (a loaded machine); 0 on a sound run.
  int lateBlocks() const { return late_.load(); }

 private:
  void run();
  void post(std::function<void(LineCore&)> command);

  VirtualFaxLineOptions options_;
  std::shared_ptr<LineRecord> record_;
  std::unique_ptr<LineCore> core_;
  std::string ptyPath_[2];
  int masterFd_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_[2] = {true, true};
  std::atomic<int> late_{0};
  std::mutex commandsMu_;
  std::vector<std::function<void(LineCore&)>> commands_;
};

}  // namespace tarvix::testtools
