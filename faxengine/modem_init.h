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
// The number of the question asked last (one more for each question).
extern std::atomic<uint32_t> g_ModemErrorAsk;
// GUI side: store the answer, then end the engine's wait.
void SetModemErrorChoice(int32_t choice);
void EndModemErrorWait();
// True while the engine still waits for the answer to question `ask`: a question the
// engine took back (the problem went away by itself) is no longer shown.
bool ModemErrorQuestionOpen(uint32_t ask);

// Asks the user and waits for the choice. With fixedWhen, the engine also looks at it on
// each step of the wait: once it holds, the question is taken back and the result is
// "I Fixed" (the device the question is about came back).
int AskModemErrorChoice(const char* title, const char* text, bool (*fixedWhen)() = nullptr);
// Posts the main window's Configure command (when a window layer is there).
void PostModemConfigure();

int InitModem1();
int SendInitString();
void HangUpModem1(int restoreState);
int ResetAndCloseModem1(int clearBusy);
// Puts the channel out of service after a failed initialisation.
void RunWithoutModem1();

}  // namespace tarvix
