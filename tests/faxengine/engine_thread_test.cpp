// The fax engine thread and its send driver against recorded protocol steps: the request
// byte at the start and after a send, the e-mail, internet and modem branches with their
// completion rules (retry flag and counter, abort, deferred results), sounds, and the
// failed initialisation (job given back, channel out of service unless quitting).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "faxengine/dialing.h"
#include "faxengine/engine_state.h"
#include "faxengine/engine_thread.h"
#include "platform/sound_sink.h"
#include "shell/event_sounds.h"
#include "shell/registry.h"
#include "shell/timetext.h"
#include "support/fax_pages.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

// Only tells whether stat succeeds on the path; file type and permissions are not looked at.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Steps that record what the engine asked of them and answer as told.
struct StepScript {
  // Guards calls and sent_files, which the engine thread appends to while the test reads them; the
  // other fields are set by the test between runs.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Returned by the init step; 0 makes the engine treat initialisation as failed (see the
  // out-of-service tests at the end).
  int init_result = 1;
  bool raise_stop_in_init = false;
  int dial_result = 1;
  int32_t dial_state = 0;       // state a failed dial leaves (7, 6, 8)
  bool dial_sets_retry = false;  // the reschedule policy
  bool abort_in_dial = false;    // the user aborts as the dial ends
  // Anything but 1 makes the session step fail with 2013 before pages_result is looked at.
  int phase_b_result = 1;
  int pages_result = 1;
  bool abort_in_pages = false;
  bool abort_in_email = false;
  // A nonzero code, e.g. 2004, is handed back from the render step; the completion table expects
  // state 204 with that code and a retry.
  uint16_t render_result = 0;
  uint16_t email_result = 0;
  // 0 makes the conversion write the PDF and report success; any other value writes nothing, and
  // the e-mail goes out with the TIFF.
  int pdf_result = 0;
  // internet_error is written into the session before internet_result is returned; an error of 1
  // with a result of 1 is the deferred-results case.
  int internet_result = 1;
  uint16_t internet_error = 0;
  std::string rendered;  // the file the render step made
  std::vector<std::string> sent_files;

  // Back to the defaults (the lock stays).
  void Reset() {
    // Each test case starts from these values, so an arrange function only needs to set what it
    // changes.
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    init_result = 1;
    raise_stop_in_init = false;
    dial_result = 1;
    dial_state = 0;
    dial_sets_retry = false;
    abort_in_dial = false;
    abort_in_email = false;
    phase_b_result = 1;
    pages_result = 1;
    abort_in_pages = false;
    render_result = 0;
    email_result = 0;
    pdf_result = 0;
    internet_result = 1;
    internet_error = 0;
    rendered.clear();
    sent_files.clear();
  }

