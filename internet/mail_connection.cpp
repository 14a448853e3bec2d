/*
 * Carries one mail-server conversation over a plain socket, a TLS session on that socket, or a
 * thread-local ScriptedPeer held in memory. Connect picks the transport, and Send and RecvSome
 * route each call to the peer, to OpenSSL or to the socket, in that order. ReadReply and ReadLine
 * collect bytes in pending_ through Fill and cut them at line ends, leaving any later bytes for
 * the next read. StartTls must follow a successful Connect. It drops pending_, and if it fails it
 * sets broken_, which stops Send and RecvSome until Close or a new Connect clears it.
 */
#include "internet/mail_connection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "internet/winsock_errors.h"

namespace tarvix::internet {

namespace {

// Per thread, so a test that installs a peer affects only the connections this thread connects;
// Connect copies it into peer_, so a later change does not move a connection that is already open.
thread_local ScriptedPeer* t_scripted_peer = nullptr;

}  // namespace

void SetScriptedPeer(ScriptedPeer* peer) {
  t_scripted_peer = peer;
}

bool ScriptedPeerActive() {
  return t_scripted_peer != nullptr;
}

// The per-connection state is reset first, so a reused object carries no buffered bytes or broken
// flag from an earlier session; with a scripted peer installed no socket is opened and the connect
// always succeeds.
int MailConnection::Connect(const NetAddress& to, Deadline deadline, const CancelToken* cancel) {
  pending_.clear();
  broken_ = false;
  peer_ = t_scripted_peer;
  if (peer_ != nullptr) return 0;
  const int err = socket_.Connect(to, deadline, cancel);
  if (err == 0) socket_.SetNoDelay();
  return err;
}

// Turns an OpenSSL result into a wait for the socket direction OpenSSL asked for (0 when ready, so
// the caller retries) or into a Winsock-style error: a clean TLS close, and a system error with
// errno 0, both read as a reset; any other failure reads as an abort.
int MailConnection::WaitTls(int ssl_result, Deadline deadline, const CancelToken* cancel) {
  int e = SSL_get_error(ssl_, ssl_result);
  if (e == SSL_ERROR_WANT_READ) return socket_.WaitFor(false, deadline, cancel);
  if (e == SSL_ERROR_WANT_WRITE) return socket_.WaitFor(true, deadline, cancel);
  if (e == SSL_ERROR_ZERO_RETURN) return kWsaConnReset;
  if (e == SSL_ERROR_SYSCALL) return errno ? WinsockCodeFromErrno(errno) : kWsaConnReset;
  return kWsaConnAborted;
}

int MailConnection::Send(std::string_view data, Deadline deadline, const CancelToken* cancel) {
  if (broken_) return kWsaNotConnected;
  if (peer_ != nullptr) {
    peer_->sent.append(data);
    return 0;
  }
  // Without TLS the socket's SendAll does the whole write; with a scripted peer the bytes were
  // only recorded above.
  if (!ssl_) return socket_.SendAll(data.data(), data.size(), deadline, cancel);
  while (!data.empty()) {
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    // SSL_write takes an int length, so data goes in slices of at most 1 MiB; e.g. 3 MiB takes at
    // least three writes, and a partial write just shortens data before the loop goes round again.
    int chunk = data.size() > (1u << 20) ? (1 << 20) : static_cast<int>(data.size());
    // The thread's OpenSSL error queue is emptied before each call, so SSL_get_error in WaitTls
    // sees only this call's failure.
    ERR_clear_error();
    int n = SSL_write(ssl_, data.data(), chunk);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    int err = WaitTls(n, deadline, cancel);
    if (err) return err;
  }
  return 0;
}

int MailConnection::RecvSome(char* buffer, size_t size, Deadline deadline, const CancelToken* cancel, size_t* got) {
  *got = 0;
  if (broken_) return kWsaNotConnected;
  // Bytes buffered by ReadUntil are handed out before any new read, so mixing ReadReply with
  // RecvSome loses nothing.
  if (!pending_.empty()) {
    size_t n = std::min(size, pending_.size());
    pending_.copy(buffer, n);
    pending_.erase(0, n);
    *got = n;
    return 0;
  }
  if (peer_ != nullptr) {
    // Once the script is used up, n is 0 and so is *got, which callers read as the peer having
    // closed.
    const size_t n = std::min(size, peer_->script.size() - peer_->read_at);
    peer_->script.copy(buffer, n, peer_->read_at);
    peer_->read_at += n;
    *got = n;
    return 0;
  }
  if (!ssl_) return socket_.Recv(buffer, size, deadline, cancel, got);
  for (;;) {
    if (cancel && cancel->Cancelled()) return kWsaInterrupted;
    ERR_clear_error();
    int n = SSL_read(ssl_, buffer, size > (1u << 20) ? (1 << 20) : static_cast<int>(size));
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    // A TLS close returns success with *got still 0, the same signal a closed plain socket gives.
    if (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) return 0;  // closed cleanly
    int err = WaitTls(n, deadline, cancel);
    if (err) return err;
  }
}

int MailConnection::Fill(Deadline deadline, const CancelToken* cancel) {
  char buf[4096];
  size_t got = 0;
  int err;
  if (peer_ != nullptr) {
    got = std::min(sizeof buf, peer_->script.size() - peer_->read_at);
    peer_->script.copy(buf, got, peer_->read_at);
    peer_->read_at += got;
    err = 0;
  } else if (!ssl_) {
    err = socket_.Recv(buf, sizeof buf, deadline, cancel, &got);
  } else {
    // pending_ is moved aside so that RecvSome cannot answer from the buffer itself and really
    // reads from TLS; it is swapped back before the new bytes are appended.
    std::string keep;
    keep.swap(pending_);
    err = RecvSome(buf, sizeof buf, deadline, cancel, &got);
    pending_.swap(keep);
  }
  if (err) return err;
  // Fill is called only when more data is needed, so a close with nothing read is reported as a
  // reset, not as an empty success.
  if (got == 0) return kWsaConnReset;
  pending_.append(buf, got);
  return 0;
}

namespace {

// True when the line (CR LF excluded) continues a multi-line reply: "NNN-".
bool IsContinuation(std::string_view line) {
  return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
         line[3] == '-';
}

}  // namespace

// scan keeps where the search stopped, so lines already checked are not checked again after Fill
// appends; e.g. with pending_ "250-a\r\n250 b\r\n" the first line continues (scan becomes 7) and
// the second ends the reply, so both are returned together.
int MailConnection::ReadUntil(std::string* out, Deadline deadline, const CancelToken* cancel, size_t limit,
                              bool whole_reply) {
  out->clear();
  size_t scan = 0;
  for (;;) {
    size_t nl;
    while ((nl = pending_.find('\n', scan)) != std::string::npos) {
      std::string_view line(pending_.data() + scan, nl - scan);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!whole_reply || !IsContinuation(line)) {
        *out = pending_.substr(0, nl + 1);
        pending_.erase(0, nl + 1);
        return 0;
      }
      scan = nl + 1;
    }
    // The limit is checked only when no reply end was found in the buffer, giving 10040; on that
    // or a read error the partial bytes go to *out and the buffer is emptied.
    int err = pending_.size() > limit ? kWsaMessageTooLong : Fill(deadline, cancel);
    if (err) {
      *out = pending_;
      pending_.clear();
      return err;
    }
  }
}

