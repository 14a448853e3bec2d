// A desktop for window tests that need a real X server, a window manager and a tray
// host: Xvfb on a free display, openbox, and trayer as the system tray. Start() brings
// them up and waits until the window manager is in charge; Stop() (and the destructor)
// ends them.
//
//   DesktopSession desktop;
//   std::string why;
//   if (!desktop.StartServer(&why)) GTEST_SKIP() << why;   // no X server could start
//   ASSERT_TRUE(desktop.StartDesktop(&why)) << why;           // WM and tray host
//   ... run the window test with DISPLAY=desktop.Display() ...
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvix {

class DesktopSession {
 public:
  DesktopSession() = default;
  ~DesktopSession() { Stop(); }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts Xvfb on a display it picks itself; false (with the reason) when it cannot.
  bool StartServer(std::string* why);
  // Starts the window manager and the tray host on that display and waits (bounded)
  // until the window manager has announced itself.
  bool StartDesktop(std::string* why);
  // The two halves of StartDesktop, for a tray host that comes up after a program.
  bool StartWindowManager(std::string* why);
  bool StartTrayHost(std::string* why);
  // The screen Xvfb makes ("1280x800x24" unless set before StartServer).
  void SetScreen(const std::string& geometry) { screen_ = geometry; }
  // Works on a display someone else started (a child case that starts a tray host);
  // Stop() still ends only what this session started.
  void UseDisplay(const std::string& display) { display_ = display; }
  void Stop();

  // ":<n>" once the server runs.
  const std::string& Display() const { return display_; }

 private:
  pid_t Spawn(const std::vector<std::string>& argv);
  std::string display_;
  std::string screen_ = "1280x800x24";
  std::vector<pid_t> started_;  // in start order; stopped in reverse
};

// Runs a command with DISPLAY set to display and returns what it wrote to stdout
// (empty when it could not run).
std::string RunOnDisplay(const std::string& display, const std::vector<std::string>& argv);

// Runs this test program again as a child on display (xcb platform, childVariable set to
// 1) with the gtest filter; the child's exit code.
int RunChildCasesOnDisplay(const std::string& display, const std::string& filter, const char* childVariable);

}  // namespace tarvix
