#include "tools/virtual_fax_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/pty_util.h"

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace tarvix::testtools {

// ---------------------------------------------------------------------------------------------
// LineCore: the emulation. One thread at a time.

namespace {

constexpr int kBlock = 160;  // samples per 20 ms block at 8 kHz
constexpr uint8_t kDle = 0x10, kEtx = 0x03, kXon = 0x11, kXoff = 0x13;
constexpr size_t kDataLogLimit = 48;  // bytes of a long data block shown in the dialogue

bool isCommandMode(int atRxMode) {
  return atRxMode == AT_MODE_ONHOOK_COMMAND || atRxMode == AT_MODE_OFFHOOK_COMMAND;
}

std::string hexBlock(const std::string& bytes, bool complete) {
  std::string out = complete ? "[frame" : "[data";
  char buf[32];
  std::snprintf(buf, sizeof buf, " %zu bytes]", bytes.size());
  out += buf;
  size_t shown = std::min(bytes.size(), kDataLogLimit);
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(buf, sizeof buf, " %02X", static_cast<unsigned char>(bytes[i]));
    out += buf;
  }
  if (shown < bytes.size()) out += " ...";
  return out;
}

// Splits one direction of the byte stream into dialogue entries.
class StreamLog {
 public:
  using Emit = std::function<void(const std::string&)>;
  explicit StreamLog(Emit emit) : emit_(std::move(emit)) {}

  // Text byte: lines end at CR or LF; empty lines are dropped.
  void text(uint8_t c, double now) {
    flushData();
    if (c == '\r' || c == '\n') {
      if (!line_.empty()) emit_(escapeBytes(line_));
      line_.clear();
      return;
    }
    line_.push_back(static_cast<char>(c));
    last_ = now;
    if (line_.size() >= 256) {
      emit_(escapeBytes(line_));
      line_.clear();
    }
  }
  // Data byte: blocks end at DLE ETX (a DLE DLE pair is a data DLE).
  void data(uint8_t c, double now) {
    if (!line_.empty()) {
      emit_(escapeBytes(line_));
      line_.clear();
    }
    data_.push_back(static_cast<char>(c));
    last_ = now;
    if (dle_) {
      dle_ = false;
      if (c == kEtx) {
        emit_(hexBlock(data_, isFrame()));
        data_.clear();
        count_ = 0;
      }
      return;
    }
    if (c == kDle) dle_ = true;
    if (data_.size() >= 65536) flushData();
  }
  // Auto-detect from the first byte of a unit, as a DTE reads a modem: printable or CR/LF starts
  // text, anything else starts a data block that runs to DLE ETX.
  void autoByte(uint8_t c, double now) {
    if (!data_.empty()) return data(c, now);
    if (line_.empty() && !(c >= 0x20 && c < 0x7F) && c != '\r' && c != '\n') return data(c, now);
    text(c, now);
  }
  // Emits a line left without its end after a pause (e.g. "+++").
  void idle(double now, double gapMs) {
    if (!line_.empty() && now - last_ >= gapMs) {
      emit_(escapeBytes(line_));
      line_.clear();
    }
  }
  void flushData() {
    if (!data_.empty()) emit_(hexBlock(data_, false));
    data_.clear();
    dle_ = false;
  }
  void flushAll() {
    flushData();
    if (!line_.empty()) emit_(escapeBytes(line_));
    line_.clear();
  }

 private:
  bool isFrame() const { return data_.size() >= 3 && static_cast<unsigned char>(data_[0]) == 0xFF; }
  Emit emit_;
  std::string line_;
  std::string data_;
  bool dle_ = false;
  double last_ = 0;
  size_t count_ = 0;
};

std::string cleanNumber(const char* num) {
  std::string out;
  if (!num) return out;
  for (const char* p = num; *p; ++p) {
    char c = *p;
    if (c == ';') break;
    out.push_back(c);
  }
  // "ATDT123" arrives here as "T123" in some interpreters; drop a leading tone/pulse letter.
  while (!out.empty() && (out[0] == 'T' || out[0] == 't' || out[0] == 'P' || out[0] == 'p')) out.erase(0, 1);
  return out;
}

const char* outcomeName(DialOutcome o) {
  switch (o) {
    case DialOutcome::Connect:
      return "CONNECT";
    case DialOutcome::Busy:
      return "BUSY";
    case DialOutcome::NoDialtone:
      return "NO DIALTONE";
    case DialOutcome::NoAnswer:
      return "NO ANSWER";
  }
  return "?";
}

}  // namespace

