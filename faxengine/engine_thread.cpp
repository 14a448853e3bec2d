#include "faxengine/engine_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "faxengine/attachment_folder.h"
#include "faxengine/class1.h"
#include "faxengine/class2.h"
#include "faxengine/dialing.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "faxengine/session_steps.h"
#include "faximage/dcx.h"
#include "faximage/fax_errors.h"
#include "faximage/tiff_fax_writer.h"
#include "faximage/tiff_render.h"
#include "internet/faxservice.h"
#include "internet/mail_config.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "internet/tiff_pdf.h"
#include "platform/window_port.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/event_sounds.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

std::atomic<int32_t> DebugCaptureSend{0};
std::atomic<int32_t> DebugCaptureReceive{0};

namespace {

constexpr unsigned kPoll = 20;

// Set before the thread starts (brel's start-up or a test), read by the thread only.
EngineSteps g_steps = DefaultEngineSteps();
std::atomic<unsigned> g_passMs{128};

std::atomic<SystemBeepHook> g_beepHook{nullptr};
std::atomic<MailConfigAdjust> g_mailAdjust{nullptr};
std::atomic<FaxServiceAdjust> g_serviceAdjust{nullptr};

// When the last double ring came (the single-ring mode suppresses answers for 9 s).
std::atomic<bool> g_doubleRingSeen{false};
std::atomic<int64_t> g_lastDoubleRingMs{0};

int64_t NowMs() {
  return static_cast<int64_t>(MonotonicMs());
}

bool StopFlagRaised() {
  return EngineStopFlag();
}

void StampNow(uint16_t* time_word, uint16_t* date_word) {
  DosDateTimeFromNow(time_word, date_word, 0);
}

// ---- Event Monitor ---------------------------------------------------------------

// The monitor's buttons: 1 at the start of a session, 2 at its end. A session starts and
// ends unpaused; the open monitor enables Pause and Abort for it and shows it at once.
void NotifyMonitor(int phase) {
  PublishSessionStatus(SessionRecord());
  EnginePauseFlag.store(0);
  if (!WindowOpen(ShellWindow::kEventMonitor)) return;
  PostToWindow(ShellWindow::kEventMonitor, ID_MONITOR_RESET_BUTTONS, phase);
  PostToWindow(ShellWindow::kEventMonitor, ID_MONITOR_REFRESH, 0);
}

// ---- Debug capture files -----------------------------------------------------------

int OpenCaptureFile(char kind) {
  char path[kPathSize + 32];
  std::snprintf(path, sizeof path, "%s%sDeBugM%u%c.bin", g_Paths.ThisProgramDir, "/", 1u, kind);
  return ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void CloseCaptureFile(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// ---- Working parameters --------------------------------------------------------------

// The send or the receive set of the modem settings becomes the working parameters.
void CopyWorkingSet(bool send) {
  auto texts = g_Settings.Texts();
  const SettingsGlobals& g = g_Settings;
  ModemWorkingParams w;
  SafeStrCpy(w.initString, send ? texts->Modem1SndExtInitString : texts->Modem1RcvExtInitString);
  w.classOverride = static_cast<uint8_t>((send ? g.Modem1SndClassOverRide : g.Modem1RcvClassOverRide).load());
  w.safePortSpeed = (send ? g.Modem1SndForceSafePortSpeedOn : g.Modem1RcvForceSafePortSpeedOn).load();
  w.safeLineSpeed = (send ? g.Modem1SndForceSafeLineSpeedOn : g.Modem1RcvForceSafeLineSpeedOn).load();
  w.flowControl = (send ? g.Modem1SndFlowControl : g.Modem1RcvFlowControl).load();
  g_ModemWork = w;
}

// ---- Rendering for e-mail and the internet service ----------------------------------

bool IsReadableFile(const char* path) {
  struct stat st{};
  return path[0] != '\0' && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, R_OK) == 0;
}

// The TIFF's name: the fax file's with ".tif", else the next fax file number's. The file
// itself goes into a fresh folder of the program's temporary folder, never beside the fax.
uint16_t TiffNameForJob(const FaxEvent& job, std::string* tiff_path) {
  tiff_path->clear();
  struct stat st{};
  std::string name;
  if (job.DestinationFile[0] != '\0' && ::stat(job.DestinationFile, &st) == 0) {
    std::string beside;
    const uint16_t code = faximage::TiffNameForFax(job.DestinationFile, beside);
    if (code != 0) return code;
    name = beside.substr(beside.find_last_of('/') + 1);
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "%08lu.tif", static_cast<unsigned long>(NextDcxFileNumber()));
    name = number;
  }
  return MakeAttachmentPath(g_Paths.TmpFilesDir, name, tiff_path);
}

faximage::PageHeaderFields HeaderFieldsNow(const FaxEvent& job) {
  faximage::PageHeaderFields f;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  f.year = static_cast<unsigned>(tm.tm_year + 1900);
  f.month = static_cast<unsigned>(tm.tm_mon + 1);
  f.day = static_cast<unsigned>(tm.tm_mday);
  f.hour = static_cast<unsigned>(tm.tm_hour);
  f.minute = static_cast<unsigned>(tm.tm_min);
  f.hour12 = g_Settings.TimeFormat.load() == 1;
  f.dateOrder = g_Settings.DateFormat.load();
  f.from = job.From;
  return f;
}

}  // namespace

