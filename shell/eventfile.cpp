#include "shell/eventfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

ssize_t RealWrite(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
ssize_t RealPwrite(int fd, const void* buf, size_t n, off_t offset) {
  return ::pwrite(fd, buf, n, offset);
}
int RealFsync(int fd) {
  return ::fsync(fd);
}
int RealRename(const char* from, const char* to) {
  return ::rename(from, to);
}
int RealFtruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
int RealRenameNoReplace(const char* from, const char* to) {
  int e = RenameNoReplace(from, to);
  if (e == 0) return 0;
  errno = e;
  return -1;
}
int RealUnlink(const char* path) {
  return ::unlink(path);
}

const EventFileOps kRealOps = {RealWrite,     RealPwrite,          RealFsync, RealRename,
                               RealFtruncate, RealRenameNoReplace, RealUnlink};
std::atomic<const EventFileOps*> g_ops{&kRealOps};

// The operations in force, a null member standing for the real one.
EventFileOps Ops() {
  EventFileOps ops = *g_ops.load();
  if (!ops.write) ops.write = RealWrite;
  if (!ops.pwrite) ops.pwrite = RealPwrite;
  if (!ops.fsync) ops.fsync = RealFsync;
  if (!ops.rename) ops.rename = RealRename;
  if (!ops.ftruncate) ops.ftruncate = RealFtruncate;
  if (!ops.rename_noreplace) ops.rename_noreplace = RealRenameNoReplace;
  if (!ops.unlink) ops.unlink = RealUnlink;
  return ops;
}

std::atomic<int32_t> g_compaction_running{0};

constexpr off_t kRec = static_cast<off_t>(kFaxEventSize);

// Reads up to n bytes at offset; the count read (short only at the end of the file), -1 on error.
ssize_t ReadFull(int fd, uint8_t* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Writes all n bytes at offset through the seam; false on an error or a short write.
bool WriteFullAt(int fd, const uint8_t* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = Ops().pwrite(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = Ops().write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

void ShowError(PromptOwner owner, const char* caption, const std::string& text) {
  Prompt(owner, caption ? caption : "", text, PromptButtons::kOk, PromptIcon::kError);
}

const char* Str(const char* s) {
  return s ? s : "";
}

void SyncFolderOf(const char* path) {
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  OwnedFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) Ops().fsync(fd.get());
}

void SetError(EventFileError* error, EventFileError e) {
  if (error) *error = e;
}

// Writes the flags word of the record at byte at, and nothing else of it.
bool WriteFlagsWord(int fd, off_t at, uint32_t flags) {
  uint8_t word[4];
  PutLe32(word, flags);
  return WriteFullAt(fd, word, sizeof word, at + static_cast<off_t>(faxevent_offset::kFlags));
}

}  // namespace

const EventFileOps* SetEventFileOps(const EventFileOps* ops) {
  return g_ops.exchange(ops ? ops : &kRealOps);
}

int CountLiveEvents(const char* path) {
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kRead)) return 0;
  int live = 0;
  FaxEvent ev;
  for (int64_t i = 0; file.Read(i, &ev) == 1; ++i) {
    if (!IsDeadEvent(ev)) ++live;
  }
  return live;
}