class LineCore {
 public:
  LineCore(const VirtualFaxLineOptions& options, std::shared_ptr<LineRecord> record,
           std::function<double()> clock)
      : options_(options), record_(std::move(record)), clock_(std::move(clock)) {
    int stations = options_.farEnd == FarEnd::Modem ? 2 : 1;
    for (int i = 0; i < stations; ++i) {
      auto m = std::make_unique<Modem>();
      m->core = this;
      m->index = i;
      m->dteLog = std::make_unique<StreamLog>(
          [this, i](const std::string& t) { addEntry(i, DialogueEntry::Source::Dte, t); });
      m->modemLog = std::make_unique<StreamLog>(
          [this, i](const std::string& t) { addEntry(i, DialogueEntry::Source::Modem, t); });
      m->t31 =
          t31_init(nullptr, &LineCore::atTx, m.get(), &LineCore::modemControl, m.get(), nullptr, nullptr);
      t31_set_transmit_on_idle(m->t31, 1);
      if (options_.spandspLog) {
        logging_state_t* log = t31_get_logging_state(m->t31);
        span_log_set_level(
            log, SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_SHOW_TAG | SPAN_LOG_FLOW);
        span_log_set_tag(log, i == 0 ? "T.31-0" : "T.31-1");
      }
      modems_.push_back(std::move(m));
    }
    if (options_.noiseDbm0 < 0) {
      noise_[0] = awgn_init_dbm0(nullptr, 1234567, static_cast<float>(options_.noiseDbm0));
      noise_[1] = awgn_init_dbm0(nullptr, 7654321, static_cast<float>(options_.noiseDbm0));
    }
  }

  ~LineCore() {
    endFax();
    for (auto*& n : noise_) {
      if (n) awgn_free(n);
      n = nullptr;
    }
    for (auto& m : modems_) {
      if (m->t31) {
        // t31_free leaves the receive queue that t31_init allocated.
        if (m->t31->rx_queue) queue_free(m->t31->rx_queue);
        m->t31->rx_queue = nullptr;
        t31_free(m->t31);
      }
      m->t31 = nullptr;
    }
  }

  int stations() const { return static_cast<int>(modems_.size()); }
  double nowMs() const { return clock_ ? clock_() : static_cast<double>(samples_) / 8.0; }

  void dteWrite(int st, std::string_view bytes) {
    if (st < 0 || st >= stations()) return;
    if (st == 0 && held_ && !bytes.empty()) releaseHold("the DTE writes");
    Modem& m = *modems_[st];
    m.pendingIn.append(bytes);
    feed(m);
  }

  std::string dteTake(int st) {
    if (st < 0 || st >= stations()) return {};
    std::string out;
    if (st == 0 && held_) {
      // Only what the modem said up to the instant of the hold.
      Modem& m = *modems_[0];
      out = m.out.substr(0, heldMark_);
      m.out.erase(0, heldMark_);
      heldMark_ = 0;
      return out;
    }
    out.swap(modems_[st]->out);
    return out;
  }

  void holdAnswer(AnswerHold hold) {
    hold_ = std::move(hold);
    holdSeen_ = 0;
    holdArmed_ = !hold_.needle.empty();
  }
  // The hold's action runs once what the modem said up to its instant has been taken for the
  // DTE (a pty: written to it), so that it finds those words on the DTE's side.
  void holdReachedIfDue() {
    if (!holdDue_) return;
    holdDue_ = false;
    if (hold_.onReached) hold_.onReached();
  }
  bool hasOutput(int st) const { return st >= 0 && st < stations() && !modems_[st]->out.empty(); }
  bool holding(int st) const { return st >= 0 && st < stations() && modems_[st]->holding; }
  // Bytes taken from the DTE but not yet given to the emulator.
  size_t pendingInput(int st) const { return modems_[st]->pendingIn.size(); }

