// The event log core on logs and queues written by the program's own writers: the OutBox
// and InBox log writers the scheduler calls, and the scheduler itself for the Send Queue.
// Loading (torn tail, wrong signatures, compaction at 101 dead records), sorting by every
// column, the live updates and the commands with their exact messages.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "desk/event_log.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/timetext.h"
#include "support/fake_event_log_view.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

// Reads the whole file in binary mode, so byte-for-byte comparisons with bytes a test wrote see no
// line-end translation; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns -1 when stat fails, for example after the log was deleted, so a size check against a
// number of records fails instead of matching a size of zero.
off_t SizeOf(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_size : -1;
}

// Each test drives one EventLogCore against the fake view; the scheduler fixture supplies the
// paths, settings, prompter, engine and scheduler the tests use.
class EventLogCoreTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    ResetWindowWords();
    // Date format 3 with time format 0 gives year-first texts on the 24-hour clock, so event 1's
    // queued time reads "2010-02-03 09:01".
    g_Settings.DateFormat = 3;
    g_Settings.TimeFormat = 0;
    // The view asks the current core for its row count and gets 0 when no core exists, as before
    // Core() is first called or after TearDown.
    view_.row_count = [this] { return core_ ? core_->RowCount() : 0; };
  }
  void TearDown() override {
    // The core is destroyed before the fixture tears down, while the settings and paths it was
    // built with still stand.
    core_.reset();
    SchedulerFixture::TearDown();
  }

  // Each call replaces the previous core and destroys it, so a second call reads the layout afresh
  // from the registry; the layout is read before the core is handed out, so a test's changes to
  // Layout() go over the stored or default values and Load uses them.
  EventLogCore& Core(LogKind kind) {
    core_ = std::make_unique<EventLogCore>(kind, &view_);
    core_->ReadLayout();
    return *core_;
  }

  // A finished send as the engine hands it to the scheduler's OutBox writer.
  static FaxEvent Sent(int32_t number, const char* recipient, const char* fax, uint16_t error = 0) {
    // MakeSend takes the fax number before the recipient, the reverse of this helper's parameter
    // order.
    FaxEvent e = MakeSend(kEventByModem, fax, recipient);
    e.EventNumber = number;
    // A nonzero error makes a failed record with the other modem result, so such rows exercise the
    // red image and the error column.
    e.State = error == 0 ? kStateDone : kStateReceiveFailed;
    e.EventError = error;
    e.LastModemResult = error == 0 ? 101 : 7;
    e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2010, 2, 3);
    // Minutes come from number % 60: event 1 is queued and scheduled at 09:01 and concluded at
    // 10:01.
    e.QueuedTime = e.ScheduledTime = PackDosTime(9, number % 60, 0);
    e.ConcludedTime = PackDosTime(10, number % 60, 0);
    e.Pages = 2;
    e.PagesTransferred = 2;
    // Event 7 gets the subject "Subject 07".
    SafeStrCpy(e.Subject, StrFormat("Subject %02d", number).c_str(), sizeof e.Subject);
    // The fax file is named after the event number in eight digits under the OutBox fax folder,
    // 00000001.dcx for event 1, the path ViewFax is expected to open.
    SafeStrCpy(e.DestinationFile, StrFormat("%s/%08d.dcx", g_Paths.FaxOutDir, number).c_str(),
               sizeof e.DestinationFile);
    return e;
  }

  static void LogSent(const FaxEvent& e) {
    FaxEvent copy = e;
    // An ASSERT inside a helper only ends the helper on failure, so the calling test goes on with
    // the failure still recorded.
    ASSERT_EQ(LogOutBoxEvent(copy), 1);
  }

  // Event numbers in the order the core lists its rows, the form in which the sort and delete
  // checks compare.
  std::vector<int32_t> RowNumbers() const {
    std::vector<int32_t> out;
    for (int i = 0; i < core_->RowCount(); ++i) out.push_back(core_->Row(i).event_number);
    return out;
  }

  // Stands for the window: it records titles, selections, opened files and dialogs, and answers
  // the core's export and resend questions from its fields.
  FakeEventLogView view_;
  // Declared after view_, so even without TearDown the core, which holds a pointer to view_, is
  // destroyed first.
  std::unique_ptr<EventLogCore> core_;
};

}  // namespace

TEST_F(EventLogCoreTest, LoadListsTheLiveRecordsAndIgnoresATornTail) {
  // Event 4 is logged with error 2021 and the others without, so exactly one row shows the red
  // image.
  for (int n = 1; n <= 5; ++n) LogSent(Sent(n, StrFormat("Recipient %d", n).c_str(), "555 0100", n == 4 ? 2021 : 0));
  // Marks the record at index 1, which holds event 2, dead, so the load must leave it out.
  ASSERT_EQ(SetEventFlagsAt(g_Paths.OutBoxLog, 1, 2, kEventDead, 0), 1);
  { std::ofstream(g_Paths.OutBoxLog, std::ios::app | std::ios::binary) << std::string(700, 'x'); }
  EventLogCore& core = Core(LogKind::kOutBox);
  // The 700 bytes of 'x' after the last record must be ignored without any question, which the
  // prompt count of zero below confirms.
  ASSERT_EQ(core.Load(), 1);
  EXPECT_EQ(RowNumbers(), (std::vector<int32_t>{1, 3, 4, 5}));
  // Row 1 is event 3, stored at index 2 behind the dead record at index 1.
  EXPECT_EQ(core.Row(1).record_index, 2) << "the record index counts dead records too";
  // Row 2 is event 4; column 7 shows its error as four digits.
  EXPECT_EQ(core.Row(2).text[7], "2021");
  EXPECT_EQ(core.Row(2).image, 1) << "red for an error";
  EXPECT_EQ(core.Row(0).image, 0);
  EXPECT_EQ(core.Row(0).text[3], "2010-02-03 09:01");
  EXPECT_EQ(core.Row(0).text[6], "FCON (FAX CONNECT)");
  // The title counts only the live rows: five logged, one dead, four listed.
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows Events Log OutBox - 4 Events");
  EXPECT_EQ(prompter_.Count(), 0u);
  // The load must leave the OutBox log's busy word at 0 when it is done.
  EXPECT_EQ(OutBoxLogBusy.load(), 0);
}

TEST_F(EventLogCoreTest, ACorruptRecordHidesTheRestOfItsBlockOrDeletesTheLog) {
  // 25 records fill the first two blocks of ten and half of the third.
  for (int n = 1; n <= 25; ++n) LogSent(Sent(n, "R", "1"));
  FaxEvent bad = Sent(13, "R", "1");
  bad.Signature = 0x12345678;
  // Record index 12, event 13, is rewritten with a signature the reader does not accept.
  ASSERT_EQ(WriteEventRecordAt(g_Paths.OutBoxLog, 12, bad), 1);
  // Both passes ask whether to delete the log; answering No twice keeps it.
  prompter_.Script({kPromptNo, kPromptNo});
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  // Worked through: index 12 lies in the block 10 to 19, so indices 12 to 19, events 13 to 20, are
  // dropped, and 25 - 8 = 17 rows remain; rows 0 to 11 are events 1 to 12, and row 12 is event 21.
  EXPECT_EQ(core.RowCount(), 17) << "records 13 to 20 (the rest of the second block) are skipped";
  EXPECT_EQ(core.Row(12).event_number, 21);
  ASSERT_EQ(prompter_.Count(), 2u) << "each pass asks";
  EXPECT_EQ(prompter_.Last().text,
            std::string("While getting the Events Log OutBox, the log file was found to be corrupt:\n") +
                g_Paths.OutBoxLog + "\nDo you want to delete it and create a new one?");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Events Log OutBox");
  EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kYesNo);

  prompter_.Clear();
  // A single Yes deletes the file and leaves an empty list.
  prompter_.Script({kPromptYes});
  ASSERT_EQ(core.Load(), 1);
  EXPECT_EQ(core.RowCount(), 0);
  EXPECT_EQ(access(g_Paths.OutBoxLog, F_OK), -1) << "Yes deletes the log";
  FaxEvent next = Sent(26, "R", "1");
  ASSERT_EQ(LogOutBoxEvent(next), 1);
  // After the delete, the writer's next event starts a new file that holds only that record.
  EXPECT_EQ(SizeOf(g_Paths.OutBoxLog), static_cast<off_t>(kFaxEventSize)) << "the writer starts a new log";
}

