// Deferred internet send results through the OutBox window: three internet jobs go from drop
// files through the scheduler and the engine thread to the scripted service library with the
// results deferred (error 1, no poll); later the OutBox's View > Retrieve All Internet Send
// Results hands the open window to the results worker, which turns the three waiting rows
// into sent, still waiting and failed, and rewrites their records in place. The OutBox log
// is read back byte by byte, field by field.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <map>
#include <sstream>

#include "desk/event_log.h"
#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/outbox_results.h"
#include "internet/faxservice_results.h"
#include "platform/window_port.h"
#include "support/list_columns.h"
#include "support/modal_driver.h"
#include "../internet/engine_internet_fixture.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

void PumpGui() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Le32(const std::string& b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
std::string Text(const std::string& b, size_t at) {
  return std::string(b.c_str() + at);
}

class OutBoxResultsUiTest : public EngineInternetFixture {
 protected:
  void SetUp() override {
    EngineInternetFixture::SetUp();
    ResetWindowWords();
    SetWindowNotifier(&port_);
    SetMessagePumpHook(&PumpGui);
    SetEventLogRunners({});
    g_Settings.DeferInternetSendResults = 1;
    g_Settings.TimeFormat = 0;
    g_Settings.PromptBeforeDelete = 0;
  }
  void TearDown() override {
    StopInternetResultsWorker();
    g_RetrieveResults.stop = 0;
    SetMessagePumpHook(nullptr);
    SetWindowNotifier(nullptr);
    EngineInternetFixture::TearDown();
  }

  PortWindowNotifier port_;
};

}  // namespace

TEST_F(OutBoxResultsUiTest, TheOutBoxFetchTurnsThreeWaitingRowsIntoSentWaitingAndFailed) {
  // 1. Three sends handed to the service with deferred results.
  Script("account alice 4711\njobid J1\njobid J2\njobid J3\n");
  Drop("Ann Archer", "5550101");
  Drop("Ben Baker", "5550102");
  Drop("Cid Carter", "5550103");
  StartAll();
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 3; }, 60s));
  std::map<std::string, std::string> jobOf;  // recipient -> job id
  for (const FaxEvent& e : ReadLive(g_Paths.OutBoxLog)) {
    EXPECT_EQ(e.State, kStateDeferred) << e.Recipient;
    EXPECT_EQ(e.EventError, 1) << "error 1: results deferred";
    jobOf[e.Recipient] = e.InternetJobId;
  }
  ASSERT_EQ(jobOf.size(), 3u);
  EXPECT_EQ(Calls("Submit"), 3);
  EXPECT_EQ(Calls("NewStatusList"), 0) << "no poll thread while the results are deferred";
  StopScheduler();
  StopEngine();

  // 2. Later the service has finished Ann's fax, still waits to dial Ben's and gave up on
  // Cid's (busy).
  Script("account alice 4711\n"
         "status " + jobOf["Ann Archer"] + " 1 0 2 2 +15550101\n"
         "completion " + jobOf["Ann Archer"] + " 2026 12 12 14 5 59 30\n"
         "status " + jobOf["Ben Baker"] + " 4 0 0 2 -\n"
         "status " + jobOf["Cid Carter"] + " 5 1501 0 2 -\n");
  g_StopFlag = 0;
  StartInternetResultsWorker();
  ASSERT_TRUE(WaitUntil([] { return g_RetrieveResults.running.load() == 1; }, 10s));
  prompter_.Script({kPromptNo});  // not at once: through the View menu below
  COutBoxDlg outbox;
  bool fetched = false;
  QTimer::singleShot(0, &outbox, [&] {
    auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 3);
    ASSERT_GE(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Requests()[0].text.substr(0, 60), "You have sent faxes using ZodovovOza via the Internet and ha");
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Ann Archer", "Ben Baker", "Cid Carter"}));
    EXPECT_EQ(Column(list, 7), (std::vector<std::string>{"0001", "0001", "0001"})) << "error 1: waiting";
    QAction* retrieve = outbox.MenuBar()->findChild<QAction*>(QString("ctl%1").arg(ID_EO_RESULTS_ALL));
    ASSERT_NE(retrieve, nullptr);
    retrieve->trigger();
    ASSERT_TRUE(PumpUntil([&] { return Column(list, 7)[2] == "2020"; }, 30000)) << Column(list, 7)[2];
    EXPECT_EQ(Column(list, 7), (std::vector<std::string>{"0000", "0001", "2020"}));
    EXPECT_EQ(Column(list, 6)[0], "FCON (FAX CONNECT)");
    EXPECT_EQ(Column(list, 6)[2], "BUSY");
    EXPECT_EQ(Column(list, 5)[0], "2026-12-12 14:05");
    EXPECT_EQ(outbox.windowTitle().toStdString(), "Tarvix for Windows Events Log OutBox - 3 Events")
        << "the title is given back after the fetch";
    fetched = true;
    PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
  });
  outbox.DoModal();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(Calls("Disconnect"), 4) << "three sends and one fetch, each logged out";

  // 3. The records on disk, field by field from the raw bytes.
  const std::string log = Read(g_Paths.OutBoxLog);
  ASSERT_EQ(log.size(), 3 * kFaxEventSize);
  std::map<std::string, std::string> records;  // recipient -> bytes
  for (size_t i = 0; i < 3; ++i) {
    const std::string r = log.substr(i * kFaxEventSize, kFaxEventSize);
    records[Text(r, faxevent_offset::kRecipient)] = r;
  }
  const std::string& sent = records["Ann Archer"];
  EXPECT_EQ(Le32(sent, faxevent_offset::kState), 101u);
  EXPECT_EQ(Le16(sent, faxevent_offset::kEventError), 0u);
  EXPECT_EQ(static_cast<uint8_t>(sent[faxevent_offset::kLastModemResult]), 101);
  EXPECT_EQ(Text(sent, faxevent_offset::kRemoteId), "+15550101");
  EXPECT_EQ(Text(sent, faxevent_offset::kInternetJobId), jobOf["Ann Archer"]);
  const uint32_t t = Le16(sent, faxevent_offset::kConcludedTime);
  EXPECT_EQ(t >> 11, 14u);
  EXPECT_EQ((t >> 5) & 0x3F, 5u);
  const uint32_t d = Le16(sent, faxevent_offset::kConcludedDate);
  EXPECT_EQ((d >> 9) + 1980, 2026u);
  EXPECT_EQ((d >> 5) & 0x0F, 12u);
  EXPECT_EQ(d & 0x1F, 12u);
  const std::string& waiting = records["Ben Baker"];
  EXPECT_EQ(Le32(waiting, faxevent_offset::kState), static_cast<uint32_t>(kStateDeferred));
  EXPECT_EQ(Le16(waiting, faxevent_offset::kEventError), 1u) << "still waiting: unchanged";
  const std::string& failed = records["Cid Carter"];
  EXPECT_EQ(Le32(failed, faxevent_offset::kState), 103u);
  EXPECT_EQ(Le16(failed, faxevent_offset::kEventError), 2020u);
  EXPECT_EQ(static_cast<uint8_t>(failed[faxevent_offset::kLastModemResult]), 7);
  EXPECT_EQ(Text(failed, faxevent_offset::kInternetJobId), jobOf["Cid Carter"]);
}