  // One 20 ms block of line time.
  void step() {
    int16_t a[2][kBlock];
    int16_t far[kBlock];
    for (auto& m : modems_) feed(*m);

    for (int i = 0; i < stations(); ++i) {
      int n = t31_tx(modems_[i]->t31, a[i], kBlock);
      if (n < kBlock) std::memset(a[i] + n, 0, sizeof(int16_t) * (kBlock - n));
    }
    std::memset(far, 0, sizeof far);
    if (fax_ && state_ == State::Connected) {
      int n = fax_tx(fax_, far, kBlock);
      if (n < kBlock) std::memset(far + n, 0, sizeof(int16_t) * (kBlock - n));
    }

    int16_t silence[kBlock] = {};  // fresh each block: the receivers take non-const buffers
    if (state_ == State::Connected && noise_[0]) {
      int16_t* dirs[2] = {stations() == 2 ? a[1] : far, a[0]};
      for (int d = 0; d < 2; ++d)
        for (int k = 0; k < kBlock; ++k)
          dirs[d][k] = static_cast<int16_t>(std::clamp<int>(dirs[d][k] + awgn(noise_[d]), -32768, 32767));
    }
    if (state_ == State::Connected) {
      if (stations() == 2) {
        t31_rx(modems_[0]->t31, a[1], kBlock);
        t31_rx(modems_[1]->t31, a[0], kBlock);
      } else {
        t31_rx(modems_[0]->t31, fax_ ? far : silence, kBlock);
        if (fax_) fax_rx(fax_, a[0], kBlock);
        if (farLeaving_) farLeaves();
      }
    } else {
      for (auto& m : modems_) {
        std::memset(silence, 0, sizeof silence);
        t31_rx(m->t31, silence, kBlock);
      }
    }
    samples_ += kBlock;

    runTimers();
    double now = nowMs();
    if (held_ && now >= heldUntilMs_) releaseHold("after " + std::to_string(hold_.holdMs) + " ms");
    for (auto& m : modems_) dataIdleCheck(*m, now);
    for (auto& m : modems_) {
      m->dteLog->idle(now, 200);
      m->modemLog->idle(now, 200);
    }
  }

  void incomingCall(const IncomingCall& call) {
    if (state_ != State::Idle) {
      addLine(0, "incoming call refused: line in use");
      return;
    }
    state_ = State::Ringing;
    ringTarget_ = 0;
    ringCaller_ = -1;  // the far fax (or nobody)
    incoming_ = call;
    ringsLeft_ = call.rings;
    addLine(0, "incoming call");
    nextRingMs_ = nowMs();  // first RING on the next block
    secondRingMs_ = -1;
    giveUpMs_ = -1;
  }

  void farHangUp() {
    if (state_ == State::Idle) return;
    addLine(0, "far end hangs up");
    for (auto& m : modems_) t31_call_event(m->t31, AT_CALL_EVENT_HANGUP);
    endCall();
  }

 private:
  enum class State { Idle, Dialling, Ringing, Connected };

  struct Modem {
    LineCore* core = nullptr;
    int index = 0;
    t31_state_t* t31 = nullptr;
    std::string out;
    std::string pendingIn;
    bool holding = false;
    double lastDteMs = 0;
    std::unique_ptr<StreamLog> dteLog;
    std::unique_ptr<StreamLog> modemLog;
  };

  void addEntry(int st, DialogueEntry::Source src, const std::string& text) {
    DialogueEntry e;
    e.ms = nowMs();
    e.station = st;
    e.source = src;
    e.text = text;
    record_->add(std::move(e));
    if (holdArmed_ && st == 0 && src == hold_.source && text.find(hold_.needle) != std::string::npos &&
        ++holdSeen_ == hold_.occurrence)
      startHold();
  }

  // The instant of an armed hold: what the modem has said so far still goes out, the rest waits.
  void startHold() {
    holdArmed_ = false;
    held_ = true;
    heldMark_ = modems_[0]->out.size();
    heldUntilMs_ = nowMs() + hold_.holdMs;
    addLine(0, "modem's next words held back");
    holdDue_ = true;
  }
  void releaseHold(const std::string& why) {
    held_ = false;
    heldMark_ = 0;
    addLine(0, "modem's words released: " + why);
  }
  void addLine(int st, const std::string& text) { addEntry(st, DialogueEntry::Source::Line, text); }

