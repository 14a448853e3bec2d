/*
 * Installs brel and its companion programs under the XDG data and config folders, refreshes the
 * programs, and removes everything again. InstallSystem checks all sources first, then makes the
 * folders and lists the XDG folders it created in a manifest under the prefix. It then writes the
 * Configure settings, copies the programs, printer files, resources and samples, and writes the
 * menu entries, the autostart entry and a systemd user unit. UninstallSystem reads the program
 * folder back from those settings, calls the caller's hooks, deletes what was written, and uses
 * the manifest to remove the created folders once they are empty.
 */
#include "setup/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "platform/settings_store.h"

// posix_spawn in StartInstalledBrel hands this process's environment on to brel.
extern char** environ;

namespace tarvix {

namespace fs = std::filesystem;

namespace {

// ThisProgramDir, written here at install, is what IsInstalled and UninstallSystem read back.
constexpr const char* kConfigureKey = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure";
// A file in the prefix holding one created folder per line, which uninstall reads back.
constexpr const char* kFolderManifest = "installed-folders";
constexpr const char* kUnitName = "tarvix-brel.service";
constexpr const char* kAutostartName = "tarvix-brel.desktop";

struct MenuEntry {
  const char* file;
  const char* name;
  const char* program;
  const char* argument;  // null: none
  const char* comment;
};
// Each entry becomes one desktop file in the applications folder; a null argument leaves the
// program alone on the Exec line.
constexpr MenuEntry kMenuEntries[] = {
    {"tarvix-brel.desktop", "Tarvix for Windows", "brel", nullptr, "Send and receive faxes and mail"},
    {"tarvix-modem-tester.desktop", "Modem Tester", "brelset", "ModemTester", "Find and test fax modems"},
    {"tarvix-uninstall.desktop", "UnInstall", "brelset", "UnInstall", "Remove Tarvix for this user"},
};

// The format takes at most two %s, and snprintf cuts the output to 2047 characters; the second
// argument defaults to empty so one-argument formats have something to pass.
std::string Fmt(const char* format, const std::string& a, const std::string& b = std::string()) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
  return buf;
}

std::string MissingText(const std::string& source) { return Fmt("Source File:\n%s\nis missing!", source); }

// to is passed twice because the text names the target both in its path line and in the in-use
// question.
std::string CopyFailedText(const std::string& from, const std::string& to) {
  char buf[4096];
  std::snprintf(buf, sizeof buf,
                "Copying from:\n%s\nCopying to:\n%s\nThe file could not be copied.\n\no Is %s in use?\no Is your "
                "disk full?\no You may have specified an invalid destination.\n",
                from.c_str(), to.c_str(), to.c_str());
  return buf;
}

std::string FolderFailedText(const std::string& path) {
  return Fmt("The Path you Specified:\n%s\ncould not be created.", path);
}

// Copies one file; the target is replaced in one rename, so a running program that uses
// the old one keeps it.
bool CopyOneFile(const std::string& from, const std::string& to, mode_t mode) {
  // The whole source is read into memory before anything is written, so a read error returns false
  // with the target untouched.
  OwnedFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return ReplaceFileContents(to, bytes, mode) == 0;
}

// Makes path and its parents, the new ones 0700 whatever the umask; records the folders
// that did not exist in made.
bool MakeFolders(const std::string& path, std::vector<std::string>* made) {
  return MakePrivateFolders(path, made);
}

// Copies from into to recursively, files as 0644, skipping entries that are neither folders nor
// regular files; on failure message holds the text for the first problem.
bool CopyTree(const std::string& from, const std::string& to, std::string* message) {
  std::error_code ec;
  if (!MakeFolders(to, nullptr)) {
    *message = FolderFailedText(to);
    return false;
  }
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string target = to + "/" + name;
    if (entry.is_directory(ec)) {
      if (!CopyTree(entry.path().string(), target, message)) return false;
    } else if (entry.is_regular_file(ec)) {
      if (!CopyOneFile(entry.path().string(), target, 0644)) {
        *message = CopyFailedText(entry.path().string(), target);
        return false;
      }
    }
  }
  // An error while opening or walking from is reported as that folder being missing.
  if (ec) {
    *message = MissingText(from);
    return false;
  }
  return true;
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  return ReplaceFileContents(path, text, mode) == 0;
}

