// The internet fax service client: loader, log-in, submission, status poll, log-out.
#include "internet/faxservice.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "internet/faxservice_account.h"
#include "platform/settings_store.h"
#include "shell/desktop.h"
#include "shell/error_log.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

namespace {

// Counts poll threads that the engine gave up on and that have not ended yet. RunStatusThread adds
// one when it abandons a thread, and the thread takes it off again when it finishes. The add is
// also undone at once if the thread turns out to have ended in the meantime.
std::atomic<int32_t> g_abandoned_polls{0};

// Whole seconds of the monotonic clock. The poll deadlines use it, so changing the wall clock
// cannot move them.
int64_t NowSeconds() {
  return static_cast<int64_t>(MonotonicMs() / 1000);
}

// A result code counts as failed only when it is negative, as with HRESULT-style codes; zero and
// positive values pass.
bool Failed(int32_t hr) {
  return hr < 0;
}

// Builds the store key that holds the component library's "Path". A prog_id that begins with '{'
// is treated as a class id and placed under CLSID; for example "{X}" gives
// kRegHive\Software\Classes\CLSID\{X}\InprocServer32.
std::string RegistrationKey(const std::string& prog_id) {
  std::string key = std::string(kRegHive) + "\\Software\\Classes\\";
  if (!prog_id.empty() && prog_id[0] == '{') key += "CLSID\\";
  return key + prog_id + "\\InprocServer32";
}

// Loaded libraries by path; never unloaded (an abandoned call may still run inside one).
FaxServiceFactory LoadFactory(const std::string& path) {
  // One function-local mutex for every load, so concurrent creations run dlopen and dlsym one at a
  // time.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // RTLD_NOW resolves all of the library's symbols here, so a missing symbol fails the load
  // instead of a later call. RTLD_LOCAL keeps the library's symbols away from other loads.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  // Gives nullptr when the library lacks the factory symbol; CreateFaxServiceObject treats that
  // the same as an unregistered class.
  return reinterpret_cast<FaxServiceFactory>(dlsym(handle, kFaxServiceFactorySymbol));
}

// The current local time in the component's time struct. localtime_r is the reentrant form, so the
// poll thread and the engine can both call it; tm_year counts from 1900 and tm_mon from 0.
FaxServiceTime LocalNow() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  FaxServiceTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

// "%d/%d/%d(%08lX)/%d(%08lX)" of a fax's or recipient's numbers: the first as its two halves.
std::string SplitErrors(const char* head, const FaxServiceErrors& e) {
  // The first number is printed as its high and low 16-bit halves in decimal, so a = 0x00030005
  // gives "3/5". The other two numbers are printed both in decimal and as eight hex digits.
  const uint32_t a = static_cast<uint32_t>(e.a);
  return StrFormat("%s %d/%d/%d(%08lX)/%d(%08lX).\r\n", head, static_cast<int>(a >> 16), static_cast<int>(a & 0xFFFF),
                   e.b, static_cast<unsigned long>(static_cast<uint32_t>(e.b)), e.c,
                   static_cast<unsigned long>(static_cast<uint32_t>(e.c)));
}

}  // namespace

// Packs a time in MS-DOS form: the hour in bits 11-15, the minute in bits 5-10 and half the
// seconds in bits 0-4. For example, 14:30:45 gives (14<<11)|(30<<5)|22 = 28672+960+22 = 29654.
uint16_t DosTimeOf(const FaxServiceTime& t) {
  return static_cast<uint16_t>(((t.hour & 0x1F) << 11) | ((t.minute & 0x3F) << 5) | ((t.second / 2) & 0x1F));
}
// MS-DOS date: years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4. The
// 0x7F mask makes a year outside 1980 to 2107 wrap instead of spilling into the month bits.
uint16_t DosDateOf(const FaxServiceTime& t) {
  return static_cast<uint16_t>((((t.year - 1980) & 0x7F) << 9) | ((t.month & 0x0F) << 5) | (t.day & 0x1F));
}

int AbandonedPollThreads() {
  return g_abandoned_polls.load();
}

