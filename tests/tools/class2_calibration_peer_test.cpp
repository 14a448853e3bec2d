// Calibration of the Class 2 / 2.0 modem simulator against two programs nobody here wrote: Debian's
// efax (-o0 drives Class 2.0, -o2 Class 2) sends faxes through the simulator and receives faxes from
// it, and mgetty's sendfax sends through it in both classes. The far fax machine behind the
// simulator is spandsp's; its pages (and the pages efax writes) are decoded by libtiff and compared
// pixel for pixel with the pattern that went in. Only a simulator that passes these may judge the
// engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/class2_modem_sim.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace tarvix::testtools;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr int kRows = 300;
constexpr int kWidth = 1728;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A page of the test pattern as a raw PBM (the input both programs' converters take).
bool writePatternPbm(const std::string& path, int page) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << kWidth << " " << kRows << "\n";
  std::string row(kWidth / 8, '\0');
  for (int y = 0; y < kRows; ++y) {
    std::fill(row.begin(), row.end(), '\0');
    for (int x = 0; x < kWidth; ++x)
      if (testPagePixel(page, x, y, kRows)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

// Pixels of `got` rows [from, to) that differ from pattern page `page` shifted down by `shift` rows.
long differingRows(const FaxBitmap& got, int page, int shift, int from, int to) {
  long diff = 0;
  for (int y = from; y < to; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int gy = y + shift;
      bool black = gy < got.rows && got.black(x, gy);
      if (black != testPagePixel(page, x, y, kRows)) ++diff;
    }
  return diff;
}

long blackPixels(const FaxBitmap& got, int from, int to) {
  long n = 0;
  for (int y = from; y < to && y < got.rows; ++y)
    for (int x = 0; x < kWidth; ++x) n += got.black(x, y) ? 1 : 0;
  return n;
}

struct Case {
  const char* name;
  const char* classOption;  // efax -o / sendfax -C
  const char* serviceClass;
  int pages;
  bool fine;
};

class Class2Calibration : public ::testing::Test {
 protected:
  void SetUp() override { NextCase(); }
  void TearDown() override { EndCase(); }

  // A fresh folder and no simulator: the start of each case of a table.
  void NextCase() {
    EndCase();
    char tmpl[] = "/tmp/tarvix-c2cal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void EndCase() {
    if (dir_.empty()) return;
    if (HasFailure()) {
      if (sim_) std::fprintf(stderr, "%s", sim_->dialogueText().c_str());
      std::fprintf(stderr, "peer log:\n%s\n", readText(dir_ + "/peer.log").c_str());
    }
    stopPeer();
    sim_.reset();
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

  void startSim(Class2ModemOptions o) {
    o.logFile = dir_ + "/dialogue.log";
    sim_ = std::make_unique<Class2ModemSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }

  // Runs a shell command line (output to peer.log) in the background.
  void startPeer(const std::string& line) {
    std::string cmd = "cd " + dir_ + " && exec " + line + " > " + dir_ + "/peer.log 2>&1";
    std::vector<std::string> argv = {"/bin/sh", "-c", cmd};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&peer_, raw[0], nullptr, nullptr, raw.data(), environ), 0);
  }
  // Runs a converter to its end; true on exit status 0.
  bool run(const std::string& line) {
    std::string cmd = "cd " + dir_ + " && " + line + " 2>>" + dir_ + "/convert.log";
    return std::system(cmd.c_str()) == 0;
  }
  int waitPeer(std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(peer_, &status, WNOHANG) == peer_) {
        peer_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  void stopPeer() {
    if (peer_ <= 0) return;
    kill(peer_, SIGTERM);
    waitpid(peer_, nullptr, 0);
    peer_ = -1;
  }

  // The pattern pages as TIFF files in efax's own format (efix converts them).
  std::vector<std::string> efaxPages(int pages, bool fine) {
    std::vector<std::string> files;
    const std::string res = fine ? "204x196" : "204x98";
    for (int p = 0; p < pages; ++p) {
      std::string pbm = "page" + std::to_string(p) + ".pbm";
      std::string tif = "page" + std::to_string(p) + ".tif";
      EXPECT_TRUE(writePatternPbm(dir_ + "/" + pbm, p));
      EXPECT_TRUE(run("efix -i pbm -o tiffg3 -R " + res + " -r " + res + " " + pbm + " > " + tif)) << tif;
      files.push_back(tif);
    }
    return files;
  }

  // The pattern pages as G3 files for sendfax (mgetty's pbm2g3 converts them).
  std::vector<std::string> sendfaxPages(int pages) {
    std::vector<std::string> files;
    for (int p = 0; p < pages; ++p) {
      std::string pbm = "page" + std::to_string(p) + ".pbm";
      std::string g3 = "page" + std::to_string(p) + ".g3";
      EXPECT_TRUE(writePatternPbm(dir_ + "/" + pbm, p));
      EXPECT_TRUE(run("pbm2g3 " + pbm + " > " + g3)) << g3;
      files.push_back(g3);
    }
    return files;
  }

  std::vector<FaxBitmap> farPages() {
    std::vector<FaxBitmap> pages;
    std::string error;
    EXPECT_TRUE(sim_->waitForFarFinished(20s)) << "the far fax finishes";
    FarFaxResult far = sim_->farResult();
    EXPECT_EQ(far.completionCode, 0) << far.completionText;
    EXPECT_TRUE(readFaxTiff(dir_ + "/far.tif", &pages, &error)) << error;
    return pages;
  }

  // What the simulator recorded of a send: one page report per page, all good, the last one EOP.
  void expectSendSession(const Case& c) {
    ASSERT_TRUE(sim_->waitForSessionEnd(10s));
    auto sessions = sim_->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const Class2SessionReport& s = sessions[0];
    EXPECT_EQ(s.direction, Class2SessionReport::Direction::Send);
    EXPECT_EQ(s.serviceClass, c.serviceClass);
    EXPECT_EQ(s.remoteIdent, "+1 555 0100") << "the far fax's CSI";
    EXPECT_EQ(s.hangUpCode, 0);
    ASSERT_EQ(static_cast<int>(s.pages.size()), c.pages);
    for (int p = 0; p < c.pages; ++p) {
      EXPECT_EQ(s.pages[p].pageReport, 1) << "page " << p;
      EXPECT_EQ(s.pages[p].badRows, 0) << "page " << p;
      EXPECT_EQ(s.pages[p].verticalResolution, c.fine ? 1 : 0) << "page " << p;
      EXPECT_EQ(s.pages[p].postPage, p + 1 == c.pages ? 2 : 0) << "page " << p;
    }
  }

  std::string dir_;
  std::unique_ptr<Class2ModemSim> sim_;
  pid_t peer_ = -1;
};

const Case kSendCases[] = {
    {"class 2.0, one page, normal", "0", "2.0", 1, false},
    {"class 2.0, one page, fine", "0", "2.0", 1, true},
    {"class 2.0, three pages, normal", "0", "2.0", 3, false},
    {"class 2.0, three pages, fine", "0", "2.0", 3, true},
    {"class 2, one page, normal", "2", "2", 1, false},
    {"class 2, one page, fine", "2", "2", 1, true},
    {"class 2, three pages, normal", "2", "2", 3, false},
    {"class 2, three pages, fine", "2", "2", 3, true},
};

}  // namespace

// efax dials through the simulator; the far fax holds each page below efax's header band.
TEST_F(Class2Calibration, EfaxSendsThroughTheSimulator) {
  if (!std::filesystem::exists("/usr/bin/efax")) GTEST_SKIP() << "efax is not installed";
  for (const Case& c : kSendCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Class2ModemOptions o;
    o.far.receiveTiff = dir_ + "/far.tif";
    o.drainBytesPerSecond = 12000;  // paced, so that efax sees each page take a second or more
    startSim(o);
    std::string files;
    for (const auto& f : efaxPages(c.pages, c.fine)) files += " " + f;
    startPeer("/usr/bin/efax -d " + sim_->ptyPath() + " -o" + c.classOption + " -x " + dir_ +
              "/lock -l '+1 555 0200' -h '' -v ewinrftchma -t 5550100" + files);
    ASSERT_EQ(waitPeer(120s), 0) << "efax reports the fax sent";
    EXPECT_NE(readText(dir_ + "/peer.log").find("sent -> page" + std::to_string(c.pages - 1) + ".tif"),
              std::string::npos)
        << "efax counts the last page sent";
    auto pages = farPages();
    ASSERT_EQ(static_cast<int>(pages.size()), c.pages);
    EXPECT_EQ(sim_->farResult().remoteIdent, "+1 555 0200") << "efax's id reached the far fax as TSI";
    for (int p = 0; p < c.pages; ++p) {
      const FaxBitmap& page = pages[p];
      EXPECT_FLOAT_EQ(page.yResolution, c.fine ? 196.0f : 98.0f) << "page " << p;
      if (c.fine) {
        // efax puts a band of 20 white rows (its header, here empty) above the page.
        ASSERT_EQ(page.rows, 20 + kRows) << "page " << p;
        EXPECT_EQ(blackPixels(page, 0, 20), 0) << "page " << p;
        EXPECT_EQ(differingRows(page, p, 20, 0, kRows), 0) << "page " << p;
      } else {
        // At 98 lines per inch efax's band takes the first 11 rows and the page follows 6 rows
        // lower: from its row 5 on the page is there pixel for pixel.
        ASSERT_EQ(page.rows, 6 + kRows) << "page " << p;
        EXPECT_EQ(blackPixels(page, 0, 10), 0) << "page " << p;
        EXPECT_EQ(differingRows(page, p, 6, 5, kRows), 0) << "page " << p;
      }
    }
    expectSendSession(c);
    if (HasFailure()) return;
  }
}

// Paced at the line's own rate, efax finds the modem's flow control working.
TEST_F(Class2Calibration, EfaxFindsTheFlowControlWorkingAtTheLineRate) {
  if (!std::filesystem::exists("/usr/bin/efax")) GTEST_SKIP() << "efax is not installed";
  Class2ModemOptions o;
  o.far.receiveTiff = dir_ + "/far.tif";
  o.drainBytesPerSecond = 1800;  // 14400 bit/s
  startSim(o);
  auto files = efaxPages(1, false);
  startPeer("/usr/bin/efax -d " + sim_->ptyPath() + " -o0 -x " + dir_ + "/lock -l '+1 555 0200' -h '' -t 5550100 " +
            files[0]);
  ASSERT_EQ(waitPeer(120s), 0);
  std::string log = readText(dir_ + "/peer.log");
  EXPECT_EQ(log.find("flow control did not work"), std::string::npos) << log;
  auto d = sim_->dialogueText();
  EXPECT_NE(d.find("XOFF"), std::string::npos) << "the modem held efax back";
  EXPECT_NE(d.find("XON"), std::string::npos) << "and let it go on";
  auto pages = farPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(differingRows(pages[0], 0, 6, 5, kRows), 0);
}

// efax answers a call the simulator rings in with, and writes each page the far fax sent.
TEST_F(Class2Calibration, EfaxReceivesFromTheSimulator) {
  if (!std::filesystem::exists("/usr/bin/efax")) GTEST_SKIP() << "efax is not installed";
  for (const Case& c : kSendCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    std::string error;
    ASSERT_TRUE(writeTestFaxTiff(dir_ + "/send.tif", c.pages, c.fine, kRows, &error)) << error;
    Class2ModemOptions o;
    o.far.sendTiff = dir_ + "/send.tif";
    startSim(o);
    IncomingCall call;
    call.rings = 20;
    call.ringIntervalMs = 1000;
    sim_->incomingCall(call);
    ASSERT_GE(sim_->waitFor("RING", 5s), 0);
    startPeer("/usr/bin/efax -d " + sim_->ptyPath() + " -o" + c.classOption + " -x " + dir_ +
              "/lock -l '+1 555 0200' -v ewinrftchma -r " + dir_ + "/rx");
    ASSERT_EQ(waitPeer(120s), 0) << "efax reports the fax received";
    ASSERT_TRUE(sim_->waitForFarFinished(10s));
    FarFaxResult far = sim_->farResult();
    EXPECT_EQ(far.completionCode, 0) << far.completionText;
    EXPECT_EQ(far.pagesSent, c.pages);
    EXPECT_EQ(far.remoteIdent, "+1 555 0200") << "efax's id reached the far fax as CSI";
    for (int p = 0; p < c.pages; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "/rx.%03d", p + 1);
      std::vector<FaxBitmap> got;
      ASSERT_TRUE(readFaxTiff(dir_ + name, &got, &error)) << error;
      ASSERT_EQ(got.size(), 1u);
      EXPECT_FLOAT_EQ(got[0].yResolution, c.fine ? 196.0f : 98.0f) << "page " << p;
      EXPECT_EQ(comparePage(got[0], p, kRows), 0) << "efax holds page " << p << " pixel for pixel";
    }
    auto sessions = sim_->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].direction, Class2SessionReport::Direction::Receive);
    EXPECT_EQ(sessions[0].remoteIdent, "+1 555 0100") << "the far fax's TSI";
    EXPECT_EQ(sessions[0].hangUpCode, 0);
    ASSERT_EQ(static_cast<int>(sessions[0].pages.size()), c.pages);
    for (int p = 0; p < c.pages; ++p) EXPECT_EQ(sessions[0].pages[p].postPage, p + 1 == c.pages ? 2 : 0);
    if (HasFailure()) return;
  }
}

