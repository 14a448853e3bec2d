/*
 * Opens the program's HTML help page at its "faxbooks" anchor in the browser, and shows an error
 * box naming the page when that fails. ConnectFaxBookHelp ties this to any help button, with the
 * button's top-level window as the box's owner.
 */
#include "desk/ui/faxbook_help.h"

#include <QAbstractButton>
#include <QString>
#include <string>

#include "desk/faxbook.h"
#include "platform/prompter.h"
#include "platform/ui/shell_open.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

void OpenFaxBookHelp(QWidget* owner) {
  const std::string page = std::string(g_Paths.HelpDir) + "/brelhelp.htm";
  // Only a ShellOpen result of 1 counts as success; any other value falls through to the error
  // box.
  if (ShellOpen(QString::fromStdString(page) + "#faxbooks") == 1) return;
  Prompt(owner, kTarvixCaption,
         StrFormat("Unable to open:\n%s\nin your Web Browser.\n\nTry using your Web Browser and load it from there.",
                   page.c_str()),
         PromptButtons::kOk, PromptIcon::kError);
}

void ConnectFaxBookHelp(QAbstractButton* button) {
  // The button is also the connection's context object, so the connection is dropped when the
  // button is destroyed.
  QObject::connect(button, &QAbstractButton::clicked, button, [button] { OpenFaxBookHelp(button->window()); });
}

}  // namespace tarvix
