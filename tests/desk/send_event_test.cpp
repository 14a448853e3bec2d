// Send events from the Send Fax dialog's fields, through a fake view: the drop files
// they give, what the scheduler makes of them (future and send-now queues, event numbers,
// the do-not-dial list), broadcasts to a FaxBook and to list files, and the forwards of a
// received fax (automatic by fax and by e-mail, and by hand).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "desk/faxbook.h"
#include "desk/forward.h"
#include "desk/send_event.h"
#include "shell/event_log_writers.h"
#include "shell/scheduler_rules.h"
#include "shell/timetext.h"
#include "support/byte_files.h"
#include "support/fax_pages.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

// Stands in for the Send Fax dialog. Tests set fields and render_ok before a call, then read the
// counters and recorded lists to see what the send code asked of the view.
class FakeSendView : public SendFaxView {
 public:
  // Fields() returns a copy of this on each call, so a change a test makes between two sends takes
  // effect on the next send.
  SendFields fields;
  // Every ShowProgress text, in call order. The broadcast tests read the first and last entries to
  // check the "current/total" counter, e.g. "00001/00053".
  std::vector<std::string> progress;
  int cover_renders = 0;
  int email_setups = 0;
  // Set only by ClearCoverOnly. Nothing resets it, so the cover-choice test sets it back to false
  // before each case.
  bool cover_only_cleared = false;
  // When false, RenderCoverPage still records its arguments but writes no image and returns false.
  // The send code must treat this as a failed cover page.
  bool render_ok = true;

  PromptOwner Owner() override { return this; }
  SendFields Fields() override { return fields; }
  void ClearCoverOnly() override { cover_only_cleared = true; }
  void ShowProgress(const std::string& text) override { progress.push_back(text); }
  // merged and targets grow together in RenderCoverPage, so entry i of each describes the same
  // rendering: one recipient's merge values and the image path they were drawn into.
  std::vector<coverpage::CoverMergeValues> merged;
  std::vector<std::string> targets;
  // Counts and records before checking render_ok, so failed renderings still show in
  // cover_renders. On success it writes an 800-line pattern page as a PCX at target, so the send
  // code finds a real image where it expects the cover page.
  bool RenderCoverPage(const std::string&, const std::string& target,
                       const coverpage::CoverMergeValues& values) override {
    ++cover_renders;
    merged.push_back(values);
    targets.push_back(target);
    if (!render_ok) return false;
    return WritePcxFile(target, PatternPage(800, 5), 800);
  }
  // Only counts requests to run e-mail setup. It opens no dialog.
  void RunEmailSetup() override { ++email_setups; }
};

// Lists the queue directory's drop files as full paths. A missing or unreadable directory gives an
// empty list.
std::vector<std::string> DropFiles() {
  std::vector<std::string> out;
  if (DIR* d = opendir(g_Paths.QueueDir)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Keeps names of exactly 12 characters whose last four are ".snd", i.e. eight characters
      // plus the extension. The size test comes first so compare(8, 4, ...) never reads past the
      // end.
      if (n.size() == 12 && n.compare(8, 4, ".snd") == 0) out.push_back(std::string(g_Paths.QueueDir) + "/" + n);
    }
    closedir(d);
  }
  // readdir gives entries in no fixed order. Sorting makes repeated calls agree, so tests can
  // index drops[0] and compare lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Parses every drop file. A file that does not read back (result not 1) fails the test with its
// path, but its zeroed event is still added, so the count always equals the file count.
std::vector<FaxEvent> DropEvents() {
  std::vector<FaxEvent> out;
  for (const std::string& p : DropFiles()) {
    // Value-initialised, so any field the reader leaves unset compares as zero or an empty string.
    FaxEvent e{};
    EXPECT_EQ(ReadDropFile(p.c_str(), &e), 1) << p;
    out.push_back(e);
  }
  return out;
}

// SchedulerFixture supplies g_Paths, g_Settings, prompter_ and engine_. SetUp adds the default
// fax, cover page and dialling texts that every test starts from.
class SendEventTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    // Runs first because the lines below write files into g_Paths directories and change
    // g_Settings.
    SchedulerFixture::SetUp();
    fax_ = std::string(g_Paths.ThisProgramDir) + "/letter.dcx";
    // A two-page DCX of 2200 and 1100 lines. The typed-send test expects Pages 2 from it.
    ASSERT_TRUE(WriteDcxFile(fax_, {PatternPage(2200, 1), PatternPage(1100, 2)}));
    cover_ = std::string(g_Paths.MessagesDir) + "/office.cvr";
    // Holds no merge tags, so a broadcast renders it once and shares the image. The tag test
    // overwrites it with tagged text.
    std::ofstream(cover_) << "{\\rtf1 cover}";
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.DftFax, fax_.c_str());
      SafeStrCpy(t.DftCvr, cover_.c_str());
      SafeStrCpy(t.FaxFromName, "Ann Example");
      // With the suffix on the next line, a typed "555-0100" is dialled as "9,555-0100#".
      // Broadcasts drop the suffix, and automatic forwards use neither.
      SafeStrCpy(t.FaxNumberPrefix, "9,");
      SafeStrCpy(t.FaxNumberSuffix, "#");
      // A non-empty server counts as e-mail being set up. The all-or-none broadcast test empties
      // it to get kEmailNotSetUpText.
      SafeStrCpy(t.EmailServer, "localhost");
    });
    // Header and resolution settings shared by every event built below.
    g_Settings.PageHeader = 1;
    g_Settings.CoarseOrFine = 1;
    view_.fields.recipient = "Bob Smith";
    view_.fields.fax_number = "555-0100";
    view_.fields.subject = "Quarterly figures";
    // Empty time and date texts mean "send at once": the drop file's ScheduledDate is 0.
    view_.fields.time_text = "";
    view_.fields.date_text = "";
  }

  // The scheduler's drop scan and due scan, one pass each.
  void RunScans() {
    // The order matters: the drop pass must take the drop files into the future queue before the
    // due pass can move a due event on to the send-now queue.
    g_DropScanTick = 99;
    SchedulerQueueWork();
    g_DropScanTick = 600;
    SchedulerQueueWork();
  }

  // Full paths written into the DftFax and DftCvr settings and compared against the events'
  // SourceFile and CoverPageFile.
  std::string fax_, cover_;
  FakeSendView view_;
};