  // Gives pending DTE bytes to the emulator one by one while it is not holding.
  void feed(Modem& m) {
    size_t used = 0;
    double now = nowMs();
    while (used < m.pendingIn.size() && !m.holding) {
      uint8_t c = static_cast<uint8_t>(m.pendingIn[used]);
      int mode = m.t31->at_state.at_rx_mode;
      bool command = isCommandMode(mode) || mode == AT_MODE_DELIVERY;
      if (command && options_.xonXoff && (c == kXon || c == kXoff)) {
        // Flow control from the DTE in command mode: the modem's answers are short, nothing to hold.
        addLine(m.index, c == kXoff ? "DTE sent XOFF" : "DTE sent XON");
        ++used;
        continue;
      }
      if (mode == AT_MODE_DELIVERY) {
        // The receive ends on this byte, which is no part of a command.
        m.dteLog->flushAll();
        addLine(m.index, "DTE byte " + escapeBytes(std::string(1, static_cast<char>(c))) + " ends the receive");
      } else if (command) {
        m.dteLog->text(c, now);
      } else {
        m.dteLog->data(c, now);
      }
      char ch = static_cast<char>(c);
      m.lastDteMs = now;
      t31_at_rx(m.t31, &ch, 1);
      ++used;
    }
    m.pendingIn.erase(0, used);
  }

  // A DTE that stops sending in the middle of a page (no DLE ETX) would leave the emulator in its
  // data state for good: a port has no DTR here to drop. After `dteDataIdleMs` without a byte the
  // modem ends the data with ERROR and returns to command mode, as the emulator itself does for an
  // idle HDLC transmission.
  void dataIdleCheck(Modem& m, double now) {
    if (options_.dteDataIdleMs <= 0) return;
    if (m.t31->at_state.at_rx_mode != AT_MODE_STUFFED) {
      m.lastDteMs = now;
      return;
    }
    if (now - m.lastDteMs < options_.dteDataIdleMs || !m.pendingIn.empty()) return;
    addLine(m.index, "DTE idle in a data phase: modem ends it with ERROR");
    m.dteLog->flushData();
    at_set_at_rx_mode(&m.t31->at_state, AT_MODE_OFFHOOK_COMMAND);
    at_put_response_code(&m.t31->at_state, AT_RESPONSE_CODE_ERROR);
    at_modem_control(&m.t31->at_state, AT_MODEM_CONTROL_RESTART,
                     reinterpret_cast<const char*>(static_cast<intptr_t>(FAX_MODEM_SILENCE_TX)));
    if (m.holding) {
      m.holding = false;
      if (options_.xonXoff) m.out.push_back(static_cast<char>(kXon));
      addLine(m.index, options_.xonXoff ? "XON" : "CTS on");
    }
    m.lastDteMs = now;
  }

  static int atTx(at_state_t*, void* user, const uint8_t* buf, size_t len) {
    auto* m = static_cast<Modem*>(user);
    double now = m->core->nowMs();
    m->out.append(reinterpret_cast<const char*>(buf), len);
    // In command mode everything is text (answers, and the echo of whatever the DTE typed);
    // otherwise frames and data blocks run from a non-text first byte to DLE ETX.
    bool command = isCommandMode(m->t31->at_state.at_rx_mode);
    for (size_t i = 0; i < len; ++i) {
      if (command)
        m->modemLog->text(buf[i], now);
      else
        m->modemLog->autoByte(buf[i], now);
    }
    return 0;
  }

  static int modemControl(t31_state_t*, void* user, int op, const char* num) {
    auto* m = static_cast<Modem*>(user);
    return m->core->onModemControl(*m, op, num);
  }

  int onModemControl(Modem& m, int op, const char* num) {
    switch (op) {
      case AT_MODEM_CONTROL_CALL:
        startDial(m, cleanNumber(num));
        break;
      case AT_MODEM_CONTROL_ANSWER:
        answer(m);
        break;
      case AT_MODEM_CONTROL_HANGUP:
        hangUp(m);
        break;
      case AT_MODEM_CONTROL_OFFHOOK:
        addLine(m.index, "off hook");
        break;
      case AT_MODEM_CONTROL_ONHOOK:
        addLine(m.index, "on hook");
        break;
      case AT_MODEM_CONTROL_CTS: {
        bool ready = reinterpret_cast<intptr_t>(num) != 0;
        if (ready == !m.holding) break;
        m.holding = !ready;
        m.dteLog->flushData();
        if (options_.xonXoff) {
          m.out.push_back(static_cast<char>(ready ? kXon : kXoff));
          addLine(m.index, ready ? "XON" : "XOFF");
        } else {
          addLine(m.index, ready ? "CTS on" : "CTS off");
        }
        break;
      }
      default:
        break;
    }
    return 0;
  }

