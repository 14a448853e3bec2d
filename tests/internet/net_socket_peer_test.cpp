// The socket layer against peers on loopback: the Winsock numbers of refused, timed-out,
// cancelled and reset operations, whole writes to a slow reader, and the error texts.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <thread>
#include <vector>

#include "internet/mail_connection.h"
#include "internet/net_socket.h"
#include "internet/winsock_errors.h"

using namespace tarvix;

using namespace internet;
using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1 with a port of the kernel's choice.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still zero from the value-initialised address, so the kernel picks a free
    // port; getsockname below reads the chosen one back into sin.
    bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    // With a backlog, the kernel completes a client's handshake before Accept is called, so the
    // tests can Connect first and accept afterwards.
    listen(fd, 4);
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    port = ntohs(sin.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // Blocks until a client has connected; the peer's address is not wanted, hence the two null
  // pointers.
  int Accept() { return accept(fd, nullptr, nullptr); }
};

}  // namespace

TEST(WinsockErrors, ErrnoAndResolverCodesMapToTheWinsockNumbers) {
  struct Case {
    int err;
    int code;
    const char* why;
  } cases[] = {
      {ECONNREFUSED, 10061, "refused connect: the exchanger list moves on"},
      {ETIMEDOUT, 10060, "timed out: the exchanger list moves on"},
      {ENETUNREACH, 10051, "network unreachable: the exchanger list moves on"},
      {EHOSTUNREACH, 10065, "no route: the exchanger list moves on"},
      {ECONNRESET, 10054, "reset by the peer"},
      {EPIPE, 10054, "writing to a closed peer reads as a reset"},
      {EINTR, 10004, "interrupted"},
      {EAGAIN, 10035, "would block"},
      {0, 0, "no error stays no error"},
  };
  // Streaming c.why names the failing row, since every row runs through the same assertion.
  for (const Case& c : cases) EXPECT_EQ(WinsockCodeFromErrno(c.err), c.code) << c.why;
  // Resolver failures are getaddrinfo EAI_ values, a separate numbering from errno, so they go
  // through their own mapping into the 11001 to 11003 range.
  EXPECT_EQ(WinsockCodeFromResolver(EAI_NONAME), 11001);
  EXPECT_EQ(WinsockCodeFromResolver(EAI_AGAIN), 11002);
  EXPECT_EQ(WinsockCodeFromResolver(EAI_FAIL), 11003);
}

TEST(WinsockErrors, TextsOfTheTellingRowsAndUnknownCodes) {
  EXPECT_EQ(WinsockErrorText(10060), "Connection Timed Out -- The remote host failed to respond within the timeout period.");
  EXPECT_EQ(WinsockErrorText(10061),
            "Connection Refused on this Port -- The target machine actively refused the attempt to connect to it on "
            "this port.");
  EXPECT_EQ(WinsockErrorText(10053), "Most likely a virus detector such as McAfee or Norton set up a block in your Registry.");
  EXPECT_EQ(WinsockErrorText(11001),
            "Host Not Found -- No network host matching the hostname or address was found. [or] Authoritative host "
            "not found. Be sure that you are connected to the Internet.");
  // A code without a row of its own falls back to a generic text that carries the number itself.
  EXPECT_EQ(WinsockErrorText(12345), "Unknown Error 12345.");
  // Every other row is its title, " -- " and an explanation.
  for (int code : {10004, 10013, 10022, 10035, 10054, 10065, 11002, 11003, 11004}) {
    std::string t = WinsockErrorText(code);
    EXPECT_NE(t.find(" -- "), std::string::npos) << code;
  }
  // rfind with position 0 can only match at the start, so comparing its result with 0 is a prefix
  // test.
  EXPECT_EQ(WinsockErrorText(10047).rfind("Address Family Not Supported by Protocol Family -- ", 0), 0u);
}

