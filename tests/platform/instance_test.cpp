/*
 * Checks the single-instance support. InstanceLock allows one holder per folder and name.
 * InstanceSocketPath maps a program folder and a name to a Unix socket path. InstanceServer
 * listens there, passes each "<command> <param>" line to a callback with a connection id, and
 * answers each connection once through Reply. InstanceClient sends one line and polls for the
 * answer. Each test gets a fresh /tmp folder from SetUp that TearDown removes, and
 * ScopedRuntimeDir points XDG_RUNTIME_DIR at a folder inside it. Tests that need a second user
 * fork a child that drops to uid 65534 and reports back through its exit code.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using namespace tarvix;

namespace {

// Points XDG_RUNTIME_DIR at a private folder for the life of a test.
class ScopedRuntimeDir {
 public:
  explicit ScopedRuntimeDir(const std::string& folder) : base_(folder + "/run") {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_ = old != nullptr;
    // The old value is kept so the destructor can restore it, or unset the variable if there was
    // none.
    if (had_) old_ = old;
    // The folder may already exist, and a failed mkdir is not checked.
    mkdir(base_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (had_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  const std::string& base() const { return base_; }
  // Socket paths are expected under this folder, and tests check and change its rights.
  std::string dir() const { return base_ + "/tarvix"; }

 private:
  std::string base_;
  std::string old_;
  bool had_ = false;
};

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvix-instance-XXXXXX";
    // mkdtemp fills in XXXXXX with a unique suffix and creates the folder with mode 0700.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Waits on the monotonic clock until a reply arrives or the client gives up.
  static int WaitReply(InstanceClient& client, std::uint32_t* command, std::int64_t* param) {
    // The deadline is on the monotonic clock, so a change to the wall clock cannot stretch it or
    // cut it short.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int rc = client.PollReply(command, param);
      // PollReply gives 0 while nothing has arrived; any other result, such as 1 for a reply or -1
      // for an unanswered connection, is passed back.
      if (rc != 0) return rc;
      // After 20 seconds it returns 0, which the callers read as "no reply".
      if (std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string folder_;
};

TEST_F(InstanceTest, LockIsExclusiveUntilReleased) {
  InstanceLock first, second;
  // TryAcquire returns 1 when held, 0 when someone else holds it and -1 on error.
  EXPECT_EQ(first.TryAcquire(folder_, "brel"), 1);
  EXPECT_EQ(first.TryAcquire(folder_, "brel"), 1);  // already held
  EXPECT_EQ(second.TryAcquire(folder_, "brel"), 0);
  InstanceLock other;
  // Locks are kept per name, so a different name in the same folder is free.
  EXPECT_EQ(other.TryAcquire(folder_, "Daskin"), 1);  // one lock per program
  first.Release();
  EXPECT_EQ(second.TryAcquire(folder_, "brel"), 1);
}

TEST_F(InstanceTest, LockInMissingFolderIsAnError) {
  InstanceLock lock;
  EXPECT_EQ(lock.TryAcquire(folder_ + "/no/such", "brel"), -1);
  // error() names the path that failed.
  EXPECT_NE(lock.error().find("no/such"), std::string::npos);
}

// A holder killed with SIGKILL leaves its lock behind to nobody.
TEST_F(InstanceTest, KilledHolderFreesTheLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child takes the lock in its own process, so the parent's attempt meets a lock held by
  // another process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock;
    char ok = lock.TryAcquire(folder_, "brel") == 1 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    // The child holds the lock until SIGKILL and never returns into the test.
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  InstanceLock mine;
  EXPECT_EQ(mine.TryAcquire(folder_, "brel"), 0);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Once the killed child is reaped, the lock is expected to be free.
  EXPECT_EQ(mine.TryAcquire(folder_, "brel"), 1);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(InstanceTest, CommandAndReplyTravelBothWays) {
  InstanceServer server;
  std::atomic<int> seenConnection{0};
  std::atomic<std::uint32_t> seenCommand{0};
  std::atomic<std::int64_t> seenParam{0};
  const std::string path = InstanceSocketPath(folder_, "brel");
  ASSERT_EQ(server.Start(path,
                         [&](std::uint32_t c, std::int64_t p, int conn) {
                           // The values go into atomics because the test reads them from its own
                           // thread while it polls.
                           seenCommand = c;
                           seenParam = p;
                           seenConnection = conn;
                         }),
            1)
      << server.error();
  InstanceClient client;
  ASSERT_EQ(client.Send(path, ID_INSTANCE_ACTIVATE, 4242), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A real connection id is nonzero, so zero still means the callback has not run.
  while (seenConnection.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(seenConnection.load(), 0);
  EXPECT_EQ(seenCommand.load(), ID_INSTANCE_ACTIVATE);
  EXPECT_EQ(seenParam.load(), 4242);
  std::uint32_t command = 0;
  std::int64_t param = 0;
  EXPECT_EQ(client.PollReply(&command, &param), 0);  // nothing yet
  EXPECT_EQ(server.Reply(seenConnection, ID_INSTANCE_ACTIVATED, 77), 1);
  EXPECT_EQ(WaitReply(client, &command, &param), 1);
  EXPECT_EQ(command, ID_INSTANCE_ACTIVATED);
  EXPECT_EQ(param, 77);
  // A second Reply to the same connection returns 0.
  EXPECT_EQ(server.Reply(seenConnection, ID_INSTANCE_ACTIVATED, 77), 0);  // answered once
  server.Stop();
  // access fails because Stop removed the socket file.
  EXPECT_NE(access(path.c_str(), F_OK), 0);                // the socket file goes with the server
  EXPECT_EQ(client.Send(path, ID_SETUP_CLOSE_APP, 0), 0);  // nobody listens now
}

TEST_F(InstanceTest, StaleSocketFileIsReplacedAndGarbageIgnored) {
  const std::string path = InstanceSocketPath(folder_, "brel");
  // A plain file at the socket path: Start must replace it rather than fail on an address in use.
  FILE* stale = std::fopen(path.c_str(), "w");  // left behind by a crash
  ASSERT_NE(stale, nullptr);
  std::fclose(stale);
  InstanceServer server;
  std::atomic<int> calls{0};
  ASSERT_EQ(server.Start(path, [&](std::uint32_t, std::int64_t, int) { ++calls; }), 1) << server.error();
  // A line that is not "<command> <param>" is dropped without a call.
  int junk = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts the path to fit sun_path and always ends it with a zero byte.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(connect(junk, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The 12 bytes are "hello there\n" without the terminating zero.
  ASSERT_EQ(write(junk, "hello there\n", 12), 12);
  InstanceClient real;
  ASSERT_EQ(real.Send(path, ID_SETUP_CLOSE_APP, 1), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (calls.load() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  char byte;
  // read returning 0 means the server closed this connection.
  EXPECT_EQ(read(junk, &byte, 1), 0);  // the server hung up on the junk line
  close(junk);
  server.Stop();
  // Exactly one call: the junk line caused none.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(InstanceTest, UnansweredConnectionEnds) {
  const std::string path = InstanceSocketPath(folder_, "brel");
  InstanceServer server;
  // The callback never replies, so the server must end the connection itself.
  ASSERT_EQ(server.Start(path, [](std::uint32_t, std::int64_t, int) {}), 1);
  InstanceClient client;
  ASSERT_EQ(client.Send(path, ID_INSTANCE_ACTIVATE, 1), 1);
  std::uint32_t command;
  std::int64_t param;
  // -1 means the connection ended without a reply, well before the 20-second limit.
  EXPECT_EQ(WaitReply(client, &command, &param), -1);
}

TEST(InstanceLine, Parse) {
  struct Case {
    const char* line;
    int ok;
    std::uint32_t command;
    std::int64_t param;
  } cases[] = {
      {"32966 1234", 1, 32966, 1234},
      {"65000 0\n", 1, 65000, 0},
      {"32967 -5\r\n", 1, 32967, -5},
      {"", 0, 0, 0},
      {"32966", 0, 0, 0},
      {"x 1", 0, 0, 0},
      {"32966 12 junk", 0, 0, 0},
      {"99999999999 1", 0, 0, 0},
      {"1 ", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t command = 0;
    std::int64_t param = 0;
    EXPECT_EQ(ParseInstanceLine(c.line, &command, &param), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(command, c.command) << c.line;
      EXPECT_EQ(param, c.param) << c.line;
    }
  }
}

// However deep the program folder, its socket is a named one in a folder only this
// user can enter: an abstract socket has no permissions at all.
TEST_F(InstanceTest, DeepFolderGetsAPrivateNamedSocket) {
  ScopedRuntimeDir runtime(folder_);
  // A folder name of 120 characters makes the full path longer than sun_path can hold (108 bytes
  // on Linux).
  std::string deep = folder_ + "/" + std::string(120, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  const std::string path = InstanceSocketPath(deep, "brel");
  // A leading '/' marks a named socket; an abstract name would begin with a zero byte.
  EXPECT_EQ(path[0], '/');
  EXPECT_LT(path.size(), sizeof(sockaddr_un{}.sun_path));
  EXPECT_EQ(path.rfind(runtime.dir() + "/", 0), 0u) << path;
  EXPECT_NE(path, InstanceSocketPath(deep + "x", "brel"));
  EXPECT_NE(path, InstanceSocketPath(deep, "Daskin"));
  // A trailing slash on the folder gives the same path.
  EXPECT_EQ(InstanceSocketPath(deep + "/", "brel"), path);
  InstanceServer server;
  ASSERT_EQ(server.Start(path, [](std::uint32_t, std::int64_t, int) {}), 1) << server.error();
  struct stat st{};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string parent = path.substr(0, path.rfind('/'));
  ASSERT_EQ(lstat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  InstanceClient client;
  EXPECT_EQ(client.Send(path, ID_SETUP_CLOSE_APP, 0), 1);
}

// A runtime folder left with wide rights is tightened; one that is a symbolic link is
// refused (someone else may have planted it).
TEST_F(InstanceTest, RuntimeFolderIsTightenedAndLinksRefused) {
  ScopedRuntimeDir runtime(folder_);
  // mkdir's mode is narrowed by the umask, so chmod sets the wide rights explicitly.
  ASSERT_EQ(mkdir((runtime.dir()).c_str(), 0777), 0);
  chmod(runtime.dir().c_str(), 0777);
  InstanceServer server;
  ASSERT_EQ(server.Start(InstanceSocketPath(folder_, "brel"), [](std::uint32_t, std::int64_t, int) {}), 1)
      << server.error();
  struct stat st{};
  ASSERT_EQ(lstat(runtime.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  server.Stop();
  ASSERT_EQ(std::system(("rm -rf '" + runtime.dir() + "'").c_str()), 0);
  ASSERT_EQ(mkdir((folder_ + "/elsewhere").c_str(), 0700), 0);
  // The symbolic link takes the place of the removed folder, so the next Start must refuse it and
  // return 0.
  ASSERT_EQ(symlink((folder_ + "/elsewhere").c_str(), runtime.dir().c_str()), 0);
  EXPECT_EQ(server.Start(InstanceSocketPath(folder_, "brel"), [](std::uint32_t, std::int64_t, int) {}), 0);
}

// Runs fn in a child process as user nobody; returns its exit code (or -1).
int AsNobody(const std::function<int()>& fn) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Supplementary groups and the group are dropped before the user, because once setuid has run
    // the process can no longer change its group; 99 marks a failed drop.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another local user cannot command the instance, whatever the length of the program
// folder's path (a deep one used to fall back to an abstract socket).
TEST_F(InstanceTest, OtherUserCannotDeliverACommand) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ScopedRuntimeDir runtime(folder_);
  // 0755 lets the nobody user reach the program folders, so a refusal has to come from the
  // socket's own protection.
  chmod(folder_.c_str(), 0755);
  for (std::size_t length : {std::size_t{10}, std::size_t{120}, std::size_t{300}}) {
    // Each name is capped at 200 characters to stay under the file name limit, so 300 becomes 200
    // 'p's plus a subfolder of 100 'q's.
    std::string programDir = folder_ + "/" + std::string(length > 200 ? 200 : length, 'p');
    if (length > 200) programDir += "/" + std::string(length - 200, 'q');
    ASSERT_EQ(std::system(("mkdir -p '" + programDir + "'").c_str()), 0);
    const std::string path = InstanceSocketPath(programDir, "brel");
    InstanceServer server;
    std::atomic<int> calls{0};
    ASSERT_EQ(server.Start(path, [&](std::uint32_t, std::int64_t, int) { ++calls; }), 1) << server.error();
    int rc = AsNobody([&] {
      InstanceClient client;
      return client.Send(path, ID_SETUP_CLOSE_APP, 0) == 1 ? 1 : 0;
    });
    EXPECT_EQ(rc, 0) << "nobody reached the instance of a folder " << programDir.size() << " long";
    InstanceClient mine;  // this user still can
    EXPECT_EQ(mine.Send(path, ID_INSTANCE_ACTIVATE, 1), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls.load() < 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The extra wait lets a late command from the nobody client show up as a second call.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 1) << programDir.size();
  }
}

// Even when the socket's folder and file were opened to everyone by mistake, the
// server checks who connects and drops another user's connection unread.
TEST_F(InstanceTest, PeerCredentialsAreCheckedOnEveryConnection) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ScopedRuntimeDir runtime(folder_);
  const std::string path = InstanceSocketPath(folder_, "brel");
  InstanceServer server;
  std::atomic<int> calls{0};
  ASSERT_EQ(server.Start(path, [&](std::uint32_t, std::int64_t, int) { ++calls; }), 1) << server.error();
  // 0711 folders and a 0666 socket let any user connect, which leaves the peer credential check as
  // the only barrier.
  chmod(folder_.c_str(), 0711);
  chmod(runtime.base().c_str(), 0711);
  chmod(runtime.dir().c_str(), 0711);
  chmod(path.c_str(), 0666);
  int rc = AsNobody([&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // 2 would mean connect failed, so the server's check would not have been exercised.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;  // not reached
    // 4: the server hung up at once (before or after the line went out).
    if (send(fd, "65000 0\n", 8, MSG_NOSIGNAL) != 8) return 4;
    char byte;
    ssize_t n = read(fd, &byte, 1);
    // read returns 0 or fails with ECONNRESET once the server has closed the connection; 5 means
    // it stayed open.
    return n == 0 || (n < 0 && errno == ECONNRESET) ? 4 : 5;
  });
  EXPECT_EQ(rc, 4);
  // Gives the server time to act on any line before the call count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
