// End to end over the virtual fax line, in one process as brel runs them: the real engine
// thread, the scheduler, the modem log feeder and the status-text refresh, with the Event
// Monitor and the InBox driven by control id (offscreen). The monitor reads the engine's
// published session and the feeder's log in-process, so it runs beside the engine here
// rather than in a second program.
//
// A call rings at a modem set not to answer: the ringing shows in the monitor's log and
// Answer Now answers it; the receive in progress shows in the monitor (status, remote id,
// page information, the modem log with the answer command) with Pause and Abort enabled;
// Abort ends it as "Last Event, Event was Aborted" and the InBox logs it with error 1022.
// The next call is answered after two rings and arrives live in the open InBox.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "desk/event_log.h"
#include "desk/event_monitor.h"
#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/event_monitor_dlg.h"
#include "faxengine/dialing.h"
#include "faxengine/engine_state.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_support.h"
#include "faximage/dcx.h"
#include "faximage/fax_errors.h"
#include "platform/sound_sink.h"
#include "platform/window_port.h"
#include "shell/scheduler_notifier.h"
#include "shell/status_text.h"
#include "support/list_columns.h"
#include "support/list_window.h"
#include "support/scheduler_fixture.h"
#include "tools/fax_tiff.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::IncomingCall;
using tarvix::testtools::VirtualFaxLine;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

constexpr int kRows = 500;  // a page lasts long enough to be watched and aborted
constexpr int kFarPages = 2;

QApplication* App() {
  static int argc = 1;
  static char name[] = "event_monitor_line_peer_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QApplication::instance());
}

void PumpGui() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Pumps the GUI until done() holds or the time is up (never a timing assertion).
bool PumpWait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PumpGui();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void Shot(QWidget* w, const char* name) {
  if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) w->grab().save(QString("%1/%2.png").arg(dir, name));
}

class EventMonitorLineTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    App();
    SchedulerFixture::SetUp();
    ResetWindowWords();
    SetWindowNotifier(&port_);
    SetMessagePumpHook(&PumpGui);
    modemtest::ResetChannel();
    SetPolledReceiveNumber("");
    g_ModemLogText[0] = 0;
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.Modem1SendByEmailOk = 0;
    g_Settings.Modem1Usage = 3;
    g_Settings.Modem1Rings = 26;  // the modem does not answer by itself
    g_Settings.Modem1TypeOfRingToAnswer = 1;
    g_Settings.WantToolTip = 0;
    const std::string farSends = dir_.Sub("far-sends.tif");
    std::string error;
    ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, kFarPages, true, kRows, &error)) << error;
    VirtualFaxLineOptions o;
    o.dialDelayMs = 300;
    o.fax.sendTiff = farSends;
    o.fax.receiveTiff = dir_.Sub("far-received.tif");
    line_ = std::make_unique<VirtualFaxLine>(o);
    ASSERT_TRUE(line_->start(&error)) << error;
    lineStart_ = std::chrono::steady_clock::now();
    modemtest::PointModem1At(line_->ptyPath());
    // brel's start-up order: the log feeder, the engine, the scheduler, the status text.
    feeder_ = std::thread(ModemLogThreadProc);
    ASSERT_TRUE(StartModemThread());
    StartScheduler();
    ASSERT_TRUE(StartStatusTextThread());
  }
  void TearDown() override {
    if (HasFailure() && line_) std::fprintf(stderr, "%s", line_->dialogueText().c_str());
    RaiseStopFlag();
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    if (feeder_.joinable()) feeder_.join();
    SchedulerFixture::TearDown();
    if (line_) line_->stop();
    modemtest::ResetChannel();
    SetPolledReceiveNumber("");
    g_ModemLogText[0] = 0;
    SetSoundSink(nullptr);
    SetMessagePumpHook(nullptr);
    SetWindowNotifier(nullptr);
  }

  double LineNowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lineStart_).count();
  }
  // The modem is initialised and nothing has gone over the port for 2 s.
  bool LineQuiet() const {
    if (ModemRequestFlags.load() != 0 || EngineInitialising.load() != 0) return false;
    double last = 0;
    for (const DialogueEntry& e : line_->dialogue())
      if (e.station == 0 && e.source == DialogueEntry::Source::Dte) last = e.ms;
    return last > 0 && LineNowMs() - last > 2000;
  }
  void Ring(int rings) {
    IncomingCall call;
    call.rings = rings;
    call.ringIntervalMs = 1500;
    call.giveUpAfterMs = 6000;
    line_->incomingCall(call);
  }

  PortWindowNotifier port_;
  RecordingSoundSink sounds_;
  std::unique_ptr<VirtualFaxLine> line_;
  std::chrono::steady_clock::time_point lineStart_;
  std::thread feeder_;
};

