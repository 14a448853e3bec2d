/*
 * Installs, checks and removes the fax printer queue on the CUPS print server by running its
 * command-line tools through a CommandRunner, and turns each failure into text for the user.
 * SpawnCommandRunner runs a program with its output captured and, when built with CUPS, asks the
 * server for a queue's operation policy over IPP. CheckFaxPrinterQuietly is the start-up path:
 * server running, then queue present (brought to the policy), then programs and the right to add
 * printers, then the lpadmin add. It returns a caption and message instead of prompting, and
 * CheckFaxPrinterAtStartUp shows them; InstallFaxPrinter and RemoveFaxPrinter prompt only when
 * report is nonzero.
 */
#include "shell/fax_printer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#ifdef TARVIX_HAVE_CUPS
#include <cups/cups.h>
#endif

#include "platform/owned_fd.h"
#include "shell/fileutil.h"
#include "shell/program_layout.h"
#include "shell/registry.h"

// posix_spawn is given this process's environment, so the child sees the same PATH and locale.
extern char** environ;

namespace tarvix {

namespace {

constexpr const char* kProductName = "Tarvix for Windows";
constexpr const char* kAddPrinterCaption = "Adding Quenlow Print to Fax";

// True only for a regular file (stat follows symlinks); false when it is missing, cannot be
// reached or is a folder.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty when the real uid has no passwd entry; CupsProgramsCommand then leaves the user argument
// off.
std::string UserName() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "";
}

// The same option string is used by the add command, the policy change and the command shown to
// the user, so all three name one policy.
const std::string kPolicyOption = std::string("printer-op-policy=") + kFaxPrinterOpPolicy;

// lpadmin's arguments that add the queue: our PPD and backend, enabled, not shared, and
// taking a job only under the name of the user who submitted it.
std::vector<std::string> AddQueueCommand(const char* queue, const FaxPrinterFiles& files) {
  // With -E after -p, lpadmin enables the queue and lets it accept jobs.
  return {"lpadmin", "-p", queue, "-E", "-v", kFaxPrinterDeviceUri, "-P", files.ppd, "-D", kFaxPrinterDescription,
          "-o", "printer-is-shared=false", "-o", kPolicyOption};
}

// The print server's answer to a policy it does not have names the attribute.
bool NoSuchPolicyAnswer(const std::string& out) {
  // A substring test on stdout and stderr together: any output naming the attribute matches, so
  // callers consult it only after a nonzero exit.
  return out.find("printer-op-policy") != std::string::npos;
}

// The server has no "authenticated" policy: what the administrator adds, and the restart.
// added: the queue was there already (it takes jobs in any name) or is not added.
std::string NoPolicyText(bool added) {
  // added true: the queue exists without the policy; false: the add was refused, so nothing was
  // installed.
  return std::string(added ? "The [Quenlow Print to Fax] printer takes print jobs in any user's name: the print "
                             "server has no \"authenticated\" operation policy, which lets it take only each "
                             "user's own prints."
                           : "The [Quenlow Print to Fax] printer is not installed: the print server has no "
                             "\"authenticated\" operation policy, without which the printer would take print "
                             "jobs in any user's name.") +
         "\n\nTo mend it, copy the <Policy authenticated> section of /usr/share/cups/cupsd.conf.default (the "
         "print server's standard configuration) into /etc/cups/cupsd.conf, then restart the print server with "
         "this command (it needs the administrator's password):\n\n    sudo systemctl restart cups\n\nThe "
         "printer is then " +
         (added ? "set" : "added") + " at the next start of the program.";
}

// A queue without the policy that this user may not (or could not) change: the command
// that changes it.
std::string OpenQueueText(const char* queue, const std::string& answer) {
  // answer is empty when no command was run (the user may not change the queue) or when the later
  // check found the policy unchanged.
  std::string text = std::string("The [Quenlow Print to Fax] printer takes print jobs in any user's name. To let "
                                 "it take only each user's own prints, run this command once (it needs the "
                                 "administrator's password):\n\n    sudo lpadmin -p ") +
                     queue + " -o " + kPolicyOption;
  if (!answer.empty()) text += "\n\nThe print server answered:\n" + answer;
  return text;
}

// The print server's administration commands live in the administrator's folders, which
// an ordinary user's PATH leaves out on Debian (lpadmin is /usr/sbin/lpadmin): a bare name
// is looked up in PATH, then there.
std::string ProgramPath(const std::string& name) {
  // A name holding a slash is used as given, without searching.
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  // An unset or empty PATH falls back to the usual user folders before the administrator folders
  // are appended.
  std::string dirs = env != nullptr && *env != '\0' ? env : "/usr/local/bin:/usr/bin:/bin";
  dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
  size_t start = 0;
  // An empty element stands for the current folder: PATH "/bin:" becomes
  // "/bin::/usr/local/sbin:...", whose second element is empty and is tried as "./name".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string path = dir + "/" + name;
    // Needs a regular file that the real user may execute (access checks real ids).
    if (IsFile(path) && access(path.c_str(), X_OK) == 0) return path;
    start = end + 1;
  }
  // Not found: the bare name is returned, and posix_spawn (which does no PATH search) then looks
  // for it in the current folder, so the start normally fails.
  return name;
}

}  // namespace

