// The setup's modem tester against a scripted modem on a pty, spandsp's Class 1 modem on the
// virtual fax line, a pty nobody answers on, a file that is no terminal and a missing port.
#include "setup/modem_tester.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/temp_store.h"
#include "tools/pty_util.h"
#include "tools/scripted_modem.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;

extern char** environ;

namespace {

using tarvix::testtools::ScriptedModem;
using tarvix::testtools::VirtualFaxLine;

// The commands the log shows as sent, in order.
std::vector<std::string> SentCommands(const std::string& log) {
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
std::vector<std::string> ExpectedInterrogation(bool class2 = true) {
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

class ModemTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tester_.SetLog([this](const std::string& t) { log_ += t; });
    tester_.SetLockDir("");
    tester_.SetDevicePath([this](unsigned n) { return ports_.count(n) ? ports_[n] : tmp_.Sub("no-such-tty"); });
  }
  void StartModem(ScriptedModem& m) {
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
  }
  TempDir tmp_;
  ModemTester tester_;
  std::string log_;
  std::map<unsigned, std::string> ports_;
};

TEST_F(ModemTesterTest, InterrogationSendsTheWholeSequenceAndNamesTheClasses) {
  ScriptedModem modem;
  modem.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1,2", "OK"})});
  modem.addRule({"AT+FCLASS=3", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT+FCLASS=2.0", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  StartModem(modem);
  ports_[3] = modem.ptyPath();
  tester_.portNumber = 3;
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  EXPECT_NE(log_.find("Opened COM3 - "), std::string::npos);
  EXPECT_EQ(tester_.CheckPortForModem(true), 1);
  EXPECT_EQ(SentCommands(log_), ExpectedInterrogation());
  // What the modem received is what the log says was sent.
  EXPECT_EQ(modem.commands(), ExpectedInterrogation());
  for (const char* text :
       {"There appears to be a modem on this opened UART.\r\n", "This FaxModem supports Class 0, Data Mode.\r\n",
        "This FaxModem supports Class 1, Fax Mode.\r\n", "This FaxModem supports Class 2, Fax Mode.\r\n",
        "This FaxModem does not support Class 2.0, Fax Mode.\r\n", "IN : 0,1,2\r\n", "IN : ERROR\r\n",
        "Checking \\Qn Flow Control:\r\n", "End Flow Control Test\r\n"})
    EXPECT_NE(log_.find(text), std::string::npos) << text;
  tester_.CloseModemPort();
  EXPECT_NE(log_.find("Closed COM3 - "), std::string::npos);
}

TEST_F(ModemTesterTest, RepliesAreReadAsTheModemSaysThem) {
  ScriptedModem modem;
  modem.setEcho(true);
  modem.addRule({"ATE", ScriptedModem::lines({"OK"})});
  modem.addRule({"ATNUM", ScriptedModem::numeric({0})});
  modem.addRule({"ATLOW", ScriptedModem::lines({"ok"})});
  modem.addRule({"ATLONG", ScriptedModem::lines({std::string(150, 'L'), "OK"})});
  modem.addRule({"ATD1", ScriptedModem::lines({"BUSY"})});
  modem.addRule({"ATD2", ScriptedModem::lines({"NO DIALTONE"})});
  modem.addRule({"ATD3", ScriptedModem::lines({"+FCON"})});
  modem.addRule({"ATD4", ScriptedModem::lines({"FCERROR"})});
  modem.addRule({"ATD5", ScriptedModem::lines({"NO ANSWER"})});
  modem.addRule({"ATD6", ScriptedModem::lines({"+CONNECT 9600"})});
  StartModem(modem);
  ports_[1] = modem.ptyPath();
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  const struct {
    const char* command;
    uint8_t code;
    const char* why;
  } cases[] = {
      {"ATE", kResOk, "the echo is logged and skipped; OK decides"},
      {"ATNUM", kResError, "numeric results are not understood: time-out"},
      {"ATLOW", kResError, "the first character is compared exactly: \"ok\" is not OK"},
      {"ATLONG", kResOk, "a long information line does not hide the result"},
      {"ATD1", kResBusy, "BUSY"},
      {"ATD2", kResNoDialtone, "NO DIALTONE after NO CARRIER and NO ANSWER did not match"},
      {"ATD3", kResFcon, "+FCON"},
      {"ATD4", kResError, "FCERROR counts as ERROR"},
      {"ATD5", kResNoAnswer, "NO ANSWER"},
      {"ATD6", kResError, "a '+' line other than +FCON is compared with CONNECT from its first character: no match"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(tester_.SendModemCommand(c.command, 1), 1);
    EXPECT_EQ(tester_.LastModemResult, c.code) << c.why;
  }
  EXPECT_NE(log_.find("IN : ATE\r\n"), std::string::npos) << "the echo line is logged as received";
  // The 150-character line is logged as a piece of 101 characters and the rest.
  EXPECT_NE(log_.find("IN : " + std::string(101, 'L') + "\r\nIN : " + std::string(49, 'L') + "\r\n"),
            std::string::npos);
}

TEST_F(ModemTesterTest, FlowProbeFillsResultsAndModemName) {
  ScriptedModem modem;
  modem.addRule({"ATI3", ScriptedModem::lines({"Acme 56K Voice", "OK"})});
  for (const char* bad : {"AT&K3", "AT\\Q3", "AT&H1"}) modem.addRule({bad, ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  StartModem(modem);
  ports_[2] = modem.ptyPath();
  tester_.portNumber = 2;
  std::fill(std::begin(tester_.FlowProbeResults), std::end(tester_.FlowProbeResults), 9);
  ASSERT_EQ(tester_.OpenModemPort(true), 1);
  ASSERT_EQ(tester_.ProbeFlowControl(), 1);
  EXPECT_EQ(tester_.ModemIdText, "Acme 56K Voice");
  for (int i = 0; i < kFlowProbeCount; ++i) {
    const std::string cmd = kFlowProbeCommands[i];
    const bool refused = cmd == "AT&K3" || cmd == "AT\\Q3" || cmd == "AT&H1";
    EXPECT_EQ(tester_.FlowProbeResults[i], refused ? kResError : kResOk) << cmd;
  }
  // &E4 and &E5 are accepted, \Q3 and the USRobotics set are not: model 178.
  EXPECT_EQ(ChooseModelFromProbe(tester_.ModemIdText, tester_.FlowProbeResults), 178);
  // The name question's heading has no line end: the command follows on its line.
  EXPECT_NE(log_.find("Ask modem for its nameOUT: ATI3\r\n"), std::string::npos) << log_;
  const auto sent = SentCommands(log_);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], "AT&F");
  EXPECT_EQ(sent[1], "AT&K3");
  EXPECT_EQ(sent[3], "AT&F") << "a reset after &K4";
  EXPECT_EQ(sent.back(), "AT&F");
}

TEST_F(ModemTesterTest, FinderSortsPortsAndSkipsCom5AfterAFind) {
  ScriptedModem modem;
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  StartModem(modem);
  ScriptedModem deaf;  // a terminal that answers nothing: a UART without a modem
  StartModem(deaf);
  tarvix::testtools::PtyMaster held;
  std::string error;
  ASSERT_TRUE(held.open(&error)) << error;
  SerialPort other;  // another program has the port
  ASSERT_EQ(other.Open(held.slavePath(), ""), 0);
  ports_ = {{2, deaf.ptyPath()}, {3, modem.ptyPath()}, {4, held.slavePath()}, {5, modem.ptyPath()}};
  // COM1 is missing.
  for (auto& s : tester_.ModemFinderState) s = 0;
  tester_.ModemFinderState[4] = kFinderNotTried;
  tester_.FindModems();
  EXPECT_EQ(tester_.ModemFinderState[0], kFinderNoPort);
  EXPECT_EQ(tester_.ModemFinderState[1], kFinderNoModem);
  EXPECT_EQ(tester_.ModemFinderState[2], kFinderModem);
  EXPECT_EQ(tester_.ModemFinderState[3], kFinderInUse);
  EXPECT_EQ(tester_.ModemFinderState[4], kFinderNotTried) << "COM5 is not tried after a find";
  EXPECT_NE(log_.find("While trying to open your modem on COM1 an error occurred as follows:\r\n"
                      "Windows Open Modem function returned:\r\nError Code 2:\r\n"
                      "The system cannot find the UART(COM-Port) specified:\r\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("COM4 an error occurred as follows:\r\nWindows Open Modem function returned:\r\nError Code 16:"
                      "\r\nSharing Violation:\r\n"),
            std::string::npos);
  EXPECT_EQ(log_.find("Windows 2000/XP/NT"), std::string::npos) << "no hint for another system's services";
}

TEST_F(ModemTesterTest, FileThatIsNoTerminalIsNoPort) {
  const std::string file = tmp_.Sub("plain-file");
  std::ofstream(file) << "x";
  ports_[7] = file;
  tester_.portNumber = 7;
  std::string asked;
  int retries = 0;
  tester_.SetRetry([&](const std::string& m) {
    asked = m;
    return ++retries < 2;  // Retry once, then Cancel
  });
  EXPECT_EQ(tester_.OpenModemPort(false), 0);
  EXPECT_EQ(retries, 2);
  EXPECT_EQ(tester_.lastOpenError(), ENOTTY);
  EXPECT_EQ(FinderStateForOpenError(tester_.lastOpenError()), kFinderNoPort);
  EXPECT_NE(asked.find("COM7 an error occurred as follows:\nWindows Open Modem function returned:\nError Code 25:\n"
                       "The system cannot find the UART(COM-Port) specified:\nIn other words, there is probably no "
                       "UART or Modem on this COM-Port.\n\nYou may have made a mistake when choosing your "
                       "COM-Port/Modem.\n\nIf this is a valid COM-Port"),
            std::string::npos)
      << asked;
}

TEST_F(ModemTesterTest, AbortEndsTheSequenceAtItsNextCommand) {
  ScriptedModem modem;
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  StartModem(modem);
  ports_[1] = modem.ptyPath();
  ASSERT_EQ(tester_.OpenModemPort(true), 1);
  tester_.SetLog([this](const std::string& t) {
    log_ += t;
    if (t == "Start USRobotics style information gathering:\r\n") tester_.abort = 1;  // the Abort button
  });
  EXPECT_EQ(tester_.CheckPortForModem(true), 0);
  EXPECT_NE(log_.find("Aborted by user.\r\n"), std::string::npos);
  EXPECT_EQ(SentCommands(log_).back(), "ATI0") << "nothing is sent after the aborted command";
}

TEST_F(ModemTesterTest, VirtualFaxLineModemIsFoundAndItsClassesNamed) {
  VirtualFaxLine line;
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  ports_[1] = line.ptyPath();
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  EXPECT_EQ(tester_.CheckPortForModem(true), 1);
  EXPECT_EQ(SentCommands(log_), ExpectedInterrogation(false)) << "spandsp's modem has classes 0 and 1";
  EXPECT_NE(log_.find("There appears to be a modem on this opened UART.\r\n"), std::string::npos);
  EXPECT_NE(log_.find("This FaxModem supports Class 1, Fax Mode.\r\n"), std::string::npos) << log_;
  tester_.CloseModemPort();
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

TEST_F(ModemTesterTest, IaxModemAnswersTheInterrogation) {
  IaxModem iax;
  std::string error;
  ASSERT_TRUE(iax.Start(tmp_.path(), &error)) << error;
  ports_[1] = iax.device();
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  EXPECT_EQ(tester_.CheckPortForModem(true), 1);
  EXPECT_EQ(SentCommands(log_), ExpectedInterrogation(false));
  EXPECT_NE(log_.find("IN : 0,1,1.0\r\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("This FaxModem supports Class 1, Fax Mode.\r\n"), std::string::npos);
  EXPECT_NE(log_.find("This FaxModem does not support Class 2, Fax Mode.\r\n"), std::string::npos);
  ASSERT_EQ(tester_.ProbeFlowControl(), 1);
  EXPECT_FALSE(tester_.ModemIdText.empty()) << "ATI3 names the modem";
  tester_.CloseModemPort();
  iax.Stop();
}

TEST(ModemLogFileTest, FirstFreeNumber) {
  TempDir dir;
  EXPECT_EQ(ModemLogFileName(dir.path()), dir.path() + "/Modem001.txt");
  for (int n = 1; n <= 5; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/Modem%03d.txt", n);
    std::ofstream(dir.path() + name) << "";
  }
  EXPECT_EQ(ModemLogFileName(dir.path()), dir.path() + "/Modem006.txt");
}

}  // namespace
