// brel started where no display can be opened ends with its own message and exit
// code 2, never with an abort.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Outcome of one run; status stays -1 if the temporary folder cannot be made or the spawn fails,
// and err stays empty when nothing was written.
struct BrelRun {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
};

// Runs brel with the environment it inherits less the display variables, plus extra.
BrelRun RunBrel(const std::vector<std::string>& extra) {
  char dir[] = "/tmp/brel_nodisplay_XXXXXX";
  // On failure the default BrelRun comes back, so the test's check for exit code 2 fails.
  if (mkdtemp(dir) == nullptr) return {};
  const std::string errPath = std::string(dir) + "/stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v(*e);
    // The display variables are dropped so brel finds no display, and the store and config-home
    // variables so it cannot touch the user's own settings.
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
        v.rfind("QUENLOW_REGISTRY=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0)
      continue;
    env.push_back(v);
  }
  // Private store and config home inside the temporary folder, which is removed once the run has
  // been read.
  env.push_back(std::string("QUENLOW_REGISTRY=") + dir + "/registry.db");
  env.push_back(std::string("XDG_CONFIG_HOME=") + dir);
  for (const std::string& v : extra) env.push_back(v);
  std::vector<char*> envp;
  // envp points into env's strings, so env must stay alive and unchanged until posix_spawn
  // returns.
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string binary = std::string(TARVIX_BINARY_DIR) + "/brel";
  char* argv[] = {binary.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes to a file that is read back after waitpid.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  BrelRun run;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // An abort with SIGABRT (6) gives 128 + 6 = 134 here, which fails the expected 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(errPath);
  std::stringstream s;
  s << in.rdbuf();
  run.err = s.str();
  std::filesystem::remove_all(dir);
  return run;
}

// A display number with no X server behind it.
std::string UnusedDisplay() {
  // Looks for a number with neither a socket nor a lock file; if only X90 exists, ":91" is
  // returned.
  for (int n = 90; n < 200; ++n) {
    struct stat st;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0 &&
        stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0)
      return ":" + std::to_string(n);
  }
  return ":199";
}

TEST(BrelWithoutDisplay, EndsWithAClearMessage) {
  // shownCause is the text that must appear in stderr for that environment, and why labels each
  // failure.
  struct Case {
    std::vector<std::string> env;
    const char* shownCause;
    const char* why;
  } cases[] = {
      {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set", "no display variable at all"},
      {{"DISPLAY=" + UnusedDisplay()}, "DISPLAY=:", "a display variable with no X server behind it"},
  };
  for (const Case& c : cases) {
    const BrelRun run = RunBrel(c.env);
    EXPECT_EQ(run.status, 2) << c.why << "\n" << run.err;
    EXPECT_NE(run.err.find("brel: no display could be opened ("), std::string::npos) << c.why << "\n" << run.err;
    EXPECT_NE(run.err.find(c.shownCause), std::string::npos) << c.why << "\n" << run.err;
    EXPECT_NE(run.err.find("graphical desktop session"), std::string::npos) << c.why;
  }
}

}  // namespace
