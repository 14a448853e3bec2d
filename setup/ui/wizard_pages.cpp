/*
 * Builds the first-run wizard pages on one shared frame: CWizardPage lays out the side picture,
 * the heading, a body, a user line and a button row, and each page fills the body and adds its
 * buttons. A click is handled as OnCommand with the button's id. Next or Finish ends a page with
 * kIdOk, Exit with kIdCancel, and Back sets the session's wizardBack and also ends with kIdOk. The
 * port page and the initialization-string page post a command to themselves once shown. That
 * command asks whether to search or, in quick install, starts the search at once: it runs
 * CModemTesterDlg in mode 1 or 2 and reads what it found from the session's engine. In install
 * mode the pages read and write their settings through SetupReadConfigure and SetupWriteConfigure.
 */
#include "setup/ui/wizard_pages.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/dialog_stack.h"
#include "setup/modem_models.h"
#include "setup/ui/modem_tester_dlg.h"
#include "setup/ui/setup_common.h"
#include "setup/wizard_rules.h"
#include "setup/modem_devices.h"
#include "platform/serial_devices.h"
#include "platform/ui/serial_device_box.h"

namespace tarvix {

namespace {

// Asks the page's start question once the page shows (commands after OnInitDialog).
constexpr std::uint32_t kAskStartQuestion = 32990;

// Strips only trailing spaces, not tabs or other white space. It is used on the fax ID before the
// ID is kept and stored.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The Class Override list shows these in this order and Finish stores the chosen index, so 0 means
// Dynamic.
const char* const kClassNames[] = {"Dynamic", "Class 1", "Class 2", "Class 2.0"};

// Shown by Finish when IsClass20WarningString picks the last model's string, except in quick
// install.
constexpr const char* kUsRoboticsNote =
    "Some USRobotics and Gateway modems have a defective class 2.0 chip.\n\nIf you are using a USRobotics with the "
    "Quenlow fax program [Class Override] set to [dynamic] or [class 2.0] mode, and you are getting fatal error "
    "2019, 2027 or 1019, you may need to do a [Class Override] to class 1. To do a class override, go to the Quenlow "
    "fax program SetUp/Configure, and select [USRobotics, choice 1, Rts/Cts flow control] from the initialization "
    "string list. The Quenlow fax program will automatically set the flow control to Rts/Cts and the [Class "
    "Override] to class 1 for you. Try the [Class Override] on both [Class 1] and [Dynamic], just to see which of "
    "your fax classes work best. You can change the [Class Override], but always let the fax program set the flow "
    "control for you.\n\nIf you are using a USRobotics or Gateway modem, be sure to read Note 2019 in the Tarvix Fax "
    "FAQ.\n----\n"
    "Newer firmware for these modems comes from the online update wizard on the modem maker's web site.";

}  // namespace

// Shown by the Help button, before the start question, and by Finish when the string field is
// empty.
const char* const kInitStringHelpText =
    "Selecting an initialization string for your modem from the list. Do not use any initialization string except "
    "one from this list. Let this software set the [Flow Control] for you. Never set the flow control yourself. This "
    "initialization string command tells the modem what flow control to run. The [Flow Control] command that Tarvix "
    "selects for you tells Windows what flow control to run. As you can see, it is important that they (modem and "
    "Windows) both use the same flow control, either Rts/Cts or Xon/Xoff.\n\nThe only difference between the "
    "strings are the flow control characters. If you can not find your modem in this strings list, look in your "
    "modem manual under [AT COMMAND] and find the flow control characters. Then select a string from this list that "
    "contains these characters.\n\nThis software supports class 1, class 2 and class 2.0. If you do not know what "
    "class your modem is running, load the Tarvix Event Monitor and look.\n\nNote: If you have distorted fax or part "
    "of the fax is missing, you most likely selected the wrong string or the wrong flow control.";

// ---------------------------------------------------------------- frame

CWizardPage::CWizardPage(int idd, SetupSession& session, const QString& heading, int userNameId, QWidget* parent)
    : PortDialog(idd, parent), s_(session), userNameId_(userNameId) {
  setWindowTitle(QStringLiteral("%1 %2").arg(kSetupInstallTitle, kSetupVersion));
  // Two columns: the side picture on the left, and on the right the heading, the body that pages
  // fill through Body(), then a stretch that pushes the user line, a rule and the button row to
  // the bottom.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* side = new QLabel(this);
  side->setPixmap(WizardSidePicture(420));
  side->setAlignment(Qt::AlignTop);
  side->setStyleSheet(QStringLiteral("background: #80B8DF;"));
  outer->addWidget(side);
  auto* right = new QVBoxLayout;
  right->setContentsMargins(22, 18, 22, 14);
  right->setSpacing(10);
  auto* title = new QLabel(heading, this);
  QFont f = title->font();
  f.setPointSizeF(f.pointSizeF() * 1.35);
  f.setBold(true);
  title->setFont(f);
  right->addWidget(title);
  body_ = new QVBoxLayout;
  body_->setSpacing(8);
  right->addLayout(body_);
  right->addStretch();
  // The user line is a control with the id the page passes in, so OnInitDialog can find it with
  // Ctl and fill it.
  auto* user = MakeCtl<QLabel>(userNameId);
  user->setStyleSheet(QStringLiteral("color: #404a58;"));
  right->addWidget(user);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  right->addWidget(line);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(8);
  right->addLayout(buttons_);
  outer->addLayout(right, 1);
  setMinimumSize(640, 400);
}

bool CWizardPage::OnInitDialog() {
  // Pages call this first from their own OnInitDialog. An empty user name leaves the line blank
  // instead of showing "User: ".
  if (auto* user = Ctl<QLabel>(userNameId_))
    user->setText(s_.userName.empty() ? QString() : QStringLiteral("User: %1").arg(Qs(s_.userName)));
  CentreOnDesktop(this);
  return true;
}

QPushButton* CWizardPage::AddButton(int id, const QString& text) {
  auto* b = MakeCtl<QPushButton>(id, text);
  // With autoDefault off, moving focus over the buttons does not change which button Enter
  // presses; only the one a page marks with setDefault is the default.
  b->setAutoDefault(false);
  b->setMinimumWidth(96);
  // The stretch goes in after the first button, so the first button added stays on the left and
  // the rest sit on the right. Every page here adds Help first.
  if (buttons_->count() == 1) buttons_->addStretch();  // Help on the left, the rest on the right
  buttons_->addWidget(b);
  // A click is handled as the command with the button's id, and commandHandled is emitted with
  // that id after OnCommand has run.
  connect(b, &QPushButton::clicked, this, [this, id] {
    OnCommand(static_cast<std::uint32_t>(id), 0, {});
    emit commandHandled(static_cast<unsigned>(id));
  });
  return b;
}

void CWizardPage::Back() {
  // Back ends with kIdOk like Next, so a caller can tell the two apart only by wizardBack being 1.
  s_.wizardBack = 1;
  EndDialog(kIdOk);
}

// ---------------------------------------------------------------- 202

CFromNameDlg::CFromNameDlg(SetupSession& session, QWidget* parent)
    : CWizardPage(IDD, session, tr("Who is sending the faxes?"), IDC_USER_NAME, parent) {
  auto* intro = new QLabel(tr("Your name (or your company's name) and the phone number of your fax line are "
                              "sent with every fax and shown to the people you fax."),
                           this);
  intro->setWordWrap(true);
  Body()->addWidget(intro);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(6);
  auto* name = MakeCtl<QLineEdit>(IDC_FROM_NAME);
  // Limited to 31 characters, the same limit Next applies, so a longer stored name read in
  // OnInitDialog shows only its first 31.
  name->setMaxLength(31);
  auto* nameLabel = new QLabel(tr("&From Name (or company name):"), this);
  nameLabel->setBuddy(name);
  auto* id = MakeCtl<QLineEdit>(IDC_FAX_ID);
  // Limited to 20 characters and shown in the fixed font so the digits line up.
  id->setMaxLength(20);
  id->setFont(SetupFixedFont());
  auto* idLabel = new QLabel(tr("&Phone Number for Fax (Your Modem ID):"), this);
  idLabel->setBuddy(id);
  auto* idHint = new QLabel(tr("Digits only, for example 3334445555."), this);
  idHint->setStyleSheet(QStringLiteral("color: #606060;"));
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(name, 1, 0);
  grid->addWidget(idLabel, 2, 0);
  grid->addWidget(id, 3, 0);
  grid->addWidget(idHint, 4, 0);
  Body()->addLayout(grid);
  AddButton(IDC_HELP, tr("&Help"));
  AddButton(IDC_BACK, tr("<  &Back   "));
  AddButton(IDC_NEXT, tr("   &Next  >"))->setDefault(true);
  AddButton(IDC_EXIT, tr("E&xit"));
  // Every edit goes through FilterTypedId, which may rewrite the field.
  connect(id, &QLineEdit::textChanged, this, [this] { FilterTypedId(); });
}

bool CFromNameDlg::OnInitDialog() {
  CWizardPage::OnInitDialog();
  Ctl<QLineEdit>(IDC_FROM_NAME)->setText(Qs(SetupReadConfigure("FaxFromName", 79)));
  Ctl<QLineEdit>(IDC_FAX_ID)->setText(Qs(SetupReadConfigure("Modem1OurTSI_CSI", 20)));
  Ctl(IDC_FROM_NAME)->setFocus();
  return true;
}

void CFromNameDlg::FilterTypedId() {
  // FilterFaxId returns the text to keep plus notes. With no notes the typed text stands as it is.
  // Otherwise the field is set to the kept text while filtering_ stops the textChanged from that
  // setText from coming back in here. The cursor then goes to the end, and each note is shown in
  // its own box.
  if (filtering_) return;
  auto* edit = Ctl<QLineEdit>(IDC_FAX_ID);
  const std::string typed = Ss(edit->text()).substr(0, 20);
  std::vector<std::string> notes;
  const std::string kept = FilterFaxId(typed, &notes);
  if (notes.empty()) return;
  filtering_ = true;
  edit->setText(Qs(kept));
  edit->setCursorPosition(static_cast<int>(kept.size()));
  filtering_ = false;
  for (const auto& note : notes) SetupBox(kSetupInstallTitle, note);
}

bool CFromNameDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  switch (id) {
    case IDC_NEXT: {
      // Name and ID are cut to their field limits before CheckNamePage. A problem message keeps
      // the page open.
      const std::string typedId = Ss(Ctl<QLineEdit>(IDC_FAX_ID)->text()).substr(0, 20);
      const std::string name = Ss(Ctl<QLineEdit>(IDC_FROM_NAME)->text()).substr(0, 31);
      if (const char* problem = CheckNamePage(name, typedId)) {
        SetupBox(kSetupInstallTitle, problem);
        // Focus goes to the ID field when the ID is empty or starts with a space, and to the name
        // field otherwise.
        Ctl(typedId.empty() || typedId[0] == ' ' ? IDC_FAX_ID : IDC_FROM_NAME)->setFocus();
        return true;
      }
      fromName_ = name;
      // Only trailing spaces are dropped, so "3334445555  " is kept and stored as "3334445555".
      faxId_ = TrimRight(typedId);
      // Outside install mode the values are only kept in the page's members.
      if (s_.InstallMode()) {
        SetupWriteConfigure("FaxFromName", fromName_);
        SetupWriteConfigure("Modem1OurTSI_CSI", faxId_);
      }
      EndDialog(kIdOk);
      return true;
    }
    case IDC_BACK: Back(); return true;
    case IDC_EXIT: EndDialog(kIdCancel); return true;
    case IDC_HELP: return true;  // no action
    // Other ids go to PortDialog, with their parameter and data block dropped.
    default: return PortDialog::OnCommand(id, 0, {});
  }
}

