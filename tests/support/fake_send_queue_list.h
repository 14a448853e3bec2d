// A list that stands in for the Send Queue window in tests: rows with a selection, the
// Re-Schedule dialog's answer, and a record of titles, focus and enabling.
#pragma once

#include <string>
#include <vector>

#include "shell/faxevent.h"
#include "shell/send_queue_ops.h"

namespace tarvix {

// Implements SendQueueView over a plain vector of rows: the core reads and changes the rows
// through the overrides, and the test checks items, titles and counters afterwards.
class FakeSendQueueList : public tarvix::SendQueueView {
 public:
  struct Item {
    tarvix::SendQueueRow row;
    bool selected = false;
  };
  std::vector<Item> items;
  std::vector<std::string> titles;
  bool enabled = true;
  int focus_calls = 0;
  bool dialog_ok = true;
  uint16_t dialog_date = 0, dialog_time = 0;
  int dialog_runs = 0;

  int RowCount() override { return static_cast<int>(items.size()); }
  int SelectedCount() override {
    int n = 0;
    for (const Item& i : items) n += i.selected ? 1 : 0;
    return n;
  }
  // Passing -1 finds the first selected row; with rows 0 and 2 selected, NextSelected(0) is 2 and
  // NextSelected(2) is -1.
  int NextSelected(int after) override {
    for (int i = after + 1; i < static_cast<int>(items.size()); ++i)
      if (items[i].selected) return i;
    return -1;
  }
  tarvix::SendQueueRow Row(int position) override { return items[position].row; }
  void UpdateRow(int position, const tarvix::SendQueueRow& row) override { items[position].row = row; }
  // Later items move up one, so any position past this one that a caller holds now names the next
  // row.
  void DeleteRow(int position) override { items.erase(items.begin() + position); }
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  void EnableCommands(bool enable) override { enabled = enable; }
  void FocusList() override { ++focus_calls; }
  void SetWaitCursor(bool) override {}
  // The date and time are written even when dialog_ok is false; dialog_runs counts the calls.
  bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) override {
    ++dialog_runs;
    *date_word = dialog_date;
    *time_word = dialog_time;
    return dialog_ok;
  }
  PromptOwner Owner() override { return this; }

  // Fills only the kind, event number, index and the recipient as first column; new rows are
  // selected unless the test says otherwise.
  void Add(int kind, const FaxEvent& e, int32_t index, bool selected = true) {
    Item it;
    it.row.kind = kind;
    it.row.event_number = e.EventNumber;
    it.row.index = index;
    it.row.first_column = e.Recipient;
    it.selected = selected;
    items.push_back(it);
  }
};

}  // namespace tarvix