TEST_F(EventLogCoreTest, MoreThanOneHundredDeadRecordsAreCompactedFirst) {
  // Runs on both sides of the compaction limit: 100 dead records are left in place, while 101 make
  // the load compact the file.
  for (int dead : {100, 101}) {
    // Removes the previous pass's log, so each pass starts from an empty file.
    unlink(g_Paths.OutBoxLog);
    for (int n = 1; n <= dead + 3; ++n) LogSent(Sent(n, "R", "1"));
    // Kills the first `dead` records, where index n holds event n + 1, and leaves the last three
    // live.
    for (int n = 0; n < dead; ++n) ASSERT_EQ(SetEventFlagsAt(g_Paths.OutBoxLog, n, n + 1, kEventDead, 0), 1);
    EventLogCore& core = Core(LogKind::kOutBox);
    ASSERT_EQ(core.Load(), 1);
    ASSERT_EQ(core.RowCount(), 3);
    if (dead == 100) {
      // With 100 dead records the file keeps all 103 of them, and the first row points at index
      // 100.
      EXPECT_EQ(SizeOf(g_Paths.OutBoxLog), static_cast<off_t>(103 * kFaxEventSize)) << "100 dead: left as it is";
      EXPECT_EQ(core.Row(0).record_index, 100);
    } else {
      // With 101 dead records only the three live ones remain, at indices 0 to 2, and the last of
      // them is event 101 + 3 = 104.
      EXPECT_EQ(SizeOf(g_Paths.OutBoxLog), static_cast<off_t>(3 * kFaxEventSize)) << "101 dead: compacted";
      EXPECT_EQ(core.Row(0).record_index, 0) << "rows point into the compacted file";
      FaxEvent e;
      ASSERT_EQ(ReadEventRecordAt(g_Paths.OutBoxLog, 2, &e), 1);
      EXPECT_EQ(e.EventNumber, 104);
    }
  }
}

// A log is listed in one read when nothing in it needs a question: 300 records over
// several reads, every third dead (100, one short of a compaction, some at the reads'
// seams) and a torn tail. The rows are those of the records decoded one by one, and the
// file is left byte for byte as it was. A record without the signature deep in the same
// log sends the open back to the two passes, each with its question.
TEST_F(EventLogCoreTest, ALongLogWithDeadRecordsAndATornTailIsListedInOneReadAndLeftAsItWas) {
  // The records are encoded directly rather than logged through the writer, so the dead flags and
  // the torn tail are in the bytes from the start.
  std::string bytes;
  std::vector<FaxEvent> written;
  for (int n = 0; n < 300; ++n) {
    // Recipients count down from "Recipient 299", so the file's order is the reverse of the
    // recipient order; every fourth record from n = 1 on carries error 2021.
    FaxEvent e = Sent(n + 1, StrFormat("Recipient %03d", 299 - n).c_str(), StrFormat("555 %04d", n * 7).c_str(),
                      static_cast<uint16_t>(n % 4 == 1 ? 2021 : 0));
    // n % 3 == 0 kills 100 of the 300 records (0, 3, ..., 297), one short of the compaction limit,
    // so the load must not change the file.
    if (n % 3 == 0) e.Flags |= kEventDead;
    uint8_t record[kFaxEventSize];
    EncodeFaxEvent(e, record);
    bytes.append(reinterpret_cast<const char*>(record), kFaxEventSize);
    written.push_back(e);
  }
  // 1000 junk bytes form the torn tail.
  bytes.append(1000, 'x');
  { std::ofstream(g_Paths.OutBoxLog, std::ios::binary) << bytes; }
  EventLogCore& core = Core(LogKind::kOutBox);
  core.Layout().sort_order = 3;  // the file's order
  // Listing in the file's order lets the i-th row be matched with the i-th live record.
  ASSERT_EQ(core.Load(), 1);
  const TextFormats formats = CurrentTextFormats();
  int listed = 0;
  // Each live record's row must equal the row built from the in-memory event at the same record
  // index, column by column.
  for (int n = 0; n < 300; ++n) {
    if (n % 3 == 0) continue;
    ASSERT_LT(listed, core.RowCount());
    const LogRow& row = core.Row(listed++);
    const LogRow want = MakeLogRow(LogKind::kOutBox, written[static_cast<size_t>(n)], n, 0, formats);
    EXPECT_EQ(row.record_index, n);
    EXPECT_EQ(row.event_number, n + 1);
    EXPECT_EQ(row.image, want.image);
    EXPECT_EQ(row.key, want.key);
    for (size_t c = 0; c < LogRowTexts::kCount; ++c) EXPECT_EQ(row.text[c], want.text[c]) << n << " column " << c;
  }
  EXPECT_EQ(core.RowCount(), 200);
  // Row 0 is record 1, since record 0 is dead, and its recipient number is 299 - 1 = 298.
  EXPECT_EQ(core.Row(0).text[0], "Recipient 298");
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows Events Log OutBox - 200 Events");
  EXPECT_EQ(prompter_.Count(), 0u);
  // The load neither compacts the file nor trims its tail, so the file stays exactly as written.
  EXPECT_EQ(ReadFile(g_Paths.OutBoxLog), bytes) << "opening never changes the log";
  EXPECT_EQ(OutBoxLogBusy.load(), 0);

  // Record 150 is already dead, and now it also fails the signature check.
  FaxEvent bad = written[150];
  bad.Signature = 0x12345678;
  ASSERT_EQ(WriteEventRecordAt(g_Paths.OutBoxLog, 150, bad), 1);
  prompter_.Script({kPromptNo, kPromptNo});
  ASSERT_EQ(core.Load(), 1);
  EXPECT_EQ(prompter_.Count(), 2u) << "each pass asks";
  // The block 150 to 159 is dropped; its live records are 151, 152, 154, 155, 157 and 158, six
  // rows, so 194 remain.
  EXPECT_EQ(core.RowCount(), 200 - 6) << "the live records 151 to 159 (the rest of its block of ten) are skipped";
  // Indices 0 to 149 hold 150 records, 50 of them dead, so they fill rows 0 to 99; the next row is
  // record 160 because 150 to 159 are skipped.
  EXPECT_EQ(core.Row(99).record_index, 149);
  EXPECT_EQ(core.Row(100).record_index, 160);
}

// A log long enough that its rows' memory is mapped ahead by helper threads while it is
// read: every row is that of its record, in the file's order, and the title counted the
// rows up in hundreds as they were read, to the whole count.
TEST_F(EventLogCoreTest, ALogOfTwentyThousandRecordsIsListedWholeWhileItsRowsAreMappedAhead) {
  constexpr int kRecords = 20000;
  std::vector<FaxEvent> written;
  {
    // The stream is closed at the end of this block, so every record is in the file before the
    // core opens it.
    std::ofstream out(g_Paths.OutBoxLog, std::ios::binary);
    uint8_t record[kFaxEventSize];
    for (int n = 0; n < kRecords; ++n) {
      // Multiplying by 7919 modulo 20000 scatters the recipient names through the file; every
      // fifth record carries an error, and the queued dates vary in year and month, so rows differ
      // in more than their event number.
      FaxEvent e = Sent(n + 1, StrFormat("Recipient %05d", (n * 7919) % kRecords).c_str(),
                        StrFormat("555 %05d", n).c_str(), static_cast<uint16_t>(n % 5 == 0 ? 2021 : 0));
      e.QueuedDate = PackDosDate(2000 + static_cast<unsigned>(n % 20), 1 + static_cast<unsigned>(n % 12), 1);
      EncodeFaxEvent(e, record);
      out.write(reinterpret_cast<const char*>(record), kFaxEventSize);
      written.push_back(e);
    }
  }
  EventLogCore& core = Core(LogKind::kOutBox);
  core.Layout().sort_order = 3;  // the file's order
  // Clears the earlier titles, so only those shown during this load are checked.
  view_.titles.clear();
  ASSERT_EQ(core.Load(), 1);
  ASSERT_EQ(core.RowCount(), kRecords);
  const TextFormats formats = CurrentTextFormats();
  int differing = 0;
  for (int n = 0; n < kRecords; ++n) {
    const LogRow& row = core.Row(n);
    const LogRow want = MakeLogRow(LogKind::kOutBox, written[static_cast<size_t>(n)], n, 0, formats);
    bool same = row.record_index == n && row.event_number == n + 1 && row.image == want.image && row.key == want.key;
    for (size_t c = 0; c < LogRowTexts::kCount; ++c) same &= row.text[c] == want.text[c];
    // Every differing row is counted, but only the first five are reported, so one broken field
    // does not flood the output.
    if (!same && differing++ < 5) ADD_FAILURE() << "row " << n << " is not its record's";
  }
  EXPECT_EQ(differing, 0);
  ASSERT_FALSE(view_.titles.empty());
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows Events Log OutBox - 20000 Events");
  std::vector<int> counts;
  // Only titles of the count form are parsed, since sscanf returns less than 1 for the others;
  // each count must be a multiple of 100 and no smaller than the one before it.
  for (const std::string& title : view_.titles) {
    int count = -1;
    if (std::sscanf(title.c_str(), "Tarvix for Windows Events Log OutBox - %d Events", &count) != 1) continue;
    EXPECT_TRUE(count % 100 == 0 && (counts.empty() || count >= counts.back())) << title;
    counts.push_back(count);
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 100) << "the first hundred rows show at once";
  EXPECT_EQ(OutBoxLogBusy.load(), 0);
}

