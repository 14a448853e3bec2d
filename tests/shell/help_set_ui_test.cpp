// The help set written out of the program's resources at start, and the autostart entry
// that the start-up and the Configure dialog keep in step with AutoStart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/desktop_integration.h"
#include "shell/settings.h"
#include "shell/ui/help_files.h"
#include "shell/ui/workers.h"
#include "support/interop_tools.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

namespace fs = std::filesystem;

class HelpSetTest : public TempStoreTest {};

TEST_F(HelpSetTest, EveryFileOfTheHelpSetIsWrittenAsTheSourceHasIt) {
  const std::string folder = MakeProgramFolder();
  // An old page from an earlier version is replaced.
  std::ofstream(folder + "/help/brelhelp.htm") << "old";
  ASSERT_EQ(WriteHelpFiles(), 1);
  const std::string source = std::string(TARVIX_SOURCE_DIR) + "/resources/help/";
  struct Case {
    const char* written;
    const char* from;
  } cases[] = {
      {"help/brelhelp.htm", "brelhelp.htm"},
      {"help/gui.htm", "gui.htm"},
      {"help/style.css", "style.css"},
      {"readme.txt", "readme.txt"},
  };
  for (const Case& c : cases) {
    const std::string written = folder + "/" + c.written;
    ASSERT_TRUE(fs::exists(written)) << c.written;
    EXPECT_EQ(Slurp(written), Slurp(source + c.from)) << c.written;
  }
  // The ReadMe carries the section the fax printer's error box sends the user to.
  EXPECT_NE(Slurp(folder + "/readme.txt").find("Adding Quenlow Print to Fax"), std::string::npos);
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(HelpSetTest, AFailedWriteStopsAndLeavesWhatWasWritten) {
  const std::string folder = MakeProgramFolder();
  // gui.htm cannot be written: a folder stands in its place.
  fs::create_directories(folder + "/help/gui.htm");
  EXPECT_EQ(WriteHelpFiles(), 0);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text,
            "Could not save [email addresses to send to] file:\n" + folder + "/help/gui.htm\nCheck hard-drive.");
  EXPECT_TRUE(fs::exists(folder + "/help/brelhelp.htm")) << "written before the failure: stays";
  EXPECT_FALSE(fs::exists(folder + "/help/style.css")) << "after the failure: not written";
  EXPECT_FALSE(fs::exists(folder + "/readme.txt"));
}

TEST_F(HelpSetTest, AutoStartEntryFollowsTheSetting) {
  MakeProgramFolder();
  const std::string entry = dir_.Sub("config/autostart/tarvix-brel.desktop");
  struct Case {
    int autoStart;
    bool present;
    const char* why;
  } cases[] = {
      {1, true, "AutoStart 1 (the default) writes the entry"},
      {0, false, "cleared in Configure: removed"},
      {1, true, "set again"},
  };
  for (const Case& c : cases) {
    g_Settings.AutoStart = c.autoStart;
    UpdateAutoStartEntry();
    EXPECT_EQ(fs::exists(entry), c.present) << c.why;
  }
  EXPECT_NE(Slurp(entry).find(" AutoStart\n"), std::string::npos);
}

}  // namespace
