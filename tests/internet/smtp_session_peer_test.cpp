// The SMTP session against aiosmtpd on loopback: STARTTLS on a CA made for the run,
// AUTH LOGIN and AUTH MSN (NTLM checked by python3-ntlm-auth), the command order, the
// message parsed back by Python's email package, and the faults: a bad password, a
// certificate for another host, a 421 greeting, refused RCPT and DATA, a line cut in
// DATA, a server that answers one byte at a time and one that never answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "internet/base64.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "mail_test_util.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace internet;
using mailtest::EmailEvent;
using mailtest::ReadTextFile;

namespace {

// The account the TLS servers are started with; both values are also searched for in the logs to
// show they never appear there.
const char* kUser = "faxuser@there.test";
const char* kPassword = "Pa55-w0rd-secret";

class SmtpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("smtp");
    ca_ = new mailtest::TestCa(*dir_ / "");
    // Issue returns a base path; StartTlsServer adds ".pem" and ".key" to it.
    localhost_ = ca_->Issue("localhost");
    // A certificate issued for a different name, for the mismatch test.
    other_ = ca_->Issue("other.test");
  }
  static void TearDownTestSuite() {
    delete ca_;
    delete dir_;
  }

  void SetUp() override {
    run_ = *dir_ / ("run" + std::to_string(++runs_));
    std::filesystem::create_directories(run_ + "/tmp");
    std::filesystem::create_directories(run_ + "/sessions");
    // Seeding with the run number gives each test different but reproducible fax bytes.
    std::mt19937 gen(runs_);
    fax_.resize(40000);
    for (auto& b : fax_) b = static_cast<uint8_t>(gen());
    WriteAll(run_ + "/fax.tif", fax_);
    // [%$%FN] is a placeholder that comes back filled in (the subject check below expects "Ann"
    // from "Ann Smith"). The long line and the line holding a lone "." test how the body is sent:
    // a bare "." line would end DATA early, and CheckMessage compares the whole message
    // afterwards.
    std::string text = "Hello [%$%FN],\n\nYour fax is attached. " + std::string(30, 'z') +
                       " and more words to make this line longer than seventy-eight characters in all.\n.\n";
    WriteAll(run_ + "/message.txt", std::vector<uint8_t>(text.begin(), text.end()));
    config_.email_server = "localhost";
    config_.smtp_requirements = 0;
    config_.username = kUser;
    config_.password = kPassword;
    config_.helo_host = "client.test";
    config_.slow_auth_login_delay = 0;
    config_.send_ehlo_and_helo = 0;
    config_.from_address = "sender@here.test";
    config_.from_name = "Fax Sender";
    config_.timeout_seconds = 20;
    // Only the run's own CA can vouch for the issued certificates; the untrusted-certificate test
    // clears this.
    config_.tls_ca_file = ca_->ca();
    config_.message_file = run_ + "/message.txt";
    config_.tmp_dir = run_ + "/tmp";
    config_.sessions_dir = run_ + "/sessions";
    OpenMailDebugLog(run_ + "/sessions/emaillog.txt", true);
  }
  void TearDown() override { CloseMailDebugLog(); }

  uint16_t Send(const char* to = "Ann Smith <ann@there.test>") {
    FaxEvent ev = EmailEvent(to, "Fax for [%$%FN]");
    MailHooks hooks;
    // The hooks record every state the send reports and every authentication problem, for the
    // checks afterwards.
    hooks.set_state = [&](int32_t s) { states_.push_back(s); };
    hooks.auth_problem = [&] { ++auth_problems_; };
    return SendFaxAsEmail(0, &ev, run_ + "/fax.tif", config_, hooks, nullptr);
  }
  // lastfee.txt holds the report of the last send, which the failing cases search; emaillog.txt is
  // the debug log.
  std::string LastFee() { return ReadTextFile(run_ + "/sessions/lastfee.txt"); }
  std::string DebugLog() { return ReadTextFile(run_ + "/sessions/emaillog.txt"); }
  void UseServer(const mailtest::SmtpServer& s) { config_.email_server = "localhost:" + std::to_string(s.port()); }
  // Starts aiosmtpd with STARTTLS on the certificate `cert` and an account, and points
  // the send at it with authentication asked for.
  bool StartTlsServer(mailtest::SmtpServer& s, const std::string& cert, const std::string& user,
                      const std::string& password, std::vector<std::string> extra = {}) {
    std::vector<std::string> options = {"--tls", cert + ".pem", cert + ".key", "--user", user, "--password", password};
    options.insert(options.end(), extra.begin(), extra.end());
    if (!s.Start(run_ + "/spool", options)) return false;
    UseServer(s);
    config_.smtp_requirements = 2;
    return true;
  }
  std::vector<std::string> Verbs(const mailtest::SmtpServer& s) {
    std::vector<std::string> v;
    for (const std::string& c : s.Commands()) {
      // The server's command log also has its own bookkeeping lines starting STORED, AUTHRESULT or
      // NTLM; only the client's commands are kept.
      if (c.rfind("STORED", 0) != 0 && c.rfind("AUTHRESULT", 0) != 0 && c.rfind("NTLM", 0) != 0) v.push_back(c);
    }
    return v;
  }
  mailtest::RunResult CheckMessage(const std::string& path) {
    std::string fax = run_ + "/fax.tif";
    // The script gets the stored message, the word "text" and the fax file; its exit status 0 is
    // the pass, and its output carries findings such as the subject line.
    return mailtest::Run("/usr/bin/python3 " + mailtest::CheckMimeScript() + " " + path + " text " + fax);
  }

  static ScratchDir* dir_;
  static mailtest::TestCa* ca_;
  static std::string localhost_, other_;
  static int runs_;
  std::string run_;
  std::vector<uint8_t> fax_;
  MailConfig config_;
  std::vector<int32_t> states_;
  int auth_problems_ = 0;
};

