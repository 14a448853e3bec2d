// The DNS client against dnsmasq (MX and host records of a .test domain, its query log)
// and against a server that answers with broken datagrams made byte by byte; then the
// whole send through the mail exchangers that our client found.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "internet/dns_mx.h"
#include "internet/smtp_session.h"
#include "mail_test_util.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace internet;
using mailtest::ReadTextFile;

namespace {

uint16_t FreeTcpPortOnBoth(const char* a, const char* b) {
  for (int i = 0; i < 50; ++i) {
    uint16_t port = mailtest::FreeLoopbackPort(SOCK_STREAM, a);
    bool ok = true;
    for (const char* host : {a, b}) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sin{};
      sin.sin_family = AF_INET;
      sin.sin_port = htons(port);
      inet_pton(AF_INET, host, &sin.sin_addr);
      ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
      close(fd);
    }
    if (ok) return port;
  }
  return 0;
}

// dnsmasq on 127.0.0.1 with the records of the tests, started once for the program.
class DnsmasqTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. dnsmasq reads no config, resolv.conf or hosts file and answers
  // the .test domain itself. fax.test gets two exchangers: mx1 with preference 20 and mx2 with
  // preference 10, each with an address record. plain.test gets only an address.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("dnsmasq");
    port_ = mailtest::FreeLoopbackPort(SOCK_DGRAM);
    dnsmasq_ = new mailtest::ChildProcess;
    // The same file is dnsmasq's log facility and what NewQueries reads. With --log-queries, every
    // query the client sends shows up there as a line.
    log_ = *dir_ / "queries.log";
    ASSERT_TRUE(mailtest::StartDaemon(*dnsmasq_, {"/usr/sbin/dnsmasq", "-k", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                 "--port=" + std::to_string(port_), "--listen-address=127.0.0.1", "--bind-interfaces",
                                 "--local=/test/", "--mx-host=fax.test,mx1.fax.test,20",
                                 "--mx-host=fax.test,mx2.fax.test,10", "--host-record=mx1.fax.test,127.0.0.2",
                                 "--host-record=mx2.fax.test,127.0.0.3", "--host-record=plain.test,127.0.0.4",
                                 "--log-queries", "--log-facility=" + log_, "--pid-file=" + *dir_ / "pid",
                                 "--user=root", "--group=root"},
                                      log_, "cleared cache"));
  }
  // The daemon goes before the folder that holds its log and pid file.
  static void TearDownTestSuite() {
    delete dnsmasq_;
    delete dir_;
  }
  // The client is pointed at port_, since dnsmasq does not listen on the standard port.
  DnsClient Client() {
    DnsClient dns;
    dns.SetPort(port_);
    dns.SetWait(2, 2000);
    EXPECT_TRUE(dns.SetServersFromText("127.0.0.1"));
    return dns;
  }
  // Queries that dnsmasq logged since the last call.
  std::vector<std::string> NewQueries() {
    std::vector<std::string> v;
    std::istringstream s(ReadTextFile(log_));
    std::string line;
    size_t n = 0;
    while (std::getline(s, line)) {
      if (line.find(": query[") == std::string::npos) continue;
      if (n++ < seen_) continue;
      v.push_back(line.substr(line.find("query[")));
    }
    seen_ = n;
    return v;
  }

  static ScratchDir* dir_;
  static mailtest::ChildProcess* dnsmasq_;
  static uint16_t port_;
  static std::string log_;
  static size_t seen_;
  MailReport report_;
};

ScratchDir* DnsmasqTest::dir_ = nullptr;
mailtest::ChildProcess* DnsmasqTest::dnsmasq_ = nullptr;
uint16_t DnsmasqTest::port_ = 0;
std::string DnsmasqTest::log_;
size_t DnsmasqTest::seen_ = 0;

}  // namespace

// Each test calls NewQueries first, so that only its own queries are checked afterwards.
TEST_F(DnsmasqTest, ExchangersInAscendingPreferenceWithTheirAddresses) {
  DnsClient dns = Client();
  NewQueries();
  std::vector<MxEntry> mx;
  ASSERT_EQ(dns.GetMXforName("fax.test", report_, &mx), 0) << report_.text();
  ASSERT_EQ(mx.size(), 2u);
  // mx2 is configured second but comes first: entries are sorted by ascending preference.
  EXPECT_EQ(mx[0].preference, 10);
  EXPECT_EQ(mx[0].name, "mx2.fax.test");
  EXPECT_EQ(mx[0].address, 0x7F000003u);
  EXPECT_EQ(mx[1].preference, 20);
  EXPECT_EQ(mx[1].address, 0x7F000002u);
  // A single logged query shows that the exchangers' addresses came from the MX answer itself,
  // with no separate A query for each.
  EXPECT_EQ(NewQueries(), (std::vector<std::string>{"query[MX] fax.test from 127.0.0.1"}))
      << "the addresses came with the answer";
}

