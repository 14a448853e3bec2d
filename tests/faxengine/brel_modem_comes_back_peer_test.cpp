// The real brel program (offscreen, its own settings store) listening for calls on a modem
// whose device goes away and comes back at the same path, as a USB modem unplugged and
// plugged in again: the virtual fax line's pty closes and the device link disappears, then a
// new line's pty is linked at the same path. brel lets go of the dead port (no descriptor of
// the old pty is left), takes the modem up again on its own once the device is back, and the
// next call from spandsp's far fax machine is answered and received: an InBox record of state
// 101 whose DCX holds the far end's pages.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "faxengine/engine_test_util.h"
#include "faximage/dcx.h"
#include "shell/settings.h"
#include "support/brel_line_fixture.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = testtools::kLinePageRows;

// True while process pid holds a descriptor of the device at path (open or deleted since).
bool HoldsDevice(pid_t pid, const std::string& path) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool holds = false;
  while (struct dirent* e = readdir(d)) {
    char target[512];
    const ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<size_t>(n));
    if (t == path || t == path + " (deleted)") holds = true;
  }
  closedir(d);
  return holds;
}

class BrelModemComesBackTest : public BrelLineTest {
 protected:
  // A line whose far machine sends farSends when it calls, its pty linked at link_ (COM1).
  void PlugLine(const std::string& farSends) {
    VirtualFaxLineOptions o;
    o.fax.sendTiff = farSends;
    o.fax.receiveTiff = dir_.Sub("far-received.tif");
    o.fax.ident = "+1 555 0100";
    o.dialDelayMs = 300;
    line_ = std::make_unique<VirtualFaxLine>(o);
    lineStart_ = std::chrono::steady_clock::now();
    std::string error;
    ASSERT_TRUE(line_->start(&error)) << error;
    unlink(link_.c_str());
    ASSERT_EQ(symlink(line_->ptyPath().c_str(), link_.c_str()), 0);
    RegWriteString("Ports", "COM1", link_.c_str());
  }
  // The line's modem was initialised (brel set the fax class) and brel left it waiting.
  bool Listening() const {
    for (const auto& e : line_->dialogue())
      if (e.station == 0 && e.source == testtools::DialogueEntry::Source::Dte && e.text == "AT+FCLASS=1")
        return LineQuiet();
    return false;
  }

  std::string link_ = dir_.Sub("ttyModem");
};

TEST_F(BrelModemComesBackTest, TheNextCallAfterTheDeviceCameBackIsReceived) {
  const std::string farSends = dir_.Sub("far-sends.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, 1, true, kRows, &error)) << error;
  PlugLine(farSends);
  ASSERT_TRUE(brel_.Start());
  ASSERT_TRUE(WaitUntil([this] { return Listening(); }, 120s)) << "brel did not take up the modem";
  const std::string firstPty = line_->ptyPath();
  ASSERT_TRUE(HoldsDevice(brel_.pid(), firstPty));

  // The device goes away: the line's pty closes, and the link to it is gone.
  line_->stop();
  unlink(link_.c_str());
  ASSERT_TRUE(WaitUntil([&] { return !HoldsDevice(brel_.pid(), firstPty); }, 60s))
      << "brel kept the dead port";

  // It comes back at the same path, as a new pty; brel takes it up by itself.
  line_.reset();
  PlugLine(farSends);
  ASSERT_TRUE(WaitUntil([this] { return Listening(); }, 120s)) << "brel did not take the modem up again";
  EXPECT_TRUE(HoldsDevice(brel_.pid(), line_->ptyPath()));

  RingIn();
  ASSERT_TRUE(WaitUntil([] { return LiveEvents(g_Paths.InBoxLog).size() == 1; }, 240s)) << "the call rang unheard";
  const FaxEvent in = LiveEvents(g_Paths.InBoxLog)[0];
  EXPECT_EQ(in.State, 101);
  EXPECT_EQ(in.EventError, 0);
  EXPECT_STREQ(in.RemoteId, "+1 555 0100");
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(in.DestinationFile), faximage::FaxReadError::None) << in.DestinationFile;
  ASSERT_EQ(reader.PageCount(), 1u);
  faximage::FaxPage page;
  ASSERT_EQ(reader.ReadPage(0, page), faximage::FaxReadError::None);
  ASSERT_EQ(page.lines, static_cast<uint32_t>(kRows));
  EXPECT_EQ(enginetest::PatternPixelsDiffering(page, 0, kRows), 0);

  EXPECT_EQ(brel_.Stop(), 0);
  SettingsStore::ResetCurrent();
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Modem1Usage", -1), 3) << "the channel is in service again";
}

}  // namespace
