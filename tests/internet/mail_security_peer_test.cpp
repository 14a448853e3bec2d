// Credentials and mail that any reader can read, against real servers started here:
// aiosmtpd (tests/internet/smtp_server.py) and a small POP3 server (pop3_server.py),
// on loopback and on a test network of their own (a network namespace with a
// non-loopback address, made by the test), with Python's email package as the reader.
//  - no password goes over a connection without TLS, except to loopback; POP3 uses STLS
//    when offered; a refusal fails the send with a report that says what to change;
//  - passwords of every length stay out of the logs;
//  - non-ASCII subject and names go as RFC 2047 encoded words, a UTF-8 body is labelled
//    so, every line end is CR LF; ASCII stays byte for byte;
//  - the log lines of the connection (host entry aliases, STARTTLS, socket number).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <regex>

#include "internet/base64.h"
#include "internet/mail_config.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "internet/winsock_errors.h"
#include "mail_test_util.h"
#include "support/byte_files.h"
#include "support/temp_store.h"

using namespace tarvix;

using namespace internet;
using mailtest::EmailEvent;
using mailtest::ReadTextFile;

namespace {

const char* kUser = "faxuser@there.test";
const char* kPassword = "Pa55-w0rd-secret";
const char* kTestNetAddress = "10.77.0.1";  // given to the test network's own interface

// The POP3 server of pop3_server.py, with its spool folder.
class Pop3Server {
 public:
  bool Start(const std::string& spool, const std::vector<std::string>& extra) {
    spool_ = spool;
    std::filesystem::create_directories(spool);
    const std::string port_file = spool + "/port";
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TARVIX_SOURCE_DIR) + "/tests/internet/pop3_server.py",
                                     "--port-file", port_file, "--spool", spool};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process_.Start(argv)) return false;
    std::string port = mailtest::WaitForFile(port_file);
    port_ = port.empty() ? 0 : std::stoi(port);
    return port_ != 0;
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  std::vector<std::string> Commands() const {
    std::vector<std::string> v;
    std::istringstream s(ReadTextFile(spool_ + "/commands.log"));
    std::string line;
    while (std::getline(s, line)) v.push_back(line);
    return v;
  }

 private:
  std::string spool_;
  int port_ = 0;
  mailtest::ChildProcess process_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) v.push_back(line);
  return v;
}

// Runs fn in a child process inside a network of its own: loopback up, and the
// non-loopback address kTestNetAddress on it. The child's exit code; 77 when no such
// network can be made here.
int RunInTestNetwork(const std::function<int()>& fn) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    const std::string up = std::string("ip link set lo up && ip addr add ") + kTestNetAddress + "/32 dev lo";
    if (std::system(up.c_str()) != 0) _exit(77);
    int code = 99;
    try {
      code = fn();
    } catch (...) {
      // never back into the test program's own run
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MailSecurityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("mailsec");
    ca_ = new mailtest::TestCa(*dir_ / "");
    localhost_ = ca_->Issue("localhost");
  }
  static void TearDownTestSuite() {
    delete ca_;
    delete dir_;
  }

  void SetUp() override {
    ResetPop3Timing();
    run_ = *dir_ / ("run" + std::to_string(++runs_));
    std::filesystem::create_directories(run_ + "/tmp");
    std::filesystem::create_directories(run_ + "/sessions");
    WriteAll(run_ + "/fax.tif", std::vector<uint8_t>(5000, 0x5a));
    WriteMessage("Hello [%$%FN],\n\nthe fax is attached.\n");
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
    config_.tls_ca_file = ca_->ca();
    config_.message_file = run_ + "/message.txt";
    config_.tmp_dir = run_ + "/tmp";
    config_.sessions_dir = run_ + "/sessions";
    OpenMailDebugLog(run_ + "/sessions/emaillog.txt", true);
  }
  void TearDown() override { CloseMailDebugLog(); }

  void WriteMessage(const std::string& text) {
    WriteAll(run_ + "/message.txt", std::vector<uint8_t>(text.begin(), text.end()));
  }
  uint16_t Send(const char* to = "Ann Smith <ann@there.test>", const char* subject = "Fax for [%$%FN]") {
    FaxEvent ev = EmailEvent(to, subject);
    return SendFaxAsEmail(0, &ev, run_ + "/fax.tif", config_, MailHooks{}, nullptr);
  }
  std::string LastFee() { return ReadTextFile(run_ + "/sessions/lastfee.txt"); }
  std::string DebugLog() { return ReadTextFile(run_ + "/sessions/emaillog.txt"); }
  static std::vector<std::string> Verbs(const mailtest::SmtpServer& s) {
    std::vector<std::string> v;
    for (const std::string& c : s.Commands()) {
      if (c.rfind("STORED", 0) != 0 && c.rfind("AUTHRESULT", 0) != 0) v.push_back(c);
    }
    return v;
  }

  static ScratchDir* dir_;
  static mailtest::TestCa* ca_;
  static std::string localhost_;
  static int runs_;
  std::string run_;
  MailConfig config_;
};

