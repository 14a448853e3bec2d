// The engine's line work against the scripted modem on a pty: the ring wait with its three
// ring types and the ring count, answering (and a fax on demand, which dials), the dial
// results with their states and codes, redials in place (count and spacing from the modem's
// own timestamped log), the reschedule policy, and an abort in the redial pause. The
// protocol steps after CONNECT are recorded stand-ins here; the sessions themselves are
// tested against spandsp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "faxengine/dialing.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_support.h"
#include "platform/sound_sink.h"
#include "shell/timetext.h"
#include "support/scheduler_fixture.h"
#include "tools/scripted_modem.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::ScriptedModem;

namespace {

std::string Ring() {
  return ScriptedModem::lines({"RING"});
}

class EngineLineTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    modemtest::ResetChannel();
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    ResetRingHistory();
    SetPolledReceiveNumber("");
    ModemSession = NewFaxEvent();
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s", modem_.dialogueText().c_str());
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    SetEngineSteps(DefaultEngineSteps());
    SetEngineTiming(EngineTiming{});
    g_Modem1Port.Close();
    modem_.stop();
    modemtest::ResetChannel();
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  // The modem answers every command OK unless a rule added before says otherwise.
  void StartModem() {
    modem_.addRule({"AT*", ScriptedModem::lines({"OK"})});
    std::string error;
    ASSERT_TRUE(modem_.start(&error)) << error;
    modemtest::PointModem1At(modem_.ptyPath());
  }
  void OpenPort() {
    ASSERT_EQ(OpenModem1Port(), 1);
    g_ClassInUse = 1;
    SetModemPortMode(2);
  }
  // Times (ms) of the commands that start with prefix, from the modem's log.
  std::vector<double> CommandTimes(const std::string& prefix) {
    std::vector<double> out;
    for (const DialogueEntry& e : modem_.dialogue())
      if (e.source == DialogueEntry::Source::Dte && e.text.rfind(prefix, 0) == 0) out.push_back(e.ms);
    return out;
  }
  // Recorded protocol steps for the thread: the port is opened by the initialisation.
  EngineSteps LineSteps() {
    EngineSteps s = DefaultEngineSteps();
    s.init_modem = [this] {
      if (OpenModem1Port() != 1) return 0;
      g_ClassInUse = 1;
      SetModemPortMode(2);
      port_opened_.store(true);
      return 1;
    };
    s.receive_session = [this] {
      ++session_calls_;
      return 1;
    };
    return s;
  }

  // The thread's first pass has opened the port and is waiting for rings (what comes
  // before that is purged with the port's input). The port itself belongs to the engine
  // thread: the test learns that it is open from the step that opened it.
  void WaitInitialised() {
    ASSERT_TRUE(WaitUntil([this] {
      return ModemRequestFlags.load() == 0 && port_opened_.load() && EngineInitialising.load() == 0;
    }));
    std::this_thread::sleep_for(300ms);
  }

  ScriptedModem modem_;
  RecordingSoundSink sounds_;
  std::atomic<int> session_calls_{0};
  std::atomic<bool> port_opened_{false};
};

}  // namespace

TEST_F(EngineLineTest, RingWaitTable) {
  StartModem();
  OpenPort();
  struct Case {
    uint8_t type;
    uint8_t rings;
    int rings_sent;  // RINGs waiting in the line before the wait starts
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {1, 1, 1, 1, "any ring, count 1: the first RING answers"},
      {1, 3, 3, 1, "any ring, count 3: two more RINGs answer"},
      {1, 3, 0, 0, "no RING within the second: no answer"},
      {26, 26, 1, 0, "count 26 never answers"},
      {3, 2, 4, 1, "double rings, count 2: two pairs answer"},
      {3, 1, 2, 1, "double rings, count 1: the first pair answers"},
      {3, 2, 1, 0, "double rings only: a single RING is no call"},
  };
  for (const Case& c : cases) {
    g_Settings.Modem1TypeOfRingToAnswer = c.type;
    g_Settings.Modem1Rings = c.rings;
    PurgeModemInput();
    std::string rings;
    for (int i = 0; i < c.rings_sent; ++i) rings += Ring();
    if (!rings.empty()) modem_.send(rings);
    std::this_thread::sleep_for(50ms);
    if (c.rings_sent > 0) RequestFlagsSet(kRequestAnswered);  // stale: a wait that gives up clears it
    EXPECT_EQ(WaitForRings(), c.expected) << c.why;
    if (c.expected == 0 && c.rings_sent > 0) EXPECT_EQ(ModemRequestFlags.load() & kRequestAnswered, 0) << c.why;
    if (c.rings == 26) EXPECT_EQ(g_LastModemResult.load(), kLastResultNoRing) << c.why;
    RequestFlagsClear(kRequestAnswered);
  }
}

