// Helpers of the mail tests: running a program and reading its output, undoing SMTP
// dot-stuffing, and a fax event addressed by e-mail.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/faxevent.h"
#include "shell/utils.h"

namespace mailtest {

struct RunResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line; its standard output and error.
inline RunResult Run(const std::string& command) {
  RunResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string CheckMimeScript() { return std::string(TARVIX_SOURCE_DIR) + "/tests/internet/check_mime.py"; }

inline std::string UndoDotStuffing(const std::string& data) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < data.size(); ++i) {
    if (line_start && data[i] == '.' && i + 1 < data.size() && data[i + 1] == '.') continue;
    out += data[i];
    line_start = data[i] == '\n';
  }
  return out;
}

inline FaxEvent EmailEvent(const char* record, const char* subject) {
  FaxEvent ev = NewFaxEvent();
  ev.Flags = kEventByEmail;
  SafeStrCpy(ev.FaxNumber, record, sizeof ev.FaxNumber);
  SafeStrCpy(ev.Subject, subject, sizeof ev.Subject);
  return ev;
}

}  // namespace mailtest
