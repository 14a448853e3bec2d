/*
 * The Forward Fax dialog sends one received InBox fax on to a single recipient. BuildControls lays
 * out the widgets and routes every button through OnCommand. OnInitDialog fills them from the
 * global settings and the event's file, and remembers the FaxBook window's picked entry. Send
 * copies the controls into ForwardFields, hands them to QueueHandForward and closes with 1.
 * OnDestroy puts the picked entry back, so choosing a recipient here leaves the FaxBook's current
 * recipient as it was. The FaxBook window used for picking can be replaced through
 * SetFaxBookPicker.
 */
#include "desk/ui/forward_fax_dlg.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "desk/faxbook.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "desk/ui/send_fax_dlg.h"
#include "platform/ui/dialog_stack.h"
#include "shell/captions.h"
#include "shell/scheduler.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Empty means the real FaxBook window (RunFaxBookWindow) is used for picking.
std::function<void(QWidget*)> g_forward_picker;

// An empty or null path counts as missing before stat is tried, so a cleared setting never reaches
// stat.
bool Exists(const char* path) {
  struct stat st {};
  return path != nullptr && path[0] != '\0' && stat(path, &st) == 0;
}

}  // namespace

// The picker is static and shared by every Forward Fax dialog, so it stays in place until it is
// set again.
void CForwardFaxDlg::SetFaxBookPicker(std::function<void(QWidget*)> picker) {
  g_forward_picker = std::move(picker);
}

CForwardFaxDlg::CForwardFaxDlg(const FaxEvent& inbox_event, QWidget* parent)
    : PortDialog(IDD, parent), event_(inbox_event) {
  setWindowTitle("Forward Fax");
  BuildControls();
}

CForwardFaxDlg::~CForwardFaxDlg() = default;

void CForwardFaxDlg::BuildControls() {
  // Each button turns off auto-default, so Enter reaches only the default Send button. Each click
  // goes through OnCommand with the button's id, so clicks and posted commands take the same path.
  auto button = [this](int id, const QString& text) {
    auto* b = MakeCtl<QPushButton>(id, text);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id, 0, {}); });
    return b;
  };
  auto* subjectBox = new QGroupBox("Subject", this);
  auto* subjectRow = new QHBoxLayout(subjectBox);
  subject_ = MakeCtl<QLineEdit>(IDC_SUBJECT);
  header_ = MakeCtl<QCheckBox>(IDC_PAGE_HEADER, "Page &Header");
  subjectRow->addWidget(subject_, 1);
  subjectRow->addWidget(header_);

  auto* toBox = new QGroupBox("Send to this Recipient - Type in or Select from FaxBook", this);
  auto* toGrid = new QGridLayout(toBox);
  to_ = MakeCtl<QLineEdit>(IDC_TO);
  number_ = MakeCtl<QLineEdit>(IDC_NUMBER);
  toGrid->addWidget(new QLabel("To", toBox), 0, 0);
  toGrid->addWidget(to_, 0, 1);
  toGrid->addWidget(new QLabel("Fax #", toBox), 1, 0);
  toGrid->addWidget(number_, 1, 1);
  auto* books = button(IDC_FAXBOOKS, "Recipient\nfrom\nFaxBooks");
  books->setMinimumSize(96, 64);
  toGrid->addWidget(books, 0, 2, 2, 1);

  auto* faxBox = new QGroupBox("Fax", this);
  auto* faxRow = new QHBoxLayout(faxBox);
  fax_ = MakeCtl<QLineEdit>(IDC_FAX);
  // The file being forwarded comes from the event and cannot be edited here.
  fax_->setReadOnly(true);
  faxRow->addWidget(fax_);

  auto* scheduleBox = new QGroupBox("Schedule", this);
  auto* scheduleRow = new QHBoxLayout(scheduleBox);
  time_ = MakeCtl<QComboBox>(IDC_TIME);
  time_->setEditable(true);
  date_ = MakeCtl<QComboBox>(IDC_DATE);
  date_->setEditable(true);
  scheduleRow->addWidget(time_);
  scheduleRow->addWidget(date_);

  auto* modeBox = new QGroupBox("Mod&e", this);
  auto* modeRow = new QHBoxLayout(modeBox);
  fine_ = MakeCtl<QRadioButton>(IDC_FINE, "Fine");
  coarse_ = MakeCtl<QRadioButton>(IDC_COARSE, "Coarse");
  modeRow->addWidget(fine_);
  modeRow->addWidget(coarse_);

  auto* prefixBox = new QGroupBox("Fax&# prefix", this);
  auto* prefixRow = new QHBoxLayout(prefixBox);
  prefix_ = MakeCtl<QLineEdit>(IDC_PREFIX);
  prefixRow->addWidget(prefix_);

  auto* byBox = new QGroupBox("Send Fax by", this);
  auto* byRow = new QHBoxLayout(byBox);
  modem_ = MakeCtl<QRadioButton>(IDC_MODEM, "Modem");
  internet_ = MakeCtl<QRadioButton>(IDC_INTERNET, "Internet");
  byRow->addWidget(modem_);
  byRow->addWidget(internet_);

  auto* options = new QHBoxLayout;
  options->addWidget(modeBox);
  options->addWidget(prefixBox, 1);
  options->addWidget(byBox);

  auto* send = button(IDC_SEND, "Send Fax\nto Single\n&Recipient");
  send->setMinimumSize(96, 64);
  send->setDefault(true);
  auto* cancel = button(IDC_CANCEL, "Cancel");
  cancel->setMinimumSize(96, 64);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(send);
  buttons->addWidget(cancel);

  auto* top = new QVBoxLayout(this);
  top->addWidget(subjectBox);
  top->addWidget(toBox);
  top->addWidget(faxBox);
  top->addWidget(scheduleBox);
  top->addLayout(options);
  top->addLayout(buttons);
  // A height of 0 lets the layout pick its minimum height, with a fixed starting width of 560.
  resize(560, 0);
}

