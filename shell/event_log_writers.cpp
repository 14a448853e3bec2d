/*
 * Appends finished sends and received faxes to the OutBox and InBox record files, each under its
 * own busy word, and then starts the follow-ups. The follow-up callbacks are stored under
 * g_hooks_mutex and copied out before use, so they run without that lock. LogInBoxEvent passes the
 * fax path, index and event number to the auto-print thread through the g_print_ values, which it
 * sets before it starts the thread. AutoPrintThreadProc reads them and marks the record read.
 * PrintingWord keeps two prints from running at once.
 */
#include "shell/event_log_writers.h"

#include <mutex>

#include "platform/prompter.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

namespace {

constexpr const char* kCaption = kProductName;

std::mutex g_hooks_mutex;
LogFollowUps g_hooks;

// The received fax the auto-print thread prints, and where its InBox record lies.
std::mutex g_print_mutex;
std::string g_print_path;
uint32_t g_print_index = 0;
int32_t g_print_event_number = 0;

// Atomic, so a test can change it while the scheduler thread reads it.
std::atomic<uint32_t> g_auto_print_wait_ms{100};

// Returns a copy, so that a concurrent SetLogFollowUps cannot change a callback while it runs.
LogFollowUps Hooks() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks;
}

void PostRemovedToSendQueue(int32_t event_number) {
  if (!WindowOpen(ShellWindow::kSendQueue)) return;
  PostWithHandshake(ShellWindow::kSendQueue, ID_QUEUE_EVENT_REMOVED, event_number);
}

void ShowError(const std::string& text) {
  Prompt(nullptr, kCaption, text, PromptButtons::kOk, PromptIcon::kError);
}

// Tells an open InBox or OutBox window of the record just logged at index.
void PostEventAdded(ShellWindow window, uint32_t command, const FaxEvent& record, uint32_t index) {
  if (!WindowOpen(window)) return;
  EventNotify block;
  block.has_record = true;
  block.record = record;
  block.event_number = record.EventNumber;
  block.record_index = static_cast<int32_t>(index);
  PostNotifyWithHandshake(window, command, block);
}

}  // namespace

void SetLogFollowUps(const LogFollowUps& hooks) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks = hooks;
}

LogFollowUps GetLogFollowUps() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks;
}

void SetPrintReceivedFax(std::function<bool(const std::string& fax_path)> print) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks.print_received_fax = std::move(print);
}

void SetAutoPrintWaitMs(uint32_t ms) {
  g_auto_print_wait_ms.store(ms);
}

std::string AutoPrintPath() {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  return g_print_path;
}

// Returns 0 and changes nothing when the OutBox log is busy.
int LogOutBoxEvent(FaxEvent& record) {
  if (!TryTakeBusyWord(OutBoxLogBusy)) return 0;
  // The send leaves the Send Queue window first. A successful re-queue ends here without writing
  // to the OutBox log.
  if (record.Flags & kEventRetry) {
    PostRemovedToSendQueue(record.EventNumber);
    if (RequeueSentEvent(record)) {
      ReleaseBusyWord(OutBoxLogBusy);
      return 1;
    }
    // The send could not go back into the queue folder: it is logged instead, so that
    // it is not lost.
  }
  uint32_t index = 0;
  EventFileError error = EventFileError::kNone;
  int rc = AppendEventRecord(g_Paths.OutBoxLog, record, &index, &error);
  // An open failure goes through LogErrorMessage, which also reaches the session log. A write
  // failure shows only an error box.
  if (rc != 1 && error == EventFileError::kOpen) {
    LogErrorMessage(nullptr, kCaption, 1,
                    "Main20, Could not open the Events Log Out file:\n%s\nIs your harddrive full?",
                    g_Paths.OutBoxLog);
  } else if (rc != 1) {
    ShowError(StrFormat("Main19, Could not write to the Events Log Out file:\n%s\nIs your harddrive full?",
                        g_Paths.OutBoxLog));
  } else {
    // The count and both window updates happen only when the record was appended.
    OutBoxEventCount.fetch_add(1);
    PostEventAdded(ShellWindow::kOutBox, ID_OUTBOX_EVENT_ADDED, record, index);
    PostRemovedToSendQueue(record.EventNumber);
  }
  ReleaseBusyWord(OutBoxLogBusy);
  return 1;
}

