/*
 * Sends a fax as an email over SMTP, either to the mail exchangers that DNS gives for the
 * recipient's domain (send_type 1), through the configured SMTP server (send_type 0), or to the
 * exchangers first with the server as a fallback (send_type 2). SendFaxAsEmail builds one
 * SmtpSend, and its Run composes the message, resolves the hosts, can run a POP3 log-in first, and
 * then calls ConnectAndTalk. ConnectAndTalk leads into Dialogue, then Authenticate with one AUTH
 * method, then MAIL, RCPT and DATA, and finally Closing. Each step returns a Flow, and EndWith
 * stores the end type that EndEmailSession turns into the returned code. A watchdog deadline
 * bounds every socket call and is re-armed as the session makes progress. Process-wide atomics
 * count authentication problems across sessions and let only one POP3 check run at a time, spaced
 * out in time.
 */
#include "internet/smtp_session.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "internet/address_tools.h"
#include "internet/base64.h"
#include "internet/dns_mx.h"
#include "internet/mail_connection.h"
#include "internet/mime_composer.h"
#include "internet/ntlm_auth.h"
#include "internet/winsock_errors.h"

namespace tarvix::internet {

// Process-wide counters bumped by Dialogue's auth_needed check, AuthLogin's 501 check and
// PasswordRefused; EndEmailSession calls the auth_problem hook while any is nonzero, and nothing
// here resets them.
std::atomic<int32_t> g_AuthNeededCount{0};
std::atomic<int32_t> g_UsernameRefusedCount{0};
std::atomic<int32_t> g_UserOrPasswordRefusedCount{0};

namespace {

// 0 when no POP3 check runs, 1 while one thread is inside Pop3Check; Run claims it with
// compare_exchange so concurrent sends skip the check instead of waiting.
std::atomic<int32_t> g_Pop3Busy{0};
std::atomic<int64_t> g_NextPop3Ms{0};  // monotonic ms before which no check runs

// Milliseconds of the monotonic NetClock, compared against g_NextPop3Ms.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(NetClock::now().time_since_epoch()).count();
}

// Upper-cases copies of both strings and searches; an empty needle always matches.
bool ContainsNoCase(const std::string& text, const char* needle) {
  std::string t = text, n = needle;
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t.find(n) != std::string::npos;
}

// Drops trailing spaces, CR and LF only, so replies can be logged on one line; leading whitespace
// and tabs stay.
std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Local time in a day-name, day, month, year, time form with no time zone, for the report's start
// and end lines.
std::string TimeStamp() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S", &tm);
  return buf;
}

// The configured HELO host wins (line breaks stripped so it cannot inject a command); gethostname
// gets one byte less than the zeroed buffer, so a truncated name stays NUL-terminated.
std::string LocalHostName(const MailConfig& c) {
  if (!c.helo_host.empty()) return StripLineBreaks(c.helo_host);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
  return "localhost.localdomain";
}

// Sleeps ms, ending early on the cancel token.
void Pause(int64_t ms, const CancelToken* cancel) {
  // Under a scripted peer no real waiting is done.
  if (ScriptedPeerActive()) return;
  Deadline until = DeadlineIn(ms);
  // Sleeps in slices of at most 10 ms so a cancel is noticed within about 10 ms.
  while (MsLeft(until) > 0 && !(cancel && cancel->Cancelled())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(MsLeft(until), 10)));
  }
}

// Advice appended after a failed AUTH MSN step and after a failed POP3 send.
const char* const kUserPassReasons =
    "Possible reasons:\r\no This SMTP does not require a Username and Password.\r\nSolutions:\r\no Click the [SMTP "
    "Setup] button, and un-check the [Requires Username and Password] checkbox.\r\no Call your Internet provider and ask "
    "which settings their mail server needs.";

// Credentials never travel in clear text except to this machine's loopback: the
// refusals that say so, and what the user can change.
const char* const kSmtpNeedsTls =
    "While sending email, your SMTP server:\r\n%s\r\ndid not offer STARTTLS (an encrypted connection), so your "
    "Username and Password were not sent: anyone between you and the server could read them.\r\nSolutions:\r\no "
    "Click the [SMTP Setup] button and type the port of your SMTP server that offers STARTTLS after its name, such as: "
    "smtp.example.com:587\r\no Call your Internet provider and ask which port of their mail server offers STARTTLS.";
// Its %s takes the POP3 host; Pop3Check writes it to the mail log and Run writes it again before
// ending the send.
const char* const kPop3NeedsTls =
    "While testing POP3, your POP3 server:\r\n%s\r\ndid not offer STLS (an encrypted connection), so your Username "
    "and Password were not sent: anyone between you and the server could read them.\r\nSolutions:\r\no Click the "
    "[SMTP Setup] button and choose [Requires Username and Password] (SMTP log-in with STARTTLS) instead of the POP3 "
    "log-in.\r\no Or type a POP3 server that offers STLS.\r\no Call your Internet provider and ask which of their "
    "mail servers offers an encrypted log-in.";

// The first alias of a host's entry, empty when it has none.
std::string FirstHostAlias(const std::string& host) {
  // Reentrant look-up with an 8192-byte work buffer; any error, including a buffer too small for
  // the entry, yields an empty string.
  hostent entry{};
  hostent* result = nullptr;
  int err = 0;
  std::vector<char> work(8192);
  if (gethostbyname_r(host.c_str(), &entry, work.data(), work.size(), &result, &err) != 0 || result == nullptr)
    return {};
  return result->h_aliases && result->h_aliases[0] ? result->h_aliases[0] : "";
}

// What one step of the dialogue came to.
enum class Flow { Continue, Accepted, Fallback, End };

// One send attempt for one fax on one slot; it owns the connection, the report and the composed
// message, and Run must be called once.
class SmtpSend {
 public:
  // The report goes to lastfee.txt under sessions_dir, or to no file when that is empty.
  SmtpSend(int slot, FaxEvent* ev, const std::string& fax_path, const MailConfig& config, const MailHooks& hooks,
           const CancelToken* cancel)
      : slot_(slot),
        ev_(ev),
        fax_path_(fax_path),
        c_(config),
        hooks_(hooks),
        cancel_(cancel),
        report_(config.sessions_dir.empty() ? "" : config.sessions_dir + "/lastfee.txt") {
    // The password, its base64 form and the base64 of the NUL, user, NUL, password string are the
    // exact forms AuthLogin and AuthPlain put on the wire; they are registered with the report
    // before any of them is sent.
    report_.AddSecret(c_.password);
    report_.AddSecret(Base64Encode(c_.password));
    std::string plain = std::string(1, '\0') + c_.username + std::string(1, '\0') + c_.password;
    report_.AddSecret(Base64Encode(plain));
  }

  uint16_t Run();

