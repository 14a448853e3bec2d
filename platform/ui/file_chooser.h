// The open-file and save-file questions of the programs' dialogs, in one place so that
// window tests can answer them (SetFileChooser) instead of a desktop file dialog.
//
//   FileChoiceRequest ask{.title = "Select a WAV file", .filters = {"Select WAV File (*.wav)", "All Files (*)"}};
//   std::string path = ChooseFile(this, ask);   // "" when cancelled
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;

namespace tarvix {

struct FileChoiceRequest {
  QString title;
  QStringList filters;      // "Text (*.txt *.htm)" ...
  QString folder;           // where the dialog starts (a folder or a file in it)
  bool save = false;        // a save-file question (asks before overwriting)
  bool mustExist = true;    // open: the file must exist
};

// "" when the user cancelled.
std::string ChooseFile(QWidget* owner, const FileChoiceRequest& request);

// Tests install an answerer (an empty function puts the desktop dialog back).
using FileChooser = std::function<std::string(const FileChoiceRequest&)>;
void SetFileChooser(FileChooser chooser);

}  // namespace tarvix
