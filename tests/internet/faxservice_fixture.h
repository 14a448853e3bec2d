// Fixture for the internet fax service tests: a private settings store with the scripted
// service library registered under the service's program id, a script and a call journal
// for it, the session log (where reports land) and a settings copy with short times.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "internet/faxservice.h"
#include "shell/error_log.h"
#include "support/temp_store.h"

using namespace tarvix;

// Each test gets the scripted service library registered, its script and journal paths passed in
// environment variables, and the session log open. The settings copy has a 1-second timeout and 10
// ms pauses, so failing calls end quickly.
class FaxServiceTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    script_ = dir_.Sub("service.script");
    journal_ = dir_.Sub("service.journal");
    log_ = dir_.Sub("brel_log.txt");
    setenv("TARVIX_FAX_SERVICE_SCRIPT", script_.c_str(), 1);
    setenv("TARVIX_FAX_SERVICE_JOURNAL", journal_.c_str(), 1);
    ASSERT_TRUE(SessionLogOpen(log_.c_str()));
    // TARVIX_BINARY_DIR is fixed at build time. The library path is stored as the Path value of
    // the class key.
    Register(std::string(TARVIX_BINARY_DIR) + "/tests/plugins/libtarvix_scripted_fax_service.so");
    settings_.user_name = "alice";
    settings_.pin = "4711";
    settings_.defer_results = 0;
    settings_.timeout_seconds = 1;
    settings_.poll_pause_ms = 10;
    settings_.wait_step_ms = 10;
    settings_.station_id = "+1 555 0199";
    // The trace hook can run on a worker thread, as in the results tests, so appends take
    // trace_mutex_. Trace() returns a copy taken under the same lock.
    hooks_.trace = [this](int, const std::string& line) {
      std::lock_guard<std::mutex> lock(trace_mutex_);
      trace_.push_back(line);
    };
    // The watchdog hooks do nothing, so no timer can fire during a test.
    hooks_.arm_watchdog = [](int32_t) {};
    hooks_.clear_watchdog = [] {};
  }
  // Undoes SetUp, so the next test never sees this test's script, journal or open log.
  void TearDown() override {
    SessionLogClose();
    unsetenv("TARVIX_FAX_SERVICE_SCRIPT");
    unsetenv("TARVIX_FAX_SERVICE_JOURNAL");
    TempStoreTest::TearDown();
  }

  void Register(const std::string& library) {
    SettingsStore* store = SettingsStore::Current();
    ASSERT_NE(store, nullptr);
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Classes\\CTIAPI32.Advanced\\InprocServer32";
    // An empty library name deletes the key instead, which leaves the service unregistered.
    if (library.empty())
      store->DeleteKey(key);
    else
      ASSERT_TRUE(store->Set(key, "Path", library));
  }
  void Script(const std::string& text) {
    // Truncating makes each script replace the last one rather than add to it.
    std::ofstream(script_, std::ios::trunc) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::istringstream in(Read(journal_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Counts lines equal to op or starting with op and a space. For op "Disconnect", "Disconnect"
  // and "Disconnect 3" count but "Disconnected" does not; rfind at position 0 is the prefix test.
  int Calls(const std::string& op) const {
    int n = 0;
    for (const auto& line : Journal())
      if (line == op || line.rfind(op + " ", 0) == 0) ++n;
    return n;
  }
  std::string LogText() const { return Read(log_); }
  std::vector<std::string> Trace() {
    std::lock_guard<std::mutex> lock(trace_mutex_);
    return trace_;
  }
  // An internet job with event number 77. Callers change the number when several records must be
  // told apart.
  static FaxEvent Job(const char* recipient = "Ann", const char* number = "5550100") {
    FaxEvent ev = NewFaxEvent();
    ev.Flags = kEventByInternet;
    ev.EventNumber = 77;
    SafeStrCpy(ev.Recipient, recipient);
    SafeStrCpy(ev.FaxNumber, number);
    return ev;
  }
  InternetSendOutcome Send(FaxEvent* ev, const std::atomic<int32_t>* abort = nullptr) {
    // Every send uses fax.tif in the temp folder and 2 pages. With no abort flag the send cannot
    // be stopped from outside.
    return SendInternetFax(ev, settings_, dir_.Sub("fax.tif"), 2, abort, hooks_);
  }

  std::string script_, journal_, log_;
  FaxServiceSettings settings_;
  FaxServiceHooks hooks_;
  std::mutex trace_mutex_;
  std::vector<std::string> trace_;
};