TEST_F(EventLogCoreTest, SortsByEveryColumnInBothOrders) {
  g_Settings.DateFormat = 1;  // month/day/year: the text order is not the time order
  // Recipients differ in case, fax numbers and subjects are out of event order, and event 2
  // carries an error, so each column gives its own order.
  FaxEvent a = Sent(1, "bravo", "300", 0), b = Sent(2, "Alpha", "100", 2021), c = Sent(3, "charlie", "200", 1);
  a.QueuedDate = PackDosDate(2009, 12, 1);  // 12/01/2009 sorts after 01/05/2010 as text
  b.QueuedDate = PackDosDate(2010, 1, 5);
  c.QueuedDate = PackDosDate(2010, 1, 5);
  c.QueuedTime = PackDosTime(8, 0, 0);  // the same day, earlier
  a.ScheduledDate = PackDosDate(2011, 1, 1);
  a.ConcludedTime = PackDosTime(23, 0, 0);
  // All three conclude on the same date, event 1 at 23:00, event 2 at 10:02 and event 3 at 01:00,
  // which gives the completed order 3, 2, 1.
  c.ConcludedTime = PackDosTime(1, 0, 0);
  a.LastModemResult = 8;    // NO ANSWER
  b.LastModemResult = 101;  // FCON
  c.LastModemResult = 0;    // OK
  // Only event 1 gets transfer mode 1, shown as Coarse; the other two share a mode and tie.
  a.TransferMode = 1;
  SafeStrCpy(a.Subject, "zz", sizeof a.Subject);
  SafeStrCpy(b.Subject, "MM", sizeof b.Subject);
  SafeStrCpy(c.Subject, "aa", sizeof c.Subject);
  for (const FaxEvent& e : {a, b, c}) LogSent(e);
  EventLogCore& core = Core(LogKind::kOutBox);
  // Each case holds the ascending event numbers expected for one column and the reason for that
  // order.
  struct Case {
    int column;
    std::vector<int32_t> ascending;
    const char* why;
  } cases[] = {
      {0, {2, 1, 3}, "recipient, case-blind"},
      {1, {2, 3, 1}, "fax number"},
      {2, {3, 2, 1}, "subject, case-blind"},
      {3, {1, 3, 2}, "queued by date then time, not by text"},
      {4, {2, 3, 1}, "scheduled"},
      {5, {3, 2, 1}, "completed"},
      {6, {2, 1, 3}, "connection text: FCON < NO ANSWER < OK"},
      {7, {1, 3, 2}, "error text 0000 < 0001 < 2021"},
      {8, {1, 2, 3}, "mode: Coarse < Fine; equal rows keep their order"},
  };
  for (const Case& c : cases) {
    core.Layout().sort_by = c.column;
    // Order 1 sorts ascending and marks the sort column's header with '>'; order 2 sorts
    // descending and marks it with '<'.
    core.Layout().sort_order = 1;
    ASSERT_EQ(core.Load(), 1);
    EXPECT_EQ(RowNumbers(), c.ascending) << c.why;
    EXPECT_EQ(core.HeaderText(c.column).substr(0, 1), ">");
    core.Layout().sort_order = 2;
    // SortList sorts the loaded rows again without reading the log.
    core.SortList();
    std::vector<int32_t> descending = c.ascending;
    std::reverse(descending.begin(), descending.end());
    // The mode column is skipped here: descending keeps the two tied rows in their old order,
    // which gives 2, 3, 1 rather than the plain reverse 3, 2, 1.
    if (c.column != 8) EXPECT_EQ(RowNumbers(), descending) << c.why;
    EXPECT_EQ(core.HeaderText(c.column).substr(0, 1), "<");
  }
  // Order 3 lists the rows in the file's order, and no header carries a marker.
  core.Layout().sort_order = 3;
  ASSERT_EQ(core.Load(), 1);
  EXPECT_EQ(RowNumbers(), (std::vector<int32_t>{1, 2, 3})) << "no sort: the file's order";
  EXPECT_EQ(core.HeaderText(8), "Mode");
  // In the month-first format, a queued time of 2009-12-01 09:01 is shown as "12/01/2009 09:01".
  EXPECT_EQ(core.Row(0).text[3], "12/01/2009 09:01");
}

TEST_F(EventLogCoreTest, LayoutIsReadWithDefaultsAndWrittenBack) {
  // Nothing is stored for the InBox layout yet, so every column has its default width.
  EventLogCore& core = Core(LogKind::kInBox);
  EXPECT_EQ(core.Layout().widths, (std::vector<int>{107, 75, 78, 114, 114, 54, 125, 36, 34, 26}));
  EXPECT_EQ(core.Layout().stored, std::vector<bool>(10, false)) << "nothing stored yet: the window may fit them";
  // Column 9 is marked stored, while column 0 is only widened; SaveLayout writes just the stored
  // widths, along with the sort column, sort order and font.
  core.Layout().widths[9] = 40;
  core.Layout().stored[9] = true;  // the user sized Read
  core.Layout().widths[0] = 150;   // fitted by the window: not the user's
  core.Layout().sort_by = 5;
  core.Layout().sort_order = 2;
  core.Layout().font = 3;
  core.SaveLayout();
  // Each registry key names its column and ends with the InBox's suffix.
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlReadEi", 0), 40);
  // The default -1 comes back because column 0's width was never written.
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlReceivedEi", -1), -1) << "only the user's widths";
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ListCtrlSortByEi", 0), 5);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ListCtrlSortOrderEi", 0), 2);
  EXPECT_EQ(RegReadUlong(kSectionConfigure, "ListCtrlFontEi", 0), 3u);
  // A fresh core reads the layout back: the stored width of 40, and the default of 107 for column
  // 0.
  EventLogCore& again = Core(LogKind::kInBox);
  EXPECT_EQ(again.Layout().widths[9], 40);
  EXPECT_EQ(again.Layout().widths[0], 107);
  std::vector<bool> users(10, false);
  users[9] = true;
  EXPECT_EQ(again.Layout().stored, users) << "the user's width is kept as it is; the others may be fitted";
  EXPECT_EQ(again.Layout().font, 3u);
}

// The date columns' whole form at the user's formats, which the window measures for their
// widths; the other columns have none.
TEST(LogColumnForms, DateColumnsGiveTheirFormInBothHalvesOfTheDay) {
  // Each case takes one column of a family and a date/time format pair, with the form texts
  // expected for it; an empty list means the column has no form to measure.
  struct Case {
    LogKind kind;
    size_t column;
    TextFormats formats;
    std::vector<std::string> expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {LogKind::kOutBox, 3, {1, 1}, {"12/28/2026 11:58am", "12/28/2026 11:58pm"}, "month first, 12-hour clock"},
      {LogKind::kSendQueue, 4, {2, 0}, {"28.12.2026 11:58", "28.12.2026 23:58"}, "day first, 24-hour clock"},
      {LogKind::kInBox, 3, {3, 1}, {"2026-12-28 11:58am", "2026-12-28 11:58pm"}, "year first"},
      {LogKind::kInBox, 0, {1, 1}, {"2026-12-28 23:58"}, "Received: one form whatever the settings"},
      {LogKind::kOutBox, 6, {1, 1}, {}, "Connection: short texts, no form"},
      {LogKind::kOutBox, 0, {1, 1}, {}, "Recipient: free text, no form"},
  };
  // at() throws std::out_of_range on a bad column index, which fails that case.
  for (const Case& c : cases)
    EXPECT_EQ(LogColumnFormTexts(Family(c.kind).columns.at(c.column), c.formats), c.expected) << c.why;
}

