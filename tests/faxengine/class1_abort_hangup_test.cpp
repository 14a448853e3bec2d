// The hang-up after an abort in the middle of a page: the modem ends the data phase,
// the channel hangs up with the steps of the reset sequence, and stops as soon as the
// modem has answered the hang-up (OK or NO CARRIER) - no further ATH0 a second apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faxengine/class1_test_base.h"
#include "support/temp_store.h"

using namespace class1test;
using tarvix::testtools::DialogueEntry;

namespace {

class Class1AbortHangUpTest : public Class1LineTest {};

TEST_F(Class1AbortHangUpTest, TheHangUpEndsOnTheModemsAnswer) {
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, 2, 2200));
  EngineLine el(Options());
  ASSERT_EQ(InitModem1(), 1);
  int blocks = 0;
  el.port().SetWriteFilter([&blocks](std::string& b) {
    if (b.size() >= 4000 && ++blocks == 2) SessionAbortRequest = 1;
  });
  CallResult r = SendCall(el.port(), SendJob(fax, true));
  SessionAbortRequest = 0;
  el.port().SetWriteFilter(nullptr);
  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, Snd_WasAborted);
  // The DTE's hang-up commands after the page data, each with the modem's next answer.
  const std::vector<DialogueEntry> d = el.line().dialogue();
  int hangUps = 0;
  bool answeredBeforeLast = false;
  auto isHangUp = [&d](size_t i) {
    const std::string& t = d[i].text;  // "ATH0", or "+++ATH0" when the escape went just before
    return d[i].source == DialogueEntry::Source::Dte && t.size() >= 4 && t.compare(t.size() - 4, 4, "ATH0") == 0;
  };
  for (size_t i = 0; i < d.size(); ++i) {
    if (!isHangUp(i)) continue;
    ++hangUps;
    for (size_t j = i + 1; j < d.size(); ++j) {
      if (isHangUp(j)) {
        // Another ATH0 follows this one: its answer must not have been OK or NO CARRIER.
        for (size_t k = i + 1; k < j; ++k)
          if (d[k].source == DialogueEntry::Source::Modem && (d[k].text == "OK" || d[k].text == "NO CARRIER"))
            answeredBeforeLast = true;
        break;
      }
    }
  }
  if (getenv("PRINT_DIALOGUE")) std::fputs(el.line().dialogueText().c_str(), stderr);
  EXPECT_GE(hangUps, 1);
  EXPECT_FALSE(answeredBeforeLast) << "an ATH0 was sent again after the modem had answered the hang-up";
  RecordProperty("hang_up_commands", hangUps);
}

}  // namespace