int MailConnection::ReadReply(std::string* reply, Deadline deadline, const CancelToken* cancel, size_t limit) {
  return ReadUntil(reply, deadline, cancel, limit, true);
}

int MailConnection::ReadLine(std::string* line, Deadline deadline, const CancelToken* cancel, size_t limit) {
  return ReadUntil(line, deadline, cancel, limit, false);
}

int MailConnection::StartTls(const std::string& host, const TlsOptions& options, Deadline deadline,
                             const CancelToken* cancel, std::string* why) {
  // Every failure path ends here: it adds OpenSSL's last queued error and, when a session exists,
  // the certificate verify result, frees the session and the context, and marks the connection
  // broken so nothing more is sent in clear text.
  auto fail = [&](const std::string& text) {
    unsigned long e = ERR_peek_last_error();
    *why = text;
    if (e) {
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      *why += std::string(" (") + buf + ")";
    }
    if (ssl_) {
      long verify = SSL_get_verify_result(ssl_);
      if (verify != X509_V_OK) *why += std::string(" Certificate: ") + X509_verify_cert_error_string(verify) + ".";
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    broken_ = true;
    return -1;
  };
  pending_.clear();  // nothing read in clear text is kept past the handshake
  if (peer_ != nullptr) {
    // A scripted peer cannot make a handshake, so the connection is left broken, as a failed real
    // handshake would leave it.
    broken_ = true;
    *why = "Error, My_StartTLS, no TLS handshake with a scripted peer";
    return -1;
  }
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return fail("Error, My_StartTLS, SSL_CTX_new()==NULL");
  // The handshake refuses any protocol older than TLS 1.2.
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  if (options.verify) {
    int loaded = options.ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                         : SSL_CTX_load_verify_locations(ctx_, options.ca_file.c_str(), nullptr);
    if (loaded != 1) return fail("Error, My_StartTLS, the trusted certificates could not be loaded");
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
  }
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return fail("Error, My_StartTLS, SSL_new()==NULL");
  unsigned char ip[16];
  // IP literals must not be sent as SNI and must be checked against the certificate's IP entries,
  // not its DNS names, so the host is first parsed as IPv4 or IPv6 text.
  bool numeric = inet_pton(AF_INET, host.c_str(), ip) == 1 || inet_pton(AF_INET6, host.c_str(), ip) == 1;
  if (!numeric) SSL_set_tlsext_host_name(ssl_, host.c_str());
  if (options.verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    // A wildcard is accepted only as a whole leftmost label, e.g. *.example.test, never as part of
    // one.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = numeric ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                     : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    if (ok != 1) return fail("Error, My_StartTLS, the host name could not be set");
  }
  // OpenSSL works straight on the socket's descriptor, which is why the socket's WaitFor serves
  // each time OpenSSL needs more I/O.
  if (SSL_set_fd(ssl_, socket_.fd()) != 1) return fail("Error, My_StartTLS, SSL_set_fd()==FALSE");
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(ssl_);
    if (rc == 1) return 0;
    int e = SSL_get_error(ssl_, rc);
    // Each want-read or want-write waits for that direction until the deadline or a cancel; a
    // failed wait adds the socket error's text to the message.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      int err = socket_.WaitFor(e == SSL_ERROR_WANT_WRITE, deadline, cancel);
      if (err == 0) continue;
      char buf[160];
      std::snprintf(buf, sizeof buf, "Error, My_StartTLS, SSL_connect()==[%i] %s", rc, WinsockErrorText(err).c_str());
      return fail(buf);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Error, My_StartTLS, SSL_connect()==[%i]", rc);
    return fail(buf);
  }
}

// Leaves the object as it was new: TLS state freed, buffer and broken flag cleared and the
// scripted peer dropped, so Connect may be called again; the destructor relies on this too.
int MailConnection::Close() {
  if (ssl_) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  pending_.clear();
  broken_ = false;
  peer_ = nullptr;
  return socket_.Close();
}

bool MailConnection::PeerIsLoopback() const {
  // A scripted peer answers with its own loopback flag, so a test chooses whether credentials may
  // go out without TLS.
  if (peer_ != nullptr) return peer_->loopback;
  if (!socket_.IsOpen()) return false;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(socket_.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  if (peer.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    // In ::ffff:a.b.c.d the IPv4 address sits in bytes 12 to 15, so byte 12 is its first octet.
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace tarvix::internet
