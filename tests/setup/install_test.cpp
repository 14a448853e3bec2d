#include "setup/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/settings_store.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

namespace fs = std::filesystem;
constexpr const char* kConfigure = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure";

// Every path below root with its kind, so that two listings compare whole.
std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
  return out;
}

void Touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.Sub("home with blank");  // blanks in paths must survive the Exec lines
    fs::create_directories(home_);
    // The user already has things of their own in the XDG folders.
    Touch(home_ + "/.local/share/applications/other.desktop");
    Touch(home_ + "/.config/autostart/other.desktop");
    paths_.dataHome = home_ + "/.local/share";
    paths_.configHome = home_ + "/.config";
    // What brelset carries: three programs and the resources of the source tree.
    source_.programsDir = tmp_.Sub("carried");
    for (const char* p : kInstalledPrograms) Touch(source_.programsDir + "/" + p, std::string("#!/bin/sh\n# ") + p);
    source_.resourcesDir = std::string(TARVIX_SOURCE_DIR) + "/resources";
    store_ = SettingsStore::Open(tmp_.Sub("registry.db"));
    ASSERT_TRUE(store_);
  }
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
  const auto before = Listing(home_);
  int printerAdded = 0, printerRemoved = 0;
  InstallHooks hooks;
  hooks.addFaxPrinter = [&] { return ++printerAdded; };
  hooks.removeFaxPrinter = [&] { return ++printerRemoved; };
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(printerAdded, 1);

  const auto after = Listing(home_);
  for (const char* want :
       {".local/share/tarvix/brel", ".local/share/tarvix/Daskin", ".local/share/tarvix/brelset",
        ".local/share/tarvix/resources/icons/128.png", ".local/share/brel/messages/", ".local/share/brel/faxnums/",
        ".local/share/applications/tarvix-brel.desktop", ".local/share/applications/tarvix-modem-tester.desktop",
        ".local/share/applications/tarvix-uninstall.desktop", ".config/autostart/tarvix-brel.desktop",
        ".config/systemd/user/tarvix-brel.service"})
    EXPECT_TRUE(after.count(want)) << want;
  struct stat st;
  ASSERT_EQ(stat(paths_.Program("brel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The values brel needs before its first start.
  EXPECT_EQ(Setting("ThisProgramDir"), paths_.ProgramDir());
  for (const char* one : {"WantToolTip", "InstallingTheProgram", "AutoStart", "EmailFileFormat",
                          "Modem1RcvForceSafeLineSpeedOn", "Modem1SndForceSafePortSpeedOn"})
    EXPECT_EQ(Setting(one), "1") << one;
  EXPECT_EQ(Setting("RunAsNtService"), "0");

  const std::string tester = Slurp(paths_.ApplicationsDir() + "/tarvix-modem-tester.desktop");
  EXPECT_NE(tester.find("Name=Modem Tester\n"), std::string::npos);
  EXPECT_NE(tester.find(" ModemTester\n"), std::string::npos);
  EXPECT_NE(Slurp(paths_.AutostartDir() + "/tarvix-brel.desktop").find(" AutoStart\n"), std::string::npos);

  // brel writes into its program folder while it runs; all of that goes too.
  Touch(paths_.ProgramDir() + "/inbox/fax0001.dcx");
  ASSERT_EQ(UninstallSystem(paths_, store_.get(), hooks, &msg), SetupError::kNone) << msg;
  EXPECT_EQ(printerRemoved, 1);
  EXPECT_EQ(Listing(home_), before);
  EXPECT_EQ(Setting("ThisProgramDir"), paths_.ProgramDir()) << "the settings stay after an uninstallation";
}

TEST_F(InstallTest, EntriesPassDesktopFileValidate) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  for (const std::string& f :
       {paths_.ApplicationsDir() + "/tarvix-brel.desktop", paths_.ApplicationsDir() + "/tarvix-modem-tester.desktop",
        paths_.ApplicationsDir() + "/tarvix-uninstall.desktop", paths_.AutostartDir() + "/tarvix-brel.desktop"}) {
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
  fs::remove(source_.programsDir + "/Daskin");
  const auto before = Listing(home_);
  std::string msg;
  EXPECT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kSourceMissing);
  EXPECT_EQ(msg, "Source File:\n" + source_.programsDir + "/Daskin\nis missing!");
  EXPECT_EQ(Listing(home_), before);
  EXPECT_EQ(Setting("ThisProgramDir"), "");
}

TEST_F(InstallTest, InstallingOverItselfIsRefused) {
  std::string msg;
  ASSERT_EQ(InstallSystem(paths_, source_, store_.get(), {}, &msg), SetupError::kNone) << msg;
  InstallSource self{paths_.Prefix(), paths_.ResourcesDir()};
  EXPECT_EQ(InstallSystem(paths_, self, store_.get(), {}, &msg), SetupError::kSameFolder);
  EXPECT_NE(msg.find("You can not install from the same directory"), std::string::npos);
}

TEST_F(InstallTest, UninstallWithoutInstallationRemovesNothing) {
  Touch(home_ + "/.local/share/tarvix/keep");
  const auto before = Listing(home_);
  std::string msg;
  EXPECT_EQ(UninstallSystem(paths_, store_.get(), {}, &msg), SetupError::kNotInstalled);
  EXPECT_EQ(msg, "The installation of Tarvix for Windows that you are UnInstalling from:\n\ncan not be found.");
  EXPECT_EQ(Listing(home_), before);
}

TEST_F(InstallTest, UserServiceIsStoppedOnlyWhenItWasOn) {
  std::string msg;
  int stopped = 0;
  InstallHooks hooks;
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
  Touch(paths_.ProgramDir() + "/.kept/fax.dcx");
  Touch(paths_.ProgramDir() + "/zz-after.txt");
  EXPECT_EQ(UninstallSystem(paths_, store_.get(), {}, &msg), SetupError::kFolderStays);
  EXPECT_TRUE(fs::exists(paths_.ProgramDir() + "/.kept/fax.dcx"));
  EXPECT_FALSE(fs::exists(paths_.Prefix())) << "the prefix goes all the same";
  EXPECT_FALSE(fs::exists(paths_.ApplicationsDir() + "/tarvix-brel.desktop"));
}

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
