// Installing the system for one user, and removing it again.
//
// Where things go (all per user, nothing needs root):
//   $XDG_DATA_HOME/tarvix            the programs brel, Daskin, brelset and resources/
//   $XDG_DATA_HOME/brel              brel's program folder (ThisProgramDir): messages/,
//                                    faxnums/, the fax files and logs brel keeps
//   $XDG_DATA_HOME/applications      menu entries: "Tarvix for Windows", "Modem Tester",
//                                    "UnInstall" (tarvix-*.desktop)
//   $XDG_CONFIG_HOME/autostart       tarvix-brel.desktop, brel with "AutoStart"
//   $XDG_CONFIG_HOME/systemd/user    tarvix-brel.service, brel as a user service; written,
//                                    not enabled (RunAsNtService starts at 0)
// The install folder of the setup is the program folder; the settings brel needs go into
// the settings store under ...\brel\Configure.
//
//   InstallPaths paths = InstallPathsFromEnvironment();
//   InstallSource from = InstallSourceBeside(folderOfBrelset);
//   std::string msg;
//   if (InstallSystem(paths, from, store, hooks, &msg) != SetupError::kNone) show msg;
//   StartInstalledBrel(paths);                        // brel "InstallingTheProgram"
//   ...
//   UninstallSystem(paths, store, hooks, &msg);       // everything InstallSystem made
//
// What a Windows installation also does has no meaning here and is not done: printer
// driver files and INF lines, win.ini, the uninstall registry entry and the restart.
// The fax printer is a CUPS queue; its install and remove functions belong to the fax
// printer code and are called through InstallHooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvix {

class SettingsStore;

struct InstallPaths {
  std::string dataHome;    // $XDG_DATA_HOME, else ~/.local/share
  std::string configHome;  // $XDG_CONFIG_HOME, else ~/.config
  // The program folder the user chose on the install page; empty: dataHome/brel.
  std::string programDir;

  std::string Prefix() const { return dataHome + "/tarvix"; }
  std::string ProgramDir() const { return programDir.empty() ? dataHome + "/brel" : programDir; }
  std::string ApplicationsDir() const { return dataHome + "/applications"; }
  std::string AutostartDir() const { return configHome + "/autostart"; }
  std::string SystemdUserDir() const { return configHome + "/systemd/user"; }
  std::string ResourcesDir() const { return Prefix() + "/resources"; }
  std::string Program(const char* name) const { return Prefix() + "/" + name; }
};

// From $XDG_DATA_HOME / $XDG_CONFIG_HOME (relative values are ignored, as the XDG rules
// say) and $HOME.
InstallPaths InstallPathsFromEnvironment();

// What brelset carries: the built programs beside it and the resources folder; the fax
// printer's files (PPD, filter, backend) in programsDir/printer when they were built.
struct InstallSource {
  std::string programsDir;
  std::string resourcesDir;
};
// folder/resources when it holds the icons, else the resources folder of the source tree
// beside a build folder (folder/../resources).
InstallSource InstallSourceBeside(const std::string& folder);

inline constexpr const char* kInstalledPrograms[] = {"brel", "Daskin", "brelset"};
// The fax printer's files, installed into Prefix()/printer when carried.
inline constexpr const char* kFaxPrinterFiles[] = {"qlfax", "rastertoqlfax", "quenlow_fax.ppd",
                                                   "install-cups-programs.sh"};
// The samples of the program folder: resources/samples/<name> installed at the target
// under the program folder; every installation replaces them.
struct SampleFile {
  const char* name;    // in resources/samples
  const char* target;  // relative to the program folder
};
inline constexpr SampleFile kSampleFiles[] = {
    {"sample.cvr", "messages/sample.cvr"}, {"sample.fbk", "faxnums/sample.fbk"}, {"sample.dcx", "sample.dcx"}};
// The folders of the program folder that hold the user's faxes (received, sent): the
// uninstallation leaves them, and with them the program folder, when they hold files.
inline constexpr const char* kKeptFaxFolders[] = {"faxin", "faxout"};

// The fax printer, done by the fax printer code; empty hooks skip it. Each returns 1 when
// done, 0 after telling the user (no right to add printers, no print server). The
// installation ignores their results, as for a Windows printer driver.
struct InstallHooks {
  std::function<int()> addFaxPrinter;
  std::function<int()> removeFaxPrinter;
  // Stops and disables the user service when brel was set to run as one.
  std::function<int()> stopUserService;
  // The install page's progress: step 1..steps, with the source and the target of the
  // file being copied (either may be empty).
  std::function<void(int step, int steps, const std::string& source, const std::string& target)> progress;
};

enum class SetupError {
  kNone = 0,
  kSourceMissing,   // a program or the resources folder is not where brelset runs
  kCopyFailed,      // a file could not be written into the prefix
  kFolderFailed,    // a folder could not be made
  kSameFolder,      // the source is the place being installed to
  kSettingsFailed,  // the settings store could not be opened or written
  kNotInstalled,    // uninstall: ThisProgramDir is empty or missing
  kFolderStays,     // uninstall: something inside the folders could not be removed
};
const char* SetupErrorText(SetupError e);

// Installs: folders, programs (0755), resources, the samples (replacing old ones), the Configure values, the desktop
// entries, the autostart entry and the user unit; then the fax printer hook. A step that
// fails stops the installation and leaves what was already written; message gets the
// setup's text for it.
SetupError InstallSystem(const InstallPaths& paths, const InstallSource& from, SettingsStore* store,
                         const InstallHooks& hooks, std::string* message);

// Brings an existing installation up to date without touching the user's settings, menu
// entries or samples: the programs, the fax printer's files and the resources are copied
// again (each replaced in one rename).
SetupError RefreshInstalledPrograms(const InstallPaths& paths, const InstallSource& from, std::string* message);
// True when an installation is there: the store names a program folder that exists and
// the programs are in the prefix.
bool IsInstalled(const InstallPaths& paths, SettingsStore* store);

// Removes what InstallSystem made: the fax printer (hook), the user service when it was
// on (hook) and RunAsNtService set to 0, the program folder and the prefix (a folder
// whose name begins with "." is passed over and stays, and with it its parents), the
// desktop entries, the autostart entry, the unit, and the XDG folders that the
// installation created and that are empty again. The user's faxes stay: the folders of
// kKeptFaxFolders that hold files are left, with the program folder around them. The
// settings stay in the store.
SetupError UninstallSystem(const InstallPaths& paths, SettingsStore* store, const InstallHooks& hooks,
                           std::string* message);

// Removes a folder tree: files are deleted, folders whose names begin with "." are passed
// over, other folders removed the same way. The first entry that cannot be removed stops
// it; the folder then stays. True when the folder is gone.
bool DeleteFolderTree(const std::string& path);
// True when the folder holds a file somewhere below it.
bool FolderHoldsFiles(const std::string& path);

// Writes or removes the autostart entry (value 1 writes it). 1 when done.
int SetAutoStart(const InstallPaths& paths, int value);

// Starts the installed brel with "InstallingTheProgram", its program folder as working
// folder, without waiting. The process id, or -1.
int StartInstalledBrel(const InstallPaths& paths);

// The desktop entry texts (also written by InstallSystem); exposed for the tests.
std::string DesktopEntry(const std::string& name, const std::string& exec, const std::string& path,
                         const std::string& icon, const std::string& comment);
// Quotes one argument of an Exec line as the desktop entry rules want.
std::string DesktopExecArg(const std::string& arg);

inline constexpr const char* kSetupCaption = "Tarvix for Windows";
inline constexpr const char* kInstallCaption = "Tarvix for Windows Installation";

}  // namespace tarvix
