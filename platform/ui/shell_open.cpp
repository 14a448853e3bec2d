#include "platform/ui/shell_open.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <utility>

#include "platform/desktop_open.h"

namespace tarvix {

namespace {
ShellOpener g_Opener = nullptr;

// What the opener is given: an address as it is, a path as a file address.
QString OpenerTarget(const QString& pathOrUrl) {
  if (!pathOrUrl.startsWith('/')) return pathOrUrl;
  const qsizetype hash = pathOrUrl.indexOf('#');
  if (hash < 0 || QFileInfo::exists(pathOrUrl)) return QUrl::fromLocalFile(pathOrUrl).toString(QUrl::FullyEncoded);
  QUrl url = QUrl::fromLocalFile(pathOrUrl.left(hash));
  url.setFragment(pathOrUrl.mid(hash + 1));
  return url.toString(QUrl::FullyEncoded);
}
}  // namespace

int ShellOpen(const QString& pathOrUrl, std::function<void(const std::string& why)> late_failure) {
  if (g_Opener != nullptr) return g_Opener(pathOrUrl) ? 1 : 0;
  // The windows are served while the opener decides.
  const OpenerWaitStep wait = [](uint32_t ms) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
    QThread::msleep(ms);
    return true;
  };
  return OpenWithDesktop(OpenerTarget(pathOrUrl).toStdString(), wait, nullptr, std::move(late_failure)) ? 1 : 0;
}

void SetShellOpener(ShellOpener opener) {
  g_Opener = opener;
}

}  // namespace tarvix
