// outbox_window: how long the OutBox window of a running brel takes to open on a long
// OutBox log, as a user opens it: FaxBox, OutBox from the main window's menu, on a real X
// display with a window manager, until the window lists the whole log and brel is idle.
//
//   outbox_window [records] [runs] [--display] [--keep] [--brelset PATH]
//
// The display is an Xvfb with openbox that the tool starts (the window tests'
// DesktopSession; with --display: the caller's $DISPLAY). brel runs as installed by brelset
// QuietInstall into a private HOME, the sender's questions answered, no modem port, with an
// OutBox log of `records` records (100,000 unless given). The tool starts the installed brel,
// waits for its main window and for it to go quiet, then opens the OutBox with the keys a
// user presses (Alt+B, Down, Enter: the menu's own action) and, after the window has
// settled, closes it with its close box; `runs` times (5 unless given). No open finds a
// column width of the user's (none is dragged), so each fits its columns to the window and
// the log, the first one ever as the later ones.
//
// An open is timed from the Enter key to "settled": the OutBox window is mapped, its title
// shows the whole count ("... - 100000 Events"), and brel's window thread has then not run
// for 300 ms (its run time in /proc/<pid>/task/<pid>/schedstat); the settled moment is the
// last time that thread ran. The CPU time is that of all brel's threads over the same span.
// Prints every open and the goal: settled in 0.5 s or less.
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
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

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
#include "long_log.h"

using namespace tarvix;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Run time in nanoseconds of one thread (first field of its schedstat), or of all threads.
uint64_t ThreadRunTime(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  uint64_t ns = 0;
  in >> ns;
  return ns;
}
uint64_t ProcessRunTime(pid_t pid) {
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    total += ThreadRunTime(pid, static_cast<pid_t>(std::atoi(task.path().filename().c_str())));
  return total;
}

// Waits until the window thread of pid has not run for quiet_ms; the moment it last ran.
// None when that does not happen within seconds.
std::optional<Clock::time_point> WaitQuiet(pid_t pid, int quiet_ms, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  uint64_t last = ThreadRunTime(pid, pid);
  auto last_ran = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint64_t now_ns = ThreadRunTime(pid, pid);
    const auto now = Clock::now();
    // A wake-up of the idle program (its timers) costs some microseconds; a run of
    // more than 200 us is work.
    if (now_ns - last > 200000) {
      last_ran = now;
      last = now_ns;
    }
    if (now - last_ran >= std::chrono::milliseconds(quiet_ms)) return last_ran;
  }
  return std::nullopt;
}

class Display {
 public:
  bool Open(const std::string& name) {
    c_ = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    netWmName_ = Atom("_NET_WM_NAME");
    netWmPid_ = Atom("_NET_WM_PID");
    netClientList_ = Atom("_NET_CLIENT_LIST");
    netActiveWindow_ = Atom("_NET_ACTIVE_WINDOW");
    wmProtocols_ = Atom("WM_PROTOCOLS");
    wmDelete_ = Atom("WM_DELETE_WINDOW");
    return true;
  }
  ~Display() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }

  // The viewable top-level client window of pid whose title begins with caption (the
  // window manager's client list), with its title; 0 when there is none.
  xcb_window_t Find(pid_t pid, const std::string& caption, std::string* title = nullptr) {
    const std::string list = Property(root_, netClientList_, XCB_ATOM_WINDOW);
    for (size_t at = 0; at + sizeof(xcb_window_t) <= list.size(); at += sizeof(xcb_window_t)) {
      xcb_window_t w = 0;
      std::memcpy(&w, list.data() + at, sizeof w);
      const std::string p = Property(w, netWmPid_, XCB_ATOM_CARDINAL);
      uint32_t owner = 0;
      if (p.size() == sizeof owner) std::memcpy(&owner, p.data(), sizeof owner);
      if (owner != static_cast<uint32_t>(pid)) continue;
      std::string t = Property(w, netWmName_, XCB_GET_PROPERTY_TYPE_ANY);
      if (t.empty()) t = Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
      if (t.rfind(caption, 0) != 0 || !Viewable(w)) continue;
      if (title != nullptr) *title = t;
      return w;
    }
    return 0;
  }

  // The window the window manager has made active (_NET_ACTIVE_WINDOW), or 0.
  xcb_window_t Active() {
    const std::string v = Property(root_, netActiveWindow_, XCB_ATOM_WINDOW);
    xcb_window_t w = 0;
    if (v.size() >= sizeof w) std::memcpy(&w, v.data(), sizeof w);
    return w;
  }

  // Asks a window to close, as its close box does.
  void Close(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = wmProtocols_;
    ev.data.data32[0] = wmDelete_;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }

 private:
  xcb_atom_t Atom(const char* name) { return bench::InternAtom(c_, name); }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    return bench::WindowProperty(c_, w, name, type, 4096);
  }
  bool Viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = r != nullptr && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return viewable;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t netWmName_ = 0, netWmPid_ = 0, netClientList_ = 0, netActiveWindow_ = 0, wmProtocols_ = 0,
             wmDelete_ = 0;
};

