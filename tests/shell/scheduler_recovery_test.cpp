// What the scheduler finds after the program was killed: an event live in both queues, two
// live copies in one queue, a claimed drop file whose event number another record carries,
// a counter that reads as its default, and records without the signature. Nothing may be
// sent twice, nothing lost, and nothing that is not a send event handed to the engine.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "shell/registry.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

struct Rec {
  int32_t number;
  bool live;
  const char* who = nullptr;  // the recipient; by default one per event number
};

class SchedulerRecoveryTest : public SchedulerFixture {
 protected:
  void Fill(const char* path, const std::vector<Rec>& recs) {
    for (const Rec& r : recs) {
      FaxEvent e = MakeSend(kEventByEmail, "a@example.com",
                            r.who ? r.who : StrFormat("event %d", r.number).c_str());
      e.EventNumber = r.number;
      if (!r.live) e.Flags |= kEventDead;
      ASSERT_EQ(AppendEventRecord(path, e), 1);
    }
  }
  static std::vector<bool> LiveFlags(const char* path) {
    std::vector<bool> out;
    for (const FaxEvent& e : ReadAll(path)) out.push_back((e.Flags & kEventDead) == 0);
    return out;
  }
  static void WriteBytes(const std::string& path, const uint8_t* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
  }
  // Waits until the scheduler made n more due scans (the pass counter falls back to 0).
  static bool WaitForDueScans(int n) {
    for (int i = 0; i < n; ++i) {
      if (!WaitUntil([] { return g_DropScanTick.load() >= 300; })) return false;
      if (!WaitUntil([] { return g_DropScanTick.load() < 300; })) return false;
    }
    return true;
  }
};

}  // namespace

TEST_F(SchedulerRecoveryTest, DuplicatesLeftByACrashAreRetiredKeepingOneLiveCopy) {
  struct Case {
    std::vector<Rec> fut, now;
    std::vector<bool> fut_after, now_after;
    int retired;
    const char* why;
  } cases[] = {
      {{{1, true}}, {{1, true}}, {false}, {true}, 1, "cut between the due scan's append and its mark"},
      {{{1, true}, {2, true}}, {{2, true}}, {true, false}, {true}, 1, "only the event live in both"},
      {{{1, true}}, {{1, false}}, {true}, {false}, 0, "a dead send-now copy keeps the future record"},
      {{}, {{3, true}, {3, true}}, {}, {false, true}, 1, "two live in the send-now queue: the earlier goes"},
      {{{4, true}, {5, true}, {4, true}}, {}, {false, true, true}, {}, 1, "two live in the future queue"},
      {{{6, false}, {6, true}}, {{7, true}}, {false, true}, {true}, 0, "a dead copy is no duplicate"},
      {{{8, true, "one send"}}, {{8, true, "another send"}}, {true}, {true}, 0,
       "the same number on another send: neither is a copy, both stay"},
      {{{9, true, "x"}, {9, true, "y"}}, {}, {true, true}, {}, 0, "likewise in one queue"},
  };
  for (const Case& c : cases) {
    unlink(g_Paths.FutureSendQueue);
    unlink(g_Paths.SendNowQueue);
    Fill(g_Paths.FutureSendQueue, c.fut);
    Fill(g_Paths.SendNowQueue, c.now);
    EXPECT_EQ(RetireDuplicateQueueRecords(), c.retired) << c.why;
    EXPECT_EQ(LiveFlags(g_Paths.FutureSendQueue), c.fut_after) << c.why;
    EXPECT_EQ(LiveFlags(g_Paths.SendNowQueue), c.now_after) << c.why;
  }
}

