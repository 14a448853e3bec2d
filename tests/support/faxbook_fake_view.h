// A FaxBooks window for tests: rows in a vector, selection flags, titles recorded; a
// fixture with a faxnums folder; and a helper that makes a record.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "desk/faxbook.h"
#include "platform/prompter_fake.h"
#include "support/temp_store.h"

namespace tarvix {

class FakeFaxBookView : public tarvix::FaxBookView {
 public:
  struct Item {
    tarvix::FaxBookRecord row;
    bool selected = false;
  };
  std::vector<Item> items;
  std::vector<std::string> titles;
  bool enabled = true;
  int refuse_row_after = -1;  // AddRow fails once this many rows exist
  int progress_calls = 0;
  // The edit dialog: answers edit_ok, after putting edit_fax_number (when not empty) in.
  bool edit_ok = true;
  std::string edit_fax_number;
  int edit_runs = 0;
  bool edit_fax_only = false;
  int focus_calls = 0;

  int RowCount() override { return static_cast<int>(items.size()); }
  tarvix::FaxBookRecord Row(int row) override { return items[row].row; }
  bool IsSelected(int row) override { return items[row].selected; }
  bool AddRow(const tarvix::FaxBookRecord& r) override {
    if (refuse_row_after >= 0 && RowCount() >= refuse_row_after) return false;
    items.push_back({r, false});
    return true;
  }
  void SetRow(int row, const tarvix::FaxBookRecord& r) override { items[row].row = r; }
  void DeleteRow(int row) override { items.erase(items.begin() + row); }
  void ClearRows() override { items.clear(); }
  void SetTitle(const std::string& t) override { titles.push_back(t); }
  void EnableCommands(bool e) override { enabled = e; }
  void Progress() override { ++progress_calls; }
  PromptOwner Owner() override { return this; }
  bool RunEditDialog(tarvix::FaxBookRecord* r, bool fax_only) override {
    ++edit_runs;
    edit_fax_only = fax_only;
    if (!edit_fax_number.empty()) r->Set(tarvix::kFaxNumber, edit_fax_number.c_str());
    return edit_ok;
  }
  void FocusList() override { ++focus_calls; }

  std::vector<std::string> Column(int field) const {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.row.text[field]);
    return out;
  }
};

// A record with the given Recipient, Fax Number and Field 1.
inline tarvix::FaxBookRecord MakeEntry(const std::string& to, const std::string& fax, const std::string& f1 = "",
                                       uint32_t flags = 0, int32_t number = 0) {
  tarvix::FaxBookRecord r;
  r.Set(tarvix::kRecipient, to.c_str());
  r.Set(tarvix::kFaxNumber, fax.c_str());
  r.Set(tarvix::kField1, f1.c_str());
  r.flags = flags;
  r.entry_number = number;
  return r;
}

// A faxnums folder in a fresh temporary folder, a recording prompter installed, and a
// session whose current book is faxnums/<book> (not created).
class FaxBookFolderTest : public ::testing::Test {
 protected:
  explicit FaxBookFolderTest(const char* book = "mine.fbk") : book_(book) {}
  void SetUp() override {
    previous_ = SetCurrentPrompter(&prompter_);
    s_.faxnums_dir = dir_.Sub("faxnums");
    ASSERT_EQ(mkdir(s_.faxnums_dir.c_str(), 0700), 0);
    s_.path = s_.faxnums_dir + "/" + book_;
  }
  void TearDown() override { SetCurrentPrompter(previous_); }

  TempDir dir_;
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
  tarvix::FaxBookSession s_;
  std::string book_;
};

}  // namespace tarvix
