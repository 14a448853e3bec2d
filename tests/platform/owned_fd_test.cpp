/*
 * Checks OwnedFd, a move-only owner of one descriptor. Construction takes a descriptor;
 * destruction, reset and Close close it; release hands it back unclosed; a move transfers it and
 * leaves the source at -1. Each test makes its own pipe and watches the ends through the kernel
 * with IsOpen, not through the object.
 */
#include "platform/owned_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <utility>

using namespace tarvix;

namespace {

static_assert(!std::is_copy_constructible_v<OwnedFd> && !std::is_copy_assignable_v<OwnedFd>,
              "a descriptor has one owner");
static_assert(std::is_nothrow_move_constructible_v<OwnedFd> && std::is_nothrow_move_assignable_v<OwnedFd>);

// F_GETFD returns -1 on a descriptor that is not open, so this sees closes done by the destructor
// or by reset.
bool IsOpen(int fd) {
  return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

// A pipe's two ends, so each test has descriptors of its own to watch.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  int fds[2] = {-1, -1};
};

TEST(OwnedFd, ClosesItsDescriptorWhenItGoesOutOfScope) {
  Pipe p;
  {
    OwnedFd a(p.fds[0]);
    OwnedFd b(p.fds[1]);
    EXPECT_TRUE(a.valid());
    EXPECT_TRUE(static_cast<bool>(b));
    EXPECT_EQ(a.get(), p.fds[0]);
  }
  EXPECT_FALSE(IsOpen(p.fds[0]));
  EXPECT_FALSE(IsOpen(p.fds[1]));
}

TEST(OwnedFd, EmptyAndNegativeDescriptorsOwnNothing) {
  OwnedFd none;
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.get(), -1);
  // Any negative value is held as -1 and owns nothing, so Close on it has nothing to report.
  OwnedFd failed(-5);  // what a failed open() might hand over
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.get(), -1);
  EXPECT_EQ(failed.Close(), 0) << "closing nothing is no error";
}

TEST(OwnedFd, MovingHandsOwnershipOverAndClosesOnce) {
  Pipe p;
  OwnedFd a(p.fds[0]);
  OwnedFd b(std::move(a));
  EXPECT_EQ(a.get(), -1);
  EXPECT_EQ(b.get(), p.fds[0]);
  OwnedFd c(p.fds[1]);
  c = std::move(b);  // c's old descriptor (the write end) is closed, the read end moves in
  EXPECT_FALSE(IsOpen(p.fds[1]));
  EXPECT_TRUE(IsOpen(p.fds[0]));
  EXPECT_EQ(c.get(), p.fds[0]);
  EXPECT_EQ(b.get(), -1);
  OwnedFd& self = c;
  // A move onto itself must keep the descriptor. An assignment that closed its own descriptor
  // before taking the source's would close it here.
  c = std::move(self);
  EXPECT_TRUE(IsOpen(p.fds[0])) << "moving onto itself keeps the descriptor";
  c.reset();
  EXPECT_FALSE(IsOpen(p.fds[0]));
}

TEST(OwnedFd, ReleaseGivesTheDescriptorUpWithoutClosing) {
  Pipe p;
  int raw = -1;
  {
    OwnedFd a(p.fds[0]);
    raw = a.release();
    EXPECT_FALSE(a.valid());
  }
  EXPECT_EQ(raw, p.fds[0]);
  EXPECT_TRUE(IsOpen(raw));
  close(raw);
  close(p.fds[1]);
}

TEST(OwnedFd, ResetClosesTheOldAndOwnsTheNew) {
  Pipe p;
  OwnedFd a(p.fds[0]);
  a.reset(p.fds[1]);
  EXPECT_FALSE(IsOpen(p.fds[0]));
  EXPECT_EQ(a.get(), p.fds[1]);
  // Resetting to the owned descriptor must not close it first. Otherwise the object would hold a
  // closed number.
  a.reset(p.fds[1]);
  EXPECT_TRUE(IsOpen(p.fds[1])) << "resetting to the descriptor already owned keeps it";
  a.reset();
  EXPECT_FALSE(IsOpen(p.fds[1]));
}

TEST(OwnedFd, CleanUpKeepsTheErrnoOfTheFailedCall) {
  Pipe p;
  {
    OwnedFd a(p.fds[0]);
    OwnedFd b(p.fds[1]);
    // errno is set inside the scope so that both destructor closes run after it. Either one
    // overwriting errno would fail the check below.
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC);
}

TEST(OwnedFd, CloseReportsAndEmpties) {
  Pipe p;
  OwnedFd a(p.fds[0]);
  EXPECT_EQ(a.Close(), 0);
  EXPECT_FALSE(a.valid());
  EXPECT_FALSE(IsOpen(p.fds[0]));
  // Owning a descriptor that is already closed: close() fails with EBADF and says so.
  close(p.fds[1]);
  OwnedFd stale(p.fds[1]);
  // Close returns the errno of the failed close(), here EBADF, rather than -1, and empties the
  // object even so.
  EXPECT_EQ(stale.Close(), EBADF);
  EXPECT_FALSE(stale.valid());
}

}  // namespace