 private:
  // Deadline of the next socket call (re-arming the watchdog when less than four fifths of its time is left).
  Deadline OpDeadline(bool rearm);
  // Restarts the local deadline and tells the external watchdog hook the same number of seconds.
  void ArmWatchdog() {
    watchdog_ = DeadlineIn(int64_t(c_.timeout_seconds) * 1000);
    if (hooks_.arm_watchdog) hooks_.arm_watchdog(c_.timeout_seconds);
  }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Status(const char* text) { RelayEmailStatus(slot_, text); }
  // Sends a command (CR/LF inside it stripped, CR LF added) and logs it.
  int SendCommand(const std::string& command, const std::string& logged = {});
  int ReadReply(std::string* reply, bool rearm = true);
  std::string ServerName() const { return host_; }

  Flow ConnectAndTalk(bool to_server);
  Flow Dialogue(bool to_server);
  Flow Authenticate(int* method);
  // Sends a command (none when empty: only the reply is read) and reads the reply; on a
  // failure logs the step's message (with advice when given) and returns false.
  bool AuthStep(const std::string& command, const std::string& logged, const char* what, std::string* reply,
                const char* advice = nullptr);
  Flow PasswordRefused(const std::string& reply);
  Flow AuthLogin();
  Flow AuthPlain();
  Flow AuthMsn();
  Flow Closing(bool failure);
  Flow Fail(const char* what);  // a send or receive failed: fall back or Timeout
  Flow EndWith(int type) {
    end_type_ = type;
    return Flow::End;
  }
  bool CanFallBack() const { return c_.send_type == 2 && !fell_back_; }
  uint16_t EndEmailSession(int type);

  // Zero-based slot; it is printed plus one in the report.
  int slot_;
  FaxEvent* ev_;
  std::string fax_path_;
  MailConfig c_;
  MailHooks hooks_;
  const CancelToken* cancel_;
  MailReport report_;
  MailConnection conn_;
  Deadline watchdog_{};
  ComposedMessage msg_;
  std::string host_;
  uint16_t port_ = 25;
  NetAddressList server_addrs_;
  std::vector<MxEntry> mx_;
  // Set once the path has switched to the SMTP server, so CanFallBack allows at most one switch.
  bool fell_back_ = false;
  // Set only by a 250 reply to the end-of-data marker; from then on the outcome is success
  // whatever follows.
  bool accepted_ = false;
  // Set only after a connect succeeds.
  int connection_kind_ = 0;  // 1 exchanger, 2 server
  // What EndWith last recorded; Run overrides it with kEndSuccess whenever accepted_ is set.
  int end_type_ = kEndReject;
  // Error of the latest socket call, including 0 on success; the failure messages build their
  // error text from it.
  int last_error_ = 0;
  // The fax number copied from the event, used in log and frame lines.
  std::string record_;
};

// Formats into a 9998-byte buffer (longer text is cut) and hands the result on through "%s", so a
// percent sign in the formatted text is not read again as a directive.
void SmtpSend::Log(const char* format, ...) {
  char buf[9998];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  report_.Write(kMailLogReport, "%s", buf);
}

// With rearm, the watchdog restarts when fewer than four fifths of the timeout remain, in whole
// seconds with integer division: a 60 s timeout re-arms below 48 s left, while a 4 s timeout gives
// 4*(4/5)=0 and never re-arms. The call then gets the remaining time minus 5 s, but at least 1000
// ms: 60 s left gives 55000 ms, 3 s left gives 1000 ms.
Deadline SmtpSend::OpDeadline(bool rearm) {
  int64_t t = c_.timeout_seconds;
  if (rearm) {
    int64_t r = MsLeft(watchdog_) / 1000;
    if (r < 4 * (t / 5)) ArmWatchdog();
  }
  int64_t r = MsLeft(watchdog_) / 1000;
  return DeadlineIn(r <= 5 ? 1000 : (r - 5) * 1000);
}

// The byte count logged includes the added CR LF; logged replaces the text in the log, which is
// how secrets are masked.
int SmtpSend::SendCommand(const std::string& command_in, const std::string& logged) {
  std::string command = StripLineBreaks(command_in);
  int err = conn_.Send(command + "\r\n", OpDeadline(true), cancel_);
  last_error_ = err;
  if (err) {
    Log("%s", WinsockErrorText(err).c_str());
    return err;
  }
  Log("send[%d] %s", static_cast<int>(command.size() + 2), logged.empty() ? command.c_str() : logged.c_str());
  return 0;
}

// rearm false leaves the watchdog as it is, so the read gets only what remains of the current
// watchdog time.
int SmtpSend::ReadReply(std::string* reply, bool rearm) {
  int err = conn_.ReadReply(reply, OpDeadline(rearm), cancel_);
  last_error_ = err;
  if (err) {
    Log("%s", WinsockErrorText(err).c_str());
    return err;
  }
  Log("recv[%d] %s", static_cast<int>(reply->size()), TrimEnd(*reply).c_str());
  return 0;
}

// With a fallback still open, Closing sends QUIT and reads the reply before the switch; its own
// Flow is ignored because the answer here is always Fallback.
Flow SmtpSend::Fail(const char* what) {
  Log("%s", what);
  if (CanFallBack()) {
    Closing(true);
    return Flow::Fallback;
  }
  return EndWith(kEndTimeout);
}

// The reply is read only when QUIT went out. While a fallback is open and nothing was accepted,
// Fallback is returned before any QUIT error is logged.
Flow SmtpSend::Closing(bool failure) {
  std::string reply;
  int send_err = SendCommand("QUIT");
  int recv_err = send_err == 0 ? ReadReply(&reply) : 0;
  if (!accepted_ && CanFallBack()) return Flow::Fallback;
  if (send_err) Log("send[%d] %s, error detected", -1, "QUIT");
  if (recv_err) Log("recv[%d] %s, error detected", -1, "QUIT");
  // Once the server took the message, what happens at QUIT changes nothing.
  return accepted_ ? EndWith(kEndSuccess) : EndWith(kEndReject);
}

// Returns true on success. A send error is reported as send() and a receive error as recv(); the
// message has the host, the step's wording, the error text and, when given, the advice on a new
// line.
bool SmtpSend::AuthStep(const std::string& command, const std::string& logged, const char* what,
                        std::string* reply, const char* advice) {
  const char* step = "While sending email, a Connection was made with your SMTP\r\n%s\r\nWe sent the:\r\n%s\r\nbut during "
                     "a [%s] communication an error occurred.\r\n%s%s";
  const char* io = nullptr;
  // An empty command skips sending, so the step only reads the reply.
  if (!command.empty() && SendCommand(command, logged)) {
    io = "send()";
  } else if (ReadReply(reply)) {
    io = "recv()";
  } else {
    return true;
  }
  Log(step, host_.c_str(), what, io, WinsockErrorText(last_error_).c_str(),
      advice ? (std::string("\r\n") + advice).c_str() : "");
  return false;
}

