// The rules behind the settings windows of brel (Configure and its pages, Advanced Fax
// Modem Settings), without Qt: what the boxes mean for the modem's usage and the engine's
// request bits, the COM port list, the texts of the redial, pause, ring and speed lists,
// the dial-tone rule on an initialisation string, and the GetModem exchange with brelset.
//
//   ModemUsageChange c = ModemUsageFromBoxes(send, receive, okToSend);
//   // c.usage to Modem1Usage; RequestModemBits(c.bits, c.exact) when c.request
//   std::string item = ComPortListText(3);            // "COM3    /dev/ttyS2"
//   unsigned v = RedialCountValue("Infinite");        // 101
//   GetModemExchange ex{.kind = kGetModemKindInitString, .comPort = 2, .folder = dir};
//   GetModemOutcomeKind k = RunGetModemExchange(ex, hooks, &answer);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setup/get_modem.h"

namespace tarvix {

// COM ports 1 to 255 (the setting is one byte).
inline constexpr unsigned kMaxComPort = 255;
// The device of port n: COM<n> of section Ports when set, else /dev/ttyS<n-1>.
std::string ComPortDevicePath(unsigned n);
// The text of port n in the COM list: its name with the device beside it.
std::string ComPortListText(unsigned n);

// UpdateModemUsage: the send box, the receive box and "Ok to send by modem".
struct ModemUsageChange {
  uint8_t usage = 0;
  uint8_t bits = 0;     // request bits to raise
  bool exact = false;   // the bits replace the other initialise/close bits
  bool request = false; // false: the request byte stays as it is
  // Pending bits the change withdraws: a modem that is to receive keeps its port, so a
  // close still pending (from a send-only step just before) is dropped.
  uint8_t cancel = 0;
};
ModemUsageChange ModemUsageFromBoxes(bool send, bool receive, bool okToSend);

// The receive button's text for a usage.
const char* ReceiveButtonText(uint8_t usage);
// Whether the receive button shows "Ready": receiving is on, a port is chosen and the modem
// is not out of service ("Run Without this Modem").
bool ReceptionReady(uint8_t usage, unsigned comPort, bool outOfService);
// The receive button's text with the port and the out-of-service state taken into account.
const char* ReceiveButtonText(uint8_t usage, unsigned comPort, bool outOfService);

// Lists of the fax settings pages (texts in list order) and their stored values.
std::vector<std::string> RedialCountTexts();  // "0".."4", "5".."20", "25".."100", "Infinite"
std::string RedialCountText(unsigned value);  // above 100: "Infinite"
unsigned RedialCountValue(const std::string& text);  // "Infinite": 101
std::vector<std::string> RedialPauseTexts();  // 0..12 by 3, 15..45 by 15, 60..540 by 60, 600..3600 by 600
std::vector<std::string> RingCountTexts();    // "1".."25", "Never"
std::string RingCountText(unsigned value);    // 26: "Never"
unsigned RingCountValue(const std::string& text);  // "Never": 26
// The line/port speed list: index from the safe-line (L) and safe-port (P) switches.
int SpeedListIndex(unsigned safeLine, unsigned safePort);
void SpeedSwitches(int index, uint8_t* safeLine, uint8_t* safePort);
// The dial-tone rule on the send initialisation string (at most 64 characters read).
std::string DialToneRule(const std::string& initString, bool waitForDialTone);
// The initialisation string a model puts into the edit (at most 127 characters).
std::string ModelInitString(int index, bool waitForDialTone);

// ---- GetModem exchange ----

struct GetModemExchange {
  int32_t kind = kGetModemKindPort;  // 2: the port; 1: the initialisation string
  uint8_t comPort = 0;               // kind 1: the port to probe
  std::string folder;                // the program folder: GetModem.tmp and current folder
  std::string program;               // brelset; empty: SetupProgramPath()
};

struct GetModemExchangeHooks {
  std::function<bool()> stopModem;    // StopModemForChange: false when the user cancelled
  std::function<void()> restartModem; // RestartModemAfterChange
  std::function<void()> hideOwner;
  std::function<void()> showOwner;
  // The setup program could not be started (path).
  std::function<void(const std::string&)> notStarted;
  // Takes a confirmed answer before the modem is restarted, so that the restart already
  // opens the port the user confirmed (may be empty).
  std::function<void(const GetModemRecord&)> answered;
};

enum class GetModemOutcomeKind { kCancelled, kNoFile, kNotStarted, kNoAnswer, kAnswered };

// Stops the modem, writes GetModem.tmp, runs "brelset GetModem" in the folder and waits
// (pumping, no time-out), reads the record back; shows the owner again, hands a confirmed
// answer to hooks.answered and restarts the modem in every case but a cancel. The record
// is filled when the answer is kAnswered.
GetModemOutcomeKind RunGetModemExchange(const GetModemExchange& exchange, const GetModemExchangeHooks& hooks,
                                        GetModemRecord* answer);

// Starts program with one word, in folder, and waits for it pumping (512 ms, then 128 ms
// steps, no time-out). False when it could not be started.
bool RunSetupProgramAndWait(const std::string& program, const std::string& word, const std::string& folder);

// Where brelset is: beside this program, unless set (tests).
std::string SetupProgramPath();
void SetSetupProgramPath(const std::string& path);

// The message when brelset cannot be started.
std::string SetupProgramNotStartedText(const std::string& path);

}  // namespace tarvix
