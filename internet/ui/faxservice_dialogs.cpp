/*
 * Builds and runs the internet fax service's account setup dialog and the wait dialog shown while
 * send results are fetched. The setup dialog is filled from its FaxAccountFields copy in
 * OnInitDialog, and Apply copies the edits back and hands them to ApplyFaxAccountFields before
 * closing with kResultOk. The wait dialog shares a RetrieveResultsState with the fetching worker:
 * opening it clears stop_clicked, while Stop and closing both clear request. Escape closes the
 * wait dialog only after [Stop] and while the OutBox reports ready.
 */
#include "internet/ui/faxservice_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/prompter.h"
#include "platform/ui/shell_open.h"
#include "shell/desktop.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

void CentreOnDesktop(QWidget* w) {
  // Without a primary screen the window keeps its position.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The size is settled first so that rect() reflects the finished layout; otherwise the
    // centring would use a stale size.
    w->adjustSize();
    QRect r = screen->availableGeometry();
    w->move(r.center() - w->rect().center());
  }
}

}  // namespace

// ---- Internet Fax Setup ----------------------------------------------------------------

CInternetFaxAccountDlg::CInternetFaxAccountDlg(FaxAccountFields fields, std::string programDir, bool tips,
                                               QWidget* parent)
    : PortDialog(IDD, parent), fields_(std::move(fields)), programDir_(std::move(programDir)), tips_(tips) {
  setWindowTitle(tr("Internet Fax Setup"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* getAccount = MakeCtl<QPushButton>(IDC_GET_ACCOUNT, tr("Get Internet Fax Account"));
  auto* install = MakeCtl<QPushButton>(IDC_INSTALL_API, tr("Install Internet Fax API"));
  top->addWidget(getAccount);
  top->addWidget(install);
  layout->addLayout(top);
  auto* grid = new QGridLayout;
  // Each row pairs a label with its edit as buddy, so the label's mnemonic focuses the edit; max
  // caps the typed length (32 for the dialling codes, 64 for user name and PIN).
  auto row = [&](int at, const QString& label, int id, int max) {
    auto* edit = MakeCtl<QLineEdit>(id);
    edit->setMaxLength(max);
    auto* l = new QLabel(label, this);
    l->setBuddy(edit);
    grid->addWidget(l, at, 0);
    grid->addWidget(edit, at, 1);
    return edit;
  };
  country_ = row(0, tr("Local Country Code"), IDC_COUNTRY_CODE, 32);
  area_ = row(1, tr("Local Area Code"), IDC_AREA_CODE, 32);
  international_ = row(2, tr("International Access Code"), IDC_INTERNATIONAL, 32);
  longDistance_ = row(3, tr("Long Distant Access"), IDC_LONG_DISTANCE, 32);
  user_ = row(4, tr("User Name"), IDC_USER_NAME, 64);
  pin_ = row(5, tr("PIN"), IDC_PIN, 64);
  pin_->setEchoMode(QLineEdit::Password);
  layout->addLayout(grid);
  defer_ = MakeCtl<QCheckBox>(IDC_DEFER, tr("Defer Internet Send Results (for high speed sending)"));
  layout->addWidget(defer_);
  auto* buttons = new QHBoxLayout;
  auto* apply = MakeCtl<QPushButton>(IDC_APPLY, tr("Apply"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("Cancel"));
  apply->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(kResultCancel); });
  connect(getAccount, &QPushButton::clicked, this, [] { ShellOpen(QString::fromUtf8(kFaxAccountSignUpPage)); });
  connect(install, &QPushButton::clicked, this, [this] { RunFaxApiInstaller(); });
}

// Delegates with the stored account fields, the program folder and the tooltip setting, where any
// nonzero WantToolTip turns tips on.
CInternetFaxAccountDlg::CInternetFaxAccountDlg()
    : CInternetFaxAccountDlg(ReadFaxAccountFields(), g_Paths.ThisProgramDir, g_Settings.WantToolTip.load() != 0) {}

bool CInternetFaxAccountDlg::OnInitDialog() {
  country_->setText(QString::fromStdString(fields_.local_country_code));
  area_->setText(QString::fromStdString(fields_.local_area_code));
  international_->setText(QString::fromStdString(fields_.international_access));
  longDistance_->setText(QString::fromStdString(fields_.longdistance_access));
  user_->setText(QString::fromStdString(fields_.user_name));
  pin_->setText(QString::fromStdString(fields_.pin));
  // Only a stored value of exactly 1 checks the box; any other value shows it unchecked.
  defer_->setChecked(fields_.defer_results == 1);
  Tips().Add(IDC_GET_ACCOUNT, tr("Opens the sign-up page of the internet fax service in your web browser."));
  Tips().Add(IDC_INSTALL_API, tr("Runs the internet fax service's own installer from the program folder."));
  Tips().Add(IDC_COUNTRY_CODE, tr("The country code of the place this computer is in, for example 1."));
  Tips().Add(IDC_AREA_CODE, tr("The area code of the place this computer is in."));
  Tips().Add(IDC_INTERNATIONAL, tr("What you dial before a country code to call abroad, for example 011."));
  Tips().Add(IDC_LONG_DISTANCE, tr("What you dial before an area code for a long distance call, for example 1."));
  Tips().Add(IDC_USER_NAME, tr("The user name of your internet fax account."));
  Tips().Add(IDC_PIN, tr("The PIN of your internet fax account."));
  Tips().Add(IDC_DEFER, tr("Hand faxes to the service without waiting for their results; fetch the results later "
                           "from the OutBox."));
  Tips().Add(IDC_APPLY, tr("Saves these settings and closes."));
  Tips().Add(IDC_CANCEL, tr("Closes without saving."));
  // The tips are always registered, and this switches them on or off as a whole.
  Tips().SetEnabled(tips_);
  CentreOnDesktop(this);
  return true;
}

// Reads every edit back into fields_ so that Fields() returns what was applied, then closes with
// kResultOk.
void CInternetFaxAccountDlg::Apply() {
  fields_.local_country_code = country_->text().toStdString();
  fields_.local_area_code = area_->text().toStdString();
  fields_.international_access = international_->text().toStdString();
  fields_.longdistance_access = longDistance_->text().toStdString();
  fields_.user_name = user_->text().toStdString();
  fields_.pin = pin_->text().toStdString();
  fields_.defer_results = defer_->isChecked() ? 1 : 0;
  ApplyFaxAccountFields(this, fields_);
  EndDialog(kResultOk);
}

void CInternetFaxAccountDlg::RunFaxApiInstaller() {
  // The dialog stays hidden while the installer runs and is shown again afterwards, whether or not
  // the start succeeded.
  hide();
  const std::string path = programDir_ + "/" + kFaxApiInstaller;
  QProcess process;
  // The installer runs with the program folder as its working directory.
  process.setWorkingDirectory(QString::fromStdString(programDir_));
  process.start(QString::fromStdString(path), QStringList());
  // Waits up to 5000 ms for the process to start; a failure only produces the error box, never an
  // exception.
  if (!process.waitForStarted(5000)) {
    Prompt(this, kProductName,
           StrFormat("Was unable to start Concord Fax API Install.\n\nUnable to Execute:\n%s\n\nCreateProcess returned "
                     "FALSE.",
                     path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
  } else {
    // After a 512 ms pause the loop polls every 128 ms, with waitForFinished(0) refreshing the
    // process state without blocking, so the event loop keeps running while the installer is open.
    WaitAndPump(512);
    while (process.state() != QProcess::NotRunning) {
      process.waitForFinished(0);
      WaitAndPump(128);
    }
  }
  show();
  // The reboot note appears on both paths, including after a failed start.
  Prompt(this, kProductName,
         "If this is the first time you installed this Internet Fax API, you may need to re-boot the computer before "
         "using it.",
         PromptButtons::kOk, PromptIcon::kInformation);
}

// ---- Wait for Retrieve Internet Send Results ----------------------------------------------

CRetrieveResultsWaitDlg::CRetrieveResultsWaitDlg(RetrieveResultsState* state, std::function<bool()> outboxReady,
                                                 QWidget* parent)
    : PortDialog(IDD, parent), state_(state), outboxReady_(std::move(outboxReady)) {
  setWindowTitle(tr("Wait for Retrieve Internet Send Results"));
  auto* layout = new QVBoxLayout(this);
  auto* text = MakeCtl<QLabel>(IDC_TEXT);
  text->setWordWrap(true);
  text->setMinimumWidth(360);
  layout->addWidget(text);
  auto* stop = MakeCtl<QPushButton>(IDC_STOP, tr("&Stop"));
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(stop);
  row->addStretch();
  layout->addLayout(row);
  connect(stop, &QPushButton::clicked, this, [this] { Stop(); });
}

bool CRetrieveResultsWaitDlg::OnInitDialog() {
  // Clears a [Stop] left over from an earlier run, so the worker does not treat the new fetch as
  // already stopped.
  state_->stop_clicked = 0;
  Ctl<QLabel>(IDC_TEXT)->setText(QString::fromUtf8(kText));
  CentreOnDesktop(this);
  // Keeps the wait notice above other windows during the fetch.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return true;
}

// Sets stop_clicked before clearing request, which tells the worker to stop, then ends the dialog
// with 0.
void CRetrieveResultsWaitDlg::Stop() {
  state_->stop_clicked = 1;
  state_->request = 0;
  EndDialog(0);
}

// Routes IDC_STOP sent as a command through the same Stop path as the button; every other id goes
// to PortDialog.
bool CRetrieveResultsWaitDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  if (id == IDC_STOP) {
    Stop();
    return true;
  }
  return PortDialog::OnCommand(id, param, block);
}

void CRetrieveResultsWaitDlg::reject() {
  // Escape ends it only when the OutBox is ready and [Stop] was clicked.
  if (state_->stop_clicked.load() == 1 && (!outboxReady_ || outboxReady_())) PortDialog::reject();
}

void CRetrieveResultsWaitDlg::OnDestroy() {
  // Clears request however the dialog closes, including paths that bypass Stop.
  state_->request = 0;
}

}  // namespace tarvix
