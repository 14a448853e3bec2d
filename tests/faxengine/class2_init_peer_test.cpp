// The modem initialisation in Class 2 and Class 2.0 against the modem simulator: the
// whole dialogue with the class override, the class the modem's list picks without one,
// and the bit order the engine keeps from the modem's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faxengine/class2_fixture.h"

using namespace tarvix;
using namespace class2test;

namespace {

using Class2InitTest = Class2LineTest;

// The speaker command of the settings: L(n-1) M1 for a volume n, L0 M0 for none.
std::string SpeakerCommand() {
  // For a volume of 3 this gives "ATL2M1"; a volume of 0 gives "ATL0M0".
  const unsigned n = g_Settings.Modem1Sound.load();
  return n > 0 ? "ATL" + std::to_string(n - 1) + "M1" : "ATL0M0";
}

// Init with the Class 2.0 override must succeed (return 1) and the simulator must have seen
// exactly this command list.
TEST_F(Class2InitTest, Class20OverrideGivesTheWholeDialogue) {
  StartSim(Options());
  ASSERT_EQ(Init(kClass20), 1);
  // The rate digit of AT+FCC is the character right after the first '-' in the simulator's answer
  // to AT+FIS=?, so a range written 0-5 gives '5'.
  const std::string caps = ListAnswerTo("AT+FIS=?");
  ASSERT_NE(caps.find('-'), std::string::npos) << caps;
  const std::string rate(1, caps[caps.find('-') + 1]);
  const std::vector<std::string> want = {
      "AT",  // stage 1: the modem answers at once
      "ATZ",
      "AT&F",
      "ATV1",  // stage 2: no init string
      "AT",
      SpeakerCommand(),
      "ATS0=0",  // stage 3
      "AT+FCLASS=?",
      "AT+FCLASS=2.0",
      "AT+FCR=1",
      "AT+FLI=\"NEAR 0200\"",
      "AT+FNR=1,1,1,0",
      "AT+FIS=?",
      "AT+FCC=1," + rate,
      "AT+FBO=1",
      "AT+FEA=0",
      "AT+FCLASS?",  // stage 4
      "AT",          // stage 5
  };
  // Whole-vector equality: a command added, dropped or moved in the initialisation fails the test.
  EXPECT_EQ(sim_->commands(), want);
  // 3 is the value of kClass20; the engine's class text and its kept rate digit must agree with
  // it.
  EXPECT_EQ(g_ClassInUse.load(), 3);
  EXPECT_STREQ(g_ClassText, "2.0");
  EXPECT_EQ(g_MaxBitRateDigit, rate[0]);
  EXPECT_EQ(sim_->serviceClass(), "2.0");
  EXPECT_TRUE(ModemPhaseCReversed()) << "+FBO=1 was accepted: page data bit 7 first";
}

TEST_F(Class2InitTest, Class2OverrideGivesTheWholeDialogue) {
  StartSim(Options());
  ASSERT_EQ(Init(kClass2), 1);
  // Class 2 uses the +FDIS/+FDCC forms, so the rate digit comes from the answer to AT+FDIS=?.
  const std::string caps = ListAnswerTo("AT+FDIS=?");
  ASSERT_NE(caps.find('-'), std::string::npos) << caps;
  const std::string rate(1, caps[caps.find('-') + 1]);
  const std::vector<std::string> want = {
      "AT",
      "ATZ",
      "AT&F",
      "ATV1",
      "AT",
      SpeakerCommand(),
      "ATS0=0",
      "AT+FCLASS=?",
      "AT+FCLASS=2",
      "AT+FCR=1",
      "AT+FLID=\"NEAR 0200\"",
      "AT+FBOR=0",
      "AT+FDIS=?",
      "AT+FDCC=1," + rate,
      "AT+FREL=0",
      "AT+FCLASS?",
      "AT",
  };
  EXPECT_EQ(sim_->commands(), want);
  EXPECT_EQ(g_ClassInUse.load(), 2);
  EXPECT_STREQ(g_ClassText, "2");
  EXPECT_EQ(sim_->serviceClass(), "2");
  // +FBOR=0 leaves page data in direct order, unlike +FBO=1 under Class 2.0.
  EXPECT_FALSE(ModemPhaseCReversed()) << "+FBOR=0: page data bit 0 first";
}

// Each case gives the simulator its own +FCLASS=? list; an override of 0 lets that list pick the
// class.
TEST_F(Class2InitTest, TheModemsListOrTheOverridePicksTheClass) {
  struct Case {
    const char* list;
    uint8_t override;
    uint16_t cls;
    const char* set;
    const char* why;
  } cases[] = {
      {"0,2.0", 0, 3, "AT+FCLASS=2.0", "only Class 2.0 listed"},
      {"0,2", 0, 2, "AT+FCLASS=2", "only Class 2 listed"},
      {"0,2,2.0", 3, 3, "AT+FCLASS=2.0", "the override"},
      {"0,1,2,2.0", 2, 2, "AT+FCLASS=2", "the override over a list with Class 1"},
  };
  for (const Case& c : cases) {
    Class2ModemOptions o = Options();
    o.fclassReply = c.list;
    StartSim(o);
    ASSERT_EQ(Init(c.override), 1) << c.why;
    EXPECT_EQ(g_ClassInUse.load(), c.cls) << c.why;
    const std::vector<std::string> commands = sim_->commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), c.set), commands.end()) << c.why;
    // The port is reset and closed as TearDown does it, and this simulator stopped, before the
    // next case starts a new one.
    EngineInitialising = 1;
    ResetAndCloseModem1(1);
    EngineInitialising = 0;
    sim_->stop();
  }
}

// Each case makes the simulator answer ERROR to one command; the initialisation must still
// succeed.
TEST_F(Class2InitTest, ARefusedBitOrderKeepsTheModemsOwn) {
  struct Case {
    uint8_t cls;
    const char* refused;
    bool reversed;
    const char* why;
  } cases[] = {
      {kClass20, "AT+FBO=1", false, "+FBO=1 refused: the default, bit 0 first"},
      {kClass20, "AT+FEA=0", true, "another command refused: +FBO=1 stands"},
      {kClass2, "AT+FBOR=0", false, "+FBOR=0 refused: the default is the same order"},
  };
  for (const Case& c : cases) {
    Class2ModemOptions o = Options();
    o.faults.push_back(CommandError(c.refused));
    StartSim(o);
    ASSERT_EQ(Init(c.cls), 1) << c.why;
    // The second case shows that a refusal of another command leaves the accepted +FBO=1 in force.
    EXPECT_EQ(ModemPhaseCReversed(), c.reversed) << c.why;
    EngineInitialising = 1;
    ResetAndCloseModem1(1);
    EngineInitialising = 0;
    sim_->stop();
  }
}

}  // namespace
