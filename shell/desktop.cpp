/*
 * Reads the kernel version, builds the system text for logs, opens the session log as LogAction
 * sets, and writes its start-up and shut-down lines. It also deletes temporary and session logs
 * and creates the default e-mail message file. BuildWindowsVersionText should run before
 * OpenSessionLog, since the banner of a new log prints that text. OpenSessionLog reports each
 * outcome to the listener set by SetSessionLogListener.
 */
#include "shell/desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "platform/prompter.h"
#include "shell/error_log.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

int g_WindowsVersionCode = 0;
unsigned long g_SystemPlatformId = 0;
unsigned long g_SystemMajor = 0;
unsigned long g_SystemMinor = 0;
unsigned long g_SystemBuild = 0;
int g_Bitness = 64;
char g_WindowsVersionText[128] = {};

namespace {

std::string g_SessionLogPath;

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string JoinPath(const char* folder, const char* name) {
  std::string path = folder;
  // A slash is added only when missing, and an empty folder gives the bare name.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// PRETTY_NAME of /etc/os-release, or "".
std::string DistributionName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // rfind from position 0 tests only for the prefix.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    // The first and last characters are dropped when the value opens with a quote, so "\"Name 1\""
    // gives Name 1.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

}  // namespace

int GetWindowsVersionCode() {
  utsname u{};
  if (uname(&u) == 0) {
    unsigned long major = 0, minor = 0, build = 0;
    // Fields the release does not match stay 0, so "6.1-x" gives 6, 1, 0.
    std::sscanf(u.release, "%lu.%lu.%lu", &major, &minor, &build);
    g_SystemMajor = major;
    g_SystemMinor = minor;
    g_SystemBuild = build;
  }
  g_SystemPlatformId = 0;
  g_WindowsVersionCode = 0;  // the Linux platform code in every table keyed on it
  return g_WindowsVersionCode;
}

void BuildWindowsVersionText() {
  utsname u{};
  std::string kernel = "unknown", machine = "unknown";
  if (uname(&u) == 0) {
    kernel = u.release;
    machine = u.machine;
  }
  // Taken from this build's pointer size, not from the kernel.
  g_Bitness = sizeof(void*) == 8 ? 64 : 32;
  std::string system = "Linux " + kernel;
  const std::string distribution = DistributionName();
  if (!distribution.empty()) system += " (" + distribution + ")";
  // snprintf cuts the text to 127 characters.
  std::snprintf(g_WindowsVersionText, sizeof g_WindowsVersionText, "%s, %s, CPU: %s", system.c_str(),
                g_Bitness == 64 ? "64bit" : "32bit", machine.c_str());
}

std::string AscTimeNow() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[64];
  // asctime_r's text ends with a newline, which the log lines that use it carry.
  asctime_r(&local, text);
  return text;
}

const std::string& SessionLogPath() {
  return g_SessionLogPath;
}

namespace {
std::function<void(bool)>& SessionLogListener() {
  static std::function<void(bool)> listener;
  return listener;
}
bool OpenSessionLogAsSet();
}  // namespace

void SetSessionLogListener(std::function<void(bool open)> listener) {
  SessionLogListener() = std::move(listener);
}

bool OpenSessionLog() {
  const bool open = OpenSessionLogAsSet();
  // The listener hears every attempt, including those that failed or had logging off.
  if (SessionLogListener()) SessionLogListener()(open);
  return open;
}

