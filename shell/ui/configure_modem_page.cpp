// The Configure dialog's modem page ("Fax Settings") and the modem stop and restart around
// the setup program's runs.
#include "shell/ui/configure_dlg.h"
#include "shell/ui/configure_common.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "internet/ui/email_setup_dlg.h"
#include "internet/ui/faxservice_dialogs.h"
#include "platform/prompter.h"
#include "platform/serial_devices.h"
#include "platform/ui/serial_device_box.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/channel.h"
#include "shell/desktop.h"
#include "shell/event_sounds.h"
#include "shell/settings.h"
#include "shell/settings_pages.h"
#include "shell/ui/fax_settings_dlg.h"
#include "shell/ui/main_dialog.h"
#include "shell/ui/workers.h"
#include "setup/modem_devices.h"
#include "shell/utils.h"


namespace tarvix {

using namespace configure_detail;

// ---------------------------------------------------------------- modem page

CModemPageDlg::CModemPageDlg(CConfigureDlg* configure, QWidget* parent)
    : ConfigurePage(IDD, parent), configure_(configure) {
  // The page is laid out top to bottom: first the modem group, then one row that holds the other
  // ways of sending beside the fax file options. The stretch at the end keeps both at the top of
  // the page.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);

  auto* modemGroup = new QGroupBox(tr("Fax modem"), this);
  auto* mg = new QGridLayout(modemGroup);
  // The COM list is made before its row is filled, so that the "COM-Port:" label built by Label
  // can take it as its buddy on the same grid row.
  auto* com = MakeCtl<QComboBox>(IDC_COM_LIST);
  com->setMinimumWidth(200);
  mg->addWidget(MakeCtl<QCheckBox>(IDC_OK_TO_SEND, tr("Ok to send by modem")), 0, 0, 1, 2);
  mg->addWidget(Label(this, tr("COM-Port:"), com), 1, 0);
  mg->addWidget(com, 1, 1);
  mg->addWidget(MakeCtl<QPushButton>(IDC_AUTO_DETECT, tr("Auto Detect")), 1, 2);
  mg->addWidget(MakeCtl<QPushButton>(IDC_TEST_MODEM, tr("Test Modem")), 1, 3);
  // The device box comes from MakeSerialDeviceBox rather than MakeCtl, so its label gets its id
  // through SetCtlId by hand. Both sit on row 2, beside the Use Device button.
  auto* device = MakeSerialDeviceBox(this, IDC_DEVICE);
  auto* deviceLabel = new QLabel(tr("Modem &device:"), this);
  SetCtlId(deviceLabel, IDC_DEVICE_LABEL);
  deviceLabel->setBuddy(device);
  mg->addWidget(deviceLabel, 2, 0);
  mg->addWidget(device, 2, 1, 1, 2);
  mg->addWidget(MakeCtl<QPushButton>(IDC_DEVICE_USE, tr("&Use Device")), 2, 3);
  mg->addWidget(MakeCtl<QCheckBox>(IDC_SEND, tr("Enable for sending fax")), 3, 0, 1, 2);
  mg->addWidget(MakeCtl<QCheckBox>(IDC_RECEIVE, tr("Enable for receiving fax")), 3, 2, 1, 2);
  auto* faxId = MakeCtl<QLineEdit>(IDC_FAX_ID);
  auto* faxIdLabel = MakeCtl<QLabel>(IDC_FAX_ID_LABEL, tr("Fax ID (your fax number):"));
  faxIdLabel->setBuddy(faxId);
  mg->addWidget(faxIdLabel, 4, 0);
  mg->addWidget(faxId, 4, 1);
  auto* speaker = MakeCtl<QComboBox>(IDC_SPEAKER);
  auto* speakerLabel = MakeCtl<QLabel>(IDC_SPEAKER_LABEL, tr("Speaker volume:"));
  speakerLabel->setBuddy(speaker);
  mg->addWidget(speakerLabel, 4, 2, Qt::AlignRight);
  mg->addWidget(speaker, 4, 3);
  auto* exitString = MakeCtl<QLineEdit>(IDC_EXIT_STRING);
  auto* exitLabel = MakeCtl<QLabel>(IDC_EXIT_LABEL, tr("Exit string:"));
  exitLabel->setBuddy(exitString);
  mg->addWidget(exitLabel, 5, 0);
  mg->addWidget(exitString, 5, 1, 1, 3);
  auto* advanced = new QHBoxLayout;
  advanced->addWidget(MakeCtl<QCheckBox>(IDC_DEBUG, tr("Debug")));
  advanced->addStretch(1);
  advanced->addWidget(MakeCtl<QPushButton>(IDC_ADVANCED, tr("Advanced Settings")));
  mg->addLayout(advanced, 6, 0, 1, 4);
  mg->setColumnStretch(1, 1);
  layout->addWidget(modemGroup);

  auto* row = new QHBoxLayout;
  auto* sendGroup = new QGroupBox(tr("Also send by"), this);
  auto* sgl = new QGridLayout(sendGroup);
  sgl->addWidget(MakeCtl<QCheckBox>(IDC_INTERNET, tr("Internet")), 0, 0);
  sgl->addWidget(MakeCtl<QPushButton>(IDC_INTERNET_SETUP, tr("Setup")), 0, 1);
  sgl->addWidget(MakeCtl<QCheckBox>(IDC_EMAIL, tr("Email")), 1, 0);
  sgl->addWidget(MakeCtl<QPushButton>(IDC_EMAIL_SETUP, tr("Setup")), 1, 1);
  row->addWidget(sendGroup);
  auto* fileGroup = new QGroupBox(tr("Faxes"), this);
  auto* fg = new QGridLayout(fileGroup);
  auto* fileType = MakeCtl<QComboBox>(IDC_FILE_TYPE);
  auto* fileTypeLabel = MakeCtl<QLabel>(IDC_FILE_TYPE_LABEL, tr("Fax file type:"));
  fileTypeLabel->setBuddy(fileType);
  fg->addWidget(fileTypeLabel, 0, 0);
  fg->addWidget(fileType, 0, 1);
  fg->addWidget(MakeCtl<QCheckBox>(IDC_PRINT_BLANK, tr("Print blank pages")), 0, 2);
  auto* name = MakeCtl<QLineEdit>(IDC_NAME);
  auto* nameLabel = MakeCtl<QLabel>(IDC_NAME_LABEL, tr("Name in the page header:"));
  nameLabel->setBuddy(name);
  fg->addWidget(nameLabel, 1, 0);
  fg->addWidget(name, 1, 1, 1, 2);
  fg->addWidget(MakeCtl<QPushButton>(IDC_SOUNDS, tr("Configure Event Sounds")), 2, 0, 1, 3);
  fg->setColumnStretch(1, 1);
  row->addWidget(fileGroup, 1);
  layout->addLayout(row);
  layout->addStretch(1);

  // Tips are keyed by control id. A label and its field share one text, so pointing at either one
  // shows the same help.
  Tips().Add(IDC_OK_TO_SEND, tr("Allow faxes to be sent using the fax modem."));
  Tips().Add(IDC_COM_LIST, tr("Select the COM-Port that has the fax modem."));
  const QString deviceTip = tr(
      "The fax modem's device on this computer: pick one of the serial devices found (USB modems by their "
      "stable /dev/serial/by-id names first) or type the path of any serial device, then press Enter or "
      "[Use Device]. It is kept as a COM-Port number.");
  Tips().Add(IDC_DEVICE, deviceTip);
  Tips().Add(IDC_DEVICE_USE, deviceTip);
  Tips().Add(IDC_AUTO_DETECT, tr("Detect and test the fax modem."));
  Tips().Add(IDC_TEST_MODEM, tr("Detect and test the COM-Port that has the fax modem."));
  Tips().Add(IDC_SEND, tr("Enable this software to send faxes."));
  Tips().Add(IDC_RECEIVE, tr("Enable this software to receive faxes."));
  const QString faxIdTip = tr(
      "The phone number of the line your fax modem is on. It is reported to the fax machine at the other end, much "
      "like a caller ID, and printed in its log. Any number works; digits only.");
  Tips().Add(IDC_FAX_ID_LABEL, faxIdTip);
  Tips().Add(IDC_FAX_ID, faxIdTip);
  const QString exitTip =
      tr("Upon exiting this fax program, a de-initialization string is sent to your modem. This exit string is "
         "[AT+FCLASS=0 ATZ AT&F]. If you want to override this exit string with one of your own, put it in this "
         "field. Otherwise leave this field blank.");
  Tips().Add(IDC_EXIT_LABEL, exitTip);
  Tips().Add(IDC_EXIT_STRING, exitTip);
  Tips().Add(IDC_ADVANCED, tr("Less often advanced setting."));
  Tips().Add(IDC_DEBUG, tr("When this is checked, a debug-log-file, DeBugM1R.bin, is created when you receive a fax, "
                           "and DeBugM1S.bin when you send a fax. These file can be sent to Quenlow for "
                           "tech-support."));
  const QString nameTip = tr("This is the name that will be included in the Page Header, if you selected to send a "
                             "Page Header in the Send Fax box.");
  Tips().Add(IDC_NAME_LABEL, nameTip);
  Tips().Add(IDC_NAME, nameTip);
  const QString typeTip = tr("Select the format to be used be this fax software.");
  Tips().Add(IDC_FILE_TYPE_LABEL, typeTip);
  Tips().Add(IDC_FILE_TYPE, typeTip);
  Tips().Add(IDC_PRINT_BLANK,
             tr("Sometimes one or more pages in a fax may be blank. You may or may not want to print these blank "
                "pages. When this is checked, faxes that are blank may be printed. When this is un-checked, blank "
                "faxes may not be printed."));
  Tips().Add(IDC_SOUNDS, tr("Select your own WAV files to use in the place of the default verbal report sounds."));
  const QString speakerTip =
      tr("Specify how loud you want the modem to be. 0 being no sound, and 4 being the loudest.");
  Tips().Add(IDC_SPEAKER_LABEL, speakerTip);
  Tips().Add(IDC_SPEAKER, speakerTip);
  const QString internetTip = tr(
      "Check this box to send faxes through the internet fax service. Sign up for an account with the [Setup] "
      "button, then choose the delivery path in the Send Fax box.");
  Tips().Add(IDC_INTERNET, internetTip);
  Tips().Add(IDC_INTERNET_SETUP, internetTip);
  const QString emailTip = tr(
      "Check this box to send faxes by e-mail. With [Setup] give your SMTP server and choose SMTP only, MX only or "
      "MX and SMTP. An e-mail address typed in place of a fax number then sends the fax as a TIFF attachment.");
  Tips().Add(IDC_EMAIL, emailTip);
  Tips().Add(IDC_EMAIL_SETUP, emailTip);
  // Init runs last, once every control with an id exists, because it looks each one up with Ctl.
  Init();
}

void CModemPageDlg::Init() {
  // ready_ stays false while the boxes are filled, so the change handlers connected below ignore
  // the setCurrentIndex and setText calls made here. Nothing is written back to the store during
  // filling.
  ready_ = false;
  SettingsGlobals& s = g_Settings;
  const auto texts = s.Texts();
  auto* com = Ctl<QComboBox>(IDC_COM_LIST);
  // Row 0 is "N/A" and row n is COM n, so a combo index equals a port number. OnComChanged,
  // OpenComList and the answered hook rely on this; for example, index 3 is COM3.
  com->addItem(tr("N/A"));
  for (unsigned n = 1; n <= kMaxComPort; ++n) com->addItem(QString::fromStdString(ComPortListText(n)));
  lastCom_ = s.Modem1ComPort.load();
  // lastCom_ holds the index to go back to when the user refuses a switch in OnComChanged.
  com->setCurrentIndex(lastCom_);
  ShowPortDevice();
  const uint8_t usage = s.Modem1Usage.load();
  // As these checks show, usage 1 is send, 2 is receive and 3 is both. For example, usage 3 with
  // port 2 checks all three boxes, while usage 3 with port 0 leaves "Ok to send" off.
  Ctl<QCheckBox>(IDC_OK_TO_SEND)->setChecked(usage != 0 && lastCom_ != 0);
  Ctl<QCheckBox>(IDC_SEND)->setChecked(usage == 1 || usage == 3);
  Ctl<QCheckBox>(IDC_RECEIVE)->setChecked(usage == 2 || usage == 3);
  auto* fileType = Ctl<QComboBox>(IDC_FILE_TYPE);
  fileType->addItem(QStringLiteral("DCX"));
  fileType->setCurrentIndex(s.FaxFileFormat.load());
  auto* speaker = Ctl<QComboBox>(IDC_SPEAKER);
  for (int i = 0; i <= 4; ++i) speaker->addItem(QString::number(i));
  // findText matches the stored volume against the labels "0" to "4". A value outside that range
  // gives -1 and no selection, and the speaker handler below skips -1.
  speaker->setCurrentIndex(speaker->findText(QString::number(s.Modem1Sound.load())));
  auto* faxId = Ctl<QLineEdit>(IDC_FAX_ID);
  faxId->setMaxLength(20);
  faxId->setText(QString::fromUtf8(texts->Modem1OurTSI_CSI));
  auto* exitString = Ctl<QLineEdit>(IDC_EXIT_STRING);
  exitString->setMaxLength(127);
  // An empty stored exit string is shown as "ATZ". That text reaches the store only when the user
  // finishes editing the field.
  exitString->setText(texts->Modem1ExitString[0] == '\0' ? QStringLiteral("ATZ")
                                                          : QString::fromUtf8(texts->Modem1ExitString));
  auto* name = Ctl<QLineEdit>(IDC_NAME);
  name->setMaxLength(80);
  name->setText(QString::fromUtf8(texts->FaxFromName));
  Ctl<QCheckBox>(IDC_PRINT_BLANK)->setChecked(s.PrintBlankPage.load() == 1);
  // Sending by internet is turned off in memory when the account's user name or PIN is empty, so
  // the box cannot show it on without an account. This is not written to the store here.
  if (texts->ConcordUsername[0] == '\0' || texts->ConcordPinNumber[0] == '\0') s.Modem1SendByInternetOk = 0;
  Ctl<QCheckBox>(IDC_INTERNET)->setChecked(s.Modem1SendByInternetOk.load() == 1);
  // In the same way, sending by e-mail is turned off in memory when no server is set and SendType
  // is 0.
  if (texts->EmailServer[0] == '\0' && s.SendType.load() == 0) s.Modem1SendByEmailOk = 0;
  Ctl<QCheckBox>(IDC_EMAIL)->setChecked(s.Modem1SendByEmailOk.load() == 1);

  // The boxes use clicked, not toggled, so only the user's clicks run these handlers. setChecked
  // calls made by the code do not, which is why SetModemBoxesForChange calls ClickSend and
  // ClickReceive itself.
  connect(Ctl<QCheckBox>(IDC_OK_TO_SEND), &QCheckBox::clicked, this, [this] { ClickOkToSend(); });
  connect(Ctl<QCheckBox>(IDC_SEND), &QCheckBox::clicked, this, [this] { ClickSend(); });
  connect(Ctl<QCheckBox>(IDC_RECEIVE), &QCheckBox::clicked, this, [this] { ClickReceive(); });
  connect(com, &QComboBox::currentIndexChanged, this, [this](int i) { OnComChanged(i); });
  OnSerialDeviceChosen(Ctl<QComboBox>(IDC_DEVICE), this, [this](const QString& path) { OnDeviceChosen(path); });
  connect(Ctl<QPushButton>(IDC_DEVICE_USE), &QPushButton::clicked, this,
          [this] { OnDeviceChosen(Ctl<QComboBox>(IDC_DEVICE)->currentText()); });
  connect(Ctl<QPushButton>(IDC_AUTO_DETECT), &QPushButton::clicked, this, [this] { OnAutoDetect(); });
  connect(Ctl<QPushButton>(IDC_TEST_MODEM), &QPushButton::clicked, this, [this] { OnTestModem(); });
  // The fax ID is stored on every keystroke, cut to 20 characters. The exit string below is stored
  // only on editingFinished.
  connect(faxId, &QLineEdit::textChanged, this, [this, faxId] {
    if (ready_) StoreText("Modem1OurTSI_CSI", Bounded(faxId, 20));
  });
  connect(exitString, &QLineEdit::editingFinished, this, [this, exitString] {
    if (ready_) StoreText("Modem1ExitString", Bounded(exitString, 127));
  });
  connect(speaker, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (ready_ && i >= 0) StoreNumber("Modem1Sound", i);
  });
  connect(Ctl<QCheckBox>(IDC_INTERNET), &QCheckBox::clicked, this, [this] { OnInternet(); });
  connect(Ctl<QPushButton>(IDC_INTERNET_SETUP), &QPushButton::clicked, this, [this] { OnInternetSetup(); });
  connect(Ctl<QCheckBox>(IDC_EMAIL), &QCheckBox::clicked, this, [this] { ClickEmail(); });
  connect(Ctl<QPushButton>(IDC_EMAIL_SETUP), &QPushButton::clicked, this, [this] { OnEmailSetup(); });
  connect(fileType, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (ready_ && i >= 0) StoreNumber("FaxFileFormat", i);
  });
  connect(Ctl<QCheckBox>(IDC_PRINT_BLANK), &QCheckBox::clicked, this, [this] {
    if (ready_) StoreNumber("PrintBlankPage", Ctl<QCheckBox>(IDC_PRINT_BLANK)->isChecked() ? 1 : 0);
  });
  connect(name, &QLineEdit::textChanged, this, [this, name] {
    if (ready_) StoreText("FaxFromName", Bounded(name, 79));
  });
  connect(Ctl<QPushButton>(IDC_SOUNDS), &QPushButton::clicked, this, [this] {
    // The sounds dialog and the advanced settings dialog are both modal. The Configure dialog is
    // shown again after each one closes.
    CSoundsPageDlg dlg;
    dlg.DoModal();
    if (configure_) configure_->show();
  });
  connect(Ctl<QPushButton>(IDC_ADVANCED), &QPushButton::clicked, this, [this] {
    CFaxSettingsDlg dlg;
    dlg.DoModal();
    if (configure_) configure_->show();
  });
  // The capture is not stored: the box shows the switches as they are in this run.
  Ctl<QCheckBox>(IDC_DEBUG)->setChecked(ModemDebugCapture());
  connect(Ctl<QCheckBox>(IDC_DEBUG), &QCheckBox::clicked, this,
          [this] { SetModemDebugCapture(Ctl<QCheckBox>(IDC_DEBUG)->isChecked()); });
  // From here on, the handlers write each change to the store.
  ready_ = true;
}