TEST_F(EventMonitorLineTest, AnswerNowAnswersTheReceiveShowsAbortEndsItAndTheNextCallArrivesInTheInBox) {
  ASSERT_TRUE(PumpWait([this] { return LineQuiet(); }, 60s)) << "the modem was not initialised";

  // 1. The monitor over a ringing call that the modem leaves alone.
  CEventMonitorDlg monitor;
  bool watched = false;
  QTimer::singleShot(0, &monitor, [&] {
    auto text = [&](int id) { return monitor.Ctl<QLabel>(id)->text().toStdString(); };
    auto button = [&](int id) { return monitor.Ctl<QPushButton>(id); };
    EXPECT_EQ(text(CEventMonitorDlg::IDC_USAGE), "Modem1 Usage Mode: Send and Receive");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_ANSWER), "We are configured to not answer the phone");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_PORT).rfind("com1, group 3, class 1, dte-dce ", 0), 0u)
        << text(CEventMonitorDlg::IDC_PORT);
    EXPECT_FALSE(button(CEventMonitorDlg::IDC_ABORT)->isEnabled()) << "no event yet";
    Ring(20);
    ASSERT_TRUE(PumpWait([&] { return monitor.LogText().contains("IN : RING"); }, 30s))
        << "the ringing shows in the modem log: " << monitor.LogText().toStdString();
    EXPECT_TRUE(ReadLive(g_Paths.InBoxLog).empty()) << "nobody answered";

    // Answer Now: the engine answers the ringing call at once.
    button(CEventMonitorDlg::IDC_ANSWER_NOW)->click();
    ASSERT_TRUE(PumpWait([&] { return monitor.LogText().contains("OUT: ATA"); }, 30s))
        << monitor.LogText().toStdString();
    EXPECT_EQ(g_Settings.Modem1Usage.load(), 3) << "a send-and-receive modem keeps its usage";
    // The receive in progress, as the monitor shows it.
    ASSERT_TRUE(PumpWait([&] { return text(CEventMonitorDlg::IDC_STATUS) == "Receiving..."; }, 90s))
        << text(CEventMonitorDlg::IDC_STATUS);
    EXPECT_EQ(text(CEventMonitorDlg::IDC_REMOTE_ID), "+1 555 0100");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_PAGE_INFO), "Receiving Page One");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_FAX_NUMBER), "") << "a receive has no fax number";
    EXPECT_EQ(text(CEventMonitorDlg::IDC_PAGE_SIZE).rfind("Receive - ", 0), 0u) << text(CEventMonitorDlg::IDC_PAGE_SIZE);
    // The page's length grows as its lines arrive.
    EXPECT_TRUE(PumpWait([&] { return text(CEventMonitorDlg::IDC_PAGE_SIZE) != "Receive - 0.00 inches received"; }, 60s))
        << text(CEventMonitorDlg::IDC_PAGE_SIZE);
    EXPECT_TRUE(button(CEventMonitorDlg::IDC_PAUSE)->isEnabled()) << "the engine's session start reset the buttons";
    ASSERT_TRUE(button(CEventMonitorDlg::IDC_ABORT)->isEnabled());
    EXPECT_TRUE(monitor.LogText().contains("IN : CONNECT")) << monitor.LogText().toStdString();
    Shot(&monitor, "event_monitor_receiving");

    // Abort ends the receive with the abort state.
    button(CEventMonitorDlg::IDC_ABORT)->click();
    EXPECT_TRUE(PumpWait([&] { return !button(CEventMonitorDlg::IDC_ABORT)->isEnabled(); }, 10s)) << "greyed at once";
    ASSERT_TRUE(PumpWait([&] { return text(CEventMonitorDlg::IDC_STATUS) == "Last Event, Event was Aborted"; }, 60s))
        << text(CEventMonitorDlg::IDC_STATUS);
    EXPECT_EQ(button(CEventMonitorDlg::IDC_ERROR_BUTTON)->text().toStdString(), "&Read Event Error: 1022");
    // The session's end disables Pause (Abort stays greyed since it was clicked).
    EXPECT_TRUE(PumpWait([&] { return !button(CEventMonitorDlg::IDC_PAUSE)->isEnabled(); }, 10s));
    EXPECT_FALSE(button(CEventMonitorDlg::IDC_ABORT)->isEnabled());
    Shot(&monitor, "event_monitor_aborted");
    watched = true;
    button(CEventMonitorDlg::IDC_CLOSE)->click();
  });
  monitor.DoModal();
  ASSERT_TRUE(watched);
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.InBoxLog).size() == 1; }, 30s));
  const FaxEvent aborted = ReadLive(g_Paths.InBoxLog)[0];
  EXPECT_EQ(aborted.State, 102);
  EXPECT_EQ(aborted.EventError, faximage::Rcv_WasAborted);
  EXPECT_STREQ(aborted.RemoteId, "+1 555 0100");

  // 2. The next call is answered after two rings and arrives in the open InBox.
  g_Settings.Modem1Rings = 2;
  CInBoxDlg inbox;
  bool arrived = false;
  WhenLoaded(&inbox, [&](CEventLogDlg*) {
    auto* list = inbox.Ctl<QTreeView>(CInBoxDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpWait([&] { return list->model()->rowCount() == 1; }, 10s));
    ASSERT_TRUE(PumpWait([this] { return LineQuiet(); }, 60s));
    Ring(6);
    ASSERT_TRUE(PumpWait([&] { return list->model()->rowCount() == 2; }, 240s)) << "the received fax arrives live";
    EXPECT_EQ(inbox.windowTitle().toStdString(), "Tarvix for Windows Events Log InBox - 2 Events");
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"+1 555 0100", "+1 555 0100"})) << "Remote ID";
    EXPECT_EQ(Column(list, 7), (std::vector<std::string>{"1022", "0000"})) << "appended at the end, unsorted";
    Shot(&inbox, "inbox_live");
    arrived = true;
    PostWindowCommand(inbox.Handle(), ID_EI_CLOSE);
  });
  inbox.DoModal();
  ASSERT_TRUE(arrived);
  const std::vector<FaxEvent> in = ReadLive(g_Paths.InBoxLog);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[1].State, 101);
  EXPECT_EQ(in[1].EventError, 0);
  EXPECT_EQ(in[1].Pages, kFarPages);
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(in[1].DestinationFile), faximage::FaxReadError::None) << in[1].DestinationFile;
  EXPECT_EQ(reader.PageCount(), static_cast<uint32_t>(kFarPages));
}

}  // namespace
