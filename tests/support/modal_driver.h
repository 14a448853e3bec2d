// Drives modal dialogs in window tests: the action runs on the GUI thread as soon
// as a modal dialog (optionally of a given class) is open.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

namespace tarvix {

// True when the object's class or one of its bases is called name, with or without
// the program's namespace ("CMessageDlg" matches tarvix::CMessageDlg).
inline bool InheritsClass(const QObject* object, const char* name) {
  const QByteArray want(name);
  for (const QMetaObject* m = object->metaObject(); m != nullptr; m = m->superClass()) {
    QByteArray have(m->className());
    if (have == want) return true;
    if (have.startsWith("tarvix::") && have.mid(8) == want) return true;
  }
  return false;
}

// Polls every 10 ms until a modal dialog (of class className, when given) is up, then
// runs the action once with it. The dialog that is modal when this is called is the one
// that will open the awaited dialog, never the awaited one: it is passed over (a poll can
// come before the command that opens the next dialog on a busy machine).
inline void WhenModal(std::function<void(QDialog*)> action, const char* className = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  const QPointer<QWidget> opener = QApplication::activeModalWidget();
  QObject::connect(timer, &QTimer::timeout, [timer, action, className, opener] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible() || dialog == opener.data()) return;
    if (className != nullptr && !InheritsClass(dialog, className)) return;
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

// Types text into a widget key by key, as a user does (press and release; a space is
// the space key, so a focused button would be pressed by it).
inline void TypeInto(QWidget* target, const QString& text) {
  for (QChar c : text) {
    const int key = c == ' ' ? static_cast<int>(Qt::Key_Space) : static_cast<int>(c.toUpper().unicode());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

}  // namespace tarvix
