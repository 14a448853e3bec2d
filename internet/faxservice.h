// The internet fax service on the sending side: the loader of the service library, the
// client (log-in, submission, status poll, log-out) and the engine's entry point.
//
//   FaxServiceSettings s = FaxServiceSettingsFromGlobals();   // one copy per send
//   FaxEvent ev = ...;                                        // the session record
//   InternetSendOutcome r = SendInternetFax(&ev, s, &abort, hooks);
//   r.ok: 1 sent or handed over with deferred results (ev.EventError 1), 0 failed;
//   ev.State / ev.EventError carry the outcome (2050 when nothing recorded a code).
//
// The engine renders the fax's TIFF, holds the service lock, calls SendInternetFax, and deletes
// the TIFF; everything else of the internet branch is here. CreateFaxServiceObject maps the
// service's program id to a library registered in the settings store under
//   HKEY_LOCAL_MACHINE\Software\Classes\<progid>\InprocServer32, value "Path"
// (a program id beginning "{" is a class id: ...\Classes\CLSID\<id>\InprocServer32), loads it
// with dlopen and calls its one factory with kFaxServiceApiVersion. A missing registration, a
// library that does not load or lacks the factory behaves as a class that is not registered
// (kFaxServiceClassNotRegistered). Libraries stay loaded for the run.
//
// The status poll runs on a thread of its own with a private copy of the record; the engine's
// record receives the poll's results only after the thread ended by itself. A poll that
// overruns its time is cancelled through FaxServiceAccount::Cancel and abandoned (never
// killed); the record then gets state 207 and error 2052.
//
// Reports go through LogErrorMessage as errors (owner hooks.owner, caption "Tarvix for
// Windows"); no report carries the PIN.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internet/faxservice_api.h"
#include "platform/prompter.h"
#include "shell/faxevent.h"

namespace tarvix {

inline constexpr const char* kFaxServiceProgId = "CTIAPI32.Advanced";

// Event errors of the internet branch.
enum InternetSendError : uint16_t {
  kErrDeferInternetSendResults = 1,
  kSndDialThePhone = 2020,
  kSndStartTransmission = 2025,
  kSndWasAborted = 2042,
  kSndInternetStatusError1 = 2048,
  kSndInternetStatusError2 = 2049,
  kSndInternetFaxApi = 2050,
  kSndTerminateThread2 = 2052,
  kSndWaitingToDialTimedOut = 2053,
};

// What one send reads of the settings, copied at its start.
struct FaxServiceSettings {
  std::string user_name;       // ConcordUsername
  std::string pin;             // ConcordPinNumber
  std::string server_address;  // from the service key
  int32_t enable_ssl = 0;      // from the service key
  std::string local_country_code = "1";
  std::string local_area_code;
  std::string international_access = "011";
  std::string longdistance_access = "1";
  std::string station_id;  // Modem1OurTSI_CSI
  uint32_t defer_results = 1;  // DeferInternetSendResults
  int32_t timeout_seconds = 300;  // T
  std::string prog_id = kFaxServiceProgId;
  // Pacing of the poll: the pause between passes and the engine's wait step.
  uint32_t poll_pause_ms = 7500;
  uint32_t wait_step_ms = 1000;
};

// Fills the settings copy from the program's settings and the loaded service key values.
FaxServiceSettings FaxServiceSettingsFromGlobals();

// What the send touches outside the record; every member may be left empty.
struct FaxServiceHooks {
  PromptOwner owner = nullptr;
  std::function<void(int kind, const std::string& line)> trace;  // trace lines of the call
  std::function<void(uint8_t result)> channel_result;            // the channel's last-result byte
  std::function<void()> start_call_clock;                        // connected-time display starts
  std::function<void()> reset_call_flags;                        // the engine's call flags
  std::function<void(int32_t seconds)> arm_watchdog;             // slot 0; default: the real one
  std::function<void()> clear_watchdog;
};

// Creates the service object for prog_id: kFaxServiceOk and *out, or a failed result.
int32_t CreateFaxServiceObject(const std::string& prog_id, std::shared_ptr<FaxServiceAccount>* out);

// One client object and its flags. The engine's sending side owns one; the OutBox's results
// worker owns another (outbox = true: its own report texts, no watchdog).
class FaxServiceClient {
 public:
  FaxServiceClient(bool outbox, FaxServiceHooks hooks) : outbox_(outbox), hooks_(std::move(hooks)) {}
  ~FaxServiceClient();

  // 1 created (or already), 0 after the "Problem creating" report.
  int CreateAdvancedInterface(const FaxServiceSettings& s);
  int ReleaseAdvancedInterface();
  int LoginSubmitSession(const FaxServiceSettings& s);
  int LogoutSubmitSession();
  // Gives the fax file to the service for ev's recipient; 1 sent or handed over deferred, 0 failed.
  int SubmitJob(FaxEvent* ev, const FaxServiceSettings& s, const std::string& tiff_path, int pages,
                const std::atomic<int32_t>* abort);
  // Runs the status poll of ev's job until it ends or overruns; the poll result (1 sent).
  int RunStatusThread(FaxEvent* ev, const FaxServiceSettings& s, int pages, const std::atomic<int32_t>* abort);
  // OutBox: reads the final status of one record's job; 1 when the record was changed.
  int ReadInternetStatusEo(FaxEvent* ev, const FaxServiceSettings& s);

  bool created() const { return created_ != 0; }
  bool logged_in() const { return logged_in_ != 0; }
  void ClearLoggedIn() { logged_in_ = 0; }
  const std::shared_ptr<FaxServiceAccount>& object() const { return object_; }
  const FaxServiceHooks& hooks() const { return hooks_; }

 private:
  void Report(const std::string& text) const;
  void Arm(int32_t seconds) const;
  void Clear() const;

  bool outbox_;
  FaxServiceHooks hooks_;
  std::shared_ptr<FaxServiceAccount> object_;
  int created_ = 0;
  int logged_in_ = 0;
};

struct InternetSendOutcome {
  int ok = 0;
  int32_t state = 0;
  uint16_t error = 0;
};

// The internet branch of the send driver after the TIFF was rendered: state 201, log-in,
// submit, log-out, release; a failure with no code recorded gives 2050. ev->SourceFile is not
// used: tiff_path names the rendered fax, pages its page count.
InternetSendOutcome SendInternetFax(FaxEvent* ev, const FaxServiceSettings& s, const std::string& tiff_path,
                                    int pages, const std::atomic<int32_t>* abort, const FaxServiceHooks& hooks);

// Number of status poll threads abandoned after overrunning that have not ended yet.
int AbandonedPollThreads();

// DOS time and date words of a service time (seconds halved; year - 1980).
uint16_t DosTimeOf(const FaxServiceTime& t);
uint16_t DosDateOf(const FaxServiceTime& t);

}  // namespace tarvix