int CompactQueueFile(PromptOwner owner, const char* caption, const char* path, const char* tmp_path,
                     const char* display_name) {
  int32_t expected = 0;
  if (!g_compaction_running.compare_exchange_strong(expected, 1)) return 1;
  struct Running {
    ~Running() { g_compaction_running.store(0); }
  } running;

  OwnedFd tmp(open(Str(tmp_path), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!tmp) {
    ShowError(owner, caption, StrFormat("SQ11, Could not open:\n%s\nIs your harddrive full?", Str(tmp_path)));
    return 0;
  }
  OwnedFd in(open(Str(path), O_RDONLY | O_CLOEXEC));
  auto give_up = [&](const std::string& text) {
    in.reset();
    tmp.reset();
    unlink(tmp_path);  // the file itself was not touched
    ShowError(owner, caption, text);
    return 0;
  };
  if (!in) return give_up(StrFormat("SQ14, Could not open:\n%s\nIs your harddrive full?", Str(path)));
  const std::string write_error =
      StrFormat("SQ13, Could not write to the temporary %s file:\n%s\nIs your harddrive full?",
                Str(display_name), Str(tmp_path));
  uint8_t buf[kFaxEventSize];
  for (off_t at = 0;; at += kRec) {
    ssize_t r = ReadFull(in.get(), buf, kFaxEventSize, at);
    if (r < 0) return give_up(StrFormat("SQ12, Could not read:\n%s", Str(path)));
    if (r < static_cast<ssize_t>(kFaxEventSize)) break;  // end of file or a partial last record
    FaxEvent ev;
    DecodeFaxEvent(buf, sizeof buf, &ev);
    if (IsDeadEvent(ev)) continue;
    if (!WriteFull(tmp.get(), buf, kFaxEventSize)) return give_up(write_error);
  }
  if (Ops().fsync(tmp.get()) != 0) return give_up(write_error);
  in.reset();
  tmp.reset();
  if (Ops().rename(tmp_path, path) != 0) {
    unlink(tmp_path);
    ShowError(owner, caption, write_error);
    return 0;
  }
  SyncFolderOf(path);
  return 1;
}

int RemoveStaleCompactionFile(const char* tmp_path) {
  if (tmp_path == nullptr || tmp_path[0] == '\0') return 0;
  // A compaction in progress owns the file: it is left alone then.
  int32_t expected = 0;
  if (!g_compaction_running.compare_exchange_strong(expected, 1)) return 0;
  struct stat st;
  const bool there = lstat(tmp_path, &st) == 0;
  const int removed = there && Ops().unlink(tmp_path) == 0 ? 1 : 0;
  g_compaction_running.store(0);
  return removed;
}

namespace {

// One record of a queue file opened for a change or a look: the descriptor stays open for the
// caller to write through and close.
struct OpenedQueueRecord {
  OwnedFd fd;
  off_t at = 0;
  uint8_t buf[kFaxEventSize];
  FaxEvent ev;
};

// Opens the queue file and reads the record at index, which must be a whole, signed record of
// event_number. An open or read failure is shown under the caller's codes ("SQ22, While getting
// event information, ..."); a missing, short or different record fails silently.
bool OpenQueueRecord(PromptOwner owner, const char* caption, int32_t event_number, uint32_t index,
                     const char* path, const char* display_name, int open_flags, const char* open_code,
                     const char* read_code, const char* doing, OpenedQueueRecord* rec) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  rec->at = static_cast<off_t>(index) * kRec;
  if (st.st_size < rec->at) return false;
  rec->fd.reset(open(path, open_flags | O_CLOEXEC));
  if (!rec->fd) {
    ShowError(owner, caption,
              StrFormat("%s, While %s, could not open the %s file:\n%s\nIs your harddrive full?", open_code,
                        doing, Str(display_name), path));
    return false;
  }
  ssize_t r = ReadFull(rec->fd.get(), rec->buf, kFaxEventSize, rec->at);
  if (r < 0) {
    rec->fd.reset();
    ShowError(owner, caption,
              StrFormat("%s, While %s, could not read the %s file:\n%s", read_code, doing, Str(display_name),
                        path));
    return false;
  }
  if (r != static_cast<ssize_t>(kFaxEventSize) || !DecodeFaxEvent(rec->buf, sizeof rec->buf, &rec->ev) ||
      !HasFaxEventSignature(rec->ev) || rec->ev.EventNumber != event_number) {
    rec->fd.reset();
    return false;
  }
  return true;
}

}  // namespace

