/*
 * Starts and stops the processes of an X desktop for window tests and runs commands against its
 * display. Each process the session keeps is started by Spawn with the inherited environment,
 * DISPLAY swapped for the session's, and stdout and stderr sent to /dev/null; its pid goes into
 * started_ so that Stop can end them newest first. StartServer has to come first: it learns the
 * display number from Xvfb over a pipe, and StartWindowManager refuses to run without it.
 * RunOnDisplay and RunChildCasesOnDisplay start their own processes, wait for them and keep
 * nothing in the session.
 */
#include "desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tarvix {

namespace {

// The pointers point into the strings' own buffers, so strings must outlive the result and stay
// unchanged while it is used; the closing nullptr ends the array as posix_spawn expects for argv
// and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The inherited environment with DISPLAY replaced.
std::vector<std::string> EnvironmentFor(const std::string& display) {
  // With an empty display no DISPLAY is set at all, as for Xvfb itself, which Spawn starts while
  // display_ is still empty.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

// Waits for a process to end, at most ms milliseconds; true when it ended.
bool WaitEnded(pid_t pid, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    // A negative result, such as for a pid that is no longer a child, counts as ended so that Stop
    // does not wait out the full time.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

pid_t DesktopSession::Spawn(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = EnvironmentFor(display_);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The desktop's own chatter stays out of the test's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks argp[0] up on PATH; a failed start returns -1 and its pid is never
  // recorded, so Stop cannot touch it.
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  started_.push_back(pid);
  return pid;
}

bool DesktopSession::StartServer(std::string* why) {
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "no pipe for Xvfb's display number";
    return false;
  }
  // Only the read end is close-on-exec: Xvfb must inherit the write end under the number passed
  // with -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen_,
                           "-nolisten", "tcp", "-noreset"});  // inherits the pipe's write end
  // The parent drops its copy of the write end, so if Xvfb dies the read below sees end of file
  // instead of waiting out the deadline.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    *why = "Xvfb could not be started (is the xvfb package installed?)";
    return false;
  }
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Polling in 100 ms slices lets the loop re-check the 20 s deadline while Xvfb has written
    // nothing yet.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    // End of file (Xvfb ended) or a read error stops the wait early and leaves number as collected
    // so far.
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    // Xvfb is already in started_, so Stop ends it and clears the display.
    Stop();
    *why = "Xvfb started but gave no display number within 20 s";
    return false;
  }
  display_ = ":" + number;
  return true;
}

bool DesktopSession::StartDesktop(std::string* why) {
  // The tray host is started only when the window manager has taken charge.
  return StartWindowManager(why) && StartTrayHost(why);
}

bool DesktopSession::StartWindowManager(std::string* why) {
  if (display_.empty()) {
    *why = "no X server";
    return false;
  }
  if (Spawn({"openbox", "--sm-disable"}) < 0) {
    *why = "openbox could not be started (scripts/install-deps.sh installs it)";
    return false;
  }
  bool managed = false;
  // 200 tries with 50 ms sleeps give the roughly 10 s the message names, plus the time each xprop
  // run takes.
  for (int i = 0; i < 200 && !managed; ++i) {
    // xprop prints "window id" for this root property only once a window manager has set it.
    managed = RunOnDisplay(display_, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
              std::string::npos;
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!managed) {
    *why = "openbox did not take charge of the display within 10 s";
    return false;
  }
  return true;
}

bool DesktopSession::StartTrayHost(std::string* why) {
  // trayer is not waited for: success means only that it could be started.
  if (Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
             "--SetDockType", "true", "--transparent", "false"}) < 0) {
    *why = "trayer could not be started (scripts/install-deps.sh installs it)";
    return false;
  }
  return true;
}

void DesktopSession::Stop() {
  // Reverse order ends the tray host and window manager before the Xvfb they draw on; each gets
  // SIGTERM, then after 5 s SIGKILL and 5 s more.
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    kill(*it, SIGTERM);
    if (!WaitEnded(*it, 5000)) {
      kill(*it, SIGKILL);
      WaitEnded(*it, 5000);
    }
  }
  started_.clear();
  // A display taken over with UseDisplay is forgotten here too.
  display_.clear();
}

std::string RunOnDisplay(const std::string& display, const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = EnvironmentFor(display);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on fd 1 does not carry O_CLOEXEC, so the child's stdout is the pipe while both
  // original ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets the read loop see end of file once the child closes its
  // stdout.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

int RunChildCasesOnDisplay(const std::string& display, const std::string& filter, const char* childVariable) {
  std::vector<std::string> env;
  // DISPLAY, QT_QPA_PLATFORM and ASAN_OPTIONS are dropped here because the child gets its own
  // values below.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v(*e);
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0)
      continue;
    env.push_back(v);
  }
  // The X keyboard library reads its names with strndup() from buffers that hold no
  // terminator, which C allows and AddressSanitizer's strict string checks refuse; the
  // child runs with the other options as they are (a later option overrides).
  const char* asan = std::getenv("ASAN_OPTIONS");
  // For example "detect_leaks=0" becomes "detect_leaks=0:strict_string_checks=0"; with no variable
  // set it is ":strict_string_checks=0".
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":strict_string_checks=0");
  env.push_back("DISPLAY=" + display);
  env.push_back("QT_QPA_PLATFORM=xcb");
  // The child cases look for this variable set to 1 to know they run as the child.
  env.push_back(std::string(childVariable) + "=1");
  std::vector<char*> envp = Pointers(env);
  char buffer[4096];
  // readlink writes no terminator, so the path is built from the n bytes it reports.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return -1;
  std::string program(buffer, static_cast<size_t>(n));
  std::string filterArg = "--gtest_filter=" + filter;
  char* argv[] = {program.data(), filterArg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus the signal number, as shells report it: a SIGSEGV
  // (11) gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace tarvix
