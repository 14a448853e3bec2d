#include "shell/fax_printer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/owned_fd.h"
#include "shell/fileutil.h"
#include "shell/program_layout.h"
#include "shell/registry.h"

extern char** environ;

namespace tarvix {

namespace {

constexpr const char* kProductName = "Tarvix for Windows";
constexpr const char* kAddPrinterCaption = "Adding Quenlow Print to Fax";

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string UserName() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "";
}

}  // namespace

int SpawnCommandRunner::Run(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  OwnedFd readEnd(fds[0]), writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (rc != 0) {
    if (output) *output = argv[0] + ": cannot be started";
    return -1;
  }
  std::string text;
  std::array<char, 4096> buf;
  for (;;) {
    ssize_t n = read(readEnd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf.data(), static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FaxPrinterFiles FaxPrinterFilesBeside(const std::string& folder) {
  FaxPrinterFiles f;
  std::string dir = IsFile(folder + "/printer/qlfax") ? folder + "/printer" : folder;
  f.ppd = dir + "/quenlow_fax.ppd";
  f.filter = dir + "/rastertoqlfax";
  f.backend = dir + "/qlfax";
  return f;
}

std::string ProgramFolderOfThisProcess() {
  return ProgramsFolder();
}

int IsPrinterInstalled(const char* queue, CommandRunner& run) {
  std::string out;
  return run.Run({"lpstat", "-p", queue}, &out) == 0 ? 1 : 0;
}

bool MayAddPrinters(const char* group_name) {
  if (geteuid() == 0) return true;
  const group* g = getgrnam(group_name);
  if (g == nullptr) return false;
  const gid_t admin = g->gr_gid;
  if (getegid() == admin) return true;
  // The print server asks the group database, so a membership given since this login
  // counts too.
  if (const passwd* pw = getpwuid(getuid())) {
    int count = 64;
    std::vector<gid_t> listed(static_cast<size_t>(count));
    if (getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &count) < 0 && count > 64) {
      listed.resize(static_cast<size_t>(count));
      getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &count);
    }
    for (int i = 0; i < count && i < static_cast<int>(listed.size()); ++i)
      if (listed[static_cast<size_t>(i)] == admin) return true;
  }
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == g->gr_gid) return true;
  }
  return false;
}

std::string AddPrinterErrorText(const char* queue, int code, const std::string& text) {
  char message[10240];
  std::snprintf(message, sizeof message,
                "The AddPrinter() function returned error-code[%i] and message:\n%s\n\nAddPrinter failed to create "
                "the [%s]!\n\nYou may need to re-boot this computer one more time.\n\nor:\n\nIf after re-booting the "
                "[Quenlow Print to Fax] still does not appear in the [Printers and Fax] folder, you may need to "
                "manually install it. Starting at the main [%s] menu, Click [Help], [readme], search for [Adding "
                "Quenlow Print to Fax] and follow the directions.",
                code, text.c_str(), queue, kProductName);
  return message;
}

void ReportAddPrinterError(const char* queue, PromptOwner owner, int code, const std::string& text) {
  Prompt(owner, kAddPrinterCaption, AddPrinterErrorText(queue, code, text), PromptButtons::kOk,
         PromptIcon::kInformation);
}

int InstallFaxPrinter(PromptOwner owner, const char* queue, int report, const FaxPrinterFiles& files,
                      CommandRunner& run) {
  if (IsPrinterInstalled(queue, run)) return 1;
  std::string out;
  int rc = run.Run({"lpadmin", "-p", queue, "-E", "-v", kFaxPrinterDeviceUri, "-P", files.ppd, "-D",
                    kFaxPrinterDescription, "-o", "printer-is-shared=false"},
                   &out);
  if (rc != 0 || !IsPrinterInstalled(queue, run)) {
    if (report) ReportAddPrinterError(queue, owner, rc, out);
    return 0;
  }
  return 1;
}

int RemoveFaxPrinter(PromptOwner owner, const char* queue, int report, CommandRunner& run) {
  if (!IsPrinterInstalled(queue, run)) return 1;
  std::string out;
  int rc = run.Run({"lpadmin", "-x", queue}, &out);
  if (rc != 0 || IsPrinterInstalled(queue, run)) {
    if (report) {
      char message[2048];
      std::snprintf(message, sizeof message, "Unable to remove the [%s] printer (error-code[%i]):\n%s",
                    kFaxPrinterDescription, rc, out.c_str());
      Prompt(owner, kProductName, message, PromptButtons::kOk, PromptIcon::kError);
    }
    return 0;
  }
  return 1;
}

