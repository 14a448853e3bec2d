// The program killed (SIGKILL) at seeded random points of the drop scan, the due scan,
// compaction and Re-Schedule: a child process runs the queue work and ends itself at the
// chosen file operation (before it, after it, or half-way through a write); the parent then
// starts as the program does (claimed drop files recovered, duplicates retired, one pass)
// and checks that every send is live exactly once and no event number is live twice. A
// second test kills the child from outside after a seeded random delay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/settings_store.h"
#include "shell/send_queue_ops.h"
#include "shell/timetext.h"
#include "support/fake_send_queue_list.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

// How the child ends at its chosen operation.
enum class KillMode { kBefore, kAfter, kTorn };

// The counting seam: every write, fsync, truncate, rename and delete of the record and drop
// files is one operation; operation kill_at ends the process.
struct KillingOps {
  static inline int64_t count = 0;
  static inline int64_t kill_at = -1;  // -1: count only
  static inline KillMode mode = KillMode::kBefore;

  // True when this operation is the one to end at; before-kills end here.
  static bool Arrive() {
    ++count;
    if (count != kill_at) return false;
    if (mode == KillMode::kBefore) raise(SIGKILL);
    return true;
  }
  static void After(bool here) {
    if (here) raise(SIGKILL);
  }
  static ssize_t Write(int fd, const void* buf, size_t n) {
    bool here = Arrive();
    if (here && mode == KillMode::kTorn && n > 1) {
      ssize_t w = ::write(fd, buf, n / 2);
      (void)w;
      raise(SIGKILL);
    }
    ssize_t r = ::write(fd, buf, n);
    After(here);
    return r;
  }
  static ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) {
    bool here = Arrive();
    if (here && mode == KillMode::kTorn && n > 1) {
      ssize_t w = ::pwrite(fd, buf, n / 2, at);
      (void)w;
      raise(SIGKILL);
    }
    ssize_t r = ::pwrite(fd, buf, n, at);
    After(here);
    return r;
  }
  // A killed process loses nothing that reached the file system: no flush to the disk is
  // needed for what this test checks (and it would only slow it down).
  static int Fsync(int) {
    bool here = Arrive();
    After(here);
    return 0;
  }
  static int Rename(const char* a, const char* b) {
    bool here = Arrive();
    int r = ::rename(a, b);
    After(here);
    return r;
  }
  static int Ftruncate(int fd, off_t n) {
    bool here = Arrive();
    int r = ::ftruncate(fd, n);
    After(here);
    return r;
  }
  static int RenameNoReplace(const char* a, const char* b) {
    bool here = Arrive();
    int r = renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);
    After(here);
    return r;
  }
  static int Unlink(const char* p) {
    bool here = Arrive();
    int r = ::unlink(p);
    After(here);
    return r;
  }
  static constexpr EventFileOps kOps = {Write, Pwrite, Fsync, Rename, Ftruncate, RenameNoReplace, Unlink};
};

// The queues and drop files a run starts from; each send has a recipient of its own.
struct Layout {
  int drops, due, later, dead, now;
};

class SchedulerCrashTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    SchedulerTiming t = GetSchedulerTiming();
    t.drop_scan_at = 1;  // every pass: the drop scan, then the due scan
    t.due_scan_from = 1;
    t.after_queued = 1;
    t.after_error = 1;
    t.after_requeue = 1;
    t.dispatch_above = 1 << 30;  // nothing is handed to an engine
    t.compact_above_dead = 0;    // every scan that meets a dead record compacts
    t.drop_size_tries = 2;
    SetSchedulerTiming(t);
    // No settings store: the counters count in memory, so a killed child's draws are lost
    // with it and the next run draws the same numbers again (as after a counter that could
    // not be read), and no store connection crosses a fork.
    SettingsStore::ResetCurrent();
    setenv("QUENLOW_REGISTRY", "/dev/null/no-store", 1);
    ASSERT_EQ(SettingsStore::Current(), nullptr);
  }

  void ClearQueueFolder() {
    std::string dir = g_Paths.QueueDir;
    for (const char* suffix : {".snd", ".claim", ".tmp", ".q"}) {
      if (DIR* d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (struct dirent* ent = readdir(d)) {
          std::string n = ent->d_name;
          if (n.size() > strlen(suffix) && n.compare(n.size() - strlen(suffix), strlen(suffix), suffix) == 0)
            names.push_back(n);
        }
        closedir(d);
        for (const std::string& n : names) unlink((dir + "/" + n).c_str());
      }
    }
  }

  // Builds the layout; returns every send's recipient.
  std::multiset<std::string> Build(const Layout& l) {
    KillingOps::kill_at = -1;
    SetEventFileOps(&KillingOps::kOps);  // no flushes to the disk here either
    ClearQueueFolder();
    ResetSchedulerState();
    std::multiset<std::string> sends;
    int32_t number = 1000 + 100 * next_layout_++;
    uint16_t later_time = 0, later_date = 0, past_time = 0, past_date = 0;
    DosDateTimeOf(std::time(nullptr) + 30 * 24 * 3600, &later_time, &later_date);
    DosDateTimeOf(std::time(nullptr) - 24 * 3600, &past_time, &past_date);
    auto add = [&](const char* path, const char* kind, int i, uint16_t date, uint16_t time, bool dead) {
      std::string who = StrFormat("%s %d of run %d", kind, i, next_layout_);
      FaxEvent e = MakeSend(kEventByModem, "5550100", who.c_str());
      e.EventNumber = ++number;
      e.ScheduledDate = date;
      e.ScheduledTime = time;
      if (dead) e.Flags |= kEventDead;
      EXPECT_EQ(AppendEventRecord(path, e), 1);
      if (!dead) sends.insert(who);
    };
    for (int i = 0; i < l.dead; ++i) add(g_Paths.FutureSendQueue, "dead", i, 0, 0, true);
    for (int i = 0; i < l.due; ++i) add(g_Paths.FutureSendQueue, "due", i, past_date, past_time, false);
    for (int i = 0; i < l.later; ++i) add(g_Paths.FutureSendQueue, "later", i, later_date, later_time, false);
    for (int i = 0; i < l.now; ++i) add(g_Paths.SendNowQueue, "now", i, 0, 0, false);
    for (int i = 0; i < l.drops; ++i) {
      std::string who = StrFormat("drop %d of run %d", i, next_layout_);
      EXPECT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", who.c_str())), 1);
      sends.insert(who);
    }
    SetEventFileOps(nullptr);
    return sends;
  }

  // Every live record of both queues as a Send Queue row, all selected.
  static void ListQueues(FakeSendQueueList* list) {
    list->items.clear();
    int kind = 0;
    for (const char* path : {g_Paths.FutureSendQueue, g_Paths.SendNowQueue}) {
      std::vector<FaxEvent> all = ReadAll(path);
      for (size_t i = 0; i < all.size(); ++i)
        if (IsSendable(all[i])) list->Add(kind, all[i], static_cast<int32_t>(i));
      ++kind;
    }
  }
  static bool IsSendable(const FaxEvent& e) {
    return e.Signature == kFaxEventSignature && (e.Flags & kEventDead) == 0;
  }

  // The queue work a running program does: a pass (drop scan, due scan, compaction), a
  // Re-Schedule of everything to next month, both queues compacted, a Re-Schedule of every
  // other row to now, and one more pass.
  static void Work() {
    SchedulerQueueWork();
    FakeSendQueueList list;
    ListQueues(&list);
    DosDateTimeOf(std::time(nullptr) + 40 * 24 * 3600, &list.dialog_time, &list.dialog_date);
    if (!list.items.empty()) ReScheduleEventInQueue(list);
    CompactQueueFile(nullptr, "C", g_Paths.FutureSendQueue, g_Paths.FutureSendQueueTmp, "Future Send Queue");
    CompactQueueFile(nullptr, "C", g_Paths.SendNowQueue, g_Paths.SendNowQueueTmp, "Send Now Queue");
    ListQueues(&list);
    for (size_t i = 0; i < list.items.size(); ++i) list.items[i].selected = i % 2 == 0;
    list.dialog_date = 0;
    list.dialog_time = 0;
    if (!list.items.empty()) ReScheduleEventInQueue(list);
    SchedulerQueueWork();
  }

  // What the program does when it starts again.
  static void Restart() {
    KillingOps::kill_at = -1;
    SetEventFileOps(&KillingOps::kOps);
    ResetSchedulerState();
    RecoverQueuesAtStart();
    SchedulerQueueWork();
    SetEventFileOps(nullptr);
  }

  // Live sends by recipient, and the event numbers live more than once.
  static void Check(const std::multiset<std::string>& expected, const std::string& where) {
    std::multiset<std::string> live;
    std::map<int32_t, int> numbers;
    for (const char* path : {g_Paths.FutureSendQueue, g_Paths.SendNowQueue})
      for (const FaxEvent& e : ReadAll(path))
        if (IsSendable(e)) {
          live.insert(e.Recipient);
          ++numbers[e.EventNumber];
        }
    for (const std::string& who : expected)
      EXPECT_EQ(live.count(who), 1u) << where << ": " << who << (live.count(who) ? " live twice" : " lost");
    EXPECT_EQ(live.size(), expected.size()) << where;
    for (const auto& [number, n] : numbers) EXPECT_EQ(n, 1) << where << ": event " << number << " live twice";
    EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".claim"), 0) << where;
    EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 0) << where;
    // A compaction cut short leaves its temporary file; the start removes it.
    EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".tmp"), 0) << where << ": a compaction's temporary file is left";
  }

  int next_layout_ = 0;
};

