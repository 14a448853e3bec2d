// The Class 2 / 2.0 modem simulator: the line thread, with the modem's own T.30 and the far fax
// machine (see class2_modem_core.h).
#include "tools/class2_modem_core.h"

namespace tarvix::testtools {

// Starts a call's line thread. Any earlier line thread is joined first, so at most one runs. The
// per-call flags and the queues shared under mu_ are then reset, and the modem's T.30 gets a fresh
// temporary receive file, which endCall unlinks.
void Class2ModemCore::startLine(bool calling) {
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
  // An empty local ident becomes a single blank before it reaches t30_set_tx_ident.
  std::string ident = localId_.empty() ? std::string(" ") : localId_;
  // The lambda captures modems and ident by value, so the thread keeps its own copies while the AT
  // thread goes on changing session_ and localId_.
  lineThread_ = std::thread([this, calling, modems, ident] { runLine(calling, modems, ident); });
}

// After the join, lineThread_ is no longer joinable, so the temporary files are removed and
// pendingTiff_ is cleared on every call end, and also when no thread was running.
void Class2ModemCore::endCall(int, bool hungUpByModem) {
  if (lineThread_.joinable()) {
    // callOver_ is set by the CallEnded event. Until then, the modem's T.30 may be blocked in
    // waitFor, and abort_ both releases it and breaks runLine's loop.
    if (!callOver_) {
      // the call is cut: wake the line where it waits for the program and stop it
      std::lock_guard<std::mutex> lock(mu_);
      abort_ = true;
    }
    // else the modem's T.30 has ended: the far fax gets the rest of the line to finish on
    cv_.notify_all();
    // This blocks the AT thread until runLine returns. When only the far fax is still running,
    // that is at most runLine's grace period of blocks.
    lineThread_.join();
  }
  // "line released" is logged only when the modem drops a call that was up.
  if (call_ && hungUpByModem) event("line released");
  call_ = false;
  if (!lineThread_.joinable()) {
    for (const auto& f : tempFiles_) ::unlink(f.c_str());
    tempFiles_.clear();
    pendingTiff_.clear();
  }
}

// Notifies after the lock is released. The AT thread does not wait on cv_; it collects events_
// through handleEvents on each pass of its loop.
void Class2ModemCore::post(Event e) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(e));
  }
  cv_.notify_all();
}

// Both machines are set up alike, with ECM off for both, T.4 1D and 2D, and every resolution. Only
// the ident, the modems and the log tag differ.
void Class2ModemCore::configureFax(fax_state_t* fax, const std::string& ident, const char* tag, bool ecm,
                                   int modems) {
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

// Two spandsp fax machines are wired back to back: the modem's own T.30 and the far fax. The local
// one calls when the modem dialled, and the far one calls when answering. Each 20 ms block, each
// machine's output is the other's input.
void Class2ModemCore::runLine(bool calling, int localModems, const std::string& localIdent) {
  fax_state_t* local = fax_init(nullptr, calling ? 1 : 0);
  fax_state_t* far = fax_init(nullptr, calling ? 0 : 1);
  const FarFaxOptions& fo = options_.far;
  // The far fax defaults to V.27ter and V.29, plus V.17 if fo.v17 is set. A non-zero fo.modems
  // mask replaces that entirely; for example, kFarV29 alone offers only V.29.
  int farModems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | (fo.v17 ? T30_SUPPORT_V17 : 0);
  if (fo.modems != 0)
    farModems = ((fo.modems & kFarV27ter) ? T30_SUPPORT_V27TER : 0) |
                ((fo.modems & kFarV29) ? T30_SUPPORT_V29 : 0) | ((fo.modems & kFarV17) ? T30_SUPPORT_V17 : 0);
  configureFax(local, localIdent, "MODEM", false, localModems);
  configureFax(far, fo.ident, "FAR", false, farModems);
  t30_state_t* lt = fax_get_t30_state(local);
  t30_state_t* ft = fax_get_t30_state(far);
  // Only the modem's T.30 gets phase B and D handlers. These block the line thread until the AT
  // side supplies a page or a +FDR.
  t30_set_phase_b_handler(lt, &Class2ModemCore::phaseB, this);
  t30_set_phase_d_handler(lt, &Class2ModemCore::phaseD, this);
  t30_set_phase_e_handler(lt, &Class2ModemCore::phaseE, this);
  t30_set_document_handler(lt, &Class2ModemCore::documentHandler, this);
  // When answering, received pages land in localRx_, and onPhaseD re-encodes each one from there.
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
    // Both machines transmit first, then both receive, so each hears in this block what the other
    // sent in it. A short block is padded with silence.
    int n = fax_tx(local, a, kBlock);
    if (n < kBlock) std::fill(a + n, a + kBlock, 0);
    n = fax_tx(far, b, kBlock);
    if (n < kBlock) std::fill(b + n, b + kBlock, 0);
    fax_rx(far, a, kBlock);
    fax_rx(local, b, kBlock);
    // Once one side has finished, the other gets 250 blocks (5 s) in real time, or 1500 blocks
    // otherwise, before the loop stops.
    if (localDone_ && farDone_) break;
    if (localDone_ || farDone_) {
      if (++blocksAfterDone > (options_.realTimeLine ? 250 : 1500)) break;  // time for the other to finish
    }
    if (options_.realTimeLine) {
      // Wall time advances by a fixed 20 ms per block, so a late block does not delay the ones
      // after it.
      wall += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(wall);
    }
  }
  // Any machine still running is terminated. For the modem's own T.30, suppressEvents_ keeps
  // onPhaseD and onPhaseE from posting events while it is torn down.
  if (!farDone_) t30_terminate(ft);
  bool localWasDone = localDone_;
  if (!localDone_) {
    suppressEvents_ = true;
    t30_terminate(lt);
    suppressEvents_ = false;
  }
  fax_free(local);
  fax_free(far);
  // If the modem's T.30 never finished by itself, the AT side is told the call dropped, unless the
  // AT side aborted the call itself.
  if (!localWasDone) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!abort_) events_.push_back(Event{Event::Type::CallEnded, T30_ERR_CALLDROPPED, "", "", 0, 0});
  }
}

