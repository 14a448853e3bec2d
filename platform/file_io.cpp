#include "platform/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/owned_fd.h"

namespace tarvix {

namespace {

// A write that returns 0 for a non-empty buffer made no progress; report it as an I/O error
// rather than looping on it.
template <typename Step>
WriteOutcome WriteLoop(const void* data, size_t size, Step step) {
  WriteOutcome out;
  const auto* p = static_cast<const uint8_t*>(data);
  while (out.written < size) {
    const ssize_t n = step(p + out.written, size - out.written, out.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.error = n < 0 ? errno : EIO;
      errno = out.error;
      return out;
    }
    out.written += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

WriteOutcome WriteAll(int fd, const void* data, size_t size) {
  return WriteLoop(data, size, [fd](const uint8_t* p, size_t n, size_t) { return ::write(fd, p, n); });
}

WriteOutcome WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
  return WriteLoop(data, size, [fd, offset](const uint8_t* p, size_t n, size_t done) {
    return ::pwrite(fd, p, n, static_cast<off_t>(offset + done));
  });
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: link() also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
  static std::atomic<unsigned> sequence{0};
  // A private twin in the same folder (rename() does not cross file systems), unique per
  // process and call, so two writers never share one.
  const std::string twin =
      path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1));
  OwnedFd fd(::open(twin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) return errno;
  int error = 0;
  if (::fchmod(fd.get(), mode) != 0) {
    error = errno;  // the umask may have narrowed the mode asked for
  } else if (WriteOutcome w = WriteAll(fd.get(), bytes); !w) {
    error = w.error;
  } else if (::fsync(fd.get()) != 0) {
    error = errno;
  } else if ((error = fd.Close()) == 0 && ::rename(twin.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    fd.reset();
    ::unlink(twin.c_str());
    errno = error;
    return error;
  }
  // Make the new name itself durable; the replacement has happened either way.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return 0;
}

bool MakePrivateFolders(const std::string& path, std::vector<std::string>* made) {
  if (path.empty()) return false;
  // The missing folders, innermost first.
  std::vector<std::string> missing;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  while (!p.empty() && p != "/" && ::stat(p.c_str(), &st) != 0) {
    missing.push_back(p);
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) break;
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno != EEXIST) return false;
      continue;  // made meanwhile by someone else: theirs, left as it is
    }
    // The umask may have narrowed the mode; nothing widens it beyond 0700.
    if (::chmod(it->c_str(), 0700) != 0) return false;
    if (made != nullptr) made->push_back(*it);
  }
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ErrnoText(int error) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  return ::strerror_r(error, buf, sizeof buf);
}

}  // namespace tarvix
