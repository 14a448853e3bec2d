// The POP3 check before SMTP against a server in memory that answers with any bytes:
// CAPA, STLS, USER, PASS, STAT and QUIT whatever the replies say; it ends at once with 0
// or 1 (or -1 when a remote server offers no STLS), and the report never holds the password.
#include <cstdint>
#include <string>

#include "internet/mail_connection.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;
using namespace tarvix::internet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFolder dir("pop3-fuzz");
  if (size > 8192) return 0;
  MailConfig c;
  c.email_server = "127.0.0.1:2525";
  c.smtp_requirements = 1;
  c.pop3_server = "127.0.0.1:110";
  c.username = "faxuser";
  c.password = "pop-Secret-9";
  c.timeout_seconds = 5;
  c.tmp_dir = dir.dir;
  c.sessions_dir = dir.dir;
  ScriptedPeer peer;
  peer.script.assign(reinterpret_cast<const char*>(data), size);
  peer.loopback = size % 2 == 0;  // half the runs meet a remote server without STLS
  SetScriptedPeer(&peer);
  ResetPop3Timing();
  MailReport report;
  report.AddSecret(c.password);
  const int r = Pop3Check(0, c, report, nullptr);
  SetScriptedPeer(nullptr);
  fuzz::Check(r == 0 || r == 1 || (r == -1 && !peer.loopback));
  fuzz::Check(report.text().find("pop-Secret-9") == std::string::npos);
  return 0;
}
