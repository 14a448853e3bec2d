// brel's main dialog with the real fax engine and scheduler over the virtual fax line's pty,
// spandsp's fax terminal calling in and sending a page at 4800 bit/s. While the receive is
// under way (the training check after the far machine's DCS) the user ends brel by each road
// there is: File, Exit; the tray menu's Exit; the end of the desktop session; a signal. The
// call is ended and logged in the InBox once, and no box opens after the stop (the incoming
// fax question would hold the exit until somebody answered it): brel ends by itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/channel.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/status_text.h"
#include "shell/ui/app.h"
#include "shell/ui/main_dialog.h"
#include "shell/ui/workers.h"
#include "shell/watchdog.h"
#include "support/brel_line_fixture.h"
#include "support/brel_start_fixture.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::AnswerHold;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::VirtualFaxLineOptions;

namespace {

// How the user ends brel; run on the GUI thread.
struct Road {
  const char* name;
  std::function<void(CMainDlg&)> stop;
};

const std::vector<Road>& Roads() {
  static const std::vector<Road> roads = {
      {"FileExit", [](CMainDlg& d) { PostWindowCommand(d.Handle(), ID_FILE_EXIT, 0); }},
      {"TrayExit",
       [](CMainDlg& d) {
         // The tray menu's one item, E&xit, chosen.
         SetContextMenuChooser([](QMenu* menu) { return MenuCommandId(menu->actions().value(0)); });
         d.OnTrayClick(true);
       }},
      {"EndOfSession", [](CMainDlg& d) { d.OnEndSession(false); }},
      {"Signal", [](CMainDlg&) { CloseForSignal(); }},
  };
  return roads;
}

class StopDuringReceiveTest : public BrelStartTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
    ResetChannelWords();
    ResetSchedulerState();
    ResetStatusTextState();
    MakeProgramFolderWithSender();
    WriteModemLineSettings(2);
    RegWriteInt(kSectionConfigure, "Modem1TypeOfRingToAnswer", 1);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if ((HasFailure() || getenv("PRINT_DIALOGUE")) && line_) std::fprintf(stderr, "%s", line_->dialogueText().c_str());
    for (int k = 0; k < kWorkerCount; ++k) JoinWorker(static_cast<WorkerKind>(k));
    SetContextMenuChooser(nullptr);
    SetModemUiHooks({});
    if (line_) line_->stop();
    ResetChannelWords();
    ResetSchedulerState();
    SessionLogClose();
    unsetenv("TARVIX_LOCK_DIR");
    BrelStartTest::TearDown();
  }

  std::unique_ptr<testtools::VirtualFaxLine> line_;
  std::chrono::steady_clock::time_point lineStart_;
};

TEST_P(StopDuringReceiveTest, TheCallIsLoggedAndBrelEndsWithoutAskingAnything) {
  const Road& road = Roads()[GetParam()];
  VirtualFaxLineOptions o;
  o.fax.modems = testtools::kFarV27ter;  // 4800 bit/s
  const std::string farSends = dir_.Sub("far-sends.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(farSends, 1, true, 40, &error)) << error;
  o.fax.sendTiff = farSends;
  lineStart_ = std::chrono::steady_clock::now();
  line_ = StartFaxLine(dir_, o, &error);
  ASSERT_TRUE(line_) << error;

  // A question asked in spite of the stop is answered No (Yes would open the InBox window
  // over the exit), so that a faulty run ends and says what was asked.
  prompter_.Script({kPromptNo, kPromptNo, kPromptNo});
  CMainDlg dialog;
  std::atomic<bool> stopAsked{false};
  // The stop comes when the receive has reached the training check: the line holds the
  // modem's next words back until brel writes again, so the stop finds the call in progress.
  AnswerHold hold;
  hold.needle = "AT+FRM=48";
  hold.onReached = [&] {
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
          stopAsked = true;
          road.stop(dialog);
        },
        Qt::QueuedConnection);
  };
  line_->holdAnswer(hold);
  // The far machine calls once brel waits for calls; a run that never gets there ends
  // brel so that the test ends.
  bool rang = false;
  QTimer poll;
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!rang && LineQuietSince(*line_, lineStart_)) {
      RingInOn(*line_);
      rang = true;
    }
    if (!stopAsked && std::chrono::steady_clock::now() > deadline) {
      stopAsked = true;
      PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
    }
  });
  // A box that opens over brel in spite of the test's prompter is closed, and counted.
  std::vector<std::string> opened;
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &dialog) {
      opened.push_back(modal->metaObject()->className());
      modal->close();
    }
  });
  QTimer::singleShot(0, [&] {
    poll.start(50);
    boxes.start(200);
  });
  dialog.DoModal();
  poll.stop();
  boxes.stop();

  ASSERT_GE(line_->waitFor("modem's next words held back", DialogueEntry::Source::Line, 1s), 0)
      << "the call never reached the training check";
  // The call is in the InBox log once, ended by the stop.
  const std::vector<FaxEvent> in = LiveEvents(g_Paths.InBoxLog);
  ASSERT_EQ(in.size(), 1u) << road.name << ": the received call is in the InBox log once";
  EXPECT_EQ(in[0].State, 102);
  EXPECT_EQ(in[0].EventError, 1022);
  // Nothing was asked after the stop, and brel ended as after File, Exit.
  std::vector<std::string> asked;
  for (const PromptRequest& r : prompter_.Requests()) asked.push_back(r.text);
  EXPECT_EQ(asked, std::vector<std::string>{}) << road.name << ": a box was asked after the stop";
  EXPECT_EQ(opened, std::vector<std::string>{}) << road.name;
  EXPECT_EQ(g_StopFlag.load(), 1);
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
  EXPECT_FALSE(WorkerActive(kWorkerIncomingQuestion));
}

INSTANTIATE_TEST_SUITE_P(Roads, StopDuringReceiveTest, ::testing::Range<size_t>(0, 4),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(Roads()[i.param].name); });

}  // namespace