// ---------------------------------------------------------------- 203

CComPortDlg::CComPortDlg(SetupSession& session, QWidget* parent)
    : CWizardPage(IDD, session, tr("Select a Modem Communication Port"), IDC_USER_NAME, parent) {
  auto* intro = new QLabel(tr("Choose the serial port (COM-Port) your fax modem is connected to, or pick or type its "
                              "device. Tarvix can search COM1 to COM5, then the USB modems and other serial devices "
                              "of this computer, for a modem that is not in use.\n\nChoose N/A if you have no fax "
                              "modem; you can still send faxes through the internet fax service."),
                           this);
  intro->setWordWrap(true);
  Body()->addWidget(intro);
  auto* list = MakeCtl<QComboBox>(IDC_PORT);
  list->setMaxVisibleItems(16);
  list->setMinimumContentsLength(40);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* label = new QLabel(tr("Fax modem &COM-Port:"), this);
  label->setBuddy(list);
  Body()->addSpacing(6);
  Body()->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(list);
  row->addStretch();
  Body()->addLayout(row);
  auto* device = MakeSerialDeviceBox(this, IDC_DEVICE);
  auto* deviceLabel = new QLabel(tr("Or the modem's &device (USB modems by their /dev/serial/by-id names):"), this);
  deviceLabel->setWordWrap(true);
  deviceLabel->setBuddy(device);
  Body()->addSpacing(6);
  Body()->addWidget(deviceLabel);
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(device, 1);
  deviceRow->addWidget(MakeCtl<QPushButton>(IDC_DEVICE_USE, tr("&Use Device")));
  Body()->addLayout(deviceRow);
  OnSerialDeviceChosen(device, this, [this](const QString& path) { OnDeviceChosen(path.toStdString()); });
  connect(Ctl<QPushButton>(IDC_DEVICE_USE), &QPushButton::clicked, this,
          [this] { OnDeviceChosen(Ctl<QComboBox>(IDC_DEVICE)->currentText().toStdString()); });
  // Changing the port shows that port's device. The -1 sent while the list is cleared counts as
  // N/A (0).
  connect(list, &QComboBox::currentIndexChanged, this, [this](int i) { ShowDevice(i < 0 ? 0u : unsigned(i)); });
  AddButton(IDC_HELP, tr("&Help"));
  AddButton(IDC_BACK, tr("<  &Back   "));
  AddButton(IDC_NEXT, tr("   &Next  >"))->setDefault(true);
  AddButton(IDC_EXIT, tr("&Exit"));
}

