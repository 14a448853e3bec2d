// The data of a list window of event records (the OutBox, the InBox, the Send Queue):
// the rows loaded from the record files, the live updates the workers post, the
// columns with their cell texts, and the sort. The window implements EventListView and
// only shows what the model holds; the model builds and tests without a display.
//
//   class OutBoxWindow : public EventListView { ... };
//   EventListModel model({{"Recipient", 160, RecipientText},
//                         {"Pages", 50, PagesText, PagesKey}}, &window);
//   model.Load({g_Paths.OutBoxLog});
//   model.Sort(1, false);                         // most pages first
//   model.ApplyAdded(block);                      // ID_OUTBOX_EVENT_ADDED's block
//   for (int i = 0; i < model.RowCount(); ++i) show(model.Cell(i, 0), ...);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/faxevent.h"

namespace tarvix {

// One column, described once: its header, its width in pixels, the text of its cell
// for a record, and the number its rows sort by (none: they sort by the text, ASCII
// case-blind).
struct EventListColumn {
  std::string header;
  int width = 100;
  std::function<std::string(const FaxEvent&)> text;
  std::function<int64_t(const FaxEvent&)> sort_key;
};

struct EventListRow {
  FaxEvent record;
  int source = 0;      // which of the loaded files holds the record (0, 1, ...)
  uint32_t index = 0;  // its record index in that file
  std::vector<std::string> cells;
};

// What the model tells its window. Positions count rows in the order shown.
class EventListView {
 public:
  virtual ~EventListView() = default;
  // Every row may have changed (a load or a sort): show all RowCount() rows anew.
  virtual void RowsReset() = 0;
  virtual void RowInserted(int position) = 0;
  virtual void RowChanged(int position) = 0;
  virtual void RowRemoved(int position) = 0;
};

class EventListModel {
 public:
  // view may be null (nothing is told).
  EventListModel(std::vector<EventListColumn> columns, EventListView* view);

  const std::vector<EventListColumn>& Columns() const { return columns_; }

  // Loads the live records of the files, in file order (source 0 first); a file that
  // does not exist holds no records. Returns 1; 0 when a file could not be read, with
  // *failed_source set to it (the rows read before stay). The current sort applies.
  int Load(const std::vector<std::string>& paths, int* failed_source = nullptr);

  // Live updates. A record appended to file source at block.record_index: its row goes
  // to its sorted place; returns that position, or -1 when the block has no record or
  // the record is dead.
  int ApplyAdded(const EventNotify& block, int source = 0);
  // A record rewritten in place: its row takes the new record (and moves when its sort
  // key changed); a record now dead leaves the list. Returns the row's position, or -1.
  int ApplyChanged(const EventNotify& block, int source = 0);
  // An event gone from the list (taken, deleted, logged). False when no row has it.
  bool ApplyRemoved(int32_t event_number);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const EventListRow& Row(int position) const { return rows_.at(static_cast<size_t>(position)); }
  const std::string& Cell(int position, int column) const;
  // The position of the row of an event, or -1.
  int FindEvent(int32_t event_number) const;

  // Sorts by a column (-1: file order). Rows with equal keys keep their file order.
  void Sort(int column, bool ascending);
  int SortColumn() const { return sort_column_; }
  bool SortAscending() const { return ascending_; }

 private:
  EventListRow MakeRow(const FaxEvent& record, int source, uint32_t index) const;
  bool Before(const EventListRow& a, const EventListRow& b) const;
  int Insert(EventListRow row);
  void SortRows();

  std::vector<EventListColumn> columns_;
  EventListView* view_;
  std::vector<EventListRow> rows_;
  int sort_column_ = -1;
  bool ascending_ = true;
};

}  // namespace tarvix
