// The send scheduler thread against the stand-in engine: drop files to queues, the
// dispatch order, the do-not-dial list, redials, the OutBox and InBox logs, and the
// flush at the stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "shell/timetext.h"
#include "shell/app_state.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps "\r\n" line ends as written, which the stop-list texts depend on.
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool Exists(const std::string& path) {
  // True when stat succeeds, which is used to see whether a claimed drop file was restored under
  // its old name.
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(SchedulerFixture, EmailGoesFirstWhenEmailAndModemSendsWait) {
  // E-mail sending and modem 1 are both enabled, so both kinds of send can be dispatched. The
  // e-mail send still goes first, even though the modem drop file was written first.
  g_Settings.Modem1SendByEmailOk = 1;
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  // The modem send is dropped first, so it lies first in both queues.
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550101", "By modem")), 1);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByEmail, "someone@example.com", "By mail")), 1);
  engine_.Start();
  StartScheduler();

  // Waits up to 30 s for the engine to finish two jobs; Jobs() gives them in the order they were
  // handed over.
  ASSERT_TRUE(engine_.WaitForFinished(2, 30s));
  std::vector<FaxEvent> jobs = engine_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Flags & kEventByEmail, kEventByEmail);
  EXPECT_STREQ(jobs[0].Recipient, "By mail");
  EXPECT_EQ(jobs[1].Flags & kEventByModem, kEventByModem);
  EXPECT_STREQ(jobs[1].Recipient, "By modem");
  // Each handed over once, with its own event number.
  EXPECT_NE(jobs[0].EventNumber, jobs[1].EventNumber);
  // Zero is not accepted as a dispatched job's event number, and the two jobs must not share one.
  EXPECT_NE(jobs[0].EventNumber, 0);

  // The scheduler writes the OutBox log only after the engine reports a result, so this polls
  // until both records appear before reading.
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 2; }));
  std::vector<FaxEvent> out = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(out[0].EventNumber, jobs[0].EventNumber);
  EXPECT_EQ(out[0].State, 101);
  EXPECT_EQ(out[1].EventNumber, jobs[1].EventNumber);
  // No live record is left in either queue once both sends are dispatched and logged.
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue) + CountLiveEvents(g_Paths.FutureSendQueue), 0u);
}

TEST_F(SchedulerFixture, NumberOnDoNotDialListIsLoggedAsStoppedAndNeverHandedOver) {
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  WriteText(g_Paths.StopFaxFile, "\r\n5551234\r\n\r\n");
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "555-1234\\ ", "Do not call")), 1);
  engine_.Start();
  StartScheduler();

  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }));
  FaxEvent logged = ReadLive(g_Paths.OutBoxLog)[0];
  // A stopped send is logged with state 206, error 2060, last modem result 200, one error, modem 1
  // and a conclusion date, and the engine never sees it.
  EXPECT_EQ(logged.State, 206);
  EXPECT_EQ(logged.EventError, 2060);
  EXPECT_EQ(logged.LastModemResult, 200);
  EXPECT_EQ(logged.NumberOfErrors, 1);
  EXPECT_EQ(logged.ModemNumber, 1);
  EXPECT_NE(logged.ConcludedDate, 0);
  EXPECT_EQ(StopNoticeWord.load(), 1);
  // Another send after it still goes out: the stop did not wedge the channel.
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5559876", "Allowed")), 1);
  // 99 is the value RequeueSentEvent itself stores in the drop-scan counter after writing a drop
  // file, so the new file is picked up without waiting for the counter to climb.
  g_DropScanTick = 99;
  ASSERT_TRUE(engine_.WaitForFinished(1, 30s));
  std::vector<FaxEvent> jobs = engine_.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_STREQ(jobs[0].Recipient, "Allowed");
  // The waiting-send count is back at zero, so the stopped send was not left counted.
  EXPECT_EQ(QueuedSendCount.load(), 0);
}