int PrintServerRunning(CommandRunner& run) {
  std::string out;
  return run.Run({"lpstat", "-r"}, &out) == 0 && out.find("not running") == std::string::npos ? 1 : 0;
}

std::string PrintServerNotRunningText() {
  return std::string(
             "The print server (CUPS) is not running. The [Quenlow Print to Fax] printer and the cover pages need "
             "it: printing to fax and sending a cover page do not work until it runs.\n\nTo start it, now and at "
             "every start of this computer, run this command once (it needs the administrator's password):\n\n    ") +
         kPrintServerStartCommand + "\n\nThen start " + kProductName + " again.";
}

std::string CoverPagePrintServerNote(CommandRunner& run) {
  if (PrintServerRunning(run)) return "";
  return std::string("\nThe print server (CUPS) is not running: cover pages are printed through it. Start it with:\n\n    ") +
         kPrintServerStartCommand + "\n";
}

bool CupsProgramsInstalled(const FaxPrinterFiles& files) {
  return IsFile(files.serverBin + "/filter/rastertoqlfax") && IsFile(files.serverBin + "/backend/qlfax");
}

std::string CupsProgramsCommand(const FaxPrinterFiles& files, const std::string& user) {
  const size_t slash = files.filter.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : files.filter.substr(0, slash);
  std::string command = "sudo sh '" + folder + "/" + kCupsProgramsScript + "'";
  if (!user.empty()) command += " " + user;
  return command;
}

FaxPrinterCheck CheckFaxPrinterQuietly(CommandRunner& run, const FaxPrinterFiles& files) {
  FaxPrinterCheck c;
  if (!PrintServerRunning(run)) {  // nothing to add a queue to: the user is told how to start it
    c.caption = kProductName;
    c.message = PrintServerNotRunningText();
    return c;
  }
  if (IsPrinterInstalled(kFaxPrinterQueueName, run)) {
    c.installed = 1;
    return c;
  }
  const bool programs = CupsProgramsInstalled(files);
  const bool right = MayAddPrinters(files.adminGroup.c_str());
  if (!programs || !right) {
    // One command for the administrator does both: the printer's programs for CUPS, and the
    // right to add printers for this user.
    const std::string user = right ? std::string() : UserName();
    c.caption = kAddPrinterCaption;
    c.message = std::string("The [Quenlow Print to Fax] printer is not installed: ") +
                (!programs && !right ? "the print server does not have its programs yet, and this user may not add "
                                       "printers."
                 : !programs         ? "the print server does not have its programs (the fax filter and backend) yet."
                                     : "this user may not add printers (the " + files.adminGroup + " group).") +
                "\n\nTo set it up, run this command once (it needs the administrator's password):\n\n    " +
                CupsProgramsCommand(files, user) + "\n\nThe printer is then added at the next start of the program.";
    return c;
  }
  std::string out;
  int rc = run.Run({"lpadmin", "-p", kFaxPrinterQueueName, "-E", "-v", kFaxPrinterDeviceUri, "-P", files.ppd, "-D",
                    kFaxPrinterDescription, "-o", "printer-is-shared=false"},
                   &out);
  if (rc == 0 && IsPrinterInstalled(kFaxPrinterQueueName, run)) {
    c.installed = 1;
    c.added = 1;
    RegWriteInt(kSectionConfigure, kFaxPrinterAddedValue, 1);  // ours: the uninstallation removes it
    return c;
  }
  c.caption = kAddPrinterCaption;
  c.message = AddPrinterErrorText(kFaxPrinterQueueName, rc, out);
  return c;
}

int CheckFaxPrinterAtStartUp(PromptOwner owner, CommandRunner& run, const FaxPrinterFiles& files) {
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run, files);
  if (!c.message.empty()) Prompt(owner, c.caption, c.message, PromptButtons::kOk, PromptIcon::kInformation);
  return c.installed;
}

}  // namespace tarvix
