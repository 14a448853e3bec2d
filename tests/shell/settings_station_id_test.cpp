// The station id (Modem1OurTSI_CSI) is kept as its digits after loading; a value set
// during the run is the same value the next start loads, in memory and in the store.
#include <gtest/gtest.h>

#include <string>

#include "shell/registry.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class StationIdTest : public TempStoreTest {};

TEST_F(StationIdTest, TheTypedIdIsTheIdOfTheNextStart) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"+1 555 0142", "15550142"},
      {"(030) 555-0142", "0305550142"},
      {"5550142", "5550142"},
      {"FAX", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(ApplySetting("Modem1OurTSI_CSI", c.typed));
    const std::string duringTheRun = g_Settings.Texts()->Modem1OurTSI_CSI;
    char stored[64] = {};
    RegReadString(kSectionConfigure, "Modem1OurTSI_CSI", "", stored, sizeof stored);
    ResetSettingsToDefaults();
    ASSERT_EQ(LoadSettings(), 1);
    const std::string nextStart = g_Settings.Texts()->Modem1OurTSI_CSI;
    EXPECT_EQ(nextStart, c.kept);
    EXPECT_EQ(duringTheRun, nextStart);
    EXPECT_STREQ(stored, c.kept);
  }
}

}  // namespace
