/*
 * Carries out the commands of the InBox, OutBox and Send Queue log windows. EventLogCore holds the
 * rows shown in the list and uses an EventLogView for selection, prompts, dialogs and viewers. It
 * reads or rewrites the matching records in the log and queue files through EventRecordFile. Most
 * commands follow one frame: IsReadyForCommand or CommonFrame, commands disabled, BeginLogUpdate
 * to take the family's busy word, a walk over the selected rows that checks each record with
 * CheckedRead, then EndLogUpdate, a title refresh and, on failure, ReloadQuestion. The shell's
 * Send Queue operations reach the same rows through SendQueueAdapter.
 */
#include "desk/event_log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "desk/faxbook.h"
#include "internet/address_tools.h"
#include "platform/owned_fd.h"
#include "shell/captions.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/send_queue_ops.h"
#include "shell/settings.h"
#include "shell/timetext.h"

namespace tarvix {

std::atomic<int32_t> LogWindowSelector{0};
// ViewFax sets index and last_index here before ShowFaxViewer and clears it once the viewer
// returns; Navigate steps through a request of this kind.
StepRequest ViewerStepRequest;
StepRequest DetailsStepRequest;
bool g_ExportAllEntries = false;

namespace {

// The texts of a record check that fails, each with the file's path as its %s.
struct CheckTexts {
  // too_large is used when the row's record_index lies outside [0, count). read_error is used when
  // Read fails, short_read when Read returns 0, and mismatch when the stored EventNumber differs
  // from the row's.
  const char* too_large;
  const char* read_error;
  const char* short_read;
  const char* mismatch;
};

// Reads the record of a row after the checks every walk makes. 1 good; 0 with *failure.
int CheckedRead(EventRecordFile& file, int64_t count, const LogRow& row, const CheckTexts& texts,
                const char* path, FaxEvent* ev, std::string* failure) {
  // The range check comes first, so a negative or stale index never reaches Read. For example,
  // with count 10 an index of 10 fails here as too large. A mismatch at the end means the record
  // at that index no longer holds the row's event.
  if (row.record_index < 0 || row.record_index >= count) {
    *failure = StrFormat(texts.too_large, path);
    return 0;
  }
  const int rc = file.Read(row.record_index, ev);
  if (rc < 0) {
    *failure = StrFormat(texts.read_error, path);
    return 0;
  }
  if (rc == 0) {
    *failure = StrFormat(texts.short_read, path);
    return 0;
  }
  if (ev->EventNumber != row.event_number) {
    *failure = StrFormat(texts.mismatch, path);
    return 0;
  }
  return 1;
}

std::string CheckFormat(const std::string& head, const char* body) {
  return head + body;
}

// Each body follows an operation's "Error n" head and takes the file path as its one %s.
constexpr const char* kTooLargeBody = "\n\nWhile getting event information:\n%s\nEvent index pointer too large.";
constexpr const char* kCouldNotReadBody = "\n\nWhile getting event information, could not read file:\n%s";
constexpr const char* kMismatchBody = "\n\nWhile getting event information:\n%s\nEvent handle did not match.";
constexpr const char* kCouldNotWriteBody = "\n\nCould not write event information:\n%s";

// The check texts of an operation whose numbers follow "%s Error <n><suffix>".
struct OwnedCheckTexts {
  // Owns the strings so that the pointers handed out by Texts stay valid for as long as this
  // object lives.
  std::string too_large, read_error, short_read, mismatch;
  CheckTexts Texts() const {
    return {too_large.c_str(), read_error.c_str(), short_read.c_str(), mismatch.c_str()};
  }
};
// For op "ExportEventToTxtFileEo" and suffix 'A', too_large starts "ExportEventToTxtFileEo Error
// 5A", followed by the body. The resulting text still holds the body's %s for the path.
OwnedCheckTexts ExportCheckTexts(const std::string& op, char suffix) {
  OwnedCheckTexts t;
  t.too_large = CheckFormat(StrFormat("%s Error 5%c", op.c_str(), suffix), kTooLargeBody);
  t.read_error = CheckFormat(StrFormat("%s Error 1%c", op.c_str(), suffix), kCouldNotReadBody);
  t.short_read = CheckFormat(StrFormat("%s Error 4%c", op.c_str(), suffix), kCouldNotReadBody);
  t.mismatch = CheckFormat(StrFormat("%s Error 3%c", op.c_str(), suffix), kMismatchBody);
  return t;
}

// Loops because write may take only part of the text. Any zero or negative return ends the loop
// with false. An empty text writes nothing and returns true.
bool WriteWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// True for any existing path of any type, as access with F_OK reports.
bool FileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// "/a/b.txt" gives "/a", "b.txt" gives ".", and "/b.txt" gives an empty string, because the slash
// sits at position 0.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The Send Queue operations of the shell work on the window through this adapter.
class SendQueueAdapter : public SendQueueView {
 public:
  // Holds raw pointers. It is built on the stack for the length of one shell operation.
  SendQueueAdapter(EventLogCore* core, EventLogView* view) : core_(core), view_(view) {}
  int RowCount() override { return core_->RowCount(); }
  int SelectedCount() override { return core_->SelectedCount(); }
  int NextSelected(int after) override { return core_->NextSelected(after); }
  SendQueueRow Row(int position) override {
    const LogRow& r = core_->Row(position);
    SendQueueRow row;
    row.kind = r.queue;
    row.event_number = r.event_number;
    row.index = r.record_index;
    row.scheduled_time = r.scheduled_time;
    row.scheduled_date = r.scheduled_date;
    // The schedule text is column 4 and the first column is column 0, matching what SetRowQueue
    // writes.
    row.schedule_text = r.text[4];
    row.first_column = r.text[0];
    return row;
  }
  void UpdateRow(int position, const SendQueueRow& row) override {
    // Only kind, index, date and time reach the row. SetRowQueue rebuilds column 4 and its sort
    // key from the date and time.
    core_->SetRowQueue(position, row.kind, row.index, row.scheduled_date, row.scheduled_time);
  }
  void DeleteRow(int position) override { core_->RemoveRow(position); }
  void SetTitle(const std::string& title) override { view_->SetTitle(title); }
  void EnableCommands(bool enable) override { view_->EnableCommands(enable); }
  void FocusList() override { view_->FocusList(); }
  void SetWaitCursor(bool wait) override { view_->SetWaitCursor(wait); }
  bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) override {
    return view_->RunReScheduleDialog(date_word, time_word);
  }
  PromptOwner Owner() override { return view_->Owner(); }