// Ends as Reject, not Timeout, so a wrong password is reported as a refusal.
Flow SmtpSend::PasswordRefused(const std::string& reply) {
  Log("recv[%d] %s%s", static_cast<int>(reply.size()), TrimEnd(reply).c_str(), " - Bad Username or Password");
  Log("Aborting because while sending email, your SMTP server:\r\n%s replyed saying bad USER or PASS!", host_.c_str());
  g_UserOrPasswordRefusedCount.fetch_add(1);
  return EndWith(kEndReject);
}

Flow SmtpSend::AuthLogin() {
  std::string reply;
  // A 501 after the username or after the password means the server refused the username.
  auto username_refused = [&] {
    if (reply.compare(0, 3, "501") != 0) return false;
    Log("While sending email, your SMTP[%s] error-code[%s] did not like your Username[%s].", host_.c_str(), "501",
        c_.username.c_str());
    g_UsernameRefusedCount.fetch_add(1);
    return true;
  };
  // Sequence: AUTH LOGIN, then the base64 username, then the base64 password, each answered by the
  // server; the reply to AUTH LOGIN itself is not checked.
  if (!AuthStep("AUTH LOGIN", {}, "AUTH LOGIN", &reply)) return EndWith(kEndTimeout);
  if (!AuthStep(Base64Encode(c_.username), {}, "AUTH LOGIN, and then the Username", &reply)) return EndWith(kEndTimeout);
  if (username_refused()) return EndWith(kEndTimeout);
  // The password command is logged as eight asterisks.
  if (!AuthStep(Base64Encode(c_.password), "********", "AUTH LOGIN, Username then the Password", &reply)) {
    return EndWith(kEndTimeout);
  }
  if (username_refused()) return EndWith(kEndTimeout);
  // After the password, 334 means the server is still prompting and 535 that it refused; both
  // count as a bad username or password, and any other reply lets the send go on.
  if (reply.compare(0, 3, "334") == 0 || reply.compare(0, 3, "535") == 0) return PasswordRefused(reply);
  return Flow::Continue;
}

// Initial-response form: one command carries base64 of NUL, user, NUL, password.
Flow SmtpSend::AuthPlain() {
  std::string plain = std::string(1, '\0') + c_.username + std::string(1, '\0') + c_.password;
  std::string reply;
  if (!AuthStep("AUTH PLAIN " + Base64Encode(plain), "AUTH PLAIN ********", "AUTH PLAIN", &reply)) {
    return EndWith(kEndTimeout);
  }
  // Any 5xx reply, or a 334 prompt showing the initial response was not taken, counts as a
  // refusal.
  if (reply[0] == '5' || reply.compare(0, 3, "334") == 0) return PasswordRefused(reply);
  return Flow::Continue;
}

Flow SmtpSend::AuthMsn() {
  std::string reply;
  // The reply to AUTH MSN is not checked before the type 1 message is sent.
  if (!AuthStep("AUTH MSN", {}, "AUTH MSN", &reply)) return EndWith(kEndTimeout);
  std::string type1, type3;
  // With an empty challenge the call builds the type 1 message; its result is not checked.
  BuildNtlmAuthMessage(c_.username, c_.password, "", &type1);
  // SS1/SR1: the type 1 message and the challenge (a failed send gets the advice).
  if (SendCommand(type1, type1.substr(0, 5) + "...")) {
    Log("While sending email, a Connection was made with your SMTP\r\n%s\r\nWe sent the:\r\n%s\r\nbut during a "
        "[%s] communication an error occurred.\r\n%s\r\n%s",
        host_.c_str(), "AUTH MSN, and then the Username/Password(SS1)", "send()", WinsockErrorText(last_error_).c_str(),
        kUserPassReasons);
    return EndWith(kEndTimeout);
  }
  if (!AuthStep("", "", "AUTH MSN, and then the Username/Password(SR1)", &reply)) return EndWith(kEndTimeout);
  std::string challenge = TrimEnd(reply);
  // Drops the code and the space (four characters, as in "334 " followed by the base64 challenge);
  // a reply of four characters or fewer gives an empty challenge.
  challenge = challenge.size() > 4 ? challenge.substr(4) : "";
  if (!BuildNtlmAuthMessage(c_.username, c_.password, challenge, &type3)) {
    Log("While sending email, %s (2)\r\n\r\n%s", "MSN", "The server's NTLM challenge is not valid.");
    return EndWith(kEndTimeout);
  }
  // The type 3 message is registered with the report before it is sent.
  report_.AddSecret(type3);
  // SS2/SR2: the type 3 message and the verdict (a failed receive gets the advice).
  if (SendCommand(type3, type3.substr(0, 5) + "...")) {
    Log("While sending email, a Connection was made with your SMTP\r\n%s\r\nWe sent the:\r\n%s\r\nbut during a "
        "[%s] communication an error occurred.\r\n%s",
        host_.c_str(), "AUTH MSN, and then the Username/Password(SS2)", "send()", WinsockErrorText(last_error_).c_str());
    return EndWith(kEndTimeout);
  }
  if (!AuthStep("", "", "AUTH MSN, and then the Username/Password(SR2)", &reply, kUserPassReasons)) {
    return EndWith(kEndTimeout);
  }
  // Only a 5xx verdict counts as a refusal; any other reply continues to MAIL FROM.
  if (reply[0] == '5') return PasswordRefused(reply);
  return Flow::Continue;
}

