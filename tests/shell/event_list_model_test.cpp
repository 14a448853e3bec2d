// The list-window model: loading live records from one or more record files, sorting
// by text or number with file order for ties, and the live updates, each told to the
// view at the right position.
#include "shell/event_list_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell/eventfile.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Records what the model told it, as "reset", "+2", "~1", "-0".
class RecordingView : public EventListView {
 public:
  void RowsReset() override { calls.push_back("reset"); }
  void RowInserted(int p) override { calls.push_back("+" + std::to_string(p)); }
  void RowChanged(int p) override { calls.push_back("~" + std::to_string(p)); }
  void RowRemoved(int p) override { calls.push_back("-" + std::to_string(p)); }
  std::vector<std::string> calls;
};

FaxEvent Event(int32_t number, const char* recipient, int32_t pages, bool dead = false) {
  FaxEvent ev = NewFaxEvent();
  ev.EventNumber = number;
  SafeStrCpy(ev.Recipient, recipient, sizeof ev.Recipient);
  ev.Pages = pages;
  if (dead) ev.Flags |= kEventDead;
  return ev;
}

std::vector<EventListColumn> Columns() {
  return {
      {"Recipient", 160, [](const FaxEvent& e) { return std::string(e.Recipient); }, nullptr},
      {"Pages", 50, [](const FaxEvent& e) { return std::to_string(e.Pages); },
       [](const FaxEvent& e) { return static_cast<int64_t>(e.Pages); }},
  };
}

std::vector<int32_t> Numbers(const EventListModel& m) {
  std::vector<int32_t> out;
  for (int i = 0; i < m.RowCount(); ++i) out.push_back(m.Row(i).record.EventNumber);
  return out;
}

class EventListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = dir_.Sub("sendfut.q");
    second_ = dir_.Sub("sendnow.q");
    // File order: 1 (first file), 2 dead, 3, then 4 and 5 in the second file.
    for (const FaxEvent& e : {Event(1, "carol", 3), Event(2, "dead one", 9, true), Event(3, "Alice", 10)})
      ASSERT_EQ(AppendEventRecord(first_.c_str(), e), 1);
    for (const FaxEvent& e : {Event(4, "bob", 3), Event(5, "alice", 2)})
      ASSERT_EQ(AppendEventRecord(second_.c_str(), e), 1);
  }
  TempDir dir_;
  std::string first_, second_;
  RecordingView view_;
};

TEST_F(EventListModelTest, LoadsLiveRecordsInFileOrderWithTheirPlaces) {
  EventListModel model(Columns(), &view_);
  EXPECT_EQ(model.Load({first_, dir_.Sub("missing.q"), second_}), 1);
  EXPECT_EQ(Numbers(model), (std::vector<int32_t>{1, 3, 4, 5}));
  EXPECT_EQ(model.Row(1).source, 0);
  EXPECT_EQ(model.Row(1).index, 2u);  // after the dead record
  EXPECT_EQ(model.Row(2).source, 2);
  EXPECT_EQ(model.Row(2).index, 0u);
  EXPECT_EQ(model.Cell(1, 0), "Alice");
  EXPECT_EQ(model.Cell(1, 1), "10");
  EXPECT_EQ(model.Cell(9, 0), "");  // out of range
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"reset"}));
}

TEST_F(EventListModelTest, AFileThatCannotBeReadIsReported) {
  EventListModel model(Columns(), &view_);
  int failed = -1;
  // A folder where a record file should be: it has a size but no records can be read.
  const std::string folder = dir_.Sub("folder.q");
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 150; ++i) std::filesystem::create_directory(folder + "/sub" + std::to_string(i));
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  if (st.st_size < static_cast<off_t>(kFaxEventSize)) GTEST_SKIP() << "this file system gives folders no size";
  EXPECT_EQ(model.Load({first_, folder}, &failed), 0);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(Numbers(model), (std::vector<int32_t>{1, 3}));
}

TEST_F(EventListModelTest, SortsByTextOrNumberWithFileOrderForTies) {
  struct Case {
    int column;
    bool ascending;
    std::vector<int32_t> order;
    const char* why;
  } cases[] = {
      {0, true, {3, 5, 4, 1}, "text sorts case-blind; Alice (file 0) before alice (file 2)"},
      {0, false, {1, 4, 3, 5}, "descending text; the tie keeps file order"},
      {1, true, {5, 1, 4, 3}, "numbers sort as numbers (10 after 3), the tie 3/3 in file order"},
      {1, false, {3, 1, 4, 5}, "descending numbers; the tie still in file order"},
      {-1, true, {1, 3, 4, 5}, "no column: file order"},
  };
  EventListModel model(Columns(), &view_);
  model.Load({first_, second_});
  for (const Case& c : cases) {
    view_.calls.clear();
    model.Sort(c.column, c.ascending);
    EXPECT_EQ(Numbers(model), c.order) << c.why;
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"reset"})) << c.why;
  }
  // A load keeps the sort.
  model.Sort(1, true);
  model.Load({first_, second_});
  EXPECT_EQ(Numbers(model), (std::vector<int32_t>{5, 1, 4, 3}));
}

TEST_F(EventListModelTest, LiveUpdatesGoToTheirSortedPlaceAndTellTheView) {
  EventListModel model(Columns(), &view_);
  model.Load({first_, second_});
  model.Sort(1, true);  // by pages: 5(2) 1(3) 4(3) 3(10)
  view_.calls.clear();

  EventNotify added;
  added.has_record = true;
  added.record = Event(6, "dave", 3);
  added.record_index = 2;  // third record of the second file
  added.event_number = 6;
  EXPECT_EQ(model.ApplyAdded(added, 1), 3);  // after the other 3-page rows (file order)
  EXPECT_EQ(Numbers(model), (std::vector<int32_t>{5, 1, 4, 6, 3}));

  EventNotify dead = added;
  dead.record = Event(7, "gone", 1, true);
  EXPECT_EQ(model.ApplyAdded(dead, 1), -1);  // dead records are not listed
  EventNotify none;
  EXPECT_EQ(model.ApplyAdded(none, 1), -1);  // a block without a record

  // Event 1 rewritten with 20 pages: it moves to the end.
  EventNotify changed;
  changed.has_record = true;
  changed.record = Event(1, "carol", 20);
  changed.record_index = 0;
  EXPECT_EQ(model.ApplyChanged(changed, 0), 4);
  EXPECT_EQ(Numbers(model), (std::vector<int32_t>{5, 4, 6, 3, 1}));
  EXPECT_EQ(model.Cell(4, 1), "20");
  // Rewritten without a change of place: told as a change.
  changed.record = Event(1, "Carol Smith", 20);
  EXPECT_EQ(model.ApplyChanged(changed, 0), 4);
  // Rewritten dead: it leaves the list.
  changed.record.Flags |= kEventDead;
  EXPECT_EQ(model.ApplyChanged(changed, 0), -1);

  EXPECT_TRUE(model.ApplyRemoved(4));
  EXPECT_FALSE(model.ApplyRemoved(4));  // already gone
  EXPECT_EQ(Numbers(model), (std::vector<int32_t>{5, 6, 3}));
  EXPECT_EQ(model.FindEvent(3), 2);
  EXPECT_EQ(model.FindEvent(99), -1);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"+3", "-1", "+4", "~4", "-4", "-1"}));
}

}  // namespace
