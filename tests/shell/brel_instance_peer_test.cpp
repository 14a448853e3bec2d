// Two real brel processes: the second start hands over to the first and ends; a
// first instance killed with SIGKILL is taken over by the next start; the setup
// program's close request and SIGTERM end an instance cleanly.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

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

  // Starts a program with its own environment, its standard error into a file.
  pid_t StartWith(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& errFile) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    started_.push_back(pid);
    return pid;
  }
  // This process's environment without the names given.
  static std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool drop = false;
      for (const std::string& n : names) drop |= entry.rfind(n + "=", 0) == 0;
      if (!drop) env.push_back(entry);
    }
    return env;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // "Max core file size" of a running process, as its limits file shows it.
  static std::string CoreLimit(pid_t pid) {
    std::istringstream limits(ReadFile("/proc/" + std::to_string(pid) + "/limits"));
    std::string line;
    while (std::getline(limits, line))
      if (line.rfind("Max core file size", 0) == 0) return line;
    return {};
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

// brel holds passwords: its core dumps are off from the start (no core file, and the
// limit is 0 for whatever it starts).
TEST_F(BrelPeerTest, CoreDumpsAreOff) {
  pid_t pid = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == pid; }));
  const std::string limit = CoreLimit(pid);
  ASSERT_FALSE(limit.empty());
  std::istringstream fields(limit.substr(std::string("Max core file size").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, "0") << limit;
  EXPECT_EQ(hard, "0") << limit;
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

// brelset handles the same passwords: the same for it.
TEST_F(BrelPeerTest, BrelsetCoreDumpsAreOff) {
  const std::string brelset = std::string(TARVIX_BINARY_DIR) + "/brelset";
  // A home of its own: brelset never sees the real one of whoever runs the tests.
  std::vector<std::string> env = EnvironmentWithout({"HOME", "XDG_DATA_HOME"});
  env.push_back("HOME=" + folder_ + "/home");
  env.push_back("XDG_DATA_HOME=" + folder_ + "/home/data");
  pid_t pid = StartWith(brelset, {}, env, folder_ + "/brelset-stderr.txt");
  // The limits change when main() runs its first line; until then the process shows the
  // inherited ones (a sanitizer's start-up lowers the soft limit alone). A brelset that
  // never sets them keeps showing those until the deadline.
  std::string limit, soft, hard;
  WaitFor([&] {
    limit = CoreLimit(pid);
    std::istringstream fields(limit.empty() ? std::string() : limit.substr(std::string("Max core file size").size()));
    soft.clear();
    hard.clear();
    fields >> soft >> hard;
    return soft == "0" && hard == "0";
  });
  ASSERT_FALSE(limit.empty());
  EXPECT_EQ(soft, "0") << limit;
  EXPECT_EQ(hard, "0") << limit;
  kill(pid, SIGKILL);
  WaitExit(pid);
}

// The Modem Tester started as the README writes it, from the home folder: brelset finds
// brel's program folder in the store, so its close request reaches the running brel
// (asked at the socket of the current folder, brel would run on and hold the modem).
TEST_F(BrelPeerTest, ModemTesterStartedFromAnotherFolderClosesTheRunningBrel) {
  pid_t brel = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == brel; }));
  const std::string home = folder_ + "-home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const std::string brelset = std::string(TARVIX_BINARY_DIR) + "/brelset";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, (home + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char word[] = "ModemTester";
  char* argv[] = {const_cast<char*>(brelset.c_str()), word, nullptr};
  pid_t tester = 0;
  ASSERT_EQ(posix_spawn(&tester, brelset.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  started_.push_back(tester);
  EXPECT_EQ(WaitExit(brel, 30), 0) << "brel did not get the close request";
  EXPECT_EQ(TransHandle(), 0);
  kill(tester, SIGTERM);
  WaitExit(tester, 30);
}

// Without HOME and without a store named in the environment, brel does not fall back to
// a shared folder such as /tmp: it refuses to start and says why.
TEST_F(BrelPeerTest, NoHomeRefusesToStart) {
  struct stat before{};
  const bool existed = stat("/tmp/.config/quenlow/registry.db", &before) == 0;
  // brelset handles the same store (and its passwords) as brel.
  for (const std::string& program : {binary_, std::string(TARVIX_BINARY_DIR) + "/brelset"}) {
    SCOPED_TRACE(program);
    const std::string err = folder_ + "/stderr.txt";
    pid_t pid = StartWith(program, {}, EnvironmentWithout({"HOME", "XDG_CONFIG_HOME", "QUENLOW_REGISTRY"}), err);
    EXPECT_EQ(WaitExit(pid, 30), 2);
    const std::string text = ReadFile(err);
    EXPECT_NE(text.find("There is no place for the settings store: HOME is not set"), std::string::npos) << text;
    struct stat after{};
    if (!existed) {
      EXPECT_NE(stat("/tmp/.config/quenlow/registry.db", &after), 0) << "nothing made in /tmp";
    }
  }
}

// A session log that cannot be created gives a "Can not Create" box during the start;
// SIGTERM ends that box and the program. Nothing else ends the box (it has no time-out and
// nobody answers it here): a stop that left it open would leave brel running past the wait.
TEST_F(BrelPeerTest, SigtermEndsAMessageBoxAtOnce) {
  const std::string log = folder_ + "/sessions/brel_log.txt";
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);  // in the way of the log file, even for root
  pid_t pid = Start();
  ASSERT_TRUE(WaitFor([&] { return TransHandle() == pid; }));
  // The help files are the start's last writes before it opens the session log.
  ASSERT_TRUE(WaitFor([&] { return access((folder_ + "/readme.txt").c_str(), F_OK) == 0; }));
  // The box shows nothing outside the process: a moment for it to open. A SIGTERM that
  // came before it must end the start all the same.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 60), 0) << "the box held brel after the stop";
  EXPECT_EQ(TransHandle(), 0);
}

}  // namespace