TEST_F(SchedulerCrashTest, NoSendIsLostOrLiveTwiceWhereverTheProgramIsKilled) {
  const Layout layouts[] = {
      {3, 2, 1, 1, 1},
      {1, 1, 2, 2, 0},
      {4, 0, 1, 0, 2},
      {2, 3, 0, 1, 1},
  };
  // Operations of an uninterrupted run of each layout.
  std::vector<int64_t> totals;
  for (const Layout& l : layouts) {
    std::multiset<std::string> sends = Build(l);
    KillingOps::count = 0;
    KillingOps::kill_at = -1;
    SetEventFileOps(&KillingOps::kOps);
    Work();
    SetEventFileOps(nullptr);
    totals.push_back(KillingOps::count);
    Check(sends, "uninterrupted");
    ASSERT_GT(KillingOps::count, 20);
  }

  std::mt19937 random(20261212);
  constexpr int kKills = 300;
  int killed = 0;
  for (int k = 0; k < kKills && !HasFailure(); ++k) {
    const size_t which = k % std::size(layouts);
    std::multiset<std::string> sends = Build(layouts[which]);
    const int64_t kill_at = 1 + static_cast<int64_t>(random() % totals[which]);
    const KillMode mode = static_cast<KillMode>(random() % 3);
    const std::string where = StrFormat("layout %zu, killed at operation %lld of %lld (mode %d)", which,
                                        static_cast<long long>(kill_at), static_cast<long long>(totals[which]),
                                        static_cast<int>(mode));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingOps::count = 0;
      KillingOps::kill_at = kill_at;
      KillingOps::mode = mode;
      SetEventFileOps(&KillingOps::kOps);
      Work();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
    Restart();
    Check(sends, where);
    Restart();  // and it stays so, started once more
    Check(sends, where + ", started again");
  }
  EXPECT_GT(killed, kKills * 9 / 10) << "most runs must end at their kill point";
}

