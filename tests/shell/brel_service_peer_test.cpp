// brel started as the user service starts it ("ServiveStarted"), on the first start after
// an installation (InstallingTheProgram 1) and with no sender name yet: it runs through its
// whole start-up without asking anything, takes its place in TransHandle, and shows no
// window, neither off screen nor on a desktop that is there (an X server the test starts;
// xwininfo lists what the server holds). SIGTERM, as systemd stops a unit, ends it cleanly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings_store.h"
#include "shell/desktop_integration.h"
#include "shell/fax_printer.h"
#include "support/desktop_session.h"
#include "support/interop_tools.h"
#include "support/temp_store.h"

using namespace tarvix;

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char kConfigure[] = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure";
constexpr const char kHandles[] = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Handles";

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// One service start in a folder of its own: store, program folder, config home.
struct ServiceStart {
  const char* why;
  std::vector<std::string> env;  // added to the inherited environment
  TempDir dir;
  pid_t pid = -1;

  std::string Store() const { return dir.Sub("registry.db"); }
  std::string Folder() const { return dir.Sub("brel"); }
  std::string Get(const char* key, const char* name) const {
    std::unique_ptr<SettingsStore> store = SettingsStore::Open(Store());
    std::string value;
    if (!store || !store->Get(key, name, &value)) return "<none>";
    return value;
  }
  std::string SessionLog() const { return Slurp(Folder() + "/sessions/brel_log.txt"); }