namespace {
// The request bits of a usage change, bit by bit (a job handed over stays).
void RequestUsageChange(const ModemUsageChange& c) {
  // A change that needs no request leaves the engine's bits alone. Otherwise the cancelled flags
  // are cleared before the new bits are raised.
  if (!c.request) return;
  if (c.cancel != 0) RequestFlagsClear(c.cancel);
  RequestModemBits(c.bits, c.exact);
}
}  // namespace

void CModemPageDlg::UpdateModemUsage(bool writePort) {
  // Every recomputation clears the out-of-service and lost-usage marks. After this,
  // TakeUpDeviceAgain finds no lost usage to restore.
  g_Modem1OutOfService = 0;  // the user set the modem up again
  g_Modem1LostUsage = 0;     // in the use the boxes give
  const uint8_t before = g_Settings.Modem1Usage.load();
  auto* com = Ctl<QComboBox>(IDC_COM_LIST);
  // With writePort, the port that the caller has already set in memory is written to the store
  // ahead of the usage.
  if (writePort) StoreNumber("Modem1ComPort", g_Settings.Modem1ComPort.load());
  // With "N/A" chosen, "Ok to send" is forced off, so ModemUsageFromBoxes sees no permitted port.
  if (com->currentIndex() == 0) Ctl<QCheckBox>(IDC_OK_TO_SEND)->setChecked(false);
  const ModemUsageChange c = ModemUsageFromBoxes(Ctl<QCheckBox>(IDC_SEND)->isChecked(),
                                                 Ctl<QCheckBox>(IDC_RECEIVE)->isChecked(),
                                                 Ctl<QCheckBox>(IDC_OK_TO_SEND)->isChecked());
  RequestUsageChange(c);
  // The usage is stored only when it differs from the value read on entry. The request bits are
  // raised either way.
  if (c.usage != before) {
    StoreNumber("Modem1Usage", c.usage);
  }
  // The button also follows the port (no port: not ready).
  if (g_MainDlg) g_MainDlg->RefreshReceiveButton();
}