namespace {
bool OpenSessionLogAsSet() {
  // The old log is closed and the path cleared first. A failure therefore leaves no log open and
  // SessionLogPath empty.
  SessionLogClose();
  g_SessionLogPath.clear();
  const int action = g_Settings.LogAction.load();
  const char* sessions = g_Paths.SessionsDir;
  std::string path;
  bool banner = false;
  // LogAction 3 makes a new file each run and 2 shares brel_log.txt. Any other value opens no log
  // and returns false with no prompt.
  if (action == 3) {
    // A new file per run: the first free brel0001.txt .. brel9999.txt; when all
    // exist, brel9999.txt is made again.
    char name[32];
    for (int n = 1; n <= 9999; ++n) {
      std::snprintf(name, sizeof name, "brel%04d.txt", n);
      path = JoinPath(sessions, name);
      if (!FileExists(path)) break;
    }
    // The file is created, or truncated, with mode 0600 and closed again before SessionLogOpen, so
    // a folder that cannot be written to is reported.
    OwnedFd created(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool made = created.valid();
    created.reset();
    if (!made || !SessionLogOpen(path.c_str())) {
      Prompt(nullptr, kProductName, StrFormat("Can not Create:\n%s", path.c_str()), PromptButtons::kOk,
             PromptIcon::kError);
      return false;
    }
  } else if (action == 2) {
    path = JoinPath(sessions, "brel_log.txt");
    // Checked before the open, which would make the file exist. Only a new brel_log.txt gets the
    // banner.
    banner = !FileExists(path);
    if (!SessionLogOpen(path.c_str())) {
      Prompt(nullptr, kProductName, StrFormat("Can not Create:\n%s", path.c_str()), PromptButtons::kOk,
             PromptIcon::kError);
      return false;
    }
  } else {
    return false;
  }
  g_SessionLogPath = path;
  if (banner) {
    SessionLogWrite(
        StrFormat("%s\r\n"
                  "Fax, e-mail fax and internet fax for the desktop.\r\n"
                  "Help: the Help menu, or help/brelhelp.htm in the program folder.\r\n"
                  "%s\r\n"
                  "Session Log File: %s\r\n\r\n",
                  kProductName, g_WindowsVersionText, path.c_str()));
  }
  // Credentials never reach a log in clear text: the PIN is masked.
  const auto texts = g_Settings.Texts();
  SessionLogWrite(StrFormat("%s, Version %s, Startup - [%s,%s] %s", kProductName, kProductVersion,
                            texts->ConcordUsername, MaskSecret(texts->ConcordPinNumber).c_str(),
                            AscTimeNow().c_str()));
  // The result is whether the log is still open after the lines were written.
  return SessionLogIsOpen();
}
}  // namespace

void WriteShutdownLine() {
  // With no log open, nothing is written.
  if (!SessionLogIsOpen()) return;
  SessionLogWrite(
      StrFormat("%s, Version %s, Shutdown - %s", kProductName, kProductVersion, AscTimeNow().c_str()));
}

namespace {
// The prefix and suffix are matched case-blind, so TMLOG1.TXT matches. Only unlinks that succeed
// are counted, and a folder that cannot be opened gives 0.
int DeleteMatching(const char* folder, const char* prefix, const char* suffix) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return 0;
  int removed = 0;
  const std::size_t prefixLength = std::strlen(prefix), suffixLength = std::strlen(suffix);
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    const std::size_t length = std::strlen(name);
    if (length < prefixLength + suffixLength) continue;
    if (strncasecmp(name, prefix, prefixLength) != 0) continue;
    if (strcasecmp(name + length - suffixLength, suffix) != 0) continue;
    if (unlink(JoinPath(folder, name).c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}
}  // namespace

int DeleteTemporaryLogs() {
  int removed = DeleteMatching(g_Paths.TmpFilesDir, "tmlog", ".txt");
  // The session log is closed before the brel*.txt files are deleted, so the open one is removed
  // too.
  SessionLogClose();
  if (g_Settings.DelAllLogFilesOnExit.load() == 1)
    removed += DeleteMatching(g_Paths.SessionsDir, "brel", ".txt");
  return removed;
}

int CreateDefaultMessageFile() {
  const std::string path = JoinPath(g_Paths.MessagesDir, "faxmsg.txt");
  // An existing file is kept untouched and counts as success.
  if (FileExists(path)) return 1;
  OwnedFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  // O_EXCL means a file made between the check and the open is not overwritten. Finding it then
  // still counts as success.
  if (!fd) return FileExists(path) ? 1 : 0;
  char text[1024];
  std::snprintf(
      text, sizeof text,
      "Hello %s,\r\n\r\nPlease find a fax attached to this email.\r\n\r\nKind Regards,\r\n%s\r\n\r\n",
      "[%$%FN]", g_Settings.Texts()->CurrentFromName);
  const std::size_t length = std::strlen(text);
  const bool ok = WriteAll(fd.get(), text, length).ok();
  fd.reset();
  // A failed write removes the file, so the next call tries again.
  if (!ok) unlink(path.c_str());
  return ok ? 1 : 0;
}

}  // namespace tarvix