TEST_F(EventLogCoreTest, DeleteAsksPerEventAndNotAgainAboutAnEventAnsweredNo) {
  for (int n = 1; n <= 4; ++n) LogSent(Sent(n, StrFormat("R%d", n).c_str(), "1"));
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  // Rows 0 to 2, events 1 to 3, are selected, and event 4 is not.
  view_.selected = {0, 1, 2};
  // No to R1, Yes to R2; then R3 (R1 stays as answered, neither asked again nor taken by a
  // later Yes/All) and Quit ends the walk.
  prompter_.Script({3, 4, 1});
  // The scripted answers match one-based positions in the button texts: 3 is &No, 4 is &Yes and 1
  // is &Quit; later, 2 is Yes/&All.
  EXPECT_EQ(core.DeleteSelected(false), 1);
  const std::vector<PromptRequest> asked = prompter_.Requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].caption, "Tarvix for Windows Events Log OutBox, Delete Selected Item");
  EXPECT_EQ(asked[0].text, "Delete Selected Item:\nR1\nfrom the Events Log OutBox?");
  EXPECT_EQ(asked[0].button_texts[0], "&Quit");
  EXPECT_EQ(asked[0].button_texts[1], "Yes/&All");
  EXPECT_EQ(asked[0].button_texts[2], "&No");
  EXPECT_EQ(asked[0].button_texts[3], "&Yes");
  EXPECT_EQ(asked[1].text, "Delete Selected Item:\nR2\nfrom the Events Log OutBox?");
  EXPECT_EQ(asked[2].text, "Delete Selected Item:\nR3\nfrom the Events Log OutBox?");
  // Only event 2 was deleted: event 1 was answered No, and the answer for event 3 was Quit.
  EXPECT_EQ(RowNumbers(), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 3u);

  // Yes/All deletes the rest without asking.
  prompter_.Clear();
  // The three rows are now events 1, 3 and 4, and a single Yes/All answer deletes them all after
  // one question.
  prompter_.Script({2});
  view_.selected = {0, 1, 2};
  EXPECT_EQ(core.DeleteSelected(false), 1);
  EXPECT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(core.RowCount(), 0);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 0u);
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows Events Log OutBox - 0 Events");
}

TEST_F(EventLogCoreTest, DeleteWithFaxesKeepsAFaxTheInBoxStillLists) {
  // With PromptBeforeDelete at 0, the delete runs without a question for each event.
  g_Settings.PromptBeforeDelete = 0;
  FaxEvent own = Sent(1, "own", "1"), forwarded = Sent(2, "forwarded", "2");
  // The forwarded event's fax lies in the InBox fax folder, and a received InBox event below names
  // the same file.
  SafeStrCpy(forwarded.DestinationFile, (std::string(g_Paths.FaxInDir) + "/00000001.dcx").c_str(),
             sizeof forwarded.DestinationFile);
  for (const FaxEvent& e : {own, forwarded}) {
    // Each fax file is created, so whether it still exists after the delete shows whether it was
    // removed.
    std::ofstream(e.DestinationFile) << "fax";
    LogSent(e);
  }
  FaxEvent received = NewFaxEvent();
  received.EventType = kEventTypeReceive;
  SafeStrCpy(received.DestinationFile, forwarded.DestinationFile, sizeof received.DestinationFile);
  ASSERT_EQ(LogInBoxEvent(received), 1);
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  view_.SelectAll();
  // true asks for the fax files to be removed together with the events.
  EXPECT_EQ(core.DeleteSelected(true), 1);
  EXPECT_EQ(core.RowCount(), 0);
  EXPECT_EQ(access(own.DestinationFile, F_OK), -1) << "its own fax goes";
  EXPECT_EQ(access(forwarded.DestinationFile, F_OK), 0) << "the InBox still lists this fax";
}

TEST_F(EventLogCoreTest, ARecordChangedBehindTheListGivesErrorThreeAndTheReloadQuestion) {
  for (int n = 1; n <= 3; ++n) LogSent(Sent(n, "R", "1"));
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  // After the load, record index 1 is replaced by event 99, so row 1, listed as event 2, no longer
  // matches its record.
  ASSERT_EQ(WriteEventRecordAt(g_Paths.OutBoxLog, 1, Sent(99, "other", "1")), 1);
  g_Settings.PromptBeforeDelete = 0;
  view_.selected = {1};
  prompter_.Script({kPromptYes});
  // The delete returns 0 when the user accepts the question about reloading.
  EXPECT_EQ(core.DeleteSelected(false), 0) << "Yes asks for a reload";
  EXPECT_EQ(prompter_.Last().text,
            std::string("SetDeleteFlagEo Error 3\n\nWhile getting event information:\n") + g_Paths.OutBoxLog +
                "\nEvent handle did not match.\n\nThe OutBox may have been changed. If this is the case, you need "
                "to reload the OutBox.\n\nWould you like to reload the OutBox now?");
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kQuestion);
  // A row past the end of the file (compacted away) gives Error 5.
  ASSERT_EQ(truncate(g_Paths.OutBoxLog, kFaxEventSize), 0);
  view_.selected = {2};
  prompter_.Script({kPromptNo});
  // No declines the reload, and the delete returns 1; only the message up to the reload question
  // is compared.
  EXPECT_EQ(core.DeleteSelected(false), 1);
  EXPECT_EQ(prompter_.Last().text.substr(0, prompter_.Last().text.find("\n\nThe OutBox")),
            std::string("SetDeleteFlagEo Error 5\n\nWhile getting event information:\n") + g_Paths.OutBoxLog +
                "\nEvent index pointer too large.");
}

TEST_F(EventLogCoreTest, CommandsOnAnEmptyListOrWithoutSelectionSaySo) {
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  // Details on an empty list reports that there is nothing to show.
  core.Details();
  EXPECT_EQ(prompter_.Last().text, "There are no Events in the Events Log OutBox");
  LogSent(Sent(1, "R", "1"));
  ASSERT_EQ(core.Load(), 1);
  // A row exists, but none is selected.
  core.ViewFax();
  EXPECT_EQ(prompter_.Last().text, "Please make a selection");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Events Log OutBox");
  // The core's pending and loading words each hold commands back with their own message, and the
  // command runs only once both are 0.
  core.Words().pending = 1;
  view_.selected = {0};
  core.ViewFax();
  EXPECT_EQ(prompter_.Last().text, "Please wait for the OutBox to finish updating...");
  core.Words().pending = 0;
  core.Words().loading = 1;
  core.ViewFax();
  EXPECT_EQ(prompter_.Last().text, "Please wait for the OutBox to finish loading...");
  core.Words().loading = 0;
  core.ViewFax();
  ASSERT_EQ(view_.viewed.size(), 1u);
  EXPECT_EQ(view_.viewed[0], std::string(g_Paths.FaxOutDir) + "/00000001.dcx");
  core.ViewCoverPage();
  EXPECT_EQ(prompter_.Last().text, "This event did not include a cover page.");
  // Event 1 has no error, so error help is asked for number 0.
  core.ErrorHelp();
  EXPECT_EQ(view_.error_numbers, (std::vector<unsigned>{0}));
  core.Details();
  ASSERT_EQ(view_.details.size(), 1u);
  // The details title numbers the event among the rows: the first of one.
  EXPECT_EQ(view_.details[0], "Tarvix for Windows Events Log OutBox Event Details [1/1]");
  EXPECT_EQ(view_.details_kind, kDetailsOutBox);
  // The record gone: the row leaves and the user is told.
  unlink(g_Paths.OutBoxLog);
  core.Details();
  EXPECT_EQ(prompter_.Last().text, "Event not found.");
  EXPECT_EQ(core.RowCount(), 0);
}