void CModemPageDlg::ClickOkToSend() {
  auto* box = Ctl<QCheckBox>(IDC_OK_TO_SEND);
  // Checking "Ok to send" with no port set undoes the check and opens the COM list instead. The
  // zero-delay timer lets the click finish first. Usage is not recomputed on this path.
  if (g_Settings.Modem1ComPort.load() == 0 && box->isChecked()) {
    box->setChecked(false);
    QTimer::singleShot(0, this, [this] { OpenComList(); });
    return;
  }
  UpdateModemUsage(false);
}

// Sending needs no port check here, because UpdateModemUsage turns "Ok to send" off when "N/A" is
// chosen.
void CModemPageDlg::ClickSend() {
  UpdateModemUsage(false);
}

void CModemPageDlg::ClickReceive() {
  // Receiving has the same rule as ClickOkToSend: with no port set, the check is undone and the
  // COM list opens.
  auto* box = Ctl<QCheckBox>(IDC_RECEIVE);
  if (g_Settings.Modem1ComPort.load() == 0 && box->isChecked()) {
    box->setChecked(false);
    QTimer::singleShot(0, this, [this] { OpenComList(); });
    return;
  }
  UpdateModemUsage(false);
}

void CModemPageDlg::OpenComList() {
  auto* com = Ctl<QComboBox>(IDC_COM_LIST);
  // The index is reset with ready_ off, so OnComChanged neither prompts nor stores. The earlier
  // ready_ is restored rather than forced to true.
  const bool wasReady = ready_;
  ready_ = false;
  com->setCurrentIndex(g_Settings.Modem1ComPort.load());
  ready_ = wasReady;
  com->setFocus();
  // The popup opens only when the page is visible; otherwise only the focus moves.
  if (isVisible()) com->showPopup();
}