int GetQueueEventInfo(PromptOwner owner, const char* caption, int32_t event_number, uint32_t index,
                      const char* path, FaxEvent* out, const char* display_name, int rewrite,
                      int read_value) {
  OpenedQueueRecord rec;
  if (!OpenQueueRecord(owner, caption, event_number, index, path, display_name,
                       rewrite == 1 ? O_RDWR : O_RDONLY, "SQ22", "SQ21", "getting event information", &rec)) {
    return 0;
  }
  FaxEvent& ev = rec.ev;
  if (rewrite == 1) {
    // Only the flags word is written back; the rest of the record stays as it is.
    ev.Flags = (read_value & 1) ? (ev.Flags | kEventRead) : (ev.Flags & ~kEventRead);
    if (!WriteFlagsWord(rec.fd.get(), rec.at, ev.Flags)) {
      // The record was read; only its read mark could not be kept.
      DecodeFaxEvent(rec.buf, sizeof rec.buf, &ev);
    }
  }
  if (out) *out = ev;
  return 1;
}

int ChangeQueueEventSubject(PromptOwner owner, const char* caption, int32_t event_number, uint32_t index,
                            const char* path, const char* new_subject, const char* display_name) {
  OpenedQueueRecord rec;
  if (!OpenQueueRecord(owner, caption, event_number, index, path, display_name, O_RDWR, "SQ17", "SQ15",
                       "changing the subject on an event", &rec)) {
    return 0;
  }
  char subject[sizeof rec.ev.Subject] = {};
  SafeStrCpy(subject, new_subject, sizeof subject);
  // Only the Subject field is written: no other byte of the record changes.
  if (!WriteFullAt(rec.fd.get(), reinterpret_cast<const uint8_t*>(subject), sizeof subject,
                   rec.at + static_cast<off_t>(faxevent_offset::kSubject))) {
    ShowError(
        owner, caption,
        StrFormat(
            "SQ16, While changing the subject on an event, could not write to the %s file:\n%s\nIs your "
            "harddrive full?",
            Str(display_name), path));
    return 0;
  }
  return 1;
}

// ---- One record file held open -----------------------------------------------------

bool EventRecordFile::Open(const char* path, Mode mode) {
  fd_.reset();
  if (!path) return false;
  int flags = O_CLOEXEC | (mode == Mode::kRead ? O_RDONLY : O_RDWR) | (mode == Mode::kCreate ? O_CREAT : 0);
  fd_.reset(open(path, flags, 0600));
  return fd_.valid();
}

void EventRecordFile::Close() {
  fd_.reset();
}

bool EventRecordFile::Sync() {
  return fd_.valid() && Ops().fsync(fd_.get()) == 0;
}

int64_t EventRecordFile::Count() const {
  struct stat st;
  if (!fd_ || fstat(fd_.get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size / kRec);
}

int EventRecordFile::Read(int64_t index, FaxEvent* out) const {
  if (!fd_ || index < 0) return -1;
  uint8_t buf[kFaxEventSize];
  ssize_t r = ReadFull(fd_.get(), buf, kFaxEventSize, static_cast<off_t>(index) * kRec);
  if (r < 0) return -1;
  if (r != static_cast<ssize_t>(kFaxEventSize)) return 0;
  *out = FaxEvent{};
  DecodeFaxEvent(buf, sizeof buf, out);
  return 1;
}

bool EventRecordFile::Write(int64_t index, const FaxEvent& ev) {
  if (!fd_ || index < 0) return false;
  uint8_t buf[kFaxEventSize];
  EncodeFaxEvent(ev, buf);
  return WriteFullAt(fd_.get(), buf, kFaxEventSize, static_cast<off_t>(index) * kRec);
}

bool EventRecordFile::Append(const FaxEvent& ev, int64_t* index, EventFileError* error) {
  SetError(error, EventFileError::kNone);
  int64_t count = Count();
  if (count < 0) {
    SetError(error, EventFileError::kOpen);
    return false;
  }
  // A partial tail left by an earlier failure is not a record: the new one goes over it.
  const off_t at = static_cast<off_t>(count) * kRec;
  uint8_t buf[kFaxEventSize];
  EncodeFaxEvent(ev, buf);
  if (!WriteFullAt(fd_.get(), buf, kFaxEventSize, at)) {
    SetError(error, Ops().ftruncate(fd_.get(), at) == 0 ? EventFileError::kWrite : EventFileError::kTruncate);
    return false;
  }
  if (index) *index = count;
  return true;
}

bool EventRecordFile::SetFlags(int64_t index, int32_t event_number, uint32_t set, uint32_t clear,
                               EventFileError* error) {
  SetError(error, EventFileError::kNone);
  FaxEvent ev;
  int r = Read(index, &ev);
  if (r != 1) {
    SetError(error, r < 0 ? EventFileError::kRead : EventFileError::kShort);
    return false;
  }
  if (!HasFaxEventSignature(ev) || ev.EventNumber != event_number) {
    SetError(error, EventFileError::kMismatch);
    return false;
  }
  if (!WriteFlagsWord(fd_.get(), static_cast<off_t>(index) * kRec, (ev.Flags | set) & ~clear)) {
    SetError(error, EventFileError::kWrite);
    return false;
  }
  return true;
}

// ---- One-shot record operations ---------------------------------------------------------

int AppendEventRecord(const char* path, const FaxEvent& ev, uint32_t* index, EventFileError* error) {
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kCreate)) {
    SetError(error, EventFileError::kOpen);
    return 0;
  }
  int64_t at = 0;
  if (!file.Append(ev, &at, error)) return 0;
  if (index) *index = static_cast<uint32_t>(at);
  return 1;
}

