// A stand-in for xdg-open in window tests: DesktopOpen runs $TARVIX_XDG_OPEN, which
// this writes as a script that appends its argument to a log and exits with the code
// the test sets (0 at first).
//
//   FakeOpener opener(dir_.Sub("opener"));
//   ... OpenHelpTopic(nullptr) ...
//   EXPECT_EQ(opener.Opened(), (std::vector<std::string>{"file:///.../brelhelp.htm"}));
//
// OnPath() puts it on $PATH under the name xdg-open instead (and $TARVIX_XDG_OPEN goes):
// whatever runs the desktop's opener by its name finds the stand-in.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace tarvix {

class FakeOpener {
 public:
  explicit FakeOpener(const std::string& folder) : script_(folder + "-open.sh"), log_(folder + "-opened.log") {
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$FAKE_OPENER_LOG\"\n"
                              "exit ${FAKE_OPENER_EXIT:-0}\n";
    chmod(script_.c_str(), 0755);
    setenv("TARVIX_XDG_OPEN", script_.c_str(), 1);
    setenv("FAKE_OPENER_LOG", log_.c_str(), 1);
    unsetenv("FAKE_OPENER_EXIT");
  }
  ~FakeOpener() {
    for (const char* v : {"TARVIX_XDG_OPEN", "FAKE_OPENER_LOG", "FAKE_OPENER_EXIT"}) unsetenv(v);
    if (!path_.empty()) setenv("PATH", path_.c_str(), 1);
  }
  void OnPath() {
    const std::string bin = script_ + ".bin";
    mkdir(bin.c_str(), 0700);
    symlink(script_.c_str(), (bin + "/xdg-open").c_str());
    const char* path = getenv("PATH");
    path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + path_).c_str(), 1);
    unsetenv("TARVIX_XDG_OPEN");
  }
  // The opener fails from now on with this code (0: it succeeds again).
  void SetExit(int code) { setenv("FAKE_OPENER_EXIT", std::to_string(code).c_str(), 1); }
  std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string script_, log_;
  std::string path_;  // $PATH before OnPath()
};

}  // namespace tarvix