bool CComPortDlg::OnInitDialog() {
  CWizardPage::OnInitDialog();
  auto* list = Ctl<QComboBox>(IDC_PORT);
  // Each item's index is its COM number: 0 is N/A, then COM1 to COM255, each with the device path
  // the engine gives for it. Because of this, setCurrentIndex(port) selects that COM port
  // throughout this page.
  list->clear();
  list->addItem(QStringLiteral("N/A"));
  for (int n = 1; n <= 255; ++n)
    list->addItem(QStringLiteral("COM%1   %2").arg(n).arg(Qs(s_.engine.DevicePathOf(static_cast<unsigned>(n)))));
  int start = 0;
  // Outside install mode the list starts at N/A. atoi gives 0 for a missing or non-numeric value,
  // and values outside 0..255 also fall back to N/A.
  if (s_.InstallMode()) start = std::atoi(SetupReadConfigure("Modem1ComPort", 8).c_str());
  list->setCurrentIndex(start >= 0 && start <= 255 ? start : 0);
  ShowDevice(static_cast<unsigned>(std::max(0, list->currentIndex())));
  Ctl(IDC_NEXT)->setFocus();
  if (!s_.InstallMode()) Ctl(IDC_BACK)->hide();  // brel's question has no page before it
  // The search or the question is posted instead of run here, so it happens after the page has
  // been shown.
  if (s_.quickInstall)
    PostWindowCommand(Handle(), ID_FIND_MODEMS);
  else
    PostWindowCommand(Handle(), kAskStartQuestion);
  return true;
}