TEST_F(EngineLineTest, SingleRingModeSuppressesAnswersAfterADoubleRing) {
  StartModem();
  OpenPort();
  g_Settings.Modem1TypeOfRingToAnswer = 2;
  g_Settings.Modem1Rings = 1;
  modem_.send(Ring() + Ring());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(WaitForRings(), 0) << "a second RING within 3 s is a double ring";
  modem_.send(Ring());
  EXPECT_EQ(WaitForRings(), 0) << "for 9 s after a double ring no single ring is answered";
  ResetRingHistory();  // as if 9 s had passed
  modem_.send(Ring());
  EXPECT_EQ(WaitForRings(), 1) << "a single ring answers once the double ring is long past";
}

TEST_F(EngineLineTest, DialResultsGiveTheirStatesAndCode) {
  modem_.addRule({"ATDT5550101", ScriptedModem::lines({"BUSY"})});
  modem_.addRule({"ATDT5550102", ScriptedModem::lines({"NO DIALTONE"})});
  modem_.addRule({"ATDT5550103", ScriptedModem::lines({"NO ANSWER"})});
  modem_.addRule({"ATDT5550104", ScriptedModem::lines({"NO CARRIER"})});
  modem_.addRule({"ATDT5550105", ScriptedModem::lines({"CONNECT"})});
  modem_.addRule({"ATDP5550105", ScriptedModem::lines({"CONNECT"})});
  StartModem();
  OpenPort();
  g_Settings.Modem1TimesToReDial = 0;
  g_Settings.Modem1DoReDial = 0;
  struct Case {
    const char* number;
    bool tone;
    int result;
    int32_t state;
    uint16_t error;
    uint8_t last;
    const char* why;
  };
  const Case cases[] = {
      {"5550101", true, 0, 7, 2020, 7, "BUSY"},
      {"5550102", true, 0, 6, 2020, 6, "NO DIALTONE"},
      {"5550103", true, 0, 8, 2020, 8, "NO ANSWER"},
      {"5550104", true, 0, 8, 2020, 3, "anything else counts as no answer"},
      {"5550105", true, 1, 200, 0, 1, "CONNECT"},
      {"5550105", false, 1, 200, 0, 1, "pulse dialling"},
  };
  for (const Case& c : cases) {
    g_Settings.Modem1ToneDial = c.tone ? 1 : 0;
    ModemSession = NewFaxEvent();
    SafeStrCpy(ModemSession.FaxNumber, c.number);
    EXPECT_EQ(DialFaxNumber(), c.result) << c.why;
    EXPECT_EQ(ModemSession.State, c.state) << c.why;
    EXPECT_EQ(ModemSession.EventError, c.error) << c.why;
    EXPECT_EQ(ModemSession.LastModemResult, c.last) << c.why;
  }
  const auto commands = modem_.commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "ATDP5550105"), commands.end());
}

TEST_F(EngineLineTest, BusyRedialsInPlaceTwiceWithThePauseBetween) {
  modem_.addRule({"ATD*", ScriptedModem::lines({"BUSY"})});
  StartModem();
  OpenPort();
  g_Settings.Modem1TimesToReDial = 2;
  g_Settings.Modem1SecondsUntilReDial = 1;
  g_Settings.Modem1DoReDial = 0;
  SafeStrCpy(ModemSession.FaxNumber, "5550100");
  EXPECT_EQ(DialFaxNumber(), 0);
  EXPECT_EQ(ModemSession.State, 7);
  EXPECT_EQ(ModemSession.EventError, 2020);
  EXPECT_EQ(ModemSession.Flags & kEventRetry, 0u);
  const std::vector<double> dials = CommandTimes("ATDT5550100");
  ASSERT_EQ(dials.size(), 3u) << "two redials after the first dial";
  const std::vector<double> hangups = CommandTimes("ATH0");
  ASSERT_GE(hangups.size(), 3u) << "each busy line is hung up";
  for (size_t i = 1; i < dials.size(); ++i) {
    // One 1024 ms redial period and the 2 s before the dial command.
    EXPECT_GE(dials[i] - dials[i - 1], 1024 + 2000 - 50) << "redial " << i;
    EXPECT_LT(dials[i] - dials[i - 1], 1024 + 2000 + 2500) << "redial " << i;
  }
}

