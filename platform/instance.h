// One running instance of a program per program folder.
//
// The instance lock is a lock file in the program folder held with flock() for the
// life of the process: the kernel lets it go when the process ends in any way, so
// a crashed instance never blocks the next start. The running instance listens on
// a named Unix-domain socket (mode 0600) in this user's private runtime folder (0700:
// "tarvix" in $XDG_RUNTIME_DIR, else /tmp/tarvix-<uid>), one per program and program
// folder, however deep that folder lies; the server takes connections only from
// processes of its own user (SO_PEERCRED), and the client talks only to a listener of
// its own user. Another process reaches it there with one line
// "<command> <parameter>\n" and may get one line back the same way. The commands
// are the window commands of the instance hand-over (32966, 32967) and the close
// request of the setup program (65000).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/owned_fd.h"

namespace tarvix {

enum : std::uint32_t {
  ID_INSTANCE_ACTIVATE = 32966,
  ID_INSTANCE_ACTIVATED = 32967,
  ID_SETUP_CLOSE_APP = 65000,
};

// Paths of the lock file (in the program folder) and the socket (in the runtime
// folder) for a program in a folder.
std::string InstanceLockPath(const std::string& folder, const std::string& program);
std::string InstanceSocketPath(const std::string& folder, const std::string& program);

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // 1: this process holds the lock now (also when it already did); 0: another
  // process holds it; -1: the lock file cannot be opened (error() says why).
  int TryAcquire(const std::string& folder, const std::string& program);
  bool Held() const { return fd_.valid(); }
  void Release();
  const std::string& error() const { return error_; }

 private:
  OwnedFd fd_;
  std::string error_;
};

// The running instance's side: a thread accepts connections, reads one command
// line from each and hands it to the callback with a connection number; Reply()
// answers on that connection and closes it. Connections not answered within a
// few seconds are closed.
class InstanceServer {
 public:
  using Handler = std::function<void(std::uint32_t command, std::int64_t param, int connection)>;

  InstanceServer() = default;
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Makes the socket's folder private (0700, refused when it is a link or another
  // user's), binds the socket (a stale socket file is replaced: call only while holding
  // the instance lock), and starts the thread. 1 on success, 0 with error().
  int Start(const std::string& socketPath, Handler handler);
  void Stop();
  // 1 when the line was written, 0 when the connection is gone.
  int Reply(int connection, std::uint32_t command, std::int64_t param);
  const std::string& error() const { return error_; }

 private:
  void Run();

  std::string path_;
  std::string error_;
  Handler handler_;
  OwnedFd listenFd_;
  OwnedFd wakeFd_;
  OwnedFd wakeReadFd_;
  std::thread thread_;
  std::mutex lock_;
  struct Pending {
    OwnedFd fd;
    std::int64_t deadlineMs;
  };
  std::unordered_map<int, Pending> pending_;
  int nextConnection_ = 1;
};

// The other side: one connection to a running instance.
class InstanceClient {
 public:
  InstanceClient() = default;
  ~InstanceClient();
  InstanceClient(const InstanceClient&) = delete;
  InstanceClient& operator=(const InstanceClient&) = delete;

  // Connects and sends one command line. 1 on success, 0 when nobody listens.
  int Send(const std::string& socketPath, std::uint32_t command, std::int64_t param);
  // Looks for the answer line without waiting: 1 with command and param set, 0 not
  // yet, -1 the connection ended without an answer.
  int PollReply(std::uint32_t* command, std::int64_t* param);
  void Close();

 private:
  OwnedFd fd_;
  std::string buffer_;
};

// Parses "<command> <param>" (decimal); 1 on success.
int ParseInstanceLine(const std::string& line, std::uint32_t* command, std::int64_t* param);

}  // namespace tarvix
