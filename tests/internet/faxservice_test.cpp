// The internet send through the scripted service library: log-in, submission, status poll,
// deferred results, an overrunning poll, and a service that is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "faxservice_fixture.h"

using namespace tarvix;

namespace {

// An exact whole-line match, not a substring search, so a trace or journal line must equal the
// expected text entirely.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST_F(FaxServiceTest, ProgressTwoThreeThreeThenSentGivesStateDoneAndTheRemoteId) {
  // An account, the job id the submission hands back, and four status lines read in turn by the
  // four Refresh passes counted at the end. The completion line's hour, minute and last number
  // then show up in the success trace as 14:5 and dur: 42.
  Script(
      "account alice 4711\n"
      "jobid Q-1001\n"
      "status Q-1001 2 0 0 2 -\n"
      "status Q-1001 3 0 1 2 +15550100\n"
      "status Q-1001 3 0 2 2 +15550100\n"
      "status Q-1001 1 0 2 2 +15550100\n"
      "completion Q-1001 2026 12 12 14 5 59 42\n");
  FaxEvent ev = Job();
  InternetSendOutcome r = Send(&ev);
  EXPECT_EQ(r.ok, 1);
  // State 101 with error 0 is the sent outcome; the case table below gives the same pair for a
  // final code of 1400.
  EXPECT_EQ(r.state, 101);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(ev.State, 101);
  EXPECT_EQ(ev.LastModemResult, 101);
  EXPECT_STREQ(ev.RemoteId, "+15550100");
  EXPECT_STREQ(ev.InternetJobId, "Q-1001");
  const auto trace = Trace();
  EXPECT_TRUE(Contains(trace, "Connecting to recipient"));
  EXPECT_TRUE(Contains(trace, "Sending page 1 of 2 pages"));
  EXPECT_TRUE(Contains(trace, "Sending page 2 of 2 pages"));
  EXPECT_TRUE(Contains(trace, "Sent 2 of 2 pages"));
  EXPECT_TRUE(Contains(trace, "Fax Successfully Sent: 14:5 - dur: 42"));
  // The journal shows the order of the session: the account, the fax, submit, poll, log-out.
  const auto j = Journal();
  // Gives the index of the first journal line that starts with op. An op that was never journalled
  // gives j.size(), so it can pass only as the later side of a comparison below.
  auto at = [&](const std::string& op) {
    return std::find_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(op, 0) == 0; }) - j.begin();
  };
  EXPECT_LT(at("PutUserName alice"), at("Connect"));
  EXPECT_LT(at("Connect"), at("CreateNewFax"));
  EXPECT_LT(at("AddFile"), at("Submit"));
  EXPECT_LT(at("Submit"), at("NewStatusList"));
  EXPECT_LT(at("NewStatusList"), at("Disconnect"));
  EXPECT_LT(at("Disconnect"), at("Released"));
  EXPECT_TRUE(Contains(j, "PutResolution 2")) << "transfer mode 0 is fine";
  EXPECT_TRUE(Contains(j, "AddRecipient Ann|5550100"));
  // 2 pages times T; with the T of 1 s that the waiting test below assumes, the timeout put is 2.
  EXPECT_TRUE(Contains(j, "PutSubmitTimeout 2")) << "pages x T";
  EXPECT_TRUE(Contains(j, "PutDialingRules 1||011|1"));
  EXPECT_EQ(Calls("Connect"), 1);
  // One Refresh per scripted status line, four in all, because the poll stops at the line whose
  // progress is 1.
  EXPECT_EQ(Calls("Refresh"), 4);
}