  void Prepare() {
    std::unique_ptr<SettingsStore> store = SettingsStore::Open(Store());
    ASSERT_TRUE(store);
    // As the setup leaves it: first start due, no sender name or address yet.
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"ThisProgramDir", Folder()}, {"InstallingTheProgram", "1"}, {"LogAction", "2"},
             {"Modem1Usage", "0"}, {"UseSystemTray", "1"}, {"AutoStart", "1"}})
      ASSERT_TRUE(store->Set(kConfigure, name, value));
  }

  void Spawn() {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v(*e);
      bool drop = false;
      for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "QUENLOW_REGISTRY=",
                               "XDG_CONFIG_HOME=", "TARVIX_XDG_OPEN="})
        drop |= v.rfind(name, 0) == 0;
      if (!drop) vars.push_back(v);
    }
    vars.push_back("QUENLOW_REGISTRY=" + Store());
    vars.push_back("XDG_CONFIG_HOME=" + dir.Sub("config"));
    for (const auto& v : env) vars.push_back(v);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string binary = std::string(TARVIX_BINARY_DIR) + "/brel";
    std::string word = "ServiveStarted";
    char* argv[] = {binary.data(), word.data(), nullptr};
    const std::string err = dir.Sub("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0) << why;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Start-up is through: its last step wrote the autostart entry.
  bool Running() const {
    return Get(kHandles, "TransHandle") == std::to_string(pid) && fs::exists(dir.Sub("config/autostart/tarvix-brel.desktop"));
  }

  ~ServiceStart() {
    if (pid > 0 && kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(BrelService, RunsHeadlessWithoutAQuestionAndEndsOnSigterm) {
  DesktopSession desktop;
  std::string why;
  const bool haveDisplay = desktop.StartServer(&why);

  std::vector<std::unique_ptr<ServiceStart>> starts;
  starts.push_back(std::make_unique<ServiceStart>());
  starts.back()->why = "as the user unit starts it: off screen";
  starts.back()->env = {"QT_QPA_PLATFORM=offscreen"};
  if (haveDisplay) {
    starts.push_back(std::make_unique<ServiceStart>());
    starts.back()->why = "with a desktop's display in its environment";
    starts.back()->env = {"DISPLAY=" + desktop.Display()};
  }
  // Both at once: each waits its 30 s before it starts.
  for (auto& s : starts) {
    s->Prepare();
    s->Spawn();
  }
  for (auto& s : starts) {
    ASSERT_TRUE(WaitFor([&] { return s->Running() || waitpid(s->pid, nullptr, WNOHANG) == s->pid; }, 120))
        << s->why << ": not through its start-up; TransHandle " << s->Get(kHandles, "TransHandle") << "\n"
        << Slurp(s->dir.Sub("stderr"));
    ASSERT_TRUE(s->Running()) << s->why << ": ended early\n" << Slurp(s->dir.Sub("stderr"));
    EXPECT_NE(s->SessionLog().find("Tarvix for Windows, Version 17.12.01, Startup - "), std::string::npos) << s->why;
    // Nobody was asked for the sender: a question would have held the start-up.
    EXPECT_EQ(s->Get(kConfigure, "CurrentFromName"), "<none>") << s->why;
    // The start-up opened no dialog at all (a service closes one unanswered, and says so).
    EXPECT_EQ(Slurp(s->dir.Sub("stderr")).find("closed unanswered"), std::string::npos)
        << s->why << "\n" << Slurp(s->dir.Sub("stderr"));
  }
  if (haveDisplay) {
    // The service never reached the X server: no window, not even Qt's hidden ones.
    const std::string tree = RunOnDisplay(desktop.Display(), {"xwininfo", "-root", "-tree"});
    ASSERT_NE(tree.find("Root window id"), std::string::npos) << "xwininfo gave nothing: " << tree;
    EXPECT_EQ(tree.find("brel"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Tarvix"), std::string::npos) << tree;
  } else {
    std::fprintf(stderr, "the case with a display was left out: %s\n", why.c_str());
  }

  // systemd stops a unit with SIGTERM: the full shut-down.
  for (auto& s : starts) ASSERT_EQ(kill(s->pid, SIGTERM), 0);
  for (auto& s : starts) {
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(s->pid, &status, WNOHANG) == s->pid; }, 60)) << s->why;
    s->pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s->why << " status " << status;
    EXPECT_EQ(s->Get(kHandles, "TransHandle"), "0") << s->why;
    EXPECT_NE(s->SessionLog().find("Tarvix for Windows, Version 17.12.01, Shutdown - "), std::string::npos) << s->why;
    // The first run is over: the settings were saved with InstallingTheProgram back at 0.
    EXPECT_EQ(s->Get(kConfigure, "InstallingTheProgram"), "0") << s->why;
  }
  desktop.Stop();
}

// Where a user manager runs, the unit as brel writes it is started and stopped by it. The
// unit is linked in from a private folder (with the private store added) and unlinked after;
// a unit of a real installation is left alone.
TEST(BrelService, TheUserManagerStartsAndStopsTheUnit) {
  SpawnCommandRunner run;
  if (!UserManagerRunning(run)) GTEST_SKIP() << "no user manager runs here (systemctl --user is-system-running)";
  std::string out;
  if (run.Run({"systemctl", "--user", "cat", kUserUnitName}, &out) == 0)
    GTEST_SKIP() << "a " << kUserUnitName << " is installed already; not touched";

  ServiceStart s;
  s.why = "under the user manager";
  s.Prepare();
  // brel's unit, plus the private store and config home at the end of [Service].
  const std::string unit = s.dir.Sub(kUserUnitName);
  std::string text = UserUnitText(std::string(TARVIX_BINARY_DIR) + "/brel", s.Folder());
  text.insert(text.find("\n[Install]"),
              "Environment=QUENLOW_REGISTRY=" + s.Store() + "\nEnvironment=XDG_CONFIG_HOME=" + s.dir.Sub("config") + "\n");
  std::ofstream(unit) << text;
  ASSERT_EQ(run.Run({"systemctl", "--user", "link", unit}, &out), 0) << out;
  ASSERT_EQ(run.Run({"systemctl", "--user", "start", kUserUnitName}, &out), 0) << out;
  auto mainPid = [&] {
    std::string pid;
    run.Run({"systemctl", "--user", "show", "-p", "MainPID", "--value", kUserUnitName}, &pid);
    return std::atoi(pid.c_str());
  };
  const bool started = WaitFor([&] { return mainPid() > 0 && s.Get(kHandles, "TransHandle") == std::to_string(mainPid()); }, 120);
  EXPECT_TRUE(started) << "TransHandle " << s.Get(kHandles, "TransHandle") << ", MainPID " << mainPid();
  EXPECT_EQ(StopUserService(run), 1);
  run.Run({"systemctl", "--user", "is-active", kUserUnitName}, &out);
  EXPECT_EQ(out.substr(0, out.find('\n')), "inactive") << "a clean stop leaves it inactive, not failed";
  if (started) EXPECT_EQ(s.Get(kHandles, "TransHandle"), "0") << "the full shut-down ran";
  run.Run({"systemctl", "--user", "disable", kUserUnitName}, &out);
  run.Run({"systemctl", "--user", "daemon-reload"}, &out);
}

}  // namespace
