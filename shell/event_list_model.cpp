/*
 * Keeps the rows of an event list in a chosen order and tells an optional view of each change.
 * Load reads every file's records, drops dead ones, builds each row's cell texts once from the
 * columns, then sorts the whole vector. The Apply methods keep rows_ sorted between calls by
 * binary insertion through the same Before order. Ties in the sort column fall back to file order
 * (source, then record index), so two distinct rows never compare equal, and stable sorting and
 * insertion give the same order.
 */
#include "shell/event_list_model.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "shell/eventfile.h"

namespace tarvix {

namespace {
// The empty text that Cell hands back by reference for a position or column out of range, so it
// has to outlive every caller.
const std::string kNoCell;
}

EventListModel::EventListModel(std::vector<EventListColumn> columns, EventListView* view)
    : columns_(std::move(columns)), view_(view) {}

EventListRow EventListModel::MakeRow(const FaxEvent& record, int source, uint32_t index) const {
  EventListRow row;
  row.record = record;
  row.source = source;
  row.index = index;
  row.cells.reserve(columns_.size());
  for (const EventListColumn& c : columns_) row.cells.push_back(c.text ? c.text(record) : std::string());
  return row;
}

// For example, sort keys 3 and 5 give order -1, so a comes first when ascending and b comes first
// when descending. Equal keys or texts, and a sort column of -1, fall through to file order.
bool EventListModel::Before(const EventListRow& a, const EventListRow& b) const {
  if (sort_column_ >= 0 && sort_column_ < static_cast<int>(columns_.size())) {
    const EventListColumn& c = columns_[static_cast<size_t>(sort_column_)];
    int order = 0;
    if (c.sort_key) {
      const int64_t ka = c.sort_key(a.record), kb = c.sort_key(b.record);
      order = ka < kb ? -1 : (ka > kb ? 1 : 0);
    } else {
      const std::string& ta = a.cells[static_cast<size_t>(sort_column_)];
      const std::string& tb = b.cells[static_cast<size_t>(sort_column_)];
      const int r = strcasecmp(ta.c_str(), tb.c_str());
      order = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Descending reverses only the column order; rows that tie there still keep ascending file
    // order.
    if (order != 0) return ascending_ ? order < 0 : order > 0;
  }
  // File order: source, then record index.
  return a.source != b.source ? a.source < b.source : a.index < b.index;
}

void EventListModel::SortRows() {
  std::stable_sort(rows_.begin(), rows_.end(),
                   [this](const EventListRow& a, const EventListRow& b) { return Before(a, b); });
}

// upper_bound puts the row after every row that ranks before it; its position in the shown order
// is returned for the view.
int EventListModel::Insert(EventListRow row) {
  auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                             [this](const EventListRow& a, const EventListRow& b) { return Before(a, b); });
  const int position = static_cast<int>(at - rows_.begin());
  rows_.insert(at, std::move(row));
  return position;
}

// Stops at the first file that fails, but still sorts and resets the view, so the rows read before
// it are shown.
int EventListModel::Load(const std::vector<std::string>& paths, int* failed_source) {
  rows_.clear();
  int result = 1;
  for (size_t source = 0; source < paths.size() && result == 1; ++source) {
    EventRecordFile file;
    if (!file.Open(paths[source].c_str(), EventRecordFile::Mode::kRead)) {
      // errno comes from the failed open in EventRecordFile::Open.
      if (errno == ENOENT) continue;  // no file yet: no records
      result = 0;
    }
    // Count is -1 when the file's size cannot be read, which counts as a failure.
    const int64_t count = result == 1 ? file.Count() : -1;
    if (count < 0) result = 0;
    for (int64_t index = 0; result == 1 && index < count; ++index) {
      FaxEvent record;
      const int read = file.Read(index, &record);
      // A short read at an index below the earlier count means the file was truncated; the records
      // read so far are kept.
      if (read == 0) break;  // the file got shorter meanwhile
      if (read < 0) result = 0;
      if (read == 1 && !IsDeadEvent(record))
        rows_.push_back(MakeRow(record, static_cast<int>(source), static_cast<uint32_t>(index)));
    }
    if (result == 0 && failed_source != nullptr) *failed_source = static_cast<int>(source);
  }
  SortRows();
  if (view_ != nullptr) view_->RowsReset();
  return result;
}

int EventListModel::ApplyAdded(const EventNotify& block, int source) {
  if (!block.has_record || IsDeadEvent(block.record)) return -1;
  const int position = Insert(MakeRow(block.record, source, static_cast<uint32_t>(block.record_index)));
  if (view_ != nullptr) view_->RowInserted(position);
  return position;
}

// Finds the row by its source and record index with a linear scan. A record that has no row yet is
// handled as an added one.
int EventListModel::ApplyChanged(const EventNotify& block, int source) {
  if (!block.has_record) return -1;
  int old = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].source == source && rows_[i].index == static_cast<uint32_t>(block.record_index)) {
      old = static_cast<int>(i);
      break;
    }
  }
  if (old < 0) return ApplyAdded(block, source);
  EventListRow row = MakeRow(block.record, source, static_cast<uint32_t>(block.record_index));
  // The old row is erased before the insert, so the new position counts rows without it. For
  // example, old 2 and new 5 mean the view gets RowRemoved(2) and then RowInserted(5).
  rows_.erase(rows_.begin() + old);
  if (IsDeadEvent(block.record)) {
    if (view_ != nullptr) view_->RowRemoved(old);
    return -1;
  }
  const int position = Insert(std::move(row));
  if (view_ != nullptr) {
    if (position == old) {
      view_->RowChanged(position);
    } else {
      view_->RowRemoved(old);
      view_->RowInserted(position);
    }
  }
  return position;
}

// Matches on the event number, not on the file place, and removes only the first row that has it.
bool EventListModel::ApplyRemoved(int32_t event_number) {
  const int position = FindEvent(event_number);
  if (position < 0) return false;
  rows_.erase(rows_.begin() + position);
  if (view_ != nullptr) view_->RowRemoved(position);
  return true;
}

const std::string& EventListModel::Cell(int position, int column) const {
  if (position < 0 || position >= RowCount() || column < 0 || column >= static_cast<int>(columns_.size()))
    return kNoCell;
  return rows_[static_cast<size_t>(position)].cells[static_cast<size_t>(column)];
}

int EventListModel::FindEvent(int32_t event_number) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].record.EventNumber == event_number) return static_cast<int>(i);
  return -1;
}

void EventListModel::Sort(int column, bool ascending) {
  // A column out of range sorts by file order, and SortColumn then reports -1.
  sort_column_ = column >= 0 && column < static_cast<int>(columns_.size()) ? column : -1;
  ascending_ = ascending;
  SortRows();
  if (view_ != nullptr) view_->RowsReset();
}

}  // namespace tarvix
