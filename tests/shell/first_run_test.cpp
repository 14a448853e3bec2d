// The run command's first-run step writes what the setup program would, once.
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

class FirstRunTest : public TempStoreTest {
 protected:
  int RunScript() {
    const std::string command = "XDG_DATA_HOME='" + dir_.Sub("data") + "' XDG_CONFIG_HOME='" +
                                dir_.Sub("config") + "' bash '" + std::string(TARVIX_SOURCE_DIR) +
                                "/scripts/first-run.sh'";
    return std::system(command.c_str());
  }
  std::string Read(const char* name) {
    SettingsStore::ResetCurrent();
    char text[300] = {};
    RegReadString(kSectionConfigure, name, "<none>", text, sizeof text);
    return text;
  }
};

TEST_F(FirstRunTest, WritesProgramFolderOnceAndKeepsLaterValues) {
  ASSERT_EQ(RunScript(), 0);
  EXPECT_EQ(Read("ThisProgramDir"), dir_.Sub("data") + "/brel");
  EXPECT_EQ(Read("InstallingTheProgram"), "1");
  struct stat st {};
  ASSERT_EQ(stat(store_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords
  ASSERT_EQ(stat((dir_.Sub("data") + "/brel").c_str(), &st), 0);
  // brel ran and saved its settings; the user moved the folder.
  RegWriteString(kSectionConfigure, "InstallingTheProgram", "0");
  RegWriteString(kSectionConfigure, "ThisProgramDir", "/srv/fax/brel");
  ASSERT_EQ(RunScript(), 0);
  EXPECT_EQ(Read("ThisProgramDir"), "/srv/fax/brel");
  EXPECT_EQ(Read("InstallingTheProgram"), "0");
}

TEST_F(FirstRunTest, FolderWithAQuoteIsStoredAsIs) {
  const std::string odd = dir_.Sub("it's here");
  const std::string command =
      "XDG_DATA_HOME=\"" + odd + "\" bash '" + std::string(TARVIX_SOURCE_DIR) + "/scripts/first-run.sh'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Read("ThisProgramDir"), odd + "/brel");
}

}  // namespace