void CModemPageDlg::OnComChanged(int index) {
  // Changes made by the code (ready_ false) and cleared selections (-1) are ignored.
  if (!ready_ || index < 0) return;
  if (index > 0) {
    // Choosing a port asks for confirmation, with No as the default. A refusal puts lastCom_ back
    // with ready_ off, so this handler does not run again. Choosing "N/A" (index 0) is applied
    // without asking.
    const int answer =
        Prompt(window(), kProductName,
               StrFormat("Is there a modem on COM%u?\n\nDo you want to switch to COM%u?", index, index),
               PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo);
    if (answer != kPromptYes) {
      ready_ = false;
      Ctl<QComboBox>(IDC_COM_LIST)->setCurrentIndex(lastCom_);
      ready_ = true;
      return;
    }
  }
  // The port is set in memory first. Then the device box is refilled, and UpdateModemUsage(true)
  // stores the port and recomputes the usage. For example, choosing COM2 stores port 2 and raises
  // the bits for whatever usage the boxes now give.
  g_Settings.Modem1ComPort = static_cast<uint8_t>(index);
  lastCom_ = index;
  ShowPortDevice();
  UpdateModemUsage(true);
}

void CModemPageDlg::ShowPortDevice() {
  const unsigned port = g_Settings.Modem1ComPort.load();
  // The device box lists the serial devices found and selects the path of the current port. Port 0
  // passes an empty path.
  FillSerialDeviceBox(Ctl<QComboBox>(IDC_DEVICE), ListSerialDevices(), port == 0 ? std::string() : PortDevicePath(port));
}

