/*
 * Tests the settings layer, which keeps each value as text in the current SettingsStore under a
 * hive-rooted key path plus a section name. Typed reads convert that text and fall back to a
 * default when a value is missing, empty or unreadable, and a write with null text or a null name
 * deletes. The numbering counters step, store their new value, mirror it in g_Settings, wrap at
 * their limit and skip queue files that already exist. A changed store path only takes effect
 * after SettingsStore::ResetCurrent().
 */
#include "shell/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

class RegistryTest : public TempStoreTest {
 protected:
  // Reads the stored text directly, without the Reg* conversions, and gives "<missing>" when there
  // is no store or no value, so an absent value can be told from an empty one.
  std::string Stored(const char* name, const char* section = kSectionConfigure) {
    std::string v;
    SettingsStore* s = SettingsStore::Current();
    if (!s || !s->Get(RegKeyPath(section), name, &v)) return "<missing>";
    return v;
  }
};

TEST_F(RegistryTest, KeyPathCarriesTheHiveRootAndSection) {
  EXPECT_EQ(RegKeyPath(kSectionConfigure),
            "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure");
  EXPECT_EQ(RegKeyPath(kSectionHandles),
            "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Handles");
  ASSERT_EQ(RegWriteString(kSectionHandles, "TransHandle", "0"), 1);
  EXPECT_EQ(Stored("TransHandle", kSectionHandles), "0");
}