// Collects the send settings from three places: the account fields, modem 1's TSI/CSI text (used
// as the station id) and the loaded API settings (server address and SSL). Any field not set here
// keeps the default of FaxServiceSettings.
FaxServiceSettings FaxServiceSettingsFromGlobals() {
  FaxServiceSettings s;
  const FaxAccountFields account = ReadFaxAccountFields();
  s.user_name = account.user_name;
  s.pin = account.pin;
  s.local_country_code = account.local_country_code;
  s.local_area_code = account.local_area_code;
  s.international_access = account.international_access;
  s.longdistance_access = account.longdistance_access;
  s.defer_results = account.defer_results;
  s.station_id = g_Settings.Texts()->Modem1OurTSI_CSI;
  FaxApiSettings api = LoadedFaxApiSettings();
  s.server_address = api.server_address;
  s.enable_ssl = api.enable_ssl;
  return s;
}

// *out is reset first, so the caller holds no object after any failure. The class counts as not
// registered when there is no store, no "Path" value, an empty path, or a failed load.
int32_t CreateFaxServiceObject(const std::string& prog_id, std::shared_ptr<FaxServiceAccount>* out) {
  out->reset();
  SettingsStore* store = SettingsStore::Current();
  std::string path;
  if (!store || !store->Get(RegistrationKey(prog_id), "Path", &path) || path.empty())
    return kFaxServiceClassNotRegistered;
  FaxServiceFactory factory = LoadFactory(path);
  if (!factory) return kFaxServiceClassNotRegistered;
  FaxServiceAccount* raw = nullptr;
  // If the factory fails, anything it allocated is deleted here; on success the shared_ptr takes
  // ownership. A non-negative hr is passed back as it is, and raw may still be null;
  // CreateAdvancedInterface checks for that.
  int32_t hr = factory(kFaxServiceApiVersion, &raw);
  if (Failed(hr)) {
    delete raw;
    return hr;
  }
  out->reset(raw);
  return hr;
}

// ---- The client --------------------------------------------------------------------------

FaxServiceClient::~FaxServiceClient() = default;

// Every client error goes to LogErrorMessage with the hooks' owner at level 1.
void FaxServiceClient::Report(const std::string& text) const {
  LogErrorMessage(hooks_.owner, kProductName, 1, "%s", text.c_str());
}

// The outbox client never touches the watchdog. Other clients use the hook when one is given, else
// the timeout of channel 0.
void FaxServiceClient::Arm(int32_t seconds) const {
  if (outbox_) return;
  if (hooks_.arm_watchdog)
    hooks_.arm_watchdog(seconds);
  else
    tarvix::ArmChannelTimeout(0, seconds);
}

void FaxServiceClient::Clear() const {
  if (outbox_) return;
  if (hooks_.clear_watchdog)
    hooks_.clear_watchdog();
  else
    tarvix::ClearChannelTimeout(0);
}

// Once an object exists, a second call keeps it and returns 1. The two failure reports tell a
// failing factory apart from a factory that returned no object.
int FaxServiceClient::CreateAdvancedInterface(const FaxServiceSettings& s) {
  if (created_ && object_) return 1;
  std::shared_ptr<FaxServiceAccount> obj;
  int32_t hr = CreateFaxServiceObject(s.prog_id, &obj);
  const char* which = outbox_ ? "(OutBox)" : "";
  if (Failed(hr)) {
    Report(StrFormat("Problem creating %s interface%s - FAILED(hr<%d>)", s.prog_id.c_str(), which, hr));
    return 0;
  }
  if (!obj) {
    Report(StrFormat("Problem creating %s interface%s - %s", s.prog_id.c_str(), which,
                     outbox_ ? "pEoZodovovOzaAdvanced->GetInterfacePtr()==NULL"
                             : "pModem1ZodovovOzaAdvanced.GetInterfacePtr()==NULL"));
    return 0;
  }
  object_ = std::move(obj);
  created_ = 1;
  return 1;
}

// Always returns 1. A running poll thread keeps its own reference in PollShared, so the component
// stays alive for that thread.
int FaxServiceClient::ReleaseAdvancedInterface() {
  object_.reset();
  created_ = 0;
  return 1;
}

