// The program's exit timed into each step of a send's hand-over from the scheduler to
// the engine thread: the job is in the send-now queue as a dead record from the moment
// the scheduler took it, so a job that was handed over and not run must come back to
// the queue (or to the queue folder) exactly once. Each exit is placed by a step of the
// engine (its wait between passes, the modem initialisation), not by a sleep. An exit while
// the call is on the line is tested with the real program, engine and far machine over the
// virtual fax line (brel_exit_during_call_peer_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

#include "faxengine/engine_state.h"
#include "faxengine/engine_thread.h"
#include "shell/registry.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

enum class ExitAt {
  kBeforeTheEnginesPass,  // the job bit is set, the engine has not looked yet
  kInInitialisationOk,    // the modem initialisation for the job succeeds as the user quits
  kInInitialisationFail,  // ... or fails because the user quits
};

struct Case {
  const char* name;
  ExitAt at;
  uint32_t via;
};

std::atomic<bool> g_exitRaised{false};

void ExitNow() {
  g_exitRaised = true;
  RaiseStopFlag();
  EngineStopRequest = 1;
  SignalClockChange();  // ends the engine's wait between passes, as any wake-up does
  WakeBlockedWaits();
}

// Wakes the engine's wait until the thread has ended (another thread may take the
// wake-ups first), then joins it.
void EndEngine() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (EngineStarted.load() == 1 && std::chrono::steady_clock::now() < end) {
    SignalClockChange();
    WakeBlockedWaits();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  JoinModemThread();
}

class EngineExitHandOverTest : public SchedulerFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    g_exitRaised = false;
    g_Settings.MakeSoundAfterEachEvent = 2;
    SessionAbortRequest = 0;
  }
  void TearDown() override {
    SetHandOverHook(nullptr);
    EngineStopRequest = 1;
    EndEngine();
    EngineStopRequest = 0;
    SetEngineSteps(DefaultEngineSteps());
    SetEngineTiming(EngineTiming{});
    SchedulerFixture::TearDown();
  }

  EngineSteps Steps(ExitAt at) {
    EngineSteps s;
    s.init_modem = [at] {
      const bool forJob = (ModemRequestFlags.load() & kRequestJob) != 0;
      if (forJob && at == ExitAt::kInInitialisationOk) ExitNow();
      if (forJob && at == ExitAt::kInInitialisationFail) {
        ExitNow();
        return 0;
      }
      return 1;
    };
    s.reset_and_close = [] { return 1; };
    s.hang_up = [](int) {};
    s.dial = [] { return 1; };
    s.send_session = [] { return 1; };
    s.before_send = [] {};
    return s;
  }
};

TEST_P(EngineExitHandOverTest, TheJobIsNeitherLostNorQueuedTwice) {
  const Case c = GetParam();
  SetEngineSteps(Steps(c.at));
  EngineTiming timing;
  // Before the engine's pass it waits a long pass; otherwise short passes.
  timing.pass_ms = c.at == ExitAt::kBeforeTheEnginesPass ? 600000 : 2;
  SetEngineTiming(timing);
  if (c.via == kEventByModem) {
    g_Settings.Modem1Usage = 1;
    g_Settings.Modem1ComPort = 1;
    g_Settings.Modem1SendByEmailOk = 0;
  } else {
    g_Settings.Modem1Usage = 0;
    g_Settings.Modem1SendByEmailOk = 1;
  }
  ModemUsage.store(static_cast<uint8_t>(g_Settings.Modem1Usage.load()));
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(c.via, c.via == kEventByEmail ? "ann@example.org" : "5550142",
                                                     "Ann")),
            1);
  // Before the engine's pass: the user quits as the scheduler hands the job over (dead in
  // the queue, the job bit about to rise), so the engine never gets to look at it.
  if (c.at == ExitAt::kBeforeTheEnginesPass) SetHandOverHook(&ExitNow);
  ASSERT_TRUE(StartModemThread());
  ASSERT_TRUE(WaitUntil([] { return EngineStarted.load() == 1; }));
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return g_exitRaised.load(); }));
  EndEngine();        // the engine ends first or ...
  StopScheduler();    // ... the scheduler: both orders end in the same place
  EXPECT_EQ(ModemRequestFlags.load() & kRequestJob, 0);

  const std::vector<FaxEvent> queued = ReadLive(g_Paths.SendNowQueue);
  const int dropFiles = CountFiles(g_Paths.QueueDir, ".snd");
  const std::vector<FaxEvent> logged = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(static_cast<int>(queued.size()) + dropFiles + static_cast<int>(logged.size()), 1)
      << "queued " << queued.size() << ", drop files " << dropFiles << ", logged " << logged.size();
  EXPECT_TRUE(logged.empty()) << "the job never ran";
  // Back in the queue, the send is no longer held as taken by the engine.
  EXPECT_NE(access((std::string(g_Paths.QueueDir) + "/sending.q").c_str(), F_OK), 0) << "the hand-over file is left";
  if (!queued.empty()) {
    EXPECT_STREQ(queued[0].Recipient, "Ann");
    EXPECT_EQ(queued[0].Flags & kEventDead, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EngineExitHandOverTest,
    ::testing::Values(Case{"EmailBeforeTheEnginesPass", ExitAt::kBeforeTheEnginesPass, kEventByEmail},
                      Case{"ModemInInitialisationOk", ExitAt::kInInitialisationOk, kEventByModem},
                      Case{"ModemInInitialisationFail", ExitAt::kInInitialisationFail, kEventByModem}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
