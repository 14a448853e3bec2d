// POP3 before SMTP against dovecot (private configuration, loopback, a port of its own)
// with aiosmtpd as the SMTP server: the log-in comes before the SMTP connection, a second
// send within SecondsBetweenPop3 has none, a wrong POP3 password still sends the mail,
// and the POP3 check never borrows the SMTP server's port.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "mail_test_util.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace internet;
using mailtest::ReadTextFile;

namespace {

// True once a TCP connection to the loopback port is taken (polled for up to 60 s).
bool AcceptsConnections(uint16_t port) {
  // One fixed deadline bounds all tries, with 50 ms between them; a fresh socket is made for each
  // try.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a successful connect means a listener is there; the probe socket is closed
    // straight away in either case.
    const bool taken = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
    if (fd >= 0) close(fd);
    if (taken) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from p + 1 means overlapping occurrences are counted too.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class Pop3Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Built once for the suite: every test shares this directory and the one dovecot process.
    dir_ = new ScratchDir("pop3");
    std::string d = *dir_ / "";
    // Joining the empty name leaves a trailing separator, which pop_back drops so the paths built
    // below come out clean.
    d.pop_back();
    chmod(d.c_str(), 0755);  // the mail user (nobody) walks through to its home
    std::filesystem::create_directories(d + "/home");
    // World-writable so the daemon's mail user, uid 65534 in the userdb below, can create each
    // user's Maildir.
    chmod((d + "/home").c_str(), 0777);
    port_ = mailtest::FreeLoopbackPort(SOCK_STREAM);
    // The only account in the passwd file; its plain password is the one SetUp puts into the
    // config.
    std::ofstream(d + "/passwd") << "faxuser:{PLAIN}pop-secret-1\n";
    // Every path points under d, and the POP3 listener uses port_, so the daemon touches nothing
    // outside the scratch directory and shares no port with another service.
    std::ofstream(d + "/dovecot.conf")
        << "base_dir = " << d << "/run\nstate_dir = " << d << "/state\nlog_path = " << d
        << "/dovecot.log\ninfo_log_path = " << d << "/dovecot.log\nprotocols = pop3\nlisten = 127.0.0.1\nssl = no\n"
        << "disable_plaintext_auth = no\nauth_mechanisms = plain\nfirst_valid_uid = 1\nfirst_valid_gid = 1\n"
        << "mail_location = maildir:" << d << "/home/%u/Maildir\n"
        << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d << "/passwd\n}\n"
        << "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" << d << "/home/%u\n}\n"
        << "service pop3-login {\n  inet_listener pop3 {\n    port = " << port_ << "\n  }\n}\n"
        << "service anvil {\n  chroot =\n}\n";
    log_ = d + "/dovecot.log";
    dovecot_ = new mailtest::ChildProcess;
    ASSERT_TRUE(mailtest::StartDaemon(*dovecot_, {"/usr/sbin/dovecot", "-F", "-c", d + "/dovecot.conf"}, log_,
                                      "starting up"));
    // Its POP3 listener takes connections (the log line may come before it does).
    ASSERT_TRUE(AcceptsConnections(port_)) << "dovecot does not listen on " << port_;
  }
  static void TearDownTestSuite() {
    // The daemon is stopped before its directory is removed.
    delete dovecot_;
    delete dir_;
  }

  void SetUp() override {
    // Each test starts with no remembered POP3 log-in time, so an earlier test's log-in cannot
    // make this one skip its own.
    ResetPop3Timing();
    // The counter gives each test a fresh run directory with its own fax, message and logs.
    run_ = *dir_ / ("run" + std::to_string(++runs_));
    std::filesystem::create_directories(run_);
    WriteAll(run_ + "/fax.tif", std::vector<uint8_t>(3000, 0x42));
    WriteAll(run_ + "/m.txt", std::vector<uint8_t>{'H', 'i', '\n'});
    // A new SMTP server for each test, so MessagePaths and Commands count only this test's
    // traffic.
    ASSERT_TRUE(smtp_.Start(run_ + "/spool", {}));
    c_.email_server = "localhost:" + std::to_string(smtp_.port());
    c_.smtp_requirements = 1;
    c_.pop3_server = "localhost:" + std::to_string(port_);
    c_.username = "faxuser";
    c_.password = "pop-secret-1";
    // 55 seconds is long enough that the back-to-back second send in the first test falls inside
    // the interval.
    c_.seconds_between_pop3 = 55;
    c_.from_address = "sender@here.test";
    c_.timeout_seconds = 20;
    c_.message_file = run_ + "/m.txt";
    c_.tmp_dir = run_;
    c_.sessions_dir = run_;
    OpenMailDebugLog(run_ + "/emaillog.txt", true);
  }
  void TearDown() override { CloseMailDebugLog(); }
  uint16_t Send() {
    FaxEvent ev = mailtest::EmailEvent("ann@there.test", "POP3 first");
    return SendFaxAsEmail(0, &ev, run_ + "/fax.tif", c_, {}, nullptr);
  }
  std::string Log() { return ReadTextFile(run_ + "/emaillog.txt"); }
  // The dovecot log grows over the whole suite, so tests compare the count against the value taken
  // before they send.
  static size_t Logins() { return Count(ReadTextFile(log_), "Login: user=<faxuser>"); }