// A send waiting to redial (busy, no answer) or an e-mail waiting for its one retry carries
// the retry flag. When the user lists its number or address meanwhile, the stop ends it:
// one OutBox record with 206/2060, nothing back in the queues, and the channel free for
// the next send.
TEST_F(SchedulerFixture, ListedNumberOfASendWaitingToRetryIsLoggedOnceAndNeverRequeued) {
  struct Case {
    uint32_t via;
    const char* number;
    const char* list;
    const char* why;
  } cases[] = {
      {kEventByModem, "5551234", "5551234\r\n", "a fax waiting to redial after a busy line"},
      {kEventByEmail, "fax@example.com", "Fax@Example.com\r\n", "an e-mail waiting for its retry"},
  };
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  g_Settings.Modem1SendByEmailOk = 1;
  engine_.Start();
  StartScheduler();
  size_t logged_before = 0;
  // logged_before carries the OutBox size from one case to the next, so each case checks only the
  // records it added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // In the e-mail case the listed address differs in letter case from the one dialled, so the
    // match must ignore case.
    WriteText(g_Paths.StopFaxFile, c.list);
    FaxEvent waiting = MakeSend(c.via, c.number, "Listed meanwhile");
    waiting.Flags |= kEventRetry;
    // The e-mail case also has a retry count of 1, as a send waiting for its one retry would.
    if (c.via == kEventByEmail) SetRetryCount(&waiting, 1);
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, waiting), 1);
    // A send after it goes out: once it is logged, the stopped one has been settled.
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5559876", "Allowed")), 1);
    g_DropScanTick = 99;
    // Waits for two new OutBox records, the stopped send and the allowed one behind it; the
    // allowed one being logged shows the channel was freed.
    ASSERT_TRUE(WaitUntil([&] { return ReadLive(g_Paths.OutBoxLog).size() == logged_before + 2; }))
        << ReadLive(g_Paths.OutBoxLog).size() << " OutBox records";
    std::vector<FaxEvent> out = ReadLive(g_Paths.OutBoxLog);
    int stopped = 0;
    for (size_t i = logged_before; i < out.size(); ++i) {
      if (std::string(out[i].Recipient) != "Listed meanwhile") continue;
      ++stopped;
      EXPECT_EQ(out[i].State, 206);
      EXPECT_EQ(out[i].EventError, 2060);
      // The logged record has the retry flag clear, so it does not read as an attempt still
      // pending.
      EXPECT_EQ(out[i].Flags & kEventRetry, 0u);
    }
    EXPECT_EQ(stopped, 1);
    logged_before = out.size();
    EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue) + CountLiveEvents(g_Paths.FutureSendQueue), 0u);
    // No .snd file is left, so the stopped send was not written back as a drop file for a later
    // pass.
    EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 0);
    for (const FaxEvent& job : engine_.Jobs()) EXPECT_STRNE(job.Recipient, "Listed meanwhile");
  }
  // Nothing stopped comes back later either: the queues stay empty while the scheduler runs on.
  StopScheduler();
  // Checked after the thread has stopped, so a re-queue that happened late would already be in the
  // files.
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue) + CountLiveEvents(g_Paths.FutureSendQueue), 0u);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), logged_before);
}

TEST(StopList, MatchRules) {
  struct Case {
    const char* list;
    const char* number;
    bool match;
  } cases[] = {
      {"5551234\n", "5551234", true},
      {"5551234\n", "(555) 123-4", true},     // reduced to its digits
      {"5551234\n", "15551234", false},       // 7 digits: only an identical number
      {"55512345\n", "0015551234567", true},  // 8 or more: anywhere in the number
      {"55512345\n", "5551234", false},
      {"\n\r\n   \n", "5551234", false},  // blank lines match nothing
      {"\n\n", "", false},
      {"Fax@Example.com\n", "fax@example.com", true},  // addresses keep their text, case-blind
      {"example.com\n", "fax@example.com", false},     // no at sign: the line keeps only its digits
      {"555 1234 \\\r\n", "5551234", true},            // line ends, blanks and backslashes cut
  };
  // Seven digits must match the whole number; eight or more may match anywhere in it. A line with
  // an at sign is compared as text ignoring case, and any other line keeps only its digits, so
  // "example.com" keeps none and matches nothing.
  for (const Case& c : cases)
    EXPECT_EQ(StopListMatches(c.list, c.number), c.match) << c.list << " / " << c.number;
}

