// The cover page editor's toolbar pictures, drawn here so that they look the same on
// every desktop whatever icon theme it has.
#pragma once

#include <QIcon>

namespace tarvix {

// The picture of a command of the editor (an empty icon for a command without one).
QIcon DaskinIcon(int commandId);
// The program's own icon: a sheet with a fax header.
QIcon DaskinProgramIcon();

}  // namespace tarvix
