// Event record files: plain arrays of 1836-byte FaxEvent records (send queues, event logs,
// drop files). Record n lies at byte n * 1836; the count is the file size / 1836. Records
// are appended whole at a record boundary, changed in place, retired by the dead flag and
// dropped by compaction, which rewrites the file through its temporary twin (written,
// fsync'ed, then renamed over the file in one rename(); the file is never deleted first).
//
//   CountLiveEvents(path)                       whole records without the dead flag
//   CompactQueueFile(owner, caption, path, tmp, display)   1 (also while one runs) or 0
//                                               after its SQ11..SQ14 message, file unchanged
//   RemoveStaleCompactionFile(tmp)              removes a temporary twin a cut-short
//                                               compaction left (never one in progress)
//   GetQueueEventInfo(owner, caption, number, index, path, &out, display, rewrite, read)
//                                               1 when record index carries the event number;
//                                               rewrite 1 also sets or clears its read flag
//   ChangeQueueEventSubject(owner, caption, number, index, path, subject, display)
//                                               stores at most 64 bytes of subject, terminated,
//                                               rest of the field zeroed; no other byte changes
//   AppendEventRecord(path, ev, &index, &error) the append every writer uses: creates the file
//                                               (0600) when missing, writes at the last whole
//                                               record boundary; a short write is cut back
//                                               (kTruncate when even that failed)
//   ReadEventRecordAt / WriteEventRecordAt      one whole record by index
//   SetEventFlagsAt(path, index, number, set, clear)  changes the flags word of one record after
//                                               checking its event number (marks it dead, read)
//   WriteDropFile(queue_dir, ev, &number)       writes one record under a private temporary
//                                               name, fsyncs, and gives it the next free
//                                               NNNNNNNN.snd name without replacing a file
//   RemoveStaleDropTempFiles(queue_dir)         removes the temporary files of drop file
//                                               writers that ended before their rename
//                                               (never one whose writer still runs)
//   ReadDropFile(path, &ev)                     a drop file's one record
//   EventRecordFile                             one record file held open for a run of record
//                                               operations (the scheduler's scans, the Send
//                                               Queue commands); the path functions above are
//                                               one-shot uses of it
//   RenameDropFile / RemoveDropFile             rename without replacing, and delete, of the
//                                               queue folder's drop and claim files
// Messages go through the prompter with the caption given and the error icon.
// EventFileOps is the one seam every write, fsync, truncate, rename and delete of these files
// goes through: tests make them fail, or end the process at any one of them.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/owned_fd.h"
#include "platform/prompter.h"
#include "shell/faxevent.h"

namespace tarvix {

int CountLiveEvents(const char* path);
int CompactQueueFile(PromptOwner owner, const char* caption, const char* path, const char* tmp_path,
                     const char* display_name);
// Removes the temporary twin of a file that a compaction cut short left behind (the program
// ended between its write and its rename); nothing while a compaction runs. 1 when removed.
int RemoveStaleCompactionFile(const char* tmp_path);
int GetQueueEventInfo(PromptOwner owner, const char* caption, int32_t event_number, uint32_t index,
                      const char* path, FaxEvent* out, const char* display_name, int rewrite, int read_value);
int ChangeQueueEventSubject(PromptOwner owner, const char* caption, int32_t event_number, uint32_t index,
                            const char* path, const char* new_subject, const char* display_name);

// kTruncate: an append wrote short and the partial record could not be cut back either (the
// next append writes over it; readers never see it as a record).
enum class EventFileError { kNone, kOpen, kRead, kWrite, kShort, kMismatch, kTruncate };

// One event record file held open. Every write goes through EventFileOps.
class EventRecordFile {
 public:
  enum class Mode { kRead, kReadWrite, kCreate };  // kCreate: read-write, made (0600) when missing

  bool Open(const char* path, Mode mode);
  bool IsOpen() const { return fd_.valid(); }
  void Close();

  // Whole records in the file now (a partial tail is not one); -1 when it cannot be told.
  int64_t Count() const;
  // Record index: 1 read whole, 0 no whole record there, -1 a read error.
  int Read(int64_t index, FaxEvent* out) const;
  // Rewrites record index whole; false when it was not written whole.
  bool Write(int64_t index, const FaxEvent& ev);
  // Appends at the last whole record boundary (a partial tail is written over); *index gets
  // its position. A short write is cut back: *error kWrite, or kTruncate when the cut failed.
  bool Append(const FaxEvent& ev, int64_t* index = nullptr, EventFileError* error = nullptr);
  // flags = (flags | set) & ~clear on record index when it is signed and carries event_number;
  // only the flags word is written. *error kRead, kShort, kMismatch or kWrite.
  bool SetFlags(int64_t index, int32_t event_number, uint32_t set, uint32_t clear,
                EventFileError* error = nullptr);
  // Flushes what was written to the disk (fsync); false when that failed.
  bool Sync();

 private:
  OwnedFd fd_;
};

// Appends ev; *index gets its record index. 1, or 0 with *error kOpen, kWrite or kTruncate.
int AppendEventRecord(const char* path, const FaxEvent& ev, uint32_t* index = nullptr,
                      EventFileError* error = nullptr);
// Reads record index. 1, or 0 with *error kOpen, kRead or kShort (no whole record there).
int ReadEventRecordAt(const char* path, uint32_t index, FaxEvent* ev, EventFileError* error = nullptr);
// Rewrites record index (which must exist). 1, or 0 with *error kOpen, kShort or kWrite.
int WriteEventRecordAt(const char* path, uint32_t index, const FaxEvent& ev, EventFileError* error = nullptr);
// flags = (flags | set) & ~clear on record index when it carries event_number. 1, or 0 with
// *error kOpen, kRead, kShort, kMismatch or kWrite.
int SetEventFlagsAt(const char* path, uint32_t index, int32_t event_number, uint32_t set, uint32_t clear,
                    EventFileError* error = nullptr);

// 1 and *number (the eight digits of its name) on success; 0 when it could not be written
// (nothing is left behind).
int WriteDropFile(const char* queue_dir, const FaxEvent& ev, uint32_t* number = nullptr);
int ReadDropFile(const char* path, FaxEvent* ev);
// Removes the temporary files ("drop-<process>-<thread>-<n>.tmp") that drop file writers
// ended between their write and their rename left in the queue folder. A file whose
// process still runs is left alone, and so is one this process is writing now (a leftover
// under this process's id is one of an ended process that had it before). The number
// removed.
int RemoveStaleDropTempFiles(const char* queue_dir);

// Renames a drop or claim file without replacing an existing one (errno EEXIST then); 0 or -1.
int RenameDropFile(const char* from, const char* to);
// Deletes a drop or claim file; 0 or -1.
int RemoveDropFile(const char* path);

// A member left null is the real operation.
struct EventFileOps {
  ssize_t (*write)(int fd, const void* buf, size_t n);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*ftruncate)(int fd, off_t length);
  int (*rename_noreplace)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
// Replaces the file operations (null puts the real ones back); returns the previous ones.
const EventFileOps* SetEventFileOps(const EventFileOps* ops);

}  // namespace tarvix