 private:
  EventLogCore* core_;
  EventLogView* view_;
};

}  // namespace

// Starts one past the stored counter and wraps from 999999 to 1. It takes the first number whose
// file does not exist yet; with a counter of 41 it tries number 42 first. If a million tries find
// no free name, the last tried name is returned anyway. The number is stored in the settings and
// the registry, so the next call starts after it.
std::string ProposeExportFileName(const char* prefix) {
  uint32_t n = g_Settings.UnqNumTXT.load();
  std::string name;
  for (int tries = 0; tries < 1000000; ++tries) {
    n = n >= 999999 ? 1 : n + 1;
    name = StrFormat("%s%s%s%06lu%s", g_Paths.DataDir, "/", prefix, static_cast<unsigned long>(n), ".txt");
    if (!FileExists(name)) break;
  }
  g_Settings.UnqNumTXT = n;
  RegWriteUlong(kSectionConfigure, "UnqNumTXT", n);
  return name;
}

// Steps the counter back by one, stopping at 0, so the next ProposeExportFileName offers the same
// number again.
void UnproposeExportFileName() {
  const uint32_t n = g_Settings.UnqNumTXT.load();
  g_Settings.UnqNumTXT = n > 0 ? n - 1 : 0;
  RegWriteUlong(kSectionConfigure, "UnqNumTXT", g_Settings.UnqNumTXT.load());
}

// Keeps no counter: each call scans from 1 in the fax numbers folder and returns the first free
// "fe" name. If every number is taken, the last tried name is returned.
std::string ProposeNumbersFileName() {
  std::string name;
  for (unsigned long n = 1; n <= 999999; ++n) {
    name = StrFormat("%s%sfe%06lu%s", g_Paths.FaxNumsDir, "/", n, ".txt");
    if (!FileExists(name)) break;
  }
  return name;
}

// ---- EventLogCore ------------------------------------------------------------------

EventLogCore::EventLogCore(LogKind kind, EventLogView* view) : family_(Family(kind)), view_(view) {
  layout_.widths.clear();
  for (const LogColumn& c : family_.columns) layout_.widths.push_back(c.width);
}

// Built from the family, the column and the current sort column and order.
std::string EventLogCore::HeaderText(int column) const {
  return LogHeaderText(family_, column, layout_.sort_by, layout_.sort_order);
}

// Every kind other than the InBox, the Send Queue included, maps to the OutBox log.
std::string EventLogCore::LogPath() const {
  return family_.kind == LogKind::kInBox ? g_Paths.InBoxLog : g_Paths.OutBoxLog;
}

void EventLogCore::Tell(const std::string& text) {
  Prompt(view_->Owner(), family_.title, text, PromptButtons::kOk, PromptIcon::kNone);
}