TEST_F(SchedulerCrashTest, NoSendIsLostOrLiveTwiceWhenKilledFromOutsideAtARandomMoment) {
  const Layout layout = {3, 2, 2, 1, 1};
  std::mt19937 random(1212);
  constexpr int kKills = 60;
  int killed_busy = 0;
  for (int k = 0; k < kKills && !HasFailure(); ++k) {
    std::multiset<std::string> sends = Build(layout);
    const int delay_us = static_cast<int>(random() % 20000);
    const std::string where = StrFormat("killed after %d us", delay_us);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      KillingOps::kill_at = -1;
      SetEventFileOps(&KillingOps::kOps);  // counts only: no flushes to the disk
      char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(1);
      for (;;) Work();  // until killed
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(delay_us));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
    killed_busy += CountFiles(g_Paths.QueueDir, ".claim") > 0 || CountFiles(g_Paths.QueueDir, ".snd") > 0;
    Restart();
    Check(sends, where);
  }
  // Some kills must land inside the drop scan for this to mean anything.
  EXPECT_GT(killed_busy, 0);
}


// ---- A send the engine had in hand when the program was killed ----------------------

class SendKilledMidCallTest : public SchedulerCrashTest {
 protected:
  void SetUp() override {
    SchedulerCrashTest::SetUp();
    SchedulerTiming t = GetSchedulerTiming();
    t.dispatch_start = 0;
    t.dispatch_above = 0;  // the logging and dispatch step on every pass
    SetSchedulerTiming(t);
    g_Settings.Modem1SendByEmailOk = 1;
    g_Settings.Modem1SendByInternetOk = 0;
  }

  // An e-mail send as the Send Fax dialog drops it.
  static void DropSend() {
    FaxEvent job = MakeSend(kEventByEmail, "far@example.com", "Ann Far");
    SafeStrCpy(job.Subject, "Quarterly figures", sizeof job.Subject);
    job.Pages = 2;
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, job), 1);
  }

  // The program started in a child process (its scheduler and an engine that holds the send
  // it is given, as a call in progress does) and killed with SIGKILL as soon as the engine
  // holds one. *held gets the send the engine was given; false when none reached it.
  bool StartAndKillMidCall(FaxEvent* held) {
    int report[2];
    if (pipe(report) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      close(report[0]);
      g_StopFlag = 0;
      ResetSchedulerState();
      engine_.Hold(true);
      engine_.Start();
      g_StartupComplete = 1;
      if (!StartSchedulerThread()) _exit(2);
      if (!WaitUntil([&] { return engine_.HoldingJob(); }, std::chrono::seconds(60))) _exit(3);
      uint8_t bytes[kFaxEventSize];
      EncodeFaxEvent(engine_.Jobs().back(), bytes);
      if (write(report[1], bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) _exit(4);
      for (;;) pause();  // in the call until killed
    }
    close(report[1]);
    uint8_t bytes[kFaxEventSize];
    size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t r = read(report[0], bytes + got, sizeof bytes - got);
      if (r <= 0) break;  // the child ended without a send in hand
      got += static_cast<size_t>(r);
    }
    close(report[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof bytes && DecodeFaxEvent(bytes, sizeof bytes, held);
  }

  static std::string TakenFile() { return std::string(g_Paths.QueueDir) + "/sending.q"; }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  static size_t LiveQueued() {
    return ReadLive(g_Paths.FutureSendQueue).size() + ReadLive(g_Paths.SendNowQueue).size() +
           static_cast<size_t>(CountFiles(g_Paths.QueueDir, ".snd"));
  }

  // A start that runs to its end without a send reaching an engine: the recovery and one
  // pass, then the stop (which logs what waits for the OutBox).
  static void StartWithoutEngine() {
    ResetSchedulerState();
    RecoverQueuesAtStart();
    SchedulerQueueWork();
    SchedulerFlushAtStop();
  }
};

TEST_F(SendKilledMidCallTest, ASendKilledTwiceMidCallIsLoggedAsAbortedOnceAndNotSentAThirdTime) {
  DropSend();
  FaxEvent first{}, second{};
  ASSERT_TRUE(StartAndKillMidCall(&first)) << "the send never reached the engine";
  EXPECT_EQ(first.Flags & kEventRetry, 0u) << "a new send";
  EXPECT_TRUE(Exists(TakenFile())) << "the send in the engine's hands is in the hand-over file";
  EXPECT_EQ(LiveQueued(), 0u);

  // Killed once: the next start brings it back once, with the retry flag, and sends it.
  ASSERT_TRUE(StartAndKillMidCall(&second)) << "the send killed once was not sent again";
  EXPECT_EQ(second.EventNumber, first.EventNumber);
  EXPECT_STREQ(second.Recipient, "Ann Far");
  EXPECT_EQ(second.Flags & kEventRetry, kEventRetry) << "brought back with the retry flag";
  EXPECT_EQ(second.EventError, 2042) << "marked as a send cut short";
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 0u);

  // Killed a second time: the next start logs it as aborted, once, and sends nothing.
  ResetSchedulerState();
  engine_.Start();
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return !ReadLive(g_Paths.OutBoxLog).empty() && !Exists(TakenFile()); }))
      << "the send killed twice never reached the OutBox";
  StopScheduler();
  engine_.Stop();
  g_StopFlag = 0;
  EXPECT_EQ(engine_.JobCount(), 0u) << "sent a third time";
  EXPECT_EQ(LiveQueued(), 0u) << "queued a third time";
  std::vector<FaxEvent> logged = ReadLive(g_Paths.OutBoxLog);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].EventNumber, first.EventNumber);
  EXPECT_STREQ(logged[0].Recipient, "Ann Far");
  EXPECT_STREQ(logged[0].Subject, "Quarterly figures");
  EXPECT_EQ(logged[0].State, 102) << "Event Was Aborted";
  EXPECT_EQ(logged[0].EventError, 2042) << "Snd_WasAborted";
  EXPECT_EQ(logged[0].NumberOfErrors, 1);
  EXPECT_EQ(logged[0].Flags & kEventRetry, 0u);
  EXPECT_NE(logged[0].ConcludedDate, 0);

  // And it stays so at every later start.
  StartWithoutEngine();
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 1u) << "logged twice";
  EXPECT_EQ(LiveQueued(), 0u);
}