// Waits (polling every 5 ms) until find() gives a window; 0 after seconds.
template <class Find>
xcb_window_t WaitFor(Find find, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (const xcb_window_t w = find()) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// An OutBox of finished sends, spread over ten years in an order unlike the file's.
bool WriteOutBox(const char* path, int records) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<uint8_t> block;
  bool ok = true;
  for (int i = 0; i < records && ok; ++i) {
    FaxEvent e = bench::LongLogRecord(i, records, 2016);
    e.EventType = kEventTypeSend;
    e.Pages = static_cast<uint16_t>(1 + i % 5);
    const size_t at = block.size();
    block.resize(at + kFaxEventSize);
    EncodeFaxEvent(e, block.data() + at);
    if (block.size() >= 1000 * kFaxEventSize || i + 1 == records) {
      ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
      block.clear();
    }
  }
  return ::close(fd) == 0 && ok;
}

// A private HOME with brel installed by its setup program, the first-start questions
// answered, and the OutBox log.
struct Open {
  double settled_ms = -1;  // Enter to settled
  double mapped_ms = -1;   // Enter to the window on the screen
  double cpu_ms = -1;      // all threads, Enter to settled
};

constexpr const char kMainCaption[] = "Tarvix for Windows - Version";
constexpr const char kOutBoxCaption[] = "Tarvix for Windows Events Log OutBox";

