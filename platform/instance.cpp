#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tarvix {

namespace {

constexpr int kReplyWaitMs = 5000;
constexpr std::size_t kMaxLine = 64;

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string TrimFolder(const std::string& folder) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

// Fills a socket address. Only a named socket (an absolute path) is accepted: an
// abstract name has no permissions, so any local user could reach it.
bool MakeAddress(const std::string& path, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.empty() || path[0] != '/' || path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// The user id of the process at the other end of a connected Unix socket, -1 unknown.
long PeerUid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return -1;
  return static_cast<long>(cred.uid);
}

// A folder that only this user can enter: made 0700 when missing, tightened to 0700
// when it is ours with wider rights; refused when it is a symbolic link, not a folder,
// or belongs to someone else.
bool EnsurePrivateFolder(const std::string& folder, std::string* why) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "Can not create " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (lstat(folder.c_str(), &st) != 0) {
    *why = "Can not read " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *why = folder + " is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    *why = "Can not make " + folder + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

// The folder of this user's instance sockets: "tarvix" in $XDG_RUNTIME_DIR (or the
// systemd runtime folder of the user), else /tmp/tarvix-<uid>. Always a short path, so
// no program folder is ever too deep for its socket.
std::string RuntimeFolder() {
  const std::size_t room = 60;  // leaves space for "/<program>-<16 hex>.sock"
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && std::strlen(xdg) < room) return TrimFolder(xdg) + "/tarvix";
  char run[64];
  std::snprintf(run, sizeof run, "/run/user/%u", static_cast<unsigned>(geteuid()));
  struct stat st{};
  if (lstat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
    return std::string(run) + "/tarvix";
  char tmp[64];
  std::snprintf(tmp, sizeof tmp, "/tmp/tarvix-%u", static_cast<unsigned>(geteuid()));
  return tmp;
}

// send() rather than write(): a peer that went away is an error here, never a SIGPIPE.
bool SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FormatLine(std::uint32_t command, std::int64_t param) {
  char line[kMaxLine];
  std::snprintf(line, sizeof line, "%u %lld\n", command, static_cast<long long>(param));
  return line;
}

}  // namespace

std::string InstanceLockPath(const std::string& folder, const std::string& program) {
  return TrimFolder(folder) + "/" + program + ".lock";
}

std::string InstanceSocketPath(const std::string& folder, const std::string& program) {
  // One socket per program and program folder, named by a hash of the folder, in this
  // user's private runtime folder.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : TrimFolder(folder)) hash = (hash ^ c) * 1099511628211ull;
  char name[96];
  std::snprintf(name, sizeof name, "/%.24s-%016llx.sock", program.c_str(), static_cast<unsigned long long>(hash));
  return RuntimeFolder() + name;
}

int ParseInstanceLine(const std::string& line, std::uint32_t* command, std::int64_t* param) {
  const char* p = line.c_str();
  char* end = nullptr;
  errno = 0;
  unsigned long cmd = std::strtoul(p, &end, 10);
  if (end == p || *end != ' ' || errno != 0 || cmd > 0xFFFFFFFFul) return 0;
  p = end + 1;
  long long value = std::strtoll(p, &end, 10);
  if (end == p || errno != 0) return 0;
  while (*end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return 0;
  *command = static_cast<std::uint32_t>(cmd);
  *param = value;
  return 1;
}

// ---------------------------------------------------------------- InstanceLock

InstanceLock::~InstanceLock() {
  Release();
}

int InstanceLock::TryAcquire(const std::string& folder, const std::string& program) {
  if (fd_) return 1;
  std::string path = InstanceLockPath(folder, program);
  OwnedFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    error_ = "Can not open " + path + ": " + std::strerror(errno);
    return -1;
  }
  int rc;
  do {
    rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    fd.reset();
    if (err == EWOULDBLOCK) return 0;
    error_ = "Can not lock " + path + ": " + std::strerror(err);
    return -1;
  }
  fd_ = std::move(fd);
  return 1;
}

void InstanceLock::Release() {
  if (fd_) {
    flock(fd_.get(), LOCK_UN);
    fd_.reset();
  }
}

// ---------------------------------------------------------------- InstanceServer

InstanceServer::~InstanceServer() {
  Stop();
}

int InstanceServer::Start(const std::string& socketPath, Handler handler) {
  Stop();
  sockaddr_un address{};
  socklen_t length = 0;
  if (!MakeAddress(socketPath, &address, &length)) {
    error_ = "Instance socket path too long: " + socketPath;
    return 0;
  }
  // The socket's folder is private (0700, this user's): nobody else can reach the
  // socket, not even in the moment between bind() and chmod().
  const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
  if (folder.empty() || !EnsurePrivateFolder(folder, &error_)) {
    if (folder.empty()) error_ = "Instance socket path has no folder: " + socketPath;
    return 0;
  }
  OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return 0;
  }
  unlink(socketPath.c_str());  // left by an instance that crashed
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd.get(), 8) != 0) {
    error_ = "Can not listen on " + socketPath + ": " + std::strerror(errno);
    return 0;
  }
  if (chmod(socketPath.c_str(), 0600) != 0) {
    error_ = "Can not make " + socketPath + " private: " + std::strerror(errno);
    unlink(socketPath.c_str());
    return 0;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    fd.reset();
    unlink(socketPath.c_str());
    return 0;
  }
  path_ = socketPath;
  handler_ = std::move(handler);
  listenFd_ = std::move(fd);
  wakeReadFd_.reset(pipeFds[0]);
  wakeFd_.reset(pipeFds[1]);
  thread_ = std::thread([this] { Run(); });
  return 1;
}

