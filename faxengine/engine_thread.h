// The fax engine thread of channel Modem1 and its session drivers.
//
// One thread, Modem1ThreadProc, owns the modem. Every pass (128 ms) it reads the usage
// mode, the request byte, the hand-over record and the stop words, and does one thing:
// initialise the modem for sending or receiving, reset it and close the port, wait for
// rings and receive a fax, or run the send job the scheduler handed over (by modem, by
// e-mail or through the internet fax service). The records travel through the channel
// words of shell/channel.h:
//
//   scheduler: ModemRequest = job; RequestFlagsSet(0x01 or 0x11)
//   engine:    ModemSession = ModemRequest; SendFaxSession(); ModemRequest = ModemSession;
//              request byte 0x08 (usage 2, 3) or 0x40; SendDone = 1
//   engine:    AnswerCall(); ReceiveFaxSession(); ReceivedEvent = ModemSession; ReceivedReady = 1
//
//   StartModemThread();            // brel's start-up (after the watchdog, before the scheduler)
//   EngineStopRequest = 1;         // shut-down: the thread resets the modem and ends
//   JoinModemThread();             // or the reaper joins it (worker kWorkerModemEngine)
//
// The protocol steps a session runs (phase B, pages, the e-mail and internet senders, the
// modem initialisation) are reached through EngineSteps, so that the thread's own logic runs
// in tests against recorded steps; brel uses DefaultEngineSteps().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "internet/faxservice.h"
#include "internet/mail_config.h"
#include "faxengine/engine_errors.h"
#include "faxengine/fax_session.h"
#include "shell/faxevent.h"

namespace tarvix {

// States of a record beside those of shell/faxevent.h and faxengine/fax_session.h.
inline constexpr int32_t kStateFailed = 103;

// The ring count that never answers.
inline constexpr uint8_t kRingsNeverAnswer = 26;
// The last-result byte when the ring wait gives up.
inline constexpr uint8_t kLastResultNoRing = 120;

// Debug capture switches: when one is 1, every byte exchanged with the modem during a
// session is also written to <program folder>/DeBugM1S.bin (send) or DeBugM1R.bin (receive).
extern std::atomic<int32_t> DebugCaptureSend;
extern std::atomic<int32_t> DebugCaptureReceive;

// The steps a session runs. An empty step fails (returns 0) with the caller's error code.
struct EngineSteps {
  std::function<int()> init_modem;            // InitModem1
  std::function<int()> reset_and_close;       // ResetAndCloseModem1(0)
  std::function<void(int restoreState)> hang_up;
  std::function<int()> dial;                  // DialFaxNumber
  // After the dial's CONNECT: phase B, the pages with MPS/EOP, DCN; 1 when the far end
  // confirmed every page (RunClass1SendSession, or RunClass2SendSession in Class 2 and
  // 2.0, on the bound session).
  std::function<int()> send_session;
  // After the answer's CONNECT: the answering side of phase B and the pages into the DCX
  // of faxin; 1 when the reception ended normally (RunClass1ReceiveSession or
  // RunClass2ReceiveSession).
  std::function<int()> receive_session;
  std::function<void()> before_send;          // Class 2.0 bit order, purges (may be empty)
  // Writes the job's pages (cover page, then the fax file) into the TIFF of a fax;
  // 0 or the event error; *tiff_path and *pages are filled.
  std::function<uint16_t(const FaxEvent& job, std::string* tiff_path, int* pages)> render_tiff;
  // The e-mail sender: 0 when the server took the message, else the event error (2055).
  std::function<uint16_t(FaxEvent* session, const std::string& file)> send_email;
  // TIFF to PDF: 0 converted.
  std::function<int(const std::string& tiff, const std::string& pdf)> convert_pdf;
  // The internet fax service: 1 sent or handed over (deferred: event error 1), 0 failed.
  std::function<int(FaxEvent* session, const std::string& tiff, int pages)> send_internet;
};
EngineSteps DefaultEngineSteps();
void SetEngineSteps(const EngineSteps& steps);  // before the thread starts (tests)
const EngineSteps& CurrentEngineSteps();

// Adjusts the copy of the mail settings that each e-mail send takes (tests point the DNS
// client and the exchangers' port at their own servers). Set before the thread starts.
using MailConfigAdjust = void (*)(internet::MailConfig* config);
void SetMailConfigAdjust(MailConfigAdjust adjust);

// The same for the internet fax service's settings (times of the submission and the poll).
using FaxServiceAdjust = void (*)(FaxServiceSettings* settings);
void SetFaxServiceAdjust(FaxServiceAdjust adjust);

// A state that already tells how a send failed (a dial's 6, 7 or 8, the service's 205,
// 207 or 208, 103): the completion keeps it instead of writing 103.
bool IsFailureState(int32_t state);

// The pass length of the thread (128 ms) and of the ring wait; tests shorten the pass.
struct EngineTiming {
  unsigned pass_ms = 128;
};
void SetEngineTiming(const EngineTiming& timing);

// The system beep of the sound setting 1: kind 0 the default beep, 1 the "hand" beep. The
// window layer installs one; without it the beep is skipped.
using SystemBeepHook = void (*)(int kind);
void SetSystemBeepHook(SystemBeepHook hook);

// Receive / send outcome sounds, by MakeSoundAfterEachEvent.
void GiveEventSound(bool receive, bool ok, bool deferred);

// ---- The thread ----------------------------------------------------------------

// Sets the request byte from the usage mode (2: 0x08, 1: 0x50, 3: 0x18, 0: nothing),
// ModemActivity to 0 and starts the thread; does nothing while it runs. False when no
// thread could be created.
bool StartModemThread();
bool ModemThreadRunning();
// Waits for the thread to end and joins it (after EngineStopRequest).
void JoinModemThread();
void Modem1ThreadProc();

// A fax on demand: dials the number and receives what the service sends (the answer-now
// bit with the polled-receive number set).
void RequestPolledReceive(const char* number);

// ---- The session drivers (engine thread) ----------------------------------------

// 1 answer now, 0 not.
int WaitForRings();
// Forgets when the last double ring came (tests).
void ResetRingHistory();
// 1 connected (answered, or the polled number dialled), else 0 with 1002.
int AnswerCall();
// A fresh receive record in the session's record.
void InitReceivedEvent(uint8_t answerResult);
// 1 when the fax was received.
int ReceiveFaxSession(int answered);
// The job in the session's record (SessionRecord(): the bound session's, else
// ModemSession): 1 on success.
int SendFaxSession();
// A job asked for a cover page (use 1 or 2) whose picture cannot be read as a fax page: the
// job ends with 2001 Snd_AddCoverPage, in every path, before anything is dialled or sent.
bool CoverPageMissing(const FaxEvent& job);

// The request byte after a send: exactly 0x08 in usage modes 2 and 3, 0x40 otherwise.
uint8_t RequestByteAfterSend(uint8_t usage);

}  // namespace tarvix
