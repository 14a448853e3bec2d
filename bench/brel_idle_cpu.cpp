// brel_idle_cpu: starts brel idle and reports the processor time it spends and how often
// its threads wake.
//
//   brel_idle_cpu [--busy N] [seconds] [path to brel]
//
// --busy N keeps N threads spinning for the whole run (a busy machine: brel's threads
// then wait for a processor whenever they wake).
// Three runs, each with a settings store and program folder of its own in a temporary
// folder (removed at the end) and the sender's name already given: the window shown (on
// $DISPLAY, or on an Xvfb with an openbox window manager that the tool starts), offscreen (the offscreen Qt platform), and
// offscreen with a modem on an idle port (a pseudo-terminal whose far end answers the
// modem's commands with OK, so the modem initialises and then waits for rings). Once brel
// has started (TransHandle holds its process id) and settled, the tool reads the process's
// user and system time and the voluntary and involuntary context switches of every thread
// (/proc/<pid>/task/*/status) at the start and end of the measuring time (60 s unless
// given), and prints percent of one core and wake-ups per second, in total and per thread
// (with the share of a thread's switches that were preemptions, which a busy machine adds).
// The goals: below 0.5 % of a core and below 10 wake-ups a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  long long switches = 0;  // voluntary + involuntary context switches (threads only)
  long long preempted = 0;  // of them involuntary: taken off a processor by another task
};

// Voluntary + involuntary context switches; *involuntary the second alone.
long long ContextSwitches(const std::string& status_path, long long* involuntary) {
  std::ifstream in(status_path);
  std::string line;
  long long n = 0;
  while (std::getline(in, line)) {
    const bool vol = line.rfind("voluntary_ctxt_switches:", 0) == 0;
    const bool nonvol = line.rfind("nonvoluntary_ctxt_switches:", 0) == 0;
    if (!vol && !nonvol) continue;
    const long long v = std::atoll(line.c_str() + line.find(':') + 1);
    n += v;
    if (nonvol) *involuntary = v;
  }
  return n;
}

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
    if (ReadStat(e.path().string() + "/stat", &t)) {
      t.switches = ContextSwitches(e.path().string() + "/status", &t.preempted);
      out[e.path().filename().string()] = t;
    }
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

// The far end of the idle port: answers every command line with OK.
void AnswerOk(int master, std::atomic<bool>* stop) {
  std::string line;
  while (!stop->load()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\r') {
        if (!line.empty()) {
          const char ok[] = "\r\nOK\r\n";
          if (write(master, ok, sizeof ok - 1) < 0) return;
        }
        line.clear();
      } else if (buf[i] != '\n') {
        line.push_back(buf[i]);
      }
    }
  }
}

struct Scenario {
  const char* name;
  bool shown;
  bool modem;
};

