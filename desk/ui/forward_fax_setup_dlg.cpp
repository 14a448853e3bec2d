/*
 * Edits the four settings for forwarding received faxes: fax number, recipient, subject, and modem
 * or internet. The constructor builds the controls and raises a process-wide count of open
 * instances, which the destructor lowers and IsOpen reads so that callers can avoid opening a
 * second one. OnInitDialog loads the current values and tooltips, and Apply writes all four values
 * through ApplySettings before closing with 1.
 */
#include "desk/ui/forward_fax_setup_dlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/dialog_layout.h"
#include "platform/ui/dialog_stack.h"
#include "shell/settings.h"

namespace tarvix {

namespace {
// Counts instances that have been constructed and not yet destroyed. It is touched only in the
// constructor and destructor.
int g_forwardSetupOpen = 0;
}  // namespace

CForwardToFaxSetupDlg::CForwardToFaxSetupDlg() : PortDialog(IDD) {
  ++g_forwardSetupOpen;
  setWindowTitle(tr("Forward Fax to Fax Setup"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // Each row pairs a label id with an edit id. The order of the array gives the grid rows: number,
  // then recipient, then subject.
  const struct {
    int label, edit;
    const char* text;
  } rows[] = {{IDC_NUMBER_LABEL, IDC_NUMBER, "Fax &Number:"},
              {IDC_RECIPIENT_LABEL, IDC_RECIPIENT, "&Recipient:"},
              {IDC_SUBJECT_LABEL, IDC_SUBJECT, "&Subject:"}};
  int r = 0;
  for (const auto& row : rows) {
    auto* edit = MakeCtl<QLineEdit>(row.edit);
    // 128 characters, the same limit Apply enforces with left(128).
    edit->setMaxLength(128);
    edit->setMinimumWidth(300);
    auto* label = MakeCtl<QLabel>(row.label, tr(row.text));
    label->setBuddy(edit);
    grid->addWidget(label, r, 0);
    grid->addWidget(edit, r, 1);
    ++r;
  }
  layout->addLayout(grid);
  auto* using_ = new QGroupBox(tr("Forward &Using"), this);
  auto* ul = new QHBoxLayout(using_);
  ul->addWidget(MakeCtl<QRadioButton>(IDC_MODEM, tr("Modem")));
  ul->addWidget(MakeCtl<QRadioButton>(IDC_INTERNET, tr("Internet Fax")));
  ul->addStretch(1);
  // The group is owned by the dialog and makes the two radio buttons exclusive.
  auto* group = new QButtonGroup(this);
  group->addButton(Ctl<QRadioButton>(IDC_MODEM));
  group->addButton(Ctl<QRadioButton>(IDC_INTERNET));
  layout->addWidget(using_);
  auto* apply = MakeCtl<QPushButton>(IDC_APPLY, tr("&Apply"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  apply->setDefault(true);
  AddButtonRow(layout, {apply, cancel});
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

CForwardToFaxSetupDlg::~CForwardToFaxSetupDlg() {
  --g_forwardSetupOpen;
}

bool CForwardToFaxSetupDlg::IsOpen() {
  return g_forwardSetupOpen > 0;
}

bool CForwardToFaxSetupDlg::OnInitDialog() {
  const auto t = g_Settings.Texts();
  Ctl<QLineEdit>(IDC_NUMBER)->setText(QString::fromUtf8(t->ForwardFaxToFaxFaxNumber));
  Ctl<QLineEdit>(IDC_RECIPIENT)->setText(QString::fromUtf8(t->ForwardFaxToFaxRecipient));
  Ctl<QLineEdit>(IDC_SUBJECT)->setText(QString::fromUtf8(t->ForwardFaxToFaxSubject));
  // The ids are consecutive, so the setting picks the button: 1 gives IDC_MODEM + 1, which is
  // IDC_INTERNET (1628). Any other value gives IDC_MODEM (1627).
  Ctl<QRadioButton>(IDC_MODEM + (g_Settings.ForwardFaxToFaxByInternet.load() == 1 ? 1 : 0))->setChecked(true);
  const QString number = tr("Fax number to forward all incoming faxes to.");
  const QString recipient = tr("Recipient name associated with forwarded faxes.");
  const QString subject = tr("Subject associated with forwarded faxes.");
  // The same tip goes on each label and on its edit, so hovering over either one shows it.
  Tips().Add(IDC_NUMBER_LABEL, number);
  Tips().Add(IDC_NUMBER, number);
  Tips().Add(IDC_RECIPIENT_LABEL, recipient);
  Tips().Add(IDC_RECIPIENT, recipient);
  Tips().Add(IDC_SUBJECT_LABEL, subject);
  Tips().Add(IDC_SUBJECT, subject);
  Tips().Add(IDC_MODEM, tr("Use my fax modem."));
  Tips().Add(IDC_INTERNET, tr("Use Internet Fax Account."));
  Tips().Add(IDC_CANCEL, tr("Exit this dialog box without saving the changes."));
  Tips().Add(IDC_APPLY, tr("Save changes and exit this dialog box."));
  // Tips are registered always but shown only when WantToolTip is 1.
  Tips().SetEnabled(g_Settings.WantToolTip.load() == 1);
  CentreOnDesktop(this);
  return true;
}

void CForwardToFaxSetupDlg::OnDestroy() {
  // Turns the tips off so that none outlive the dialog.
  Tips().SetEnabled(false);
}

void CForwardToFaxSetupDlg::Apply() {
  // Truncates to 128 UTF-16 characters before converting to UTF-8, so the stored text can be
  // longer than 128 bytes.
  auto text = [this](int id) { return Ctl<QLineEdit>(id)->text().left(128).toUtf8().toStdString(); };
  const int internet = Ctl<QRadioButton>(IDC_INTERNET)->isChecked() ? 1 : 0;
  // All four values are written together, including the ones left unchanged. Cancel writes none of
  // them.
  ApplySettings({{"ForwardFaxToFaxByInternet", std::to_string(internet)},
                 {"ForwardFaxToFaxFaxNumber", text(IDC_NUMBER)},
                 {"ForwardFaxToFaxRecipient", text(IDC_RECIPIENT)},
                 {"ForwardFaxToFaxSubject", text(IDC_SUBJECT)}});
  EndDialog(1);
}

}  // namespace tarvix