TEST_F(SendKilledMidCallTest, ASendKilledOnceAfterARedialIsStillBroughtBack) {
  // A busy line's redial puts the send back with the retry flag too: that is no sign that a
  // start brought it back before, so one kill during its next call still brings it back.
  g_Settings.Modem1SendByEmailOk = 1;
  DropSend();
  ResetSchedulerState();
  engine_.Script({StandInEngine::Outcome::kRetry});
  engine_.Start();
  StartScheduler();
  ASSERT_TRUE(engine_.WaitForFinished(1, std::chrono::seconds(30)));
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.FutureSendQueue).size() == 1; }))
      << "the redial was not queued";
  StopScheduler();
  engine_.Stop();
  g_StopFlag = 0;
  const std::vector<FaxEvent> redial = ReadLive(g_Paths.FutureSendQueue);
  ASSERT_EQ(redial.size(), 1u);
  EXPECT_EQ(redial[0].Flags & kEventRetry, kEventRetry) << "a redial carries the retry flag";
  // Due now, so that the next start sends it at once.
  std::vector<FaxEvent> fut = ReadAll(g_Paths.FutureSendQueue);
  for (size_t i = 0; i < fut.size(); ++i) {
    fut[i].ScheduledDate = 0;
    fut[i].ScheduledTime = 0;
    ASSERT_EQ(WriteEventRecordAt(g_Paths.FutureSendQueue, static_cast<uint32_t>(i), fut[i]), 1);
  }
  FaxEvent taken{}, again{};
  ASSERT_TRUE(StartAndKillMidCall(&taken));
  EXPECT_EQ(taken.Flags & kEventRetry, kEventRetry);
  ASSERT_TRUE(StartAndKillMidCall(&again)) << "a redial killed once was not brought back";
  EXPECT_EQ(again.EventNumber, taken.EventNumber);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 0u);
}

