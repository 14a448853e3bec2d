// The pieces of the end-to-end tests that run the real brel program over the virtual fax
// line's pty with spandsp's fax terminal as the far machine.
//
//   LiveEvents(path)      the records of an InBox/OutBox log that are not deleted
//   CountDropFiles()      the drop files (*.snd) in the queue folder
//   WaitUntil(done, t)    polls done() every 50 ms (calling idle() between polls, e.g. to
//                         pump a Qt event loop) until it holds or t has passed
//   BrelProcess           the brel binary started with the test's environment; Stop()
//                         sends SIGTERM and returns its exit status (WaitExit() only
//                         waits for it); Kill() and the destructor kill what is still
//                         running
//   WriteModemLineSettings(rings)
//                         COM1 in service for sending and receiving, answering after
//                         `rings` rings, silent, with our station id "+1 555 0142"
//   StartFaxLine(dir, o)  the virtual line started with the usual far machine
//                         ("+1 555 0100", receiving into dir/far-received.tif); COM1 is
//                         mapped to its pty in the store
//   BrelLineTest          gtest fixture: the program folder with the sender, COM1 for
//                         sending and receiving (answering after 2 single rings),
//                         offscreen Qt and a private lock folder; StartLine(o) starts the
//                         line, LineQuiet() tells when brel has left the modem waiting for
//                         calls (LineQuietSince), RingIn() has the far machine call (RingInOn);
//                         a failed test prints the AT dialogue;
//                         brel and the line are stopped at the end
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/eventfile.h"
#include "shell/faxevent.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/temp_store.h"
#include "tools/virtual_fax_line.h"

extern char** environ;

namespace tarvix {

inline std::vector<FaxEvent> LiveEvents(const char* path) {
  std::vector<FaxEvent> out;
  EventRecordFile file;
  if (!file.Open(path, EventRecordFile::Mode::kRead)) return out;
  FaxEvent e{};
  for (int64_t i = 0; file.Read(i, &e) == 1; ++i)
    if ((e.Flags & kEventDead) == 0) out.push_back(e);
  return out;
}

// The drop files (*.snd) waiting in brel's queue folder.
inline int CountDropFiles() {
  int n = 0;
  if (DIR* d = opendir(g_Paths.QueueDir)) {
    while (struct dirent* ent = readdir(d)) {
      const std::string name = ent->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".snd") == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      const std::function<void()>& idle = {}) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (idle) idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class BrelProcess {
 public:
  BrelProcess() = default;
  BrelProcess(const BrelProcess&) = delete;
  BrelProcess& operator=(const BrelProcess&) = delete;
  ~BrelProcess() { Kill(); }

  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  bool Start(const std::vector<std::string>& args = {}) {
    std::string binary = std::string(TARVIX_BINARY_DIR) + "/brel";
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
  }

  bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
  pid_t pid() const { return pid_; }

  // SIGTERM, then up to 60 s for the exit; the exit status, or -1 when it did not exit
  // normally in time.
  int Stop(const std::function<void()>& idle = {}) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return WaitExit(idle);
  }

  // Up to 60 s for an exit something else asked for (a signal sent from elsewhere); the exit
  // status, or -1 when it did not exit normally in time (it is then killed).
  int WaitExit(const std::function<void()>& idle = {}) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                 std::chrono::seconds(60), idle);
    if (!ended) Kill();
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

inline void WriteModemLineSettings(int rings) {
  RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
  RegWriteInt(kSectionConfigure, "Modem1ComPort", 1);
  RegWriteInt(kSectionConfigure, "Modem1Usage", 3);
  RegWriteInt(kSectionConfigure, "Modem1Rings", rings);
  RegWriteInt(kSectionConfigure, "MakeSoundAfterEachEvent", 2);
  RegWriteString(kSectionConfigure, "Modem1OurTSI_CSI", "+1 555 0142");
}

// A modem job for brel's queue folder: the fax file `fax` (already written, `pages`
// pages) to `number`, recipient "Far"; 1 when the drop file was written.
inline int DropModemJob(const std::string& fax, const char* number, int pages) {
  FaxEvent job = NewFaxEvent();
  job.Flags = kEventByModem;
  SafeStrCpy(job.FaxNumber, number);
  SafeStrCpy(job.Recipient, "Far");
  SafeStrCpy(job.DestinationFile, fax.c_str());
  job.Pages = pages;
  job.TransferMode = 0;
  return WriteDropFile(g_Paths.QueueDir, job);
}

// True once the program has sent the modem nothing for 3 s (it waits for calls then); start
// is when the line was started.
inline bool LineQuietSince(const testtools::VirtualFaxLine& line, std::chrono::steady_clock::time_point start) {
  const auto d = line.dialogue();
  double last = 0;
  for (const auto& e : d)
    if (e.station == 0 && e.source == testtools::DialogueEntry::Source::Dte) last = e.ms;
  const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return !d.empty() && now - last > 3000;
}

// The far machine calls: five rings 1.5 s apart, given up 6 s after the last.
inline void RingInOn(testtools::VirtualFaxLine& line) {
  testtools::IncomingCall call;
  call.rings = 5;
  call.ringIntervalMs = 1500;
  call.giveUpAfterMs = 6000;
  line.incomingCall(call);
}

inline std::unique_ptr<testtools::VirtualFaxLine> StartFaxLine(const TempDir& dir,
                                                               testtools::VirtualFaxLineOptions o,
                                                               std::string* error) {
  o.dialDelayMs = 300;
  if (o.fax.receiveTiff.empty()) o.fax.receiveTiff = dir.Sub("far-received.tif");
  if (o.fax.ident.empty()) o.fax.ident = "+1 555 0100";
  auto line = std::make_unique<testtools::VirtualFaxLine>(o);
  if (!line->start(error)) return nullptr;
  RegWriteString("Ports", "COM1", line->ptyPath().c_str());
  return line;
}

// The end of a run of brel over the line: the AT dialogue printed when the test failed,
// brel killed when still running, the line stopped, the lock folder forgotten.
inline void EndBrelRun(bool failed, BrelProcess& brel, testtools::VirtualFaxLine* line) {
  if ((failed || getenv("PRINT_DIALOGUE")) && line) std::fprintf(stderr, "%s", line->dialogueText().c_str());
  brel.Kill();
  if (line) line->stop();
  unsetenv("TARVIX_LOCK_DIR");
}

class BrelLineTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    folder_ = MakeProgramFolderWithSender();
    WriteModemLineSettings(2);
    RegWriteInt(kSectionConfigure, "Modem1TypeOfRingToAnswer", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    EndBrelRun(HasFailure(), brel_, line_.get());
    TempStoreTest::TearDown();
  }
  void StartLine(testtools::VirtualFaxLineOptions o) {
    std::string error;
    lineStart_ = std::chrono::steady_clock::now();
    line_ = StartFaxLine(dir_, std::move(o), &error);
    ASSERT_TRUE(line_) << error;
  }
  // Milliseconds since the line started, on its clock.
  double LineNowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lineStart_).count();
  }
  // True once brel has sent the modem nothing for 3 s (it waits for calls then).
  bool LineQuiet() const { return LineQuietSince(*line_, lineStart_); }
  void RingIn() { RingInOn(*line_); }

  std::string folder_;
  BrelProcess brel_;
  std::unique_ptr<testtools::VirtualFaxLine> line_;
  std::chrono::steady_clock::time_point lineStart_;
};

}  // namespace tarvix
