/*
 * Hands help pages, the support form page and copies of the session log to the desktop opener, and
 * writes the per-user files that start brel: an autostart desktop entry and a systemd user unit
 * with its default.target.wants link. Every per-user path is built from DesktopConfigHome, so the
 * entry, the unit and the link always land under the same configuration folder. Commands for the
 * user manager go through a CommandRunner as "systemctl --user ..." and only their exit status is
 * used, apart from the manager's state text. The screen size stored by SetDesktopScreenSize is
 * kept here until the support form's information block reports it. Each failure is shown through
 * the prompter before the caller gets false or 0.
 */
#include "shell/desktop_integration.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/desktop_open.h"
#include "platform/file_io.h"
#include "platform/prompter.h"
#include "setup/install.h"
#include "setup/support_form.h"
#include "shell/captions.h"
#include "shell/desktop.h"
#include "shell/error_log.h"
#include "shell/fax_printer.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

namespace fs = std::filesystem;

// Stays 0 until the window layer calls SetDesktopScreenSize; SupportBody reports whatever is
// stored at that moment.
int g_ScreenWidth = 0;
int g_ScreenHeight = 0;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// lstat looks at the link itself, so a link whose target is gone still counts; InstallNtService
// pairs this with Exists, which follows the link, to require a link that resolves.
bool IsSymlink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Folders made in the user's configuration (autostart, the systemd user folder) are this
// user's alone whatever the umask: nobody else may place entries that run as this user.
bool MakeFolders(const std::string& path) {
  return MakePrivateFolders(path);
}