TEST_F(SchedulerRecoveryTest, AnEventLiveInBothQueuesAfterACrashIsSentOnce) {
  g_Settings.Modem1SendByEmailOk = 1;
  // The state a kill between the due scan's append and its mark leaves: event 5 live in both.
  Fill(g_Paths.FutureSendQueue, {{4, false}, {5, true}});
  Fill(g_Paths.SendNowQueue, {{5, true}});
  engine_.Start();
  StartScheduler();
  ASSERT_TRUE(engine_.WaitForFinished(1, 30s));
  ASSERT_TRUE(WaitForDueScans(2));
  StopScheduler();
  std::vector<FaxEvent> jobs = engine_.Jobs();
  ASSERT_EQ(jobs.size(), 1u) << "sent twice";
  EXPECT_EQ(jobs[0].EventNumber, 5);
  EXPECT_EQ(ReadLive(g_Paths.FutureSendQueue).size() + ReadLive(g_Paths.SendNowQueue).size(), 0u);
  EXPECT_EQ(ReadAll(g_Paths.OutBoxLog).size(), 1u);
}

TEST_F(SchedulerRecoveryTest, ACounterThatCannotBeReadHandsOutNoNumberStillQueued) {
  g_Settings.Modem1SendByEmailOk = 0;
  g_Settings.Modem1Usage = 0;
  Fill(g_Paths.FutureSendQueue, {{1, true}, {2, false}, {3, true}});
  ASSERT_EQ(RegWriteString(kSectionConfigure, "EventSendHandle", "three"), 1);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", StrFormat("new %d", i).c_str())),
              1);
  StartScheduler();
  // The due scan may move records on to the send-now queue at any moment: count both queues.
  auto live_both = [] {
    std::vector<FaxEvent> live = ReadLive(g_Paths.FutureSendQueue);
    for (const FaxEvent& e : ReadLive(g_Paths.SendNowQueue)) live.push_back(e);
    return live;
  };
  ASSERT_TRUE(WaitUntil([&] { return live_both().size() == 4; }));
  StopScheduler();
  std::vector<FaxEvent> live = live_both();
  ASSERT_EQ(live.size(), 4u);
  std::set<int32_t> numbers;
  for (const FaxEvent& e : live) numbers.insert(e.EventNumber);
  EXPECT_EQ(numbers.size(), 4u) << "two live sends share a number";
  EXPECT_EQ(numbers.count(0), 0u);
  for (const FaxEvent& e : live) {
    if (std::string(e.Recipient).rfind("new ", 0) != 0) continue;
    EXPECT_NE(e.EventNumber, 1) << "a new send took the number of a queued record";
    EXPECT_NE(e.EventNumber, 2) << "a new send took the number of a dead queued record";
    EXPECT_NE(e.EventNumber, 3) << "a new send took the number of a queued record";
  }
}

TEST_F(SchedulerRecoveryTest, AClaimWhoseNumberAnotherRecordCarriesIsGivenBack) {
  // Event 1 is queued, but it is not the claimed file's record: the counter started again.
  Fill(g_Paths.FutureSendQueue, {{1, true}});
  uint8_t buf[kFaxEventSize];
  EncodeFaxEvent(MakeSend(kEventByModem, "5550111", "Claimed, never appended"), buf);
  WriteBytes(std::string(g_Paths.QueueDir) + "/00000009.snd.1.claim", buf, sizeof buf);
  RecoverClaimedDropFiles();
  std::vector<FaxEvent> back = ReadAll((std::string(g_Paths.QueueDir) + "/00000009.snd").c_str());
  ASSERT_EQ(back.size(), 1u) << "the send was lost";
  EXPECT_STREQ(back[0].Recipient, "Claimed, never appended");
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".claim"), 0);
}