// Sends EHLO, reads the extensions and upgrades to TLS when STARTTLS is offered, then picks a
// method: LOGIN before MSN before PLAIN, found as substrings of the whole reply once "AUTH"
// appears anywhere in it. It returns Continue only when the chosen method succeeded.
Flow SmtpSend::Authenticate(int* method) {
  std::string helo_host = LocalHostName(c_);
  std::string ehlo = c_.helo_and_domain == 1 ? "EHLO " + helo_host : "EHLO";
  int ehlos = 0;
  std::string reply;
  int passes = 0;
  *method = 0;
  // At most two EHLOs count: a second is sent when the first showed no method, or after the
  // STARTTLS handshake.
  while (ehlos < 2 && *method == 0) {
    ++ehlos;
    if (SendCommand(ehlo)) return Fail("Error during a [send()] EHLO");
    // A slow-server delay between sending EHLO and reading the reply; the read then skips
    // re-arming so the wait does not stretch the watchdog.
    if (c_.slow_auth_login_delay >= 1) Pause(int64_t(c_.slow_auth_login_delay) * 1000, cancel_);
    if (ReadReply(&reply, false)) return Fail("Error during a [recv()] EHLO");
    std::string all = reply;
    // Each EHLO gets at most two reads: if the first shows no method, a further read after a pause
    // is appended to the text before checking again.
    for (int reads = 1;; ++reads) {
      ++passes;
      if (ContainsNoCase(all, "AUTH")) {
        if (ContainsNoCase(all, "LOGIN")) *method = 1;
        else if (ContainsNoCase(all, "MSN")) *method = 2;
        else if (ContainsNoCase(all, "PLAIN")) *method = 3;
      }
      // The upgrade is done by hand with raw Send and ReadReply, logged under its own tags; any
      // failure ends as Reject without QUIT.
      if (!conn_.UnderTls() && ContainsNoCase(all, "STARTTLS")) {
        Log("In loop[%i], pass[%i] - recv[%d] %s", ehlos, reads, static_cast<int>(all.size()), TrimEnd(all).c_str());
        const std::string starttls = "STARTTLS\r\n";
        last_error_ = conn_.Send(starttls, OpDeadline(true), cancel_);
        if (last_error_) {
          Log("%s", WinsockErrorText(last_error_).c_str());
          return EndWith(kEndReject);
        }
        Log("My_StartTLS, send[%i] %s", static_cast<int>(starttls.size()), "STARTTLS");
        std::string answer;
        if (conn_.ReadReply(&answer, OpDeadline(true), cancel_) != 0 || answer.compare(0, 3, "220") != 0) {
          Log("My_StartTLS, recv[%i] %s", static_cast<int>(answer.size()), TrimEnd(answer).c_str());
          Log("Error, My_StartTLS, the server did not agree to start TLS");
          return EndWith(kEndReject);
        }
        Log("My_StartTLS, recv[%i] %s", static_cast<int>(answer.size()), TrimEnd(answer).c_str());
        std::string why;
        TlsOptions tls{c_.tls_verify, c_.tls_ca_file};
        if (conn_.StartTls(host_, tls, OpDeadline(true), cancel_, &why) != 0) {
          Log("%s", why.c_str());
          return EndWith(kEndReject);
        }
        Log("My_StartTLS, SSL_connect[%i], using Transport Layer Security (TLS) protocol.", 1);
        *method = 0;
        // Example: STARTTLS is seen on the first EHLO, so ehlos stays 1 and the loop sends EHLO
        // number 2 under TLS. If it is seen on the second EHLO, ehlos drops back to 1 so that the
        // EHLO under TLS is still allowed.
        ehlos = std::min(ehlos, 1);  // the EHLO after the handshake is the second
        goto next_ehlo;
      }
      // Stops after a method is found or after the second read.
      if (*method != 0 || reads >= 2) break;
      {
        // The extra 1024 ms and the 1000 ms read deadline give a slow server time to send the rest
        // of its EHLO lines; a failed extra read is ignored.
        Pause(int64_t(c_.slow_auth_login_delay) * 1000 + 1024, cancel_);
        std::string more;
        if (conn_.ReadReply(&more, DeadlineIn(1000), cancel_) == 0) {
          Log("recv[%d] %s", static_cast<int>(more.size()), TrimEnd(more).c_str());
          all += more;
        }
      }
    }
  next_ehlo:;
  }
  Log("Passes %i: recv[%d] %s", passes, static_cast<int>(reply.size()), TrimEnd(reply).c_str());
  if (*method == 0) {
    Log("This SMTP does not seem to support %s ???\r\nYou may need to go to [SMTP Setup], and set\r\n[Slow Response "
        "SMTP Delay, such as: ArGoSoft] to 1, 2, or 3.\r\n",
        "AUTH LOGIN");
    return EndWith(kEndTimeout);
  }
  // Credentials go only under TLS or to a loopback peer; otherwise QUIT is sent and Closing
  // decides between Fallback and Reject.
  if (!conn_.UnderTls() && !conn_.PeerIsLoopback()) {
    Log(kSmtpNeedsTls, host_.c_str());
    return Closing(true);
  }
  Flow f = *method == 1 ? AuthLogin() : *method == 2 ? AuthMsn() : AuthPlain();
  return f;
}

