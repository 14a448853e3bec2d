// brel's side of the cover page editor: the hand-off record DaskinStruc.tmp in the data
// folder, the Daskin process started from beside brel's own executable (in the program
// folder as its working folder), and the pumped wait for it. A Daskin that cannot be
// started is reported with its path.
//
//   CoverEditorJob job{.cover = path, .print_target = ""};        // edit
//   CoverEditorOutcome o = RunCoverEditor(owner, job);
//   if (o.started && (o.record.savedFlag == 1 || ...)) ...
//   job.print_target = "<tmpfiles>/view_cvr.pcx";                  // print: the fax
//   RunCoverEditor(owner, job);   // printer's capture writes one PCX page there
//
// In print mode (a render) the capture's print request is made before Daskin starts: its
// token, fresh for each render, is the record's capture target, and Daskin's print job
// carries it to the capture, which writes only the stream with that token to the target.
// The record keeps mode 1 until the captured page is announced (ID_CAPTURED_FAX_READY).
// However the render ends, its request ends with it.
//
// One edit or render at a time: the wait pumps events, and a second call made from them
// while one waits starts nothing (outcome.busy); callers remember what they wanted and do it
// when the first has ended. While Daskin runs g_CoverEditorRunning is 1. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "coverpage/cover_merge.h"
#include "coverpage/daskin_record.h"
#include "platform/prompter.h"

namespace tarvix {

inline constexpr const char* kCoverEditorProgram = "Daskin";

// The editor started: Daskin beside the running program, or the path a test set.
std::string CoverEditorProgramPath();
void SetCoverEditorProgramPath(const std::string& path);  // empty: beside the program again

// 1 while Daskin runs for the Send Fax dialog.
extern std::atomic<int32_t> g_CoverEditorRunning;
// True from the start of RunCoverEditor until it returns (Daskin runs, or its page is awaited).
bool CoverEditorInUse();

// brel's copy of the hand-off record (cleared when the Send Fax dialog opens).
coverpage::DaskinStrucRecord& SendFaxDaskinRecord();
// The capture target of the record in print mode (brel keeps the path, the record a token).
std::string SendFaxCaptureTarget();
void SetSendFaxCaptureTarget(const std::string& path);

struct CoverEditorJob {
  std::string cover;         // the cover page file (DftCvr)
  std::string print_target;  // empty: edit; else print mode, the PCX to capture
  std::string program_dir;   // empty: g_Paths.ThisProgramDir
  // Print mode: the recipient's merge values, handed over in data/DaskinMerge.tmp (none:
  // the tags stay as written).
  const coverpage::CoverMergeValues* merge = nullptr;
};

// How long a print waits, after the editor ended, for the capture to write its page.
inline constexpr int kCoverCaptureWaitMs = 30000;
// Tests: another wait (0: kCoverCaptureWaitMs again).
void SetCoverCaptureWaitMs(int ms);

struct CoverEditorOutcome {
  bool busy = false;                    // another edit or render was still under way: nothing was done
  bool written = false;  // the hand-off file was written
  bool started = false;  // Daskin was started
  bool rendered = false; // print mode: the capture wrote the page whole at the target
  coverpage::DaskinStrucRecord record;  // what it wrote back (cleared when unreadable)
};

// Writes the record, starts Daskin with the cover page as its argument, waits pumping
// (512 ms, then 128 ms steps, each cut short when Daskin ends) until it ended, and reads the
// record back. A failed write shows its message with the Send Fax caption. In print mode it
// then waits, pumping, until the capture has written the page at the target or failed (at
// most kCoverCaptureWaitMs), starting the capture itself the moment the printer's stream
// arrives (CaptureCheckNow): a cover page counts as rendered only when it is there whole.
// Called while another call waits, it does nothing and says so (busy).
CoverEditorOutcome RunCoverEditor(PromptOwner owner, const CoverEditorJob& job);

}  // namespace tarvix
