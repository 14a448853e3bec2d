/*
 * Holds one session log descriptor and path for the whole process and writes text to it with CR LF
 * line ends. OpenHeld, CloseHeld and WriteHeld expect g_SessionLogBusy to be held; the public
 * functions take it for each call, and LogErrorMessageV keeps it for a whole error block, so the
 * start marker, the text and the end marker go in under one hold. A failed write closes the log
 * for the rest of the run.
 */
#include "shell/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/fileutil.h"
#include "shell/settings.h"

namespace tarvix {

BusyWord g_ErrorWriterBusy{0};
const char kErrorEndMarkerLine[] =
    "=== end error message ==================================================\r\n";

BusyWord g_SessionLogBusy{0};

namespace {

// Atomic, so SessionLogIsOpen can check it without taking the busy word.
std::atomic<int> g_session_fd{-1};
std::string g_session_path;  // guarded by g_SessionLogBusy

bool OpenHeld(const char* path) {
  if (!path || !*path) return false;
  OwnedFd fd(open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) return false;
  // exchange puts the new descriptor in place and closes the one it replaces, so reopening needs
  // no close beforehand.
  OwnedFd(g_session_fd.exchange(fd.release())).reset();  // the log it replaces
  g_session_path = path;
  return true;
}

void CloseHeld() {
  OwnedFd(g_session_fd.exchange(-1)).reset();
}

char g_last_written = '\0';  // the last byte written to the session log (guarded by g_SessionLogBusy)

// The session log's lines end in CR LF: a line feed that comes without its carriage
// return (texts with bare "\n", across writes too) gets one.
bool WriteHeld(const char* text, size_t len) {
  int fd = g_session_fd.load();
  if (fd < 0) return false;
  std::string out;
  out.reserve(len + 16);
  char prev = g_last_written;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\n' && prev != '\r') out.push_back('\r');
    out.push_back(text[i]);
    prev = text[i];
  }
  // Kept across calls: when one write ends with "\r" and the next begins with "\n", no second CR
  // is added; "a\nb" after any other byte becomes "a\r\nb".
  if (!out.empty()) g_last_written = out.back();
  if (!WriteAll(fd, out.data(), out.size())) {
    // A short write (disk full) ends the session log for the rest of the run.
    CloseHeld();
    g_session_path.clear();
    return false;
  }
  return true;
}

}  // namespace

bool SessionLogOpen(const char* path) {
  BusyWordGuard busy(g_SessionLogBusy, 20);
  return OpenHeld(path);
}

void SessionLogClose() {
  BusyWordGuard busy(g_SessionLogBusy, 20);
  CloseHeld();
  g_session_path.clear();
}

bool SessionLogIsOpen() {
  return g_session_fd.load() >= 0;
}

bool SessionLogWrite(const char* text, size_t len) {
  if (!text) return false;
  BusyWordGuard busy(g_SessionLogBusy, 20);
  return WriteHeld(text, len);
}

std::string SessionLogCurrentPath() {
  BusyWordGuard busy(g_SessionLogBusy, 20);
  return g_session_fd.load() >= 0 ? g_session_path : std::string();
}

int SessionLogCopyTo(const char* destination, std::string* report) {
  BusyWordGuard busy(g_SessionLogBusy, 20);
  std::string path = g_session_path;
  if (path.empty() || g_session_fd.load() < 0) return -1;
  // The log is closed while it is copied and then reopened for appending at the same path.
  CloseHeld();
  int copied = CopyFileWithTime(path.c_str(), destination, 1, report, "Session Log", "\r\n");
  // When the reopen fails, the log stays closed and the path is cleared, so SessionLogCurrentPath
  // then returns "".
  if (!OpenHeld(path.c_str())) {
    g_session_path.clear();
    return -1;
  }
  return copied == 1 ? 1 : 0;
}

bool SessionLogWrite(const std::string& text) {
  return SessionLogWrite(text.data(), text.size());
}

std::string MaskSecret(const char* secret) {
  return secret && *secret ? "****" : "";
}

std::string ErrorStartMarkerLine() {
  char line[127];
  const auto texts = g_Settings.Texts();
  // The PIN is never written: it appears as "****" when set and as nothing when empty.
  snprintf(line, sizeof line, "==== start error message ACCOUNT[%s],PIN[%s] ==================\r\n",
           texts->ConcordUsername, MaskSecret(texts->ConcordPinNumber).c_str());
  return line;
}

void LogErrorMessageV(PromptOwner owner, const char* caption, int is_error, const char* format,
                      va_list args) {
  TakeBusyWordPumpFor(g_ErrorWriterBusy, 20);
  // thread_local, so writers on different threads never share the buffer.
  static thread_local char buffer[10000];
  memset(buffer, 0, sizeof buffer);
  // The 9998 limit leaves room for the CR LF added below: at most 9997 characters plus CR LF plus
  // the terminator fill the 10000 bytes. A null format or a formatting error writes nothing.
  int n = format ? vsnprintf(buffer, 9998, format, args) : -1;
  if (n < 0) {
    ReleaseBusyWord(g_ErrorWriterBusy);
    return;
  }
  TrimTrailingWhitespace(buffer);
  std::string shown = buffer;
  SafeStrCat(buffer, "\r\n", sizeof buffer);

  // The box shows the text without its CR LF and appears before the text is written to the log.
  if (is_error == 1 && g_Settings.MessageBoxAndStopOnError == 1)
    Prompt(owner, caption ? caption : "", shown, PromptButtons::kOk, PromptIcon::kError);

  {
    // The marker lines and the text go in as one block.
    BusyWordGuard busy(g_SessionLogBusy, 20);
    if (g_session_fd.load() >= 0) {
      bool ok = true;
      if (is_error == 1) {
        std::string start = ErrorStartMarkerLine();
        ok = WriteHeld(start.data(), start.size());
      }
      // When the start marker fails, the log is already closed, so the rest of the block is
      // skipped.
      if (ok) ok = WriteHeld(buffer, strlen(buffer));
      if (ok && is_error == 1) WriteHeld(kErrorEndMarkerLine, strlen(kErrorEndMarkerLine));
    }
  }
  ReleaseBusyWord(g_ErrorWriterBusy);
}

void LogErrorMessage(PromptOwner owner, const char* caption, int is_error, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogErrorMessageV(owner, caption, is_error, format, ap);
  va_end(ap);
}

}  // namespace tarvix
