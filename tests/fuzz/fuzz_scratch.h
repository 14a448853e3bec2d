// A private scratch folder for one fuzz target's run, removed with what it holds at exit.
// It lies in memory (/dev/shm) where there is one: a target that writes files runs
// thousands of times a second only when truncating a file costs no disk work.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarvix::fuzz {

struct ScratchFolder {
  std::string dir;
  explicit ScratchFolder(const char* name) {
    std::error_code ec;
    const std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm/" : "/tmp/";
    std::string templ = base + name + "-XXXXXX";
    dir = mkdtemp(templ.data()) ? templ : std::string("/tmp");
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
  }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace tarvix::fuzz
