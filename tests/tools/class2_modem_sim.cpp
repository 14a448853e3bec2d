/*
 * Holds the shared helpers, the T.4 page conversions built on spandsp, and the AT thread of
 * Class2ModemCore. The AT loop runs every few milliseconds: it takes a pending incoming call, runs
 * timers in tick, applies the events the line thread queued, writes pending output to the pty, and
 * feeds each byte read to input. input routes each byte by the current state to page data,
 * DC2/DC3/DC1 handling, call aborts, or the command parser, which logs and records the command
 * before executing it. Events from the line move the state machine on, emit the +F reports and
 * update the session record shown to tests. Class2ModemSim opens the pty, gives the core a
 * duplicate master fd and forwards its queries to the core or the shared LineRecord.
 */
#include "tools/class2_modem_sim.h"

#include <fcntl.h>

#include "tools/class2_modem_core.h"

namespace tarvix::testtools {

namespace class2sim {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

uint8_t reverseBits(uint8_t b) {
  // Swaps nibbles, then bit pairs, then single bits. For example, 0x01 becomes 0x10, then 0x40,
  // then 0x80.
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// Blanks are dropped anywhere in the string, but empty fields are kept. For example, "1, ,2" gives
// {"1","","2"}, and an empty string gives one empty field.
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
  // For an all-blank id, both finds return npos: the first erase clears the string, and the second
  // becomes erase(0), so the result is "".
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string tempPath(const std::string& tag) {
  // The atomic counter keeps paths distinct across threads, and the pid keeps them distinct across
  // processes. TMPDIR is used when it is set and non-empty, otherwise /tmp.
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  std::string d = dir && *dir ? dir : "/tmp";
  return d + "/tarvix-class2-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
         "-" + tag + ".tif";
}

// Drops the return-to-control (six EOLs) at the end of T.4 one-dimensional data, as the modem hands
// a received page over without it; the EOL that ends the last row stays. Bits are in line order
// (least significant first).
void dropRtc(std::string* data) {
  // Bit i in line order is byte i/8, bit i%8 counted from the least significant end.
  auto bit = [&](size_t i) { return (static_cast<uint8_t>((*data)[i / 8]) >> (i % 8)) & 1; };
  size_t n = data->size() * 8;
  size_t i = n;
  while (i > 0 && !bit(i - 1)) --i;  // trailing fill
  size_t cut = 0;
  // Walks backwards over six EOLs, each a 1 after at least eleven zeros, and returns with the data
  // unchanged as soon as one is missing. Two-dimensional data, whose tag bit follows each EOL's 1,
  // therefore comes back unchanged.
  for (int eol = 0; eol < 6; ++eol) {
    if (i == 0 || !bit(i - 1)) return;  // not an EOL
    size_t one = i - 1;
    size_t zeros = 0;
    while (zeros < 11 && one > zeros && !bit(one - 1 - zeros)) ++zeros;
    if (zeros < 11) return;
    cut = one + 1;  // just after this EOL's 1
    // Here zeros is 11, so one is at least 11 and i cannot go below zero.
    i = one - 11;
    if (eol < 5)
      while (i > 0 && !bit(i - 1)) --i;  // fill zeros before this EOL
  }
  // `cut` is the end of the first EOL of the RTC: keep it, drop the five after it.
  size_t bytes = (cut + 7) / 8;
  data->resize(bytes);
  if (cut % 8)
    (*data)[bytes - 1] =
        static_cast<char>(static_cast<uint8_t>((*data)[bytes - 1]) & ((1u << (cut % 8)) - 1));
}

// Appends the return-to-control (six EOLs, each with its tag bit in two-dimensional coding)
// to T.4 data in line order (least significant bit first), from the next byte boundary; the
// zero bits before it are fill.
void appendRtc(std::string* data, bool twoDimensional) {
  // Bits fill each byte from the least significant end. One-dimensional RTC is 6 × 12 = 72 bits,
  // exactly 9 bytes. Two-dimensional RTC is 6 × 13 = 78 bits: 9 bytes plus 6 bits, zero-padded in
  // a tenth byte.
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

int ppmFromFcf(int fcf) {
  // Masking with 0xFE drops the frame code's low bit, so both of its values match the same case.
  // Unknown codes give 2 (EOP).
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
  // Unknown codes give 2, the same as RTN.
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

}  // namespace class2sim

// Decodes T.4 page data (bytes in line order, first bit = least significant) into a one-page TIFF.
bool decodeT4PageToTiff(const std::string& data, bool twoD, bool fine, const std::string& path, int* rows,
                        int* badRows) {
  // The page is 1728 pixels wide at R8 horizontal resolution, and fine picks the vertical
  // resolution. All the data goes in as one chunk. Success means at least one row decoded; rows
  // and badRows come from the transfer statistics.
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
  // Opens just the one page, as both first and last page. A minimum of 0 bits per row adds no fill
  // inside rows. The data is gathered in 1024-byte chunks until get_chunk returns 0, and rows is
  // read before the page is ended.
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

std::string dleStuff(std::string_view data) {
  std::string out;
  // Each DLE is doubled. The reserve allows for about one in 64 bytes being a DLE, plus two more.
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

// ---- Class2ModemCore: the AT thread ----

void Class2ModemCore::runAt() {
  char buf[4096];
  while (!stop_.load()) {
    {
      // The pending call is taken under mu_, because incomingCall sets it from the test's thread.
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
    // The 5 ms poll timeout bounds how late tick and the line events are handled.
    int r = ::poll(&p, 1, 5);
    if (r > 0 && (p.revents & POLLIN)) {
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got > 0) {
        lastInput_ = Clock::now();
        for (ssize_t i = 0; i < got; ++i) input(buf[i]);
      }
    } else if (r > 0 && (p.revents & POLLHUP)) {
      // After a hang-up on the pty, POLLIN is not set, so the short sleep keeps the loop from
      // spinning until the program reopens the port.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

void Class2ModemCore::tick() {
  auto now = Clock::now();
  if (state_ == State::Dialling && now >= dialDue_) finishDial();
  if (ringing_ && now >= nextRing_) ring();
  if (state_ == State::PageData) {
    // level_ is the modem's buffer, drained at drainBytesPerSecond. For example, at 1200 B/s with
    // 10.5 ms since lastDrain_, 12 bytes drain, and lastDrain_ moves on by exactly 10 ms.
    if (options_.drainBytesPerSecond > 0) {
      double secs = std::chrono::duration<double>(now - lastDrain_).count();
      size_t drained = static_cast<size_t>(secs * options_.drainBytesPerSecond);
      if (drained > 0) {
        level_ = level_ > drained ? level_ - drained : 0;
        // The time of the whole bytes drained, not the time now: the part of a byte left
        // over drains with the next ones (the line keeps its rate however often this runs).
        lastDrain_ += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(drained) / options_.drainBytesPerSecond));
      }
      // Once the level falls under bufferLow, a pending XOFF is released with DC1.
      if (xoffSent_ && level_ < options_.bufferLow) {
        xoffSent_ = false;
        rawOut(std::string(1, kDc1));
        event("XON");
      }
    }
    // A program the modem holds with XOFF is not idle: it waits for the XON.
    if (xoffSent_) lastInput_ = now;
    // If page data stops for longer than pageDataIdleMs, the page is dropped, and the modem
    // returns to command mode with ERROR.
    if (options_.pageDataIdleMs > 0 &&
        now - lastInput_ > std::chrono::milliseconds(options_.pageDataIdleMs)) {
      event("page data stopped");
      pageData_.clear();
      state_ = State::Command;
      result("ERROR");
    }
  }
  // When the modelled drain time is up, any XOFF is released before the page is finished with the
  // end mark and post-page message saved earlier.
  if (state_ == State::PageDrain && now >= drainDue_) {
    if (xoffSent_) {
      xoffSent_ = false;
      rawOut(std::string(1, kDc1));
      event("XON");
    }
    state_ = State::Command;
    finishPage(drainHow_, drainPpm_);
  }
  // Discard also ends after 300 ms without input, when no end mark came.
  if (state_ == State::Discard && now - lastInput_ > std::chrono::milliseconds(300)) state_ = State::Command;
  // If the program never sends DC2 within dc2TimeoutMs, the page is streamed without it.
  if (state_ == State::WaitDc2 && now >= dc2Due_) {
    event("no DC2: streaming anyway");
    streamPage();
  }
}

void Class2ModemCore::input(char c) {
  switch (state_) {
    case State::PageData:
      pageByte(c);
      return;
    case State::Discard:
      // The page's end mark ends the dropping: DLE ETX, or in class 2.0 its own marks.
      if (dlePending_) {
        dlePending_ = false;
        // In class 2.0, DLE followed by ',', ';' or '.' ends a page as well as DLE ETX.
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
      // DC3 holds output in runAt and DC1 releases it. CAN is only logged.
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
        // DC1 and DC3 are flow control, so they do not abort.
        if (c == kDc1 || c == kDc3) return;
        event("dial/answer aborted by a character");
        // hungUpByModem true makes endCall log "line released".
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

void Class2ModemCore::commandByte(char c) {
  // DC1 and DC3 are dropped before echo, so they never reach the command buffer.
  if (c == kDc1 || c == kDc3) return;  // flow control from the program
  if (echo_) rawOut(std::string(1, c));
  if (c == '\r') {
    std::string line = cmd_;
    cmd_.clear();
    // keep what precedes "AT"
    std::string u = upper(line);
    // The search is case-insensitive, and anything before the first AT is dropped; for example,
    // "xxat+fclass?" runs as "at+fclass?". A line without AT is logged and not executed.
    size_t at = u.find("AT");
    if (at == std::string::npos) {
      if (!line.empty()) logLine(DialogueEntry::Source::Dte, escapeBytes(line));
      return;
    }
    line = line.substr(at);
    logLine(DialogueEntry::Source::Dte, escapeBytes(line));
    {
      std::lock_guard<std::mutex> lock(mu_);
      // commands_ is shared with the test's thread, so it is appended under mu_, and waiters on
      // cv_ are woken.
      commands_.push_back(escapeBytes(line));
    }
    cv_.notify_all();
    execute(line);
    return;
  }
  if (c == '\n') return;
  // Backspace and DEL remove the last buffered character.
  if (c == '\b' || c == 0x7F) {
    if (!cmd_.empty()) cmd_.pop_back();
    return;
  }
  // Beyond 512 characters, further input is dropped until the carriage return.
  if (cmd_.size() < 512) cmd_.push_back(c);
}

bool Class2ModemCore::errorFault(const std::string& line) {
  std::string u = upper(line);
  for (const auto& f : options_.faults) {
    if (f.kind != Class2FaultKind::ErrorOnCommand) continue;
    std::string want = upper(f.command);
    // The match is a case-insensitive prefix. The counter is keyed by the upper-cased fault
    // command, so only the occurrence-th matching command gets ERROR; with occurrence 2, only the
    // second match gets it.
    if (u.compare(0, want.size(), want) != 0) continue;
    int n = ++faultCounts_[want];
    if (n == f.occurrence) {
      event("fault: ERROR to " + line);
      return true;
    }
  }
  return false;
}

// ---- Class2ModemCore: events from the line ----

void Class2ModemCore::handleEvents() {
  std::deque<Event> evs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The queue is swapped out under mu_, so onEvent runs without the lock. updateSession takes
    // mu_ itself, and std::mutex is not recursive.
    evs.swap(events_);
  }
  for (auto& e : evs) onEvent(e);
}

void Class2ModemCore::onEvent(const Event& e) {
  switch (e.type) {
    case Event::Type::FarDis: {
      // Each event is ignored unless the AT side is in the state that awaits it.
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
      // A BadPageReport fault for this page replaces the far fax's answer.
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
        // sessions_ is shared with the test's thread, so the page's rows are read under mu_.
        if (!sessions_.empty() && !sessions_.back().pages.empty()) rows = sessions_.back().pages.back().rows;
      }
      char b[64];
      if (class20())
        std::snprintf(b, sizeof b, "+FPS:%d,%d,0,0,0", report, rows);
      else
        std::snprintf(b, sizeof b, "+FPTS:%d,%d,0,0", report, rows);
      info(b);
      // After EOP in class 2.0, or in class 2 with class2HangUpWithLastPage, no OK is given yet:
      // the modem waits for the hang-up, and finishes now if the call is already over.
      if (lastPpm_ == 2 && (class20() || options_.class2HangUpWithLastPage)) {
        state_ = State::WaitHangUp;
        if (callOver_) finishHangUp();
        return;
      }
      // In class 2 without that option, OK comes at once, and lastPageAnswered_ records that the
      // last page was answered.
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
      // If the program is already waiting in +FDR, streaming starts now. Otherwise the page stays
      // in streamData_.
      if (state_ == State::WaitPage) beginStream();
      return;
    }
    case Event::Type::CallEnded: {
      callOver_ = true;
      farCode_ = e.code;
      event("call ended: " + std::to_string(e.code) + " (" + t30_completion_code_to_str(e.code) + ")");
      // Waiting for the hang-up or for a page, the call's end gives the hang-up report and OK.
      // Mid-negotiation or awaiting a page result, it gives the report and ERROR.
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
        // The code is kept in unreportedHangUp_ and the session is marked ended.
        unreportedHangUp_ = hangUpCodeFor(e.code);
        updateSession([&](Class2SessionReport& s) { s.ended = true; });
      }
      return;
    }
  }
}

int Class2ModemCore::hangUpCodeFor(int t30code) const {
  // A successful call reports 0. Any failure reports one fixed code chosen by the direction and
  // the class.
  if (t30code == T30_ERR_OK) return 0;
  bool send = callDirection_ == Class2SessionReport::Direction::Send;
  if (class20()) return send ? 0x50 : 0x70;
  return send ? 50 : 70;
}

void Class2ModemCore::beginStream() {
  result("CONNECT");
  // Class 2 always waits for DC2. Class 2.0 waits only with class20WaitsForDc2, and otherwise
  // streams at once.
  if (!class20() || options_.class20WaitsForDc2) {
    state_ = State::WaitDc2;
    dc2Due_ = Clock::now() + std::chrono::milliseconds(options_.dc2TimeoutMs);
    return;
  }
  streamPage();
}

void Class2ModemCore::finishHangUp() {
  // The code comes from farCode_, which the CallEnded event set before this runs.
  int code = hangUpCodeFor(farCode_);
  endCall(-1, false);
  reportHangUp(code);
  state_ = State::Command;
  result("OK");
}

// ---------------------------------------------------------------------------------------------
// Class2ModemSim

Class2ModemSim::Class2ModemSim(Class2ModemOptions options)
    : options_(std::move(options)), record_(std::make_shared<LineRecord>()) {}

Class2ModemSim::~Class2ModemSim() {
  stop();
}

bool Class2ModemSim::start(std::string* error) {
  // A second start while running is a no-op that reports success.
  if (core_) return true;
  record_->setLogFile(options_.logFile);
  PtyMaster pty;
  if (!pty.open(error)) return false;
  int fd = ::fcntl(pty.fd(), F_DUPFD_CLOEXEC, 0);  // not inherited by a program the test starts
  // ptyPath_ is the slave side the program under test opens, while the core reads and writes the
  // duplicate master fd.
  ptyPath_ = pty.slavePath();
  core_ = std::make_unique<Class2ModemCore>(options_, record_, fd);
  masterFd_ = fd;
  core_->startThread();
  return true;
}

void Class2ModemSim::stop() {
  if (!core_) return;
  // The core is stopped, which joins both threads, before the master fd it uses is closed.
  core_->stop();
  core_.reset();
  if (masterFd_ >= 0) ::close(masterFd_);
  masterFd_ = -1;
}

void Class2ModemSim::incomingCall(IncomingCall call) {
  if (core_) core_->incomingCall(call);
}

std::vector<DialogueEntry> Class2ModemSim::dialogue() const {
  return record_->entries();
}
std::string Class2ModemSim::dialogueText() const {
  return formatDialogue(record_->entries());
}
int Class2ModemSim::waitFor(std::string_view needle, std::chrono::milliseconds timeout) const {
  return record_->waitFor(needle, timeout, nullptr);
}
int Class2ModemSim::waitFor(std::string_view needle, DialogueEntry::Source source,
                            std::chrono::milliseconds timeout, size_t from) const {
  // The source filter is passed by address. The other waitFor overload passes nullptr instead.
  return record_->waitFor(needle, timeout, &source, from);
}
std::vector<std::string> Class2ModemSim::commands() const {
  // Without a running core, the queries return empty results, and serviceClass returns "0".
  return core_ ? core_->commands() : std::vector<std::string>{};
}
std::vector<Class2SessionReport> Class2ModemSim::sessions() const {
  return core_ ? core_->sessions() : std::vector<Class2SessionReport>{};
}
FarFaxResult Class2ModemSim::farResult() const {
  return record_->farResult();
}
bool Class2ModemSim::waitForFarFinished(std::chrono::milliseconds timeout) const {
  return record_->waitForFarFinished(timeout);
}
bool Class2ModemSim::waitForSessionEnd(std::chrono::milliseconds timeout) const {
  return core_ && core_->waitForSessionEnd(timeout);
}
std::string Class2ModemSim::serviceClass() const {
  return core_ ? core_->serviceClass() : std::string("0");
}

}  // namespace tarvix::testtools
