// Menu and font helpers shared by the programs' windows.
//
//   EnableMenuItemRange(menuBar, first, last, enable)  every command from first to
//       last (inclusive) in the menu bar's menus is enabled or greyed
//   TrackContextMenu(menuId, target, at)   runs the menu of that id at a point and
//       posts the chosen command to the target window; the command, or 0
//   CreateFixedFont() / CreateFixedFontNew()   the fixed-pitch fonts of reports:
//       11 pixels high, normal weight, "Courier" and "Courier New" (the system's
//       monospaced face stands in where those are not installed)
#pragma once

#include <QFont>
#include <QPoint>

#include "platform/window_port.h"

class QMenuBar;
class QMenu;

namespace tarvix {

void EnableMenuItemRange(QMenuBar* menuBar, int first, int last, bool enable);
int TrackContextMenu(int menuId, WindowHandle target, QPoint at);
QFont CreateFixedFont();
QFont CreateFixedFontNew();

// Lets tests choose from a context menu instead of the user.
using ContextMenuChooser = int (*)(QMenu* menu);
void SetContextMenuChooser(ContextMenuChooser chooser);

}  // namespace tarvix
