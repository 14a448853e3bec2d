// Daskin: the cover page editor. brel starts it with the program folder as the current
// folder, the hand-off record in data/DaskinStruc.tmp and the cover page as argument.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "coverpage/daskin_record.h"
#include "coverpage/ui/daskin_application.h"
#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_icons.h"
#include "platform/ui/cursor_blink.h"
#include "platform/ui/qt_prompter.h"

namespace tarvix {

namespace {

bool Empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

}  // namespace

}  // namespace tarvix

using namespace tarvix;

int main(int argc, char** argv) {
  if (Empty("DISPLAY") && Empty("WAYLAND_DISPLAY") && Empty("QT_QPA_PLATFORM")) {
    // Printing needs no window: print mode runs without a display.
    coverpage::DaskinStrucRecord rec;
    coverpage::ReadDaskinRecordFile(coverpage::DaskinFoldersOfProcess().recordFile, &rec);
    if (rec.mode != coverpage::kDaskinModePrint) {
      std::fprintf(stderr, "Daskin: no display could be opened; the cover page editor needs a desktop session.\n");
      return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Daskin"));
  QApplication::setWindowIcon(DaskinProgramIcon());
  // An editor left open with its caret in the page must not wake the program twice a
  // second: the caret stops blinking after a while without input.
  InstallCursorBlinkTimeout(&app);
  QtPrompter prompter;
  // Without a screen nobody could answer a box: it is written to stderr and answered.
  const QString platform = QGuiApplication::platformName();
  prompter.SetUnattended(platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"));
  ScopedPrompter scoped(&prompter);
  CDaskinApp daskin;
  // In print mode a cover page that could not be opened is a failed print: brel, waiting
  // for the printed page, learns it from the status at once.
  if (!daskin.InitInstance(QApplication::arguments()))
    return daskin.Plan().printToFax ? coverpage::kDaskinExitPrintFailed : 0;
  QObject::connect(daskin.Frame(), &CDaskinFrm::frameClosed, &app, &QApplication::quit, Qt::QueuedConnection);
  if (daskin.Plan().showWindow) daskin.Frame()->showMaximized();
  const int status = app.exec();
  if (daskin.Frame() != nullptr && daskin.Frame()->PrintFailed()) return coverpage::kDaskinExitPrintFailed;
  return status;
}
