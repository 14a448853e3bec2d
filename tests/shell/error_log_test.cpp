/*
 * Checks the session log and the error writer that feeds it. The fixture opens a fresh log file in
 * the temporary store before each test and closes it afterwards, so no test inherits an open log.
 * LogText reads the whole file back so exact bytes, CR LF pairs included, can be compared. The
 * cases cover the start and end markers around errors, the message-box setting, the cut of long
 * notices, a failing device, two writing threads, copying the log, and line-end handling.
 */
#include "shell/error_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Every test runs against its own log file, reached through the global session-log calls rather
// than a handle.
class ErrorLogTest : public TempStoreTest {
 protected:
  // Opening is asserted, so a test body never runs with no log open.
  void SetUp() override {
    TempStoreTest::SetUp();
    log_ = dir_.Sub("brel_log.txt");
    ASSERT_TRUE(SessionLogOpen(log_.c_str()));
  }
  // The log is closed before the base fixture goes, so the global log is never left open for the
  // next test.
  void TearDown() override {
    SessionLogClose();
    TempStoreTest::TearDown();
  }
  // Binary mode keeps CR LF pairs exactly as written on disk.
  std::string LogText() {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string log_;
};

// Every error block ends with this line, CR LF included, and the tests compare against it byte for
// byte.
const char kEnd[] = "=== end error message ==================================================\r\n";

// An error (level 1) goes between a start line and kEnd. The start line names the account and
// shows the PIN as one star per character, so "4711" becomes "****". The format's "\n" turns into
// CR LF, and its trailing "  \r\n" turns into a single CR LF with the spaces dropped.
TEST_F(ErrorLogTest, AnErrorGoesBetweenMarkersWithTheAccountAndAMaskedPin) {
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.ConcordUsername, "acct7");
    SafeStrCpy(t.ConcordPinNumber, "4711");
  });
  LogErrorMessage(nullptr, "Cap", 1, "Main%u, Could not open:\n%s  \r\n", 20u, "/x/eventout.log");
  EXPECT_EQ(LogText(),
            "==== start error message ACCOUNT[acct7],PIN[****] ==================\r\n"
            "Main20, Could not open:\r\n/x/eventout.log\r\n" +  // the log's lines end in CR LF
                std::string(kEnd));
  // The PIN must appear nowhere in the file, not only outside the marker.
  EXPECT_EQ(LogText().find("4711"), std::string::npos);
  EXPECT_EQ(prompter_.Count(), 0u) << "the box setting is off";
}

// With MessageBoxAndStopOnError set, only the level-1 call reaches the prompter. The level-0
// notice is logged bare, with no markers, right after the error's end line.
TEST_F(ErrorLogTest, TheBoxSettingShowsErrorsButNotNotices) {
  g_Settings.MessageBoxAndStopOnError = 1;
  LogErrorMessage(nullptr, "Caption", 1, "bad %d", 3);
  LogErrorMessage(nullptr, "Caption", 0, "just a note");
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().caption, "Caption");
  EXPECT_EQ(prompter_.Last().text, "bad 3");
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
  std::string text = LogText();
  EXPECT_NE(text.find("bad 3\r\n" + std::string(kEnd) + "just a note\r\n"), std::string::npos) << text;
}

// The 12000 'q' characters are cut to their first 9997, then CR LF. There are no markers because
// the level is 0.
TEST_F(ErrorLogTest, ANoticeIsCutTo9997Characters) {
  std::string big(12000, 'q');
  LogErrorMessage(nullptr, "C", 0, "%s", big.c_str());
  EXPECT_EQ(LogText(), std::string(9997, 'q') + "\r\n");
}

// Opening /dev/full replaces the fixture's log. The first write then fails, which closes the log.
// A later error must still return normally with no log open.
TEST_F(ErrorLogTest, AShortWriteClosesTheSessionLog) {
  ASSERT_TRUE(SessionLogOpen("/dev/full"));
  LogErrorMessage(nullptr, "C", 0, "lost");
  EXPECT_FALSE(SessionLogIsOpen());
  LogErrorMessage(nullptr, "C", 1, "still no crash");
}