int ReadEventRecordAt(const char* path, uint32_t index, FaxEvent* ev, EventFileError* error) {
  SetError(error, EventFileError::kNone);
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kRead)) {
    SetError(error, EventFileError::kOpen);
    return 0;
  }
  int r = file.Read(index, ev);
  if (r != 1) SetError(error, r < 0 ? EventFileError::kRead : EventFileError::kShort);
  return r == 1 ? 1 : 0;
}

int WriteEventRecordAt(const char* path, uint32_t index, const FaxEvent& ev, EventFileError* error) {
  SetError(error, EventFileError::kNone);
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kReadWrite)) {
    SetError(error, EventFileError::kOpen);
    return 0;
  }
  if (file.Count() <= static_cast<int64_t>(index)) {
    SetError(error, EventFileError::kShort);
    return 0;
  }
  if (!file.Write(index, ev)) {
    SetError(error, EventFileError::kWrite);
    return 0;
  }
  return 1;
}

int SetEventFlagsAt(const char* path, uint32_t index, int32_t event_number, uint32_t set, uint32_t clear,
                    EventFileError* error) {
  SetError(error, EventFileError::kNone);
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kReadWrite)) {
    SetError(error, EventFileError::kOpen);
    return 0;
  }
  return file.SetFlags(index, event_number, set, clear, error) ? 1 : 0;
}

int RenameDropFile(const char* from, const char* to) {
  return Ops().rename_noreplace(from, to);
}

int RemoveDropFile(const char* path) {
  return Ops().unlink(path);
}

namespace {

// The temporary names of the drop files this process is writing now. A name is entered
// before its file is made and leaves only once the file is gone (renamed or deleted), so a
// file that carries this process's id and is not entered here is another process's, left
// behind by one that had the same id before.
std::mutex g_drops_in_progress_mutex;
std::unordered_set<std::string> g_drops_in_progress;

class DropInProgress {
 public:
  explicit DropInProgress(std::string name) : name_(std::move(name)) {
    std::lock_guard<std::mutex> lock(g_drops_in_progress_mutex);
    g_drops_in_progress.insert(name_);
  }
  ~DropInProgress() {
    std::lock_guard<std::mutex> lock(g_drops_in_progress_mutex);
    g_drops_in_progress.erase(name_);
  }
  DropInProgress(const DropInProgress&) = delete;
  DropInProgress& operator=(const DropInProgress&) = delete;