bool CoverPageMissing(const FaxEvent& job) {
  if (job.CoverPageUse == 0) return false;
  char path[sizeof job.CoverPageImage + 1] = {};
  std::memcpy(path, job.CoverPageImage, sizeof job.CoverPageImage);
  if (!IsReadableFile(path)) return true;
  faximage::FaxFileReader reader;
  return reader.OpenFile(path) != faximage::FaxReadError::None || reader.PageCount() == 0;
}

namespace {

uint16_t RenderJobToTiff(const FaxEvent& job, std::string* tiff_path, int* pages) {
  *pages = 0;
  uint16_t code = TiffNameForJob(job, tiff_path);
  if (code != 0) return code;
  faximage::FaxTiffWriter tiff;
  code = tiff.Create(*tiff_path);
  if (code != 0) return code;
  uint32_t firstFaxPage = 1;
  if (job.CoverPageUse != 0 && IsReadableFile(job.CoverPageImage)) {
    faximage::TiffRenderOptions cover;
    cover.maxLinesPerPage = faximage::kCoverPageMaxLines;
    code = faximage::AppendFaxToTiff(job.CoverPageImage, tiff, cover);
    firstFaxPage = 2;
  }
  if (code == 0 && job.CoverPageUse != 2) {
    faximage::TiffRenderOptions options;
    options.headerLine = job.PageHeader != 0;
    options.header = HeaderFieldsNow(job);
    options.firstPageNumber = firstFaxPage;
    code = faximage::AppendFaxToTiff(job.DestinationFile, tiff, options);
  }
  *pages = static_cast<int>(tiff.Pages());
  if (!tiff.Close() && code == 0) code = faximage::Snd_TiffEndPage;
  return code;
}

// ---- Default steps -------------------------------------------------------------------

uint16_t EngineSendEmail(FaxEvent* session, const std::string& file) {
  internet::MailConfig config = internet::MailConfigFromSettings();
  if (MailConfigAdjust adjust = g_mailAdjust.load()) adjust(&config);
  internet::MailHooks hooks;
  hooks.set_state = [](int32_t state) { SetSessionState(static_cast<uint32_t>(state)); };
  hooks.arm_watchdog = [](int seconds) {
    if (seconds > 0)
      ArmChannelTimeout(0, seconds);
    else
      ClearChannelTimeout(0);
  };
  hooks.auth_problem = [] { PostWindowCommand(g_MainWnd.load(), ID_SMTP_AUTH_PROBLEM, 0); };
  return internet::SendFaxAsEmail(0, session, file, config, hooks, &g_Modem1Cancel);
}

int EngineSendInternet(FaxEvent* session, const std::string& tiff, int pages) {
  FaxServiceSettings settings = FaxServiceSettingsFromGlobals();
  if (FaxServiceAdjust adjust = g_serviceAdjust.load()) adjust(&settings);
  FaxServiceHooks hooks;
  hooks.trace = [](int kind, const std::string& line) { ModemTrace(kind, line.c_str()); };
  hooks.channel_result = [](uint8_t result) { g_LastModemResult.store(result); };
  hooks.reset_call_flags = [] { ResetModemSessionFlags(); };
  InternetSendOutcome r = SendInternetFax(session, settings, tiff, pages, &SessionAbortRequest, hooks);
  return r.ok;
}

void BeforeModemSend() {
  const uint16_t cls = g_ClassInUse.load();
  if (cls != 1 && cls != 2 && cls != 5 && cls != 4) {  // Class 2.0
    SetModemBitOrder(true, 0, 4);
    SendModemCommand("AT+FEA=0\r");
    ReadModemResponse(kPoll, 4);
  }
  ClearModemPortErrors();
  PurgeModemInput();
  PurgeModemOutput();
}

int Run(const std::function<int()>& step) {
  return step ? step() : 0;
}

}  // namespace