int LogInBoxEvent(FaxEvent& record) {
  if (!TryTakeBusyWord(InBoxLogBusy)) return 0;
  // Copied once, so every forward of this fax uses the same set of callbacks.
  const LogFollowUps hooks = Hooks();

  // The automatic printing waits (up to 301 tries) for an earlier print or an open
  // Print Fax dialog; it starts only after the record is in the InBox log.
  bool print = false;
  // Each try waits g_auto_print_wait_ms (100 ms unless set), so the wait lasts about 30 s. If the
  // earlier print or the Print Fax dialog is still there after that, this fax is not printed.
  if (g_Settings.AutoPrintIncomingFax.load() == 1) {
    for (int tries = 0; tries < 301; ++tries) {
      if (!WorkerActive(kWorkerAutoPrint) && !WindowOpen(ShellWindow::kPrintFax)) {
        print = true;
        break;
      }
      // An id of 0 marks a worker that has ended but was not joined; joining it lets WorkerActive
      // turn false.
      if (g_Workers[kWorkerAutoPrint].id.load() == 0) JoinWorker(kWorkerAutoPrint);  // ended, not reaped yet
      if (!WorkerActive(kWorkerAutoPrint) && !WindowOpen(ShellWindow::kPrintFax)) {
        print = true;
        break;
      }
      WaitAndPump(g_auto_print_wait_ms.load(), 0);
    }
  }

  // The number is set before the append, so the stored record, the window update and the forwards
  // all carry it.
  record.EventNumber = static_cast<int32_t>(NextReceiveEventNumber());
  uint32_t index = 0;
  EventFileError error = EventFileError::kNone;
  int rc = AppendEventRecord(g_Paths.InBoxLog, record, &index, &error);
  bool logged = false;
  if (rc != 1 && error == EventFileError::kOpen) {
    ShowError(StrFormat("Main22, Could not open the Events Log InBox file:\n%s\n\nIs your harddrive full?",
                        g_Paths.InBoxLog));
  } else if (rc != 1) {
    ShowError(StrFormat("Main21, Could not write to the Events Log In file:\n%s\nIs your harddrive full?",
                        g_Paths.InBoxLog));
  } else {
    logged = true;
    PostEventAdded(ShellWindow::kInBox, ID_INBOX_EVENT_ADDED, record, index);
    InBoxEventCount.fetch_add(1);
  }

  // No follow-up runs for a fax that could not be logged.
  if (logged) {
    if (print) {
      {
        // Filled in before StartWorker, so the new thread prints this fax.
        std::lock_guard<std::mutex> lock(g_print_mutex);
        g_print_path = record.DestinationFile;
        g_print_index = index;
        g_print_event_number = record.EventNumber;
      }
      StartWorker(kWorkerAutoPrint, [] { AutoPrintThreadProc(); });
    }
    // The question is asked only when no InBox window is open, the setting is on, the program is
    // not in service mode and no earlier question is still showing.
    if (WindowWords(ShellWindow::kInBox).instance.load() == 0 && g_Settings.IncomingFaxCompletedDialogBox.load() == 1 &&
        g_ServiceMode.load() == 0 && !WorkerActive(kWorkerIncomingQuestion)) {
      StartWorker(kWorkerIncomingQuestion, [] { IncomingFaxQuestionThreadProc(); });
    }
    if (g_Settings.ForwardFaxToEmail.load() == 1 && hooks.forward_to_email) hooks.forward_to_email(record);
    if (g_Settings.ForwardFaxToFax.load() == 1 && hooks.forward_to_fax) hooks.forward_to_fax(record);
  }
  ReleaseBusyWord(InBoxLogBusy);
  return 1;
}

void AutoPrintThreadProc() {
  // Gives up when the Print Fax dialog is open or another print holds PrintingWord.
  if (WindowOpen(ShellWindow::kPrintFax)) return;
  int32_t expected = 0;
  if (!PrintingWord.compare_exchange_strong(expected, 1)) return;
  const LogFollowUps hooks = Hooks();
  std::string path;
  uint32_t index = 0;
  int32_t event_number = 0;
  {
    std::lock_guard<std::mutex> lock(g_print_mutex);
    path = g_print_path;
    index = g_print_index;
    event_number = g_print_event_number;
  }
  // The fax counts as read only once it has been printed.
  if (hooks.print_received_fax && hooks.print_received_fax(path)) {
    // The InBox writer may hold the log while it waits for this thread to end, so the log
    // is waited for only a while; the mark checks the event number at the index either way.
    bool have_log = TryTakeBusyWord(InBoxLogBusy);
    // Up to 50 tries of 20 ms each, about 1 s. If the log is still held, the mark is written
    // anyway, because SetEventFlagsAt checks the event number at the index.
    for (int tries = 0; !have_log && tries < 50; ++tries) {
      WaitAndPump(20, 1);
      have_log = TryTakeBusyWord(InBoxLogBusy);
    }
    SetEventFlagsAt(g_Paths.InBoxLog, index, event_number, kEventRead, 0);
    if (have_log) ReleaseBusyWord(InBoxLogBusy);
  }
  // Cleared whether or not the print succeeded, so a later fax can be printed.
  PrintingWord.store(0);
}

void IncomingFaxQuestionThreadProc() {
  int answer = Prompt(
      nullptr, kCaption,
      "An incoming fax has completed and is in the InBox.\n\nTo view the fax, load the InBox?\n\nDo you "
      "want to load the InBox now?",
      PromptButtons::kYesNo, PromptIcon::kQuestion);
  // Yes asks the main dialog to open the InBox.
  if (answer == kPromptYes) PostToWindow(ShellWindow::kMainDialog, ID_FAXBOX_INBOX, 0);
}

}  // namespace tarvix
