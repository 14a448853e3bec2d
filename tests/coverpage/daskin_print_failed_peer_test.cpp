// Print mode without a fax printer to print on (the print server does not answer): the
// editor ends with kDaskinExitPrintFailed, so brel refuses the send at once rather than
// waiting for a capture that cannot come.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "coverpage/daskin_record.h"
#include "coverpage/rtf_writer.h"
#include "support/daskin_fixture.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

TEST(DaskinPrintFailedTest, NoFaxPrinterEndsPrintModeWithItsOwnStatus) {
  TempDir dir;
  DaskinProgramFolder prog(dir.path());
  const std::string page = prog.Page("cover.cvr");
  ASSERT_EQ(coverpage::WriteCoverPageFile(page, DaskinSampleCoverPage(false)), coverpage::RtfWriteError::None);
  prog.WriteRecord(prog.Record(coverpage::kDaskinModePrint, page));
  const std::string program = Bin() + "/Daskin";
  const std::string nowhere = dir.path() + "/no-cups.sock";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(prog.root.c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("CUPS_SERVER", nowhere.c_str(), 1);
    execl(program.c_str(), program.c_str(), page.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "Daskin did not end";
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), coverpage::kDaskinExitPrintFailed);
}

}  // namespace
