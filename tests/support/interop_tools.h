// Running the programs that check our files from outside (LibreOffice, pandoc, unrtf) and
// reading what they wrote.
//
//   if (!HaveTool("soffice")) GTEST_SKIP() << ...;
//   Shell(Soffice(dir) + "--convert-to 'html:HTML (StarWriter)' page.rtf >/dev/null 2>&1");
//   std::string html = Fold(Slurp(dir / "page.html"));
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/byte_files.h"

namespace tarvix {

inline bool HaveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void Spill(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Runs a shell command; its exit status.
inline int Shell(const std::string& cmd) {
  return std::system(cmd.c_str());
}

// Blanks and line ends folded into single blanks, for tools that wrap their output.
inline std::string Fold(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// The start of a headless LibreOffice command run in dir, with a profile of its own there.
inline std::string Soffice(const ScratchDir& dir) {
  return "cd '" + (dir / "") + "' && HOME='" + (dir / "") + "' soffice -env:UserInstallation=file://" +
         (dir / "profile") + " --headless ";
}

}  // namespace tarvix
