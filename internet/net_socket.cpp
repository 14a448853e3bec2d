/*
 * Implements the socket layer on non-blocking POSIX sockets, with addresses kept as a
 * sockaddr_storage plus its length. Every blocking step goes through PollFd, which waits on the
 * socket beside the cancel token's descriptor and turns deadlines, cancellation and errno values
 * into Winsock numbers. Each TcpSocket and UdpSocket call tries the system call first and polls
 * only on EAGAIN or EINPROGRESS, then tries again. ResolveHost returns IPv4 addresses before IPv6
 * ones, and Connect opens the socket on demand for the target's family.
 */
#include "internet/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "internet/winsock_errors.h"

namespace tarvix::internet {

// Rounds up, so a deadline 0.3 ms away gives 1 and PollFd still waits 1 ms instead of reporting a
// time-out early.
int64_t MsLeft(Deadline deadline) {
  auto left = deadline - NetClock::now();
  if (left <= NetClock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms;
}

uint16_t NetAddress::port() const {
  // The port is stored in network order in both families; any other family gives 0.
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

std::string NetAddress::ToString() const {
  // Zero-filled so that an address of another family comes back as an empty string.
  char buf[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, buf, sizeof buf);
  } else if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

NetAddress NetAddress::FromIPv4(uint32_t address_host_order, uint16_t port) {
  NetAddress a;
  auto* sin = reinterpret_cast<sockaddr_in*>(&a.storage);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(port);
  sin->sin_addr.s_addr = htonl(address_host_order);
  a.length = sizeof(sockaddr_in);
  return a;
}

// IPv4 is tried before IPv6. out is written only on success, so it keeps its old value when false
// is returned.
bool NetAddress::FromText(const std::string& text, uint16_t port, NetAddress* out) {
  NetAddress a;
  auto* sin = reinterpret_cast<sockaddr_in*>(&a.storage);
  if (inet_pton(AF_INET, text.c_str(), &sin->sin_addr) == 1) {
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    a.length = sizeof(sockaddr_in);
    *out = a;
    return true;
  }
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (inet_pton(AF_INET6, text.c_str(), &sin6->sin6_addr) == 1) {
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    a.length = sizeof(sockaddr_in6);
    *out = a;
    return true;
  }
  return false;
}

uint32_t NetAddress::IPv4HostOrder() const {
  if (family() != AF_INET) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr);
}

// Only the address bytes are compared, never the ports. Different families never match, so an IPv4
// address and its IPv4-mapped IPv6 form count as different hosts.
bool NetAddress::SameHost(const NetAddress& other) const {
  if (family() != other.family()) return false;
  if (family() == AF_INET) return IPv4HostOrder() == other.IPv4HostOrder();
  if (family() == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&other.storage)->sin6_addr, 16) == 0;
  }
  return false;
}

void IgnoreSigPipe() {
  static std::once_flag once;
  // call_once makes repeated calls from any thread install the handler only once.
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

int ResolveHost(const std::string& host, uint16_t port, NetAddressList* out, std::string* canonical) {
  // Both outputs are cleared first, so every failure leaves them empty.
  out->clear();
  if (canonical) canonical->clear();
  // An empty host gives 11001 without asking the resolver.
  if (host.empty()) return kWsaHostNotFound;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME | AI_ADDRCONFIG;
  addrinfo* res = nullptr;
  // No service is passed, so the port is written into each address by hand below.
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) {
    // Loopback-only machines have no configured address: ask again without that filter.
    hints.ai_flags = AI_CANONNAME;
    rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  }
  if (rc != 0) return WinsockCodeFromResolver(rc);
  // IPv6 addresses are held back and appended after the loop. A resolver answer of v6 A, v4 B, v6
  // C becomes B, A, C.
  NetAddressList v6;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    // The first entry that carries a canonical name sets it.
    if (canonical && canonical->empty() && ai->ai_canonname) *canonical = ai->ai_canonname;
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    NetAddress a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.length = static_cast<socklen_t>(ai->ai_addrlen);
    if (a.family() == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port = htons(port);
      out->push_back(a);
    } else {
      reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port = htons(port);
      v6.push_back(a);
    }
  }
  freeaddrinfo(res);
  out->insert(out->end(), v6.begin(), v6.end());
  // kWsaNoData when the resolver answered with no IPv4 or IPv6 address.
  return out->empty() ? kWsaNoData : 0;
}