  static ScratchDir* dir_;
  static mailtest::ChildProcess* dovecot_;
  static uint16_t port_;
  static std::string log_;
  static int runs_;
  std::string run_;
  mailtest::SmtpServer smtp_;
  MailConfig c_;
};

ScratchDir* Pop3Test::dir_ = nullptr;
mailtest::ChildProcess* Pop3Test::dovecot_ = nullptr;
uint16_t Pop3Test::port_ = 0;
std::string Pop3Test::log_;
int Pop3Test::runs_ = 0;

}  // namespace

TEST_F(Pop3Test, LogInBeforeSmtpAndNotAgainWithinTheInterval) {
  size_t before = Logins();
  ASSERT_EQ(Send(), 0) << Log();
  EXPECT_EQ(Logins(), before + 1);
  std::string log = Log();
  // Both markers come from the client's own debug log, so their positions in it give the order of
  // events.
  size_t pop = log.find("=-- Start POP3 refresh --=(0)");
  size_t smtp = log.find("SMTP connect[0]");
  ASSERT_NE(pop, std::string::npos) << log;
  ASSERT_NE(smtp, std::string::npos) << log;
  EXPECT_LT(pop, smtp) << "the POP3 log-in comes first";
  // The count in brackets is the real byte count of the masked command: "PASS ", the 12-character
  // password and CRLF give 5 + 12 + 2 = 19.
  EXPECT_NE(log.find("send[19] PASS ********"), std::string::npos) << log;
  EXPECT_EQ(log.find("pop-secret-1"), std::string::npos) << "the password is masked";
  // STAT with CRLF is 6 bytes.
  EXPECT_NE(log.find("send[6] STAT"), std::string::npos);

  ASSERT_EQ(Send(), 0);
  EXPECT_EQ(Logins(), before + 1) << "a second send within SecondsBetweenPop3 logs in no more";
  // The second send went straight to SMTP, and both messages arrived.
  EXPECT_EQ(smtp_.MessagePaths().size(), 2u);
}

TEST_F(Pop3Test, WrongPasswordStillSendsTheMail) {
  size_t before = Logins();
  c_.password = "not-the-password";
  ASSERT_EQ(Send(), 0) << Log();
  // An unchanged count means dovecot logged no successful log-in.
  EXPECT_EQ(Logins(), before) << "dovecot refused the log-in";
  // The POP3 part still ends normally, and the send goes on to SMTP.
  EXPECT_NE(Log().find("=--- End POP3 refresh ---=(0)"), std::string::npos);
  EXPECT_EQ(smtp_.MessagePaths().size(), 1u);
}

TEST_F(Pop3Test, CheckUsesThePop3PortNeverTheSmtpPort) {
  size_t before = Logins();
  // With no POP3 server text, the host comes from email_server, "localhost:<smtp port>", while the
  // port must come from pop3_port.
  c_.pop3_server.clear();  // the SMTP server's host, with its SMTP port in the text
  c_.pop3_port = port_;
  MailReport report;
  report.AddSecret(c_.password);
  // Pop3Check returns 1 when the log-in works and 0 when it fails.
  EXPECT_EQ(Pop3Check(0, c_, report, nullptr), 1);
  EXPECT_EQ(Logins(), before + 1);
  std::string log = Log();
  // The logged line shows the bare host and the POP3 port, so the SMTP port from the server text
  // was not used.
  EXPECT_NE(log.find("(POP3 Test)Email Server[localhost], Port[" + std::to_string(port_) + "]"), std::string::npos)
      << log;
  // Nothing listens on the POP3 port: the check fails, the socket is closed.
  c_.pop3_port = 1;
  EXPECT_EQ(Pop3Check(0, c_, report, nullptr), 0);
  // Neither check reached the SMTP server, which would have logged any command it was sent.
  EXPECT_EQ(smtp_.Commands().size(), 0u) << "the SMTP server never saw the POP3 check";
}