ScratchDir* SmtpSessionTest::dir_ = nullptr;
mailtest::TestCa* SmtpSessionTest::ca_ = nullptr;
std::string SmtpSessionTest::localhost_, SmtpSessionTest::other_;
int SmtpSessionTest::runs_ = 0;

}  // namespace

TEST_F(SmtpSessionTest, StartTlsThenAuthLoginThenTheMessage) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(StartTlsServer(server, localhost_, kUser, kPassword));
  EXPECT_EQ(Send(), 0) << LastFee();
  // EHLO comes again after STARTTLS because the SMTP session starts over on the encrypted channel,
  // and AUTH only comes after TLS is up.
  std::vector<std::string> want = {"EHLO", "STARTTLS", "EHLO", "AUTH LOGIN", "MAIL", "RCPT", "DATA", "QUIT"};
  EXPECT_EQ(Verbs(server), want);
  auto msgs = server.MessagePaths();
  ASSERT_EQ(msgs.size(), 1u);
  auto r = CheckMessage(msgs[0]);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("subject Fax for Ann"), std::string::npos) << r.output;
  EXPECT_EQ(states_, (std::vector<int32_t>{200, 201}));
  std::string log = DebugLog();
  EXPECT_NE(log.find("My_StartTLS, SSL_connect[1], using Transport Layer Security (TLS) protocol."), std::string::npos);
  EXPECT_NE(log.find("no errors detected =="), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password never reaches the log";
  // AUTH LOGIN sends the password base64-encoded, so that form is searched for too.
  EXPECT_EQ(log.find(Base64Encode(kPassword)), std::string::npos);
  EXPECT_EQ(auth_problems_, 0);
}

TEST_F(SmtpSessionTest, HeloAfterAuthWhenAskedAndSlowServerOneByteAtATime) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(StartTlsServer(server, localhost_, kUser, kPassword, {"--front", "slow"}));
  // This turns on a HELO after AUTH, which the expected order below shows between AUTH LOGIN and
  // MAIL.
  config_.send_ehlo_and_helo = 1;
  EXPECT_EQ(Send(), 0) << LastFee();
  std::vector<std::string> want = {"EHLO", "STARTTLS", "EHLO", "AUTH LOGIN", "HELO", "MAIL", "RCPT", "DATA", "QUIT"};
  EXPECT_EQ(Verbs(server), want);
  ASSERT_EQ(server.MessagePaths().size(), 1u);
}

TEST_F(SmtpSessionTest, WrongPasswordIsRefusedWith535) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(StartTlsServer(server, localhost_, kUser, "other"));
  // The counter is global and lives across tests, so the test compares against its earlier value
  // and zeroes it at the end.
  int32_t before = g_UserOrPasswordRefusedCount.load();
  EXPECT_EQ(Send(), kSndFaxSendError);
  EXPECT_EQ(g_UserOrPasswordRefusedCount.load(), before + 1);
  EXPECT_EQ(auth_problems_, 1) << "the main window is told";
  std::string fee = LastFee();
  EXPECT_NE(fee.find(" - Bad Username or Password"), std::string::npos) << fee;
  EXPECT_NE(fee.find("replyed saying bad USER or PASS!"), std::string::npos) << fee;
  EXPECT_NE(fee.find("| Reject error while sending to:\r\n| Ann Smith <ann@there.test>\r\n| This message was not sent."),
            std::string::npos)
      << fee;
  EXPECT_EQ(fee.find(kPassword), std::string::npos);
  EXPECT_TRUE(server.MessagePaths().empty());
  g_UserOrPasswordRefusedCount = 0;
}