TEST_F(SendEventTest, TypedFaxWithCoverPageGivesOneDropFileAndAQueuedEvent) {
  view_.fields.cover_index = 1;
  // 1 means queued. On failure the last prompt's text is printed to show why.
  ASSERT_EQ(QueueSingleSend(view_), 1) << prompter_.Last().text;
  // A successful send shows no prompt at all.
  EXPECT_EQ(prompter_.Count(), 0u);
  std::vector<FaxEvent> drops = DropEvents();
  ASSERT_EQ(drops.size(), 1u);
  const FaxEvent& e = drops[0];
  EXPECT_EQ(e.Signature, kFaxEventSignature);
  EXPECT_EQ(e.Flags, kEventByModem);
  EXPECT_EQ(e.EventType, 0);
  EXPECT_EQ(e.TransferMode, 1);
  EXPECT_EQ(e.State, 0);
  EXPECT_STREQ(e.From, "Ann Example");
  EXPECT_STREQ(e.Recipient, "Bob Smith");
  EXPECT_STREQ(e.FaxNumber, "9,555-0100#") << "prefix, number and suffix";
  EXPECT_STREQ(e.Subject, "Quarterly figures");
  EXPECT_EQ(e.Pages, 2);
  EXPECT_EQ(e.CoverPageUse, 1);
  EXPECT_EQ(e.PageHeader, 1);
  EXPECT_EQ(e.ScheduledDate, 0) << "no date: at once";
  EXPECT_NE(e.QueuedDate, 0);
  EXPECT_STREQ(e.SourceFile, fax_.c_str());
  EXPECT_STREQ(e.CoverPageFile, cover_.c_str());
  // One number serves the fax copy and the cover page rendering in faxout.
  std::string dcx = e.DestinationFile, pcx = e.CoverPageImage;
  // Equal lengths and equal stems mean only the four-character extension differs, e.g. ".dcx" for
  // the fax copy and ".pcx" for the cover image.
  ASSERT_EQ(dcx.size(), pcx.size());
  EXPECT_EQ(dcx.substr(0, dcx.size() - 4), pcx.substr(0, pcx.size() - 4));
  // rfind(prefix, 0) == 0 is a starts-with test: the copy lives in the faxout directory, not
  // beside the source.
  EXPECT_EQ(dcx.rfind(std::string(g_Paths.FaxOutDir) + "/", 0), 0u);
  EXPECT_EQ(::ReadAll(dcx), ::ReadAll(fax_)) << "the fax is copied whole";
  EXPECT_EQ(view_.cover_renders, 1);
  // The send stores the cover choice back into the settings.
  EXPECT_EQ(g_Settings.CoverPage.load(), 1);

  // The scheduler takes it into the future queue with an event number, and it is due at once.
  RunScans();
  // The drop pass consumes the drop file once the event is queued.
  EXPECT_TRUE(DropFiles().empty());
  std::vector<FaxEvent> now = ReadLive(g_Paths.SendNowQueue);
  ASSERT_EQ(now.size(), 1u);
  // The scheduler gives each queued event a positive number of its own.
  EXPECT_GT(now[0].EventNumber, 0);
  EXPECT_STREQ(now[0].FaxNumber, "9,555-0100#");
  EXPECT_STREQ(now[0].DestinationFile, dcx.c_str());
}

// Each case queues one send and checks which files the event names: a fax copy (DestinationFile
// and SourceFile) and/or a cover image (CoverPageImage).
TEST_F(SendEventTest, CoverChoicesAndWhatTheyCopy) {
  struct Case {
    int cover_index;
    bool cover_only;
    int use;
    int pages;
    bool dcx, pcx;
    const char* why;
  } cases[] = {
      {0, false, 0, 2, true, false, "no cover page: the fax alone"},
      {0, true, 0, 2, true, false, "Cover Page Only without a cover page is cleared"},
      {1, true, 2, 0, false, true, "cover page only: 0 pages, no fax copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Removes the previous case's drop files, so DropEvents sees only this case's.
    for (const std::string& p : DropFiles()) unlink(p.c_str());
    view_.fields.cover_index = c.cover_index;
    view_.fields.cover_only = c.cover_only;
    view_.cover_only_cleared = false;
    ASSERT_EQ(QueueSingleSend(view_), 1) << prompter_.Last().text;
    std::vector<FaxEvent> drops = DropEvents();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].CoverPageUse, c.use);
    EXPECT_EQ(drops[0].Pages, c.pages);
    EXPECT_EQ(drops[0].DestinationFile[0] != '\0', c.dcx);
    EXPECT_EQ(drops[0].SourceFile[0] != '\0', c.dcx);
    EXPECT_EQ(drops[0].CoverPageImage[0] != '\0', c.pcx);
    // Cover Page Only is switched off exactly when no cover page is chosen. With a cover page it
    // stays, and the event carries 0 pages and no fax copy.
    EXPECT_EQ(view_.cover_only_cleared, c.cover_index == 0);
  }
}

