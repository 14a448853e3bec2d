// Shared pieces of the modem link tests: pointing Modem1 at a pty, a feeder
// that drains the modem log as the Event Monitor does, and a scripted answer
// to the modem problem choice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_init.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace modemtest {

// Points port 1 of Modem1 at path: COM1 of section Ports.
inline void PointModem1At(const std::string& path) {
  g_Settings.Modem1ComPort = 1;
  RegWriteString("Ports", "COM1", path.c_str());
}

// Drains g_ModemLogText every few milliseconds, as the monitor's feeder does.
class LogFeeder {
 public:
  LogFeeder() {
    TakeModemLogText();
    thread_ = std::thread([this] {
      while (!stop_) {
        std::string part = TakeModemLogText();
        if (!part.empty()) {
          std::lock_guard<std::mutex> lock(mu_);
          text_ += part;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~LogFeeder() { Stop(); }
  void Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      text_ += TakeModemLogText();
    }
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  // The lines of the log (each ended by CR in the log).
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::string t = Text();
    size_t pos = 0;
    while (pos < t.size()) {
      size_t cr = t.find('\r', pos);
      if (cr == std::string::npos) cr = t.size();
      out.push_back(t.substr(pos, cr - pos));
      pos = cr + 1;
    }
    return out;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string text_;
  std::thread thread_;
};

// Answers each modem problem choice with the next scripted answer (the last
// one repeats), recording the title and text that were shown.
struct ChoiceScript {
  static inline std::vector<int> answers;
  static inline std::vector<std::string> titles;
  static inline std::vector<std::string> texts;
  static inline int configurePosts = 0;
  static void Ask() {
    titles.push_back(g_ModemErrorTitle);
    texts.push_back(g_ModemErrorText);
    size_t i = titles.size() - 1;
    int answer = answers.empty() ? kChoiceRunWithout : answers[i < answers.size() ? i : answers.size() - 1];
    SetModemErrorChoice(answer);
    EndModemErrorWait();
  }
  static void Configure() { ++configurePosts; }
  static void Install(std::vector<int> a) {
    answers = std::move(a);
    titles.clear();
    texts.clear();
    configurePosts = 0;
    ModemUiHooks hooks;
    hooks.askChoice = Ask;
    hooks.postConfigure = Configure;
    SetModemUiHooks(hooks);
  }
};

inline void ResetChannel() {
  g_Modem1Port.Close();
  ResetModemReader();
  ResetModemSessionFlags();
  g_ModemWork = {};
  g_Use38400 = 0;
  g_ClassInUse = 4;
  SetSessionState(0);
  EngineBusy = 0;
  EngineInitialising = 0;
  EnginePauseFlag = 0;
  RingWaitActive = 0;
  RequestFlagsClear(0xFF);
  SessionAbortRequest = 0;
}

// A private settings store, the settings at their defaults and the channel at rest.
class ModemStoreTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ResetChannel();
  }
  void TearDown() override {
    ResetChannel();
    TempStoreTest::TearDown();
  }
};

}  // namespace modemtest