// Returns 0 when the user answers Yes and 1 otherwise. Commands pass this on as their result, so 0
// means a reload was asked for. The Send Queue is named "SendQueue" in the text.
int EventLogCore::ReloadQuestion(const std::string& failure) {
  const char* name = family_.kind == LogKind::kSendQueue ? "SendQueue" : family_.name;
  const std::string text =
      failure + StrFormat("\n\nThe %s may have been changed. If this is the case, you need to reload the %s.\n\n"
                          "Would you like to reload the %s now?",
                          name, name, name);
  return Prompt(view_->Owner(), family_.title, text, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes
             ? 0
             : 1;
}

void EventLogCore::UpdateTitle() {
  view_->SetTitle(StrFormat("%s - %i Events", family_.title, RowCount()));
}

int EventLogCore::IsReadyForCommand() {
  const char* what = nullptr;
  // pending is tested first, so when both words are set the message says "updating".
  if (Words().pending.load() == 1)
    what = "updating";
  else if (Words().loading.load() == 1)
    what = "loading";
  if (what == nullptr) return 1;
  Tell(StrFormat("Please wait for the %s to finish %s...", family_.name, what));
  view_->FocusList();
  return 0;
}

// Must be paired with EndLogUpdate, which releases the same busy word. The title is set once
// before waiting for the word and once after taking it. The Send Queue waits with TakeBusyWord,
// while the logs wait with TakeBusyWordPumpFor.
void EventLogCore::BeginLogUpdate() {
  view_->SetWaitCursor(true);
  if (family_.kind == LogKind::kSendQueue) {
    view_->SetTitle(StrFormat("%s - Updating Send Queue...", family_.title));
    TakeBusyWord(*family_.busy, 20);
    view_->SetTitle(StrFormat("%s - Reading Send Queue Data...", family_.title));
  } else {
    view_->SetTitle(StrFormat("%s is Updating %s Log Files...", kProductName, family_.name));
    TakeBusyWordPumpFor(*family_.busy, 20);
    view_->SetTitle(StrFormat("%s - Reading Data...", family_.title));
  }
  view_->SetWaitCursor(false);
}

void EventLogCore::EndLogUpdate() {
  ReleaseBusyWord(*family_.busy);
}

// On true, commands are left disabled and the caller must re-enable them. On an empty list or an
// empty selection, EndFrame has already run. When the window is not ready, commands were never
// disabled.
bool EventLogCore::CommonFrame() {
  if (!IsReadyForCommand()) return false;
  view_->EnableCommands(false);
  if (rows_.empty()) {
    Tell(family_.kind == LogKind::kSendQueue ? std::string("There are no Events in the Send Queue")
                                             : StrFormat("There are no Events in the %s", family_.display_name));
    EndFrame();
    return false;
  }
  if (SelectedCount() == 0) {
    Tell("Please make a selection");
    EndFrame();
    return false;
  }
  return true;
}

void EventLogCore::EndFrame() {
  view_->EnableCommands(true);
  view_->FocusList();
}

// A linear scan that asks the view about each row after after. It returns -1 when none follows, so
// NextSelected(-1) gives the first selected row.
int EventLogCore::NextSelected(int after) const {
  for (int i = after + 1; i < RowCount(); ++i)
    if (view_->IsSelected(i)) return i;
  return -1;
}

// Also asks the view once per row, so each call costs one pass over the list.
int EventLogCore::SelectedCount() const {
  int n = 0;
  for (int i = 0; i < RowCount(); ++i)
    if (view_->IsSelected(i)) ++n;
  return n;
}

int EventLogCore::FindFirstSelected() const {
  return NextSelected(-1);
}

// An out-of-range position is ignored. The view is told before and after the erase so its list
// stays in step with rows_.
void EventLogCore::RemoveRow(int position) {
  if (position < 0 || position >= RowCount()) return;
  view_->RowRemoving(position);
  rows_.erase(rows_.begin() + position);
  view_->RowRemoved(position);
}

// The image is set equal to the queue. Column 4's text and its sort key are rebuilt together from
// the date and time words, so sorting matches what is shown.
void EventLogCore::SetRowQueue(int position, int queue, int32_t index, uint16_t date_word, uint16_t time_word) {
  if (position < 0 || position >= RowCount()) return;
  LogRow& row = rows_[static_cast<size_t>(position)];
  row.queue = queue;
  row.image = queue;
  row.record_index = index;
  row.scheduled_date = date_word;
  row.scheduled_time = time_word;
  row.text.Set(4, LogDateTimeText(date_word, time_word, CurrentTextFormats()));
  row.key[4] = DateTimeKey(date_word, time_word);
  view_->RowChanged(position);
}

// Only column 5 gets a new sort key; columns 6 and 7 change their text alone.
void EventLogCore::SetRowResult(int position, int image, const std::string& completed, uint16_t date_word,
                                uint16_t time_word, const std::string& connection, const std::string& error) {
  if (position < 0 || position >= RowCount()) return;
  LogRow& row = rows_[static_cast<size_t>(position)];
  row.image = image;
  row.text.Set(5, completed);
  row.key[5] = DateTimeKey(date_word, time_word);
  row.text.Set(6, connection);
  row.text.Set(7, error);
  view_->RowChanged(position);
}

void EventLogCore::AppendRow(LogRow row) {
  // The view learns the index the new row will take before the push.
  view_->RowInserting(RowCount());
  rows_.push_back(std::move(row));
  view_->RowInserted(RowCount() - 1);
}

// ---- Commands ---------------------------------------------------------------------------

bool EventLogCore::FaxStillListedInInBox(const char* path) const {
  // Used before an OutBox fax file is removed. An empty path, a log that will not open, or a
  // failed read all give false. Only live events with the fax signature count.
  EventRecordFile inbox;
  if (path[0] == '\0' || !inbox.Open(g_Paths.InBoxLog, EventRecordFile::Mode::kRead)) return false;
  const int64_t count = inbox.Count();
  FaxEvent ev;
  for (int64_t i = 0; i < count; ++i) {
    if (inbox.Read(i, &ev) != 1) break;
    if (HasFaxEventSignature(ev) && !IsDeadEvent(ev) && strcmp(ev.DestinationFile, path) == 0) return true;
  }
  return false;
}

// Records are not erased but flagged kEventDead. With with_faxes, the fax file is unlinked too.
// For the OutBox, this happens only when no live InBox event still names the same file.
int EventLogCore::DeleteSelected(bool with_faxes) {
  if (family_.kind == LogKind::kSendQueue) {
    SendQueueAdapter adapter(this, view_);
    return SetDeleteFlagSq(adapter);
  }
  if (!CommonFrame()) return 1;
  const bool inbox = family_.kind == LogKind::kInBox;
  const std::string op = inbox ? "SetDeleteFlagEi" : "SetDeleteFlagEo";
  const int selected_at_start = SelectedCount();
  const std::string path = LogPath();
  BeginLogUpdate();
  std::string failure;
  EventRecordFile file;
  if (!file.Open(path.c_str(), EventRecordFile::Mode::kReadWrite)) {
    failure = StrFormat("%s Error 6\nCould not open:\n%s", op.c_str(), path.c_str());
  } else {
    // A negative count is clamped to 0, so every row then fails CheckedRead as too large.
    const int64_t count = std::max<int64_t>(file.Count(), 0);
    const std::string too_large = op + " Error 5" + kTooLargeBody;
    const std::string read_error = op + " Error 1\nCould not read:\n%s";
    const std::string short_read = op + " Error 4" + kCouldNotReadBody;
    const std::string mismatch = op + " Error 3" + kMismatchBody;
    const CheckTexts texts{too_large.c_str(), read_error.c_str(), short_read.c_str(), mismatch.c_str()};
    bool ask = g_Settings.PromptBeforeDelete.load() == 1;
    int handled = 0;
    int pos = NextSelected(-1);
    while (pos != -1) {
      // The title is refreshed every 100 handled rows.
      if (++handled % 100 == 0) UpdateTitle();
      // A copy, because RemoveRow later erases this row from rows_.
      const LogRow row = rows_[static_cast<size_t>(pos)];
      if (ask) {
        PromptRequest req;
        req.owner = view_->Owner();
        req.caption = StrFormat("%s, Delete Selected Item", family_.title);
        req.text = StrFormat("Delete Selected Item:\n%s\nfrom the %s?", row.text[0].c_str(), family_.display_name);
        req.buttons = PromptButtons::kCustom;
        req.icon = PromptIcon::kQuestion;
        if (selected_at_start > 1) {
          req.button_texts[0] = "&Quit";
          req.button_texts[1] = "Yes/&All";
        }
        req.button_texts[2] = "&No";
        req.button_texts[3] = "&Yes";
        req.default_answer = 4;
        // Answers count the buttons from 1: 3 is No and skips the row, 2 is Yes/All and stops the
        // asking, 4 is Yes. Any other answer, Quit included, ends the walk.
        const int answer = Prompt(req);
        if (answer == 3) {
          pos = NextSelected(pos);
          continue;
        }
        if (answer != 2 && answer != 4) break;
        if (answer == 2) ask = false;
      }
      FaxEvent ev;
      if (!CheckedRead(file, count, row, texts, path.c_str(), &ev, &failure)) break;
      if (with_faxes && ev.DestinationFile[0] != '\0' && (inbox || !FaxStillListedInInBox(ev.DestinationFile)))
        ::unlink(ev.DestinationFile);
      ev.Flags |= kEventDead;
      if (!file.Write(row.record_index, ev)) {
        failure = StrFormat("%s Error 2\nCould not write to the %s file:\n%s", op.c_str(), family_.display_name,
                            path.c_str());
        break;
      }
      // The live event counts follow each record that is marked dead.
      if (inbox) DecrementCount(InBoxEventCount);
      else DecrementCount(OutBoxEventCount);
      // The rows above were answered No and stay as they are: the walk goes on with the
      // row that moved up into this place.
      RemoveRow(pos);
      pos = NextSelected(pos - 1);
    }
  }
  file.Close();
  EndLogUpdate();
  UpdateTitle();
  view_->EnableCommands(true);
  // 1 when nothing failed; otherwise the answer of ReloadQuestion.
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

// Selects every row and deletes without the fax files. The per-row prompt still depends on
// PromptBeforeDelete.
int EventLogCore::Purge() {
  if (!IsReadyForCommand()) return 1;
  view_->SelectAll();
  return DeleteSelected(false);
}

// Returns 1 when found. The logs pass rewrite and read_value through to GetQueueEventInfo. A Send
// Queue row with image 2 gives 0 at once. Image 0 tries the future queue first and then the
// send-now queue; any other image goes straight to the send-now queue. Queue lookups always pass 0
// and 0.
int EventLogCore::FindRecord(const LogRow& row, FaxEvent* out, int rewrite, int read_value) {
  *out = FaxEvent{};
  if (family_.kind != LogKind::kSendQueue)
    return GetQueueEventInfo(view_->Owner(), family_.title, row.event_number,
                             static_cast<uint32_t>(row.record_index), LogPath().c_str(), out, family_.display_name,
                             rewrite, read_value);
  if (row.image == 2) return 0;
  if (row.image == 0 &&
      GetQueueEventInfo(view_->Owner(), family_.title, row.event_number, static_cast<uint32_t>(row.record_index),
                        g_Paths.FutureSendQueue, out, kFutureSendQueueName, 0, 0) == 1)
    return 1;
  return GetQueueEventInfo(view_->Owner(), family_.title, row.event_number, static_cast<uint32_t>(row.record_index),
                           g_Paths.SendNowQueue, out, kSendNowQueueName, 0, 0);
}

void EventLogCore::ChangeSubject() {
  if (!CommonFrame()) return;
  const bool several = SelectedCount() >= 2;
  int pos = NextSelected(-1);
  while (pos != -1) {
    LogRow& row = rows_[static_cast<size_t>(pos)];
    // The subject is cut to 511 characters before it is edited.
    std::string subject = row.text[2].substr(0, 511);
    std::string buttons[4];
    if (several) buttons[1] = "&Quit";
    buttons[2] = "&No";
    buttons[3] = "&Yes";
    const int answer = view_->AskWithEdit(
        StrFormat("%s, Change Subject to", family_.title),
        StrFormat("Change the Subject field from:\n%s\n\nto:", row.text[2].c_str()), buttons, &subject);
    // 3 is No and moves on, 4 applies the edit, and any other answer ends the walk. Quit appears
    // only when two or more rows are selected.
    if (answer == 3) {
      pos = NextSelected(pos);
      continue;
    }
    if (answer != 4) break;
    // The row shows the new subject before the file is written.
    row.text.Set(2, subject);
    view_->RowChanged(pos);
    int changed = 1;
    // For a Send Queue row with image 2, only the row changes and changed stays 1.
    if (family_.kind != LogKind::kSendQueue || row.image != 2) {
      BeginLogUpdate();
      if (family_.kind != LogKind::kSendQueue) {
        changed = ChangeQueueEventSubject(view_->Owner(), family_.title, row.event_number,
                                          static_cast<uint32_t>(row.record_index), LogPath().c_str(),
                                          subject.c_str(), family_.display_name);
      } else {
        changed = 0;
        if (row.image == 0)
          changed = ChangeQueueEventSubject(view_->Owner(), family_.title, row.event_number,
                                            static_cast<uint32_t>(row.record_index), g_Paths.FutureSendQueue,
                                            subject.c_str(), kFutureSendQueueName);
        if (changed == 0)
          changed = ChangeQueueEventSubject(view_->Owner(), family_.title, row.event_number,
                                            static_cast<uint32_t>(row.record_index), g_Paths.SendNowQueue,
                                            subject.c_str(), kSendNowQueueName);
      }
      EndLogUpdate();
    }
    // A result of 0 means the event was not changed where it was looked for, so its row is
    // dropped. The walk then resumes at the row that moved into this place.
    if (changed == 0) {
      RemoveRow(pos);
      pos = NextSelected(pos - 1);
    } else {
      pos = NextSelected(pos);
    }
  }
  UpdateTitle();
  EndFrame();
}

int EventLogCore::ReSend() {
  if (!CommonFrame()) return 1;
  ReSendRequest req;
  req.selected_count = SelectedCount();
  // Only a single selection offers the number from column 1 for editing.
  if (req.selected_count == 1) req.fax_number = rows_[static_cast<size_t>(FindFirstSelected())].text[1];
  if (!view_->RunReSendDialog(&req)) {
    EndFrame();
    return 1;
  }
  view_->SetWaitCursor(true);
  view_->SetTitle(StrFormat("%s - Updating Send Queue...", family_.title));
  // SendQueueBusy is taken before BeginLogUpdate takes the family's word, and released before
  // EndLogUpdate.
  TakeBusyWord(SendQueueBusy, 20);
  view_->SetWaitCursor(false);
  BeginLogUpdate();
  const std::string path = LogPath();
  std::string failure;
  std::string shown_failure;
  EventRecordFile fut, now, log;
  const bool fut_ok = fut.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kCreate);
  const bool now_ok = now.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kCreate);
  const bool log_ok = log.Open(path.c_str(), EventRecordFile::Mode::kReadWrite);
  if (!fut_ok || !now_ok || !log_ok) {
    failure = StrFormat("ReSendEvent Error 8\nCould not open the ReSend Event files:\n%s\n%s\n%s",
                        g_Paths.FutureSendQueue, g_Paths.SendNowQueue, path.c_str());
  } else {
    uint16_t now_time = 0, now_date = 0;
    DosDateTimeOf(std::time(nullptr), &now_time, &now_date);
    // The packed date words compare in date order, and times compare by minute only. With now at
    // 14:30 on the requested date, 14:30 sends now (870 >= 870) while 14:31 goes to the future
    // queue. A date word of 0 also sends now.
    const bool send_now = req.date_word == 0 || req.date_word < now_date ||
                          (req.date_word == now_date && DosTimeHour(now_time) * 60 + DosTimeMinute(now_time) >=
                                                            DosTimeHour(req.time_word) * 60 +
                                                                DosTimeMinute(req.time_word));
    EventRecordFile& target = send_now ? now : fut;
    const int64_t count = std::max<int64_t>(log.Count(), 0);
    const CheckTexts texts{"ReSendEvent Error 7\n\nWhile getting event information:\n%s\nEvent index pointer too large.",
                           "ReSendEvent Error 1\n\nWhile getting event information, could not read file:\n%s",
                           "ReSendEvent Error 6\n\nWhile getting event information, could not read file:\n%s",
                           "ReSendEvent Error 5\n\nWhile getting event information:\n%s\nEvent handle did not match."};
    int handled = 0;
    int pos = NextSelected(-1);
    while (pos != -1) {
      if (++handled % 100 == 0) view_->SetTitle(StrFormat("%s - ReSending Event %i", family_.title, pos));
      const LogRow row = rows_[static_cast<size_t>(pos)];
      FaxEvent ev;
      if (!CheckedRead(log, count, row, texts, path.c_str(), &ev, &failure)) break;
      const FaxEvent logged = ev;
      // Each copy gets a new event number, and its state, retries, results and connection times
      // are cleared, so it enters the queue as a new event.
      ev.EventNumber = static_cast<int32_t>(NextSendEventNumber());
      ev.State = 0;
      ev.QueuedTime = now_time;
      ev.QueuedDate = now_date;
      ev.ScheduledTime = req.time_word;
      ev.ScheduledDate = req.date_word;
      SetRetryCount(&ev, 0);
      ev.Flags &= ~(kEventRetry | kEventDead | kEventRead);
      std::memset(ev.RemoteId, 0, sizeof ev.RemoteId);
      ev.ConcludedTime = ev.ConcludedDate = 0;
      ev.ConnectedHours = ev.ConnectedMinutes = ev.ConnectedSeconds = 0;
      std::memset(ev.Reserved83, 0, sizeof ev.Reserved83);
      ev.PagesTransferred = 0;
      ev.NumberOfErrors = 0;
      ev.EventError = 0;
      ev.LastModemResult = 0;
      // With one row, the edited number replaces the stored one. If it holds an e-mail address
      // that passes the check, the event goes by e-mail; otherwise SendFaxByInternet chooses
      // between internet and modem. With several rows, the logged delivery flags stay.
      if (req.selected_count == 1) {
        SafeStrCpy(ev.FaxNumber, req.fax_number.c_str(), sizeof ev.FaxNumber);
        char address[129];
        if (internet::ExtractEmailAddress(address, ev.FaxNumber, sizeof address) == 1 &&
            internet::CheckEmailAddress(address) == 1) {
          ev.Flags = (ev.Flags & ~(kEventByModem | kEventByInternet)) | kEventByEmail;
        } else {
          ev.Flags &= ~(kEventByModem | kEventByInternet | kEventByEmail);
          ev.Flags |= g_Settings.SendFaxByInternet.load() == 1 ? kEventByInternet : kEventByModem;
        }
      }
      // The failure is shown here as Error 2 for the send-now queue or 3 for the future queue. It
      // is not put into failure, so no reload is offered for it.
      if (!target.Append(ev)) {
        shown_failure = StrFormat(
            "ReSendEvent Error %d\nWhile Re-Sending an event, could not write to the %s file:\n%s\n\nIs your "
            "harddrive full?",
            send_now ? 2 : 3, send_now ? kSendNowQueueName : kFutureSendQueueName,
            send_now ? g_Paths.SendNowQueue : g_Paths.FutureSendQueue);
        Prompt(view_->Owner(), family_.title, shown_failure, PromptButtons::kOk, PromptIcon::kError);
        break;
      }
      QueuedSendCount.fetch_add(1);
      if (req.delete_from_log) {
        FaxEvent dead = ev;
        dead.Flags |= kEventDead;
        (void)logged;
        if (!log.Write(row.record_index, dead)) {
          failure =
              StrFormat("ReSendEvent Error 4\nWhile re-sending an event, could not write to the OutBox file:\n%s",
                        path.c_str());
          break;
        }
        DecrementCount(OutBoxEventCount);
        RemoveRow(pos);
        // Every handled row is removed in this mode, so the first selected row is always the next
        // one to handle.
        pos = NextSelected(-1);
      } else {
        pos = NextSelected(pos);
      }
    }
  }
  fut.Close();
  now.Close();
  log.Close();
  ReleaseBusyWord(SendQueueBusy);
  EndLogUpdate();
  UpdateTitle();
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

int EventLogCore::ExportText() {
  if (!IsReadyForCommand()) return 1;
  view_->EnableCommands(false);
  const bool inbox = family_.kind == LogKind::kInBox;
  if (rows_.empty()) {
    Tell(StrFormat("There are no Events in the %s", family_.display_name));
    EndFrame();
    return 1;
  }
  ExportRequest req;
  req.inbox = inbox;
  req.item_count = RowCount();
  req.selected_count = SelectedCount();
  req.caption = StrFormat("Export %s Events to a Text File", family_.name);
  req.count_text = StrFormat(
      "There are %i Item in the %s.\n\nThere are %i selected Item in the %s.\n\nAfter exporting to the below listed "
      "filename, the file will be loaded in your default text editor.",
      req.item_count, family_.name, req.selected_count, family_.name);
  if (!view_->RunExportDialog(&req)) {
    EndFrame();
    return 1;
  }
  // O_TRUNC replaces an existing file of that name.
  OwnedFd out(::open(req.path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600));
  if (!out.valid()) {
    Prompt(view_->Owner(), req.caption,
           StrFormat("Can not create:\n%s\n\nIs the path valid?\nIs your HardDrive full?", req.path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    EndFrame();
    return 1;
  }
  const TextFormats formats = CurrentTextFormats();
  const std::string op = inbox ? "ExportEventToTxtFileEi" : "ExportEventToTxtFileEo";
  std::string failure;
  // The header or legend is written only for the short report: the InBox header for the InBox, the
  // simple report legend otherwise.
  if (!req.full_report && !WriteWhole(out.get(), inbox ? InBoxExportHeader() : SimpleReportLegend()))
    failure = StrFormat("%s Error 2%c%s", op.c_str(), req.selected_only ? 'A' : 'B',
                        StrFormat(kCouldNotWriteBody, req.path.c_str()).c_str());
  const std::string path = LogPath();
  BeginLogUpdate();
  EventRecordFile log;
  if (failure.empty() && !log.Open(path.c_str(), EventRecordFile::Mode::kCreate)) {
    failure = inbox ? StrFormat("ExportEventToTxtFileEi Error 5C\n\nCould not open the Events Log InBox file:\n%s",
                                path.c_str())
                    : StrFormat("ExportEventToTxtFileEo Error 6\n\nCould not open the Events Log OutBox file:\n%s",
                                path.c_str());
  }
  if (failure.empty()) {
    const int64_t count = std::max<int64_t>(log.Count(), 0);
    // Texts end in 'A' when only the selection is exported and 'B' for all rows. A write failure
    // in selected mode reads "ExportEventToTxtFileEi Error 2A" followed by the write body with the
    // path.
    const char suffix = req.selected_only ? 'A' : 'B';
    const OwnedCheckTexts texts = ExportCheckTexts(op, suffix);
    int exported = 0;
    // Selected mode follows the selection; otherwise rows are walked from 0 up to the last.
    int pos = req.selected_only ? NextSelected(-1) : (rows_.empty() ? -1 : 0);
    while (pos != -1 && pos < RowCount()) {
      if (++exported % 100 == 0)
        view_->SetTitle(StrFormat("%s - %i Events Exported...", family_.title, exported));
      const LogRow row = rows_[static_cast<size_t>(pos)];
      FaxEvent ev;
      if (!CheckedRead(log, count, row, texts.Texts(), path.c_str(), &ev, &failure)) break;
      std::string report;
      if (inbox)
        report = req.full_report ? InBoxDetailsText(ev, formats) : InBoxExportLine(ev, formats);
      else
        report = req.full_report ? FullEventReport(ev, kDetailsOutBox, formats)
                                 : SimpleEventReport(ev, kDetailsOutBox, formats);
      if (!WriteWhole(out.get(), report)) {
        failure = StrFormat("%s Error 2%c%s", op.c_str(), suffix,
                            StrFormat(kCouldNotWriteBody, req.path.c_str()).c_str());
        break;
      }
      if (req.delete_exported) {
        ev.Flags |= kEventDead;
        if (!log.Write(row.record_index, ev)) {
          failure =
              StrFormat("%s Error 2%c%s", op.c_str(), suffix, StrFormat(kCouldNotWriteBody, path.c_str()).c_str());
          break;
        }
        DecrementCount(inbox ? InBoxEventCount : OutBoxEventCount);
        // In selected mode the row goes at once and the walk restarts at the first selected row.
        // When all rows are exported, rows stay until the end of the walk.
        if (req.selected_only) {
          RemoveRow(pos);
          pos = NextSelected(-1);
          continue;
        }
      }
      pos = req.selected_only ? NextSelected(pos) : pos + 1;
      if (!req.selected_only && pos >= RowCount()) pos = -1;
    }
    // After a full export with deletion and no failure, the list is emptied in one go, with the
    // open word cleared around the reset.
    if (!req.selected_only && req.delete_exported && failure.empty()) {
      Words().open = 0;
      PumpFor(20);
      rows_.clear();
      view_->RowsReset();
      Words().open = 1;
    }
  }
  log.Close();
  out.reset();
  EndLogUpdate();
  UpdateTitle();
  // The output file is opened even after a failure.
  view_->OpenFile(req.path, g_Paths.DataDir);
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

int EventLogCore::ExportNumbers() {
  if (!IsReadyForCommand()) return 1;
  view_->EnableCommands(false);
  if (rows_.empty()) {
    Tell(StrFormat("There are no Events in the %s", family_.display_name));
    EndFrame();
    return 1;
  }
  ExportRequest req;
  req.item_count = RowCount();
  req.selected_count = SelectedCount();
  if (!view_->RunNumbersExportDialog(&req)) {
    EndFrame();
    return 1;
  }
  // O_APPEND adds each export to what the file already holds.
  OwnedFd out(::open(req.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!out.valid()) {
    Prompt(view_->Owner(), family_.title, StrFormat("Unable to open:\n%s\n", req.path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    EndFrame();
    return 1;
  }
  const std::string op = "ExportFaxNumToCommaDelFileEo";
  const std::string path = LogPath();
  std::string failure;
  BeginLogUpdate();
  EventRecordFile log;
  if (!log.Open(path.c_str(), EventRecordFile::Mode::kCreate)) {
    failure = StrFormat("%s Error 6\n\nCould not open the Events Log OutBox file:\n%s", op.c_str(), path.c_str());
  } else {
    const int64_t count = std::max<int64_t>(log.Count(), 0);
    const bool all = !req.selected_only;
    // Here 'A' marks all rows and 'B' the selection.
    const char suffix = all ? 'A' : 'B';
    const OwnedCheckTexts texts = ExportCheckTexts(op, suffix);
    int pos = all ? 0 : NextSelected(-1);
    // With no selection, pos is -1, so the walk is skipped and nothing is written.
    if (!all && pos == -1) Tell("Please make a selection");
    while (pos != -1 && pos < RowCount()) {
      if ((pos + 1) % 100 == 0) view_->SetTitle(StrFormat("%s - Event %i...", family_.title, pos));
      FaxEvent ev;
      if (!CheckedRead(log, count, rows_[static_cast<size_t>(pos)], texts.Texts(), path.c_str(), &ev, &failure))
        break;
      if (!WriteWhole(out.get(), NumbersExportLine(ev))) {
        failure = StrFormat("%s Error 2%c%s", op.c_str(), suffix,
                            StrFormat(kCouldNotWriteBody, req.path.c_str()).c_str());
        break;
      }
      pos = all ? (pos + 1 < RowCount() ? pos + 1 : -1) : NextSelected(pos);
    }
  }
  log.Close();
  out.reset();
  EndLogUpdate();
  UpdateTitle();
  view_->OpenFile(req.path, FolderOf(req.path));
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

void EventLogCore::ViewFax() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  LogRow& row = rows_[static_cast<size_t>(pos)];
  if (family_.kind == LogKind::kSendQueue && row.image == 2) {
    Tell("Event Being Sent. Check Events Log OutBox.");
    EndFrame();
    return;
  }
  const bool inbox = family_.kind == LogKind::kInBox;
  FaxEvent ev;
  if (family_.kind != LogKind::kSendQueue) BeginLogUpdate();
  // InBox lookups pass 1 for both rewrite and read_value and then show "Yes" in column 9. The Send
  // Queue skips the busy word.
  const int found = FindRecord(row, &ev, inbox ? 1 : 0, inbox ? 1 : 0);
  if (family_.kind != LogKind::kSendQueue) EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
    EndFrame();
    return;
  }
  if (inbox) {
    row.text.Set(9, "Yes");
    view_->RowChanged(pos);
  }
  ViewerStepRequest.Clear();
  ViewerStepRequest.index = pos;
  ViewerStepRequest.last_index = RowCount() - 1;
  view_->ShowFaxViewer(ev.DestinationFile, true);
  ViewerStepRequest.Clear();
  UpdateTitle();
  EndFrame();
}

void EventLogCore::ViewCoverPage() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  FaxEvent ev;
  BeginLogUpdate();
  const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, 0, 0);
  EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
  } else if (ev.CoverPageImage[0] == '\0') {
    Tell("This event did not include a cover page.");
  } else if (OwnedFd probe(::open(ev.CoverPageImage, O_RDONLY | O_CLOEXEC)); !probe.valid()) {
    Tell(
        "This cover page for this event is not avalable at this time. It has either been deleted or is in use by "
        "another program.");
  } else {
    view_->ShowFaxViewer(ev.CoverPageImage, false);
  }
  UpdateTitle();
  EndFrame();
}

void EventLogCore::ErrorHelp() {
  if (!CommonFrame()) return;
  // strtoul reads column 7 as decimal up to the first non-digit, so "2021" gives 2021 and text
  // with no leading digits gives 0.
  const unsigned number =
      static_cast<unsigned>(std::strtoul(rows_[static_cast<size_t>(FindFirstSelected())].text[7].c_str(), nullptr, 10));
  view_->ShowErrorHelp(number);
  EndFrame();
}

void EventLogCore::Details() {
  if (!CommonFrame()) return;
  const int pos = FindFirstSelected();
  const LogRow& row = rows_[static_cast<size_t>(pos)];
  if (family_.kind == LogKind::kSendQueue && row.image == 2) {
    Tell("Event Being Sent. Check Events Log OutBox.");
    EndFrame();
    return;
  }
  FaxEvent ev;
  if (family_.kind != LogKind::kSendQueue) BeginLogUpdate();
  const int found = FindRecord(row, &ev, 0, 0);
  if (family_.kind != LogKind::kSendQueue) EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
    EndFrame();
    return;
  }
  DetailsStepRequest.Clear();
  DetailsStepRequest.index = pos;
  DetailsStepRequest.last_index = RowCount() - 1;
  // The step request holds the row's position and the last index while the details are shown, and
  // is cleared once ShowDetails returns.
  view_->ShowDetails(ev, family_.details_kind, DetailsTitle(family_.title, pos, RowCount()));
  DetailsStepRequest.Clear();
  UpdateTitle();
  EndFrame();
}

void EventLogCore::Navigate(StepRequest* request, bool viewer) {
  request->found = 0;
  // Direction 1 steps back and 2 steps forward; any other value is refused. With index 0 and
  // direction 1, or index 4 with last_index 4 and direction 2, nothing is read. In every refused
  // case, done is set and waiters wake with found 0. The final test checks the target against the
  // current RowCount, since rows may have gone.
  if ((request->direction == 1 && request->index < 1) ||
      (request->direction == 2 && request->index >= request->last_index) || request->direction < 1 ||
      request->direction > 2 || request->index + (request->direction == 1 ? -1 : 1) >= RowCount()) {
    request->done = 1;
    WakeBlockedWaits();
    return;
  }
  // The index moves even when the record is not found.
  request->index += request->direction == 1 ? -1 : 1;
  const int pos = request->index;
  const bool queue = family_.kind == LogKind::kSendQueue;
  FaxEvent ev;
  if (!queue) BeginLogUpdate();
  const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, queue ? 0 : 1, queue ? 0 : 1);
  if (!queue) EndLogUpdate();
  if (found == 1) view_->SelectOnly(pos);
  if (viewer) {
    // An empty fax_path tells the viewer the record was not found.
    request->fax_path = found == 1 ? std::string(ev.DestinationFile) : std::string();
    if (found == 1 && family_.kind == LogKind::kInBox) {
      rows_[static_cast<size_t>(pos)].text.Set(9, "Yes");
      view_->RowChanged(pos);
    }
  } else if (found == 1 || queue) {
    request->title = DetailsTitle(family_.title, pos, request->last_index + 1);
    request->record = found == 1 ? ev : FaxEvent{};
  }
  request->found = found == 1 ? 1 : 0;
  request->done = 1;
  WakeBlockedWaits();
}

int EventLogCore::SetReadFlag(int value) {
  if (!CommonFrame()) return 1;
  const std::string path = LogPath();
  BeginLogUpdate();
  std::string failure;
  EventRecordFile file;
  if (!file.Open(path.c_str(), EventRecordFile::Mode::kReadWrite)) {
    failure = StrFormat("SetReadFgEi Error 6\n\nCould not open the Events Log InBox file:\n%s", path.c_str());
  } else {
    const int64_t count = std::max<int64_t>(file.Count(), 0);
    const OwnedCheckTexts texts = [] {
      OwnedCheckTexts t;
      t.too_large = std::string("SetReadFgEi Error 5") + kTooLargeBody;
      t.read_error = std::string("SetReadFgEi Error 1") + kCouldNotReadBody;
      t.short_read = std::string("SetReadFgEi Error 4") + kCouldNotReadBody;
      t.mismatch = std::string("SetReadFgEi Error 3") + kMismatchBody;
      return t;
    }();
    int handled = 0;
    for (int pos = NextSelected(-1); pos != -1; pos = NextSelected(pos)) {
      if (++handled % 100 == 0) view_->SetTitle(StrFormat("%s - Event %i ...", family_.title, pos));
      LogRow& row = rows_[static_cast<size_t>(pos)];
      FaxEvent ev;
      if (!CheckedRead(file, count, row, texts.Texts(), path.c_str(), &ev, &failure)) break;
      // A value of 1 sets kEventRead and any other value clears it. Column 9 is updated only after
      // the write succeeds.
      ev.Flags = value == 1 ? (ev.Flags | kEventRead) : (ev.Flags & ~kEventRead);
      if (!file.Write(row.record_index, ev)) {
        failure = StrFormat("SetReadFgEi Error 2%s", StrFormat(kCouldNotWriteBody, path.c_str()).c_str());
        break;
      }
      row.text.Set(9, value == 1 ? "Yes" : "No");
      view_->RowChanged(pos);
    }
  }
  file.Close();
  EndLogUpdate();
  UpdateTitle();
  view_->EnableCommands(true);
  const int result = failure.empty() ? 1 : ReloadQuestion(failure);
  view_->FocusList();
  return result;
}

void EventLogCore::PrintSelected() {
  if (!CommonFrame()) return;
  int pos = NextSelected(-1);
  while (pos != -1) {
    FaxEvent ev;
    BeginLogUpdate();
    const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, 1, 1);
    EndLogUpdate();
    if (found != 1) {
      // A row whose record is gone is removed, and the walk resumes at the row that moved up.
      RemoveRow(pos);
      pos = NextSelected(pos - 1);
      continue;
    }
    bool go_on = true;
    // Only destinations containing ".dcx", matched without regard to case, are printed. Every
    // found row is still shown as "Yes". A false answer from PrintFax ends the walk after marking
    // its row.
    if (FindNoCase(ev.DestinationFile, ".dcx") != nullptr) go_on = view_->PrintFax(ev);
    rows_[static_cast<size_t>(pos)].text.Set(9, "Yes");
    view_->RowChanged(pos);
    if (!go_on) break;
    pos = NextSelected(pos);
  }
  UpdateTitle();
  EndFrame();
}

void EventLogCore::ForwardSelected() {
  if (!CommonFrame()) return;
  // Only the first selected row is forwarded.
  const int pos = FindFirstSelected();
  FaxEvent ev;
  BeginLogUpdate();
  const int found = FindRecord(rows_[static_cast<size_t>(pos)], &ev, 1, 1);
  EndLogUpdate();
  if (found != 1) {
    RemoveRow(pos);
    Tell("Event not found.");
    EndFrame();
    return;
  }
  rows_[static_cast<size_t>(pos)].text.Set(9, "Yes");
  view_->RowChanged(pos);
  view_->Forward(ev);
  UpdateTitle();
  EndFrame();
}

int EventLogCore::ReSchedule() {
  // No readiness or selection check is made here; the shell's ReScheduleEventInQueue works on the
  // rows through the adapter.
  SendQueueAdapter adapter(this, view_);
  return ReScheduleEventInQueue(adapter);
}

int EventLogCore::RetrieveResults(bool selected_only) {
  if (!IsReadyForCommand()) return 1;
  return view_->RetrieveInternetResults(selected_only);
}

}  // namespace tarvix
