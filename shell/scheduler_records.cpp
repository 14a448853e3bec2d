/*
 * Fixed-size FaxEvent records are read, rewritten and appended by index on an open descriptor,
 * with record i at byte offset i times kFaxEventSize. Positioned pread and pwrite leave the file
 * offset untouched, so the calls need no seek and no set order. An append takes its index from the
 * file size. FileHoldsEvent opens a file by path and scans it with ReadRecordAt until that stops
 * returning 1.
 */
#include "shell/scheduler_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvix {

// The loop retries on EINTR and adds up short reads until the record is whole. A zero-byte read
// stops it, so a trailing fragment shorter than kFaxEventSize counts as past the end and gives 0,
// not an error.
int ReadRecordAt(int fd, int64_t index, FaxEvent* out) {
  uint8_t buf[kFaxEventSize];
  size_t got = 0;
  const off_t at = static_cast<off_t>(index) * static_cast<off_t>(kFaxEventSize);
  while (got < sizeof buf) {
    ssize_t n = pread(fd, buf + got, sizeof buf - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof buf) return 0;
  *out = FaxEvent{};
  DecodeFaxEvent(buf, sizeof buf, out);
  return 1;
}

bool WriteRecordAt(int fd, int64_t index, const FaxEvent& record) {
  uint8_t buf[kFaxEventSize];
  EncodeFaxEvent(record, buf);
  const off_t at = static_cast<off_t>(index) * static_cast<off_t>(kFaxEventSize);
  size_t put = 0;
  while (put < sizeof buf) {
    ssize_t n = pwrite(fd, buf + put, sizeof buf - put, at + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin without making progress.
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

bool AppendRecordFd(int fd, const FaxEvent& record, int64_t* index) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // Integer division drops a partial tail. With a record size of 100, a 250-byte file gives index
  // 2, and the write at byte 200 covers the stray 50 bytes.
  const int64_t at = static_cast<int64_t>(st.st_size) / static_cast<int64_t>(kFaxEventSize);
  if (!WriteRecordAt(fd, at, record)) {
    // Back to the last whole record: no partial record is left behind.
    if (ftruncate(fd, static_cast<off_t>(at) * static_cast<off_t>(kFaxEventSize)) != 0) {
    }
    return false;
  }
  if (index) *index = at;
  return true;
}

bool FileHoldsEvent(const char* path, int32_t event_number) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  FaxEvent e{};
  // A read error ends the scan just as the end of the file does, so an unreadable file also gives
  // false.
  for (int64_t i = 0; ReadRecordAt(fd, i, &e) == 1; ++i) {
    if (e.EventNumber == event_number) {
      found = true;
      break;
    }
  }
  close(fd);
  return found;
}

}  // namespace tarvix
