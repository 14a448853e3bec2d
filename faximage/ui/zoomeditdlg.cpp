/*
 * Shows a "Loading the editor" window that runs a single page edit through faximage::ZoomEdit.
 * OnInitDialog disables the Back button and posts kCmdEdit to itself, so the edit starts from the
 * event loop after initialisation. OnCommand then runs the edit under a wait cursor, stores the
 * result and closes the dialog. QtPaintRunner starts the paint program on the BMP and keeps
 * processing events while it waits, and its Hide and Restore hide and show this dialog.
 */
#include "faximage/ui/zoomeditdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/dialog_stack.h"
#include "shell/settings.h"

namespace tarvix {

namespace {

// Runs the paint program with QProcess and keeps the windows alive while it runs.
class QtPaintRunner final : public faximage::PaintRunner {
 public:
  explicit QtPaintRunner(QWidget* dialog) : dialog_(dialog) {}
  faximage::PaintRun Run(const std::string& program, const std::string& bmpPath,
                         const std::string& workDir) override {
    faximage::PaintRun r;
    QProcess p;
    p.setProgram(QString::fromStdString(program));
    p.setArguments({QString::fromStdString(bmpPath)});
    p.setWorkingDirectory(QString::fromStdString(workDir));
    // The editor's output goes to this process's stdout and stderr instead of collecting unread in
    // a buffer.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start();
    // If the program has not started within 10 s, the default PaintRun comes back with started
    // false.
    if (!p.waitForStarted(10000)) return r;
    r.started = true;
    // 512 ms first, then 128 ms steps while the editor runs.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 512);
    while (!p.waitForFinished(128)) {
      // waitForFinished also returns false once the process has stopped running, so this check
      // ends the loop.
      if (p.state() == QProcess::NotRunning) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 128);
    }
    // The timer started before launch, so ranMs includes the start-up wait.
    r.ranMs = static_cast<uint32_t>(timer.elapsed());
    r.normalExit = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    return r;
  }
  void Hide() override { dialog_->hide(); }
  void Restore() override { dialog_->show(); }

 private:
  QWidget* dialog_;
};

}  // namespace

CZoomEditDlg::CZoomEditDlg(std::string faxPath, uint32_t page, QWidget* parent, std::string programDir,
                           std::string paintProgram)
    : PortDialog(IDD, parent),
      faxPath_(std::move(faxPath)),
      page_(page),
      programDir_(programDir.empty() ? std::string(g_Paths.ThisProgramDir) : std::move(programDir)),
      paintProgram_(paintProgram.empty() ? faximage::ChoosePaintProgram(g_Settings.Texts()->PaintProgram)
                                         : std::move(paintProgram)) {
  setWindowTitle(tr("Zoom/Edit Fax"));
  auto* layout = new QVBoxLayout(this);
  auto* loading = MakeCtl<QLabel>(IDC_LOADING, tr("Loading the editor"));
  QFont big = loading->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  loading->setFont(big);
  loading->setAlignment(Qt::AlignCenter);
  auto* standBy = MakeCtl<QLabel>(IDC_STANDBY, tr("Please stand by..."));
  standBy->setAlignment(Qt::AlignCenter);
  layout->addWidget(loading);
  layout->addWidget(standBy);
  auto* back = MakeCtl<QPushButton>(IDC_BACK, tr("&Back to Fax Viewer"));
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(back);
  row->addStretch();
  layout->addLayout(row);
  setMinimumWidth(340);
}

bool CZoomEditDlg::OnInitDialog() {
  CentreOnDesktop(this);
  Ctl(IDC_BACK)->setEnabled(false);
  PostWindowCommand(Handle(), kCmdEdit, 0);
  return true;
}

bool CZoomEditDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  if (id != kCmdEdit) return PortDialog::OnCommand(id, param, block);
  QtPaintRunner runner(this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The runner holds this dialog, so ZoomEdit can hide it while the editor runs and show it again
  // afterwards.
  faximage::ZoomEdit edit(faxPath_, page_, programDir_, paintProgram_, runner, this);
  result_ = edit.Run();
  QApplication::restoreOverrideCursor();
  // The dialog ends with 1 whatever happened; callers read Result(), which stays Failed unless the
  // edit set it.
  EndDialog(1);
  return true;
}

}  // namespace tarvix