TEST(NetSocket, ConnectToAClosedPortIsRefused) {
  uint16_t port;
  {
    Listener l;
    port = l.port;
  }
  TcpSocket s;
  EXPECT_EQ(s.Connect(NetAddress::FromIPv4(0x7F000001, port), DeadlineIn(5000), nullptr), 10061);
}

// A mail dialogue waits for a reply after each short write (a command, the "." that ends
// the message): the connection never holds a write back for the peer's acknowledgement.
TEST(NetSocket, MailConnectionSendsEachWriteAtOnce) {
  Listener l;
  MailConnection conn;
  // Connect can succeed before Accept is called because the listener's backlog takes the
  // connection.
  ASSERT_EQ(conn.Connect(NetAddress::FromIPv4(0x7F000001, l.port), DeadlineIn(5000), nullptr), 0);
  int fd = l.Accept();
  int on = 0;
  socklen_t len = sizeof on;
  // The option is read from the connection's own descriptor, so the test sees what the kernel
  // actually has set, not a flag kept by MailConnection.
  ASSERT_EQ(getsockopt(conn.socket().fd(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
  ASSERT_EQ(conn.Send("QUIT\r\n", DeadlineIn(5000), nullptr), 0);
  char buf[16] = {};
  // A single read returning all 6 bytes shows the whole command was on the wire at once.
  EXPECT_EQ(read(fd, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "QUIT\r\n");
  close(fd);
}

TEST(NetSocket, ResolveLocalhostAndAnUnknownName) {
  NetAddressList addrs;
  std::string canonical;
  ASSERT_EQ(ResolveHost("localhost", 2525, &addrs, &canonical), 0);
  ASSERT_FALSE(addrs.empty());
  EXPECT_EQ(addrs[0].port(), 2525);
  EXPECT_EQ(addrs[0].family(), AF_INET) << "IPv4 addresses come first";
  // A name under .invalid never resolves; without a network the resolver may only say
  // "try again", which is a Winsock host error too.
  int err = ResolveHost("no-such-host.invalid", 25, &addrs, nullptr);
  EXPECT_TRUE(err == 11001 || err == 11002 || err == 11004) << err;
  EXPECT_TRUE(addrs.empty());
}

TEST(NetSocket, SendAllWritesEverythingToASlowReader) {
  Listener l;
  // 8 MiB is far more than the loopback socket buffers hold, so SendAll must go through many
  // partial writes and waits before everything is out.
  std::vector<uint8_t> data(8 << 20);
  // i >> 13 grows by one every 8192 bytes, so equal-looking blocks differ by their offset, and a
  // chunk sent twice or out of place fails the final comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
  std::vector<uint8_t> received;
  // The reader accepts inside the thread, so the Connect below completes through the backlog while
  // the thread is still waiting in accept.
  std::thread reader([&] {
    int fd = l.Accept();
    uint8_t buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      // Zero means the sender closed its end; a negative result ends the loop as well.
      if (n <= 0) break;
      received.insert(received.end(), buf, buf + n);
      // Sleeping 1 ms for each read of up to 4 KiB during the first MiB keeps the sender's buffers
      // full, forcing SendAll to wait for room.
      if (received.size() < (1u << 20)) std::this_thread::sleep_for(1ms);  // slow at first
    }
    close(fd);
  });
  TcpSocket s;
  ASSERT_EQ(s.Connect(NetAddress::FromIPv4(0x7F000001, l.port), DeadlineIn(5000), nullptr), 0);
  EXPECT_EQ(s.SendAll(data.data(), data.size(), DeadlineIn(60000), nullptr), 0);
  // Closing gives the reader end-of-file so its loop ends; the join must come before the
  // comparison because received is filled by the other thread.
  s.Close();
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(NetSocket, RecvEndsAtItsDeadlineAndOnCancel) {
  Listener l;
  TcpSocket s;
  ASSERT_EQ(s.Connect(NetAddress::FromIPv4(0x7F000001, l.port), DeadlineIn(5000), nullptr), 0);
  int peer = l.Accept();
  char buf[16];
  // Preset to a non-zero value so the check below proves Recv writes 0 on a timeout.
  size_t got = 99;
  auto t0 = std::chrono::steady_clock::now();
  // The peer never writes, so only the 200 ms deadline can end this call.
  EXPECT_EQ(s.Recv(buf, sizeof buf, DeadlineIn(200), nullptr, &got), 10060);
  EXPECT_EQ(got, 0u);
  // The elapsed time shows the call waited out its deadline rather than returning early.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);

  CancelToken cancel;
  // The flag is raised after 100 ms, while Recv is still blocked with a 60 s deadline.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Cancel();
  });
  EXPECT_EQ(s.Recv(buf, sizeof buf, DeadlineIn(60000), &cancel, &got), 10004) << "cancelled long before the deadline";
  canceller.join();
  // Returning on cancellation does not clear the token; only Reset does, so this second call fails
  // at once.
  EXPECT_EQ(s.Recv(buf, sizeof buf, DeadlineIn(60000), &cancel, &got), 10004) << "the flag stays raised";
  cancel.Reset();
  ASSERT_EQ(write(peer, "220 hi\r\n", 8), 8);
  EXPECT_EQ(s.Recv(buf, sizeof buf, DeadlineIn(5000), &cancel, &got), 0);
  EXPECT_EQ(std::string(buf, got), "220 hi\r\n");
  close(peer);
  // After the peer closes, Recv reports end of stream as success with zero bytes, not as an error.
  EXPECT_EQ(s.Recv(buf, sizeof buf, DeadlineIn(5000), &cancel, &got), 0);
  EXPECT_EQ(got, 0u) << "the peer closed";
}

TEST(NetSocket, WritingToAPeerThatHasGoneIsAResetNotASignal) {
  Listener l;
  TcpSocket s;
  ASSERT_EQ(s.Connect(NetAddress::FromIPv4(0x7F000001, l.port), DeadlineIn(5000), nullptr), 0);
  int peer = l.Accept();
  // Linger enabled with a zero timeout makes close abort the connection with an RST instead of a
  // FIN.
  linger lg{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(peer);  // an RST
  std::vector<char> block(1 << 16, 'x');
  int err = 0;
  // The first blocks may still fit into the send buffer before the RST is seen, so up to 50 blocks
  // of 64 KiB are tried until an error comes back. SIGPIPE's default action ends the process, so
  // reaching the check at all shows no signal was raised.
  for (int i = 0; i < 50 && err == 0; ++i) err = s.SendAll(block.data(), block.size(), DeadlineIn(5000), nullptr);
  EXPECT_EQ(err, 10054);
}

TEST(NetSocket, DatagramFromWhereItCame) {
  UdpSocket a, b;
  ASSERT_EQ(a.Open(AF_INET), 0);
  // A second socket bound to loopback to learn its port.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  socklen_t len = sizeof sin;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
  NetAddress to = NetAddress::FromIPv4(0x7F000001, ntohs(sin.sin_port));
  ASSERT_EQ(a.SendTo("ping", 4, to), 0);
  char buf[16];
  sockaddr_in src{};
  socklen_t slen = sizeof src;
  // recvfrom records the sending socket's address in src, which the reply then goes back to.
  ASSERT_EQ(recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &slen), 4);
  ASSERT_EQ(sendto(fd, "pong", 4, 0, reinterpret_cast<sockaddr*>(&src), slen), 4);
  size_t got = 0;
  NetAddress from;
  ASSERT_EQ(a.RecvFrom(buf, sizeof buf, DeadlineIn(5000), nullptr, &got, &from), 0);
  EXPECT_EQ(std::string(buf, got), "pong");
  // The reported source must match both the host and the port the datagram was sent to.
  EXPECT_TRUE(from.SameHost(to));
  EXPECT_EQ(from.port(), to.port());
  // Nothing more is queued, so a second RecvFrom can only end at its 100 ms deadline.
  EXPECT_EQ(a.RecvFrom(buf, sizeof buf, DeadlineIn(100), nullptr, &got, &from), 10060);
  close(fd);
}