TEST_F(DnsmasqTest, NxDomainEndsWithoutAnotherLookUp) {
  DnsClient dns = Client();
  NewQueries();
  std::vector<MxEntry> mx;
  // 2 means the name does not exist. In that case no address lookup follows.
  EXPECT_EQ(dns.GetMXforName("nx.test", report_, &mx), 2);
  EXPECT_TRUE(mx.empty());
  EXPECT_EQ(NewQueries(), (std::vector<std::string>{"query[MX] nx.test from 127.0.0.1"}));
}

TEST_F(DnsmasqTest, NoExchangerFallsBackToTheDomainsAddress) {
  DnsClient dns = Client();
  NewQueries();
  std::vector<MxEntry> mx;
  // With no MX record, the result is one entry holding the domain's own address and preference 0.
  // It takes two queries: MX first, then A.
  ASSERT_EQ(dns.GetMXforName("plain.test", report_, &mx), 0);
  ASSERT_EQ(mx.size(), 1u);
  EXPECT_EQ(mx[0].address, 0x7F000004u);
  EXPECT_EQ(mx[0].preference, 0);
  EXPECT_EQ(NewQueries(),
            (std::vector<std::string>{"query[MX] plain.test from 127.0.0.1", "query[A] plain.test from 127.0.0.1"}));
}

TEST_F(DnsmasqTest, LiteralAddressAndBadDomainsSendNoQuery) {
  DnsClient dns = Client();
  NewQueries();
  std::vector<MxEntry> mx;
  // A bracketed literal gives its address directly. A 64-byte label or a blank is refused with 2.
  // None of these reach the server.
  EXPECT_EQ(dns.GetMXforName("[127.0.0.1]", report_, &mx), 0);
  ASSERT_EQ(mx.size(), 1u);
  EXPECT_EQ(mx[0].address, 0x7F000001u);
  EXPECT_EQ(dns.GetMXforName(std::string(64, 'a') + ".test", report_, &mx), 2) << "a label of 64";
  EXPECT_EQ(dns.GetMXforName("bad domain.test", report_, &mx), 2) << "a blank";
  EXPECT_TRUE(NewQueries().empty());
}

TEST_F(DnsmasqTest, ServersFromResolvConf) {
  ScratchDir dir("resolv");
  std::string conf = dir / "resolv.conf";
  // Only nameserver lines with a valid address are kept, so "bogus" is dropped. ServerListText
  // puts a blank after each server.
  std::string text = "# test\nsearch x.test\nnameserver 127.0.0.1\nnameserver ::1\noptions ndots:1\nnameserver bogus\n";
  WriteAll(conf, std::vector<uint8_t>(text.begin(), text.end()));
  DnsClient dns;
  dns.SetPort(port_);
  ASSERT_TRUE(dns.LoadServers(conf));
  EXPECT_EQ(dns.ServerListText(), "127.0.0.1 ::1 ");
  dns.SetWait(1, 1500);
  std::vector<MxEntry> mx;
  // The lookup still succeeds even though one of the two servers cannot answer.
  EXPECT_EQ(dns.GetMXforName("fax.test", report_, &mx), 0) << "the IPv4 server answers; ::1 has no server";
  EXPECT_FALSE(dns.LoadServers(dir / "missing.conf"));
}

