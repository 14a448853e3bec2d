/*
 * Keeps the static tables of the three menus and the menu toolbar and hands them out by id.
 * MainMenuTemplate turns a table into its byte template through BuildMenuTemplate. ToggleReception
 * works out the next Modem1Usage and the engine request bits. The two Prepare functions write the
 * Send Fax dialog's starting texts through g_Settings.ChangeTexts. DeleteAllSends empties the
 * queue folder while holding SendQueueBusy, the same word the scheduler takes before its queue
 * work.
 */
#include "shell/main_commands.h"

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// The menu bar (168). The screen-tips item's text follows its state at run time.
const MenuEntry kMainMenu[] = {
    {0, "&File", 0},
    {1, "E&xit", ID_FILE_EXIT},
    {0, "&View", 0},
    {1, "&Fax...", ID_VIEW_FAX},
    {1, "Session&Log...", ID_VIEW_SESSION_LOG},
    {0, "&Tools", 0},
    {1, "&Configure...", ID_TOOLS_CONFIGURE},
    {1, "FaxBooks...", ID_TOOLS_FAXBOOKS},
    {1, "Create Fax...", ID_TOOLS_CREATE_FAX},
    {1, "", 0},
    {1, "Send Fax...", ID_TOOLS_SEND_FAX},
    {1, "Broadcast Fax...", ID_TOOLS_BROADCAST_FAX},
    {1, "", 0},
    {1, "Fax Event Monitor...", ID_TOOLS_EVENT_MONITOR},
    {0, "Fax&Box", 0},
    {1, "InBox", ID_FAXBOX_INBOX},
    {1, "OutBox", ID_FAXBOX_OUTBOX},
    {1, "Send Fax Queue", ID_FAXBOX_SEND_QUEUE},
    {0, "&Help", 0},
    {1, "&Help", ID_HELP_HELP},
    {1, "Show ScreenTips for Beginners - Disabled - Select to turn Screen&Tips ON", ID_HELP_SCREENTIPS},
    {1, "&ReadMe", ID_HELP_README},
    {1, "", 0},
    {1, "&On-line:\tTarvix for Windows Tutorial", ID_HELP_TUTORIAL},
    {1, "&Web site:\tTarvix for Windows Support", ID_HELP_WEBSITE},
    {1, "&FAQ:\tFrequently Asked Questions", ID_HELP_FAQ},
    {1, "&Email:\tQuenlow Tech-Support", ID_HELP_EMAIL},
    {1, "&Phone:\tWorking days 9:00 to 17:00", ID_HELP_PHONE},
    {1, "", 0},
    {1, "&About...", ID_HELP_ABOUT},
};

// The tray's popup (159): one popup whose items the right click shows.
const MenuEntry kTrayMenu[] = {
    {0, "Tray", 0},
    {1, "E&xit Tarvix for Windows", ID_FILE_EXIT},
};

// The speed-dial buttons' drop-down (172).
const MenuEntry kSpeedDialMenu[] = {
    {0, "SpeedDial", 0},
    {1, "Send Fax To...", ID_SPEEDDIAL_SEND},
    {1, "Configure Entry...", ID_SPEEDDIAL_CONFIGURE},
};

// Eighteen commands. The Help menu's screen-tips, tutorial and questions items have no button, so
// the image order follows this table and not the menu.
const std::uint32_t kToolbarCommands[] = {
    ID_FILE_EXIT,          ID_VIEW_FAX,        ID_VIEW_SESSION_LOG,    ID_TOOLS_CONFIGURE,
    ID_TOOLS_FAXBOOKS,     ID_TOOLS_CREATE_FAX, ID_TOOLS_SEND_FAX,     ID_TOOLS_BROADCAST_FAX,
    ID_TOOLS_EVENT_MONITOR, ID_FAXBOX_INBOX,    ID_FAXBOX_OUTBOX,       ID_FAXBOX_SEND_QUEUE,
    ID_HELP_HELP,          ID_HELP_README,     ID_HELP_WEBSITE,        ID_HELP_EMAIL,
    ID_HELP_PHONE,         ID_HELP_ABOUT,
};

