// The send scheduler's work on the queue files: the drop scan (drop files become records of
// the future-send queue), the due scan and its move to the send-now queue, the compaction
// of the future queue, and the start-up recovery of what an ended program left in the queue
// folder (claimed drop files, copies of one send in both queues).
#include "shell/scheduler_internal.h"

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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/channel.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler_notifier.h"
#include "shell/scheduler_rules.h"
#include "shell/settings.h"
#include "shell/timetext.h"

namespace tarvix {

using namespace scheduler_internal;

namespace {

constexpr const char* kCaption = kProductName;
constexpr const char* kCaptionSendQueue = kSendQueueTitle;
constexpr const char* kFutureName = kFutureSendQueueName;
// A drop file claimed by the scan carries this suffix (never ".snd").
constexpr const char* kClaimSuffix = ".claim";

// State of the due scan between passes (scheduler thread only).
struct DueScanMemory {
  bool have = false;
  off_t size = 0;
  struct timespec mtime {
  }, ctime{};
  uint32_t earliest = 0xFFFFFFFFu;
};
DueScanMemory g_due;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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

}  // namespace

void scheduler_internal::DropScan(const SchedulerTiming& t) {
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

namespace {

// ---- Due scan ------------------------------------------------------------------

void CompactIfMany(const char* path, const char* tmp, const char* name, const char* caption, int dead,
                   const SchedulerTiming& t) {
  if (dead > t.compact_above_dead && !WindowOpen(ShellWindow::kSendQueue)) {
    CompactQueueFile(nullptr, caption, path, tmp, name);
    RemoveStaleCompactionFile(tmp);
  }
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

}  // namespace

void scheduler_internal::DueScan(const SchedulerTiming& t) {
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

  // The move of every due record to the send-now queue: each is appended there and synced
  // first, and only then marked dead here. A crash between the two leaves it live in both
  // queues, which RetireDuplicates settles before anything is sent.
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
      // The copy reaches the disk before the old one is marked: a power loss between the
      // two leaves the send in both queues, never in neither.
      if (!now.Append(e, &new_index, &error) || !now.Sync()) {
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

// ---- The send the engine has in hand ---------------------------------------------

namespace {

constexpr const char* kTakenName = "sending.q";
constexpr const char* kTakenTmpName = "sending.new";
// The engine's error of a send cut short (Snd_WasAborted), as an abort or the program's
// stop during the call records it.
constexpr uint16_t kSendCutShortError = 2042;

// A send that the start-up brought back after the program ended during it: it carries the
// retry flag with the error of a send cut short (a redial carries its own attempt's error,
// and the engine logs an abort instead of retrying it).
bool BroughtBackOnce(const FaxEvent& job) {
  return (job.Flags & kEventRetry) != 0 && job.EventError == kSendCutShortError;
}

// One send, however far it got: its event number, when it was queued and where it goes.
bool SameJob(const FaxEvent& a, const FaxEvent& b) {
  return HasFaxEventSignature(a) && HasFaxEventSignature(b) && a.EventNumber == b.EventNumber &&
         a.QueuedDate == b.QueuedDate && a.QueuedTime == b.QueuedTime &&
         strncmp(a.FaxNumber, b.FaxNumber, sizeof a.FaxNumber) == 0;
}

bool ReadTakenJob(FaxEvent* out) {
  bool bad_signature = false;
  return ReadWholeRecordFile(QueuePath(kTakenName), out, &bad_signature) == 1 && !bad_signature;
}

// A record of the file matches: same send, or for the queues a copy of the taken record.
bool FileHolds(const char* path, const FaxEvent& job, bool copy_of_record) {
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kRead)) return false;
  FaxEvent e;
  for (int64_t i = 0; file.Read(i, &e) == 1; ++i) {
    if (e.Flags & kEventDead) continue;
    if (copy_of_record ? IsCopyOfSameSend(e, job) : SameJob(e, job)) return true;
  }
  return false;
}

bool DropFileHolds(const FaxEvent& job) {
  for (const char* suffix : {".snd", kClaimSuffix}) {
    for (const std::string& name : ListFiles(g_Paths.QueueDir, suffix)) {
      FaxEvent e{};
      bool bad_signature = false;
      if (ReadWholeRecordFile(QueuePath(name), &e, &bad_signature) == 1 && !bad_signature && SameJob(e, job))
        return true;
    }
  }
  return false;
}

void SyncFolder(const char* dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool KeepTakenJob(const FaxEvent& job) {
  if (g_Paths.QueueDir[0] == '\0') return true;
  const std::string tmp = QueuePath(kTakenTmpName);
  ::unlink(tmp.c_str());
  EventRecordFile file;
  bool ok = file.Open(tmp.c_str(), EventRecordFile::Mode::kCreate) && file.Append(job) && file.Sync();
  file.Close();
  if (ok) ok = ::rename(tmp.c_str(), QueuePath(kTakenName).c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolder(g_Paths.QueueDir);
  return true;
}

void ForgetTakenJob(const FaxEvent& job) {
  if (g_Paths.QueueDir[0] == '\0') return;
  FaxEvent taken{};
  if (ReadTakenJob(&taken) && SameJob(taken, job)) ::unlink(QueuePath(kTakenName).c_str());
}

TakenJobRecovery RecoverTakenJob() {
  if (g_Paths.QueueDir[0] == '\0') return TakenJobRecovery::kNone;
  const std::string path = QueuePath(kTakenName);
  ::unlink(QueuePath(kTakenTmpName).c_str());  // a hand-over cut short: its record is still queued
  FaxEvent job{};
  if (!ReadTakenJob(&job)) {
    ::unlink(path.c_str());
    return TakenJobRecovery::kNone;
  }
  // Done with when its result is logged, or it is (still or again) in a queue or the queue
  // folder: the program ended before it could remove the file.
  const bool settled = FileHolds(g_Paths.SendNowQueue, job, true) || FileHolds(g_Paths.FutureSendQueue, job, true) ||
                       DropFileHolds(job) || FileHolds(g_Paths.OutBoxLog, job, false);
  if (settled) {
    ::unlink(path.c_str());
    return TakenJobRecovery::kNone;
  }
  if (BroughtBackOnce(job)) {
    // Brought back once already and cut short again: it is not sent a third time but
    // logged as a send cut short, through the OutBox log writer like any finished send. The
    // hand-over file goes only once the record is in the log, so an end of the program
    // before that finds it here again, and one after it finds the record logged.
    if ((ModemRequestFlags.load() & kRequestJob) != 0 || SendDone.load() != 0) return TakenJobRecovery::kNone;
    FaxEvent ended = job;
    ended.Flags &= ~(kEventDead | kEventRetry);
    ended.State = kStateAborted;
    ended.EventError = kSendCutShortError;
    ended.NumberOfErrors = static_cast<uint16_t>(ended.NumberOfErrors + 1);
    ended.PagesTransferred = 0;  // no page of the call that was cut short is known to have arrived
    ended.ModemNumber = 1;
    NowDosWords(&ended.ConcludedTime, &ended.ConcludedDate);
    ModemRequest = ended;
    SendDone.store(1);
    return TakenJobRecovery::kLogged;
  }
  // Its result never reached the log: it is sent again rather than lost, once, marked as a
  // send cut short that will be retried.
  job.Flags = (job.Flags & ~kEventDead) | kEventRetry;
  job.EventError = kSendCutShortError;
  EventRecordFile now;
  const bool queued = now.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kCreate) && now.Append(job) && now.Sync();
  now.Close();
  if (!queued) {
    SchedulerError(StrFormat("Main11, Could not write to the send queue file:\r\n%s\r\nIs your harddrive full?",
                             g_Paths.SendNowQueue));
    return TakenJobRecovery::kNone;  // the file stays for the next start
  }
  ::unlink(path.c_str());
  QueuedSendCount.fetch_add(1);
  return TakenJobRecovery::kQueued;
}

void RecoverQueuesAtStart() {
  RecoverClaimedDropFiles();
  RetireDuplicateQueueRecords();
  RecoverTakenJob();
  RemoveCompactionLeftovers();
  if (g_Paths.QueueDir[0] != '\0') RemoveStaleDropTempFiles(g_Paths.QueueDir);
}

void scheduler_internal::RemoveCompactionLeftovers() {
  RemoveStaleCompactionFile(g_Paths.FutureSendQueueTmp);
  RemoveStaleCompactionFile(g_Paths.SendNowQueueTmp);
}

void scheduler_internal::ResetDueScanMemory() {
  g_due = DueScanMemory{};
}

void SetQueueSyncHook(QueueSyncFn hook) {
  g_queue_sync.store(hook);
}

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

}  // namespace tarvix
