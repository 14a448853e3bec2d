// Deferred internet send results for the OutBox: the results worker and the fetch.
//
// The OutBox window raises g_RetrieveResults.request (StartRetrieveInternetResults, on its own
// thread); the worker (RetrieveResultsThreadProc, for the whole run) sees it within 100 ms,
// takes the service lock, logs in with a client object of its own, reads the final status of
// each blue row's job, rewrites that record in place in the OutBox log (through
// EventRecordFile) and updates the row, then logs out, releases the object and clears the
// request. The fetch works against OutBoxResultsView, which the OutBox window implements.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internet/faxservice.h"
#include "platform/prompter.h"
#include "shell/captions.h"
#include "shell/utils.h"

namespace tarvix {

inline constexpr const char* kOutBoxDisplayName = "Events Log OutBox";

// Row images.
inline constexpr int kRowImageDone = 0;
inline constexpr int kRowImageError = 1;
inline constexpr int kRowImageDeferred = 2;

struct OutBoxResultRow {
  int32_t record_index = 0;
  int32_t event_number = 0;
  int image = 0;
  std::string date_time;
  std::string result;
  std::string error_text;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
};

class OutBoxResultsView {
 public:
  virtual ~OutBoxResultsView() = default;
  virtual PromptOwner Owner() = 0;
  virtual bool WindowExists() = 0;
  virtual int RowCount() = 0;
  virtual bool SelectedMode() = 0;             // retrieve mode 1: only the selected rows
  virtual std::vector<int> SelectedRows() = 0;  // positions, in order
  virtual OutBoxResultRow Row(int position) = 0;
  virtual void UpdateRow(int position, const OutBoxResultRow& row) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void RestoreTitle() = 0;        // UpdateTitleEo
  virtual void BeginLogUpdate() = 0;      // takes the OutBox log's busy word
  virtual void EndLogUpdate() = 0;
  virtual std::string OutBoxLogPath() = 0;
  virtual int TimeFormat() = 0;           // 1: 12-hour times
};

// The words the OutBox, the wait dialog and the worker share.
// The worker sleeps until request or stop changes: both wake it on every change.
struct RetrieveResultsState {
  WakeWord request{0};                   // 1 fetch asked for
  std::atomic<int32_t> stop_clicked{0};
  std::atomic<int32_t> result{1};        // 1 no error, 0 an error happened (reload)
  std::atomic<int32_t> running{0};
  WakeWord stop{0};
};
extern RetrieveResultsState g_RetrieveResults;

// The result word's text for a last modem result ("OK  ", "NO ANSWER", ...).
const char* OutBoxResultText(uint8_t last_modem_result);
// "YYYY-MM-DD hh:mm" (or "hh:mmam"/"pm" with time_format 1) of DOS date and time words.
std::string OutBoxDateTimeText(uint16_t dos_date, uint16_t dos_time, int time_format);

// The fetch (on the worker); client is the worker's own.
void RetrieveInternetSendResults(OutBoxResultsView* view, FaxServiceClient* client, const FaxServiceSettings& s,
                                 RetrieveResultsState* state);

// The worker's body: sleeps until a request, state->stop or the stop flag; each request
// runs one fetch with a fresh copy of the settings. view and settings are asked at each request.
void RetrieveResultsThreadProc(RetrieveResultsState* state, const std::function<OutBoxResultsView*()>& view,
                               const std::function<FaxServiceSettings()>& settings, const FaxServiceHooks& hooks);

}  // namespace tarvix
