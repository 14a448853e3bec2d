// Against a second, independent T.30: Debian's efax (Class 1) on the second of two
// emulated modems joined back to back by the virtual fax line. The engine thread sends a
// drop file's page to efax, and efax sends two pages to the engine; the pages compare
// pixel for pixel with what was sent (below efax's own header band).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../internet/mail_test_util.h"
#include "faxengine/engine_test_util.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_support.h"
#include "faximage/dcx.h"
#include "platform/sound_sink.h"
#include "support/scheduler_fixture.h"
#include "tools/fax_tiff.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::FarEnd;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = testtools::kLinePageRows;

class EfaxTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    if (!std::filesystem::exists("/usr/bin/efax")) GTEST_SKIP() << "efax is not installed";
    modemtest::ResetChannel();
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.Modem1SendByEmailOk = 0;
    g_Settings.Modem1ToneDial = 1;
    g_Settings.Modem1TimesToReDial = 0;
    VirtualFaxLineOptions o;
    o.farEnd = FarEnd::Modem;
    o.dialDelayMs = 200;
    o.farModemRingIntervalMs = 1500;
    line_ = std::make_unique<VirtualFaxLine>(o);
    std::string error;
    ASSERT_TRUE(line_->start(&error)) << error;
    modemtest::PointModem1At(line_->ptyPath());
    dir_path_ = std::string(g_Paths.TmpFilesDir);
  }
  void TearDown() override {
    if (HasFailure() && line_) {
      std::fprintf(stderr, "%s", line_->dialogueText().c_str());
      std::fprintf(stderr, "efax:\n%s\n", mailtest::ReadTextFile(dir_path_ + "/efax.log").c_str());
    }
    StopEfax();
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    if (line_) line_->stop();
    modemtest::ResetChannel();
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  // efax on the second modem, its output in efax.log.
  void StartEfax(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", ""};
    std::string line = "exec /usr/bin/efax -d " + line_->secondPtyPath() + " -o1 -x " + dir_path_ +
                       "/efax.lock -l '+1 555 0200' -v ewinrft";
    for (const std::string& a : args) line += " " + a;
    line += " > " + dir_path_ + "/efax.log 2>&1";
    argv[2] = line;
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&efax_, raw[0], nullptr, nullptr, raw.data(), environ), 0);
  }
  // Waits for efax to end; its exit status, or -1.
  int WaitEfax(std::chrono::seconds timeout) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(efax_, &status, WNOHANG) == efax_) {
        efax_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }
  void StopEfax() {
    if (efax_ <= 0) return;
    kill(efax_, SIGTERM);
    waitpid(efax_, nullptr, 0);
    efax_ = -1;
  }

  std::unique_ptr<VirtualFaxLine> line_;
  RecordingSoundSink sounds_;
  std::string dir_path_;
  pid_t efax_ = -1;
};

}  // namespace

TEST_F(EfaxTest, EngineSendsAPageToEfax) {
  // efax lets the modem answer on the first ring and waits for its CONNECT.
  StartEfax({"-iS0=1", "-w", "-r", dir_path_ + "/rx"});
  g_Settings.Modem1Usage = 1;
  const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(fax, 1, kRows));
  FaxEvent e = MakeSend(kEventByModem, "5550200", "efax");
  SafeStrCpy(e.DestinationFile, fax.c_str());
  e.Pages = 1;
  e.TransferMode = 0;
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }, 180s));
  const FaxEvent out = ReadLive(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(out.State, 101);
  EXPECT_EQ(out.EventError, 0);
  EXPECT_STREQ(out.RemoteId, "+1 555 0200");
  EXPECT_EQ(WaitEfax(60s), 0) << "efax ends as after a good reception";
  std::vector<testtools::FaxBitmap> pages;
  std::string error;
  ASSERT_TRUE(testtools::readFaxTiff(dir_path_ + "/rx.001", &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(testtools::comparePage(pages[0], 0, kRows), 0) << "efax holds our page pixel for pixel";
}

TEST_F(EfaxTest, EfaxSendsTwoPagesToTheEngine) {
  g_Settings.Modem1Usage = 2;
  g_Settings.Modem1Rings = 1;
  g_Settings.Modem1TypeOfRingToAnswer = 1;
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  ASSERT_TRUE(WaitUntil([] { return ModemRequestFlags.load() == 0 && EngineInitialising.load() == 0; }, 60s));
  const std::string send = dir_path_ + "/send.tif";
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(send, 2, true, kRows, &error)) << error;
  StartEfax({"-h", "''", "-t", "5550142", send});
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.InBoxLog).size() == 1; }, 180s));
  const FaxEvent in = ReadLive(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 101);
  EXPECT_EQ(in.EventError, 0);
  EXPECT_STREQ(in.RemoteId, "+1 555 0200");
  EXPECT_EQ(WaitEfax(60s), 0) << "efax reports the fax sent";
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(in.DestinationFile), faximage::FaxReadError::None) << in.DestinationFile;
  ASSERT_EQ(reader.PageCount(), 2u);
  // efax puts a header band of 20 scan lines (its text, here empty) above each page, and
  // reads a TIFF page's data to the end of the file (the lines after ours are the file's
  // trailer as efax codes it): our page follows the band pixel for pixel.
  constexpr uint32_t kEfaxHeaderLines = 20;
  for (uint32_t p = 0; p < 2; ++p) {
    faximage::FaxPage page;
    ASSERT_EQ(reader.ReadPage(p, page), faximage::FaxReadError::None);
    ASSERT_GE(page.lines, kEfaxHeaderLines + kRows) << "page " << p;
    for (uint32_t y = 0; y < kEfaxHeaderLines; ++y)
      for (size_t b = 0; b < 216; ++b) ASSERT_EQ(page.Row(y)[b], 0xFF) << "the empty header band is white";
    faximage::FaxPage body = page;
    body.rows.erase(body.rows.begin(), body.rows.begin() + kEfaxHeaderLines * page.rowBytes);
    body.lines = page.lines - kEfaxHeaderLines;
    EXPECT_EQ(enginetest::PatternPixelsDiffering(body, static_cast<int>(p), kRows), 0) << "page " << p;
  }
}
