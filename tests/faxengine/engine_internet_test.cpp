// Internet fax jobs from drop files through the scheduler and the engine thread to the
// scripted service library (tests/plugins): the job's pages rendered into a TIFF and
// submitted, the status poll mapped to the OutBox record, a wrong PIN, a poll that hangs
// past its time (the engine then runs the next job), deferred results, and no library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../internet/engine_internet_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

// Adds three helpers to the internet fixture: registering the service library, reading the OutBox
// by position and checking for the leftover TIFF.
class EngineInternetTest : public EngineInternetFixture {
 protected:
  // Tests call this with an empty name to leave the engine without a service library.
  void Register(const std::string& library) { RegisterFaxServiceLibrary(library); }
  // Returns the n-th OutBox record, counted from 1, once the live log holds at least n records. If
  // the wait times out, the EXPECT fails and an empty FaxEvent comes back, so the field checks
  // fail instead of indexing past the end.
  FaxEvent OutBoxRecord(size_t n) {
    EXPECT_TRUE(WaitUntil([n] { return ReadLive(g_Paths.OutBoxLog).size() >= n; }));
    std::vector<FaxEvent> out = ReadLive(g_Paths.OutBoxLog);
    return out.size() >= n ? out[n - 1] : FaxEvent{};
  }
  // Looks for 00000001.tif in FaxOutDir; every test here expects it gone when the job ends,
  // whether it succeeded or failed.
  bool TiffLeft() const {
    struct stat st;
    return stat((std::string(g_Paths.FaxOutDir) + "/00000001.tif").c_str(), &st) == 0;
  }
};

}  // namespace

TEST_F(EngineInternetTest, ProgressThenSentGivesStateDoneWithTheRemoteId) {
  // Status lines are served to the polls in the order written; the test expects the remote id of
  // the last one and the completion line to end the job.
  Script(
      "account alice 4711\n"
      "jobid Q-1001\n"
      "status Q-1001 2 0 0 2 -\n"
      "status Q-1001 3 0 1 2 +15550100\n"
      "status Q-1001 3 0 2 2 +15550100\n"
      "status Q-1001 1 0 2 2 +15550100\n"
      "completion Q-1001 2026 12 12 14 5 59 42\n");
  Drop("Ann", "5550100");
  StartAll();
  const FaxEvent out = OutBoxRecord(1);
  EXPECT_EQ(out.State, 101);
  EXPECT_EQ(out.EventError, 0);
  EXPECT_STREQ(out.RemoteId, "+15550100");
  EXPECT_STREQ(out.InternetJobId, "Q-1001");
  EXPECT_EQ(Calls("Submit"), 1);
  EXPECT_EQ(Calls("Disconnect"), 1);
  EXPECT_FALSE(TiffLeft()) << "the TIFF given to the service is deleted afterwards";
}

TEST_F(EngineInternetTest, WrongPinGivesThreeTriesTheReportAndNoSubmission) {
  // With this account line and three connect errors, every Connect fails; the engine is expected
  // to try three times, submit nothing and keep the string 4711 out of the log.
  Script("account alice 9931\nconnect_errors 5 6 7\n");
  Drop("Ann", "5550100");
  StartAll();
  const FaxEvent out = OutBoxRecord(1);
  EXPECT_EQ(out.State, 103);
  EXPECT_EQ(out.EventError, 2050);
  EXPECT_EQ(out.NumberOfErrors, 1);
  EXPECT_EQ(Calls("Connect"), 3);
  EXPECT_EQ(Calls("Submit"), 0);
  const std::string log = Read(log_);
  EXPECT_NE(log.find("LoginSubmitSession() Connect totally failed. Check Username and PinNumber"), std::string::npos);
  EXPECT_EQ(log.find("4711"), std::string::npos) << "the PIN never reaches the log";
  EXPECT_FALSE(TiffLeft());
}

TEST_F(EngineInternetTest, PollHangingPastItsTimeEnds207AndTheNextJobRuns) {
  // Two jobs: H1's poll reports progress, then Refresh hangs, so H1 must end on its own and be
  // cancelled before H2 is submitted and polled.
  Script("account alice 4711\njobid H1\njobid H2\nstatus H1 3 0 1 2 LATE\nhang Refresh 2\nstatus H2 1 0 1 1 NEXT\n");
  Drop("Ann", "5550100");
  Drop("Bob", "5550111");
  StartAll();
  const FaxEvent first = OutBoxRecord(1);
  EXPECT_EQ(first.State, 207);
  EXPECT_EQ(first.EventError, 2052);
  EXPECT_STREQ(first.RemoteId, "") << "results of an abandoned poll are never copied";
  const FaxEvent second = OutBoxRecord(2);
  EXPECT_EQ(second.State, 101);
  EXPECT_STREQ(second.RemoteId, "NEXT");
  EXPECT_EQ(Calls("Cancel"), 1);
  EXPECT_EQ(Calls("Submit"), 2);
}

TEST_F(EngineInternetTest, DeferredResultsGiveErrorOneAndNoPoll) {
  Script("account alice 4711\njobid D1\n");
  // Set before StartAll so the engine sees it when the job runs.
  g_Settings.DeferInternetSendResults = 1;
  Drop("Ann", "5550100");
  StartAll();
  const FaxEvent out = OutBoxRecord(1);
  EXPECT_EQ(out.State, 209);
  EXPECT_EQ(out.EventError, 1);
  EXPECT_STREQ(out.InternetJobId, "D1");
  EXPECT_EQ(Calls("NewStatusList"), 0) << "no poll thread";
  EXPECT_EQ(Calls("Disconnect"), 1);
}

TEST_F(EngineInternetTest, NoServiceLibraryGives2050AndTheReport) {
  // An empty library name gives the same state and code as a failed login, plus the interface
  // error in the log.
  Register("");
  Drop("Ann", "5550100");
  StartAll();
  const FaxEvent out = OutBoxRecord(1);
  EXPECT_EQ(out.State, 103);
  EXPECT_EQ(out.EventError, 2050);
  EXPECT_NE(Read(log_).find("Problem creating CTIAPI32.Advanced interface"), std::string::npos);
  EXPECT_FALSE(TiffLeft());
}
