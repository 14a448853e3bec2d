#include "platform/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace tarvix;

namespace {

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvix-instance-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Waits on the monotonic clock until a reply arrives or the client gives up.
  static int WaitReply(InstanceClient& client, std::uint32_t* command, std::int64_t* param) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int rc = client.PollReply(command, param);
      if (rc != 0) return rc;
      if (std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string folder_;
};

TEST_F(InstanceTest, LockIsExclusiveUntilReleased) {
  InstanceLock first, second;
  EXPECT_EQ(first.TryAcquire(folder_, "brel"), 1);
  EXPECT_EQ(first.TryAcquire(folder_, "brel"), 1);  // already held
  EXPECT_EQ(second.TryAcquire(folder_, "brel"), 0);
  InstanceLock other;
  EXPECT_EQ(other.TryAcquire(folder_, "Daskin"), 1);  // one lock per program
  first.Release();
  EXPECT_EQ(second.TryAcquire(folder_, "brel"), 1);
}

TEST_F(InstanceTest, LockInMissingFolderIsAnError) {
  InstanceLock lock;
  EXPECT_EQ(lock.TryAcquire(folder_ + "/no/such", "brel"), -1);
  EXPECT_NE(lock.error().find("no/such"), std::string::npos);
}

// A holder killed with SIGKILL leaves its lock behind to nobody.
TEST_F(InstanceTest, KilledHolderFreesTheLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock;
    char ok = lock.TryAcquire(folder_, "brel") == 1 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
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
                           seenCommand = c;
                           seenParam = p;
                           seenConnection = conn;
                         }),
            1)
      << server.error();
  InstanceClient client;
  ASSERT_EQ(client.Send(path, ID_INSTANCE_ACTIVATE, 4242), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
  EXPECT_EQ(server.Reply(seenConnection, ID_INSTANCE_ACTIVATED, 77), 0);  // answered once
  server.Stop();
  EXPECT_NE(access(path.c_str(), F_OK), 0);                // the socket file goes with the server
  EXPECT_EQ(client.Send(path, ID_SETUP_CLOSE_APP, 0), 0);  // nobody listens now
}

TEST_F(InstanceTest, StaleSocketFileIsReplacedAndGarbageIgnored) {
  const std::string path = InstanceSocketPath(folder_, "brel");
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
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(connect(junk, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(write(junk, "hello there\n", 12), 12);
  InstanceClient real;
  ASSERT_EQ(real.Send(path, ID_SETUP_CLOSE_APP, 1), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (calls.load() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  char byte;
  EXPECT_EQ(read(junk, &byte, 1), 0);  // the server hung up on the junk line
  close(junk);
  server.Stop();
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(InstanceTest, UnansweredConnectionEnds) {
  const std::string path = InstanceSocketPath(folder_, "brel");
  InstanceServer server;
  ASSERT_EQ(server.Start(path, [](std::uint32_t, std::int64_t, int) {}), 1);
  InstanceClient client;
  ASSERT_EQ(client.Send(path, ID_INSTANCE_ACTIVATE, 1), 1);
  std::uint32_t command;
  std::int64_t param;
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

TEST(InstancePaths, DeepFolderGetsAnAbstractSocket) {
  EXPECT_EQ(InstanceSocketPath("/home/a/.local/share/brel/", "brel"), "/home/a/.local/share/brel/brel.sock");
  std::string deep = "/tmp/" + std::string(120, 'd');
  std::string path = InstanceSocketPath(deep, "brel");
  EXPECT_EQ(path[0], '@');
  EXPECT_NE(path, InstanceSocketPath(deep + "x", "brel"));
  InstanceServer server;
  ASSERT_EQ(server.Start(path, [](std::uint32_t, std::int64_t, int) {}), 1) << server.error();
  InstanceClient client;
  EXPECT_EQ(client.Send(path, ID_SETUP_CLOSE_APP, 0), 1);
}

}  // namespace
