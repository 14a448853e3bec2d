// The Class 2 / 2.0 modem simulator: calls, dialling and answering, pages sent and received (see
// class2_modem_core.h).
#include "tools/class2_modem_core.h"

namespace tarvix::testtools {

// Accepted only in a fax class or in +FCLASS 0 or 1, and only while no call is up. Dial modifiers
// (T, P, W, comma, space, @, !) are dropped in either case and a ';' ends the number, so "T 555
// 0100;" gives "5550100". That number selects the outcome from options_.outcomes, or the default
// if it has none. Nothing is printed here: the outcome waits in dialOutcome_ until dialDue_,
// dialDelayMs from now.
bool Class2ModemCore::dialCommand(std::string dial) {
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

// Each failed outcome puts the modem back in command mode and prints its own result line. Only
// Connect goes on to open a call.
void Class2ModemCore::finishDial() {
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
  // A connected call in +FCLASS 0 or 1 still ends in NO CARRIER, so only the fax classes ever
  // reach a session.
  if (!faxClass()) {
    // A data or class 1 call is not what this modem is for.
    state_ = State::Command;
    result("NO CARRIER");
    return;
  }
  // The outgoing session is reported under the dialled number. The page count restarts at zero,
  // because fdt increments it before each page.
  newSession(Class2SessionReport::Direction::Send, dialled_);
  pageNo_ = 0;
  state_ = State::WaitFarDis;
  startLine(true);
}

// The first RING is due at once. The counters restart, so an earlier call's rings never count
// towards S0.
void Class2ModemCore::startRinging(const IncomingCall& call) {
  ringing_ = true;
  incoming_ = call;
  ringsLeft_ = call.rings;
  ringCount_ = 0;
  nextRing_ = Clock::now();
}

// With doubleRingGapMs set, the first ring of a pair gives back the ring it took, and the second
// ring comes after the gap. So rings=2 prints RING four times. After the last ring the caller
// waits giveUpAfterMs; the next call then finds no rings left and stops ringing.
void Class2ModemCore::ring() {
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
    nextRing_ = Clock::now() + std::chrono::milliseconds(ringsLeft_ > 0 ? incoming_.ringIntervalMs
                                                                        : incoming_.giveUpAfterMs);
  }
  // ringCount_ counts every RING line, including the second ring of a pair. So S0=2 answers on the
  // second line printed. Auto-answer happens only in command state.
  if (sregs_[0] > 0 && ringCount_ >= sregs_[0] && state_ == State::Command) {
    event("auto-answer");
    answer();
  }
}

// ATA with nothing ringing prints NO CARRIER itself and returns true, so execute adds no ERROR. A
// ring that can't be taken (a call is up, or this is not a fax class) returns false, which gives
// ERROR.
bool Class2ModemCore::answer() {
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
  // The receiving session starts with no remote ident. The modem then waits for the far machine's
  // DCS.
  newSession(Class2SessionReport::Direction::Receive, "");
  pageNo_ = 0;
  state_ = State::WaitDcs;
  startLine(false);
  return true;
}

// Allowed only in an outgoing call, in command state, before the call is over.
bool Class2ModemCore::fdt() {
  if (!call_ || callDirection_ != Class2SessionReport::Direction::Send || state_ != State::Command ||
      callOver_)
    return false;
  // pageNo_ counts from 1, and the fault lookup sees the page this +FDT opens.
  ++pageNo_;
  // The silence fault returns true, so execute prints no OK either: the program gets no CONNECT
  // and no reply at all.
  if (pageFault(Class2FaultKind::SilenceAfterFdt, pageNo_)) {
    event("fault: silence after +FDT");
    state_ = State::Silent;
    state_ = State::Command;  // commands still work; only this one is never answered
    return true;
  }
  // The negotiated parameters go out as +FCS in 2.0 or +FDCS in class 2. Then come CONNECT and a
  // DC1 telling the program to start sending data.
  std::string rep = sessionReport();
  info(std::string(class20() ? "+FCS:" : "+FDCS:") + rep);
  updateSession([&](Class2SessionReport& s) { s.sessionReport = rep; });
  result("CONNECT");
  rawOut(std::string(1, kDc1));
  event("DC1");
  // Per-page receive state restarts here: the destuffed data, the pending-DLE flag, the buffer
  // level used for pacing, and the one-XOFF-per-page flag.
  pageData_.clear();
  pageDataBytes_ = 0;
  dlePending_ = false;
  level_ = 0;
  xoffSent_ = false;
  lastDrain_ = Clock::now();
  lastInput_ = Clock::now();
  // The mid-page carrier fault fires once 1500 destuffed bytes have been stored.
  noCarrierAt_ = pageFault(Class2FaultKind::NoCarrierMidPage, pageNo_) ? 1500 : 0;
  state_ = State::PageData;
  return true;
}

// Data arrives DLE-stuffed. DLE DLE stores one DLE. DLE ETX ends the page with no post-page code
// (-1). In 2.0, DLE followed by ',', ';' or '.' ends it with post-page 0, 1 or 2.
void Class2ModemCore::pageByte(char c) {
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
  // Only a paced modem counts its buffer level. Crossing bufferHigh sends a single DC3 per page.
  if (options_.drainBytesPerSecond > 0) {
    ++level_;
    if (!xoffSent_ && level_ > options_.bufferHigh) {
      xoffSent_ = true;
      rawOut(std::string(1, kDc3));
      event("XOFF");
    }
  }
  // The limit is measured in destuffed bytes. Once the carrier drops, the call ends and the rest
  // of the page is discarded.
  if (noCarrierAt_ > 0 && pageData_.size() >= static_cast<size_t>(noCarrierAt_)) {
    event("fault: carrier lost in the middle of the page");
    endCall(-1, true);
    updateSession([&](Class2SessionReport& s) { s.ended = true; });
    state_ = State::Discard;
    result("NO CARRIER");
  }
}

// When paced and bytes are still buffered, the answer is held back for the time the buffer takes
// to drain. For example, 6000 bytes at 12000 bytes per second gives 500 ms; the page end and
// post-page code wait in drainHow_ and drainPpm_.
void Class2ModemCore::pageEnd(const std::string& how, int ppm) {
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

void Class2ModemCore::finishPage(const std::string& how, int ppm) {
  std::string data = pageData_;
  pageData_.clear();
  // An odd +FBOR value reverses the bit order of every byte before decoding.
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
  // session_[0] holds the VR field, which +FDT's second value sets in class 2.
  rep.verticalResolution = session_[0] == "1" ? 1 : 0;
  rep.dataBytes = data.size();
  rep.pageEnd = how;
  // Each page is decoded into its own temporary TIFF. pendingTiff_ stays empty when decoding
  // fails, and fet turns that into a hang-up.
  std::string tiff = tempPath("page" + std::to_string(pageNo_));
  tempFiles_.push_back(tiff);
  bool ok = decodeT4PageToTiff(data, session_[4] == "1", rep.verticalResolution == 1, tiff, &rep.rows,
                               &rep.badRows);
  updateSession([&](Class2SessionReport& s) { s.pages.push_back(rep); });
  pendingTiff_ = ok ? tiff : "";
  state_ = State::Command;
  // In class 2, DLE ETX carries no post-page code, so the modem says OK and waits for +FET. In 2.0
  // the DLE code already carried one, so fet runs at once.
  if (ppm < 0) {
    result("OK");  // the data is taken; +FET gives the post-page message
    return;
  }
  fet(ppm);
}

// The post-page code is recorded on the newest page report before any fault can end the call.
bool Class2ModemCore::fet(int ppm) {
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
    // The undecodable-page hang-up code is 0x48 in 2.0 and 43 in class 2. reportHangUp prints the
    // first as hex and the second as decimal.
    reportHangUp(class20() ? 0x48 : 43);
    result("ERROR");
    return true;
  }
  {
    // The page is queued under mu_, and cv_ wakes whoever waits for pages to send. The modem then
    // waits for that page's result.
    std::lock_guard<std::mutex> lock(mu_);
    sendPages_.push_back(SendPage{pendingTiff_, ppm});
  }
  cv_.notify_all();
  pendingTiff_.clear();
  lastPpm_ = ppm;
  state_ = State::WaitPageResult;
  return true;
}

// Only valid in an incoming call. The same false makes execute print ERROR whether or not the call
// is over.
bool Class2ModemCore::fdr() {
  if (!call_ || callDirection_ != Class2SessionReport::Direction::Receive) {
    if (callOver_) {
      // after the last page
      state_ = State::Command;
      return false;
    }
    return false;
  }
  // The fault is looked up for pageNo_ + 1, the page this +FDR asks for.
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

// +FBOR odd reverses the bits. In class 2 only, class2ReceiveMsbFirst flips that choice. For
// example, +FBOR=0 with the option set in class 2 gives reversed bytes.
void Class2ModemCore::streamPage() {
  std::string data = streamData_;
  // class 2 modems commonly hand received data over most significant bit first when +FBOR is 0
  bool reverse = (bitOrder_ & 1) != 0;
  if (!class20() && options_.class2ReceiveMsbFirst) reverse = !reverse;
  if (reverse)
    for (char& ch : data) ch = static_cast<char>(reverseBits(static_cast<uint8_t>(ch)));
  std::string stuffed;
  stuffed.reserve(data.size() + 64);
  // The cut fault streams only the first half of the page, still closed by DLE ETX.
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

// Flushing first, before the status lines, keeps them behind the page data and subject to the
// program's DC3.
void Class2ModemCore::finishStreaming(bool cut) {
  if (cut) {
    event("fault: carrier lost in the middle of the page");
    endCall(-1, true);
    updateSession([&](Class2SessionReport& s) { s.ended = true; });
    state_ = State::Command;
    flushWhileHeld();
    result("NO CARRIER");
    return;
  }
  // The page report is 1 unless a BadPageReport fault for this page gives another value.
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

// out_ is written to the program for up to 120 s. DC3 read from the program stops writing and DC1
// restarts it; any other byte read here is discarded. Each pass writes at most 1024 bytes.
void Class2ModemCore::flushWhileHeld() {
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
        // Allowed bytes equal elapsed time times the rate plus 64. For example, at 0.5 s and 12000
        // bytes per second that is 6064, less what has already been written.
        size_t allowed = static_cast<size_t>(secs * options_.drainBytesPerSecond) + 64;
        room = allowed > written ? std::min(room, allowed - written) : 0;
      }
      ssize_t put = room > 0 ? ::write(fd_, out_.data(), room) : 0;
      if (put > 0) {
        out_.erase(0, static_cast<size_t>(put));
        written += static_cast<size_t>(put);
      }
    }
    // A hang-up on the terminal discards whatever is still unsent.
    if (p.revents & POLLHUP) {
      out_.clear();
      break;
    }
  }
  heldByDte_ = false;
}

// In 2.0 the code is printed as two hex digits (0x48 gives +FHS:48); class 2 prints +FHNG in
// decimal. lastHangUp_ keeps the code for the +FHS? query.
void Class2ModemCore::reportHangUp(int code) {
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

}  // namespace tarvix::testtools
