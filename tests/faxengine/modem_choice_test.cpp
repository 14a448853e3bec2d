// The modem problem choice: the engine waits for the GUI thread's answer, and
// gives up as "Run Without this Modem" when the program stops or nobody can ask.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "faxengine/modem_support.h"

using namespace tarvix;

namespace {

using namespace modemtest;

class ModemChoice : public ModemStoreTest {};

// The GUI side: answers from its own thread a while after being asked.
std::atomic<int> g_answer{0};
std::atomic<int> g_asked{0};
void AskFromGuiThread() {
  ++g_asked;
  int answer = g_answer.load();
  std::thread([answer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (answer) {
      SetModemErrorChoice(answer);
      EndModemErrorWait();
    }
  }).detach();
}

TEST_F(ModemChoice, WaitsForTheAnswerFromTheGuiThread) {
  for (int answer : {kChoiceConfigure, kChoiceFixed, kChoiceRunWithout}) {
    g_answer = answer;
    g_asked = 0;
    ModemUiHooks hooks;
    hooks.askChoice = AskFromGuiThread;
    SetModemUiHooks(hooks);
    EXPECT_EQ(AskModemErrorChoice("Title", "Text"), answer);
    EXPECT_EQ(g_asked.load(), 1);
    EXPECT_STREQ(g_ModemErrorTitle, "Title");
    EXPECT_STREQ(g_ModemErrorText, "Text");
    EXPECT_EQ(g_ModemErrorWaiting.load(), 0);
  }
  SetModemUiHooks({});
}

TEST_F(ModemChoice, AnOverlongTextIsCutToTheBlock) {
  SetModemUiHooks({});
  std::string text(5000, 'x');
  AskModemErrorChoice("T", text.c_str());
  EXPECT_EQ(std::strlen(g_ModemErrorText), kModemErrorTextSize - 1);
}

TEST_F(ModemChoice, TheStopFlagEndsTheWaitAsRunWithout) {
  g_answer = 0;  // the dialog never answers
  ModemUiHooks hooks;
  hooks.askChoice = AskFromGuiThread;
  SetModemUiHooks(hooks);
  // The stop comes while the engine waits: once the dialog has been asked for.
  g_asked = 0;
  std::thread stopper([] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_asked.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RaiseStopFlag();
  });
  EXPECT_EQ(AskModemErrorChoice("T", "x"), kChoiceRunWithout);
  stopper.join();
  EXPECT_EQ(g_asked.load(), 1) << "the stop ended a wait that had begun";
  SetModemUiHooks({});
}

TEST_F(ModemChoice, WithoutAWindowLayerTheChoiceIsRunWithoutAtOnce) {
  SetModemUiHooks({});  // service mode: no display, nobody to ask
  EXPECT_EQ(AskModemErrorChoice("T", "x"), kChoiceRunWithout);
  EXPECT_EQ(g_ModemErrorWaiting.load(), 0);
}

TEST_F(ModemChoice, RunWithoutPutsTheChannelOutOfServiceInMemoryAndStore) {
  g_Settings.Modem1Usage = 3;
  RunWithoutModem1();
  EXPECT_EQ(ModemUsage.load(), 0);
  EXPECT_EQ(g_Settings.Modem1Usage.load(), 0);
  EXPECT_EQ(RegReadUlong(kSectionConfigure, "Modem1Usage", 99), 0u);
}

}  // namespace
