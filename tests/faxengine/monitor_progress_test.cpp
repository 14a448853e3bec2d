// What the engine publishes for the Event Monitor during a call over the in-process
// line: the length of the page in progress (inches sent of the page's inches, growing
// while the page goes out), the connected time, and the dial attempt counter of
// redials in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/event_monitor.h"
#include "faxengine/class1_test_base.h"
#include "faxengine/dialing.h"
#include "support/temp_store.h"

using namespace class1test;

namespace {

class MonitorProgressTest : public Class1LineTest {};

TEST_F(MonitorProgressTest, ThePageLengthGrowsWhileThePageGoesOut) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 1, 2000));
  EngineLine el(Options());
  ASSERT_EQ(InitModem1(), 1);
  std::vector<MonitorSnapshot> seen;
  el.port().SetWriteFilter([&seen](std::string& b) {
    if (b.size() >= 1000) seen.push_back(TakeMonitorSnapshot());
  });
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  el.port().SetWriteFilter(nullptr);
  ASSERT_TRUE(r.connected);
  ASSERT_EQ(r.error, 0);
  ASSERT_GE(seen.size(), 3u);
  // A fine page of 2000 lines (and the 32-line header when on) is about 10.2 inches.
  const MonitorSnapshot& last = seen.back();
  EXPECT_GT(last.page_total, 2000u * 200 / 196 - 1);
  uint32_t before = 0;
  int grew = 0;
  for (const MonitorSnapshot& s : seen) {
    EXPECT_LE(s.page_sent, s.page_total);
    if (s.page_sent > before) ++grew;
    before = s.page_sent;
  }
  EXPECT_GE(grew, 2) << "the inches sent grow during the page";
  EXPECT_GT(last.page_sent, 0u);
  EXPECT_NE(PageSizeText(last).find("inches sent"), std::string::npos) << PageSizeText(last);
}

TEST_F(MonitorProgressTest, RedialsInPlaceCountTheAttempts) {
  VirtualFaxLineOptions o = Options();
  o.defaultOutcome = tarvix::testtools::DialOutcome::Busy;
  EngineLine el(o);
  ASSERT_EQ(InitModem1(), 1);
  g_Settings.Modem1DoReDial = 0;
  g_Settings.Modem1TimesToReDial = 1;  // one redial after the first dial
  g_Settings.Modem1SecondsUntilReDial = 1;
  FaxSession s = NewSendSession(el.port(), SendJob(dir_.Sub("none.dcx"), true));
  SessionBinding bind(s);
  EXPECT_EQ(DialFaxNumber(), 0);
  EXPECT_EQ(g_DialAttempts.load(), 4u) << "busy (2), waiting (3), busy again (4)";
}

}  // namespace
