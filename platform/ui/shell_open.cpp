#include "platform/ui/shell_open.h"

#include <QDesktopServices>
#include <QUrl>

namespace tarvix {

namespace {
ShellOpener g_Opener = nullptr;
}

int ShellOpen(const QString& pathOrUrl) {
  if (g_Opener != nullptr) return g_Opener(pathOrUrl) ? 1 : 0;
  const QUrl url = pathOrUrl.startsWith('/') ? QUrl::fromLocalFile(pathOrUrl) : QUrl(pathOrUrl);
  return QDesktopServices::openUrl(url) ? 1 : 0;
}

void SetShellOpener(ShellOpener opener) {
  g_Opener = opener;
}

}  // namespace tarvix
