// A far machine that leaves the call after a page without answering the page's
// post-page message (the line just goes silent; the modem is not told), through the
// serial port: the real-time virtual fax line behind a pty, spandsp's Class 1 modem
// emulator, and spandsp's fax terminal at the far end.
//
// The listen for the answer (AT+FRH=3) fails. A modem still listening takes the first
// byte it gets as the end of the listen and answers OK: every command that follows
// must reach it whole, so the listen is ended first and its answer read. The hang-up
// is then a whole ATH0 that the modem carries out (it goes on hook) and answers. Only
// the pages the far machine confirmed count as transferred.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/class1_test_base.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace class1test;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::FarFaxResult;
using tarvix::testtools::VirtualFaxLine;

namespace {

struct LeaveCase {
  const char* name;
  int pages;           // pages of the job
  int leavesAfter;     // the far machine leaves after this page's post-page message
  uint16_t error;      // the send's error
  int confirmed;       // pages the far machine confirmed (MCF)
  const char* why;
};

const LeaveCase kCases[] = {
    {"OnePageNoAnswerToEop", 1, 1, Snd_SendPage_8, 0, "EOP unanswered: the only page was never confirmed"},
    {"TwoPagesNoAnswerToMps", 2, 1, Snd_MPS_2, 0, "MPS unanswered twice: the first page was never confirmed"},
    {"TwoPagesNoAnswerToEop", 2, 2, Snd_SendPage_8, 1, "MCF for the first page, none for the second"},
};

class Class1FarLeavesTest : public Class1SerialLineTest, public ::testing::WithParamInterface<LeaveCase> {};

bool IsDte(const DialogueEntry& e) {
  return e.source == DialogueEntry::Source::Dte;
}

TEST_P(Class1FarLeavesTest, HangUpIsAWholeAth0AndOnlyConfirmedPagesCount) {
  const LeaveCase& c = GetParam();
  const int lines = 120;
  const std::string fax = dir_.Sub("send.dcx");
  ASSERT_TRUE(WriteTestDcx(fax, c.pages, lines, 1));
  VirtualFaxLineOptions o = Options();
  o.farLeavesAfterPages = c.leavesAfter;
  VirtualFaxLine line(o);
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  RegWriteString("Ports", "COM1", line.ptyPath().c_str());
  ASSERT_EQ(InitModem1(), 1) << line.dialogueText();
  CallResult r = SendCall(Modem1Port(), SendJob(fax, true));
  // The modem's answer to the hang-up is logged once it has been written: the call is over,
  // so the last command is the hang-up, and its answer follows it.
  ASSERT_GE(line.waitFor("ATH0", DialogueEntry::Source::Dte, std::chrono::seconds(5)), 0);
  size_t lastCommand = 0;
  const std::vector<DialogueEntry> sent = line.dialogue();
  for (size_t i = 0; i < sent.size(); ++i)
    if (sent[i].source == DialogueEntry::Source::Dte && sent[i].text[0] != '[') lastCommand = i;
  line.waitFor("OK", DialogueEntry::Source::Modem, std::chrono::seconds(30), lastCommand + 1);
  const std::vector<DialogueEntry> d = line.dialogue();
  const std::string log = line.dialogueText();
  if (getenv("PRINT_DIALOGUE")) std::fputs(log.c_str(), stderr);

  ASSERT_TRUE(r.connected);
  EXPECT_EQ(r.error, c.error) << c.why << "\n" << log;
  EXPECT_EQ(r.session.record.PagesTransferred, c.confirmed) << c.why;
  const FarFaxResult far = line.farResult();
  EXPECT_EQ(far.pagesReceived, c.leavesAfter) << far.completionText;

  // The far machine left; from then on every command reached the modem whole: none lost
  // its "A" to a listen it ended.
  size_t left = d.size();
  for (size_t i = 0; i < d.size() && left == d.size(); ++i)
    if (d[i].source == DialogueEntry::Source::Line && d[i].text.rfind("far fax leaves", 0) == 0) left = i;
  ASSERT_LT(left, d.size()) << log;
  bool cancelled = false;
  size_t hangUp = d.size();
  for (size_t i = left; i < d.size(); ++i) {
    const DialogueEntry& e = d[i];
    if (e.source == DialogueEntry::Source::Line && e.text.find("ends the receive") != std::string::npos) {
      cancelled = true;
      // The listen's own answer comes before the next command is written.
      bool answered = false;
      for (size_t j = i + 1; j < d.size() && !IsDte(d[j]); ++j)
        answered = answered || (d[j].source == DialogueEntry::Source::Modem && d[j].text == "OK");
      EXPECT_TRUE(answered) << "a command was written before the modem answered the end of its listen\n" << log;
    }
    if (IsDte(e) && e.text[0] != '[') {
      EXPECT_EQ(e.text.rfind("AT", 0), 0u) << "a command reached the modem without its start: " << e.text << "\n"
                                           << log;
    }
    if (IsDte(e) && e.text == "ATH0" && hangUp == d.size()) hangUp = i;
  }
  EXPECT_TRUE(cancelled) << "the listen was left open\n" << log;
  // The ATH0 hangs up, and the modem answers it.
  ASSERT_LT(hangUp, d.size()) << log;
  bool onHook = false, ok = false;
  for (size_t j = hangUp + 1; j < d.size() && !IsDte(d[j]); ++j) {
    if (d[j].source == DialogueEntry::Source::Line && d[j].text == "hang up") onHook = true;
    if (d[j].source == DialogueEntry::Source::Modem && d[j].text == "OK" && onHook) ok = true;
  }
  EXPECT_TRUE(onHook) << "the modem did not hang up on the ATH0\n" << log;
  EXPECT_TRUE(ok) << "no OK to the ATH0\n" << log;
  // The modem answers the next command at once.
  SendModemCommand("AT\r", 0);
  EXPECT_EQ(ReadModemResponse(20, 3), kResOk);
}

INSTANTIATE_TEST_SUITE_P(Pages, Class1FarLeavesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& i) { return std::string(i.param.name); });

}  // namespace
