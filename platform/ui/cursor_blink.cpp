#include "platform/ui/cursor_blink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimerEvent>

namespace tarvix {

CursorBlinkTimeout::CursorBlinkTimeout(QObject* app, int timeout_ms)
    : QObject(app), timeout_ms_(timeout_ms), flash_ms_(QGuiApplication::styleHints()->cursorFlashTime()) {
  app->installEventFilter(this);
  since_input_.start();
  // A second's precision is all the quiet time needs.
  timer_.start(timeout_ms_, Qt::VeryCoarseTimer, this);
}

CursorBlinkTimeout::~CursorBlinkTimeout() {
  SetBlinking(true);
}

void CursorBlinkTimeout::SetBlinking(bool on) {
  if (blinking_ == on || flash_ms_ <= 0) return;
  blinking_ = on;
  // The line edits and text boxes follow the style hint at once; a flash time of 0 shows
  // the cursor without blinking.
  QGuiApplication::styleHints()->setCursorFlashTime(on ? flash_ms_ : 0);
}

bool CursorBlinkTimeout::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      since_input_.restart();
      SetBlinking(true);
      if (!timer_.isActive()) timer_.start(timeout_ms_, Qt::VeryCoarseTimer, this);
      break;
    default:
      break;
  }
  return false;
}

void CursorBlinkTimeout::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) return QObject::timerEvent(event);
  // The coarse timer keeps to whole seconds and may come early. Less than a second left is
  // not waited for again: a coarse timer rounds it to nothing and fires at once, again and
  // again, until the time is up (a spin of up to half a second).
  const qint64 left = timeout_ms_ - since_input_.elapsed();
  if (left < 1000) {
    timer_.stop();
    SetBlinking(false);
  } else {
    timer_.start(static_cast<int>(left), Qt::VeryCoarseTimer, this);
  }
}

CursorBlinkTimeout* InstallCursorBlinkTimeout(QObject* app) {
  return new CursorBlinkTimeout(app);
}

}  // namespace tarvix