EngineSteps DefaultEngineSteps() {
  EngineSteps s;
  s.init_modem = [] { return InitModem1(); };
  s.reset_and_close = [] { return ResetAndCloseModem1(0); };
  s.hang_up = [](int restore) { HangUpModem1(restore); };
  s.dial = [] { return DialFaxNumber(); };
  s.send_session = [] {
    FaxSession* session = BoundSession();
    if (session == nullptr) return 0;
    return (steps::IsClass1(*session) ? RunClass1SendSession(*session) : RunClass2SendSession(*session)) == 0 ? 1 : 0;
  };
  s.receive_session = [] {
    FaxSession* session = BoundSession();
    if (session == nullptr) return 0;
    const uint16_t e =
        steps::IsClass1(*session) ? RunClass1ReceiveSession(*session) : RunClass2ReceiveSession(*session);
    return e == 0 ? 1 : 0;
  };
  s.before_send = [] { BeforeModemSend(); };
  s.render_tiff = [](const FaxEvent& job, std::string* tiff, int* pages) {
    return RenderJobToTiff(job, tiff, pages);
  };
  s.send_email = [](FaxEvent* session, const std::string& file) { return EngineSendEmail(session, file); };
  s.convert_pdf = [](const std::string& tiff, const std::string& pdf) {
    return internet::ConvertTiffToPdf(tiff, pdf);
  };
  s.send_internet = [](FaxEvent* session, const std::string& tiff, int pages) {
    return EngineSendInternet(session, tiff, pages);
  };
  return s;
}

void SetEngineSteps(const EngineSteps& steps) {
  g_steps = steps;
}
const EngineSteps& CurrentEngineSteps() {
  return g_steps;
}

void SetEngineTiming(const EngineTiming& timing) {
  g_passMs.store(timing.pass_ms);
}

void SetMailConfigAdjust(MailConfigAdjust adjust) {
  g_mailAdjust.store(adjust);
}

void SetFaxServiceAdjust(FaxServiceAdjust adjust) {
  g_serviceAdjust.store(adjust);
}

bool IsFailureState(int32_t state) {
  switch (state) {
    case kStateNoDialtone:
    case kStateBusy:
    case kStateNoAnswer:
    case kStateFailed:
    case 205:  // the service's status could not be read
    case kStateInterfaceTimedOut:
    case kStateWaitToDialTimedOut:
      return true;
    default:
      return false;
  }
}

void SetSystemBeepHook(SystemBeepHook hook) {
  g_beepHook.store(hook);
}

namespace {
void SystemBeep(int kind) {
  if (SystemBeepHook hook = g_beepHook.load()) hook(kind);
}
}  // namespace

void GiveEventSound(bool receive, bool ok, bool deferred) {
  const int32_t mode = g_Settings.MakeSoundAfterEachEvent.load();
  if (deferred) {
    if (mode == 0 || mode == 1) SystemBeep(0);
    return;
  }
  if (mode == 0) {
    if (receive)
      ok ? PlayReceiveOkSound() : PlayReceiveErrorSound();
    else
      ok ? PlaySendOkSound() : PlaySendErrorSound();
  } else if (mode == 1) {
    SystemBeep(ok ? 0 : 1);
  }
}

uint8_t RequestByteAfterSend(uint8_t usage) {
  return (usage == 2 || usage == 3) ? kRequestInitReceive : kRequestResetClose;
}

// ---- Rings and answering ---------------------------------------------------------------

void ResetRingHistory() {
  g_doubleRingSeen.store(false);
  g_lastDoubleRingMs.store(0);
}

