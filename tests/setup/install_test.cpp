/*
 * Tests InstallSystem and UninstallSystem against a temporary home with XDG folders and a
 * temporary settings store. An installation copies the carried programs, resources and samples,
 * writes desktop entries, an autostart entry and a systemd user unit, and sets the Configure
 * values brel reads. An uninstallation removes all of this but keeps fax folders that hold files,
 * and keeps the settings. InstallHooks let the tests count fax printer and service calls and watch
 * progress. FolderListing snapshots taken before and after show that nothing else in the home is
 * touched. Also covered: path derivation from the environment and Exec-line quoting.
 */
#include "setup/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>
#include <sstream>

#include "platform/settings_store.h"
#include "support/folder_listing.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

namespace fs = std::filesystem;
// The key the installation writes its start-up values under; Setting reads from it.
constexpr const char* kConfigure = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure";


std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank in the home path forces the Exec lines to quote their paths.
    home_ = tmp_.Sub("home with blank");  // blanks in paths must survive the Exec lines
    fs::create_directories(home_);
    // The user already has things of their own in the XDG folders.
    TouchFile(home_ + "/.local/share/applications/other.desktop");
    TouchFile(home_ + "/.config/autostart/other.desktop");
    paths_.dataHome = home_ + "/.local/share";
    paths_.configHome = home_ + "/.config";
    // What brelset carries: three programs and the resources of the source tree.
    source_.programsDir = tmp_.Sub("carried");
    // Each carried program is a tiny script, enough for copying and mode checks.
    for (const char* p : kInstalledPrograms) TouchFile(source_.programsDir + "/" + p, std::string("#!/bin/sh\n# ") + p);
    // The real resources are used, so icons and samples exist as an installation needs them.
    source_.resourcesDir = std::string(TARVIX_SOURCE_DIR) + "/resources";
    store_ = SettingsStore::Open(tmp_.Sub("registry.db"));
    ASSERT_TRUE(store_);
  }
  // Returns an empty string when the value is missing, because v starts empty.
  std::string Setting(const char* name) {
    std::string v;
    store_->Get(kConfigure, name, &v);
    return v;
  }
  TempDir tmp_;
  std::string home_;
  InstallPaths paths_;
  InstallSource source_;
  std::unique_ptr<SettingsStore> store_;
};