// One open of the OutBox through the main window's menu, and its close.
std::optional<Open> OpenOnce(Display& x, const std::string& display, pid_t brel, int records) {
  if (!WaitFor([&] { return x.Find(brel, kMainCaption); }, 60)) {
    std::fprintf(stderr, "the main window is not on the screen\n");
    return std::nullopt;
  }
  // A user picks from the menu once the main window is the active one (at the first start
  // brel adds the fax printer to the print server in a window of its own) and brel is quiet.
  if (!WaitFor([&] { return x.Active() == x.Find(brel, kMainCaption) ? x.Active() : 0; }, 60)) {
    std::fprintf(stderr, "the main window does not become the active one\n");
    return std::nullopt;
  }
  if (!WaitQuiet(brel, 500, 60)) {
    std::fprintf(stderr, "brel does not go quiet\n");
    return std::nullopt;
  }
  // The FaxBox menu, its second item; then Enter, timed. Each key once the one before has
  // done its work, as a user sees the menu open before moving in it. Until the first start's
  // own work is through (the fax printer added to the print server) the menu does not answer
  // yet: the keys are pressed again, after Escape, as a user would, and the open is timed
  // from the Enter that opened the window.
  Open open;
  uint64_t cpu0 = 0;
  auto t0 = Clock::now();
  bool opened = false;
  for (int attempt = 0; attempt < 30 && !opened; ++attempt) {
    if (attempt > 0) {
      RunOnDisplay(display, {"xdotool", "key", "Escape", "Escape"});
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    RunOnDisplay(display, {"xdotool", "key", "--clearmodifiers", "alt+b"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunOnDisplay(display, {"xdotool", "key", "Down"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cpu0 = ProcessRunTime(brel);
    t0 = Clock::now();
    RunOnDisplay(display, {"xdotool", "key", "Return"});
    opened = WaitFor(
                 [&] {
                   const xcb_window_t w = x.Find(brel, kOutBoxCaption);
                   if (w != 0) open.mapped_ms = Ms(Clock::now() - t0);
                   return w;
                 },
                 5) != 0;
  }
  const std::string whole = StrFormat("%s - %d Events", kOutBoxCaption, records);
  std::string title;
  const xcb_window_t window = WaitFor(
      [&]() -> xcb_window_t {
        const xcb_window_t w = x.Find(brel, kOutBoxCaption, &title);
        if (w != 0 && open.mapped_ms < 0) open.mapped_ms = Ms(Clock::now() - t0);
        return title == whole ? w : 0;
      },
      120);
  if (window == 0) {
    std::fprintf(stderr, "the OutBox window did not list the log whole (title \"%s\")\n", title.c_str());
    return std::nullopt;
  }
  const auto settled = WaitQuiet(brel, 300, 60);
  if (!settled) {
    std::fprintf(stderr, "brel does not go quiet after the open\n");
    return std::nullopt;
  }
  open.cpu_ms = static_cast<double>(ProcessRunTime(brel) - cpu0) / 1e6;
  open.settled_ms = Ms(*settled - t0);
  x.Close(window);
  if (!WaitFor([&] { return x.Find(brel, kOutBoxCaption) == 0 ? x.Find(brel, kMainCaption) : 0; }, 60)) {
    std::fprintf(stderr, "the OutBox window did not close\n");
    return std::nullopt;
  }
  return open;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options;
  options.brelset = TARVIX_BRELSET_PATH;
  if (!bench::ParseOptions(argc, argv, &options) || options.numbers.size() > 2) {
    std::fprintf(stderr, "usage: %s [records] [runs] [--display] [--keep] [--brelset PATH]\n", argv[0]);
    return 2;
  }
  const int records = options.numbers.size() > 0 ? options.numbers[0] : 100000;
  const int runs = options.numbers.size() > 1 ? options.numbers[1] : 5;
  const std::string& brelset = options.brelset;
  DesktopSession desktop;
  std::string display;
  if (const int failed = bench::UseDisplay(desktop, options.callers_display, "1366x768x24", &display))
    return failed;

  const std::string home = bench::MakeRunFolder("tarvix-outbox");
  int rc = 1;
  PrivateCupsd cups;  // stopped after brel (declared first, ended last)
  Display x;
  if (home.empty()) {
    // said by MakeRunFolder
  } else if (!x.Open(display)) {
    std::fprintf(stderr, "cannot open the display %s\n", display.c_str());
  } else if (bench::InstallInPrivateHome(home + "/home", brelset, "OutBox Bench Ltd",
                                         [records] { return WriteOutBox(g_Paths.OutBoxLog, records); }) &&
             bench::StartPrintServer(cups, home + "/home")) {
    const pid_t brel = bench::Spawn({home + "/home/.local/share/tarvix/brel"});
    std::vector<Open> opens;
    rc = brel > 0 ? 0 : 1;
    for (int i = 0; i < runs && rc == 0; ++i) {
      const std::optional<Open> open = OpenOnce(x, display, brel, records);
      if (!open) rc = 1;
      else opens.push_back(*open);
    }
    bench::End(brel);
    if (rc == 0) {
      std::printf("OutBox window opened from the main window's menu on %d records, %d opens, display %s%s\n",
                  records, runs, display.c_str(), options.callers_display ? "" : " (Xvfb + openbox)");
      std::vector<double> later;
      for (size_t i = 0; i < opens.size(); ++i) {
        std::printf("  open %zu%s  on the screen %7.1f ms  settled %7.1f ms  CPU %7.1f ms\n", i + 1,
                    i == 0 ? " (first ever)" : "             ", opens[i].mapped_ms, opens[i].settled_ms,
                    opens[i].cpu_ms);
        if (i > 0) later.push_back(opens[i].settled_ms);
      }
      double worst = 0;
      for (const Open& o : opens) worst = std::max(worst, o.settled_ms);
      std::printf("  settled: first %.1f ms, median of the later opens %.1f ms, worst %.1f ms; goal 500 ms: %s\n",
                  opens[0].settled_ms, later.empty() ? opens[0].settled_ms : Median(later), worst,
                  worst <= 500 ? "met" : "NOT met");
      double load[3] = {0, 0, 0};
      if (getloadavg(load, 3) == 3) std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    }
  }
  desktop.Stop();
  bench::KeepOrRemove(home, options.keep);
  return rc;
}