// How the poll reads the end of a job: progress, final result -> state, error, last result.
TEST_F(FaxServiceTest, TheEndOfAJobMapsToStateErrorAndResult) {
  // One row per way a job can end: the scripted progress and final code go in, and the expected
  // State, EventError, LastModemResult and ok flag come out.
  struct Case {
    int progress, final_code;
    int32_t state;
    uint16_t error;
    uint8_t result;
    int ok;
    const char* why;
  } cases[] = {
      {5, 1400, 101, 0, 101, 1, "ended with 1400 counts as sent"},
      {5, 1500, 103, 2020, 8, 0, "no answer"},
      {5, 1501, 103, 2020, 7, 0, "busy"},
      {5, 1502, 103, 2020, 7, 0, "fast busy"},
      {5, 1503, 103, 2020, 3, 0, "voice answer"},
      {5, 1504, 103, 2020, 3, 0, "no carrier"},
      {5, 1510, 103, 2025, 0, 0, "remote hung up keeps the last result"},
      {5, 1777, 103, 2025, 0, 0, "any other final code fails"},
      {6, 0, 102, 2042, 0, 0, "aborted at the service"},
      {7, 0, 205, 2049, 0, 0, "status unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case scripts a single status line, so the first poll pass already ends the job, with no
    // remote id given.
    Script("account alice 4711\njobid J\nstatus J " + std::to_string(c.progress) + " " + std::to_string(c.final_code) +
           " 0 1 -\n");
    FaxEvent ev = Job();
    InternetSendOutcome r = Send(&ev);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(ev.State, c.state);
    EXPECT_EQ(ev.EventError, c.error);
    EXPECT_EQ(ev.LastModemResult, c.result);
  }
}

TEST_F(FaxServiceTest, AWrongPinGivesThreeTriesTheReportAndNoSubmission) {
  // connect_errors makes every log-in attempt fail with these codes. The PIN set below also
  // differs from the account's 4711.
  Script("account alice 4711\nconnect_errors 5 6 7\n");
  settings_.pin = "9931";
  FaxEvent ev = Job();
  InternetSendOutcome r = Send(&ev);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(ev.EventError, 2050) << "a failure with no code of its own";
  // Three tries and then the send gives up; no fax is created or submitted after a failed log-in.
  EXPECT_EQ(Calls("Connect"), 3);
  EXPECT_EQ(Calls("Submit"), 0);
  EXPECT_EQ(Calls("CreateNewFax"), 0);
  const std::string log = LogText();
  // Each try logs the same line, differing only in its try number, 1 to 3.
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(log.find("LoginSubmitSession() Connect failed - 5/5/6(00000006)/7(00000007) - Try<" + std::to_string(i) +
                       ">."),
              std::string::npos)
        << i;
  EXPECT_NE(log.find("LoginSubmitSession() Connect totally failed. Check Username and PinNumber"), std::string::npos);
  // The PIN 9931 is set only so that its absence from the whole log can be checked.
  EXPECT_EQ(log.find("9931"), std::string::npos) << "the PIN never reaches the log";
}

TEST_F(FaxServiceTest, APollHangingPastItsTimeIsAbandonedAndTheNextJobRuns) {
  // First pass reports a remote id; the second Refresh hangs until the account is cancelled.
  Script("account alice 4711\njobid H1\nstatus H1 3 0 1 2 LATE\nhang Refresh 2\n");
  FaxEvent ev = Job();
  InternetSendOutcome r = Send(&ev);
  EXPECT_EQ(r.ok, 0);
  // Abandoning the hung poll gives state 207 and error 2052, and the remote id seen by the first
  // pass is dropped.
  EXPECT_EQ(ev.State, 207);
  EXPECT_EQ(ev.EventError, 2052);
  EXPECT_STREQ(ev.RemoteId, "") << "results of an abandoned poll are never copied";
  EXPECT_EQ(Calls("Cancel"), 1);
  // The abandoned poll ends by itself once cancelled.
  for (int i = 0; i < 500 && AbandonedPollThreads() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits up to 500 times 10 ms, 5 s in all, for the cancelled poll thread to
  // finish before this check.
  EXPECT_EQ(AbandonedPollThreads(), 0);
  // The journal records that the hanging Refresh returned once the account was cancelled.
  EXPECT_EQ(Calls("hang ended Refresh"), 1);

  // A fresh script and a second recipient show that the abandoned poll leaves nothing behind that
  // blocks the next send.
  Script("account alice 4711\njobid H2\nstatus H2 1 0 1 1 NEXT\n");
  FaxEvent next = Job("Bob", "5550111");
  InternetSendOutcome r2 = Send(&next);
  EXPECT_EQ(r2.ok, 1);
  EXPECT_EQ(next.State, 101);
  EXPECT_STREQ(next.RemoteId, "NEXT");
}

TEST_F(FaxServiceTest, DeferredResultsGiveErrorOneAndNoPoll) {
  Script("account alice 4711\njobid D1\n");
  // With deferred results the send succeeds right after submission with EventError 1. It keeps the
  // job id and logs out without any polling.
  settings_.defer_results = 1;
  FaxEvent ev = Job();
  InternetSendOutcome r = Send(&ev);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(ev.EventError, 1);
  EXPECT_STREQ(ev.InternetJobId, "D1");
  EXPECT_EQ(Calls("NewStatusList"), 0) << "no poll thread";
  EXPECT_EQ(Calls("Disconnect"), 1);
  EXPECT_TRUE(Contains(Trace(), "ZodovovOza sending, Deferred results"));
}

TEST_F(FaxServiceTest, NoServiceInstalledGives2050AndTheCreationReport) {
  // Two ways the service object cannot be made; both must give 2050 and the same creation report
  // in the log.
  struct Case {
    std::string library;
    const char* why;
  } cases[] = {
      {"", "the program id is not registered"},
      {dir_.Sub("missing/libnone.so"), "the registered library is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An empty library leaves the program id unregistered, while a path under missing/ registers a
    // file that does not exist.
    Register(c.library);
    FaxEvent ev = Job();
    InternetSendOutcome r = Send(&ev);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, 2050);
    EXPECT_NE(LogText().find("Problem creating CTIAPI32.Advanced interface - FAILED(hr<-2147221164>)"),
              std::string::npos);
  }
}

TEST_F(FaxServiceTest, AFactoryWithoutAnObjectIsReported) {
  // The factory is found but hands back no object, a third way to 2050 with its own report line.
  Script("factory null\n");
  FaxEvent ev = Job();
  EXPECT_EQ(Send(&ev).error, 2050);
  EXPECT_NE(LogText().find("Problem creating CTIAPI32.Advanced interface - pModem1ZodovovOzaAdvanced.GetInterfacePtr()==NULL"),
            std::string::npos);
}

// What the log-in puts for the server address.
TEST_F(FaxServiceTest, TheServerAddressAndTransportPutAtLogIn) {
  // put_address, put_port and put_secure are the expected journal entries; each is null where that
  // put must not happen at all.
  struct Case {
    const char* address;
    int ssl;
    const char* put_address;  // null: none put
    const char* put_port;
    const char* put_secure;
    const char* why;
  } cases[] = {
      {"fax.example", 1, "PutServerAddress https://fax.example", nullptr, "PutSecureTransport 1", "secure: https, no port"},
      {"fax.example", 0, "PutServerAddress fax.example", "PutPort 80", nullptr, "clear: the address and port 80"},
      {"", 1, nullptr, nullptr, nullptr, "no address: neither"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The journal is removed for each case so that the Calls counts below see only this case's
    // session.
    std::remove(journal_.c_str());
    // The log-in is scripted to fail, since only the puts made before Connect matter here; the
    // result of Send is therefore not checked.
    Script("account alice 4711\nconnect_errors 1 2 3\n");
    settings_.pin = "0";
    settings_.server_address = c.address;
    settings_.enable_ssl = c.ssl;
    FaxEvent ev = Job();
    Send(&ev);
    EXPECT_EQ(Calls("PutServerAddress"), c.put_address ? 1 : 0);
    if (c.put_address) {
      EXPECT_TRUE(Contains(Journal(), c.put_address));
    }
    EXPECT_EQ(Calls("PutPort"), c.put_port ? 1 : 0);
    EXPECT_EQ(Calls("PutSecureTransport"), c.put_secure ? 1 : 0);
  }
}

// Failures of the submission and errors the component answers ("thrown") at its stages.
TEST_F(FaxServiceTest, SubmissionFailuresAreReportedAndEndTheSend) {
  // polled says whether the case fails only after the status list was asked for, which the
  // NewStatusList count must match.
  struct Case {
    std::string script;
    std::string report;
    bool polled;
    const char* why;
  } cases[] = {
      {"submit 1 65539 2 3\n", "Submit totally failed 1/3/2(00000002)/3(00000003).", false,
       "a refused job: the first number in halves"},
      {"recipient_errors 0 9 0\n", "CSubmitEntry::SubmitJob() Submit failed 0/0/9(00000009)/0(00000000).", false,
       "the recipient carries errors"},
      {"fail CreateNewFax -2147467259 0\n", "Could not create new fax - got _com_error 0x80004005.", false,
       "CreateNewFax fails"},
      {"fail PutResolution -2147467259 0\n", "Could not set basic fax parameters - got _com_error 0x80004005.", false,
       "a basic parameter fails"},
      {"fail AddRecipient -2147467259 0\n", "iFaxRecipient Attach got _com_error 0x80004005.", false,
       "the recipient fails"},
      {"fail AddFile -2147467259 0\n", "FaxFile Attach got _com_error 0x80004005.", false, "the file fails"},
      {"fail Submit -2147467259 0\n", "CSubmitEntry::SubmitJob() got _com_error 0x80004005.", false,
       "Submit itself fails: contained, the send fails"},
      {"jobid P\nfail NewStatusList -2147467259 0\n", "Could not create a status list - got _com_error 0x80004005.",
       true, "the status list fails"},
      {"jobid P\nstatus P 2 0 0 1 -\nfail Refresh -2147467259 2\n", "Could not retrieve status(1)", true,
       "a refresh fails on the second pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::remove(journal_.c_str());
    Script("account alice 4711\n" + c.script);
    FaxEvent ev = Job();
    InternetSendOutcome r = Send(&ev);
    EXPECT_EQ(r.ok, 0);
    EXPECT_NE(r.error, 0);
    EXPECT_NE(LogText().find(c.report), std::string::npos) << c.report;
    EXPECT_EQ(Calls("NewStatusList") > 0, c.polled);
    // Whatever stage fails, Disconnect runs exactly once.
    EXPECT_EQ(Calls("Disconnect"), 1) << "logged out on every way out";
  }
}

TEST_F(FaxServiceTest, WaitingToDialLongerThanTheTimeOutEnds208) {
  // Progress 4 on every pass, so the job never leaves waiting to dial.
  Script("account alice 4711\njobid W\nstatus W 4 0 0 1 -\n");
  settings_.poll_pause_ms = 600;  // passes at 0, 0.6 and 1.2 s against T = 1 s
  FaxEvent ev = Job();
  InternetSendOutcome r = Send(&ev);
  EXPECT_EQ(r.ok, 0);
  // The pass at 1.2 s is past T, giving state 208 and error 2053, with the last progress, 4, kept
  // as LastModemResult.
  EXPECT_EQ(ev.State, 208);
  EXPECT_EQ(ev.EventError, 2053);
  EXPECT_EQ(ev.LastModemResult, 4);
  // At least the passes at 0 and 0.6 s; whether the one at 1.2 s is counted depends on timing.
  EXPECT_GE(Calls("Refresh"), 2);
  EXPECT_TRUE(Contains(Trace(), "Waiting to dial timed out"));
}

TEST_F(FaxServiceTest, AnAbortEndsThePollWithState102) {
  Script("account alice 4711\njobid A\nstatus A 2 0 0 1 -\n");
  // The abort flag is already set when Send starts, so the poll ends with state 102, the same
  // state the table gives for progress 6.
  std::atomic<int32_t> abort{1};
  FaxEvent ev = Job();
  InternetSendOutcome r = Send(&ev, &abort);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(ev.State, 102);
}

}  // namespace