TEST_F(SendEventTest, RecipientKindsFieldsAndMessages) {
  struct Case {
    const char* recipient;
    std::string number;
    const char* subject;
    int result;
    uint32_t flags;
    const char* field;
    const char* event_recipient;
    const char* message;
    const char* why;
  } cases[] = {
      {"Jo", "jo@example.com", "S", 1, kEventByEmail, "jo@example.com (Jo)", "Jo", nullptr, "address and name"},
      {"", "jo@example.com", "S", 1, kEventByEmail, "jo@example.com (jo@example.com)", "jo@example.com", nullptr,
       "an empty recipient takes the address"},
      {"Jo", "Jo Bloggs <jo@example.com>", "S", 1, kEventByEmail, "Jo Bloggs <jo@example.com>", "Jo", nullptr,
       "a name with the address in brackets goes in as typed"},
      {"Jo", "jo@x", "S", 1, kEventByModem, "9,jo@x#", "Jo", nullptr, "not a valid address: dialled"},
      {"Jo", "", "S", 0, 0, nullptr, nullptr, "An Event must include a Fax Number.", "no number"},
      {"Jo", std::string(127, '5'), "S", 0, 0, nullptr, nullptr,
       "Unable to build an Event Structure for:\nRecipient: [Jo]\nFaxNumber: [", "prefix, number and suffix over 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string& p : DropFiles()) unlink(p.c_str());
    // Clears earlier prompts, so Count and Last refer to this case only.
    prompter_.Clear();
    view_.fields.recipient = c.recipient;
    view_.fields.fax_number = c.number;
    view_.fields.subject = c.subject;
    EXPECT_EQ(QueueSingleSend(view_), c.result);
    std::vector<FaxEvent> drops = DropEvents();
    // A refused send leaves no drop file and at least one prompt under the Send Fax caption. Its
    // text is matched as a prefix because refusals go on to quote the number.
    if (c.result == 0) {
      EXPECT_TRUE(drops.empty());
      ASSERT_GE(prompter_.Count(), 1u);
      EXPECT_EQ(prompter_.Last().text.rfind(c.message, 0), 0u) << prompter_.Last().text;
      EXPECT_EQ(prompter_.Last().caption, kSendFaxCaption);
      continue;
    }
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].Flags, c.flags);
    // An e-mail event keeps the address in FaxNumber with the name in parentheses, or as typed
    // when it already has the name-and-brackets form. "jo@x" fails the address test and is dialled
    // with prefix and suffix.
    EXPECT_STREQ(drops[0].FaxNumber, c.field);
    EXPECT_STREQ(drops[0].Recipient, c.event_recipient);
    // The accepted recipient also becomes the settings' current recipient.
    EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), c.event_recipient);
  }
}

TEST_F(SendEventTest, OverLongDialStringNamesPrefixAndNumber) {
  // 120 characters with a 9-character prefix: over 128.
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.FaxNumberPrefix, "*70,9,,,,"); });
  view_.fields.fax_number = std::string(120, '5');
  EXPECT_EQ(QueueSingleSend(view_), 0);
  std::vector<PromptRequest> boxes = prompter_.Requests();
  // Two boxes: an information box with the length message, then an error box. The message quotes
  // prefix and number (9 + 120 = 129 characters) but not the suffix.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "Recipient:Bob Smith\nFaxNumber:*70,9,,,," + std::string(120, '5') + "\nis over 128 characters.");
  EXPECT_EQ(boxes[0].icon, PromptIcon::kInformation);
  EXPECT_EQ(boxes[1].icon, PromptIcon::kError);
}

TEST_F(SendEventTest, SubjectsAreCutAndEmailSubjectsFollowTheSettings) {
  view_.fields.subject = std::string(100, 'x');
  ASSERT_EQ(QueueSingleSend(view_), 1);
  // A 100-character subject is stored as its first 64.
  EXPECT_EQ(std::string(DropEvents()[0].Subject), std::string(64, 'x')) << "cut to 64 characters";

  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.EmailSubject, "Fax attached to email message"); });
  struct Case {
    int from_box;
    const char* box;
    const char* expected;
    const char* why;
  } cases[] = {
      {1, "Typed", "Typed", "the box wins while SubjectFromSendFaxBox is 1"},
      {1, "", "Fax attached to email message", "an empty box takes EmailSubject"},
      {0, "Typed", "Fax attached to email message", "SubjectFromSendFaxBox 0 takes EmailSubject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // EventSubject reads this setting on each call, so each case can change it before calling.
    g_Settings.SubjectFromSendFaxBox = c.from_box;
    EXPECT_EQ(EventSubject(c.box, true), c.expected);
    // The second argument selects e-mail. For a fax, the box text is returned whatever the
    // setting.
    EXPECT_EQ(EventSubject(c.box, false), c.box) << "a fax keeps the box";
  }
}

TEST_F(SendEventTest, MissingFilesStopTheSendWithTheirMessages) {
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.DftFax, "/nowhere/x.dcx"); });
  EXPECT_EQ(QueueSingleSend(view_), 0);
  EXPECT_EQ(prompter_.Last().text,
            "The fax files that you selected:\n/nowhere/x.dcx\ndoes not exsit.\n\nSelect another Fax.");
  // The fax path still points nowhere. With Cover Page Only on, the message this time concerns the
  // cover page.
  view_.fields.cover_index = 1;
  view_.fields.cover_only = true;
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.DftCvr, "/nowhere/c.cvr"); });
  EXPECT_EQ(QueueSingleSend(view_), 0);
  EXPECT_EQ(prompter_.Last().text,
            "The cover page files that you selected:\n/nowhere/c.cvr\ndoes not exsit.\n\nSelect another cover page.");
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, cover_.c_str()); });
  // Both files now exist, but the rendering fails. The message starts with the source cover path.
  view_.render_ok = false;
  EXPECT_EQ(QueueSingleSend(view_), 0);
  EXPECT_EQ(prompter_.Last().text.rfind("While converting the cover page file from:\n" + cover_, 0), 0u);
  // None of the three refusals left a drop file.
  EXPECT_TRUE(DropFiles().empty());
}

