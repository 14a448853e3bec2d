/*
 * Lets the internet results worker thread read and update the open OutBox's rows.
 * StartRetrieveInternetResults builds an OutBoxResultsAdapter on its own stack and publishes it
 * through g_adapter. It raises the request word and pumps events behind the wait dialog until the
 * worker lowers it, then withdraws the adapter. The worker, started once for the whole run,
 * fetches the adapter through a getter each time, so it sees null whenever no retrieval is in
 * progress. Every adapter call that touches the window runs on the window's thread.
 */
#include "desk/ui/outbox_results.h"

#include <QMetaObject>
#include <QThread>
#include <QTreeView>
#include <atomic>
#include <thread>

#include "desk/ui/event_log_dlgs.h"
#include "internet/faxservice_results.h"
#include "internet/ui/faxservice_dialogs.h"
#include "platform/ui/menu_font_helpers.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// The OutBox as the worker sees it: every call runs on the window's thread.
class OutBoxResultsAdapter : public OutBoxResultsView {
 public:
  // selected tells the worker whether only the selected rows are to be processed, or every row.
  OutBoxResultsAdapter(CEventLogDlg* outbox, bool selected) : outbox_(outbox), selected_(selected) {}

  // When called on the window's thread, fn runs directly. From any other thread, fn is queued to
  // the window's thread and the caller blocks until it has run. This completes because
  // StartRetrieveInternetResults keeps pumping events while it waits. Capturing fn by reference is
  // valid only because the call blocks.
  template <class Fn>
  void OnWindow(Fn fn) {
    QPointer<CEventLogDlg> w = outbox_;
    // A window that has already been destroyed makes every call a no-op, so callers get their
    // default values (0 rows, empty vectors, a blank row).
    if (!w) return;
    if (QThread::currentThread() == w->thread())
      fn(w.data());
    else
      QMetaObject::invokeMethod(w.data(), [&fn, w] { if (w) fn(w.data()); }, Qt::BlockingQueuedConnection);
  }

  PromptOwner Owner() override { return outbox_.data(); }
  // False once the window is gone or once Close has been called at the end of the retrieval.
  bool WindowExists() override { return !outbox_.isNull() && exists_.load(); }
  int RowCount() override {
    int n = 0;
    OnWindow([&](CEventLogDlg* w) { n = w->Core().RowCount(); });
    return n;
  }
  bool SelectedMode() override { return selected_; }
  std::vector<int> SelectedRows() override {
    std::vector<int> rows;
    OnWindow([&](CEventLogDlg* w) {
      // NextSelected(-1) returns the first selected row and -1 after the last one, so no selection
      // gives an empty vector.
      for (int i = w->Core().NextSelected(-1); i != -1; i = w->Core().NextSelected(i)) rows.push_back(i);
    });
    return rows;
  }
  OutBoxResultRow Row(int position) override {
    OutBoxResultRow row;
    OnWindow([&](CEventLogDlg* w) {
      // An out-of-range position leaves the row default-constructed.
      if (position < 0 || position >= w->Core().RowCount()) return;
      const LogRow& r = w->Core().Row(position);
      row.record_index = r.record_index;
      row.event_number = r.event_number;
      row.image = r.image;
      row.date_time = r.text[5];
      row.result = r.text[6];
      row.error_text = r.text[7];
      // key[5] packs the date into the high 16 bits and the time into the low 16 bits: for
      // example, 0x12345678 splits into date 0x1234 and time 0x5678.
      row.dos_date = static_cast<uint16_t>(r.key[5] >> 16);
      row.dos_time = static_cast<uint16_t>(r.key[5] & 0xFFFF);
    });
    return row;
  }
  void UpdateRow(int position, const OutBoxResultRow& row) override {
    OnWindow([&](CEventLogDlg* w) {
      w->Core().SetRowResult(position, row.image, row.date_time, row.dos_date, row.dos_time, row.result,
                             row.error_text);
    });
  }
  void SetTitle(const std::string& title) override {
    OnWindow([&](CEventLogDlg* w) { w->SetTitle(title); });
  }
  void RestoreTitle() override {
    OnWindow([&](CEventLogDlg* w) { w->Core().UpdateTitle(); });
  }
  // Takes the OutBox log's busy word (with 20 passed to TakeBusyWord); it has to be paired with
  // EndLogUpdate, which releases it.
  void BeginLogUpdate() override { TakeBusyWord(OutBoxLogBusy, 20); }
  void EndLogUpdate() override { ReleaseBusyWord(OutBoxLogBusy); }
  std::string OutBoxLogPath() override { return g_Paths.OutBoxLog; }
  int TimeFormat() override { return g_Settings.TimeFormat.load(); }
  // Called by StartRetrieveInternetResults before the adapter leaves scope, so that WindowExists
  // turns false.
  void Close() { exists_ = false; }

 private:
  QPointer<CEventLogDlg> outbox_;
  bool selected_;
  std::atomic<bool> exists_{true};
};

// Points at the adapter on StartRetrieveInternetResults' stack while a retrieval runs, and is null
// otherwise.
std::atomic<OutBoxResultsAdapter*> g_adapter{nullptr};
std::thread g_worker;

}  // namespace

int StartRetrieveInternetResults(bool selected_only, CEventLogDlg* outbox) {
  // A missing or closed OutBox, and a worker that is not running, both return 1 without raising a
  // request.
  if (outbox == nullptr || !outbox->IsOpen()) return 1;
  if (g_RetrieveResults.running.load() != 1) {
    Prompt(outbox, kOutBoxCaption, "The internet send results can not be retrieved now: their worker is not running.",
           PromptButtons::kOk, PromptIcon::kError);
    return 1;
  }
  // OutBox commands stay disabled from here until the adapter has been withdrawn.
  outbox->EnableCommands(false);
  WaitAndPump(100, 1);
  OutBoxResultsAdapter adapter(outbox, selected_only);
  g_adapter = &adapter;
  // The result is set to 1 before the request is raised, so the function returns 1 unless the
  // worker stores another value.
  g_RetrieveResults.result = 1;
  g_RetrieveResults.request = 1;
  WakeBlockedWaits();
  {
    CRetrieveResultsWaitDlg wait(&g_RetrieveResults, [outbox] { return outbox->Core().IsReadyForCommand() == 1; },
                                 outbox);
    wait.Create();
    wait.show();
    while (g_RetrieveResults.request.load() == 1 && !StopRequested()) WaitAndPump(100, 1);
    WaitAndPump(200, 1);
    if (wait.IsOpen()) wait.Stop();
  }
  // Marked closed and unpublished before the adapter is destroyed when the function returns.
  adapter.Close();
  g_adapter = nullptr;
  outbox->EnableCommands(true);
  outbox->FocusList();
  return g_RetrieveResults.result.load();
}

void StartInternetResultsWorker() {
  // A second call does nothing while the thread exists.
  if (g_worker.joinable()) return;
  g_worker = std::thread([] {
    RetrieveResultsThreadProc(
        &g_RetrieveResults, [] { return static_cast<OutBoxResultsView*>(g_adapter.load()); },
        [] { return FaxServiceSettingsFromGlobals(); }, FaxServiceHooks{});
  });
}

void StopInternetResultsWorker() {
  // The stop word and the wake let a worker blocked in a wait return so that the join can finish.
  g_RetrieveResults.stop = 1;
  WakeBlockedWaits();
  if (g_worker.joinable()) g_worker.join();
}

}  // namespace tarvix
