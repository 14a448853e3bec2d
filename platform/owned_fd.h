// A file descriptor with one owner, closed exactly once.
//
//   OwnedFd fd(open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) ...                  // open failed; errno is still the open's
//   read(fd.get(), ...);          // the raw descriptor for system calls
//   int raw = fd.release();       // hands the descriptor on; fd no longer closes it
//   fd.reset(other);              // closes the old descriptor, owns the new one
//   int e = fd.Close();           // closes now and reports close()'s errno (0 when fine)
//
// Move-only: moving hands ownership over and leaves the source empty (-1). The destructor
// closes a descriptor still owned and keeps errno as it was, so a failed call's errno
// survives the clean-up on the way out.
#pragma once

namespace tarvix {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  ~OwnedFd() { reset(); }

  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it; -1 when none was owned.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the owned descriptor (if any, keeping errno) and owns fd instead.
  void reset(int fd = -1);
  // Closes the owned descriptor now: 0, or the errno of a failed close(). Empty afterwards.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace tarvix