ScratchDir* MailSecurityTest::dir_ = nullptr;
mailtest::TestCa* MailSecurityTest::ca_ = nullptr;
std::string MailSecurityTest::localhost_;
int MailSecurityTest::runs_ = 0;

}  // namespace

// A server on another machine that offers no STARTTLS never gets the log-in: the send
// fails before AUTH, and the report says why and what to change. Likewise a POP3 server
// there without STLS never gets USER and PASS.
TEST_F(MailSecurityTest, NoPasswordInClearTextToAnotherMachine) {
  const std::string smtpSpool = run_ + "/smtp-spool";
  const std::string popSpool = run_ + "/pop-spool";
  int rc = RunInTestNetwork([&] {
    mailtest::SmtpServer smtp;
    if (!smtp.Start(smtpSpool, {"--host", kTestNetAddress, "--user", kUser, "--password", kPassword})) return 10;
    Pop3Server pop;
    if (!pop.Start(popSpool, {"--host", kTestNetAddress})) return 11;
    config_.email_server = std::string(kTestNetAddress) + ":" + std::to_string(smtp.port());
    config_.smtp_requirements = 2;
    uint16_t withAuth = Send();
    std::filesystem::copy_file(run_ + "/sessions/lastfee.txt", run_ + "/fee-auth.txt");
    config_.smtp_requirements = 1;
    config_.pop3_server = std::string(kTestNetAddress) + ":" + std::to_string(pop.port());
    uint16_t withPop3 = Send();
    std::filesystem::copy_file(run_ + "/sessions/lastfee.txt", run_ + "/fee-pop3.txt");
    std::ofstream(run_ + "/results") << withAuth << " " << withPop3 << "\n";
    return 0;
  });
  if (rc == 77) GTEST_SKIP() << "no network namespace can be made here";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadTextFile(run_ + "/results"), "2055 2055\n");
  // SMTP: EHLO, then QUIT; never AUTH.
  std::vector<std::string> verbs;
  for (const std::string& c : Lines(ReadTextFile(smtpSpool + "/commands.log")))
    if (c.rfind("AUTHRESULT", 0) != 0) verbs.push_back(c);
  EXPECT_EQ(verbs, (std::vector<std::string>{"EHLO", "QUIT"}));
  const std::string feeAuth = ReadTextFile(run_ + "/fee-auth.txt");
  EXPECT_NE(feeAuth.find("did not offer STARTTLS (an encrypted connection), so your Username and Password were not "
                         "sent"),
            std::string::npos)
      << feeAuth;
  EXPECT_NE(feeAuth.find("smtp.example.com:587"), std::string::npos) << "the report tells what to change";
  EXPECT_NE(feeAuth.find("| Reject error while sending to:"), std::string::npos) << feeAuth;
  // POP3: CAPA and QUIT in clear, never USER or PASS; the send does not go on.
  EXPECT_EQ(Lines(ReadTextFile(popSpool + "/commands.log")), (std::vector<std::string>{"CAPA clear", "QUIT clear"}));
  const std::string feePop3 = ReadTextFile(run_ + "/fee-pop3.txt");
  EXPECT_NE(feePop3.find("did not offer STLS (an encrypted connection), so your Username and Password were not sent"),
            std::string::npos)
      << feePop3;
  for (const std::string& fee : {feeAuth, feePop3}) EXPECT_EQ(fee.find(kPassword), std::string::npos);
}

