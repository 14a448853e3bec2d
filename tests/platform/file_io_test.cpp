/*
 * Checks the file helpers: WriteAll and WriteAllAt, which return a WriteOutcome holding a byte
 * count and an errno; RenameNoReplace, which renames only onto a free name; ReplaceFileContents,
 * which writes a twin file and renames it over the target; and ErrnoText. The renameat2 defined
 * here is bound in place of the C library's for this program. It counts every call and, while
 * g_refuse_rename_flags is set, fails any flagged call with EINVAL, so RenameNoReplace has to take
 * its link and unlink path. Each test works in its own ScratchDir and reads files back with
 * ReadAll to compare bytes.
 */
#include "platform/file_io.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/owned_fd.h"
#include "support/byte_files.h"

using namespace tarvix;

// Stands in for a file system that refuses renameat2() flags, as some network and FUSE file
// systems do: while set, a rename with flags fails with EINVAL; otherwise the real call runs.
std::atomic<bool> g_refuse_rename_flags{false};
// Bumped on every call, flagged or not; tests set it to zero just before the call they count.
std::atomic<int> g_renameat2_calls{0};

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags) noexcept {
  g_renameat2_calls.fetch_add(1);
  // A call with flags 0 still reaches the real rename, so only the no-replace attempt is refused.
  if (g_refuse_rename_flags.load() && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, const char*, int, const char*, unsigned int);
  // RTLD_NEXT finds the next renameat2 after this one in lookup order, which is the C library's;
  // being static, the lookup runs once, on the first call.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

namespace {

std::string ReadText(const std::string& path) {
  // The bytes are copied into a string so a failed EXPECT_EQ prints readable text.
  std::vector<uint8_t> b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a dangling link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // Byte i is (i*7 + i/251) mod 256; for example, i=251 gives 1758, stored as 222. The i/251 term
  // shifts the sequence every 251 bytes, so it does not repeat every 256 bytes, and a dropped or
  // doubled 256-byte block changes the bytes compared.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

TEST(WriteAll, WritesEverythingAndSaysSo) {
  ScratchDir dir("file_io");
  const std::string path = dir / "out";
  OwnedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  const std::vector<uint8_t> data = Pattern(100000);
  // The three writes go one after another from the descriptor's position, covering the vector,
  // string_view and pointer-plus-length forms.
  WriteOutcome w = WriteAll(fd.get(), data);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.error, 0);
  EXPECT_EQ(w.written, data.size());
  EXPECT_TRUE(WriteAll(fd.get(), std::string_view("tail")));
  EXPECT_TRUE(WriteAll(fd.get(), nullptr, 0)) << "nothing to write is no error";
  fd.reset();
  std::vector<uint8_t> want = data;
  want.insert(want.end(), {'t', 'a', 'i', 'l'});
  EXPECT_EQ(ReadAll(path), want);
}

// Empty on purpose: a handled SIGALRM interrupts a blocked write, where the default action would
// end the process.
void Tick(int) {}

// A blocking pipe drained slowly while a timer interrupts the writer every half millisecond
// (the handler is installed without SA_RESTART): write() returns EINTR or a part of the
// buffer many times over. Every byte must still arrive, once and in order.
TEST(WriteAll, CarriesOnOverInterruptsAndShortWrites) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  OwnedFd reader(fds[0]), writer(fds[1]);
  // A 4096-byte pipe makes the 1 MiB write block and resume many times, and each block is a chance
  // for the timer to break in.
  fcntl(writer.get(), F_SETPIPE_SZ, 4096);

  struct sigaction tick = {}, before = {};
  tick.sa_handler = Tick;
  sigemptyset(&tick.sa_mask);
  // Without SA_RESTART, an interrupted write comes back with EINTR or a short count instead of
  // being restarted by the kernel.
  tick.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGALRM, &tick, &before), 0);

  // The reader blocks the timer's signal so that it always lands on the writer.
  sigset_t alarm_only, old_mask;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  // A new thread takes the mask in force when it is created, so SIGALRM is blocked only around
  // starting the thread and is restored for the writer straight after.
  pthread_sigmask(SIG_BLOCK, &alarm_only, &old_mask);
  std::vector<uint8_t> got;
  std::thread drain([&] {
    uint8_t buf[700];
    for (;;) {
      ssize_t n = read(reader.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the writer closed its end, and any other error also ends the loop.
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
      // A short pause after each read keeps the pipe nearly full, so the writer keeps blocking.
      usleep(20);
    }
  });
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  // The first expiry and the interval are both 500 microseconds.
  struct itimerval every = {{0, 500}, {0, 500}}, off = {};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  const std::vector<uint8_t> data = Pattern(1 << 20);
  WriteOutcome w = WriteAll(writer.get(), data);
  // The timer and the old handler are put back before anything else, so no SIGALRM reaches later
  // tests.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  // Closing the write end gives the reader end of file, which ends the drain loop; the join comes
  // before got is read.
  writer.reset();
  drain.join();

  EXPECT_TRUE(w.ok()) << ErrnoText(w.error);
  EXPECT_EQ(w.written, data.size());
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes lost, repeated or out of order";
}