void CModemPageDlg::OnDeviceChosen(const QString& typed) {
  // ChooseModemDevice turns the typed text into a port and a path. On failure its message is shown
  // and the box goes back to the current port's device.
  if (!ready_) return;
  const ModemDeviceChoice c = ChooseModemDevice(typed.toStdString());
  if (!c.ok()) {
    Prompt(window(), kProductName, c.message, PromptButtons::kOk, PromptIcon::kWarning);
    ShowPortDevice();
    return;
  }
  // Choosing the device already in use, with nothing to write, skips the prompt and hands the
  // modem back to the engine through TakeUpDeviceAgain.
  if (c.port == g_Settings.Modem1ComPort.load() && !c.write) {
    ShowPortDevice();
    TakeUpDeviceAgain();
    return;
  }
  const int answer = Prompt(window(), kProductName,
                            StrFormat("Is there a modem on %s?\n\nDo you want to switch to %s (COM%u)?",
                                      c.path.c_str(), c.path.c_str(), c.port),
                            PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo);
  if (answer != kPromptYes) {
    ShowPortDevice();
    return;
  }
  // CommitModemDevice writes the device into the settings store. Only after it succeeds does the
  // page move to the new port.
  if (!CommitModemDevice(c)) {
    Prompt(window(), kProductName, "The modem's device could not be written into the settings store.",
           PromptButtons::kOk, PromptIcon::kError);
    ShowPortDevice();
    return;
  }
  auto* com = Ctl<QComboBox>(IDC_COM_LIST);
  // The COM list row is rebuilt from ComPortListText after the commit. The index is then set with
  // ready_ off, so OnComChanged does not ask again.
  com->setItemText(static_cast<int>(c.port), QString::fromStdString(ComPortListText(c.port)));
  ready_ = false;
  com->setCurrentIndex(static_cast<int>(c.port));
  ready_ = true;
  // Then, as in OnComChanged, the port in memory, lastCom_ and the device box follow, and
  // UpdateModemUsage(true) stores the port.
  g_Settings.Modem1ComPort = static_cast<uint8_t>(c.port);
  lastCom_ = static_cast<int>(c.port);
  ShowPortDevice();
  UpdateModemUsage(true);
}

