// Modem initialisation, hang-up and reset against spandsp's Class 1 modem on
// the virtual fax line, and against the scripted modem for answers no real
// modem gives on demand.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "faxengine/modem_support.h"
#include "tools/scripted_modem.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;

namespace {

using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::FarEnd;
using tarvix::testtools::ScriptedModem;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::VirtualFaxLineOptions;
using namespace modemtest;

// Keeps, in order, only what station 0's DTE side (the engine) sent. Modem answers and other
// stations' entries are dropped, so the result can be compared whole with an expected command
// list.
std::vector<std::string> DteCommands(const std::vector<DialogueEntry>& d) {
  std::vector<std::string> out;
  for (const auto& e : d)
    if (e.station == 0 && e.source == DialogueEntry::Source::Dte) out.push_back(e.text);
  return out;
}

// The first modem line after the command cmd that starts with a digit.
std::string ListAnswerTo(const std::vector<DialogueEntry>& d, const std::string& cmd) {
  // `seen` is set again at every DTE entry, so it stays true only from cmd up to the next command.
  // The first modem line in that window that begins with a digit is returned, for example a rate
  // list answering AT+FTM=?. If there is none, the result is an empty string.
  bool seen = false;
  for (const auto& e : d) {
    if (e.station != 0) continue;
    if (e.source == DialogueEntry::Source::Dte) seen = e.text == cmd;
    // The byte is cast to uint8_t before isdigit because isdigit is undefined for negative char
    // values other than EOF.
    if (seen && e.source == DialogueEntry::Source::Modem && !e.text.empty() && isdigit(uint8_t(e.text[0])))
      return e.text;
  }
  return "";
}

// DIS rate bits of a modulation list as the recommendation names them: V.27ter
// 4800 (48) and 2400 only, V.29 (72, 96), V.17 (73, 74, 97, 98, 121, 122, 145, 146).
uint8_t ExpectedDis(const std::string& list, uint8_t start) {
  // The bits are ORed together, so the order of the entries and any repeats do not change the
  // result. A list with no comma gives back start unchanged.
  uint8_t dis = start;
  size_t pos = list.find(',');  // the first entry is skipped
  while (pos != std::string::npos) {
    // atoi stops at the next comma, so each step reads exactly one entry. Worked example:
    // "3,24,48,72,96" from 0x40 skips 3, adds nothing for 24, then 48 gives 0x48, 72 gives 0x4C,
    // and 96 leaves 0x4C.
    int n = std::atoi(list.c_str() + pos + 1);
    if (n == 48) dis |= 0x08;
    if (n == 72 || n == 96) dis |= n == 72 ? 0x0C : 0x04;
    if (n == 73 || n == 74) dis |= 0x2C;
    if (n == 97 || n == 98) dis |= 0x24;
    if (n == 121 || n == 122) dis |= 0x28;
    if (n == 145 || n == 146) dis |= 0x20;
    pos = list.find(',', pos + 1);
  }
  return dis;
}

// Each test calls Start itself. Start runs a virtual fax line with the chosen far end, points
// Modem1 at its pty and sets ModemUsage to 3.
class SpandspModem : public ModemStoreTest {
 protected:
  void Start(FarEnd far = FarEnd::Fax) {
    VirtualFaxLineOptions o;
    o.farEnd = far;
    line_ = std::make_unique<VirtualFaxLine>(o);
    std::string error;
    ASSERT_TRUE(line_->start(&error)) << error;
    PointModem1At(line_->ptyPath());
    ModemUsage = 3;
  }
  // On failure the whole line dialogue is printed. The modem is reset and closed while the line
  // still runs, and only then is the line stopped.
  void TearDown() override {
    if (HasFailure() && line_) std::fprintf(stderr, "%s", line_->dialogueText().c_str());
    ResetAndCloseModem1(1);
    if (line_) line_->stop();
    ModemStoreTest::TearDown();
  }
  std::unique_ptr<VirtualFaxLine> line_;
};

TEST_F(SpandspModem, Class1InitialisationGivesTheDialogueAndDisBits) {
  Start();
  LogFeeder log;
  // The script would answer any problem choice with Run Without. The empty-titles check then
  // proves that no choice was asked at all.
  ChoiceScript::Install({kChoiceRunWithout});
  EngineInitialising = 1;
  ASSERT_EQ(InitModem1(), 1);
  EngineInitialising = 0;
  log.Stop();
  EXPECT_TRUE(ChoiceScript::titles.empty());

  auto d = line_->dialogue();
  // The engine's full Class 1 initialisation, in order, as spandsp's modem receives it.
  const std::vector<std::string> want = {"AT",       "ATZ",        "AT&F",        "ATV1",        "AT",
                                         "ATL0M1",   "ATS0=0",     "AT+FCLASS=?", "AT+FCLASS=1", "AT+FTM=?",
                                         "AT+FRM=?", "AT+FCLASS?", "AT"};
  EXPECT_EQ(DteCommands(d), want);
  EXPECT_EQ(g_ClassInUse.load(), 1);
  EXPECT_STREQ(g_ClassText, "1");
  EXPECT_STREQ(g_ReportedClassText, "1");

  std::string tm = ListAnswerTo(d, "AT+FTM=?");
  std::string rm = ListAnswerTo(d, "AT+FRM=?");
  ASSERT_FALSE(tm.empty());
  ASSERT_FALSE(rm.empty());
  // The expected DIS bytes are built from the modem's own answers to the two list queries.
  // Transmit starts from 0x40 and receive from 0x42, so the test follows whatever rates the peer
  // offers.
  EXPECT_EQ(g_DisTxByte, ExpectedDis(tm, 0x40)) << tm;
  EXPECT_EQ(g_DisRxByte, ExpectedDis(rm, 0x42)) << rm;

  // The modem log: the open, then each command and answer in the monitor's form.
  auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Modem1 Open COM1");
  std::vector<std::string> outs;
  // Only log lines starting with "OUT: " are kept, minus that five-character prefix. The logged
  // commands must then equal the dialogue's list exactly.
  for (const auto& l : lines)
    if (l.rfind("OUT: ", 0) == 0) outs.push_back(l.substr(5));
  EXPECT_EQ(outs, want);
  std::string text = log.Text();
  // In the log each command and each answer ends with a CR.
  EXPECT_NE(text.find("OUT: AT+FCLASS=1\r"), std::string::npos);
  EXPECT_NE(text.find("IN : OK\r"), std::string::npos);
  EXPECT_NE(text.find("IN : " + tm + "\r"), std::string::npos);

  // Reset and close: the exit string, then the port is closed.
  LogFeeder closing;
  ResetAndCloseModem1(1);
  closing.Stop();
  EXPECT_FALSE(g_Modem1Port.IsOpen());
  // AT&F is the last command the engine sends before the port is closed.
  EXPECT_EQ(DteCommands(line_->dialogue()).back(), "AT&F");
  EXPECT_NE(closing.Text().find("Modem1 Close COM1\r"), std::string::npos);
}

TEST_F(SpandspModem, ForcedClass20GivesErrorAndTheClassChoice) {
  Start();
  ChoiceScript::Install({kChoiceRunWithout});
  // A class override of 3 asks for Class 2.0, the class the other tests report as g_ClassInUse 3
  // with text "2.0". The spandsp peer refuses it.
  g_ModemWork.classOverride = 3;
  EngineInitialising = 1;
  EXPECT_EQ(InitModem1(), 0);
  EngineInitialising = 0;
  RunWithoutModem1();
  EXPECT_EQ(ModemUsage.load(), 0);
  EXPECT_EQ(g_Settings.Modem1Usage.load(), 0);
  EXPECT_EQ(RegReadUlong(kSectionConfigure, "Modem1Usage", 99), 0u);

  auto d = line_->dialogue();
  int tries = 0;
  std::string wentTo;
  // For each AT+FCLASS=2.0, every modem line up to the next DTE entry, apart from the echo, must
  // be ERROR. For AT+FCLASS?, the last line that is neither OK nor the echo is the class the modem
  // reports. That value is kept in wentTo to build the expected dialog text.
  for (size_t i = 0; i < d.size(); ++i) {
    if (d[i].station != 0 || d[i].source != DialogueEntry::Source::Dte) continue;
    if (d[i].text == "AT+FCLASS=2.0") {
      ++tries;
      for (size_t j = i + 1; j < d.size() && d[j].source != DialogueEntry::Source::Dte; ++j) {
        if (d[j].source == DialogueEntry::Source::Modem && d[j].text != "AT+FCLASS=2.0") {
          EXPECT_EQ(d[j].text, "ERROR");
        }
      }
    }
    if (d[i].text == "AT+FCLASS?") {
      for (size_t j = i + 1; j < d.size() && d[j].source != DialogueEntry::Source::Dte; ++j)
        if (d[j].source == DialogueEntry::Source::Modem && d[j].text != "OK" && d[j].text != "AT+FCLASS?")
          wentTo = d[j].text;
    }
  }
  EXPECT_EQ(tries, 4);  // the first and three more
  ASSERT_EQ(ChoiceScript::titles.size(), 1u);
  EXPECT_EQ(ChoiceScript::titles[0], "Tarvix for Windows Fax Driver Modem1 - Modem1 Set Fax Class Error");
  ASSERT_FALSE(wentTo.empty());
  EXPECT_NE(
      ChoiceScript::texts[0].find("While setting Modem1 into Fax Mode, an error ocured.\r\n\r\nTried to set "
                                  "Modem1 to CLASS<2.0>\r\nIt went to CLASS<" +
                                  wentTo +
                                  ">\r\n\r\no Be sure that Modem1 supports CLASS<2.0>. If it does "
                                  "not supports CLASS<2.0>, click <Abort>"),
      std::string::npos)
      << ChoiceScript::texts[0];
}

TEST_F(SpandspModem, HangUpFromEveryStateReturnsToCommandMode) {
  Start();
  ChoiceScript::Install({kChoiceRunWithout});
  EngineInitialising = 1;
  ASSERT_EQ(InitModem1(), 1);
  EngineInitialising = 0;
  // The session state is set before the hang-ups so the test can check that none of them changes
  // it.
  SetSessionState(201);

  // Idle.
  HangUpModem1(1);
  EXPECT_EQ(SessionState(), 201u);
  // After each hang-up the port mode is set again before a plain AT. The OK that answers it shows
  // the modem is back in command mode.
  SetModemPortMode(2);
  SendModemCommand("AT\r");
  EXPECT_EQ(ReadModemResponse(20, 3), kResOk);

  // Mid-command: half a command on the line.
  SendModemCommand("AT+FCLA");
  HangUpModem1(1);
  SetModemPortMode(2);
  SendModemCommand("AT\r");
  EXPECT_EQ(ReadModemResponse(20, 3), kResOk);

  // In a data phase: connected to the far fax, sending high-speed data.
  SetModemPortMode(2);
  // The call to the far fax must reach CONNECT within 60 seconds.
  SendModemCommand("ATD5550100\r");
  ASSERT_EQ(ReadModemResponse(20, 60), kResConnect);
  // The modem delivers the far machine's frames; a byte from us ends that.
  SendModemCommand("\r");
  // r starts as an error so the loop runs. It reads up to five answers, two seconds each, until OK
  // arrives.
  uint8_t r = kResError;
  for (int i = 0; i < 5 && r != kResOk; ++i) r = ReadModemResponse(20, 2);
  ASSERT_EQ(r, kResOk);
  // Leftover input is purged so the next read is the answer to AT+FTM=96.
  PurgeModemInput();
  SendModemCommand("AT+FTM=96\r");
  ASSERT_EQ(ReadModemResponse(20, 10), kResConnect);
  // Four full buffers of 1000 zero bytes are written, each of which must succeed. This puts the
  // hang-up in the middle of a transmission.
  for (int i = 0; i < 4; ++i) {
    std::fill(g_PageOutBuf, g_PageOutBuf + 1000, 0x00);
    g_PageOutCount = 1000;
    ASSERT_EQ(FlushPageBuffer(0), 1);
  }
  HangUpModem1(1);
  EXPECT_EQ(SessionState(), 201u);
  SetModemPortMode(2);
  SendModemCommand("AT\r");
  EXPECT_EQ(ReadModemResponse(20, 3), kResOk);
}

// ---------------------------------------------------------------------------
// The scripted modem.

class ScriptedModemTest : public ModemStoreTest {
 protected:
  // Unlike the spandsp fixture, TearDown here closes the port directly without a reset, then stops
  // the scripted modem.
  void Start() {
    std::string error;
    ASSERT_TRUE(modem_.start(&error)) << error;
    PointModem1At(modem_.ptyPath());
    ModemUsage = 3;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s", modem_.dialogueText().c_str());
    g_Modem1Port.Close();
    modem_.stop();
    ModemStoreTest::TearDown();
  }
  ScriptedModem modem_;
};

TEST_F(ScriptedModemTest, SafePortSpeedStartsAt19200AndTellsBeforeTrying38400) {
  // The plain-AT rules carry counts that shape the answers to the repeated AT tries at each port
  // speed.
  modem_.addRule({"AT", ScriptedModem::lines({"OK"}), 0, ScriptedModem::Action::Reply, 2});
  modem_.addRule({"AT", ScriptedModem::lines({"ERROR"}), 0, ScriptedModem::Action::Reply, 3});
  modem_.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1", "OK"})});
  modem_.addRule({"AT+FCLASS?", ScriptedModem::lines({"1", "OK"})});
  modem_.addRule({"AT*", ScriptedModem::lines({"OK"})});
  Start();
  g_ModemWork.safePortSpeed = 1;
  ChoiceScript::Install({kChoiceRunWithout});
  EngineInitialising = 1;
  ASSERT_EQ(InitModem1(), 1);
  EngineInitialising = 0;
  EXPECT_TRUE(ChoiceScript::titles.empty());
  // Success at 38400 shows up three ways: in g_Use38400, in a single information box that starts
  // with the expected text, and in the port's output speed as read back through tcgetattr.
  EXPECT_EQ(g_Use38400.load(), 1);
  auto boxes = prompter_.Requests();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Tarvix for Windows Fax Driver Modem1");
  EXPECT_EQ(boxes[0].icon, PromptIcon::kInformation);
  EXPECT_EQ(
      boxes[0].text.rfind("o The Modem1 was set to 2400 baud and initialized OK.\n\no The Modem1 was set to "
                          "19200 baud and an AT was sent to it 3 times",
                          0),
      0u);
  termios t{};
  ASSERT_EQ(::tcgetattr(g_Modem1Port.Fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
  // The third try at 19200 came after a hang-up.
  auto cmds = modem_.commands();
  ASSERT_GE(cmds.size(), 4u);
  // The third-from-last command is the hang-up that comes before the third try at 19200.
  EXPECT_EQ(cmds[cmds.size() - 3], "ATH0");
}

TEST_F(ScriptedModemTest, Class20ModemGetsItsCommandsAndCapabilities) {
  modem_.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,2.0", "OK"})});
  modem_.addRule({"AT+FIS=?", ScriptedModem::lines({"(0,1),(0-5),(0-4),(0-2),(0),(0),(0),(0-7)", "OK"})});
  modem_.addRule({"AT+FCLASS?", ScriptedModem::lines({"2.0", "OK"})});
  modem_.addRule({"AT*", ScriptedModem::lines({"OK"})});
  Start();
  ChoiceScript::Install({kChoiceRunWithout});
  EngineInitialising = 1;
  ASSERT_EQ(InitModem1(), 1);
  EngineInitialising = 0;
  // A Class 2.0 modem gets its own setup commands after AT+FCLASS=2.0. AT+FCC is sent after the
  // AT+FIS=? capability query it follows.
  const std::vector<std::string> want = {
      "AT",       "ATZ",         "AT&F",          "ATV1",     "AT",          "ATL0M1",
      "ATS0=0",   "AT+FCLASS=?", "AT+FCLASS=2.0", "AT+FCR=1", "AT+FLI=\"\"", "AT+FNR=1,1,1,0",
      "AT+FIS=?", "AT+FCC=1,5",  "AT+FBO=1",      "AT+FEA=0", "AT+FCLASS?",  "AT"};
  EXPECT_EQ(modem_.commands(), want);
  EXPECT_EQ(g_ClassInUse.load(), 3);
  EXPECT_STREQ(g_ClassText, "2.0");
}

TEST_F(ScriptedModemTest, InitStringSecondTryAddsV1) {
  modem_.addRule({"AT&FE0", ScriptedModem::lines({"ERROR"})});
  modem_.addRule({"AT&FE0V1", ScriptedModem::lines({"OK"})});
  modem_.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1", "OK"})});
  modem_.addRule({"AT+FCLASS?", ScriptedModem::lines({"1", "OK"})});
  modem_.addRule({"AT*", ScriptedModem::lines({"OK"})});
  Start();
  std::snprintf(g_ModemWork.initString, sizeof g_ModemWork.initString, "AT&FE0");
  ChoiceScript::Install({kChoiceRunWithout});
  EngineInitialising = 1;
  ASSERT_EQ(InitModem1(), 1);
  EngineInitialising = 0;
  auto cmds = modem_.commands();
  ASSERT_GE(cmds.size(), 4u);
  // The first command, cmds[0], is the opening AT. The refused custom init string is tried a
  // second time with V1 appended, then a plain AT follows.
  EXPECT_EQ(cmds[1], "AT&FE0");
  EXPECT_EQ(cmds[2], "AT&FE0V1");
  EXPECT_EQ(cmds[3], "AT");
}

TEST_F(ScriptedModemTest, SilentModemGivesThePortTestChoice) {
  // Every command gets ERROR. The choice box text must then carry engine error code 4 and the
  // ERROR response, and choosing Configure must post exactly once.
  modem_.setDefaultReply(ScriptedModem::lines({"ERROR"}));  // refuses everything
  Start();
  ChoiceScript::Install({kChoiceConfigure});
  EngineInitialising = 1;
  EXPECT_EQ(InitModem1(), 0);
  EngineInitialising = 0;
  ASSERT_EQ(ChoiceScript::titles.size(), 1u);
  EXPECT_EQ(ChoiceScript::titles[0], "Tarvix for Windows Fax Driver Modem1 - Testing Modem1 COM-Port Error");
  EXPECT_EQ(
      ChoiceScript::texts[0].rfind("While testing your Modem1 on, <COM1>, the following error code and "
                                   "Response Messages was returned:\r\nTarvix for Windows error code:<4>\r\n"
                                   "Response Message:<ERROR>\r\n\r\n",
                                   0),
      0u)
      << ChoiceScript::texts[0];
  EXPECT_EQ(ChoiceScript::configurePosts, 1);
  // Six wake-up attempts, each with its own first step.
  auto cmds = modem_.commands();
  int plus = 0;
  for (const auto& c : cmds) plus += c == "+++";
  EXPECT_EQ(plus, 6);
}

// A Class 1 hang-up ends an open transmit data phase (CONNECT to AT+FTM and not yet ended)
// with DLE ETX before its ATH0, and only then: a DLE DLE ETX inside the data is a data byte,
// not the end. An ATH0 that is refused is followed by CR CAN CR.
TEST_F(ScriptedModemTest, Class1HangUpSendsDleEtxOnlyInADataPhaseAndCrCanCrAfterARefusal) {
  // DLE is 0x10, ETX is 0x03 and CAN is 0x18. In the five-byte data, DLE DLE is a stuffed data
  // byte, so the 0x03 after it is plain data and the phase stays open. The three-byte data ends
  // with a real DLE ETX, which closes the phase.
  struct Case {
    const char* reason;
    bool dataPhase;
    std::vector<uint8_t> data;  // written after the CONNECT
  } cases[] = {
      {"command mode", false, {}},
      {"data phase still open", true, {0x00, 0x10, 0x10, 0x03, 0x00}},
      {"data phase ended by our DLE ETX", true, {0x00, 0x10, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScriptedModem modem;
    // The scripted modem answers ATH0 with ERROR, so every case exercises the refusal path.
    modem.addRule({"ATH0", ScriptedModem::lines({"ERROR"}), 0, ScriptedModem::Action::Reply, 1});
    modem.addRule({"AT+FTM=96", ScriptedModem::lines({"CONNECT"})});
    // The end of the data, answered (ours, or the data's own).
    modem.addRule({"<10><03>", ScriptedModem::lines({"OK"})});
    modem.addRule({"<00><10><03>", ScriptedModem::lines({"OK"})});
    modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
    std::string error;
    ASSERT_TRUE(modem.start(&error)) << error;
    PointModem1At(modem.ptyPath());
    ASSERT_EQ(OpenModem1Port(), 1);
    g_ClassInUse = 1;
    if (c.dataPhase) {
      SendModemCommand("AT+FTM=96\r");
      ASSERT_EQ(ReadModemResponse(20, 5), kResConnect);
      ASSERT_TRUE(TransmitDataPhaseOpen());
      ASSERT_EQ(WriteModemBytes(c.data.data(), c.data.size(), 0), 1);
      // The data is on the modem's side before the hang-up purges (a command of its own).
      ASSERT_TRUE(modem.waitForCommand("<00><10>", std::chrono::seconds(3)));
    }
    const bool open = TransmitDataPhaseOpen();
    // Only the still-open case should leave the transmit data phase open before the hang-up.
    EXPECT_EQ(open, c.dataPhase && c.data.size() == 5);
    HangUpModem1(0);
    EXPECT_FALSE(TransmitDataPhaseOpen());
    const auto cmds = modem.commands();
    // This finds the first recorded command that contains ATH0. When the phase was open, the entry
    // just before it must be the single DLE ETX.
    size_t ath0 = 0;
    while (ath0 < cmds.size() && cmds[ath0].find("ATH0") == std::string::npos) ++ath0;
    ASSERT_LT(ath0, cmds.size()) << modem.dialogueText();
    const auto ends = std::count(cmds.begin(), cmds.end(), std::string("<10><03>"));
    EXPECT_EQ(ends, open ? 1 : 0) << modem.dialogueText();
    if (open) {
      EXPECT_EQ(cmds[ath0 - 1], "<10><03>") << "the data phase ends before the ATH0\n"
                                            << modem.dialogueText();
      EXPECT_EQ(cmds[ath0], "ATH0") << "a whole ATH0";
    }
    // Exactly one CAN must appear, immediately after the refused ATH0.
    size_t can = 0;
    while (can < cmds.size() && cmds[can] != "<18>") ++can;
    ASSERT_LT(can, cmds.size()) << "no CR CAN CR\n" << modem.dialogueText();
    EXPECT_EQ(can, ath0 + 1) << "CR CAN CR follows the refused ATH0";
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), std::string("<18>")), 1);
    g_Modem1Port.Close();
    modem.stop();
  }
}

TEST_F(ScriptedModemTest, FarEndThatStopsReadingGivesLinkLostAfterTheDeadline) {
  Start();
  ASSERT_EQ(OpenModem1Port(), 1);
  SetModemPortMode(2);
  modem_.setReading(false);
  // The session error is set through SetSessionErrorIfNone before the writes, so the later check
  // of 2035 reflects what the failed write recorded.
  SetSessionErrorIfNone(0);
  int result = 1;
  std::chrono::steady_clock::duration lastCall{};
  // Up to 200 blocks are written while the peer reads nothing. Each block is filled with its own
  // index, and the loop stops at the first failed flush.
  for (int i = 0; i < 200 && result == 1; ++i) {
    std::fill(g_PageOutBuf, g_PageOutBuf + kModemBlock, uint8_t(i));
    g_PageOutCount = kModemBlock;
    auto t0 = std::chrono::steady_clock::now();
    result = FlushPageBuffer(0);
    lastCall = std::chrono::steady_clock::now() - t0;
  }
  ASSERT_EQ(result, 0);
  // The failing call must have waited at least the write deadline before it gave up.
  EXPECT_GE(lastCall, std::chrono::milliseconds(kWriteDeadlineMs));
  EXPECT_EQ(g_LinkLost.load(), 1);
  EXPECT_EQ(SessionError(), 2035);
  // With the link lost every further write fails.
  g_PageOutCount = 10;
  EXPECT_EQ(FlushPageBuffer(0), 0);
  // Reading is switched back on so TearDown finds a working peer.
  modem_.setReading(true);
}

TEST_F(ScriptedModemTest, XoffFromTheFarEndStopsTheWriter) {
  Start();
  ASSERT_EQ(OpenModem1Port(), 1);
  g_ModemWork.flowControl = 2;
  // flowControl 2 with port mode 3 turns on XON/XOFF output flow.
  SetModemPortMode(3);  // XON/XOFF output flow
  // XOFF, then an answer: once the answer is read, the XOFF has been taken.
  modem_.send(std::string("\x13") + ScriptedModem::lines({"OK"}));
  ASSERT_EQ(ReadModemResponse(20, 5), kResOk);
  size_t before = modem_.bytesRead();
  std::vector<uint8_t> block(kModemBlock, 0x5A);
  ASSERT_EQ(WriteModemBytes(block.data(), block.size(), 0), 1);
  // While the XOFF holds, a flush cannot finish within 500 ms and the peer's byte count stays the
  // same.
  EXPECT_FALSE(FlushModemPort(500));
  EXPECT_EQ(modem_.bytesRead(), before);
  modem_.sendXon();
  // After XON the flush must finish within five seconds. The test then polls, for up to five
  // seconds more, until the peer has read the whole block.
  EXPECT_TRUE(FlushModemPort(5000));
  auto end = std::chrono::steady_clock::now() + 5s;
  while (modem_.bytesRead() < before + block.size() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(modem_.bytesRead(), before + block.size());
}

}  // namespace