bool CComPortDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  switch (id) {
    case kAskStartQuestion:
      // Yes posts the search instead of running it inside this handler.
      if (SetupBox(kSetupInstallTitle, "Do you want Tarvix for Windows to automatically find your modem(s)?",
                   PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes)
        PostWindowCommand(Handle(), ID_FIND_MODEMS);
      return true;
    case ID_FIND_MODEMS: {
      // Slots 0 to 3 start as kFinderNoPort and slot 4 as kFinderNotTried before the tester fills
      // them in.
      for (int i = 0; i < 4; ++i) s_.engine.ModemFinderState[i] = kFinderNoPort;
      s_.engine.ModemFinderState[4] = kFinderNotTried;
      // After COM1 to COM5, the USB modems and other serial devices of this machine.
      s_.engine.LoadExtraPorts();
      // Mode 1 makes the tester run its one search and close. The mode goes back to 0 after
      // DoModal, so testers opened later run normally.
      s_.testerMode = 1;
      CModemTesterDlg tester(s_, this);
      tester.DoModal();
      s_.testerMode = 0;
      // The report gives the port to select, the text to show and any device path found. With a
      // path, that port's item shows the path and the path becomes pending; the port is committed
      // on Next only when r.write is set.
      const FindModemsReport r = BuildFindModemsReport(s_.engine.ModemFinderState, s_.engine.extraPorts);
      report_ = r.text;
      if (!r.path.empty()) {
        Ctl<QComboBox>(IDC_PORT)->setItemText(static_cast<int>(r.port),
                                              QStringLiteral("COM%1   %2").arg(r.port).arg(Qs(r.path)));
        pendingPort_ = r.write ? r.port : 0;
        pendingPath_ = r.path;
      }
      Ctl<QComboBox>(IDC_PORT)->setCurrentIndex(static_cast<int>(r.port));
      // In quick install the report is shown only when no port was found (port 0). A found port is
      // taken without a box, and Next is posted.
      if (!(s_.quickInstall && r.port != 0)) SetupBox(kSetupInstallTitle, r.text);
      if (s_.quickInstall) PostWindowCommand(Handle(), IDC_NEXT);
      return true;
    }
    case IDC_HELP:
      SetupBox(kSetupInstallTitle,
               "To find the COM-Port where your modem is run [Modem Tester] and click the [Find Modems] button.\n\nFor "
               "more information about your COM-Ports and modem(s), run [Modem Tester] and click the [Modem Test] "
               "button.");
      return true;
    case IDC_NEXT:
      // An index of -1 counts as N/A.
      port_ = static_cast<unsigned>(std::max(0, Ctl<QComboBox>(IDC_PORT)->currentIndex()));
      // The device is committed only when the chosen port is the one it was paired with, so
      // choosing another port afterwards leaves it unwritten. A failed write keeps the page open
      // and leaves comPort unchanged.
      if (port_ != 0 && port_ == pendingPort_) {
        // The device chosen here gets its COM number in the Ports section, so that brel finds it.
        ModemDeviceChoice c;
        c.path = pendingPath_;
        c.port = pendingPort_;
        c.write = true;
        if (!CommitModemDevice(c)) {
          SetupBox(kSetupInstallTitle, "The modem's device could not be written into the settings store.",
                   PromptButtons::kOk, PromptIcon::kError);
          return true;
        }
      }
      // comPort is set in every mode, but the setting is written only in install mode.
      s_.comPort = port_;
      if (s_.InstallMode()) SetupWriteConfigure("Modem1ComPort", std::to_string(port_));
      EndDialog(kIdOk);
      return true;
    case IDC_BACK: Back(); return true;
    case IDC_EXIT: EndDialog(kIdCancel); return true;
    default: return PortDialog::OnCommand(id, 0, {});
  }
}

