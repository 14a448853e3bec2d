// The columns of a list window's rows: their texts, the width each needs, and a drag of a
// column's right edge through the header, as a user does it.
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>
#include <algorithm>
#include <string>
#include <vector>

namespace tarvix {

// The texts of one column, top to bottom.
inline std::vector<std::string> Column(QTreeView* list, int column) {
  std::vector<std::string> out;
  for (int i = 0; i < list->model()->rowCount(); ++i)
    out.push_back(list->model()->index(i, column).data().toString().toStdString());
  return out;
}

// The width the view itself needs to show a column's header and every cell whole.
inline int NeededWidth(QTreeView* list, int column) {
  return std::max(list->header()->sectionSizeHint(column),
                  static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column));
}

// Drags the divider right of a column by dx pixels with the left button: press on the
// divider, move with the button held, release, each a mouse event on the header.
inline void DragColumnEdge(QTreeView* list, int column, int dx) {
  QHeaderView* header = list->header();
  QWidget* target = header->viewport();
  const int y = header->height() / 2;
  const QPoint from(header->sectionViewportPosition(column) + header->sectionSize(column) - 1, y);
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  };
  send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step)
    send(QEvent::MouseMove, from + QPoint(dx * step / 4, 0), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

}  // namespace tarvix
