// Deferred internet send results: the results worker fetches the final status of the blue
// OutBox rows from the scripted service and rewrites their records in the OutBox log.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "faxservice_fixture.h"
#include "internet/faxservice_results.h"
#include "shell/eventfile.h"

using namespace tarvix;

namespace {

// Little-endian fields of a stored record, read here by hand.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
  // Joins two stored bytes, low byte first: 0x34 then 0x12 gives 0x1234.
  return b[at] | (b[at + 1] << 8);
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more never
  // shifts into the sign bit of an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Records each call the worker makes on the OutBox view. log_taken goes up on BeginLogUpdate and
// down on EndLogUpdate, so 0 after a run means the calls were balanced.
class FakeOutBox : public OutBoxResultsView {
 public:
  PromptOwner Owner() override { return this; }
  bool WindowExists() override { return true; }
  int RowCount() override { return static_cast<int>(rows.size()); }
  bool SelectedMode() override { return selected_mode; }
  std::vector<int> SelectedRows() override { return selected; }
  OutBoxResultRow Row(int position) override { return rows[position]; }
  void UpdateRow(int position, const OutBoxResultRow& row) override {
    rows[position] = row;
    updated.push_back(position);
  }
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  void RestoreTitle() override { ++restored; }
  void BeginLogUpdate() override { ++log_taken; }
  void EndLogUpdate() override { --log_taken; }
  std::string OutBoxLogPath() override { return path; }
  int TimeFormat() override { return time_format; }

