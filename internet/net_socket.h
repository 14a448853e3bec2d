// Stream and datagram sockets for the mail engine and the DNS client.
//
// Every call is bounded by a deadline on the monotonic clock and can be cancelled from
// another thread through a CancelToken (the channel time-out and the abort request end
// a blocked send or receive at once). Errors come back as Winsock numbers
// (winsock_errors.h): 10060 past the deadline, 10004 when cancelled.
//
//   internet::CancelToken cancel;                       // cancel.Cancel() from any thread
//   internet::NetAddressList addrs;
//   std::string canonical;
//   int err = internet::ResolveHost("mail.test", 25, &addrs, &canonical);
//   internet::TcpSocket sock;
//   err = sock.Connect(addrs[0], internet::DeadlineIn(30000), &cancel);
//   err = sock.SendAll(data, len, deadline, &cancel);      // loops until all is written
//   size_t got = 0;
//   err = sock.Recv(buf, sizeof buf, deadline, &cancel, &got);   // got 0: the peer closed
//
// Sockets are non-blocking and waited with poll; SIGPIPE is ignored for the process and
// every send passes MSG_NOSIGNAL.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_cancel.h"
#include "platform/owned_fd.h"

namespace tarvix::internet {

using NetClock = std::chrono::steady_clock;
using Deadline = NetClock::time_point;

inline Deadline DeadlineIn(int64_t ms) { return NetClock::now() + std::chrono::milliseconds(ms); }
// Milliseconds left before the deadline, 0 when it has passed (rounded up).
int64_t MsLeft(Deadline deadline);

// The socket calls end early when their cancel switch (platform/io_cancel.h) is on: the
// switch's eventfd is polled beside the socket.
using CancelToken = IoCancel;

struct NetAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  uint16_t port() const;
  // The numeric address text ("127.0.0.1", "::1").
  std::string ToString() const;
  // An IPv4 address (host order) and port.
  static NetAddress FromIPv4(uint32_t address_host_order, uint16_t port);
  // A numeric IPv4 or IPv6 text; false when it is neither.
  static bool FromText(const std::string& text, uint16_t port, NetAddress* out);
  // The IPv4 address in host order, 0 for another family.
  uint32_t IPv4HostOrder() const;
  bool SameHost(const NetAddress& other) const;
};
using NetAddressList = std::vector<NetAddress>;

// Ignores SIGPIPE for the whole process (idempotent).
void IgnoreSigPipe();

// Looks a host name up for a stream connection: every address, IPv4 first. canonical
// gets the name the resolver calls canonical (may be empty). 0 or a Winsock number
// (11001 for an unknown host).
int ResolveHost(const std::string& host, uint16_t port, NetAddressList* out, std::string* canonical);
// The name of an address by reverse look-up; 0 or a Winsock number.
int ReverseLookup(const NetAddress& address, std::string* name);

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket() = default;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Opens the socket for a family (AF_INET or AF_INET6); 0 or a Winsock number.
  int Open(int family);
  // Opens (when needed) and connects; 0 or a Winsock number.
  int Connect(const NetAddress& to, Deadline deadline, const CancelToken* cancel);
  // Writes all bytes; 0 or a Winsock number (10054 when the peer has gone).
  int SendAll(const void* data, size_t length, Deadline deadline, const CancelToken* cancel);
  // Reads what is there (at least 1 byte); *got = 0 when the peer closed. 0 or a number.
  int Recv(void* buffer, size_t size, Deadline deadline, const CancelToken* cancel, size_t* got);
  // Waits until the socket is readable (or writable); 0 or a Winsock number.
  int WaitFor(bool for_write, Deadline deadline, const CancelToken* cancel);
  // Sets a buffer size (SO_RCVBUF / SO_SNDBUF) and returns the size in effect.
  int SetBufferSize(int option, int wanted);
  // Each write goes out as it is made, never held back for the acknowledgement of the
  // last (Nagle): a dialogue that waits for its reply after a short write would
  // otherwise wait out the peer's delayed acknowledgement.
  void SetNoDelay();
  // 0, or the Winsock number of a failing close.
  int Close();
  bool IsOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

 private:
  OwnedFd fd_;
};

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens and binds to any local address and port of the family; 0 or a Winsock number.
  int Open(int family);
  int SendTo(const void* data, size_t length, const NetAddress& to);
  // Waits for one datagram; *got its size, *from its source. 0 or a Winsock number.
  int RecvFrom(void* buffer, size_t size, Deadline deadline, const CancelToken* cancel, size_t* got,
               NetAddress* from);
  void Close();
  bool IsOpen() const { return fd_.valid(); }

 private:
  OwnedFd fd_;
};

}  // namespace tarvix::internet
