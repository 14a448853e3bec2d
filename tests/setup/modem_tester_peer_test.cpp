// The setup's modem tester against a scripted modem on a pty, spandsp's Class 1 modem on the
// virtual fax line, a pty nobody answers on, a file that is no terminal, a missing port and a
// device this user may not open; its searches over COM1 to COM5 and the serial devices after them.
#include "setup/modem_tester.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "setup/modem_devices.h"
#include "support/modem_tester_support.h"
#include "support/temp_store.h"
#include "tools/pty_util.h"
#include "tools/scripted_modem.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;

extern char** environ;

namespace {

using tarvix::testtools::ScriptedModem;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::ExpectedInterrogation;
using tarvix::testtools::IaxModem;
using tarvix::testtools::SentCommands;

// Each test gets a fresh tester whose log text piles up in log_, with an empty lock directory, and
// whose COM-number lookup reads ports_.
class ModemTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tester_.SetLog([this](const std::string& t) { log_ += t; });
    tester_.SetLockDir("");
    // A number with no entry in ports_ maps to a path in the temp dir that is never created, so
    // opening that COM port fails as a missing device.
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
  // The modem lists classes 0, 1 and 2 and refuses the two other class commands, while the
  // catch-all rule answers OK to everything else, so the interrogation runs to its end.
  modem.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1,2", "OK"})});
  modem.addRule({"AT+FCLASS=3", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT+FCLASS=2.0", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  StartModem(modem);
  ports_[3] = modem.ptyPath();
  tester_.portNumber = 3;
  // portNumber selects the COM number that the lookup turns into ports_[3]; the log names the port
  // as COM3, not by its pty path.
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  EXPECT_NE(log_.find("Opened COM3 - "), std::string::npos);
  EXPECT_EQ(tester_.CheckPortForModem(true), 1);
  // SentCommands reads the commands back out of the log, so this and the next check together tie
  // the log's OUT lines to what actually crossed the pty.
  EXPECT_EQ(SentCommands(log_), ExpectedInterrogation());
  // What the modem received is what the log says was sent.
  EXPECT_EQ(modem.commands(), ExpectedInterrogation());
  for (const char* text :
       {"There appears to be a modem on this opened UART.\r\n", "This FaxModem supports Class 0, Data Mode.\r\n",
        "This FaxModem supports Class 1, Fax Mode.\r\n", "This FaxModem supports Class 2, Fax Mode.\r\n",
        "This FaxModem does not support Class 2.0, Fax Mode.\r\n", "IN : 0,1,2\r\n", "IN : ERROR\r\n",
        "Checking \\Qn Flow Control:\r\n", "End Flow Control Test\r\n"})
    EXPECT_NE(log_.find(text), std::string::npos) << text;
  // Closing is logged under the same COM number as the opening.
  tester_.CloseModemPort();
  EXPECT_NE(log_.find("Closed COM3 - "), std::string::npos);
}

TEST_F(ModemTesterTest, RepliesAreReadAsTheModemSaysThem) {
  ScriptedModem modem;
  // With echo on, the pty sends each command back before its reply, so the reader has to log that
  // line and go on to the result.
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
    // SendModemCommand returns 1 once the command is sent, even when no result matches and the
    // wait times out; the outcome of each case is read from LastModemResult.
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
  // Filling the results with 9 first means any entry the probe leaves unwritten fails the
  // kResOk/kResError check below.
  std::fill(std::begin(tester_.FlowProbeResults), std::end(tester_.FlowProbeResults), 9);
  ASSERT_EQ(tester_.OpenModemPort(true), 1);
  ASSERT_EQ(tester_.ProbeFlowControl(), 1);
  // The ATI3 information line, without its OK, becomes ModemIdText.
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
  // The probe begins and ends with an AT&F reset and sends another AT&F as its fourth command;
  // AT&K3 is the first probe command after the opening reset.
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
  // other keeps the held pty open through a SerialPort, so the tester's own open of COM4 is
  // refused as in use.
  SerialPort other;  // another program has the port
  ASSERT_EQ(other.Open(held.slavePath(), ""), 0);
  // COM1 has no entry and maps to the missing path; COM3 and COM5 are the same answering pty, and
  // COM2 is a pty that never answers.
  ports_ = {{2, deaf.ptyPath()}, {3, modem.ptyPath()}, {4, held.slavePath()}, {5, modem.ptyPath()}};
  // COM1 is missing.
  for (auto& s : tester_.ModemFinderState) s = 0;
  // COM5 starts as not tried, so the test can see that FindModems stops after the modem found on
  // COM3 and leaves COM5 alone.
  tester_.ModemFinderState[4] = kFinderNotTried;
  tester_.FindModems();
  EXPECT_EQ(tester_.ModemFinderState[0], kFinderNoPort);
  EXPECT_EQ(tester_.ModemFinderState[1], kFinderNoModem);
  EXPECT_EQ(tester_.ModemFinderState[2], kFinderModem);
  EXPECT_EQ(tester_.ModemFinderState[3], kFinderInUse);
  EXPECT_EQ(tester_.ModemFinderState[4], kFinderNotTried) << "COM5 is not tried after a find";
  // The Error Code in these texts is the open's errno value: 2 (ENOENT) for the missing COM1 and
  // 16 (EBUSY) for COM4, which another program holds.
  EXPECT_NE(log_.find("While trying to open your modem on COM1 an error occurred as follows:\r\n"
                      "Windows Open Modem function returned:\r\nError Code 2:\r\n"
                      "The system cannot find the UART(COM-Port) specified:\r\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("COM4 an error occurred as follows:\r\nWindows Open Modem function returned:\r\nError Code 16:"
                      "\r\nSharing Violation:\r\n"),
            std::string::npos);
  // The log must carry no hint about another operating system's services.
  EXPECT_EQ(log_.find("Windows 2000/XP/NT"), std::string::npos) << "no hint for another system's services";
}

TEST_F(ModemTesterTest, FileThatIsNoTerminalIsNoPort) {
  const std::string file = tmp_.Sub("plain-file");
  std::ofstream(file) << "x";
  ports_[7] = file;
  tester_.portNumber = 7;
  std::string asked;
  int retries = 0;
  // The first call returns true (1 < 2) and the second false (2 < 2 fails), so the open is tried
  // twice and asked keeps the last message shown.
  tester_.SetRetry([&](const std::string& m) {
    asked = m;
    return ++retries < 2;  // Retry once, then Cancel
  });
  // OpenModemPort(false) returns 0 once the retry callback gives up.
  EXPECT_EQ(tester_.OpenModemPort(false), 0);
  EXPECT_EQ(retries, 2);
  // Opening a plain file as a terminal fails with ENOTTY, which the finder counts as no port, the
  // same state as a missing device.
  EXPECT_EQ(tester_.lastOpenError(), ENOTTY);
  EXPECT_EQ(FinderStateForOpenError(tester_.lastOpenError()), kFinderNoPort);
  // The retry message uses plain \n line ends, where the log texts elsewhere end their lines in
  // \r\n.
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
  // The log callback is swapped after the port is open so that Abort is raised from inside the
  // tester, at the moment this heading is logged.
  tester_.SetLog([this](const std::string& t) {
    log_ += t;
    if (t == "Start USRobotics style information gathering:\r\n") tester_.abort = 1;  // the Abort button
  });
  // An aborted check returns 0 and logs that the user aborted it.
  EXPECT_EQ(tester_.CheckPortForModem(true), 0);
  EXPECT_NE(log_.find("Aborted by user.\r\n"), std::string::npos);
  // ATI0 still goes out after the heading; the abort takes effect before the command that would
  // follow it.
  EXPECT_EQ(SentCommands(log_).back(), "ATI0") << "nothing is sent after the aborted command";
}

TEST_F(ModemTesterTest, VirtualFaxLineModemIsFoundAndItsClassesNamed) {
  VirtualFaxLine line;
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  ports_[1] = line.ptyPath();
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  EXPECT_EQ(tester_.CheckPortForModem(true), 1);
  // The false argument picks the expected sequence for a modem that offers classes 0 and 1, as the
  // message on this check says.
  EXPECT_EQ(SentCommands(log_), ExpectedInterrogation(false)) << "spandsp's modem has classes 0 and 1";
  EXPECT_NE(log_.find("There appears to be a modem on this opened UART.\r\n"), std::string::npos);
  EXPECT_NE(log_.find("This FaxModem supports Class 1, Fax Mode.\r\n"), std::string::npos) << log_;
  tester_.CloseModemPort();
}

// The modem here is a separate program started under the temp dir; its device is a terminal the
// tester opens like any port.
TEST_F(ModemTesterTest, IaxModemAnswersTheInterrogation) {
  IaxModem iax;
  std::string error;
  ASSERT_TRUE(iax.Start(tmp_.path(), &error)) << error;
  ports_[1] = iax.device();
  ASSERT_EQ(tester_.OpenModemPort(true), 1) << log_;
  EXPECT_EQ(tester_.CheckPortForModem(true), 1);
  EXPECT_EQ(SentCommands(log_), ExpectedInterrogation(false));
  // It reports classes 0, 1 and 1.0, which the tester reads as Class 1 without Class 2.
  EXPECT_NE(log_.find("IN : 0,1,1.0\r\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("This FaxModem supports Class 1, Fax Mode.\r\n"), std::string::npos);
  EXPECT_NE(log_.find("This FaxModem does not support Class 2, Fax Mode.\r\n"), std::string::npos);
  // The flow probe's ATI3 must yield a non-empty name from this modem too.
  ASSERT_EQ(tester_.ProbeFlowControl(), 1);
  EXPECT_FALSE(tester_.ModemIdText.empty()) << "ATI3 names the modem";
  tester_.CloseModemPort();
  // Stop comes after CloseModemPort, so the tester's open port is gone before the modem program
  // ends.
  iax.Stop();
}

// A tree shaped like /dev whose devices are links to ptys, and the Ports section of a store of
// its own whose COM1 to COM5 are one device that refuses every command (a UART with no modem
// that answers at once, so that the searches wait for no time-out there).
class ModemSearchTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    roots_ = SerialDeviceRoots(dir_.Sub("dev"), dir_.Sub("sys"));
    std::filesystem::create_directories(roots_.dev + "/serial/by-id");
    std::filesystem::create_directories(roots_.sysTty);
    // The default reply answers every command with ERROR at once, so COM1 to COM5 cost no time-out
    // in any search.
    refusing_.setDefaultReply(ScriptedModem::lines({"ERROR"}));
    std::string error;
    ASSERT_TRUE(refusing_.start(&error)) << error;
    // COM1 to COM5 in the store's Ports section all name the one refusing pty.
    for (unsigned n = 1; n <= 5; ++n)
      SettingsStore::Current()->Set(kPortsSectionKey, "COM" + std::to_string(n), refusing_.ptyPath());
    tester_.SetLog([this](const std::string& t) { log_ += t; });
    tester_.SetLockDir("");
  }
  // Link makes a symlink under the fake dev tree and returns its path, which is what the device
  // listing later reports.
  std::string Link(const std::string& name, const std::string& target) {
    const std::string path = roots_.dev + "/" + name;
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << name;
    return path;
  }
  // Without the catch-all OK rule a scripted modem has no rules at all and answers nothing, which
  // makes it a UART with no modem.
  void Start(ScriptedModem& m, bool answers) {
    if (answers) m.addRule({"AT*", ScriptedModem::lines({"OK"})});
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
  }
  ScriptedModem refusing_;
  SerialDeviceRoots roots_;
  ModemTester tester_;
  std::string log_;
};

TEST_F(ModemSearchTest, SearchesGoOnFromCom5ToTheOtherSerialDevices) {
  ScriptedModem modem, second, deaf;  // two modems, then a UART without a modem
  Start(modem, true);
  Start(second, true);
  Start(deaf, false);
  const std::string byId = Link("serial/by-id/usb-Quenlow_Fax_Modem_A2-if00", modem.ptyPath());
  const std::string acm = Link("ttyACM0", second.ptyPath());
  const std::string usb = Link("ttyUSB0", deaf.ptyPath());
  const struct {
    const char* why;
    std::function<bool()> run;
    bool complete;
    int32_t want[3];  // COM6 (by-id), COM7 (ttyACM0), COM8 (ttyUSB0)
  } cases[] = {
      {"the first-run search stops at the first modem",
       [&] { tester_.FindModems(); return true; }, true, {kFinderModem, kFinderNotTried, kFinderNotTried}},
      {"Abort Event during COM6 leaves the devices after it untried",
       [&] {
         // Raising Abort when COM6's opening is logged ends that device's check, and the devices
         // after it are never tried.
         tester_.SetLog([&](const std::string& t) {
           log_ += t;
           if (t.rfind("Opened COM6 - ", 0) == 0) tester_.abort = 1;
         });
         return tester_.CheckAllPorts(false);
       },
       false, {kFinderNoModem, kFinderNotTried, kFinderNotTried}},
      {"Find All Modems tries every device",
       [&] { return tester_.CheckAllPorts(false); }, true, {kFinderModem, kFinderModem, kFinderNoModem}},
  };
  const std::string paths[3] = {byId, acm, usb};
  for (const auto& c : cases) {
    log_.clear();
    // Each case starts from a cleared log, no abort and the plain logging callback, since the
    // abort case replaces that callback.
    tester_.abort = 0;
    tester_.SetLog([this](const std::string& t) { log_ += t; });
    // COM5 is set back to not tried before each case, and every run must still leave it, like COM1
    // to COM4, as no modem.
    tester_.ModemFinderState[4] = kFinderNotTried;
    // LoadExtraPorts lists the fake tree again and numbers its devices after COM5: the by-id link
    // becomes COM6, ttyACM0 COM7 and ttyUSB0 COM8, each with a fresh state.
    tester_.LoadExtraPorts(roots_);
    ASSERT_EQ(tester_.extraPorts.size(), 3u);
    EXPECT_EQ(c.run(), c.complete) << c.why;
    for (int n = 0; n < 5; ++n)
      EXPECT_EQ(tester_.ModemFinderState[n], kFinderNoModem) << c.why << ": COM" << n + 1;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(tester_.extraPorts[i].port, 6 + i) << c.why;
      EXPECT_EQ(tester_.extraPorts[i].path, paths[i]) << c.why;
      // None of the three devices is in the Ports section, so each would need its number written.
      EXPECT_TRUE(tester_.extraPorts[i].write) << "not in the Ports section yet";
      EXPECT_EQ(tester_.extraPorts[i].state, c.want[i]) << c.why << ": COM" << 6 + i;
    }
  }
  // After Find All Modems: the quick check on each device, and the report the window writes.
  std::vector<std::string> quickChecks;
  // Only the last case's log survives the clearing: 8 ports, each with the three commands of the
  // quick check, 24 commands in all.
  for (int port = 0; port < 8; ++port) quickChecks.insert(quickChecks.end(), {"AT&F", "ATV1", "AT"});
  EXPECT_EQ(SentCommands(log_), quickChecks) << "COM1 to COM5, then the three devices";
  // The first case stopped at the modem on COM6 and the abort case stopped during COM6, so only
  // the complete search sent anything to COM7.
  EXPECT_EQ(second.commands(), (std::vector<std::string>{"AT&F", "ATV1", "AT"}))
      << "the modem on ttyACM0 was reached by the complete search only";
  // The report names the first modem found, COM6, by its number and path, carries its write flag
  // and logs the summary section checked below.
  const FindModemsReport r = tester_.LogSearchReport();
  EXPECT_EQ(r.port, 6u);
  EXPECT_EQ(r.path, byId);
  EXPECT_TRUE(r.write);
  EXPECT_NE(log_.find("----------- modems found -----------\r\n\r\nCOM1:\r\nThere appears to be a UART but no modem "
                      "on this COM-Port.\r\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("COM6 (" + byId + "):\r\nThere is an unused modem on this COM-Port.\r\n\r\nCOM7 (" + acm +
                      "):\r\nThere is an unused modem on this COM-Port.\r\n\r\nCOM8 (" + usb +
                      "):\r\nThere appears to be a UART but no modem on this COM-Port.\r\n\r\nCOM6 is the first COM-Port"),
            std::string::npos)
      << log_;
  // Neither the searches nor the report wrote a Ports value for COM6.
  EXPECT_EQ(ConfiguredPortDevices().count(6), 0u) << "a search writes no Ports value";
}

// Runs fn in a child process as user nobody when this is root (root opens every device);
// what fn returns comes back through a pipe.
std::string AsUserWithoutDialout(const std::function<std::string()>& fn) {
  // A user who is not root cannot open the device anyway, so fn runs in this process.
  if (geteuid() != 0) return fn();
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    // Groups are dropped before the ids, and the gid before the uid, because once the uid is no
    // longer root the other calls would be refused; exit code 99 marks a failed drop.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    const std::string out = fn();
    const ssize_t n = write(pipeFds[1], out.data(), out.size());
    // A short write ends the child with 98, so the parent never takes a cut-off result for a whole
    // one.
    _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 98);
  }
  // The parent closes its own write end first: otherwise the read loop below would never see end
  // of file after the child exits.
  close(pipeFds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The child's text counts only after a normal exit with status 0; any other end gives a message
  // that names the raw wait status.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed: " + std::to_string(status);
}

TEST(ModemPermissionTest, ADeviceThisUserMayNotOpenNamesTheDialoutGroup) {
  tarvix::testtools::PtyMaster pty;
  std::string error;
  ASSERT_TRUE(pty.open(&error)) << error;
  const std::string device = pty.slavePath();
  ASSERT_EQ(chmod(device.c_str(), 0600), 0);  // as a serial device of root:dialout, for one outside the group
  // A user who is not root owns the pty it opened, so 0600 would still let it in; mode 0 also
  // takes away the owner's own access.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
  }
  const std::string texts = AsUserWithoutDialout([&] {
    // The device typed into a port choice, then the tester opening it.
    const ModemDeviceChoice c = ChooseModemDevice(device);
    ModemTester tester;
    std::string log;
    tester.SetLog([&](const std::string& t) { log += t; });
    tester.SetLockDir("");
    // Every COM number resolves to the same locked device, so COM6 opens it.
    tester.SetDevicePath([&](unsigned) { return device; });
    tester.portNumber = 6;
    const int opened = tester.OpenModemPort(true);
    // The problem value, message, open result and log are joined with '|' so that a single string
    // can cross the pipe.
    return std::to_string(static_cast<int>(c.problem)) + "|" + c.message + "|" + std::to_string(opened) + "|" + log;
  });
  const std::string dialout = "You are not allowed to open " + device +
                              ". Serial devices belong to the \"dialout\" group: add yourself to it (sudo adduser "
                              "$USER dialout), then log out and in again.";
  // The prefix pins, in order, the problem value, the whole dialout message and a failed open (0).
  EXPECT_EQ(texts.rfind(std::to_string(static_cast<int>(SerialPathProblem::kNoPermission)) + "|" + dialout + "|0|", 0),
            0u)
      << texts;
  // Error Code 13 is EACCES, the errno of the refused open.
  EXPECT_NE(texts.find("COM6 an error occurred as follows:\r\nWindows Open Modem function returned:\r\nError Code "
                       "13:\r\nAccess is denied:\r\n"),
            std::string::npos)
      << texts;
  // The open failure's text ends with the dialout note, placed after the question about another
  // device using the port.
  EXPECT_NE(texts.find("reserving the COM-Port/Modem.\r\n\r\nIf this is a valid COM-Port: Is another device, such as, "
                       "your Internet connection or UPS (Uninterrupted Power Supply) using it?\r\n\r\n" +
                       dialout + "\r\n\r\n"),
            std::string::npos)
      << "the open failure ends with the dialout note: " << texts;
}

TEST(ModemLogFileTest, FirstFreeNumber) {
  TempDir dir;
  // ModemLogFileName gives the lowest free three-digit number: 001 in an empty folder, and 006
  // once 001 to 005 exist.
  EXPECT_EQ(ModemLogFileName(dir.path()), dir.path() + "/Modem001.txt");
  for (int n = 1; n <= 5; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/Modem%03d.txt", n);
    std::ofstream(dir.path() + name) << "";
  }
  EXPECT_EQ(ModemLogFileName(dir.path()), dir.path() + "/Modem006.txt");
}

}  // namespace
