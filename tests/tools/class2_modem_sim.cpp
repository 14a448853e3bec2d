#include "tools/class2_modem_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "tools/fax_tiff.h"
#include "tools/pty_util.h"

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace tarvix::testtools {

namespace {

constexpr int kBlock = 160;  // samples per 20 ms block at 8 kHz
constexpr char kDle = 0x10, kEtx = 0x03, kDc1 = 0x11, kDc2 = 0x12, kDc3 = 0x13, kCan = 0x18;

using Clock = std::chrono::steady_clock;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

uint8_t reverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

std::string joinCommas(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    out += v[i];
  }
  return out;
}

std::string trimIdent(const char* id) {
  std::string s = id ? id : "";
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string tempPath(const std::string& tag) {
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  std::string d = dir && *dir ? dir : "/tmp";
  return d + "/tarvix-class2-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         tag + ".tif";
}

}  // namespace

// Decodes T.4 page data (bytes in line order, first bit = least significant) into a one-page TIFF.
bool decodeT4PageToTiff(const std::string& data, bool twoD, bool fine, const std::string& path, int* rows,
                      int* badRows) {
  t4_rx_state_t* t4 = t4_rx_init(nullptr, path.c_str(), T4_COMPRESSION_ITU_T4_1D);
  if (!t4) return false;
  t4_rx_set_rx_encoding(t4, twoD ? T4_COMPRESSION_ITU_T4_2D : T4_COMPRESSION_ITU_T4_1D);
  t4_rx_set_image_width(t4, 1728);
  t4_rx_set_x_resolution(t4, T4_X_RESOLUTION_R8);
  t4_rx_set_y_resolution(t4, fine ? T4_Y_RESOLUTION_FINE : T4_Y_RESOLUTION_STANDARD);
  t4_rx_start_page(t4);
  t4_rx_put_chunk(t4, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
  t4_rx_end_page(t4);
  t4_stats_t st{};
  t4_rx_get_transfer_statistics(t4, &st);
  *rows = st.length;
  *badRows = st.bad_rows;
  t4_rx_free(t4);
  return st.length > 0;
}

// Encodes page `page` (0-based) of a TIFF as T.4 one-dimensional data (line order, first bit least
// significant), RTC included.
bool encodeT4PageFromTiff(const std::string& path, int page, std::string* data, int* rows) {
  t4_tx_state_t* t4 = t4_tx_init(nullptr, path.c_str(), page, page);
  if (!t4) return false;
  t4_tx_set_tx_encoding(t4, T4_COMPRESSION_ITU_T4_1D);
  t4_tx_set_min_bits_per_row(t4, 0);
  if (t4_tx_start_page(t4) != 0) {
    t4_tx_free(t4);
    return false;
  }
  uint8_t buf[1024];
  int n;
  data->clear();
  while ((n = t4_tx_get_chunk(t4, buf, sizeof buf)) > 0) data->append(reinterpret_cast<char*>(buf), n);
  t4_stats_t st{};
  t4_tx_get_transfer_statistics(t4, &st);
  *rows = st.length;
  t4_tx_end_page(t4);
  t4_tx_free(t4);
  return true;
}

// Drops the return-to-control (six EOLs) at the end of T.4 one-dimensional data, as the modem hands
// a received page over without it; the EOL that ends the last row stays. Bits are in line order
// (least significant first).
static void dropRtc(std::string* data) {
  auto bit = [&](size_t i) { return (static_cast<uint8_t>((*data)[i / 8]) >> (i % 8)) & 1; };
  size_t n = data->size() * 8;
  size_t i = n;
  while (i > 0 && !bit(i - 1)) --i;  // trailing fill
  size_t cut = 0;
  for (int eol = 0; eol < 6; ++eol) {
    if (i == 0 || !bit(i - 1)) return;  // not an EOL
    size_t one = i - 1;
    size_t zeros = 0;
    while (zeros < 11 && one > zeros && !bit(one - 1 - zeros)) ++zeros;
    if (zeros < 11) return;
    cut = one + 1;  // just after this EOL's 1
    i = one - 11;
    if (eol < 5)
      while (i > 0 && !bit(i - 1)) --i;  // fill zeros before this EOL
  }
  // `cut` is the end of the first EOL of the RTC: keep it, drop the five after it.
  size_t bytes = (cut + 7) / 8;
  data->resize(bytes);
  if (cut % 8) (*data)[bytes - 1] = static_cast<char>(static_cast<uint8_t>((*data)[bytes - 1]) & ((1u << (cut % 8)) - 1));
}

// Appends the return-to-control (six EOLs, each with its tag bit in two-dimensional coding)
// to T.4 data in line order (least significant bit first), from the next byte boundary; the
// zero bits before it are fill.
static void appendRtc(std::string* data, bool twoDimensional) {
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int bit) {
    bits |= static_cast<uint32_t>(bit) << count;
    if (++count == 8) {
      data->push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  };
  for (int eol = 0; eol < 6; ++eol) {
    for (int z = 0; z < 11; ++z) put(0);
    put(1);
    if (twoDimensional) put(1);
  }
  if (count) data->push_back(static_cast<char>(bits));
}

std::string dleStuff(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 2);
  for (char c : data) {
    if (c == kDle) out.push_back(kDle);
    out.push_back(c);
  }
  return out;
}

std::string reverseBitOrder(std::string data) {
  for (char& c : data) c = static_cast<char>(reverseBits(static_cast<uint8_t>(c)));
  return data;
}

namespace {

int ppmFromFcf(int fcf) {
  switch (fcf & 0xFE) {
    case T30_MPS:
    case T30_PRI_MPS:
      return 0;
    case T30_EOM:
    case T30_PRI_EOM:
      return 1;
    default:
      return 2;
  }
}

int pageReportFromFcf(int fcf) {
  switch (fcf & 0xFE) {
    case T30_MCF:
      return 1;
    case T30_RTN:
      return 2;
    case T30_RTP:
      return 3;
    case T30_PIN:
      return 4;
    case T30_PIP:
      return 5;
    default:
      return 2;
  }
}

}  // namespace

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
    Command,       // command mode (on or off hook)
    Dialling,      // ATD pending: outcome at dialDue_
    WaitFarDis,    // connected as caller, waiting for the far fax's DIS
    WaitDcs,       // answered, waiting for the far fax's DCS
    PageData,      // +FDT: taking page data
    PageDrain,     // page data ended: the modem's buffer still drains to the line
    Discard,       // after NO CARRIER mid-page: dropping page data until its end mark or a pause
    WaitPageResult,  // post-page message given, waiting for the far fax's answer
    WaitHangUp,    // last page answered, waiting for the call's end
    WaitPage,      // +FDR: waiting for a page (or the call's end)
    WaitDc2,       // +FDR CONNECT given, waiting for DC2
    Streaming,     // sending a received page to the program
    Silent,        // a fault: no answer to the current command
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
    static const std::map<std::string, int> codes = {{"OK", 0},         {"CONNECT", 1},   {"RING", 2},
                                                     {"NO CARRIER", 3}, {"ERROR", 4},     {"NO DIALTONE", 6},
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
  void runAt() {
    char buf[4096];
    while (!stop_.load()) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (hasPendingCall_) {
          hasPendingCall_ = false;
          startRinging(pendingCall_);
        }
      }
      tick();
      handleEvents();
      // write what is due (a DC3 from the program holds page data, not result lines)
      if (!out_.empty() && !(heldByDte_ && state_ == State::Streaming)) {
        ssize_t put = ::write(fd_, out_.data(), out_.size());
        if (put > 0) out_.erase(0, static_cast<size_t>(put));
        if (put < 0 && (errno == EIO)) out_.clear();  // nobody has the port open
      }
      pollfd p{fd_, POLLIN, 0};
      if (!out_.empty()) p.events |= POLLOUT;
      int r = ::poll(&p, 1, 5);
      if (r > 0 && (p.revents & POLLIN)) {
        ssize_t got = ::read(fd_, buf, sizeof buf);
        if (got > 0) {
          lastInput_ = Clock::now();
          for (ssize_t i = 0; i < got; ++i) input(buf[i]);
        }
      } else if (r > 0 && (p.revents & POLLHUP)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  // Timers: dial outcome, rings, pacing, idle page data, the end of a Discard.
  void tick() {
    auto now = Clock::now();
    if (state_ == State::Dialling && now >= dialDue_) finishDial();
    if (ringing_ && now >= nextRing_) ring();
    if (state_ == State::PageData) {
      if (options_.drainBytesPerSecond > 0) {
        double secs = std::chrono::duration<double>(now - lastDrain_).count();
        size_t drained = static_cast<size_t>(secs * options_.drainBytesPerSecond);
        if (drained > 0) {
          level_ = level_ > drained ? level_ - drained : 0;
          lastDrain_ = now;
        }
        if (xoffSent_ && level_ < options_.bufferLow) {
          xoffSent_ = false;
          rawOut(std::string(1, kDc1));
          event("XON");
        }
      }
      if (options_.pageDataIdleMs > 0 && now - lastInput_ > std::chrono::milliseconds(options_.pageDataIdleMs)) {
        event("page data stopped");
        pageData_.clear();
        state_ = State::Command;
        result("ERROR");
      }
    }
    if (state_ == State::PageDrain && now >= drainDue_) {
      if (xoffSent_) {
        xoffSent_ = false;
        rawOut(std::string(1, kDc1));
        event("XON");
      }
      state_ = State::Command;
      finishPage(drainHow_, drainPpm_);
    }
    if (state_ == State::Discard && now - lastInput_ > std::chrono::milliseconds(300)) state_ = State::Command;
    if (state_ == State::WaitDc2 && now >= dc2Due_) {
      event("no DC2: streaming anyway");
      streamPage();
    }
  }

  void input(char c) {
    switch (state_) {
      case State::PageData:
        pageByte(c);
        return;
      case State::Discard:
        // The page's end mark ends the dropping: DLE ETX, or in class 2.0 its own marks.
        if (dlePending_) {
          dlePending_ = false;
          if (c == kEtx || (class20() && (c == ',' || c == ';' || c == '.'))) state_ = State::Command;
        } else if (c == kDle) {
          dlePending_ = true;
        }
        return;
      case State::WaitDc2:
        if (c == kDc2) {
          event("DC2");
          streamPage();
        }
        return;
      case State::Streaming:
        if (c == kDc3) heldByDte_ = true;
        if (c == kDc1) heldByDte_ = false;
        if (c == kCan) event("CAN");
        return;
      case State::Dialling:
      case State::WaitFarDis:
      case State::WaitDcs:
      case State::WaitPageResult:
      case State::WaitHangUp:
      case State::WaitPage:
        // Any character aborts a dial or an answer in progress.
        if (state_ == State::Dialling || state_ == State::WaitFarDis || state_ == State::WaitDcs) {
          if (c == kDc1 || c == kDc3) return;
          event("dial/answer aborted by a character");
          endCall(-1, true);
          state_ = State::Command;
          result("NO CARRIER");
        }
        return;
      default:
        break;
    }
    commandByte(c);
  }

  void commandByte(char c) {
    if (c == kDc1 || c == kDc3) return;  // flow control from the program
    if (echo_) rawOut(std::string(1, c));
    if (c == '\r') {
      std::string line = cmd_;
      cmd_.clear();
      // keep what precedes "AT"
      std::string u = upper(line);
      size_t at = u.find("AT");
      if (at == std::string::npos) {
        if (!line.empty()) logLine(DialogueEntry::Source::Dte, escapeBytes(line));
        return;
      }
      line = line.substr(at);
      logLine(DialogueEntry::Source::Dte, escapeBytes(line));
      {
        std::lock_guard<std::mutex> lock(mu_);
        commands_.push_back(escapeBytes(line));
      }
      cv_.notify_all();
      execute(line);
      return;
    }
    if (c == '\n') return;
    if (c == '\b' || c == 0x7F) {
      if (!cmd_.empty()) cmd_.pop_back();
      return;
    }
    if (cmd_.size() < 512) cmd_.push_back(c);
  }

  bool errorFault(const std::string& line) {
    std::string u = upper(line);
    for (const auto& f : options_.faults) {
      if (f.kind != Class2FaultKind::ErrorOnCommand) continue;
      std::string want = upper(f.command);
      if (u.compare(0, want.size(), want) != 0) continue;
      int n = ++faultCounts_[want];
      if (n == f.occurrence) {
        event("fault: ERROR to " + line);
        return true;
      }
    }
    return false;
  }

  // ---- command execution ----
  void execute(const std::string& line) {
    if (errorFault(line)) {
      result("ERROR");
      return;
    }
    std::string body = line.substr(2);
    size_t pos = 0;
    bool async = false;
    while (pos < body.size()) {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(body[pos])));
      if (c == ' ' || c == ';') {
        ++pos;
        continue;
      }
      if (c == '+') {
        size_t end = body.find(';', pos);
        std::string ext = body.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? body.size() : end + 1;
        int r = extended(ext);
        if (r < 0) {
          result("ERROR");
          return;
        }
        if (r == 1) async = true;
        continue;
      }
      if (c == 'D') {
        std::string dial = body.substr(pos + 1);
        pos = body.size();
        if (!dialCommand(dial)) {
          result("ERROR");
          return;
        }
        async = true;
        continue;
      }
      if (c == '&') {
        ++pos;
        if (pos < body.size()) {
          char k = static_cast<char>(std::toupper(static_cast<unsigned char>(body[pos++])));
          int v = number(body, &pos);
          if (k == 'F' && v == 0) {
            resetParameters();
            echo_ = options_.echo;
            verbose_ = options_.verbose;
          }
        }
        continue;
      }
      if (c == 'S') {
        ++pos;
        int reg = number(body, &pos);
        if (pos < body.size() && body[pos] == '=') {
          ++pos;
          int v = number(body, &pos);
          if (reg >= 0 && reg < 100) sregs_[reg] = v;
        } else if (pos < body.size() && body[pos] == '?') {
          ++pos;
          char b[8];
          std::snprintf(b, sizeof b, "%03d", reg >= 0 && reg < 100 ? sregs_[reg] : 0);
          info(b);
        }
        continue;
      }
      if (std::isalpha(static_cast<unsigned char>(c))) {
        ++pos;
        int v = number(body, &pos);
        switch (c) {
          case 'E':
            echo_ = v != 0;
            break;
          case 'V':
            verbose_ = v != 0;
            break;
          case 'Q':
            quiet_ = v != 0;
            break;
          case 'Z':
            resetParameters();
            echo_ = options_.echo;
            verbose_ = options_.verbose;
            if (call_) endCall(-1, true);
            break;
          case 'H':
            if (call_ || onHookState() == false) {
              event("hang-up (ATH)");
              endCall(-1, true);
            }
            break;
          case 'I':
            info(options_.identification);
            break;
          case 'A':
            if (!answer()) {
              result("ERROR");
              return;
            }
            async = true;
            break;
          case 'O':
            break;
          default:
            break;  // L, M, X, B, N, W ...: accepted
        }
        continue;
      }
      result("ERROR");
      return;
    }
    if (!async) result("OK");
  }

  static int number(const std::string& s, size_t* pos) {
    int v = 0;
    bool any = false;
    while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) {
      v = v * 10 + (s[*pos] - '0');
      ++*pos;
      any = true;
    }
    return any ? v : 0;
  }

  bool onHookState() const { return !call_; }

  // Extended commands: 0 done (OK follows), 1 the command answers itself, -1 ERROR.
  int extended(const std::string& text) {
    std::string u = upper(text);
    size_t i = 1;
    while (i < u.size() && (std::isalnum(static_cast<unsigned char>(u[i])) || u[i] == '.')) ++i;
    std::string name = u.substr(0, i);
    std::string rest = text.substr(i);
    std::string urest = u.substr(i);
    bool query = urest == "?";
    bool range = urest == "=?";
    bool set = !range && !urest.empty() && urest[0] == '=';
    std::string value = set ? rest.substr(1) : "";

    if (name == "+FCLASS") {
      if (query) {
        info(fclass_);
        return 0;
      }
      if (range) {
        info(options_.fclassReply);
        return 0;
      }
      if (set) {
        for (const auto& c : splitCommas(options_.fclassReply))
          if (c == value) {
            fclass_ = value;
            return 0;
          }
        return -1;
      }
      return -1;
    }
    if (name == "+FMI" || name == "+FMM" || name == "+FMR" || name == "+FMFR" || name == "+FMDL" ||
        name == "+FREV" || name == "+GMI" || name == "+GMM" || name == "+GMR") {
      info(options_.identification);
      return 0;
    }
    if (!faxClass()) {
      if (name == "+FDT" || name == "+FDR" || name == "+FET" || name == "+FK" || name == "+FKS") return -1;
      // Class 0/1: accept what sets a parameter, answer queries with the value set.
      if (set) extParams_[name] = value;
      if (query) info(extParams_.count(name) ? extParams_[name] : "0");
      if (range) info("0");
      return 0;
    }
    bool c20 = class20();
    if (name == (c20 ? "+FCC" : "+FDCC")) {
      // setting the capabilities also sets the session parameters to them
      int r = params(caps_, query, range, set, value);
      if (r == 0 && set) params(session_, false, false, true, value);
      return r;
    }
    if (name == (c20 ? "+FIS" : "+FDIS")) return params(session_, query, range, set, value);
    if (name == (c20 ? "+FCS" : "+FDCS")) {
      if (query) info(joinCommas(reportParams(session_)));
      return query || range ? 0 : -1;
    }
    if (name == (c20 ? "+FLI" : "+FLID")) {
      if (query) {
        info("\"" + localId_ + "\"");
        return 0;
      }
      if (range) {
        info("(20)(32-127)");
        return 0;
      }
      if (!set) return -1;
      std::string v = value;
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.size() > 20) return -1;
      localId_ = v;
      return 0;
    }
    if (name == (c20 ? "+FBO" : "+FBOR")) {
      if (query) {
        info(std::to_string(bitOrder_));
        return 0;
      }
      if (range) {
        info("(0-3)");
        return 0;
      }
      if (!set) return -1;
      size_t p = 0;
      int v = number(value, &p);
      if (p == 0 || v < 0 || v > 3) return -1;
      bitOrder_ = v;
      return 0;
    }
    if (name == "+FCR") {
      if (set) fcr_ = value == "0" ? 0 : 1;
      if (query) info(std::to_string(fcr_));
      if (range) info("(0,1)");
      return 0;
    }
    if (name == "+FDT") {
      if (set && !c20) {
        // class 2: +FDT=DF,VR,WD,LN sets the page's parameters
        auto v = splitCommas(value);
        static const int map[4] = {4, 0, 2, 3};
        for (size_t k = 0; k < v.size() && k < 4; ++k)
          if (!v[k].empty()) session_[map[k]] = v[k];
      }
      return fdt() ? 1 : -1;
    }
    if (name == "+FET") {
      if (!set) return range ? (info("(0-2)"), 0) : -1;
      size_t p = 0;
      int v = number(value, &p);
      if (p == 0 || v < 0 || v > 6) return -1;
      return fet(v % 4 == 3 ? 2 : v % 4) ? 1 : -1;
    }
    if (name == "+FDR") return fdr() ? 1 : -1;
    if (name == (c20 ? "+FKS" : "+FK") || name == "+FK" || name == "+FKS") {
      if (call_ && !callOver_ && lastPageAnswered_) {
        // the last page is answered: the call ends by itself; report it when it has
        state_ = State::WaitHangUp;
        return 1;
      }
      if (call_) {
        event("session ended by the program");
        int code = 2;  // call aborted from +FK or +FKS
        endCall(-1, true);
        reportHangUp(code);
      } else if (unreportedHangUp_ >= 0) {
        reportHangUp(unreportedHangUp_);
        unreportedHangUp_ = -1;
      }
      return 0;
    }
    if (name == (c20 ? "+FPS" : "+FPTS")) {
      if (set) extParams_[name] = value;
      if (query) info(extParams_.count(name) ? extParams_[name] : "1");
      return 0;
    }
    if (name == "+FHS" || name == "+FAXERR") {
      if (query) info(std::to_string(lastHangUp_ < 0 ? 0 : lastHangUp_));
      return 0;
    }
    // Everything else (+FNR, +FLO, +FEA, +FREL, +FCQ, +FCT, +FAA, +FBU, +FIE, +FPP, +FSP, +FNS,
    // +FPI, +FCIG, +FMS, +FMINSP, +FPHCTO, +FBUG, +FCT, +FIP ...): stored, queried back.
    if (set) extParams_[name] = value;
    if (query) info(extParams_.count(name) ? extParams_[name] : "0");
    if (range) info("(0-255)");
    return 0;
  }

  int params(std::vector<std::string>& target, bool query, bool range, bool set, const std::string& value) {
    size_t count = class20() ? 9 : 8;
    if (query) {
      info(joinCommas(std::vector<std::string>(target.begin(), target.begin() + count)));
      return 0;
    }
    if (range) {
      info(class20() ? "(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7),(0)" : "(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7)");
      return 0;
    }
    if (!set) return -1;
    auto v = splitCommas(value);
    if (v.size() > count) return -1;
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k].empty()) continue;
      for (char ch : v[k])
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return -1;
      target[k] = v[k];
    }
    return 0;
  }

  std::vector<std::string> reportParams(const std::vector<std::string>& p) const {
    return std::vector<std::string>(p.begin(), p.begin() + (class20() ? 9 : 8));
  }

  // The far fax's abilities as a DIS report.
  std::string farDisReport() const {
    const FarFaxOptions& f = options_.far;
    int br = 3;
    if (f.modems != 0) {
      br = (f.modems & kFarV17) ? 5 : (f.modems & kFarV29) ? 3 : 1;
    } else if (f.v17) {
      br = 5;
    }
    std::vector<std::string> v = {f.fine ? "1" : "0", std::to_string(br), "0", "2", "1", f.ecm ? "1" : "0", "0", "0"};
    if (class20()) v.push_back("0");
    return joinCommas(v);
  }

  // The session the modem will use for the next page: the program's parameters limited by the far
  // fax.
  std::string sessionReport() const {
    auto v = reportParams(session_);
    auto far = splitCommas(farDisReport());
    int br = std::min(std::atoi(v[1].c_str()), std::atoi(far[1].c_str()));
    v[1] = std::to_string(br);
    if (!options_.far.fine) v[0] = "0";
    v[5] = "0";  // no error correction in this modem
    return joinCommas(v);
  }

  // ---- calls ----
  bool dialCommand(std::string dial) {
    if (!faxClass() && fclass_ != "0" && fclass_ != "1") return false;
    if (call_) return false;
    std::string number;
    for (char c : dial) {
      if (c == ';') break;
      char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'T' || u == 'P' || u == 'W' || u == ',' || u == ' ' || u == '@' || u == '!') continue;
      number.push_back(c);
    }
    dialled_ = number;
    auto it = options_.outcomes.find(number);
    dialOutcome_ = it != options_.outcomes.end() ? it->second : options_.defaultOutcome;
    dialDue_ = Clock::now() + std::chrono::milliseconds(options_.dialDelayMs);
    state_ = State::Dialling;
    event("dial " + number);
    return true;
  }

  void finishDial() {
    switch (dialOutcome_) {
      case Class2DialOutcome::Busy:
        event("line busy");
        state_ = State::Command;
        result("BUSY");
        return;
      case Class2DialOutcome::NoDialtone:
        event("no dial tone");
        state_ = State::Command;
        result("NO DIALTONE");
        return;
      case Class2DialOutcome::NoAnswer:
        event("no answer");
        state_ = State::Command;
        result("NO ANSWER");
        return;
      case Class2DialOutcome::NoCarrier:
        event("no carrier");
        state_ = State::Command;
        result("NO CARRIER");
        return;
      case Class2DialOutcome::Connect:
        break;
    }
    if (!faxClass()) {
      // A data or class 1 call is not what this modem is for.
      state_ = State::Command;
      result("NO CARRIER");
      return;
    }
    newSession(Class2SessionReport::Direction::Send, dialled_);
    pageNo_ = 0;
    state_ = State::WaitFarDis;
    startLine(true);
  }

  void startRinging(const IncomingCall& call) {
    ringing_ = true;
    incoming_ = call;
    ringsLeft_ = call.rings;
    ringCount_ = 0;
    nextRing_ = Clock::now();
  }

  void ring() {
    if (ringsLeft_ <= 0) {
      ringing_ = false;
      event("caller gave up");
      return;
    }
    event("ring");
    result("RING");
    ++ringCount_;
    --ringsLeft_;
    if (incoming_.doubleRingGapMs > 0 && !secondRingDue_) {
      secondRingDue_ = true;
      ++ringsLeft_;
      nextRing_ = Clock::now() + std::chrono::milliseconds(incoming_.doubleRingGapMs);
    } else {
      secondRingDue_ = false;
      nextRing_ = Clock::now() +
                  std::chrono::milliseconds(ringsLeft_ > 0 ? incoming_.ringIntervalMs : incoming_.giveUpAfterMs);
    }
    if (sregs_[0] > 0 && ringCount_ >= sregs_[0] && state_ == State::Command) {
      event("auto-answer");
      answer();
    }
  }

  bool answer() {
    if (!ringing_ || call_ || !faxClass()) {
      if (!ringing_) {
        // nothing to answer
        state_ = State::Command;
        result("NO CARRIER");
        return true;
      }
      return false;
    }
    ringing_ = false;
    event("answer");
    newSession(Class2SessionReport::Direction::Receive, "");
    pageNo_ = 0;
    state_ = State::WaitDcs;
    startLine(false);
    return true;
  }

  // +FDT: the next page.
  bool fdt() {
    if (!call_ || callDirection_ != Class2SessionReport::Direction::Send || state_ != State::Command || callOver_)
      return false;
    ++pageNo_;
    if (pageFault(Class2FaultKind::SilenceAfterFdt, pageNo_)) {
      event("fault: silence after +FDT");
      state_ = State::Silent;
      state_ = State::Command;  // commands still work; only this one is never answered
      return true;
    }
    std::string rep = sessionReport();
    info(std::string(class20() ? "+FCS:" : "+FDCS:") + rep);
    updateSession([&](Class2SessionReport& s) { s.sessionReport = rep; });
    result("CONNECT");
    rawOut(std::string(1, kDc1));
    event("DC1");
    pageData_.clear();
    pageDataBytes_ = 0;
    dlePending_ = false;
    level_ = 0;
    xoffSent_ = false;
    lastDrain_ = Clock::now();
    lastInput_ = Clock::now();
    noCarrierAt_ = pageFault(Class2FaultKind::NoCarrierMidPage, pageNo_) ? 1500 : 0;
    state_ = State::PageData;
    return true;
  }

  void pageByte(char c) {
    if (dlePending_) {
      dlePending_ = false;
      if (c == kDle) {
        pageData_.push_back(kDle);
      } else if (c == kEtx) {
        pageEnd("DLE ETX", -1);
        return;
      } else if (class20() && (c == ',' || c == ';' || c == '.')) {
        pageEnd(std::string("DLE ") + c, c == ',' ? 0 : c == ';' ? 1 : 2);
        return;
      }
      // any other DLE pair is dropped
    } else if (c == kDle) {
      dlePending_ = true;
      return;
    } else {
      pageData_.push_back(c);
    }
    if (options_.drainBytesPerSecond > 0) {
      ++level_;
      if (!xoffSent_ && level_ > options_.bufferHigh) {
        xoffSent_ = true;
        rawOut(std::string(1, kDc3));
        event("XOFF");
      }
    }
    if (noCarrierAt_ > 0 && pageData_.size() >= static_cast<size_t>(noCarrierAt_)) {
      event("fault: carrier lost in the middle of the page");
      endCall(-1, true);
      updateSession([&](Class2SessionReport& s) { s.ended = true; });
      state_ = State::Discard;
      result("NO CARRIER");
    }
  }

  void pageEnd(const std::string& how, int ppm) {
    if (options_.drainBytesPerSecond > 0 && level_ > 0) {
      // the rest of the buffer goes to the line before the modem answers
      drainDue_ = Clock::now() + std::chrono::milliseconds(1000 * level_ / options_.drainBytesPerSecond);
      drainHow_ = how;
      drainPpm_ = ppm;
      level_ = 0;
      state_ = State::PageDrain;
      return;
    }
    finishPage(how, ppm);
  }

  void finishPage(const std::string& how, int ppm) {
    std::string data = pageData_;
    pageData_.clear();
    if (bitOrder_ & 1)
      for (char& ch : data) ch = static_cast<char>(reverseBits(static_cast<uint8_t>(ch)));
    // In class 2.0 the program ends a page with its DLE code alone and the modem sends the
    // return-to-control itself; its first EOL ends the page's last row.
    if (class20()) appendRtc(&data, session_[4] == "1");
    char buf[96];
    std::snprintf(buf, sizeof buf, "[page %d data %zu bytes] %s", pageNo_, data.size(), how.c_str());
    logLine(DialogueEntry::Source::Dte, buf);
    Class2PageReport rep;
    rep.page = pageNo_;
    rep.bitOrder = bitOrder_;
    rep.verticalResolution = session_[0] == "1" ? 1 : 0;
    rep.dataBytes = data.size();
    rep.pageEnd = how;
    std::string tiff = tempPath("page" + std::to_string(pageNo_));
    tempFiles_.push_back(tiff);
    bool ok = decodeT4PageToTiff(data, session_[4] == "1", rep.verticalResolution == 1, tiff, &rep.rows, &rep.badRows);
    updateSession([&](Class2SessionReport& s) { s.pages.push_back(rep); });
    pendingTiff_ = ok ? tiff : "";
    state_ = State::Command;
    if (ppm < 0) {
      result("OK");  // the data is taken; +FET gives the post-page message
      return;
    }
    fet(ppm);
  }

  // +FET=ppm (or a class 2.0 page end with its message): hands the page to the line.
  bool fet(int ppm) {
    if (!call_ || callDirection_ != Class2SessionReport::Direction::Send || callOver_) return false;
    updateSession([&](Class2SessionReport& s) {
      if (!s.pages.empty()) s.pages.back().postPage = ppm;
    });
    if (const Class2Fault* f = pageFault(Class2FaultKind::HangUpCode, pageNo_)) {
      event("fault: hang-up code " + std::to_string(f->hangUpCode));
      endCall(-1, true);
      reportHangUp(f->hangUpCode);
      result("ERROR");
      return true;
    }
    if (pendingTiff_.empty()) {
      event("page data could not be decoded");
      endCall(-1, true);
      reportHangUp(class20() ? 0x48 : 43);
      result("ERROR");
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      sendPages_.push_back(SendPage{pendingTiff_, ppm});
    }
    cv_.notify_all();
    pendingTiff_.clear();
    lastPpm_ = ppm;
    state_ = State::WaitPageResult;
    return true;
  }

  // +FDR: the next received page, or the end of the call.
  bool fdr() {
    if (!call_ || callDirection_ != Class2SessionReport::Direction::Receive) {
      if (callOver_) {
        // after the last page
        state_ = State::Command;
        return false;
      }
      return false;
    }
    if (const Class2Fault* f = pageFault(Class2FaultKind::HangUpCode, pageNo_ + 1)) {
      event("fault: hang-up code " + std::to_string(f->hangUpCode));
      endCall(-1, true);
      reportHangUp(f->hangUpCode);
      result("ERROR");
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++fdrCount_;
    }
    cv_.notify_all();
    state_ = State::WaitPage;
    return true;
  }

  void streamPage() {
    std::string data = streamData_;
    // class 2 modems commonly hand received data over most significant bit first when +FBOR is 0
    bool reverse = (bitOrder_ & 1) != 0;
    if (!class20() && options_.class2ReceiveMsbFirst) reverse = !reverse;
    if (reverse)
      for (char& ch : data) ch = static_cast<char>(reverseBits(static_cast<uint8_t>(ch)));
    std::string stuffed;
    stuffed.reserve(data.size() + 64);
    bool cut = pageFault(Class2FaultKind::NoCarrierMidPage, pageNo_) != nullptr;
    size_t limit = cut ? data.size() / 2 : data.size();
    for (size_t k = 0; k < limit; ++k) {
      if (data[k] == kDle) stuffed.push_back(kDle);
      stuffed.push_back(data[k]);
    }
    stuffed.push_back(kDle);
    stuffed.push_back(kEtx);
    state_ = State::Streaming;
    heldByDte_ = false;
    dataOut(stuffed, "page " + std::to_string(pageNo_) + " data");
    // result lines are queued behind the data; a DC3 holds them all
    finishStreaming(cut);
  }

  void finishStreaming(bool cut) {
    if (cut) {
      event("fault: carrier lost in the middle of the page");
      endCall(-1, true);
      updateSession([&](Class2SessionReport& s) { s.ended = true; });
      state_ = State::Command;
      flushWhileHeld();
      result("NO CARRIER");
      return;
    }
    int report = 1;
    if (const Class2Fault* f = pageFault(Class2FaultKind::BadPageReport, pageNo_)) report = f->pageReport;
    updateSession([&](Class2SessionReport& s) {
      if (!s.pages.empty()) s.pages.back().pageReport = report;
    });
    flushWhileHeld();
    state_ = State::Command;
    if (class20()) {
      char b[64];
      std::snprintf(b, sizeof b, "+FPS:%d,%d,0,0,0", report, streamRows_);
      info(b);
    } else {
      char b[64];
      std::snprintf(b, sizeof b, "+FPTS:%d,%d,0,0", report, streamRows_);
      info(b);
    }
    info("+FET:" + std::to_string(streamPpm_));
    result("OK");
  }

  // Writes the page out now, honouring DC3/DC1 from the program.
  void flushWhileHeld() {
    auto begin = Clock::now();
    auto deadline = begin + std::chrono::seconds(120);
    size_t written = 0;
    char buf[256];
    while (!out_.empty() && !stop_.load() && Clock::now() < deadline) {
      pollfd p{fd_, static_cast<short>(POLLIN | (heldByDte_ ? 0 : POLLOUT)), 0};
      int r = ::poll(&p, 1, 10);
      if (r <= 0) continue;
      if (p.revents & POLLIN) {
        ssize_t got = ::read(fd_, buf, sizeof buf);
        for (ssize_t i = 0; i < got; ++i) {
          if (buf[i] == kDc3) heldByDte_ = true;
          if (buf[i] == kDc1) heldByDte_ = false;
        }
      }
      if ((p.revents & POLLOUT) && !heldByDte_) {
        size_t room = std::min<size_t>(out_.size(), 1024);
        if (options_.drainBytesPerSecond > 0) {
          // the page comes off the line no faster than it was sent
          double secs = std::chrono::duration<double>(Clock::now() - begin).count();
          size_t allowed = static_cast<size_t>(secs * options_.drainBytesPerSecond) + 64;
          room = allowed > written ? std::min(room, allowed - written) : 0;
        }
        ssize_t put = room > 0 ? ::write(fd_, out_.data(), room) : 0;
        if (put > 0) {
          out_.erase(0, static_cast<size_t>(put));
          written += static_cast<size_t>(put);
        }
      }
      if (p.revents & POLLHUP) {
        out_.clear();
        break;
      }
    }
    heldByDte_ = false;
  }

  void reportHangUp(int code) {
    lastHangUp_ = code;
    char b[32];
    if (class20())
      std::snprintf(b, sizeof b, "+FHS:%02X", code);
    else
      std::snprintf(b, sizeof b, "+FHNG:%d", code);
    info(b);
    updateSession([&](Class2SessionReport& s) {
      s.hangUpCode = code;
      s.ended = true;
    });
  }

  // ---- events from the line ----
  void handleEvents() {
    std::deque<Event> evs;
    {
      std::lock_guard<std::mutex> lock(mu_);
      evs.swap(events_);
    }
    for (auto& e : evs) onEvent(e);
  }

  void onEvent(const Event& e) {
    switch (e.type) {
      case Event::Type::FarDis: {
        if (state_ != State::WaitFarDis) return;
        event("far fax answered: DIS");
        std::string dis = farDisReport();
        info(class20() ? "+FCO" : "+FCON");
        info(std::string(class20() ? "+FCI:\"" : "+FCSI:\"") + e.ident + "\"");
        info(std::string(class20() ? "+FIS:" : "+FDIS:") + dis);
        updateSession([&](Class2SessionReport& s) {
          s.remoteIdent = e.ident;
          s.remoteCapabilities = dis;
        });
        state_ = State::Command;
        result("OK");
        return;
      }
      case Event::Type::Dcs: {
        if (state_ != State::WaitDcs) return;
        event("far fax calls: DCS");
        // The far fax's DCS: its resolution decides the pages' rows.
        session_[0] = e.code ? "1" : "0";
        std::string rep = sessionReport();
        info(class20() ? "+FCO" : "+FCON");
        info(std::string(class20() ? "+FTI:\"" : "+FTSI:\"") + e.ident + "\"");
        info(std::string(class20() ? "+FCS:" : "+FDCS:") + rep);
        updateSession([&](Class2SessionReport& s) {
          s.remoteIdent = e.ident;
          s.sessionReport = rep;
        });
        state_ = State::Command;
        result("OK");
        return;
      }
      case Event::Type::PageResult: {
        if (state_ != State::WaitPageResult) return;
        int report = pageReportFromFcf(e.code);
        if (const Class2Fault* f = pageFault(Class2FaultKind::BadPageReport, pageNo_)) {
          event("fault: page report " + std::to_string(f->pageReport));
          report = f->pageReport;
        }
        updateSession([&](Class2SessionReport& s) {
          if (!s.pages.empty()) s.pages.back().pageReport = report;
        });
        int rows = 0;
        {
          std::lock_guard<std::mutex> lock(mu_);
          if (!sessions_.empty() && !sessions_.back().pages.empty()) rows = sessions_.back().pages.back().rows;
        }
        char b[64];
        if (class20())
          std::snprintf(b, sizeof b, "+FPS:%d,%d,0,0,0", report, rows);
        else
          std::snprintf(b, sizeof b, "+FPTS:%d,%d,0,0", report, rows);
        info(b);
        if (lastPpm_ == 2 && (class20() || options_.class2HangUpWithLastPage)) {
          state_ = State::WaitHangUp;
          if (callOver_) finishHangUp();
          return;
        }
        lastPageAnswered_ = lastPpm_ == 2;
        state_ = State::Command;
        result("OK");
        return;
      }
      case Event::Type::PageReceived: {
        ++pageNo_;
        Class2PageReport rep;
        rep.page = pageNo_;
        rep.postPage = e.ppm;
        rep.bitOrder = bitOrder_;
        rep.verticalResolution = session_[0] == "1" ? 1 : 0;
        rep.dataBytes = e.data.size();
        rep.rows = e.rows;
        updateSession([&](Class2SessionReport& s) { s.pages.push_back(rep); });
        streamData_ = e.data;
        streamRows_ = e.rows;
        streamPpm_ = e.ppm;
        if (state_ == State::WaitPage) beginStream();
        return;
      }
      case Event::Type::CallEnded: {
        callOver_ = true;
        farCode_ = e.code;
        event("call ended: " + std::to_string(e.code) + " (" + t30_completion_code_to_str(e.code) + ")");
        if (state_ == State::WaitHangUp || state_ == State::WaitPage) {
          finishHangUp();
        } else if (state_ == State::WaitFarDis || state_ == State::WaitDcs || state_ == State::WaitPageResult) {
          endCall(-1, false);
          reportHangUp(hangUpCodeFor(e.code));
          state_ = State::Command;
          result("ERROR");
        } else {
          // over while the program is elsewhere: the hang-up report waits for its +FK
          endCall(-1, false);
          unreportedHangUp_ = hangUpCodeFor(e.code);
          updateSession([&](Class2SessionReport& s) { s.ended = true; });
        }
        return;
      }
    }
  }

  int hangUpCodeFor(int t30code) const {
    if (t30code == T30_ERR_OK) return 0;
    bool send = callDirection_ == Class2SessionReport::Direction::Send;
    if (class20()) return send ? 0x50 : 0x70;
    return send ? 50 : 70;
  }

  void beginStream() {
    result("CONNECT");
    if (!class20() || options_.class20WaitsForDc2) {
      state_ = State::WaitDc2;
      dc2Due_ = Clock::now() + std::chrono::milliseconds(options_.dc2TimeoutMs);
      return;
    }
    streamPage();
  }

  void finishHangUp() {
    int code = hangUpCodeFor(farCode_);
    endCall(-1, false);
    reportHangUp(code);
    state_ = State::Command;
    result("OK");
  }

  // ---- the line thread ----
  void startLine(bool calling) {
    endCall(-1, false);
    callDirection_ = calling ? Class2SessionReport::Direction::Send : Class2SessionReport::Direction::Receive;
    callOver_ = false;
    lastPageAnswered_ = false;
    unreportedHangUp_ = -1;
    farDisSeen_ = dcsSeen_ = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      abort_ = false;
      sendPages_.clear();
      fdrCount_ = 0;
      fdrUsed_ = 0;
      events_.clear();
    }
    localRx_ = tempPath("local-rx");
    tempFiles_.push_back(localRx_);
    call_ = true;
    // what the line thread needs of the AT side's state, copied now
    int br = std::atoi(session_[1].c_str());
    int modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17;
    if (br <= 1)
      modems = T30_SUPPORT_V27TER;
    else if (br <= 3)
      modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29;
    std::string ident = localId_.empty() ? std::string(" ") : localId_;
    lineThread_ = std::thread([this, calling, modems, ident] { runLine(calling, modems, ident); });
  }

  // Ends the call: stops the line thread (the far fax is told the line dropped).
  void endCall(int, bool hungUpByModem) {
    if (lineThread_.joinable()) {
      if (!callOver_) {
        // the call is cut: wake the line where it waits for the program and stop it
        std::lock_guard<std::mutex> lock(mu_);
        abort_ = true;
      }
      // else the modem's T.30 has ended: the far fax gets the rest of the line to finish on
      cv_.notify_all();
      lineThread_.join();
    }
    if (call_ && hungUpByModem) event("line released");
    call_ = false;
    if (!lineThread_.joinable()) {
      for (const auto& f : tempFiles_) ::unlink(f.c_str());
      tempFiles_.clear();
      pendingTiff_.clear();
    }
  }

  void post(Event e) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }

  void configureFax(fax_state_t* fax, const std::string& ident, const char* tag, bool ecm, int modems) {
    fax_set_transmit_on_idle(fax, 1);
    t30_state_t* t30 = fax_get_t30_state(fax);
    t30_set_tx_ident(t30, ident.c_str());
    t30_set_supported_modems(t30, modems);
    t30_set_ecm_capability(t30, ecm ? 1 : 0);
    t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
    t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION |
                                           T30_SUPPORT_SUPERFINE_RESOLUTION | T30_SUPPORT_R8_RESOLUTION |
                                           T30_SUPPORT_R16_RESOLUTION);
    if (options_.spandspLog) {
      int level = SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_SHOW_TAG | SPAN_LOG_FLOW;
      span_log_set_level(t30_get_logging_state(t30), level);
      span_log_set_tag(t30_get_logging_state(t30), tag);
      span_log_set_level(fax_get_logging_state(fax), level);
      span_log_set_tag(fax_get_logging_state(fax), tag);
    }
  }

  void runLine(bool calling, int localModems, const std::string& localIdent) {
    fax_state_t* local = fax_init(nullptr, calling ? 1 : 0);
    fax_state_t* far = fax_init(nullptr, calling ? 0 : 1);
    const FarFaxOptions& fo = options_.far;
    int farModems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | (fo.v17 ? T30_SUPPORT_V17 : 0);
    if (fo.modems != 0)
      farModems = ((fo.modems & kFarV27ter) ? T30_SUPPORT_V27TER : 0) | ((fo.modems & kFarV29) ? T30_SUPPORT_V29 : 0) |
                  ((fo.modems & kFarV17) ? T30_SUPPORT_V17 : 0);
    configureFax(local, localIdent, "MODEM", false, localModems);
    configureFax(far, fo.ident, "FAR", false, farModems);
    t30_state_t* lt = fax_get_t30_state(local);
    t30_state_t* ft = fax_get_t30_state(far);
    t30_set_phase_b_handler(lt, &Class2ModemCore::phaseB, this);
    t30_set_phase_d_handler(lt, &Class2ModemCore::phaseD, this);
    t30_set_phase_e_handler(lt, &Class2ModemCore::phaseE, this);
    t30_set_document_handler(lt, &Class2ModemCore::documentHandler, this);
    if (!calling) t30_set_rx_file(lt, localRx_.c_str(), -1);
    t30_set_phase_e_handler(ft, &Class2ModemCore::farPhaseE, this);
    if (!fo.receiveTiff.empty()) t30_set_rx_file(ft, fo.receiveTiff.c_str(), -1);
    if (!fo.sendTiff.empty()) t30_set_tx_file(ft, fo.sendTiff.c_str(), -1, -1);
    recordFarFaxStart(*record_);
    localDone_ = farDone_ = false;
    rxPagesSeen_ = 0;
    int16_t a[kBlock], b[kBlock];
    auto wall = Clock::now();
    int blocksAfterDone = 0;
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (abort_) break;
      }
      int n = fax_tx(local, a, kBlock);
      if (n < kBlock) std::fill(a + n, a + kBlock, 0);
      n = fax_tx(far, b, kBlock);
      if (n < kBlock) std::fill(b + n, b + kBlock, 0);
      fax_rx(far, a, kBlock);
      fax_rx(local, b, kBlock);
      if (localDone_ && farDone_) break;
      if (localDone_ || farDone_) {
        if (++blocksAfterDone > (options_.realTimeLine ? 250 : 1500)) break;  // time for the other to finish
      }
      if (options_.realTimeLine) {
        wall += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(wall);
      }
    }
    if (!farDone_) t30_terminate(ft);
    bool localWasDone = localDone_;
    if (!localDone_) {
      suppressEvents_ = true;
      t30_terminate(lt);
      suppressEvents_ = false;
    }
    fax_free(local);
    fax_free(far);
    if (!localWasDone) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!abort_) events_.push_back(Event{Event::Type::CallEnded, T30_ERR_CALLDROPPED, "", "", 0, 0});
    }
  }

  bool waitFor(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return abort_ || ready(); });
    return !abort_;
  }

  static int phaseB(t30_state_t* s, void* user, int result) {
    return static_cast<Class2ModemCore*>(user)->onPhaseB(s, result);
  }
  int onPhaseB(t30_state_t* s, int fcf) {
    if (callDirection_ == Class2SessionReport::Direction::Send) {
      // The far fax's DIS. The first one is reported to the program; each one then waits for the
      // program's next page.
      if (!farDisSeen_) {
        farDisSeen_ = true;
        post(Event{Event::Type::FarDis, fcf, trimIdent(t30_get_rx_ident(s)), "", 0, 0});
      }
      SendPage page;
      if (!waitFor([&] { return !sendPages_.empty(); })) return T30_ERR_CALLDROPPED;
      {
        std::lock_guard<std::mutex> lock(mu_);
        page = sendPages_.front();
        sendPages_.pop_front();
      }
      currentPpm_ = page.ppm;
      t30_set_tx_file(s, page.tiff.c_str(), -1, -1);
      return T30_ERR_OK;
    }
    // Receiving: the far fax's DCS; wait for the program's +FDR before confirming.
    if (!dcsSeen_) {
      dcsSeen_ = true;
      post(Event{Event::Type::Dcs, dcsFine(s), trimIdent(t30_get_rx_ident(s)), "", 0, 0});
    }
    int want = fdrUsed_ + 1;
    if (!waitFor([&] { return fdrCount_ >= want; })) return T30_ERR_CALLDROPPED;
    return T30_ERR_OK;
  }

  // Whether the DCS just received asks for more than standard resolution.
  static int dcsFine(t30_state_t* s) { return s->y_resolution > T4_Y_RESOLUTION_STANDARD ? 1 : 0; }

  static int phaseD(t30_state_t* s, void* user, int result) {
    return static_cast<Class2ModemCore*>(user)->onPhaseD(s, result);
  }
  int onPhaseD(t30_state_t*, int fcf) {
    if (suppressEvents_) return T30_ERR_OK;
    if (callDirection_ == Class2SessionReport::Direction::Send) {
      post(Event{Event::Type::PageResult, fcf, "", "", 0, 0});
      return T30_ERR_OK;
    }
    // Receiving: a post-page message; the page is in the modem's file.
    std::string data;
    int rows = 0;
    int index = rxPagesSeen_++;
    if (!encodeT4PageFromTiff(localRx_, index, &data, &rows)) {
      data.clear();
      rows = 0;
    }
    dropRtc(&data);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++fdrUsed_;
    }
    post(Event{Event::Type::PageReceived, fcf, "", data, rows, ppmFromFcf(fcf)});
    // the post-page response waits for the program's next +FDR
    int want = fdrUsed_ + 1;
    if (!waitFor([&] { return fdrCount_ >= want; })) return T30_ERR_CALLDROPPED;
    return T30_ERR_OK;
  }

  static void phaseE(t30_state_t*, void* user, int code) { static_cast<Class2ModemCore*>(user)->onPhaseE(code); }
  void onPhaseE(int code) {
    localDone_ = true;
    if (suppressEvents_) return;
    post(Event{Event::Type::CallEnded, code, "", "", 0, 0});
  }

  static int documentHandler(t30_state_t*, void* user, int) {
    auto* self = static_cast<Class2ModemCore*>(user);
    return self->currentPpm_ == 0 || self->currentPpm_ == 1 ? 1 : 0;
  }

  static void farPhaseE(t30_state_t* t30, void* user, int code) {
    static_cast<Class2ModemCore*>(user)->onFarPhaseE(t30, code);
  }
  void onFarPhaseE(t30_state_t* t30, int code) {
    farDone_ = true;
    event(recordFarFaxEnd(*record_, t30, code, options_.far.receiveTiff));
  }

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