  // Engine-thread steps call this, so the append is locked against a concurrent Calls().
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  // Returns a copy under the lock, so the test can inspect it while the thread keeps running.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  // Every lambda captures this, so the StepScript must outlive the engine's use of the steps
  // (TearDown joins the thread before replacing them). Each step notes its name first, so Calls()
  // gives the order in which the engine drove them. The step fields are read when the engine calls
  // the step, not when Steps is built.
  EngineSteps Steps(const std::string& folder) {
    EngineSteps s;
    s.init_modem = [this] {
      Note("init");
      // Raises the stop flag inside the init step, as a user quitting while the modem is being set
      // up.
      if (raise_stop_in_init) RaiseStopFlag();
      return init_result;
    };
    s.reset_and_close = [this] {
      Note("close");
      return 1;
    };
    s.hang_up = [this](int restore) { Note("hangup" + std::to_string(restore)); };
    s.dial = [this] {
      Note("dial");
      // Success leaves the session untouched. On failure the state, the optional retry flag and
      // the optional abort are set before 2020, so the engine sees the abort after the dial
      // returns. SetSessionErrorIfNone keeps any earlier code.
      if (dial_result == 1) return 1;
      SetSessionState(static_cast<uint32_t>(dial_state));
      if (dial_sets_retry) ModemSession.Flags |= kEventRetry;
      if (abort_in_dial) SessionAbortRequest.store(1);
      SetSessionErrorIfNone(2020);
      return 0;
    };
    s.send_session = [this] {
      Note("session");
      if (phase_b_result != 1) {
        SetSessionErrorIfNone(2013);
        return 0;
      }
      // The abort is raised before the page result is returned; with pages_result 0 the table
      // expects 2042 to replace the 2029 set below.
      if (abort_in_pages) SessionAbortRequest.store(1);
      if (pages_result != 1) SetSessionErrorIfNone(2029);
      return pages_result;
    };
    // Writes a real three-byte file so the engine has something to delete; the completion table
    // checks that the rendered path is gone afterwards. The reported 2 pages reach the internet
    // step.
    s.render_tiff = [this, folder](const FaxEvent&, std::string* path, int* pages) {
      Note("render");
      *path = folder + "/rendered.tif";
      std::ofstream(*path) << "II*";
      rendered = *path;
      *pages = 2;
      return render_result;
    };
    s.convert_pdf = [this](const std::string& tiff, const std::string& pdf) {
      Note("pdf");
      // The PDF content names the TIFF it came from; the file only needs to exist for the engine
      // to send and delete it.
      if (pdf_result == 0) std::ofstream(pdf) << "%PDF-1.4 " << tiff;
      return pdf_result;
    };
    s.send_email = [this](FaxEvent*, const std::string& file) {
      Note("email");
      if (abort_in_email) SessionAbortRequest.store(1);
      // sent_files is shared with the test thread, so the push is locked; the abort is raised
      // first, as the mail is being sent.
      std::lock_guard<std::mutex> lock(mutex);
      sent_files.push_back(file);
      return email_result;
    };
    s.send_internet = [this](FaxEvent* session, const std::string& tiff, int pages) {
      // The note records the page count and whether the TIFF still existed when handed to the
      // step, so a deletion done too early would show as "nofile".
      Note("internet " + std::to_string(pages) + " " + (Exists(tiff) ? "file" : "nofile"));
      if (internet_error) session->EventError = internet_error;
      return internet_result;
    };
    return s;
  }
};

// Drives the engine thread or SendFaxSession directly with StepScript steps, a recording sound
// sink and a captured system beep.
class EngineThreadTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    SetSoundSink(&sounds_);
    SetSystemBeepHook(&Beep);
    beeps_.clear();
    g_Settings.MakeSoundAfterEachEvent = 2;  // silent unless a case asks
    // The engine's pass_ms is set to 2 here; TearDown restores the default timing.
    EngineTiming t;
    t.pass_ms = 2;
    SetEngineTiming(t);
    ModemSession = NewFaxEvent();
    SessionAbortRequest = 0;
  }
  // The thread is stopped and joined before the steps are replaced, since they point into script_.
  // The sound worker is joined before the sink is removed, so it never plays into a cleared sink.
  void TearDown() override {
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    SetEngineSteps(DefaultEngineSteps());
    SetEngineTiming(EngineTiming{});
    SetSystemBeepHook(nullptr);
    JoinWorker(kWorkerSound);
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  void UseSteps() { SetEngineSteps(script_.Steps(g_Paths.TmpFilesDir)); }
  void StartEngine() {
    UseSteps();
    ASSERT_TRUE(StartModemThread());
    // StartModemThread returning is not enough; the tests wait until the thread reports
    // EngineStarted.
    ASSERT_TRUE(WaitUntil([] { return EngineStarted.load() == 1; }));
  }
  // A session record as the scheduler hands it over.
  static FaxEvent Job(uint32_t via, unsigned retries = 0) {
    FaxEvent e = MakeSend(via, via == kEventByEmail ? "ann@example.org" : "5550100");
    e.EventNumber = 42;
    SetRetryCount(&e, retries);
    return e;
  }
  // Static because SetSystemBeepHook takes a plain function; the beeps go into a static vector
  // under its own mutex, and SetUp clears it.
  static void Beep(int kind) {
    std::lock_guard<std::mutex> lock(beep_mutex_);
    beeps_.push_back(kind);
  }
  static std::vector<int> Beeps() {
    std::lock_guard<std::mutex> lock(beep_mutex_);
    return beeps_;
  }

  StepScript script_;
  RecordingSoundSink sounds_;
  static inline std::mutex beep_mutex_;
  static inline std::vector<int> beeps_;
};

}  // namespace

