/*
 * Entry of the setup program. RunBrelset installs a prompter once, parses the mode from the
 * command line and sends it to the GetModem pages, the Modem Tester or the main setup window, all
 * sharing one SetupSession made for this run. RunQuietInstall installs or refreshes without
 * windows and reports to stderr. For an uninstall, the main window starts a copy of the program
 * with the word UnInstall2 in the copy's own folder. When that copy's window closes, the copy
 * deletes its file and its folder.
 */
#include "setup/ui/brelset_app.h"

#include <pwd.h>
#include <cstdio>
#include <spawn.h>
#include <unistd.h>

#include <QPushButton>

#include "platform/settings_store.h"
#include "platform/ui/qt_prompter.h"
#include "setup/close_running.h"
#include "setup/ui/modem_tester_dlg.h"
#include "setup/ui/setup_common.h"
#include "setup/ui/wizard_pages.h"
#include "shell/fax_printer.h"

// posix_spawn needs the environment block; passing environ gives the child this process's
// environment.
extern char** environ;

namespace tarvix {

namespace {

// Falls back to "." when getcwd fails, for example when the path is longer than the buffer.
std::string CurrentFolder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// brel's program folder as the store names it (ThisProgramDir), wherever brelset was
// started (the menu entry, a terminal in the home folder); the current folder only when the
// store names none.
std::string BrelProgramFolder() {
  // Reads at most 235 characters and trims trailing separators, so a value of only "/" counts as
  // empty and the current folder is used.
  const std::string dir = TrimSetupPath(SetupReadConfigure("ThisProgramDir", 235));
  return dir.empty() ? TrimSetupPath(CurrentFolder()) : dir;
}

// Returns the child's pid, or -1 when the spawn fails. The child runs in folder with argv
// {program, word}. posix_spawn does no PATH search, so program must be a path.
int SpawnIn(const std::string& program, const std::string& folder, const char* word) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(word), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

// The copy that "UnInstall" made removes itself and its folder when it ends.
void RemoveOwnTemporaryCopy() {
  // Acts only when the last part of this process's folder starts with tarvix-uninstall-. For
  // /tmp/tarvix-uninstall-ab12 it unlinks brelset there and then removes the folder; rmdir removes
  // only an empty folder.
  const std::string folder = ProgramFolderOfThisProcess();
  const size_t slash = folder.rfind('/');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (name.rfind("tarvix-uninstall-", 0) != 0) return;
  unlink((folder + "/brelset").c_str());
  rmdir(folder.c_str());
}

void AskForTestReport(SetupSession& s) {
  // Only Yes sets the flag; No leaves it at its session value.
  if (SetupBox(kSetupTitle,
               "Do you want to Fax Test All Modems and send the resulting log report to Quenlow Tech-Support for "
               "analyzes?",
               PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes)
    s.sendTestReport = 1;
}

}  // namespace

GetModemOutcome RunGetModemMode(const std::string& folder, SetupSession& session) {
  // RunGetModem calls this for its record, and the answer is confirmed only when the page ends
  // with OK and Back was not pressed.
  return RunGetModem(folder, [&session](const GetModemRecord& r) {
    GetModemAnswer a;
    session.quickInstall = 1;
    // A record kind of 0 is handled as an init-string request.
    session.getModemKind = r.kind != 0 ? r.kind : kGetModemKindInitString;
    session.wizardBack = 0;
    // The port kind shows the port page under the record's user name. Any other kind shows the
    // init-string page for the record's port.
    if (r.kind == kGetModemKindPort) {
      session.userName = r.UserNameText();
      CComPortDlg page(session);
      if (page.DoModal() == kIdOk && !session.wizardBack) {
        a.confirmed = true;
        a.comPort = static_cast<uint8_t>(page.Port());
      }
    } else {
      session.comPort = r.comPort;
      CInitStringDlg page(session);
      if (page.DoModal() == kIdOk && !session.wizardBack) {
        a.confirmed = true;
        a.modemNameIdx = static_cast<int16_t>(page.ModelIndex());
        a.flowControl = page.Flow();
        a.classOverride = page.ClassOverride();
        a.initString = page.InitString();
      }
    }
    return a;
  });
}

int RunModemTesterMode(SetupMode mode, SetupSession& session) {
  // brel's instance socket and the tester's log are those of brel's program folder.
  session.installFolder = BrelProgramFolder();
  // Only kModemTester closes a running brel; kModemTester2 goes straight to the question.
  if (mode == SetupMode::kModemTester)
    CloseRunningMain(session.installFolder, SettingsStore::Current(),
                     [](const std::string& m) { SetupBox(kSetupTitle, m, PromptButtons::kOk, PromptIcon::kNone); },
                     [](int ms) { SetupPumpWait(ms); });
  AskForTestReport(session);
  CModemTesterDlg tester(session);
  // The dialog's result is not used; this mode always returns 0.
  tester.DoModal();
  return 0;
}

int RunQuietInstall() {
  SettingsStore* store = SettingsStore::Current();
  // Without a store, it prints the default path and the open error and returns 1.
  if (store == nullptr) {
    std::fprintf(stderr, "brelset: the settings store %s cannot be used: %s\n", SettingsStore::DefaultPath().c_str(),
                 SettingsStore::CurrentOpenError().c_str());
    return 1;
  }
  InstallPaths paths = InstallPathsFromEnvironment();
  std::string dir;
  // A non-empty ThisProgramDir in the store overrides the program folder taken from the
  // environment.
  if (store->Get("HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure", "ThisProgramDir", &dir) &&
      !dir.empty())
    paths.programDir = dir;
  const InstallSource source = InstallSourceBeside(ProgramFolderOfThisProcess());
  std::string message;
  SetupError e;
  // An existing installation only has its programs refreshed; otherwise a full install runs with
  // the fax printer hooks.
  if (IsInstalled(paths, store)) {
    e = RefreshInstalledPrograms(paths, source, &message);
  } else {
    std::fprintf(stderr, "brelset: installing into %s (programs) and %s (program folder)\n", paths.Prefix().c_str(),
                 paths.ProgramDir().c_str());
    e = InstallSystem(paths, source, store, FaxPrinterInstallHooks(paths), &message);
  }
  if (e != SetupError::kNone) {
    std::fprintf(stderr, "brelset: %s\n%s\n", SetupErrorText(e), message.c_str());
    return 1;
  }
  return 0;
}

int RunBrelset(const std::string& commandLine) {
  // The static prompter lives for the whole process, and it is installed only when no prompter is
  // set yet.
  static QtPrompter prompter;
  if (CurrentPrompter() == nullptr) SetCurrentPrompter(&prompter);
  SetupSession session;
  const SetupMode mode = ParseSetupMode(commandLine);
  switch (mode) {
    case SetupMode::kGetModem:
      // The GetModem outcome is not used; this mode always returns 0.
      RunGetModemMode(CurrentFolder(), session);
      return 0;
    case SetupMode::kModemTester:
    case SetupMode::kModemTester2:
      return RunModemTesterMode(mode, session);
    default:
      break;
  }
  // The pages show who is installing: the login name.
  if (const passwd* pw = getpwuid(getuid())) session.userName = pw->pw_name;
  SetupRun run;
  run.mode = mode;
  run.paths = InstallPathsFromEnvironment();
  run.source = InstallSourceBeside(ProgramFolderOfThisProcess());
  run.hooks = FaxPrinterInstallHooks(run.paths);
  run.startUninstallCopy = [](const std::string& copy) {
    // The copy's folder is its path up to the last '/', and the copy starts there with the word
    // UnInstall2.
    return SpawnIn(copy, copy.substr(0, copy.rfind('/')), "UnInstall2");
  };
  CSetupMainDlg main(session, run);
  const int result = main.DoModal();
  // Runs only after the window has closed, so the copy removes its own file and folder last.
  if (mode == SetupMode::kUnInstall2) RemoveOwnTemporaryCopy();
  // Only an OK result gives exit code 0; anything else gives 1.
  return result == kIdOk ? 0 : 1;
}

}  // namespace tarvix