  void startDial(Modem& m, const std::string& number) {
    DialOutcome outcome = options_.defaultOutcome;
    auto it = options_.outcomes.find(number);
    if (it != options_.outcomes.end()) outcome = it->second;
    if (state_ != State::Idle) outcome = DialOutcome::Busy;
    addLine(m.index, "dial " + number + " -> " + outcomeName(outcome));
    state_ = State::Dialling;
    caller_ = m.index;
    dialOutcome_ = outcome;
    dialDoneMs_ = nowMs() + options_.dialDelayMs;
  }

  void finishDial() {
    Modem& m = *modems_[caller_];
    switch (dialOutcome_) {
      case DialOutcome::Busy:
        state_ = State::Idle;
        t31_call_event(m.t31, AT_CALL_EVENT_BUSY);
        return;
      case DialOutcome::NoDialtone:
        state_ = State::Idle;
        t31_call_event(m.t31, AT_CALL_EVENT_NO_DIALTONE);
        return;
      case DialOutcome::NoAnswer:
        state_ = State::Idle;
        t31_call_event(m.t31, AT_CALL_EVENT_NO_ANSWER);
        return;
      case DialOutcome::Connect:
        break;
    }
    if (stations() == 2) {
      // Ring the other modem; it connects when it answers.
      state_ = State::Ringing;
      ringTarget_ = 1 - caller_;
      ringCaller_ = caller_;
      incoming_ = IncomingCall{};
      incoming_.rings = options_.farModemMaxRings;
      incoming_.ringIntervalMs = options_.farModemRingIntervalMs;
      incoming_.giveUpAfterMs = options_.farModemRingIntervalMs;
      ringsLeft_ = incoming_.rings;
      nextRingMs_ = nowMs();
      secondRingMs_ = -1;
      giveUpMs_ = -1;
      return;
    }
    state_ = State::Connected;
    addLine(m.index, "far end answers");
    if (options_.farEnd == FarEnd::Fax) startFax(false);
    t31_call_event(m.t31, AT_CALL_EVENT_CONNECTED);
  }

  void answer(Modem& m) {
    if (state_ == State::Ringing && ringTarget_ == m.index) {
      addLine(m.index, "answer");
      state_ = State::Connected;
      if (ringCaller_ >= 0) {
        t31_call_event(modems_[ringCaller_]->t31, AT_CALL_EVENT_CONNECTED);
      } else if (options_.farEnd == FarEnd::Fax) {
        startFax(true);
      }
      t31_call_event(m.t31, AT_CALL_EVENT_ANSWERED);
      return;
    }
    // Answering a line that is not ringing: the modem goes off hook into silence.
    addLine(m.index, "answer with no call on the line");
    t31_call_event(m.t31, AT_CALL_EVENT_ANSWERED);
  }

  void hangUp(Modem& m) {
    addLine(m.index, "hang up");
    bool involved = (state_ == State::Connected) || (state_ == State::Dialling && caller_ == m.index) ||
                    (state_ == State::Ringing && ringCaller_ == m.index);
    if (!involved) return;
    if (state_ == State::Connected && stations() == 2) {
      Modem& other = *modems_[1 - m.index];
      addLine(other.index, "far modem hung up");
      t31_call_event(other.t31, AT_CALL_EVENT_HANGUP);
    }
    endCall();
  }

  void endCall() {
    endFax();
    state_ = State::Idle;
    ringTarget_ = -1;
    ringCaller_ = -1;
    farHangUpMs_ = -1;
  }

