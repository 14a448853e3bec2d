/*
 * Walks a menu bar's menus recursively to enable or grey every command in an id range. Runs a
 * context menu loaded by resource id and posts the chosen command to a window. Also builds
 * 11-pixel fixed-pitch fonts. A file-level function pointer lets tests pick the context-menu
 * command instead of the user.
 */
#include "platform/ui/menu_font_helpers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <functional>

#include "platform/ui/resources.h"

namespace tarvix {

namespace {

ContextMenuChooser g_Chooser = nullptr;

// Visits depth first, each action before the actions of its own submenu, at any nesting depth.
void ForEachAction(QMenu* menu, const std::function<void(QAction*)>& visit) {
  for (QAction* action : menu->actions()) {
    visit(action);
    if (action->menu() != nullptr) ForEachAction(action->menu(), visit);
  }
}

QFont FixedFont(const char* family) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

}  // namespace

void EnableMenuItemRange(QMenuBar* menuBar, int first, int last, bool enable) {
  if (menuBar == nullptr) return;
  for (QAction* top : menuBar->actions()) {
    if (top->menu() == nullptr) continue;
    ForEachAction(top->menu(), [&](QAction* action) {
      const int id = MenuCommandId(action);
      if (id >= first && id <= last) action->setEnabled(enable);
    });
  }
  menuBar->update();
}

int TrackContextMenu(int menuId, WindowHandle target, QPoint at) {
  QMenu* menu = LoadMenuResource(menuId, nullptr);
  if (menu == nullptr) return 0;
  // The menu is deleted before anything is posted, and a command of 0 posts nothing but is still
  // returned.
  int command = g_Chooser != nullptr ? g_Chooser(menu) : MenuCommandId(menu->exec(at));
  delete menu;
  if (command != 0) PostWindowCommand(target, static_cast<std::uint32_t>(command), 0);
  return command;
}

QFont CreateFixedFont() {
  return FixedFont("Courier");
}
QFont CreateFixedFontNew() {
  return FixedFont("Courier New");
}

void SetContextMenuChooser(ContextMenuChooser chooser) {
  g_Chooser = chooser;
}

}  // namespace tarvix
