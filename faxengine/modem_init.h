// Bringing the fax modem to a known class and port speed, hanging up, and
// resetting it to its factory state; the modem problem choice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvix {

extern const char kChannelTitle[];  // "Tarvix for Windows Fax Driver Modem1"
extern const char* const kProgramTitle;  // the program's name

// The choice block of the modem problem choice, shared with the GUI thread.
enum : int32_t { kChoiceConfigure = 1, kChoiceFixed = 2, kChoiceRunWithout = 3 };
constexpr size_t kModemErrorTitleSize = 256;
constexpr size_t kModemErrorTextSize = 2048;
extern char g_ModemErrorTitle[kModemErrorTitleSize];
extern char g_ModemErrorText[kModemErrorTextSize];
extern std::atomic<int32_t> g_ModemErrorChoice;   // 1 Configure, 2 I Fixed, other Run Without
extern std::atomic<int32_t> g_ModemErrorWaiting;  // 1 while the GUI thread decides
// GUI side: store the answer, then end the engine's wait.
void SetModemErrorChoice(int32_t choice);
void EndModemErrorWait();

int AskModemErrorChoice(const char* title, const char* text);
// Posts the main window's Configure command (when a window layer is there).
void PostModemConfigure();

int InitModem1();
int SendInitString();
void HangUpModem1(int restoreState);
int ResetAndCloseModem1(int clearBusy);
// Puts the channel out of service after a failed initialisation.
void RunWithoutModem1();

}  // namespace tarvix
