#include "shell/scheduler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/channel.h"
#include "shell/error_log.h"
#include "shell/event_log_writers.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler_internal.h"
#include "shell/scheduler_notifier.h"
#include "shell/scheduler_rules.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/watchdog.h"

namespace tarvix {

BusyWord SendQueueBusy{0};
BusyWord OutBoxLogBusy{0};
BusyWord InBoxLogBusy{0};
std::atomic<int32_t> g_DropScanTick{0};
std::atomic<int32_t> g_ZOrderResetCountdown{0};
std::atomic<int32_t> NothingDueWord{0};
std::atomic<int32_t> QueuedSendCount{0};
std::atomic<int32_t> OutBoxEventCount{0};
std::atomic<int32_t> InBoxEventCount{0};

namespace scheduler_internal {

namespace {
std::mutex g_timing_mutex;
SchedulerTiming g_timing;
}  // namespace

std::atomic<int32_t> g_dispatch_now{0};

SchedulerTiming Timing() {
  std::lock_guard<std::mutex> lock(g_timing_mutex);
  return g_timing;
}

void NowDosWords(uint16_t* time_word, uint16_t* date_word) {
  DosDateTimeOf(std::time(nullptr), time_word, date_word);
}

void SchedulerError(const std::string& text) {
  LogErrorMessage(nullptr, kProductName, 1, "%s", text.c_str());
}

off_t FileSize(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return st.st_size;
}

void PostNotifyToSendQueue(uint32_t command, const EventNotify& block) {
  if (!WindowOpen(ShellWindow::kSendQueue)) return;
  PostNotifyWithHandshake(ShellWindow::kSendQueue, command, block);
}

}  // namespace scheduler_internal

using namespace scheduler_internal;

namespace {

constexpr const char* kCaption = kProductName;
constexpr const char* kSendNowName = kSendNowQueueName;

std::mutex g_capture_proc_mutex;
std::function<void()> g_capture_proc;

int32_t g_dispatch_counter = -50;
int32_t g_capture_counter = 0;

std::atomic<HandOverFn> g_hand_over{nullptr};

uint32_t NowStamp() {
  uint16_t time_word = 0, date_word = 0;
  NowDosWords(&time_word, &date_word);
  return ScheduleStamp(date_word, time_word);
}

void PostToSendQueue(uint32_t command, intptr_t lparam) {
  if (!WindowOpen(ShellWindow::kSendQueue)) return;
  PostWithHandshake(ShellWindow::kSendQueue, command, lparam);
}

// ---- Logging and dispatch ------------------------------------------------------

// Set while the logging and dispatch step runs out of turn, at the engine's call: its
// pump-waits between steps are left out (the scheduler's thread has no messages to pump).
bool g_immediate_step = false;

void StepWait(const SchedulerTiming& t) {
  if (!g_immediate_step) WaitAndPump(t.step_wait_ms, 0);
}

bool EngineIdleForJob() {
  return ModemRequestFlags.load() == 0 && SendDone.load() == 0 && ReceivedReady.load() == 0;
}

void HandOver(const FaxEvent& taken, uint8_t bits) {
  if (!HasFaxEventSignature(taken)) return;  // not a send event: never reaches the engine
  ModemRequest = taken;
  DecrementCount(QueuedSendCount);
  if (HandOverFn hook = g_hand_over.load()) hook();
  RequestFlagsSet(bits);
  WakeBlockedWaits();  // the engine takes the job now, not at the end of its pass
}

void LogAndDispatch(const SchedulerTiming& t) {
  if (SendDone.load() == 1) {
    if (LogOutBoxEvent(ModemRequest)) {
      SendDone.store(0);
      ForgetTakenJob(ModemRequest);
    }
    StepWait(t);
  }
  if (ReceivedReady.load() == 1) {
    if (LogInBoxEvent(ReceivedEvent)) ReceivedReady.store(0);
    StepWait(t);
  }
  if (FileSize(g_Paths.SendNowQueue) <= 0) return;
  FaxEvent taken{};
  uint8_t activity = ModemActivity.load();
  bool email_on = g_Settings.Modem1SendByEmailOk.load() == 1 ||
                  (g_Settings.ForwardFaxToEmail.load() == 1 && g_Settings.Modem1SendByEmailOk.load() == 0);
  if (email_on && activity <= kActivityReady && EngineIdleForJob()) {
    if (GetSendNowEvent(&taken, 1, 3) && GetSendNowEvent(&taken, 1, 6)) {
      HandOver(taken, kRequestJob);
      return;
    }
  }
  activity = ModemActivity.load();
  if (g_Settings.Modem1SendByInternetOk.load() == 1 && activity <= kActivityReady && EngineIdleForJob()) {
    if (GetSendNowEvent(&taken, 1, 1) && GetSendNowEvent(&taken, 1, 4)) {
      HandOver(taken, kRequestJob);
      return;
    }
  }
  uint8_t usage = g_Settings.Modem1Usage.load();
  if (usage == 1 || usage == 3) {
    activity = ModemActivity.load();
    if (g_Settings.Modem1ComPort.load() > 0 && activity == kActivityReady && EngineIdleForJob() &&
        (usage != 1 || EngineStarted.load() == 1)) {
      if (GetSendNowEvent(&taken, 1, 2) && GetSendNowEvent(&taken, 1, 5)) {
        HandOver(taken, static_cast<uint8_t>(kRequestJob | kRequestInitSend));
        return;
      }
    }
  }
}

void CaptureCheck() {
  std::function<void()> proc;
  {
    std::lock_guard<std::mutex> lock(g_capture_proc_mutex);
    proc = g_capture_proc;
  }
  if (!proc || WorkerActive(kWorkerPrintCapture)) return;
  if (!PrinterStreamWaiting()) return;
  StartWorker(kWorkerPrintCapture, proc);
}

std::string ReadSmallTextFile(const char* path, bool* exists) {
  *exists = false;
  std::string text;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return text;
  *exists = true;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
  fclose(f);
  return text;
}

// Cuts trailing CR, LF, blanks and backslashes.
void CutNumberEnd(std::string& s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\\'))
    s.pop_back();
}

std::string NormaliseNumber(const char* text, size_t bound) {
  std::string raw(text, strnlen(text, bound));
  std::string out;
  if (raw.find('@') != std::string::npos && raw.find('.') != std::string::npos) {
    out = raw;
  } else {
    for (char c : raw)
      if (c >= '0' && c <= '9') out.push_back(c);
  }
  CutNumberEnd(out);
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void DecrementCount(std::atomic<int32_t>& count) {
  int32_t v = count.load();
  while (v > 0 && !count.compare_exchange_weak(v, v - 1)) {
  }
}

void SetHandOverHook(HandOverFn hook) {
  g_hand_over.store(hook);
}

void SetSchedulerTiming(const SchedulerTiming& timing) {
  std::lock_guard<std::mutex> lock(scheduler_internal::g_timing_mutex);
  scheduler_internal::g_timing = timing;
}

SchedulerTiming GetSchedulerTiming() {
  return Timing();
}

bool PrinterStreamWaiting() {
  return g_Paths.QlFaxPortFile[0] != '\0' && FileSize(g_Paths.QlFaxPortFile) > 0;
}

void CaptureCheckNow() {
  CaptureCheck();
}

void SetPrintCaptureProc(std::function<void()> proc) {
  std::lock_guard<std::mutex> lock(g_capture_proc_mutex);
  g_capture_proc = std::move(proc);
}

void KeepDigitsTo(char* dest, const char* source, size_t size) {
  if (dest == nullptr || size == 0) return;
  memset(dest, 0, size);
  if (source == nullptr) return;
  size_t o = 0;
  for (size_t i = 0; source[i] != '\0' && o + 1 < size; ++i) {
    if (source[i] >= '0' && source[i] <= '9') dest[o++] = source[i];
  }
}

bool StopListMatches(const std::string& list_text, const char* number) {
  std::string num = Lower(NormaliseNumber(number, 129));
  size_t start = 0;
  while (start < list_text.size()) {
    size_t end = list_text.find('\n', start);
    if (end == std::string::npos) end = list_text.size();
    std::string line = list_text.substr(start, std::min<size_t>(end - start, 127));
    start = end + 1;
    std::string norm = NormaliseNumber(line.c_str(), line.size());
    while (!norm.empty() && std::isspace(static_cast<unsigned char>(norm.back()))) norm.pop_back();
    if (norm.empty()) continue;  // a blank line matches nothing
    norm = Lower(norm);
    if (norm == num) return true;
    if (norm.size() >= 8 && num.find(norm) != std::string::npos) return true;
  }
  return false;
}

int GetSendNowEvent(FaxEvent* out, int stop_handling, int selector) {
  const SchedulerTiming t = Timing();
  const uint32_t match = SelectorFlag(selector);
  if (match == 0) return 0;
  const bool take = selector >= 4;
  EventRecordFile queue;
  if (!queue.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kReadWrite)) {
    LogErrorMessage(nullptr, kCaption, 1, "Main15, Could not open:\r\n%s\r\nIs your harddrive full?",
                    g_Paths.SendNowQueue);
    return 0;
  }
  int dead = 0;
  bool taken = false;
  bool failed = false;
  for (int sweep = 0; sweep < (take ? 2 : 1) && !taken && !failed; ++sweep) {
    if (sweep == 1) StepWait(t);
    int dead_this_sweep = 0;
    for (int64_t index = 0;; ++index) {
      FaxEvent e{};
      int rc = queue.Read(index, &e);
      if (rc == 0) break;
      if (rc < 0) {
        LogErrorMessage(nullptr, kCaption, 1, "Main16, Could not read:\r\n%s", g_Paths.SendNowQueue);
        failed = true;
        break;
      }
      if (e.Flags & kEventDead) {
        ++dead_this_sweep;
        continue;
      }
      // A record without the signature is not a send event: it is never handed over.
      if (!IsSendableRecord(e) || (e.Flags & match) == 0) continue;
      if (!take) {
        *out = e;
        return 1;
      }
      if (!SweepTakes(sweep, e)) continue;
      // The send is kept in the hand-over file before its queue record goes dead, so that
      // a crash from here until its result is logged cannot lose it.
      FaxEvent kept = e;
      kept.Flags &= ~kEventDead;
      if (!KeepTakenJob(kept) || !queue.SetFlags(index, e.EventNumber, kEventDead, 0)) {
        LogErrorMessage(
            nullptr, kCaption, 1,
            "Main17, While trying to get an event from the send queue,\r\nCould not write to the temporary "
            "send queue file:\r\n%s\r\nIs your harddrive full?",
            g_Paths.SendNowQueue);
        failed = true;
        break;
      }
      e.Flags &= ~kEventDead;
      *out = e;
      taken = true;
      break;
    }
    dead = std::max(dead, dead_this_sweep);
  }
  queue.Close();
  if (failed) return 0;
  if (taken) PostToSendQueue(ID_QUEUE_EVENT_TAKEN, out->EventNumber);
  if (CompactSendNowAfterTake(dead, taken, WindowOpen(ShellWindow::kSendQueue), t.compact_above_dead)) {
    CompactQueueFile(nullptr, kCaption, g_Paths.SendNowQueue, g_Paths.SendNowQueueTmp, kSendNowName);
    RemoveStaleCompactionFile(g_Paths.SendNowQueueTmp);
  }
  if (!taken) return 0;

  bool list_exists = false;
  std::string list = ReadSmallTextFile(g_Paths.StopFaxFile, &list_exists);
  if (list_exists && StopListMatches(list, out->FaxNumber)) {
    uint16_t now_time = 0, today = 0;
    NowDosWords(&now_time, &today);
    out->NumberOfErrors = static_cast<uint16_t>(out->NumberOfErrors + 1);
    out->State = kStateDoNotDial;
    out->EventError = 2060;
    // A listed number ends the job whatever it waited for: a pending redial or e-mail retry
    // is dropped, so the stopped send is logged once instead of going back into the queue.
    out->Flags &= ~kEventRetry;
    out->ConcludedTime = now_time;
    out->ConcludedDate = today;
    out->LastModemResult = 200;
    if (stop_handling == 1) {
      out->ModemNumber = 1;
      DecrementCount(QueuedSendCount);
      ModemRequest = *out;
      PublishSessionStatus(*out);
      StopNoticeWord.store(1);
      SendDone.store(1);
    } else {
      ForgetTakenJob(*out);  // not to be sent: nothing to recover
    }
    return 0;
  }
  return 1;
}

int RequeueSentEvent(FaxEvent record) {
  if (record.Flags & kEventByEmail) {
    uint32_t stamp = RequeuedEmailStamp(NowStamp());
    record.ScheduledTime = static_cast<uint16_t>(stamp & 0xFFFF);
    record.ScheduledDate = static_cast<uint16_t>(stamp >> 16);
  }
  if (!tarvix::WriteDropFile(g_Paths.QueueDir, record)) {
    Prompt(nullptr, kCaption,
           StrFormat(
               "While putting a sent event back in the send now queue, unable to create send fax event:\n%s",
               g_Paths.QueueDir),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  ForgetTakenJob(record);  // back in the queue folder: the hand-over is over
  g_DropScanTick.store(Timing().after_requeue);
  WakeBlockedWaits();  // a scheduler waiting out counting passes scans at its next pass
  return 1;
}


namespace {
// One pass's queue work; dispatch_found_nothing: the pass is one gone by whose turn of the
// logging and dispatch step had nothing to do, so the turn is only counted.
void QueueWork(bool dispatch_found_nothing) {
  const SchedulerTiming t = Timing();
  int32_t tick = g_DropScanTick.fetch_add(1) + 1;
  if (tick == t.drop_scan_at) DropScan(t);
  if (g_DropScanTick.load() >= t.due_scan_from) {
    DueScan(t);
    g_DropScanTick.store(0);
  }
  if (++g_dispatch_counter > t.dispatch_above) {
    if (!dispatch_found_nothing) LogAndDispatch(t);
    g_dispatch_counter = 0;
  }
}
// The logging and dispatch step has something to do (a result to log, a record to hand over).
bool DispatchMayHaveWork() {
  return SendDone.load() != 0 || ReceivedReady.load() != 0 || FileSize(g_Paths.SendNowQueue) > 0;
}
}  // namespace

void SchedulerQueueWork() {
  QueueWork(false);
}

int ReturnUntakenJob(const FaxEvent& job) {
  const SchedulerTiming t = Timing();
  FaxEvent record = job;
  record.Flags &= ~kEventDead;
  bool appended = false;
  // The Send Queue window may hold the queue for a moment; it is not waited for without end.
  const uint64_t deadline = MonotonicMs() + t.shutdown_engine_wait_ms;
  bool have_queue = TryTakeBusyWord(SendQueueBusy);
  while (!have_queue && MonotonicMs() < deadline) {
    WaitAndPump(t.step_wait_ms, 1);
    have_queue = TryTakeBusyWord(SendQueueBusy);
  }
  if (have_queue) {
    appended = AppendEventRecord(g_Paths.SendNowQueue, record) == 1;
    ReleaseBusyWord(SendQueueBusy);
  }
  if (appended) {
    ForgetTakenJob(job);
    QueuedSendCount.fetch_add(1);
    WakeBlockedWaits();  // a scheduler asleep over an empty send-now queue looks at it again
    return 1;
  }
  // Not lost either way: as a new drop file it is queued again at the next start.
  return RequeueSentEvent(job);
}

void SchedulerFlushAtStop() {
  const SchedulerTiming t = Timing();
  // A call in progress is ended by the engine's stop (as an abort ends it) within the wait;
  // its record is then logged like any other. The engine drops the job bit a moment before
  // it raises SendDone, and a receive has no job bit: the session word covers both.
  uint64_t deadline = MonotonicMs() + t.shutdown_engine_wait_ms;
  while ((((ModemRequestFlags.load() & kRequestJob) && SendDone.load() == 0) || EngineBusy.load() == 1) &&
         EngineStarted.load() == 1 && MonotonicMs() < deadline) {
    WaitAndPump(t.step_wait_ms, 1);
  }
  for (int tries = 0; tries < 500 && (SendDone.load() == 1 || ReceivedReady.load() == 1); ++tries) {
    if (SendDone.load() == 1 && LogOutBoxEvent(ModemRequest)) {
      SendDone.store(0);
      ForgetTakenJob(ModemRequest);
    }
    if (ReceivedReady.load() == 1 && LogInBoxEvent(ReceivedEvent)) ReceivedReady.store(0);
    if (SendDone.load() == 1 || ReceivedReady.load() == 1) WaitAndPump(t.step_wait_ms, 1);
  }
  // A job handed over that no engine took goes back to the send-now queue as it was.
  if (EngineStarted.load() == 0 && SendDone.load() == 0) {
    uint8_t before = RequestFlagsClear(kRequestJob);
    if (before & kRequestJob) ReturnUntakenJob(ModemRequest);
  }
}

void RequestDispatchNow() {
  g_dispatch_now.store(1);
  WakeBlockedWaits();
}

void ResetSchedulerState() {
  SendQueueBusy.store(0);
  OutBoxLogBusy.store(0);
  InBoxLogBusy.store(0);
  g_DropScanTick.store(0);
  g_ZOrderResetCountdown.store(0);
  NothingDueWord.store(0);
  QueuedSendCount.store(0);
  OutBoxEventCount.store(0);
  InBoxEventCount.store(0);
  ResetDueScanMemory();
  g_dispatch_counter = Timing().dispatch_start;
  g_capture_counter = 0;
  g_dispatch_now.store(0);
}

namespace {

// One pass of the scheduler after its wait.
void SchedulerPass(const SchedulerTiming& t, bool& recovered, bool dispatch_found_nothing = false) {
  if (g_StartupComplete.load() != 1) return;
  if (!WindowOpen(ShellWindow::kFaxViewer)) {
    int32_t c = g_ZOrderResetCountdown.load();
    if (c > 0 && g_ZOrderResetCountdown.compare_exchange_strong(c, c - 1) && c - 1 == 0) {
      if (WindowNotifier* n = GetWindowNotifier()) n->ReapplyMainWindowPosition();
    }
  }
  if (TryTakeBusyWord(SendQueueBusy)) {
    if (!recovered) {
      RecoverQueuesAtStart();
      recovered = true;
      // Sends left in the send-now queue go to an idle engine at once, and a send the
      // recovery ended goes to the OutBox log at once.
      if (FileSize(g_Paths.SendNowQueue) > 0 || SendDone.load() == 1) g_dispatch_now.store(1);
    }
    QueueWork(dispatch_found_nothing);
    ReleaseBusyWord(SendQueueBusy);
  }
  if (++g_capture_counter > t.capture_above) {
    CaptureCheck();
    g_capture_counter = 0;
  }
}

// How many passes, from the next one on, until one with work besides counting: the
// drop scan, the due scan, the logging and dispatch step (left out while it has nothing
// to log or hand over: dispatch_idle) or the capture check. 1 while
// the start-up is incomplete, the claimed drop files wait for their recovery or a
// window-position countdown runs.
int32_t PassesToNextWork(const SchedulerTiming& t, bool recovered, bool dispatch_idle) {
  if (!recovered || g_StartupComplete.load() != 1 || g_ZOrderResetCountdown.load() > 0) return 1;
  const int32_t tick = g_DropScanTick.load();
  int32_t n = std::max(1, t.due_scan_from - tick);
  if (tick < t.drop_scan_at) n = std::min(n, t.drop_scan_at - tick);
  if (!dispatch_idle) n = std::min(n, std::max(1, t.dispatch_above + 1 - g_dispatch_counter));
  n = std::min(n, std::max(1, t.capture_above + 1 - g_capture_counter));
  return n;
}

// A run of counting passes ends early when another thread changes the pass counter or
// starts a window-position countdown, or when the logging and dispatch step is wanted now.
std::atomic<int32_t> g_tick_at_wait{0};
bool PassRunDisturbed() {
  return g_DropScanTick.load() != g_tick_at_wait.load() || g_ZOrderResetCountdown.load() > 0;
}
// Set while the wait leaves out the logging and dispatch step because it had nothing to
// do; the wait then ends when something comes for it (a record in the send-now queue, a
// finished send or receive), so that the step's next turn comes at its usual pass.
std::atomic<bool> g_dispatch_idle_wait{false};
bool SchedulerWaitEnds() {
  return PassRunDisturbed() || g_dispatch_now.load() != 0 || (g_dispatch_idle_wait.load() && DispatchMayHaveWork());
}

// The logging and dispatch step out of turn: the engine finished a job or sends became
// due. What it hands over follows the step's own rules (an engine that is not idle gets
// nothing); its counter is left alone, so the step still comes round every 8th pass.
void DispatchOutOfTurn(const SchedulerTiming& t, bool recovered) {
  if (g_StartupComplete.load() != 1 || !recovered) return;
  if (!TryTakeBusyWord(SendQueueBusy)) return;  // a window holds the queue: the counter's turn takes it
  g_immediate_step = true;
  LogAndDispatch(t);
  g_immediate_step = false;
  ReleaseBusyWord(SendQueueBusy);
}

}  // namespace

void SendSchedulerThreadProc() {
  const SchedulerTiming start = Timing();
  g_dispatch_counter = start.dispatch_start;
  g_capture_counter = 0;
  bool recovered = false;
  // The passes keep their cadence: base is the time up to which passes were counted, so a
  // wait that ends early for the logging and dispatch step loses no time of the pass in
  // progress.
  uint64_t base = MonotonicMs();
  while (!g_StopFlag.load()) {
    const SchedulerTiming t = Timing();
    // The passes before the next work only count: they are waited in one and counted
    // when it ends (or, ended early, as many as have passed), so an idle scheduler
    // wakes once per piece of work instead of once per pass.
    // With nothing to log or hand over, the logging and dispatch step's turns are counted
    // but not waited for: a turn that finds nothing does nothing.
    const bool dispatch_idle = recovered && g_StartupComplete.load() == 1 && !DispatchMayHaveWork();
    const int32_t passes = PassesToNextWork(t, recovered, dispatch_idle);
    g_tick_at_wait.store(g_DropScanTick.load());
    g_dispatch_idle_wait.store(dispatch_idle);
    const uint64_t target = base + static_cast<uint64_t>(t.pass_ms) * static_cast<uint64_t>(passes);
    const uint64_t now = MonotonicMs();
    if (target > now || t.pass_ms == 0) {
      WaitAndPumpUntil(target > now ? static_cast<uint32_t>(target - now) : 0, 0, SchedulerWaitEnds);
    }
    g_dispatch_idle_wait.store(false);
    if (g_StopFlag.load()) break;
    const uint64_t after = MonotonicMs();
    int64_t passed = t.pass_ms > 0 ? static_cast<int64_t>((after - base) / t.pass_ms) : passes;
    passed = std::min<int64_t>(passed, passes);
    if (dispatch_idle && passed < passes && !PassRunDisturbed() && g_dispatch_now.load() == 0 &&
        DispatchMayHaveWork()) {
      // Work for the step came during the wait: the passes gone by are counted (their
      // turns of the step found nothing then), and the next wait ends at the step's next
      // turn, the pass at which the stepped scheduler hands the work over.
      passed = std::max<int64_t>(passed, 0);
      base += static_cast<uint64_t>(passed) * t.pass_ms;
      for (int64_t i = 0; i < passed; ++i) SchedulerPass(t, recovered, true);
      continue;
    }
    if (passed <= 0 && g_dispatch_now.load() == 0) {
      // Ended early by another thread: the pass runs now and the cadence starts again.
      passed = 1;
      base = after;
    } else if (passed > 0) {
      base += static_cast<uint64_t>(passed) * t.pass_ms;
      if (after - base >= t.pass_ms) base = after;  // a pass that overran is not caught up in a burst
    }
    // The passes before the last one are gone by; when the step's turns were left out of
    // the wait, those turns found nothing then (work for the step would have ended it).
    for (int64_t i = 0; i < passed; ++i) SchedulerPass(t, recovered, dispatch_idle && i + 1 < passed);
    if (g_dispatch_now.exchange(0) != 0) DispatchOutOfTurn(t, recovered);
  }
  SchedulerFlushAtStop();
}

bool StartSchedulerThread() {
  return StartWorker(kWorkerScheduler, [] { SendSchedulerThreadProc(); });
}

}  // namespace tarvix