// Reads the greeting, optionally authenticates, then runs HELO, MAIL FROM, RCPT TO, DATA, the
// header and body, and the end marker. Every error either falls back to the SMTP server while a
// fallback is open or ends with a type.
Flow SmtpSend::Dialogue(bool to_server) {
  std::string reply;
  if (ReadReply(&reply)) {
    Log("While sending email, a Connection was made with your SMTP\r\n%s\r\nDuring a [recv()] communication an error "
        "occurred.\r\n%s",
        host_.c_str(), WinsockErrorText(last_error_).c_str());
    if (CanFallBack()) return Flow::Fallback;
    return EndWith(kEndTimeout);
  }
  // A 4xx or 5xx greeting closes politely with QUIT.
  if (reply[0] == '4' || reply[0] == '5') {
    if (reply.compare(0, 3, "421") == 0) Log("You are sending too many email too fast for your ISP.");
    return Closing(true);
  }
  // Without a user name there is nothing to sign in with: the send goes as without
  // authentication, and a server that demands it is told to the user as such.
  const bool signs_in = c_.smtp_requirements == 2 && !c_.username.empty();
  // Authentication happens only on the SMTP-server path, never toward an exchanger.
  bool authenticated_path = to_server && signs_in;
  bool send_helo = true;
  if (authenticated_path) {
    int method = 0;
    Flow f = Authenticate(&method);
    if (f != Flow::Continue) return f;
    // After EHLO and AUTH, HELO is sent only when configured; without authentication, HELO is the
    // only greeting command.
    send_helo = c_.send_ehlo_and_helo == 1;
  }
  std::string helo_host = LocalHostName(c_);
  if (send_helo) {
    std::string helo = c_.helo_and_domain == 1 ? "HELO " + helo_host : "HELO";
    const char* fmt = "While sending email, a Connection was made with your SMTP\r\n%s\r\nWe sent the customary:\r\n%s "
                      "%s\r\nbut during a [%s] communication an error occurred.\r\n%s";
    if (SendCommand(helo)) {
      Log(fmt, host_.c_str(), "HELO", helo_host.c_str(), "send()", WinsockErrorText(last_error_).c_str());
      return Fail("Error during a [send()] HELO");
    }
    if (ReadReply(&reply)) {
      Log(fmt, host_.c_str(), "HELO", helo_host.c_str(), "recv()", WinsockErrorText(last_error_).c_str());
      return Fail("Error during a [recv()] HELO");
    }
    // Only a 5xx reply to HELO stops the send; 4xx goes on to MAIL FROM.
    if (reply[0] == '5') return Closing(true);
  }
  // When not signing in, replies 550, 553 or 530 to MAIL FROM or RCPT TO are read as the server
  // wanting a log-in; the counter is bumped and the send ends as Reject without QUIT.
  auto auth_needed = [&](const std::string& r) {
    if (signs_in) return false;
    if (r.compare(0, 3, "550") != 0 && r.compare(0, 3, "553") != 0 && r.compare(0, 3, "530") != 0) return false;
    Log("recv[%d] %s%s", static_cast<int>(r.size()), TrimEnd(r).c_str(), " - Authentication Needed");
    Log("borting because while sending email, your SMTP server:\r\n%s replyed saying authentication USER and PASS "
        "required!",
        host_.c_str());
    g_AuthNeededCount.fetch_add(1);
    return true;
  };
  std::string from = StripLineBreaks(c_.from_address);
  if (SendCommand("MAIL FROM:<" + from + ">")) return Fail(("Error during a [send()] MAIL FROM:" + from).c_str());
  if (ReadReply(&reply)) return Fail(("Error during a [recv()] MAIL FROM:" + from).c_str());
  if (auth_needed(reply)) return EndWith(kEndReject);
  if (reply[0] == '5' || reply[0] == '4') return Closing(true);
  // The RCPT TO argument is used as the composer produced it.
  if (SendCommand("RCPT TO:" + msg_.fields.rcpt)) return Fail(("Error during a [send()] RCPT TO:" + msg_.fields.rcpt).c_str());
  if (ReadReply(&reply)) return Fail(("Error during a [recv()] RCPT TO:" + msg_.fields.rcpt).c_str());
  if (auth_needed(reply)) return EndWith(kEndReject);
  // Only 250 or 251 accept the recipient; a refused recipient sends QUIT only when a fallback is
  // still open, and Closing then returns Fallback.
  if (reply.compare(0, 3, "250") != 0 && reply.compare(0, 3, "251") != 0) {
    Log("Failed to send to this email address(1):\r\n%s\r\nInternet Error message: %s", msg_.fields.to.c_str(),
        TrimEnd(reply).c_str());
    if (CanFallBack()) return Closing(true);
    return EndWith(kEndReject);
  }
  if (SendCommand("DATA")) return Fail("Error during a [send()] DATA: ");
  if (ReadReply(&reply)) return Fail("Error during a [recv()] DATA: ");
  // DATA needs a 3xx reply before the header goes out.
  if (reply[0] != '3') return Closing(true);  // anything but "go ahead": the data is not sent
  std::string head = BuildHeaderLines(msg_, c_);
  if (conn_.Send(head, OpDeadline(true), cancel_)) {
    last_error_ = kWsaConnReset;
    return Fail(("Error during a [send()] Subject: " + msg_.subject).c_str());
  }
  Log("send[%d] Starting message with: %s", static_cast<int>(head.size()), TrimEnd(head.substr(0, head.find('\r'))).c_str());
  int step = 0;
  // Each block sent re-arms the watchdog, so a long body fails only when one block stalls, not
  // because of its total length; step reports the body stage that failed.
  int err = StreamComposedBody(
      msg_,
      [&](std::string_view block) {
        int e = conn_.Send(block, OpDeadline(true), cancel_);
        if (e == 0) ArmWatchdog();
        return e;
      },
      cancel_, &step);
  if (err) {
    last_error_ = err;
    Log("%s", WinsockErrorText(err).c_str());
    char what[64];
    std::snprintf(what, sizeof what, "Error during a [send()] Send Message %d", step);
    return Fail(what);
  }
  // The five bytes CR LF . CR LF end the message, hence the fixed count logged next.
  if (conn_.Send("\r\n.\r\n", OpDeadline(true), cancel_)) {
    Log("send[%d] End message caused an error", -1);
    return Fail("Error during a [send()] End message");
  }
  Log("send[%d] End message", 5);
  if (conn_.ReadReply(&reply, OpDeadline(true), cancel_)) {
    Log("recv[%d] End message caused an error", -1);
    return Fail("Error during a [recv()] End message");
  }
  Log("recv[%d] %s", static_cast<int>(reply.size()), TrimEnd(reply).c_str());
  // Only 250 marks the message as delivered; anything else is logged and QUIT follows with Reject.
  if (reply.compare(0, 3, "250") == 0) {
    accepted_ = true;
  } else {
    Log("Failed to send to this email address(2):\r\n%s\r\nInternet Error message: %s", msg_.fields.to.c_str(),
        TrimEnd(reply).c_str());
  }
  return Closing(!accepted_);
}

// Opens a fresh connection either to the exchangers in mx_ order or to each resolved server
// address in turn, then runs Dialogue on it.
Flow SmtpSend::ConnectAndTalk(bool to_server) {
  ArmWatchdog();
  Status("Getting Internet socket");
  conn_.Close();
  bool connected = false;
  if (!to_server) {
    Status("Connecting to MX");
    for (size_t i = 0; i < mx_.size() && !connected; ++i) {
      NetAddress to = NetAddress::FromIPv4(mx_[i].address, c_.mx_port);
      // The exchanger's name came with the DNS answer; no reverse look-up is asked of the
      // system's resolver, and an exchanger is tried whatever its reverse name.
      Log("MX Host Entry Name[%s], Index[%i]", mx_[i].name.c_str(), static_cast<int>(i));
      conn_.Close();
      // The connect deadline re-arms the watchdog as it does for sends.
      int err = conn_.Connect(to, OpDeadline(true), cancel_);
      Log("MX connect[%d]", err ? -1 : 0);
      if (err == 0) {
        connected = true;
        // Later logs and the TLS host name use the exchanger's name.
        host_ = mx_[i].name;
        break;
      }
      Log("A connect Error was detected as follows:\r\n%s\r\n\r\nThis is the MX IP address that we tried to use [%s].\r\n",
          WinsockErrorText(err).c_str(), to.ToString().c_str());
      // Only these four errors move on to the next exchanger; any other connect error stops the
      // list.
      if (err != 10061 && err != 10051 && err != 10060 && err != 10065) break;
    }
    if (connected) {
      connection_kind_ = 1;
      Status("Sending to MX");
    }
  } else {
    Status("Connecting to SMTP");
    // Stays as host-not-found when the address list is empty.
    int err = kWsaHostNotFound;
    for (const NetAddress& a : server_addrs_) {
      conn_.Close();
      err = conn_.Connect(a, OpDeadline(true), cancel_);
      if (err == 0) break;
    }
    Log("SMTP connect[%d]", err ? -1 : 0);
    if (err == 0) {
      connected = true;
      connection_kind_ = 2;
      Status("Sending to SMTP");
    } else {
      Log("A connect Error was detected as follows:\r\n%s\r\n\r\nYour SMTP (Simple Mail Transfer Protocol) Mail Server is "
          "not working properly.\r\n\r\nThis is the SMTP that we tried to use [%s].\r\n\r\nPlease call your Internet "
          "provider and ask for the name of their SMTP server.",
          WinsockErrorText(err).c_str(), c_.email_server.c_str());
    }
  }
  if (!connected) {
    // A failed connect falls back when possible, leaving the socket for the next ConnectAndTalk to
    // close.
    if (CanFallBack()) return Flow::Fallback;
    int err = conn_.Close();
    if (err) Log("Function [%s] returned, saying: %s", "closesocket", WinsockErrorText(err).c_str());
    return EndWith(kEndReject);
  }
  // Both buffers are set to 16384 bytes once connected.
  Log("%s[%d]", "Socket", conn_.socket().fd());
  conn_.socket().SetBufferSize(SO_RCVBUF, 16384);
  conn_.socket().SetBufferSize(SO_SNDBUF, 16384);
  return Dialogue(to_server);
}

