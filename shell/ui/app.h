// brel's application object: the start that the command line asks for, the window
// layer's services (prompter, pump hook), the main dialog run modally, and the
// signals that end the program (SIGTERM, SIGHUP, SIGINT) and the end of the
// desktop session, all of which go through the main dialog's close handling.
#pragma once

class QApplication;

namespace tarvix {

// Installs the GUI-thread pump for WaitAndPump, the Qt prompter and the screen-tip
// timing. Call once on the GUI thread after the QApplication exists.
void InstallWindowLayerServices(bool unattended);

// A service has nobody at the screen: from now on every dialog other than the main
// dialog that opens is closed unanswered at once (as Cancel) and named on stderr.
void InstallUnattendedDialogGuard();

// What SIGTERM, SIGHUP and SIGINT do: the main dialog's close, carried out once
// the start-up is through; a start-up question still open is closed unanswered.
void CloseForSignal();

// Runs the whole program: start-up waits, the main dialog, the end. Returns the
// process exit code.
int RunBrel(QApplication& app, int argc, char** argv);

}  // namespace tarvix
