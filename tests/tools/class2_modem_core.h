// The Class 2 / Class 2.0 modem simulator's own parts (tools/class2_modem_sim.h is its interface):
// the emulation, Class2ModemCore, with the AT server on its own thread and the line on a second
// thread while a call is up, and the small helpers its parts share. Its work is in
//   class2_modem_sim.cpp       the helpers, the AT thread, the events from the line, the simulator
//   class2_modem_commands.cpp  command execution
//   class2_modem_calls.cpp     calls: dialling, answering, pages sent and received
//   class2_modem_line.cpp      the line thread: the modem's own T.30 and the far fax machine
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/class2_modem_sim.h"
#include "tools/fax_tiff.h"
#include "tools/pty_util.h"

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace tarvix::testtools {

namespace class2sim {

inline constexpr int kBlock = 160;  // samples per 20 ms block at 8 kHz
inline constexpr char kDle = 0x10, kEtx = 0x03, kDc1 = 0x11, kDc2 = 0x12, kDc3 = 0x13, kCan = 0x18;
using Clock = std::chrono::steady_clock;

// Upper case; the bits of a byte in the other order; a comma list split and joined (blanks
// dropped); a station id without its blanks around; a fresh temporary TIFF path.
std::string upper(std::string s);
uint8_t reverseBits(uint8_t b);
std::vector<std::string> splitCommas(const std::string& s);
std::string joinCommas(const std::vector<std::string>& v);
std::string trimIdent(const char* id);
std::string tempPath(const std::string& tag);
// Drops the return-to-control (six EOLs) at the end of T.4 one-dimensional data, as the modem hands
// a received page over without it; the EOL that ends the last row stays. Bits are in line order
// (least significant first).
void dropRtc(std::string* data);
// Appends the return-to-control (six EOLs, each with its tag bit in two-dimensional coding)
// to T.4 data in line order (least significant bit first), from the next byte boundary; the
// zero bits before it are fill.
void appendRtc(std::string* data, bool twoDimensional);
// The post-page message (0 MPS, 1 EOM, 2 EOP) and the page report (1 MCF ... 5 PIP) of a frame code.
int ppmFromFcf(int fcf);
int pageReportFromFcf(int fcf);

}  // namespace class2sim

// The simulator's parts use the shared helpers unqualified.
using namespace class2sim;

// ---------------------------------------------------------------------------------------------
// Class2ModemCore: the AT server (its own thread) and the line (a second thread while a call is up).

class Class2ModemCore {
 public:
  Class2ModemCore(const Class2ModemOptions& options, std::shared_ptr<LineRecord> record, int fd)
      : options_(options), record_(std::move(record)), fd_(fd) {
    start_ = Clock::now();
    echo_ = options_.echo;
    verbose_ = options_.verbose;
    resetParameters();
  }

  ~Class2ModemCore() { stop(); }

  void startThread() {
    stop_.store(false);
    atThread_ = std::thread([this] { runAt(); });
  }

  void stop() {
    stop_.store(true);
    if (atThread_.joinable()) atThread_.join();
    endCall(-1, false);
  }

  void incomingCall(IncomingCall call) {
    std::lock_guard<std::mutex> lock(mu_);
    pendingCall_ = call;
    hasPendingCall_ = true;
  }

  std::vector<std::string> commands() const {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }
  std::vector<Class2SessionReport> sessions() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sessions_;
  }
  std::string serviceClass() const {
    std::lock_guard<std::mutex> lock(mu_);
    return fclass_;
  }
  bool waitForSessionEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return !sessions_.empty() && sessions_.back().ended; });
  }

 private:
  // ---- line events (line thread -> AT thread) ----
  struct Event {
    enum class Type { FarDis, Dcs, PageResult, PageReceived, CallEnded } type;
    int code = 0;
    std::string ident;
    std::string data;  // PageReceived: T.4 data (line order)
    int rows = 0;
    int ppm = 0;
  };
  struct SendPage {
    std::string tiff;
    int ppm = 2;
  };

  enum class State {
    Command,         // command mode (on or off hook)
    Dialling,        // ATD pending: outcome at dialDue_
    WaitFarDis,      // connected as caller, waiting for the far fax's DIS
    WaitDcs,         // answered, waiting for the far fax's DCS
    PageData,        // +FDT: taking page data
    PageDrain,       // page data ended: the modem's buffer still drains to the line
    Discard,         // after NO CARRIER mid-page: dropping page data until its end mark or a pause
    WaitPageResult,  // post-page message given, waiting for the far fax's answer
    WaitHangUp,      // last page answered, waiting for the call's end
    WaitPage,        // +FDR: waiting for a page (or the call's end)
    WaitDc2,         // +FDR CONNECT given, waiting for DC2
    Streaming,       // sending a received page to the program
    Silent,          // a fault: no answer to the current command
  };

  double nowMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }

  void logLine(DialogueEntry::Source src, const std::string& text) {
    DialogueEntry e;
    e.ms = nowMs();
    e.station = 0;
    e.source = src;
    e.text = text;
    record_->add(std::move(e));
  }
  void event(const std::string& text) { logLine(DialogueEntry::Source::Line, text); }

  bool class20() const { return fclass_ == "2.0"; }
  bool faxClass() const { return fclass_ == "2" || fclass_ == "2.0"; }

  void resetParameters() {
    fclass_ = "0";
    localId_.clear();
    // VR,BR,WD,LN,DF,EC,BF,ST (class 2.0 adds JP)
    caps_ = {"1", "5", "0", "2", "1", "0", "0", "0", "0"};
    session_ = {"0", "5", "0", "2", "0", "0", "0", "0", "0"};
    bitOrder_ = 0;
    fcr_ = 1;
    sregs_.assign(100, 0);
    sregs_[3] = 13;
    sregs_[4] = 10;
    sregs_[5] = 8;
    sregs_[7] = 60;
    extParams_.clear();
  }

  // ---- output ----
  void rawOut(const std::string& bytes) { out_ += bytes; }
  void textOut(const std::string& bytes) {
    out_ += bytes;
    for (char c : bytes) {
      if (c == '\r' || c == '\n') {
        if (!outLine_.empty()) logLine(DialogueEntry::Source::Modem, escapeBytes(outLine_));
        outLine_.clear();
      } else {
        outLine_.push_back(c);
      }
    }
  }
  // An information line (+F report etc.).
  void info(const std::string& text) { textOut(verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n"); }
  void result(const std::string& text) {
    if (quiet_) return;  // ATQ1: no result codes
    if (verbose_) {
      textOut("\r\n" + text + "\r\n");
      return;
    }
    static const std::map<std::string, int> codes = {{"OK", 0},         {"CONNECT", 1},  {"RING", 2},
                                                     {"NO CARRIER", 3}, {"ERROR", 4},    {"NO DIALTONE", 6},
                                                     {"BUSY", 7},       {"NO ANSWER", 8}};
    auto it = codes.find(text);
    textOut((it != codes.end() ? std::to_string(it->second) : text) + "\r");
  }
  void dataOut(const std::string& bytes, const std::string& label) {
    out_ += bytes;
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%s %zu bytes]", label.c_str(), bytes.size());
    logLine(DialogueEntry::Source::Modem, buf);
  }

  // ---- session record ----
  Class2SessionReport& session() {
    if (sessions_.empty()) sessions_.emplace_back();
    return sessions_.back();
  }
  void newSession(Class2SessionReport::Direction dir, const std::string& dialled) {
    std::lock_guard<std::mutex> lock(mu_);
    Class2SessionReport s;
    s.direction = dir;
    s.serviceClass = fclass_;
    s.dialled = dialled;
    s.localIdent = localId_;
    sessions_.push_back(s);
  }
  template <typename F>
  void updateSession(F f) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (sessions_.empty()) return;
      f(sessions_.back());
    }
    cv_.notify_all();
  }

  // ---- faults ----
  const Class2Fault* pageFault(Class2FaultKind kind, int page) const {
    for (const auto& f : options_.faults)
      if (f.kind == kind && f.page == page) return &f;
    return nullptr;
  }

  // ---- the AT thread ----
  void runAt();

  // Timers: dial outcome, rings, pacing, idle page data, the end of a Discard.
  void tick();

  void input(char c);

  void commandByte(char c);

  bool errorFault(const std::string& line);

  // ---- command execution ----
  void execute(const std::string& line);

  static int number(const std::string& s, size_t* pos);

  bool onHookState() const;

  // Extended commands: 0 done (OK follows), 1 the command answers itself, -1 ERROR.
  int extended(const std::string& text);

  int params(std::vector<std::string>& target, bool query, bool range, bool set, const std::string& value);

  std::vector<std::string> reportParams(const std::vector<std::string>& p) const;

  // The far fax's abilities as a DIS report.
  std::string farDisReport() const;

  // The session the modem will use for the next page: the program's parameters limited by the far
  // fax.
  std::string sessionReport() const;

  // ---- calls ----
  bool dialCommand(std::string dial);

  void finishDial();

  void startRinging(const IncomingCall& call);

  void ring();

  bool answer();

  // +FDT: the next page.
  bool fdt();

  void pageByte(char c);

  void pageEnd(const std::string& how, int ppm);

  void finishPage(const std::string& how, int ppm);

  // +FET=ppm (or a class 2.0 page end with its message): hands the page to the line.
  bool fet(int ppm);

  // +FDR: the next received page, or the end of the call.
  bool fdr();

  void streamPage();

  void finishStreaming(bool cut);

  // Writes the page out now, honouring DC3/DC1 from the program.
  void flushWhileHeld();

  void reportHangUp(int code);

  // ---- events from the line ----
  void handleEvents();

  void onEvent(const Event& e);

  int hangUpCodeFor(int t30code) const;

  void beginStream();

  void finishHangUp();

  // ---- the line thread ----
  void startLine(bool calling);

  // Ends the call: stops the line thread (the far fax is told the line dropped).
  void endCall(int, bool hungUpByModem);

  void post(Event e);

  void configureFax(fax_state_t* fax, const std::string& ident, const char* tag, bool ecm, int modems);

  void runLine(bool calling, int localModems, const std::string& localIdent);

  bool waitFor(const std::function<bool()>& ready);

  static int phaseB(t30_state_t* s, void* user, int result);
  int onPhaseB(t30_state_t* s, int fcf);

  // Whether the DCS just received asks for more than standard resolution.
  static int dcsFine(t30_state_t* s);

  static int phaseD(t30_state_t* s, void* user, int result);
  int onPhaseD(t30_state_t*, int fcf);

  static void phaseE(t30_state_t*, void* user, int code);
  void onPhaseE(int code);

  static int documentHandler(t30_state_t*, void* user, int);

  static void farPhaseE(t30_state_t* t30, void* user, int code);
  void onFarPhaseE(t30_state_t* t30, int code);

  Class2ModemOptions options_;
  std::shared_ptr<LineRecord> record_;
  int fd_;
  Clock::time_point start_;
  std::thread atThread_;
  std::atomic<bool> stop_{false};

  // AT thread state
  State state_ = State::Command;
  std::string cmd_;
  std::string out_;
  std::string outLine_;
  bool echo_ = true, verbose_ = true, quiet_ = false;
  std::string fclass_ = "0";
  std::string localId_;
  std::vector<std::string> caps_, session_;
  int bitOrder_ = 0;
  int fcr_ = 1;
  std::vector<int> sregs_;
  std::map<std::string, std::string> extParams_;
  std::map<std::string, int> faultCounts_;
  std::string dialled_;
  Class2DialOutcome dialOutcome_ = Class2DialOutcome::Connect;
  Clock::time_point dialDue_;
  bool ringing_ = false;
  IncomingCall incoming_;
  int ringsLeft_ = 0, ringCount_ = 0;
  bool secondRingDue_ = false;
  Clock::time_point nextRing_;
  bool call_ = false;
  bool callOver_ = false;
  int farCode_ = 0;
  Class2SessionReport::Direction callDirection_ = Class2SessionReport::Direction::Send;
  int pageNo_ = 0;
  std::string pageData_;
  size_t pageDataBytes_ = 0;
  bool dlePending_ = false;
  size_t level_ = 0;
  bool xoffSent_ = false;
  Clock::time_point lastDrain_, lastInput_;
  int noCarrierAt_ = 0;
  Clock::time_point drainDue_;
  std::string drainHow_;
  int drainPpm_ = -1;
  std::string pendingTiff_;
  int lastPpm_ = 2;
  bool lastPageAnswered_ = false;
  int unreportedHangUp_ = -1;
  std::string streamData_;
  int streamRows_ = 0, streamPpm_ = 2;
  bool heldByDte_ = false;
  Clock::time_point dc2Due_;
  int lastHangUp_ = -1;
  std::vector<std::string> tempFiles_;
  std::string localRx_;

  // line thread state (touched only by the line thread while it runs)
  std::thread lineThread_;
  bool localDone_ = false, farDone_ = false;
  bool farDisSeen_ = false, dcsSeen_ = false;
  int currentPpm_ = 2;
  int rxPagesSeen_ = 0;
  bool suppressEvents_ = false;

  // shared, under mu_
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<Event> events_;
  std::deque<SendPage> sendPages_;
  int fdrCount_ = 0, fdrUsed_ = 0;
  bool abort_ = false;
  bool hasPendingCall_ = false;
  IncomingCall pendingCall_;
  std::vector<std::string> commands_;
  std::vector<Class2SessionReport> sessions_;
};

}  // namespace tarvix::testtools
