// What the scheduler finds after the program was killed: an event live in both queues, two
// live copies in one queue, a claimed drop file whose event number another record carries,
// a counter that reads as its default, and records without the signature. Nothing may be
// sent twice, nothing lost, and nothing that is not a send event handed to the engine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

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
  // Both sends appended: the queue holds five records from then on (its live ones are
  // moved on by the due scan two passes later, so their count is only a passing state).
  ASSERT_TRUE(WaitUntil([] { return ReadAll(g_Paths.FutureSendQueue).size() == 5; }));
  StopScheduler();
  std::vector<FaxEvent> all = ReadAll(g_Paths.FutureSendQueue);
  ASSERT_EQ(all.size(), 5u);
  std::set<int32_t> numbers;
  for (const FaxEvent& e : all) numbers.insert(e.EventNumber);
  EXPECT_EQ(numbers.size(), 5u) << "a new send took the number of a queued record";
  EXPECT_EQ(numbers.count(0), 0u);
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