// Returns the child's exit status, or -1 when it could not be started, ended by a signal or could
// not be waited for; output gets stdout and stderr interleaved.
int SpawnCommandRunner::Run(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  int fds[2];
  // O_CLOEXEC keeps the pipe ends out of the child; dup2 onto descriptors 1 and 2 gives it copies
  // without the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  OwnedFd readEnd(fds[0]), writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a tool that asks a question reads end-of-file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const std::string program = ProgramPath(argv[0]);
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read never sees end-of-file once the
  // child exits.
  writeEnd.reset();
  if (rc != 0) {
    // No child exists here, so no waitpid is needed.
    if (output) *output = argv[0] + ": cannot be started";
    return -1;
  }
  std::string text;
  std::array<char, 4096> buf;
  // Reads until end-of-file or an error other than EINTR, before waiting, so a child with much
  // output never blocks on a full pipe.
  for (;;) {
    ssize_t n = read(readEnd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf.data(), static_cast<size_t>(n));
  }
  int status = 0;
  // A wait error other than EINTR returns -1 and leaves output unset.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends Get-Printer-Attributes for the queue to the local scheduler. answered is set only when
// printer-op-policy came back as a name; known gets the server's policy names. Without CUPS the
// answer is returned as constructed.
QueuePolicyAnswer SpawnCommandRunner::AskQueuePolicy(const char* queue) {
  QueuePolicyAnswer a;
#ifdef TARVIX_HAVE_CUPS
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                       "/printers/%s", queue) != HTTP_URI_STATUS_OK)
    return a;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const kWanted[] = {"printer-op-policy", "printer-op-policy-supported"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  // Status codes up to IPP_STATUS_OK_CONFLICTING are the successful ones.
  if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
    if (ipp_attribute_t* p = ippFindAttribute(response, "printer-op-policy", IPP_TAG_NAME)) {
      a.answered = true;
      a.policy = ippGetString(p, 0, nullptr);
    }
    if (ipp_attribute_t* k = ippFindAttribute(response, "printer-op-policy-supported", IPP_TAG_NAME)) {
      for (int i = 0; i < ippGetCount(k); ++i) a.known.emplace_back(ippGetString(k, i, nullptr));
    }
  }
  // cupsDoRequest takes the request, so only the response is freed here.
  ippDelete(response);
#else
  (void)queue;
#endif
  return a;
}

// The printer subfolder is used when it holds the backend: folder "/opt/t" with
// "/opt/t/printer/qlfax" gives ppd "/opt/t/printer/quenlow_fax.ppd", otherwise
// "/opt/t/quenlow_fax.ppd".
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

// Installed means lpstat exits 0; its text is ignored, and a failed start (-1) counts as not
// installed.
int IsPrinterInstalled(const char* queue, CommandRunner& run) {
  std::string out;
  return run.Run({"lpstat", "-p", queue}, &out) == 0 ? 1 : 0;
}

