// Where brel's long-lived worker threads plug into start-up and shut-down.
//
// Start-up (CMainDlg::OnInitDialog) calls, in this order:
//   step 23  StartInternetResultsThread(), StartWatchdogWorker()
//   step 25  StartModemLogThread(), StartModemEngineThread(), StartSchedulerWorker(),
//            StartStatusTextWorker(); then g_StartupComplete = 1
// Shut-down (CMainDlg::OnClose), after the stop flag is raised:
//   RequestEngineStop()           asks the fax engine to reset the modem and close the port
//   AllWorkerThreadsEnded()       asked once per 200 ms pass, up to 101 passes
//   WatchdogThreadRunning()       waited for without limit after those passes
// Each function below is the single place where the thread of a later part of the
// program is started or asked; until that part exists it does nothing.
#pragma once

#include <functional>

#include <cstdint>

namespace tarvix {

void StartInternetResultsThread();
void StartWatchdogWorker();
void StartModemLogThread();
void StartModemEngineThread();
void StartSchedulerWorker();
void StartStatusTextWorker();

void RequestEngineStop();
bool AllWorkerThreadsEnded();
bool WatchdogThreadRunning();

// The modem problem choice disarms channel timer slot 0 while the user decides.
void DisarmChannelTimerSlot0();
// The modem problem choice: the engine thread asks through hooks that post
// ID_MODEM_ERROR_CHOICE to the main dialog, and outside service mode
// StartModemEngineThread installs them. On that command the main dialog runs the
// choice dialog with ModemChoiceRequest (title and text of the engine's question,
// and whether the engine has taken it back meanwhile; *ask gets the question's
// number), then AnswerModemChoice hands the answer back and ends the engine's wait.
// A question the engine took back gets no answer.
struct ChoiceRequest;
void InstallModemUiHooks();
ChoiceRequest ModemChoiceRequest(std::uint32_t* ask);
void AnswerModemChoice(std::uint32_t ask, int choice);
// Requests to the engine thread (ModemRequestFlags): bits added, or the byte set
// to exactly a value when exact is true.
void RequestModemBits(std::uint8_t bits, bool exact);

// The FaxBook picker: the FaxBook window on the current FaxBook, run modally. True when the
// user picked an entry, which then is CurrentRecipient / CurrentFaxNumber; false leaves
// them as they were. SetFaxBookPickerHook stands another picker in (tests).
bool RunFaxBookPicker();
void SetFaxBookPickerHook(std::function<bool()> picker);

// The settings windows around the engine. ModemPortClosed: true once the engine holds
// no port (no engine thread running, or it has closed the port on the request 0x40).
// The debug capture switches of the Configure dialog (both of the engine's: DeBugM1R.bin
// and DeBugM1S.bin), not stored. FaxPrintBusy: a fax is being printed (or the Print Fax
// dialog is open). RunFaxPrintSettings: Printer Setup of the receive page, the Print Fax
// dialog in its settings mode (printer and options of received faxes).
bool ModemPortClosed();
void SetModemDebugCapture(bool on);
bool ModemDebugCapture();
bool FaxPrintBusy();
void RunFaxPrintSettings();

// Last steps of start-up: the print-to-fax printer and the auto-start entry.
void CheckFaxPrinter();      // on a thread of its own; JoinFaxPrinterCheck waits for it
void JoinFaxPrinterCheck();
// On by default; window tests that are not about the fax printer turn it off, so that the
// machine's print server (or its absence) says nothing in them.
void SetFaxPrinterCheckAtStartUp(bool on);
void UpdateAutoStartEntry();

}  // namespace tarvix
