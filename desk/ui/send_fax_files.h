// File helpers the Send Fax dialog's sources share.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tarvix::send_fax_files {

// True when path names something that exists.
inline bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The file name after the last slash (either kind); empty without one.
inline std::string AfterLastSlash(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(at + 1);
}

}  // namespace tarvix::send_fax_files
