/*
 * Turns numbered ids into Qt resources: bitmaps and icons are loaded from resource paths built
 * from the id, and menus are built by factories kept in one process-wide table. A menu id has to
 * be registered before LoadMenuResource can build it, and each command carries its id in its
 * QAction data.
 */
#include "platform/ui/resources.h"

#include <QAction>
#include <QHash>

namespace tarvix {

namespace {
QHash<int, MenuFactory>& Menus() {
  // A function-local static is constructed on its first use, so registrations made from other
  // static initializers still find the table.
  static QHash<int, MenuFactory> menus;
  return menus;
}
}  // namespace

QImage LoadBitmapResource(int id) {
  return QImage(QStringLiteral(":/bitmaps/%1.png").arg(id));
}

QImage LoadIconResource(int id) {
  return QImage(QStringLiteral(":/icons/%1.png").arg(id));
}

QIcon LoadIconSet(int id) {
  QImage image = LoadIconResource(id);
  if (image.isNull()) return QIcon();
  return QIcon(QPixmap::fromImage(image));
}

void RegisterMenuResource(int id, MenuFactory factory) {
  // QHash::insert replaces any factory already stored under the same id.
  Menus().insert(id, std::move(factory));
}

QMenu* LoadMenuResource(int id, QWidget* parent) {
  auto it = Menus().constFind(id);
  if (it == Menus().constEnd()) return nullptr;
  auto* menu = new QMenu(parent);
  (*it)(menu);
  return menu;
}

QAction* AddMenuCommand(QMenu* menu, const QString& text, int commandId) {
  QAction* action = menu->addAction(text);
  action->setData(commandId);
  return action;
}

int MenuCommandId(const QAction* action) {
  if (action == nullptr) return 0;
  bool ok = false;
  int id = action->data().toInt(&ok);
  // Returns 0 both for a null action and for data that does not convert to an int, such as an
  // action added without AddMenuCommand.
  return ok ? id : 0;
}

}  // namespace tarvix