int ReverseLookup(const NetAddress& address, std::string* name) {
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name an error instead of numeric text.
  int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host, sizeof host,
                       nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return WinsockCodeFromResolver(rc);
  *name = host;
  return 0;
}

namespace {

// Waits for events on fd (and the cancel token); 0 ready, else a Winsock number.
int PollFd(int fd, short events, Deadline deadline, const CancelToken* cancel) {
  for (;;) {
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    // A token without a descriptor polls only the socket; cancellation is then seen only at the
    // loop head.
    pollfd fds[2] = {{fd, events, 0}, {cancel ? cancel->Fd() : -1, POLLIN, 0}};
    int64_t left = MsLeft(deadline);
    if (left <= 0) return kWsaTimedOut;
    // The wait is capped to fit poll's int. A deadline 30 minutes away (1,800,000 ms) waits
    // 1,000,000 ms, then loops and waits the rest.
    int wait = left > 1000000 ? 1000000 : static_cast<int>(left);
    int n = poll(fds, cancel && cancel->Fd() >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WinsockCodeFromErrno(errno);
    }
    if (n == 0) continue;  // the loop head checks the deadline
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    // Any revents counts, including POLLERR and POLLHUP, so the caller's next system call is what
    // reports the error.
    if (fds[0].revents) return 0;
  }
}

}  // namespace

int TcpSocket::Open(int family) {
  IgnoreSigPipe();
  // Any socket already held is closed, so reopening replaces it.
  Close();
  fd_.reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_) return WinsockCodeFromErrno(errno);
  return 0;
}

int TcpSocket::Connect(const NetAddress& to, Deadline deadline, const CancelToken* cancel) {
  // An already open socket is reused, so it must be of the target's family.
  if (!fd_) {
    int err = Open(to.family());
    if (err) return err;
  }
  if (cancel && cancel->Cancelled()) return kWsaInterrupted;
  if (connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to.storage), to.length) == 0) return 0;
  // EINPROGRESS and EINTR both mean the connection goes on in the background.
  if (errno != EINPROGRESS && errno != EINTR) return WinsockCodeFromErrno(errno);
  int err = PollFd(fd_.get(), POLLOUT, deadline, cancel);
  if (err) return err;
  int so_error = 0;
  socklen_t len = sizeof so_error;
  // Writability alone doesn't mean the connection worked; its outcome is read from SO_ERROR.
  if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) < 0) return WinsockCodeFromErrno(errno);
  return WinsockCodeFromErrno(so_error);
}

int TcpSocket::SendAll(const void* data, size_t length, Deadline deadline, const CancelToken* cancel) {
  if (!fd_) return kWsaNotConnected;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    ssize_t n = send(fd_.get(), p, length, MSG_NOSIGNAL);
    // Partial writes advance the pointer, and the loop goes on until every byte is out.
    if (n > 0) {
      p += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int err = PollFd(fd_.get(), POLLOUT, deadline, cancel);
      if (err) return err;
      continue;
    }
    // send returning 0 with bytes still to write is reported as the peer having gone (10054).
    return n < 0 ? WinsockCodeFromErrno(errno) : kWsaConnReset;
  }
  return 0;
}

