// Files for tests that compare folder trees: every path below a root with its kind, and
// a file written with its folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

// Every path below root (relative, folders ending in "/"), so that two listings compare whole.
inline std::set<std::string> FolderListing(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
  return out;
}

// Writes text into path, making its folders first.
inline void TouchFile(const std::string& path, const std::string& text = "x") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}
