#include "shell/fax_printer.h"

#include <fcntl.h>
#include <grp.h>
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

extern char** environ;

namespace tarvix {

namespace {

constexpr const char* kProductName = "Tarvix for Windows";
constexpr const char* kAddPrinterCaption = "Adding Quenlow Print to Fax";

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies src to dst with the given mode (through a private name, then renamed).
bool InstallProgram(const std::string& src, const std::string& dst, mode_t mode) {
  std::string part = dst + ".part";
  if (!CopyFileWithTime(src.c_str(), part.c_str(), 0, nullptr, "", "")) return false;
  if (chmod(part.c_str(), mode) != 0 || rename(part.c_str(), dst.c_str()) != 0) {
    unlink(part.c_str());
    return false;
  }
  return true;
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
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

int IsPrinterInstalled(const char* queue, CommandRunner& run) {
  std::string out;
  return run.Run({"lpstat", "-p", queue}, &out) == 0 ? 1 : 0;
}

bool MayAddPrinters() {
  if (geteuid() == 0) return true;
  const group* g = getgrnam("lpadmin");
  if (g == nullptr) return false;
  if (getegid() == g->gr_gid) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == g->gr_gid) return true;
  }
  return false;
}

void ReportAddPrinterError(const char* queue, PromptOwner owner, int code, const std::string& text) {
  char message[10240];
  std::snprintf(message, sizeof message,
                "The AddPrinter() function returned error-code[%i] and message:\n%s\n\nAddPrinter failed to create "
                "the [%s]!\n\nYou may need to re-boot this computer one more time.\n\nor:\n\nIf after re-booting the "
                "[Quenlow Print to Fax] still does not appear in the [Printers and Fax] folder, you may need to "
                "manually install it. Starting at the main [%s] menu, Click [Help], [readme], search for [Adding "
                "Quenlow Print to Fax] and follow the directions.",
                code, text.c_str(), queue, kProductName);
  Prompt(owner, kAddPrinterCaption, message, PromptButtons::kOk, PromptIcon::kInformation);
}

int InstallFaxPrinter(PromptOwner owner, const char* queue, int report, const FaxPrinterFiles& files,
                      CommandRunner& run) {
  if (IsPrinterInstalled(queue, run)) return 1;
  const std::string filter = files.serverBin + "/filter/rastertoqlfax";
  const std::string backend = files.serverBin + "/backend/qlfax";
  if (geteuid() == 0) {
    if (!IsFile(filter) && !InstallProgram(files.filter, filter, 0755)) {
      if (report) ReportAddPrinterError(queue, owner, errno, "Unable to install the filter " + filter);
      return 0;
    }
    if (!IsFile(backend) && !InstallProgram(files.backend, backend, 0700)) {
      if (report) ReportAddPrinterError(queue, owner, errno, "Unable to install the backend " + backend);
      return 0;
    }
  }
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

int CheckFaxPrinterAtStartUp(PromptOwner owner, CommandRunner& run, const FaxPrinterFiles& files) {
  if (!PrintServerRunning(run)) return 0;  // nothing to add a queue to
  if (IsPrinterInstalled(kFaxPrinterQueueName, run)) return 1;
  if (!MayAddPrinters()) {
    Prompt(owner, kAddPrinterCaption,
           "The [Quenlow Print to Fax] printer is not installed, and this user may not add printers.\n\n"
           "Ask your administrator to add you to the lpadmin group (or to start the program once as root); "
           "the printer is then added at the next start.",
           PromptButtons::kOk, PromptIcon::kInformation);
    return 0;
  }
  return InstallFaxPrinter(owner, kFaxPrinterQueueName, 1, files, run);
}

}  // namespace tarvix
