// Everything one e-mail send reads from the settings, taken as one copy at its start.
// MailConfigFromSettings (mail_config_settings.cpp) is the only place that reads the
// program's settings; the mail engine and its tests only see this struct.
#pragma once

#include <cstdint>
#include <string>

namespace tarvix::internet {

struct MailConfig {
  // Delivery
  int send_type = 0;                  // 0 SMTP server, 1 mail exchangers, 2 exchangers then server
  std::string email_server;           // "host", "host:port"
  int smtp_requirements = 2;          // 0 none, 1 POP3 before SMTP, 2 EHLO/STARTTLS/AUTH
  std::string username;
  std::string password;
  int helo_and_domain = 1;            // 1: EHLO/HELO carry helo_host
  std::string helo_host;              // empty: the machine's host name
  int send_ehlo_and_helo = 1;         // 1: HELO after EHLO and AUTH
  int slow_auth_login_delay = 1;      // 0..3 s waited after EHLO
  uint32_t pause_ms = 0;              // before each send
  std::string from_address;
  std::string from_name;
  // POP3 before SMTP
  std::string pop3_server;            // empty: the SMTP server's host
  uint16_t pop3_port = 110;           // when the text names none
  uint32_t seconds_between_pop3 = 55;
  // Time-out of the whole send step (the channel watchdog's seconds)
  int timeout_seconds = 300;
  // TLS: certificate and host-name checks (SmtpTlsVerify, absent means on)
  bool tls_verify = true;
  std::string tls_ca_file;            // empty: the system's trusted certificates
  // Direct delivery
  uint16_t mx_port = 25;
  std::string resolv_conf = "/etc/resolv.conf";
  std::string dns_servers;            // blank-separated addresses; empty: from resolv_conf
  uint16_t dns_port = 53;
  int dns_wait_ms = 7000;             // per try
  // Message
  std::string message_file;           // EmailMessageFile
  std::string tmp_dir;                // the program's tmpfiles folder
  std::string sessions_dir;           // emaillog.txt, lastfee.txt
};

// The copy of the program's settings for one send.
MailConfig MailConfigFromSettings();

}  // namespace tarvix::internet