// ---------------------------------------------------------------------------------------------
// Class2ModemSim

Class2ModemSim::Class2ModemSim(Class2ModemOptions options)
    : options_(std::move(options)), record_(std::make_shared<LineRecord>()) {}

Class2ModemSim::~Class2ModemSim() { stop(); }

bool Class2ModemSim::start(std::string* error) {
  if (core_) return true;
  record_->setLogFile(options_.logFile);
  PtyMaster pty;
  if (!pty.open(error)) return false;
  int fd = ::dup(pty.fd());
  ptyPath_ = pty.slavePath();
  core_ = std::make_unique<Class2ModemCore>(options_, record_, fd);
  masterFd_ = fd;
  core_->startThread();
  return true;
}

void Class2ModemSim::stop() {
  if (!core_) return;
  core_->stop();
  core_.reset();
  if (masterFd_ >= 0) ::close(masterFd_);
  masterFd_ = -1;
}

void Class2ModemSim::incomingCall(IncomingCall call) {
  if (core_) core_->incomingCall(call);
}

std::vector<DialogueEntry> Class2ModemSim::dialogue() const { return record_->entries(); }
std::string Class2ModemSim::dialogueText() const { return formatDialogue(record_->entries()); }
int Class2ModemSim::waitFor(std::string_view needle, std::chrono::milliseconds timeout) const {
  return record_->waitFor(needle, timeout, nullptr);
}
int Class2ModemSim::waitFor(std::string_view needle, DialogueEntry::Source source, std::chrono::milliseconds timeout,
                            size_t from) const {
  return record_->waitFor(needle, timeout, &source, from);
}
std::vector<std::string> Class2ModemSim::commands() const {
  return core_ ? core_->commands() : std::vector<std::string>{};
}
std::vector<Class2SessionReport> Class2ModemSim::sessions() const {
  return core_ ? core_->sessions() : std::vector<Class2SessionReport>{};
}
FarFaxResult Class2ModemSim::farResult() const { return record_->farResult(); }
bool Class2ModemSim::waitForFarFinished(std::chrono::milliseconds timeout) const {
  return record_->waitForFarFinished(timeout);
}
bool Class2ModemSim::waitForSessionEnd(std::chrono::milliseconds timeout) const {
  return core_ && core_->waitForSessionEnd(timeout);
}
std::string Class2ModemSim::serviceClass() const { return core_ ? core_->serviceClass() : std::string("0"); }

}  // namespace tarvix::testtools
