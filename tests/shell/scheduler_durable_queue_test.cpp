// The drop scan's durability: the records it appends to the future queue file reach the
// disk (one fsync of the queue file per pass) before the drop files they came from are
// removed, so a power loss right after a scan finds every send in one place or the
// other. The fsync is observed through the scheduler's sync seam, which records the
// file it syncs and what the queue folder held at that moment.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "shell/scheduler.h"
#include "shell/timetext.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

struct SyncSeen {
  std::string path;
  int dropFilesLeft = 0;  // claimed drop files still in the queue folder
  size_t liveQueued = 0;  // records in the future queue file
};
std::mutex g_mu;
std::vector<SyncSeen> g_syncs;

class DurableQueueTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    std::lock_guard<std::mutex> lock(g_mu);
    g_syncs.clear();
    SetQueueSyncHook([](const char* path) {
      std::lock_guard<std::mutex> lock(g_mu);
      g_syncs.push_back({path, CountClaims(), ReadLive(g_Paths.FutureSendQueue).size()});
      return 0;
    });
  }
  void TearDown() override {
    SetQueueSyncHook(nullptr);
    SchedulerFixture::TearDown();
  }
  static int CountClaims() { return CountFiles(g_Paths.QueueDir, ".claim"); }
  static std::vector<SyncSeen> Syncs() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_syncs;
  }
  // Runs one drop scan pass now.
  static void DropScanPass() {
    const SchedulerTiming t = GetSchedulerTiming();
    g_DropScanTick = t.drop_scan_at - 1;
    SchedulerQueueWork();
  }
};

}  // namespace

TEST_F(DurableQueueTest, TheQueueFileIsSyncedOncePerPassBeforeTheDropFilesGo) {
  // Sends a day ahead stay in the future queue.
  for (const char* who : {"Ann", "Bob", "Cy"}) {
    FaxEvent e = MakeSend(kEventByModem, "5550142", who);
    DosDateTimeFromNow(&e.ScheduledTime, &e.ScheduledDate, 0);
    e.ScheduledDate = static_cast<uint16_t>(e.ScheduledDate + 1);
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  DropScanPass();
  std::vector<SyncSeen> syncs = Syncs();
  ASSERT_EQ(syncs.size(), 1u) << "one sync for the pass, not one per record and not none";
  EXPECT_EQ(syncs[0].path, g_Paths.FutureSendQueue);
  EXPECT_EQ(syncs[0].liveQueued, 3u) << "all three records were in the file when it was synced";
  EXPECT_EQ(syncs[0].dropFilesLeft, 3) << "no drop file was removed before the sync";
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd") + CountClaims(), 0) << "after the sync they went";
  EXPECT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 3u);

  // A pass with nothing to take syncs nothing.
  DropScanPass();
  EXPECT_EQ(Syncs().size(), 1u);
}

TEST_F(DurableQueueTest, AFailedSyncKeepsTheClaimsForTheStartUpRecovery) {
  SetQueueSyncHook([](const char*) { return 5; });  // EIO
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550142", "Ann")), 1);
  DropScanPass();
  EXPECT_EQ(CountClaims(), 1) << "the drop file stays until its record is known to be on the disk";
  // The next start recognises the record as queued and removes the claim, once.
  RecoverClaimedDropFiles();
  EXPECT_EQ(CountClaims() + CountFiles(g_Paths.QueueDir, ".snd"), 0);
  EXPECT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 1u);
}