TEST_F(SendEventTest, ScheduledSendWaitsInTheFutureQueueUntilItsTime) {
  UpdateClock();
  // 86400 seconds later, converted to local date fields, gives tomorrow's date for the date text.
  const time_t tomorrow = time(nullptr) + 86400;
  struct tm tm {};
  localtime_r(&tomorrow, &tm);
  // Formatted in the user's current time and date formats, so the send code parses them back as
  // typed.
  view_.fields.time_text = FormatTimeText(10, 30, 0, g_Settings.TimeFormat.load());
  view_.fields.date_text = FormatDateText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, g_Settings.DateFormat.load());
  ASSERT_EQ(QueueSingleSend(view_), 1);
  FaxEvent e = DropEvents().at(0);
  // The typed date and time are stored packed in the DOS date and time layouts.
  EXPECT_EQ(e.ScheduledDate, PackDosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  EXPECT_EQ(e.ScheduledTime, PackDosTime(10, 30, 0));

  // The drop pass queues it, but it is not due, so it stays in the future queue.
  RunScans();
  ASSERT_EQ(ReadLive(g_Paths.FutureSendQueue).size(), 1u) << "waits in the future queue";
  EXPECT_TRUE(ReadLive(g_Paths.SendNowQueue).empty());
  // The scheduler's rule: not due now, nor tomorrow at 10:29; due at 10:30 and after.
  uint16_t now_time = 0, today = 0;
  DosDateTimeOf(time(nullptr), &now_time, &today);
  EXPECT_FALSE(IsDue(e.ScheduledDate, e.ScheduledTime, today, now_time));
  EXPECT_FALSE(IsDue(e.ScheduledDate, e.ScheduledTime, e.ScheduledDate, PackDosTime(10, 29, 0)));
  EXPECT_TRUE(IsDue(e.ScheduledDate, e.ScheduledTime, e.ScheduledDate, PackDosTime(10, 30, 0)));
  // Any later date is due even at time 0, so the date is compared before the time.
  EXPECT_TRUE(IsDue(e.ScheduledDate, e.ScheduledTime, static_cast<uint16_t>(e.ScheduledDate + 1), 0));
}

TEST_F(SendEventTest, BroadcastToAFaxBookOf50GivesFiftyEventsAndTheStopListIsNeverDialled) {
  // 50 live entries and 3 deleted ones in between.
  std::vector<FaxBookRecord> book;
  // 53 records, of which 3, 20 and 52 are marked dead, leaving 50 live entries.
  for (int i = 0; i < 53; ++i) {
    FaxBookRecord r;
    r.entry_number = i;
    r.Set(kRecipient, StrFormat("Recipient %02d", i).c_str());
    r.Set(kFaxNumber, StrFormat("555%04d", i).c_str());
    if (i == 3 || i == 20 || i == 52) r.flags = kFaxBookDead;
    book.push_back(r);
  }
  const std::string path = std::string(g_Paths.FaxNumsDir) + "/clients.fbk";
  WriteAll(path, EncodeFaxBook(book));
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftGroupFaxBook, path.c_str()); });
  view_.fields.cover_index = 1;
  // Empty typed fields, so only the FaxBook supplies recipients and numbers.
  view_.fields.recipient.clear();
  view_.fields.fax_number.clear();

  ASSERT_EQ(BroadcastToFaxBook(view_), 1) << prompter_.Last().text;
  std::vector<FaxEvent> drops = DropEvents();
  ASSERT_EQ(drops.size(), 50u);
  EXPECT_EQ(view_.cover_renders, 1) << "the cover page is rendered once per broadcast";
  std::set<std::string> numbers, copies;
  for (const FaxEvent& e : drops) {
    numbers.insert(e.FaxNumber);
    // Joins both file names into one key. A single distinct key means every event shares one fax
    // copy and one cover image.
    copies.insert(std::string(e.DestinationFile) + "|" + e.CoverPageImage);
    EXPECT_EQ(std::string(e.FaxNumber).rfind("9,555", 0), 0u);
    EXPECT_EQ(std::string(e.FaxNumber).find('#'), std::string::npos) << "no suffix in a broadcast";
  }
  EXPECT_EQ(numbers.size(), 50u);
  EXPECT_EQ(copies.size(), 1u) << "every event names the same faxout copies";
  // Entry 3 would be dialled as "9,5550003".
  EXPECT_EQ(numbers.count("9,5550003"), 0u) << "a deleted entry is skipped";
  // The total counts all 53 records, the dead ones included.
  EXPECT_EQ(view_.progress.front(), "00001/00053");
  EXPECT_EQ(view_.progress.back(), "00052/00053");

  // The scheduler queues 50 events with 50 different numbers.
  g_DropScanTick = 99;
  SchedulerQueueWork();
  std::vector<FaxEvent> queued = ReadLive(g_Paths.FutureSendQueue);
  ASSERT_EQ(queued.size(), 50u);
  std::set<int32_t> event_numbers;
  for (const FaxEvent& e : queued) event_numbers.insert(e.EventNumber);
  EXPECT_EQ(event_numbers.size(), 50u);

  // Two numbers are on the do-not-dial list: the engine gets the other 48 only.
  WriteAll(g_Paths.StopFaxFile, {'9', '5', '5', '5', '0', '0', '0', '7', '\r', '\n', '9', '5', '5', '5', '0', '0',
                                 '4', '1', '\r', '\n'});
  // Modem settings made before engine_.Start() and StartScheduler() run.
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  engine_.Start();
  StartScheduler();
  // Waits up to 120 seconds until all 50 events reach the OutBox log, the dialled ones and the
  // stopped ones alike.
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 50; }, std::chrono::seconds(120)));
  std::vector<FaxEvent> jobs = engine_.Jobs();
  EXPECT_EQ(jobs.size(), 48u);
  for (const FaxEvent& j : jobs) {
    EXPECT_STRNE(j.FaxNumber, "9,5550007");
    EXPECT_STRNE(j.FaxNumber, "9,5550041");
  }
  int stopped = 0;
  // The two stopped events are logged with kStateDoNotDial, never handed to the engine.
  for (const FaxEvent& e : ReadLive(g_Paths.OutBoxLog)) stopped += e.State == kStateDoNotDial;
  EXPECT_EQ(stopped, 2);
}

