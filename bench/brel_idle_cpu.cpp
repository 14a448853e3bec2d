// brel_idle_cpu: starts brel idle and reports the processor time it spends.
//
//   brel_idle_cpu [seconds] [path to brel]
//
// brel runs on the offscreen Qt platform with a settings store and program folder of its
// own in a temporary folder (removed at the end), the sender's name already given and the
// modem out of service (Modem1Usage 0), so nothing but its idle threads runs. Once it has
// started (TransHandle holds its process id) and settled, the tool reads the process's
// user and system time from /proc at the start and end of the measuring time (60 s unless
// given) and prints it as percent of one core, in total and per thread.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/settings_store.h"
#include "shell/registry.h"
#include "shell/settings.h"

using namespace tarvix;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct CpuTicks {
  std::string name;
  long long ticks = 0;  // user + system, in clock ticks
};

// The "comm" and utime + stime of a /proc stat file; false when it cannot be read.
bool ReadStat(const std::string& path, CpuTicks* out) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out->name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  out->ticks = utime + stime;
  return true;
}

std::map<std::string, CpuTicks> ThreadTicks(pid_t pid) {
  std::map<std::string, CpuTicks> out;
  std::error_code ec;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& e : std::filesystem::directory_iterator(task, ec)) {
    CpuTicks t;
    if (ReadStat(e.path().string() + "/stat", &t)) out[e.path().filename().string()] = t;
  }
  return out;
}

bool WaitUntil(int seconds, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::string brel = argc > 2 ? argv[2] : TARVIX_BREL_PATH;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [seconds] [path to brel]\n", argv[0]);
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvix-idle-XXXXXX";
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = templ;
  setenv("QUENLOW_REGISTRY", (dir + "/registry.db").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  SettingsStore::ResetCurrent();
  const std::string folder = dir + "/brel";
  RegWriteString(kSectionConfigure, "ThisProgramDir", folder.c_str());
  if (!LoadThisProgramDir() || CreateFolderTree(nullptr) != 1) {
    std::fprintf(stderr, "cannot make the program folder %s\n", folder.c_str());
    return 1;
  }
  RegWriteString(kSectionConfigure, "CurrentFromName", "Idle Bench");
  RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "idle@example.org");
  RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
  RegWriteInt(kSectionConfigure, "Modem1Usage", 0);

  pid_t pid = 0;
  char* args[] = {brel.data(), nullptr};
  if (posix_spawn(&pid, brel.c_str(), nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", brel.c_str());
    return 1;
  }
  int rc = 0;
  const bool started = WaitUntil(60, [&] {
    SettingsStore::ResetCurrent();  // read what brel wrote
    return RegReadInt(kSectionHandles, "TransHandle", -1) == pid || Exited(pid);
  });
  if (!started || kill(pid, 0) != 0) {
    std::fprintf(stderr, "brel did not start\n");
    rc = 1;
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the last start-up steps
    const long hz = sysconf(_SC_CLK_TCK);
    CpuTicks before, after;
    const auto threadsBefore = ThreadTicks(pid);
    const auto t0 = Clock::now();
    ReadStat("/proc/" + std::to_string(pid) + "/stat", &before);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const bool read = ReadStat("/proc/" + std::to_string(pid) + "/stat", &after);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto threadsAfter = ThreadTicks(pid);
    if (!read) {
      std::fprintf(stderr, "brel ended while it was measured\n");
      rc = 1;
    } else {
      std::printf("brel idle for %.1f s: %lld clock ticks = %.3f%% of one core\n", wall,
                  after.ticks - before.ticks, 100.0 * double(after.ticks - before.ticks) / double(hz) / wall);
      for (const auto& [tid, t] : threadsAfter) {
        auto b = threadsBefore.find(tid);
        const long long used = t.ticks - (b == threadsBefore.end() ? 0 : b->second.ticks);
        std::printf("  thread %-8s %-16s %6lld ticks  %.3f%%\n", tid.c_str(), t.name.c_str(), used,
                    100.0 * double(used) / double(hz) / wall);
      }
    }
  }
  kill(pid, SIGTERM);
  if (!WaitUntil(30, [&] { return Exited(pid); })) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