TEST(WriteAll, ReportsTheErrnoOfAFailedWrite) {
  ScratchDir dir("file_io");
  const std::string path = dir / "ro";
  WriteText(path, "x");
  struct Case {
    int fd;
    int error;
    const char* why;
  };
  OwnedFd read_only(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  OwnedFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(read_only);
  ASSERT_TRUE(full);
  const Case cases[] = {
      {read_only.get(), EBADF, "a descriptor opened for reading"},
      {full.get(), ENOSPC, "a device with no space left"},
      {-1, EBADF, "no descriptor at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // errno is cleared first, so the check on errno below proves that the failed write set it.
    errno = 0;
    WriteOutcome w = WriteAll(c.fd, std::string_view("data"));
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(static_cast<bool>(w));
    EXPECT_EQ(w.error, c.error);
    EXPECT_EQ(w.written, 0u);
    EXPECT_EQ(errno, c.error) << "errno is left as the failed write set it";
  }
}

// A file size limit stops the write part-way: the outcome counts what did reach the file.
TEST(WriteAll, CountsWhatWasWrittenBeforeAFailure) {
  ScratchDir dir("file_io");
  const std::string path = dir / "limited";
  OwnedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of the signal ending
  // the process.
  sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit small = before;
  small.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<uint8_t> data = Pattern(25000);
  // With 25000 bytes against a 10000-byte limit, the kernel accepts 10000 as a short write and the
  // next write fails, giving EFBIG with written 10000.
  WriteOutcome w = WriteAll(fd.get(), data);
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(w.error, EFBIG);
  EXPECT_EQ(w.written, 10000u);
  EXPECT_EQ(ReadAll(path), std::vector<uint8_t>(data.begin(), data.begin() + 10000));
}

TEST(WriteAllAt, WritesAtTheOffsetAndLeavesTheFilePositionAlone) {
  ScratchDir dir("file_io");
  const std::string path = dir / "at";
  WriteText(path, "0123456789");
  OwnedFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(lseek(fd.get(), 2, SEEK_SET), 2);
  // "abc" at offset 5 over "0123456789" gives "01234abc89"; the check after it shows the position
  // still at 2.
  WriteOutcome w = WriteAllAt(fd.get(), "abc", 3, 5);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.written, 3u);
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 2);
  // Writing "XY" at offset 12 of a 10-byte file leaves bytes 10 and 11 as zeros, which makes the
  // 14-byte string checked below.
  EXPECT_TRUE(WriteAllAt(fd.get(), "XY", 2, 12)) << "past the end leaves a hole";
  fd.reset();
  EXPECT_EQ(ReadText(path), std::string("01234abc89\0\0XY", 14));
  OwnedFd ro(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(WriteAllAt(ro.get(), "z", 1, 0).error, EBADF);
}

// Both paths: the kernel's RENAME_NOREPLACE, and link+unlink where the file system refuses it.
class RenameNoReplaceTest : public ::testing::TestWithParam<bool> {
 protected:
  // true makes the renameat2 above refuse flagged calls, so RenameNoReplace must fall back to link
  // and unlink.
  void SetUp() override { g_refuse_rename_flags = GetParam(); }
  // Reset so the refusal does not reach tests outside this suite.
  void TearDown() override { g_refuse_rename_flags = false; }
  ScratchDir dir_{"rename"};
};

TEST_P(RenameNoReplaceTest, RenamesOntoAFreeName) {
  WriteText(dir_ / "a.tmp", "new");
  g_renameat2_calls = 0;
  EXPECT_EQ(RenameNoReplace(dir_ / "a.tmp", dir_ / "a.snd"), 0);
  // Exactly one renameat2 call is expected on either path.
  EXPECT_EQ(g_renameat2_calls.load(), 1) << "the kernel's rename is tried first";
  EXPECT_FALSE(Exists(dir_ / "a.tmp"));
  EXPECT_EQ(ReadText(dir_ / "a.snd"), "new");
}

TEST_P(RenameNoReplaceTest, RefusesAnExistingTargetAndChangesNothing) {
  WriteText(dir_ / "a.tmp", "new");
  WriteText(dir_ / "a.snd", "old");
  errno = 0;
  // The error is both returned and left in errno.
  EXPECT_EQ(RenameNoReplace(dir_ / "a.tmp", dir_ / "a.snd"), EEXIST);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadText(dir_ / "a.tmp"), "new");
  EXPECT_EQ(ReadText(dir_ / "a.snd"), "old");
}