TEST_F(SchedulerRecoveryTest, RecordsWithoutTheSignatureAreNeverMovedOrHandedOver) {
  g_Settings.Modem1SendByEmailOk = 1;
  Fill(g_Paths.FutureSendQueue, {{11, true}});
  uint8_t zero[kFaxEventSize] = {};
  FaxEvent forged = MakeSend(kEventByEmail, "b@example.com", "No signature");
  forged.Signature = 0x12345678;
  forged.EventNumber = 12;
  uint8_t forged_bytes[kFaxEventSize];
  EncodeFaxEvent(forged, forged_bytes);
  {
    std::ofstream f(g_Paths.FutureSendQueue, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(zero), sizeof zero);
    f.write(reinterpret_cast<const char*>(forged_bytes), sizeof forged_bytes);
  }
  Fill(g_Paths.FutureSendQueue, {{13, true}});
  // The same two in the send-now queue, between good ones, as a crash might leave them.
  Fill(g_Paths.SendNowQueue, {{14, true}});
  {
    std::ofstream f(g_Paths.SendNowQueue, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(forged_bytes), sizeof forged_bytes);
    f.write(reinterpret_cast<const char*>(zero), sizeof zero);
  }
  engine_.Start();
  StartScheduler();
  ASSERT_TRUE(engine_.WaitForFinished(3, 30s));
  ASSERT_TRUE(WaitForDueScans(2));
  StopScheduler();
  std::set<int32_t> sent;
  for (const FaxEvent& e : engine_.Jobs()) {
    EXPECT_EQ(e.Signature, kFaxEventSignature);
    sent.insert(e.EventNumber);
  }
  EXPECT_EQ(sent, (std::set<int32_t>{11, 13, 14}));
  size_t unsigned_now = 0;
  for (const FaxEvent& e : ReadAll(g_Paths.SendNowQueue)) {
    if (e.Signature == kFaxEventSignature)
      EXPECT_NE(e.Flags & kEventDead, 0u) << "a good record was left behind";
    else
      ++unsigned_now;
  }
  EXPECT_EQ(unsigned_now, 2u) << "only the two written there; none moved from the future queue";
}

TEST_F(SchedulerRecoveryTest, CompactionFilesLeftBehindGoAtTheStart) {
  // What a program ended between a compaction's write and its rename leaves: the temporary
  // twins of both queue files, next to a queue that is whole.
  Fill(g_Paths.FutureSendQueue, {{1, true}, {2, false}});
  const uint8_t junk[1836] = {1, 2, 3};
  WriteBytes(g_Paths.FutureSendQueueTmp, junk, sizeof junk);
  WriteBytes(g_Paths.SendNowQueueTmp, junk, 100);
  StartScheduler();
  EXPECT_TRUE(WaitUntil([] {
    struct stat st;
    return stat(g_Paths.FutureSendQueueTmp, &st) != 0 && stat(g_Paths.SendNowQueueTmp, &st) != 0;
  }, 5s)) << "the scheduler's start leaves a compaction's temporary file";
  StopScheduler();
  EXPECT_EQ(LiveFlags(g_Paths.FutureSendQueue), (std::vector<bool>{true, false}));
}

TEST_F(SchedulerRecoveryTest, ASendTheEngineHadTakenIsQueuedOnceUnlessItsResultWasLogged) {
  // Where the program ended while the send was in the engine's hands, and what the next
  // start must find: the send queued once (with the retry flag) or its logged result, once.
  enum class Left { kTakenOnly, kStillLiveInQueue, kResultLogged, kRetryDropFile };
  struct Case {
    Left left;
    int queued, logged, drops;
    const char* why;
  };
  const Case cases[] = {
      {Left::kTakenOnly, 1, 0, 0, "killed during the call: sent again rather than lost"},
      {Left::kStillLiveInQueue, 1, 0, 0, "killed before its queue record was marked: it is still there"},
      {Left::kResultLogged, 0, 1, 0, "killed after the OutBox record was written: done"},
      {Left::kRetryDropFile, 0, 0, 1, "killed after a retry went back to the queue folder: done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const char* path : {g_Paths.SendNowQueue, g_Paths.FutureSendQueue, g_Paths.OutBoxLog}) unlink(path);
    FaxEvent job = MakeSend(kEventByModem, "5550142", "Ann");
    job.EventNumber = 41;
    job.QueuedDate = 0x5A21;
    job.QueuedTime = 0x6000;
    FaxEvent queued = job;
    if (c.left != Left::kStillLiveInQueue) queued.Flags |= kEventDead;
    ASSERT_EQ(AppendEventRecord(g_Paths.SendNowQueue, queued), 1);
    ASSERT_TRUE(KeepTakenJob(job));
    FaxEvent result = job;
    result.State = 101;
    result.PagesTransferred = 3;
    if (c.left == Left::kResultLogged) ASSERT_EQ(AppendEventRecord(g_Paths.OutBoxLog, result), 1);
    if (c.left == Left::kRetryDropFile) {
      result.Flags |= kEventRetry;
      ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, result), 1);
    }
    for (int start = 0; start < 2; ++start) {  // and it stays so at the start after
      RecoverQueuesAtStart();
      const std::vector<FaxEvent> now = ReadLive(g_Paths.SendNowQueue);
      EXPECT_EQ(static_cast<int>(now.size()), c.queued) << "start " << start;
      EXPECT_EQ(static_cast<int>(ReadLive(g_Paths.OutBoxLog).size()), c.logged) << "start " << start;
      EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), c.drops) << "start " << start;
      if (c.left == Left::kTakenOnly && now.size() == 1) {
        EXPECT_STREQ(now[0].Recipient, "Ann");
        EXPECT_EQ(now[0].EventNumber, 41);
        EXPECT_EQ(now[0].Flags & kEventRetry, kEventRetry) << "queued again with the retry flag";
      }
    }
    EXPECT_NE(access((std::string(g_Paths.QueueDir) + "/sending.q").c_str(), F_OK), 0) << "hand-over file left";
    // The retry's drop file is the queue's business: cleared for the next case.
    if (DIR* d = opendir(g_Paths.QueueDir)) {
      while (struct dirent* ent = readdir(d)) {
        const std::string name = ent->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".snd") == 0)
          unlink((std::string(g_Paths.QueueDir) + "/" + name).c_str());
      }
      closedir(d);
    }
  }
}

