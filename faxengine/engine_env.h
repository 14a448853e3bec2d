// What the modem link takes from the rest of the program: the pumped wait, the
// stop flag and wake-up counter, the error writer, the modem settings and the
// main window's part in the modem problem choice.
#pragma once

#include <string>

namespace tarvix {

// Waits ms while pumping; ends early on the stop flag or the wake-up counter.
void EngineWait(unsigned ms);
bool EngineStopFlag();
// Takes one off the wake-up counter when it is above 0; true when it did.
bool EngineTakeWakeup();
// Writes a notice through the program's error writer (a message box when the
// settings ask for one, always the session log).
void EngineLogError(const char* caption, const char* text, bool isError = true);

// Shows an information box (when a window layer can show one) and logs it.
void EngineShowInfo(const char* caption, const char* text);

// Modem settings as held in memory.
unsigned Modem1ComPortSetting();
// Device path of port n: COM<n> of section Ports, else /dev/ttyS<n-1>.
std::string Modem1PortPath(unsigned n);
unsigned Modem1SoundSetting();
std::string Modem1OurTsiSetting();
std::string Modem1ExitStringSetting();
// Folder for UUCP lock files ("/var/lock" unless the environment names another).
std::string SerialLockFolder();
// Puts the channel out of service: Modem1Usage 0 in memory and in the store.
void TakeModem1OutOfService();

// The main window's part in the modem problem choice. askChoice is called on
// the engine thread after the choice block is filled; it must hand the choice
// to the GUI thread (command 33007) and return at once. The GUI thread runs the
// choice dialog, stores the answer with SetModemErrorChoice and then calls
// EndModemErrorWait. postConfigure posts the Configure command (32774) unless a
// Configure dialog is open. With no askChoice installed (service mode, no
// display) every choice is "Run Without this Modem".
struct ModemUiHooks {
  void (*askChoice)() = nullptr;
  void (*postConfigure)() = nullptr;
};
void SetModemUiHooks(const ModemUiHooks& hooks);
const ModemUiHooks& GetModemUiHooks();

}  // namespace tarvix
