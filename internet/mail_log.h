// The mail engine's logs: the debug log "emaillog.txt" (open only while the user has
// switched it on), the report text of one send (4095 characters at most), the
// last-failure report "lastfee.txt", and the relay of status lines to the modem trace.
//
//   internet::MailReport report(sessions_dir + "/lastfee.txt");
//   report.AddSecret(password);                 // masked in every line written anywhere
//   report.Write(kMailLogDebug, "send[%d] %s", n, text);   // straight to emaillog.txt
//   report.Write(kMailLogReport, "...");         // into the report text
//   report.Write(kMailLogFlush, "...");          // one more line, then the report goes to
//   report.Flush(true);                           // emaillog.txt (and lastfee.txt) and is cleared
//
// Every write takes the mail log's busy word, which the Email Fax Setup dialog also
// takes when it closes or recreates the debug log.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "shell/utils.h"

namespace tarvix::internet {

inline constexpr int kMailLogDebug = 0;
inline constexpr int kMailLogReport = 1;
inline constexpr int kMailLogFlush = 2;
inline constexpr size_t kMailReportLimit = 4095;  // characters, the NUL of the old buffer aside

extern BusyWord g_MailLogBusy;

// Opens "emaillog.txt" (truncated when asked, else appended to); false when it cannot be.
bool OpenMailDebugLog(const std::string& path, bool truncate);
void CloseMailDebugLog();
bool MailDebugLogIsOpen();

// The status relay: a text shown as a modem trace line when quiet is 0. The engine
// installs the hook; without one the text is dropped.
using MailStatusHook = std::function<void(const std::string&)>;
void SetMailStatusHook(MailStatusHook hook);
void RelayEmailStatus(int quiet, const char* text);

class MailReport {
 public:
  // lastfee_path: where a failed send's report is kept ("" keeps none).
  explicit MailReport(std::string lastfee_path = {});

  // A text (a password, its base64 forms) that is replaced by "********" in every line;
  // one of one or two characters only where it stands as a word of its own. The mail
  // engine also never formats a password into a line: this is the second guard.
  void AddSecret(const std::string& secret);
  // Formats one line (at most 9997 characters), masks the secrets, trims trailing
  // blanks and line ends, adds CR LF, and writes it by type (kMailLog*). Type 2 then
  // flushes with the last-failure flag.
  void Write(int type, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void WriteFlush(bool last_failure, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The report to the debug log (and lastfee.txt), then cleared.
  void Flush(bool last_failure);

  const std::string& text() const { return report_; }
  std::string Mask(std::string line) const;

 private:
  void WriteV(int type, bool last_failure, const char* format, va_list args);
  void FlushLocked(bool last_failure);

  std::string lastfee_path_;
  std::string report_;
  std::vector<std::string> secrets_;
};

}  // namespace tarvix::internet
