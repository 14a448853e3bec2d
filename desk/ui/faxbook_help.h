// The help page of the FaxBook windows and dialogs (their "&Help" buttons and Help menu).
#pragma once

class QAbstractButton;
class QWidget;

namespace tarvix {

// Opens the program's help page at the FaxBooks part in the browser; an error box when
// that fails.
void OpenFaxBookHelp(QWidget* owner);
// Makes a "&Help" button open it.
void ConnectFaxBookHelp(QAbstractButton* button);

}  // namespace tarvix
