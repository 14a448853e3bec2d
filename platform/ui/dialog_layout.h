// The row of buttons at the foot of a dialog: right-aligned, the first one at least
// 100 pixels wide; an optional button on the left (Help).
//
//   AddButtonRow(layout, {apply, cancel});
//   AddButtonRow(layout, {apply, cancel}, help);
#pragma once

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <initializer_list>

namespace tarvix {

inline QHBoxLayout* AddButtonRow(QBoxLayout* into, std::initializer_list<QPushButton*> buttons,
                                 QPushButton* left = nullptr) {
  auto* row = new QHBoxLayout;
  if (left != nullptr) row->addWidget(left);
  row->addStretch(1);
  bool first = true;
  for (QPushButton* b : buttons) {
    if (first) b->setMinimumWidth(100);
    first = false;
    row->addWidget(b);
  }
  into->addLayout(row);
  return row;
}

}  // namespace tarvix
