// The Event Monitor's data without a window: the field texts, the status line, the modem
// requests of Reset Modem, Answer Now and Demand the Fax (with what they store), and the
// log feeder's line cutting and trimming.
#include <gtest/gtest.h>

#include <string>

#include "desk/event_monitor.h"
#include "desk/fod_book.h"
#include "faxengine/dialing.h"
#include "shell/channel.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Each table row holds the inputs, the expected text and a reason, and the reason is streamed into
// the failure message so a failing row names itself.
TEST(EventMonitorTexts, PortLineResponsesAndAnswerSettings) {
  struct PortCase {
    uint8_t port, cls;
    uint32_t speed;
    const char* text;
    const char* why;
  } ports[] = {
      {1, 1, 19200, "com1, group 3, class 1, dte-dce 19200baud", "Class 1 at 19200"},
      {4, 3, 38400, "com4, group 3, class 2.0, dte-dce 38400baud", "class value 3 is 2.0"},
      {2, 2, 9600, "com2, group 3, class 2, dte-dce 9600baud", "9600 shown as it is"},
      {2, 4, 57600, "com2, group 3, class 0, dte-dce 2400baud", "unknown class 0; other speeds 2400"},
      {0, 1, 19200, "N/A1, dte-dce 19200baud", "no port: N/A replaces the whole prefix"},
  };
  // The fourth row shows that class value 4 falls back to class 0 and that 57600 falls back to
  // 2400.
  for (const PortCase& c : ports) EXPECT_EQ(PortLineText(c.port, c.cls, c.speed), c.text) << c.why;

  struct ResponseCase {
    uint8_t code;
    const char* text;
  } responses[] = {{0, "OK"},          {2, "RING"},          {7, "BUSY"},   {101, "FCON (FAX CONNECT)"},
                   {120, "Waiting for Task"}, {122, "Tx Rx Buffers Purged"}, {200, "STOP"}, {55, "Modem Response<55>"}};
  // Code 55 has no name in the table, so its text falls back to the number in angle brackets.
  for (const ResponseCase& c : responses) EXPECT_EQ(ModemResponseText(c.code), c.text);

  struct AnswerCase {
    uint8_t rings, type, usage;
    const char* text;
    const char* why;
  } answers[] = {
      {2, 1, 3, "Answer: All Rings\nRings until we answer: 2", "send and receive"},
      {4, 2, 2, "Answer: Regular Rings Only\nRings until we answer: 4", "ring type 2"},
      {1, 3, 2, "Answer: Distinctive Rings Only\nRings until we answer: 1", "ring type 3"},
      {26, 1, 3, "We are configured to not answer the phone", "26 rings: never answer"},
      {2, 1, 1, "We are configured to not answer the phone", "a send-only modem"},
  };
  // Either 26 rings or usage 1 alone is enough to give the no-answer text, whatever the ring type
  // is.
  for (const AnswerCase& c : answers) EXPECT_EQ(AnswerSettingsText(c.rings, c.type, c.usage), c.text) << c.why;
  EXPECT_EQ(UsageModeText(2), "Modem1 Usage Mode: Receive Only");
  // Each count is zero-padded to four digits, so 12 becomes 0012 and 3 becomes 0003.
  EXPECT_EQ(BufferCountsText(12, 3), "Tx: 0012  Rx: 0003");
}