  void runTimers() {
    double now = nowMs();
    if (state_ == State::Dialling && now >= dialDoneMs_) finishDial();
    if (state_ == State::Ringing) {
      Modem& target = *modems_[ringTarget_];
      if (secondRingMs_ >= 0 && now >= secondRingMs_) {
        secondRingMs_ = -1;
        addLine(target.index, "ring");
        t31_call_event(target.t31, AT_CALL_EVENT_ALERTING);
      } else if (ringsLeft_ > 0 && now >= nextRingMs_) {
        --ringsLeft_;
        addLine(target.index, "ring");
        nextRingMs_ = now + incoming_.ringIntervalMs;
        if (incoming_.doubleRingGapMs > 0) secondRingMs_ = now + incoming_.doubleRingGapMs;
        if (ringsLeft_ == 0) giveUpMs_ = now + incoming_.giveUpAfterMs;
        t31_call_event(target.t31, AT_CALL_EVENT_ALERTING);
      } else if (ringsLeft_ == 0 && giveUpMs_ >= 0 && now >= giveUpMs_ && state_ == State::Ringing) {
        addLine(target.index, "caller gives up");
        int caller = ringCaller_;
        endCall();
        if (caller >= 0) t31_call_event(modems_[caller]->t31, AT_CALL_EVENT_NO_ANSWER);
      }
    }
    if (options_.farHangUpAtMs >= 0 && !farHangUpAtDone_ && now >= options_.farHangUpAtMs) {
      farHangUpAtDone_ = true;
      if (state_ == State::Connected) farHangUp();
    }
    if (state_ == State::Connected && farHangUpMs_ >= 0 && now >= farHangUpMs_) {
      farHangUpMs_ = -1;
      farHangUp();
    }
  }

  // ---- the far fax machine ----

  void startFax(bool calling) {
    endFax();
    fax_ = fax_init(nullptr, calling ? 1 : 0);
    if (!fax_) {
      addLine(0, "far fax: cannot start");
      return;
    }
    fax_set_transmit_on_idle(fax_, 1);
    t30_state_t* t30 = fax_get_t30_state(fax_);
    const FarFaxOptions& fo = options_.fax;
    t30_set_tx_ident(t30, fo.ident.c_str());
    int modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | (fo.v17 ? T30_SUPPORT_V17 : 0);
    if (fo.modems != 0)
      modems = ((fo.modems & kFarV27ter) ? T30_SUPPORT_V27TER : 0) | ((fo.modems & kFarV29) ? T30_SUPPORT_V29 : 0) |
               ((fo.modems & kFarV17) ? T30_SUPPORT_V17 : 0);
    t30_set_supported_modems(t30, modems);
    t30_set_ecm_capability(t30, fo.ecm ? 1 : 0);
    if (fo.ecm)
      t30_set_supported_compressions(
          t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION | T30_SUPPORT_T6_COMPRESSION);
    else
      t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
    t30_set_supported_resolutions(
        t30, T30_SUPPORT_STANDARD_RESOLUTION |
                 (fo.fine ? T30_SUPPORT_FINE_RESOLUTION | T30_SUPPORT_SUPERFINE_RESOLUTION : 0) |
                 T30_SUPPORT_R8_RESOLUTION | T30_SUPPORT_R16_RESOLUTION);
    if (!fo.receiveTiff.empty()) t30_set_rx_file(t30, fo.receiveTiff.c_str(), -1);
    if (!fo.sendTiff.empty()) t30_set_tx_file(t30, fo.sendTiff.c_str(), -1, -1);
    t30_set_phase_e_handler(t30, &LineCore::phaseE, this);
    farPages_ = 0;
    farLeaving_ = false;
    if (options_.farLeavesAfterPages > 0) t30_set_phase_d_handler(t30, &LineCore::phaseD, this);
    if (options_.spandspLog) {
      int level = SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_SHOW_TAG | SPAN_LOG_FLOW;
      span_log_set_level(t30_get_logging_state(t30), level);
      span_log_set_tag(t30_get_logging_state(t30), "FAR");
      span_log_set_level(fax_get_logging_state(fax_), level);
      span_log_set_tag(fax_get_logging_state(fax_), "FAR");
    }
    recordFarFaxStart(*record_);
    faxDone_ = false;
    addLine(0, std::string("far fax starts as ") + (calling ? "caller" : "answerer"));
  }

  void endFax() {
    if (!fax_) return;
    if (!faxDone_) {
      // The call ended under the far machine: let it close its files and report.
      t30_terminate(fax_get_t30_state(fax_));
    }
    fax_free(fax_);
    fax_ = nullptr;
  }

  // The far fax got a page's post-page message (it has not answered it yet).
  static int phaseD(t30_state_t*, void* user, int) {
    auto* core = static_cast<LineCore*>(user);
    if (++core->farPages_ >= core->options_.farLeavesAfterPages) core->farLeaving_ = true;
    return 0;
  }

  // The far fax ends where it stands; the call stays up on the modem's side, with silence.
  void farLeaves() {
    farLeaving_ = false;
    addLine(0, "far fax leaves the line after page " + std::to_string(farPages_) + ", without answering");
    endFax();
  }

