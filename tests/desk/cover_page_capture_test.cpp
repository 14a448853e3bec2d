// The cover page brel renders for a recipient is taken from the fax printer the moment the
// printer's stream arrives: the Send Fax dialog, waiting for that page, starts the capture
// itself instead of waiting for the scheduler's capture check, which comes round only every
// few seconds. Here the scheduler runs with its check set so far off that it never comes
// during the test, with brel's capture procedure and the watchdog that reaps the capture;
// a stand-in editor prints a page into the port file as the printer's backend does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desk/cover_editor.h"
#include "faxengine/print_capture.h"
#include "faximage/dcx.h"
#include "shell/watchdog.h"
#include "support/scheduler_fixture.h"
#include "support/stand_in_editor.h"

using namespace tarvix;

namespace {


class CoverPageCaptureTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    const std::string editor = dir_.Sub("Daskin");
    std::ofstream(editor) << kStandInEditor;
    chmod(editor.c_str(), 0755);
    SetCoverEditorProgramPath(editor);
    cover_ = std::string(g_Paths.MessagesDir) + "/office.cvr";
    std::ofstream(cover_) << "{\\rtf1 To: [%$%WN]}";
    g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
    // The shipped pass length, with the scheduler's own capture check out of reach.
    SchedulerTiming t;
    t.capture_above = 1000000;
    SetSchedulerTiming(t);
    ResetSchedulerState();
    SetPrintCaptureProc(PrintCaptureThreadProc);
    StartScheduler();
    ASSERT_TRUE(StartWatchdogThread());
  }
  void TearDown() override {
    SetCoverCaptureWaitMs(0);
    SetCoverEditorProgramPath("");
    SchedulerFixture::TearDown();
    SetPrintCaptureProc({});
    CancelCapturePrintMode();
  }
  std::string cover_;
};

TEST_F(CoverPageCaptureTest, EachRecipientsPageIsCapturedWithoutTheSchedulersCheck) {
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE("recipient " + std::to_string(i));
    coverpage::CoverMergeValues values;
    values.whole_name = "Recipient " + std::to_string(i);
    CoverEditorJob job;
    job.cover = cover_;
    job.print_target = std::string(g_Paths.FaxOutDir) + "/0000000" + std::to_string(i) + ".pcx";
    job.merge = &values;
    const CoverEditorOutcome o = RunCoverEditor(nullptr, job);
    EXPECT_TRUE(o.started);
    ASSERT_TRUE(o.rendered) << "the printed page was not taken";
    faximage::FaxPage page;
    ASSERT_EQ(faximage::ReadFaxPage(job.print_target, 0, page), faximage::FaxReadError::None);
    EXPECT_EQ(page.lines, 1100u);
    struct stat st {};
    EXPECT_NE(stat(g_Paths.QlFaxPortFile, &st), 0) << "the port file was taken";
    EXPECT_EQ(g_CoverEditorRunning.load(), 0);
  }
}

// A render whose page does not come in time fails, and leaves nothing set for the next print:
// its page, arriving later, is neither a cover page nor a fax, and the user's next print is
// a fax as always.
TEST_F(CoverPageCaptureTest, ARenderWhosePageComesTooLateFailsAndLeavesNothingForTheNextPrint) {
  SetPrintCaptureProc({});  // the printed page is not taken while the render waits
  SetCoverCaptureWaitMs(300);
  coverpage::CoverMergeValues values;
  values.whole_name = "Late Recipient";
  CoverEditorJob job;
  job.cover = cover_;
  job.print_target = std::string(g_Paths.TmpFilesDir) + "/view_cvr.pcx";
  job.merge = &values;
  const CoverEditorOutcome o = RunCoverEditor(nullptr, job);
  EXPECT_TRUE(o.started);
  EXPECT_FALSE(o.rendered) << "no page came in time";
  EXPECT_FALSE(CapturePrintModeRequested()) << "print mode is not left set for the next print";
  EXPECT_EQ(SendFaxDaskinRecord().mode, coverpage::kDaskinModeEdit) << "no notice will end it";
  struct stat st {};
  ASSERT_EQ(stat(g_Paths.QlFaxPortFile, &st), 0) << "the render's page is in the port file";

  // The page comes late: it is left out.
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] { PrintCaptureThreadProc(); }));
  ASSERT_TRUE(WaitUntil([] { return !WorkerActive(kWorkerPrintCapture); }, std::chrono::seconds(30)));
  EXPECT_FALSE(faximage::PathExists(job.print_target)) << "not a cover page";
  EXPECT_TRUE(std::filesystem::is_empty(g_Paths.FaxOutDir)) << "not a fax";

  // The user's next print is a fax.
  const char print[] = "\x1b<\x1bJ\x05\x00\x1b>\x1b.";  // one page of five white lines, no token
  std::ofstream(g_Paths.QlFaxPortFile, std::ios::binary).write(print, sizeof print - 1);
  ASSERT_TRUE(StartWorker(kWorkerPrintCapture, [] { PrintCaptureThreadProc(); }));
  ASSERT_TRUE(WaitUntil([] { return !WorkerActive(kWorkerPrintCapture); }, std::chrono::seconds(30)));
  EXPECT_FALSE(faximage::PathExists(job.print_target));
  ASSERT_FALSE(std::filesystem::is_empty(g_Paths.FaxOutDir));
  for (const auto& e : std::filesystem::directory_iterator(g_Paths.FaxOutDir))
    EXPECT_EQ(e.path().extension(), ".dcx") << e.path();
}

}  // namespace
