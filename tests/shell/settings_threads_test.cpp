// Settings changed on the GUI thread while the engine, the scheduler and the other workers
// read them. Built under ThreadSanitizer too (scripts/test.sh), where any race fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/engine_env.h"
#include "shell/error_log.h"
#include "shell/event_sounds.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

using namespace std::chrono_literals;

namespace {

// The dial pad writes the phone number on every key while the engine reads its settings.
TEST(SettingsThreads, PhoneNumberTypedWhileTheEngineReads) {
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::thread engine([&] {
    while (!done.load()) {
      EXPECT_EQ(Modem1ExitStringSetting(), "AT&F");
      EXPECT_LE(std::strlen(g_Settings.Texts()->GlobalPhoneNumber), 5u);
      reads.fetch_add(1);
    }
  });
  while (reads.load() == 0) std::this_thread::yield();  // the reads overlap the writes
  for (int i = 0; i < 20000; ++i)
    g_Settings.ChangeTexts(
        [i](TextSettings& t) { SafeStrCpy(t.GlobalPhoneNumber, std::to_string(i).c_str()); });
  done = true;
  engine.join();
  EXPECT_STREQ(g_Settings.Texts()->GlobalPhoneNumber, "19999");
}

class SettingsChangeWhileRunning : public SchedulerFixture {};

// A Configure-like dialog applies related texts together, again and again, while the
// scheduler hands e-mail sends to the engine and engine-side readers take the settings.
// Every copy a reader takes holds texts of one apply, never a mix of two.
TEST_F(SettingsChangeWhileRunning, ReadersSeeWholeAppliesOnly) {
  auto apply = [](int i) {
    const std::string id = std::to_string(1000000 + i);
    return ApplySettings({{"Modem1OurTSI_CSI", id},
                          {"Modem1ExitString", "ATZ" + id},
                          {"GlobalPhoneNumber", id},
                          {"ConcordUsername", "acct" + id},
                          {"Modem1SendByEmailOk", "1"}});
  };
  ASSERT_TRUE(apply(0));
  engine_.Start();
  StartScheduler();

  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  // Engine side: its settings accessors, the sound file, the error writer's marker line.
  readers.emplace_back([&] {
    while (!done.load()) {
      std::string id = Modem1OurTsiSetting();
      std::string exit = Modem1ExitStringSetting();
      std::string sound = tarvix::SoundSettingFor(tarvix::kSoundSendOk);
      std::string marker = ErrorStartMarkerLine();
      EXPECT_LE(id.size(), 20u);
      EXPECT_FALSE(exit.empty());
      EXPECT_NE(marker.find("ACCOUNT["), std::string::npos);
      reads.fetch_add(1);
    }
  });
  // Whole copies: the station id, the exit string, the phone number and the account belong
  // to one apply.
  for (int k = 0; k < 2; ++k) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto t = g_Settings.Texts();
        const std::string id = t->Modem1OurTSI_CSI;
        if (std::string(t->Modem1ExitString) != "ATZ" + id || std::string(t->GlobalPhoneNumber) != id ||
            std::string(t->ConcordUsername) != "acct" + id)
          mixed.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }

  while (reads.load() < 3) std::this_thread::yield();  // every reader runs before the writes start

  // The GUI thread: applies, and queues a send now and then for the scheduler to hand over.
  int sends = 0;
  for (int i = 1; i < 1500; ++i) {
    ASSERT_TRUE(apply(i));
    if (i % 300 == 1) {
      ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByEmail, "someone@example.com")), 1);
      ++sends;
    }
  }
  ASSERT_TRUE(engine_.WaitForFinished(sends, 60s));
  done = true;
  for (std::thread& r : readers) r.join();

  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadLive(g_Paths.OutBoxLog).size() == static_cast<size_t>(sends); }));
  EXPECT_STREQ(g_Settings.Texts()->Modem1OurTSI_CSI, "1001499");
}

}  // namespace