TEST_F(SendKilledMidCallTest, TheLogOfASendKilledTwiceIsWrittenOnceWhereverTheStartIsKilled) {
  // The state two kills mid-call leave, made for real; then the start that logs it is
  // killed at each of its file operations (before it, after it, half-way through a write),
  // and the start after must find the send logged exactly once.
  DropSend();
  FaxEvent held{};
  ASSERT_TRUE(StartAndKillMidCall(&held));
  ASSERT_TRUE(StartAndKillMidCall(&held));
  ASSERT_TRUE(Exists(TakenFile()));
  const std::string saved = dir_.Sub("saved");
  std::filesystem::create_directories(saved);
  auto copy_state = [](const std::string& from_queue, const std::string& from_log, const std::string& to_queue,
                       const std::string& to_log) {
    std::filesystem::remove_all(to_queue);
    std::filesystem::copy(from_queue, to_queue, std::filesystem::copy_options::recursive);
    std::filesystem::remove(to_log);
    if (std::filesystem::exists(from_log)) std::filesystem::copy_file(from_log, to_log);
  };
  copy_state(g_Paths.QueueDir, g_Paths.OutBoxLog, saved + "/queue", saved + "/eventout.log");

  // The operations of an uninterrupted start.
  KillingOps::count = 0;
  KillingOps::kill_at = -1;
  SetEventFileOps(&KillingOps::kOps);
  StartWithoutEngine();
  SetEventFileOps(nullptr);
  const int64_t total = KillingOps::count;
  ASSERT_GT(total, 0);
  ASSERT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 1u);

  int killed = 0;
  for (int64_t at = 1; at <= total && !HasFailure(); ++at) {
    for (KillMode mode : {KillMode::kBefore, KillMode::kAfter, KillMode::kTorn}) {
      const std::string where =
          StrFormat("killed at operation %lld of %lld (mode %d)", static_cast<long long>(at),
                    static_cast<long long>(total), static_cast<int>(mode));
      copy_state(saved + "/queue", saved + "/eventout.log", g_Paths.QueueDir, g_Paths.OutBoxLog);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        KillingOps::count = 0;
        KillingOps::kill_at = at;
        KillingOps::mode = mode;
        SetEventFileOps(&KillingOps::kOps);
        StartWithoutEngine();
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      for (int start = 0; start < 2; ++start) {
        StartWithoutEngine();
        std::vector<FaxEvent> logged = ReadLive(g_Paths.OutBoxLog);
        ASSERT_EQ(logged.size(), 1u) << where << ", start " << start;
        EXPECT_EQ(logged[0].State, 102) << where;
        EXPECT_EQ(logged[0].EventNumber, held.EventNumber) << where;
        EXPECT_EQ(LiveQueued(), 0u) << where;
        EXPECT_FALSE(Exists(TakenFile())) << where;
      }
    }
  }
  EXPECT_GT(killed, 0);
}

// ---- Drop files being written when their writer was killed -----------------------------

// Holds every fsync of a drop file's temporary file until the test lets it go, and says so.
struct HeldDropOps {
  static inline std::atomic<int> waiting{0};
  static inline std::atomic<bool> go{false};
  static inline int release_fd = -1;  // in a child process: the fsync waits for this pipe
  static inline int started_fd = -1;  // and first says on this one that it waits
  static bool IsDropTemp(int fd) {
    char path[512];
    const ssize_t n = readlink(StrFormat("/proc/self/fd/%d", fd).c_str(), path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strstr(path, "/drop-") != nullptr;
  }
  static int Fsync(int fd) {
    if (IsDropTemp(fd)) {
      waiting.fetch_add(1);
      char c = 1;
      if (started_fd >= 0 && write(started_fd, &c, 1) != 1) _exit(5);
      if (release_fd >= 0) {
        char c;
        while (read(release_fd, &c, 1) < 0 && errno == EINTR) {
        }
      } else {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return ::fsync(fd);
  }
  static constexpr EventFileOps kOps = {nullptr, nullptr, Fsync, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(SchedulerCrashTest, DropFileTemporariesOfKilledWritersGoAtTheStartAndLiveWritersKeepTheirs) {
  ClearQueueFolder();
  // Two drop files written whole, and a queued send: none of them may be touched.
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", "whole drop 1")), 1);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", "whole drop 2")), 1);
  FaxEvent queued = MakeSend(kEventByModem, "5550100", "queued");
  queued.EventNumber = 7;
  ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, queued), 1);

