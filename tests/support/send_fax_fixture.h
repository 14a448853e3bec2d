// The Send Fax dialog's test bench: a program folder with a letter (3-page DCX) and two
// cover pages, a stand-in cover page editor named Daskin (a Python script: edit mode sets
// the saved flag of the hand-off record, print mode prints a framed page into the fax
// printer's port file and notes in data/editor-merges.txt whom it printed it for), and the program's own print capture and reaper run from a timer as
// the scheduler and the watchdog would run them.
//
//   class MyTest : public SendFaxDialogFixture {};
//   CSendFaxDlg dlg(CSendFaxDlg::kSingle);
//   WhenReady(&dlg, [&] { ... drive controls by id ... });
//   dlg.DoModal();
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desk/cover_editor.h"
#include "desk/ui/send_fax_dlg.h"
#include "faxengine/print_capture.h"
#include "shell/scheduler_notifier.h"
#include "shell/watchdog.h"
#include "support/fax_pages.h"
#include "support/stand_in_editor.h"
#include "support/temp_store.h"

namespace tarvix {


inline void Screenshot(QWidget* w, const char* name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

inline void PumpGui() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}


// Records the posts to the main dialog; the other windows get theirs through the port.
class HandOverNotifier : public PortWindowNotifier {
 public:
  bool PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) override {
    if (window == ShellWindow::kMainDialog) {
      std::lock_guard<std::mutex> lock(mutex_);
      main_posts_.push_back(command);
      return true;
    }
    return PortWindowNotifier::PostCommand(window, command, lparam);
  }
  std::vector<uint32_t> MainPosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return main_posts_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> main_posts_;
};

class SendFaxDialogFixture : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    SetMessagePumpHook(&PumpGui);
    SetWindowNotifier(&notifier_);
    ResetWindowWords();
    const std::string editor = program_ + "/Daskin";
    std::ofstream(editor) << kStandInEditor;
    chmod(editor.c_str(), 0755);
    SetCoverEditorProgramPath(editor);  // brel starts the editor beside itself; here, the stand-in
    fax_ = program_ + "/letter.dcx";
    ASSERT_TRUE(WriteDcxFile(fax_, {PatternPage(2200, 1), PatternPage(2200, 2), PatternPage(1100, 3)}));
    cover_ = std::string(g_Paths.MessagesDir) + "/office.cvr";
    std::ofstream(cover_) << "{\\rtf1 cover}";
    std::ofstream(std::string(g_Paths.MessagesDir) + "/plain.cvr") << "{\\rtf1 plain}";
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.DftFax, fax_.c_str());
      SafeStrCpy(t.DftCvr, cover_.c_str());
      SafeStrCpy(t.FaxFromName, "Ann Example");
      SafeStrCpy(t.EmailServer, "localhost");
      t.PickedFaxBookEntry = PickedFaxBookEntryRecord{};
    });
    g_Settings.CoverPage = 1;
    g_Settings.InstallingTheProgram = 0;
    g_Settings.ShowMoreOptions = 0;
    g_Settings.WantToolTip = 1;
    g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
    CSendFaxDlg::SetFullSizeViewer([this](const std::string& path) { viewed_.push_back(path); });
    // The fax printer's side: a print in the port file is captured and handed over.
    capture_ = new QTimer;
    capture_->setInterval(20);
    QObject::connect(capture_, &QTimer::timeout, [] {
      struct stat st {};
      if (!WorkerActive(kWorkerPrintCapture) && stat(g_Paths.QlFaxPortFile, &st) == 0 && st.st_size > 0)
        StartWorker(kWorkerPrintCapture, [] { PrintCaptureThreadProc(); });
      ReapWorkerThreads();
    });
    capture_->start();
  }

  void TearDown() override {
    delete capture_;
    JoinWorker(kWorkerPrintCapture);
    ReapWorkerThreads();
    SetCoverEditorProgramPath("");
    CSendFaxDlg::SetFullSizeViewer({});
    CSendFaxDlg::SetFaxBookPicker({});
    CSendFaxDlg::SetFileChooser({});
    SetWindowNotifier(nullptr);
    SetMessagePumpHook(nullptr);
    g_CapturedFaxWaiting = 0;
    g_ShowCapturedFax = 0;
    TempStoreTest::TearDown();
  }

  std::vector<std::string> DropFiles() {
    std::vector<std::string> out;
    if (DIR* d = opendir(g_Paths.QueueDir)) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".snd") == 0) out.push_back(std::string(g_Paths.QueueDir) + "/" + n);
      }
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string EditorCalls() {
    std::ifstream in(std::string(g_Paths.DataDir) + "/editor-calls.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string program_, fax_, cover_;
  HandOverNotifier notifier_;
  QTimer* capture_ = nullptr;
  std::vector<std::string> viewed_;
};

// Runs the action once the dialog is shown and enabled (it disables itself for its long
// operations, whose pumped waits must not run the test's steps) and ready() holds. A
// fatal failure in the action still ends the dialog.
inline void WhenReady(QDialog* dlg, std::function<void()> action, std::function<bool()> ready = [] { return true; }) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, dlg, action, ready] {
    auto* send = qobject_cast<CSendFaxDlg*>(dlg);
    if (!dlg->isVisible() || !dlg->isEnabled() || (send && send->Initialising()) || !ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
    auto* port = qobject_cast<PortDialog*>(dlg);
    if (::testing::Test::HasFatalFailure() && port && port->IsOpen()) port->EndDialog(99);
  });
  timer->start();
}

inline QString Text(PortDialog& d, int id) {
  if (auto* l = d.Ctl<QLabel>(id)) return l->text();
  if (auto* b = d.Ctl<QAbstractButton>(id)) return b->text();
  if (auto* e = d.Ctl<QLineEdit>(id)) return e->text();
  return "<none>";
}

}  // namespace tarvix