TEST_F(EngineThreadTest, StartSetsTheRequestByteFromTheUsage) {
  struct Case {
    uint8_t usage;
    uint8_t flags;
    const char* why;
  };
  const Case cases[] = {
      {0, 0x00, "out of service: nothing to initialise"},
      {1, 0x50, "send only: initialise for sending, then reset and close"},
      {2, 0x08, "receive only: initialise for receiving"},
      {3, 0x18, "both: initialise for sending, then for receiving"},
  };
  for (const Case& c : cases) {
    // All request bits are cleared first, so each case sees only what StartModemThread sets from
    // the usage.
    RequestFlagsClear(0xFF);
    g_Settings.Modem1Usage = c.usage;
    // A thread told to stop before it starts runs no pass: the first thing it does is its
    // closing step, which sees the byte as the start set it (the thread clears it after).
    EngineStopRequest = 1;
    std::atomic<int> seen{-1};
    EngineSteps steps = script_.Steps(g_Paths.TmpFilesDir);
    // Wraps the script's close step to sample the request byte at that moment, then runs the inner
    // step so "close" is still noted.
    steps.reset_and_close = [&seen, inner = steps.reset_and_close] {
      seen.store(ModemRequestFlags.load());
      return inner ? inner() : 1;
    };
    SetEngineSteps(steps);
    ASSERT_TRUE(StartModemThread());
    // Stop was already requested, so the thread ends after its closing step and the join returns
    // at once.
    JoinModemThread();
    EngineStopRequest = 0;
    EXPECT_EQ(seen.load(), c.flags) << c.why;
    EXPECT_EQ(ModemRequestFlags.load(), 0) << "the end of the thread clears the byte: " << c.why;
  }
}

// Usages 0 and 1 leave only 0x40, usages 2 and 3 only 0x08; no other bit survives a send.
TEST_F(EngineThreadTest, RequestByteAfterASendIsExactlyOneBit) {
  EXPECT_EQ(RequestByteAfterSend(0), 0x40) << "out of service: close the port";
  EXPECT_EQ(RequestByteAfterSend(1), 0x40) << "send only: close the port";
  EXPECT_EQ(RequestByteAfterSend(2), 0x08) << "receive only: initialise for receiving again";
  EXPECT_EQ(RequestByteAfterSend(3), 0x08) << "both: initialise for receiving again";
}