// mgetty's sendfax sends G3 pages through the simulator, told the class (-C) and the resolution.
TEST_F(Class2Calibration, SendfaxSendsThroughTheSimulator) {
  if (!std::filesystem::exists("/usr/sbin/sendfax")) GTEST_SKIP() << "sendfax (mgetty-fax) is not installed";
  const char* sendfaxClass[] = {"c2.0", "cls2"};
  for (const Case& c : kSendCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Class2ModemOptions o;
    o.far.receiveTiff = dir_ + "/far.tif";
    o.drainBytesPerSecond = 12000;
    startSim(o);
    std::string files;
    for (const auto& f : sendfaxPages(c.pages)) files += " " + f;
    std::string tty = sim_->ptyPath().substr(std::string("/dev/").size());
    startPeer(std::string("/usr/sbin/sendfax -v -x 4 -l ") + tty + " -C " +
              sendfaxClass[std::string(c.serviceClass) == "2" ? 1 : 0] + (c.fine ? "" : " -n") + " 5550100" +
              files);
    ASSERT_EQ(waitPeer(120s), 0) << "sendfax reports all pages sent";
    auto pages = farPages();
    ASSERT_EQ(static_cast<int>(pages.size()), c.pages);
    for (int p = 0; p < c.pages; ++p) {
      EXPECT_FLOAT_EQ(pages[p].yResolution, c.fine ? 196.0f : 98.0f) << "page " << p;
      EXPECT_EQ(comparePage(pages[p], p, kRows), 0) << "page " << p << " pixel for pixel";
    }
    ASSERT_TRUE(sim_->waitForSessionEnd(10s));
    auto sessions = sim_->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].serviceClass, c.serviceClass);
    ASSERT_EQ(static_cast<int>(sessions[0].pages.size()), c.pages);
    for (int p = 0; p < c.pages; ++p) {
      EXPECT_EQ(sessions[0].pages[p].pageReport, 1);
      EXPECT_EQ(sessions[0].pages[p].verticalResolution, c.fine ? 1 : 0);
    }
    if (HasFailure()) return;
  }
}