TEST_F(SchedulerFixture, TakingFromTheSendNowQueuePrefersUnscheduledRecords) {
  uint16_t t = 0, d = 0;
  // An hour ago: already due, but with a nonzero date, so the first sweep treats the record as
  // scheduled.
  DosDateTimeOf(std::time(nullptr) - 3600, &t, &d);
  struct Rec {
    const char* who;
    uint32_t flags;
    bool scheduled;
  };
  struct Case {
    std::vector<Rec> queue;
    int selector;
    const char* taken;  // null: nothing
    const char* why;
  } cases[] = {
      {{{"S", kEventByEmail, true}, {"U", kEventByEmail, false}}, 6, "U", "the first sweep passes the scheduled one"},
      {{{"S", kEventByEmail, true}}, 6, "S", "the second sweep takes a scheduled one"},
      {{{"M", kEventByModem, false}, {"E", kEventByEmail, true}}, 6, "E", "only the e-mail kind"},
      {{{"D", kEventByEmail | kEventDead, false}}, 6, nullptr, "a dead record is never taken"},
      {{{"S", kEventByEmail, true}, {"U", kEventByEmail, false}}, 3, "S", "a look takes the first live match"},
      {{{"I", kEventByInternet, false}}, 5, nullptr, "the modem selector passes an internet send"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty send-now queue file, with event numbers counting again from
    // 1.
    unlink(g_Paths.SendNowQueue);
    int32_t number = 0;
    for (const Rec& r : c.queue) {
      // The record is made from its send kind alone and then given its full flags, so a dead case
      // still keeps its kind.
      FaxEvent e = MakeSend(r.flags & ~kEventDead, "1", r.who);
      e.Flags = r.flags;
      e.EventNumber = ++number;
      if (r.scheduled) {
        e.ScheduledDate = d;
        e.ScheduledTime = t;
      }
      ASSERT_EQ(AppendEventRecord(g_Paths.SendNowQueue, e), 1);
    }
    FaxEvent out{};
    // Selectors 4 to 6 take the record and mark it dead in the queue, while 1 to 3 only look and
    // leave it live, as the still_live check below shows; a look returns the first live match,
    // scheduled or not.
    int rc = GetSendNowEvent(&out, 0, c.selector);
    EXPECT_EQ(rc, c.taken ? 1 : 0) << c.why;
    if (c.taken) {
      EXPECT_STREQ(out.Recipient, c.taken) << c.why;
      EXPECT_EQ(out.Flags & kEventDead, 0u) << c.why;
      // A take marks it dead in the queue; a look leaves it live.
      bool still_live = false;
      for (const FaxEvent& e : ReadLive(g_Paths.SendNowQueue)) still_live |= strcmp(e.Recipient, c.taken) == 0;
      EXPECT_EQ(still_live, c.selector < 4) << c.why;
    }
  }
}

TEST_F(SchedulerFixture, RetriedSendComesBackWithNewEventNumberAndOnlyTheFinalOneIsLogged) {
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  // With the Send Queue window open, the posts the scheduler sends it can be read back through
  // windows_.
  windows_.Open(ShellWindow::kSendQueue);
  // The first attempt asks for a retry and the second finishes, so the one drop file produces two
  // jobs.
  engine_.Script({StandInEngine::Outcome::kRetry, StandInEngine::Outcome::kFinish});
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550199", "Busy line")), 1);
  engine_.Start();
  StartScheduler();

  ASSERT_TRUE(engine_.WaitForFinished(2, 30s));
  std::vector<FaxEvent> jobs = engine_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[0].EventNumber, jobs[1].EventNumber);
  // Polled until the single OutBox record is written; the retried attempt must never be logged.
  ASSERT_TRUE(WaitUntil([] { return ReadAll(g_Paths.OutBoxLog).size() == 1; }));
  StopScheduler();
  std::vector<FaxEvent> out = ReadAll(g_Paths.OutBoxLog);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].EventNumber, jobs[1].EventNumber);
  EXPECT_EQ(out[0].State, 101);
  // Only the final attempt is logged, under its own new number and with the retry flag clear.
  EXPECT_EQ(out[0].Flags & kEventRetry, 0u);
  // The Send Queue window heard of the redial and of the final send.
  std::vector<FakeShellWindows::Post> removed =
      windows_.TakenBy(ShellWindow::kSendQueue, ID_QUEUE_EVENT_REMOVED);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].lparam, jobs[0].EventNumber);
  // One removed post for each attempt, in the order of their numbers.
  EXPECT_EQ(removed[1].lparam, jobs[1].EventNumber);
  EXPECT_EQ(windows_.TakenBy(ShellWindow::kSendQueue, ID_QUEUE_EVENT_ADDED).size(), 2u);
  // No two posts to the window were ever being handled at the same time.
  EXPECT_EQ(windows_.OverlappingPosts(), 0);
}

TEST_F(SchedulerFixture, FourWritersDroppingAtOnceGiveOneRecordAndOneEventNumberPerFile) {
  // Nothing is dispatched: the records stay in the queues.
  g_Settings.Modem1SendByEmailOk = 0;
  g_Settings.Modem1SendByInternetOk = 0;
  g_Settings.Modem1Usage = 0;
  StartScheduler();
  constexpr int kWriters = 4, kEach = 250;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Four threads each write 250 drop files at once, each with its own recipient text, so a lost
    // or doubled file shows up in the set of names.
    writers.emplace_back([w, &failures] {
      for (int i = 0; i < kEach; ++i) {
        std::string who = StrFormat("writer %d item %d", w, i);
        if (WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550000", who.c_str())) != 1)
          failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);

  // Up to 120 s for all 1000 records to reach a queue and every .snd file to be consumed.
  ASSERT_TRUE(WaitUntil(
      [] {
        return CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue) ==
                   kWriters * kEach &&
               CountFiles(g_Paths.QueueDir, ".snd") == 0;
      },
      120s));
  StopScheduler();
  std::vector<FaxEvent> all = ReadLive(g_Paths.FutureSendQueue);
  for (const FaxEvent& e : ReadLive(g_Paths.SendNowQueue)) all.push_back(e);
  ASSERT_EQ(all.size(), static_cast<size_t>(kWriters * kEach));
  std::set<int32_t> numbers;
  std::set<std::string> who;
  for (const FaxEvent& e : all) {
    numbers.insert(e.EventNumber);
    who.insert(e.Recipient);
    EXPECT_NE(e.EventNumber, 0);
  }
  // As many distinct numbers as records: no number was given out twice while drops arrived at the
  // same time.
  EXPECT_EQ(numbers.size(), all.size());
  EXPECT_EQ(who.size(), all.size());  // every file once: none lost, none twice
  EXPECT_EQ(QueuedSendCount.load(), kWriters * kEach);
  // No .tmp or .claim file is left behind, so every claim was completed.
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".tmp"), 0);
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".claim"), 0);
}

