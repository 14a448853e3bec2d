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

namespace {

constexpr const char* kCaption = kProductName;
constexpr const char* kCaptionSendQueue = kSendQueueTitle;
constexpr const char* kFutureName = kFutureSendQueueName;
constexpr const char* kSendNowName = kSendNowQueueName;
// A drop file claimed by the scan carries this suffix (never ".snd").
constexpr const char* kClaimSuffix = ".claim";

std::mutex g_timing_mutex;
SchedulerTiming g_timing;

std::mutex g_capture_proc_mutex;
std::function<void()> g_capture_proc;

// State of the due scan between passes (scheduler thread only).
struct DueScanMemory {
  bool have = false;
  off_t size = 0;
  struct timespec mtime {
  }, ctime{};
  uint32_t earliest = 0xFFFFFFFFu;
};
DueScanMemory g_due;
int32_t g_dispatch_counter = -50;
int32_t g_capture_counter = 0;
// 1 when the logging and dispatch step is wanted before its counter comes round: the
// engine finished a job, or sends became due while it may be idle.
std::atomic<int32_t> g_dispatch_now{0};

SchedulerTiming Timing() {
  std::lock_guard<std::mutex> lock(g_timing_mutex);
  return g_timing;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void NowDosWords(uint16_t* time_word, uint16_t* date_word) {
  DosDateTimeOf(std::time(nullptr), time_word, date_word);
}

uint32_t NowStamp() {
  uint16_t time_word = 0, date_word = 0;
  NowDosWords(&time_word, &date_word);
  return ScheduleStamp(date_word, time_word);
}

void SchedulerError(const std::string& text) {
  LogErrorMessage(nullptr, kCaption, 1, "%s", text.c_str());
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  }
  return true;
}

// Names of the files in dir whose names end in suffix (ASCII case-blind), in name order.
std::vector<std::string> ListFiles(const char* dir, const char* suffix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir);
  if (d == nullptr) return names;
  while (struct dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    if (EndsWithNoCase(name, suffix)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string QueuePath(const std::string& name) {
  return std::string(g_Paths.QueueDir) + "/" + name;
}

off_t FileSize(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return st.st_size;
}

bool EnsureFile(const char* path) {
  EventRecordFile file;
  return file.Open(path, EventRecordFile::Mode::kCreate);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return RenameDropFile(from.c_str(), to.c_str()) == 0;
}

std::string DropFileName(uint32_t number) {
  return StrFormat("%08lu.snd", static_cast<unsigned long>(number));
}

// Gives a file back to the queue folder under a free drop file name.
bool GiveBackAsDropFile(const std::string& path, const std::string& preferred) {
  if (!preferred.empty() && RenameNoReplace(path, preferred)) return true;
  for (int tries = 0; tries < 100; ++tries) {
    if (RenameNoReplace(path, QueuePath(DropFileName(NextSndFileNumber())))) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

void PostToSendQueue(uint32_t command, intptr_t lparam) {
  if (!WindowOpen(ShellWindow::kSendQueue)) return;
  PostWithHandshake(ShellWindow::kSendQueue, command, lparam);
}

void PostNotifyToSendQueue(uint32_t command, const EventNotify& block) {
  if (!WindowOpen(ShellWindow::kSendQueue)) return;
  PostNotifyWithHandshake(ShellWindow::kSendQueue, command, block);
}

// ---- Drop scan -----------------------------------------------------------------

// Waits until the drop file holds exactly one record; false when it never does (or
// vanished).
bool WaitForWholeDropFile(const std::string& path, const SchedulerTiming& t, bool* vanished) {
  *vanished = false;
  for (uint32_t tries = 0; tries < t.drop_size_tries; ++tries) {
    off_t size = FileSize(path.c_str());
    if (size < 0) {
      *vanished = true;
      return false;
    }
    if (size == kFaxEventSize) return true;
    WaitAndPump(t.drop_size_wait_ms, 0);
    if (g_StopFlag.load()) {  // left alone for the next start
      *vanished = true;
      return false;
    }
  }
  return FileSize(path.c_str()) == kFaxEventSize;
}

// Reads one whole record from a file. 1 read, 0 open failure, -1 short or failed read.
int ReadWholeRecordFile(const std::string& path, FaxEvent* out, bool* bad_signature) {
  *bad_signature = false;
  EventRecordFile file;
  if (!file.Open(path.c_str(), EventRecordFile::Mode::kRead)) return 0;
  if (file.Read(0, out) != 1) return -1;
  if (!HasFaxEventSignature(*out)) *bad_signature = true;
  return 1;
}

// The event numbers the records of both queues carry, live or dead.
std::unordered_set<int32_t> QueuedEventNumbers() {
  std::unordered_set<int32_t> numbers;
  for (const char* path : {g_Paths.FutureSendQueue, g_Paths.SendNowQueue}) {
    EventRecordFile file;
    if (!file.Open(path, EventRecordFile::Mode::kRead)) continue;
    FaxEvent e;
    for (int64_t i = 0; file.Read(i, &e) == 1; ++i)
      if (HasFaxEventSignature(e)) numbers.insert(e.EventNumber);
  }
  return numbers;
}

// The next send event number that no queued record carries: a counter that could not be
// read starts again low and would otherwise hand out numbers still in use.
uint32_t NextFreeSendEventNumber(std::unordered_set<int32_t>* in_use) {
  uint32_t n = NextSendEventNumber();
  for (uint32_t tries = 0; in_use->count(static_cast<int32_t>(n)) != 0 && tries < 1000000u; ++tries)
    n = NextSendEventNumber();
  in_use->insert(static_cast<int32_t>(n));
  return n;
}

// The queue file is synced once per pass, before the drop files of the records appended
// to it go: until then a power loss finds every send in one of the two.
std::atomic<QueueSyncFn> g_queue_sync{nullptr};
std::atomic<HandOverFn> g_hand_over{nullptr};

int SyncQueueFile(const char* path) {
  if (QueueSyncFn hook = g_queue_sync.load()) return hook(path);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// The claimed drop files whose records reached the queue file: synced, then removed.
// False after an error message (the pass ends).
bool RemoveAppendedDropFiles(const std::vector<std::pair<std::string, std::string>>& appended,
                             const SchedulerTiming& t) {
  if (appended.empty()) return true;
  if (SyncQueueFile(g_Paths.FutureSendQueue) != 0) {
    // The claims stay: the start-up recovery finds their records in the queue or gives
    // them back as drop files.
    SchedulerError(StrFormat("Main6B, Could not write to the %s file:\r\n%s\r\nIs your harddrive full?",
                             kFutureName, g_Paths.FutureSendQueue));
    g_DropScanTick.store(t.after_error);
    return false;
  }
  for (const auto& [claimed, drop] : appended) {
    if (RemoveDropFile(claimed.c_str()) != 0) {
      SchedulerError(StrFormat("Main6A, Could not delete %s SND file:\r\n%s", kFutureName, drop.c_str()));
      g_DropScanTick.store(t.after_error);
      return false;
    }
  }
  return true;
}

void DropScan(const SchedulerTiming& t) {
  std::vector<std::string> names = ListFiles(g_Paths.QueueDir, ".snd");
  if (names.empty()) return;
  std::unordered_set<int32_t> in_use = QueuedEventNumbers();
  if (!EnsureFile(g_Paths.FutureSendQueue)) {
    SchedulerError(
        StrFormat("Main7, Could not open:\r\n%s\r\nIs your harddrive full?", g_Paths.FutureSendQueue));
    g_DropScanTick.store(t.after_error);
    return;
  }
  std::vector<std::pair<std::string, std::string>> appended;  // claimed name, drop name
  for (const std::string& name : names) {
    const std::string drop = QueuePath(name);
    bool vanished = false;
    if (!WaitForWholeDropFile(drop, t, &vanished)) {
      if (!vanished) RemoveDropFile(drop.c_str());
      continue;
    }
    // Claim the file under a name of our own that carries the event number it gets,
    // so that a scan cut short by the end of the program can be undone at the start.
    uint32_t event_number = NextFreeSendEventNumber(&in_use);
    const std::string claimed = QueuePath(
        StrFormat("%s.%lu%s", name.c_str(), static_cast<unsigned long>(event_number), kClaimSuffix));
    if (!RenameNoReplace(drop, claimed)) continue;  // gone meanwhile
    FaxEvent record{};
    bool bad_signature = false;
    int rc = ReadWholeRecordFile(claimed, &record, &bad_signature);
    if (rc == 0 || rc < 0) {
      GiveBackAsDropFile(claimed, drop);
      SchedulerError(rc == 0
                         ? StrFormat("Main7, Could not open:\r\n%s\r\nIs your harddrive full?", drop.c_str())
                         : StrFormat("Main5, Could not read:\r\n%s", drop.c_str()));
      g_DropScanTick.store(t.after_error);
      RemoveAppendedDropFiles(appended, t);
      return;
    }
    if (bad_signature) {  // not a send event: removed, nothing queued
      RemoveDropFile(claimed.c_str());
      continue;
    }
    record.EventNumber = static_cast<int32_t>(event_number);
    record.Flags &= ~kEventDead;
    uint32_t index = 0;
    if (AppendEventRecord(g_Paths.FutureSendQueue, record, &index) != 1) {
      GiveBackAsDropFile(claimed, drop);  // left for the next pass
      SchedulerError(StrFormat("Main6B, Could not write to the %s file:\r\n%s\r\nIs your harddrive full?",
                               kFutureName, g_Paths.FutureSendQueue));
      g_DropScanTick.store(t.after_error);
      RemoveAppendedDropFiles(appended, t);
      return;
    }
    appended.emplace_back(claimed, drop);
    QueuedSendCount.fetch_add(1);
    EventNotify block;
    block.has_record = true;
    block.record = record;
    block.event_number = record.EventNumber;
    block.record_index = static_cast<int32_t>(index);
    PostNotifyToSendQueue(ID_QUEUE_EVENT_ADDED, block);
    NothingDueWord.store(0);
    g_DropScanTick.store(t.after_queued);
  }
  RemoveAppendedDropFiles(appended, t);
}

// ---- Due scan ------------------------------------------------------------------

void CompactIfMany(const char* path, const char* tmp, const char* name, const char* caption, int dead,
                   const SchedulerTiming& t) {
  if (dead > t.compact_above_dead && !WindowOpen(ShellWindow::kSendQueue))
    CompactQueueFile(nullptr, caption, path, tmp, name);
}

// The last sendable record of each event number in an open queue file, with its index.
struct LastCopy {
  int64_t index;
  FaxEvent record;
};
std::unordered_map<int32_t, LastCopy> LastLiveCopies(const EventRecordFile& file) {
  std::unordered_map<int32_t, LastCopy> last;
  FaxEvent e;
  for (int64_t i = 0; file.Read(i, &e) == 1; ++i)
    if (IsSendableRecord(e)) last[e.EventNumber] = LastCopy{i, e};
  return last;
}

// Marks record i of file dead when its event number has a later copy of the same send in
// later (or, with other, a copy in the other queue). 1 when it was marked.
int RetireIfCopied(EventRecordFile& file, int64_t i, const FaxEvent& e,
                   const std::unordered_map<int32_t, LastCopy>& later,
                   const std::unordered_map<int32_t, LastCopy>* other) {
  bool copied = false;
  auto it = later.find(e.EventNumber);
  if (it != later.end() && it->second.index != i && IsCopyOfSameSend(it->second.record, e)) copied = true;
  if (other) {
    auto o = other->find(e.EventNumber);
    if (o != other->end() && IsCopyOfSameSend(o->second.record, e)) copied = true;
  }
  return copied && file.SetFlags(i, e.EventNumber, kEventDead, 0) ? 1 : 0;
}

// Settles what a crash between an append and the mark that follows it can leave behind: a
// send live in both queues loses its future-send copy, and of two live copies in one queue
// the earlier is retired (the step an interrupted Re-Schedule did not take). Copies are the
// same send under the same event number; a record that only shares the number is left alone.
// With whole false the future queue is read only when the send-now queue holds a live record.
int RetireDuplicates(bool whole) {
  int retired = 0;
  std::unordered_map<int32_t, LastCopy> live_now;
  EventRecordFile now;
  if (now.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kReadWrite)) {
    live_now = LastLiveCopies(now);
    FaxEvent e;
    for (int64_t i = 0; !live_now.empty() && now.Read(i, &e) == 1; ++i)
      if (IsSendableRecord(e)) retired += RetireIfCopied(now, i, e, live_now, nullptr);
  }
  if (!whole && live_now.empty()) return retired;
  EventRecordFile fut;
  if (!fut.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kReadWrite)) return retired;
  std::unordered_map<int32_t, LastCopy> live_fut = LastLiveCopies(fut);
  FaxEvent e;
  for (int64_t i = 0; !live_fut.empty() && fut.Read(i, &e) == 1; ++i)
    if (IsSendableRecord(e)) retired += RetireIfCopied(fut, i, e, live_fut, &live_now);
  return retired;
}

void DueScan(const SchedulerTiming& t) {
  RetireDuplicates(false);
  uint16_t now_time = 0, today = 0;
  NowDosWords(&now_time, &today);
  const uint32_t now_stamp = ScheduleStamp(today, now_time);

  struct stat st;
  bool exists = stat(g_Paths.FutureSendQueue, &st) == 0;
  if (exists) {
    // Size, modification and change times: the access time is left out, since the
    // scan's own read may move it and would defeat the skip.
    bool same = g_due.have && g_due.size == st.st_size && SameTime(g_due.mtime, st.st_mtim) &&
                SameTime(g_due.ctime, st.st_ctim);
    if (DueScanMaySkip(same, NothingDueWord.load() == 1, now_stamp, g_due.earliest)) return;
    if (!same) {
      g_due.have = true;
      g_due.size = st.st_size;
      g_due.mtime = st.st_mtim;
      g_due.ctime = st.st_ctim;
      NothingDueWord.store(0);
    }
  }
  if (!exists || st.st_size <= 0) return;

  EventRecordFile fut;
  if (!fut.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kRead)) {
    SchedulerError(
        StrFormat("Main9, While trying to check the %s, could not open:\r\n%s\r\nIs your harddrive full?",
                  kFutureName, g_Paths.FutureSendQueue));
    g_DropScanTick.store(0);
    return;
  }
  int dead = 0;
  bool any_due = false;
  uint32_t earliest = 0xFFFFFFFFu;
  for (int64_t index = 0;; ++index) {
    FaxEvent e{};
    int rc = fut.Read(index, &e);
    if (rc == 0) break;  // end of file
    if (rc < 0) {
      SchedulerError(StrFormat("Main8, While trying to check the %s, could not read:\r\n%s", kFutureName,
                               g_Paths.FutureSendQueue));
      g_DropScanTick.store(t.after_error);
      return;
    }
    if (e.Flags & kEventDead) {
      ++dead;
      continue;
    }
    if (!IsSendableRecord(e)) continue;  // not a send event: never moved on
    earliest = std::min(earliest, ScheduleStamp(e.ScheduledDate, e.ScheduledTime));
    if (IsDue(e.ScheduledDate, e.ScheduledTime, today, now_time)) {
      any_due = true;
      break;
    }
  }
  fut.Close();
  g_due.earliest = earliest;
  if (!any_due) NothingDueWord.store(1);
  CompactIfMany(g_Paths.FutureSendQueue, g_Paths.FutureSendQueueTmp, kFutureName, kCaption, dead, t);
  if (!any_due) return;

  // The move of every due record to the send-now queue: each is appended there first and
  // only then marked dead here. A crash between the two leaves it live in both queues, which
  // RetireDuplicates settles before anything is sent.
  EventRecordFile now;
  if (EnsureFile(g_Paths.SendNowQueue)) {
    fut.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kReadWrite);
    now.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kReadWrite);
  }
  if (!fut.IsOpen() || !now.IsOpen()) {
    SchedulerError(StrFormat("Main13, Could not open:\r\n%s\r\nand/or\r\n%s\r\n\r\nIs your harddrive full?",
                             g_Paths.FutureSendQueue, g_Paths.SendNowQueue));
    g_DropScanTick.store(t.after_error);
    return;
  }
  std::unordered_map<int32_t, FaxEvent> moved;
  dead = 0;
  for (int64_t index = 0;; ++index) {
    FaxEvent e{};
    int rc = fut.Read(index, &e);
    if (rc == 0) break;
    if (rc < 0) {
      SchedulerError(StrFormat("Main10, Could not read:\r\n%s", g_Paths.FutureSendQueue));
      g_DropScanTick.store(t.after_error);
      break;
    }
    if (e.Flags & kEventDead) {
      ++dead;
      continue;
    }
    if (!IsSendableRecord(e) || !IsDue(e.ScheduledDate, e.ScheduledTime, today, now_time)) continue;
    auto earlier = moved.find(e.EventNumber);
    if (earlier == moved.end() || !IsCopyOfSameSend(earlier->second, e)) {
      int64_t new_index = -1;
      EventFileError error = EventFileError::kNone;
      if (!now.Append(e, &new_index, &error)) {
        SchedulerError(
            StrFormat("Main11, Could not write to the send queue file:\r\n%s\r\nIs your harddrive full?",
                      g_Paths.SendNowQueue));
        g_DropScanTick.store(t.after_error);
        break;
      }
      moved[e.EventNumber] = e;
      g_dispatch_now.store(1);
      EventNotify block;
      block.event_number = e.EventNumber;
      block.record_index = static_cast<int32_t>(new_index);
      PostNotifyToSendQueue(ID_QUEUE_EVENT_DUE, block);
    }
    // (A second live copy of a send already moved is only retired.)
    if (!fut.SetFlags(index, e.EventNumber, kEventDead, 0)) {
      SchedulerError(StrFormat("Main12, Could not write to the %s file:\n%s\n\nIs your harddrive full?",
                               kFutureName, g_Paths.FutureSendQueue));
      break;
    }
    ++dead;
  }
  fut.Close();
  now.Close();
  CompactIfMany(g_Paths.FutureSendQueue, g_Paths.FutureSendQueueTmp, kFutureName, kCaptionSendQueue, dead, t);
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
    if (LogOutBoxEvent(ModemRequest)) SendDone.store(0);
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

void SetQueueSyncHook(QueueSyncFn hook) {
  g_queue_sync.store(hook);
}

void SetHandOverHook(HandOverFn hook) {
  g_hand_over.store(hook);
}

void SetSchedulerTiming(const SchedulerTiming& timing) {
  std::lock_guard<std::mutex> lock(g_timing_mutex);
  g_timing = timing;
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
      if (!queue.SetFlags(index, e.EventNumber, kEventDead, 0)) {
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
  if (CompactSendNowAfterTake(dead, taken, WindowOpen(ShellWindow::kSendQueue), t.compact_above_dead))
    CompactQueueFile(nullptr, kCaption, g_Paths.SendNowQueue, g_Paths.SendNowQueueTmp, kSendNowName);
  if (!taken) return 0;

  bool list_exists = false;
  std::string list = ReadSmallTextFile(g_Paths.StopFaxFile, &list_exists);
  if (list_exists && StopListMatches(list, out->FaxNumber)) {
    uint16_t now_time = 0, today = 0;
    NowDosWords(&now_time, &today);
    out->NumberOfErrors = static_cast<uint16_t>(out->NumberOfErrors + 1);
    out->State = kStateDoNotDial;
    out->EventError = 2060;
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
  g_DropScanTick.store(Timing().after_requeue);
  WakeBlockedWaits();  // a scheduler waiting out counting passes scans at its next pass
  return 1;
}

namespace {

// True when a queue holds the record appended from the claimed file under event_number.
bool QueueHoldsClaimedRecord(const FaxEvent& claimed, int32_t event_number) {
  for (const char* path : {g_Paths.FutureSendQueue, g_Paths.SendNowQueue}) {
    EventRecordFile file;
    if (!file.Open(path, EventRecordFile::Mode::kRead)) continue;
    FaxEvent e;
    for (int64_t i = 0; file.Read(i, &e) == 1; ++i)
      if (IsSameQueuedRecord(e, claimed, event_number)) return true;
  }
  return false;
}

}  // namespace

void RecoverClaimedDropFiles() {
  if (g_Paths.QueueDir[0] == '\0') return;
  for (const std::string& name : ListFiles(g_Paths.QueueDir, kClaimSuffix)) {
    const std::string path = QueuePath(name);
    // <drop name>.<event number>.claim
    std::string stem = name.substr(0, name.size() - strlen(kClaimSuffix));
    size_t dot = stem.rfind('.');
    unsigned long number = dot == std::string::npos ? 0 : strtoul(stem.c_str() + dot + 1, nullptr, 10);
    // The claim is done with only when its own record reached a queue: the same event number
    // alone may be another record's (a counter that started again).
    FaxEvent claimed{};
    bool bad_signature = false;
    bool queued = number != 0 && ReadWholeRecordFile(path, &claimed, &bad_signature) == 1 && !bad_signature &&
                  QueueHoldsClaimedRecord(claimed, static_cast<int32_t>(number));
    if (queued) {
      RemoveDropFile(path.c_str());
    } else {
      GiveBackAsDropFile(path, dot == std::string::npos ? "" : QueuePath(stem.substr(0, dot)));
    }
  }
}

int RetireDuplicateQueueRecords() {
  return RetireDuplicates(true);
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
    QueuedSendCount.fetch_add(1);
    WakeBlockedWaits();  // a scheduler asleep over an empty send-now queue looks at it again
    return 1;
  }
  // Not lost either way: as a new drop file it is queued again at the next start.
  return RequeueSentEvent(job);
}

void SchedulerFlushAtStop() {
  const SchedulerTiming t = Timing();
  // A job the engine is still running may finish within the wait; its record is then
  // logged like any other.
  uint64_t deadline = MonotonicMs() + t.shutdown_engine_wait_ms;
  while ((ModemRequestFlags.load() & kRequestJob) && SendDone.load() == 0 && EngineStarted.load() == 1 &&
         MonotonicMs() < deadline) {
    WaitAndPump(t.step_wait_ms, 1);
  }
  for (int tries = 0; tries < 500 && (SendDone.load() == 1 || ReceivedReady.load() == 1); ++tries) {
    if (SendDone.load() == 1 && LogOutBoxEvent(ModemRequest)) SendDone.store(0);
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
  g_due = DueScanMemory{};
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
      RecoverClaimedDropFiles();
      RetireDuplicateQueueRecords();
      recovered = true;
      // Sends left in the send-now queue go to an idle engine at once.
      if (FileSize(g_Paths.SendNowQueue) > 0) g_dispatch_now.store(1);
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
