// What brel's start-up and shut-down need of the desktop: the system version code
// and text, the session log with its banner and start/stop lines, the temporary
// log clean-up and the default e-mail message file.
//
//   GetWindowsVersionCode()   the platform code: 0 on Linux (no Windows version
//                             applies); the kernel's major, minor and patch numbers
//                             are kept in g_SystemMajor/Minor/Build
//   BuildWindowsVersionText() "Linux <kernel>, <distribution>, 64bit, CPU: <machine>"
//   OpenSessionLog()          opens the session log as LogAction says (3 a new
//                             numbered file per run, 2 brel_log.txt with a banner
//                             when new) and writes the Startup line
//   WriteShutdownLine()       the Shutdown line, when the log is open
//   DeleteTemporaryLogs()     tmlog*.txt in tmpfiles; with DelAllLogFilesOnExit 1 also
//                             brel*.txt in sessions
//   CreateDefaultMessageFile() messages/faxmsg.txt when it does not exist
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/captions.h"

namespace tarvix {

extern int g_WindowsVersionCode;
extern unsigned long g_SystemPlatformId;
extern unsigned long g_SystemMajor;
extern unsigned long g_SystemMinor;
extern unsigned long g_SystemBuild;
extern int g_Bitness;
extern char g_WindowsVersionText[128];

int GetWindowsVersionCode();
void BuildWindowsVersionText();

// The file the session log uses now ("" when none is open).
const std::string& SessionLogPath();
// True when a log is open afterwards; failures are shown through the prompter.
bool OpenSessionLog();
// Told, after each OpenSessionLog, whether a log is open: the main menu's View > Session
// Log is enabled exactly then, also when the Configure dialog changes LogAction. An empty
// function removes the listener. GUI thread only.
void SetSessionLogListener(std::function<void(bool open)> listener);
void WriteShutdownLine();
// Counts the files removed.
int DeleteTemporaryLogs();
// 1 when the file exists afterwards.
int CreateDefaultMessageFile();
// The local time as asctime() gives it ("Sat Dec 12 05:53:50 2026\n").
std::string AscTimeNow();

}  // namespace tarvix