TEST_F(SmtpSessionTest, CertificateForAnotherHostStopsBeforeAuth) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(StartTlsServer(server, other_, kUser, kPassword));
  EXPECT_EQ(Send(), kSndFaxSendError);
  std::vector<std::string> want = {"EHLO", "STARTTLS"};
  // The send stops right after the failed handshake, so no AUTH or MAIL reaches the server.
  EXPECT_EQ(Verbs(server), want) << "no AUTH, nothing in clear text after the failed handshake";
  std::string fee = LastFee();
  EXPECT_NE(fee.find("Error, My_StartTLS, SSL_connect()==[-1]"), std::string::npos) << fee;
  EXPECT_NE(fee.find("Certificate: hostname mismatch."), std::string::npos) << fee;

  // SmtpTlsVerify = 0: the same server is taken.
  server.ClearLog();
  config_.tls_verify = false;
  EXPECT_EQ(Send(), 0) << LastFee();
  EXPECT_EQ(server.MessagePaths().size(), 1u);
}

TEST_F(SmtpSessionTest, UntrustedCertificateIsRefused) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(StartTlsServer(server, localhost_, kUser, kPassword));
  // With the CA file empty, the check falls back to the system's authorities.
  config_.tls_ca_file.clear();  // the system's authorities know nothing of ours
  EXPECT_EQ(Send(), kSndFaxSendError);
  EXPECT_EQ(Verbs(server), (std::vector<std::string>{"EHLO", "STARTTLS"}));
}

TEST_F(SmtpSessionTest, NtlmAuthMsnIsCheckedByTheServer) {
  mailtest::SmtpServer server;
  // The NTLM account uses the bare user name, which config_.username is set to as well.
  ASSERT_TRUE(StartTlsServer(server, localhost_, "faxuser", kPassword, {"--ntlm"}));
  config_.username = "faxuser";
  EXPECT_EQ(Send(), 0) << LastFee();
  auto cmds = server.Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "AUTH MSN"), cmds.end());
  // The server writes this line after checking the NTLM exchange, and nt_ok=True means the NT
  // response was right.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "NTLM user=faxuser nt_ok=True"), cmds.end());
  EXPECT_EQ(server.MessagePaths().size(), 1u);
  EXPECT_EQ(DebugLog().find(kPassword), std::string::npos);
}

TEST_F(SmtpSessionTest, ServerFaultsEndWithTheirMessages) {
  struct Case {
    std::vector<std::string> options;
    uint16_t result;
    const char* in_report;
    size_t stored;
    const char* why;
  } cases[] = {
      {{"--front", "greet421"}, kSndFaxSendError, "You are sending too many email too fast for your ISP.", 0,
       "a 421 greeting"},
      {{"--refuse", "rcpt"}, kSndFaxSendError, "Failed to send to this email address(1):", 0, "RCPT refused"},
      {{"--refuse", "rcpt530"}, kSndFaxSendError, "recv[35] 530 5.7.0 Authentication required - Authentication Needed", 0,
       "RCPT refused for want of a log-in"},
      {{"--refuse", "data"}, kSndFaxSendError, "Failed to send to this email address(2):", 0, "the data refused"},
      {{"--front", "cutdata"}, kSndFaxSendError, "| Timeout error while sending to:", 0, "the line cut in DATA"},
      {{"--front", "silent"}, kSndFaxSendError, "| Timeout error while sending to:", 0, "a server that never greets"},
      {{"--front", "slow"}, 0, "no errors detected", 1, "one byte at a time"},
  };
  // Each case must end well inside the 15 s bound checked below, so a silent or cut-off server has
  // to end by timeout, not hang.
  config_.timeout_seconds = 7;  // socket calls give up after 2 s
  for (const Case& c : cases) {
    mailtest::SmtpServer server;
    // &c - cases is the row's index, giving each case a spool of its own.
    std::string spool = run_ + "/spool" + std::to_string(&c - cases);
    ASSERT_TRUE(server.Start(spool, c.options)) << c.why;
    UseServer(server);
    // Removing the report first keeps text from an earlier case from satisfying this case's
    // search.
    std::filesystem::remove(run_ + "/sessions/lastfee.txt");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(), c.result) << c.why;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15)) << c.why;
    // Failing cases are checked in the report, the one successful case in the debug log.
    std::string text = c.result ? LastFee() : DebugLog();
    EXPECT_NE(text.find(c.in_report), std::string::npos) << c.why << "\n" << text;
    EXPECT_EQ(server.MessagePaths().size(), c.stored) << c.why;
  }
}

