// The whole path through the brel program (offscreen, its own settings store) over the
// virtual fax line's pty, with spandsp's fax terminal as the far machine: a drop file in
// the queue folder ends as an OutBox record with state 101 and the far end holds the
// page; a call rung in is answered after the configured rings and ends as a DCX in faxin
// whose pages equal what the far end sent, with an InBox record of state 101.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "faxengine/engine_test_util.h"
#include "faximage/dcx.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/temp_store.h"
#include "tools/fax_tiff.h"
#include "tools/virtual_fax_line.h"

extern char** environ;

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::IncomingCall;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = 300;

std::vector<FaxEvent> ReadLog(const char* path) {
  std::vector<FaxEvent> out;
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kRead)) return out;
  FaxEvent e{};
  for (int64_t i = 0; file.Read(i, &e) == 1; ++i)
    if ((e.Flags & kEventDead) == 0) out.push_back(e);
  return out;
}

class BrelFaxLineTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    folder_ = MakeProgramFolderWithSender();
    RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
    RegWriteInt(kSectionConfigure, "Modem1ComPort", 1);
    RegWriteInt(kSectionConfigure, "Modem1Usage", 3);
    RegWriteInt(kSectionConfigure, "Modem1Rings", 2);
    RegWriteInt(kSectionConfigure, "Modem1TypeOfRingToAnswer", 1);
    RegWriteInt(kSectionConfigure, "MakeSoundAfterEachEvent", 2);
    RegWriteString(kSectionConfigure, "Modem1OurTSI_CSI", "+1 555 0142");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
    binary_ = std::string(TARVIX_BINARY_DIR) + "/brel";
  }
  void TearDown() override {
    if (HasFailure() && line_) std::fprintf(stderr, "%s", line_->dialogueText().c_str());
    if (pid_ > 0 && kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (line_) line_->stop();
    unsetenv("TARVIX_LOCK_DIR");
    TempStoreTest::TearDown();
  }
  void StartLine(const std::string& farSends) {
    VirtualFaxLineOptions o;
    o.dialDelayMs = 300;
    o.fax.receiveTiff = dir_.Sub("far-received.tif");
    o.fax.sendTiff = farSends;
    o.fax.ident = "+1 555 0100";
    line_ = std::make_unique<VirtualFaxLine>(o);
    std::string error;
    lineStart_ = std::chrono::steady_clock::now();
    ASSERT_TRUE(line_->start(&error)) << error;
    RegWriteString("Ports", "COM1", line_->ptyPath().c_str());
  }
  void StartBrel() {
    char* argv[] = {binary_.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, binary_.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  int StopBrel() {
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60s);
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Milliseconds since the line started, on its clock.
  double LineNowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lineStart_).count();
  }
  static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  std::string folder_, binary_;
  pid_t pid_ = -1;
  std::unique_ptr<VirtualFaxLine> line_;
  std::chrono::steady_clock::time_point lineStart_;
};

}  // namespace

TEST_F(BrelFaxLineTest, DropFileIsSentAndARingingCallIsReceived) {
  const std::string farSends = dir_.Sub("far-sends.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, 2, true, kRows, &error)) << error;
  StartLine(farSends);
  StartBrel();

  // 1. A send from a drop file.
  const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(fax, 1, kRows));
  FaxEvent job = NewFaxEvent();
  job.Flags = kEventByModem;
  SafeStrCpy(job.FaxNumber, "5550100");
  SafeStrCpy(job.Recipient, "Far");
  SafeStrCpy(job.DestinationFile, fax.c_str());
  job.Pages = 1;
  job.TransferMode = 0;
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, job), 1);
  ASSERT_TRUE(WaitFor([] { return ReadLog(g_Paths.OutBoxLog).size() == 1; }, 240s)) << "no OutBox record";
  const FaxEvent sent = ReadLog(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(sent.State, 101);
  EXPECT_EQ(sent.EventError, 0);
  EXPECT_STREQ(sent.RemoteId, "+1 555 0100");
  ASSERT_TRUE(line_->waitForFarFinished(30s));
  EXPECT_EQ(line_->farResult().completionCode, 0) << line_->farResult().completionText;
  EXPECT_EQ(line_->farResult().pagesReceived, 1);
  std::vector<testtools::FaxBitmap> got;
  ASSERT_TRUE(testtools::readFaxTiff(line_->farResult().receivedTiff, &got, &error)) << error;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(testtools::comparePage(got[0], 0, kRows), 0) << "the far end's page equals ours";

  // 2. A call rings in: answered after two rings. After the send the modem is initialised
  // for receiving again; the call comes once the port has been quiet for 3 s.
  ASSERT_TRUE(WaitFor([this] {
    const auto d = line_->dialogue();
    double last = 0;
    for (const auto& e : d)
      if (e.station == 0 && e.source == testtools::DialogueEntry::Source::Dte) last = e.ms;
    return !d.empty() && d.back().ms - last >= 0 && LineNowMs() - last > 3000;
  }, 60s));
  const size_t before = line_->dialogue().size();
  IncomingCall call;
  call.rings = 5;
  call.ringIntervalMs = 1500;
  call.giveUpAfterMs = 6000;
  line_->incomingCall(call);
  ASSERT_TRUE(WaitFor([] { return ReadLog(g_Paths.InBoxLog).size() == 1; }, 240s)) << "no InBox record";
  const FaxEvent in = ReadLog(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 101);
  EXPECT_EQ(in.EventError, 0);
  EXPECT_EQ(in.EventType, kEventTypeReceive);
  EXPECT_STREQ(in.RemoteId, "+1 555 0100");
  int ringsBeforeAnswer = 0;
  const auto dialogue = line_->dialogue();
  for (size_t i = before; i < dialogue.size(); ++i) {
    if (dialogue[i].station != 0) continue;
    if (dialogue[i].source == testtools::DialogueEntry::Source::Dte && dialogue[i].text == "ATA") break;
    if (dialogue[i].source == testtools::DialogueEntry::Source::Modem && dialogue[i].text == "RING")
      ++ringsBeforeAnswer;
  }
  EXPECT_EQ(ringsBeforeAnswer, 2) << "answered after the configured rings";
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(in.DestinationFile), faximage::FaxReadError::None) << in.DestinationFile;
  ASSERT_TRUE(reader.IsDcx());
  ASSERT_EQ(reader.PageCount(), 2u);
  for (uint32_t p = 0; p < 2; ++p) {
    faximage::FaxPage page;
    ASSERT_EQ(reader.ReadPage(p, page), faximage::FaxReadError::None);
    ASSERT_EQ(page.lines, static_cast<uint32_t>(kRows)) << "page " << p;
    EXPECT_EQ(enginetest::PatternPixelsDiffering(page, static_cast<int>(p), kRows), 0) << "page " << p;
  }

  EXPECT_EQ(StopBrel(), 0);
  SettingsStore::ResetCurrent();
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 3) << "the channel stays in service";
}
