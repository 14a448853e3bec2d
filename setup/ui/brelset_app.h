// brelset's start: the job its command line chooses (Part of the setup's dispatch).
//
//   GetModem       answer brel's modem question through GetModem.tmp in the current folder
//   ModemTester    close a running brel, then the Modem Tester (program folder = current folder)
//   ModemTester2   the Modem Tester for brel, which waits for it
//   UnInstall      copy the setup to a temporary folder and start the copy with UnInstall2
//   UnInstall2     remove the installation
//   anything else  install
#pragma once

#include <string>

#include "setup/get_modem.h"
#include "setup/setup_session.h"
#include "setup/ui/install_dlgs.h"

namespace tarvix {

// GetModem mode in folder: the port page (kind 2) or the string page (any other kind),
// run as their own searches confirm them; the record goes back with the answer.
GetModemOutcome RunGetModemMode(const std::string& folder, SetupSession& session);

// The Modem Tester start modes; the question about the support report is asked first.
int RunModemTesterMode(SetupMode mode, SetupSession& session);

// The whole program after the application object exists; the exit code.
int RunBrelset(const std::string& commandLine);

// The word of the installation without windows that the README's run command uses.
inline constexpr const char* kQuietInstallWord = "QuietInstall";
// brelset QuietInstall: the installation's own steps without a window or a question, for
// the run command. A first installation does all of it (programs, resources, program
// folder, samples, first settings, menu, autostart and unit entries, the fax printer when
// it can be added); when an installation is there already, only the programs, the fax
// printer's files and the resources are brought up to date, and the user's settings and
// files stay. Messages go to standard error; 0 when done.
int RunQuietInstall();

}  // namespace tarvix