 private:
  std::string name_;
};

// Digits of a name from at; false when there are none. at moves past them.
bool TakeDigits(const std::string& name, size_t* at, bool hex, unsigned long long* value) {
  size_t i = *at;
  unsigned long long v = 0;
  while (i < name.size() && (hex ? std::isxdigit(static_cast<unsigned char>(name[i])) != 0
                                 : std::isdigit(static_cast<unsigned char>(name[i])) != 0)) {
    if (i - *at >= 20) return false;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++i;
  }
  if (i == *at) return false;
  *at = i;
  *value = v;
  return true;
}

// The writer's process id of a drop file's temporary name ("drop-<pid>-<thread>-<n>.tmp",
// as WriteDropFile makes it); 0 for any other name.
pid_t DropTempWriter(const std::string& name) {
  static constexpr const char kPrefix[] = "drop-";
  static constexpr const char kSuffix[] = ".tmp";
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return 0;
  size_t at = sizeof kPrefix - 1;
  unsigned long long pid = 0, thread = 0, count = 0;
  if (!TakeDigits(name, &at, false, &pid) || at >= name.size() || name[at++] != '-') return 0;
  if (!TakeDigits(name, &at, true, &thread) || at >= name.size() || name[at++] != '-') return 0;
  if (!TakeDigits(name, &at, false, &count) || name.compare(at, std::string::npos, kSuffix) != 0) return 0;
  if (pid == 0 || pid > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())) return 0;
  return static_cast<pid_t>(pid);
}

// True while the process may still be writing: it exists (also as another user's, or as
// a zombie not yet reaped).
bool ProcessMayBeAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

int RemoveStaleDropTempFiles(const char* queue_dir) {
  const char* dir = queue_dir && *queue_dir ? queue_dir : g_Paths.QueueDir;
  std::vector<std::string> names;
  if (DIR* d = opendir(dir)) {
    while (struct dirent* ent = readdir(d))
      if (DropTempWriter(ent->d_name) != 0) names.emplace_back(ent->d_name);
    closedir(d);
  }
  const pid_t self = getpid();
  int removed = 0;
  for (const std::string& name : names) {
    const pid_t writer = DropTempWriter(name);
    const std::string path = std::string(dir) + "/" + name;
    if (writer == self) {
      // Held while deciding and deleting: a write of this process enters its name before
      // the file exists, so one not entered is no write of ours.
      std::lock_guard<std::mutex> lock(g_drops_in_progress_mutex);
      if (g_drops_in_progress.count(name) == 0 && Ops().unlink(path.c_str()) == 0) ++removed;
      continue;
    }
    // Another process's: left alone while that process lives.
    if (!ProcessMayBeAlive(writer) && Ops().unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

int WriteDropFile(const char* queue_dir, const FaxEvent& ev, uint32_t* number) {
  static std::atomic<uint32_t> sequence{0};
  const char* dir = queue_dir && *queue_dir ? queue_dir : g_Paths.QueueDir;
  // A private temporary name: process, thread and a running count; never ".snd".
  const std::string tmp_name =
      StrFormat("drop-%d-%zx-%u.tmp", static_cast<int>(getpid()),
                std::hash<std::thread::id>()(std::this_thread::get_id()), sequence.fetch_add(1));
  const std::string tmp = std::string(dir) + "/" + tmp_name;
  const DropInProgress in_progress(tmp_name);
  OwnedFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return 0;
  uint8_t buf[kFaxEventSize];
  EncodeFaxEvent(ev, buf);
  bool ok = WriteFull(fd.get(), buf, kFaxEventSize) && Ops().fsync(fd.get()) == 0;
  fd.reset();
  if (!ok) {
    unlink(tmp.c_str());
    return 0;
  }
  for (int tries = 0; tries < 1000; ++tries) {
    uint32_t n = NextSndFileNumber();
    std::string final_name = StrFormat("%s/%08" PRIu32 ".snd", dir, n);
    if (RenameDropFile(tmp.c_str(), final_name.c_str()) == 0) {
      if (number) *number = n;
      return 1;
    }
    if (errno != EEXIST) break;
  }
  unlink(tmp.c_str());
  return 0;
}

int ReadDropFile(const char* path, FaxEvent* ev) {
  return ReadEventRecordAt(path, 0, ev);
}

}  // namespace tarvix
