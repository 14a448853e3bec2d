#include "internet/tiff_pdf.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>
#include <cerrno>

#include "platform/owned_fd.h"
#include "shell/error_log.h"
#include "shell/utils.h"

extern char** environ;

namespace tarvix::internet {

namespace {

std::mutex g_SinkMutex;
TiffReportSink g_Sink;
std::string g_Program = "tiff2pdf";
BusyWord g_ConvertBusy{0};
constexpr int kConvertSeconds = 300;

void Emit(const char* kind, const char* module, const char* format, va_list args) {
  char message[10000];
  if (std::vsnprintf(message, sizeof message, format, args) < 0) return;
  char line[10100];
  std::snprintf(line, sizeof line, "%s in [%s]: %s", kind, module, message);
  std::lock_guard<std::mutex> lock(g_SinkMutex);
  if (g_Sink) {
    g_Sink(line);
  } else {
    LogErrorMessage(nullptr, nullptr, 0, "%s", line);
  }
}

}  // namespace

void SetTiffReportSink(TiffReportSink sink) {
  std::lock_guard<std::mutex> lock(g_SinkMutex);
  g_Sink = std::move(sink);
}

void SetTiff2PdfProgram(const std::string& program) {
  std::lock_guard<std::mutex> lock(g_SinkMutex);
  g_Program = program;
}

void ReportTiffError(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("TIFFError", module, format, args);
  va_end(args);
}

void ReportTiffWarning(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("TIFFWarning", module, format, args);
  va_end(args);
}

int ConvertTiffToPdf(const std::string& tiff_path, const std::string& pdf_path) {
  BusyWordGuard busy(g_ConvertBusy, 10);
  const char* module = "tiff2pdf";
  {
    // Made private before the converter writes into it (it keeps the file's mode).
    OwnedFd pdf(open(pdf_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!pdf) {
      ReportTiffError(module, "Can't open hFilePDF file %s for writing", pdf_path.c_str());
      return 1;
    }
    fchmod(pdf.get(), 0600);
  }
  if (!OwnedFd(open(tiff_path.c_str(), O_RDONLY | O_CLOEXEC))) {
    ReportTiffError(module, "Can't open hFileTIF file %s for reading", tiff_path.c_str());
    return 1;
  }
  std::string program;
  {
    std::lock_guard<std::mutex> lock(g_SinkMutex);
    program = g_Program;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ReportTiffError(module, "Can't initialize context");
    return 1;
  }
  OwnedFd from_child(pipe_fds[0]);
  OwnedFd child_end(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<std::string> argv_s = {program, "-o", pdf_path, tiff_path};
  std::vector<char*> argv;
  for (std::string& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  child_end.reset();
  if (rc != 0) {
    ReportTiffError(module, "Can't initialize context");
    return 1;
  }
  // Read what the converter says until it ends; a converter that hangs is stopped.
  std::string said;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConvertSeconds);
  for (;;) {
    pollfd p{from_child.get(), POLLIN, 0};
    int n = poll(&p, 1, 200);
    if (n > 0) {
      char buf[4096];
      ssize_t got = read(from_child.get(), buf, sizeof buf);
      if (got <= 0) break;
      if (said.size() < 65536) said.append(buf, static_cast<size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  from_child.reset();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream lines(said);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (ok) {
      ReportTiffWarning(module, "%s", line.c_str());
    } else {
      ReportTiffError(module, "%s", line.c_str());
    }
  }
  struct stat st;
  if (!ok || stat(pdf_path.c_str(), &st) != 0 || st.st_size == 0) {
    ReportTiffError(module, "An error occurred in converting TIFF %s to PDF %s", tiff_path.c_str(), pdf_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarvix::internet
