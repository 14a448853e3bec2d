// The error writer and the session log.
//
//   LogErrorMessage(owner, caption, is_error, format, ...)
//       formats one notice (at most 9997 characters, trailing blanks trimmed, CR LF
//       appended); when is_error == 1 and the setting MessageBoxAndStopOnError is 1 shows
//       it in an error box (through the prompter); when the session log is open appends it,
//       an error between the marker lines
//         "==== start error message ACCOUNT[<user>],PIN[<masked>] ==================\r\n"
//         "=== end error message ==================================================\r\n"
//       Notices from all threads are serialised by the error writer's busy word. Never fails
//       its caller.
//   SessionLogOpen(path) / SessionLogClose() / SessionLogIsOpen() / SessionLogWrite(text)
//       the session log file (opened by the desktop integration per LogAction); a write
//       that writes short closes it for the rest of the run. Each call holds the session
//       log's busy word (g_SessionLogBusy), so no write ever meets a file being closed.
//   SessionLogCopyTo(destination, report)
//       under the busy word: closes the log, copies it keeping its time (CopyFileWithTime),
//       and reopens it for appending; 1 copied and reopened, 0 the copy failed (reopened),
//       -1 it could not be reopened (the log stays closed).
//   MaskSecret(text)   what a log shows of a password or PIN ("****" when set, "" when not)
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/prompter.h"
#include "shell/utils.h"

namespace tarvix {

extern BusyWord g_ErrorWriterBusy;
extern BusyWord g_SessionLogBusy;

bool SessionLogOpen(const char* path);
void SessionLogClose();
bool SessionLogIsOpen();
// Appends len bytes; false (and the log closed) when the write is short.
bool SessionLogWrite(const char* text, size_t len);
bool SessionLogWrite(const std::string& text);
// The path of the open session log ("" when closed).
std::string SessionLogCurrentPath();
int SessionLogCopyTo(const char* destination, std::string* report = nullptr);

std::string MaskSecret(const char* secret);
std::string ErrorStartMarkerLine();
extern const char kErrorEndMarkerLine[];

void LogErrorMessage(PromptOwner owner, const char* caption, int is_error, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogErrorMessageV(PromptOwner owner, const char* caption, int is_error, const char* format, va_list args);

}  // namespace tarvix
