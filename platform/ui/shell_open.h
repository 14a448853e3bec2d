// Opens a file or web address with the desktop's program for it (the counterpart
// of the shell's "open" verb): OpenWithDesktop (xdg-open), the windows kept alive while
// the opener's verdict is awaited.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace tarvix {

// 1 when the desktop took it: the opener started and did not fail within its first
// seconds. An absolute path is given as a file address (a "#section" after a path that
// does not exist as it stands is the page's section). An opener that gives up only later
// calls late_failure (when given) with the reason, from another thread.
int ShellOpen(const QString& pathOrUrl, std::function<void(const std::string& why)> late_failure = {});

// Tests replace the desktop with a recorder.
using ShellOpener = bool (*)(const QString& pathOrUrl);
void SetShellOpener(ShellOpener opener);

}  // namespace tarvix