TEST(DnsBrokenAnswers, EachIsRefusedQuicklyAndNothingHangs) {
  struct Case {
    const char* mode;
    // result gives the return code the case expects.
    int result;  // 1: nothing found (1 or 3: the fall-back to the domain's address found nothing either)
    const char* why;
  } cases[] = {
      {"good", 0, "a sound answer is taken (the table's control)"},
      {"noadditional", 0, "no additional record: the exchanger's address is asked for"},
      {"loop", 1, "a pointer loop"},
      {"forward", 1, "a pointer forward"},
      {"truncated", 1, "an answer cut short"},
      {"tcbit", 1, "an answer marked truncated"},
      {"wrongid", 1, "another id"},
      {"wrongquestion", 1, "another question"},
      {"otheraddr", 1, "an answer from an address we did not ask"},
      {"longname", 1, "a name over 253 characters"},
      {"longlabel", 1, "a label of 64"},
      {"nxdomain", 2, "the name does not exist"},
      {"badthengood", 0, "broken datagrams first, then the answer: the client carries on"},
  };
  ScratchDir dir("dnsbroken");
  // Each case starts its own scripted server. The server writes the port it chose into port_file,
  // which the test waits for.
  for (const Case& c : cases) {
    mailtest::ChildProcess server;
    std::string port_file = dir / (std::string(c.mode) + ".port");
    ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(TARVIX_SOURCE_DIR) + "/tests/internet/dns_server.py",
                              "--port-file", port_file, "--mode", c.mode}));
    std::string port = mailtest::WaitForFile(port_file);
    ASSERT_FALSE(port.empty()) << c.why;
    DnsClient dns;
    dns.SetPort(static_cast<uint16_t>(std::stoi(port)));
    // Short waits keep every broken case well inside the 4-second limit checked below.
    dns.SetWait(2, 400);
    dns.SetServersFromText("127.0.0.1");
    MailReport report;
    std::vector<MxEntry> mx;
    auto t0 = std::chrono::steady_clock::now();
    int r = dns.GetMXforName("fax.test", report, &mx);
    if (c.result == 1) {
      EXPECT_TRUE(r == 1 || r == 3) << c.why << " gave " << r << "\n" << report.text();
      EXPECT_TRUE(mx.empty()) << c.why;
    } else {
      EXPECT_EQ(r, c.result) << c.why << "\n" << report.text();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4)) << c.why;
    // In the cases that succeed, the exchanger mx1.fax.test must resolve to 127.0.0.2.
    if (c.result == 0) {
      ASSERT_EQ(mx.size(), 1u) << c.why;
      EXPECT_EQ(mx[0].address, 0x7F000002u) << c.why;
      EXPECT_EQ(mx[0].name, "mx1.fax.test") << c.why;
    }
    // The ids of successive queries are not the same number every time.
    if (std::string(c.mode) == "wrongid") {
      std::istringstream log(ReadTextFile(port_file + ".log"));
      std::set<std::string> ids;
      std::string id, rest;
      while (log >> id && std::getline(log, rest)) ids.insert(id);
      EXPECT_GE(ids.size(), 2u) << "two tries, two random ids";
    }
  }
}

TEST(DnsParser, NamesArePointersBackwardsAndBounded) {
  // A hand-made answer: header, question fax.test MX, one MX record whose exchange is
  // "mx" + a pointer back to the question's name.
  std::vector<uint8_t> q;
  ASSERT_TRUE(BuildDnsQuery(0x1234, "fax.test", kDnsTypeMx, &q));
  // 12 header bytes, then fax.test encoded as 1+3+1+4+1 = 10 bytes, then 4 bytes of type and
  // class.
  EXPECT_EQ(q.size(), 12u + 10u + 4u);
  std::vector<uint8_t> a = q;
  // Flags 0x81 0x80 mark the message as a response with recursion desired and recursion available.
  // Byte 7 is the low byte of the answer count.
  a[2] = 0x81;
  a[3] = 0x80;
  a[7] = 1;  // one answer
  // The record's name is a pointer to offset 12, the question's name. It has type 15 (MX), class
  // 1, TTL 60 and data length 7. The data is preference 5 (2 bytes), the label "mx" (3 bytes) and
  // a pointer to offset 12 (2 bytes).
  const uint8_t rr[] = {0xC0, 0x0C, 0, 15, 0, 1, 0, 0, 0, 60, 0, 7, 0, 5, 2, 'm', 'x', 0xC0, 0x0C};
  a.insert(a.end(), rr, rr + sizeof rr);
  DnsAnswer out;
  // The asked name matches in any letter case: "FAX.test" fits the question fax.test.
  ASSERT_EQ(ParseDnsAnswer(a.data(), a.size(), 0x1234, "FAX.test", kDnsTypeMx, &out), DnsParse::Ok);
  ASSERT_EQ(out.mx.size(), 1u);
  EXPECT_EQ(out.mx[0].name, "mx.fax.test");
  EXPECT_EQ(out.mx[0].preference, 5);
  // A different id, and below it a different type, both mark the answer as belonging to another
  // query.
  EXPECT_EQ(ParseDnsAnswer(a.data(), a.size(), 0x1235, "fax.test", kDnsTypeMx, &out), DnsParse::NotOurs);
  EXPECT_EQ(ParseDnsAnswer(a.data(), a.size(), 0x1234, "fax.test", kDnsTypeA, &out), DnsParse::NotOurs);
  // Cutting the answer at any length before its end must never parse as a valid answer.
  for (size_t cut = 0; cut < a.size(); ++cut) {
    EXPECT_NE(ParseDnsAnswer(a.data(), cut, 0x1234, "fax.test", kDnsTypeMx, &out), DnsParse::Ok) << cut;
  }
  // 17 pointers in a row, each one back to the one before: one jump too many.
  std::vector<uint8_t> chain = {3, 'a', 'b', 'c', 0};
  // "abc" takes bytes 0-4. Each 2-byte pointer points back to the one before, and the first points
  // to 0. After 17 pointers, at is 5+16*2 = 37 and the chain is 39 bytes long.
  size_t at = 0;
  for (int i = 0; i < 17; ++i) {
    size_t here = chain.size();
    chain.push_back(0xC0);
    chain.push_back(static_cast<uint8_t>(at));
    at = here;
  }
  size_t off = at;
  std::string name;
  EXPECT_FALSE(DecodeDnsName(chain.data(), chain.size(), &off, &name));
  // Offset 35 is the 16th pointer, so 16 jumps lead to "abc", which is allowed.
  off = chain.size() - 4;  // 16 jumps
  EXPECT_TRUE(DecodeDnsName(chain.data(), chain.size(), &off, &name));
  EXPECT_EQ(name, "abc");
  // off moves only past the 2 bytes of the pointer it started on, 35+2 = 37, not past the data the
  // jumps reached.
  EXPECT_EQ(off, chain.size() - 2) << "the extent ends after the first pointer";
  // 63+1+63+1+63+1+61 = 253 characters.
  std::string long_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                          std::string(61, 'd');
  EXPECT_TRUE(BuildDnsQuery(1, long_name, kDnsTypeMx, &q)) << "253 characters";
  EXPECT_FALSE(BuildDnsQuery(1, long_name + "d", kDnsTypeMx, &q)) << "254 characters";
}

