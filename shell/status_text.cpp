#include "shell/status_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <time.h>

#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

namespace {

std::atomic<uint32_t> g_step_ms{100};
std::mutex g_state_mutex;  // the status thread's own texts (also reset by tests)
std::string g_last_activity;
std::string g_last_counts;
bool g_counted = false;

}  // namespace

std::string StatusActivityLine(int32_t state, uint8_t event_type, uint32_t flags) {
  // A failed e-mail send waiting for its retry is still under way, as a fax whose dial
  // failed is while it waits to redial (its state is then the dial's result, 6 to 8).
  const bool awaitsRetry = EmailSendAwaitsRetry(state, flags);
  if (!awaitsRetry && (state == 0 || (state >= 100 && state <= 103) || state == 206 || state == 207))
    return "Currently No Fax Event";
  switch (event_type) {
    case 1:
    case 3:
    case 5:
      return "Receiving Fax by Modem";
    case 0:
    case 2:
    case 4:
      if (flags & kEventByEmail) return "Sending Fax by Email";
      if (flags & kEventByInternet) return "Sending Fax by Internet";
      return "Sending Fax by Modem";
    default:
      return "Currently No Fax Event";
  }
}

std::string StatusIdleLine(unsigned comPort, bool outOfService) {
  if (comPort == 0) return "Currently No Fax Event - No Modem COM-Port Selected";
  if (outOfService) return "Currently No Fax Event - Modem1 [Out of Service]";
  return "Currently No Fax Event";
}

std::string StatusClockLine(std::time_t when) {
  struct tm tmv;
  localtime_r(&when, &tmv);
  char text[64];
  if (asctime_r(&tmv, text) == nullptr) return "";
  // "Www Mmm dd hh:mm:ss yyyy\n": the first 11 characters, the year, then the time.
  std::string s(text);
  if (s.size() < 24) return "";
  return s.substr(0, 11) + s.substr(20, 4) + s.substr(10, 9);
}

std::string StatusCountsText(uint32_t inbox, uint32_t outbox, uint32_t queued) {
  return StrFormat("%lu %s%lu %s%lu %s", static_cast<unsigned long>(inbox), "Faxes in InBox\r\n",
                   static_cast<unsigned long>(outbox), "Faxes in OutBox\r\n",
                   static_cast<unsigned long>(queued), "Faxes in Send Queue");
}

void SetStatusTiming(const StatusTiming& timing) {
  g_step_ms.store(timing.step_ms);
}

void CountEventsForStatus() {
  // All three words, taken only when all three are free at once, so that the status
  // thread never holds one while waiting for another.
  for (;;) {
    if (TryTakeBusyWord(InBoxLogBusy)) {
      if (TryTakeBusyWord(OutBoxLogBusy)) {
        if (TryTakeBusyWord(SendQueueBusy)) break;
        ReleaseBusyWord(OutBoxLogBusy);
      }
      ReleaseBusyWord(InBoxLogBusy);
    }
    if (g_StopFlag.load()) return;
    WaitAndPump(g_step_ms.load() / 10 + 1, 1);
  }
  InBoxEventCount.store(static_cast<int32_t>(CountLiveEvents(g_Paths.InBoxLog)));
  OutBoxEventCount.store(static_cast<int32_t>(CountLiveEvents(g_Paths.OutBoxLog)));
  QueuedSendCount.store(
      static_cast<int32_t>(CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue)));
  ReleaseBusyWord(SendQueueBusy);
  ReleaseBusyWord(OutBoxLogBusy);
  ReleaseBusyWord(InBoxLogBusy);
}

void ResetStatusTextState() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_last_activity.clear();
  g_last_counts.clear();
  g_counted = false;
}

namespace {

void ShowActivityAndClock() {
  UpdateClock();
  SessionStatus s = ReadSessionStatus();
  std::string line = StatusActivityLine(s.state, s.event_type, s.flags);
  if (line == "Currently No Fax Event")
    line = StatusIdleLine(g_Settings.Modem1ComPort.load(), Modem1ShownOutOfService());
  std::string text = line + "\r\n" + StatusClockLine(std::time(nullptr));
  std::lock_guard<std::mutex> lock(g_state_mutex);
  if (text != g_last_activity) {
    g_last_activity = text;
    SetWindowControlText(ShellWindow::kMainDialog, kStatusControlActivity, text);
  }
}

void ShowCounts() {
  bool first;
  {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    first = !g_counted;
    g_counted = true;
  }
  if (first) CountEventsForStatus();
  std::string text = StatusCountsText(static_cast<uint32_t>(std::max(0, InBoxEventCount.load())),
                                      static_cast<uint32_t>(std::max(0, OutBoxEventCount.load())),
                                      static_cast<uint32_t>(std::max(0, QueuedSendCount.load())));
  std::lock_guard<std::mutex> lock(g_state_mutex);
  if (text != g_last_counts) {
    g_last_counts = text;
    SetWindowControlText(ShellWindow::kMainDialog, kStatusControlCounts, text);
  }
}

// The wait to the next second of the wall clock (a few milliseconds past it, so that the
// clock text has changed when the thread wakes).
uint32_t MsToNextSecond() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint32_t>(1000 - now.tv_nsec / 1000000) + 2;
}

}  // namespace

bool StatusTextsLive() {
  return EngineBusy.load() == 1 || ModemRequestFlags.load() != 0 || WindowOpen(ShellWindow::kEventMonitor);
}

// The cycle is nine steps; the activity and clock line, the counts and the Event
// Monitor's refresh each come round once per cycle. They are done together at one
// wake-up per cycle: each is still refreshed once every nine steps (so nothing shows
// later than the cycle allows), and the thread wakes once a cycle instead of three times.
// While nothing is under way (no session, no request, no Event Monitor) the texts change
// only with the clock's second and the counts: the thread then sleeps to the next second
// and wakes once a second, as often as the clock text changes; a session, a request or
// the monitor that comes meanwhile (each wakes the waits) ends that sleep at once and
// the cycle runs again.
void StatusTextThreadProc() {
  bool first = true;
  while (!g_StopFlag.load()) {
    // The first cycle starts at its third step, as the stepped cycle does.
    if (first || StatusTextsLive()) {
      WaitAndPump(g_step_ms.load() * (first ? 3u : 9u), 0);
    } else {
      WaitAndPumpUntil(MsToNextSecond(), 0, StatusTextsLive);
    }
    first = false;
    if (g_StopFlag.load()) break;
    ShowActivityAndClock();
    ShowCounts();
    if (WindowOpen(ShellWindow::kEventMonitor)) PostToWindow(ShellWindow::kEventMonitor, ID_MONITOR_REFRESH, 0);
  }
}

bool StartStatusTextThread() {
  return StartWorker(kWorkerStatusText, [] { StatusTextThreadProc(); });
}

}  // namespace tarvix