TEST_F(EngineLineTest, InfiniteRedialsGoOnUntilConnected) {
  modem_.addRule({"ATD*", ScriptedModem::lines({"BUSY"}), 0, ScriptedModem::Action::Reply, 3});
  modem_.addRule({"ATD*", ScriptedModem::lines({"CONNECT"})});
  StartModem();
  OpenPort();
  g_Settings.Modem1TimesToReDial = 101;  // "Infinite"
  g_Settings.Modem1SecondsUntilReDial = 0;
  g_Settings.Modem1DoReDial = 0;
  SafeStrCpy(ModemSession.FaxNumber, "5550100");
  EXPECT_EQ(DialFaxNumber(), 1);
  EXPECT_EQ(CommandTimes("ATDT").size(), 4u);
  EXPECT_EQ(DialCounterFor(101), 255);
  EXPECT_EQ(DialCounterFor(254), 255);
  EXPECT_EQ(DialCounterFor(0), 1);
}

TEST_F(EngineLineTest, BusyWithReschedulePolicySetsTheRetryFlagAMinuteAhead) {
  modem_.addRule({"ATD*", ScriptedModem::lines({"BUSY"})});
  StartModem();
  OpenPort();
  g_Settings.Modem1TimesToReDial = 3;
  g_Settings.Modem1SecondsUntilReDial = 5;  // below a minute: the minute holds
  g_Settings.Modem1DoReDial = 1;
  SafeStrCpy(ModemSession.FaxNumber, "5550100");
  uint16_t t0 = 0, d0 = 0;
  DosDateTimeFromNow(&t0, &d0, 59);
  EXPECT_EQ(DialFaxNumber(), 0);
  EXPECT_EQ(CommandTimes("ATDT").size(), 1u) << "no dial again: the scheduler takes the job back";
  EXPECT_EQ(ModemSession.State, 7);
  EXPECT_EQ(ModemSession.EventError, 2020);
  EXPECT_EQ(ModemSession.Flags & kEventRetry, kEventRetry);
  EXPECT_EQ(RetryCount(ModemSession), 1u);
  const uint32_t at = (uint32_t(ModemSession.ScheduledDate) << 16) | ModemSession.ScheduledTime;
  EXPECT_GE(at, (uint32_t(d0) << 16) | t0) << "at least 60 s ahead";

  // The last allowed redial: the counter reaches TimesToReDial + 1 and the job fails.
  ModemSession = NewFaxEvent();
  SafeStrCpy(ModemSession.FaxNumber, "5550100");
  SetRetryCount(&ModemSession, 3);
  EXPECT_EQ(DialFaxNumber(), 0);
  EXPECT_EQ(ModemSession.Flags & kEventRetry, 0u);
  EXPECT_EQ(RetryCount(ModemSession), 4u);
}

TEST_F(EngineLineTest, AbortInTheRedialPauseEndsWithinAPeriod) {
  modem_.addRule({"ATD*", ScriptedModem::lines({"BUSY"})});
  StartModem();
  OpenPort();
  g_Settings.Modem1TimesToReDial = 5;
  g_Settings.Modem1SecondsUntilReDial = 30;
  g_Settings.Modem1DoReDial = 0;
  SafeStrCpy(ModemSession.FaxNumber, "5550100");
  std::atomic<int64_t> abortedAt{0};
  std::thread aborter([&] {
    ASSERT_TRUE(modem_.waitForCommand("ATH0", 10s));
    std::this_thread::sleep_for(1500ms);
    abortedAt = static_cast<int64_t>(MonotonicMs());
    SessionAbortRequest = 1;
  });
  EXPECT_EQ(DialFaxNumber(), 0);
  const int64_t ended = static_cast<int64_t>(MonotonicMs());
  aborter.join();
  SessionAbortRequest = 0;
  EXPECT_EQ(ModemSession.EventError, 2020);
  EXPECT_EQ(CommandTimes("ATDT").size(), 1u);
  // The pause had 28 s to run: an abort seen only at its end would take that long.
  EXPECT_LT(ended - abortedAt.load(), 15000) << "the abort ends the pause instead of waiting it out";
}