bool CForwardFaxDlg::OnInitDialog() {
  // An event without a destination file has nothing to forward: the dialog tells the user and
  // closes without filling anything.
  if (event_.DestinationFile[0] == '\0') {
    Prompt(this, kSendQueueTitle, kNoForwardFaxText, PromptButtons::kOk, PromptIcon::kNone);
    // EndDialog is posted with a zero timer so that it runs after OnInitDialog has returned. The
    // result 2 is the same one Cancel gives.
    QTimer::singleShot(0, this, [this] { EndDialog(2); });
    return true;
  }
  CentreOnDesktop(this);
  // Saved before the picker can change it; OnDestroy writes it back.
  savedPick_ = g_Settings.Texts()->PickedFaxBookEntry;
  to_->setMaxLength(128);
  prefix_->setMaxLength(128);
  subject_->setMaxLength(128);
  // 259 characters here, against 128 for the text fields.
  fax_->setMaxLength(259);
  fax_->setText(QString::fromUtf8(event_.DestinationFile));
  subject_->setText("Forward Fax");
  (g_Settings.CoarseOrFine.load() == 0 ? fine_ : coarse_)->setChecked(true);
  auto texts = g_Settings.Texts();
  // Internet sending needs both account fields. When either is empty, the setting is forced back
  // to modem before the radio button is chosen.
  if (texts->ConcordUsername[0] == '\0' || texts->ConcordPinNumber[0] == '\0') g_Settings.SendFaxByInternet = 0;
  (g_Settings.SendFaxByInternet.load() == 0 ? modem_ : internet_)->setChecked(true);
  prefix_->setText(QString::fromUtf8(texts->FaxNumberPrefix));
  header_->setChecked(g_Settings.PageHeader.load() == 1);
  // A default FaxBook whose file no longer exists is cleared in the settings, so the picker does
  // not start from a missing file.
  if (!Exists(texts->DftFaxBook)) g_Settings.ChangeTexts([](TextSettings& t) { t.DftFaxBook[0] = '\0'; });
  to_->setText(QString::fromUtf8(texts->CurrentRecipient()));
  number_->setText(QString::fromUtf8(texts->CurrentFaxNumber()));

  FillSendTimeDateCombos(time_, date_);
  subject_->setFocus();
  return true;
}

// Sends whatever the controls show, even if they are empty. Checking the fields is left to
// QueueHandForward, whose result is kept for Queued(). The dialog closes with 1 whether or not an
// event was queued.
void CForwardFaxDlg::Send() {
  ForwardFields f;
  f.recipient = to_->text().toStdString();
  f.fax_number = number_->text().toStdString();
  f.subject = subject_->text().toStdString();
  f.time_text = time_->currentText().toStdString();
  f.date_text = date_->currentText().toStdString();
  f.fine = fine_->isChecked();
  f.internet = internet_->isChecked();
  f.page_header = header_->isChecked();
  ForwardHooks hooks;
  hooks.run_email_setup = [] { RunEmailFaxSetupFirst(); };
  queued_ = QueueHandForward(this, event_, f, hooks);
  // The scan tick is set to 99 and blocked waits are woken before closing, the same steps the Send
  // Fax dialog takes after queuing.
  g_DropScanTick.store(99);
  WakeBlockedWaits();
  EndDialog(1);
}

bool CForwardFaxDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  switch (id) {
    case IDC_FAXBOOKS: {
      // The dialog is hidden while the FaxBook window runs modally. The window reports its choice
      // only through the settings, so after show() the recipient and number are read back from
      // there.
      hide();
      if (g_forward_picker) {
        g_forward_picker(this);
      } else {
        RunFaxBookWindow();
      }
      show();
      auto texts = g_Settings.Texts();
      to_->setText(QString::fromUtf8(texts->CurrentRecipient()));
      number_->setText(QString::fromUtf8(texts->CurrentFaxNumber()));
      return true;
    }
    case IDC_SEND:
      Send();
      return true;
    case IDC_CANCEL:
      EndDialog(2);
      return true;
    default:
      return PortDialog::OnCommand(id, param, block);
  }
}

void CForwardFaxDlg::OnDestroy() {
  // When OnInitDialog left early, savedPick_ was never filled, so writing it back would overwrite
  // the picked entry with an empty record.
  if (event_.DestinationFile[0] == '\0') return;
  // The FaxBook window's current entry (CurrentRecipient and CurrentFaxNumber with it)
  // goes back as it was when the dialog opened.
  PickedFaxBookEntryRecord saved = savedPick_;
  g_Settings.ChangeTexts([&saved](TextSettings& t) { t.PickedFaxBookEntry = saved; });
}

}  // namespace tarvix
