// Loading a list window's rows from its files, sorting them, and the live updates the
// workers send while the window is open.
#include "desk/event_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/owned_fd.h"
#include "shell/captions.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/send_queue_ops.h"
#include "shell/settings.h"

namespace tarvix {

// ---- Loading ------------------------------------------------------------------------

namespace {

constexpr size_t kRecordsPerBlock = 10;
// The one read of a log that opens without trouble: 64 records (117 KB) a read, a buffer
// the heap keeps rather than maps anew for every open.
constexpr size_t kQuickRecordsPerBlock = 64;

enum class ScanEnd { kEnd, kReadError, kDeleted, kOpenFailed, kCorrupt };

// Reads a record file in blocks of block_records whole records; visit(index, bytes) for
// each record with the signature. A record without it asks the corrupt question: Yes
// deletes the file and ends the scan, No skips the rest of the block. Without a question
// (corrupt_text null) such a record ends the scan at once (kCorrupt).
template <class Visit>
ScanEnd ScanRecordFile(const char* path, size_t block_records, PromptOwner owner, const char* caption,
                       const std::string* corrupt_text, Visit visit) {
  OwnedFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ScanEnd::kOpenFailed;
  const size_t block_size = block_records * kFaxEventSize;
  const std::unique_ptr<uint8_t[]> block(new uint8_t[block_size]);  // left as it is: every byte is read into
  int64_t index = 0;
  for (;;) {
    size_t got = 0;
    while (got < block_size) {
      const ssize_t n = ::read(fd.get(), block.get() + got, block_size - got);
      if (n < 0) return ScanEnd::kReadError;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    const size_t whole = got / kFaxEventSize;
    if (whole == 0) return ScanEnd::kEnd;
    for (size_t i = 0; i < whole; ++i) {
      const uint8_t* bytes = block.get() + i * kFaxEventSize;
      const uint32_t signature = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
      if (signature != kFaxEventSignature) {
        if (corrupt_text == nullptr) return ScanEnd::kCorrupt;
        if (Prompt(owner, caption, *corrupt_text, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes) {
          fd.reset();
          ::unlink(path);
          return ScanEnd::kDeleted;
        }
        break;  // the rest of this block is skipped
      }
      visit(index + static_cast<int64_t>(i), bytes);
    }
    index += static_cast<int64_t>(whole);
    if (whole < block_records) return ScanEnd::kEnd;
  }
}

// The rows of a long log lie in one large block, written once from start to end, and a
// fresh page costs far more than the row written into it on some machines (a virtual one
// that hands the guest its memory page by page). Two helper threads map the block's pages
// in large steps while the rows are read: one the upper half from the top down, one the
// lower half from its top down towards the rows being written, where it stops. Mapping
// ahead only ever adds zero pages where none were (a mere advice; an older kernel ignores
// it), so it never touches what a row holds.
class RowBlockMapper {
 public:
  RowBlockMapper(const void* data, size_t bytes) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (at + page - 1) & ~(page - 1);
    const uintptr_t end = (at + bytes) & ~(page - 1);
    if (end < begin + 4 * kStep) return;  // a short log: its rows map their pages themselves
    at_ = at;
    reached_.store(at, std::memory_order_relaxed);
    const uintptr_t middle = begin + (end - begin) / 2 / page * page;
    try {
      upper_ = std::thread([this, middle, end] { MapDown(middle, end); });
      lower_ = std::thread([this, begin, middle] { MapDown(begin, middle); });
    } catch (const std::system_error&) {
      // No thread to spare: the rows map their pages themselves.
    }
  }
  ~RowBlockMapper() {
    stop_.store(true, std::memory_order_relaxed);
    if (upper_.joinable()) upper_.join();
    if (lower_.joinable()) lower_.join();
  }
  RowBlockMapper(const RowBlockMapper&) = delete;
  RowBlockMapper& operator=(const RowBlockMapper&) = delete;

  // The rows written so far reach `bytes` into the block.
  void Reached(size_t bytes) { reached_.store(at_ + bytes, std::memory_order_relaxed); }

 private:
  static constexpr uintptr_t kStep = 1 << 20;

  void MapDown(uintptr_t bottom, uintptr_t top) {
    while (top > bottom && !stop_.load(std::memory_order_relaxed)) {
      const uintptr_t from = top - std::min(kStep, top - bottom);
      if (from < reached_.load(std::memory_order_relaxed) + kStep) return;  // the rows are near
      if (::madvise(reinterpret_cast<void*>(from), top - from, MADV_POPULATE_WRITE) != 0) return;
      top = from;
    }
  }

  uintptr_t at_ = 0;
  std::atomic<uintptr_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::thread upper_, lower_;
};

bool DeadBytes(const uint8_t* bytes) {
  return (bytes[4] & kEventDead) != 0;
}

// The count the title shows while a list is read: at each hundredth row, but at most every
// 40 ms. Each change of a shown window's title goes to the display and its window manager,
// which on a long log would take longer than the reading itself.
class LoadingTitle {
 public:
  bool Due(int listed) {
    if (listed % 100 != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(40)) return false;
    shown_ = true;
    last_ = now;
    return true;
  }

 private:
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

off_t FileSize(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? st.st_size : -1;
}

}  // namespace

int EventLogCore::Load() {
  return family_.kind == LogKind::kSendQueue ? LoadQueues() : LoadLog();
}

int EventLogCore::LoadLog() {
  rows_.clear();
  view_->RowsReset();
  BeginLogUpdate();
  view_->SetTitle(StrFormat("%s is Reading %s Log Files...", family_.title, family_.name));
  const std::string path = LogPath();
  const std::string corrupt = StrFormat(
      "While getting the %s, the log file was found to be corrupt:\n%s\nDo you want to delete it and create a new "
      "one?",
      family_.display_name, path.c_str());
  const std::string read_error =
      StrFormat("%s2, While getting the %s, could not read:\n%s", family_.prefix, family_.display_name, path.c_str());
  const TextFormats formats = CurrentTextFormats();
  int listed = 0;
  int64_t dead = 0;
  LoadingTitle title;
  RowBlockMapper* mapper = nullptr;
  auto restart = [&] {
    rows_.clear();
    results_pending_ = false;
    record_counter_ = 0;
    if (family_.kind == LogKind::kInBox) InBoxEventCount = 0;
    listed = 0;
    dead = 0;
  };
  // Each live record becomes a row; the record counter counts every record, dead or live.
  auto list = [&](int64_t index, const uint8_t* bytes) {
    record_counter_ = static_cast<int32_t>(index + 1);
    if (DeadBytes(bytes)) {
      ++dead;
      return;
    }
    const LogRecordFields fields = StoredLogFields(bytes);
    if (family_.kind == LogKind::kOutBox && fields.event_error == 1) results_pending_ = true;
    if (family_.kind == LogKind::kInBox) InBoxEventCount.fetch_add(1);
    rows_.push_back(MakeLogRow(family_.kind, fields, static_cast<int32_t>(index), 0, formats));
    if (title.Due(++listed)) UpdateTitle();
    if (mapper != nullptr && listed % 1024 == 0) mapper->Reached(rows_.size() * sizeof(LogRow));
  };
  restart();

  // A sound log is read once: the listing counts the dead records as it goes. When that
  // read meets anything else (a record without the signature, a read error, more than 100
  // dead records to compact away) the rows are dropped and the log is read pass by pass:
  // the dead count with its questions and the compaction, then the listing.
  off_t size = FileSize(path.c_str());
  if (size > 0) {
    rows_.reserve(static_cast<size_t>(size) / kFaxEventSize);
    ScanEnd end;
    {
      RowBlockMapper ahead(rows_.data(), rows_.capacity() * sizeof(LogRow));
      mapper = &ahead;
      end = ScanRecordFile(path.c_str(), kQuickRecordsPerBlock, view_->Owner(), family_.title, nullptr, list);
      mapper = nullptr;
    }
    if (end == ScanEnd::kEnd && dead <= 100) size = 0;  // listed
    else restart();
  }

  // Pass 1: the dead records.
  if (size > 0) {
    int64_t counted = 0;
    const ScanEnd end = ScanRecordFile(path.c_str(), kRecordsPerBlock, view_->Owner(), family_.title, &corrupt,
                                       [&](int64_t, const uint8_t* bytes) {
                                         if (DeadBytes(bytes)) ++dead;
                                         if (++counted % 100 == 0)
                                           view_->SetTitle(StrFormat("%s - Checking %s Entries<%lu>", family_.title,
                                                                     family_.name,
                                                                     static_cast<unsigned long>(counted)));
                                       });
    if (end == ScanEnd::kReadError)
      Prompt(view_->Owner(), family_.title, read_error, PromptButtons::kOk, PromptIcon::kError);
    if (end != ScanEnd::kDeleted && dead > 100) {
      const char* tmp = family_.kind == LogKind::kInBox ? g_Paths.InBoxLogTmp : g_Paths.OutBoxLogTmp;
      CompactQueueFile(view_->Owner(), family_.title, path.c_str(), tmp, family_.display_name);
    }
    size = FileSize(path.c_str());
  }

  // Pass 2: the listing.
  if (size > 0) {
    restart();
    rows_.reserve(static_cast<size_t>(size) / kFaxEventSize);
    const ScanEnd end = ScanRecordFile(path.c_str(), kRecordsPerBlock, view_->Owner(), family_.title, &corrupt, list);
    if (end == ScanEnd::kOpenFailed) {
      Prompt(view_->Owner(), family_.title,
             StrFormat("%s4, While getting the %s, could not open:\n%s\nIs your harddrive full?", family_.prefix,
                       family_.display_name, path.c_str()),
             PromptButtons::kOk, PromptIcon::kError);
      EndLogUpdate();
      view_->RowsReset();
      return 0;
    }
    if (end == ScanEnd::kReadError)
      Prompt(view_->Owner(), family_.title, read_error, PromptButtons::kOk, PromptIcon::kError);
  }
  EndLogUpdate();
  view_->RowsReset();
  SortList();
  return 1;
}

int EventLogCore::ReadRecordFile(const char* path, const char* display_name, int queue, bool* failed) {
  if (FileSize(path) <= 0) return 0;
  const TextFormats formats = CurrentTextFormats();
  const std::string corrupt = StrFormat(
      "While getting the %s, the Queue was found to be corrupt:\n%s\nDo you want to delete it and create a new one?",
      display_name, path);
  int listed = 0;
  LoadingTitle title;
  const ScanEnd end = ScanRecordFile(path, 1, view_->Owner(), family_.title, &corrupt,
                                     [&](int64_t index, const uint8_t* bytes) {
                                       if (DeadBytes(bytes)) return;
                                       rows_.push_back(MakeLogRow(family_.kind, StoredLogFields(bytes),
                                                                  static_cast<int32_t>(index), queue, formats));
                                       QueuedSendCount.fetch_add(1);
                                       if (title.Due(++listed)) UpdateTitle();
                                     });
  if (end == ScanEnd::kOpenFailed) {
    Prompt(view_->Owner(), family_.title,
           StrFormat("SQ%d, While getting the %s, could not open:\n%s\nIs your harddrive full?", queue == 0 ? 4 : 7,
                     display_name, path),
           PromptButtons::kOk, PromptIcon::kError);
    *failed = true;
  } else if (end == ScanEnd::kReadError) {
    Prompt(view_->Owner(), family_.title,
           StrFormat("SQ%d, While getting the %s, could not read:\n%s", queue == 0 ? 2 : 5, display_name, path),
           PromptButtons::kOk, PromptIcon::kError);
  }
  return listed;
}

int EventLogCore::LoadQueues() {
  rows_.clear();
  view_->RowsReset();
  BeginLogUpdate();
  QueuedSendCount = 0;
  bool failed = false;
  ReadRecordFile(g_Paths.FutureSendQueue, kFutureSendQueueName, 0, &failed);
  if (!failed) ReadRecordFile(g_Paths.SendNowQueue, kSendNowQueueName, 1, &failed);
  EndLogUpdate();
  view_->RowsReset();
  if (failed) return 0;
  SortList();
  return 1;
}

void EventLogCore::SortList() {
  view_->HeadersChanged();
  if (layout_.sort_order != 3) {
    view_->EnableCommands(false);
    BeginLogUpdate();
    SortLogRows(family_, &rows_, layout_.sort_by, layout_.sort_order);
    EndLogUpdate();
    view_->RowsReset();
  }
  UpdateTitle();
  view_->EnableCommands(true);
  view_->FocusList();
}

// ---- Live updates ---------------------------------------------------------------------

void EventLogCore::LiveAdded(const EventNotify& block) {
  if (Words().loading.load() == 0 && block.has_record) {
    view_->EnableCommands(false);
    ++record_counter_;
    AppendRow(MakeLogRow(family_.kind, block.record, block.record_index, 0, CurrentTextFormats()));
    UpdateTitle();
    view_->EnableCommands(true);
    view_->FocusList();
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

void EventLogCore::LiveDue(const EventNotify& block) {
  if (Words().loading.load() == 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].event_number != block.event_number) continue;
      LogRow& row = rows_[static_cast<size_t>(i)];
      row.queue = 1;
      row.image = 1;
      row.record_index = block.record_index;
      view_->RowChanged(i);
      break;
    }
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

void EventLogCore::LiveTaken(int32_t event_number) {
  if (Words().loading.load() == 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].event_number != event_number) continue;
      rows_[static_cast<size_t>(i)].image = 2;
      view_->RowChanged(i);
      break;
    }
    view_->FocusList();
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

void EventLogCore::LiveRemoved(int32_t event_number) {
  if (Words().loading.load() == 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].event_number == event_number) {
        RemoveRow(i);
        break;
      }
    }
    UpdateTitle();
  }
  Words().pending = 0;
  WakeBlockedWaits();
}

}  // namespace tarvix
