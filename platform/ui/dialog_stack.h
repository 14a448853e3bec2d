// The table of open dialogs. Every dialog of the program enters it when it opens
// and leaves it when it closes; the top entry owns message boxes and is the window
// brought forward when another instance asks. Used on the GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/window_port.h"

namespace tarvix {

struct DialogStackTable {
  static constexpr int kSize = 512;  // entries 1 to 511 are used
  int count = 0;
  QPointer<QWidget> window[kSize];
  WindowHandle handle[kSize] = {};
};
extern DialogStackTable g_DialogStack;

// Clears both tables.
void DialogStackClear();
// Pushes a dialog; false when the table is full (the dialog then owns nothing).
bool DialogStackPush(QWidget* window, WindowHandle handle);
// Removes the entry of this dialog wherever it stands; later entries move down.
void DialogStackRemove(QWidget* window);
// The top dialog that still exists (null when none) and its handle.
QWidget* DialogStackTop();
WindowHandle DialogStackTopHandle();

// Ends every open dialog other than keep, the top one first, as their Cancel ends them
// (nothing they hold is applied), and every other modal dialog shown (file choosers and
// the like). Their modal loops end as control comes back to them.
void EndOpenDialogs(const QWidget* keep);

// Centres a dialog on the desktop (the screen it is on, else the primary one).
void CentreOnDesktop(QWidget* window);
// Shows every open dialog with the command: 0 hide, 1 show normal (the first one
// shown comes forward and the rest just show), 5 show.
void ShowDialogStack(int showCommand);
// Hides every open dialog when the top one is visible, else shows them all again.
// Does nothing while the predicate installed below says so.
void ShowAllDialogs();
using ShowAllDialogsBlocker = bool (*)();
void SetShowAllDialogsBlocker(ShowAllDialogsBlocker blocker);

}  // namespace tarvix