TEST_F(RegistryTest, StringsReadWithDefaultsForMissingAndEmptyValues) {
  char buf[16];
  // The result is the number of characters copied: 4 for "dflt".
  EXPECT_EQ(RegReadString(kSectionConfigure, "Nope", "dflt", buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(RegReadString(kSectionConfigure, "Nope", nullptr, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(RegWriteString(kSectionConfigure, "Empty", ""), 1);
  // An empty stored value counts as missing, so the default is copied.
  RegReadString(kSectionConfigure, "Empty", "dflt", buf, sizeof buf);
  EXPECT_STREQ(buf, "dflt");
  ASSERT_EQ(RegWriteString(kSectionConfigure, "Long", "0123456789abcdefghij"), 1);
  // A 16-byte buffer holds 15 characters plus the terminator, so the 20-character value is cut to
  // "0123456789abcde".
  EXPECT_EQ(RegReadString(kSectionConfigure, "Long", "", buf, sizeof buf), 15u);
  EXPECT_STREQ(buf, "0123456789abcde");
  std::string huge(1000, 'x');
  ASSERT_EQ(RegWriteString(kSectionConfigure, "Huge", huge.c_str()), 1);
  char big[1024];
  // Even with a 1024-byte buffer, the read stops at 259 characters.
  EXPECT_EQ(RegReadString(kSectionConfigure, "Huge", "", big, sizeof big), 259u);
}

TEST_F(RegistryTest, NumbersFollowTheirConversions) {
  struct Case {
    const char* stored;
    uint32_t as_ulong;
    int32_t as_int;
  } cases[] = {
      {"42", 42, 42},
      {"0x10", 16, 0},          // C notation for unsigned; decimal stops at the x
      {"010", 8, 10},           // octal for unsigned
      {"-1", 0xFFFFFFFFu, -1},  // as the 32-bit C conversions give it
      {"4294967295", 0xFFFFFFFFu, INT32_MAX},
      {"99999999999", 0xFFFFFFFFu, INT32_MAX},
      {"-99999999999", 0xFFFFFFFFu, INT32_MIN},
      {" 7 ", 7, 7},
      {"12abc", 12, 12},
      {"abc", 5, 5},  // not a number: the default
      {"-", 5, 5},
  };
  // Every case reuses the name "N"; the default 5 shows only where the text gives no number.
  for (const Case& c : cases) {
    ASSERT_EQ(RegWriteString(kSectionConfigure, "N", c.stored), 1);
    EXPECT_EQ(RegReadUlong(kSectionConfigure, "N", 5), c.as_ulong) << c.stored;
    EXPECT_EQ(RegReadInt(kSectionConfigure, "N", 5), c.as_int) << c.stored;
  }
  EXPECT_EQ(RegReadUlong(kSectionConfigure, "Missing", 77), 77u);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Missing", -3), -3);
  ASSERT_EQ(RegWriteInt(kSectionConfigure, "I", -12), 1);
  EXPECT_EQ(Stored("I"), "-12");
  ASSERT_EQ(RegWriteUlong(kSectionConfigure, "U", 4000000000u), 1);
  EXPECT_EQ(Stored("U"), "4000000000");
}

TEST_F(RegistryTest, NullTextDeletesTheValueAndNullNameTheSection) {
  ASSERT_EQ(RegWriteString("Layouts", "A", "1"), 1);
  ASSERT_EQ(RegWriteString("Layouts", "B", "2"), 1);
  ASSERT_EQ(RegWriteString(kSectionConfigure, "Keep", "3"), 1);
  // Null text removes only that value; "B" in the same section stays.
  ASSERT_EQ(RegWriteString("Layouts", "A", nullptr), 1);
  EXPECT_EQ(Stored("A", "Layouts"), "<missing>");
  EXPECT_EQ(Stored("B", "Layouts"), "2");
  // A null name removes the whole "Layouts" section, while "Keep" in another section survives.
  ASSERT_EQ(RegWriteString("Layouts", nullptr, nullptr), 1);
  EXPECT_EQ(Stored("B", "Layouts"), "<missing>");
  EXPECT_EQ(Stored("Keep"), "3");
}

TEST_F(RegistryTest, WithoutAStoreReadsGiveDefaultsAndWritesFail) {
  setenv("QUENLOW_REGISTRY", "/proc/tarvix-no-such/registry.db", 1);
  // Drops the open store so the next use tries the new path, which cannot be created under /proc.
  SettingsStore::ResetCurrent();
  char buf[8];
  RegReadString(kSectionConfigure, "X", "d", buf, sizeof buf);
  EXPECT_STREQ(buf, "d");
  EXPECT_EQ(RegReadUlong(kSectionConfigure, "X", 9), 9u);
  EXPECT_EQ(RegWriteString(kSectionConfigure, "X", "1"), 0);
  // Counters still give distinct numbers within the run.
  uint32_t a = NextSendEventNumber();
  EXPECT_NE(NextSendEventNumber(), a);
}

TEST_F(RegistryTest, CountersStepStoreAndWrap) {
  // A fresh store starts the counter at 0, so the first draw is 1.
  EXPECT_EQ(NextDcxFileNumber(), 1u);
  EXPECT_EQ(NextDcxFileNumber(), 2u);
  EXPECT_EQ(Stored("FileNameDCX"), "2");
  EXPECT_EQ(g_Settings.FileNameDCX.load(), 2u);

  // Trace: 99999998 steps to 99999999, then wraps to 0, then 1.
  RegWriteUlong(kSectionConfigure, "FileNameDCX", 99999998);
  EXPECT_EQ(NextDcxFileNumber(), 99999999u);
  EXPECT_EQ(NextDcxFileNumber(), 0u);
  EXPECT_EQ(NextDcxFileNumber(), 1u);

  // Trace: 0xFFFFFFEE steps to 0xFFFFFFEF, and the next draw is 1, not 0.
  RegWriteUlong(kSectionConfigure, "EventSendHandle", 0xFFFFFFEEu);
  EXPECT_EQ(NextSendEventNumber(), 0xFFFFFFEFu);
  EXPECT_EQ(NextSendEventNumber(), 1u);
  EXPECT_EQ(Stored("EventSendHandle"), "1");

  RegWriteUlong(kSectionConfigure, "EventReceiveHandle", 0xFFFFFFFFu);
  EXPECT_EQ(NextReceiveEventNumber(), 1u);
  EXPECT_EQ(NextReceiveEventNumber(), 2u);

  // With unreadable stored text, the counter steps from the in-memory value: 40 gives 41.
  RegWriteString(kSectionConfigure, "EventReceiveHandle", "garbage");
  g_Settings.EventReceiveHandle = 40;  // the loaded value stands in for an unreadable one
  EXPECT_EQ(NextReceiveEventNumber(), 41u);
}

TEST_F(RegistryTest, SndNumbersSkipDropFilesThatExist) {
  MakeProgramFolder();
  // With files 1, 2 and 4 present, draws give 3, then skip 4 to give 5.
  for (const char* name : {"00000001.snd", "00000002.snd", "00000004.snd"}) {
    std::ofstream(std::string(g_Paths.QueueDir) + "/" + name) << "x";
  }
  EXPECT_EQ(NextSndFileNumber(), 3u);
  EXPECT_EQ(NextSndFileNumber(), 5u);
  RegWriteUlong(kSectionConfigure, "SndFutQueueFileNameSND", 99999999);
  std::ofstream(std::string(g_Paths.QueueDir) + "/00000000.snd") << "x";
  EXPECT_EQ(NextSndFileNumber(), 3u) << "wraps to 0, then skips 0, 1 and 2";
}

// Two threads draw at the same time; 600 distinct values with a maximum of 600 means the draws are
// exactly 1 to 600, with no gaps.
TEST_F(RegistryTest, ThreadsNeverDrawTheSameNumber) {
  std::vector<uint32_t> a, b;
  std::thread t1([&] {
    for (int i = 0; i < 300; ++i) a.push_back(NextDcxFileNumber());
  });
  std::thread t2([&] {
    for (int i = 0; i < 300; ++i) b.push_back(NextDcxFileNumber());
  });
  t1.join();
  t2.join();
  std::set<uint32_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 600u);
  EXPECT_EQ(*all.rbegin(), 600u);
}

// Two processes draw 1000 numbers each from one counter; no number comes twice.
TEST_F(RegistryTest, TwoProcessesNeverDrawTheSameNumber) {
  SettingsStore::ResetCurrent();  // no connection crosses the fork
  // The pipe is a start gate: each child blocks in read until every write end is closed and read
  // returns 0.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<std::string> outputs = {dir_.Sub("drawn1.txt"), dir_.Sub("drawn2.txt")};
  std::vector<pid_t> children;
  for (const std::string& out : outputs) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child closes its own copy of the write end first; otherwise its read would never see
      // end of file.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(3);  // both start when the pipe closes
      FILE* f = fopen(out.c_str(), "w");
      if (!f) _exit(2);
      for (int i = 0; i < 1000; ++i) fprintf(f, "%u\n", NextSendEventNumber());
      fclose(f);
      // Closes the child's store connection before _exit skips normal cleanup.
      SettingsStore::ResetCurrent();
      _exit(0);
    }
    children.push_back(pid);
  }
  // Closing the parent's write end releases both children together.
  close(go[0]);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  std::set<uint32_t> all;
  size_t total = 0;
  for (const std::string& out : outputs) {
    std::ifstream in(out);
    uint32_t n;
    while (in >> n) {
      all.insert(n);
      ++total;
    }
  }
  // 2000 distinct numbers from 1 to 2000, with the stored counter at 2000, means no draw was
  // repeated or lost between the processes.
  EXPECT_EQ(total, 2000u);
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), 2000u);
  EXPECT_EQ(Stored("EventSendHandle"), "2000");
}

}  // namespace
