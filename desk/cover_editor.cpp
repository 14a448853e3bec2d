#include "desk/cover_editor.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "desk/send_event.h"
#include "faxengine/print_capture.h"
#include "shell/program_layout.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/utils.h"

extern char** environ;

namespace tarvix {

std::atomic<int32_t> g_CoverEditorRunning{0};

namespace {

std::mutex g_record_mutex;
coverpage::DaskinStrucRecord g_record;
std::string g_capture_target;

// The token the record carries for brel's Send Fax window.
constexpr uint32_t kSendFaxToken = 268;

// 1 while a call of RunCoverEditor is under way (taken with a compare-exchange).
std::atomic<int32_t> g_cover_editor_busy{0};
// The token of the render whose page is awaited (0: none).
std::atomic<uint32_t> g_awaited_token{0};

std::string g_editor_program;  // a test's stand-in; empty: beside this program

// The editor being waited for: a wait step ends as soon as it has ended (the status stays
// for the waitpid that follows).
std::atomic<pid_t> g_waited_editor{-1};
bool WaitedEditorEnded() {
  const pid_t pid = g_waited_editor.load();
  if (pid <= 0) return true;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

bool PrintedPageSettled() {
  return CapturePrintModeOutcome(g_awaited_token.load()) != CapturePrintOutcome::Pending;
}

// Ends the call's hold on the editor however it returns.
struct EditorHold {
  ~EditorHold() { g_cover_editor_busy.store(0); }
};

// How often the port file is looked at while the printed page is awaited.
constexpr uint32_t kPrinterStreamLookMs = 10;
std::atomic<int> g_capture_wait_ms{kCoverCaptureWaitMs};

// Starts the editor in the program folder (where it finds data/ and messages/); -1 with
// *error set when it could not be started.
pid_t StartEditor(const std::string& program, const std::string& program_dir, const std::string& cover,
                  int* error) {
  *error = ProgramRunnable(program);
  if (*error != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, program_dir.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(cover.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  *error = rc;
  return rc == 0 ? pid : -1;
}

}  // namespace

void SetCoverCaptureWaitMs(int ms) {
  g_capture_wait_ms.store(ms > 0 ? ms : kCoverCaptureWaitMs);
}

bool CoverEditorInUse() {
  return g_cover_editor_busy.load() != 0;
}

std::string CoverEditorProgramPath() {
  return g_editor_program.empty() ? ProgramBeside(kCoverEditorProgram) : g_editor_program;
}

void SetCoverEditorProgramPath(const std::string& path) {
  g_editor_program = path;
}

coverpage::DaskinStrucRecord& SendFaxDaskinRecord() {
  return g_record;
}

std::string SendFaxCaptureTarget() {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  return g_capture_target;
}

void SetSendFaxCaptureTarget(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  g_capture_target = path;
}

CoverEditorOutcome RunCoverEditor(PromptOwner owner, const CoverEditorJob& job) {
  CoverEditorOutcome outcome;
  int32_t idle = 0;
  if (!g_cover_editor_busy.compare_exchange_strong(idle, 1)) {
    outcome.busy = true;
    return outcome;
  }
  EditorHold hold;
  const std::string program_dir = job.program_dir.empty() ? std::string(g_Paths.ThisProgramDir) : job.program_dir;
  const bool print = !job.print_target.empty();
  const std::string merge_file = std::string(g_Paths.DataDir) + "/" + coverpage::kCoverMergeFileName;
  if (print) unlink(job.print_target.c_str());
  // The render's own request: only the stream that carries its token is its page.
  const uint32_t token = print ? RequestCapturePrintMode(job.print_target) : 0;
  auto give_up = [&] {
    if (print) CancelCapturePrintMode(token);
    return outcome;
  };
  coverpage::DaskinStrucRecord& rec = SendFaxDaskinRecord();
  rec = coverpage::DaskinStrucRecord{};
  rec.captureTarget = token;
  rec.callerWindow = kSendFaxToken;
  rec.savedFlag = 0;
  rec.mode = print ? coverpage::kDaskinModePrint : coverpage::kDaskinModeEdit;
  rec.SetCoverPagePath(job.cover);
  rec.SetFolders(program_dir, g_Paths.MessagesDir, g_Paths.DataDir);
  SetSendFaxCaptureTarget(job.print_target);

  const std::string record_file = std::string(g_Paths.DataDir) + "/" + coverpage::kDaskinRecordFileName;
  coverpage::DaskinWriteError e = coverpage::WriteDaskinRecordFile(record_file, rec);
  if (e != coverpage::DaskinWriteError::None) {
    Prompt(owner, kSendFaxCaption, coverpage::DaskinWriteErrorText(e, record_file), PromptButtons::kOk,
           PromptIcon::kError);
    return give_up();
  }
  outcome.written = true;
  unlink(merge_file.c_str());
  if (print && job.merge != nullptr && !coverpage::WriteCoverMergeFile(merge_file, *job.merge)) {
    Prompt(owner, kSendFaxCaption, coverpage::DaskinWriteErrorText(coverpage::DaskinWriteError::Create, merge_file),
           PromptButtons::kOk, PromptIcon::kError);
    outcome.written = false;
    return give_up();
  }

  const std::string program = CoverEditorProgramPath();
  int error = 0;
  pid_t pid = StartEditor(program, program_dir, job.cover, &error);
  if (pid <= 0) {
    std::fprintf(stderr, "brel: cannot start the cover page editor %s: %s\n", program.c_str(), std::strerror(error));
    Prompt(owner, kSendFaxCaption, ProgramNotStartedText("cover page editor (Daskin)", program, error),
           PromptButtons::kOk, PromptIcon::kError);
  }
  if (pid > 0) {
    outcome.started = true;
    g_CoverEditorRunning.store(1);
    // Pumped waits of 512 ms, then 128 ms, each ended as soon as the editor has ended.
    g_waited_editor.store(pid);
    uint32_t step = 512;
    bool print_failed = false;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) print_failed = WIFEXITED(status) && WEXITSTATUS(status) == coverpage::kDaskinExitPrintFailed;
      if (r == pid || (r < 0 && errno != EINTR)) break;
      WaitAndPumpUntil(step, 1, WaitedEditorEnded);
      step = 128;
    }
    g_waited_editor.store(-1);
    g_CoverEditorRunning.store(0);
    if (print) {
      // The printed page reaches the capture after the editor ended: wait for it. The
      // printer's stream is taken the moment it arrives rather than at the scheduler's next
      // capture check, seconds later: the user is waiting for this page.
      g_awaited_token.store(token);
      const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(g_capture_wait_ms.load());
      while (!print_failed && CapturePrintModeOutcome(token) == CapturePrintOutcome::Pending) {
        CaptureCheckNow();
        const uint64_t now = MonotonicMs();
        if (now >= deadline) break;
        WaitAndPumpUntil(static_cast<uint32_t>(std::min<uint64_t>(kPrinterStreamLookMs, deadline - now)), 1,
                         PrintedPageSettled);
      }
      g_awaited_token.store(0);
      outcome.rendered = CapturePrintModeOutcome(token) == CapturePrintOutcome::Written;
    }
  }
  // Whatever became of the page, the request ends here: a page that comes later is left out.
  if (print) CancelCapturePrintMode(token);
  unlink(merge_file.c_str());
  coverpage::DaskinStrucRecord back;
  if (outcome.started && coverpage::ReadDaskinRecordFile(record_file, &back) == coverpage::DaskinReadResult::Whole)
    outcome.record = back;
  // Print mode lasts until the capture notice ends it, which may already have come while
  // the editor was waited for; a page that did not come ends it here.
  const int32_t mode_now = rec.mode;
  rec = outcome.record;
  if (print && outcome.started) {
    rec.mode = outcome.rendered ? mode_now : coverpage::kDaskinModeEdit;
    rec.captureTarget = token;
  }
  return outcome;
}

}  // namespace tarvix
