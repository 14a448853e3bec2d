// Window tests on a desktop with a window manager: waits until a window's frame is where
// the window manager puts it. The window manager works in its own time, slowly on a busy
// machine, so a frame is awaited, never judged after a fixed wait alone.
//
//   const QRect frame = SettleFrame(&dialog);   // shown, framed, maximised if asked, settled
//   EXPECT_TRUE(FillsDesktop(frame));
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "support/modal_driver.h"

namespace tarvix {

// True when the frame covers the screen's work area (within the few pixels a border takes).
inline bool FillsDesktop(const QRect& frame) {
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  return frame.width() >= desk.width() - 4 && frame.height() >= desk.height() - 4;
}

// Waits (each step bounded) until the window is shown, the window manager has framed it and,
// for a window shown maximised, grown it over the work area; then lets it settle and gives
// its frame.
inline QRect SettleFrame(QWidget* w) {
  PumpUntil([w] { return w->isVisible() && w->windowHandle() != nullptr && w->windowHandle()->isExposed(); },
            10000);
  PumpUntil([w] { return w->frameGeometry() != w->geometry(); }, 5000);
  if (w->isMaximized()) PumpUntil([w] { return FillsDesktop(w->frameGeometry()); }, 10000);
  PumpUntil([] { return false; }, 400);
  return w->frameGeometry();
}

}  // namespace tarvix
