// brel: the main program.
#include <strings.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/core_dumps.h"
#include "platform/settings_store.h"
#include "shell/ui/app.h"

namespace tarvix {

namespace {

const char kNoDisplayText[] =
    "brel: no display could be opened (%s).\n"
    "brel shows its windows on a graphical desktop session: start it from a desktop (X11 or Wayland),\n"
    "or run it without windows as a service with the argument ServiveStarted.\n";

bool Empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

QtMessageHandler g_PreviousHandler = nullptr;

// Qt ends the process with a fatal message when its platform cannot start (no X
// server behind DISPLAY); brel ends with its own message and exit code instead.
void PlatformStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_PreviousHandler != nullptr) g_PreviousHandler(type, context, message);
    return;
  }
  const char* display = std::getenv("DISPLAY");
  const QByteArray where = display != nullptr ? QByteArray("DISPLAY=") + display : message.toLocal8Bit();
  std::fprintf(stderr, kNoDisplayText, where.constData());
  std::_Exit(2);
}

}  // namespace

}  // namespace tarvix

using namespace tarvix;

int main(int argc, char** argv) {
  // The program holds passwords and the PIN: no core file may keep them.
  DisableCoreDumps();
  if (SettingsStore::DefaultPath().empty()) {
    std::fprintf(stderr, "brel: %s\n", kNoStorePathText);
    return 2;
  }
  const bool noDisplay = Empty("DISPLAY") && Empty("WAYLAND_DISPLAY") && Empty("QT_QPA_PLATFORM");
  // A service runs headless, whether or not the session has a display: its windows
  // are drawn off screen, none appears on a desktop, and no question is asked.
  if (argc == 2 && strcasecmp(argv[1], "ServiveStarted") == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (noDisplay) {
    std::fprintf(stderr, kNoDisplayText, "neither DISPLAY nor WAYLAND_DISPLAY is set");
    return 2;
  }
  g_PreviousHandler = qInstallMessageHandler(PlatformStartHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(g_PreviousHandler);
  QApplication::setApplicationName("brel");
  QApplication::setDesktopFileName("brel");
  return RunBrel(app, argc, argv);
}
