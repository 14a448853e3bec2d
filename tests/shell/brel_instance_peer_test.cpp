// Two real brel processes: the second start hands over to the first and ends; a
// first instance killed with SIGKILL is taken over by the next start; the setup
// program's close request and SIGTERM end an instance cleanly.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/instance.h"
#include "support/temp_store.h"

using namespace tarvix;

extern char** environ;

namespace {

class BrelPeerTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    folder_ = MakeProgramFolderWithSender();
    RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    binary_ = std::string(TARVIX_BINARY_DIR) + "/brel";
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    TempStoreTest::TearDown();
  }

  pid_t Start() {
    pid_t pid = 0;
    char* argv[] = {binary_.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, binary_.c_str(), nullptr, nullptr, argv, environ), 0);
    started_.push_back(pid);
    return pid;
  }

  int32_t TransHandle() {
    SettingsStore::ResetCurrent();  // read what the other processes wrote
    return RegReadInt(kSectionHandles, "TransHandle", -1);
  }

  bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits for the process to end; its exit status, or -1.
  int WaitExit(pid_t pid, int seconds = 60) {
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string SessionLog() {
    std::ifstream in(folder_ + "/sessions/brel_log.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string folder_;
  std::string binary_;
  std::vector<pid_t> started_;
};

TEST_F(BrelPeerTest, SecondStartHandsOverAndSetupCloseEndsTheFirst) {
  pid_t first = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == first; })) << "first instance did not start";
  pid_t second = Start();
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_EQ(kill(first, 0), 0);                       // the first one runs on
  EXPECT_EQ(TransHandle(), first);                    // and the second did not touch TransHandle
  EXPECT_EQ(Count(SessionLog(), ", Startup - "), 1);  // nor the session log
  // The setup program's close request.
  InstanceClient client;
  ASSERT_EQ(client.Send(InstanceSocketPath(folder_, "brel"), ID_SETUP_CLOSE_APP, 0), 1);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_EQ(TransHandle(), 0);
  EXPECT_EQ(Count(SessionLog(), ", Shutdown - "), 1);
}

TEST_F(BrelPeerTest, KilledInstanceIsTakenOverAndSigtermEndsCleanly) {
  pid_t first = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == first && Count(SessionLog(), ", Startup - ") == 1; }));
  kill(first, SIGKILL);
  EXPECT_EQ(WaitExit(first), 128 + SIGKILL);
  EXPECT_EQ(TransHandle(), first);  // stale, as a crash leaves it
  pid_t next = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == next && Count(SessionLog(), ", Startup - ") == 2; }))
      << "the new start did not take over";
  kill(next, SIGTERM);
  EXPECT_EQ(WaitExit(next), 0);
  EXPECT_EQ(TransHandle(), 0);
  const std::string log = SessionLog();
  EXPECT_EQ(Count(log, ", Startup - "), 2);
  EXPECT_EQ(Count(log, ", Shutdown - "), 1);  // the killed one wrote none
  EXPECT_EQ(log.rfind(", Shutdown - ") > log.rfind(", Startup - "), true);
}

// SIGTERM while the first start still waits for the sender's name: the question
// is closed unanswered and the program ends through its shut-down.
TEST_F(BrelPeerTest, SigtermDuringTheFirstQuestionEndsCleanly) {
  RegWriteString(kSectionConfigure, "CurrentFromName", "");
  pid_t first = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == first && Count(SessionLog(), ", Startup - ") == 1; }));
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_EQ(TransHandle(), 0);
  EXPECT_EQ(Count(SessionLog(), ", Shutdown - "), 1);
}

}  // namespace