namespace {

// Set when the port went away in the current wait for calls (engine thread only).
bool g_lostInRingWait = false;
// Whether Modem1's device was there when the engine last looked (engine thread only).
bool g_lostDeviceSeen = false;

// The device of the port went away while the engine waited for calls (the port hung up,
// or its reads fail): the link is lost. The port is closed (there is no modem left to
// reset), and the channel is initialised again: the road of a port that fails to open,
// with its choice, until the device is back. The use it had is kept for then.
void LoseModemLink() {
  char line[64];
  std::snprintf(line, sizeof line, "Modem1 COM%u hung up", Modem1ComPortSetting());
  ModemTrace(1, line);
  const uint8_t usage = ModemUsage.load();
  if (usage != 0) g_Modem1LostUsage.store(usage);
  CloseModemPort();
  g_lostInRingWait = true;
  RequestFlagsSet(kRequestInitReceive);
}

uint8_t ReadRingWait(unsigned timeoutS) {
  if (g_lostInRingWait) return kResError;
  RingWaitActive.store(1);
  uint8_t r = ReadModemResponse(kPoll, timeoutS);
  RingWaitActive.store(0);
  if (g_LinkLost.load() && Modem1Port().IsOpen() && Modem1Port().Gone()) LoseModemLink();
  return r;
}

int GiveUpRings() {
  RequestFlagsClear(kRequestAnswered);
  return 0;
}

// n further RINGs, each within 10 s: 1 answer, 0 gave up.
int CountFurtherRings(int n) {
  for (int i = 0; i < n; ++i) {
    if (ReadRingWait(10) != kResRing) return GiveUpRings();
  }
  return 1;
}

// The rings of one wait for calls, as WaitForRings counts them.
int CountRings() {
  const uint8_t first = ReadRingWait(1);
  const unsigned rings = g_Settings.Modem1Rings.load();
  const unsigned type = g_Settings.Modem1TypeOfRingToAnswer.load();
  if (rings == kRingsNeverAnswer) {
    RequestFlagsClear(kRequestAnswered);
    g_LastModemResult.store(kLastResultNoRing);
    return 0;
  }
  if (first != kResRing && (ModemRequestFlags.load() & kRequestAnswered) == 0) {
    g_LastModemResult.store(kLastResultNoRing);
    return 0;
  }
  if (type == 1) {
    if (rings <= 1) return 1;
    return CountFurtherRings(static_cast<int>(rings) - 1);
  }
  if (type == 2) {
    if (ReadRingWait(3) == kResRing) {  // a double ring
      g_lastDoubleRingMs.store(NowMs());
      g_doubleRingSeen.store(true);
      return GiveUpRings();
    }
    if (g_doubleRingSeen.load() && NowMs() - g_lastDoubleRingMs.load() < 9000) return GiveUpRings();
    if (rings <= 1) return 1;
    return CountFurtherRings(static_cast<int>(rings) - 1);
  }
  // Double rings only.
  if (ReadRingWait(3) != kResRing) return GiveUpRings();
  int count = 2 * static_cast<int>(rings);
  while (count > 2) {
    if (ReadRingWait(10) != kResRing) return GiveUpRings();
    --count;
  }
  return 1;
}

}  // namespace

int WaitForRings() {
  g_lostInRingWait = false;
  const int answer = CountRings();
  return g_lostInRingWait ? 0 : answer;  // a lost line is never answered
}

void InitReceivedEvent(uint8_t answerResult) {
  SessionRecord() = NewReceiveSession(Modem1Port(), answerResult).record;
}

int AnswerCall() {
  RequestFlagsClear(kRequestAnswerNow);
  InitReceivedEvent(0);
  uint8_t result;
  if (!PolledReceiveNumber().empty()) {
    // Fax on demand: the number is dialled, then the answering side receives.
    int connected = Run(g_steps.dial);
    SetPolledReceiveNumber("");
    result = (connected == 1 && !SessionAbortRequested()) ? kResConnect : kResError;
  } else {
    SendModemCommand("ATA\r");
    result = ReadModemResponse(kPoll, 20);
  }
  FaxEvent& record = SessionRecord();
  record.LastModemResult = result;
  StampNow(&record.QueuedTime, &record.QueuedDate);
  record.ScheduledTime = record.QueuedTime;
  record.ScheduledDate = record.QueuedDate;
  if (result == kResError) {
    SetSessionErrorIfNone(Rcv_AnswerNow);
    return 0;
  }
  RequestFlagsSet(kRequestAnswered);
  return 1;
}