TEST_F(SchedulerFixture, FinishedSendWaitingAtShutDownIsLoggedBeforeTheSchedulerEnds) {
  // The engine finished a send the scheduler has not logged yet when the stop comes.
  ModemRequest = MakeSend(kEventByModem, "5550142", "Last one");
  ModemRequest.EventNumber = 4242;
  ModemRequest.State = 101;
  SendDone = 1;
  ReceivedEvent = FaxEvent{};
  ReceivedEvent.Signature = kFaxEventSignature;
  ReceivedEvent.EventType = 1;
  ReceivedEvent.State = 101;
  ReceivedReady = 1;
  g_StartupComplete = 0;  // the scheduler never reaches a logging step
  ASSERT_TRUE(StartSchedulerThread());
  // The thread was started directly rather than through StartScheduler, so the fixture's running_
  // flag is set by hand for StopScheduler to act on.
  running_ = true;
  StopScheduler();
  std::vector<FaxEvent> out = ReadAll(g_Paths.OutBoxLog);
  // The stop alone logs the waiting send and receive, one record each, and clears both ready
  // flags.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].EventNumber, 4242);
  EXPECT_EQ(ReadAll(g_Paths.InBoxLog).size(), 1u);
  EXPECT_EQ(SendDone.load(), 0);
  EXPECT_EQ(ReceivedReady.load(), 0);
}

TEST_F(SchedulerFixture, SendStillRunningAtShutDownIsLoggedWhenTheEngineFinishesIt) {
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  engine_.Hold(true);  // the engine finishes the job only when the stop flag rises
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550143", "In progress")), 1);
  engine_.Start();
  StartScheduler();
  // The stop is asked for only once the engine holds the job, so the send is mid-flight when the
  // stop begins.
  ASSERT_TRUE(WaitUntil([this] { return engine_.HoldingJob(); }));
  StopScheduler();
  std::vector<FaxEvent> out = ReadAll(g_Paths.OutBoxLog);
  // One OutBox record for the held job: the stop waited for the engine's result and logged it.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_STREQ(out[0].Recipient, "In progress");
  EXPECT_EQ(out[0].State, 101);
}

TEST_F(SchedulerFixture, HandedOverJobThatNoEngineTookGoesBackUnchangedAtTheStop) {
  g_Settings.Modem1SendByEmailOk = 1;
  // Scheduled for yesterday: due, and a schedule that a re-queue would have moved.
  FaxEvent job = MakeSend(kEventByEmail, "a@example.com", "Never taken");
  // DosDateTimeOf(time, &time_word, &date_word) puts yesterday's time and date on the job.
  DosDateTimeOf(std::time(nullptr) - 24 * 3600, &job.ScheduledTime, &job.ScheduledDate);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, job), 1);
  StartScheduler();  // no engine: the e-mail job is handed over and waits
  // The kRequestJob bit in ModemRequestFlags shows the job has been handed over and is waiting for
  // an engine.
  ASSERT_TRUE(WaitUntil([] { return (ModemRequestFlags.load() & kRequestJob) != 0; }));
  const int32_t handed = ModemRequest.EventNumber;
  ASSERT_NE(handed, 0);
  StopScheduler();
  // The stop withdrew the request before the job went back to the queue.
  EXPECT_EQ(ModemRequestFlags.load() & kRequestJob, 0);
  // Back in the send-now queue as it was: no new drop file, no new number, no new time.
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 0);
  std::vector<FaxEvent> now = ReadLive(g_Paths.SendNowQueue);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].EventNumber, handed);
  EXPECT_EQ(now[0].ScheduledDate, job.ScheduledDate);
  EXPECT_EQ(now[0].ScheduledTime, job.ScheduledTime);
  EXPECT_STREQ(now[0].Recipient, "Never taken");
  EXPECT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 0u);
  EXPECT_EQ(ReadAll(g_Paths.OutBoxLog).size(), 0u);
  // The returned job still counts as one waiting send.
  EXPECT_EQ(QueuedSendCount.load(), 1);
}

TEST_F(SchedulerFixture, DropFilesOfWrongSizeOrSignatureAreRemovedAndNothingIsQueued) {
  SchedulerTiming t = GetSchedulerTiming();
  // drop_size_tries is lowered to 5 so files of the wrong size are given up on quickly.
  t.drop_size_tries = 5;
  SetSchedulerTiming(t);
  // Three bad drop files: 1000 bytes, exactly kFaxEventSize zero bytes (the right size but no
  // signature), and one byte too many.
  WriteText(std::string(g_Paths.QueueDir) + "/00000070.snd", std::string(1000, 'x'));
  WriteText(std::string(g_Paths.QueueDir) + "/00000071.snd", std::string(kFaxEventSize, '\0'));
  WriteText(std::string(g_Paths.QueueDir) + "/00000072.snd", std::string(kFaxEventSize + 1, '\0'));
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return CountFiles(g_Paths.QueueDir, ".snd") == 0; }));
  StopScheduler();
  EXPECT_EQ(CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue), 0u);
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".claim"), 0);
  EXPECT_EQ(QueuedSendCount.load(), 0);
}