// A FaxBook broadcast checks every recipient before it queues any: one it cannot send ends
// it with nothing queued, wherever that entry stands in the book.
TEST_F(SendEventTest, ABroadcastQueuesAllItsRecipientsOrNone) {
  struct Entry {
    const char* recipient;
    const char* number;
    bool dead;
  };
  struct Case {
    std::vector<Entry> entries;
    bool email_set_up;
    bool by_internet;
    size_t drops;
    // Compared against the prompts the broadcast shows, leaving out the offer to turn e-mail on.
    const char* box;  // the one box shown, or null for none
    const char* why;
  } cases[] = {
      {{{"Ann", "5550001", false}, {"Bob", "", false}, {"Cy", "5550002", false}}, true, false, 0,
       "An Event must include a Fax Number.", "an entry without a number between two with one"},
      {{{"Ann", "5550001", false}, {"Cy", "5550002", false}, {"Bob", "", false}}, true, false, 0,
       "An Event must include a Fax Number.", "the last entry without a number"},
      {{{"Bob", "", false}}, true, false, 0, "An Event must include a Fax Number.", "the only entry"},
      {{{"Ann", "5550001", false}, {"Bob", "", false}}, true, true, 0, "An Event must include a Fax Number.",
       "through the internet fax service as well"},
      {{{"Ann", "5550001", false}, {"Bob", "", true}}, true, false, 1, nullptr,
       "a deleted entry is no recipient, with or without a number"},
      {{{"Ann", "5550001", false}, {"Jo", "jo@example.com", false}}, true, false, 2, nullptr,
       "a fax and an e-mail recipient"},
      {{{"Ann", "5550001", false}, {"Jo", "jo@example.com", false}}, false, false, 0, kEmailNotSetUpText,
       "an e-mail recipient while e-mail is not set up"},
  };
  // Rewritten for each case, so each case reads only its own book.
  const std::string path = std::string(g_Paths.FaxNumsDir) + "/clients.fbk";
  view_.fields.recipient.clear();
  view_.fields.fax_number.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string& p : DropFiles()) unlink(p.c_str());
    prompter_.Clear();
    std::vector<FaxBookRecord> book;
    for (const Entry& e : c.entries) {
      FaxBookRecord r;
      r.Set(kRecipient, e.recipient);
      r.Set(kFaxNumber, e.number);
      if (e.dead) r.flags = kFaxBookDead;
      book.push_back(r);
    }
    WriteAll(path, EncodeFaxBook(book));
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.DftGroupFaxBook, path.c_str());
      // An empty server means e-mail is not set up, which refuses the e-mail recipient in the last
      // case.
      SafeStrCpy(t.EmailServer, c.email_set_up ? "localhost" : "");
    });
    g_Settings.SendType = 0;
    // Routes fax recipients through the internet fax service for the case that asks for it.
    g_Settings.SendFaxByInternet = c.by_internet ? 1 : 0;
    // 1 only when something was queued. Any refusal leaves nothing queued.
    EXPECT_EQ(BroadcastToFaxBook(view_), c.drops > 0 ? 1 : 0);
    const std::vector<FaxEvent> drops = DropEvents();
    EXPECT_EQ(drops.size(), c.drops);
    // "9," alone would be the prefix dialled with an empty number.
    for (const FaxEvent& e : drops) EXPECT_STRNE(e.FaxNumber, "9,") << "an empty dial string queued for " << e.Recipient;
    std::vector<std::string> boxes;
    for (const PromptRequest& r : prompter_.Requests())
      if (r.text != kSendingByEmailOffText) boxes.push_back(r.text);  // the offer to turn e-mail on is no refusal
    EXPECT_EQ(boxes, c.box != nullptr ? std::vector<std::string>{c.box} : std::vector<std::string>{});
  }
}

TEST_F(SendEventTest, BroadcastToListFilesReadsBothKindsOfLine) {
  const std::string list = std::string(g_Paths.FaxNumsDir) + "/list.txt";
  // Five lines: a quoted record with extra fields after the number, a bare number, a blank line, a
  // quoted name alone, and a name with an e-mail address. Line endings mix CRLF and LF.
  std::ofstream(list) << "\"Ann Lee\",\"555-0101\",\"f1\",\"f2\"\r\n"
                         "5550202\r\n"
                         "\r\n"
                         "\"Quoted Name\"\n"
                         "\"Cy\",\"cy@example.com\"\n";
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftListOfFaxNumbers, list.c_str()); });
  g_Settings.FaxBroadcastMethod = 1;
  ASSERT_EQ(BroadcastToList(view_), 1) << prompter_.Last().text;
  std::vector<FaxEvent> drops = DropEvents();
  // The blank line gives no event, so five lines make four.
  ASSERT_EQ(drops.size(), 4u);
  std::vector<std::pair<std::string, std::string>> got;
  for (const FaxEvent& e : drops) got.emplace_back(e.Recipient, e.FaxNumber);
  std::sort(got.begin(), got.end());
  // A bare line is both recipient and number. A lone quoted name is dialled as its own number with
  // the prefix. No event gets the suffix.
  std::vector<std::pair<std::string, std::string>> expected = {{"5550202", "9,5550202"},
                                                               {"Ann Lee", "9,555-0101"},
                                                               {"Cy", "cy@example.com (Cy)"},
                                                               {"Quoted Name", "9,Quoted Name"}};
  EXPECT_EQ(got, expected);
  // The total of 5 counts the blank line too.
  EXPECT_EQ(view_.progress.back(), "00004/00005");
}