int ReceiveFaxSession(int answered) {
  int ok = 0;
  if (answered == 1) {
    SetSessionState(kStateAnswering);
    PublishSessionStatus(SessionRecord());
    ok = Run(g_steps.receive_session) == 1 && !SessionAbortRequested() ? 1 : 0;
  }
  if (g_steps.hang_up) g_steps.hang_up(1);
  FaxEvent& record = SessionRecord();
  if (ok && !SessionAbortRequested()) {
    SetSessionState(kStateDone);
    GiveEventSound(true, true, false);
  } else {
    ok = 0;
    AddSessionErrorCount();
    if (SessionAbortRequested()) {
      SetSessionState(kStateAborted);
      record.EventError = Rcv_WasAborted;  // an abort replaces any earlier code
    } else {
      SetSessionState(kStateFailed);
    }
    GiveEventSound(true, false, false);
  }
  StampNow(&record.ConcludedTime, &record.ConcludedDate);
  return ok;
}

// ---- Sending ----------------------------------------------------------------------------

namespace {

// Allows one retry of a failed e-mail send: the counter goes to 1 and the retry flag is set;
// a job whose counter is already 1 is not retried again.
void AllowOneEmailRetry() {
  FaxEvent& record = SessionRecord();
  unsigned count = RetryCount(record);
  if (count >= 1) return;
  SetRetryCount(&record, count + 1);
  record.Flags |= kEventRetry;
}

std::string PdfNameFor(const std::string& tiff) {
  const size_t slash = tiff.find_last_of('/');
  const size_t dot = tiff.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return tiff + ".pdf";
  return tiff.substr(0, dot) + ".pdf";
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A message the server took carried every page of the rendered file: the cover page, when
// the job has one (a job whose cover page is missing never gets this far), and the fax
// pages after it.
void NoteMailedPages(FaxEvent* record, int pages) {
  const int cover = record->CoverPageUse != 0 && pages > 0 ? 1 : 0;
  record->CoverPageSent = static_cast<uint8_t>(cover);
  record->PagesTransferred = pages - cover;
}

int SendByEmail() {
  FaxEvent& record = SessionRecord();
  SetSessionState(kStateSendingEmail);
  PublishSessionStatus(record);
  std::string file;
  int pages = 0;
  const uint16_t rendered =
      g_steps.render_tiff ? g_steps.render_tiff(record, &file, &pages) : uint16_t{Snd_TiffDidNotBuild};
  if (rendered == 0) {
    if (g_Settings.EmailFileFormat.load() == 1) {
      const std::string pdf = PdfNameFor(file);
      ::unlink(pdf.c_str());
      if (g_steps.convert_pdf && g_steps.convert_pdf(file, pdf) == 0 && FileExists(pdf)) {
        ::unlink(file.c_str());
        file = pdf;
      }
    }
    const uint16_t sent = g_steps.send_email ? g_steps.send_email(&record, file) : internet::kSndFaxSendError;
    record.EventError = sent;
    if (sent == 0) NoteMailedPages(&record, pages);
    // The state of the send: 101 when the message was taken; a failure is settled below.
    SetSessionState(kStateDone);
    DiscardAttachment(g_Paths.TmpFilesDir, file);
  } else {
    DiscardAttachment(g_Paths.TmpFilesDir, file);
    SetSessionErrorIfNone(rendered);
    SetSessionErrorIfNone(Snd_TiffDidNotBuild);
  }
  if (SessionError() != 0) {
    AllowOneEmailRetry();
    return 0;
  }
  return 1;
}

int SendByInternet() {
  FaxEvent& record = SessionRecord();
  LockInternetFaxService();
  SetSessionState(kStateSendingEmail);
  PublishSessionStatus(record);
  std::string tiff;
  int pages = 0;
  int ok = 0;
  const uint16_t rendered =
      g_steps.render_tiff ? g_steps.render_tiff(record, &tiff, &pages) : uint16_t{Snd_TiffDidNotBuild};
  if (rendered == 0) {
    SetSessionState(kStateConnected);
    PublishSessionStatus(record);
    ok = g_steps.send_internet ? g_steps.send_internet(&record, tiff, pages) : 0;
    DiscardAttachment(g_Paths.TmpFilesDir, tiff);
    if (!ok) SetSessionErrorIfNone(Snd_InternetFaxApi);
  } else {
    DiscardAttachment(g_Paths.TmpFilesDir, tiff);
    SetSessionErrorIfNone(rendered);
    SetSessionErrorIfNone(Snd_TiffDidNotBuild);
  }
  UnlockInternetFaxService();
  return ok;
}

int SendByModem() {
  if (SessionAbortRequested()) return 0;
  SetSessionState(kStateInProgress);
  PublishSessionStatus(SessionRecord());
  if (g_steps.before_send) g_steps.before_send();
  int ok = 0;
  if (Run(g_steps.dial) == 1 && !SessionAbortRequested()) {
    SetSessionState(kStateConnected);
    PublishSessionStatus(SessionRecord());
    ok = Run(g_steps.send_session) == 1 ? 1 : 0;
  }
  if (g_steps.hang_up) g_steps.hang_up(1);
  return ok;
}

}  // namespace

int SendFaxSession() {
  FaxEvent& record = SessionRecord();
  record.Flags &= ~kEventRetry;
  record.ModemNumber = 1;
  record.PagesTransferred = 0;
  record.EventError = 0;
  int ok;
  if (CoverPageMissing(record)) {
    // The cover page asked for is always on the fax: without it the job is not sent.
    SetSessionErrorIfNone(Snd_AddCoverPage);
    ok = 0;
  } else if (record.Flags & kEventByEmail)
    ok = SendByEmail();
  else if (record.Flags & kEventByInternet)
    ok = SendByInternet();
  else
    ok = SendByModem();

  if (ok && !SessionAbortRequested()) {
    const bool deferred = SessionError() == ErrDeferInternetSendResults;
    SetSessionState(deferred ? kStateDeferred : kStateDone);
    GiveEventSound(false, true, deferred);
  } else if ((record.Flags & kEventRetry) && !SessionAbortRequested()) {
    ok = 0;  // the scheduler reschedules the job
  } else {
    ok = 0;
    AddSessionErrorCount();
    if (SessionAbortRequested()) {
      // An abort ends the job: a redial or e-mail retry set before it is dropped, so the
      // send is logged aborted instead of going back into the queue.
      record.Flags &= ~kEventRetry;
      SetSessionState(kStateAborted);
      record.EventError = Snd_WasAborted;  // an abort replaces any earlier code
    } else if (!IsFailureState(static_cast<int32_t>(SessionState()))) {
      SetSessionState(kStateFailed);
    }
    GiveEventSound(false, false, false);
  }
  StampNow(&record.ConcludedTime, &record.ConcludedDate);
  PublishSessionStatus(record);
  return ok;
}

// ---- The thread ----------------------------------------------------------------------------

void RequestPolledReceive(const char* number) {
  SetPolledReceiveNumber(number);
  RequestFlagsSet(kRequestAnswerNow);
  WakeBlockedWaits();
}

namespace {

// A new session: the sticky abort and the channel's time-out mark of the last one go.
void BeginSession() {
  SessionAbortRequest.store(0);
  ClearChannelTimedOut(0);
  ResetModemSessionFlags();
  StopConnectionTiming(0);  // the monitor's clock starts from 0 for the new event
}

void InitialisePass(uint8_t usage, uint8_t flags) {
  const bool send = (flags & kRequestInitSend) != 0;
  CopyWorkingSet(send);
  RequestFlagsClear(send ? kRequestInitSend : kRequestInitReceive);
  EngineInitialising.store(1);
  int ok = Run(g_steps.init_modem);
  if (ok) g_Modem1LostUsage.store(0);  // a device that went away is back
  if (!ok && g_Modem1LostUsage.load() != 0) g_lostDeviceSeen = Modem1DevicePresent();
  if (!ok) {
    const uint8_t before = RequestFlagsClear(kRequestJob);
    if (before & kRequestJob) RequeueSentEvent(ModemRequest);
    // A stop during the initialisation is no failure of the modem: the channel stays in
    // service for the next start. Without a port chosen nothing failed either: the channel
    // rests, in the user's mode, until one is chosen.
    if (!StopFlagRaised() && EngineStopRequest.load() == 0 && Modem1ComPortSetting() != 0) {
      ModemUsage.store(0);
      if (usage != 0) TakeModem1OutOfService();
    }
  }
  EngineInitialising.store(0);
}

void ReceivePass() {
  if (DebugCaptureReceive.load() == 1 && g_CaptureReceiveFd < 0) g_CaptureReceiveFd = OpenCaptureFile('R');
  BeginSession();
  FaxSession session = NewReceiveSession(Modem1Port(), 0);
  SessionBinding bind(session);
  EngineBusy.store(1);
  NotifyMonitor(1);
  PublishSession(session);
  ModemActivity.store(kActivityReceiving);
  int answered = AnswerCall();
  ReceiveFaxSession(answered);
  RequestFlagsSet(kRequestInitReceive);
  RequestFlagsClear(kRequestAnswered);
  ReceivedEvent = session.record;
  PublishSessionEnded(session);
  ReceivedReady.store(1);
  WakeBlockedWaits();
  NotifyMonitor(2);
  EngineBusy.store(0);
  CloseCaptureFile(&g_CaptureReceiveFd);
}

// An e-mail or internet job handed over and not yet sent (these need no modem step first).
bool FileJobWaiting() {
  return (ModemRequestFlags.load() & kRequestJob) != 0 && SendDone.load() == 0 && !StopFlagRaised() &&
         EngineStopRequest.load() == 0 && (ModemRequest.Flags & (kEventByEmail | kEventByInternet)) != 0;
}

// Out of service after the device went away: once it is there again (it was not when
// the engine last looked), the channel takes up the use it had and is initialised. The
// look comes once each idle pass.
bool TakeUpLostDevice() {
  const bool present = Modem1DevicePresent();
  const bool appeared = present && !g_lostDeviceSeen;
  g_lostDeviceSeen = present;
  const uint8_t usage = g_Modem1LostUsage.load();
  if (!appeared || usage == 0) return false;
  char line[64];
  std::snprintf(line, sizeof line, "Modem1 COM%u is back", Modem1ComPortSetting());
  ModemTrace(1, line);
  g_Modem1OutOfService.store(0);
  ModemUsage.store(usage);
  RegWriteUlong(kSectionConfigure, "Modem1Usage", usage);
  RequestFlagsSet(kRequestInitReceive);
  return true;
}

bool IdleEngineWaitEnds() {
  return ModemRequestFlags.load() != 0 || EngineStopRequest.load() != 0 || ModemUsage.load() != 0;
}

void SendPass(const FaxEvent& job) {
  const bool byFile = (job.Flags & (kEventByEmail | kEventByInternet)) != 0;
  RenderToFile.store(byFile ? 1 : 0);
  BeginSession();
  FaxSession session = NewSendSession(Modem1Port(), job);
  SessionBinding bind(session);
  EngineBusy.store(1);
  NotifyMonitor(1);
  PublishSession(session);
  ModemActivity.store(kActivitySending);
  if (DebugCaptureSend.load() == 1 && g_CaptureSendFd < 0) g_CaptureSendFd = OpenCaptureFile('S');
  SendFaxSession();
  CloseCaptureFile(&g_CaptureSendFd);
  ModemRequest = session.record;
  PublishSessionEnded(session);
  // The byte after a send is exactly one bit: the others (the job bit among them) go. It
  // follows the usage as it is now: a Configure change during the call (a close for the
  // modem tester) is carried out, not forgotten.
  const uint8_t after = RequestByteAfterSend(ModemUsage.load());
  RequestFlagsClear(static_cast<uint8_t>(~after));
  RequestFlagsSet(after);
  RenderToFile.store(0);
  SendDone.store(1);
  RequestDispatchNow();
  NotifyMonitor(2);
  EngineBusy.store(0);
}

}  // namespace

namespace {
void ReturnJobNotRun() {
  const uint8_t before = RequestFlagsClear(kReqJob);
  if ((before & kReqJob) && SendDone.load() == 0) ReturnUntakenJob(ModemRequest);
}
}  // namespace

void Modem1ThreadProc() {
  EngineBusy.store(0);
  EngineStarted.store(1);
  internet::SetMailStatusHook([](const std::string& text) { ModemTrace(1, text.c_str()); });
  // After an e-mail or internet send the bit it leaves is carried out at once, so the
  // scheduler can hand over the next job without waiting out a pass.
  bool skip_wait = false;
  while (EngineStopRequest.load() == 0) {
    // The pass sleeps its whole length, unless an e-mail or internet job is handed over
    // (it is taken at once): the loop ends on EngineStopRequest alone.
    if (!skip_wait) {
      // Without a modem and without a request there is nothing to do each pass: the wait
      // lasts eight passes unless a request (RequestFlagsSet wakes it) or the stop comes.
      const bool idle = ModemUsage.load() == 0 && ModemRequestFlags.load() == 0;
      if (idle) {
        WaitAndPumpUntil(g_passMs.load() * 8, 1, IdleEngineWaitEnds);
      } else {
        WaitAndPumpUntil(g_passMs.load(), 1, FileJobWaiting);
      }
    }
    skip_wait = false;
    if (EngineStopRequest.load() != 0) break;
    uint8_t usage = ModemUsage.load();
    uint8_t flags = ModemRequestFlags.load();
    bool stop = StopFlagRaised();
    const bool channelUp = usage != 0 || g_Settings.Modem1SendByInternetOk.load() == 1 ||
                           g_Settings.Modem1SendByEmailOk.load() == 1;
    ModemActivity.store(channelUp ? kActivityReady : kActivityIdle);
    if (usage == 0 && g_Modem1LostUsage.load() != 0 && !stop && TakeUpLostDevice()) continue;

    if (usage != 0 && (flags & (kRequestInitSend | kRequestInitReceive)) && !stop) {
      InitialisePass(usage, flags);
      if (ModemRequestFlags.load() == 0) RequestDispatchNow();  // idle: a waiting job may come
      continue;
    }
    if (flags & kRequestResetClose) {
      RequestFlagsClear(kRequestResetClose | kRequestInitSend | kRequestInitReceive);
      EngineInitialising.store(1);
      Run(g_steps.reset_and_close);
      EngineInitialising.store(0);
      if (ModemRequestFlags.load() == 0) RequestDispatchNow();
      continue;
    }
    if ((usage == 2 || usage == 3) && ReceivedReady.load() == 0 && !stop) {
      if ((flags & kRequestAnswerNow) || WaitForRings() == 1) {
        ReceivePass();
        continue;
      }
      if (g_lostInRingWait) continue;  // the port is gone: it is opened again first
      usage = ModemUsage.load();
      flags = ModemRequestFlags.load();
      stop = StopFlagRaised();
    }
    if ((flags & kRequestJob) && SendDone.load() == 0 && !stop) {
      const FaxEvent job = ModemRequest;
      if ((job.Flags & (kEventByEmail | kEventByInternet)) || usage == 1 || usage == 3) {
        SendPass(ModemRequest);
        skip_wait = (job.Flags & (kEventByEmail | kEventByInternet)) != 0;
      }
    }
  }
  EngineInitialising.store(1);
  Run(g_steps.reset_and_close);
  EngineInitialising.store(0);
  ModemActivity.store(kActivityIdle);
  // The other bits end with the thread. A job handed over and not run goes back to the
  // queue, once: whoever clears the job bit (here, or the scheduler at its stop) returns it.
  RequestFlagsClear(static_cast<uint8_t>(~kReqJob));
  ReturnJobNotRun();
  EngineStarted.store(0);
  WakeBlockedWaits();
}

bool StartModemThread() {
  if (ModemThreadRunning()) return true;
  JoinWorker(kWorkerModemEngine);  // one that ended and was not reaped yet
  // What a send killed with the program left of its attachment.
  DiscardLeftAttachments(g_Paths.TmpFilesDir);
  switch (ModemUsage.load()) {
    case 2:
      RequestFlagsSet(kRequestInitReceive);
      break;
    case 1:
      RequestFlagsSet(kRequestInitSend | kRequestResetClose);
      break;
    case 3:
      RequestFlagsSet(kRequestInitSend | kRequestInitReceive);
      break;
    default:
      break;
  }
  ModemActivity.store(kActivityIdle);
  return StartWorker(kWorkerModemEngine, [] { Modem1ThreadProc(); });
}

bool ModemThreadRunning() {
  return g_Workers[kWorkerModemEngine].id.load() != 0;
}

void JoinModemThread() {
  JoinWorker(kWorkerModemEngine);
}

}  // namespace tarvix