  // Writers killed (SIGKILL) inside WriteDropFile, where each leaves its temporary file.
  const struct {
    int64_t op;
    KillMode mode;
    const char* why;
  } kills[] = {
      {1, KillMode::kTorn, "half of the record written"},
      {2, KillMode::kBefore, "the record written, not flushed"},
      {3, KillMode::kBefore, "flushed, killed before its rename"},
  };
  for (const auto& k : kills) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingOps::count = 0;
      KillingOps::kill_at = k.op;
      KillingOps::mode = k.mode;
      SetEventFileOps(&KillingOps::kOps);
      WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", "killed writer"));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << k.why;
  }
  const int dead_writers = CountFiles(g_Paths.QueueDir, ".tmp");
  ASSERT_EQ(dead_writers, 3) << "each killed writer leaves its temporary file";
  // One left under this process's own id by an ended process that had the same id before.
  const std::string same_id =
      StrFormat("%s/drop-%d-1f2e-4000000000.tmp", g_Paths.QueueDir, static_cast<int>(getpid()));
  {
    FILE* f = fopen(same_id.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }

  // A writer of another process (brelset, Daskin, a print job) in the middle of its write.
  int release[2], started[2];
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(started), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(release[1]);
    close(started[0]);
    HeldDropOps::release_fd = release[0];
    HeldDropOps::started_fd = started[1];
    SetEventFileOps(&HeldDropOps::kOps);
    _exit(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", "other process")) == 1 ? 0 : 6);
  }
  close(release[0]);
  close(started[1]);
  char c = 0;
  ASSERT_EQ(read(started[0], &c, 1), 1) << "the other process's writer never started";
  close(started[0]);

  // A writer of this process (the Send Fax dialog on another thread) in the middle of its write.
  HeldDropOps::go = false;
  HeldDropOps::waiting = 0;
  SetEventFileOps(&HeldDropOps::kOps);
  int own_result = -1;
  std::thread own([&] {
    own_result = WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550100", "own thread"));
  });
  ASSERT_TRUE(WaitUntil([] { return HeldDropOps::waiting.load() == 1; })) << "this process's writer never started";
  ASSERT_EQ(CountFiles(g_Paths.QueueDir, ".tmp"), dead_writers + 3);

  // The start.
  ResetSchedulerState();
  RecoverQueuesAtStart();
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".tmp"), 2) << "left: the two writers still at work, nothing else";
  EXPECT_NE(access(same_id.c_str(), F_OK), 0) << "the leftover under this process's id is left";
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 2) << "a whole drop file was touched";
  EXPECT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 1u);

  // Both writers finish their drop files.
  HeldDropOps::go = true;
  own.join();
  SetEventFileOps(nullptr);
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's drop file failed";
  EXPECT_EQ(own_result, 1) << "this process's drop file failed";
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".tmp"), 0);
  std::multiset<std::string> dropped;
  if (DIR* d = opendir(g_Paths.QueueDir)) {
    while (struct dirent* ent = readdir(d)) {
      const std::string name = ent->d_name;
      FaxEvent e{};
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".snd") == 0 &&
          ReadDropFile((std::string(g_Paths.QueueDir) + "/" + name).c_str(), &e) == 1)
        dropped.insert(e.Recipient);
    }
    closedir(d);
  }
  EXPECT_EQ(dropped, (std::multiset<std::string>{"other process", "own thread", "whole drop 1", "whole drop 2"}));
}

}  // namespace
