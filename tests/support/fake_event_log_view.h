// A list window for the event log core without a display: it keeps a selection by row
// position (moved along when rows are removed), records titles and what the core asked
// of it, and answers the dialogs from what the test put in beforehand.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desk/event_log.h"

namespace tarvix {

// Implements EventLogView with no window: each override records what the core asked into public
// fields, and each dialog answers from fields the test sets before the core runs.
class FakeEventLogView : public tarvix::EventLogView {
 public:
  PromptOwner Owner() override { return this; }
  void SetTitle(const std::string& title) override {
    titles.push_back(title);
    if (on_title) on_title(title);
  }
  void EnableCommands(bool enable) override { enabled = enable; }
  void FocusList() override {}
  void SetWaitCursor(bool) override {}
  // After a reset the row positions no longer hold, so the whole selection goes; resets counts the
  // calls.
  void RowsReset() override {
    selected.clear();
    ++resets;
  }
  void RowInserting(int) override {}
  void RowRemoving(int) override {}
  // Selected rows at or after the new row move down one: {1, 3} with a row inserted at 3 becomes
  // {1, 4}.
  void RowInserted(int position) override {
    std::set<int> moved;
    for (int s : selected) moved.insert(s >= position ? s + 1 : s);
    selected = moved;
  }
  void RowChanged(int) override { ++changes; }
  // The removed row's selection goes and later rows move up one: {1, 3, 5} with row 3 removed
  // becomes {1, 4}.
  void RowRemoved(int position) override {
    std::set<int> moved;
    for (int s : selected)
      if (s != position) moved.insert(s > position ? s - 1 : s);
    selected = moved;
  }
  void HeadersChanged() override {}
  bool IsSelected(int position) override { return selected.count(position) != 0; }
  // The row count comes from row_count, which returns 0 until the test replaces it, so by default
  // nothing gets selected; rows already selected stay.
  void SelectAll() override {
    for (int i = 0; i < row_count(); ++i) selected.insert(i);
  }
  void SelectOnly(int position) override { selected = {position}; }
  // last_export keeps the request as the core filled it; when export_ok is false the request is
  // returned unchanged.
  bool RunExportDialog(tarvix::ExportRequest* request) override {
    last_export = *request;
    if (!export_ok) return false;
    request->path = export_path;
    request->full_report = export_full;
    request->selected_only = export_selected;
    request->delete_exported = export_delete;
    return true;
  }
  // Unlike RunExportDialog, this writes the path and the selected-only choice even when it answers
  // false, and nothing else.
  bool RunNumbersExportDialog(tarvix::ExportRequest* request) override {
    request->path = export_path;
    request->selected_only = export_selected;
    return export_ok;
  }
  // The answers are written even when resend_ok is false; the fax number is replaced only when the
  // test gave one, otherwise the core's stays.
  bool RunReSendDialog(tarvix::ReSendRequest* request) override {
    last_resend = *request;
    request->time_word = resend.time_word;
    request->date_word = resend.date_word;
    request->delete_from_log = resend.delete_from_log;
    if (!resend.fax_number.empty()) request->fax_number = resend.fax_number;
    return resend_ok;
  }
  // Always accepts, with the date and time the test set.
  bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) override {
    *date_word = reschedule_date;
    *time_word = reschedule_time;
    return true;
  }
  // Each call records "caption|text", takes the next queued answer and, if one is queued, the next
  // edit text; once the answers run out it returns 0 and leaves the edit as it was.
  int AskWithEdit(const std::string& caption, const std::string& text, const std::string* buttons,
                  std::string* edit) override {
    asked.push_back(caption + "|" + text);
    if (subject_answers.empty()) return 0;
    const int answer = subject_answers.front();
    subject_answers.erase(subject_answers.begin());
    if (!subject_edits.empty()) {
      *edit = subject_edits.front();
      subject_edits.erase(subject_edits.begin());
    }
    return answer;
  }
  void ShowDetails(const FaxEvent& record, int kind, const std::string& title) override {
    details.push_back(title);
    details_kind = kind;
    details_record = record;
  }
  void ShowFaxViewer(const std::string& path, bool) override { viewed.push_back(path); }
  void ShowErrorHelp(unsigned number) override { error_numbers.push_back(number); }
  void OpenFile(const std::string& path, const std::string&) override { opened.push_back(path); }
  void Forward(const FaxEvent& record) override { forwarded.push_back(record.EventNumber); }
  bool PrintFax(const FaxEvent& record) override {
    printed.push_back(record.DestinationFile);
    return true;
  }
  int RetrieveInternetResults(bool selected_only) override {
    results_asked.push_back(selected_only);
    return 1;
  }

  std::function<int()> row_count = [] { return 0; };
  std::function<void(const std::string&)> on_title;  // called on the caller's thread
  std::set<int> selected;
  std::vector<std::string> titles;
  bool enabled = true;
  int resets = 0, changes = 0;
  // Export dialog.
  bool export_ok = true, export_full = true, export_selected = false, export_delete = false;
  std::string export_path;
  tarvix::ExportRequest last_export;
  // Re-send dialog.
  bool resend_ok = true;
  tarvix::ReSendRequest resend, last_resend;
  uint16_t reschedule_date = 0, reschedule_time = 0;
  // Queued answers for AskWithEdit, taken from the front one per call.
  std::vector<int> subject_answers;
  std::vector<std::string> subject_edits;
  std::vector<std::string> asked, details, viewed, opened;
  int details_kind = -1;
  FaxEvent details_record{};
  std::vector<unsigned> error_numbers;
  std::vector<int32_t> forwarded;
  std::vector<std::string> printed;
  std::vector<bool> results_asked;
};

}  // namespace tarvix
