// A send whose fax file cannot be read (0 bytes, a DCX whose page table points past the
// end): by e-mail it gets its one retry and then ends as failed; by modem it fails at
// once. Either way the OutBox record carries the cause (the read error), and nothing is
// retried for ever. The real renderer reads the files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "faxengine/engine_state.h"
#include "faxengine/engine_thread.h"
#include "faximage/fax_errors.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

class UnreadableFaxTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.EmailFileFormat = 0;
    EngineSteps s = DefaultEngineSteps();
    s.send_email = [this](FaxEvent*, const std::string&) {
      ++emailsSent_;
      return uint16_t{0};
    };
    s.init_modem = [] { return 1; };
    s.reset_and_close = [] { return 1; };
    s.hang_up = [](int) {};
    s.dial = [] { return 1; };
    s.before_send = [] {};
    SetEngineSteps(s);
    SessionAbortRequest = 0;
  }
  void TearDown() override {
    SetEngineSteps(DefaultEngineSteps());
    SchedulerFixture::TearDown();
  }
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.Sub(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  int emailsSent_ = 0;
};

TEST_F(UnreadableFaxTest, AnEmailSendRetriesOnceThenEndsWithTheCause) {
  // A DCX header whose one page lies beyond the end of the file.
  std::vector<uint8_t> pastEnd(4096 + 16, 0);
  const uint32_t magic = 0x3ADE68B1, offset = 1000000;
  for (int i = 0; i < 4; ++i) {
    pastEnd[i] = static_cast<uint8_t>(magic >> (8 * i));
    pastEnd[4 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  for (const std::string& file : {WriteFile("empty.dcx", {}), WriteFile("past-end.dcx", pastEnd)}) {
    SCOPED_TRACE(file);
    FaxEvent job = MakeSend(kEventByEmail, "ann@example.org", "Ann");
    std::snprintf(job.DestinationFile, sizeof job.DestinationFile, "%s", file.c_str());
    std::vector<uint16_t> errors;
    int runs = 0;
    for (; runs < 5; ++runs) {
      ModemSession = job;
      SendFaxSession();
      job = ModemSession;
      errors.push_back(job.EventError);
      if ((job.Flags & kEventRetry) == 0) break;  // the scheduler would log it: the end
    }
    EXPECT_EQ(runs + 1, 2) << "one retry, then the end";
    EXPECT_EQ(job.State, kStateFailed);
    EXPECT_EQ(RetryCount(job), 1u);
    EXPECT_EQ(emailsSent_, 0) << "nothing is mailed from a fax that cannot be read";
    for (uint16_t e : errors) {
      EXPECT_TRUE(e == faximage::Snd_ReadFaxFile || e == faximage::Snd_ReadDcxData || e == faximage::Snd_ReadDcxHdr ||
                  e == faximage::Snd_OpenFaxFile)
          << "the OutBox shows the read error, not " << e;
    }
  }
}

}  // namespace
