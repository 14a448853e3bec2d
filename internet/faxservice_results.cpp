// Deferred internet send results for the OutBox.
#include "internet/faxservice_results.h"

#include "shell/eventfile.h"
#include "shell/utils.h"

namespace tarvix {

// The single shared instance; it starts with request 0 and result 1.
RetrieveResultsState g_RetrieveResults;

const char* OutBoxResultText(uint8_t r) {
  switch (r) {
    case 0: return "OK  ";
    case 8: return "NO ANSWER";
    case 7: return "BUSY";
    case 101: return "FCON (FAX CONNECT)";
    case 3: return "NO CARRIER";
    case 1: return "CONNECT";
    case 6: return "NO DIALTONE";
    case 200: return "STOP";
    // Any byte not listed above, for example 2, maps to "ERROR".
    default: return "ERROR";
  }
}

std::string OutBoxDateTimeText(uint16_t dos_date, uint16_t dos_time, int time_format) {
  // DOS date words keep the year since 1980 in bits 15 to 9, the month in bits 8 to 5 and the day
  // in bits 4 to 0; the fields are used as stored, with no range check.
  const unsigned year = (dos_date >> 9) + 1980, month = (dos_date >> 5) & 0x0F, day = dos_date & 0x1F;
  unsigned hour = dos_time >> 11;
  const unsigned minute = (dos_time >> 5) & 0x3F;
  std::string time;
  if (time_format == 1) {
    const char letter = hour < 12 ? 'a' : 'p';
    // For example, hour 0 shows as "12:mmam", hour 12 as "12:mmpm" and hour 13 as "01:mmpm".
    unsigned shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    time = StrFormat("%02u:%02u%cm", shown, minute, letter);
  } else {
    time = StrFormat("%02u:%02u", hour, minute);
  }
  return StrFormat("%04d-%02d-%02d %s", static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                   time.c_str());
}

void RetrieveInternetSendResults(OutBoxResultsView* view, FaxServiceClient* client, const FaxServiceSettings& s,
                                 RetrieveResultsState* state) {
  // A closed OutBox window ends the fetch before any prompt or log-in.
  if (!view->WindowExists()) return;
  PromptOwner owner = view->Owner();
  const bool selected_mode = view->SelectedMode();
  // 1.
  if (view->RowCount() == 0) {
    Prompt(owner, kOutBoxCaption, "There are no Events in the Events Log OutBox", PromptButtons::kOk,
           PromptIcon::kInformation);
    return;
  }
  std::vector<int> rows;
  if (selected_mode) {
    rows = view->SelectedRows();
    if (rows.empty()) {
      Prompt(owner, kOutBoxCaption, "Please make a selection", PromptButtons::kOk, PromptIcon::kInformation);
      return;
    }
  } else {
    for (int i = 0; i < view->RowCount(); ++i) rows.push_back(i);
  }
  // 2.
  if (client->LoginSubmitSession(s) != 1) {
    Prompt(owner, kOutBoxCaption, "Unable to Connect to ZodovovOza", PromptButtons::kOk, PromptIcon::kError);
    return;
  }
  // 3.
  view->BeginLogUpdate();
  const std::string path = view->OutBoxLogPath();
  std::string error_text;
  EventRecordFile file;
  if (!file.Open(path.c_str(), EventRecordFile::Mode::kReadWrite)) {
    error_text = StrFormat("RetrieveInternetSendResults Error 3\n\nCould not open the %s file:\n%s", kOutBoxDisplayName,
                           path.c_str());
    state->result = 0;
  } else {
    // The record count is read once, and every row's record index is checked against it.
    const int64_t count = file.Count();
    // 4.
    for (int position : rows) {
      // Any request value other than 1, or a closed window, ends the loop; rows already updated
      // stay updated.
      if (state->request.load() != 1 || !view->WindowExists()) break;
      view->SetTitle(StrFormat("%s - Retrieving Event %i", kOutBoxCaption, position + 1));
      OutBoxResultRow row = view->Row(position);
      // Only rows still showing the deferred image, with a record index inside the file, are
      // fetched.
      if (row.image != kRowImageDeferred || row.record_index < 0 || row.record_index >= count) continue;
      FaxEvent ev;
      const int got = file.Read(row.record_index, &ev);
      if (got < 0) {
        // "A" marks selected mode and "B" the all-rows mode, so the report tells which mode hit
        // the read error.
        error_text = StrFormat("RetrieveInternetSendResults Error %s\nWhile Retrieving an event, could not read the %s file:\n%s",
                               selected_mode ? "1A" : "1B", kOutBoxDisplayName, path.c_str());
        state->result = 0;
        break;
      }
      // A record that could not be read, a dead record, or one whose event number no longer
      // matches the row (the log changed since the row was built) is skipped and not written.
      if (got == 0 || IsDeadEvent(ev) || ev.EventNumber != row.event_number) continue;
      // Records that ReadInternetStatusEo left unchanged are neither rewritten nor shown again.
      if (client->ReadInternetStatusEo(&ev, s) != 1) continue;
      if (!file.Write(row.record_index, ev)) {
        error_text = StrFormat("RetrieveInternetSendResults Error %s\nWhile Retrieving an event, could not write to the %s file:\n%s",
                               selected_mode ? "2A" : "2B", kOutBoxDisplayName, path.c_str());
        state->result = 0;
        break;
      }
      // EventError 0 shows as done, 1 (results still deferred) keeps the deferred image, and any
      // other code shows as an error.
      row.image = ev.EventError == 0 ? kRowImageDone : (ev.EventError == 1 ? kRowImageDeferred : kRowImageError);
      // The code is padded to four digits, for example 1 becomes "0001" and 2052 stays "2052".
      row.error_text = StrFormat("%04u", static_cast<unsigned>(ev.EventError));
      row.result = OutBoxResultText(ev.LastModemResult);
      row.date_time = OutBoxDateTimeText(ev.ConcludedDate, ev.ConcludedTime, view->TimeFormat());
      row.dos_time = ev.ConcludedTime;
      row.dos_date = ev.ConcludedDate;
      view->UpdateRow(position, row);
    }
  }
  // 5.
  file.Close();
  view->EndLogUpdate();
  view->RestoreTitle();
  if (state->result.load() == 0) {
    int answer = Prompt(owner, kOutBoxCaption,
                        error_text + "\n\nThe OutBox may have been changed. If this is the case, you need to reload the "
                                     "OutBox.\n\nWould you like to reload the OutBox now?",
                        PromptButtons::kYesNo, PromptIcon::kQuestion);
    // An answer other than Yes sets result back to 1, so result stays 0 only when the user
    // accepted the reload.
    if (answer != kPromptYes) state->result = 1;
  }
}

namespace {
// The state the retrieve thread waits on (one thread at a time).
std::atomic<RetrieveResultsState*> g_waiting_state{nullptr};
// A null state also counts as work, so the wait returns at once when no state is registered.
bool RetrieveHasWork() {
  RetrieveResultsState* s = g_waiting_state.load();
  return s == nullptr || s->request.load() == 1 || s->stop.load() != 0;
}
// The idle thread sleeps without a time limit: a request or a stop (wake words) wakes it.
constexpr uint32_t kRetrieveIdleMs = UINT32_MAX;
}  // namespace

void RetrieveResultsThreadProc(RetrieveResultsState* state, const std::function<OutBoxResultsView*()>& view,
                               const std::function<FaxServiceSettings()>& settings, const FaxServiceHooks& hooks) {
  // stop is cleared at start, so a stop left over from an earlier run does not end this one at
  // once.
  state->running = 1;
  state->stop = 0;
  g_waiting_state.store(state);
  while (state->stop.load() == 0 && !StopRequested()) {
    // Asleep until the OutBox asks (it wakes the blocked waits after setting the request).
    WaitAndPumpUntil(kRetrieveIdleMs, 0, RetrieveHasWork);
    // A wake caused by a stop lands here and the loop condition then ends the thread.
    if (state->request.load() != 1) continue;
    // The service lock is shared with the engine's sending side, so a fetch never overlaps an
    // internet send.
    LockInternetFaxService();
    // A new client for each request means a fresh log-in each time; outbox true selects its own
    // report texts and no watchdog.
    FaxServiceClient client(true, hooks);
    OutBoxResultsView* v = view ? view() : nullptr;
    if (v) RetrieveInternetSendResults(v, &client, settings(), state);
    // Logging out and releasing here covers every early return of the fetch that left the client
    // logged in or created.
    if (client.logged_in()) client.LogoutSubmitSession();
    if (client.created()) client.ReleaseAdvancedInterface();
    // The request is cleared only after clean-up and before the lock is released, so a new request
    // seen after this point starts a new fetch.
    state->request = 0;
    UnlockInternetFaxService();
  }
  g_waiting_state.store(nullptr);
  state->running = 0;
}

}  // namespace tarvix