TEST(EventMonitorTexts, StatusPageInformationAndPageSize) {
  // One snapshot is reused by every case, and each case overwrites only the fields it lists.
  MonitorSnapshot s;
  s.record = NewFaxEvent();
  std::string word;
  struct StatusCase {
    int32_t state;
    uint8_t type;
    uint32_t flags;
    bool busy;
    uint8_t response;
    uint32_t attempts;
    const char* text;
    const char* why;
  } cases[] = {
      {302, 1, 0, true, 1, 0, "Receiving...", "a receive under way"},
      {102, 1, 0, false, 0, 0, "Last Event, Event was Aborted", "an ended event is the last one"},
      {101, 0, kEventByEmail | kEventRetry, false, 0, 0, "Failed - will re-try later",
       "an e-mail send waiting for its retry counts as active"},
      {205, 0, kEventByInternet, true, 0, 0, "Sending Fax...", "other states of an internet send"},
      {205, 0, kEventByModem, true, 7, 2, "2...BUSY", "the dial result word after an even attempt"},
      {205, 0, kEventByModem, true, 7, 3, "3...waiting to re-dial", "odd attempts wait to redial"},
  };
  for (const StatusCase& c : cases) {
    s.record.State = c.state;
    s.record.EventType = c.type;
    s.record.Flags = c.flags;
    // The snapshot stores busy as 1 or 0 rather than as a bool.
    s.busy = c.busy ? 1 : 0;
    s.last_response = c.response;
    s.dial_attempts = c.attempts;
    // The active flag is computed from the snapshot first and passed by pointer, together with the
    // word that receives the dial result.
    bool active = MonitorEventActive(s);
    EXPECT_EQ(MonitorStatusText(s, &active, &word), c.text) << c.why;
  }

  // A fresh record clears the state left by the status cases, but page counters set directly on s
  // are not reset by it.
  s.record = NewFaxEvent();
  s.record.EventType = 1;
  s.record.State = 301;
  EXPECT_EQ(PageInformationText(s, 0), "Preparing to Receive Page One");
  s.record.State = 302;
  EXPECT_EQ(PageInformationText(s, 0), "Receiving Page One");
  s.record.PagesTransferred = 2;
  EXPECT_EQ(PageInformationText(s, 0), "2 Pages Received");
  s.page_received = 2200;
  // 2200 gives 11.00 inches, which means 200 units per inch; the 700 below gives 3.50 by the same
  // rule.
  EXPECT_EQ(PageSizeText(s), "Receive - 11.00 inches received");
  s.record = NewFaxEvent();
  s.record.Flags = kEventByEmail;
  s.record.State = 201;
  // The second argument is SendType, and with the e-mail flag, value 1 selects the MX Email text.
  EXPECT_EQ(PageInformationText(s, 1), "Sending MX Email") << "SendType 1";
  s.record.Flags = kEventByModem;
  s.record.State = 203;
  s.record.Pages = 3;
  s.record.PagesTransferred = 1;
  // One page transferred out of 3 makes the page in progress page 2.
  EXPECT_EQ(PageInformationText(s, 0), "Sending Page 2 of 3 Pages");
  s.page_sent = 700;
  s.page_total = 2200;
  EXPECT_EQ(PageSizeText(s), "3.50 of 11.00 inches sent");
}

TEST(EventMonitorLog, LinesAreCutAtCrOrSixtyCharactersAndTrimmed) {
  // After the CR come "IN : " and 70 x's, which is 75 characters, too long for one line.
  const std::vector<std::string> lines = CutModemLogLines("OUT: ATA\rIN : " + std::string(70, 'x'));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "OUT: ATA\r\n") << "a CR ends a line and gets an LF";
  // The 5-character prefix plus 55 x's fills the 60-character line, which leaves 15 x's for the
  // next line.
  EXPECT_EQ(lines[1], "IN : " + std::string(55, 'x') + "\r\n") << "60 characters at most";
  EXPECT_EQ(lines[2], std::string(15, 'x') + "\r\n") << "the rest gets CR LF";
  // 3000 characters are first cut to 2044, and 2044 is 34 lines of 60 plus 4 characters, giving 35
  // lines.
  EXPECT_EQ(CutModemLogLines(std::string(3000, 'y')).size(), 35u) << "2044 characters at most: 34 full lines and 4";

  std::string log;
  // 400 lines of roughly 60 characters each, each ending in CR LF, give a log far longer than the
  // trim keeps.
  for (int i = 0; i < 400; ++i) log += "line " + std::to_string(i) + " " + std::string(50, 'z') + "\r\n";
  const std::string tail = TrimMonitorLog(log);
  EXPECT_GT(tail.size(), 950u);
  EXPECT_LT(tail.size(), 1100u) << "about 1000 characters are kept";
  EXPECT_EQ(tail.rfind("line 340 ", 0), 0u) << "from 60 lines before the end";
  const std::string kept = SavedMonitorLogTail(log);
  // The saved tail is longer than the trimmed one, turns CR LF into CR alone, and still reaches
  // the last line.
  EXPECT_GT(kept.size(), 1986u);
  EXPECT_EQ(kept.find('\n'), std::string::npos) << "the saved lines end in CR only";
  EXPECT_NE(kept.find("line 399 "), std::string::npos);
}