  static void phaseE(t30_state_t* t30, void* user, int code) {
    static_cast<LineCore*>(user)->onPhaseE(t30, code);
  }

  void onPhaseE(t30_state_t* t30, int code) {
    faxDone_ = true;
    addLine(0, recordFarFaxEnd(*record_, t30, code, options_.fax.receiveTiff));
    if (options_.farHangUpAfterDoneMs >= 0) farHangUpMs_ = nowMs() + options_.farHangUpAfterDoneMs;
  }

  VirtualFaxLineOptions options_;
  std::shared_ptr<LineRecord> record_;
  std::function<double()> clock_;
  std::vector<std::unique_ptr<Modem>> modems_;
  int64_t samples_ = 0;

  State state_ = State::Idle;
  int caller_ = -1;
  DialOutcome dialOutcome_ = DialOutcome::Connect;
  double dialDoneMs_ = 0;
  int ringTarget_ = -1;
  int ringCaller_ = -1;
  IncomingCall incoming_;
  int ringsLeft_ = 0;
  double nextRingMs_ = 0;
  double secondRingMs_ = -1;
  double giveUpMs_ = -1;
  double farHangUpMs_ = -1;
  bool farHangUpAtDone_ = false;

  fax_state_t* fax_ = nullptr;
  bool faxDone_ = false;
  int farPages_ = 0;          // post-page messages the far fax received in this call
  bool farLeaving_ = false;   // it leaves after the block in progress
  awgn_state_t* noise_[2] = {nullptr, nullptr};  // towards station 0, towards the far end

  AnswerHold hold_;
  int holdSeen_ = 0;        // entries matching the hold so far
  bool holdArmed_ = false;  // the hold's instant has not come yet
  bool holdDue_ = false;    // the hold's action is still to run
  bool held_ = false;       // station 0's words after heldMark_ wait
  size_t heldMark_ = 0;     // bytes of station 0's output that may go out meanwhile
  double heldUntilMs_ = 0;
};

// ---------------------------------------------------------------------------------------------
// InProcessFaxLine

InProcessFaxLine::InProcessFaxLine(VirtualFaxLineOptions options) : record_(std::make_shared<LineRecord>()) {
  record_->setLogFile(options.logFile);
  core_ = std::make_unique<LineCore>(options, record_, nullptr);
}

InProcessFaxLine::~InProcessFaxLine() = default;

void InProcessFaxLine::write(std::string_view bytes, int station) {
  core_->dteWrite(station, bytes);
}
std::string InProcessFaxLine::read(int station) {
  std::string out = core_->dteTake(station);
  if (station == 0) core_->holdReachedIfDue();
  return out;
}
bool InProcessFaxLine::holding(int station) const {
  return core_->holding(station);
}
size_t InProcessFaxLine::pendingInput(int station) const {
  return station >= 0 && station < core_->stations() ? core_->pendingInput(station) : 0;
}
double InProcessFaxLine::nowMs() const {
  return core_->nowMs();
}

void InProcessFaxLine::advance(int ms) {
  for (int t = 0; t < ms; t += 20) core_->step();
}

bool InProcessFaxLine::advanceUntil(std::string_view needle, int maxMs, std::string* out, int station) {
  std::string seen;
  bool found = false;
  for (int t = 0;; t += 20) {
    seen += core_->dteTake(station);
    if (seen.find(needle) != std::string::npos) {
      found = true;
      break;
    }
    if (t >= maxMs) break;
    core_->step();
  }
  if (out) *out += seen;
  return found;
}

void InProcessFaxLine::incomingCall(IncomingCall call) {
  core_->incomingCall(call);
}
void InProcessFaxLine::farHangUp() {
  core_->farHangUp();
}

// ---------------------------------------------------------------------------------------------
// VirtualFaxLine

VirtualFaxLine::VirtualFaxLine(VirtualFaxLineOptions options)
    : options_(std::move(options)), record_(std::make_shared<LineRecord>()) {}

VirtualFaxLine::~VirtualFaxLine() {
  stop();
}