TEST_F(EventLogCoreTest, TextExportsMatchTheReportsAndAReadOnlyFolderIsReported) {
  for (int n = 1; n <= 3; ++n) LogSent(Sent(n, StrFormat("R%d", n).c_str(), "555"));
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  const TextFormats f = CurrentTextFormats();
  // The logged records are read back, so the expected reports are built from the same records the
  // core reads.
  std::vector<FaxEvent> logged = ReadAll(g_Paths.OutBoxLog);

  // The full report of the selected events.
  view_.export_path = std::string(g_Paths.DataDir) + "/full.txt";
  // The full report covers rows 0 and 2 only, and the count text gives both the total and the
  // selected count.
  view_.export_selected = true;
  view_.selected = {0, 2};
  EXPECT_EQ(core.ExportText(), 1);
  EXPECT_EQ(view_.last_export.caption, "Export OutBox Events to a Text File");
  EXPECT_EQ(view_.last_export.count_text,
            "There are 3 Item in the OutBox.\n\nThere are 2 selected Item in the OutBox.\n\nAfter exporting to the "
            "below listed filename, the file will be loaded in your default text editor.");
  // The two reports are joined with nothing between them.
  EXPECT_EQ(ReadFile(view_.export_path),
            FullEventReport(logged[0], kDetailsOutBox, f) + FullEventReport(logged[2], kDetailsOutBox, f));
  // The exported file is handed to the view to open.
  EXPECT_EQ(view_.opened.back(), view_.export_path);

  // The simple report of all, deleting them.
  view_.export_path = std::string(g_Paths.DataDir) + "/simple.txt";
  // The simple report is a legend followed by each event's simple report; export_delete also
  // removes the exported events from the log and from the list.
  view_.export_full = false;
  view_.export_selected = false;
  view_.export_delete = true;
  EXPECT_EQ(core.ExportText(), 1);
  std::string expected = SimpleReportLegend();
  for (const FaxEvent& e : logged) expected += SimpleEventReport(e, kDetailsOutBox, f);
  EXPECT_EQ(ReadFile(view_.export_path), expected);
  EXPECT_EQ(core.RowCount(), 0);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 0u);
  EXPECT_EQ(core.Words().open.load(), 1) << "the open word comes back after the list was emptied";

  // The comma-delimited numbers, appended.
  LogSent(Sent(4, "Say \"Hi\"", "555 0104"));
  // Event 4's recipient contains quotes, to show how the comma-delimited writer treats them.
  ASSERT_EQ(core.Load(), 1);
  view_.export_path = std::string(g_Paths.FaxNumsDir) + "/fe000001.txt";
  EXPECT_EQ(core.ExportNumbers(), 1);
  // Each field is wrapped in quotes, quotes inside a field are left as they are, and each line
  // ends with CR LF.
  EXPECT_EQ(ReadFile(view_.export_path), "\"Say \"Hi\"\",\"555 0104\"\r\n") << "a quote is written as it stands";

  // A read-only folder (root may write anywhere but in /proc).
  ASSERT_EQ(chmod(g_Paths.DataDir, 0500), 0);
  // root ignores the folder's permission bits, so under root the export aims at /proc, where
  // creating a file fails even for root.
  view_.export_path = geteuid() == 0 ? std::string("/proc/denied.txt") : std::string(g_Paths.DataDir) + "/denied.txt";
  prompter_.Clear();
  EXPECT_EQ(core.ExportText(), 1);
  // The folder's mode is restored before any ASSERT below can end the test early, so the teardown
  // can still clean the folder.
  chmod(g_Paths.DataDir, 0700);
  // The export still returns 1 and reports the failure in a single error prompt.
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().caption, "Export OutBox Events to a Text File");
  EXPECT_EQ(prompter_.Last().text,
            "Can not create:\n" + view_.export_path + "\n\nIs the path valid?\nIs your HardDrive full?");
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
}

TEST_F(EventLogCoreTest, ExportNamesCountUpAndCancelStepsBack) {
  // The counter holds the last number handed out: 6 gives OB000007.txt, with six digits after the
  // prefix.
  g_Settings.UnqNumTXT = 6;
  const std::string first = ProposeExportFileName("OB");
  EXPECT_EQ(first, std::string(g_Paths.DataDir) + "/OB000007.txt");
  // Creating the proposed file makes that name taken for the next proposal.
  std::ofstream(first) << "taken";
  // Cancelling steps the counter back by one.
  UnproposeExportFileName();
  EXPECT_EQ(ProposeExportFileName("OB"), std::string(g_Paths.DataDir) + "/OB000008.txt") << "skips a taken name";
  UnproposeExportFileName();
  // Worked through: 6 becomes 7 and is stepped back to 6; then 7 is taken, so 8 is proposed and
  // stepped back to 7, the value stored.
  EXPECT_EQ(RegReadUlong(kSectionConfigure, "UnqNumTXT", 0), 7u);
  g_Settings.UnqNumTXT = 999999;
  // Past 999999 the counter wraps to 1, here with the IB prefix.
  EXPECT_EQ(ProposeExportFileName("IB"), std::string(g_Paths.DataDir) + "/IB000001.txt") << "after 999999 comes 1";
}

TEST_F(EventLogCoreTest, ReSendQueuesANewEventAndRetiresTheLoggedOne) {
  // Event 101 failed with error 2021, while events 102 and 103 succeeded.
  LogSent(Sent(101, "R1", "555 0101", 2021));
  LogSent(Sent(102, "R2", "555 0102"));
  LogSent(Sent(103, "R3", "555 0103"));
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  // One event, now, to an e-mail address: send-now queue, e-mail route.
  view_.selected = {0};
  // A date word of 0 means now, so the event goes to the send-now queue; a number that holds an
  // e-mail address picks the e-mail route instead of the modem.
  view_.resend.date_word = 0;
  view_.resend.fax_number = "Anna <anna@example.com>";
  view_.resend.delete_from_log = true;
  EXPECT_EQ(core.ReSend(), 1);
  // The view was offered the row's Fax Number column as the default number.
  EXPECT_EQ(view_.last_resend.fax_number, "555 0101") << "the Fax Number column is proposed";
  std::vector<FaxEvent> now = ReadLive(g_Paths.SendNowQueue);
  ASSERT_EQ(now.size(), 1u);
  // The new event takes its number from the registry's send event counter instead of keeping 101.
  EXPECT_EQ(static_cast<uint32_t>(now[0].EventNumber), RegReadUlong(kSectionConfigure, "EventSendHandle", 0))
      << "a new number from the send event counter";
  EXPECT_EQ(now[0].State, 0);
  EXPECT_EQ(now[0].EventError, 0);
  EXPECT_EQ(now[0].Flags & (kEventByEmail | kEventByModem | kEventByInternet), kEventByEmail);
  EXPECT_STREQ(now[0].FaxNumber, "Anna <anna@example.com>");
  // delete_from_log removed event 101 from both the list and the log.
  EXPECT_EQ(core.RowCount(), 2);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 2u);
  // Two events for tomorrow, kept in the log: the future-send queue, numbers and routes kept.
  uint16_t t = 0, d = 0;
  // Reads today's DOS date word, so the resend can be scheduled one day later.
  DosDateTimeFromNow(&t, &d, 0);
  view_.selected = {0, 1};
  // A date after today sends the events to the future-send queue; with no number given, each keeps
  // its own number and its modem route.
  view_.resend.date_word = static_cast<uint16_t>(d + 1);
  view_.resend.fax_number.clear();
  view_.resend.delete_from_log = false;
  EXPECT_EQ(core.ReSend(), 1);
  std::vector<FaxEvent> fut = ReadLive(g_Paths.FutureSendQueue);
  ASSERT_EQ(fut.size(), 2u);
  EXPECT_STREQ(fut[0].FaxNumber, "555 0102");
  EXPECT_EQ(fut[0].Flags & kEventByModem, kEventByModem);
  // Nothing is removed from the log this time.
  EXPECT_EQ(core.RowCount(), 2);
  // Both busy words are released once the resend is done.
  EXPECT_EQ(SendQueueBusy.load(), 0);
  EXPECT_EQ(OutBoxLogBusy.load(), 0);
}

TEST_F(EventLogCoreTest, LiveUpdatesAppendUnsortedAndAlwaysClearThePendingWord) {
  LogSent(Sent(5, "zulu", "1"));
  EventLogCore& core = Core(LogKind::kOutBox);
  ASSERT_EQ(core.Load(), 1);
  // A notification that carries event 6's record at index 1, in the form a writer reports it.
  EventNotify block;
  block.has_record = true;
  block.record = Sent(6, "alpha", "1");
  block.event_number = 6;
  block.record_index = 1;
  core.Words().loading = 1;
  core.Words().pending = 1;
  // While the list is loading the addition is dropped, but the pending word is still cleared.
  core.LiveAdded(block);
  EXPECT_EQ(core.RowCount(), 1) << "ignored while loading";
  EXPECT_EQ(core.Words().pending.load(), 0);
  core.Words().loading = 0;
  core.Words().pending = 1;
  // Once loading is over, the row is appended after the existing one without a new sort.
  core.LiveAdded(block);
  EXPECT_EQ(RowNumbers(), (std::vector<int32_t>{5, 6})) << "at the end, not sorted in";
  EXPECT_EQ(core.Words().pending.load(), 0);
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows Events Log OutBox - 2 Events");
}