// Order matters: pause, compose, check the server text, resolve it, set up DNS for MX, optionally
// run the POP3 check, validate the recipient domain, look up MX, then connect once with at most
// one fallback.
uint16_t SmtpSend::Run() {
  if (c_.pause_ms > 0) {
    // The pause runs with the watchdog disarmed, so the pause does not count against the timeout.
    if (hooks_.arm_watchdog) hooks_.arm_watchdog(0);
    Pause(c_.pause_ms, cancel_);
  }
  ArmWatchdog();
  if (hooks_.set_state) hooks_.set_state(200);
  Status("Attaching fax to email");
  // strnlen bounds the copy to the field, so a fax number that fills the field without a NUL is
  // still copied safely.
  record_ = std::string(ev_->FaxNumber, strnlen(ev_->FaxNumber, sizeof ev_->FaxNumber));
  report_.Write(kMailLogReport, "== StartThread:%02u, Msg:%08lu, Timeout:%04lu, %s, Pause: %0.02fsec ====",
                static_cast<unsigned>(slot_ + 1), 1ul, static_cast<unsigned long>(c_.timeout_seconds),
                TimeStamp().c_str(), c_.pause_ms / 1000.0);
  IgnoreSigPipe();

  ComposeRequest req{slot_, c_.tmp_dir, c_.message_file, fax_path_, ev_, cancel_};
  // A nonzero result from composing is already an end type and ends the session.
  int type = ComposeMessage(req, report_, &msg_);
  if (type != 0) return EndEmailSession(type);

  if ((c_.send_type == 0 || c_.send_type == 2) && TrimEnd(c_.email_server).empty()) {
    Log("You did not type in your [SMTP] address.\r\n\r\nPlease type in your [SMTP] address now.");
    return EndEmailSession(kEndReject);
  }
  // Port 25 unless the text names one after a colon.
  SplitServerText(StripLineBreaks(c_.email_server), 25, &host_, &port_);
  // Kept because the MX path overwrites host_ with an exchanger's name.
  std::string server_host = host_;
  Log("Email Server[%s]", host_.c_str());
  if (hooks_.set_state) hooks_.set_state(201);
  Status("Connecting to email server");
  ArmWatchdog();

  if (c_.send_type == 0 || c_.send_type == 2) {
    Log("Email Server[%s], Port[%u]", host_.c_str(), port_);
    std::string canonical;
    int err = ResolveHost(host_, port_, &server_addrs_, &canonical);
    if (err) {
      std::string what = "gethostbyname(" + host_ + ")";
      Log("Function [%s] returned, saying: %s", what.c_str(), WinsockErrorText(err).c_str());
      // For send_type 2 a failed resolution is only logged; exchangers may still work, but the
      // empty server_addrs_ later rules out the fallback.
      if (c_.send_type == 0) return EndEmailSession(kEndReject);
    } else if (canonical.empty()) {
      Log("Host Entry Name is blank");
    } else {
      Log("Host Entry Name[%s]", canonical.c_str());
    }
    if (!err) {
      std::string alias = FirstHostAlias(host_);
      if (alias.empty()) Log("Host Entry Aliases is blank");
      else Log("Host Entry Aliases[%s]", alias.c_str());
    }
  }
  DnsClient dns;
  if (c_.send_type == 1 || c_.send_type == 2) {
    dns.SetPort(c_.dns_port);
    dns.SetWait(2, c_.dns_wait_ms);
    dns.SetCancel(cancel_);
    bool known = c_.dns_servers.empty() ? dns.LoadServers(c_.resolv_conf) : dns.SetServersFromText(c_.dns_servers);
    if (!known) {
      Log("Get Our MX-DNS Server IP Addrress Failed!!!");
      return EndEmailSession(kEndReject);
    }
    Log("Our MX-DNS Servers<%s>", dns.ServerListText().c_str());
  }
  if ((c_.send_type == 0 || c_.send_type == 2) && c_.smtp_requirements == 1) {
    int32_t free_word = 0;
    // Runs only when no other thread is checking and the spacing time has passed; otherwise the
    // send goes on without a check. The next allowed time is stored before the check, so other
    // threads skip it meanwhile.
    if (NowMs() >= g_NextPop3Ms.load() && g_Pop3Busy.compare_exchange_strong(free_word, 1)) {
      g_NextPop3Ms.store(NowMs() + int64_t(c_.seconds_between_pop3) * 1000);
      // Other results, including a failed log-in (0), do not stop the send.
      int checked = Pop3Check(slot_, c_, report_, cancel_);
      g_Pop3Busy.store(0);
      // A check that withheld the password for want of TLS ends the send: the user has
      // something to change first.
      if (checked < 0) {
        g_NextPop3Ms.store(0);
        std::string pop3_host;
        uint16_t pop3_port = 0;
        // The POP3 host comes from the same text Pop3Check used; pop3_port is passed only so the
        // port can be split off.
        SplitServerText(StripLineBreaks(c_.pop3_server.empty() ? c_.email_server : c_.pop3_server), c_.pop3_port,
                        &pop3_host, &pop3_port);
        Log(kPop3NeedsTls, pop3_host.c_str());  // the POP3 lines went to the mail log: the report says it too
        return EndEmailSession(kEndReject);
      }
      Pause(100, cancel_);
    }
  }
  Log("Email Record:%s", record_.c_str());
  std::string address = ExtractEmailAddress(msg_.fields.to);
  Log("Email to<%s>", address.c_str());
  char domain[256];
  // A recipient without a domain ends as Syntax before any connect.
  if (!EmailDomain(domain, address.c_str(), sizeof domain) || !domain[0]) {
    Log("Email Address Record Not valid:%s", record_.c_str());
    return EndEmailSession(kEndSyntax);
  }
  bool use_mx = c_.send_type == 1 || c_.send_type == 2;
  if (use_mx) {
    Log("Get MX for<%s>", domain);
    int r = dns.GetMXforName(domain, report_, &mx_);
    // Results 1, 2, 3 and -1 are failures; any other value uses mx_ as filled.
    const char* failure = r == 1   ? "GetMXforName==1, NETWORK_PROBLEM"
                          : r == 2 ? "GetMXforName==2, DESTINATION_DOES_NOT_EXIST"
                          : r == 3 ? "GetMXforName==3, DESTINATION_DOES_NOT_EXIST"
                          : r == -1 ? "GetMXforName==INVALID_SOCKET, INVALID_SOCKET"
                                    : nullptr;
    if (failure) {
      Log("%s", failure);
      // MX-only sending ends here; for send_type 2 the switch to the server is made now and counts
      // as the one allowed fallback.
      if (c_.send_type == 1) return EndEmailSession(kEndMxLookup);
      Log("MX lookup error - will use your SMTP server");
      use_mx = false;
      fell_back_ = true;
    } else {
      for (const MxEntry& e : mx_) {
        Log("MX IP<%lu>\t<%s>\tPriority<%i>%s", static_cast<unsigned long>(e.address), FormatDottedQuad(e.address).c_str(),
            e.preference, "");
      }
    }
  }
  // No exchangers in use and no server address: nothing to connect to.
  if (!use_mx && server_addrs_.empty()) return EndEmailSession(kEndReject);
  host_ = server_host;
  Flow f = ConnectAndTalk(!use_mx);
  if (f == Flow::Fallback) {
    fell_back_ = true;
    // ConnectAndTalk may have set host_ to an exchanger's name.
    host_ = server_host;
    if (server_addrs_.empty()) {
      end_type_ = kEndReject;
    } else {
      f = ConnectAndTalk(true);
    }
  }
  // A message that was accepted wins over any later end type.
  if (accepted_) end_type_ = kEndSuccess;
  return EndEmailSession(end_type_);
}