// The unit runs brel in the program folder with the word ServiveStarted and restarts it on
// failure; the program path is quoted as for a desktop Exec line.
std::string UnitText(const InstallPaths& p) {
  std::ostringstream s;
  s << "[Unit]\nDescription=Tarvix for Windows fax and mail\n\n"
    << "[Service]\nType=simple\nWorkingDirectory=" << p.ProgramDir()
    << "\nEnvironment=QT_QPA_PLATFORM=offscreen\nExecStart=" << DesktopExecArg(p.Program("brel"))
    << " ServiveStarted\nRestart=on-failure\n\n"
    << "[Install]\nWantedBy=default.target\n";
  return s.str();
}

// Returns false only when the manifest cannot be opened; empty lines are skipped, and folders is
// appended to, not cleared.
bool ReadFolderManifest(const InstallPaths& p, std::vector<std::string>* folders) {
  std::ifstream in(p.Prefix() + "/" + kFolderManifest);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) folders->push_back(line);
  return true;
}

// A file that is already gone counts as removed, so uninstall can run again after a partial run.
bool RemoveFileIfThere(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// Daskin (the cover page editor) is installed when it was built; brel works without it.
bool IsOptionalProgram(const char* program) { return std::string(program) == "Daskin"; }

constexpr const char* kFaxPrinterQueueText = "Quenlow Print to Fax";

bool IsKeptFaxFolder(const std::string& name) {
  for (const char* kept : kKeptFaxFolders)
    if (name == kept) return true;
  return false;
}

// The program folder goes as DeleteFolderTree removes a tree, except the fax folders that
// hold faxes: they stay, and the program folder with them. complete is false when
// something else could not be removed.
bool DeleteProgramFolder(const std::string& dir, bool* complete) {
  // The names are gathered first so that removing entries does not disturb the directory
  // iteration.
  bool kept = false;
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  for (const std::string& name : names) {
    const std::string full = dir + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A kept fax folder is spared only when a file lies somewhere below it; an empty one is
      // deleted like any other folder.
      if (IsKeptFaxFolder(name) && FolderHoldsFiles(full)) {
        kept = true;
        continue;
      }
      if (name[0] == '.') {
        *complete = false;  // passed over as DeleteFolderTree does: it stays, and so does the folder
        continue;
      }
      if (!DeleteFolderTree(full)) *complete = false;
    } else if (unlink(full.c_str()) != 0) {
      *complete = false;
    }
  }
  // The folder itself goes only when nothing was kept and nothing failed. A kept fax folder makes
  // the return false but leaves complete true, and the caller reads only complete, so uninstall
  // can still report success.
  if (kept || !*complete) return false;
  if (rmdir(dir.c_str()) != 0) *complete = false;
  return *complete;
}

