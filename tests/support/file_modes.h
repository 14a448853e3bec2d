// File modes for the tests of private files and folders.
//
//   OpenUmask     while it lives the process umask is 000, so everything made gets the
//                 widest mode the code allows; the old umask comes back at the end
//   ModeOf(path)  the permission bits of path itself (a link is not followed); 07777 when
//                 it does not exist
#pragma once

#include <sys/stat.h>

#include <string>

namespace tarvix {

class OpenUmask {
 public:
  OpenUmask() : old_(umask(0)) {}
  ~OpenUmask() { umask(old_); }
  OpenUmask(const OpenUmask&) = delete;
  OpenUmask& operator=(const OpenUmask&) = delete;

 private:
  mode_t old_;
};

inline mode_t ModeOf(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

}  // namespace tarvix
