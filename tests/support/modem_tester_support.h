// What the modem tester's tests share: the commands a log shows as sent, the
// interrogation as the tester must send it, and Debian's iaxmodem run on a pty of its own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tarvix::testtools {

// The commands the log shows as sent, in order.
inline std::vector<std::string> SentCommands(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("OUT: ", 0) == 0) out.push_back(line.substr(5));
  }
  return out;
}

// The interrogation's commands as the tester must send them, written out from the
// sequence of steps (reset = AT&F), for a modem that supports classes 0 and 1, and 2 when
// class2 is set; 2.0 never.
inline std::vector<std::string> ExpectedInterrogation(bool class2 = true) {
  std::vector<std::string> c = {"AT&F", "ATV1", "AT", "AT&F", "ATV1", "AT&F", "AT&V", "AT&F"};
  for (int i = 0; i <= 7; ++i) c.push_back("ATI" + std::to_string(i));
  c.insert(c.end(), {"AT&F", "AT+FCLASS=?", "AT+FCLASS=3", "AT&F", "AT&K3", "AT&K4", "AT&F", "AT&E4", "AT&E5", "AT&F",
                     "AT\\Q1", "AT\\Q2", "AT\\Q3", "AT\\Q4", "AT&F", "AT&H0", "AT&H1", "AT&H2", "AT&H3", "AT&I0",
                     "AT&I1", "AT&I2", "AT&I3", "AT&I4", "AT&I5", "AT&R0", "AT&R1", "AT&R2", "AT&F"});
  const std::vector<std::string> classCommands = {
      "ATE0", "ATE1", "ATH0", "ATL1", "ATM1", "ATS0=0", "ATS0?", "ATX0", "ATX1", "ATX2", "ATX3",
      "ATX4", "ATY0", "AT&L0", "AT+FF", "AT+FMFR?", "AT+MFR?", "AT+FMDL?", "AT+MDL?", "AT+FREV?", "AT+REV?"};
  c.push_back("AT+FCLASS=0");
  c.insert(c.end(), classCommands.begin(), classCommands.end());
  c.insert(c.end(), {"AT&F", "AT+FCLASS=1", "AT+FRM=?", "AT+FTM=?"});
  c.insert(c.end(), classCommands.begin(), classCommands.end());
  c.insert(c.end(), {"AT&F", "AT+FCLASS=2"});
  if (class2) {
    c.push_back("AT+FDIS=?");
    c.insert(c.end(), classCommands.begin(), classCommands.end());
  }
  c.insert(c.end(), {"AT&F", "AT+FCLASS=2.0", "AT&F"});
  return c;
}

// Debian's iaxmodem: spandsp's modem behind a pty, run from a private config with no switch
// behind it (its IAX side talks to a loopback port nobody answers). It reads its config as
// /etc/iaxmodem/<name>, so the name climbs out of that folder to the test's own file.
class IaxModem {
 public:
  ~IaxModem() { Stop(); }
  bool Start(const std::string& dir, std::string* error) {
    if (access("/usr/bin/iaxmodem", X_OK) != 0) {
      *error = "iaxmodem is not installed";
      return false;
    }
    device_ = dir + "/ttyIAX0";
    const std::string cfg = dir + "/iaxmodem.cfg";
    passwd* pw = getpwuid(getuid());
    group* gr = getgrgid(getgid());
    std::ofstream(cfg) << "device " << device_ << "\nowner " << (pw ? pw->pw_name : "root") << ":"
                       << (gr ? gr->gr_name : "root") << "\nmode 660\nport " << FreeUdpPort()
                       << "\nrefresh 0\nserver 127.0.0.1\npeername tarvixtest\nsecret none\n"
                          "cidname Tarvix\ncidnumber 5550100\ncodec slinear\n";
    const std::string name = "../.." + cfg;
    char* argv[] = {const_cast<char*>("iaxmodem"), const_cast<char*>(name.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, "/usr/bin/iaxmodem", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      *error = "iaxmodem did not start";
      pid_ = -1;
      return false;
    }
    for (int i = 0; i < 100; ++i) {  // its pty appears within a moment
      if (access(device_.c_str(), F_OK) == 0) return true;
      usleep(50 * 1000);
    }
    *error = "iaxmodem made no device";
    return false;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& device() const { return device_; }

 private:
  static int FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }
  pid_t pid_ = -1;
  std::string device_;
};

}  // namespace tarvix::testtools