// The programs, the fax printer's files and the resources into the prefix.
SetupError CopyProgramFiles(const InstallPaths& p, const InstallSource& from,
                            const std::function<void(const std::string&, const std::string&)>& progress,
                            std::string* message) {
  // Programs are copied as 0755. A missing optional program is skipped after its progress call, so
  // the step count still matches.
  for (const char* program : kInstalledPrograms) {
    const std::string source = from.programsDir + "/" + program;
    const std::string target = p.Program(program);
    progress(source, target);
    if (IsOptionalProgram(program) && access(source.c_str(), R_OK) != 0) continue;
    if (!CopyOneFile(source, target, 0755)) {
      *message = CopyFailedText(source, target);
      return SetupError::kCopyFailed;
    }
  }
  for (const char* file : kFaxPrinterFiles) {
    const std::string source = from.programsDir + "/printer/" + file;
    const std::string target = p.Prefix() + "/printer/" + file;
    progress(source, target);
    if (access(source.c_str(), R_OK) != 0) continue;  // not built here: brel says so at its start
    const std::string name = file;
    // Names without a dot or ending in .sh count as programs and get 0755: filter and run.sh get
    // 0755, x.ppd gets 0644.
    const bool isProgram = name.find('.') == std::string::npos || name.ends_with(".sh");
    if (!MakeFolders(p.Prefix() + "/printer", nullptr) || !CopyOneFile(source, target, isProgram ? 0755 : 0644)) {
      *message = CopyFailedText(source, target);
      return SetupError::kCopyFailed;
    }
  }
  progress(from.resourcesDir, p.ResourcesDir());
  if (!CopyTree(from.resourcesDir, p.ResourcesDir(), message)) return SetupError::kCopyFailed;
  return SetupError::kNone;
}

}  // namespace

const char* SetupErrorText(SetupError e) {
  switch (e) {
    case SetupError::kNone: return "done";
    case SetupError::kSourceMissing: return "a file to install is missing";
    case SetupError::kCopyFailed: return "a file could not be copied";
    case SetupError::kFolderFailed: return "a folder could not be created";
    case SetupError::kSameFolder: return "installing into the folder it runs from";
    case SetupError::kSettingsFailed: return "the settings could not be written";
    case SetupError::kNotInstalled: return "no installation found";
    case SetupError::kFolderStays: return "a folder could not be removed completely";
  }
  return "unknown";
}

// The XDG variables are used only when they hold an absolute path; otherwise the HOME defaults
// apply. With HOME unset h is empty, which gives /.local/share.
InstallPaths InstallPathsFromEnvironment() {
  InstallPaths p;
  const char* home = std::getenv("HOME");
  const std::string h = home ? home : "";
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  p.dataHome = (data && data[0] == '/') ? data : h + "/.local/share";
  p.configHome = (config && config[0] == '/') ? config : h + "/.config";
  return p;
}

// folder/resources is used when it holds icons, or when the parent's resources holds none; the
// parent's resources is used only when it alone has icons.
InstallSource InstallSourceBeside(const std::string& folder) {
  InstallSource s;
  s.programsDir = folder;
  std::error_code ec;
  if (fs::is_directory(folder + "/resources/icons", ec) ||
      !fs::is_directory(fs::path(folder).parent_path() / "resources/icons", ec))
    s.resourcesDir = folder + "/resources";
  else
    s.resourcesDir = (fs::path(folder).parent_path() / "resources").string();
  return s;
}