void CComPortDlg::ShowDevice(unsigned port) {
  // For its own port the pending path takes the place of the engine's, so a device just picked
  // shows before it is committed. N/A shows an empty path. The box is refilled with the serial
  // devices present on every call.
  const std::string path = port == 0 ? std::string()
                           : port == pendingPort_ ? pendingPath_
                                                  : s_.engine.DevicePathOf(port);
  FillSerialDeviceBox(Ctl<QComboBox>(IDC_DEVICE), ListSerialDevices(), path);
}

void CComPortDlg::OnDeviceChosen(const std::string& typed) {
  // ChooseModemDevice maps the typed or picked path to a COM number. On failure its message is
  // shown and the box goes back to the current port's device.
  const ModemDeviceChoice c = ChooseModemDevice(typed);
  auto* list = Ctl<QComboBox>(IDC_PORT);
  if (!c.ok()) {
    SetupBox(kSetupInstallTitle, c.message, PromptButtons::kOk, PromptIcon::kWarning);
    ShowDevice(static_cast<unsigned>(std::max(0, list->currentIndex())));
    return;
  }
  // A pending port of 0 means nothing is committed on Next. That happens when the choice needs no
  // write or is N/A.
  pendingPort_ = c.write ? c.port : 0;
  pendingPath_ = c.path;
  list->setItemText(static_cast<int>(c.port), QStringLiteral("COM%1   %2").arg(c.port).arg(Qs(c.path)));
  list->setCurrentIndex(static_cast<int>(c.port));
  // setCurrentIndex triggers ShowDevice only when the index actually changes, so it is called here
  // as well for the case where the port was already selected.
  ShowDevice(c.port);
}