// Disarms the watchdog, closes the socket, writes the error frame and the closing report line, and
// maps the type to the return code.
uint16_t SmtpSend::EndEmailSession(int type) {
  if (hooks_.arm_watchdog) hooks_.arm_watchdog(0);
  // Read before Close so the log can name the socket that was closed.
  const int fd = conn_.socket().fd();
  int err = conn_.Close();
  if (err) Log("Function [%s] returned, saying: %s", "closesocket", WinsockErrorText(err).c_str());
  else Log("%s[%u] Closed.", "Socket", static_cast<unsigned>(fd < 0 ? 0 : fd));
  if (type != kEndSuccess) {
    // Indexed by type, so every non-success type must fall within its five entries.
    static const char* const kTitles[] = {"", "Timeout", "Syntax", "Reject", "MxLookup"};
    const char* frame = "+======================================================================";
    Log("%s", frame);
    if (type == kEndTimeout) {
      Log("%sTimeout%s%s%s\r\n%s[none of], [part of], or [all of] this message may have been sent.\r\n%sMost likely: %s",
          "| ", " error while sending to:\r\n", "| ", record_.c_str(), "| ", "| ", "This message was not sent.");
    } else {
      char fmt[64];
      // Builds the format at run time: for kTitles "Reject" it becomes "%sReject%s%s%s\r\n%s%s",
      // filled by the six strings on the next line.
      std::snprintf(fmt, sizeof fmt, "%%s%s%%s%%s%%s\r\n%%s%%s", kTitles[type]);
      Log(fmt, "| ", " error while sending to:\r\n", "| ", record_.c_str(), "| ", "This message was not sent.");
    }
    Log("%s", frame);
  }
  bool ok = type == kEndSuccess;
  Status(ok ? "Successfully Completed" : "Ended in error");
  // The flush argument is true on error.
  report_.WriteFlush(!ok, "== EndThread:%02u, Msg:%08lu, Timeout:%04lu, %s, %s", static_cast<unsigned>(slot_ + 1), 1ul,
                     static_cast<unsigned long>(c_.timeout_seconds), TimeStamp().c_str(),
                     ok ? "no errors detected ==" : "error detected ======");
  if ((g_AuthNeededCount.load() || g_UsernameRefusedCount.load() || g_UserOrPasswordRefusedCount.load()) &&
      hooks_.auth_problem) {
    hooks_.auth_problem();
  }
  // 0 on success, kSndFaxSendError for every other end type.
  return ok ? 0 : kSndFaxSendError;
}

}  // namespace

// The colon search starts at the last dot, so a port is taken only after the final dotted part:
// "smtp.example.com:587" gives host "smtp.example.com" and port 587. With no dot the search starts
// at the beginning.
void SplitServerText(const std::string& text, uint16_t default_port, std::string* host, uint16_t* port) {
  *host = text;
  *port = default_port;
  size_t dot = text.rfind('.');
  size_t colon = text.find(':', dot == std::string::npos ? 0 : dot);
  if (colon == std::string::npos) return;
  *host = text.substr(0, colon);
  // When the text after the colon is not a number from 1 to 65535 the host is still cut at the
  // colon, but the default port stays; "host:abc" gives "host" with the default.
  if (colon + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[colon + 1]))) {
    unsigned long p = std::strtoul(text.c_str() + colon + 1, nullptr, 10);
    if (p > 0 && p <= 65535) *port = static_cast<uint16_t>(p);
  }
}

// Clears the spacing so the next send may run a POP3 check at once.
void ResetPop3Timing() { g_NextPop3Ms.store(0); }

