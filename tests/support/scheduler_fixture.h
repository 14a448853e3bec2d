// Fixture for the scheduler, log writer and Send Queue tests: a private settings store
// and program folder, the channel and scheduler words reset, fast timings, recording
// windows and a stand-in engine.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell_windows.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/event_log_writers.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/watchdog.h"
#include "standin_engine.h"
#include "temp_store.h"

namespace tarvix {

class SchedulerFixture : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MakeProgramFolder();
    tarvix::ResetChannelWords();
    tarvix::SchedulerTiming t;
    t.pass_ms = 1;
    t.drop_size_wait_ms = 1;
    t.step_wait_ms = 1;
    t.shutdown_engine_wait_ms = 10000;
    tarvix::SetSchedulerTiming(t);
    tarvix::ResetSchedulerState();
    tarvix::SetLogFollowUps({});
    tarvix::SetAutoPrintWaitMs(1);
    // No modem port unless a test asks for one; e-mail on as the defaults have it.
    g_Settings.Modem1ComPort = 0;
  }

  void TearDown() override {
    StopScheduler();
    g_StartupComplete = 0;
    engine_.Stop();
    for (int k = 0; k < tarvix::kWorkerCount; ++k) tarvix::JoinWorker(static_cast<tarvix::WorkerKind>(k));
    tarvix::SetLogFollowUps({});
    tarvix::ResetChannelWords();
    tarvix::SetSchedulerTiming(tarvix::SchedulerTiming{});
    tarvix::ResetSchedulerState();
    TempStoreTest::TearDown();
  }

  void StartScheduler() {
    g_StartupComplete = 1;
    ASSERT_TRUE(tarvix::StartSchedulerThread());
    running_ = true;
  }

  // Raises the stop flag and waits for the scheduler to end (it flushes what waits).
  void StopScheduler() {
    if (!running_) return;
    RaiseStopFlag();
    tarvix::JoinWorker(tarvix::kWorkerScheduler);
    running_ = false;
  }

  static FaxEvent MakeSend(uint32_t via, const char* number, const char* recipient = "Someone") {
    FaxEvent e{};
    e.Signature = kFaxEventSignature;
    e.Flags = via;
    e.EventType = 0;
    SafeStrCpy(e.FaxNumber, number, sizeof e.FaxNumber);
    SafeStrCpy(e.Recipient, recipient, sizeof e.Recipient);
    return e;
  }

  static std::vector<FaxEvent> ReadAll(const char* path) {
    std::vector<FaxEvent> out;
    EventRecordFile file;
    if (!file.Open(path, EventRecordFile::Mode::kRead)) return out;
    FaxEvent e{};
    for (int64_t i = 0; file.Read(i, &e) == 1; ++i) out.push_back(e);
    return out;
  }

  static std::vector<FaxEvent> ReadLive(const char* path) {
    std::vector<FaxEvent> out;
    for (const FaxEvent& e : ReadAll(path))
      if ((e.Flags & kEventDead) == 0) out.push_back(e);
    return out;
  }

  // Polls until the condition holds (a generous bound; never a timing assertion). The
  // pause between polls doubles from 1 ms up to 20 ms: a quick condition is seen at once,
  // and a wait for a fax call does not keep a core busy reading the logs.
  static bool WaitUntil(const std::function<bool()>& cond,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    std::chrono::milliseconds pause(1);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
  }

  static int CountFiles(const char* dir, const char* suffix);

  FakeShellWindows windows_;
  StandInEngine engine_;
  bool running_ = false;
};

inline int SchedulerFixture::CountFiles(const char* dir, const char* suffix) {
  int n = 0;
  std::string s = suffix;
  if (DIR* d = opendir(dir)) {
    while (struct dirent* ent = readdir(d)) {
      std::string name = ent->d_name;
      if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

}  // namespace tarvix