// A missing or unreadable file gives "", so comparing the result with new text makes such a file
// count as different and be written again.
std::string Slurp(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// Characters kept as they are in a URL part; everything else is %XX.
std::string PercentEncode(const std::string& text, const char* keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // A zero byte is tested apart because strchr also matches a string's terminator, which would
    // otherwise keep the byte; here it always becomes "%00".
    if (std::isalnum(c) || std::strchr("-._~", c) != nullptr || (c != 0 && std::strchr(keep, c) != nullptr)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Adds a slash only when one is missing: ("/opt/t", "readme.txt") and ("/opt/t/", "readme.txt")
// both give "/opt/t/readme.txt".
std::string JoinPath(const char* folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Help topics that are windows: their section of gui.htm.
constexpr const char* kGuiHelpTopics[] = {"configure", "sendfax", "inbox",     "outbox",     "sendqueue",
                                          "faxbooks",  "faxviewer", "eventmonitor", "coverpage", "printfax"};

bool IsGuiTopic(const std::string& topic) {
  for (const char* t : kGuiHelpTopics)
    if (topic == t) return true;
  return false;
}

// A path value of a unit file: systemd reads '%' as the start of a substitution.
std::string SystemdPath(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

// The program of ExecStart=: quoted when it holds blanks or quotes, '%' doubled (a
// substitution otherwise). Variables are not expanded in the program's path.
std::string SystemdExecProgram(const std::string& path) {
  std::string escaped;
  bool quote = path.empty();
  for (char c : path) {
    if (c == '%') {
      escaped += "%%";
    } else if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
      quote = true;
    } else {
      if (c == ' ' || c == '\t' || c == '\'' || c == ';') quote = true;
      escaped += c;
    }
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

// The program's icon: resources/icons/128.png beside the program, or in the source tree
// beside a build folder.
std::string IconBeside(const std::string& program) {
  const fs::path folder = fs::path(program).parent_path();
  for (const fs::path& candidate :
       {folder / "resources/icons/128.png", folder.parent_path() / "resources/icons/128.png"}) {
    if (Exists(candidate.string())) return candidate.string();
  }
  return "brel";
}

// Runs "systemctl --user" followed by the words; true only when the exit status is 0, and output
// the caller does not ask for goes into a local string.
bool SystemctlUser(CommandRunner& run, std::initializer_list<const char*> words, std::string* out = nullptr) {
  std::vector<std::string> argv = {"systemctl", "--user"};
  for (const char* w : words) argv.emplace_back(w);
  std::string scratch;
  return run.Run(argv, out != nullptr ? out : &scratch) == 0;
}

}  // namespace

// ---------------------------------------------------------------- opening

bool DesktopOpen(const std::string& target, std::string* why,
                 std::function<void(const std::string& why)> late_failure) {
  // The windows stay alive while the opener's verdict is awaited; a stop ends the wait.
  const OpenerWaitStep wait = [](uint32_t ms) {
    // Returning false ends the wait for the opener's verdict early.
    if (StopRequested()) return false;
    WaitAndPump(ms, 1);
    return true;
  };
  return OpenWithDesktop(target, wait, why, std::move(late_failure));
}

std::string HelpTopicFile(const char* topic) {
  // A null topic is read as "", which falls through to brelhelp.htm.
  const std::string t = topic != nullptr ? topic : "";
  if (t == "readme") return JoinPath(g_Paths.ThisProgramDir, "readme.txt");
  return JoinPath(g_Paths.HelpDir, IsGuiTopic(t) ? "gui.htm" : "brelhelp.htm");
}

std::string HelpTopicAddress(const char* topic) {
  const std::string t = topic != nullptr ? topic : "";
  std::string address = "file://" + PercentEncode(HelpTopicFile(topic), "/");
  // readme.txt is a plain text file, so it gets no section.
  if (!t.empty() && t != "readme") address += "#" + PercentEncode(t, "");
  return address;
}

namespace {

// Opens a help file at an address (the file with its section), else the file itself; a
// message when neither opens, also when the opener gives up only later.
bool OpenHelpFile(const std::string& file, const std::string& address, bool readme) {
  auto message = [file, readme](const std::string& why) {
    int code = 0;
    // Takes the exit code from a reason such as "xdg-open ended with code 3" (3); when the reason
    // has another form, code stays 0.
    std::sscanf(why.c_str(), "%*s ended with code %d", &code);
    return readme ? StrFormat("Unable to open:\n%s\n\nUse another Editor, Word Processor, or Email Program to open it.",
                              file.c_str())
                  : StrFormat("Unable to open:\n%s\nin your Web Browser.\n\nError [%d]\n\nTry using your Web Browser "
                              "and load it from there.",
                              file.c_str(), code);
  };
  // With no browser installed the opener gives up only after some seconds: the message
  // comes then.
  auto late = [message](const std::string& why) {
    Prompt(nullptr, kProductName, message(why), PromptButtons::kOk, PromptIcon::kError);
  };
  std::string why;
  // The page at its section in the browser; failing that, the file itself.
  if (DesktopOpen(address, &why, late)) return true;
  // For readme the address is the file's own URL, so trying the file again would open the same
  // thing a second time.
  if (!readme && DesktopOpen(file, &why, late)) return true;
  // The message is built from the reason of the last failed try.
  Prompt(nullptr, kProductName, message(why), PromptButtons::kOk, PromptIcon::kError);
  return false;
}

}  // namespace

bool OpenHelpTopic(const char* topic) {
  const bool readme = topic != nullptr && std::strcmp(topic, "readme") == 0;
  return OpenHelpFile(HelpTopicFile(topic), HelpTopicAddress(topic), readme);
}

bool OpenErrorHelp(const std::string& anchor) {
  const std::string file = JoinPath(g_Paths.HelpDir, "errors.htm");
  std::string address = "file://" + PercentEncode(file, "/");
  if (!anchor.empty()) address += "#" + PercentEncode(anchor, "");
  return OpenHelpFile(file, address, false);
}

void SetDesktopScreenSize(int width, int height) {
  g_ScreenWidth = width;
  g_ScreenHeight = height;
}

// ---------------------------------------------------------------- support form

namespace {

// The mail: the information block between its markers, then the letter to the support
// staff, worded as the setup program's support form words them.
std::string SupportBody(const char* subject, const char* message, const char* body) {
  // The sender's name and e-mail address come from the current texts settings.
  const auto texts = g_Settings.Texts();
  SupportFormInput in;
  in.platformDescription = g_WindowsVersionText;
  in.desktopWidth = g_ScreenWidth;
  in.desktopHeight = g_ScreenHeight;
  in.userName = texts->CurrentFromName;
  in.userEmail = texts->CurrentFromEmailAddress;
  in.subject = subject != nullptr ? subject : "";
  in.shortMessage = message != nullptr ? message : "";
  // CR LF separates the information block from the letter, to match the CR LF line ends of the
  // mail text.
  return BuildSupportInfoBlock(in) + "\r\n" + BuildSupportMailText(in.userName, body != nullptr ? body : "");
}

}  // namespace

std::string SupportMailtoUrl(const char* subject, const char* body) {
  // RFC 6068: the header values percent-encoded as UTF-8, line ends as %0D%0A.
  return std::string("mailto:") + kSupportAddress + "?subject=" + PercentEncode(subject != nullptr ? subject : "", "") +
         "&body=" + PercentEncode(body != nullptr ? body : "", "");
}

std::string SupportFormPage(const char* subject, const char* message, const char* body) {
  const std::string mailBody = SupportBody(subject, message, body);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Each value is HTML-escaped, so a subject or body holding "<" or "&" cannot break the page's
  // markup.
  page += "<title>" + HtmlEscape(kProductName) + " - Tech-Support</title>\n";
  page += "<style>body{font-family:sans-serif;margin:2em;max-width:50em}pre{background:#f4f4f4;padding:1em;"
          "white-space:pre-wrap}a#send{display:inline-block;padding:.5em 1em;background:#3070b0;color:#fff;"
          "text-decoration:none;border-radius:4px}</style></head>\n<body>\n";
  page += "<h1>Quenlow Tech-Support</h1>\n";
  page += "<p>Click the button to put this message into your e-mail program, write what you need help with below "
          "the last line, and send it.</p>\n";
  // The link carries the whole mail (the information block and the letter), not just the body
  // argument; escaping turns the URL's "&" into "&amp;" inside the attribute.
  page += "<p><a id=\"send\" href=\"" + HtmlEscape(SupportMailtoUrl(subject, mailBody.c_str())) +
          "\">Send to Quenlow Tech-Support</a></p>\n";
  page += "<p>To: <span id=\"to\">" + HtmlEscape(kSupportAddress) + "</span><br>Subject: <span id=\"subject\">" +
          HtmlEscape(subject != nullptr ? subject : "") + "</span></p>\n";
  page += "<pre id=\"body\">" + HtmlEscape(mailBody) + "</pre>\n</body></html>\n";
  return page;
}

bool ShowSupportEmailForm(const char* subject, const char* message, const char* body) {
  const std::string path = JoinPath(g_Paths.ThisProgramDir, kSupportFormFile);
  // An empty or missing program folder is reported as a failure to create the file, before
  // anything is written.
  if (g_Paths.ThisProgramDir[0] == '\0' || !Exists(g_Paths.ThisProgramDir)) {
    Prompt(nullptr, kProductName,
           StrFormat("Could not create [Quenlow email form] file:\n%s\nCheck hard-drive.", path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return false;
  }
  // Mode 0600, because the page holds the user's name and e-mail address.
  if (ReplaceFileContents(path, SupportFormPage(subject, message, body), 0600) != 0) {
    Prompt(nullptr, kProductName,
           StrFormat("Could not write [Quenlow email form] file:\n%s\nCheck hard-drive.", path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return false;
  }
  // No reason or late callback is passed, so a failure that comes only later shows no message.
  if (DesktopOpen(path)) return true;
  Prompt(nullptr, kProductName,
         StrFormat("Unable to open:\n%s\n\nOpen this page in your Web Browser and click its [Send] link to write to "
                   "Quenlow Tech-Support.",
                   path.c_str()),
         PromptButtons::kOk, PromptIcon::kError);
  return false;
}

bool OpenSupportForm() {
  // The subject becomes the mail's subject and the message goes into the information block; the
  // letter's own text is left empty.
  return ShowSupportEmailForm("I need tech-support...", "My reason for writing is:\r\n\r\n", "");
}

// ---------------------------------------------------------------- session log

bool ViewSessionLog() {
  // The first free tmlog001.txt .. tmlog999.txt in the temporary files folder (999 again
  // when all exist).
  std::string copy;
  // Example: when tmlog001.txt and tmlog002.txt exist, the copy is tmlog003.txt; when all 999
  // exist, the loop ends with tmlog999.txt.
  for (unsigned n = 1; n <= 999; ++n) {
    copy = StrFormat("%s/tmlog%03u.txt", g_Paths.TmpFilesDir, n);
    if (!Exists(copy)) break;
  }
  std::string report;
  // Below 0: no log is open, or it could not be reopened after the copy; 0: the copy failed, and
  // the report holds the reason.
  const int copied = SessionLogCopyTo(copy.c_str(), &report);
  if (copied < 0) {
    Prompt(nullptr, kProductName, StrFormat("Can not Re-Open Session Log File:\n%s", SessionLogPath().c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return false;
  }
  if (copied == 0) {
    Prompt(nullptr, kProductName, report, PromptButtons::kOk, PromptIcon::kError);
    return false;
  }
  if (DesktopOpen(copy)) return true;
  Prompt(nullptr, kProductName,
         StrFormat("Unable to open:\n%s\n\nUse another Editor, Word Processor, or Email Program to open it.",
                   copy.c_str()),
         PromptButtons::kOk, PromptIcon::kError);
  return false;
}

// ---------------------------------------------------------------- autostart

std::string DesktopConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require; with HOME
  // unset as well, the result is "/.config".
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

std::string AutoStartEntryPath() {
  return DesktopConfigHome() + "/autostart/" + kAutoStartEntryName;
}

std::string BrelProgramPath() {
  return ProgramFolderOfThisProcess() + "/brel";
}

std::string AutoStartEntryText(const std::string& program, const std::string& programDir) {
  // The program path is escaped for the Exec key, and the session is told that the entry is
  // enabled.
  return DesktopEntry(kProductName, DesktopExecArg(program) + " AutoStart", programDir, IconBeside(program),
                      "Send and receive faxes and mail") +
         "X-GNOME-Autostart-enabled=true\n";
}

int SetAutoStartShortcut(int value) {
  const std::string path = AutoStartEntryPath();
  // A value other than 1 removes the entry; ENOENT means it is already gone, which needs no
  // message.
  if (value != 1) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      Prompt(nullptr, kProductName, StrFormat("Can not remove:\n%s", path.c_str()), PromptButtons::kOk,
             PromptIcon::kError);
    return 1;
  }
  const std::string text = AutoStartEntryText(BrelProgramPath(), g_Paths.ThisProgramDir);
  // An entry that already has these exact contents is left untouched.
  if (Slurp(path) == text) return 1;
  // A failure only shows a message; the function still returns 1.
  if (!MakeFolders(DesktopConfigHome() + "/autostart") || ReplaceFileContents(path, text, 0644) != 0)
    Prompt(nullptr, kProductName, StrFormat("Can not Create:\n%s", path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
  return 1;
}

// ---------------------------------------------------------------- service

std::string UserUnitFolder() {
  return DesktopConfigHome() + "/systemd/user";
}

std::string UserUnitPath() {
  return UserUnitFolder() + "/" + kUserUnitName;
}

std::string UserUnitWantsLink() {
  return UserUnitFolder() + "/default.target.wants/" + kUserUnitName;
}

std::string UserUnitText(const std::string& program, const std::string& programDir) {
  std::string text;
  text += "[Unit]\nDescription=Tarvix for Windows fax and mail service\n\n";
  text += "[Service]\nType=simple\n";
  // The working directory line is left out when the program folder is unknown.
  if (!programDir.empty()) text += "WorkingDirectory=" + SystemdPath(programDir) + "\n";
  // A service has no display: its windows are drawn off screen and nothing is asked.
  text += "Environment=QT_QPA_PLATFORM=offscreen\n";
  // The program is started with the word "ServiveStarted".
  text += "ExecStart=" + SystemdExecProgram(program) + " ServiveStarted\n";
  // Restart happens only after a failing exit, and a stop waits up to 60 seconds before systemd
  // ends the process.
  text += "Restart=on-failure\nTimeoutStopSec=60\n\n";
  text += "[Install]\nWantedBy=default.target\n";
  return text;
}

bool UserManagerRunning(CommandRunner& run) {
  std::string state;
  // is-system-running exits non-zero for states such as "degraded", so the status is ignored and
  // only the printed state is read.
  SystemctlUser(run, {"is-system-running"}, &state);
  for (const char* running : {"running", "degraded", "starting", "initializing", "maintenance"})
    if (state.rfind(running, 0) == 0) return true;
  return false;
}

int InstallNtService(CommandRunner& run) {
  const std::string unit = UserUnitPath();
  const std::string link = UserUnitWantsLink();
  const std::string text = UserUnitText(BrelProgramPath(), g_Paths.ThisProgramDir);
  // The unit counts as installed only when the link is a symlink that resolves and the unit file
  // already holds exactly this text.
  if (IsSymlink(link) && Exists(link) && Slurp(unit) == text) {
    Prompt(nullptr, kProductName, "Could not create new service. Check to see if it is already installed.",
           PromptButtons::kOk, PromptIcon::kInformation);
    return 1;
  }
  if (!MakeFolders(UserUnitFolder()) || ReplaceFileContents(unit, text, 0644) != 0) {
    Prompt(nullptr, kProductName, StrFormat("Could not create new service.\n\n%s can not be written.", unit.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  // Enabled as `systemctl --user enable` does it, so it works without a running manager.
  unlink(link.c_str());
  if (!MakeFolders(UserUnitFolder() + "/default.target.wants") ||
      symlink((std::string("../") + kUserUnitName).c_str(), link.c_str()) != 0) {
    Prompt(nullptr, kProductName, StrFormat("Could not create new service.\n\n%s can not be written.", link.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    // The unit file is removed again, so no unit is left behind without its link.
    unlink(unit.c_str());
    return 0;
  }
  // The reload runs only when a manager answers; otherwise the manager reads the files the next
  // time it starts.
  if (UserManagerRunning(run)) SystemctlUser(run, {"daemon-reload"});
  return 1;
}

int RemoveNtService(CommandRunner& run) {
  const std::string unit = UserUnitPath();
  const std::string link = UserUnitWantsLink();
  // With neither the unit file nor the link present there is nothing to remove.
  if (!Exists(unit) && !IsSymlink(link)) {
    Prompt(nullptr, kProductName, "OpenService to DeleteService failed.", PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  const bool manager = UserManagerRunning(run);
  // The service is stopped before its files go, while the manager still knows the unit.
  if (manager) SystemctlUser(run, {"stop", kUserUnitName});
  // errno is read right after each unlink; ENOENT counts as removed.
  const bool linkGone = unlink(link.c_str()) == 0 || errno == ENOENT;
  const bool unitGone = unlink(unit.c_str()) == 0 || errno == ENOENT;
  // The reload makes the manager forget the deleted unit.
  if (manager) SystemctlUser(run, {"daemon-reload"});
  if (!linkGone || !unitGone) {
    Prompt(nullptr, kProductName, "DeleteService failed.", PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  Prompt(nullptr, kProductName, "Tarvix, TarvixSrvSrv, Service is uninstalled!", PromptButtons::kOk,
         PromptIcon::kInformation);
  return 1;
}

int StartUserService(CommandRunner& run) {
  // 1 only when systemctl exits with status 0.
  return SystemctlUser(run, {"start", kUserUnitName}) ? 1 : 0;
}

int StopUserService(CommandRunner& run) {
  return SystemctlUser(run, {"stop", kUserUnitName}) ? 1 : 0;
}

}  // namespace tarvix
