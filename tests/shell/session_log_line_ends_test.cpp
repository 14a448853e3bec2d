// The session log's line ends: every line ends in CR LF, whether the text came from the
// error writer (messages whose own texts break lines with "\n") or was written whole,
// and a CR LF split across two writes stays one line end.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell/error_log.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class SessionLogLineEndsTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    log_ = dir_.Sub("brel_log.txt");
    ASSERT_TRUE(SessionLogOpen(log_.c_str()));
  }
  void TearDown() override {
    SessionLogClose();
    TempStoreTest::TearDown();
  }
  std::string LogText() {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string log_;
};

TEST_F(SessionLogLineEndsTest, EveryLineEndsInCrLf) {
  g_Settings.MessageBoxAndStopOnError = 0;
  LogErrorMessage(nullptr, "Tarvix", 1, "Main12, Could not write to the %s file:\n%s\n\nIs your harddrive full?",
                  "Send Queue", "/x/sendnow.q");
  LogErrorMessage(nullptr, "Tarvix", 0, "%s", "a notice\r\nwith a proper line end");
  ASSERT_TRUE(SessionLogWrite(std::string("written whole\nsecond line\r")));
  ASSERT_TRUE(SessionLogWrite(std::string("\nafter a split line end\r\n")));
  const std::string text = LogText();
  ASSERT_FALSE(text.empty());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at " << i << " in:\n" << text;
    EXPECT_FALSE(i > 1 && text[i - 2] == '\r' && text[i - 1] == '\r') << "a doubled CR at " << i;
  }
  EXPECT_NE(text.find("file:\r\n/x/sendnow.q\r\n\r\nIs your harddrive full?\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("second line\r\nafter a split line end\r\n"), std::string::npos) << text;
}

}  // namespace