TEST_F(SchedulerRecoveryTest, ASendBroughtBackAndTakenAgainIsLoggedByTheRunningScheduler) {
  // The threads of a running program meet here: the scheduler's start hands the send to the
  // OutBox log writer while the engine runs and the Send Fax dialog writes a drop file.
  g_Settings.Modem1SendByEmailOk = 1;
  FaxEvent job = MakeSend(kEventByEmail, "far@example.com", "Ann Far");
  job.EventNumber = 51;
  job.QueuedDate = 0x5A21;
  job.QueuedTime = 0x6000;
  FaxEvent dead = job;
  dead.Flags |= kEventDead;
  ASSERT_EQ(AppendEventRecord(g_Paths.SendNowQueue, dead), 1);
  ASSERT_TRUE(KeepTakenJob(job));
  RecoverQueuesAtStart();  // the start after the first end: back in the queue once
  ASSERT_EQ(ReadLive(g_Paths.SendNowQueue).size(), 1u);
  FaxEvent again{};
  ASSERT_EQ(GetSendNowEvent(&again, 1, 6), 1);  // taken again, as the dispatch takes it
  ASSERT_EQ(again.Flags & kEventRetry, kEventRetry);
  ResetSchedulerState();
  // A leftover of a writer that no longer runs (no process has the id pid_max).
  int pid_max = 0;
  if (FILE* f = fopen("/proc/sys/kernel/pid_max", "r")) {
    if (fscanf(f, "%d", &pid_max) != 1) pid_max = 0;
    fclose(f);
  }
  ASSERT_GT(pid_max, 0);
  const std::string left = StrFormat("%s/drop-%d-1-1.tmp", g_Paths.QueueDir, pid_max);
  WriteBytes(left, reinterpret_cast<const uint8_t*>("x"), 1);

  engine_.Start();
  std::atomic<int> written{0};
  std::thread dialog([&] {
    for (int i = 0; i < 20; ++i)
      written += WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", "from the dialog"));
  });
  StartScheduler();
  dialog.join();
  ASSERT_TRUE(WaitUntil([] {
    return !ReadLive(g_Paths.OutBoxLog).empty() &&
           access((std::string(g_Paths.QueueDir) + "/sending.q").c_str(), F_OK) != 0;
  })) << "the send never reached the OutBox";
  StopScheduler();
  EXPECT_EQ(engine_.JobCount(), 0u) << "handed to the engine a third time";
  const std::vector<FaxEvent> logged = ReadLive(g_Paths.OutBoxLog);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].EventNumber, 51);
  EXPECT_EQ(logged[0].State, 102);
  EXPECT_EQ(logged[0].EventError, 2042);
  EXPECT_EQ(written.load(), 20);
  EXPECT_NE(access(left.c_str(), F_OK), 0) << "the dead writer's temporary file is left";
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".tmp"), 0);
}