// The watchdog gets 10 seconds more than the component's own timeout, so the component's timeout
// should fire first.
int FaxServiceClient::LoginSubmitSession(const FaxServiceSettings& s) {
  const int32_t t = s.timeout_seconds;
  Arm(t + 10);
  // The interface is created on demand. Every early return from here on clears the watchdog armed
  // above.
  if (!created_ && !CreateAdvancedInterface(s)) {
    Clear();
    return 0;
  }
  FaxServiceAccount* a = object_.get();
  int32_t hr = kFaxServiceOk;
  // Keeps the first failing code. Later setters still run, but their results are ignored, so the
  // single check below reports the first error.
  auto put = [&](int32_t r) {
    if (!Failed(hr)) hr = r;
  };
  if (!s.server_address.empty()) {
    if (s.enable_ssl) {
      put(a->PutServerAddress("https://" + s.server_address));
      put(a->PutSecureTransport(1));
    } else {
      put(a->PutServerAddress(s.server_address));
      put(a->PutPort(80));
    }
  }
  put(a->PutUserName(s.user_name));
  put(a->PutPin(s.pin));
  put(a->PutOptions(0, 65536));
  put(a->PutTimeout(t));
  if (Failed(hr)) {
    // An error of the component outside the caught stages is contained: the log-in failed.
    Report(StrFormat("LoginSubmitSession() got _com_error 0x%08lX.", static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    Clear();
    return 0;
  }
  const char* which = outbox_ ? "(OutBox)" : "";
  // Up to three Connect attempts. A call error ends the log-in at once; a non-zero result is
  // logged with the error numbers and retried. Only result 0 marks the session as logged in.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    int32_t result = -1;
    hr = a->Connect(&result);
    if (Failed(hr)) {
      Report(StrFormat("LoginSubmitSession() got _com_error 0x%08lX.", static_cast<unsigned long>(static_cast<uint32_t>(hr))));
      Clear();
      return 0;
    }
    if (result == 0) {
      logged_in_ = 1;
      Clear();
      return 1;
    }
    FaxServiceErrors e;
    a->Errors(&e);
    Report(StrFormat("LoginSubmitSession() Connect failed%s - %d/%d/%d(%08lX)/%d(%08lX) - Try<%i>.\r\n", which, e.a, e.a,
                     e.b, static_cast<unsigned long>(static_cast<uint32_t>(e.b)), e.c,
                     static_cast<unsigned long>(static_cast<uint32_t>(e.c)), attempt));
  }
  // Reached only when all three attempts returned a non-zero result.
  Report(StrFormat("LoginSubmitSession() Connect totally failed%s. Check Username and PinNumber", which));
  Clear();
  return 0;
}

// logged_in_ is cleared even when Disconnect fails or there is no object, so the next SubmitJob
// logs in again. The outbox client fails silently, returning 0 without a report.
int FaxServiceClient::LogoutSubmitSession() {
  int ok = 1;
  if (object_) {
    int32_t hr = object_->Disconnect();
    if (Failed(hr)) {
      if (!outbox_)
        Report(StrFormat("LogoutSubmitSession() Disconnect got _com_error 0x%08lX.",
                         static_cast<unsigned long>(static_cast<uint32_t>(hr))));
      ok = 0;
    }
  }
  logged_in_ = 0;
  return ok;
}

// The steps run in this order: account values, fax, parameters, recipient, file, log-in if needed,
// submit and error check, then either deferral or the status poll. Returns 1 only when the last
// step succeeds.
int FaxServiceClient::SubmitJob(FaxEvent* ev, const FaxServiceSettings& s, const std::string& tiff_path, int pages,
                                const std::atomic<int32_t>* abort) {
  const int32_t t = s.timeout_seconds;
  if (!object_) return 0;
  FaxServiceAccount* a = object_.get();
  auto contained = [&](int32_t hr) {
    Report(StrFormat("CSubmitEntry::SubmitJob() got _com_error 0x%08lX.", static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    return 0;
  };
  // 1. Account values.
  int32_t hr = a->PutSubmitTimeout(pages * t);
  if (!Failed(hr))
    hr = a->PutDialingRules(s.local_country_code, s.local_area_code, s.international_access, s.longdistance_access);
  if (Failed(hr)) return contained(hr);
  // 2. The fax.
  std::shared_ptr<FaxServiceFax> fax;
  hr = a->CreateNewFax(&fax);
  if (Failed(hr)) {
    Report(StrFormat("Could not create new fax - got _com_error 0x%08lX.", static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    return 0;
  }
  // The watchdog is re-armed once the fax exists, giving the later stages a fresh window of t + 10
  // seconds.
  Arm(t + 10);
  if (!fax) {
    Report("Could not get interface from CreateNewFax.");
    return 0;
  }
  // 3. Basic parameters.
  hr = fax->PutStationId(s.station_id);
  if (!Failed(hr)) hr = fax->PutOption(2);
  // TransferMode 0 selects resolution value 2; any other mode selects 1.
  if (!Failed(hr)) hr = fax->PutResolution(ev->TransferMode == 0 ? 2 : 1);
  if (!Failed(hr)) hr = fax->PutScheduleTime(LocalNow());
  if (Failed(hr)) {
    Report(StrFormat("Could not set basic fax parameters - got _com_error 0x%08lX.",
                     static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    return 0;
  }
  // 4. The recipient.
  std::shared_ptr<FaxServiceRecipient> recipient;
  hr = fax->AddRecipient(ev->Recipient, ev->FaxNumber, &recipient);
  if (Failed(hr)) {
    Report(StrFormat("iFaxRecipient Attach got _com_error 0x%08lX.", static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    return 0;
  }
  if (!recipient) {
    Report("iFaxRecipient Attach ended up with no interface.");
    return 0;
  }
  // 5. The file.
  std::shared_ptr<FaxServiceFile> file;
  hr = fax->AddFile(tiff_path, 1, &file);
  if (Failed(hr)) {
    Report(StrFormat("FaxFile Attach got _com_error 0x%08lX.", static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    return 0;
  }
  if (!file) {
    Report("FaxFile Attach ended up with no interface.");
    return 0;
  }
  // 6. Log in when not yet.
  if (!logged_in_ && LoginSubmitSession(s) != 1) {
    Report("if(Modem1ConnectToConcord() == FALSE)");
    return 0;
  }
  // 7. Submit.
  Arm(pages * t + 10);
  int32_t submitted = -1;
  hr = fax->Submit(&submitted);
  Arm(t + 10);
  if (Failed(hr)) return contained(hr);
  FaxServiceErrors fe;
  hr = fax->Errors(&fe);
  if (Failed(hr)) return contained(hr);
  // 8.
  if (submitted != 0) {
    Report(SplitErrors("Submit totally failed", fe));
    return 0;
  }
  // 9.
  if (fe.Any()) {
    Report(SplitErrors("CSubmitEntry::SubmitJob() Submit failed", fe));
  } else {
    std::shared_ptr<FaxServiceRecipient> first;
    // The recipient is asked for by index 1 here, while the poll reads status items from index 0.
    hr = fax->Recipient(1, &first);
    if (Failed(hr)) return contained(hr);
    if (!first) {
      Report("Submit failed. Unable to obtain Recipient Pointer");
      return 0;
    }
    FaxServiceErrors re;
    hr = first->Errors(&re);
    if (Failed(hr)) return contained(hr);
    if (re.Any()) {
      Report(SplitErrors("CSubmitEntry::SubmitJob() Submit failed", re));
      return 0;
    }
    std::string job;
    hr = first->JobId(&job);
    if (Failed(hr)) return contained(hr);
    // The poll matches status items against this job id.
    SafeStrCpy(ev->InternetJobId, job.c_str());
  }
  // 11.
  if (s.defer_results == 1) {
    if (hooks_.trace) hooks_.trace(1, "ZodovovOza sending, Deferred results");
    ev->EventError = kErrDeferInternetSendResults;
    return 1;
  }
  return RunStatusThread(ev, s, pages, abort);
}

// ---- The status poll --------------------------------------------------------------------

namespace {

// What the poll thread and the engine thread share. The thread writes ev, progress, result
// and finally end; the engine reads them, and copies ev only after a clean end.
struct PollShared {
  FaxEvent ev;
  FaxServiceSettings s;
  FaxServiceHooks hooks;
  PromptOwner owner = nullptr;
  // The thread's own reference keeps the component alive even after the client releases its
  // object.
  std::shared_ptr<FaxServiceAccount> account;
  int pages = 0;
  // Set to 1 by the thread on each round; the engine resets it to 0 and moves its deadline
  // forward.
  std::atomic<int32_t> progress{0};
  std::atomic<int32_t> result{0};
  // Mirrors the engine's abort flag; the thread reads it after each pause.
  std::atomic<int32_t> abort{0};
  // 0 running, 1 ended by itself, 2 abandoned by the engine.
  std::atomic<int32_t> end{0};

  bool Abandoned() const { return end.load() == 2; }
  void Trace(const std::string& line) const {
    // Trace lines are cut to 122 characters. Once the engine has abandoned the thread, every hook
    // is skipped, so a detached thread no longer touches the watchdog, the channel or the log.
    if (!Abandoned() && hooks.trace) hooks.trace(1, line.substr(0, 122));
  }
  void Channel(uint8_t b) const {
    if (!Abandoned() && hooks.channel_result) hooks.channel_result(b);
  }
  void Arm() const {
    if (Abandoned()) return;
    if (hooks.arm_watchdog)
      hooks.arm_watchdog(s.timeout_seconds + 10);
    else
      tarvix::ArmChannelTimeout(0, s.timeout_seconds + 10);
  }
  void Clear() const {
    if (Abandoned()) return;
    if (hooks.clear_watchdog)
      hooks.clear_watchdog();
    else
      tarvix::ClearChannelTimeout(0);
  }
  void Report(const std::string& text) const {
    if (!Abandoned()) LogErrorMessage(owner, kProductName, 1, "%s", text.c_str());
  }
};

// Copies the remote station id only while the event has none, so the first non-empty id seen is
// the one kept.
void CopyRemoteId(FaxEvent* ev, const std::string& remote) {
  if (ev->RemoteId[0] == 0 && !remote.empty()) SafeStrCpy(ev->RemoteId, remote.c_str());
}

// Interruptible pause: ends early when the poll was abandoned.
void PollPause(const PollShared& p, uint32_t ms) {
  // Sleeps in steps of at most 20 ms, so abandonment or a stop request ends the pause within about
  // one step. The min keeps the last step from going past the end time.
  const uint64_t until = MonotonicMs() + ms;
  while (MonotonicMs() < until && !p.Abandoned() && !StopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(20, until - MonotonicMs())));
}

// Runs on its own thread with a copy of the shared_ptr, so PollShared lives until both the thread
// and the engine drop it. The thread works only on the copy of the event held in PollShared.
void StatusPollThreadProc(const std::shared_ptr<PollShared>& shared) {
  PollShared& p = *shared;
  FaxEvent& ev = p.ev;
  FaxServiceAccount* a = p.account.get();
  const int32_t t = p.s.timeout_seconds;
  // The result fields are reset before polling, so values left over from the submit cannot leak
  // into the outcome.
  ev.LastModemResult = 0;
  p.Channel(0);
  ev.RemoteId[0] = 0;
  ev.State = kStateSendingFax;
  ev.EventError = 0;
  std::string status = "Status UnKnown";
  std::string remote;
  std::shared_ptr<FaxServiceStatusList> list;
  std::shared_ptr<FaxServiceStatus> mine;
  // Moves end from 0 to 1. If that fails, the engine has already set 2 and counted this thread as
  // abandoned, so the count is taken back here.
  auto finish_thread = [&]() {
    int32_t expected = 0;
    if (!p.end.compare_exchange_strong(expected, 1)) g_abandoned_polls.fetch_sub(1);
  };
  // Status calls get the plain timeout t, not the page-scaled submit timeout.
  a->PutTimeout(t);
  a->PutSubmitTimeout(t);
  p.Arm();
  int32_t hr = a->NewStatusList(&list);
  if (Failed(hr)) {
    p.Clear();
    p.Report(StrFormat("Could not create a status list - got _com_error 0x%08lX.",
                       static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    finish_thread();
    return;
  }
  if (!list) {
    p.Clear();
    p.Report("Could not get interface from FaxStatusList.");
    finish_thread();
    return;
  }
  p.Arm();
  hr = list->Add(ev.InternetJobId, &mine);
  if (Failed(hr)) {
    p.Clear();
    p.Report(StrFormat("Could not add recipient to status list - got _com_error 0x%08lX.",
                       static_cast<unsigned long>(static_cast<uint32_t>(hr))));
    finish_thread();
    return;
  }
  if (!mine) {
    p.Clear();
    p.Report("Could not get interface from pFaxStatus.");
    finish_thread();
    return;
  }
  // The call clock starts only after the thread's own status entry exists.
  if (!p.Abandoned() && p.hooks.start_call_clock) p.hooks.start_call_clock();
  int waiting = 0;
  // The "waiting to dial" state may last t seconds, measured from the last round that showed any
  // other status.
  int64_t waiting_deadline = NowSeconds() + t;
  const std::string wait_text = "Waiting to dial (either initial or retry)";
  for (;;) {
    // 1.
    status = "Status UnKnown";
    p.Arm();
    int32_t answer = 0;
    hr = list->Refresh(&answer);
    // A failed refresh or a negative answer ends the poll with status error 1 and state 205.
    if (Failed(hr) || answer < 0) {
      status = "Could not retrieve status(1)";
      ev.State = 205;
      ev.EventError = kSndInternetStatusError1;
      break;
    }
    // 2.
    bool final_mark = false;
    int32_t count = 0;
    list->Count(&count);
    // Items that cannot be read are skipped. Each item resets the status text and the final mark;
    // a final progress for this job breaks the scan.
    for (int i = 0; i < count; ++i) {
      final_mark = false;
      status = "Status UnKnown";
      std::shared_ptr<FaxServiceStatus> item;
      p.Arm();
      if (Failed(list->Item(i, &item)) || !item) continue;
      std::string job;
      item->JobId(&job);
      if (job != ev.InternetJobId) {
        final_mark = true;
        continue;
      }
      int32_t progress = 0;
      item->Progress(&progress);
      if (progress == kProgressConnecting) {
        status = "Connecting to recipient";
      } else if (progress == kProgressSendingPages) {
        // 101 marks that pages are being sent; the same value also goes to the channel hook.
        ev.LastModemResult = 101;
        p.Channel(101);
        int32_t current = 0, total = 0;
        item->CurrentPage(&current);
        item->TotalPages(&total);
        item->RemoteStationId(&remote);
        CopyRemoteId(&ev, remote);
        status = StrFormat("Sending page %d of %d pages", current, total);
      } else if (progress == kProgressWaitingToDial) {
        status = wait_text;
      } else if (progress == kProgressSent) {
        ev.LastModemResult = 101;
        p.Trace(StrFormat("Sent %d of %d pages", p.pages, p.pages));
        FaxServiceTime done;
        item->CompletionTime(&done);
        item->RemoteStationId(&remote);
        CopyRemoteId(&ev, remote);
        int32_t duration = 0;
        item->CallDuration(&duration);
        status = "Fax Successfully Sent: " + StrFormat("%d:%d - dur: %d", done.hour, done.minute, duration);
        ev.State = kStateDone;
        ev.EventError = 0;
        final_mark = true;
      } else if (progress == kProgressEnded) {
        // State 103 holds unless the final code is success. The lambda sets the text, the error
        // and, unless the byte is -1, the modem result and channel byte. No answer gives 8, busy
        // and fast busy give 7, and voice answer and no carrier give 3.
        ev.State = 103;
        int32_t final_code = 0;
        item->FinalResult(&final_code);
        auto fail = [&](const char* text, int byte, uint16_t error) {
          status = text;
          if (byte >= 0) {
            ev.LastModemResult = static_cast<uint8_t>(byte);
            p.Channel(static_cast<uint8_t>(byte));
          }
          ev.EventError = error;
        };
        switch (final_code) {
          case kFinalSent:
            status = "Send Successfully";
            ev.LastModemResult = 101;
            ev.State = kStateDone;
            ev.EventError = 0;
            break;
          case kFinalNoAnswer: fail("No Answer", 8, kSndDialThePhone); break;
          case kFinalBusy: fail("Busy", 7, kSndDialThePhone); break;
          case kFinalFastBusy: fail("Fast Busy", 7, kSndDialThePhone); break;
          case kFinalVoiceAnswer: fail("Voice Answer", 3, kSndDialThePhone); break;
          case kFinalNoCarrier: fail("No Carrier", 3, kSndDialThePhone); break;
          case kFinalRemoteHungUp: fail("Remote end hung up", -1, kSndStartTransmission); break;
          default: fail("Fax Failed", -1, kSndStartTransmission); break;
        }
        final_mark = true;
      } else if (progress == kProgressAborted) {
        status = "Event Was Aborted";
        ev.State = kStateAborted;
        ev.EventError = kSndWasAborted;
        final_mark = true;
      } else if (progress == kProgressUnavailable) {
        status = "Could not retrieve status(2)";
        ev.State = 205;
        ev.EventError = kSndInternetStatusError2;
        final_mark = true;
      }
      if (final_mark) break;
    }
    // 3.
    p.Trace(status);
    if (final_mark) break;
    // 4.
    if (status == wait_text) {
      ++waiting;
      if (waiting >= 2 && NowSeconds() > waiting_deadline) {
        ev.LastModemResult = 4;
        ev.EventError = kSndWaitingToDialTimedOut;
        ev.State = kStateWaitToDialTimedOut;
        status = "Waiting to dial timed out";
        p.Trace(status);
        break;
      }
    } else {
      waiting = 0;
      waiting_deadline = NowSeconds() + t;
    }
    // 5.
    p.progress = 1;
    PollPause(p, p.s.poll_pause_ms);
    // The engine's abort becomes the aborted state. A stop request or abandonment also ends the
    // loop.
    if (p.abort.load() != 0) ev.State = kStateAborted;
    if (ev.State == kStateAborted || StopRequested() || p.Abandoned()) break;
  }
  // Finish.
  p.Clear();
  if (mine) mine->RemoteStationId(&remote);
  CopyRemoteId(&ev, remote);
  if (!p.Abandoned() && p.hooks.reset_call_flags) p.hooks.reset_call_flags();
  if (ev.State != kStateDone || ev.EventError != 0)
    p.Report(status);
  else
    p.result = 1;
  // The status objects are released before end is set, so they are freed on this thread before the
  // engine can join it and return.
  mine.reset();
  list.reset();
  finish_thread();
}

}  // namespace

// The event is copied into the shared state, and the caller's event is written back only after a
// clean end, or with the timeout state after abandonment.
int FaxServiceClient::RunStatusThread(FaxEvent* ev, const FaxServiceSettings& s, int pages,
                                      const std::atomic<int32_t>* abort) {
  if (!object_) return 0;
  auto shared = std::make_shared<PollShared>();
  shared->ev = *ev;
  shared->s = s;
  shared->hooks = hooks_;
  shared->owner = hooks_.owner;
  shared->account = object_;
  shared->pages = pages;
  shared->result = 0;
  std::thread thread;
  try {
    thread = std::thread([shared]() { StatusPollThreadProc(shared); });
  } catch (const std::system_error&) {
    // If the thread cannot be started, the call returns 0 and the caller's event is left
    // unchanged.
    return 0;
  }
  shared->progress = 0;
  // The engine gives up after t seconds with no progress signal, checking once every wait_step_ms.
  int64_t deadline = NowSeconds() + s.timeout_seconds;
  for (;;) {
    if (shared->progress.load() == 1) {
      shared->progress = 0;
      deadline = NowSeconds() + s.timeout_seconds;
    }
    if (abort && abort->load() != 0) shared->abort = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(s.wait_step_ms));
    // The thread ended by itself: join it, then take its event and result.
    if (shared->end.load() == 1) {
      thread.join();
      *ev = shared->ev;
      return shared->result.load();
    }
    // The thread is counted as abandoned before end is moved from 0 to 2. If that exchange fails,
    // the thread has just ended, so the count is undone and its result is used normally.
    if (NowSeconds() > deadline) {
      Clear();
      g_abandoned_polls.fetch_add(1);
      int32_t expected = 0;
      if (!shared->end.compare_exchange_strong(expected, 2)) {
        // It ended just now, by itself.
        g_abandoned_polls.fetch_sub(1);
        thread.join();
        *ev = shared->ev;
        return shared->result.load();
      }
      // Cancel asks the component to stop, and the thread is detached while still holding its
      // PollShared and account; its hooks are now silent. The event gets the interface-timeout
      // state and error.
      object_->Cancel();
      thread.detach();
      ev->State = kStateInterfaceTimedOut;
      ev->EventError = kSndTerminateThread2;
      return 0;
    }
  }
}

// A single status read with no thread and no loop. Only item 0 is checked, and it must carry the
// job id. Returns 1 for a recognised progress and 0 otherwise, including for connecting and
// waiting.
int FaxServiceClient::ReadInternetStatusEo(FaxEvent* ev, const FaxServiceSettings& s) {
  if (!object_) return 0;
  FaxServiceAccount* a = object_.get();
  a->PutTimeout(s.timeout_seconds);
  a->PutSubmitTimeout(s.timeout_seconds);
  std::shared_ptr<FaxServiceStatusList> list;
  if (Failed(a->NewStatusList(&list)) || !list) return 0;
  std::shared_ptr<FaxServiceStatus> added;
  if (Failed(list->Add(ev->InternetJobId, &added)) || !added) {
    // Only this failure is reported; the other failures return 0 without a message.
    Report("Could not get interface from pFaxStatus(OutBox).");
    return 0;
  }
  int32_t answer = 0;
  if (Failed(list->Refresh(&answer))) return 0;
  std::shared_ptr<FaxServiceStatus> item;
  if (Failed(list->Item(0, &item)) || !item) return 0;
  std::string job;
  if (Failed(item->JobId(&job)) || job != ev->InternetJobId) return 0;
  int32_t progress = 0;
  if (Failed(item->Progress(&progress))) return 0;
  std::string remote;
  switch (progress) {
    case kProgressSent: {
      FaxServiceTime done;
      item->CompletionTime(&done);
      // Unlike the poll, the completion time is stored in the event as a DOS time and date, and
      // RemoteId is overwritten rather than filled only when empty.
      ev->ConcludedTime = DosTimeOf(done);
      ev->ConcludedDate = DosDateOf(done);
      item->RemoteStationId(&remote);
      SafeStrCpy(ev->RemoteId, remote.c_str());
      ev->EventError = 0;
      ev->LastModemResult = 101;
      ev->State = kStateDone;
      return 1;
    }
    case kProgressSendingPages:
      ev->LastModemResult = 101;
      item->RemoteStationId(&remote);
      SafeStrCpy(ev->RemoteId, remote.c_str());
      return 1;
    case kProgressEnded: {
      int32_t final_code = 0;
      item->FinalResult(&final_code);
      // The default is state 103. Remote hang-up falls under the default case here, which sets
      // modem result 3 and the start-transmission error.
      ev->State = 103;
      switch (final_code) {
        case kFinalSent:
          ev->LastModemResult = 101;
          ev->State = kStateDone;
          ev->EventError = 0;
          break;
        case kFinalNoAnswer: ev->LastModemResult = 8; ev->EventError = kSndDialThePhone; break;
        case kFinalBusy:
        case kFinalFastBusy: ev->LastModemResult = 7; ev->EventError = kSndDialThePhone; break;
        case kFinalVoiceAnswer:
        case kFinalNoCarrier: ev->LastModemResult = 3; ev->EventError = kSndDialThePhone; break;
        default: ev->LastModemResult = 3; ev->EventError = kSndStartTransmission; break;
      }
      return 1;
    }
    case kProgressAborted:
      ev->LastModemResult = 4;
      ev->State = kStateAborted;
      ev->EventError = kSndWasAborted;
      return 1;
    case kProgressUnavailable:
      ev->LastModemResult = 3;
      ev->State = 103;
      ev->EventError = kSndInternetStatusError2;
      return 1;
    default:
      return 0;
  }
}

// ---- The engine's entry point ------------------------------------------------------------

InternetSendOutcome SendInternetFax(FaxEvent* ev, const FaxServiceSettings& s, const std::string& tiff_path,
                                    int pages, const std::atomic<int32_t>* abort, const FaxServiceHooks& hooks) {
  // A non-outbox client is made for each send, so every send creates the interface, logs in,
  // submits, logs out and releases it.
  FaxServiceClient client(false, hooks);
  InternetSendOutcome out;
  ev->State = 201;  // connected: handing the fax to the service
  client.ClearLoggedIn();
  int ok = 0;
  if (client.LoginSubmitSession(s) == 1) {
    // The watchdog is armed around SubmitJob and cleared after it, the same way the client's Arm
    // and Clear do.
    if (hooks.arm_watchdog)
      hooks.arm_watchdog(s.timeout_seconds + 10);
    else
      tarvix::ArmChannelTimeout(0, s.timeout_seconds + 10);
    ok = client.SubmitJob(ev, s, tiff_path, pages, abort);
    if (hooks.clear_watchdog)
      hooks.clear_watchdog();
    else
      tarvix::ClearChannelTimeout(0);
    if (client.logged_in()) client.LogoutSubmitSession();
  }
  // The interface is released whenever it was created, whether or not the send succeeded.
  if (client.created()) client.ReleaseAdvancedInterface();
  // A failure that left no specific error gets the generic API error.
  if (!ok && ev->EventError == 0) ev->EventError = kSndInternetFaxApi;
  out.ok = ok;
  out.state = ev->State;
  out.error = ev->EventError;
  return out;
}

}  // namespace tarvix
