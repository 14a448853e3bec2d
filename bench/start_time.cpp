// start_time: how long brel takes from its start until its main window is on the screen,
// beside the smallest Qt Widgets program with a main window (start_time_peer), in one run
// on one display.
//
//   start_time [runs] [--display] [--keep] [--brelset PATH]
//
// The display is an Xvfb with openbox as its window manager that the tool starts (the window
// tests' DesktopSession; with --display: the caller's $DISPLAY). brel runs as a user runs it: installed by brelset
// QuietInstall (the setup's own steps) into a private HOME, with the sender's name and
// address given, no modem port, and some hundreds of InBox and OutBox records; the installed
// brel is started once untimed (the first start after an installation), so the runs
// measure a normal start with the program's real settings and waits. The peer gets one
// untimed start as well. Then the two take turns (which one goes first alternates) for
// `runs` starts each (10 unless given).
//
// A start is timed from just before posix_spawn to the first MapNotify of the program's
// top-level window, seen on an X connection of the tool's own that watches the creation of
// every top-level window (SubstructureNotify on the root) and then its mapping; the window
// is the one of the started process (_NET_WM_PID) whose title begins with the main window's
// caption (brel's splash and questions do not count). After each start the program is ended
// with SIGTERM and waited for. Prints min/median/max of both and the ratio; the goal is
// brel's median at most 1.5 times the peer's. --keep leaves the private HOME in place (its path
// is printed), to start the installed brel there again and look at it. --brelset installs
// from another build's brelset (and the brel beside it), to set two builds side by side.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings_store.h"
#include "shell/eventfile.h"
#include "shell/faxevent.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "support/desktop_session.h"

#include "installed_brel.h"
#include "xcb_reads.h"

using namespace tarvix;

namespace {

using Clock = std::chrono::steady_clock;

// The tool's own X connection: sees each new top-level window and its mapping.
class MapWatch {
 public:
  bool Open(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    netWmName_ = Atom("_NET_WM_NAME");
    netWmPid_ = Atom("_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    return true;
  }
  ~MapWatch() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }

  // The moment a top-level window of pid whose title begins with caption is mapped; none
  // when the process ends first or nothing comes within `seconds`.
  std::optional<Clock::time_point> WaitMapped(pid_t pid, const std::string& caption, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
        const auto now = Clock::now();
        const uint8_t type = ev->response_type & 0x7f;
        bool found = false;
        if (type == XCB_CREATE_NOTIFY) {
          const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(ev);
          if (create->parent == root_) found = Follow(create->window) && Is(create->window, pid, caption);
        } else if (type == XCB_MAP_NOTIFY) {
          found = Is(reinterpret_cast<xcb_map_notify_event_t*>(ev)->window, pid, caption);
        }
        std::free(ev);
        if (found) return now;
      }
      if (xcb_connection_has_error(c_)) return std::nullopt;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, 100);
    }
    return std::nullopt;
  }

 private:
  xcb_atom_t Atom(const char* name) { return bench::InternAtom(c_, name); }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    return bench::WindowProperty(c_, w, name, type, 1024);
  }
  // Watches a new top-level window's own mapping; true when it is mapped already (it was
  // mapped before the watch took hold).
  bool Follow(xcb_window_t w) {
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool mapped = r != nullptr && r->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(r);
    return mapped;
  }
  bool Is(xcb_window_t w, pid_t pid, const std::string& caption) {
    const std::string p = Property(w, netWmPid_, XCB_ATOM_CARDINAL);
    uint32_t owner = 0;
    if (p.size() == sizeof owner) std::memcpy(&owner, p.data(), sizeof owner);
    if (owner != static_cast<uint32_t>(pid)) return false;
    std::string title = Property(w, netWmName_, XCB_GET_PROPERTY_TYPE_ANY);
    if (title.empty()) title = Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    return title.rfind(caption, 0) == 0;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t netWmName_ = 0, netWmPid_ = 0;
};

struct Program {
  const char* name;
  std::string path;
  std::string caption;  // the start of the main window's title
  std::vector<double> ms;
};

// One start: milliseconds from the spawn to the main window mapped; negative on failure.
double TimeStart(MapWatch& watch, const Program& p) {
  const auto t0 = Clock::now();
  const pid_t pid = bench::Spawn({p.path});
  if (pid <= 0) return -1;
  const auto mapped = watch.WaitMapped(pid, p.caption, 60);
  bench::End(pid);
  if (!mapped) return -1;
  return std::chrono::duration<double, std::milli>(*mapped - t0).count();
}