TEST_F(SchedulerFixture, FailedAppendLeavesTheDropFileForALaterPass) {
  g_Settings.Modem1SendByEmailOk = 0;
  g_Settings.Modem1Usage = 0;
  // With MessageBoxAndStopOnError set, the failed append is reported through the prompter, whose
  // text is checked below.
  g_Settings.MessageBoxAndStopOnError = 1;
  // The future queue cannot be written: a folder stands where the file belongs.
  ASSERT_EQ(mkdir(g_Paths.FutureSendQueue, 0700), 0);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "5550150", "Kept")), 1);
  StartScheduler();
  ASSERT_TRUE(WaitUntil([this] { return prompter_.Count() >= 1; }));
  EXPECT_NE(prompter_.Last().text.find("Main"), std::string::npos);
  EXPECT_NE(prompter_.Last().text.find("Is your harddrive full?"), std::string::npos);
  // The drop file is kept, so the send can still be queued later.
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 1);
  // Once the disk is usable again, the same send is queued.
  ASSERT_EQ(rmdir(g_Paths.FutureSendQueue), 0);
  // Sets the counter to 99 again so the kept file is looked at soon.
  g_DropScanTick = 99;
  ASSERT_TRUE(WaitUntil(
      [] { return CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue) == 1; }));
  StopScheduler();
  std::vector<FaxEvent> all = ReadLive(g_Paths.SendNowQueue);
  for (const FaxEvent& e : ReadLive(g_Paths.FutureSendQueue)) all.push_back(e);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_STREQ(all[0].Recipient, "Kept");
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 0);
}

TEST_F(SchedulerFixture, FutureSendWaitsInTheFutureQueueUntilDue) {
  g_Settings.Modem1SendByEmailOk = 1;
  FaxEvent later = MakeSend(kEventByEmail, "later@example.com", "Later");
  uint16_t t = 0, d = 0;
  // Three days ahead, so this send waits in the future queue while the other goes out.
  DosDateTimeOf(std::time(nullptr) + 3 * 24 * 3600, &t, &d);
  later.ScheduledTime = t;
  later.ScheduledDate = d;
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, later), 1);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByEmail, "now@example.com", "Now")), 1);
  engine_.Start();
  StartScheduler();
  ASSERT_TRUE(engine_.WaitForFinished(1, 30s));
  // Several more due scans pass without the later one moving.
  for (int i = 0; i < 3; ++i) {
    // Seeing the counter reach 300 and then fall below it shows it was reset once, which counts as
    // one due scan; the loop waits for three.
    ASSERT_TRUE(WaitUntil([] { return g_DropScanTick.load() >= 300; }));
    ASSERT_TRUE(WaitUntil([] { return g_DropScanTick.load() < 300; }));  // a due scan ran
  }
  StopScheduler();
  EXPECT_EQ(engine_.JobCount(), 1u);
  EXPECT_STREQ(engine_.Jobs()[0].Recipient, "Now");
  std::vector<FaxEvent> fut = ReadLive(g_Paths.FutureSendQueue);
  ASSERT_EQ(fut.size(), 1u);
  EXPECT_STREQ(fut[0].Recipient, "Later");
  // After those scans the nothing-due word is 1, and the later send has not moved.
  EXPECT_EQ(NothingDueWord.load(), 1);
}

TEST_F(SchedulerFixture, ReceivedFaxesAreLoggedOneAfterTheOtherWithFollowUpsAfterTheAppend) {
  g_Settings.ForwardFaxToFax = 1;
  g_Settings.ForwardFaxToEmail = 1;
  g_Settings.IncomingFaxCompletedDialogBox = 1;
  windows_.Open(ShellWindow::kInBox);
  // Every window take is slowed by 15 ms, so two posts sent too close together would overlap and
  // be counted.
  windows_.SetTakeDelay(15ms);
  std::vector<int32_t> forwarded;
  std::vector<size_t> logged_when_forwarded;
  std::mutex m;
  LogFollowUps hooks;
  // The hook records the InBox log size at the moment of forwarding, which shows whether the
  // record was appended before the forward ran.
  hooks.forward_to_fax = [&](const FaxEvent& e) {
    std::lock_guard<std::mutex> lock(m);
    forwarded.push_back(e.EventNumber);
    logged_when_forwarded.push_back(ReadAll(g_Paths.InBoxLog).size());
  };
  int to_email = 0;
  hooks.forward_to_email = [&](const FaxEvent&) { ++to_email; };
  SetLogFollowUps(hooks);
  // Two received faxes with different destination files are delivered before the engine and the
  // scheduler start.
  for (int i = 0; i < 2; ++i) {
    FaxEvent r{};
    r.Signature = kFaxEventSignature;
    r.EventType = 1;
    r.State = 101;
    SafeStrCpy(r.DestinationFile, StrFormat("/tmp/received%d.dcx", i).c_str(), sizeof r.DestinationFile);
    engine_.DeliverReceived(r);
  }
  engine_.Start();
  StartScheduler();
  ASSERT_TRUE(windows_.WaitForTaken(ShellWindow::kInBox, ID_INBOX_EVENT_ADDED, 2, 30s));
  StopScheduler();
  std::vector<FaxEvent> in = ReadAll(g_Paths.InBoxLog);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].EventNumber, 1);  // receive numbers come from their own counter
  EXPECT_EQ(in[1].EventNumber, 2);
  EXPECT_EQ(windows_.OverlappingPosts(), 0);
  std::vector<FakeShellWindows::Post> posts = windows_.TakenBy(ShellWindow::kInBox, ID_INBOX_EVENT_ADDED);
  // record_index gives each post's position in the InBox log, 0 for the first fax and 1 for the
  // second.
  EXPECT_EQ(posts[0].block.record_index, 0);
  EXPECT_EQ(posts[1].block.record_index, 1);
  EXPECT_STREQ(posts[1].block.record.DestinationFile, "/tmp/received1.dcx");
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[0], 1);
  EXPECT_EQ(logged_when_forwarded[0], 1u);  // the forward ran after its record was in the log
  EXPECT_EQ(logged_when_forwarded[1], 2u);
  EXPECT_EQ(to_email, 2);
  EXPECT_EQ(InBoxEventCount.load(), 2);
  // The InBox window was open: no question.
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(SchedulerFixture, FailedInBoxAppendStartsNoFollowUp) {
  g_Settings.ForwardFaxToFax = 1;
  int forwards = 0;
  LogFollowUps hooks;
  hooks.forward_to_fax = [&](const FaxEvent&) { ++forwards; };
  SetLogFollowUps(hooks);
  // A folder at the InBox log path makes the append fail.
  ASSERT_EQ(mkdir(g_Paths.InBoxLog, 0700), 0);
  FaxEvent r{};
  r.Signature = kFaxEventSignature;
  r.EventType = 1;
  // LogInBoxEvent still returns 1 when the append fails; the failure shows only as the prompt and
  // as no forward being started.
  EXPECT_EQ(LogInBoxEvent(r), 1);
  EXPECT_EQ(forwards, 0);
  ASSERT_EQ(prompter_.Count(), 1u);
  // rfind(text, 0) == 0 checks that the prompt text begins with this message.
  EXPECT_EQ(prompter_.Last().text.rfind("Main22, Could not open the Events Log InBox file:\n", 0), 0u);
}

