#include "faximage/pcxio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_io.h"

namespace tarvix::faximage {

long ByteSource::ReadFull(uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = Read(buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

long MemorySource::Read(uint8_t* buf, size_t n) {
  if (pos_ >= data_.size()) return 0;
  size_t take = data_.size() - static_cast<size_t>(pos_);
  if (take > n) take = n;
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return static_cast<long>(take);
}

bool MemorySource::Seek(uint64_t offset) {
  pos_ = offset;  // reading past the end just yields no data, as with a file
  return true;
}

bool MemorySink::Write(const uint8_t* buf, size_t n) {
  if (n == 0) return true;
  if (pos_ + n > data_.size()) data_.resize(static_cast<size_t>(pos_ + n), 0);
  std::memcpy(data_.data() + pos_, buf, n);
  pos_ += n;
  return true;
}

bool MemorySink::Seek(uint64_t offset) {
  pos_ = offset;
  return true;
}

bool MemorySink::SeekEnd() {
  pos_ = data_.size();
  return true;
}

FileSource::~FileSource() {
  Close();
}

bool FileSource::Open(const std::string& path) {
  Close();
  // Opened without waiting: a FIFO or a device in a fax file's place must not hold the
  // reader (the engine thread above all) until someone writes to it. Only a regular file is
  // read, as the descriptor itself shows; the waiting reads of an ordinary file follow.
  OwnedFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  } while (!fd && errno == EINTR);
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  fd_ = std::move(fd);
  pos_ = 0;
  return true;
}

void FileSource::Close() {
  fd_.reset();
  pos_ = 0;
}

long FileSource::Read(uint8_t* buf, size_t n) {
  if (!fd_) return -1;
  for (;;) {
    ssize_t r = ::pread(fd_.get(), buf, n, static_cast<off_t>(pos_));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    pos_ += static_cast<uint64_t>(r);
    return static_cast<long>(r);
  }
}

bool FileSource::Seek(uint64_t offset) {
  if (!fd_ || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  pos_ = offset;
  return true;
}

int64_t FileSource::Size() const {
  struct stat st;
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

FileSink::~FileSink() {
  Close();
}

bool FileSink::Create(const std::string& path) {
  Close();
  OwnedFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  } while (!fd && errno == EINTR);
  if (!fd) return false;
  // Faxes are private documents: a file rewritten in place loses what it granted others.
  ::fchmod(fd.get(), 0600);
  fd_ = std::move(fd);
  pos_ = 0;
  return true;
}

bool FileSink::Close() {
  bool ok = true;
  if (fd_) ok = fd_.Close() == 0;
  pos_ = 0;
  return ok;
}

bool FileSink::Write(const uint8_t* buf, size_t n) {
  if (!fd_) return false;
  const WriteOutcome w = WriteAllAt(fd_.get(), buf, n, pos_);
  pos_ += w.written;
  return w.ok();
}

bool FileSink::Seek(uint64_t offset) {
  if (!fd_ || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  pos_ = offset;
  return true;
}

bool FileSink::SeekEnd() {
  struct stat st;
  if (!fd_ || ::fstat(fd_.get(), &st) != 0) return false;
  pos_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tarvix::faximage