std::string DesktopExecArg(const std::string& arg) {
  if (arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) return arg;
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  // The desktop file reader unescapes backslashes once more inside string values.
  std::string out;
  for (char c : q) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The keys are written in a fixed order with no escaping of values, so callers pass Exec already
// through DesktopExecArg.
std::string DesktopEntry(const std::string& name, const std::string& exec, const std::string& path,
                         const std::string& icon, const std::string& comment) {
  std::ostringstream s;
  s << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << name << "\nComment=" << comment
    << "\nExec=" << exec << "\nPath=" << path << "\nIcon=" << icon << "\nTerminal=false\nCategories=Office;\n";
  return s.str();
}

// Any value but 1 removes the entry and returns 1 when it is gone or was never there; 1 writes an
// entry that starts brel with the word AutoStart. The result is 1 on success and 0 on failure.
int SetAutoStart(const InstallPaths& p, int value) {
  const std::string file = p.AutostartDir() + "/" + kAutostartName;
  if (value != 1) return RemoveFileIfThere(file) ? 1 : 0;
  if (!MakeFolders(p.AutostartDir(), nullptr)) return 0;
  std::string text = DesktopEntry("Tarvix for Windows", DesktopExecArg(p.Program("brel")) + " AutoStart",
                                  p.ProgramDir(), p.ResourcesDir() + "/icons/128.png",
                                  "Send and receive faxes and mail");
  text += "X-GNOME-Autostart-enabled=true\n";
  return WriteText(file, text, 0644) ? 1 : 0;
}

SetupError InstallSystem(const InstallPaths& p, const InstallSource& from, SettingsStore* store,
                         const InstallHooks& hooks, std::string* message) {
  std::string scratch;
  // A null message is pointed at a local string so that every later assignment has a target.
  if (!message) message = &scratch;
  message->clear();
  // equivalent returns false when the prefix does not exist yet, so a first installation passes
  // this check.
  std::error_code ec;
  // The setup cannot install over the folder it runs from.
  if (fs::equivalent(from.programsDir, p.Prefix(), ec)) {
    *message =
        "You can not install from the same directory that you are installing to.\n\nPlease select a different "
        "directory.";
    return SetupError::kSameFolder;
  }
  // Every source is checked before anything is written, so a missing file leaves the target
  // untouched; only the optional program may be absent.
  for (const char* program : kInstalledPrograms) {
    const std::string source = from.programsDir + "/" + program;
    if (!IsOptionalProgram(program) && access(source.c_str(), R_OK) != 0) {
      *message = MissingText(source);
      return SetupError::kSourceMissing;
    }
  }
  if (!fs::is_directory(from.resourcesDir, ec)) {
    *message = MissingText(from.resourcesDir);
    return SetupError::kSourceMissing;
  }
  for (const SampleFile& sample : kSampleFiles) {
    const std::string source = from.resourcesDir + "/samples/" + sample.name;
    if (access(source.c_str(), R_OK) != 0) {
      *message = MissingText(source);
      return SetupError::kSourceMissing;
    }
  }

  // Folders, remembering the XDG folders this installation brings into being.
  std::vector<std::string> made;
  // made collects every folder that MakeFolders had to create, parents included.
  for (const std::string& dir : {p.Prefix(), p.ProgramDir(), p.ProgramDir() + "/messages",
                                 p.ProgramDir() + "/faxnums", p.ApplicationsDir(), p.AutostartDir(),
                                 p.SystemdUserDir()}) {
    if (!MakeFolders(dir, &made)) {
      *message = FolderFailedText(dir);
      return SetupError::kFolderFailed;
    }
  }
  {
    // Only the folders outside the prefix and the program folder need remembering.
    std::string list;
    // The manifest keeps the old entries, then adds new folders outside the prefix and the program
    // folder that are not yet listed. A newly made ~/.config/systemd/user is listed, for example,
    // while the new prefix is not.
    std::vector<std::string> old;
    ReadFolderManifest(p, &old);  // a second installation keeps what the first made
    for (const auto& d : old) list += d + "\n";
    for (const auto& d : made)
      if (d.rfind(p.Prefix(), 0) != 0 && d.rfind(p.ProgramDir(), 0) != 0 &&
          std::find(old.begin(), old.end(), d) == old.end())
        list += d + "\n";
    if (!WriteText(p.Prefix() + "/" + kFolderManifest, list, 0644)) {
      *message = CopyFailedText("", p.Prefix() + "/" + kFolderManifest);
      return SetupError::kCopyFailed;
    }
  }

  // The Configure values brel needs before its first start.
  if (!store) {
    *message = "The settings store could not be opened.";
    return SetupError::kSettingsFailed;
  }
  // These are written before any file is copied, so a later failure still leaves ThisProgramDir
  // set.
  const std::pair<const char*, std::string> configure[] = {
      {"ThisProgramDir", p.ProgramDir()}, {"WantToolTip", "1"}, {"InstallingTheProgram", "1"},
      {"RunAsNtService", "0"},            {"AutoStart", "1"},   {"EmailFileFormat", "1"}};
  for (const auto& [name, value] : configure) {
    if (!store->Set(kConfigureKey, name, value)) {
      *message = std::string("The setting ") + name + " could not be written.";
      return SetupError::kSettingsFailed;
    }
  }

  // The programs, the fax printer's files and the resources.
  int step = 0;
  // One step per program, printer file and sample, plus three for the resources, the menu entries
  // and the fax printer; each progress call adds one.
  const int steps =
      static_cast<int>(std::size(kInstalledPrograms) + std::size(kFaxPrinterFiles) + std::size(kSampleFiles)) + 3;
  auto progress = [&](const std::string& source, const std::string& target) {
    ++step;
    if (hooks.progress) hooks.progress(step, steps, source, target);
  };
  if (SetupError e = CopyProgramFiles(p, from, progress, message); e != SetupError::kNone) return e;

  // The samples of the program folder, replacing those of an earlier installation.
  for (const SampleFile& sample : kSampleFiles) {
    const std::string source = from.resourcesDir + "/samples/" + sample.name;
    const std::string target = p.ProgramDir() + "/" + sample.target;
    progress(source, target);
    if (!CopyOneFile(source, target, 0600)) {
      *message = CopyFailedText(source, target);
      return SetupError::kCopyFailed;
    }
  }

  // These switches are set only after every copy has succeeded.
  for (const char* name : {"Modem1RcvForceSafeLineSpeedOn", "Modem1RcvForceSafePortSpeedOn",
                           "Modem1SndForceSafeLineSpeedOn", "Modem1SndForceSafePortSpeedOn"}) {
    if (!store->Set(kConfigureKey, name, "1")) {
      *message = std::string("The setting ") + name + " could not be written.";
      return SetupError::kSettingsFailed;
    }
  }

  // Menu entries, the autostart entry and the user unit.
  progress("", p.ApplicationsDir());
  const std::string icon = p.ResourcesDir() + "/icons/128.png";
  for (const auto& e : kMenuEntries) {
    // Exec is the quoted program path followed by the bare argument word, such as brel alone or
    // brelset ModemTester.
    std::string exec = DesktopExecArg(p.Program(e.program));
    if (e.argument) exec += std::string(" ") + e.argument;
    // The setup's entries start it in the program folder, as the tester expects.
    const std::string text = DesktopEntry(e.name, exec, p.ProgramDir(), icon, e.comment);
    const std::string target = p.ApplicationsDir() + "/" + e.file;
    if (!WriteText(target, text, 0644)) {
      *message = "There was an error while creating the group.";
      return SetupError::kCopyFailed;
    }
  }
  if (SetAutoStart(p, 1) != 1) {
    *message = "There was an error while creating the group.";
    return SetupError::kCopyFailed;
  }
  if (!WriteText(p.SystemdUserDir() + "/" + kUnitName, UnitText(p), 0644)) {
    *message = CopyFailedText("", p.SystemdUserDir() + "/" + kUnitName);
    return SetupError::kCopyFailed;
  }

  // The fax printer: the fax printer code's own installer; its result does not count.
  progress("", kFaxPrinterQueueText);
  if (hooks.addFaxPrinter) hooks.addFaxPrinter();
  return SetupError::kNone;
}

// Copies only the programs, printer files and resources, with no progress, settings, samples or
// entries; when run from the prefix itself it does nothing and succeeds.
SetupError RefreshInstalledPrograms(const InstallPaths& p, const InstallSource& from, std::string* message) {
  std::string scratch;
  if (!message) message = &scratch;
  message->clear();
  std::error_code ec;
  if (fs::equivalent(from.programsDir, p.Prefix(), ec)) return SetupError::kNone;  // it runs from there
  return CopyProgramFiles(p, from, [](const std::string&, const std::string&) {}, message);
}

// Installed means ThisProgramDir is set and names an existing folder, and brel under p is
// executable; the setting's folder is not compared with p's program folder.
bool IsInstalled(const InstallPaths& p, SettingsStore* store) {
  std::string dir;
  std::error_code ec;
  return store != nullptr && store->Get(kConfigureKey, "ThisProgramDir", &dir) && !dir.empty() &&
         fs::is_directory(dir, ec) && access(p.Program("brel").c_str(), X_OK) == 0;
}

// Removes the tree depth first. lstat sees a symbolic link as a non-folder, so the link itself is
// unlinked and not followed, and a missing path counts as removed. Folders whose names begin with
// a dot are passed over, which keeps their parent too; any other failure stops the walk.
bool DeleteFolderTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return errno == ENOENT;
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = path + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      if (name[0] == '.') {
        ok = false;  // passed over: it stays, and so does this folder
        continue;
      }
      if (!DeleteFolderTree(full)) {
        ok = false;
        break;
      }
    } else if (unlink(full.c_str()) != 0) {
      ok = false;
      break;
    }
  }
  closedir(dir);
  if (!ok) return false;
  return rmdir(path.c_str()) == 0;
}

