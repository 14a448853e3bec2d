// The drop scan's durability: the records it appends to the future queue file reach the
// disk (one fsync of the queue file per pass) before the drop files they came from are
// removed, so a power loss right after a scan finds every send in one place or the
// other. The fsync is observed through the scheduler's sync seam, which records the
// file it syncs and what the queue folder held at that moment.
// The due move's durability likewise: each record it appends to the send-now queue is
// synced before its future-send copy is marked dead, seen through the record files' own
// operation seam (every write and fsync, with the file it went to).
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "shell/eventfile.h"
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

// The record files' writes and fsyncs in order, each with the file it went to.
struct FileOp {
  char kind;  // 'w' a write of a whole record or a flags word, 's' an fsync
  std::string path;
};
struct OpRecorder {
  static inline std::vector<FileOp> ops;
  static inline int failSyncOf = -1;  // the fsync of this file descriptor fails (EIO)
  static std::string PathOf(int fd) {
    char link[64], target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
  }
  static ssize_t Write(int fd, const void* buf, size_t n) {
    ops.push_back({'w', PathOf(fd)});
    return ::write(fd, buf, n);
  }
  static ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) {
    ops.push_back({'w', PathOf(fd)});
    return ::pwrite(fd, buf, n, at);
  }
  static int Fsync(int fd) {
    const std::string path = PathOf(fd);
    ops.push_back({'s', path});
    if (failSyncOf >= 0 && path.find("sendnow.q") != std::string::npos) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
  static constexpr EventFileOps kOps = {Write, Pwrite, Fsync, nullptr, nullptr, nullptr, nullptr};
};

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

TEST_F(DurableQueueTest, TheDueMoveSyncsEachAppendBeforeItMarksTheFutureCopy) {
  // Two sends due now, one a day ahead, in the future queue.
  for (const char* who : {"Ann", "Bob", "Cy"}) {
    FaxEvent e = MakeSend(kEventByModem, "5550142", who);
    e.EventNumber = who[0];
    if (who[0] == 'C') {
      DosDateTimeFromNow(&e.ScheduledTime, &e.ScheduledDate, 0);
      e.ScheduledDate = static_cast<uint16_t>(e.ScheduledDate + 1);
    }
    ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, e), 1);
  }
  OpRecorder::ops.clear();
  SetEventFileOps(&OpRecorder::kOps);
  g_DropScanTick = GetSchedulerTiming().due_scan_from - 1;
  SchedulerQueueWork();
  SetEventFileOps(nullptr);

  // Each append to the send-now queue, then its fsync, then the mark in the future queue.
  std::string order;
  for (const FileOp& op : OpRecorder::ops) {
    if (op.path.find("sendnow.q") != std::string::npos) order += op.kind == 's' ? "S" : "A";
    if (op.path.find("sendfut.q") != std::string::npos && op.kind == 'w') order += "M";
  }
  EXPECT_EQ(order, "ASMASM") << "A append to the send-now queue, S its fsync, M the mark of the future copy";
  const std::vector<FaxEvent> now = ReadLive(g_Paths.SendNowQueue);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_STREQ(now[0].Recipient, "Ann");
  EXPECT_STREQ(now[1].Recipient, "Bob");
  ASSERT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 1u);
}

TEST_F(DurableQueueTest, AFailedSyncOfTheMoveMarksNothing) {
  FaxEvent e = MakeSend(kEventByModem, "5550142", "Ann");
  e.EventNumber = 7;
  ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, e), 1);
  OpRecorder::ops.clear();
  OpRecorder::failSyncOf = 1;
  SetEventFileOps(&OpRecorder::kOps);
  g_DropScanTick = GetSchedulerTiming().due_scan_from - 1;
  SchedulerQueueWork();
  SetEventFileOps(nullptr);
  OpRecorder::failSyncOf = -1;
  // The future copy stays live: the move is not done until its copy is known to be on the
  // disk. The next start settles the two copies into one.
  ASSERT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 1u);
  RetireDuplicateQueueRecords();
  const size_t live = ReadLive(g_Paths.FutureSendQueue).size() + ReadLive(g_Paths.SendNowQueue).size();
  EXPECT_EQ(live, 1u) << "the send is live once";
}
