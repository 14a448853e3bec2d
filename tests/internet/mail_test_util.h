// Helpers of the mail tests: running a program and reading its output, undoing SMTP
// dot-stuffing, and a fax event addressed by e-mail.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/faxevent.h"
#include "shell/registry.h"
#include "shell/utils.h"

using namespace tarvix;

namespace mailtest {

struct RunResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line; its standard output and error.
inline RunResult Run(const std::string& command) {
  RunResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string CheckMimeScript() { return std::string(TARVIX_SOURCE_DIR) + "/tests/internet/check_mime.py"; }

inline std::string UndoDotStuffing(const std::string& data) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < data.size(); ++i) {
    if (line_start && data[i] == '.' && i + 1 < data.size() && data[i + 1] == '.') continue;
    out += data[i];
    line_start = data[i] == '\n';
  }
  return out;
}

inline FaxEvent EmailEvent(const char* record, const char* subject) {
  FaxEvent ev = NewFaxEvent();
  ev.Flags = kEventByEmail;
  SafeStrCpy(ev.FaxNumber, record, sizeof ev.FaxNumber);
  SafeStrCpy(ev.Subject, subject, sizeof ev.Subject);
  return ev;
}

}  // namespace mailtest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace mailtest {

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A program started by a test and stopped (SIGTERM, then waited for) by it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) == 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A port that nothing on host uses now (type SOCK_STREAM or SOCK_DGRAM).
inline uint16_t FreeLoopbackPort(int type, const char* host = "127.0.0.1") {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  inet_pton(AF_INET, host, &sin.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  socklen_t len = sizeof sin;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
  close(fd);
  return ntohs(sin.sin_port);
}

// Starts a daemon and waits (at most 5 s) until its log holds `ready`.
inline bool StartDaemon(ChildProcess& process, const std::vector<std::string>& argv, const std::string& log,
                        const std::string& ready) {
  if (!process.Start(argv)) return false;
  for (int i = 0; i < 200; ++i) {
    if (ReadTextFile(log).find(ready) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Waits (at most 20 s) for a file that a started server writes once it is ready.
inline std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    std::string s = ReadTextFile(path);
    if (!s.empty()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// aiosmtpd (tests/internet/smtp_server.py) on loopback, with its spool folder.
class SmtpServer {
 public:
  // extra: the script's options (--tls, --user, --front, --refuse ...).
  bool Start(const std::string& spool, const std::vector<std::string>& extra) {
    spool_ = spool;
    std::filesystem::create_directories(spool);
    std::string port_file = spool + "/port";
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TARVIX_SOURCE_DIR) + "/tests/internet/smtp_server.py",
                                     "--port-file", port_file, "--spool", spool};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process_.Start(argv)) return false;
    std::string port = WaitForFile(port_file);
    port_ = port.empty() ? 0 : std::stoi(port);
    return port_ != 0;
  }
  void Stop() { process_.Stop(); }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  // The commands seen, one a line.
  std::vector<std::string> Commands() const {
    std::vector<std::string> v;
    std::istringstream s(ReadTextFile(spool_ + "/commands.log"));
    std::string line;
    while (std::getline(s, line)) v.push_back(line);
    return v;
  }
  // The messages stored, in order.
  std::vector<std::string> MessagePaths() const {
    std::vector<std::string> v;
    for (int n = 1;; ++n) {
      std::string p = spool_ + "/msg-" + std::to_string(n) + ".eml";
      if (!std::filesystem::exists(p)) break;
      v.push_back(p);
    }
    return v;
  }
  void ClearLog() { std::filesystem::remove(spool_ + "/commands.log"); }

 private:
  std::string spool_;
  int port_ = 0;
  ChildProcess process_;
};

// The settings of a plain SMTP server on loopback (no log-in, HELO with client.test, no
// pause between mails, TIFF attachments), with a short message file written into data_dir.
inline void WriteLoopbackSmtpSettings(uint16_t port, const std::string& data_dir) {
  const std::string message = data_dir + "/message.txt";
  std::ofstream(message) << "Hello,\n\nthe fax is attached.\n";
  RegWriteInt(kSectionConfigure, "Modem1SendByEmailOk", 1);
  RegWriteInt(kSectionConfigure, "SendType", 0);
  RegWriteInt(kSectionConfigure, "EmailServerSmtpRequirements", 0);
  RegWriteInt(kSectionConfigure, "HeloAndDomain", 1);
  RegWriteInt(kSectionConfigure, "SleepSecondsBetweenEachEmailSent", 0);
  RegWriteInt(kSectionConfigure, "EmailFileFormat", 0);
  RegWriteString(kSectionConfigure, "EmailServer", ("localhost:" + std::to_string(port)).c_str());
  RegWriteString(kSectionConfigure, "HeloAndDomainLh", "client.test");
  RegWriteString(kSectionConfigure, "EmailMessageFile", message.c_str());
}

// A certificate authority made for one run with the openssl program, and server
// certificates signed by it.
class TestCa {
 public:
  explicit TestCa(const std::string& dir) : dir_(dir) {
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout " + dir + "/ca.key -out " + dir +
        "/ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  }
  std::string ca() const { return dir_ + "/ca.pem"; }
  // Makes name.pem and name.key for a host name (and 127.0.0.1); returns the base path.
  std::string Issue(const std::string& host) {
    std::string base = dir_ + "/" + host;
    std::string ext = dir_ + "/" + host + ".ext";
    std::ofstream(ext) << "subjectAltName=DNS:" << host << "\nextendedKeyUsage=serverAuth\n";
    Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + host + " -keyout " + base + ".key -out " + base + ".csr");
    Run("openssl x509 -req -in " + base + ".csr -CA " + ca() + " -CAkey " + dir_ + "/ca.key -CAcreateserial -days 2 -out " +
        base + ".pem -extfile " + ext);
    return base;
  }

 private:
  std::string dir_;
};

}  // namespace mailtest