void CModemPageDlg::TakeUpDeviceAgain() {
  // exchange(0) reads and clears the lost usage in one step. If a usage was lost, the boxes are
  // set to it; for example, lost 3 checks both send and receive. Otherwise the boxes stay as they
  // are and the usage is recomputed from them.
  const uint8_t lost = g_Modem1LostUsage.exchange(0);
  if (lost != 0) {
    Ctl<QCheckBox>(IDC_OK_TO_SEND)->setChecked(true);
    Ctl<QCheckBox>(IDC_SEND)->setChecked(lost == 1 || lost == 3);
    Ctl<QCheckBox>(IDC_RECEIVE)->setChecked(lost == 2 || lost == 3);
  }
  UpdateModemUsage(false);
}

namespace {
// The boxes StopModemForChange unchecked.
bool g_stoppedSend = false;
// These flags remember which of send and receive were on at the stop, so that the restart checks
// only those again.
bool g_stoppedReceive = false;
void SetModemBoxesForChange(CModemPageDlg* page, bool on);
}  // namespace

void CModemPageDlg::OnAutoDetect() {
  // The exchange runs the setup program in port mode from the program's folder. The hooks let it
  // stop and restart the modem and hide and show this window around the run.
  GetModemExchange ex;
  ex.kind = kGetModemKindPort;
  ex.folder = g_Paths.ThisProgramDir;
  GetModemExchangeHooks hooks;
  // The stop hook reports success only when StopModemForChange returns 1, that is, when the user
  // did not cancel.
  hooks.stopModem = [this] { return StopModemForChange(window()) == 1; };
  hooks.restartModem = [] { RestartModemAfterChange(); };
  hooks.hideOwner = [this] { window()->hide(); };
  hooks.showOwner = [this] { window()->show(); };
  hooks.notStarted = [this](const std::string& path) {
    Prompt(window(), kProductName, SetupProgramNotStartedText(path), PromptButtons::kOk, PromptIcon::kError);
  };
  // The port is taken before the modem restarts, so that the engine opens the new one.
  hooks.answered = [this](const GetModemRecord& answer) {
    // The found port is set in memory, in the list (with ready_ off, so there is no prompt) and in
    // the store. "Ok to send" is checked only when a port was found and the modem was stopped or
    // had a usage; port 0 always leaves it off.
    g_Settings.Modem1ComPort = answer.comPort;
    lastCom_ = answer.comPort;
    ready_ = false;
    Ctl<QComboBox>(IDC_COM_LIST)->setCurrentIndex(answer.comPort);
    ready_ = true;
    // The stop flags still hold here, because RestartModemAfterChange clears them only afterwards.
    const bool stopped = g_stoppedSend || g_stoppedReceive;
    Ctl<QCheckBox>(IDC_OK_TO_SEND)->setChecked((stopped || g_Settings.Modem1Usage.load() != 0) && answer.comPort > 0);
    StoreNumber("Modem1ComPort", answer.comPort);
  };
  // The page takes the found port through the answered hook, so nothing more is done with answer
  // here.
  GetModemRecord answer;
  RunGetModemExchange(ex, hooks, &answer);
}