TEST_F(EngineThreadTest, SendCompletionTable) {
  struct Case {
    const char* why;
    uint32_t via;
    unsigned retries;
    std::function<void(StepScript&)> arrange;
    int ok;
    int32_t state;
    uint16_t error;
    bool retry_flag;
    unsigned retries_after;
    // Compared as a delta, since every case starts with NumberOfErrors at 3 (set below).
    uint16_t errors_added;
  };
  // For instance, a first e-mail failure with retries 0 keeps state 101, sets the retry flag,
  // raises the count to 1 and adds no error. The same failure with retries 1 gives state 103, no
  // flag, a count still of 1 and one error added.
  const Case cases[] = {
      {"e-mail accepted", kEventByEmail, 0, [](StepScript&) {}, 1, 101, 0, false, 0, 0},
      {"first e-mail failure: one retry, no failure recorded", kEventByEmail, 0,
       [](StepScript& s) { s.email_result = 2055; }, 0, 101, 2055, true, 1, 0},
      {"second e-mail failure: failed, no further retry", kEventByEmail, 1,
       [](StepScript& s) { s.email_result = 2055; }, 0, 103, 2055, false, 1, 1},
      {"render failure keeps the renderer's code and allows a retry", kEventByEmail, 0,
       [](StepScript& s) { s.render_result = 2004; }, 0, 204, 2004, true, 1, 0},
      {"internet sent", kEventByInternet, 0, [](StepScript&) {}, 1, 101, 0, false, 0, 0},
      {"internet deferred results", kEventByInternet, 0, [](StepScript& s) { s.internet_error = 1; }, 1, 209, 1,
       false, 0, 0},
      {"internet failure without a code gives 2050", kEventByInternet, 0,
       [](StepScript& s) { s.internet_result = 0; }, 0, 103, 2050, false, 0, 1},
      {"modem fax sent", kEventByModem, 0, [](StepScript&) {}, 1, 101, 0, false, 0, 0},
      {"busy with redials in place: failed, the busy state kept for the OutBox", kEventByModem, 0,
       [](StepScript& s) {
         s.dial_result = 0;
         s.dial_state = 7;
       },
       0, 7, 2020, false, 0, 1},
      {"no dial tone", kEventByModem, 0,
       [](StepScript& s) {
         s.dial_result = 0;
         s.dial_state = 6;
       },
       0, 6, 2020, false, 0, 1},
      {"busy, rescheduled: the scheduler takes it back, nothing recorded", kEventByModem, 0,
       [](StepScript& s) {
         s.dial_result = 0;
         s.dial_state = 7;
         s.dial_sets_retry = true;
       },
       0, 7, 2020, true, 0, 0},
      {"page not confirmed", kEventByModem, 0, [](StepScript& s) { s.pages_result = 0; }, 0, 103, 2029, false, 0, 1},
      {"abort during the pages replaces the code with 2042", kEventByModem, 0,
       [](StepScript& s) {
         s.pages_result = 0;
         s.abort_in_pages = true;
       },
       0, 102, 2042, false, 0, 1},
      {"busy and rescheduled as the user aborts: aborted, not sent again", kEventByModem, 0,
       [](StepScript& s) {
         s.dial_result = 0;
         s.dial_state = 7;
         s.dial_sets_retry = true;
         s.abort_in_dial = true;
       },
       0, 102, 2042, false, 0, 1},
      {"an e-mail failing as the user aborts: aborted, no retry", kEventByEmail, 0,
       [](StepScript& s) {
         s.email_result = 2055;
         s.abort_in_email = true;
       },
       0, 102, 2042, false, 1, 1},
  };
  for (const Case& c : cases) {
    // The order per case is reset, then the case's changes, then new steps; the abort flag is
    // cleared because several cases raise it.
    script_.Reset();
    c.arrange(script_);
    UseSteps();
    SessionAbortRequest = 0;
    ModemSession = Job(c.via, c.retries);
    ModemSession.NumberOfErrors = 3;
    const int ok = SendFaxSession();
    EXPECT_EQ(ok, c.ok) << c.why;
    EXPECT_EQ(ModemSession.State, c.state) << c.why;
    EXPECT_EQ(ModemSession.EventError, c.error) << c.why;
    EXPECT_EQ((ModemSession.Flags & kEventRetry) != 0, c.retry_flag) << c.why;
    EXPECT_EQ(RetryCount(ModemSession), c.retries_after) << c.why;
    EXPECT_EQ(ModemSession.NumberOfErrors, 3 + c.errors_added) << c.why;
    // Every route, e-mail and internet included, is expected to leave ModemNumber at 1 and a
    // concluded date.
    EXPECT_EQ(ModemSession.ModemNumber, 1) << c.why;
    EXPECT_NE(ModemSession.ConcludedDate, 0) << c.why;
    // rendered is only set when the render step ran, i.e. on the e-mail and internet routes.
    if (!script_.rendered.empty()) EXPECT_FALSE(Exists(script_.rendered)) << "the TIFF is deleted: " << c.why;
    if (c.via == kEventByModem)
      EXPECT_EQ(script_.Calls().back(), "hangup1") << "a modem send always hangs up: " << c.why;
  }
  // Left at 0 so the last case's abort does not reach TearDown or the next test.
  SessionAbortRequest = 0;
}