// ---------------------------------------------------------------- 204

CInitStringDlg::CInitStringDlg(SetupSession& session, QWidget* parent)
    : CWizardPage(IDD, session, tr("Your modem's initialization string"), IDC_USER_NAME, parent) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(6);
  model_ = MakeCtl<QComboBox>(IDC_MODEL);
  model_->setMaxVisibleItems(20);
  model_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  model_->setMinimumContentsLength(36);
  // Items follow ModemModelAt order, so a list index is the same model index that ModemModelRow
  // and ModemModelInitString use and that Finish stores as ModemNameIdx.
  for (int i = 0; i < kModemModelCount; ++i) model_->addItem(QString::fromLatin1(ModemModelAt(i)->name));
  // With no model selected, ApplyModemModel does nothing until one is picked, and the string field
  // starts empty.
  model_->setCurrentIndex(-1);
  auto* modelLabel = new QLabel(tr("&Modem model:"), this);
  modelLabel->setBuddy(model_);
  string_ = MakeCtl<QLineEdit>(IDC_INIT_STRING);
  string_->setFont(SetupFixedFont());
  auto* stringLabel = new QLabel(tr("FaxModem &Initialization String"), this);
  stringLabel->setBuddy(string_);
  grid->addWidget(modelLabel, 0, 0, 1, 2);
  grid->addWidget(model_, 1, 0, 1, 2);
  grid->addWidget(stringLabel, 2, 0, 1, 2);
  grid->addWidget(string_, 3, 0, 1, 2);

  auto* flowBox = new QGroupBox(tr("Flow Control"), this);
  auto* flowLayout = new QVBoxLayout(flowBox);
  auto* rts = new QRadioButton(tr("Rts/Cts"), flowBox);
  // The radio buttons are made with their group box as parent and given ids afterwards, so Ctl can
  // find them.
  SetCtlId(rts, IDC_RTS_CTS);
  auto* xon = new QRadioButton(tr("Xon/Xoff"), flowBox);
  SetCtlId(xon, IDC_XON_XOFF);
  flowLayout->addWidget(rts);
  flowLayout->addWidget(xon);
  auto* toneBox = new QGroupBox(tr("Dial Tone"), this);
  auto* toneLayout = new QVBoxLayout(toneBox);
  auto* wait = new QRadioButton(tr("Do &wait for dial tone"), toneBox);
  SetCtlId(wait, IDC_WAIT_DIAL_TONE);
  auto* nowait = new QRadioButton(tr("Do &not wait for dial tone"), toneBox);
  SetCtlId(nowait, IDC_NO_DIAL_TONE);
  toneLayout->addWidget(wait);
  toneLayout->addWidget(nowait);
  grid->addWidget(flowBox, 4, 0);
  grid->addWidget(toneBox, 4, 1);
  class_ = MakeCtl<QComboBox>(IDC_CLASS);
  for (const char* c : kClassNames) class_->addItem(QString::fromLatin1(c));
  auto* classLabel = new QLabel(tr("&Class Override:"), this);
  classLabel->setBuddy(class_);
  auto* classRow = new QHBoxLayout;
  classRow->addWidget(classLabel);
  classRow->addWidget(class_);
  classRow->addStretch();
  grid->addLayout(classRow, 5, 0, 1, 2);
  Body()->addLayout(grid);
  result_ = MakeCtl<QLabel>(IDC_FIND_RESULT);
  result_->setWordWrap(true);
  result_->setStyleSheet(QStringLiteral("color: #1E4E8C;"));
  Body()->addWidget(result_);
  AddButton(IDC_HELP, tr("&Help"));
  AddButton(IDC_BACK, tr("<  &Back   "));
  AddButton(IDC_FINISH, tr("    &Finish  >"))->setDefault(true);
  AddButton(IDC_EXIT, tr("&Exit"));
  setMinimumSize(700, 470);

  // Both a changed index and a re-pick of the same item (activated) apply the model, so picking
  // the current model again restores its string and flow after they were edited by hand.
  connect(model_, &QComboBox::currentIndexChanged, this, [this] { ApplyModemModel(); });
  connect(model_, &QComboBox::activated, this, [this] { ApplyModemModel(); });
  model_->installEventFilter(this);
  // Only a user's click on a dial-tone button rewrites the string; setChecked called from code
  // sends no clicked.
  connect(wait, &QRadioButton::clicked, this, [this] { ApplyDialTone(); });
  connect(nowait, &QRadioButton::clicked, this, [this] { ApplyDialTone(); });
}

