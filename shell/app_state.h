// Process-wide state of brel's start-up and shut-down, read by the worker threads,
// and the command ids that threads and other processes post to the main dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/window_port.h"

namespace tarvix {

extern char g_CommandLine[128];

extern std::atomic<int32_t> g_ServiceMode;
extern std::atomic<WindowHandle> g_MainWnd;
extern std::atomic<int32_t> g_MainInitialised;  // 1 while a full shut-down is due
extern std::atomic<int32_t> g_CloseAllowed;
extern std::atomic<int32_t> g_InstanceReplied;
extern std::atomic<int64_t> g_OtherInstanceWnd;
extern std::atomic<int32_t> g_StartupComplete;  // the scheduler works only after this is 1
extern std::atomic<int32_t> g_RebootOnExit;
extern std::atomic<int32_t> g_MinimiseShowCmd;  // 0 hide (tray in use), 5 show
// 1 after the user chose "Run Without this Modem" (the engine put Modem1 out of service);
// 0 again once the user changes the modem's port or use.
extern std::atomic<int32_t> g_Modem1OutOfService;
// 1 while the engine waits for the user's answer to a modem problem (its port gone or not
// answering): the modem is out of service meanwhile, and the main window says so.
extern std::atomic<int32_t> g_Modem1ProblemAsked;
// The use Modem1 had (1 to 3) when its device went away while the engine waited for calls;
// 0 while it has not gone. The engine takes that use up again once the device is back (or
// the user chooses the device again), and the value goes back to 0; a change of the modem's
// use or port by the user drops it.
extern std::atomic<uint8_t> g_Modem1LostUsage;
// Modem1 shown as out of service: put out of service, its device gone, or a problem waiting
// for the user.
inline bool Modem1ShownOutOfService() {
  return g_Modem1OutOfService.load() != 0 || g_Modem1ProblemAsked.load() != 0 || g_Modem1LostUsage.load() != 0;
}

// What the command line asks of the start.
struct StartRequest {
  bool service = false;     // "ServiveStarted", any case: no splash, no modal questions
  bool autoStart = false;   // "AutoStart", any case
  bool installing = false;  // exactly "InstallingTheProgram"
  unsigned waitMs = 0;      // 30000 for a service, 15000 for AutoStart
};
StartRequest ParseStartCommandLine(const char* commandLine);

// Window commands of the main dialog.
enum : std::uint32_t {
  kCmdWmClose = 0x0010,  // the close request (WM_CLOSE)
  ID_RECEIVE_BUTTON = 1002,
  ID_PHONE_EDIT = 1003,
  ID_SEND_FAX_BUTTON = 1004,
  ID_FILE_EXIT = 32771,
  ID_VIEW_FAX = 32772,
  ID_VIEW_SESSION_LOG = 32773,
  ID_TOOLS_CONFIGURE = 32774,
  ID_TOOLS_FAXBOOKS = 32775,
  ID_TOOLS_CREATE_FAX = 32776,
  ID_TOOLS_SEND_FAX = 32777,
  ID_TOOLS_BROADCAST_FAX = 32778,
  ID_TOOLS_EVENT_MONITOR = 32779,
  ID_FAXBOX_INBOX = 32780,
  ID_FAXBOX_OUTBOX = 32781,
  ID_FAXBOX_SEND_QUEUE = 32782,
  ID_HELP_HELP = 32786,
  ID_HELP_SCREENTIPS = 32787,
  ID_HELP_README = 32788,
  ID_HELP_TUTORIAL = 32789,
  ID_HELP_WEBSITE = 32790,
  ID_HELP_FAQ = 32791,
  ID_HELP_EMAIL = 32792,
  ID_HELP_PHONE = 32793,
  ID_HELP_ABOUT = 32794,
  ID_DELETE_ALL_SENDS = 32797,
  ID_SPEEDDIAL_SEND = 32799,
  ID_SPEEDDIAL_CONFIGURE = 32800,
  ID_HIDE_TO_TRAY = 32970,
  ID_MODEM_ERROR_CHOICE = 33007,
  ID_SMTP_AUTH_PROBLEM = 33011,
};

}  // namespace tarvix