TEST_F(SchedulerFixture, IncomingFaxQuestionOpensTheInBoxOnYes) {
  g_Settings.IncomingFaxCompletedDialogBox = 1;
  // The scripted answer Yes makes the main dialog receive ID_FAXBOX_INBOX.
  prompter_.Script({kPromptYes});
  FaxEvent r{};
  r.Signature = kFaxEventSignature;
  r.EventType = 1;
  ASSERT_EQ(LogInBoxEvent(r), 1);
  ASSERT_TRUE(windows_.WaitForTaken(ShellWindow::kMainDialog, ID_FAXBOX_INBOX, 1, 30s));
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text,
            "An incoming fax has completed and is in the InBox.\n\nTo view the fax, load the InBox?\n\nDo "
            "you want to "
            "load the InBox now?");
  EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kYesNo);
}

TEST_F(SchedulerFixture, AutoPrintWaitsForThePrintFaxDialogAndMarksTheFaxRead) {
  g_Settings.AutoPrintIncomingFax = 1;
  g_Settings.IncomingFaxCompletedDialogBox = 0;
  std::atomic<int> printed{0};
  std::string printed_path;
  LogFollowUps hooks;
  hooks.print_received_fax = [&](const std::string& path) -> bool {
    printed_path = path;
    printed.fetch_add(1);
    return true;
  };
  SetLogFollowUps(hooks);
  // With the wait set to 5 and the Print Fax dialog marked open, the print has to wait; another
  // thread marks the dialog closed after 50 ms.
  SetAutoPrintWaitMs(5);
  WindowWords(ShellWindow::kPrintFax).open = 1;
  std::thread closer([] {
    std::this_thread::sleep_for(50ms);
    WindowWords(ShellWindow::kPrintFax).open = 0;
  });
  FaxEvent r{};
  r.Signature = kFaxEventSignature;
  r.EventType = 1;
  SafeStrCpy(r.DestinationFile, "/faxin/00000001.dcx", sizeof r.DestinationFile);
  ASSERT_EQ(LogInBoxEvent(r), 1);
  closer.join();
  ASSERT_TRUE(WaitUntil([&] { return printed.load() == 1; }));
  // JoinWorker waits for the auto-print worker, so the read flag is written before the log is read
  // back.
  JoinWorker(kWorkerAutoPrint);
  EXPECT_EQ(printed_path, "/faxin/00000001.dcx");
  std::vector<FaxEvent> in = ReadAll(g_Paths.InBoxLog);
  ASSERT_EQ(in.size(), 1u);
  // A successful print sets kEventRead on the logged record.
  EXPECT_EQ(in[0].Flags & kEventRead, kEventRead);
}

TEST_F(SchedulerFixture, AutoPrintGivesUpWhenThePrintFaxDialogStaysOpen) {
  g_Settings.AutoPrintIncomingFax = 1;
  g_Settings.IncomingFaxCompletedDialogBox = 0;
  int printed = 0;
  LogFollowUps hooks;
  hooks.print_received_fax = [&](const std::string&) {
    ++printed;
    return true;
  };
  SetLogFollowUps(hooks);
  // With a wait of 0 and the dialog open, the worker gives up at once: no print, no active worker,
  // and the fax stays unread.
  SetAutoPrintWaitMs(0);
  WindowWords(ShellWindow::kPrintFax).open = 1;
  FaxEvent r{};
  r.Signature = kFaxEventSignature;
  r.EventType = 1;
  ASSERT_EQ(LogInBoxEvent(r), 1);
  WindowWords(ShellWindow::kPrintFax).open = 0;
  EXPECT_FALSE(WorkerActive(kWorkerAutoPrint));
  EXPECT_EQ(printed, 0);
  std::vector<FaxEvent> in = ReadAll(g_Paths.InBoxLog);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].Flags & kEventRead, 0u);
}

