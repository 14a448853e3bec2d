// cover_page_print: the cover page of each recipient of a broadcast, end to end, beside the
// print server's own time for a one-page job.
//
//   cover_page_print [recipients]      (10 unless given; DISPLAY as the desktop has it)
//
// As brel does it for every recipient (the Send Fax dialog's cover page rendering): the
// hand-off record and the recipient's merge values written, the real Daskin started in print
// mode on the sample cover page, its page printed through a print server of our own (cupsd
// with the fax printer's queue, filter and backend of this build, as the tests start one)
// and captured by brel's own scheduler and print capture threads at their shipped timings
// into the recipient's PCX page; timed from the call until the page is there whole.
//
// Then the same steps one by one, without any of brel's waits, to show where the time goes:
// Daskin's run (start to exit, its print job handed to the server), the server's work on
// that job (Daskin's exit to the printer stream in the port file) and the capture (stream
// to PCX page). Last, the print server's own time for a one-page job of its own: lp of a
// one-page PDF to the same queue, until the printer stream is in the port file.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "coverpage/cover_merge.h"
#include "coverpage/daskin_record.h"
#include "desk/cover_editor.h"
#include "faxengine/print_capture.h"
#include "faximage/dcx.h"
#include "shell/fax_printer.h"
#include "support/private_cupsd.h"
#include "support/scheduler_fixture.h"

extern char** environ;

using namespace tarvix;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

bool NonEmpty(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && st.st_size > 0;
}