// Checked in order: root, effective group, the group database's list for this user, then the
// process's supplementary groups. A group name the database does not know gives false for anyone
// but root.
bool MayAddPrinters(const char* group_name) {
  if (geteuid() == 0) return true;
  const group* g = getgrnam(group_name);
  if (g == nullptr) return false;
  const gid_t admin = g->gr_gid;
  if (getegid() == admin) return true;
  // The print server asks the group database, so a membership given since this login
  // counts too.
  if (const passwd* pw = getpwuid(getuid())) {
    // getgrouplist returns -1 and sets count to the size needed when 64 slots are too few; it is
    // retried once at that size. The loop bounds by both count and the vector size in case the
    // retry fails.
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

// snprintf cuts a longer message to 10239 characters.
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

// Empty when the queue ends with the policy, otherwise the text to show. A server that answered
// without listing the policy is not asked to change it; an unanswered ask falls through to lpadmin
// when mayChange allows.
std::string BringQueueToPolicy(const char* queue, int mayChange, CommandRunner& run) {
  const QueuePolicyAnswer a = run.AskQueuePolicy(queue);
  if (a.answered && a.policy == kFaxPrinterOpPolicy) return "";
  if (a.answered && std::find(a.known.begin(), a.known.end(), kFaxPrinterOpPolicy) == a.known.end())
    return NoPolicyText(true);
  if (!mayChange) return OpenQueueText(queue, "");
  std::string out;
  const int rc = run.Run({"lpadmin", "-p", queue, "-o", kPolicyOption}, &out);
  // A nonzero exit whose output names the attribute means the server lacks the policy; any other
  // failure shows the command with the server's answer.
  if (rc != 0) return NoSuchPolicyAnswer(out) ? NoPolicyText(true) : OpenQueueText(queue, out);
  const QueuePolicyAnswer after = run.AskQueuePolicy(queue);
  // The second ask confirms the change; if the server gives no answer, the change is taken as
  // done.
  if (after.answered && after.policy != kFaxPrinterOpPolicy) return OpenQueueText(queue, "");
  return "";
}

// 1 when the queue exists with the policy or was added and found afterwards; 0 otherwise, with a
// prompt only when report is nonzero.
int InstallFaxPrinter(PromptOwner owner, const char* queue, int report, const FaxPrinterFiles& files,
                      CommandRunner& run) {
  if (IsPrinterInstalled(queue, run)) {
    const std::string why = BringQueueToPolicy(queue, MayAddPrinters(files.adminGroup.c_str()) ? 1 : 0, run);
    if (why.empty()) return 1;
    if (report) Prompt(owner, kAddPrinterCaption, why, PromptButtons::kOk, PromptIcon::kInformation);
    return 0;
  }
  std::string out;
  int rc = run.Run(AddQueueCommand(queue, files), &out);
  // Exit status 0 is not trusted alone: lpstat must also find the queue.
  if (rc != 0 || !IsPrinterInstalled(queue, run)) {
    if (report) {
      if (rc != 0 && NoSuchPolicyAnswer(out))
        Prompt(owner, kAddPrinterCaption, NoPolicyText(false), PromptButtons::kOk, PromptIcon::kInformation);
      else
        ReportAddPrinterError(queue, owner, rc, out);
    }
    return 0;
  }
  return 1;
}

// A queue that is not there counts as removed (1); otherwise it must be gone after lpadmin -x.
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

// Both a zero exit and no "not running" in the output are required.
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

// Empty when the server runs; otherwise a note with a leading and trailing newline, for appending
// to other text.
std::string CoverPagePrintServerNote(CommandRunner& run) {
  if (PrintServerRunning(run)) return "";
  return std::string("\nThe print server (CUPS) is not running: cover pages are printed through it. Start it with:\n\n    ") +
         kPrintServerStartCommand + "\n";
}

// Both the filter and the backend must be regular files under the server's filter and backend
// folders.
bool CupsProgramsInstalled(const FaxPrinterFiles& files) {
  return IsFile(files.serverBin + "/filter/rastertoqlfax") && IsFile(files.serverBin + "/backend/qlfax");
}

// The script is taken from the filter's folder: filter "/opt/t/printer/rastertoqlfax" and user "u"
// give "sudo sh '/opt/t/printer/<script>' u".
std::string CupsProgramsCommand(const FaxPrinterFiles& files, const std::string& user) {
  const size_t slash = files.filter.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : files.filter.substr(0, slash);
  std::string command = "sudo sh '" + folder + "/" + kCupsProgramsScript + "'";
  if (!user.empty()) command += " " + user;
  return command;
}

// installed and added report the outcome; an empty message means there is nothing to tell. Each
// early return stops before the add, so lpadmin is run only with the server running, no queue yet,
// the programs present and the right held.
FaxPrinterCheck CheckFaxPrinterQuietly(CommandRunner& run, const FaxPrinterFiles& files) {
  FaxPrinterCheck c;
  if (!PrintServerRunning(run)) {  // nothing to add a queue to: the user is told how to start it
    c.caption = kProductName;
    c.message = PrintServerNotRunningText();
    return c;
  }
  if (IsPrinterInstalled(kFaxPrinterQueueName, run)) {
    c.installed = 1;
    // A queue added earlier, perhaps without the policy.
    c.message = BringQueueToPolicy(kFaxPrinterQueueName, MayAddPrinters(files.adminGroup.c_str()) ? 1 : 0, run);
    if (!c.message.empty()) c.caption = kAddPrinterCaption;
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
  int rc = run.Run(AddQueueCommand(kFaxPrinterQueueName, files), &out);
  if (rc == 0 && IsPrinterInstalled(kFaxPrinterQueueName, run)) {
    c.installed = 1;
    c.added = 1;
    // Recorded only when this run added the queue, not when it was found already installed.
    RegWriteInt(kSectionConfigure, kFaxPrinterAddedValue, 1);  // ours: the uninstallation removes it
    return c;
  }
  c.caption = kAddPrinterCaption;
  c.message = rc != 0 && NoSuchPolicyAnswer(out) ? NoPolicyText(false)
                                                 : AddPrinterErrorText(kFaxPrinterQueueName, rc, out);
  return c;
}

// Returns the installed flag; the message is shown whenever there is one, including a policy text
// for a queue that is installed.
int CheckFaxPrinterAtStartUp(PromptOwner owner, CommandRunner& run, const FaxPrinterFiles& files) {
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run, files);
  if (!c.message.empty()) Prompt(owner, c.caption, c.message, PromptButtons::kOk, PromptIcon::kInformation);
  return c.installed;
}

}  // namespace tarvix