TEST_F(SendEventTest, ACoverPageWithTagsIsRenderedForEachRecipientWithItsOwnValues) {
  // The page now holds merge tags, which makes the broadcast render one page per recipient.
  std::ofstream(cover_) << "{\\rtf1 To: [%$%WN] of [%$%MF1]}";
  std::vector<FaxBookRecord> book;
  const char* names[] = {"Bob Smith", "Cy Young", "Dee Dee Ramone"};
  for (int i = 0; i < 3; ++i) {
    FaxBookRecord r;
    r.entry_number = i;
    r.Set(kRecipient, names[i]);
    // Entry 1 is an e-mail recipient, the others fax numbers.
    r.Set(kFaxNumber, i == 1 ? "cy@example.com" : StrFormat("555%04d", i).c_str());
    r.Set(kField1, StrFormat("Company %d", i).c_str());
    // Field kField1 + 5 arrives in mf[5]. mf[6], never set, stays empty.
    r.Set(kField1 + 5, "sixth");
    book.push_back(r);
  }
  const std::string path = std::string(g_Paths.FaxNumsDir) + "/clients.fbk";
  WriteAll(path, EncodeFaxBook(book));
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftGroupFaxBook, path.c_str()); });
  // Fixed formats so the merged date and time texts have known lengths.
  g_Settings.DateFormat = 2;
  g_Settings.TimeFormat = 0;
  view_.fields.cover_index = 1;
  ASSERT_EQ(BroadcastToFaxBook(view_), 1) << prompter_.Last().text;
  std::vector<FaxEvent> drops = DropEvents();
  ASSERT_EQ(drops.size(), 3u);
  ASSERT_EQ(view_.cover_renders, 3) << "one rendering per recipient";
  std::set<std::string> images;
  for (const FaxEvent& e : drops) images.insert(e.CoverPageImage);
  EXPECT_EQ(images.size(), 3u) << "each event names its own cover page";
  for (int i = 0; i < 3; ++i) {
    // Renderings come in book order, so merged[i] belongs to names[i].
    const coverpage::CoverMergeValues& v = view_.merged[i];
    EXPECT_EQ(v.whole_name, names[i]);
    EXPECT_EQ(v.mf[0], StrFormat("Company %d", i));
    EXPECT_EQ(v.mf[5], "sixth");
    EXPECT_EQ(v.mf[6], "");
    EXPECT_EQ(v.date.size(), 10u);
    EXPECT_EQ(v.date[2], '.') << "the user's DateFormat 2: dd.mm.yyyy";
    EXPECT_EQ(v.time.size(), 8u);
    // The e-mail value is filled only for the e-mail recipient.
    EXPECT_EQ(v.email, i == 1 ? "cy@example.com" : "");
    EXPECT_TRUE(images.count(view_.targets[i])) << view_.targets[i];
  }
  // A three-word name splits into its first and last words. The middle word is in neither.
  EXPECT_EQ(view_.merged[2].first_name, "Dee");
  EXPECT_EQ(view_.merged[2].last_name, "Ramone");

  // Without tags the page is rendered once and shared, as before.
  std::ofstream(cover_) << "{\\rtf1 To: whom it may concern}";
  view_.cover_renders = 0;
  ASSERT_EQ(BroadcastToFaxBook(view_), 1);
  EXPECT_EQ(view_.cover_renders, 1);
}

TEST_F(SendEventTest, ASingleSendFillsTheFieldsOfTheEntryPickedFromTheFaxBook) {
  FaxBookRecord r;
  r.Set(kRecipient, "Bob Smith");
  r.Set(kFaxNumber, "555-0100");
  r.Set(kField1, "Acme Ltd");
  const std::string path = std::string(g_Paths.FaxNumsDir) + "/clients.fbk";
  WriteAll(path, EncodeFaxBook(std::vector<FaxBookRecord>{r}));
  // The single-send FaxBook setting, which is separate from the broadcast one, DftGroupFaxBook.
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFaxBook, path.c_str()); });
  view_.fields.cover_index = 1;
  // The typed recipient matches the book's entry, so its fields reach the cover page.
  ASSERT_EQ(QueueSingleSend(view_), 1) << prompter_.Last().text;
  ASSERT_EQ(view_.merged.size(), 1u);
  EXPECT_EQ(view_.merged[0].whole_name, "Bob Smith");
  EXPECT_EQ(view_.merged[0].mf[0], "Acme Ltd");

  // A typed recipient that is no entry of the FaxBook has no fields.
  view_.fields.recipient = "Eve Other";
  ASSERT_EQ(QueueSingleSend(view_), 1);
  ASSERT_EQ(view_.merged.size(), 2u);
  EXPECT_EQ(view_.merged[1].whole_name, "Eve Other");
  EXPECT_EQ(view_.merged[1].mf[0], "");
}

