// Helpers shared by the Configure dialog's pages (inside shell/ui only).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <string>

#include "shell/settings.h"

namespace tarvix::configure_detail {


// Stores a number setting ("%lu" or "%i" as the table says).
inline void StoreNumber(const char* name, long long value) {
  ApplySetting(name, std::to_string(value));
}
inline void StoreText(const char* name, const QString& text) {
  ApplySetting(name, text.toUtf8().toStdString());
}
// At most max characters of an edit's text, as the store keeps them.
inline QString Bounded(const QLineEdit* edit, int max) {
  return edit->text().left(max);
}

inline QLabel* Label(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
  auto* l = new QLabel(text, parent);
  if (buddy) l->setBuddy(buddy);
  return l;
}

}  // namespace tarvix::configure_detail