// OR-ing 0x20 turns an ASCII capital into lower case, so ".SND" and ".snd" both match. A name
// shorter than four characters, such as "..", never matches.
bool EndsWithSnd(const char* name) {
  const std::size_t n = std::char_traits<char>::length(name);
  if (n < 4) return false;
  const char* s = name + n - 4;
  return s[0] == '.' && (s[1] | 0x20) == 's' && (s[2] | 0x20) == 'n' && (s[3] | 0x20) == 'd';
}

// The first drop file of the folder, "" when there is none.
std::string FirstDropFile(const char* folder) {
  std::string found;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return found;
  // The first match comes in readdir order, which is not sorted by name. A missing or unreadable
  // folder gives "", just like a folder with no drop files.
  while (dirent* e = readdir(dir)) {
    if (EndsWithSnd(e->d_name)) {
      found = std::string(folder) + "/" + e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

// Every branch sets *count, so an unknown id yields a null table with count 0.
const MenuEntry* MainMenuEntries(int menuId, std::size_t* count) {
  switch (menuId) {
    case kMainMenuId:
      *count = std::size(kMainMenu);
      return kMainMenu;
    case kTrayMenuId:
      *count = std::size(kTrayMenu);
      return kTrayMenu;
    case kSpeedDialMenuId:
      *count = std::size(kSpeedDialMenu);
      return kSpeedDialMenu;
    default:
      *count = 0;
      return nullptr;
  }
}

std::vector<std::uint8_t> MainMenuTemplate(int menuId) {
  std::size_t count = 0;
  const MenuEntry* entries = MainMenuEntries(menuId, &count);
  if (entries == nullptr) return {};
  return BuildMenuTemplate(entries, count);
}

const std::uint32_t* MenuToolbarCommands(std::size_t* count) {
  *count = std::size(kToolbarCommands);
  return kToolbarCommands;
}

// Flips the reception value 2 of Modem1Usage and keeps the send value 1. 0 becomes 2 and 1 becomes
// 3, each asking for receive set-up, with send set-up added when coming from 1. 2 becomes 0, with
// kRequestResetClose replacing the pending request bits. 3 becomes 1, adding kRequestResetClose
// and send set-up. Any other usage comes back unchanged, with no requests.
ReceiveToggle ToggleReception(std::uint8_t usage) {
  switch (usage) {
    case 0: return {2, kRequestInitReceive, false};
    case 2: return {0, kRequestResetClose, true};
    case 1: return {3, static_cast<std::uint8_t>(kRequestInitReceive | kRequestInitSend), false};
    case 3: return {1, static_cast<std::uint8_t>(kRequestResetClose | kRequestInitSend), false};
    default: return {usage, 0, false};
  }
}

void PrepareGlobalNumberSend() {
  g_Settings.ChangeTexts([](TextSettings& t) {
    // No recipient name is set, so the dialog starts with the global number alone, copied with a
    // bound of 129 bytes.
    t.CurrentRecipient()[0] = '\0';
    SafeStrCpy(t.CurrentFaxNumber(), t.GlobalPhoneNumber, 129);
  });
}

void PrepareSpeedDialSend(int index) {
  // Only entries 0..5 exist; any other index leaves both texts as they were.
  if (index < 0 || index > 5) return;
  g_Settings.ChangeTexts([index](TextSettings& t) {
    SafeStrCpy(t.CurrentRecipient(), t.SpeedDial[index].Recipient, 129);
    SafeStrCpy(t.CurrentFaxNumber(), t.SpeedDial[index].FaxNum, 129);
  });
}

int DeleteAllSends(const char* queueDir) {
  // Held for the whole deletion, so the scheduler's queue work cannot run partway through.
  BusyWordGuard queue(SendQueueBusy, 20);
  int deleted = 0;
  // A drop file that cannot be deleted would be found again: stop there.
  for (std::string drop = FirstDropFile(queueDir); !drop.empty(); drop = FirstDropFile(queueDir)) {
    // Each removal is followed by a fresh scan from the start of the folder, so n drop files cost
    // n+1 scans.
    if (unlink(drop.c_str()) != 0) break;
    ++deleted;
  }
  // These two files are counted only when they existed and were removed.
  for (const char* name : {"sendnow.q", "sendfut.q"}) {
    const std::string path = std::string(queueDir) + "/" + name;
    if (unlink(path.c_str()) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace tarvix
