// Fax calls of the engine through the Class 2 / 2.0 modem simulator (tests/tools): a pty
// AT server whose own T.30 is spandsp's fax terminal, with a second one as the far fax
// machine. The test plays the engine thread's role: it initialises the modem with a
// class override and runs the engine's send driver (SendFaxSession: bit order commands,
// dial, session, hang-up) or its answer and receive drivers on a bound session.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/class1_fixture.h"
#include "faxengine/class2.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_support.h"
#include "faximage/dcx.h"
#include "tools/class2_modem_sim.h"
#include "tools/fax_tiff.h"

namespace class2test {

using namespace tarvix;
using tarvix::testtools::Class2DialOutcome;
using tarvix::testtools::Class2Fault;
using tarvix::testtools::Class2FaultKind;
using tarvix::testtools::Class2ModemOptions;
using tarvix::testtools::Class2ModemSim;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::FaxBitmap;

inline constexpr uint8_t kClass2 = 2;
inline constexpr uint8_t kClass20 = 3;

inline const char* ClassName(uint8_t cls) {
  return cls == kClass20 ? "2.0" : "2";
}

// The simulator's faults: one of page `page` (for a bad page report `value` is the
// report, for a hang-up code the code), or ERROR to the `occurrence`-th command that
// starts with `command`.
inline Class2Fault PageFault(Class2FaultKind kind, int page, int value = 0) {
  Class2Fault f;
  f.kind = kind;
  f.page = page;
  if (kind == Class2FaultKind::BadPageReport) f.pageReport = value;
  if (kind == Class2FaultKind::HangUpCode) f.hangUpCode = value;
  return f;
}
inline Class2Fault CommandError(const std::string& command, int occurrence = 1) {
  Class2Fault f;
  f.kind = Class2FaultKind::ErrorOnCommand;
  f.command = command;
  f.occurrence = occurrence;
  return f;
}

// Samples the published session while a call runs and keeps each state it showed.
class StateRecorder {
 public:
  StateRecorder() {
    thread_ = std::thread([this] {
      uint64_t serial = 0;
      bool last = false;
      while (!last) {
        last = stop_;  // one more look after the stop: the call's last state
        const PublishedSession p = ReadPublishedSession();
        if (p.serial != serial) {
          serial = p.serial;
          const int32_t state = p.record.State;
          std::lock_guard<std::mutex> lock(mu_);
          if (states_.empty() || states_.back() != state) states_.push_back(state);
        }
        if (!last) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  ~StateRecorder() { Stop(); }
  void Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
  }
  std::vector<int32_t> States() {
    std::lock_guard<std::mutex> lock(mu_);
    return states_;
  }
  // True when `wanted` appears in the states in this order (others may lie between).
  bool InOrder(const std::vector<int32_t>& wanted) {
    const std::vector<int32_t> s = States();
    size_t k = 0;
    for (int32_t v : s)
      if (k < wanted.size() && v == wanted[k]) ++k;
    return k == wanted.size();
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<int32_t> states_;
  std::thread thread_;
};

inline std::string Join(const std::vector<int32_t>& v) {
  std::string out;
  for (int32_t x : v) out += std::to_string(x) + " ";
  return out;
}

class Class2LineTest : public modemtest::ModemStoreTest {
 protected:
  void SetUp() override {
    ModemStoreTest::SetUp();
    class1test::SetOurId("NEAR 0200");
    faxIn_ = dir_.Sub("faxin");
    ::mkdir(faxIn_.c_str(), 0700);
    std::snprintf(g_Paths.FaxInDir, sizeof g_Paths.FaxInDir, "%s", faxIn_.c_str());
    g_Settings.Modem1ToneDial = 1;
    g_Settings.Modem1TimesToReDial = 0;
    g_Settings.Modem1DoReDial = 0;
    g_Settings.MakeSoundAfterEachEvent = 2;
    SessionAbortRequest = 0;
  }
  void TearDown() override {
    if ((HasFailure() || getenv("PRINT_DIALOGUE")) && sim_)
      std::fprintf(stderr, "%s", sim_->dialogueText().c_str());
    EngineInitialising = 1;
    ResetAndCloseModem1(1);
    EngineInitialising = 0;
    if (sim_) sim_->stop();
    ForgetModemBitOrder();
    ModemStoreTest::TearDown();
  }

  // The simulator with the far fax "FAR 0100" (receiving into a file of the test unless
  // the options say otherwise), Modem1 pointed at it.
  Class2ModemOptions Options() {
    Class2ModemOptions o;
    o.far.ident = "FAR 0100";
    o.far.receiveTiff = dir_.Sub("far_received.tif");
    o.spandspLog = getenv("SPANDSP_LOG") != nullptr;
    return o;
  }
  void StartSim(const Class2ModemOptions& o) {
    sim_ = std::make_unique<Class2ModemSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    modemtest::PointModem1At(sim_->ptyPath());
  }
  // The engine's initialisation with the class override (2 Class 2, 3 Class 2.0).
  int Init(uint8_t classOverride) {
    g_ModemWork = {};
    g_ModemWork.classOverride = classOverride;
    EngineInitialising = 1;
    const int r = InitModem1();
    EngineInitialising = 0;
    return r;
  }
  // The engine's send driver on a session of its own; the session comes back.
  FaxSession Send(const FaxEvent& job) {
    FaxSession s = NewSendSession(Modem1Port(), job);
    SessionBinding bind(s);
    EngineBusy = 1;
    SendFaxSession();
    EngineBusy = 0;
    return s;
  }
  // The far fax calls; the engine waits for the RING, answers and receives.
  FaxSession Receive() {
    sim_->incomingCall({.rings = 4, .ringIntervalMs = 1000});
    FaxSession s = NewReceiveSession(Modem1Port(), 0);
    SessionBinding bind(s);
    EngineBusy = 1;
    bool rang = false;
    for (int i = 0; i < 10 && !rang; ++i) rang = ReadModemResponse(20, 1) == kResRing;
    EXPECT_TRUE(rang) << "no RING";
    const int answered = AnswerCall();
    ReceiveFaxSession(answered);
    EngineBusy = 0;
    return s;
  }
  // The commands from the first that starts with `from` on.
  std::vector<std::string> CommandsFrom(const std::string& from) {
    std::vector<std::string> out;
    bool on = false;
    for (const std::string& c : sim_->commands()) {
      on = on || c.rfind(from, 0) == 0;
      if (on) out.push_back(c);
    }
    return out;
  }
  size_t CountCommand(const std::string& command) {
    const std::vector<std::string> c = sim_->commands();
    return static_cast<size_t>(std::count(c.begin(), c.end(), command));
  }
  // The first modem line after the command `cmd` that starts with '('.
  std::string ListAnswerTo(const std::string& cmd) {
    bool seen = false;
    for (const DialogueEntry& e : sim_->dialogue()) {
      if (e.source == DialogueEntry::Source::Dte) seen = e.text == cmd;
      if (seen && e.source == DialogueEntry::Source::Modem && !e.text.empty() && e.text[0] == '(')
        return e.text;
    }
    return "";
  }

  std::unique_ptr<Class2ModemSim> sim_;
  std::string faxIn_;
};

// Pixels of a received DCX page that differ from the bitmap the far fax sent; a normal
// resolution line is stored `copies` times.
inline long DcxPageDiffers(const faximage::FaxPage& page, const FaxBitmap& sent, int copies) {
  if (page.lines != static_cast<uint32_t>(sent.rows * copies)) return -1;
  long bad = 0;
  for (uint32_t y = 0; y < page.lines; ++y) {
    const uint8_t* row = page.Row(y);
    for (int x = 0; x < class1test::kWidth; ++x) {
      const bool black = (row[x / 8] & (0x80 >> (x % 8))) == 0;
      if (black != sent.black(x, static_cast<int>(y) / copies)) ++bad;
    }
  }
  return bad;
}

}  // namespace class2test
