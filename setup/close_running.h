// Making a running brel end before the setup touches its files.
//
// brel keeps its process id in the setting Handles\TransHandle while its main window
// exists and writes "0" there when it goes. The setup sends the close request (command
// 65000) to brel's instance socket in the program folder, tells the user, and reads
// TransHandle again up to 11 times, 500 ms apart, until it reads 0; after that it goes on
// in any case.
//
//   int rc = CloseRunningMain(programDir, store, tell, wait);
//   // 0 nothing ran, 1 brel ended, -1 still running after the polls
#pragma once

#include <functional>
#include <string>

namespace tarvix {

class SettingsStore;

int CloseRunningMain(const std::string& programDir, SettingsStore* store,
                     const std::function<void(const std::string& message)>& tell,
                     const std::function<void(int ms)>& wait);

// The message shown while brel closes.
std::string ClosingRunningMainText();

}  // namespace tarvix
