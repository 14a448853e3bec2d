// The one adapter from the program's settings to the mail engine's configuration.
#include "internet/mail_config.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/watchdog.h"

namespace tarvix::internet {

// Reads the text settings from one snapshot and each numeric setting with its own load, so the
// numbers are not read together as one consistent set.
MailConfig MailConfigFromSettings() {
  const SettingsGlobals& s = g_Settings;
  // Holding texts keeps the copy alive while t refers into it, so every text field below comes
  // from the same copy.
  auto texts = s.Texts();  // one immutable copy of the text settings
  const TextSettings& t = *texts;
  MailConfig c;
  c.send_type = static_cast<int>(s.SendType.load());
  c.email_server = t.EmailServer;
  c.smtp_requirements = s.EmailServerSmtpRequirements.load();
  c.username = t.EmailServeUsername;
  c.password = t.EmailServePassword;
  c.helo_and_domain = s.HeloAndDomain.load();
  c.helo_host = t.HeloAndDomainLh;
  c.send_ehlo_and_helo = static_cast<int>(s.SendEhloAndHelo.load());
  c.slow_auth_login_delay = s.SlowAuthLoginDelay.load();
  c.pause_ms = s.SleepSecondsBetweenEachEmailSent.load();
  c.from_address = t.CurrentFromEmailAddress;
  c.from_name = t.CurrentFromName;
  c.pop3_server = t.Pop3Server;
  c.seconds_between_pop3 = s.SecondsBetweenPop3.load();
  c.timeout_seconds = tarvix::g_ChannelTimeoutSeconds.load();
  // The registry value defaults to 1, so certificate checks stay on unless SmtpTlsVerify is stored
  // as 0; any non-zero value means on.
  c.tls_verify = RegReadInt(kSectionConfigure, "SmtpTlsVerify", 1) != 0;
  c.message_file = t.EmailMessageFile;
  c.tmp_dir = g_Paths.TmpFilesDir;
  c.sessions_dir = g_Paths.SessionsDir;
  return c;
}

}  // namespace tarvix::internet