void CModemPageDlg::OnTestModem() {
  // A cancel at the stop prompt skips the test entirely. Otherwise the Configure dialog (or this
  // window) is hidden while the setup program runs the tester, and this call waits for it.
  if (StopModemForChange(window()) == 0) return;
  QWidget* owner = configure_ ? static_cast<QWidget*>(configure_) : window();
  owner->hide();
  const std::string program = SetupProgramPath();
  const bool started = RunSetupProgramAndWait(program, "ModemTester2", g_Paths.ThisProgramDir);
  owner->show();
  if (!started)
    Prompt(owner, kProductName, SetupProgramNotStartedText(program), PromptButtons::kOk, PromptIcon::kError);
  // The restart runs even when the program could not start, so the boxes unchecked by the stop are
  // checked again.
  RestartModemAfterChange();
}

void CModemPageDlg::OnInternet() {
  auto* box = Ctl<QCheckBox>(IDC_INTERNET);
  // The box's state is taken into memory first. If it was just checked but the account has no user
  // name or PIN, the check is undone and the account dialog opens. The value stored afterwards is
  // whatever memory then holds: 0 in that case.
  g_Settings.Modem1SendByInternetOk = box->isChecked() ? 1 : 0;
  const auto texts = g_Settings.Texts();
  if (box->isChecked() && (texts->ConcordUsername[0] == '\0' || texts->ConcordPinNumber[0] == '\0')) {
    g_Settings.Modem1SendByInternetOk = 0;
    box->setChecked(false);
    OnInternetSetup();
  }
  StoreNumber("Modem1SendByInternetOk", g_Settings.Modem1SendByInternetOk.load());  // stored now, as every box
}

void CModemPageDlg::OnInternetSetup() {
  // The Configure dialog is hidden while the account dialog is open and shown again after it
  // closes.
  QWidget* owner = configure_ ? static_cast<QWidget*>(configure_) : window();
  owner->hide();
  CInternetFaxAccountDlg dlg;
  dlg.DoModal();
  owner->show();
}

void CModemPageDlg::ClickEmail() {
  auto* box = Ctl<QCheckBox>(IDC_EMAIL);
  // The user's own choice, stored now as every box; an off is remembered, so that setting
  // up e-mail later leaves it off.
  ChooseSendingByEmail(box->isChecked());
  // With no server set and SendType 0, the check is undone and stored as off before the setup
  // dialog opens.
  if (box->isChecked() && g_Settings.Texts()->EmailServer[0] == '\0' && g_Settings.SendType.load() == 0) {
    g_Settings.Modem1SendByEmailOk = 0;
    box->setChecked(false);
    StoreNumber("Modem1SendByEmailOk", 0);
    OnEmailSetup();  // once e-mail is set up there, sending by e-mail is on
  }
}

void CModemPageDlg::OnEmailSetup() {
  // The setup dialog opens only if it is not open already. Either way, the box is then brought in
  // line with memory.
  if (!CEmailFaxSetupDlg::IsOpen()) {
    CEmailFaxSetupDlg dlg;
    dlg.DoModal();
  }
  // E-mail set up there turns sending by e-mail on: the box shows it.
  Ctl<QCheckBox>(IDC_EMAIL)->setChecked(g_Settings.Modem1SendByEmailOk.load() == 1);
  if (configure_) configure_->show();
}