// ready() is evaluated with mu_ held, so it can read the shared counters and queues. The false
// return on abort becomes T30_ERR_CALLDROPPED in the phase handlers.
bool Class2ModemCore::waitFor(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return abort_ || ready(); });
  return !abort_;
}

int Class2ModemCore::phaseB(t30_state_t* s, void* user, int result) {
  return static_cast<Class2ModemCore*>(user)->onPhaseB(s, result);
}

int Class2ModemCore::onPhaseB(t30_state_t* s, int fcf) {
  if (callDirection_ == Class2SessionReport::Direction::Send) {
    // The far fax's DIS. The first one is reported to the program; each one then waits for the
    // program's next page.
    if (!farDisSeen_) {
      farDisSeen_ = true;
      post(Event{Event::Type::FarDis, fcf, trimIdent(t30_get_rx_ident(s)), "", 0, 0});
    }
    SendPage page;
    // Each DIS takes exactly one page from sendPages_. Its post-page message is kept in
    // currentPpm_ for documentHandler.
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
  // Waits until fdrCount_ reaches one more than the pages already handed over; for example, before
  // any page, want is 1.
  int want = fdrUsed_ + 1;
  if (!waitFor([&] { return fdrCount_ >= want; })) return T30_ERR_CALLDROPPED;
  return T30_ERR_OK;
}

// Returns 1 when the DCS asks for more than standard vertical resolution. onEvent uses this as the
// session's VR field.
int Class2ModemCore::dcsFine(t30_state_t* s) {
  return s->y_resolution > T4_Y_RESOLUTION_STANDARD ? 1 : 0;
}

int Class2ModemCore::phaseD(t30_state_t* s, void* user, int result) {
  return static_cast<Class2ModemCore*>(user)->onPhaseD(s, result);
}

int Class2ModemCore::onPhaseD(t30_state_t*, int fcf) {
  if (suppressEvents_) return T30_ERR_OK;
  if (callDirection_ == Class2SessionReport::Direction::Send) {
    post(Event{Event::Type::PageResult, fcf, "", "", 0, 0});
    return T30_ERR_OK;
  }
  // Receiving: a post-page message; the page is in the modem's file.
  std::string data;
  int rows = 0;
  // Pages are read back from localRx_ in the order they arrived: the first post-page message reads
  // page 0, the next page 1.
  int index = rxPagesSeen_++;
  // A page that cannot be re-encoded is reported as empty with 0 rows, and the call goes on.
  if (!encodeT4PageFromTiff(localRx_, index, &data, &rows)) {
    data.clear();
    rows = 0;
  }
  dropRtc(&data);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // fdrUsed_ is raised before the wait below, so the post-page response needs one more +FDR;
    // after the first page, want is 2.
    ++fdrUsed_;
  }
  post(Event{Event::Type::PageReceived, fcf, "", data, rows, ppmFromFcf(fcf)});
  // the post-page response waits for the program's next +FDR
  int want = fdrUsed_ + 1;
  if (!waitFor([&] { return fdrCount_ >= want; })) return T30_ERR_CALLDROPPED;
  return T30_ERR_OK;
}

void Class2ModemCore::phaseE(t30_state_t*, void* user, int code) {
  static_cast<Class2ModemCore*>(user)->onPhaseE(code);
}

void Class2ModemCore::onPhaseE(int code) {
  // Set even when events are suppressed, so runLine's loop still sees the modem's side as
  // finished.
  localDone_ = true;
  if (suppressEvents_) return;
  post(Event{Event::Type::CallEnded, code, "", "", 0, 0});
}

int Class2ModemCore::documentHandler(t30_state_t*, void* user, int) {
  auto* self = static_cast<Class2ModemCore*>(user);
  // Returns 1 when the last page given was MPS (0) or EOM (1), and 0 for EOP (2).
  return self->currentPpm_ == 0 || self->currentPpm_ == 1 ? 1 : 0;
}

void Class2ModemCore::farPhaseE(t30_state_t* t30, void* user, int code) {
  static_cast<Class2ModemCore*>(user)->onFarPhaseE(t30, code);
}

void Class2ModemCore::onFarPhaseE(t30_state_t* t30, int code) {
  // farDone_ lets runLine stop. The text from recordFarFaxEnd goes into the dialogue as a line
  // event.
  farDone_ = true;
  event(recordFarFaxEnd(*record_, t30, code, options_.far.receiveTiff));
}

}  // namespace tarvix::testtools
