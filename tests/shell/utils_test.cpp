#include "shell/utils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace tarvix;

namespace {

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_StopFlag = 0;
    g_WakeUpCounter = 0;
  }
  void TearDown() override {
    g_StopFlag = 0;
    g_WakeUpCounter = 0;
    SetMessagePumpHook(nullptr);
  }
};

TEST(SafeStrCpy, CopiesBoundedAndAlwaysTerminates) {
  struct Case {
    const char* src;
    size_t size;
    const char* expected;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 6, "hello"},
      {"hello", 5, "hell"},
      {"hello", 1, ""},
      {nullptr, 8, ""},
      {"", 8, ""},
      // A cut never splits a UTF-8 character: "aé" is 61 C3 A9.
      {"a\xC3\xA9", 3, "a"},
      {"a\xC3\xA9", 4, "a\xC3\xA9"},
      {"\xE2\x82\xAC"
       "x",
       3, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(SafeStrCpy(buf, c.src, c.size), buf);
    EXPECT_STREQ(buf, c.expected) << (c.src ? c.src : "(null)") << " size " << c.size;
    EXPECT_EQ(buf[c.size], 'Z') << "wrote past the size";
  }
  EXPECT_EQ(SafeStrCpy(nullptr, "x", 4), nullptr);
}

TEST(SafeStrCat, AppendsWithinTheSize) {
  char buf[8] = "abc";
  SafeStrCat(buf, "defgh", sizeof buf);
  EXPECT_STREQ(buf, "abcdefg");
  SafeStrCat(buf, "x", sizeof buf);  // already size-1 characters: unchanged
  EXPECT_STREQ(buf, "abcdefg");
  char small[8] = "ab";
  SafeStrCat(small, nullptr, sizeof small);
  SafeStrCat(small, "", sizeof small);
  EXPECT_STREQ(small, "ab");
  SafeStrCat(small, "cd");
  EXPECT_STREQ(small, "abcd");
  // A full destination that is not even terminated within size is left alone.
  char full[4] = {'w', 'x', 'y', 'z'};
  SafeStrCat(full, "q", 4);
  EXPECT_EQ(memcmp(full, "wxyz", 4), 0);
}

