/*
 * Holds the mail engine's debug log descriptor, the status-line hook and the report buffer of each
 * send. Each MailReport line is formatted, masked against the stored secrets and ended with CR LF.
 * It is then written straight to the debug log or added to the report. A flush copies the report
 * to the debug log and, for a failed send, overwrites the last-failure file, then empties the
 * report. The descriptor is used only under the g_MailLogBusy guard, and the hook only under its
 * own mutex.
 */
#include "internet/mail_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/file_io.h"
#include "platform/owned_fd.h"

namespace tarvix::internet {

BusyWord g_MailLogBusy{0};

namespace {

OwnedFd g_DebugLog;  // guarded by g_MailLogBusy
std::mutex g_HookMutex;
MailStatusHook g_StatusHook;

}  // namespace

bool OpenMailDebugLog(const std::string& path, bool truncate) {
  BusyWordGuard guard(g_MailLogBusy, 10);
  // Without truncation O_APPEND keeps earlier sessions' lines; the file is created private (0600).
  g_DebugLog.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0600));
  return g_DebugLog.valid();
}

void CloseMailDebugLog() {
  BusyWordGuard guard(g_MailLogBusy, 10);
  g_DebugLog.reset();
}

bool MailDebugLogIsOpen() {
  BusyWordGuard guard(g_MailLogBusy, 10);
  return g_DebugLog.valid();
}

void SetMailStatusHook(MailStatusHook hook) {
  std::lock_guard<std::mutex> lock(g_HookMutex);
  g_StatusHook = std::move(hook);
}

void RelayEmailStatus(int quiet, const char* text) {
  if (quiet != 0) return;
  // The hook runs with the mutex held, so a hook that calls SetMailStatusHook would deadlock.
  std::lock_guard<std::mutex> lock(g_HookMutex);
  if (g_StatusHook) g_StatusHook(text);
}

MailReport::MailReport(std::string lastfee_path) : lastfee_path_(std::move(lastfee_path)) {}

void MailReport::AddSecret(const std::string& secret) {
  if (!secret.empty()) secrets_.push_back(secret);
}

std::string MailReport::Mask(std::string line) const {
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (const std::string& s : secrets_) {
    // A secret of one or two characters is masked where it stands on its own ("PASS ab",
    // "[ab]"); inside longer words it would mask half the log and hide nothing.
    const bool whole_words_only = s.size() < 3;
    size_t pos = 0;
    while ((pos = line.find(s, pos)) != std::string::npos) {
      const size_t after = pos + s.size();
      // E.g. with the secret ab, "PASS ab" becomes "PASS ********" while "cab" is left as it is.
      if (whole_words_only && ((pos > 0 && word_char(line[pos - 1])) || (after < line.size() && word_char(line[after])))) {
        ++pos;
        continue;
      }
      line.replace(pos, s.size(), "********");
      // The search goes on after the inserted mask, so the asterisks are not searched again for
      // the same secret.
      pos += 8;
    }
  }
  return line;
}

void MailReport::Write(int type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(type, false, format, args);
  va_end(args);
}

void MailReport::WriteFlush(bool last_failure, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(kMailLogFlush, last_failure, format, args);
  va_end(args);
}

void MailReport::WriteV(int type, bool last_failure, const char* format, va_list args) {
  char buf[9998];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  // A formatting error drops the line; vsnprintf cuts an over-long line to 9997 characters.
  if (n < 0) return;
  std::string line = Mask(buf);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n')) {
    line.pop_back();
  }
  line += "\r\n";
  BusyWordGuard guard(g_MailLogBusy, 10);
  if (type == kMailLogDebug) {
    if (g_DebugLog) WriteAll(g_DebugLog.get(), line);
    return;
  }
  // A line that would take the report past 4095 characters is left out whole, not cut, and later
  // shorter lines may still fit.
  if (report_.size() + line.size() <= kMailReportLimit) report_ += line;
  if (type == kMailLogFlush) FlushLocked(last_failure);
}

void MailReport::Flush(bool last_failure) {
  BusyWordGuard guard(g_MailLogBusy, 10);
  FlushLocked(last_failure);
}

void MailReport::FlushLocked(bool last_failure) {
  if (g_DebugLog) WriteAll(g_DebugLog.get(), report_);
  if (last_failure && !lastfee_path_.empty()) {
    // The file is truncated, so it holds only the report of the latest failed send.
    OwnedFd fd(open(lastfee_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd) WriteAll(fd.get(), report_);
  }
  report_.clear();
}

}  // namespace tarvix::internet
