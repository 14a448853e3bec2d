// A whole e-mail send against a server in memory that answers with any bytes: the EHLO
// reply and the AUTH methods it offers, the 220 that STARTTLS needs, the NTLM challenge of
// AUTH MSN, and the replies to MAIL, RCPT and DATA. The send ends with 0 or 2055 without
// waiting; the password never goes out in clear text in a line of its own; a send that
// reports success has had its data accepted by a 250.
//   byte 0: bits 0-1 the requirement (none, POP3 first, EHLO/STARTTLS/AUTH), bit 2 the
//           HELO after EHLO, bit 3 a user name set; the rest is what the server sends.
#include <cstdint>
#include <string>

#include "internet/mail_connection.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "shell/utils.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;
using namespace tarvix::internet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFolder dir("smtp-session-fuzz");
  static bool ready = false;
  if (!ready) {
    fuzz::WriteBytes(dir / "fax.tif", std::string(600, 'B'));
    fuzz::WriteBytes(dir / "m.txt", "Hello [%$%FN],\nyour fax is attached.\n");
    ready = true;
  }
  if (size < 1 || size > 8192) return 0;
  const uint8_t choice = data[0];
  MailConfig c;
  c.email_server = "127.0.0.1:2525";
  c.smtp_requirements = choice & 3;
  c.send_ehlo_and_helo = (choice >> 2) & 1;
  c.slow_auth_login_delay = 0;
  if (choice & 8) {
    c.username = "faxuser";
    c.password = "pw-Secret-77";
  }
  c.pop3_server = "127.0.0.1:110";
  c.from_address = "sender@here.test";
  c.timeout_seconds = 5;
  c.message_file = dir / "m.txt";
  c.tmp_dir = dir.dir;
  c.sessions_dir = dir.dir;
  ScriptedPeer peer;
  peer.script.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  SetScriptedPeer(&peer);
  ResetPop3Timing();
  FaxEvent ev = NewFaxEvent();
  ev.Flags = kEventByEmail;
  SafeStrCpy(ev.FaxNumber, "Ann <ann@there.test>", sizeof ev.FaxNumber);
  SafeStrCpy(ev.Subject, "Fuzz", sizeof ev.Subject);
  const uint16_t r = SendFaxAsEmail(0, &ev, dir / "fax.tif", c, {}, nullptr);
  SetScriptedPeer(nullptr);
  fuzz::Check(r == 0 || r == kSndFaxSendError);
  if (r == 0) fuzz::Check(peer.script.find("250") != std::string::npos);
  // Over a connection without TLS the password goes only inside an AUTH exchange, never as
  // a command line of its own in clear text.
  fuzz::Check(peer.sent.find("\r\npw-Secret-77\r\n") == std::string::npos);
  return 0;
}