// A valid PCX, a text file and an empty file cover a good cover page, an unreadable one and a
// zero-length one.
TEST_F(EngineThreadTest, AJobWhoseCoverPageCannotBeReadIsNeverSent) {
  const std::string folder = g_Paths.TmpFilesDir;
  const std::string good = folder + "/cover_ok.pcx";
  ASSERT_TRUE(WritePcxFile(good, PatternPage(100, 3), 100));
  const std::string junk = folder + "/cover_junk.pcx";
  std::ofstream(junk) << "not a fax page";
  const std::string empty = folder + "/cover_empty.pcx";
  // Creates the file with zero length.
  std::ofstream{empty};
  struct Case {
    const char* why;
    uint32_t via;
    uint8_t use;
    std::string image;
    int ok;
  } cases[] = {
      {"e-mail, cover page not written yet", kEventByEmail, 1, folder + "/missing.pcx", 0},
      {"e-mail, cover page only, empty file", kEventByEmail, 2, empty, 0},
      {"internet, cover page not a fax page", kEventByInternet, 1, junk, 0},
      {"modem, cover page missing", kEventByModem, 1, folder + "/missing.pcx", 0},
      {"modem, no path at all", kEventByModem, 1, "", 0},
      {"e-mail with a readable cover page", kEventByEmail, 1, good, 1},
      {"modem with a readable cover page", kEventByModem, 2, good, 1},
      {"no cover page asked for: the image is not looked at", kEventByModem, 0, folder + "/missing.pcx", 1},
  };
  for (const Case& c : cases) {
    script_.Reset();
    UseSteps();
    SessionAbortRequest = 0;
    ModemSession = Job(c.via);
    ModemSession.CoverPageUse = c.use;
    std::snprintf(ModemSession.CoverPageImage, sizeof ModemSession.CoverPageImage, "%s", c.image.c_str());
    // CoverPageMissing must agree with the outcome before the send, so it is the check that
    // decides.
    EXPECT_EQ(CoverPageMissing(ModemSession), c.ok == 0) << c.why;
    const int ok = SendFaxSession();
    EXPECT_EQ(ok, c.ok) << c.why;
    // Successful cases only check the return value; the failure checks below apply only to
    // rejected jobs.
    if (c.ok) continue;
    EXPECT_EQ(ModemSession.State, 103) << c.why;
    EXPECT_EQ(ModemSession.EventError, 2001) << "Snd_AddCoverPage: " << c.why;
    EXPECT_EQ(ModemSession.Flags & kEventRetry, 0u) << "not retried without its cover page: " << c.why;
    EXPECT_EQ(ModemSession.NumberOfErrors, 1) << c.why;
    // The cover page is checked before any step runs, so a rejected job leaves no call at all.
    EXPECT_TRUE(script_.Calls().empty()) << "nothing dialled, rendered or mailed: " << c.why;
  }
}