// Waits (1 ms steps) until the file holds data; false after timeout seconds.
bool WaitForFile(const char* path, double timeout) {
  const auto start = Clock::now();
  while (!NonEmpty(path)) {
    if (Since(start) > timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A one-page PDF: a line of text in a standard font on a US Letter page.
std::string OnePagePdf() {
  const std::string stream = "BT /F1 24 Tf 72 700 Td (FAX  One page of its own for the print server) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
      ">>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objects.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t a : at) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

coverpage::CoverMergeValues Recipient(int i) {
  coverpage::CoverMergeValues v;
  v.whole_name = "Recipient Number " + std::to_string(i + 1);
  coverpage::SplitRecipientNames(v.whole_name, &v);
  v.email = "r" + std::to_string(i + 1) + "@example.org";
  v.day = "Sun";
  v.date = "12/13/2026";
  v.time = "01:02:03pm";
  v.mf[0] = "Company " + std::to_string(i + 1);
  v.mf[1] = "555-01" + std::to_string(10 + i % 90);
  return v;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CoverPagePrintRun : public SchedulerFixture {
 public:
  void TestBody() override {}

  int Run(int recipients) {
    SetUp();
    // brel's shipped timings: the fixture's shortened scheduler passes are put back.
    SetSchedulerTiming(SchedulerTiming{});
    ResetSchedulerState();
    g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
    const std::string bin = TARVIX_BINARY_DIR;
    chmod(dir_.path().c_str(), 0755);
    std::string why;
    if (!cups_.Start(dir_.Sub("cups"), store_path_, &why)) {
      std::fprintf(stderr, "the print server did not start: %s\n", why.c_str());
      return 2;
    }
    SpawnCommandRunner run;
    FaxPrinterFiles files = FaxPrinterFilesBeside(bin);
    files.serverBin = cups_.ServerBin();
    if (InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files, run) != 1) {
      std::fprintf(stderr, "the fax printer could not be installed in the print server\n");
      return 2;
    }
    SetCoverEditorProgramPath(bin + "/Daskin");
    cover_ = std::string(g_Paths.MessagesDir) + "/sample.cvr";
    std::filesystem::copy_file(std::string(TARVIX_SOURCE_DIR) + "/resources/samples/sample.cvr", cover_);

    // brel's threads that take part: the scheduler (its pass counter runs the capture check)
    // with brel's capture procedure, and the watchdog that reaps the finished capture.
    SetPrintCaptureProc(PrintCaptureThreadProc);
    // This thread is brel's window thread: its waits pump (there are no windows to pump here).
    SetMessagePumpHook(+[] {});
    StartScheduler();
    StartWatchdogThread();

    std::printf("Cover page per recipient (load %s)\n", Load().c_str());
    std::vector<double> whole;
    for (int i = 0; i < recipients; ++i) {
      const coverpage::CoverMergeValues values = Recipient(i);
      CoverEditorJob job;
      job.cover = cover_;
      job.print_target = Target(i);
      job.merge = &values;
      const auto start = Clock::now();
      const CoverEditorOutcome o = RunCoverEditor(nullptr, job);
      const double s = Since(start);
      if (!o.rendered || !Whole(job.print_target)) {
        std::printf("  recipient %d: the cover page was not rendered\n", i + 1);
        return 1;
      }
      whole.push_back(s);
      std::printf("  recipient %2d: %.3f s\n", i + 1, s);
      std::fflush(stdout);
    }

    // The same steps one by one, each started the moment the one before ended.
    std::vector<double> daskin, server, capture;
    for (int i = 0; i < std::min(recipients, 5); ++i) {
      SetPrintCaptureProc({});  // the scheduler's capture check stands aside
      const coverpage::CoverMergeValues values = Recipient(i);
      const std::string target = Target(100 + i);
      // The render's request is made first: Daskin's job carries its token.
      const uint32_t token = RequestCapturePrintMode(target);
      coverpage::DaskinStrucRecord rec;
      rec.captureTarget = token;
      rec.mode = coverpage::kDaskinModePrint;
      rec.SetCoverPagePath(cover_);
      rec.SetFolders(g_Paths.ThisProgramDir, g_Paths.MessagesDir, g_Paths.DataDir);
      const std::string data = g_Paths.DataDir;
      coverpage::WriteDaskinRecordFile(data + "/" + coverpage::kDaskinRecordFileName, rec);
      coverpage::WriteCoverMergeFile(data + "/" + coverpage::kCoverMergeFileName, values);
      auto t = Clock::now();
      const pid_t pid = Spawn({bin + "/Daskin", cover_}, g_Paths.ThisProgramDir);
      if (pid <= 0 || WaitExit(pid) != 0) {
        std::printf("  Daskin failed\n");
        return 1;
      }
      daskin.push_back(Since(t));
      t = Clock::now();
      if (!WaitForFile(g_Paths.QlFaxPortFile, 60)) {
        std::printf("  the print server delivered nothing\n");
        return 1;
      }
      server.push_back(Since(t));
      t = Clock::now();
      PrintCaptureThreadProc();
      if (CapturePrintModeOutcome(token) != CapturePrintOutcome::Written || !Whole(target)) {
        std::printf("  the capture failed\n");
        return 1;
      }
      capture.push_back(Since(t));
      CancelCapturePrintMode(token);
    }

    // The print server's own one-page job.
    const std::string pdf = dir_.Sub("one-page.pdf");
    std::ofstream(pdf, std::ios::binary) << OnePagePdf();
    std::vector<double> own;
    for (int i = 0; i < 5; ++i) {
      const auto t = Clock::now();
      const pid_t pid = Spawn({"lp", "-d", kFaxPrinterQueueName, "-t", "one page", pdf}, "");
      if (pid <= 0 || WaitExit(pid) != 0 || !WaitForFile(g_Paths.QlFaxPortFile, 60)) {
        std::printf("  lp of a one-page PDF delivered nothing\n");
        return 1;
      }
      own.push_back(Since(t));
      unlink(g_Paths.QlFaxPortFile);
    }

    const double per = Median(whole);
    const double parts = Median(daskin) + Median(server) + Median(capture);
    std::printf("\nper recipient, median of %d:           %.3f s   (goal at most 1.5 s: %s)\n", recipients, per,
                per <= 1.5 ? "met" : "NOT met");
    std::printf("  Daskin, start to exit (job handed over): %.3f s\n", Median(daskin));
    std::printf("  print server, Daskin's job:              %.3f s\n", Median(server));
    std::printf("  capture, stream to PCX page:             %.3f s\n", Median(capture));
    std::printf("  the rest (waits; below 0 when the server starts before Daskin has quite ended): %+.3f s\n",
                per - parts);
    std::printf("print server's own one-page job (lp of a one-page PDF to the same queue): %.3f s\n", Median(own));
    std::printf("load after the run: %s\n", Load().c_str());
    return per <= 1.5 ? 0 : 1;
  }

  void Finish() {
    SetMessagePumpHook(nullptr);
    StopScheduler();
    RaiseStopFlag();
    JoinWorker(kWorkerWatchdog);
    cups_.Stop();
    SetCoverEditorProgramPath("");
    TearDown();
  }

 private:
  static std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
  }
  static std::string Target(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08d.pcx", i + 1);
    return std::string(g_Paths.FaxOutDir) + name;
  }
  static bool Whole(const std::string& pcx) {
    faximage::FaxPage page;
    return faximage::ReadFaxPage(pcx, 0, page) == faximage::FaxReadError::None && page.lines > 1000;
  }

  PrivateCupsd cups_;
  std::string cover_;
};

}  // namespace

int main(int argc, char** argv) {
  const int recipients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  CoverPagePrintRun r;
  const int status = r.Run(recipients);
  r.Finish();
  return status;
}
