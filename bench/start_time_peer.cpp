// start_time_peer: the smallest Qt Widgets program with a main window, the yardstick of
// bench/start_time. A main window with a menu bar and a line of text; it shows itself at
// once and runs until it is closed or ended by a signal.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Minimal Qt window"));
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
  window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("&About"));
  auto* label = new QLabel(QStringLiteral("A minimal Qt Widgets window."), &window);
  label->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(label);
  window.resize(480, 320);
  window.show();
  return app.exec();
}