// The same servers on this machine's loopback: nobody else is on the way, the log-in
// goes (SMTP AUTH without STARTTLS, POP3 USER and PASS without STLS).
TEST_F(MailSecurityTest, LoopbackServersWithoutTlsGetTheLogIn) {
  mailtest::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start(run_ + "/smtp-spool", {"--user", kUser, "--password", kPassword}));
  config_.email_server = "localhost:" + std::to_string(smtp.port());
  config_.smtp_requirements = 2;
  EXPECT_EQ(Send(), 0) << LastFee();
  auto verbs = Verbs(smtp);
  EXPECT_NE(std::find(verbs.begin(), verbs.end(), "AUTH LOGIN"), verbs.end());
  EXPECT_EQ(smtp.MessagePaths().size(), 1u);

  mailtest::SmtpServer open;  // sends without a log-in, after the POP3 check
  ASSERT_TRUE(open.Start(run_ + "/open-spool", {}));
  Pop3Server pop;
  ASSERT_TRUE(pop.Start(run_ + "/pop-spool", {}));
  config_.email_server = "localhost:" + std::to_string(open.port());
  config_.smtp_requirements = 1;
  config_.pop3_server = "localhost:" + std::to_string(pop.port());
  EXPECT_EQ(Send(), 0) << LastFee();
  EXPECT_EQ(pop.Commands(), (std::vector<std::string>{"CAPA clear", "USER clear", "PASS clear", "STAT clear",
                                                       "QUIT clear"}));
}

// A POP3 server that offers STLS gets the log-in under TLS only.
TEST_F(MailSecurityTest, Pop3UsesStlsWhenOffered) {
  mailtest::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start(run_ + "/smtp-spool", {}));
  Pop3Server pop;
  ASSERT_TRUE(pop.Start(run_ + "/pop-spool", {"--tls", localhost_ + ".pem", localhost_ + ".key"}));
  config_.email_server = "localhost:" + std::to_string(smtp.port());
  config_.smtp_requirements = 1;
  config_.pop3_server = "localhost:" + std::to_string(pop.port());
  EXPECT_EQ(Send(), 0) << LastFee();
  EXPECT_EQ(pop.Commands(), (std::vector<std::string>{"CAPA clear", "STLS clear", "USER tls", "PASS tls", "STAT tls",
                                                       "QUIT tls"}));
  EXPECT_NE(DebugLog().find("STLS, SSL_connect[1], using Transport Layer Security (TLS) protocol."), std::string::npos);
}

// Passwords of one and two characters are masked like longer ones (the POP3 PASS line
// and everything else).
TEST_F(MailSecurityTest, ShortPasswordsAreMaskedToo) {
  mailtest::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start(run_ + "/smtp-spool", {}));
  Pop3Server pop;
  ASSERT_TRUE(pop.Start(run_ + "/pop-spool", {}));
  config_.email_server = "localhost:" + std::to_string(smtp.port());
  config_.smtp_requirements = 1;
  config_.pop3_server = "localhost:" + std::to_string(pop.port());
  for (const char* password : {"x7", "Q"}) {
    ResetPop3Timing();
    config_.password = password;
    EXPECT_EQ(Send(), 0) << LastFee();
    const std::string log = DebugLog();
    EXPECT_EQ(log.find(std::string("PASS ") + password + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PASS ********"), std::string::npos) << log;
  }
  // The mask never eats the letters of other words.
  MailReport report;
  report.AddSecret("ab");
  EXPECT_EQ(report.Mask("PASS ab"), "PASS ********");
  EXPECT_EQ(report.Mask("[ab] tabs about"), "[********] tabs about");
}

// Non-ASCII in the subject and in the names of To and From reaches a reader as written;
// the body is labelled UTF-8; the user's bare CR and LF line ends go as CR LF.
TEST_F(MailSecurityTest, NonAsciiSubjectAndNamesParseCleanly) {
  mailtest::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start(run_ + "/smtp-spool", {}));
  config_.email_server = "localhost:" + std::to_string(smtp.port());
  config_.from_name = "Zoë Ångström";
  std::string noBlanks;  // a line without blanks, longer than a flowed line: cut, never inside a character
  for (int i = 0; i < 60; ++i) noBlanks += "ü";
  WriteMessage("Grüße aus Köln,\rdas Fax ist angehängt.\nMit freundlichen Grüßen\r\n日本語の行\n" + noBlanks + "\n");
  // 46 bytes: more than one encoded word; the event's subject field holds 64.
  const std::string subject = "Fax für Jörg Müller – 日本語のテスト";
  ASSERT_GT(subject.size(), 45u);
  EXPECT_EQ(Send("\"Jörg Müller\" <joerg@there.test>", subject.c_str()), 0) << LastFee();
  auto msgs = smtp.MessagePaths();
  ASSERT_EQ(msgs.size(), 1u);
  std::ofstream(run_ + "/want.json")
      << "{\"subject\": \"" << subject << "\", \"to_name\": \"Jörg Müller\", \"to_addr\": \"joerg@there.test\", "
      << "\"from_name\": \"Zoë Ångström\", \"from_addr\": \"sender@here.test\", \"charset\": \"utf-8\", "
      << "\"body_lines\": [\"Grüße aus Köln,\", \"das Fax ist angehängt.\", \"Mit freundlichen Grüßen\", "
         "\"日本語の行\"]}";
  auto r = mailtest::Run("/usr/bin/python3 " + std::string(TARVIX_SOURCE_DIR) + "/tests/internet/check_headers.py " +
                         msgs[0] + " " + run_ + "/want.json");
  EXPECT_EQ(r.status, 0) << r.output;
}

