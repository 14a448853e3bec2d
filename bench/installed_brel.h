// What the benchmarks that time an installed brel on a real X display share: starting and
// ending programs, the display (an Xvfb with openbox of their own, or the caller's), and the
// installation by brelset QuietInstall into a private HOME, as a new user's.
//
//   DesktopSession desktop;
//   std::string display;
//   if (int rc = bench::UseDisplay(desktop, callersDisplay, "1366x768x24", &display)) return rc;
//   bench::InstallInPrivateHome(home, brelset, "My Bench Ltd", [] { return FillLogs(300); });
//   PrivateCupsd cups;
//   if (!bench::StartPrintServer(cups, home)) ...   // as on a desktop whose print server runs
//   const pid_t brel = bench::Spawn({home + "/.local/share/tarvix/brel"});
//   ...
//   bench::End(brel);
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings_store.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "support/desktop_session.h"
#include "support/private_cupsd.h"

extern char** environ;

namespace tarvix::bench {

inline pid_t Spawn(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

inline bool WaitExit(pid_t pid, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// SIGTERM, as the desktop ends a program; SIGKILL when it has not ended within a minute.
inline void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!WaitExit(pid, 60)) {
    std::fprintf(stderr, "pid %d did not end on SIGTERM; killed\n", static_cast<int>(pid));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// The caller's $DISPLAY (callers_display) or a new Xvfb of `screen` with openbox, set as
// DISPLAY. 0, or the exit code to end the benchmark with (the reason printed).
inline int UseDisplay(DesktopSession& desktop, bool callers_display, const char* screen,
                      std::string* display) {
  unsetenv("QT_QPA_PLATFORM");
  std::string why;
  if (callers_display) {
    *display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (display->empty()) {
      std::fprintf(stderr, "--display: DISPLAY is not set\n");
      return 2;
    }
  } else {
    desktop.SetScreen(screen);
    if (!desktop.StartServer(&why) || !desktop.StartWindowManager(&why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    *display = desktop.Display();
  }
  setenv("DISPLAY", display->c_str(), 1);
  return 0;
}

// brelset QuietInstall into `home` (made 0700, with its XDG folders, as this process's
// HOME); then the sender's two answers, no modem port, the program folder's tree, and
// `fill` run on it (g_Paths set).
inline bool InstallInPrivateHome(const std::string& home, const std::string& brelset, const char* sender,
                                 const std::function<bool()>& fill) {
  for (const char* sub : {"", "/.config", "/.local", "/.local/share", "/.cache", "/run"})
    if (mkdir((home + sub).c_str(), 0700) != 0 && errno != EEXIST) {
      std::perror((home + sub).c_str());
      return false;
    }
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  unsetenv("QUENLOW_REGISTRY");
  const pid_t setup = Spawn({brelset, "QuietInstall"});
  int status = 0;
  if (setup <= 0 || waitpid(setup, &status, 0) != setup || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s QuietInstall failed\n", brelset.c_str());
    return false;
  }
  SettingsStore::ResetCurrent();
  RegWriteString(kSectionConfigure, "CurrentFromName", sender);
  RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "office@example.org");
  RegWriteInt(kSectionConfigure, "Modem1Usage", 0);  // no modem port
  if (!LoadThisProgramDir() || CreateFolderTree(nullptr) != 1 || !fill()) {
    std::fprintf(stderr, "cannot fill the program folder\n");
    return false;
  }
  SettingsStore::ResetCurrent();
  return true;
}

// A print server of the benchmark's own, as a desktop has one running (brel tells at its
// start when none runs, and adds its fax printer's queue when one does), with CUPS_SERVER
// set for brel. Started after InstallInPrivateHome: its backend reads that store.
inline bool StartPrintServer(PrivateCupsd& cups, const std::string& home) {
  std::string why;
  if (!cups.Start(home + "/cups", SettingsStore::DefaultPath(), &why)) {
    std::fprintf(stderr, "the print server did not start: %s\n", why.c_str());
    return false;
  }
  return true;
}

// The options the benchmarks of an installed brel share: --display (the caller's display),
// --keep (the private HOME stays), --brelset PATH (install from another build), and the
// numbers they take, in the order given. False on an option they do not know or a number
// that is not above 0.
struct Options {
  bool callers_display = false;
  bool keep = false;
  std::string brelset;
  std::vector<int> numbers;
};
inline bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--display") == 0) {
      o->callers_display = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      o->keep = true;
    } else if (std::strcmp(argv[i], "--brelset") == 0 && i + 1 < argc) {
      o->brelset = argv[++i];
    } else {
      const int n = std::atoi(argv[i]);
      if (n <= 0) return false;
      o->numbers.push_back(n);
    }
  }
  return true;
}

// A new folder of this run under $TMPDIR (else /tmp), "<prefix>-XXXXXX"; empty when it
// cannot be made.
inline std::string MakeRunFolder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return {};
  }
  return folder;
}

// The run's folder goes, or stays with --keep (its private HOME's path printed).
inline void KeepOrRemove(const std::string& folder, bool keep) {
  if (folder.empty()) return;
  if (keep) {
    std::printf("the private HOME is kept: %s/home\n", folder.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

}  // namespace tarvix::bench