TEST_F(InstallTest, InstallThenUninstallLeavesHomeAsItWas) {
  const auto before = FolderListing(home_);
  int printerAdded = 0, printerRemoved = 0;
  InstallHooks hooks;
  // Each hook returns its incremented counter, so the counts show one call per install and per
  // uninstall.
  hooks.addFaxPrinter = [&] { return ++printerAdded; };
  hooks.removeFaxPrinter = [&] { return ++printerRemoved; };
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(printerAdded, 1);

  const auto after = FolderListing(home_);
  for (const char* want :
       {".local/share/tarvix/brel", ".local/share/tarvix/Daskin", ".local/share/tarvix/brelset",
        ".local/share/tarvix/resources/icons/128.png", ".local/share/brel/messages/", ".local/share/brel/faxnums/",
        ".local/share/applications/tarvix-brel.desktop", ".local/share/applications/tarvix-modem-tester.desktop",
        ".local/share/applications/tarvix-uninstall.desktop", ".config/autostart/tarvix-brel.desktop",
        ".config/systemd/user/tarvix-brel.service"})
    EXPECT_TRUE(after.count(want)) << want;
  struct stat st;
  ASSERT_EQ(stat(paths_.Program("brel").c_str(), &st), 0);
  // Installed programs get mode 0755 whatever mode the carried file had.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The values brel needs before its first start.
  EXPECT_EQ(Setting("ThisProgramDir"), paths_.ProgramDir());
  for (const char* one : {"WantToolTip", "InstallingTheProgram", "AutoStart", "EmailFileFormat",
                          "Modem1RcvForceSafeLineSpeedOn", "Modem1SndForceSafePortSpeedOn"})
    EXPECT_EQ(Setting(one), "1") << one;
  EXPECT_EQ(Setting("RunAsNtService"), "0");

  const std::string tester = Slurp(paths_.ApplicationsDir() + "/tarvix-modem-tester.desktop");
  EXPECT_NE(tester.find("Name=Modem Tester\n"), std::string::npos);
  // Each entry's Exec line ends with the word that tells the program its mode, such as ModemTester
  // or AutoStart.
  EXPECT_NE(tester.find(" ModemTester\n"), std::string::npos);
  EXPECT_NE(Slurp(paths_.AutostartDir() + "/tarvix-brel.desktop").find(" AutoStart\n"), std::string::npos);

  // brel writes into its program folder while it runs; all of that goes too.
  TouchFile(paths_.ProgramDir() + "/inbox/fax0001.dcx");
  ASSERT_EQ(UninstallSystem(paths_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(printerRemoved, 1);
  EXPECT_EQ(FolderListing(home_), before);
  EXPECT_EQ(Setting("ThisProgramDir"), paths_.ProgramDir()) << "the settings stay after an uninstallation";
}

TEST_F(InstallTest, EntriesPassDesktopFileValidate) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  for (const std::string& f :
       {paths_.ApplicationsDir() + "/tarvix-brel.desktop", paths_.ApplicationsDir() + "/tarvix-modem-tester.desktop",
        paths_.ApplicationsDir() + "/tarvix-uninstall.desktop", paths_.AutostartDir() + "/tarvix-brel.desktop"}) {
    // Runs the external desktop-file-validate tool, quoting the path because of the blank. Errors
    // are merged into the output, and a nonzero exit or any "error" text fails the test.
    const std::string cmd = "desktop-file-validate '" + f + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << f << "\n" << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
  }
}

TEST_F(InstallTest, ExecLineQuotesBlanksAndSpecials) {
  const struct {
    const char* in;
    const char* out;
    const char* why;
  } cases[] = {
      {"/opt/brel", "/opt/brel", "plain paths stay bare"},
      {"/home/a b/brel", "\"/home/a b/brel\"", "a blank needs quotes"},
      {"/x/$y", "\"/x/\\\\$y\"", "dollar escaped, and the backslash once more for the string value"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecArg(c.in), c.out) << c.why;
}

TEST_F(InstallTest, MissingProgramStopsBeforeAnythingIsWritten) {
  // Without brel the check fails before copying: the message names the missing path, the home is
  // unchanged and ThisProgramDir stays unset.
  fs::remove(source_.programsDir + "/brel");
  const auto before = FolderListing(home_);
  std::string msg;
  EXPECT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kSourceMissing);
  EXPECT_EQ(msg, "Source File:\n" + source_.programsDir + "/brel\nis missing!");
  EXPECT_EQ(FolderListing(home_), before);
  EXPECT_EQ(Setting("ThisProgramDir"), "");
}

TEST_F(InstallTest, CoverPageEditorAndPrinterFilesAreInstalledWhenCarried) {
  // A build without the cover page editor still installs; the printer's files go into
  // the prefix's printer folder, where brel's fax printer check finds them.
  fs::remove(source_.programsDir + "/Daskin");
  // Carried printer files go to Prefix()/printer; the backend qlfax gets mode 0755 and the PPD
  // gets 0644.
  for (const char* f : kFaxPrinterFiles) TouchFile(source_.programsDir + "/printer/" + f);
  std::vector<std::string> targets;
  InstallHooks hooks;
  // Reports every copy; step never exceeds steps, and the targets collected show where each file
  // went.
  hooks.progress = [&](int step, int steps, const std::string&, const std::string& target) {
    EXPECT_LE(step, steps);
    targets.push_back(target);
  };
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_FALSE(fs::exists(paths_.Program("Daskin")));
  EXPECT_TRUE(fs::exists(paths_.Program("brel")));
  struct stat st;
  ASSERT_EQ(stat((paths_.Prefix() + "/printer/qlfax").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "the backend is a program";
  ASSERT_EQ(stat((paths_.Prefix() + "/printer/quenlow_fax.ppd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(std::find(targets.begin(), targets.end(), paths_.Program("brelset")), targets.end());
}

TEST_F(InstallTest, UninstallKeepsTheUsersFaxesAndNothingElse) {
  const auto before = FolderListing(home_);
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  // brel's folder tree after some use: received and sent faxes, logs, an empty fax folder.
  TouchFile(paths_.ProgramDir() + "/faxin/fax0001.dcx");
  TouchFile(paths_.ProgramDir() + "/faxout/sub/fax0002.dcx");
  TouchFile(paths_.ProgramDir() + "/eventlog/inbox.log");
  TouchFile(paths_.ProgramDir() + "/sessions/brel_log.txt");
  ASSERT_EQ(UninstallSystem(paths_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  auto expected = before;
  // FolderListing marks folders with a trailing slash, so the kept folders are listed apart from
  // their files.
  for (const char* kept : {".local/share/brel/", ".local/share/brel/faxin/", ".local/share/brel/faxin/fax0001.dcx",
                           ".local/share/brel/faxout/", ".local/share/brel/faxout/sub/",
                           ".local/share/brel/faxout/sub/fax0002.dcx"})
    expected.insert(kept);
  EXPECT_EQ(FolderListing(home_), expected);

  // Without faxes the empty fax folders go with the rest.
  fs::remove_all(paths_.ProgramDir());
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  fs::create_directories(paths_.ProgramDir() + "/faxin");
  ASSERT_EQ(UninstallSystem(paths_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(FolderListing(home_), before);
}

TEST_F(InstallTest, InstallingOverItselfIsRefused) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  // A source equal to the installed prefix is refused with kSameFolder.
  InstallSource self{paths_.Prefix(), paths_.ResourcesDir()};
  EXPECT_EQ(InstallSystem(paths_, self, store_.get(), {}, &msg), SetupError::kSameFolder);
  EXPECT_NE(msg.find("You can not install from the same directory"), std::string::npos);
}

TEST_F(InstallTest, UninstallWithoutInstallationRemovesNothing) {
  // A tarvix folder alone does not count as an installation: with ThisProgramDir unset, the result
  // is kNotInstalled and even this file stays.
  TouchFile(home_ + "/.local/share/tarvix/keep");
  const auto before = FolderListing(home_);
  std::string msg;
  EXPECT_EQ(UninstallSystem(paths_, store_.get(), {}, &msg), SetupError::kNotInstalled);
  EXPECT_EQ(msg, "The installation of Tarvix for Windows that you are UnInstalling from:\n\ncan not be found.");
  EXPECT_EQ(FolderListing(home_), before);
}

TEST_F(InstallTest, UserServiceIsStoppedOnlyWhenItWasOn) {
  std::string msg;
  int stopped = 0;
  InstallHooks hooks;
  // The stop hook is called only when RunAsNtService is "1", and the uninstallation then sets it
  // back to "0".
  hooks.stopUserService = [&] { return ++stopped; };
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  ASSERT_EQ(UninstallSystem(paths_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(stopped, 0);
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  store_->Set(kConfigure, "RunAsNtService", "1");
  ASSERT_EQ(UninstallSystem(paths_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(Setting("RunAsNtService"), "0");
}

TEST_F(InstallTest, DotFolderInsideTheProgramFolderStaysWithItsParents) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  // A dot-folder with a file makes the result kFolderStays. That folder and its parents stay, but
  // the removal carries on: the prefix and the desktop entries still go.
  TouchFile(paths_.ProgramDir() + "/.kept/fax.dcx");
  TouchFile(paths_.ProgramDir() + "/zz-after.txt");
  EXPECT_EQ(UninstallSystem(paths_, store_.get(), {}, &msg), SetupError::kFolderStays);
  EXPECT_TRUE(fs::exists(paths_.ProgramDir() + "/.kept/fax.dcx"));
  EXPECT_FALSE(fs::exists(paths_.Prefix())) << "the prefix goes all the same";
  EXPECT_FALSE(fs::exists(paths_.ApplicationsDir() + "/tarvix-brel.desktop"));
}

// Changes the process environment: the XDG variables are unset afterwards, and HOME is restored
// only if it was set before. A relative XDG_CONFIG_HOME falls back to HOME/.config; an unset
// XDG_DATA_HOME gives HOME/.local/share.
TEST(InstallPathsTest, XdgVariablesAndHome) {
  const char* oldHome = getenv("HOME");
  setenv("HOME", "/h", 1);
  setenv("XDG_DATA_HOME", "/d", 1);
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  InstallPaths p = InstallPathsFromEnvironment();
  EXPECT_EQ(p.Prefix(), "/d/tarvix");
  EXPECT_EQ(p.ProgramDir(), "/d/brel");
  EXPECT_EQ(p.SystemdUserDir(), "/h/.config/systemd/user") << "a relative XDG value is ignored";
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(InstallPathsFromEnvironment().ApplicationsDir(), "/h/.local/share/applications");
  if (oldHome) setenv("HOME", oldHome, 1);
}

}  // namespace

// Each sample is copied from resources/samples/<name> to <target> in the program folder.
// RefreshInstalledPrograms leaves the user's edits in place, while a full installation overwrites
// them.
TEST_F(InstallTest, SamplesAreInstalledAndEveryInstallationReplacesThem) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  const std::string folder = paths_.ProgramDir();
  for (const SampleFile& s : kSampleFiles)
    EXPECT_EQ(Slurp(folder + "/" + s.target), Slurp(source_.resourcesDir + "/samples/" + s.name)) << s.target;
  // The user wrote into the Sample FaxBook and the sample cover page.
  std::ofstream(folder + "/faxnums/sample.fbk", std::ios::app) << "added";
  std::ofstream(folder + "/messages/sample.cvr") << "{\\rtf1 mine}";
  EXPECT_TRUE(IsInstalled(paths_, store_.get()));
  // Bringing the programs up to date leaves them ...
  ASSERT_EQ(RefreshInstalledPrograms(paths_, source_, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(Slurp(folder + "/messages/sample.cvr"), "{\\rtf1 mine}");
  // ... an installation replaces them, as the Sample FaxBook's warning says.
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  for (const SampleFile& s : kSampleFiles)
    EXPECT_EQ(Slurp(folder + "/" + s.target), Slurp(source_.resourcesDir + "/samples/" + s.name)) << s.target;
}

TEST_F(InstallTest, MissingSampleStopsBeforeAnythingIsWritten) {
  const std::string resources = tmp_.Sub("resources");
  // A copy of the resources, so that removing a sample leaves the source tree intact. The missing
  // sample stops the installation before the prefix is created.
  fs::copy(source_.resourcesDir, resources, fs::copy_options::recursive);
  fs::remove(resources + "/samples/sample.fbk");
  source_.resourcesDir = resources;
  std::string msg;
  EXPECT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kSourceMissing);
  EXPECT_EQ(msg, "Source File:\n" + resources + "/samples/sample.fbk\nis missing!");
  EXPECT_FALSE(fs::exists(paths_.Prefix()));
}

TEST_F(InstallTest, TheBuildFolderCarriesItsResources) {
  // The build folder is laid out as an installation: its resources/ holds the icons (not
  // just the build's own files), so an installation from it has its menu icons.
  const InstallSource s = InstallSourceBeside(TARVIX_BINARY_DIR);
  EXPECT_EQ(s.resourcesDir, std::string(TARVIX_BINARY_DIR) + "/resources");
  EXPECT_GT(fs::file_size(s.resourcesDir + "/icons/128.png"), 0u);
  EXPECT_TRUE(fs::exists(s.resourcesDir + "/samples/sample.dcx"));
  // A folder without resources of its own takes those of the source tree beside it.
  const std::string build = tmp_.Sub("tree/build"), tree = tmp_.Sub("tree/resources/icons");
  fs::create_directories(build + "/resources");  // only the build's own files
  fs::create_directories(tree);
  EXPECT_EQ(InstallSourceBeside(build).resourcesDir, tmp_.Sub("tree/resources"));
}