  std::vector<OutBoxResultRow> rows;
  std::vector<int> selected;
  std::vector<int> updated;
  std::vector<std::string> titles;
  bool selected_mode = false;
  int restored = 0;
  int log_taken = 0;
  int time_format = 0;
  std::string path;
};

class ResultsTest : public FaxServiceTest {
 protected:
  void SetUp() override {
    FaxServiceTest::SetUp();
    box_.path = dir_.Sub("eventout.log");
    // g_RetrieveResults is global, so every test resets it. result starts at 1 so a test can see
    // whether the worker set it to 0.
    g_RetrieveResults.request = 0;
    g_RetrieveResults.result = 1;
    g_RetrieveResults.stop = 0;
  }
  // Appends a deferred internet record and its blue row.
  void AddDeferred(int32_t number, const char* job) {
    // EventError 1 and kStateDeferred mark the record as waiting for results. The row points back
    // to it through the index returned by the append and the event number, and carries the
    // deferred image.
    FaxEvent ev = Job();
    ev.EventNumber = number;
    ev.EventError = 1;
    ev.State = kStateDeferred;
    SafeStrCpy(ev.InternetJobId, job);
    uint32_t index = 0;
    ASSERT_EQ(AppendEventRecord(box_.path.c_str(), ev, &index), 1);
    OutBoxResultRow row;
    row.record_index = static_cast<int32_t>(index);
    row.event_number = number;
    row.image = kRowImageDeferred;
    box_.rows.push_back(row);
  }
  // Runs the worker for one request and stops it.
  void RunWorker() {
    std::thread worker([this] {
      // The worker reads the view and the settings through callbacks on each request, so the test
      // thread may change box_ and settings_ between runs.
      RetrieveResultsThreadProc(&g_RetrieveResults, [this] { return &box_; }, [this] { return settings_; }, hooks_);
    });
    // Setting request to 1 starts one fetch. The loop waits until the worker clears it, which
    // marks the end of that fetch. Setting stop then ends the thread, and join waits for it.
    g_RetrieveResults.request = 1;
    while (g_RetrieveResults.request.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_RetrieveResults.stop = 1;
    worker.join();
  }
  // The record's bytes as stored.
  std::vector<uint8_t> RecordBytes(uint32_t index) {
    std::string all = Read(box_.path);
    // Records are stored back to back at kFaxEventSize bytes each, so record 2 spans bytes
    // 2*kFaxEventSize up to 3*kFaxEventSize.
    return std::vector<uint8_t>(all.begin() + index * kFaxEventSize, all.begin() + (index + 1) * kFaxEventSize);
  }
  FakeOutBox box_;
};

TEST_F(ResultsTest, ThreeWaitingRowsBecomeSentWaitingAndFailedOnDisk) {
  // Each status line belongs to one job id. R1 has a completion time, R2's status leaves it
  // waiting, and R3's status fails it.
  Script(
      "account alice 4711\n"
      "status R1 1 0 2 2 +15550100\n"
      "completion R1 2026 12 12 14 5 59 30\n"
      "status R2 4 0 0 2 -\n"
      "status R3 5 1501 0 2 -\n");
  AddDeferred(101, "R1");
  AddDeferred(102, "R2");
  AddDeferred(103, "R3");
  // The waiting record's bytes are copied before the run, so the later comparison proves the
  // record was not rewritten at all.
  const std::vector<uint8_t> waiting_before = RecordBytes(1);
  RunWorker();

  EXPECT_EQ(g_RetrieveResults.result.load(), 1);
  EXPECT_EQ(box_.log_taken, 0) << "the OutBox log is given back";
  EXPECT_EQ(box_.restored, 1);
  // Rows: green, still blue (not touched), red.
  EXPECT_EQ(box_.rows[0].image, kRowImageDone);
  EXPECT_EQ(box_.rows[0].result, "FCON (FAX CONNECT)");
  EXPECT_EQ(box_.rows[0].error_text, "0000");
  EXPECT_EQ(box_.rows[0].date_time, "2026-12-12 14:05") << "seconds 59 keep the true minute";
  EXPECT_EQ(box_.rows[1].image, kRowImageDeferred);
  EXPECT_EQ(box_.rows[2].image, kRowImageError);
  EXPECT_EQ(box_.rows[2].result, "BUSY");
  EXPECT_EQ(box_.rows[2].error_text, "2020");
  // Only the two rows whose status changed are updated; row 1 is left alone.
  EXPECT_EQ(box_.updated, (std::vector<int>{0, 2}));

  // The records on disk, read field by field from the raw bytes.
  auto sent = RecordBytes(0);
  EXPECT_EQ(Le32(sent, faxevent_offset::kState), 101u);
  EXPECT_EQ(Le16(sent, faxevent_offset::kEventError), 0u);
  EXPECT_EQ(sent[faxevent_offset::kLastModemResult], 101);
  EXPECT_STREQ(reinterpret_cast<const char*>(&sent[faxevent_offset::kRemoteId]), "+15550100");
  // Packed time: hour in bits 11–15, minute in bits 5–10 and seconds halved in bits 0–4. So
  // 14:05:59 stores 14, 5 and 59/2 = 29.
  const uint32_t t = Le16(sent, faxevent_offset::kConcludedTime);
  EXPECT_EQ(t >> 11, 14u);
  EXPECT_EQ((t >> 5) & 0x3F, 5u);
  EXPECT_EQ(t & 0x1F, 29u);
  // Packed date: the year less 1980 in bits 9–15, the month in bits 5–8 and the day in bits 0–4.
  const uint32_t d = Le16(sent, faxevent_offset::kConcludedDate);
  EXPECT_EQ((d >> 9) + 1980, 2026u);
  EXPECT_EQ((d >> 5) & 0x0F, 12u);
  EXPECT_EQ(d & 0x1F, 12u);
  EXPECT_EQ(RecordBytes(1), waiting_before) << "a job still waiting to dial stays as it was";
  auto failed = RecordBytes(2);
  EXPECT_EQ(Le32(failed, faxevent_offset::kState), 103u);
  EXPECT_EQ(Le16(failed, faxevent_offset::kEventError), 2020u);
  EXPECT_EQ(failed[faxevent_offset::kLastModemResult], 7);
  // The file still holds exactly three records, so results rewrite records in place and never
  // append.
  EXPECT_EQ(Read(box_.path).size(), 3 * kFaxEventSize);
  EXPECT_EQ(Calls("Disconnect"), 1);
  EXPECT_EQ(Calls("Released"), 1);
}

TEST_F(ResultsTest, RowsThatNoLongerMatchTheirRecordAreSkippedSilently) {
  // Three different ways a row can stop matching its record. None may be fetched, no status list
  // may be asked for and no box may appear.
  Script("account alice 4711\nstatus S1 1 0 1 1 X\nstatus S2 1 0 1 1 X\nstatus S3 1 0 1 1 X\n");
  AddDeferred(201, "S1");
  AddDeferred(202, "S2");
  AddDeferred(203, "S3");
  box_.rows[0].event_number = 999;  // the record was rewritten by something else
  // Marks record 1, event 202, as dead on disk while its row still shows the deferred image.
  ASSERT_EQ(SetEventFlagsAt(box_.path.c_str(), 1, 202, kEventDead, 0), 1);
  box_.rows[2].image = kRowImageError;  // not a deferred row
  RunWorker();
  EXPECT_TRUE(box_.updated.empty());
  EXPECT_EQ(Calls("NewStatusList"), 0);
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(ResultsTest, SelectedModeFetchesOnlyTheSelection) {
  Script("account alice 4711\nstatus T1 1 0 1 1 X\nstatus T2 6 0 1 1 X\n");
  AddDeferred(301, "T1");
  AddDeferred(302, "T2");
  box_.selected_mode = true;
  // Only position 1 is selected, so row 0 must keep its deferred image and its record.
  box_.selected = {1};
  RunWorker();
  EXPECT_EQ(box_.updated, (std::vector<int>{1}));
  EXPECT_EQ(box_.rows[1].image, kRowImageError);
  EXPECT_EQ(box_.rows[0].image, kRowImageDeferred);
  FaxEvent ev;
  ASSERT_EQ(ReadEventRecordAt(box_.path.c_str(), 1, &ev), 1);
  EXPECT_EQ(ev.State, 102);
  EXPECT_EQ(ev.EventError, 2042);
  EXPECT_EQ(ev.LastModemResult, 4);
}

// The boxes of the fetch that do nothing.
TEST_F(ResultsTest, NothingToFetchAndNoLogInAreToldInABox) {
  // Each case runs the worker once and expects exactly one new box with the given text and the
  // OutBox caption.
  struct Case {
    int rows;
    bool selected_mode;
    std::string script;
    const char* text;
    const char* why;
  } cases[] = {
      {0, false, "account alice 4711\n", "There are no Events in the Events Log OutBox", "an empty OutBox"},
      {1, true, "account alice 4711\n", "Please make a selection", "selected mode without a selection"},
      {1, false, "account alice 1\n", "Unable to Connect to ZodovovOza", "the log-in is refused"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Only the rows are cleared; the log file keeps growing, and each new row points at the record
    // just appended.
    box_.rows.clear();
    // n runs across all cases, so event numbers 400, 401 and so on never repeat within the shared
    // log file.
    for (int i = 0; i < c.rows; ++i) AddDeferred(400 + n++, "U");
    box_.selected_mode = c.selected_mode;
    Script(c.script);
    // The prompter keeps every box from earlier cases, so the count is compared with its value
    // before this run.
    const size_t before = prompter_.Count();
    RunWorker();
    ASSERT_EQ(prompter_.Count(), before + 1);
    EXPECT_EQ(prompter_.Requests().back().text, c.text);
    EXPECT_EQ(prompter_.Requests().back().caption, "Tarvix for Windows Events Log OutBox");
  }
}

TEST_F(ResultsTest, AnOutBoxLogThatCannotBeOpenedAsksToReload) {
  Script("account alice 4711\n");
  // The folder does not exist, so the OutBox log cannot be opened even though a deferred row is
  // listed.
  box_.path = dir_.Sub("missing/eventout.log");
  OutBoxResultRow row;
  row.image = kRowImageDeferred;
  box_.rows.push_back(row);
  // Answers Yes to the first box. The worker must then set result to 0, which asks the OutBox to
  // reload.
  prompter_.Script({kPromptYes});
  RunWorker();
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text.rfind("RetrieveInternetSendResults Error 3\n\nCould not open the Events Log OutBox file:\n", 0), 0u);
  EXPECT_EQ(g_RetrieveResults.result.load(), 0) << "Yes: the OutBox reloads";
}

// The whole way: three sends handed over with deferred results land in the OutBox log; the
// fetch later finds one sent, one still waiting and one failed.
TEST_F(ResultsTest, DeferredSendsAreFetchedLater) {
  Script("account alice 4711\njobid E1\njobid E2\njobid E3\n");
  // With defer_results set, each send returns ok with EventError 1 and keeps the job id taken from
  // the script, without asking for any status.
  settings_.defer_results = 1;
  for (int i = 0; i < 3; ++i) {
    FaxEvent ev = Job();
    ev.EventNumber = 500 + i;
    InternetSendOutcome r = Send(&ev);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(ev.EventError, 1);
    ev.State = kStateDeferred;  // as the send driver completes it
    uint32_t index = 0;
    ASSERT_EQ(AppendEventRecord(box_.path.c_str(), ev, &index), 1);
    OutBoxResultRow row;
    row.record_index = static_cast<int32_t>(index);
    row.event_number = ev.EventNumber;
    row.image = kRowImageDeferred;
    box_.rows.push_back(row);
  }
  EXPECT_EQ(Calls("NewStatusList"), 0);
  // The second script replaces the first. The fetch can only find each job through the job id
  // stored in its record.
  Script("account alice 4711\nstatus E1 5 1400 2 2 DONE\nstatus E2 2 0 0 2 -\nstatus E3 5 1500 0 2 -\n");
  RunWorker();
  const int images[] = {kRowImageDone, kRowImageDeferred, kRowImageError};
  const int32_t states[] = {101, kStateDeferred, 103};
  const uint16_t errors[] = {0, 1, 2020};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(box_.rows[i].image, images[i]);
    auto bytes = RecordBytes(i);
    EXPECT_EQ(Le32(bytes, faxevent_offset::kState), static_cast<uint32_t>(states[i]));
    EXPECT_EQ(Le16(bytes, faxevent_offset::kEventError), errors[i]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[faxevent_offset::kInternetJobId])),
              "E" + std::to_string(i + 1));
  }
}

// Date and time texts of a row.
TEST(OutBoxResultTexts, DateTimeInBothFormats) {
  struct Case {
    // format 1 gives a 12-hour clock with am or pm; format 0 gives a 24-hour clock. For example,
    // 13:05 shows as 01:05pm or 13:05.
    int hour, minute, format;
    const char* text;
    const char* why;
  } cases[] = {
      {0, 7, 1, "2026-01-02 12:07am", "midnight shows as 12 am"},
      {12, 30, 1, "2026-01-02 12:30pm", "noon is pm"},
      {13, 5, 1, "2026-01-02 01:05pm", "afternoon less 12"},
      {13, 5, 0, "2026-01-02 13:05", "24-hour"},
  };
  for (const Case& c : cases) {
    // Seconds are 0. The time is packed into the stored date and time fields and then turned back
    // into text, so both directions are tested together.
    FaxServiceTime t{2026, 1, 2, c.hour, c.minute, 0};
    EXPECT_EQ(OutBoxDateTimeText(DosDateOf(t), DosTimeOf(t), c.format), c.text) << c.why;
  }
}

}  // namespace