TEST_F(EngineLineTest, CallIsAnsweredAfterTheRingsAndHandedBackToTheInBox) {
  modem_.addRule({"ATA", ScriptedModem::lines({"CONNECT"})});
  StartModem();
  g_Settings.Modem1Usage = 2;
  g_Settings.Modem1Rings = 2;
  g_Settings.Modem1TypeOfRingToAnswer = 1;
  DebugCaptureReceive = 1;
  SetEngineSteps(LineSteps());
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  WaitInitialised();
  modem_.send(Ring());
  std::this_thread::sleep_for(300ms);
  modem_.send(Ring());
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.InBoxLog).size() == 1; }));
  const FaxEvent in = ReadLive(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 101);
  EXPECT_EQ(in.EventType, kEventTypeReceive);
  EXPECT_STREQ(in.Subject, "Received Fax");
  EXPECT_EQ(in.LastModemResult, 1);
  EXPECT_EQ(in.EventError, 0);
  EXPECT_NE(in.ConcludedDate, 0);
  EXPECT_EQ(session_calls_.load(), 1);
  const auto commands = modem_.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATA"), 1) << "answered once, after the second RING";
  // The receive's capture file holds the dialogue of the call.
  DebugCaptureReceive = 0;
  std::ifstream capture(std::string(g_Paths.ThisProgramDir) + "/DeBugM1R.bin", std::ios::binary);
  std::string captured((std::istreambuf_iterator<char>(capture)), std::istreambuf_iterator<char>());
  EXPECT_NE(captured.find("OUT: ATA"), std::string::npos) << captured;
  EXPECT_NE(captured.find("CONNECT"), std::string::npos) << captured;
  // Re-initialised for receiving after the call; the answered bit is gone.
  EXPECT_TRUE(WaitUntil([] { return (ModemRequestFlags.load() & (kRequestAnswered | kRequestInitReceive)) == 0; }));
  // The engine closes the capture file as its receive ends, before it re-initialises: read
  // only after the flags say so (the InBox record is written before the close).
  EXPECT_EQ(g_CaptureReceiveFd, -1) << "closed at the end of the receive";
}

TEST_F(EngineLineTest, FailedAnswerIsStillHandedBackWithItsCode) {
  modem_.addRule({"ATA", ScriptedModem::lines({"ERROR"})});
  StartModem();
  g_Settings.Modem1Usage = 2;
  SetEngineSteps(LineSteps());
  ASSERT_TRUE(StartModemThread());
  WaitInitialised();
  RequestFlagsSet(kRequestAnswerNow);  // the user's Answer Now
  ASSERT_TRUE(WaitUntil([] { return ReceivedReady.load() == 1; }));
  EXPECT_EQ(ReceivedEvent.State, 103);
  EXPECT_EQ(ReceivedEvent.EventError, 1002);
  EXPECT_EQ(ReceivedEvent.NumberOfErrors, 1);
  EXPECT_EQ(session_calls_.load(), 0);
  EXPECT_EQ(ModemRequestFlags.load() & kRequestAnswerNow, 0) << "the answer step took the bit";
}

TEST_F(EngineLineTest, FaxOnDemandDialsThePolledNumberThenReceives) {
  modem_.addRule({"ATDT5550199", ScriptedModem::lines({"CONNECT"})});
  StartModem();
  g_Settings.Modem1Usage = 2;
  g_Settings.Modem1ToneDial = 1;
  SetEngineSteps(LineSteps());
  ASSERT_TRUE(StartModemThread());
  WaitInitialised();
  RequestPolledReceive("5550199");
  ASSERT_TRUE(WaitUntil([] { return ReceivedReady.load() == 1; }));
  EXPECT_EQ(ReceivedEvent.State, 101);
  EXPECT_EQ(ReceivedEvent.EventType, kEventTypeReceive);
  EXPECT_EQ(ReceivedEvent.LastModemResult, 1);
  EXPECT_EQ(session_calls_.load(), 1) << "the answering side runs after the dial";
  EXPECT_TRUE(PolledReceiveNumber().empty()) << "the number is used once";
  const auto commands = modem_.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATA"), 0);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5550199"), 1);
}