TEST(Trims, RemoveOnlyWhatEachOneShould) {
  struct Case {
    const char* in;
    const char* whitespace;
    const char* slashes;
  } cases[] = {
      {"text \r\n", "text", "text"},
      {"/home/u/brel/ \r\n", "/home/u/brel/", "/home/u/brel"},
      {"C:\\brel\\\\", "C:\\brel\\\\", "C:\\brel"},
      {"  ", "", ""},
      {"a\tb\t", "a\tb\t", "a\tb\t"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char a[64], b[64];
    strcpy(a, c.in);
    strcpy(b, c.in);
    TrimTrailingWhitespace(a);
    TrimTrailingSlashes(b);
    EXPECT_STREQ(a, c.whitespace) << c.in;
    EXPECT_STREQ(b, c.slashes) << c.in;
  }
  TrimTrailingSlashes(nullptr);
  TrimTrailingWhitespace(nullptr);
}

TEST(KeepDigits, KeepsDigitsInOrder) {
  char id[21] = "+1 (555) 010-9999 x";
  KeepDigits(id, sizeof id);
  EXPECT_STREQ(id, "15550109999");
  char none[8] = "abc";
  KeepDigits(none, sizeof none);
  EXPECT_STREQ(none, "");
  // An unterminated buffer is read only within its size.
  char raw[4] = {'1', 'a', '2', '3'};
  KeepDigits(raw, sizeof raw);
  EXPECT_STREQ(raw, "123");
}

TEST(StrFormat, FormatsAnyLength) {
  EXPECT_EQ(StrFormat("SQ%u, %s", 11u, "x"), "SQ11, x");
  std::string big(5000, 'a');
  EXPECT_EQ(StrFormat("%s!", big.c_str()).size(), 5001u);
}

TEST_F(WaitTest, ZeroMillisecondsPumpsOnceAndReturns) {
  static std::atomic<int> pumps{0};
  pumps = 0;
  SetMessagePumpHook([] { ++pumps; });
  uint64_t start = MonotonicMs();
  WaitAndPump(0);
  EXPECT_GE(pumps.load(), 1);
  EXPECT_GE(MonotonicMs() - start, 1u);
}

TEST_F(WaitTest, StayFlagIgnoresTheStopFlagButNotTheWakeUpCounter) {
  g_StopFlag = 1;
  uint64_t start = MonotonicMs();
  WaitAndPump(120, 1);  // the stop flag does not cut it short
  EXPECT_GE(MonotonicMs() - start, 120u);

  g_WakeUpCounter = 1;
  start = MonotonicMs();
  WaitAndPump(60000, 1);
  EXPECT_LT(MonotonicMs() - start, 30000u);
  EXPECT_EQ(g_WakeUpCounter.load(), 0);
}

TEST_F(WaitTest, StopFlagEndsAnOrdinaryWait) {
  std::thread stopper([] {
    WaitAndPump(20, 1);
    RaiseStopFlag();
  });
  uint64_t start = MonotonicMs();
  WaitAndPump(60000);
  stopper.join();
  EXPECT_LT(MonotonicMs() - start, 30000u);
  EXPECT_TRUE(StopRequested());
}

TEST_F(WaitTest, AClockChangeEndsTenWaitsAndNotTheEleventh) {
  SignalClockChange();
  EXPECT_EQ(g_WakeUpCounter.load(), 10);
  for (int i = 0; i < 10; ++i) {
    WaitAndPump(60000);
    EXPECT_EQ(g_WakeUpCounter.load(), 9 - i);
  }
  uint64_t start = MonotonicMs();
  WaitAndPump(50);
  EXPECT_GE(MonotonicMs() - start, 50u);
  EXPECT_EQ(g_WakeUpCounter.load(), 0);
}

TEST_F(WaitTest, TheHookRunsOnlyOnTheThreadThatInstalledIt) {
  static std::atomic<int> pumps{0};
  pumps = 0;
  SetMessagePumpHook([] { ++pumps; });
  EXPECT_TRUE(IsGuiThread());
  std::thread worker([] {
    EXPECT_FALSE(IsGuiThread());
    WaitAndPump(5);
  });
  worker.join();
  EXPECT_EQ(pumps.load(), 0);
  WaitAndPump(2);
  EXPECT_GT(pumps.load(), 0);
}

TEST_F(WaitTest, PumpForIsNotReentered) {
  // The long PumpFor runs on a thread that installed the pump hook, so the hook tells when
  // it is inside.
  static std::atomic<bool> inside{false};
  inside = false;
  std::atomic<bool> done{false};
  std::thread long_pump([&] {
    SetMessagePumpHook([] { inside = true; });
    EXPECT_TRUE(PumpFor(6000));
    done = true;
  });
  while (!inside.load()) WaitAndPump(1, 1);
  EXPECT_FALSE(PumpFor(1)) << "a second PumpFor returns at once";
  g_WakeUpCounter = 1;  // ends the long one early
  long_pump.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(PumpFor(1));
}

// Voluntary context switches of the calling thread: each time it went to sleep.
long ThreadSleeps() {
  struct rusage u {};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

TEST_F(WaitTest, AWorkerThreadSleepsThroughItsWaitInsteadOfSteppingEveryMillisecond) {
  // A stepped wait goes to sleep once per 1 ms step (and PumpFor once per tenth): about
  // 800 times here. A blocked wait sleeps a few times at most.
  long sleeps = -1;
  std::thread worker([&] {
    const long before = ThreadSleeps();
    WaitAndPump(400);
    WaitAndPump(400, 1);
    EXPECT_TRUE(PumpFor(200));
    sleeps = ThreadSleeps() - before;
  });
  worker.join();
  EXPECT_GE(sleeps, 0);
  EXPECT_LE(sleeps, 10);
}

TEST_F(WaitTest, ABlockedWorkerWaitEndsOnEveryKindOfChange) {
  struct Case {
    const char* reason;
    int stay;
    void (*change)();
    bool ends;
  } cases[] = {
      {"the wake-up counter written directly", 0, [] { g_WakeUpCounter = 1; }, true},
      {"a clock change", 1, [] { SignalClockChange(); }, true},
      {"the stop flag raised", 0, [] { RaiseStopFlag(); }, true},
      {"the stop flag written directly", 0, [] { g_StopFlag = 1; }, true},
      {"the stop flag while the wait ignores it", 1, [] { RaiseStopFlag(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    g_StopFlag = 0;
    g_WakeUpCounter = 0;
    std::atomic<int> ended{0};
    std::thread worker([&] {
      WaitAndPump(c.ends ? 600000 : 300, c.stay);
      ended = 1;
    });
    WaitAndPump(30, 1);  // let the worker block first
    c.change();
    worker.join();  // a wait that missed the change would hold the test for ten minutes
    EXPECT_EQ(ended.load(), 1);
    if (c.stay == 1 && !c.ends) EXPECT_EQ(g_StopFlag.load(), 1);
  }
  // A counter of 10 ends ten waits, one each, on workers as on the GUI thread.
  g_StopFlag = 0;
  g_WakeUpCounter = 0;
  SignalClockChange();
  std::thread a([] {
    for (int i = 0; i < 5; ++i) WaitAndPump(600000);
  });
  std::thread b([] {
    for (int i = 0; i < 4; ++i) WaitAndPump(600000, 1);
  });
  a.join();
  b.join();
  EXPECT_EQ(g_WakeUpCounter.load(), 1);
}

TEST_F(WaitTest, BusyWordSerialisesThreads) {
  BusyWord word{0};
  long counter = 0;  // deliberately not atomic: only the busy word protects it
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      BusyWordGuard g(word, 1);
      long v = counter;
      counter = v + 1;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(word.load(), 0);
  EXPECT_TRUE(TryTakeBusyWord(word));
  EXPECT_FALSE(TryTakeBusyWord(word));
  ReleaseBusyWord(word);
}

TEST_F(WaitTest, TheClockChangeThreadEndsOnTheStopFlag) {
  std::thread watcher = StartClockChangeThread();
  WaitAndPump(10, 1);
  EXPECT_EQ(g_WakeUpCounter.load(), 0) << "nobody set the clock";
  RaiseStopFlag();
  watcher.join();
}

}  // namespace
