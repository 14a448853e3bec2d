// A FaxBook view without a window: the rows kept in memory with a selection flag each,
// for tools, checks and measurements that run the FaxBook commands headless.
#pragma once

#include <string>
#include <vector>

#include "desk/faxbook.h"

namespace tarvix {

class MemoryFaxBookView : public FaxBookView {
 public:
  std::vector<FaxBookRecord> rows;
  std::vector<bool> selected;

  int RowCount() override { return static_cast<int>(rows.size()); }
  FaxBookRecord Row(int row) override { return rows[row]; }
  bool IsSelected(int row) override { return row < static_cast<int>(selected.size()) && selected[row]; }
  bool AddRow(const FaxBookRecord& r) override {
    rows.push_back(r);
    selected.push_back(false);
    return true;
  }
  void SetRow(int row, const FaxBookRecord& r) override { rows[row] = r; }
  void DeleteRow(int row) override {
    rows.erase(rows.begin() + row);
    selected.erase(selected.begin() + row);
  }
  void ClearRows() override {
    rows.clear();
    selected.clear();
  }
  void SetTitle(const std::string&) override {}
  void EnableCommands(bool) override {}
  PromptOwner Owner() override { return this; }
};

}  // namespace tarvix