bool VirtualFaxLine::start(std::string* error) {
  if (thread_.joinable()) return true;
  record_->setLogFile(options_.logFile);
  int stations = options_.farEnd == FarEnd::Modem ? 2 : 1;
  for (int i = 0; i < stations; ++i) {
    PtyMaster pty;
    if (!pty.open(error)) {
      for (int j = 0; j < i; ++j) ::close(masterFd_[j]);
      return false;
    }
    // Take the fd over from the holder; the line closes it in stop(). Not inherited: a
    // program the test starts must not keep the line's pty alive after stop().
    masterFd_[i] = ::fcntl(pty.fd(), F_DUPFD_CLOEXEC, 0);
    ptyPath_[i] = pty.slavePath();
  }
  auto start = std::chrono::steady_clock::now();
  core_ = std::make_unique<LineCore>(options_, record_, [start] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  });
  stop_.store(false);
  thread_ = std::thread([this] { run(); });
  return true;
}

void VirtualFaxLine::stop() {
  if (thread_.joinable()) {
    stop_.store(true);
    thread_.join();
  }
  core_.reset();
  for (int& fd : masterFd_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void VirtualFaxLine::post(std::function<void(LineCore&)> command) {
  std::lock_guard<std::mutex> lock(commandsMu_);
  commands_.push_back(std::move(command));
}

void VirtualFaxLine::incomingCall(IncomingCall call) {
  post([call](LineCore& core) { core.incomingCall(call); });
}

void VirtualFaxLine::farHangUp() {
  post([](LineCore& core) { core.farHangUp(); });
}

void VirtualFaxLine::holdAnswer(AnswerHold hold) {
  post([hold = std::move(hold)](LineCore& core) mutable { core.holdAnswer(std::move(hold)); });
}

void VirtualFaxLine::setReading(bool reading, int station) {
  if (station >= 0 && station < 2) reading_[station].store(reading);
}

void VirtualFaxLine::run() {
  using Clock = std::chrono::steady_clock;
  const auto block = std::chrono::milliseconds(20);
  int stations = core_->stations();
  std::string out[2];
  auto next = Clock::now() + block;
  while (!stop_.load()) {
    // Commands from the test.
    std::vector<std::function<void(LineCore&)>> cmds;
    {
      std::lock_guard<std::mutex> lock(commandsMu_);
      cmds.swap(commands_);
    }
    for (auto& c : cmds) c(*core_);

    // Move bytes between the ptys and the emulator until the next block is due.
    bool hup[2] = {false, false};
    for (;;) {
      for (int i = 0; i < stations; ++i) out[i] += core_->dteTake(i);
      if (out[0].empty()) core_->holdReachedIfDue();
      pollfd fds[2];
      int idx[2];
      int n = 0;
      for (int i = 0; i < stations; ++i) {
        if (hup[i]) continue;
        short ev = 0;
        if (reading_[i].load() && !core_->holding(i) && core_->pendingInput(i) == 0) ev |= POLLIN;
        if (!out[i].empty()) ev |= POLLOUT;
        fds[n] = pollfd{masterFd_[i], ev, 0};
        idx[n++] = i;
      }
      auto now = Clock::now();
      if (now >= next) break;
      int waitMs =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
      int r = n > 0 ? ::poll(fds, n, waitMs) : 0;
      if (n == 0 || r == 0) {
        if (n == 0) std::this_thread::sleep_until(next);
        continue;
      }
      if (r < 0) continue;
      for (int k = 0; k < n; ++k) {
        int i = idx[k];
        if (fds[k].revents & POLLIN) {
          char buf[1024];
          ssize_t got = ::read(masterFd_[i], buf, sizeof buf);
          if (got > 0) core_->dteWrite(i, std::string_view(buf, static_cast<size_t>(got)));
        }
        if (fds[k].revents & (POLLHUP | POLLERR)) {
          // Nobody has the slave open: bytes for it are dropped, as a modem's output is lost on a
          // closed port; try again at the next block.
          hup[i] = true;
          if (!out[i].empty()) out[i].clear();
        } else if ((fds[k].revents & POLLOUT) && !out[i].empty()) {
          ssize_t put = ::write(masterFd_[i], out[i].data(), out[i].size());
          if (put > 0) out[i].erase(0, static_cast<size_t>(put));
        }
      }
    }

    // One block of line time; catch up if the thread fell behind, resynchronise if far behind.
    core_->step();
    next += block;
    auto lag = Clock::now() - next;
    if (lag > std::chrono::milliseconds(200)) {
      late_.fetch_add(1);
      next = Clock::now() + block;
    }
  }
}

}  // namespace tarvix::testtools