TEST_F(SendEventTest, ACoverPageThatIsNotRenderedWholeStopsTheSend) {
  view_.fields.cover_index = 1;
  view_.render_ok = false;
  EXPECT_EQ(QueueSingleSend(view_), 0);
  // Nothing is queued when the cover page fails, not even the fax copy.
  EXPECT_TRUE(DropFiles().empty()) << "nothing is queued without its cover page";
  EXPECT_NE(prompter_.Last().text.find("While converting the cover page file from:"), std::string::npos);
}

// With no print server (the real lpstat asks one at an address where none listens) the
// cover page's error also says why and how to start one.
TEST_F(SendEventTest, ACoverPageErrorWithoutAPrintServerSaysSo) {
  // Points the print client at a socket path where nothing listens. It is unset right after the
  // send so later tests see the normal environment.
  setenv("CUPS_SERVER", (std::string(g_Paths.ThisProgramDir) + "/no-print-server.sock").c_str(), 1);
  view_.fields.cover_index = 1;
  view_.render_ok = false;
  EXPECT_EQ(QueueSingleSend(view_), 0);
  unsetenv("CUPS_SERVER");
  const std::string text = prompter_.Last().text;
  EXPECT_EQ(text.rfind("While converting the cover page file from:\n", 0), 0u) << text;
  // The message goes on past the usual conversion text to name the print server and how to start
  // it.
  EXPECT_NE(text.find("\nThe print server (CUPS) is not running: cover pages are printed through it."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("sudo systemctl enable --now cups"), std::string::npos) << text;
}

// NextCsvField reads one field from pos and moves pos past it. A nonzero result marks the last
// field.
TEST(NextCsvField, Fields) {
  struct Case {
    std::string line;
    size_t start;
    std::vector<std::string> fields;
    const char* why;
  } cases[] = {
      {"\"a\",\"b\",\"c\"", 1, {"a", "b", "c"}, "three quoted fields"},
      {"a\",\"b", 0, {"a", "b"}, "no opening quote"},
      {"\"a b  \",\"\"", 1, {"a b", ""}, "trailing blanks and quotes stripped, an empty last field"},
      {"\"" + std::string(130, 'x') + "\",\"n\"", 1, {std::string(128, 'x'), "xx", "n"}, "an over-long field goes on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    size_t pos = c.start;
    std::vector<std::string> got;
    // At most eight fields, so a parse that never reports its last field still ends.
    for (int i = 0; i < 8; ++i) {
      std::string f;
      int last = NextCsvField(c.line, &pos, &f);
      got.push_back(f);
      if (last) break;
    }
    EXPECT_EQ(got, c.fields);
  }
}

// ---- Forwarding ----------------------------------------------------------------

FaxEvent ReceivedFax(const std::string& file) {
  // A finished received fax with non-zero counters and errors, so the forward tests can see each
  // one reset on the new send event.
  FaxEvent r{};
  r.Signature = kFaxEventSignature;
  r.Flags = kEventRead | kEventByModem;
  r.EventType = kEventTypeReceive;
  r.EventNumber = 77;
  r.State = kStateDone;
  r.ConcludedDate = 1;
  r.ConnectedMinutes = 2;
  r.Pages = 2;
  r.PagesTransferred = 2;
  r.NumberOfErrors = 1;
  r.EventError = 2010;
  r.LastModemResult = 3;
  SafeStrCpy(r.From, "+1 555 0199");
  SafeStrCpy(r.RemoteId, "REMOTE CSID");
  SafeStrCpy(r.DestinationFile, file.c_str());
  return r;
}

TEST_F(SendEventTest, AutomaticForwardToAFaxNumber) {
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.ForwardFaxToFaxFaxNumber, "555 0400");
    SafeStrCpy(t.ForwardFaxToFaxRecipient, "Branch office");
    SafeStrCpy(t.ForwardFaxToFaxSubject, std::string(80, 's').c_str());
  });
  // Appears as DeleteAfterSend 1 on the forward.
  g_Settings.SendAndDel = 1;
  g_Settings.CoarseOrFine = 1;
  const std::string received = std::string(g_Paths.FaxInDir) + "/00000001.dcx";
  ASSERT_TRUE(WriteDcxFile(received, {PatternPage(400, 1), PatternPage(400, 2)}));
  FaxEvent r = ReceivedFax(received);
  struct Case {
    int by_internet;
    uint32_t path_flag;
    const char* why;
  } cases[] = {{0, kEventByModem, "by the fax modem"},
               {1, kEventByInternet, "by the internet service; SendFaxByInternet 0 skips the account check"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string& p : DropFiles()) unlink(p.c_str());
    g_Settings.ForwardFaxToFaxByInternet = c.by_internet;
    // QueueForwardFax sets the tick to 99, the value RunScans uses for the drop pass, so the
    // scheduler takes the forward on its next pass.
    g_DropScanTick = 0;
    QueueForwardFax(r);
    EXPECT_EQ(g_DropScanTick.load(), 99);
    std::vector<FaxEvent> drops = DropEvents();
    ASSERT_EQ(drops.size(), 1u);
    const FaxEvent& e = drops[0];
    EXPECT_EQ(e.EventType, kEventTypeSend);
    EXPECT_EQ(e.State, 0);
    EXPECT_EQ(e.Flags, kEventRead | c.path_flag) << "the path bit set, other flags kept";
    EXPECT_STREQ(e.FaxNumber, "555 0400") << "dialled as stored: no prefix, no suffix";
    EXPECT_STREQ(e.Recipient, "Branch office");
    // The 80-character forward subject is cut to 64.
    EXPECT_EQ(std::string(e.Subject), std::string(64, 's'));
    EXPECT_STREQ(e.From, "+1 555 0199") << "From kept";
    EXPECT_STREQ(e.RemoteId, "");
    EXPECT_EQ(e.Pages, 2);
    EXPECT_EQ(e.PagesTransferred, 0);
    EXPECT_EQ(e.NumberOfErrors, 0);
    EXPECT_EQ(e.EventError, 0);
    EXPECT_EQ(e.LastModemResult, 0);
    EXPECT_EQ(e.ConcludedDate, 0);
    EXPECT_EQ(e.ConnectedMinutes, 0);
    EXPECT_EQ(e.TransferMode, 1);
    EXPECT_EQ(e.DeleteAfterSend, 1);
    // Scheduled for the moment it was queued: due at once.
    EXPECT_EQ(e.ScheduledDate, e.QueuedDate);
    EXPECT_STREQ(e.DestinationFile, received.c_str()) << "the InBox's fax, no copy";
  }
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(SendEventTest, ReceivedFaxLoggedToTheInBoxIsForwardedByFaxAndByEmailOnce) {
  // Hooks the forwards into InBox logging. SetLogFollowUps({}) at the end removes them so later
  // tests log without forwarding.
  InstallForwardFollowUps();
  g_Settings.ForwardFaxToFax = 1;
  g_Settings.ForwardFaxToEmail = 1;
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.ForwardFaxToFaxFaxNumber, "5550400");
    SafeStrCpy(t.ForwardFaxToFaxRecipient, "Branch");
  });
  // Two CRLF-terminated e-mail addresses, one with a name. Each gets its own e-mail forward.
  std::ofstream(std::string(g_Paths.DataDir) + "/EAF.txt") << "boss@example.com (The Boss)\r\nteam@example.org\r\n";
  const std::string received = std::string(g_Paths.FaxInDir) + "/00000002.dcx";
  ASSERT_TRUE(WriteDcxFile(received, {PatternPage(400, 1)}));
  FaxEvent r = ReceivedFax(received);
  ASSERT_EQ(LogInBoxEvent(r), 1);
  std::vector<FaxEvent> drops = DropEvents();
  // One forward by fax plus one per address.
  ASSERT_EQ(drops.size(), 3u);
  int by_fax = 0;
  std::multiset<std::string> mail;
  for (const FaxEvent& e : drops) {
    if (e.Flags & kEventByModem) {
      ++by_fax;
      EXPECT_STREQ(e.FaxNumber, "5550400");
    }
    if (e.Flags & kEventByEmail) {
      mail.insert(e.FaxNumber);
      EXPECT_TRUE(e.Flags & kEventForwardedByEmail);
    }
  }
  EXPECT_EQ(by_fax, 1);
  ASSERT_EQ(mail.size(), 2u);
  // The named address may be stored with or without its name, but exactly once.
  EXPECT_EQ(mail.count("boss@example.com (The Boss)") + mail.count("boss@example.com"), 1u);
  SetLogFollowUps({});
}

