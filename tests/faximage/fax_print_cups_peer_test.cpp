// Printing faxes to a real CUPS queue: a private cupsd (own configuration, spool and
// socket in a temporary folder, CUPS_SERVER pointing at it) with a queue of Debian's
// cups-pdf. The fax goes through Qt PrintSupport, CUPS's filters and the cups-pdf
// backend, none of which was written here; pdfinfo and pdfimages read what comes out.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPrinterInfo>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "faximage/dcx.h"
#include "faximage/ui/fax_print.h"
#include "shell/fax_printer.h"
#include "shell/scheduler_notifier.h"
#include "support/pdf_tools.h"
#include "support/private_cupsd.h"
#include "support/temp_store.h"

using namespace std::chrono_literals;
using namespace tarvix;
namespace fs = std::filesystem;

namespace {

constexpr const char* kQueue = "Tarvix_Test_PDF";

// Where cups-pdf puts a job of this user (Out ${HOME}/PDF in Debian's configuration).
std::string OutputFolder() {
  const passwd* pw = getpwuid(geteuid());
  return std::string(pw ? pw->pw_dir : "/root") + "/PDF";
}

// The PDFs of a folder with their modification times (cups-pdf reuses a name when the
// job number comes round again).
std::map<std::string, fs::file_time_type> PdfsIn(const std::string& folder) {
  std::map<std::string, fs::file_time_type> s;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".pdf") s[e.path().string()] = e.last_write_time(ec);
  return s;
}

class FaxPrintCupsTest : public TempStoreTest {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "fax_print_cups_peer_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }

  void SetUp() override {
    TempStoreTest::SetUp();
    if (access("/usr/lib/cups/backend/cups-pdf", F_OK) != 0) GTEST_SKIP() << "printer-driver-cups-pdf is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "the cups-pdf backend runs only as root";
    MakeProgramFolder();
    chmod(dir_.path().c_str(), 0755);
    std::string why;
    ASSERT_TRUE(cupsd_.Start(dir_.Sub("cups"), store_path_, &why)) << why;
    root_ = cupsd_.Root();
    fs::create_symlink("/usr/lib/cups/backend/cups-pdf", cupsd_.ServerBin() + "/backend/cups-pdf");
    SpawnCommandRunner run;
    std::string out;
    ASSERT_EQ(run.Run({"lpadmin", "-p", kQueue, "-E", "-v", "cups-pdf:/", "-P",
                       "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"},
                      &out),
              0)
        << out;
    fs::create_directories(OutputFolder());
    before_ = PdfsIn(OutputFolder());
  }

  void TearDown() override {
    for (const auto& [f, t] : PdfsIn(OutputFolder()))
      if (!before_.count(f) || before_[f] != t) fs::remove(f);
    cupsd_.Stop();
    PrintingWord.store(0);
    TempStoreTest::TearDown();
  }

  // The PDF cups-pdf made for the next job, once it is complete.
  std::string WaitForOutput(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      SpawnCommandRunner run;
      std::string jobs;
      run.Run({"lpstat", "-o", kQueue}, &jobs);
      for (const auto& [f, t] : PdfsIn(OutputFolder())) {
        const bool fresh = !before_.count(f) || before_[f] != t;
        if (fresh && !taken_.count(f + std::to_string(t.time_since_epoch().count())) && jobs.empty() &&
            PdfPageCount(f) > 0) {
          taken_.insert(f + std::to_string(t.time_since_epoch().count()));
          return f;
        }
      }
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }

  std::string root_;
  PrivateCupsd cupsd_;
  std::map<std::string, fs::file_time_type> before_;
  std::set<std::string> taken_;
};

std::vector<uint8_t> Rows(uint32_t lines) {
  std::vector<uint8_t> rows(lines * 216, 0xFF);
  for (uint32_t y = 0; y < lines; y += 4) std::fill(rows.begin() + y * 216, rows.begin() + y * 216 + 100, 0);
  return rows;
}

TEST_F(FaxPrintCupsTest, ReceivedFaxPrintedThroughTheQueueBlankPageSkipped) {
  ASSERT_FALSE(QPrinterInfo::printerInfo(kQueue).isNull()) << "Qt sees the private server's queue";
  const std::string fax = dir_.Sub("in.dcx");
  tarvix::faximage::DcxWriter w;
  ASSERT_TRUE(w.CreateDcxFile(fax));
  for (uint32_t lines : {400u, 12u, 2200u, 300u}) ASSERT_TRUE(w.AppendPage(Rows(lines), 216, lines));
  ASSERT_TRUE(w.Close());

  ApplySetting("PrintFaxPrnDrv", std::string(kQueue) + ",cups,");
  ASSERT_EQ(AutoPrintReceivedFax(fax), 1);
  const std::string pdf = WaitForOutput(90s);
  ASSERT_FALSE(pdf.empty()) << "no PDF from cups-pdf; see " << root_ << "/log/error_log";
  EXPECT_EQ(PdfPageCount(pdf), 3) << "the 12-line page is skipped";
  EXPECT_TRUE(prompter_.Requests().empty());

  // The InBox's print of pages under actual size (API) through the same queue.
  ApplySetting("PrnAspect", "0");
  FaxEvent ev = NewFaxEvent();
  SafeStrCpy(ev.DestinationFile, fax.c_str(), sizeof ev.DestinationFile);
  ev.Pages = 4;
  ASSERT_NE(PrintEventFax(ev), 0);
  const std::string second = WaitForOutput(90s);
  ASSERT_FALSE(second.empty()) << "see " << root_ << "/log/error_log";
  EXPECT_EQ(PdfPageCount(second), 3);
}

}  // namespace