// ---------------------------------------------------------------- modem stop and restart

int StopModemForChange(QWidget* owner) {
  // This works with or without an open Configure dialog. With the modem page, the remembered flags
  // come from its boxes; without it, from the stored usage.
  CModemPageDlg* page = g_ConfigureDlg ? g_ConfigureDlg->ModemPage() : nullptr;
  const uint8_t usage = g_Settings.Modem1Usage.load();
  g_stoppedSend = page ? page->Ctl<QCheckBox>(CModemPageDlg::IDC_SEND)->isChecked() : (usage == 1 || usage == 3);
  g_stoppedReceive =
      page ? page->Ctl<QCheckBox>(CModemPageDlg::IDC_RECEIVE)->isChecked() : (usage == 2 || usage == 3);
  // The prompt appears only when send or receive is on. With both off, nothing is asked and 1 is
  // returned once the port is seen closed.
  if (g_stoppedSend || g_stoppedReceive) {
    const int answer = Prompt(owner, kProductName,
                              "The modem is in use by Tarvix.\n\nIt may take a few seconds to close it so the test "
                              "can begin. The modem will be re-started after the test. \n\nDo you want to continue?",
                              PromptButtons::kOkCancel, PromptIcon::kQuestion);
    if (answer != kPromptOk) {
      g_stoppedSend = g_stoppedReceive = false;
      return 0;
    }
  }
  // Unchecking the boxes (or changing the usage directly) is what makes the engine close the port.
  // The loop then pumps events between checks until the port is closed.
  SetModemBoxesForChange(page, false);
  while (!ModemPortClosed()) WaitAndPump(20, 1);
  return 1;
}

void RestartModemAfterChange() {
  // The restart checks again only what the stop remembered, then clears the flags so that the next
  // stop starts fresh.
  CModemPageDlg* page = g_ConfigureDlg ? g_ConfigureDlg->ModemPage() : nullptr;
  SetModemBoxesForChange(page, true);
  g_stoppedSend = g_stoppedReceive = false;
}

namespace {
// Unchecks (restart: checks again) the remembered boxes and lets the page recompute the
// usage, which raises the engine's request bits; without the page the usage is changed
// as the page would.
void SetModemBoxesForChange(CModemPageDlg* page, bool on) {
  // With no port, ClickSend and ClickReceive are bypassed, because ClickReceive would undo the
  // check and open the COM list. The boxes are set directly and the usage is recomputed once.
  if (page != nullptr && on && g_Settings.Modem1ComPort.load() == 0 && (g_stoppedSend || g_stoppedReceive)) {
    // No modem was found (or none chosen): the boxes stay as the user set them; the port is
    // chosen later. The usage is stored again, and the receive button says no port is chosen.
    if (g_stoppedSend) page->Ctl<QCheckBox>(CModemPageDlg::IDC_SEND)->setChecked(true);
    if (g_stoppedReceive) page->Ctl<QCheckBox>(CModemPageDlg::IDC_RECEIVE)->setChecked(true);
    page->UpdateModemUsage(false);
    return;
  }
  if (page != nullptr) {
    // setChecked does not emit clicked, so the click handlers are called directly. Each one
    // recomputes the usage, and with a port set ClickReceive passes its port check.
    if (g_stoppedSend) {
      page->Ctl<QCheckBox>(CModemPageDlg::IDC_SEND)->setChecked(on);
      page->ClickSend();
    }
    if (g_stoppedReceive) {
      page->Ctl<QCheckBox>(CModemPageDlg::IDC_RECEIVE)->setChecked(on);
      page->ClickReceive();
    }
    return;
  }
  // Without the page, the usage is computed from the remembered flags. Stopping (on is false)
  // turns send and receive off; restarting brings back those that were on, permitted only when a
  // port is set. For example, with only send stopped and port 3, a restart gives send true and
  // receive false.
  if (!g_stoppedSend && !g_stoppedReceive) return;
  const bool send = on && g_stoppedSend;
  const bool receive = on && g_stoppedReceive;
  const ModemUsageChange c = ModemUsageFromBoxes(send, receive, g_Settings.Modem1ComPort.load() != 0);
  RequestUsageChange(c);
  // As in UpdateModemUsage, the usage is stored only when it changes, while the bits are requested
  // either way.
  if (c.usage != g_Settings.Modem1Usage.load()) StoreNumber("Modem1Usage", c.usage);
}
}  // namespace

}  // namespace tarvix