TEST_F(EngineThreadTest, PdfIsSentInPlaceOfTheTiffAndBothAreDeleted) {
  // A value of 1 makes the e-mail route convert the rendered TIFF to PDF before sending.
  g_Settings.EmailFileFormat = 1;
  UseSteps();
  ModemSession = Job(kEventByEmail);
  ASSERT_EQ(SendFaxSession(), 1);
  ASSERT_EQ(script_.sent_files.size(), 1u);
  // The PDF takes the TIFF's name with a .pdf extension in the same folder.
  const std::string pdf = g_Paths.TmpFilesDir + std::string("/rendered.pdf");
  EXPECT_EQ(script_.sent_files[0], pdf);
  EXPECT_FALSE(Exists(pdf));
  EXPECT_FALSE(Exists(script_.rendered));

  // A conversion that fails sends the TIFF.
  script_.Reset();
  // With the conversion failing, the mail goes out with the rendered TIFF instead of failing the
  // job.
  script_.pdf_result = 1;
  UseSteps();
  ModemSession = Job(kEventByEmail);
  ASSERT_EQ(SendFaxSession(), 1);
  ASSERT_EQ(script_.sent_files.size(), 1u);
  EXPECT_EQ(script_.sent_files[0], script_.rendered);
}

TEST_F(EngineThreadTest, SoundsFollowTheSetting) {
  struct Case {
    int32_t setting;
    uint32_t via;
    uint16_t email_result;
    uint16_t internet_error;
    int wav_id;     // the built-in sound played, 0 none
    int beep;       // the beep given, -1 none
    const char* why;
  };
  const Case cases[] = {
      {0, kEventByEmail, 0, 0, kSoundSendOk, -1, "event sounds: sent"},
      {0, kEventByEmail, 2055, 0, 0, -1, "a retry is no failure yet: silent"},
      {1, kEventByModem, 0, 0, 0, 0, "system beep: the default beep on success"},
      {0, kEventByInternet, 0, 1, 0, 0, "deferred results: the default beep"},
      {2, kEventByEmail, 0, 0, 0, -1, "any other value is silent"},
  };
  for (const Case& c : cases) {
    script_.Reset();
    script_.email_result = c.email_result;
    script_.internet_error = c.internet_error;
    UseSteps();
    g_Settings.MakeSoundAfterEachEvent = c.setting;
    beeps_.clear();
    // Counted before the send, since the sink keeps what earlier cases played.
    const size_t played_before = sounds_.played().size();
    ModemSession = Job(c.via);
    SendFaxSession();
    // The sound thread plays on its own; wait for it to end.
    ASSERT_TRUE(WaitUntil([] { return !WorkerActive(kWorkerSound) || g_Workers[kWorkerSound].id.load() == 0; }));
    JoinWorker(kWorkerSound);
    const auto played = sounds_.played();
    // The played data must equal the built-in WAV for that id, not just any sound.
    if (c.wav_id != 0) {
      ASSERT_EQ(played.size(), played_before + 1) << c.why;
      EXPECT_EQ(played.back().data, BuiltinSoundWav(c.wav_id)) << c.why;
    } else {
      EXPECT_EQ(played.size(), played_before) << c.why;
    }
    if (c.beep >= 0) {
      ASSERT_EQ(Beeps().size(), 1u) << c.why;
      EXPECT_EQ(Beeps()[0], c.beep) << c.why;
    } else {
      EXPECT_TRUE(Beeps().empty()) << c.why;
    }
  }
  // A failed modem send with the beep setting: the "hand" beep.
  script_.Reset();
  // A dial that ends with state 8, with beep setting 1, is expected to give beep kind 1 rather
  // than the kind 0 of a success.
  script_.dial_result = 0;
  script_.dial_state = 8;
  UseSteps();
  g_Settings.MakeSoundAfterEachEvent = 1;
  beeps_.clear();
  ModemSession = Job(kEventByModem);
  SendFaxSession();
  EXPECT_EQ(Beeps(), std::vector<int>{1});
}

