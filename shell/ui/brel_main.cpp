// brel: the main program.
#include <strings.h>

#include <QApplication>
#include <cstdlib>

#include "shell/ui/app.h"

int main(int argc, char** argv) {
  // Started as a service without a display: windows are drawn off screen and no
  // question is asked.
  if (argc == 2 && strcasecmp(argv[1], "ServiveStarted") == 0 && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("brel");
  QApplication::setDesktopFileName("brel");
  return RunBrel(app, argc, argv);
}
