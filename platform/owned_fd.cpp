#include "platform/owned_fd.h"

#include <unistd.h>

#include <cerrno>

namespace tarvix {

void OwnedFd::reset(int fd) {
  if (fd == fd_) return;
  const int old = fd_;
  fd_ = fd < 0 ? -1 : fd;
  if (old >= 0) {
    const int saved = errno;
    ::close(old);
    errno = saved;
  }
}

int OwnedFd::Close() {
  const int old = release();
  if (old < 0) return 0;
  // Linux frees the descriptor even when close() fails (EINTR included): never retry.
  return ::close(old) == 0 ? 0 : errno;
}

}  // namespace tarvix