// The fixture gives each test a temporary store for the registry reads and writes, and it clears
// every request bit and the polled number on both sides of the test.
class EventMonitorRequestTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    RequestFlagsClear(0xFF);
    SetPolledReceiveNumber("");
  }
  void TearDown() override {
    RequestFlagsClear(0xFF);
    SetPolledReceiveNumber("");
    TempStoreTest::TearDown();
  }
};

TEST_F(EventMonitorRequestTest, ResetAndAnswerFollowTheirTablesAndStoreOnlyAChangedUsage) {
  struct Case {
    UsageRequest request;
    uint8_t before, after, bits;
    bool stored;
    const char* why;
  } cases[] = {
      {kUsageRequestReset, 0, 3, 0x18, true, "an out-of-service modem goes into send and receive"},
      {kUsageRequestReset, 1, 1, 0x50, false, "send only: initialise for sending, close the port"},
      {kUsageRequestReset, 2, 2, 0x08, false, "receive only"},
      {kUsageRequestReset, 3, 3, 0x18, false, "send and receive"},
      {kUsageRequestAnswer, 0, 2, 0x28, true, "out of service answers as receive only"},
      {kUsageRequestAnswer, 1, 3, 0x28, true, "a send-only modem becomes send and receive"},
      {kUsageRequestAnswer, 2, 2, 0x20, false, "answer at once"},
      {kUsageRequestAnswer, 3, 3, 0x20, false, "answer at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Flags are cleared per row, so the bits compared are only those this request set.
    RequestFlagsClear(0xFF);
    g_Settings.Modem1Usage = c.before;
    RegWriteInt(kSectionConfigure, "Modem1Usage", 9);  // a mark: unchanged unless written
    EXPECT_EQ(ChangeModemUsage(c.request), c.after);
    EXPECT_EQ(g_Settings.Modem1Usage.load(), c.after);
    // From the table, an answer that changes the usage adds bit 0x08 to 0x20 to give 0x28, while a
    // send-only reset gives 0x50.
    EXPECT_EQ(ModemRequestFlags.load(), c.bits);
    // Rows with stored false expect the mark 9 to survive, which proves that an unchanged usage is
    // not written.
    EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), c.stored ? c.after : 9);
  }
}

TEST_F(EventMonitorRequestTest, DemandTheFaxGivesTheEngineItsNumberAndAnswerNowClearsIt) {
  g_Settings.Modem1Usage = 3;
  // The commas and the trailing R are kept unchanged in the stored number.
  DemandTheFax("1-222-333-4444,,,,,5,6,,,,,R");
  EXPECT_EQ(PolledReceiveNumber(), "1-222-333-4444,,,,,5,6,,,,,R") << "the engine dials it when it answers";
  EXPECT_EQ(GetFaxOnDemandDialString(), PolledReceiveNumber());
  // Only the Answer Now bit is checked here; other bits DemandTheFax may set are not examined.
  EXPECT_EQ(ModemRequestFlags.load() & kRequestAnswerNow, kRequestAnswerNow);
  // Clearing the fax-on-demand dial string empties the polled number, which shows that both calls
  // read the same value.
  SetFaxOnDemandDialString("");  // as Answer Now does
  EXPECT_EQ(PolledReceiveNumber(), "") << "a plain answer";
}

}  // namespace
