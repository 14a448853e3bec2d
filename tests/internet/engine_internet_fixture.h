// Fixture for internet fax jobs run by the engine thread and the scheduler against the
// scripted service library: a private store and program folder, the service registered,
// its script and call journal, the session log, the account "alice"/"4711", no modem,
// short service times and a fast engine pass, and a two-page fax to send.
//
//   Script(text)            the service's script for the next calls
//   Drop(recipient, number) an internet send as a drop file in the queue folder
//   StartAll()              the engine thread and the scheduler
//   Calls(op)               how often the journal names op
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "faxengine/engine_test_util.h"
#include "faxengine/engine_thread.h"
#include "faxservice_fixture.h"
#include "internet/faxservice.h"
#include "platform/sound_sink.h"
#include "shell/error_log.h"
#include "support/scheduler_fixture.h"

namespace tarvix {

class EngineInternetFixture : public SchedulerFixture {
 protected:
  static void ShortServiceTimes(FaxServiceSettings* s) {
    s->timeout_seconds = 1;
    s->poll_pause_ms = 10;
    s->wait_step_ms = 10;
  }
  void SetUp() override {
    SchedulerFixture::SetUp();
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.Modem1Usage = 0;
    g_Settings.Modem1SendByEmailOk = 0;
    g_Settings.Modem1SendByInternetOk = 1;
    script_ = dir_.Sub("service.script");
    journal_ = dir_.Sub("service.journal");
    log_ = dir_.Sub("brel_log.txt");
    setenv("TARVIX_FAX_SERVICE_SCRIPT", script_.c_str(), 1);
    setenv("TARVIX_FAX_SERVICE_JOURNAL", journal_.c_str(), 1);
    ASSERT_TRUE(SessionLogOpen(log_.c_str()));
    RegisterFaxServiceLibrary(ScriptedFaxServiceLibrary());
    g_Settings.ChangeTexts([](TextSettings& t) {
      SafeStrCpy(t.ConcordUsername, "alice");
      SafeStrCpy(t.ConcordPinNumber, "4711");
    });
    g_Settings.DeferInternetSendResults = 0;
    SetFaxServiceAdjust(&ShortServiceTimes);
    fax_ = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
    ASSERT_TRUE(enginetest::MakePatternDcx(fax_, 2, 200));
    EngineTiming t;
    t.pass_ms = 2;
    SetEngineTiming(t);
  }
  void TearDown() override {
    StopEngine();
    SetFaxServiceAdjust(nullptr);
    SetEngineTiming(EngineTiming{});
    SessionLogClose();
    unsetenv("TARVIX_FAX_SERVICE_SCRIPT");
    unsetenv("TARVIX_FAX_SERVICE_JOURNAL");
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  void StopEngine() {
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
  }
  void Script(const std::string& text) { std::ofstream(script_, std::ios::trunc) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int Calls(const std::string& op) const {
    int n = 0;
    std::istringstream in(Read(journal_));
    for (std::string line; std::getline(in, line);)
      if (line == op || line.rfind(op + " ", 0) == 0) ++n;
    return n;
  }
  void Drop(const char* recipient, const char* number) {
    FaxEvent e = MakeSend(kEventByInternet, number, recipient);
    SafeStrCpy(e.DestinationFile, fax_.c_str());
    e.Pages = 2;
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  void StartAll() {
    ASSERT_TRUE(StartModemThread());
    StartScheduler();
  }

  std::string script_, journal_, log_, fax_;
  RecordingSoundSink sounds_;
};

}  // namespace tarvix
