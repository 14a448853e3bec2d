// One connection of the mail engine to a mail server: a stream socket, upgraded to TLS
// by STARTTLS when asked, with whole replies read across as many receives as they take.
//
//   internet::MailConnection conn;
//   conn.Connect(address, deadline, &cancel);
//   conn.Send("EHLO host\r\n", deadline, &cancel);
//   std::string reply;
//   conn.ReadReply(&reply, deadline, &cancel);        // "250-a\r\n250 b\r\n", whole
//   conn.StartTls("smtp.test", tls_options, deadline, &cancel, &why);
//
// TLS: TLS 1.2 at least, SNI, the system's trusted certificates (or a CA file), the
// host name checked; verify false turns the certificate checks off. A failed handshake
// leaves the connection unusable: nothing is ever sent in clear text after it.
#pragma once

#include <string>
#include <string_view>

#include "internet/net_socket.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tarvix::internet {

struct TlsOptions {
  bool verify = true;
  std::string ca_file;  // empty: the system's trusted certificates
};

// A mail server in memory, for tests and fuzzing: while one is installed on a thread, every
// MailConnection that this thread connects talks to it instead of a socket. The connection
// succeeds, what is sent is appended to sent, what is read comes from script until it is
// used up (then the peer has closed), and STARTTLS fails (no handshake is made in memory).
struct ScriptedPeer {
  std::string script;
  std::string sent;
  size_t read_at = 0;
  bool loopback = true;  // whether the peer counts as a server on this machine
};
// nullptr puts this thread back onto sockets.
void SetScriptedPeer(ScriptedPeer* peer);
// True while a scripted peer is installed on this thread: the dialogue's pauses, which
// give a real server time to answer, are not waited.
bool ScriptedPeerActive();

class MailConnection {
 public:
  MailConnection() = default;
  ~MailConnection() { Close(); }
  MailConnection(const MailConnection&) = delete;
  MailConnection& operator=(const MailConnection&) = delete;

  TcpSocket& socket() { return socket_; }
  int Connect(const NetAddress& to, Deadline deadline, const CancelToken* cancel);
  // Writes everything (through TLS when on); 0 or a Winsock number.
  int Send(std::string_view data, Deadline deadline, const CancelToken* cancel);
  // Reads what is there: *got 0 when the peer closed; 0 or a Winsock number.
  int RecvSome(char* buffer, size_t size, Deadline deadline, const CancelToken* cancel, size_t* got);
  // Reads one whole reply: lines "NNN-..." continue it, the first line that is not a
  // continuation ends it. Bytes after it stay for the next reply. A reply longer than
  // limit, or a peer that closes first, gives an error (10040, 10054).
  int ReadReply(std::string* reply, Deadline deadline, const CancelToken* cancel, size_t limit = 65536);
  // Reads one line (a POP3 reply), CR LF included.
  int ReadLine(std::string* line, Deadline deadline, const CancelToken* cancel, size_t limit = 65536);
  // The TLS handshake over the connected socket. 0, or -1 with *why telling the step
  // (an "Error, My_StartTLS, ..." text and OpenSSL's reason).
  int StartTls(const std::string& host, const TlsOptions& options, Deadline deadline, const CancelToken* cancel,
               std::string* why);
  bool UnderTls() const { return ssl_ != nullptr; }
  // The connected peer is this machine's loopback (127.0.0.0/8, ::1, or an IPv4
  // loopback address mapped into IPv6): the one place credentials may go without TLS.
  bool PeerIsLoopback() const;
  // Shuts TLS down and closes the socket; 0 or the Winsock number of a failing close.
  int Close();

 private:
  int Fill(Deadline deadline, const CancelToken* cancel);
  // Reads up to a line end: with whole_reply, up to the line that ends a reply.
  int ReadUntil(std::string* out, Deadline deadline, const CancelToken* cancel, size_t limit, bool whole_reply);
  int WaitTls(int ssl_result, Deadline deadline, const CancelToken* cancel);

  TcpSocket socket_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool broken_ = false;  // a failed handshake: nothing more goes over this connection
  std::string pending_;
  ScriptedPeer* peer_ = nullptr;
};

}  // namespace tarvix::internet