// Logs in to POP3 and returns 1 when USER, PASS, STAT and QUIT all got replies, whatever those
// replies say. It returns 0 on any resolve, connect, send or receive failure, and -1 when STLS is
// not offered and the peer is not loopback, so no password was sent.
int Pop3Check(int slot, const MailConfig& c, MailReport& report, const CancelToken* cancel) {
  RelayEmailStatus(slot, "Doing a POP3");
  report.Write(kMailLogReport, "=-- Start POP3 refresh --=(%u)", static_cast<unsigned>(slot));
  // Every exit closes the connection, logs the socket, ends the POP3 section, flushes the report
  // and passes the result through.
  auto end = [&](int result, MailConnection& conn) {
    const int fd = conn.socket().fd();
    int err = conn.Close();
    if (err) {
      report.Write(kMailLogReport, "Function [%s] returned, saying: %s", "closesocket", WinsockErrorText(err).c_str());
    } else {
      report.Write(kMailLogReport, "%s[%u] Closed.", "Socket", static_cast<unsigned>(fd < 0 ? 0 : fd));
    }
    report.Write(kMailLogReport, "=--- End POP3 refresh ---=(%u)", static_cast<unsigned>(slot));
    report.Flush(false);
    return result;
  };
  MailConnection conn;
  // The POP3 server's own text may name a port; the SMTP server's host taken in its
  // place never lends its SMTP port.
  std::string host;
  uint16_t port = c.pop3_port;
  if (!c.pop3_server.empty()) {
    SplitServerText(StripLineBreaks(c.pop3_server), c.pop3_port, &host, &port);
  } else {
    // The SMTP text's own port is discarded: "smtp.example.com:587" with pop3_port 110 gives port
    // 110.
    uint16_t smtp_port = 0;
    SplitServerText(StripLineBreaks(c.email_server), c.pop3_port, &host, &smtp_port);
  }
  report.Write(kMailLogReport, "(POP3 Test)Email Server[%s]", host.c_str());
  report.Write(kMailLogReport, "(POP3 Test)Email Server[%s], Port[%u]", host.c_str(), port);
  NetAddressList addrs;
  std::string canonical;
  int err = ResolveHost(host, port, &addrs, &canonical);
  if (err) {
    std::string what = "gethostbyname(" + host + ")";
    report.Write(kMailLogReport, "Function [%s] returned, saying: %s", what.c_str(), WinsockErrorText(err).c_str());
    return end(0, conn);
  }
  std::string host_text;
  const std::string alias = FirstHostAlias(host);
  if (canonical.empty()) {
    report.Write(kMailLogReport, "Host Entry Name(POP3 Test) is blank");
    host_text = "No Host Entry Names(POP3 Test)";
  } else {
    report.Write(kMailLogReport, "Host Entry Name(POP3 Test)[%s]", canonical.c_str());
    host_text = "Host Entry Name(POP3 Test)[" + canonical + "]\r\n";
    if (!alias.empty()) host_text += "Host Entry Aliases Name(POP3 Test)[" + alias + "]\r\n";
  }
  if (alias.empty()) report.Write(kMailLogReport, "Host Entry Aliases(POP3 Test) is blank");
  else report.Write(kMailLogReport, "Host Entry Aliases(POP3 Test)[%s]", alias.c_str());
  // Each POP3 call gets half the timeout in milliseconds, at least 1000: a 60 s timeout gives
  // 30000 ms.
  auto deadline = [&] { return DeadlineIn(std::max(1000, c.timeout_seconds * 500)); };
  // Stays as host-not-found when no address was resolved.
  err = kWsaHostNotFound;
  for (const NetAddress& a : addrs) {
    conn.Close();
    err = conn.Connect(a, deadline(), cancel);
    if (err == 0) break;
  }
  report.Write(kMailLogReport, "connect[%d]", err ? -1 : 0);
  if (err) {
    report.Write(kMailLogReport, "Function [%s] returned, saying: %s", "connect", WinsockErrorText(err).c_str());
    return end(0, conn);
  }
  report.Write(kMailLogReport, "%s[%d]", "Socket", conn.socket().fd());
  std::string line;
  const char* intro = "While testing POP3, a Connection was made with your SMTP\r\n%s\r\n";
  // The greeting line is logged but not judged.
  if ((err = conn.ReadLine(&line, deadline(), cancel)) != 0) {
    report.Write(kMailLogReport, (std::string(intro) + "During a [recv()] communication an error occurred.\r\n%s").c_str(),
                 host_text.c_str(), WinsockErrorText(err).c_str());
    return end(0, conn);
  }
  report.Write(kMailLogReport, "recv[%d] %s", static_cast<int>(line.size()), TrimEnd(line).c_str());
  // The log-in goes under TLS (STLS) when the server offers it; in clear text only to
  // this machine's loopback.
  auto exchange = [&](const std::string& command, std::string* reply) {
    int e = conn.Send(command + "\r\n", deadline(), cancel);
    if (e == 0) {
      report.Write(kMailLogReport, "send[%d] %s", static_cast<int>(command.size() + 2), command.c_str());
      e = conn.ReadLine(reply, deadline(), cancel);
    }
    if (e == 0) report.Write(kMailLogReport, "recv[%d] %s", static_cast<int>(reply->size()), TrimEnd(*reply).c_str());
    else report.Write(kMailLogReport, "%s", WinsockErrorText(e).c_str());
    return e;
  };
  bool stls = false;
  if (exchange("CAPA", &line) != 0) return end(0, conn);
  // Capability lines are read only after +OK, up to 64 of them or until the lone dot; an -ERR
  // reply leaves stls false.
  if (line.compare(0, 3, "+OK") == 0) {
    for (int lines = 0; lines < 64; ++lines) {
      if ((err = conn.ReadLine(&line, deadline(), cancel)) != 0) {
        report.Write(kMailLogReport, "%s", WinsockErrorText(err).c_str());
        return end(0, conn);
      }
      std::string capability = TrimEnd(line);
      if (capability == ".") break;
      report.Write(kMailLogReport, "recv[%d] %s", static_cast<int>(line.size()), capability.c_str());
      for (char& ch : capability) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // Matched case-insensitively and only as the whole line.
      if (capability == "STLS") stls = true;
    }
  }
  if (stls) {
    if (exchange("STLS", &line) != 0) return end(0, conn);
    if (line.compare(0, 3, "+OK") != 0) {
      report.Write(kMailLogReport, "Error, STLS, the server did not agree to start TLS");
      return end(0, conn);
    }
    std::string why;
    if (conn.StartTls(host, TlsOptions{c.tls_verify, c.tls_ca_file}, deadline(), cancel, &why) != 0) {
      report.Write(kMailLogReport, "%s", why.c_str());
      return end(0, conn);
    }
    report.Write(kMailLogReport, "STLS, SSL_connect[%i], using Transport Layer Security (TLS) protocol.", 1);
  } else if (!conn.PeerIsLoopback()) {
    report.Write(kMailLogReport, kPop3NeedsTls, host.c_str());
    exchange("QUIT", &line);
    return end(-1, conn);
  }
  // Sent in this order on the connection, under TLS when STLS was taken; a failure at any step
  // ends with 0.
  struct Step {
    std::string command;
    const char* what;
  } steps[] = {
      {"USER " + StripLineBreaks(c.username), "Username"},
      {"PASS " + StripLineBreaks(c.password), "Username then the Password"},
      {"STAT", "satus command"},
      {"QUIT", "QUIT"},
  };
  for (const Step& s : steps) {
    std::string out = s.command + "\r\n";
    bool is_quit = s.command == "QUIT";
    if ((err = conn.Send(out, deadline(), cancel)) != 0) {
      if (is_quit) {
        report.Write(kMailLogReport, "send[%d] %s, error detected", -1, s.command.c_str());
      } else {
        report.Write(kMailLogReport,
                     (std::string(intro) + "We sent the:\r\n%s\r\nbut during a [send()] communication an error "
                                           "occurred.\r\n%s\r\n%s")
                         .c_str(),
                     host_text.c_str(), s.what, WinsockErrorText(err).c_str(), kUserPassReasons);
      }
      return end(0, conn);
    }
    // The password command is logged masked.
    const bool secret = s.command.compare(0, 5, "PASS ") == 0;
    report.Write(kMailLogReport, "send[%d] %s", static_cast<int>(out.size()), secret ? "PASS ********" : s.command.c_str());
    if ((err = conn.ReadLine(&line, deadline(), cancel)) != 0) {
      if (is_quit) {
        report.Write(kMailLogReport, "recv[%d] %s, error detected", -1, s.command.c_str());
      } else {
        report.Write(kMailLogReport,
                     (std::string(intro) + "We sent the:\r\n%s\r\nbut during a [recv()] communication an error "
                                           "occurred.\r\n%s")
                         .c_str(),
                     host_text.c_str(), s.what, WinsockErrorText(err).c_str());
      }
      return end(0, conn);
    }
    // Replies are logged, never checked, so a refused log-in still reaches QUIT and returns 1.
    report.Write(kMailLogReport, "recv[%d] %s", static_cast<int>(line.size()), TrimEnd(line).c_str());
  }
  return end(1, conn);
}

// Each call makes one session object on the stack and runs it to its end.
uint16_t SendFaxAsEmail(int slot, FaxEvent* event, const std::string& fax_path, const MailConfig& config,
                        const MailHooks& hooks, const CancelToken* cancel) {
  SmtpSend send(slot, event, fax_path, config, hooks, cancel);
  return send.Run();
}

}  // namespace tarvix::internet
