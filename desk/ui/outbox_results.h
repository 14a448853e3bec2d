// The OutBox's deferred internet results: StartRetrieveInternetResults, which hands the
// open OutBox to the results worker of internet/faxservice_results.h and waits for it
// behind the wait dialog (312), and the worker thread itself. The worker reaches the
// window's rows only through calls queued to the window's thread.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tarvix {

class CEventLogDlg;

// Greys the OutBox, raises the worker's request, shows the wait dialog until the worker
// is done and returns its result word (0: reload the list).
int StartRetrieveInternetResults(bool selected_only, CEventLogDlg* outbox);

// The results worker for the whole run (started with the other workers) and its end.
void StartInternetResultsWorker();
void StopInternetResultsWorker();

}  // namespace tarvix