bool CInitStringDlg::eventFilter(QObject* watched, QEvent* event) {
  // Every notification of the model list applies its model again, focus changes too.
  if (watched == model_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    ApplyModemModel();
  return PortDialog::eventFilter(watched, event);
}

bool CInitStringDlg::OnInitDialog() {
  CWizardPage::OnInitDialog();
  string_->setMaxLength(125);
  // The defaults are Rts/Cts, wait for dial tone and Dynamic, and the last model's flow also
  // starts as Rts/Cts, so Finish sees no conflict until a model brings in another flow.
  Ctl<QRadioButton>(IDC_RTS_CTS)->setChecked(true);
  Ctl<QRadioButton>(IDC_WAIT_DIAL_TONE)->setChecked(true);
  class_->setCurrentIndex(0);
  lastModelFlow_ = kFlowRtsCts;
  lastModelString_.clear();
  if (!s_.InstallMode()) Ctl(IDC_BACK)->hide();  // brel's question has no page before it
  if (!s_.quickInstall) {
    PostWindowCommand(Handle(), kAskStartQuestion);
  } else {
    PostWindowCommand(Handle(), ID_FIND_STRING);
  }
  return true;
}

void CInitStringDlg::ApplyModemModel() {
  // Remembers the index, which Finish stores, then the row's text, which Finish checks for the
  // class 2.0 note, and its flow, which Finish compares with the chosen radio. A null row returns
  // after lastSelection_ has already been updated.
  const int index = model_->currentIndex();
  if (index < 0) return;
  lastSelection_ = index;
  const InitStringRow* row = ModemModelRow(index);
  if (!row) return;
  const bool wait = Ctl<QRadioButton>(IDC_WAIT_DIAL_TONE)->isChecked();
  lastModelString_ = row->text;
  lastModelFlow_ = row->flow;
  // The field gets the model's string for the current dial-tone choice, the flow radio follows the
  // row, and the class goes back to Dynamic.
  string_->setText(Qs(ModemModelInitString(index, wait)));
  Ctl<QRadioButton>(row->flow == kFlowRtsCts ? IDC_RTS_CTS : IDC_XON_XOFF)->setChecked(true);
  class_->setCurrentIndex(0);
}

void CInitStringDlg::ApplyDialTone() {
  // The whole string, not only its first 64 characters: a long string keeps its end.
  std::string text = Ss(string_->text());
  // Strings under 5 characters are left alone. ApplyDialToneChoice edits the text in place.
  if (text.size() < 5) return;
  ApplyDialToneChoice(&text, Ctl<QRadioButton>(IDC_WAIT_DIAL_TONE)->isChecked());
  string_->setText(Qs(text));
}

void CInitStringDlg::FindString() {
  // Every result is reset to kResError first. With no port (comPort 0) the tester does not run,
  // and ChooseModelFromProbe decides from those errors and ModemIdText as it stands.
  for (auto& r : s_.engine.FlowProbeResults) r = kResError;
  if (s_.comPort != 0) {
    s_.testerMode = 2;
    CModemTesterDlg tester(s_, this);
    tester.DoModal();
    s_.testerMode = 0;
  }
  const int pick = ChooseModelFromProbe(s_.engine.ModemIdText, s_.engine.FlowProbeResults);
  // Setting the index it already has emits no change signal, so the model is applied directly in
  // that case; otherwise the index signal applies it.
  if (model_->currentIndex() == pick)
    ApplyModemModel();
  else
    model_->setCurrentIndex(pick);
  result_->setText(QStringLiteral(
      "[Find String] selected an initialization string that it thinks will work with your modem.\n\nFor more "
      "information about your COM-Ports and modem(s), run [Modem Tester] and click the [Modem Test] button.\n\nFor "
      "more information about initialization strings for your modem, click the [Help] button."));
  // Quick install goes straight on to Finish; otherwise Finish gets the focus for the user.
  if (s_.quickInstall)
    PostWindowCommand(Handle(), IDC_FINISH);
  else
    Ctl(IDC_FINISH)->setFocus();
}

bool CInitStringDlg::Finish() {
  int flow = Ctl<QRadioButton>(IDC_RTS_CTS)->isChecked() ? kFlowRtsCts : kFlowXonXoff;
  // A conflict means the radio differs from the flow of the last model applied. Answering No keeps
  // the radio's choice; Yes puts the model's flow back on the radio.
  if (flow != lastModelFlow_) {
    const char* question =
        lastModelFlow_ == kFlowXonXoff
            ? "You selected an Xon/Xoff initialization string, and then you set the flow control to Rts/Cts. This "
              "will cause a software/hardware conflict.\n\nYou may need to select the initialization string "
              "again.\n\nDo you want Tarvix to fix this for you by setting the flow control back to Xon/Xoff? (Y/n)"
            : "You selected an Rts/Cts initialization string, and then you set the flow control to Xon/Xoff. This "
              "will cause a software/hardware conflict.\n\nYou may need to select the initialization string "
              "again.\n\nDo you want Tarvix to fix this for you by setting the flow control back to Rts/Cts? (Y/n)";
    if (SetupBox(kSetupInstallTitle, question, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes) {
      flow = lastModelFlow_;
      Ctl<QRadioButton>(flow == kFlowRtsCts ? IDC_RTS_CTS : IDC_XON_XOFF)->setChecked(true);
    }
  }
  // The flow is stored before the string is checked, so an empty string still leaves the flow
  // written in install mode.
  flow_ = flow;
  if (s_.InstallMode()) {
    SetupWriteConfigure("Modem1RcvFlowControl", std::to_string(flow));
    SetupWriteConfigure("Modem1SndFlowControl", std::to_string(flow));
  }
  // At most 124 characters are kept.
  const std::string text = Ss(string_->text()).substr(0, 124);
  // An empty string keeps the page open: the help is shown and the model list is opened for a
  // choice.
  if (text.empty()) {
    SetupBox(kSetupInstallTitle, kInitStringHelpText);
    model_->showPopup();
    model_->setFocus();
    return false;
  }
  waitDialTone_ = Ctl<QRadioButton>(IDC_WAIT_DIAL_TONE)->isChecked();
  modelIndex_ = lastSelection_;
  initString_ = text;
  // An index of -1 (no class chosen) counts as 0, Dynamic.
  classOverride_ = static_cast<int16_t>(std::max(0, class_->currentIndex()));
  if (s_.InstallMode()) {
    // Each value goes to both the receive key and the send key.
    for (const char* name : {"Modem1RcvModemNameIdx", "Modem1SndModemNameIdx"})
      SetupWriteConfigure(name, std::to_string(modelIndex_));
    for (const char* name : {"Modem1RcvExtInitString", "Modem1SndExtInitString"}) SetupWriteConfigure(name, text);
    for (const char* name : {"Modem1RcvClassOverRide", "Modem1SndClassOverRide"})
      SetupWriteConfigure(name, std::to_string(classOverride_));
  }
  if (IsClass20WarningString(lastModelString_) && !s_.quickInstall) SetupBox(kSetupInstallTitle, kUsRoboticsNote);
  return true;
}

bool CInitStringDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  switch (id) {
    case kAskStartQuestion:
      // The help text comes before the question, so the user has read it when asked whether to
      // build the string automatically.
      SetupBox(kSetupInstallTitle, kInitStringHelpText);
      if (SetupBox(kSetupInstallTitle,
                   "Do you want Tarvix for Windows to automatically build an initialization string for your modem?",
                   PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes)
        PostWindowCommand(Handle(), ID_FIND_STRING);
      return true;
    case ID_FIND_STRING:
      FindString();
      return true;
    case IDC_MODEL:
      ApplyModemModel();
      return true;
    case IDC_HELP:
      SetupBox(kSetupInstallTitle, kInitStringHelpText);
      return true;
    case IDC_FINISH:
      // When Finish returns false the page stays open.
      if (Finish()) EndDialog(kIdOk);
      return true;
    case IDC_BACK: Back(); return true;
    case IDC_EXIT: EndDialog(kIdCancel); return true;
    default: return PortDialog::OnCommand(id, 0, {});
  }
}

}  // namespace tarvix
