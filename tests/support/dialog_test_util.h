// Window test helpers: a picture of a window when TARVIX_SCREENSHOT_DIR names a folder,
// and a modal run driven by a function that runs once the dialog is open.
#pragma once

#include <stdlib.h>

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/ui/port_dialog.h"

inline void Screenshot(QWidget* w, const char* name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

inline int RunModal(tarvix::PortDialog& dialog, const std::function<void()>& drive) {
  QTimer::singleShot(0, &dialog, drive);
  return dialog.DoModal();
}