TEST_F(EngineThreadTest, EmailJobRunsThroughSchedulerWithModemOutOfService) {
  g_Settings.Modem1Usage = 0;
  g_Settings.Modem1SendByEmailOk = 1;
  // The drop file in QueueDir is how the scheduler receives the job; the modem is out of service,
  // and only e-mail is allowed.
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByEmail, "ann@example.org", "Ann")), 1);
  StartEngine();
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }));
  EXPECT_TRUE(WaitUntil([] { return ModemActivity.load() == kActivityReady; }))
      << "between jobs the channel shows ready while e-mail may be sent";
  std::vector<FaxEvent> out = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(out[0].State, 101);
  EXPECT_EQ(out[0].EventError, 0);
  EXPECT_STREQ(out[0].Recipient, "Ann");
  const std::vector<std::string> calls = script_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "email"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "init"), 0) << "an e-mail job never touches the modem";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "dial"), 0);
}

TEST_F(EngineThreadTest, ModemJobInSendOnlyModeLeavesExactlyTheCloseBit) {
  g_Settings.Modem1Usage = 1;
  g_Settings.Modem1ComPort = 1;
  StartEngine();
  // The start's initialise-and-close has run.
  ASSERT_TRUE(WaitUntil([] { return ModemRequestFlags.load() == 0; }));
  // A job handed over with initialise-for-sending, and a stray answer-now bit that a send-only
  // channel never takes: the byte after the send drops it.
  ModemRequest = Job(kEventByModem);
  // The stray answer-now bit is set with the job to show that the byte after the send replaces all
  // bits rather than clearing some.
  RequestFlagsSet(kRequestJob | kRequestInitSend | kRequestAnswerNow);
  ASSERT_TRUE(WaitUntil([] { return SendDone.load() == 1; }));
  // The close step can come after SendDone, so the test waits for it before checking the byte.
  ASSERT_TRUE(WaitUntil([this] { return script_.Calls().back() == "close"; }));
  EXPECT_EQ(ModemRequestFlags.load(), 0) << "0x40 alone was left, and the close took it";
  EXPECT_EQ(ModemRequest.State, 101);
  const std::vector<std::string> calls = script_.Calls();
  ASSERT_GE(calls.size(), 5u);
  // The last five calls show the send order: initialise, dial, session, hang up with restore 1,
  // then close.
  const std::vector<std::string> tail(calls.end() - 5, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"init", "dial", "session", "hangup1", "close"}));
}

TEST_F(EngineThreadTest, FailedInitialisationGivesTheJobBackAndTakesTheChannelOutOfService) {
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  // The stored value starts at 3 so that the change to 0 in the store can be seen.
  RegWriteInt(kSectionConfigure, "Modem1Usage", 3);
  script_.init_result = 0;
  // The job is waiting before the engine starts: the first pass initialises for sending.
  ModemRequest = Job(kEventByModem);
  RequestFlagsSet(kRequestJob);
  StartEngine();
  // The engine sets the usage in memory, then in the store: both are awaited.
  ASSERT_TRUE(WaitUntil([] {
    return g_Settings.Modem1Usage.load() == 0 && RegReadInt(kSectionConfigure, "Modem1Usage", -1) == 0;
  }));
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 0);
  EXPECT_EQ(ModemRequestFlags.load() & kRequestJob, 0);
  EXPECT_EQ(SendDone.load(), 0) << "the job never ran";
  // The job is expected back as a single .snd file in the queue folder.
  EXPECT_EQ(CountFiles(g_Paths.QueueDir, ".snd"), 1) << "the job went back to the queue folder";
}

TEST_F(EngineThreadTest, QuittingDuringTheInitialisationKeepsTheChannelInService) {
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  RegWriteInt(kSectionConfigure, "Modem1Usage", 3);
  script_.init_result = 0;
  script_.raise_stop_in_init = true;  // the user quits while the modem is initialised
  StartEngine();
  // Stop is only requested after the init step has run and raised its own stop flag.
  ASSERT_TRUE(WaitUntil([this] { return script_.Calls().size() >= 1; }));
  EngineStopRequest = 1;
  JoinModemThread();
  EXPECT_EQ(g_Settings.Modem1Usage.load(), 3);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 3) << "the next start uses the modem again";
  EXPECT_EQ(script_.Calls().back(), "close") << "the thread resets the modem as it ends";
}