// One run of brel; 0 when it was measured.
int Measure(const Scenario& sc, int seconds, const std::string& brel, const std::string& display) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvix-idle-XXXXXX";
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = templ;
  setenv("QUENLOW_REGISTRY", (dir + "/registry.db").c_str(), 1);
  if (sc.shown) {
    unsetenv("QT_QPA_PLATFORM");
    setenv("DISPLAY", display.c_str(), 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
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
  int master = -1;
  std::atomic<bool> stop_far{false};
  std::thread far;
  if (sc.modem) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      std::perror("posix_openpt");
      return 1;
    }
    RegWriteString("Ports", "COM1", ptsname(master));
    RegWriteInt(kSectionConfigure, "Modem1ComPort", 1);
    RegWriteInt(kSectionConfigure, "Modem1Usage", 2);  // receive: initialised, waiting for rings
    far = std::thread(AnswerOk, master, &stop_far);
  } else {
    RegWriteInt(kSectionConfigure, "Modem1Usage", 0);
  }

  pid_t pid = 0;
  char* args[] = {const_cast<char*>(brel.c_str()), nullptr};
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
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the last start-up steps, the modem's set-up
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
      long long wakes = 0;
      for (const auto& [tid, t] : threadsAfter) {
        auto b = threadsBefore.find(tid);
        wakes += t.switches - (b == threadsBefore.end() ? 0 : b->second.switches);
      }
      const double cpu = 100.0 * double(after.ticks - before.ticks) / double(hz) / wall;
      std::printf("%-28s %.1f s: %.3f%% of one core (goal < 0.5: %s), %.1f wake-ups/s (goal < 10: %s)\n", sc.name,
                  wall, cpu, cpu < 0.5 ? "met" : "NOT met", double(wakes) / wall,
                  double(wakes) / wall < 10 ? "met" : "NOT met");
      for (const auto& [tid, t] : threadsAfter) {
        auto b = threadsBefore.find(tid);
        const bool known = b != threadsBefore.end();
        const long long used = t.ticks - (known ? b->second.ticks : 0);
        const long long sw = t.switches - (known ? b->second.switches : 0);
        const long long pre = t.preempted - (known ? b->second.preempted : 0);
        std::printf("  thread %-8s %-16s %6lld ticks  %.3f%%  %7.2f wake-ups/s (%.2f/s of them preempted)\n",
                    tid.c_str(), t.name.c_str(), used, 100.0 * double(used) / double(hz) / wall, double(sw) / wall,
                    double(pre) / wall);
      }
    }
  }
  kill(pid, SIGTERM);
  if (!WaitUntil(30, [&] { return Exited(pid); })) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  stop_far = true;
  if (far.joinable()) far.join();
  if (master >= 0) close(master);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Spinners of a busy machine: each counts until stop is set.
void Spin(std::atomic<bool>* stop) {
  volatile unsigned long n = 0;
  while (!stop->load(std::memory_order_relaxed)) n = n + 1;
}

}  // namespace

int main(int argc, char** argv) {
  int busy = 0;
  int arg = 1;
  if (argc > arg + 1 && std::string(argv[arg]) == "--busy") {
    busy = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  const int seconds = argc > arg ? std::atoi(argv[arg]) : 60;
  std::string brel = argc > arg + 1 ? argv[arg + 1] : TARVIX_BREL_PATH;
  if (seconds <= 0 || busy < 0) {
    std::fprintf(stderr, "usage: %s [--busy N] [seconds] [path to brel]\n", argv[0]);
    return 2;
  }
  // A display for the shown window: the caller's, or an Xvfb of our own.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  pid_t xvfb = 0, wm = 0;
  if (display.empty()) {
    display = ":" + std::to_string(90 + getpid() % 100);
    xvfb = Spawn({"Xvfb", display, "-screen", "0", "1280x1024x24"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (xvfb > 0) {
      setenv("DISPLAY", display.c_str(), 1);
      wm = Spawn({"openbox"});
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  std::atomic<bool> stop_spin{false};
  std::vector<std::thread> spinners;
  for (int i = 0; i < busy; ++i) spinners.emplace_back(Spin, &stop_spin);
  std::printf("brel idle, %d s each, %d spinning threads%s, on this machine (load average now: ", seconds, busy,
              wm > 0 ? ", openbox on the display" : "");
  {
    std::ifstream la("/proc/loadavg");
    std::string l;
    std::getline(la, l);
    std::printf("%s)\n", l.c_str());
  }
  const Scenario scenarios[] = {
      {"window shown", true, false},
      {"offscreen", false, false},
      {"offscreen, modem on idle port", false, true},
  };
  int rc = 0;
  for (const Scenario& sc : scenarios) {
    if (sc.shown && xvfb == 0 && std::getenv("DISPLAY") == nullptr) {
      std::printf("%-28s no display\n", sc.name);
      continue;
    }
    rc |= Measure(sc, seconds, brel, display);
    std::fflush(stdout);
  }
  stop_spin = true;
  for (std::thread& t : spinners) t.join();
  Stop(wm);
  Stop(xvfb);
  return rc;
}