TEST_F(SchedulerFixture, AutoPrintMarksTheFaxReadOnlyWhenItWasPrinted) {
  g_Settings.AutoPrintIncomingFax = 1;
  g_Settings.IncomingFaxCompletedDialogBox = 0;
  struct Case {
    bool have_printer;
    bool prints;
    bool read;
    const char* why;
  } cases[] = {
      {false, false, false, "nothing installed to print: the fax stays unread"},
      {true, false, false, "the print failed: the fax stays unread"},
      {true, true, true, "printed: the fax counts as read"},
  };
  for (const Case& c : cases) {
    std::atomic<int> calls{0};
    LogFollowUps hooks;
    // Without a print hook there is nothing to print with, so no call is made.
    if (c.have_printer) {
      hooks.print_received_fax = [&calls, &c](const std::string&) {
        calls.fetch_add(1);
        return c.prints;
      };
    }
    SetLogFollowUps(hooks);
    FaxEvent r{};
    r.Signature = kFaxEventSignature;
    r.EventType = 1;
    SafeStrCpy(r.DestinationFile, "/faxin/00000002.dcx", sizeof r.DestinationFile);
    ASSERT_EQ(LogInBoxEvent(r), 1) << c.why;
    JoinWorker(kWorkerAutoPrint);
    EXPECT_EQ(calls.load(), c.have_printer ? 1 : 0) << c.why;
    std::vector<FaxEvent> in = ReadAll(g_Paths.InBoxLog);
    ASSERT_FALSE(in.empty()) << c.why;
    EXPECT_EQ(in.back().Flags & kEventRead, c.read ? kEventRead : 0u) << c.why;
    // InBoxLogBusy is back at 0 after each case, so the worker let go of the log.
    EXPECT_EQ(InBoxLogBusy.load(), 0) << c.why;
  }
}

TEST_F(SchedulerFixture, OutBoxWriterReturnsZeroWhileTheLogIsBusy) {
  FaxEvent e = MakeSend(kEventByModem, "1", "x");
  // While OutBoxLogBusy is set, LogOutBoxEvent returns 0 and writes nothing; the count of one
  // record afterwards confirms it.
  OutBoxLogBusy = 1;
  EXPECT_EQ(LogOutBoxEvent(e), 0);
  OutBoxLogBusy = 0;
  EXPECT_EQ(LogOutBoxEvent(e), 1);
  EXPECT_EQ(ReadAll(g_Paths.OutBoxLog).size(), 1u);
  EXPECT_EQ(OutBoxEventCount.load(), 1);
}

TEST_F(SchedulerFixture, RequeuedEmailIsScheduled360TimeUnitsAhead) {
  FaxEvent e = MakeSend(kEventByEmail, "a@example.com", "Again");
  uint16_t t0 = 0, d0 = 0;
  // The clock is read before and after the call so the two readings bracket the stamp the re-queue
  // chose.
  DosDateTimeOf(std::time(nullptr), &t0, &d0);
  ASSERT_EQ(RequeueSentEvent(e), 1);
  uint16_t t1 = 0, d1 = 0;
  DosDateTimeOf(std::time(nullptr), &t1, &d1);
  EXPECT_EQ(g_DropScanTick.load(), 99);
  DIR* d = opendir(g_Paths.QueueDir);
  ASSERT_NE(d, nullptr);
  std::string found;
  while (struct dirent* ent = readdir(d)) {
    std::string n = ent->d_name;
    // Drop file names are eight characters plus ".snd", twelve in all.
    if (n.size() == 12 && n.substr(8) == ".snd") found = n;
  }
  closedir(d);
  ASSERT_FALSE(found.empty());
  std::vector<FaxEvent> back = ReadAll((std::string(g_Paths.QueueDir) + "/" + found).c_str());
  ASSERT_EQ(back.size(), 1u);
  // Rebuilds the stamp as date << 16 | time, the same form as the bounds, each of which adds 360
  // to a clock reading.
  uint32_t stamp = (static_cast<uint32_t>(back[0].ScheduledDate) << 16) | back[0].ScheduledTime;
  uint32_t lo = ((static_cast<uint32_t>(d0) << 16) | t0) + 360;
  uint32_t hi = ((static_cast<uint32_t>(d1) << 16) | t1) + 360;
  EXPECT_GE(stamp, lo);
  EXPECT_LE(stamp, hi);
}

TEST_F(SchedulerFixture, ClaimedDropFilesAreGivenBackAtTheStartUnlessAlreadyQueued) {
  FaxEvent queued = MakeSend(kEventByModem, "1", "Already queued");
  queued.EventNumber = 78;
  ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, queued), 1);
  uint8_t buf[kFaxEventSize];
  EncodeFaxEvent(MakeSend(kEventByModem, "2", "Cut short"), buf);
  // A claim's name is the drop file name, then the event number the claim carried, then ".claim";
  // number 77 matches no queued record.
  WriteText(std::string(g_Paths.QueueDir) + "/00000005.snd.77.claim",
            std::string(reinterpret_cast<char*>(buf), sizeof buf));
  EncodeFaxEvent(queued, buf);
  // Number 78 with the same content as the record already in the future queue, so that send is
  // queued already.
  WriteText(std::string(g_Paths.QueueDir) + "/00000006.snd.78.claim",
            std::string(reinterpret_cast<char*>(buf), sizeof buf));
  RecoverClaimedDropFiles();
  // The 77 claim is restored as its drop file, and the 78 claim is deleted without one.
  EXPECT_TRUE(Exists(std::string(g_Paths.QueueDir) + "/00000005.snd"));
  EXPECT_FALSE(Exists(std::string(g_Paths.QueueDir) + "/00000006.snd"));
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".claim"), 0);
}

