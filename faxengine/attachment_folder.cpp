/*
 * Gives each attachment a private folder in the temporary folder and later removes it with its
 * contents. MakeAttachmentPath makes the folder with mkdtemp and returns a path inside it.
 * DiscardAttachment unlinks the file and hands its folder to RemoveAttachmentFolder, and
 * DiscardLeftAttachments passes it every folder in tmp_dir with the prefix. That helper deletes
 * nothing unless the name and the owner match.
 */
#include "faxengine/attachment_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "faximage/fax_errors.h"

namespace tarvix {

namespace {

constexpr const char kFolderPrefix[] = "attach-";

}  // namespace

uint16_t MakeAttachmentPath(const std::string& tmp_dir, const std::string& name, std::string* path) {
  path->clear();
  // An empty name, a dot entry or a slash would put the file outside the new folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return faximage::Snd_TiffCreateFileName;
  std::string folder = tmp_dir + "/" + kFolderPrefix + "XXXXXX";
  // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(folder.begin(), folder.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return faximage::Snd_TiffCreateFile;  // made 0700
  *path = std::string(buf.data()) + "/" + name;
  return 0;
}

namespace {

// Empties and removes `folder` when it is one MakeAttachmentPath made in tmp_dir.
void RemoveAttachmentFolder(const std::string& tmp_dir, const std::string& folder) {
  const std::string ours = tmp_dir + "/" + kFolderPrefix;
  // The folder must be tmp_dir, then "/attach-" and at least one more character, with no further
  // slash.
  if (folder.size() <= ours.size() || folder.compare(0, ours.size(), ours) != 0 ||
      folder.find('/', ours.size()) != std::string::npos)
    return;
  // Only a folder of this user's own, as made above, is emptied: never one reached through
  // a link.
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(dir_fd);
    return;
  }
  if (DIR* dir = ::fdopendir(dir_fd)) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    // Names are gathered before any unlink, so the listing is not changed while readdir walks it.
    // Flag 0 removes no subfolders, so a folder holding one stays after rmdir.
    for (const std::string& n : names) ::unlinkat(::dirfd(dir), n.c_str(), 0);
    ::closedir(dir);  // closes dir_fd
  } else {
    ::close(dir_fd);
  }
  ::rmdir(folder.c_str());
}

}  // namespace

void DiscardAttachment(const std::string& tmp_dir, const std::string& file) {
  if (file.empty()) return;
  ::unlink(file.c_str());
  const size_t slash = file.find_last_of('/');
  // A path without a slash has no folder to remove.
  if (slash == std::string::npos) return;
  RemoveAttachmentFolder(tmp_dir, file.substr(0, slash));
}

int DiscardLeftAttachments(const std::string& tmp_dir) {
  std::vector<std::string> folders;
  if (DIR* dir = ::opendir(tmp_dir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (std::strncmp(e->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) == 0)
        folders.push_back(tmp_dir + "/" + e->d_name);
    }
    ::closedir(dir);
  }
  int removed = 0;
  for (const std::string& folder : folders) {
    RemoveAttachmentFolder(tmp_dir, folder);
    struct stat st {};
    // A folder counts as removed only once lstat no longer finds it.
    if (::lstat(folder.c_str(), &st) != 0) ++removed;
  }
  return removed;
}

}  // namespace tarvix