// Pure ASCII stays as it always was, byte for byte.
TEST_F(MailSecurityTest, AsciiHeadersStayAsTheyWere) {
  mailtest::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start(run_ + "/smtp-spool", {}));
  config_.email_server = "localhost:" + std::to_string(smtp.port());
  EXPECT_EQ(Send(), 0) << LastFee();
  auto msgs = smtp.MessagePaths();
  ASSERT_EQ(msgs.size(), 1u);
  const std::string raw = ReadTextFile(msgs[0]);
  EXPECT_NE(raw.find("\r\nTo: Ann Smith <ann@there.test>\r\nFrom: \"Fax Sender\" <sender@here.test>\r\n"
                     "Subject: Fax for Ann\r\nMIME-Version: 1.0\r\n"),
            std::string::npos)
      << raw.substr(0, 600);
  EXPECT_NE(raw.find("Content-Type: text/plain; charset=\"US-ASCII\"; format=flowed\r\n\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("Content-Transfer-Encoding: 8bit"), std::string::npos);
}

// The log lines of the connection as the program writes them: the host entry's
// aliases, STARTTLS, and the number of the socket that was closed.
TEST_F(MailSecurityTest, ConnectionLogLines) {
  mailtest::SmtpServer smtp;
  ASSERT_TRUE(smtp.Start(run_ + "/smtp-spool", {"--tls", localhost_ + ".pem", localhost_ + ".key", "--user", kUser,
                                                "--password", kPassword}));
  config_.email_server = "localhost:" + std::to_string(smtp.port());
  config_.smtp_requirements = 2;
  EXPECT_EQ(Send(), 0) << LastFee();
  const std::string log = DebugLog();
  EXPECT_NE(log.find("Host Entry Name[localhost]\r\nHost Entry Aliases is blank\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("My_StartTLS, send[10] STARTTLS\r\n"), std::string::npos) << log;
  std::smatch opened, closed;
  ASSERT_TRUE(std::regex_search(log, opened, std::regex("\r\nSocket\\[([0-9]+)\\]\r\n"))) << log;
  ASSERT_TRUE(std::regex_search(log, closed, std::regex("\r\nSocket\\[([0-9]+)\\] Closed\\.\r\n"))) << log;
  EXPECT_EQ(closed[1], opened[1]) << "the socket that was opened is the one closed";
  EXPECT_NE(closed[1], "0");
}

// A POP3 server that hangs up before its greeting: the report names the receive error,
// not the (successful) connect.
TEST_F(MailSecurityTest, Pop3GreetingErrorNamesTheReceiveError) {
  Pop3Server pop;
  ASSERT_TRUE(pop.Start(run_ + "/pop-spool", {"--front", "closed"}));
  config_.pop3_server = "localhost:" + std::to_string(pop.port());
  MailReport report;
  EXPECT_EQ(Pop3Check(0, config_, report, nullptr), 0);
  const std::string log = DebugLog();
  const std::string step = "During a [recv()] communication an error occurred.\r\n";
  const size_t at = log.find(step);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string after = log.substr(at + step.size(), 200);
  EXPECT_NE(after.rfind(WinsockErrorText(10054), 0), std::string::npos) << after;
  EXPECT_EQ(after.find(WinsockErrorText(0)), std::string::npos) << after;
  EXPECT_NE(log.find("Host Entry Aliases(POP3 Test) is blank"), std::string::npos) << log;
}

// A POP3 server stored empty means the SMTP server's host, never a made-up default.
class MailSettingsTest : public TempStoreTest {};

TEST_F(MailSettingsTest, EmptyPop3ServerMeansTheSmtpServersHost) {
  RegWriteString(kSectionConfigure, "EmailServer", "smtp.there.test:587");
  RegWriteString(kSectionConfigure, "Pop3Server", "");
  ASSERT_EQ(LoadSettings(), 1);
  EXPECT_STREQ(g_Settings.Texts()->Pop3Server, "");
  EXPECT_EQ(MailConfigFromSettings().pop3_server, "");
  RegWriteString(kSectionConfigure, "Pop3Server", "pop.there.test");
  ASSERT_EQ(LoadSettings(), 1);
  EXPECT_EQ(MailConfigFromSettings().pop3_server, "pop.there.test");
}