// Returns true as soon as anything that is not a folder turns up below path; an error ends the
// search with false, so an unreadable folder counts as empty.
bool FolderHoldsFiles(const std::string& path) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_directory(ec)) return true;
  }
  return false;
}

SetupError UninstallSystem(const InstallPaths& p, SettingsStore* store, const InstallHooks& hooks,
                           std::string* message) {
  std::string scratch;
  if (!message) message = &scratch;
  message->clear();
  std::string dir;
  // Without a store dir stays empty, which leads to kNotInstalled.
  if (store) store->Get(kConfigureKey, "ThisProgramDir", &dir);
  // Trailing slashes, blanks and line ends are stripped, so "/x/prog/ \n" becomes "/x/prog" for
  // both the message and the removal.
  while (!dir.empty() && (dir.back() == '/' || dir.back() == ' ' || dir.back() == '\r' || dir.back() == '\n'))
    dir.pop_back();
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "The installation of %s that you are UnInstalling from:\n%s\ncan not be found.",
                  kSetupCaption, dir.c_str());
    *message = buf;
    return SetupError::kNotInstalled;
  }

  std::string service;
  // The service is stopped only when the setting is exactly "1"; the setting is then reset to 0
  // whether or not a hook was given.
  if (store && store->Get(kConfigureKey, "RunAsNtService", &service) && service == "1") {
    if (hooks.stopUserService) hooks.stopUserService();
    store->Set(kConfigureKey, "RunAsNtService", "0");
  }
  if (hooks.removeFaxPrinter) hooks.removeFaxPrinter();

  // The manifest must be read before DeleteFolderTree removes the prefix that holds it.
  std::vector<std::string> folders;
  ReadFolderManifest(p, &folders);

  bool complete = true;
  // Each removal runs even after an earlier one failed; complete only records whether all of them
  // succeeded.
  for (const auto& e : kMenuEntries) complete &= RemoveFileIfThere(p.ApplicationsDir() + "/" + e.file);
  complete &= SetAutoStart(p, 0) == 1;
  complete &= RemoveFileIfThere(p.SystemdUserDir() + "/" + kUnitName);
  DeleteProgramFolder(dir, &complete);
  complete &= DeleteFolderTree(p.Prefix());
  // The XDG folders the installation created go when they are empty again; the deepest
  // first.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a > b; });
  // Reverse string order puts each folder after the folders beneath it, so /h/.config/systemd/user
  // comes before /h/.config/systemd; rmdir simply fails on any folder that still holds something.
  for (const auto& f : folders) rmdir(f.c_str());

  if (!complete) {
    *message = Fmt("Some files could not be removed; the folder stays:\n%s", dir);
    return SetupError::kFolderStays;
  }
  return SetupError::kNone;
}

// Starts brel in the program folder with the word InstallingTheProgram and does not wait for it.
// Returns brel's process id, or -1 when posix_spawn fails.
int StartInstalledBrel(const InstallPaths& p) {
  const std::string program = p.Program("brel");
  const std::string folder = p.ProgramDir();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // posix_spawn takes a non-const argv, so the word is kept in a writable array.
  char word[] = "InstallingTheProgram";
  char* argv[] = {const_cast<char*>(program.c_str()), word, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

}  // namespace tarvix
