// The fax printer in a real print server: a private cupsd (own configuration, spool
// and socket in a temporary folder, CUPS_SERVER pointing at it) gets our queue through
// InstallFaxPrinter, lp prints Ghostscript PDFs to it, our backend drops each stream
// into the program folder's qlfax/fax, and the print capture turns it into a fax.
// Two jobs printed back to back must give two faxes, in order, none lost or mixed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "faximage/dcx.h"
#include "faxengine/print_capture.h"
#include "shell/fax_printer.h"
#include "shell/watchdog.h"
#include "support/private_cupsd.h"
#include "support/temp_store.h"

using namespace tarvix;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

// A PostScript file of n pages, each with its number in large type.
void WritePages(const std::string& path, int n) {
  std::ofstream f(path);
  f << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/Helvetica-Bold findfont 72 scalefont setfont\n";
  for (int i = 1; i <= n; ++i) f << "100 500 moveto (Page " << i << " of " << n << ") show showpage\n";
}

class CupsdPeerTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    // The server's filters run as its own user: they must reach the spool folder.
    chmod(dir_.path().c_str(), 0755);
    root_ = dir_.Sub("cups");
    std::string why;
    ASSERT_TRUE(cupsd_.Start(root_, store_path_, &why)) << why;
  }
  void TearDown() override {
    cupsd_.Stop();
    tarvix::CaptureProducedFax = 0;
    TempStoreTest::TearDown();
  }

  // Runs the capture whenever the port file appears, until n faxes were made.
  std::vector<std::string> CaptureFaxes(size_t n, std::chrono::seconds limit) {
    std::vector<std::string> made;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (made.size() < n && std::chrono::steady_clock::now() < deadline) {
      struct stat st;
      if (stat(g_Paths.QlFaxPortFile, &st) == 0 && st.st_size > 0) {
        PrintCaptureThreadProc();
        if (tarvix::CaptureProducedFax.exchange(0)) made.push_back(tarvix::CapturedFileName());
      }
      std::this_thread::sleep_for(100ms);
    }
    return made;
  }

  std::string program_, root_;
  PrivateCupsd cupsd_;
};

uint32_t PageCount(const std::string& path) {
  faximage::FaxFileReader reader;
  if (reader.OpenFile(path) != faximage::FaxReadError::None) return 0;
  return reader.PageCount();
}

}  // namespace

TEST_F(CupsdPeerTest, TwoJobsPrintedBackToBackBecomeTwoFaxesInOrder) {
  tarvix::SpawnCommandRunner run;
  tarvix::FaxPrinterFiles files = tarvix::FaxPrinterFilesBeside(Bin());
  files.serverBin = root_ + "/bin";
  ASSERT_EQ(tarvix::InstallFaxPrinter(nullptr, tarvix::kFaxPrinterQueueName, 1, files, run), 1)
      << (prompter_.Requests().empty() ? "" : prompter_.Requests()[0].text);
  EXPECT_EQ(tarvix::IsPrinterInstalled(tarvix::kFaxPrinterQueueName, run), 1);
  std::string out;
  ASSERT_EQ(run.Run({"lpstat", "-l", "-p", tarvix::kFaxPrinterQueueName}, &out), 0);
  EXPECT_NE(out.find("Quenlow Print to Fax"), std::string::npos) << out;

  WritePages(dir_.Sub("one.ps"), 1);
  WritePages(dir_.Sub("three.ps"), 3);
  ASSERT_EQ(run.Run({"ps2pdf", dir_.Sub("one.ps"), dir_.Sub("one.pdf")}, &out), 0) << out;
  ASSERT_EQ(run.Run({"ps2pdf", dir_.Sub("three.ps"), dir_.Sub("three.pdf")}, &out), 0) << out;
  ASSERT_EQ(run.Run({"lp", "-d", tarvix::kFaxPrinterQueueName, dir_.Sub("three.pdf")}, &out), 0) << out;
  ASSERT_EQ(run.Run({"lp", "-d", tarvix::kFaxPrinterQueueName, dir_.Sub("one.pdf")}, &out), 0) << out;

  std::vector<std::string> faxes = CaptureFaxes(2, 90s);
  ASSERT_EQ(faxes.size(), 2u) << "see " << root_ << "/log/error_log";
  EXPECT_NE(faxes[0], faxes[1]);
  EXPECT_EQ(PageCount(faxes[0]), 3u) << "the first job, whole";
  EXPECT_EQ(PageCount(faxes[1]), 1u) << "the second job, not mixed into the first";
  faximage::FaxPage page;
  ASSERT_EQ(faximage::ReadFaxPage(faxes[1], 0, page), faximage::FaxReadError::None);
  EXPECT_EQ(page.lines, 2200u + 50u) << "a Letter page at 200 dpi and the 50 white lines of the default setting";
  EXPECT_TRUE(prompter_.Requests().empty());

  EXPECT_EQ(tarvix::RemoveFaxPrinter(nullptr, tarvix::kFaxPrinterQueueName, 1, run), 1);
  EXPECT_EQ(tarvix::IsPrinterInstalled(tarvix::kFaxPrinterQueueName, run), 0);
}