void InstanceServer::Stop() {
  if (thread_.joinable()) {
    char byte = 1;
    ssize_t n = write(wakeFd_.get(), &byte, 1);
    (void)n;
    thread_.join();
  }
  wakeFd_.reset();
  wakeReadFd_.reset();
  if (listenFd_) {
    listenFd_.reset();
    if (!path_.empty()) unlink(path_.c_str());
  }
  std::lock_guard<std::mutex> guard(lock_);
  pending_.clear();  // closes the connections still waiting for an answer
}

int InstanceServer::Reply(int connection, std::uint32_t command, std::int64_t param) {
  OwnedFd fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = pending_.find(connection);
    if (it == pending_.end()) return 0;
    fd = std::move(it->second.fd);
    pending_.erase(it);
  }
  bool ok = SendAll(fd.get(), FormatLine(command, param));
  fd.reset();
  return ok ? 1 : 0;
}

void InstanceServer::Run() {
  struct Reader {
    OwnedFd fd;
    std::string line;
    std::int64_t deadlineMs;
  };
  std::vector<Reader> readers;
  bool deadlines = false;  // a connection waits for its line or its answer
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wakeReadFd_.get(), POLLIN, 0});
    fds.push_back({listenFd_.get(), POLLIN, 0});
    for (const Reader& r : readers) fds.push_back({r.fd.get(), POLLIN, 0});
    // With no connection waiting there is nothing to time out: sleep until a connection
    // or Stop() comes.
    int rc = poll(fds.data(), fds.size(), deadlines ? 200 : -1);
    if (rc < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;  // Stop()
    if (fds[1].revents & POLLIN) {
      for (;;) {
        OwnedFd client(accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) break;
        // Only processes of this user may command the instance, whatever the modes of
        // the socket and its folder say.
        if (PeerUid(client.get()) != static_cast<long>(geteuid())) continue;
        readers.push_back({std::move(client), std::string(), NowMs() + kReplyWaitMs});
      }
    }
    const std::int64_t now = NowMs();
    std::vector<Reader> still;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      Reader& r = readers[i];
      bool done = false;
      bool drop = false;
      if (i + 2 < fds.size() && fds[i + 2].revents != 0) {
        char chunk[64];
        ssize_t n = recv(r.fd.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
          r.line.append(chunk, static_cast<std::size_t>(n));
          std::size_t nl = r.line.find('\n');
          if (nl != std::string::npos) {
            r.line.resize(nl);
            done = true;
          } else if (r.line.size() > kMaxLine) {
            drop = true;  // not one of ours
          }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          drop = true;
        }
      }
      if (!done && !drop && now >= r.deadlineMs) drop = true;
      if (drop) {
        r.fd.reset();
        continue;
      }
      if (!done) {
        still.push_back(std::move(r));
        continue;
      }
      std::uint32_t command = 0;
      std::int64_t param = 0;
      if (!ParseInstanceLine(r.line, &command, &param)) {
        r.fd.reset();
        continue;
      }
      int connection;
      {
        std::lock_guard<std::mutex> guard(lock_);
        connection = nextConnection_++;
        if (nextConnection_ <= 0) nextConnection_ = 1;
        pending_[connection] = Pending{std::move(r.fd), now + kReplyWaitMs};
      }
      if (handler_) handler_(command, param, connection);
    }
    readers.swap(still);
    // Answers that never came: close those connections.
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (now >= it->second.deadlineMs) {
        it = pending_.erase(it);  // closes the connection
      } else {
        ++it;
      }
    }
    deadlines = !readers.empty() || !pending_.empty();
  }
  readers.clear();  // closes the connections still being read
}

// ---------------------------------------------------------------- InstanceClient

InstanceClient::~InstanceClient() {
  Close();
}

void InstanceClient::Close() {
  fd_.reset();
  buffer_.clear();
}

int InstanceClient::Send(const std::string& socketPath, std::uint32_t command, std::int64_t param) {
  Close();
  sockaddr_un address{};
  socklen_t length = 0;
  if (!MakeAddress(socketPath, &address, &length)) return 0;
  OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return 0;
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return 0;
  // The listener must be this user's own instance.
  if (PeerUid(fd.get()) != static_cast<long>(geteuid())) return 0;
  if (!SendAll(fd.get(), FormatLine(command, param))) return 0;
  int flags = fcntl(fd.get(), F_GETFL);
  fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  fd_ = std::move(fd);
  return 1;
}

int InstanceClient::PollReply(std::uint32_t* command, std::int64_t* param) {
  if (!fd_) return -1;
  for (;;) {
    char chunk[64];
    ssize_t n = recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      if (buffer_.size() > kMaxLine && buffer_.find('\n') == std::string::npos) {
        Close();
        return -1;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      Close();
      return ParseInstanceLine(line, command, param) ? 1 : -1;
    }
    if (n == 0 || errno != EAGAIN) {
      Close();
      return -1;
    }
    return 0;
  }
}

}  // namespace tarvix
