#include "platform/desktop_open.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvix {

namespace {

// How long an opener may take to report a failure; a browser it starts directly keeps
// running, and is then reaped in the background.
constexpr std::chrono::milliseconds kOpenerVerdict{3000};
constexpr uint32_t kOpenerPollMs = 20;

std::string Verdict(const std::string& opener, int status) {
  return WIFEXITED(status) ? opener + " ended with code " + std::to_string(WEXITSTATUS(status))
                           : opener + " was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

bool OpenWithDesktop(const std::string& target, const OpenerWaitStep& wait, std::string* why,
                     std::function<void(const std::string& why)> late_failure) {
  const char* configured = std::getenv("TARVIX_XDG_OPEN");
  const std::string opener = configured != nullptr && *configured != '\0' ? configured : "xdg-open";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The program it starts belongs to the desktop, not to us: its own session.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, opener.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (why != nullptr) *why = opener + ": " + std::strerror(rc);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kOpenerVerdict;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      if (why != nullptr) *why = Verdict(opener, status);
      return false;
    }
    if (done < 0 && errno != EINTR) return true;  // reaped elsewhere: it started
    if (std::chrono::steady_clock::now() >= deadline || !wait(kOpenerPollMs)) break;
  }
  // Still running: it opened something and stays with it, or it is still looking for a
  // program to open it with.
  std::thread([pid, opener, late_failure] {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done != pid || !late_failure || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
    late_failure(Verdict(opener, status));
  }).detach();
  return true;
}

}  // namespace tarvix
