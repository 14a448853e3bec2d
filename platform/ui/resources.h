// Numbered resources of a program: bitmaps and icons come from the program's Qt
// resource file (":/bitmaps/<id>.png", ":/icons/<id>.png"); menus are built by
// factories that the program registers under their ids.
#pragma once

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <functional>

namespace tarvix {

QImage LoadBitmapResource(int id);
QImage LoadIconResource(int id);
QIcon LoadIconSet(int id);

using MenuFactory = std::function<void(QMenu* menu)>;
void RegisterMenuResource(int id, MenuFactory factory);
// A new menu filled by the factory of this id, or null when none is registered.
QMenu* LoadMenuResource(int id, QWidget* parent);
// Adds an item that carries a command id (QAction data), as the menus of the
// programs do; triggering it sends the id to the menu's command target.
QAction* AddMenuCommand(QMenu* menu, const QString& text, int commandId);
int MenuCommandId(const QAction* action);

}  // namespace tarvix
