// Sending one fax event as an e-mail: the SMTP dialogue with the user's server or the
// recipient domain's mail exchangers (DNS client of dns_mx.h), STARTTLS, AUTH LOGIN /
// PLAIN / MSN (NTLM), the POP3 check before SMTP, the message of mime_composer.h, the
// report of the send and its end.
//
//   internet::MailConfig config = internet::MailConfigFromSettings();   // one copy per send
//   internet::MailHooks hooks;            // event state, watchdog, auth-problem notice
//   uint16_t r = internet::SendFaxAsEmail(0, &event, tiff_path, config, hooks, &cancel);
//   // 0: the server answered 250 to the data; 2055 (Snd_FaxSendError) on every failure
//
// Only the caller's thread runs the send; the cancel token (channel time-out, abort)
// ends a blocked socket call from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "internet/mail_config.h"
#include "internet/mail_log.h"
#include "internet/net_socket.h"
#include "shell/faxevent.h"

namespace tarvix::internet {

inline constexpr uint16_t kSndFaxSendError = 2055;
inline constexpr uint32_t ID_SMTP_AUTH_PROBLEM = 33011;

// Report types of EndEmailSession.
enum EndType : int { kEndSuccess = 0, kEndTimeout = 1, kEndSyntax = 2, kEndReject = 3, kEndMxLookup = 4 };

// Refusals counted for the main window's explanation (set back to 0 by its handler).
extern std::atomic<int32_t> g_AuthNeededCount;
extern std::atomic<int32_t> g_UsernameRefusedCount;
extern std::atomic<int32_t> g_UserOrPasswordRefusedCount;

struct MailHooks {
  std::function<void(int32_t state)> set_state;   // engine state 200 / 201 of the event
  std::function<void(int seconds)> arm_watchdog;  // 0 disarms
  std::function<void()> auth_problem;             // posts ID_SMTP_AUTH_PROBLEM to the main window
};

uint16_t SendFaxAsEmail(int slot, FaxEvent* event, const std::string& fax_path, const MailConfig& config,
                        const MailHooks& hooks, const CancelToken* cancel);

// "host", "host:port": the port after a colon that follows the last dot (or, in a name
// without a dot, after the colon); default_port when no digit follows the colon.
void SplitServerText(const std::string& text, uint16_t default_port, std::string* host, uint16_t* port);

// The POP3 log-in before SMTP: CAPA (STLS and the TLS handshake when the server offers
// it), USER, PASS, STAT, QUIT, whatever the replies say. 1 when the whole dialogue ran,
// 0 on a socket or TLS failure, -1 when the password was withheld: the server offers
// no STLS and is not this machine's loopback.
int Pop3Check(int slot, const MailConfig& config, MailReport& report, const CancelToken* cancel);
// Forgets when the last POP3 check ran (tests).
void ResetPop3Timing();

}  // namespace tarvix::internet