TEST_F(SchedulerFixture, RetryThatCannotGoBackToTheQueueFolderIsLoggedInsteadOfLost) {
  FaxEvent e = MakeSend(kEventByModem, "5550177", "Nowhere to go");
  e.EventNumber = 91;
  e.Flags |= kEventRetry;
  // QueueDir now names a folder that does not exist, so the retry cannot be written back as a drop
  // file.
  SafeStrCpy(g_Paths.QueueDir, (std::string(g_Paths.QueueDir) + "/missing").c_str(), sizeof g_Paths.QueueDir);
  // It still returns 1: the failure is shown in a prompt and the send is logged in the OutBox
  // instead of being dropped.
  EXPECT_EQ(LogOutBoxEvent(e), 1);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(
      prompter_.Last().text.rfind(
          "While putting a sent event back in the send now queue, unable to create send fax event:\n", 0),
      0u);
  std::vector<FaxEvent> out = ReadAll(g_Paths.OutBoxLog);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].EventNumber, 91);
}

namespace {
// Stays -1 until the hook records a hand-over.
std::atomic<int32_t> g_handover_tick{-1};
void RecordHandOverTick() {
  // Runs at the hand-over and stores the drop-scan counter's value at that moment.
  g_handover_tick.store(g_DropScanTick.load());
}
}  // namespace

// With the send-now queue empty the scheduler sleeps past the logging and dispatch step's
// turns; a send that comes back to the queue meanwhile is still handed over at the step's
// next turn after it came, as the stepped scheduler does it: not at a turn gone by while
// it slept, and never out of the counter's rhythm. The program's own pass length.
TEST_F(SchedulerFixture, SendComingWhileTheQueueSleepsIsHandedOverAtTheNextTurnOfTheStep) {
  // Default timing, so the step's rhythm and pass length are the program's own.
  SetSchedulerTiming(SchedulerTiming{});
  const SchedulerTiming t = GetSchedulerTiming();
  g_Settings.Modem1SendByEmailOk = 1;
  g_handover_tick.store(-1);
  SetHandOverHook(RecordHandOverTick);
  StartScheduler();  // no engine: the job is handed over and waits
  // When the first pass was counted: no earlier than the scheduler's own start.
  ASSERT_TRUE(WaitUntil([] { return g_DropScanTick.load() >= 1; }));
  // Read after the counter reached 1, so the first pass was counted at this time or before.
  const uint64_t first_pass_seen = MonotonicMs();
  // The turns of the step: the passes that bring its counter above dispatch_above.
  const int32_t cycle = t.dispatch_above + 1;
  const int32_t first_turn = cycle - t.dispatch_start;
  // Into the sleep after a capture check, past one turn of the step and before the next.
  const int32_t capture = 2 * (t.capture_above + 1);
  ASSERT_TRUE(WaitUntil([&] { return g_DropScanTick.load() >= capture; }));
  // Steps gone_by to the first turn above capture; with capture 12 in the example above, that is
  // pass 17.
  int32_t gone_by = first_turn;
  while (gone_by <= capture) gone_by += cycle;
  // Sleeps past that turn and a further third of a cycle (integer division), so the send arrives
  // between turns; in the example, 5 passes plus 10 / 3 of a pass.
  const uint64_t into_wait = (static_cast<uint64_t>(gone_by - capture) * t.pass_ms) + t.pass_ms * cycle / 3;
  std::this_thread::sleep_for(std::chrono::milliseconds(into_wait));
  const uint64_t came = MonotonicMs();
  // ReturnUntakenJob puts the send back in the send-now queue while the scheduler sleeps.
  ASSERT_EQ(ReturnUntakenJob(MakeSend(kEventByEmail, "late@example.com", "Came back")), 1);
  ASSERT_TRUE(WaitUntil([] { return g_handover_tick.load() >= 0; }));
  const int32_t tick = g_handover_tick.load();
  // The hand-over pass minus first_turn must be a whole number of cycles.
  EXPECT_EQ((tick - first_turn) % cycle, 0) << "handed over at pass " << tick << ", not a turn of the step";
  // The pass of the hand-over was due after the send came (the first pass was counted at
  // first_pass_seen or before, the hand-over's pass tick - 1 passes later).
  EXPECT_GE(first_pass_seen + static_cast<uint64_t>(tick - 1) * t.pass_ms, came)
      << "handed over at pass " << tick << ", a turn gone by before the send came";
  EXPECT_STREQ(ModemRequest.Recipient, "Came back");
  // Clears the hook so later tests do not record hand-overs.
  SetHandOverHook(nullptr);
}
