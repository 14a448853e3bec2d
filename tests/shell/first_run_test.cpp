// The run command's installation step (scripts/first-run.sh, which runs brelset
// QuietInstall): the first time it leaves what a brelset installation leaves (programs and
// resources side by side, the program folder with its samples, the first settings); later
// it brings the programs up to date and keeps the user's settings and files.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desk/faxbook.h"
#include "faximage/dcx.h"
#include "support/temp_store.h"

using namespace tarvix;
namespace fs = std::filesystem;

namespace {

class FirstRunTest : public TempStoreTest {
 protected:
  int RunScript(const std::string& data) {
    // The fax printer step asks a print server that is not there, never the system's.
    const std::string command = "CUPS_SERVER='" + dir_.path() + "/no-print-server.sock' XDG_DATA_HOME=\"" +
                                data + "\" XDG_CONFIG_HOME='" + dir_.Sub("config") +
                                "' bash '" + std::string(TARVIX_SOURCE_DIR) + "/scripts/first-run.sh' '" +
                                std::string(TARVIX_BINARY_DIR) + "' 2>/dev/null";
    SettingsStore::ResetCurrent();
    return std::system(command.c_str());
  }
  int RunScript() { return RunScript(dir_.Sub("data")); }
  std::string Read(const char* name) {
    SettingsStore::ResetCurrent();
    char text[300] = {};
    RegReadString(kSectionConfigure, name, "<none>", text, sizeof text);
    return text;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(FirstRunTest, FirstRunInstallsAsTheSetupDoesAndLaterRunsKeepTheUsersValues) {
  ASSERT_EQ(RunScript(), 0);
  const std::string prefix = dir_.Sub("data") + "/tarvix", folder = dir_.Sub("data") + "/brel";
  EXPECT_EQ(Read("ThisProgramDir"), folder);
  EXPECT_EQ(Read("InstallingTheProgram"), "1");
  EXPECT_EQ(Read("AutoStart"), "1");
  struct stat st {};
  ASSERT_EQ(stat(store_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords
  // The programs side by side, with their resources (the menu icons) and the printer's pieces.
  for (const char* program : {"brel", "Daskin", "brelset"})
    EXPECT_EQ(access((prefix + "/" + program).c_str(), X_OK), 0) << program;
  EXPECT_GT(fs::file_size(prefix + "/resources/icons/128.png"), 0u);
  EXPECT_TRUE(fs::exists(prefix + "/resources/help/brelhelp.htm"));
  EXPECT_EQ(access((prefix + "/printer/install-cups-programs.sh").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::exists(dir_.Sub("data") + "/applications/tarvix-brel.desktop"));
  // The samples of the file map.
  EXPECT_EQ(Slurp(folder + "/messages/sample.cvr"),
            Slurp(std::string(TARVIX_SOURCE_DIR) + "/resources/samples/sample.cvr"));
  EXPECT_EQ(fs::file_size(folder + "/faxnums/sample.fbk"), 2u * kFaxBookRecordSize);
  faximage::FaxFileReader dcx;
  ASSERT_EQ(dcx.OpenFile(folder + "/sample.dcx"), faximage::FaxReadError::None);
  EXPECT_EQ(dcx.PageCount(), 1u);

  // brel ran and saved its settings; the user turned the tips off and edited a sample.
  RegWriteString(kSectionConfigure, "InstallingTheProgram", "0");
  RegWriteString(kSectionConfigure, "WantToolTip", "0");
  std::ofstream(folder + "/faxnums/sample.fbk", std::ios::app) << "x";
  fs::remove(prefix + "/resources/icons/128.png");  // an older installation's files
  ASSERT_EQ(RunScript(), 0);
  EXPECT_EQ(Read("InstallingTheProgram"), "0");
  EXPECT_EQ(Read("WantToolTip"), "0");
  EXPECT_EQ(fs::file_size(folder + "/faxnums/sample.fbk"), 2u * kFaxBookRecordSize + 1) << "the user's files stay";
  EXPECT_TRUE(fs::exists(prefix + "/resources/icons/128.png")) << "the programs and resources are brought up to date";
  // The user moved the program folder: it is kept.
  const std::string moved = dir_.Sub("elsewhere/brel");
  fs::create_directories(moved);
  RegWriteString(kSectionConfigure, "ThisProgramDir", moved.c_str());
  ASSERT_EQ(RunScript(), 0);
  EXPECT_EQ(Read("ThisProgramDir"), moved);
}

TEST_F(FirstRunTest, FolderWithAQuoteIsStoredAsIs) {
  const std::string odd = dir_.Sub("it's here");
  ASSERT_EQ(RunScript(odd), 0);
  EXPECT_EQ(Read("ThisProgramDir"), odd + "/brel");
  EXPECT_TRUE(fs::exists(odd + "/brel/sample.dcx"));
}

}  // namespace
