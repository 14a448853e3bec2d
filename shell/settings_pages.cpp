/*
 * Maps the settings pages' controls to stored values and back: COM port devices from the Ports
 * registry section, the modem usage and request bits from the send and receive boxes, the receive
 * button text, the redial, pause, ring and speed list entries, and the dial-tone suffix on an
 * initialisation string. The GetModem exchange runs in a fixed order: stop the modem, write a
 * record file into the folder, run the setup program there and wait for it to exit, read the
 * record back, show the owner and restart the modem. The setup program's path is process-wide
 * state that SetSetupProgramPath overrides.
 */
#include "shell/settings_pages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "platform/serial_port.h"
#include "setup/modem_models.h"
#include "shell/channel.h"
#include "shell/fax_printer.h"
#include "shell/registry.h"
#include "shell/utils.h"

extern char** environ;

namespace tarvix {

// The text stored under COM<n>, read with an empty default, goes with the port number to
// SerialDevicePath, which picks the device.
std::string ComPortDevicePath(unsigned n) {
  char name[16];
  std::snprintf(name, sizeof name, "COM%u", n);
  char path[512];
  RegReadString("Ports", name, "", path, sizeof path);
  return SerialDevicePath(n, path);
}

std::string ComPortListText(unsigned n) {
  return StrFormat("COM%u    %s", n, ComPortDevicePath(n).c_str());
}

// Usage works as a two-bit value, 1 for send and 2 for receive, so both boxes give 3. Only the
// send-only case makes the request depend on okToSend; with it false the request byte is left as
// it is. Only the no-box case is exact and raises the close bit alone. The two cases that receive
// withdraw a pending close through cancel.
ModemUsageChange ModemUsageFromBoxes(bool send, bool receive, bool okToSend) {
  ModemUsageChange c;
  if (send && receive) {
    c.usage = 3;
    c.bits = kRequestInitReceive | kRequestInitSend;
    c.request = true;
    c.cancel = kRequestResetClose;
  } else if (send) {
    c.usage = 1;
    c.bits = kRequestResetClose | kRequestInitSend;
    c.request = okToSend;
  } else if (receive) {
    c.usage = 2;
    c.bits = kRequestInitReceive;
    c.request = true;
    c.cancel = kRequestResetClose;
  } else {
    c.usage = 0;
    c.bits = kRequestResetClose;
    c.exact = true;
    c.request = true;
  }
  return c;
}

// Usages 2 and 3 are the two with the receive bit set.
const char* ReceiveButtonText(uint8_t usage) {
  return usage == 2 || usage == 3 ? "Ready to &Receive Faxes" : "Not Ready to &Receive Faxes";
}

bool ReceptionReady(uint8_t usage, unsigned comPort, bool outOfService) {
  return (usage == 2 || usage == 3) && comPort != 0 && !outOfService;
}

// Unlike the one-argument form, a receiving usage still reads "Not Ready" when no port (0) is
// chosen or the modem is out of service.
const char* ReceiveButtonText(uint8_t usage, unsigned comPort, bool outOfService) {
  return ReceptionReady(usage, comPort, outOfService) ? "Ready to &Receive Faxes" : "Not Ready to &Receive Faxes";
}

// Fourteen entries: 0 to 4, 5 to 20 by 5, 25 to 100 by 25, then "Infinite", which RedialCountValue
// stores as 101.
std::vector<std::string> RedialCountTexts() {
  std::vector<std::string> v;
  for (unsigned i = 0; i <= 4; ++i) v.push_back(std::to_string(i));
  for (unsigned i = 5; i <= 20; i += 5) v.push_back(std::to_string(i));
  for (unsigned i = 25; i <= 100; i += 25) v.push_back(std::to_string(i));
  v.push_back("Infinite");
  return v;
}

// Any value above 100 shows as "Infinite", so 101 round-trips through RedialCountValue.
std::string RedialCountText(unsigned value) {
  return value > 100 ? "Infinite" : std::to_string(value);
}

// A text that is not a number reads as 0 through strtoul.
unsigned RedialCountValue(const std::string& text) {
  if (text == "Infinite") return 101;
  return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

// Twenty-three entries in ascending order: five steps of 3, three of 15, nine of 60 and six of
// 600.
std::vector<std::string> RedialPauseTexts() {
  std::vector<std::string> v;
  for (unsigned i = 0; i <= 12; i += 3) v.push_back(std::to_string(i));
  for (unsigned i = 15; i <= 45; i += 15) v.push_back(std::to_string(i));
  for (unsigned i = 60; i <= 540; i += 60) v.push_back(std::to_string(i));
  for (unsigned i = 600; i <= 3600; i += 600) v.push_back(std::to_string(i));
  return v;
}

std::vector<std::string> RingCountTexts() {
  std::vector<std::string> v;
  for (unsigned i = 1; i <= 25; ++i) v.push_back(std::to_string(i));
  v.push_back("Never");
  return v;
}

// 26 is the "Never" entry after "1" to "25"; RingCountValue maps it back.
std::string RingCountText(unsigned value) {
  return value == 26 ? "Never" : std::to_string(value);
}

unsigned RingCountValue(const std::string& text) {
  if (text == "Never") return 26;
  return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

// Index 0 is both switches on, 1 the line switch only, 2 the port switch only; any other pair,
// including values other than 0 and 1, falls to 3.
int SpeedListIndex(unsigned safeLine, unsigned safePort) {
  if (safeLine == 1 && safePort == 1) return 0;
  if (safeLine == 1 && safePort == 0) return 1;
  if (safeLine == 0 && safePort == 1) return 2;
  return 3;
}

// Inverse of SpeedListIndex; index 3, or any index outside 0 to 2, clears both switches.
void SpeedSwitches(int index, uint8_t* safeLine, uint8_t* safePort) {
  *safeLine = index == 0 || index == 1 ? 1 : 0;
  *safePort = index == 0 || index == 2 ? 1 : 0;
}

// Texts of four characters or fewer pass unchanged. Waiting for dial tone strips each trailing
// "X3" while the text is longer than four, so "AT&FX3X3" becomes "AT&F". Otherwise "X3" is
// appended once, so "AT&F1" becomes "AT&F1X3" and the result can reach 66 characters.
std::string DialToneRule(const std::string& initString, bool waitForDialTone) {
  std::string text = initString.substr(0, 64);
  if (text.size() <= 4) return text;
  auto endsWithX3 = [&] { return text.size() >= 2 && text.compare(text.size() - 2, 2, "X3") == 0; };
  if (waitForDialTone) {
    while (endsWithX3() && text.size() > 4) text.resize(text.size() - 2);
  } else if (!endsWithX3()) {
    text += "X3";
  }
  return text;
}

std::string ModelInitString(int index, bool waitForDialTone) {
  return ModemModelInitString(index, waitForDialTone).substr(0, 127);
}

// ---- GetModem exchange ----

namespace {
// Empty means the default path beside this process's program folder.
std::string g_setupProgram;
}  // namespace

std::string SetupProgramPath() {
  if (!g_setupProgram.empty()) return g_setupProgram;
  return ProgramFolderOfThisProcess() + "/brelset";
}

void SetSetupProgramPath(const std::string& path) {
  g_setupProgram = path;
}

std::string SetupProgramNotStartedText(const std::string& path) {
  return StrFormat(
      "Was unable to start the Tarvix Setup program.\n\nUnable to Execute:\n%s\n\nThe setup program is not "
      "installed beside this program. Nothing was changed.",
      path.c_str());
}

// Refuses anything that is not an executable regular file before spawning. The child gets program
// and word as its arguments and inherits this environment. The wait has no time-out: after a first
// pump, waitpid polls with WNOHANG between pumps until the child is reaped or waitpid fails with
// anything but EINTR. The exit status is ignored, so true means only that the child started.
bool RunSetupProgramAndWait(const std::string& program, const std::string& word, const std::string& folder) {
  struct stat st;
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The program runs in the program folder (posix_spawn_file_actions_addchdir_np).
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(word.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  WaitAndPump(512, 1);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    WaitAndPump(128, 1);
  }
  return true;
}

// A cancelled stop returns at once, without hiding the owner or restarting. Every other path
// restarts the modem, and hooks.answered runs before that restart. The answer is written only on
// kAnswered, so it must point to a record then.
GetModemOutcomeKind RunGetModemExchange(const GetModemExchange& exchange, const GetModemExchangeHooks& hooks,
                                        GetModemRecord* answer) {
  if (hooks.stopModem && !hooks.stopModem()) return GetModemOutcomeKind::kCancelled;
  auto restart = [&] {
    if (hooks.restartModem) hooks.restartModem();
  };
  GetModemRecord record;
  record.kind = exchange.kind;
  // Only the init-string kind carries a port for the setup program to probe.
  if (exchange.kind == kGetModemKindInitString) record.comPort = exchange.comPort;
  const std::string path = exchange.folder + "/" + kGetModemFileName;
  // Opened with O_TRUNC, so a record left by an earlier run is never read back as this run's
  // answer.
  OwnedFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // Failing to create the file restarts the modem without the owner ever being hidden.
  if (!fd.valid()) {
    restart();
    return GetModemOutcomeKind::kNoFile;
  }
  if (hooks.hideOwner) hooks.hideOwner();
  const auto bytes = EncodeGetModemRecord(record);
  const bool written = WriteAll(fd.get(), bytes.data(), bytes.size()).ok();
  fd.reset();
  const std::string program = exchange.program.empty() ? SetupProgramPath() : exchange.program;
  GetModemOutcomeKind outcome = GetModemOutcomeKind::kNoAnswer;
  // A failed write still passes through the showOwner and restart steps below.
  if (!written) {
    outcome = GetModemOutcomeKind::kNoFile;
  } else if (!RunSetupProgramAndWait(program, "GetModem", exchange.folder)) {
    outcome = GetModemOutcomeKind::kNotStarted;
  } else {
    GetModemRecord back;
    OwnedFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.valid()) {
      uint8_t buf[kGetModemRecordSize] = {};
      size_t got = 0;
      // Reads up to one record, retrying on EINTR and stopping at end of file. A short file leaves
      // the rest of buf zero, and got tells the decoder how many bytes are real.
      while (got < sizeof buf) {
        ssize_t n = read(in.get(), buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      DecodeGetModemRecord(buf, got, &back);
      // Only result 1 counts as a confirmed answer. Anything else, or a file that cannot be
      // reopened, leaves the outcome at kNoAnswer.
      if (back.result == 1) {
        *answer = back;
        outcome = GetModemOutcomeKind::kAnswered;
      }
    }
  }
  if (hooks.showOwner) hooks.showOwner();
  if (outcome == GetModemOutcomeKind::kNotStarted && hooks.notStarted) hooks.notStarted(program);
  if (outcome == GetModemOutcomeKind::kAnswered && hooks.answered) hooks.answered(*answer);
  restart();
  return outcome;
}

}  // namespace tarvix