TEST_F(EventLogCoreTest, InBoxRowsReadFlagAndNavigation) {
  // Three received events at 00:05, 00:06 and 00:07; the third one has error 1.
  for (int n = 0; n < 3; ++n) {
    FaxEvent rx = NewFaxEvent();
    rx.EventType = kEventTypeReceive;
    // The remote id carries trailing blanks and CR LF, which the row must drop.
    SafeStrCpy(rx.RemoteId, "REMOTE 1  \r\n", sizeof rx.RemoteId);
    rx.QueuedDate = PackDosDate(2010, 2, 3);
    rx.QueuedTime = PackDosTime(0, 5 + n, 0);
    rx.ConnectedSeconds = static_cast<uint8_t>(30 - n);
    rx.EventError = n == 2 ? 1 : 0;
    SafeStrCpy(rx.DestinationFile, StrFormat("/in/%d.dcx", n).c_str(), sizeof rx.DestinationFile);
    ASSERT_EQ(LogInBoxEvent(rx), 1);
  }
  // Date format 2 puts the day first and time format 1 uses the 12-hour clock; column 0 keeps its
  // fixed form, while column 3 follows the settings, so 00:05 becomes "12:05am".
  g_Settings.DateFormat = 2;
  g_Settings.TimeFormat = 1;
  EventLogCore& core = Core(LogKind::kInBox);
  ASSERT_EQ(core.Load(), 1);
  EXPECT_EQ(InBoxEventCount.load(), 3);
  EXPECT_EQ(core.Row(0).text[0], "2010-02-03 00:05");
  EXPECT_EQ(core.Row(0).text[3], "03.02.2010 12:05am");
  EXPECT_EQ(core.Row(0).text[1], "REMOTE 1") << "trailing blanks and line ends go";
  EXPECT_EQ(core.Row(0).text[9], "No");
  EXPECT_EQ(core.Row(2).image, 1) << "any error, even 1, is red in the InBox";
  view_.selected = {0, 2};
  // Marks rows 0 and 2 as read; the log then shows the flag on record 0 and not on record 1.
  EXPECT_EQ(core.SetReadFlag(1), 1);
  EXPECT_EQ(core.Row(0).text[9], "Yes");
  std::vector<FaxEvent> all = ReadAll(g_Paths.InBoxLog);
  EXPECT_EQ(all[0].Flags & kEventRead, kEventRead);
  EXPECT_EQ(all[1].Flags & kEventRead, 0u);
  // The viewer steps from row 1 to row 2 and from the last row nowhere.
  ViewerStepRequest.Clear();
  // ViewerStepRequest and DetailsStepRequest are globals; each is cleared before use and again at
  // the end, so no request carries over into another test.
  ViewerStepRequest.index = 1;
  ViewerStepRequest.last_index = 2;
  // Direction 2 steps forward from row 1 to row 2: its fax path is returned, and its row becomes
  // the only selection.
  ViewerStepRequest.direction = 2;
  core.Navigate(&ViewerStepRequest, true);
  EXPECT_EQ(ViewerStepRequest.found.load(), 1);
  EXPECT_EQ(ViewerStepRequest.fax_path, "/in/2.dcx");
  EXPECT_EQ(view_.selected, (std::set<int>{2}));
  // From row 2, the last row, there is nowhere to go: found stays 0 and done is set.
  core.Navigate(&ViewerStepRequest, true);
  EXPECT_EQ(ViewerStepRequest.found.load(), 0);
  EXPECT_EQ(ViewerStepRequest.done.load(), 1);
  // Details stepping marks the record read in the log, not in the row.
  DetailsStepRequest.Clear();
  DetailsStepRequest.index = 0;
  DetailsStepRequest.last_index = 2;
  DetailsStepRequest.direction = 2;
  // Stepping forward from row 0 to row 1 titles the details "[2/3]" and sets the read flag on
  // record 1 in the log.
  core.Navigate(&DetailsStepRequest, false);
  EXPECT_EQ(DetailsStepRequest.title, "Tarvix for Windows Events Log InBox Event Details [2/3]");
  EXPECT_EQ(ReadAll(g_Paths.InBoxLog)[1].Flags & kEventRead, kEventRead);
  ViewerStepRequest.Clear();
  DetailsStepRequest.Clear();
}

TEST_F(EventLogCoreTest, SendQueueListsBothQueuesAndFollowsTheLiveUpdates) {
  // Modem 1 is configured so the scheduler has a modem to send through, and the engine is held so
  // its first job stays taken.
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  engine_.Start();
  engine_.Hold(true);
  windows_.Open(ShellWindow::kSendQueue);
  StartScheduler();
  // Three sends at once and one for tomorrow, through the queue folder.
  uint16_t t = 0, d = 0;
  // Reads today's DOS date word; the fourth send is scheduled one day later.
  DosDateTimeFromNow(&t, &d, 0);
  for (int n = 0; n < 4; ++n) {
    FaxEvent e = MakeSend(kEventByModem, StrFormat("555 01%02d", n).c_str(), StrFormat("Q%d", n).c_str());
    if (n == 3) e.ScheduledDate = static_cast<uint16_t>(d + 1);
    // The sends come in as drop files in the queue folder, which the scheduler reads.
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  g_DropScanTick = 99;
  // The engine holds the first send; two wait in the send-now queue, one in the future one.
  ASSERT_TRUE(WaitUntil([this] {
    return engine_.HoldingJob() && ReadLive(g_Paths.SendNowQueue).size() == 2 &&
           ReadLive(g_Paths.FutureSendQueue).size() == 1;
  }, std::chrono::seconds(5))) << engine_.HoldingJob() << " " << ReadLive(g_Paths.SendNowQueue).size() << " "
                               << ReadLive(g_Paths.FutureSendQueue).size() << " " << engine_.JobCount();
  // The scheduler is stopped before loading, so the queues no longer change under the list.
  StopScheduler();
  EventLogCore& core = Core(LogKind::kSendQueue);
  ASSERT_EQ(core.Load(), 1);
  // Only the three queued sends are listed; the one the engine holds is in neither queue.
  ASSERT_EQ(core.RowCount(), 3);
  EXPECT_EQ(QueuedSendCount.load(), 3);
  int future = 0;
  // Rows whose queue is 0 come from the future-send queue, here exactly the send scheduled for
  // tomorrow.
  for (int i = 0; i < 3; ++i) future += core.Row(i).queue == 0 ? 1 : 0;
  EXPECT_EQ(future, 1);
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows Send Queue - 3 Events");
  // Taken, then removed once logged.
  const int32_t first = core.Row(0).event_number;
  core.Words().pending = 1;
  // Taking an event gives its row image 2 and clears the pending word.
  core.LiveTaken(first);
  EXPECT_EQ(core.Row(0).image, 2);
  EXPECT_EQ(core.Words().pending.load(), 0);
  view_.selected = {0};
  // Details refuses a row that is being sent and points to the OutBox log instead.
  core.Details();
  EXPECT_EQ(prompter_.Last().text, "Event Being Sent. Check Events Log OutBox.");
  // Once the taken event is removed, its row goes; a number that is not in the list is ignored.
  core.LiveRemoved(first);
  EXPECT_EQ(core.RowCount(), 2);
  core.LiveRemoved(4711);
  EXPECT_EQ(core.RowCount(), 2) << "an unknown event changes nothing";
  engine_.Release();
  engine_.Hold(false);
}

TEST_F(EventLogCoreTest, ADeleteRacingTheEngineTakeNeverSendsTwiceAndCountsRight) {
  g_Settings.PromptBeforeDelete = 0;
  g_Settings.Modem1Usage = 3;
  g_Settings.Modem1ComPort = 1;
  engine_.Start();
  engine_.Hold(true);  // the first send stays taken until the delete starts
  StartScheduler();
  constexpr int kSends = 30;
  for (int n = 0; n < kSends; ++n)
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, MakeSend(kEventByModem, "555 0100", StrFormat("S%d", n).c_str())), 1);
  g_DropScanTick = 99;
  ASSERT_TRUE(WaitUntil([this] { return CountFiles(g_Paths.QueueDir, ".snd") == 0 && engine_.HoldingJob(); }));
  // Load, let the engine go on taking sends, and delete everything listed meanwhile.
  EventLogCore& core = Core(LogKind::kSendQueue);
  ASSERT_EQ(core.Load(), 1);
  std::set<int32_t> listed;
  for (int i = 0; i < core.RowCount(); ++i) listed.insert(core.Row(i).event_number);
  view_.SelectAll();
  // The row count before the delete, used to count how many rows it removed.
  const int rows_before = core.RowCount();
  // The engine goes on once the delete holds the queues: the scheduler's next take then
  // waits for the delete, which meets the held send's record already taken.
  std::atomic<bool> delete_has_queues{false};
  // The flag is set from inside DeleteSelected, through the view's title callback, and polled by
  // the release thread, which is why it is atomic.
  view_.on_title = [&](const std::string& title) {
    if (title == "Tarvix for Windows Send Queue - Reading Send Queue Data...") delete_has_queues = true;
  };
  std::thread release([&] {
    while (!delete_has_queues.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine_.Hold(false);
    engine_.Release();
  });
  // The delete's return is not checked: events the engine took meanwhile are left in the list.
  core.DeleteSelected(false);
  release.join();
  view_.on_title = nullptr;
  std::set<int32_t> kept;  // rows the delete left: the engine had taken them
  for (int i = 0; i < core.RowCount(); ++i) kept.insert(core.Row(i).event_number);
  const int deleted = rows_before - core.RowCount();
  // Waits until the engine has emptied both queues of whatever the delete left.
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.SendNowQueue).empty() && ReadLive(g_Paths.FutureSendQueue).empty(); }));
  StopScheduler();
  std::vector<FaxEvent> jobs = engine_.Jobs();
  std::set<int32_t> sent;
  // Each sent event number must be new, since insert returns false for a second send of the same
  // event.
  for (const FaxEvent& j : jobs) EXPECT_TRUE(sent.insert(j.EventNumber).second) << "sent twice: " << j.EventNumber;
  // Every one of the 30 sends was either sent once or deleted, never both and never neither.
  EXPECT_EQ(static_cast<int>(sent.size()) + deleted, kSends) << "every send is either sent or deleted";
  for (int32_t k : kept) EXPECT_EQ(sent.count(k), 1u) << "a row left by the delete was taken by the engine";
  EXPECT_EQ(QueuedSendCount.load(), 0);
  // Each sent event produced exactly one live OutBox record.
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), sent.size());
  // Both sides must have won some events, which shows the race really took place.
  EXPECT_GT(sent.size(), 0u) << "the engine took sends while the list was loaded and deleted";
  EXPECT_GT(deleted, 0) << "the delete won some";
}