// Two threads each log 50 errors of 300 copies of one letter. Each block found by its start line
// must hold one thread's 302 bytes (300 letters plus CR LF) followed directly by kEnd. That gives
// 100 blocks in all.
TEST_F(ErrorLogTest, NoticesFromThreadsDoNotInterleave) {
  auto writer = [](char c) {
    for (int i = 0; i < 50; ++i) LogErrorMessage(nullptr, "C", 1, "%s", std::string(300, c).c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::string text = LogText();
  std::string start = ErrorStartMarkerLine();
  size_t blocks = 0;
  // pos moves past each start line, so the next find lands on the next block.
  for (size_t pos = 0; (pos = text.find(start, pos)) != std::string::npos; pos += start.size()) {
    std::string body = text.substr(pos + start.size(), 302);
    EXPECT_TRUE(body == std::string(300, 'a') + "\r\n" || body == std::string(300, 'b') + "\r\n");
    EXPECT_EQ(text.compare(pos + start.size() + 302, strlen(kEnd), kEnd), 0);
    ++blocks;
  }
  EXPECT_EQ(blocks, 100u);
}

// A copy returns 1 and holds only what was written before it. The log is then reopened for
// appending, so "second line" follows "first line" in the log itself.
TEST_F(ErrorLogTest, TheSessionLogIsCopiedAndReopenedForAppending) {
  ASSERT_TRUE(SessionLogWrite(std::string("first line\r\n")));
  EXPECT_EQ(SessionLogCurrentPath(), log_);
  std::string copy = dir_.Sub("copy.txt");
  std::string report;
  ASSERT_EQ(SessionLogCopyTo(copy.c_str(), &report), 1) << report;
  EXPECT_TRUE(SessionLogIsOpen());
  ASSERT_TRUE(SessionLogWrite(std::string("second line\r\n")));
  std::ifstream in(copy, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "first line\r\n");
  EXPECT_EQ(LogText(), "first line\r\nsecond line\r\n");

  // A copy into a missing folder returns 0.
  EXPECT_EQ(SessionLogCopyTo(dir_.Sub("no/such/copy.txt").c_str()), 0) << "the copy failed";
  EXPECT_TRUE(SessionLogIsOpen()) << "but the log is open again";

  // With no log open, the path is empty, a copy returns -1 and a write returns false.
  SessionLogClose();
  EXPECT_EQ(SessionLogCurrentPath(), "");
  EXPECT_EQ(SessionLogCopyTo(copy.c_str()), -1);
  EXPECT_FALSE(SessionLogWrite(std::string("nowhere")));
}

// One thread writes 6-byte lines while the main thread closes and reopens the log 200 times. A
// file size that is a multiple of 6 shows that no write was cut part-way by a close.
TEST_F(ErrorLogTest, WritersNeverMeetALogBeingClosed) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) SessionLogWrite(std::string("line\r\n"));
  });
  for (int i = 0; i < 200; ++i) {
    SessionLogClose();
    ASSERT_TRUE(SessionLogOpen(log_.c_str()));
  }
  stop = true;
  writer.join();
  std::string text = LogText();
  EXPECT_EQ(text.size() % 6, 0u) << "only whole lines";
}

// MaskSecret gives one star per character, and an empty string for both empty and null input.
TEST(MaskSecret, HidesWhatIsSet) {
  EXPECT_EQ(MaskSecret("1234"), "****");
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret(nullptr), "");
}

// The session log's line ends: every line ends in CR LF, whether the text came from the
// error writer (messages whose own texts break lines with "\n") or was written whole,
// and a CR LF split across two writes stays one line end.
TEST_F(ErrorLogTest, EverySessionLogLineEndsInCrLf) {
  // The box is switched off so these errors go to the log only.
  g_Settings.MessageBoxAndStopOnError = 0;
  LogErrorMessage(nullptr, "Tarvix", 1, "Main12, Could not write to the %s file:\n%s\n\nIs your harddrive full?",
                  "Send Queue", "/x/sendnow.q");
  LogErrorMessage(nullptr, "Tarvix", 0, "%s", "a notice\r\nwith a proper line end");
  // This whole write ends in a bare CR and the next one starts with LF. The pair must come out as
  // one CR LF, with no CR CR LF and no extra LF.
  ASSERT_TRUE(SessionLogWrite(std::string("written whole\nsecond line\r")));
  ASSERT_TRUE(SessionLogWrite(std::string("\nafter a split line end\r\n")));
  const std::string text = LogText();
  ASSERT_FALSE(text.empty());
  // Every LF must follow a CR, and the CR before it must not be doubled.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at " << i << " in:\n" << text;
    EXPECT_FALSE(i > 1 && text[i - 2] == '\r' && text[i - 1] == '\r') << "a doubled CR at " << i;
  }
  EXPECT_NE(text.find("file:\r\n/x/sendnow.q\r\n\r\nIs your harddrive full?\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("second line\r\nafter a split line end\r\n"), std::string::npos) << text;
}

}  // namespace