// SMTP Setup asks for authentication by default while the user name is still empty: no
// sign-in is tried then. A relay that offers none takes the message; one that demands a
// sign-in is told to the user as a server that requires authentication.
TEST_F(SmtpSessionTest, EmptyUserNameSendsWithoutSigningIn) {
  struct Case {
    std::vector<std::string> options;
    uint16_t result;
    std::vector<std::string> verbs;
    int auth_problems;
    const char* why;
  } cases[] = {
      {{}, 0, {"HELO", "MAIL", "RCPT", "DATA", "QUIT"}, 0, "a relay that offers no sign-in takes the message"},
      {{"--user", kUser, "--password", kPassword}, kSndFaxSendError, {"HELO", "MAIL"}, 1,
       "a server that demands a sign-in: the authentication notice, no AUTH with an empty name"},
  };
  // Authentication is asked for while both fields are empty, matching a fresh setup.
  config_.username.clear();
  config_.password.clear();
  config_.smtp_requirements = 2;
  for (const Case& c : cases) {
    mailtest::SmtpServer server;
    ASSERT_TRUE(server.Start(run_ + "/spool" + std::to_string(&c - cases), c.options)) << c.why;
    UseServer(server);
    auth_problems_ = 0;
    // Both counters are zeroed before each case so the checks see only that case.
    internet::g_AuthNeededCount = 0;
    EXPECT_EQ(Send(), c.result) << c.why << "\n" << LastFee();
    EXPECT_EQ(Verbs(server), c.verbs) << c.why;
    // A message is stored only when the send succeeded.
    EXPECT_EQ(server.MessagePaths().size(), c.result == 0 ? 1u : 0u) << c.why;
    EXPECT_EQ(auth_problems_, c.auth_problems) << c.why;
    // The global counter is raised exactly when the authentication notice reached the hooks.
    EXPECT_EQ(internet::g_AuthNeededCount.load() != 0, c.auth_problems != 0) << c.why;
    // With an empty user name, there must be no complaint that the server lacks sign-in support.
    EXPECT_EQ(DebugLog().find("does not seem to support"), std::string::npos) << c.why;
  }
  internet::g_AuthNeededCount = 0;
}

TEST_F(SmtpSessionTest, TenMegabyteAttachmentArrivesWhole) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(StartTlsServer(server, localhost_, kUser, kPassword));
  // 10 MiB of random bytes under a new seed, sent over STARTTLS and parsed whole by the script.
  fax_.resize(10 << 20);
  std::mt19937 gen(77);
  for (auto& b : fax_) b = static_cast<uint8_t>(gen());
  WriteAll(run_ + "/fax.tif", fax_);
  EXPECT_EQ(Send(), 0) << LastFee();
  auto msgs = server.MessagePaths();
  ASSERT_EQ(msgs.size(), 1u);
  auto r = CheckMessage(msgs[0]);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(SmtpSessionTest, InjectedCommandInTheRecipientGoesNowhere) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(run_ + "/spool", {}));
  UseServer(server);
  // The recipient hides a CRLF and a second RCPT TO inside quotes. The send still succeeds, but
  // only one RCPT may reach the server, and "victim" may appear in no command.
  EXPECT_EQ(Send("\"ann@there.test>\r\nRCPT TO:<victim@else.test\",\"x\""), 0) << LastFee();
  auto cmds = Verbs(server);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "RCPT"), 1) << "one RCPT, no second one smuggled in";
  auto all = server.Commands();
  for (const std::string& c : all) EXPECT_EQ(c.find("victim"), std::string::npos) << c;
}

TEST(SmtpServerText, PortAfterTheColon) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
    const char* why;
  } cases[] = {
      {"smtp.there.test:587", "smtp.there.test", 587, "a colon after the last dot"},
      {"smtp.there.test", "smtp.there.test", 25, "no colon"},
      {"smtp.there.test:", "smtp.there.test", 25, "nothing after the colon"},
      {"smtp.there.test:x", "smtp.there.test", 25, "a letter after the colon"},
      {"localhost:2525", "localhost", 2525, "no dot: the colon still names the port"},
      {"smtp:1.there.test", "smtp:1.there.test", 25, "a colon before the last dot is part of the name"},
  };
  for (const Case& c : cases) {
    std::string host;
    uint16_t port = 0;
    // 25 is the default port. The cases show a colon counts only after the last dot, and an empty
    // or non-numeric port falls back to the default.
    SplitServerText(c.text, 25, &host, &port);
    EXPECT_EQ(host, c.host) << c.why;
    EXPECT_EQ(port, c.port) << c.why;
  }
}
