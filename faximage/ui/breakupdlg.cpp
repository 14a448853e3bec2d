/*
 * Dialog front end of DcxBreakUp, which splits the viewer's fax into page files. The constructor
 * builds the labelled fields and buttons by control id. OnInitDialog shows the source path, opens
 * the fax through work_ and shows its page count, closing at once if that does not leave the
 * dialog open. BreakUp passes the typed seed to work_.Run, which reports each file name as it
 * creates it. The outcome decides whether the dialog closes with OK, closes cancelled, or stays
 * for another try.
 */
#include "faximage/ui/breakupdlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/dialog_stack.h"
#include "platform/ui/shell_open.h"
#include "shell/settings.h"

namespace tarvix {

CBreakUpDlg::CBreakUpDlg(std::string faxPath, std::string dataDir, QWidget* parent)
    : PortDialog(IDD, parent), work_(std::move(faxPath), std::move(dataDir), this) {
  setWindowTitle(QString::fromUtf8(faximage::kBreakUpCaption));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  source_ = MakeCtl<QLabel>(IDC_SOURCE);
  // The path can be selected and copied but not edited.
  source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pageCount_ = MakeCtl<QLabel>(IDC_PAGE_COUNT);
  seed_ = MakeCtl<QLineEdit>(IDC_SEED);
  creating_ = MakeCtl<QLabel>(IDC_CREATING);
  auto* seedLabel = new QLabel(tr("Type in a 4 letter seed &FileName:"), this);
  seedLabel->setBuddy(seed_);
  grid->addWidget(new QLabel(tr("Fax file:"), this), 0, 0);
  grid->addWidget(source_, 0, 1);
  grid->addWidget(new QLabel(tr("Pages:"), this), 1, 0);
  grid->addWidget(pageCount_, 1, 1);
  grid->addWidget(seedLabel, 2, 0);
  grid->addWidget(seed_, 2, 1);
  grid->addWidget(new QLabel(tr("Creating:"), this), 3, 0);
  grid->addWidget(creating_, 3, 1);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* breakUp = MakeCtl<QPushButton>(IDC_BREAKUP, tr("&BreakUp"));
  auto* exitButton = MakeCtl<QPushButton>(IDC_EXIT, tr("E&xit"));
  auto* help = MakeCtl<QPushButton>(IDC_HELP, tr("&Help"));
  breakUp->setDefault(true);
  buttons->addWidget(breakUp);
  buttons->addWidget(exitButton);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(breakUp, &QPushButton::clicked, this, [this] { OnBreakUp(); });
  connect(exitButton, &QPushButton::clicked, this, [this] { EndDialog(kResultCancel); });
  // A handler set through SetHelpHandler takes precedence; otherwise brelhelp.htm in the help
  // folder is opened.
  connect(help, &QPushButton::clicked, this, [this] {
    if (help_) {
      help_();
    } else {
      ShellOpen(QString::fromStdString(std::string(g_Paths.HelpDir) + "/brelhelp.htm"));
    }
  });
}

// Page files go to the program's data folder from g_Paths.
CBreakUpDlg::CBreakUpDlg(std::string faxPath) : CBreakUpDlg(std::move(faxPath), g_Paths.DataDir) {}

bool CBreakUpDlg::OnInitDialog() {
  CentreOnDesktop(this);
  source_->setText(QString::fromStdString(work_.Source()));
  // Any outcome other than Stay means the fax could not be used, so the dialog ends cancelled
  // before it is shown.
  if (work_.Open() != faximage::DcxToolOutcome::Stay) {
    EndDialog(kResultCancel);
    return false;
  }
  pageCount_->setText(QString::number(work_.PageCount()));
  seed_->setFocus();
  return true;
}

void CBreakUpDlg::OnDestroy() {}

void CBreakUpDlg::OnBreakUp() {
  std::string seed = seed_->text().toStdString();
  // repaint redraws synchronously, so each name appears while Run is still working inside this
  // call.
  auto outcome = work_.Run(seed, [this](const std::string& name) {
    creating_->setText(QString::fromStdString(name));
    creating_->repaint();
  });
  switch (outcome) {
    case faximage::DcxToolOutcome::CloseOk:
      EndDialog(kResultOk);
      break;
    case faximage::DcxToolOutcome::Close:
      EndDialog(kResultCancel);
      break;
    case faximage::DcxToolOutcome::Stay:
      // When the seed produced a name that already exists, the seed text is selected so typing
      // replaces it.
      if (work_.StoppedAtExistingName()) {
        seed_->setFocus();
        seed_->selectAll();
      }
      break;
  }
}

}  // namespace tarvix