TEST_P(RenameNoReplaceTest, ReportsAMissingSource) {
  EXPECT_EQ(RenameNoReplace(dir_ / "none", dir_ / "b"), ENOENT);
  EXPECT_FALSE(Exists(dir_ / "b"));
}

// Names the two runs Kernel and LinkFallback in the test output.
INSTANTIATE_TEST_SUITE_P(Paths, RenameNoReplaceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LinkFallback" : "Kernel"; });

TEST(RenameNoReplace, AnotherErrorDoesNotFallBackToLink) {
  ScratchDir dir("rename");
  WriteText(dir / "a", "a");
  // Renaming into a folder that does not exist fails with ENOENT, not EINVAL: reported as is.
  EXPECT_EQ(RenameNoReplace(dir / "a", dir / "no/b"), ENOENT);
  EXPECT_EQ(ReadText(dir / "a"), "a");
}

TEST(ReplaceFileContents, ReplacesInOneStepWithExactlyTheModeAsked) {
  ScratchDir dir("replace");
  const std::string path = dir / "settings";
  WriteText(path, "old contents, longer than the new");
  // A second name for the old file: a replacement by rename leaves it untouched, while
  // writing over the file in place would change it too.
  ASSERT_EQ(link(path.c_str(), (dir / "old-link").c_str()), 0);
  // A umask of 077 would strip the group read bit from 0640 if it were applied.
  const mode_t mask = umask(077);
  EXPECT_EQ(ReplaceFileContents(path, std::string_view("new"), 0640), 0);
  umask(mask);
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_EQ(ReadText(dir / "old-link"), "old contents, longer than the new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the umask does not narrow the mode asked for";

  const std::vector<uint8_t> bytes = Pattern(70000);
  // With no mode given, the file comes out 0600, as the check below requires.
  EXPECT_EQ(ReplaceFileContents(path, std::span<const uint8_t>(bytes)), 0);
  EXPECT_EQ(ReadAll(path), bytes);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReplaceFileContents(dir / "fresh", std::string_view("made")), 0) << "no old file needed";
  EXPECT_EQ(ReadText(dir / "fresh"), "made");

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Only these three names are left, so each replacement's twin was renamed away and not left
  // behind.
  EXPECT_EQ(names, (std::vector<std::string>{"fresh", "old-link", "settings"})) << "no twin left behind";
}

TEST(ReplaceFileContents, AFailureLeavesTheOldFileAndNoTwin) {
  ScratchDir dir("replace");
  // The target is a folder: the rename fails after the twin was written.
  ASSERT_EQ(mkdir((dir / "taken").c_str(), 0700), 0);
  WriteText(dir / "taken/inside", "kept");
  // A nonzero error is returned, and the folder's contents stay as they were.
  EXPECT_NE(ReplaceFileContents(dir / "taken", std::string_view("x")), 0);
  EXPECT_EQ(ReadText(dir / "taken/inside"), "kept");
  // The folder does not exist: the twin cannot even be made.
  EXPECT_EQ(ReplaceFileContents(dir / "none/file", std::string_view("x")), ENOENT);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "")) names.push_back(e.path().filename());
  // Neither failure left a twin behind.
  EXPECT_EQ(names, std::vector<std::string>{"taken"});
}

TEST(ErrnoText, GivesTheSystemText) {
  // These are the C library's messages in its default English locale.
  EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrnoText(EEXIST), "File exists");
}

}  // namespace
