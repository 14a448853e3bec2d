// brelset: installs Tarvix for the user, asks the first-run questions, tests modems,
// answers brel's modem questions and removes the installation again.
#include <QApplication>
#include <strings.h>

#include <string>

#include "setup/ui/brelset_app.h"

int main(int argc, char** argv) {
  // The run command's installation needs no display.
  if (argc == 2 && strcasecmp(argv[1], tarvix::kQuietInstallWord) == 0) return tarvix::RunQuietInstall();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brelset"));
  QApplication::setQuitOnLastWindowClosed(false);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += argv[i];
  }
  return tarvix::RunBrelset(line);
}
