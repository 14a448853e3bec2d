/*
 * Copies the help pages and the ReadMe out of the program's Qt resources onto disk. WriteHelpFiles
 * builds each resource name and target path and writes them in a fixed order, stopping at the
 * first failure; WriteResourceFile does each copy and reports failed disk writes.
 */
#include "shell/ui/help_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <string>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "platform/prompter.h"
#include "shell/desktop.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

int WriteResourceFile(const char* resource, const char* path) {
  QFile in(QString::fromUtf8(resource));
  if (!in.open(QIODevice::ReadOnly)) return 0;
  const QByteArray data = in.readAll();
  // A resource that is missing or empty returns 0 without any error box; only a failed open or
  // write of the target file is reported.
  if (data.isEmpty()) return 0;
  OwnedFd fd(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const bool whole = fd && WriteAll(fd.get(), data.constData(), static_cast<size_t>(data.size())).ok();
  fd.reset();
  if (!whole) {
    Prompt(nullptr, kProductName,
           StrFormat("Could not save [email addresses to send to] file:\n%s\nCheck hard-drive.", path),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  return 1;
}

int WriteHelpFiles() {
  for (const char* name : {"brelhelp.htm", "gui.htm", "errors.htm", "style.css"}) {
    const std::string resource = std::string(":/help/") + name;
    const std::string path = std::string(g_Paths.HelpDir) + "/" + name;
    // The first failed file ends the loop, so the files after it and readme.txt are not written.
    if (!WriteResourceFile(resource.c_str(), path.c_str())) return 0;
  }
  // The ReadMe of Help > ReadMe goes into the program folder.
  const std::string readme = std::string(g_Paths.ThisProgramDir) + "/readme.txt";
  return WriteResourceFile(":/help/readme.txt", readme.c_str());
}

}  // namespace tarvix