namespace tarvix {
namespace {

// Rows keep their texts in one block: a changed column leaves the others as they were,
// and the sort of a text column (a folded prefix first, whole texts on a tie) gives
// exactly strcasecmp's order, equal texts in their old order.
TEST(LogRowTextsTest, SetKeepsTheOtherColumnsAndSortMatchesStrcasecmp) {
  LogRowTexts texts;
  EXPECT_EQ(texts[3], "") << "an empty row has empty texts";
  std::array<std::string, LogRowTexts::kCount> all;
  // Column c holds c * 3 copies of the letter 'a' + c, so column 0 is empty and column 9 holds 27
  // 'j's.
  for (size_t c = 0; c < all.size(); ++c) all[c] = std::string(c * 3, static_cast<char>('a' + c));
  texts.Assign(all);
  // A longer text in column 4 and an empty one in column 0 must leave the other eight columns
  // intact.
  texts.Set(4, "a much longer text than before");
  texts.Set(0, "");
  for (size_t c = 0; c < all.size(); ++c) {
    const std::string want = c == 4 ? "a much longer text than before" : (c == 0 ? "" : all[c]);
    EXPECT_EQ(texts[c], want) << c;
    EXPECT_EQ(texts.Size(c), want.size()) << c;
    EXPECT_STREQ(texts.CStr(c), want.c_str()) << c;
  }

  // Case variants, texts alike over their first sixteen or more characters, a longer text, an
  // empty one, a duplicate of the first, and '_' and '[', which lie between 'Z' and 'a' in ASCII
  // and so show whether case is folded to lower case as strcasecmp does.
  const char* names[] = {"Recipient 0000000000017",
                         "recipient 0000000000017",
                         "Recipient 00000000000171",
                         "RECIPIENT 0000000000016Z",
                         "recipient 0000000000016a",
                         "",
                         "Zed",
                         "zed",
                         "A",
                         "a\x7f",
                         "a_",
                         "a[",
                         "Recipient 000000000001",
                         "\xc3\xa9t\xc3\xa9",
                         "Recipient 0000000000017"};
  std::vector<LogRow> rows;
  for (size_t i = 0; i < std::size(names); ++i) {
    LogRow row;
    std::array<std::string, LogRowTexts::kCount> t;
    t[0] = names[i];
    row.text.Assign(t);
    // The event number records each row's place in names, so the sorted order can be read back.
    row.event_number = static_cast<int32_t>(i);
    rows.push_back(row);
  }
  const LogFamily& family = Family(LogKind::kOutBox);
  for (int order : {1, 2}) {
    std::vector<LogRow> sorted = rows;
    // Sorts column 0, first ascending and then descending.
    SortLogRows(family, &sorted, 0, order);
    std::vector<size_t> want(rows.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = i;
    // The expected order is a stable sort by strcasecmp; descending swaps the arguments rather
    // than negating the result, so equal texts, such as the two identical names, keep their old
    // order in both directions.
    std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
      return order == 1 ? strcasecmp(names[a], names[b]) < 0 : strcasecmp(names[b], names[a]) < 0;
    });
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(sorted[i].event_number, static_cast<int32_t>(want[i])) << "order " << order << " place " << i;
  }
}

// On a long list with many equal keys, texts alike in their first 16 or 24 letters and
// dates equal to the minute, every column in both orders gives exactly the order of a
// stable sort by the column's comparison.
TEST(LogRowsTest, LongListsSortAsAStableSortByTheColumn) {
  const LogFamily& family = Family(LogKind::kOutBox);
  std::vector<LogRow> rows;
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so every run builds the same 5000 rows;
  // next(n) returns a value below n.
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const char* stems[] = {"Recipient 000012",           "recipient 000012", "RECIPIENT 00001",
                         "Recipient 00000000000000012", "recipient 00000000000000012",
                         "RECIPIENT 0000000000000001", "Zed", "", "a_", "a["};
  for (int32_t i = 0; i < 5000; ++i) {
    std::array<std::string, LogRowTexts::kCount> t;
    for (size_t c = 0; c < t.size(); ++c) {
      std::string text = stems[next(std::size(stems))];
      const uint32_t tail = next(4);
      // A tail of 1, 2 or 3 appends that many 'b', 'B' or 'c' characters, making texts that differ
      // only in case or only at their end.
      if (tail > 0) text += std::string(tail, static_cast<char>(tail == 1 ? 'b' : (tail == 2 ? 'B' : 'c')));
      t[c] = text;
    }
    LogRow row;
    row.text.Assign(t);
    // Only three date values and two time values are used, so most keys tie and stability decides
    // the order.
    for (uint32_t& key : row.key) key = DateTimeKey(static_cast<uint16_t>(next(3)), static_cast<uint16_t>(next(2)));
    row.event_number = i;
    rows.push_back(row);
  }
  for (int column = 0; column < static_cast<int>(family.columns.size()); ++column) {
    for (int order : {1, 2}) {
      std::vector<LogRow> sorted = rows;
      SortLogRows(family, &sorted, column, order);
      std::vector<int32_t> want(rows.size());
      for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int32_t>(i);
      // Descending uses cmp > 0, so ties again keep their original order.
      std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) {
        const int cmp = CompareLogRows(family, column, rows[static_cast<size_t>(a)], rows[static_cast<size_t>(b)]);
        return order == 1 ? cmp < 0 : cmp > 0;
      });
      std::vector<int32_t> got;
      for (const LogRow& row : sorted) got.push_back(row.event_number);
      EXPECT_EQ(got, want) << "column " << column << " order " << order;
      // Each row's texts must have moved with it: the column 0 text still matches the original row
      // named by its event number.
      bool texts_moved_with_rows = true;
      for (const LogRow& row : sorted)
        texts_moved_with_rows &= row.text[0] == rows[static_cast<size_t>(row.event_number)].text[0];
      EXPECT_TRUE(texts_moved_with_rows) << "column " << column << " order " << order;
    }
  }
}