// History a user has: finished sends in the OutBox, received faxes in the InBox.
bool FillLogs(int records) {
  for (int i = 0; i < records; ++i) {
    for (const bool in : {false, true}) {
      FaxEvent e = NewFaxEvent();
      e.EventNumber = i + 1;
      e.EventType = in ? kEventTypeReceive : kEventTypeSend;
      e.Flags = kEventByModem | (in && i % 4 != 0 ? kEventRead : 0);
      e.State = kStateDone;
      e.QueuedDate = PackDosDate(2026, 1 + i % 12, 1 + i % 28);
      e.QueuedTime = PackDosTime(8 + i % 10, i % 60, 0);
      e.ConcludedDate = e.QueuedDate;
      e.ConcludedTime = e.QueuedTime;
      e.Pages = static_cast<uint16_t>(1 + i % 5);
      SafeStrCpy(e.Recipient, StrFormat("Customer %d", i % 97).c_str(), sizeof e.Recipient);
      SafeStrCpy(e.FaxNumber, StrFormat("555 01%02d", i % 100).c_str(), sizeof e.FaxNumber);
      SafeStrCpy(e.Subject, StrFormat("Order %d", 1000 + i).c_str(), sizeof e.Subject);
      if (AppendEventRecord(in ? g_Paths.InBoxLog : g_Paths.OutBoxLog, e) != 1) return false;
    }
  }
  return true;
}

// A private HOME with brel installed by its setup program and the first-start questions
// answered.
struct Figures {
  double min, median, max;
};

Figures Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {v.front(), n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options;
  options.brelset = TARVIX_BRELSET_PATH;
  if (!bench::ParseOptions(argc, argv, &options) || options.numbers.size() > 1) {
    std::fprintf(stderr, "usage: %s [runs] [--display] [--keep] [--brelset PATH]\n", argv[0]);
    return 2;
  }
  const int runs = options.numbers.empty() ? 10 : options.numbers[0];
  const std::string& brelset = options.brelset;
  DesktopSession desktop;
  std::string display;
  if (const int failed = bench::UseDisplay(desktop, options.callers_display, "1280x1024x24", &display))
    return failed;

  const std::string home = bench::MakeRunFolder("tarvix-start");
  int rc = 1;
  PrivateCupsd cups;  // stopped after brel (declared first, ended last)
  MapWatch watch;
  if (home.empty()) {
    // said by MakeRunFolder
  } else if (!watch.Open(display)) {
    std::fprintf(stderr, "cannot open the display %s\n", display.c_str());
  } else if (bench::InstallInPrivateHome(home + "/home", brelset, "Start Bench Ltd",
                                         [] { return FillLogs(300); }) &&
             bench::StartPrintServer(cups, home + "/home")) {
    Program brel{"brel", home + "/home/.local/share/tarvix/brel", "Tarvix for Windows - Version", {}};
    Program peer{"minimal Qt window", TARVIX_START_PEER_PATH, "Minimal Qt window", {}};
    // The first start after the installation, and the peer's first start: untimed.
    rc = 0;
    for (Program* p : {&brel, &peer}) {
      if (TimeStart(watch, *p) < 0) {
        std::fprintf(stderr, "%s: its main window did not appear\n", p->name);
        rc = 1;
      }
    }
    for (int i = 0; i < runs && rc == 0; ++i) {
      Program* order[2] = {&brel, &peer};
      if (i % 2 == 1) std::swap(order[0], order[1]);
      for (Program* p : order) {
        const double ms = TimeStart(watch, *p);
        if (ms < 0) {
          std::fprintf(stderr, "%s: its main window did not appear (run %d)\n", p->name, i + 1);
          rc = 1;
          break;
        }
        p->ms.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    if (rc == 0) {
      std::printf("start to main window mapped, %d runs each, display %s%s\n", runs, display.c_str(),
                  options.callers_display ? "" : " (Xvfb + openbox)");
      for (const Program* p : {&brel, &peer}) {
        const Figures f = Summary(p->ms);
        std::printf("  %-18s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", p->name, f.min, f.median, f.max);
      }
      const Figures b = Summary(brel.ms), q = Summary(peer.ms);
      const double ratio = b.median / q.median;
      std::printf("  ratio of medians %.2f (of minima %.2f); goal at most 1.5: %s\n", ratio, b.min / q.min,
                  ratio <= 1.5 ? "met" : "NOT met");
    }
  }
  desktop.Stop();
  bench::KeepOrRemove(home, options.keep);
  return rc;
}