TEST_F(DnsmasqTest, SendThroughTheExchangersOurClientFound) {
  ScratchDir dir("mxsend");
  uint16_t port = FreeTcpPortOnBoth("127.0.0.2", "127.0.0.3");
  ASSERT_NE(port, 0);
  // mx2 (preference 10, 127.0.0.3) has no server: refused, so mx1 (127.0.0.2) takes it.
  mailtest::SmtpServer mx1;
  ASSERT_TRUE(mx1.Start(dir / "mx1", {"--host", "127.0.0.2", "--port", std::to_string(port)}));
  std::string fax = dir / "fax.tif";
  WriteAll(fax, std::vector<uint8_t>(5000, 0x5A));
  std::string msg = dir / "m.txt";
  WriteAll(msg, std::vector<uint8_t>{'H', 'i', '\n'});
  MailConfig c;
  // send_type 1 delivers straight to the exchangers. The lookup goes to dnsmasq through
  // dns_servers and dns_port.
  c.send_type = 1;
  c.mx_port = port;
  c.dns_servers = "127.0.0.1";
  c.dns_port = port_;
  c.dns_wait_ms = 2000;
  c.from_address = "sender@here.test";
  c.timeout_seconds = 20;
  c.message_file = msg;
  c.tmp_dir = dir / "";
  c.sessions_dir = dir / "";
  FaxEvent ev = mailtest::EmailEvent("someone@fax.test", "Direct");
  MailReport unused;
  // If the send fails, the message shows lastfee.txt, where the send writes its report.
  EXPECT_EQ(SendFaxAsEmail(0, &ev, fax, c, {}, nullptr), 0) << ReadTextFile(dir / "lastfee.txt");
  ASSERT_EQ(mx1.MessagePaths().size(), 1u);

  // Mode 2: both exchangers refuse, the user's own server takes the mail.
  mx1.Stop();
  mailtest::SmtpServer own;
  ASSERT_TRUE(own.Start(dir / "own", {}));
  // With no exchanger able to take the mail, send_type 2 delivers through email_server instead.
  c.send_type = 2;
  c.smtp_requirements = 0;
  c.email_server = "localhost:" + std::to_string(own.port());
  EXPECT_EQ(SendFaxAsEmail(0, &ev, fax, c, {}, nullptr), 0) << ReadTextFile(dir / "lastfee.txt");
  EXPECT_EQ(own.MessagePaths().size(), 1u);

  // Mode 1 and a domain that does not exist: MxLookup, nothing sent.
  FaxEvent nx = mailtest::EmailEvent("someone@nx.test", "Nowhere");
  c.send_type = 1;
  // For a domain that does not exist, the send fails and the report gives the lookup's code 2
  // along with an MxLookup error line.
  EXPECT_EQ(SendFaxAsEmail(0, &nx, fax, c, {}, nullptr), kSndFaxSendError);
  std::string fee = ReadTextFile(dir / "lastfee.txt");
  EXPECT_NE(fee.find("GetMXforName==2, DESTINATION_DOES_NOT_EXIST"), std::string::npos) << fee;
  EXPECT_NE(fee.find("| MxLookup error while sending to:"), std::string::npos) << fee;
}