// The one read builds rows from the stored bytes, taking only the fields the columns
// need; for every list and every format they equal the rows of the whole decoded record,
// also where a text fills its field without a NUL or a number outgrows its format. One
// OutBox row is spelled out as the user sees it.
TEST(LogRowsTest, RowsFromStoredBytesEqualRowsOfTheDecodedRecord) {
  FaxEvent base = NewFaxEvent();
  base.EventNumber = 4407;
  base.Flags = kEventByModem;
  base.QueuedDate = base.ScheduledDate = base.ConcludedDate = PackDosDate(2026, 12, 8);
  base.QueuedTime = PackDosTime(15, 49, 0);
  base.ScheduledTime = PackDosTime(16, 0, 0);
  base.ConcludedTime = PackDosTime(16, 17, 0);
  base.LastModemResult = 7;
  base.EventError = 2021;
  base.TransferMode = 1;
  base.ConnectedMinutes = 3;
  base.ConnectedSeconds = 9;
  SafeStrCpy(base.Recipient, "Blue Lake Dental", sizeof base.Recipient);
  SafeStrCpy(base.FaxNumber, "+1 212 555 0107", sizeof base.FaxNumber);
  SafeStrCpy(base.Subject, "Order 4407", sizeof base.Subject);
  SafeStrCpy(base.RemoteId, "ID 0107", sizeof base.RemoteId);
  struct Case {
    const char* why;
    // Each case changes a copy of the base event before it is encoded.
    void (*change)(FaxEvent&);
  } cases[] = {
      {"plain", [](FaxEvent&) {}},
      {"texts that fill their fields without a NUL",
       [](FaxEvent& e) {
         std::memset(e.Recipient, 'r', sizeof e.Recipient);
         std::memset(e.FaxNumber, '5', sizeof e.FaxNumber);
         std::memset(e.Subject, 's', sizeof e.Subject);
         std::memset(e.RemoteId, 'i', sizeof e.RemoteId);
       }},
      {"a remote id ended by blanks and a line end", [](FaxEvent& e) { SafeStrCpy(e.RemoteId, "ID 9 \r\n ", 21); }},
      {"numbers past their formats' widths, the read flag",
       [](FaxEvent& e) {
         // Values wider than their columns' usual digits.
         e.EventError = 65535;
         e.ConnectedHours = 200;
         e.Flags |= kEventRead;
         e.LastModemResult = 200;
       }},
      {"deferred results, empty texts, no dates",
       [](FaxEvent& e) {
         // Error 1, empty texts, zeroed dates and transfer mode 0.
         e.EventError = 1;
         e.Recipient[0] = e.FaxNumber[0] = e.Subject[0] = e.RemoteId[0] = '\0';
         e.QueuedDate = e.QueuedTime = e.ScheduledDate = e.ScheduledTime = 0;
         e.TransferMode = 0;
       }},
      {"the last of the long texts' bytes after a NUL is not shown",
       [](FaxEvent& e) {
         std::memset(e.Recipient, 'r', sizeof e.Recipient);
         // With index 127 set to NUL, the bytes before it form the text, and nothing after the NUL
         // is shown.
         e.Recipient[127] = '\0';
       }},
  };
  // Three format pairs: month-first with the 12-hour clock, day-first with the 24-hour clock, and
  // year-first with the 12-hour clock.
  const TextFormats formats[] = {{1, 1}, {2, 0}, {3, 1}};
  for (const Case& c : cases) {
    FaxEvent e = base;
    c.change(e);
    uint8_t stored[kFaxEventSize];
    EncodeFaxEvent(e, stored);
    FaxEvent decoded;
    ASSERT_TRUE(DecodeFaxEvent(stored, sizeof stored, &decoded));
    for (LogKind kind : {LogKind::kOutBox, LogKind::kInBox, LogKind::kSendQueue})
      for (const TextFormats& f : formats) {
        // The row from StoredLogFields, which reads only the fields the columns need from the
        // stored bytes, must equal the row from the fully decoded record for every kind and every
        // format.
        const LogRow got = MakeLogRow(kind, StoredLogFields(stored), 12, 1, f);
        const LogRow want = MakeLogRow(kind, decoded, 12, 1, f);
        for (size_t col = 0; col < LogRowTexts::kCount; ++col)
          EXPECT_EQ(got.text[col], want.text[col]) << c.why << ", column " << col;
        EXPECT_EQ(got.key, want.key) << c.why;
        EXPECT_EQ(got.image, want.image) << c.why;
        EXPECT_EQ(got.event_number, 4407);
        EXPECT_EQ(got.record_index, 12);
        EXPECT_EQ(got.scheduled_date, want.scheduled_date);
        EXPECT_EQ(got.scheduled_time, want.scheduled_time);
      }
  }

  uint8_t stored[kFaxEventSize];
  EncodeFaxEvent(base, stored);
  // The base event shown in the OutBox with month-first 12-hour formats: 15:49 reads "03:49pm",
  // result 7 reads "BUSY", transfer mode 1 reads "Coarse 100x200", and column 9 is empty in the
  // OutBox.
  const LogRow row = MakeLogRow(LogKind::kOutBox, StoredLogFields(stored), 0, 0, TextFormats{1, 1});
  const char* const shown[] = {"Blue Lake Dental", "+1 212 555 0107", "Order 4407", "12/08/2026 03:49pm",
                               "12/08/2026 04:00pm", "12/08/2026 04:17pm", "BUSY", "2021", "Coarse 100x200", ""};
  for (size_t col = 0; col < LogRowTexts::kCount; ++col) EXPECT_EQ(row.text[col], shown[col]) << col;
  EXPECT_EQ(row.image, 1) << "red for an error";
  // In the InBox with year-first 24-hour formats, column 0 is the queued time in its fixed form,
  // column 5 shows the connected time of 3 minutes 9 seconds as "00:03:09", and column 9 reads
  // "No" because the read flag is clear.
  const LogRow inbox = MakeLogRow(LogKind::kInBox, StoredLogFields(stored), 0, 0, TextFormats{3, 0});
  const char* const inbox_shown[] = {"2026-12-08 15:49", "ID 0107", "Order 4407", "2026-12-08 15:49",
                                     "2026-12-08 16:17", "00:03:09", "BUSY", "2021", "Coarse 100x200", "No"};
  for (size_t col = 0; col < LogRowTexts::kCount; ++col) EXPECT_EQ(inbox.text[col], inbox_shown[col]) << col;
}

// A row's texts lie in the row up to kInline bytes and in a block of their own beyond:
// copies, moves and changes keep every text in both cases.
TEST(LogRowTextsTest, CopiesMovesAndChangesKeepTheTextsInlineAndBeyond) {
  // Lengths below, at and beyond kInline, so both the inline storage and the separate block are
  // exercised.
  for (size_t length : {size_t{3}, LogRowTexts::kInline, size_t{300}}) {
    std::array<std::string, LogRowTexts::kCount> all;
    // Column c holds length / 10 + c % 2 copies of 'a' + c, which for a length of 300 is 30 or 31
    // characters.
    for (size_t c = 0; c < all.size(); ++c) all[c] = std::string(length / 10 + c % 2, static_cast<char>('a' + c));
    LogRowTexts texts;
    texts.Assign(all);
    // copy is moved into moved, and moved is then copied into assigned; only assigned receives the
    // change.
    LogRowTexts copy = texts;
    LogRowTexts moved = std::move(copy);
    LogRowTexts assigned;
    assigned = moved;
    assigned.Set(9, std::string(length, 'z'));
    all[9] = std::string(length, 'z');
    for (size_t c = 0; c < all.size(); ++c) {
      // The original keeps column 9 as it was assigned: length / 10 + 1 'j's, since 9 % 2 is 1.
      EXPECT_EQ(texts[c], c == 9 ? std::string(length / 10 + 1, 'j') : all[c]) << length << " " << c;
      EXPECT_EQ(moved[c], texts[c]) << length << " " << c;
      EXPECT_EQ(assigned[c], all[c]) << length << " " << c;
      EXPECT_STREQ(assigned.CStr(c), all[c].c_str());
    }
    EXPECT_EQ(copy[0], "") << "a moved-from row is empty";
  }
}

}  // namespace
}  // namespace tarvix
