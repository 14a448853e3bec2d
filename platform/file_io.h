// Whole writes, renames that never replace, and files replaced in one step.
//
//   WriteAll(fd, data, size)      writes everything, looping over short writes and EINTR;
//   WriteAll(fd, bytes / text)    the outcome says how much was written and, when it
//                                 stopped early, the errno (also left in errno)
//   WriteAllAt(fd, data, size, offset)
//                                 the same with pwrite() at a file offset
//   RenameNoReplace(from, to)     renames only when `to` does not exist: 0, EEXIST when it
//                                 does (nothing changed), or another errno. Where the file
//                                 system refuses renameat2() flags (EINVAL), it links the
//                                 new name (link() also refuses an existing one) and
//                                 unlinks the old
//   ReplaceFileContents(path, bytes, mode)
//                                 writes a private twin beside path, fsyncs it and renames
//                                 it over path in one rename(): readers see the old file or
//                                 the new one, never a part; the old file is never deleted
//                                 first. The new file gets exactly `mode`. 0 or the errno of
//                                 the failing step (the twin is removed on failure)
//   MakePrivateFolders(path, made)
//                                 makes path and its missing parents, each new one 0700
//                                 whatever the umask (folders that exist are left as they
//                                 are); the new ones are added to made (outermost first)
//                                 when given. False when path is not a folder at the end
//   ErrnoText(e)                  the system's text for an errno value
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix {

struct WriteOutcome {
  size_t written = 0;  // bytes written before the end or the failure
  int error = 0;       // errno of the write that failed; 0 when everything was written
  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
};

WriteOutcome WriteAll(int fd, const void* data, size_t size);
inline WriteOutcome WriteAll(int fd, std::span<const uint8_t> bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}
inline WriteOutcome WriteAll(int fd, std::string_view text) {
  return WriteAll(fd, text.data(), text.size());
}
WriteOutcome WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);

int RenameNoReplace(const std::string& from, const std::string& to);

int ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes, mode_t mode = 0600);
inline int ReplaceFileContents(const std::string& path, std::string_view text, mode_t mode = 0600) {
  return ReplaceFileContents(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

bool MakePrivateFolders(const std::string& path, std::vector<std::string>* made = nullptr);

std::string ErrnoText(int error);

}  // namespace tarvix
