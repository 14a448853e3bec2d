/*
 * Builds the state of one fax call, points the engine thread's reader and port layer at it, and
 * keeps a mutex-guarded copy that other threads read. A SessionBinding saves the previously bound
 * session and restores it on destruction, so bindings nest. Binding publishes the session, and
 * unbinding publishes it as ended. Phase changes and the end of call timing publish again, and
 * each publication raises the serial. Call timing runs on the port's clock and writes whole
 * seconds into the bound session's record.
 */
#include "faxengine/fax_session.h"

#include <mutex>

#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/t30_codes.h"
#include "shell/channel.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Top of the binding chain; each SessionBinding keeps the pointer it replaced in previous_.
FaxSession* g_bound = nullptr;  // engine thread only

// Guards g_published, which the engine writes and readers copy out whole.
std::mutex g_publishMu;
PublishedSession g_published;

}  // namespace

const char* SessionPhaseName(SessionPhase phase) {
  switch (phase) {
    case SessionPhase::kIdle:
      return "idle";
    case SessionPhase::kDialling:
      return "dialling";
    case SessionPhase::kAnswering:
      return "answering";
    case SessionPhase::kPhaseB:
      return "negotiating";
    case SessionPhase::kPageData:
      return "page data";
    case SessionPhase::kPostPage:
      return "post-page";
    case SessionPhase::kHangUp:
      return "hang-up";
    case SessionPhase::kDone:
      return "done";
  }
  return "?";
}

SessionSettings TakeSessionSettings() {
  SessionSettings s;
  s.ourId = Modem1OurTsiSetting();
  // Keeps only the first 20 characters of the identifier.
  if (s.ourId.size() > 20) s.ourId.resize(20);
  const uint16_t cls = g_ClassInUse.load();
  s.classInUse = (cls == 2 || cls == 3) ? cls : 1;  // class 5 (and unknown) is driven as Class 1
  s.safeLineSpeed = g_ModemWork.safeLineSpeed == 1;
  s.flowControl = g_ModemWork.flowControl;
  s.ourTxRate = g_DisTxByte;
  s.ourRxRate = g_DisRxByte;
  s.coarseOrFine = g_Settings.CoarseOrFine.load();
  s.hour12 = g_Settings.TimeFormat.load() == 1;
  s.dateOrder = g_Settings.DateFormat.load();
  s.faxInDir = g_Paths.FaxInDir;
  return s;
}

FaxSession NewSendSession(FaxPort& port, const FaxEvent& job) {
  FaxSession s;
  s.port = &port;
  s.settings = TakeSessionSettings();
  s.record = job;
  // The new call starts clean: no retry, no pages and no error carried over from the job record.
  s.record.Flags &= ~kEventRetry;
  s.record.ModemNumber = 1;
  s.record.PagesTransferred = 0;
  s.record.EventError = 0;
  s.sending = true;
  s.startedMs = port.NowMs();
  return s;
}

FaxSession NewReceiveSession(FaxPort& port, uint8_t lastModemResult) {
  FaxSession s;
  s.port = &port;
  s.settings = TakeSessionSettings();
  FaxEvent& r = s.record;
  r = FaxEvent{};
  r.Signature = kFaxEventSignature;
  r.EventType = kEventTypeReceive;
  r.TransferMode = s.settings.coarseOrFine;
  r.State = kStateReceiveInitialising;
  r.EventError = 0;
  DosDateTimeFromNow(&r.QueuedTime, &r.QueuedDate, 0);
  // A receive is scheduled at the moment it was queued, so both pairs hold the same time.
  r.ScheduledTime = r.QueuedTime;
  r.ScheduledDate = r.QueuedDate;
  SafeStrCpy(r.Subject, "Received Fax");
  r.LastModemResult = lastModemResult;
  s.sending = false;
  s.startedMs = port.NowMs();
  return s;
}

SessionBinding::SessionBinding(FaxSession& session) : previous_(g_bound) {
  g_bound = &session;
  PublishSession(session);
}

SessionBinding::~SessionBinding() {
  // Marks whichever session is bound now as ended (the inner one while bindings nest) before the
  // outer one is restored.
  if (g_bound) PublishSessionEnded(*g_bound);
  g_bound = previous_;
}

FaxSession* BoundSession() {
  return g_bound;
}

namespace {
void Publish(const FaxSession& s, bool active) {
  std::lock_guard<std::mutex> lock(g_publishMu);
  g_published.active = active;
  g_published.record = s.record;
  // While the call is timed, the copy shows the live connected time from the channel's timing word
  // rather than the record's figure.
  if (s.timed)
    UnpackConnectedTime(g_ConnectionTiming.Connected.load(), &g_published.record.ConnectedHours,
                        &g_published.record.ConnectedMinutes, &g_published.record.ConnectedSeconds);
  g_published.phase = s.phase;
  g_published.pages = s.pages;
  const uint16_t mod = s.sending ? s.neg.txModulation : s.neg.rxModulation;
  // Reports a bit rate only after phase B has started, that is once a fall-back step or a training
  // attempt exists; before that it reports 0.
  g_published.bitRate = s.neg.fallbackStep > 0 || s.neg.trainingAttempts > 0 ? ModulationOf(mod).bitRate : 0;
  ++g_published.serial;
}
}  // namespace

void PublishSession(const FaxSession& session) {
  Publish(session, true);
  PublishSessionStatus(session.record);
}

void PublishSessionEnded(const FaxSession& session) {
  Publish(session, false);
}

PublishedSession ReadPublishedSession() {
  std::lock_guard<std::mutex> lock(g_publishMu);
  PublishedSession copy = g_published;
  // A reader between publications still sees the connected time advance while the channel's timing
  // runs.
  if (copy.active && g_ConnectionTiming.Running.load() == 1)
    UnpackConnectedTime(g_ConnectionTiming.Connected.load(), &copy.record.ConnectedHours,
                        &copy.record.ConnectedMinutes, &copy.record.ConnectedSeconds);
  return copy;
}

void BeginCallTiming(FaxSession& session) {
  session.timed = true;
  session.connectedAtMs = session.port ? session.port->NowMs() : 0;
  session.record.ConnectedHours = session.record.ConnectedMinutes = session.record.ConnectedSeconds = 0;
  StartConnectionTiming(MonotonicMs());
}

void EndCallTiming() {
  FaxSession* s = g_bound;
  if (s == nullptr || !s->timed) return;
  s->timed = false;
  const double ms = s->port ? s->port->NowMs() - s->connectedAtMs : 0;
  // The connected time is truncated to whole seconds, so 61999 ms becomes 61 seconds, and a
  // negative span becomes 0.
  const uint32_t seconds = ms > 0 ? static_cast<uint32_t>(ms / 1000) : 0;
  StopConnectionTiming(seconds);
  UnpackConnectedTime(PackConnectedTime(seconds), &s->record.ConnectedHours, &s->record.ConnectedMinutes,
                      &s->record.ConnectedSeconds);
  PublishSession(*s);
}

void SetSessionPhase(FaxSession& session, SessionPhase phase) {
  session.phase = phase;
  PublishSession(session);
}

}  // namespace tarvix
