/*
 * Routes each open or save file question either to an answerer installed by SetFileChooser or to a
 * Qt file dialog. The chosen path comes back as a std::string, which is empty when nothing was
 * chosen.
 */
#include "platform/ui/file_chooser.h"

#include <QFileDialog>

namespace tarvix {

namespace {
FileChooser& Chooser() {
  static FileChooser chooser;
  return chooser;
}
}  // namespace

std::string ChooseFile(QWidget* owner, const FileChoiceRequest& request) {
  if (Chooser()) return Chooser()(request);
  const QString filter = request.filters.join(";;");
  QString chosen;
  if (request.save) {
    chosen = QFileDialog::getSaveFileName(owner, request.title, request.folder, filter);
  } else {
    QFileDialog dialog(owner, request.title, request.folder, filter);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Cancelling or an empty selection leaves chosen empty, so the caller receives an empty
    // string.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  return chosen.toStdString();
}

void SetFileChooser(FileChooser chooser) {
  Chooser() = std::move(chooser);
}

}  // namespace tarvix
