// The main dialog's command set outside the window: its three menus (168 the menu
// bar, 159 the tray's popup, 172 the speed-dial buttons' drop-down) as entry lists,
// the commands that the menu images (toolbar 157) stand for, the Help menu's web
// addresses and texts, the hand-over of a number to the Send Fax dialog, and the
// deletion of every queued send.
//
//   std::vector<uint8_t> bar = MainMenuTemplate(168);   // then ParseMenuTemplate
//   PrepareSpeedDialSend(2);                              // entry 3 to Send Fax
//   int gone = DeleteAllSends(g_Paths.QueueDir);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/button_menu.h"

namespace tarvix {

inline constexpr int kMainMenuId = 168;
inline constexpr int kTrayMenuId = 159;
inline constexpr int kSpeedDialMenuId = 172;
inline constexpr int kMenuToolbarId = 157;

// The entries of a menu (168, 159 or 172); count 0 for another id.
const MenuEntry* MainMenuEntries(int menuId, std::size_t* count);
// Its template; empty for another id.
std::vector<std::uint8_t> MainMenuTemplate(int menuId);

// The commands of the menu toolbar's buttons, in image order: image i of the
// toolbar bitmap (16 x 16 pixels each, left to right) belongs to command i.
const std::uint32_t* MenuToolbarCommands(std::size_t* count);

// Help menu: the help set's sections that the ReadMe (32788), tutorial (32789), web
// site (32790) and questions (32791) commands open; the help set carries the support
// addresses, so the program opens no outside page.
inline constexpr const char* kReadMeTopic = "readme";
inline constexpr const char* kTutorialTopic = "tutorial";
inline constexpr const char* kWebSiteTopic = "website";
inline constexpr const char* kFaqTopic = "faq";
inline constexpr const char* kPhoneSupportText =
    "Telephone support for Tarvix for Windows\n\nOur support staff answer the telephone on working days "
    "from 9:00 to 17:00. Please have your version number (17.12.01) and the text of any message you saw "
    "ready when you call.\n\nMost questions are answered faster by e-mail: select [Help], [Email:] to "
    "write to us.";
inline constexpr const char* kDeleteAllSendsQuestion =
    "Caution! This function will delete all of the sends from the Send Queues.\n\nDo you want to delete all "
    "of the sends from the Send Queues?";
inline constexpr const char* kReceiveNeedsPortQuestion =
    "Before you can receive a fax, you must go to menu item [Tools], [Configure], [Fax Settings], [Modem], "
    "and select a COM-Port with a fax modem on it.\n\nDo you want to go to [Configure] now?";

// The receive button: Modem1Usage after a click and the engine requests it adds.
struct ReceiveToggle {
  std::uint8_t usage;     // the new Modem1Usage
  std::uint8_t requests;  // bits for the engine
  bool replace;           // the requests replace the engine's byte's request bits
};
ReceiveToggle ToggleReception(std::uint8_t usage);
inline bool ReceptionOn(std::uint8_t usage) { return usage == 2 || usage == 3; }

// The Send Fax dialog starts with CurrentRecipient and CurrentFaxNumber: the global
// number with no recipient (button 1004), or a speed-dial entry (0..5, menu 172).
void PrepareGlobalNumberSend();
void PrepareSpeedDialSend(int index);

// Waits for the queue's busy word, deletes every drop file (*.snd) of the queue
// folder, then sendnow.q and sendfut.q. Returns the number of files deleted.
int DeleteAllSends(const char* queueDir);

}  // namespace tarvix