TEST_F(SendEventTest, HandForwardCopiesTheReceivedFax) {
  const std::string received = std::string(g_Paths.FaxInDir) + "/00000003.dcx";
  ASSERT_TRUE(WriteDcxFile(received, {PatternPage(400, 1), PatternPage(300, 2)}));
  FaxEvent r = ReceivedFax(received);
  ForwardFields f;
  f.recipient = "";
  f.fax_number = "555 0600";
  f.subject = "Forward Fax";
  f.fine = false;
  f.page_header = false;
  // No owner window. The prompts still reach prompter_ under the InBox caption.
  ASSERT_EQ(QueueHandForward(nullptr, r, f), 1) << prompter_.Last().text;
  FaxEvent e = DropEvents().at(0);
  EXPECT_STREQ(e.FaxNumber, "9,555 0600") << "the prefix is dialled, no suffix";
  EXPECT_STREQ(e.Recipient, "555 0600") << "an empty recipient takes the number";
  EXPECT_EQ(e.Flags, kEventByModem);
  EXPECT_EQ(e.TransferMode, 1);
  EXPECT_EQ(e.Pages, 2);
  EXPECT_EQ(e.PageHeader, 0);
  EXPECT_STREQ(e.SourceFile, received.c_str());
  // A hand forward copies the received file rather than sending the InBox's own, unlike the
  // automatic forward.
  EXPECT_NE(std::string(e.DestinationFile), received);
  EXPECT_EQ(::ReadAll(e.DestinationFile), ::ReadAll(received));
  // The typed number becomes the current fax number in the settings.
  EXPECT_STREQ(g_Settings.Texts()->CurrentFaxNumber(), "555 0600");

  // Refusals: no number; a dial string over 128 characters (then the build failure).
  struct Case {
    std::string number;
    std::vector<std::string> messages;
    const char* why;
  } cases[] = {
      {"", {"An Event must include a Fax Number."}, "no number"},
      {std::string(127, '5'),
       {"Recipient:555 0600\nFaxNumber:9," + std::string(127, '5') + "\nis over 128 characters.",
        "Unable to build an Event Structure for:\nRecipient: [555 0600]\nFaxNumber: [" + std::string(127, '5') + "]"},
       "over 128 with the prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    prompter_.Clear();
    f.recipient = "555 0600";
    f.fax_number = c.number;
    EXPECT_EQ(QueueHandForward(nullptr, r, f), 0);
    std::vector<PromptRequest> boxes = prompter_.Requests();
    ASSERT_EQ(boxes.size(), c.messages.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, c.messages[i]);
      EXPECT_EQ(boxes[i].caption, kInBoxCaption);
    }
  }
  // Neither refusal queued anything. Only the first forward's drop file remains.
  EXPECT_EQ(DropFiles().size(), 1u);
}

}  // namespace
