// The modem's device goes away while the engine waits for calls (the pty's other side
// closes, as a USB modem unplugged or a suspend leaves the port): the ring wait takes the
// hang-up for a lost link, not for silence. The port is closed and the channel shown out of
// service; the engine goes the way of a port that fails to open (four tries, then the
// user's choice, or Run Without at once without a window layer), and takes the modem up
// again, in the use it had, once a device is back at the same path.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "faxengine/engine_thread.h"
#include "faxengine/modem_support.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "tools/scripted_modem.h"

using namespace tarvix;
using namespace modemtest;
using namespace std::chrono_literals;
using tarvix::testtools::ScriptedModem;

namespace {

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 60s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class LostLinkTest : public ModemStoreTest {
 protected:
  void TearDown() override {
    g_Modem1LostUsage = 0;
    g_Modem1OutOfService = 0;
    g_Modem1ProblemAsked = 0;
    SetModemUiHooks({});
    ModemStoreTest::TearDown();
  }
};

// ---------------------------------------------------------------- the ring wait

struct RingWaitCase {
  const char* name;
  bool ringFirst;    // the far side rings once before it goes (a call being counted)
  bool farCloses;    // the far side closes (false: it stays, quiet)
  bool duringWait;   // it closes while the engine waits (else before the wait)
};

class RingWaitLosesTheLink : public LostLinkTest, public ::testing::WithParamInterface<RingWaitCase> {};

TEST_P(RingWaitLosesTheLink, AHungUpPortIsClosedAndTheChannelAwaitsItsDevice) {
  const RingWaitCase& c = GetParam();
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  PointModem1At(name);
  ChoiceScript::Install({kChoiceRunWithout});
  ASSERT_EQ(OpenModem1Port(), 1);
  ModemUsage = 2;
  g_Settings.Modem1Rings = 2;
  g_Settings.Modem1TypeOfRingToAnswer = 1;
  RequestFlagsClear(0xFF);

  if (c.ringFirst) {
    const std::string ring = "\r\nRING\r\n";
    ASSERT_EQ(::write(master, ring.data(), ring.size()), ssize_t(ring.size()));
  }
  std::thread closer;
  if (c.farCloses && !c.duringWait) {
    ::close(master);
    master = -1;
  } else if (c.farCloses) {
    // Once the wait for the next RING runs (after the first one when it rang).
    closer = std::thread([&master, &c] {
      WaitFor([&c] { return RingWaitActive.load() == 1 && (!c.ringFirst || g_LastModemResult.load() == kResRing); });
      ::close(master);
      master = -1;
    });
  }
  EXPECT_EQ(WaitForRings(), 0) << "a lost line is never answered";
  if (closer.joinable()) closer.join();

  EXPECT_EQ(g_Modem1Port.IsOpen(), !c.farCloses);
  EXPECT_EQ(g_Modem1LostUsage.load(), c.farCloses ? 2 : 0);
  EXPECT_EQ((ModemRequestFlags.load() & kRequestInitReceive) != 0, c.farCloses)
      << "the port is opened and initialised again, as a port that fails to open";
  EXPECT_EQ(Modem1ShownOutOfService(), c.farCloses);
  EXPECT_EQ(ModemUsage.load(), 2) << "the use stays until the open fails";
  if (master >= 0) ::close(master);
}

INSTANTIATE_TEST_SUITE_P(
    Modem1, RingWaitLosesTheLink,
    ::testing::Values(RingWaitCase{"QuietLineStays", false, false, false},
                      RingWaitCase{"ClosedBeforeTheWait", false, true, false},
                      RingWaitCase{"ClosedDuringTheWait", false, true, true},
                      RingWaitCase{"ClosedWhileRingsAreCounted", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the engine thread

// A Class 1 modem that initialises; an answer is refused (the call is not taken up here).
void ScriptModem(ScriptedModem& modem) {
  modem.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1", "OK"})});
  modem.addRule({"AT+FCLASS?", ScriptedModem::lines({"1", "OK"})});
  modem.addRule({"ATA", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
}

// The user's side of the question: nobody answers it (the box stays up).
std::atomic<int> g_questions{0};
void QuestionNobodyAnswers() {
  ++g_questions;
}

struct ComeBackCase {
  const char* name;
  bool windowLayer;  // a window layer asks the user (else Run Without at once)
};

class DeviceComesBack : public LostLinkTest, public ::testing::WithParamInterface<ComeBackCase> {
 protected:
  void SetUp() override {
    LostLinkTest::SetUp();
    MakeProgramFolder();
    link_ = dir_.Sub("modem");
    EngineTiming t;
    t.pass_ms = 20;
    SetEngineTiming(t);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "first device:\n%s", first_.dialogueText().c_str());
      std::fprintf(stderr, "second device:\n%s", second_.dialogueText().c_str());
    }
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    ResetChannelWords();  // the refused call's record is never logged here
    SetEngineTiming(EngineTiming{});
    first_.stop();
    second_.stop();
    ::unlink(link_.c_str());
    LostLinkTest::TearDown();
  }
  void Plug(ScriptedModem& modem) {
    ScriptModem(modem);
    std::string error;
    ASSERT_TRUE(modem.start(&error)) << error;
    ::unlink(link_.c_str());
    ASSERT_EQ(::symlink(modem.ptyPath().c_str(), link_.c_str()), 0);
  }
  // The engine listens on an initialised port.
  static bool Listening() {
    return g_Modem1Port.IsOpen() && ModemRequestFlags.load() == 0 && EngineInitialising.load() == 0 &&
           RingWaitActive.load() == 1;
  }

  std::string link_;
  ScriptedModem first_, second_;
};

TEST_P(DeviceComesBack, TheEngineTakesItUpAgainAndAnswersTheNextCall) {
  const ComeBackCase& c = GetParam();
  g_questions = 0;
  if (c.windowLayer) {
    ModemUiHooks hooks;
    hooks.askChoice = QuestionNobodyAnswers;
    SetModemUiHooks(hooks);
  }
  Plug(first_);
  PointModem1At(link_);
  g_Settings.Modem1Usage = 2;
  RegWriteInt(kSectionConfigure, "Modem1Usage", 2);
  g_Settings.Modem1Rings = 1;
  g_Settings.Modem1TypeOfRingToAnswer = 1;
  ASSERT_TRUE(StartModemThread());
  ASSERT_TRUE(WaitFor(Listening)) << "the first device was not taken up";

  // The device goes away: its line hangs up and its path is gone.
  first_.hangUp();
  ::unlink(link_.c_str());
  ASSERT_TRUE(WaitFor([] { return g_Modem1LostUsage.load() == 2 && !g_Modem1Port.IsOpen(); }))
      << "the engine kept the dead port";
  EXPECT_TRUE(Modem1ShownOutOfService());
  if (c.windowLayer) {
    // The open fails: the user is asked, as for any port that cannot be opened.
    ASSERT_TRUE(WaitFor([] { return g_questions.load() == 1 && g_ModemErrorWaiting.load() == 1; }));
    EXPECT_NE(std::string(g_ModemErrorText).find("The system cannot find the UART(COM-Port) specified"),
              std::string::npos)
        << g_ModemErrorText;
  } else {
    // Nobody to ask: Run Without, out of service in memory and in the store.
    ASSERT_TRUE(WaitFor([] {
      return g_Settings.Modem1Usage.load() == 0 && RegReadInt(kSectionConfigure, "Modem1Usage", -1) == 0 &&
             g_Modem1OutOfService.load() == 1;
    }));
  }
  EXPECT_TRUE(Modem1ShownOutOfService());

  // A device comes back at the same path.
  Plug(second_);
  ASSERT_TRUE(WaitFor([] { return Listening() && g_Modem1LostUsage.load() == 0; }))
      << "the device that came back was not taken up again";
  EXPECT_TRUE(second_.waitForCommand("AT+FCLASS=1", 1s)) << "initialised again";
  EXPECT_EQ(g_Settings.Modem1Usage.load(), 2);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 2);
  EXPECT_FALSE(Modem1ShownOutOfService());
  EXPECT_EQ(g_ModemErrorWaiting.load(), 0) << "the question was taken back";
  EXPECT_EQ(g_questions.load(), c.windowLayer ? 1 : 0);

  // The next call is heard.
  second_.send(ScriptedModem::lines({"RING"}));
  EXPECT_TRUE(second_.waitForCommand("ATA", 30s)) << "the call rang unheard";
}

INSTANTIATE_TEST_SUITE_P(Modem1, DeviceComesBack,
                         ::testing::Values(ComeBackCase{"WhileTheUserIsAsked", true},
                                           ComeBackCase{"AfterRunWithout", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
