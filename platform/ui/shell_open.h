// Opens a file or web address with the desktop's program for it (the counterpart
// of the shell's "open" verb): xdg-open through QDesktopServices.
#pragma once

#include <QString>

namespace tarvix {

// 1 when the desktop took it.
int ShellOpen(const QString& pathOrUrl);

// Tests replace the desktop with a recorder.
using ShellOpener = bool (*)(const QString& pathOrUrl);
void SetShellOpener(ShellOpener opener);

}  // namespace tarvix
