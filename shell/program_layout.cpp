/*
 * Finds the running executable's folder through /proc/self/exe and builds program and resources
 * paths from it. The resources lookup falls back from a build folder to its parent.
 * ProgramRunnable gives an errno for a path, and ProgramNotStartedText turns that errno into the
 * user's message.
 */
#include "shell/program_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tarvix {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ProgramsFolder() {
  char path[PATH_MAX];
  // readlink adds no terminator, so n bounds the text. A failed read gives "."; an executable at
  // "/x" gives "/".
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string ProgramBeside(const char* name) {
  return ProgramsFolder() + "/" + name;
}

std::string ResourcesFolderBeside(const std::string& programs) {
  const std::string beside = programs + "/resources";
  // Example: "/a/build" tries "/a/build/resources/icons", then "/a/resources/icons". If neither is
  // a folder, "/a/build/resources" is still returned.
  if (IsFolder(beside + "/icons")) return beside;
  const size_t slash = programs.rfind('/');
  const std::string parent = slash == std::string::npos ? ".." : programs.substr(0, slash);
  if (IsFolder(parent + "/resources/icons")) return parent + "/resources";
  return beside;
}

std::string ResourcesFolder() {
  return ResourcesFolderBeside(ProgramsFolder());
}

int ProgramRunnable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A device, pipe or socket is refused with EACCES.
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

std::string ProgramNotStartedText(const char* what, const std::string& path, int error) {
  std::string text = std::string("Unable to start the ") + what + ".\n\nUnable to Execute:\n" + path + "\n\n";
  text += std::strerror(error);
  text += ".\n\nThe programs are installed side by side; this one was looked for beside the running program. "
          "Install again with brelset, or start the system with scripts/run-brel.sh.";
  return text;
}

}  // namespace tarvix
