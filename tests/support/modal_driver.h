// Drives modal dialogs in window tests: the action runs on the GUI thread as soon
// as a modal dialog (optionally of a given class) is open.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// Polls every 10 ms until a modal dialog is up, then runs the action once with it.
inline void WhenModal(std::function<void(QDialog*)> action, const char* className = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action, className] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    if (className != nullptr && !dialog->inherits(className)) return;
    timer->stop();
    timer->deleteLater();
    action(dialog);
  });
  timer->start();
}

// Processes events until the predicate holds or about 20 s passed (monotonic).
inline bool PumpUntil(const std::function<bool()>& done, int maxMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > maxMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}