int TcpSocket::Recv(void* buffer, size_t size, Deadline deadline, const CancelToken* cancel, size_t* got) {
  *got = 0;
  if (!fd_) return kWsaNotConnected;
  for (;;) {
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    // Returns after the first recv that yields anything. n == 0 is the peer's orderly close,
    // reported as success with *got 0.
    ssize_t n = recv(fd_.get(), buffer, size, 0);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return WinsockCodeFromErrno(errno);
    int err = PollFd(fd_.get(), POLLIN, deadline, cancel);
    if (err) return err;
  }
}

int TcpSocket::WaitFor(bool for_write, Deadline deadline, const CancelToken* cancel) {
  if (!fd_) return kWsaNotConnected;
  return PollFd(fd_.get(), for_write ? POLLOUT : POLLIN, deadline, cancel);
}

// Returns 0 without a socket. The kernel may adjust the size it stores (Linux doubles it, so a
// request for 65536 reads back 131072), so the value is read back. Failures of setsockopt are
// ignored and the earlier size is returned.
int TcpSocket::SetBufferSize(int option, int wanted) {
  if (!fd_) return 0;
  int size = 0;
  socklen_t len = sizeof size;
  getsockopt(fd_.get(), SOL_SOCKET, option, &size, &len);
  if (size != wanted) {
    setsockopt(fd_.get(), SOL_SOCKET, option, &wanted, sizeof wanted);
    len = sizeof size;
    getsockopt(fd_.get(), SOL_SOCKET, option, &size, &len);
  }
  return size;
}

void TcpSocket::SetNoDelay() {
  if (!fd_) return;
  const int on = 1;
  setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int TcpSocket::Close() {
  if (!fd_) return 0;
  // Closing when nothing is open returns 0.
  return WinsockCodeFromErrno(fd_.Close());
}

int UdpSocket::Open(int family) {
  Close();
  fd_.reset(socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_) return WinsockCodeFromErrno(errno);
  // Binding to port 0 of the wildcard address lets the kernel choose a local port. Any family
  // other than AF_INET is bound as IPv6.
  sockaddr_storage any{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&any);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(INADDR_ANY);
    len = sizeof(sockaddr_in);
  } else {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&any);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_addr = in6addr_any;
    len = sizeof(sockaddr_in6);
  }
  if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&any), len) < 0) {
    int err = WinsockCodeFromErrno(errno);
    // A failed bind closes the socket, so IsOpen is false afterwards.
    Close();
    return err;
  }
  return 0;
}

int UdpSocket::SendTo(const void* data, size_t length, const NetAddress& to) {
  if (!fd_) return kWsaNotConnected;
  for (;;) {
    ssize_t n = sendto(fd_.get(), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to.storage), to.length);
    // A datagram goes whole or not at all; a short count is reported as message too long.
    if (n >= 0) return static_cast<size_t>(n) == length ? 0 : kWsaMessageTooLong;
    if (errno == EINTR) continue;
    return WinsockCodeFromErrno(errno);
  }
}

int UdpSocket::RecvFrom(void* buffer, size_t size, Deadline deadline, const CancelToken* cancel, size_t* got,
                        NetAddress* from) {
  *got = 0;
  if (!fd_) return kWsaNotConnected;
  for (;;) {
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    NetAddress src;
    // The address length is reset on every try because recvfrom overwrites it.
    src.length = sizeof src.storage;
    // MSG_TRUNC makes recvfrom return the datagram's full length. A datagram larger than the
    // buffer is therefore reported as too long instead of cut silently, and it has already been
    // consumed.
    ssize_t n = recvfrom(fd_.get(), buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&src.storage), &src.length);
    if (n >= 0) {
      if (static_cast<size_t>(n) > size) return kWsaMessageTooLong;
      *got = static_cast<size_t>(n);
      if (from) *from = src;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return WinsockCodeFromErrno(errno);
    int err = PollFd(fd_.get(), POLLIN, deadline, cancel);
    if (err) return err;
  }
}

void UdpSocket::Close() { fd_.reset(); }

}  // namespace tarvix::internet
