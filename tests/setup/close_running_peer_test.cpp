/*
 * Tests CloseRunningMain, which reads TransHandle under the Handles key and returns 0 when it is
 * missing or "0". Otherwise it sends command 65000 over the instance socket found beside the given
 * folder, tells the user once, and polls through the wait callback, giving up after eleven polls.
 * It returns 1 once the value reads "0" and -1 when it never does. The tell and wait callbacks are
 * injected, so the tests can count messages and polls without real delays.
 */
#include "setup/close_running.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/instance.h"
#include "platform/settings_store.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// The Handles key both the test and CloseRunningMain use: a nonzero TransHandle under it means a
// brel process is counted as running.
constexpr const char* kHandles = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Handles";

class CloseRunningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server callback opens its own store on this same file, so a write made there is seen
    // through store_.
    store_ = SettingsStore::Open(dir_.Sub("registry.db"));
    ASSERT_TRUE(store_);
  }
  // A stand-in for brel's instance side: on 65000 it writes TransHandle 0 when told to.
  void StartBrel(bool obeys) {
    // Start returns 1 on success; the socket path comes from dir_, which is the same folder
    // CloseRunningMain is given, so it finds this server.
    ASSERT_EQ(server_.Start(InstanceSocketPath(dir_.path(), "brel"),
                            [this, obeys](std::uint32_t command, std::int64_t, int connection) {
                              // Every command is recorded and answered; obeys only decides whether
                              // TransHandle is cleared afterwards.
                              received_ = command;
                              server_.Reply(connection, command, 0);
                              if (obeys && command == ID_SETUP_CLOSE_APP) {
                                auto s = SettingsStore::Open(dir_.Sub("registry.db"));
                                s->Set(kHandles, "TransHandle", "0");
                              }
                            }),
              1)
        << server_.error();
  }
  TempDir dir_;
  std::unique_ptr<SettingsStore> store_;
  InstanceServer server_;
  // Atomic because the server's thread writes it while the test thread reads it.
  std::atomic<std::uint32_t> received_{0};
  std::vector<std::string> told_;
  int waits_ = 0;
  std::function<void(const std::string&)> tell_ = [this](const std::string& m) { told_.push_back(m); };
  // Counts each poll and sleeps a tenth of the asked time, so the server thread can act without
  // eleven polls slowing the test.
  std::function<void(int)> wait_ = [this](int ms) {
    ++waits_;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms / 10));  // the stand-in needs a moment
  };
};

TEST_F(CloseRunningTest, NothingRunningMeansNoMessageAndNoWait) {
  EXPECT_EQ(CloseRunningMain(dir_.path(), store_.get(), tell_, wait_), 0) << "TransHandle missing";
  store_->Set(kHandles, "TransHandle", "0");
  EXPECT_EQ(CloseRunningMain(dir_.path(), store_.get(), tell_, wait_), 0) << "TransHandle 0";
  EXPECT_TRUE(told_.empty());
  EXPECT_EQ(waits_, 0);
}

TEST_F(CloseRunningTest, RunningBrelGetsTheCloseRequestAndEnds) {
  StartBrel(true);
  // The server clears this value to "0" when told to close, which ends the polling early.
  store_->Set(kHandles, "TransHandle", std::to_string(getpid()));
  EXPECT_EQ(CloseRunningMain(dir_.path(), store_.get(), tell_, wait_), 1);
  EXPECT_EQ(received_.load(), 65000u);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], "Closing [Tarvix for Windows] as it can not be running while doing this operation...");
  // Between 1 and 11 polls, depending on when the server thread's write lands.
  EXPECT_GE(waits_, 1);
  EXPECT_LE(waits_, 11);
  server_.Stop();
}

TEST_F(CloseRunningTest, BrelThatStaysIsGivenElevenPollsThenTheSetupGoesOn) {
  StartBrel(false);
  store_->Set(kHandles, "TransHandle", "4242");
  EXPECT_EQ(CloseRunningMain(dir_.path(), store_.get(), tell_, wait_), -1);
  EXPECT_EQ(waits_, 11);
  EXPECT_EQ(received_.load(), 65000u);
  server_.Stop();
}

// No server is started; deleting the value after the first poll is not read as "0", so all eleven
// polls run and the result is -1.
TEST_F(CloseRunningTest, DisappearingValueCountsAsStillRunning) {
  store_->Set(kHandles, "TransHandle", "4242");
  int polls = 0;
  auto wait = [&](int) {
    if (++polls == 1) store_->DeleteValue(kHandles, "TransHandle");
  };
  EXPECT_EQ(CloseRunningMain(dir_.path(), store_.get(), tell_, wait), -1) << "nobody listens, the value went";
  EXPECT_EQ(polls, 11);
}

}  // namespace
