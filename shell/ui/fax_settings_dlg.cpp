/*
 * Builds the Advanced Fax Modem Settings dialog: a tab widget holding a send page and a receive
 * page, each showing its own copy of the fax modem group built by CFaxPageBase. Each page
 * constructor makes its controls by id, loads them from the settings, connects their handlers and
 * sets ready_ last, so handlers that test ready_ store nothing while the controls are being
 * filled. Later user changes are written through ApplySetting or StoreNumber, and modem changes
 * also raise the page's modem request bit. The dialog registers itself in g_FaxSettingsDlg and
 * keeps the last chosen tab in g_FaxSettingsTab.
 */
#include "shell/ui/fax_settings_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "desk/ui/forward_fax_setup_dlg.h"
#include "internet/ui/email_setup_dlg.h"
#include "platform/prompter.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/dialog_stack.h"
#include "setup/modem_models.h"
#include "shell/captions.h"
#include "shell/channel.h"
#include "shell/settings.h"
#include "shell/settings_pages.h"
#include "shell/ui/workers.h"
#include "shell/utils.h"

namespace tarvix {

// Points at the dialog while it exists; set by the constructor and OnInitDialog and cleared by the
// destructor. OnAutoDetect uses it as the window to hide and show while the modem setup program
// runs.
CFaxSettingsDlg* g_FaxSettingsDlg = nullptr;
// Index of the last tab the user chose; OnInitDialog opens the dialog on it.
int g_FaxSettingsTab = 0;

// Ids for the send page: its dialog id, its own control ids, the Modem1Snd setting names read and
// written by CFaxPageBase, and the request bit that RaiseRequest sends.
const FaxPageIds kSendPageIds = {274,
                                 CSendPageDlg::IDC_MODEL,
                                 CSendPageDlg::IDC_INIT,
                                 CSendPageDlg::IDC_RTSCTS,
                                 CSendPageDlg::IDC_XONXOFF,
                                 CSendPageDlg::IDC_CLASS,
                                 CSendPageDlg::IDC_SPEED,
                                 CSendPageDlg::IDC_AUTO_DETECT,
                                 "Modem1SndModemNameIdx",
                                 "Modem1SndExtInitString",
                                 "Modem1SndFlowControl",
                                 "Modem1SndClassOverRide",
                                 "Modem1SndForceSafeLineSpeedOn",
                                 "Modem1SndForceSafePortSpeedOn",
                                 kRequestInitSend};
// Same layout as kSendPageIds, but with the receive page's controls, the Modem1Rcv settings and
// kRequestInitReceive.
const FaxPageIds kReceivePageIds = {275,
                                    CReceivePageDlg::IDC_MODEL,
                                    CReceivePageDlg::IDC_INIT,
                                    CReceivePageDlg::IDC_RTSCTS,
                                    CReceivePageDlg::IDC_XONXOFF,
                                    CReceivePageDlg::IDC_CLASS,
                                    CReceivePageDlg::IDC_SPEED,
                                    CReceivePageDlg::IDC_AUTO_DETECT,
                                    "Modem1RcvModemNameIdx",
                                    "Modem1RcvExtInitString",
                                    "Modem1RcvFlowControl",
                                    "Modem1RcvClassOverRide",
                                    "Modem1RcvForceSafeLineSpeedOn",
                                    "Modem1RcvForceSafePortSpeedOn",
                                    kRequestInitReceive};

namespace {

// Shown by ChooseModel after a model whose initialization string passes IsClass20WarningString.
const char kUsRoboticsNote[] =
    "If you are using a USRobotics or Gateway modem, be sure to read Note 2019 in the Tarvix for Windows Q and A "
    "file.";
// Asked by OnFlowClicked when the current string wants Xon/Xoff (stringFlow_ 2) but the user
// clicked Rts/Cts.
const char kXonThenRts[] =
    "You selected an Xon/Xoff initialization string, and then you set the flow control to Rts/Cts. This will cause a "
    "software/hardware conflict.\n\nYou may need to select the initialization string again.\n\nDo you want to fix "
    "this by setting the flow control back to Xon/Xoff? (Y/n)";
// The reverse case: the string wants Rts/Cts (stringFlow_ 1) and the user clicked Xon/Xoff.
const char kRtsThenXon[] =
    "You selected an Rts/Cts initialization string, and then you set the flow control to Xon/Xoff. This will cause a "
    "software/hardware conflict.\n\nYou may need to select the initialization string again.\n\nDo you want to fix "
    "this by setting the flow control back to Rts/Cts? (Y/n)";

// Parses the setting's text with atoll, so an empty or non-numeric value reads as 0 and a value
// such as "3x" reads as 3.
long long Number(const char* name) {
  std::string text;
  SettingText(name, &text);
  return std::atoll(text.c_str());
}
std::string Text(const char* name) {
  std::string text;
  SettingText(name, &text);
  return text;
}
// Every numeric setting on these pages is written as decimal text through this helper.
void StoreNumber(const char* name, long long value) {
  ApplySetting(name, std::to_string(value));
}
QLabel* Label(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}
// Appends only; the list is not cleared first.
void FillList(QComboBox* list, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) list->addItem(QString::fromStdString(t));
}

// Runs the Email Fax Setup dialog unless it is open, then restores the top dialog.
void RunEmailFaxSetup() {
  if (!CEmailFaxSetupDlg::IsOpen()) {
    CEmailFaxSetupDlg dlg;
    dlg.DoModal();
  }
  // Runs whether or not the setup dialog was shown, so the top dialog on the stack is shown again
  // in both cases.
  if (QWidget* top = DialogStackTop()) top->show();
}

}  // namespace

// ---------------------------------------------------------------- common page

CFaxPageBase::CFaxPageBase(const FaxPageIds& ids, QWidget* parent) : ConfigurePage(ids.idd, parent), ids_(ids) {}

// Creates the modem controls with MakeCtl under this page's ids, so InitCommon can find them later
// with Ctl; it must run before InitCommon. Rows: model and Auto-detect, initialization string,
// flow radios with the class list on the right, then safe speeds.
QGroupBox* CFaxPageBase::BuildModemGroup() {
  auto* group = new QGroupBox(tr("Fax modem initialization"), this);
  auto* g = new QGridLayout(group);
  auto* model = MakeCtl<QComboBox>(ids_.model);
  model->setMaxVisibleItems(20);
  model->setMinimumWidth(360);
  g->addWidget(Label(this, tr("Fax modem:"), model), 0, 0);
  g->addWidget(model, 0, 1, 1, 2);
  g->addWidget(MakeCtl<QPushButton>(ids_.autoDetect, tr("Auto-detect settings")), 0, 3);
  auto* init = MakeCtl<QLineEdit>(ids_.init);
  g->addWidget(Label(this, tr("Initialization string:"), init), 1, 0);
  g->addWidget(init, 1, 1, 1, 3);
  auto* flow = new QHBoxLayout;
  flow->addWidget(new QLabel(tr("Flow control:"), this));
  flow->addWidget(MakeCtl<QRadioButton>(ids_.rtsCts, tr("Rts/Cts")));
  flow->addWidget(MakeCtl<QRadioButton>(ids_.xonXoff, tr("Xon/Xoff")));
  flow->addStretch(1);
  // The button group keeps the two flow radios exclusive with each other only, apart from any
  // other radios on the page.
  auto* flowGroup = new QButtonGroup(this);
  flowGroup->addButton(Ctl<QRadioButton>(ids_.rtsCts));
  flowGroup->addButton(Ctl<QRadioButton>(ids_.xonXoff));
  g->addLayout(flow, 2, 0, 1, 2);
  auto* cls = MakeCtl<QComboBox>(ids_.classList);
  auto* classRow = new QHBoxLayout;
  classRow->addWidget(Label(this, tr("Fax class:"), cls));
  classRow->addWidget(cls);
  g->addLayout(classRow, 2, 2, 1, 2, Qt::AlignRight);
  auto* speed = MakeCtl<QComboBox>(ids_.speed);
  g->addWidget(Label(this, tr("Safe speeds:"), speed), 3, 0);
  g->addWidget(speed, 3, 1, 1, 3);
  g->setColumnStretch(1, 1);
  return group;
}

// Loads the modem group from this page's settings and connects its handlers. An index at or past
// kModemModelCount leaves the model list with no selection.
void CFaxPageBase::InitCommon() {
  auto* model = Ctl<QComboBox>(ids_.model);
  for (int i = 0; i < kModemModelCount; ++i) model->addItem(QString::fromUtf8(ModemModelAt(i)->name));
  const long long idx = Number(ids_.modelIdx);
  model->setCurrentIndex(idx < kModemModelCount ? static_cast<int>(idx) : -1);
  auto* init = Ctl<QLineEdit>(ids_.init);
  // Limits the field to 127 characters; OnInitStringChanged also checks the length in UTF-8 bytes.
  init->setMaxLength(127);
  init->setText(QString::fromUtf8(Text(ids_.initString).c_str()));
  // A stored 1 means Rts/Cts; any other value, 0 included, shows Xon/Xoff (2). Both flows start
  // equal, so no conflict is asked about until the user changes one.
  const int flow = Number(ids_.flow) == 1 ? 1 : 2;
  Ctl<QRadioButton>(flow == 1 ? ids_.rtsCts : ids_.xonXoff)->setChecked(true);
  stringFlow_ = radioFlow_ = flow;
  auto* cls = Ctl<QComboBox>(ids_.classList);
  for (const char* c : {"Dynamic", "Class 1", "Class 2", "Class 2.0"}) cls->addItem(tr(c));
  // The stored value is used as the row directly: 0 Dynamic, 1 Class 1, 2 Class 2, 3 Class 2.0.
  cls->setCurrentIndex(static_cast<int>(Number(ids_.classOverride)));
  auto* speed = Ctl<QComboBox>(ids_.speed);
  for (const char* s : {"Line 9600 Baud - Port 19200 Baud", "Line 9600 Baud - Port 38400 Baud",
                        "Line 14400 Baud - Port 19200 Baud", "Line 14400 Baud - Port 38400 Baud"})
    speed->addItem(tr(s));
  // SpeedListIndex turns the stored line and port switches into a row of this list; the speed
  // handler does the reverse with SpeedSwitches.
  speed->setCurrentIndex(SpeedListIndex(static_cast<unsigned>(Number(ids_.safeLine)),
                                        static_cast<unsigned>(Number(ids_.safePort))));

  connect(model, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (ready_) ChooseModel(i);
  });
  // OnInitStringChanged tests ready_ itself, so programmatic setText calls are ignored there
  // whenever ready_ is false.
  connect(init, &QLineEdit::textChanged, this, [this] { OnInitStringChanged(); });
  for (int id : {ids_.rtsCts, ids_.xonXoff})
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] {
      if (ready_) OnFlowClicked();
    });
  connect(cls, &QComboBox::currentIndexChanged, this, [this](int i) {
    // An index of -1 means no selection and is not stored.
    if (!ready_ || i < 0) return;
    StoreNumber(ids_.classOverride, i);
    RaiseRequest();
  });
  // Stores both switches for the chosen row; unlike the class handler, it raises no modem request.
  connect(speed, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!ready_ || i < 0) return;
    uint8_t line = 0, port = 0;
    SpeedSwitches(i, &line, &port);
    StoreNumber(ids_.safeLine, line);
    StoreNumber(ids_.safePort, port);
  });
  connect(Ctl<QPushButton>(ids_.autoDetect), &QPushButton::clicked, this, [this] { OnAutoDetect(); });

  const QString initTip = tr(
      "The string that sets up your fax modem before each call. Pick your modem in the list above to get the "
      "string known to work with it, or type your own. Most modems work with the Generic Universal strings.");
  Tips().Add(ids_.init, initTip);
  Tips().Add(ids_.model, tr("The list of known fax modems. Choosing one puts its initialization string, flow "
                            "control and class into the fields below."));
  Tips().Add(ids_.rtsCts, tr("Hardware flow control. Use it with an Rts/Cts initialization string."));
  Tips().Add(ids_.xonXoff, tr("Software flow control. Use it with an Xon/Xoff initialization string."));
  Tips().Add(ids_.classList, tr("Dynamic lets the program choose the best fax class the modem offers. Choose a "
                                "class only when the modem has trouble with the one chosen for it."));
  Tips().Add(ids_.speed, tr("The highest line speed to the remote fax machine and the speed of the port to the "
                            "modem. Slower speeds help on noisy lines and with slow ports."));
  Tips().Add(ids_.autoDetect, tr("Runs the setup program to test the modem on your COM-Port and choose the "
                                 "initialization string, flow control and class for it."));
}

// Asks for this page's direction to be initialized again, using the request bit from the page's
// ids.
void CFaxPageBase::RaiseRequest() {
  RequestModemBits(ids_.requestBit, false);
}

// Only reached from the model list handler while ready_ is true. A missing row leaves both flows
// at 1 and changes neither controls nor settings. Otherwise the row's flow and the string built
// for it (with or without waiting for dial tone) go into the controls. The setText call fires
// OnInitStringChanged, which stores the new string.
void CFaxPageBase::ChooseModel(int index) {
  if (index < 0) return;
  stringFlow_ = radioFlow_ = 1;
  const InitStringRow* row = ModemModelRow(index);
  if (row == nullptr) return;
  stringFlow_ = row->flow;
  const std::string text = ModelInitString(index, g_Settings.Modem1WaitForDialTone.load() == 1);
  Ctl<QLineEdit>(ids_.init)->setText(QString::fromUtf8(text.c_str()));
  Ctl<QRadioButton>(stringFlow_ == 1 ? ids_.rtsCts : ids_.xonXoff)->setChecked(true);
  auto* cls = Ctl<QComboBox>(ids_.classList);
  const bool wasReady = ready_;
  // The class handler is muted while the list is reset to Dynamic, so the class is stored once,
  // below.
  ready_ = false;
  cls->setCurrentIndex(0);
  ready_ = wasReady;
  // The posted click of the flow radio and selection of the class: both stored.
  OnFlowClicked();
  StoreNumber(ids_.classOverride, 0);
  RaiseRequest();
  StoreNumber(ids_.modelIdx, index);
  if (IsClass20WarningString(row->text))
    Prompt(window(), kProductName, kUsRoboticsNote, PromptButtons::kOk, PromptIcon::kInformation);
}

// Compares the clicked radio with the flow the current string wants. For example, a string with
// flow 2 and a click on Rts/Cts gives radioFlow_ 1 and asks kXonThenRts; Yes puts Xon/Xoff back
// and stores 2, No stores 1. stringFlow_ changes only in InitCommon, ChooseModel and OnAutoDetect,
// not when the user types a string.
void CFaxPageBase::OnFlowClicked() {
  radioFlow_ = Ctl<QRadioButton>(ids_.rtsCts)->isChecked() ? 1 : 2;
  if (radioFlow_ != stringFlow_) {
    const int answer = Prompt(window(), kProductName, stringFlow_ == 2 ? kXonThenRts : kRtsThenXon,
                              PromptButtons::kYesNo, PromptIcon::kQuestion);
    if (answer == kPromptYes) {
      Ctl<QRadioButton>(stringFlow_ == 1 ? ids_.rtsCts : ids_.xonXoff)->setChecked(true);
      radioFlow_ = stringFlow_;
    }
  }
  StoreNumber(ids_.flow, radioFlow_);
  RaiseRequest();
}

// Cuts the text to 1023 characters and measures it in UTF-8 bytes. At most 127 bytes are stored. A
// longer string, such as 100 two-byte letters giving 200 bytes, is refused with a message, and the
// setting keeps its old value.
void CFaxPageBase::OnInitStringChanged() {
  if (!ready_) return;
  auto* init = Ctl<QLineEdit>(ids_.init);
  const std::string text = init->text().left(1023).toUtf8().toStdString();
  if (text.size() <= 127) {
    ApplySetting(ids_.initString, text);
    return;
  }
  Prompt(window(), kProductName, "The [FaxModem Initialization String] can not be over 128 byte long.",
         PromptButtons::kOk, PromptIcon::kInformation);
  init->setFocus();
}

// Runs the modem setup exchange on the configured COM port. The hooks let it stop the modem first
// (going on only when StopModemForChange returns 1), restart the modem afterwards, hide and show
// the owner window, and report a setup program that did not start. Any outcome other than
// kAnswered leaves the controls and settings as they were.
void CFaxPageBase::OnAutoDetect() {
  GetModemExchange ex;
  ex.kind = kGetModemKindInitString;
  ex.comPort = g_Settings.Modem1ComPort.load();
  ex.folder = g_Paths.ThisProgramDir;
  // The owner is the whole fax settings dialog while it is registered, otherwise this page's own
  // window.
  QWidget* owner = g_FaxSettingsDlg ? static_cast<QWidget*>(g_FaxSettingsDlg) : window();
  GetModemExchangeHooks hooks;
  hooks.stopModem = [owner] { return StopModemForChange(owner) == 1; };
  hooks.restartModem = [] { RestartModemAfterChange(); };
  hooks.hideOwner = [owner] { owner->hide(); };
  hooks.showOwner = [owner] { owner->show(); };
  hooks.notStarted = [owner](const std::string& path) {
    Prompt(owner, kProductName, SetupProgramNotStartedText(path), PromptButtons::kOk, PromptIcon::kError);
  };
  GetModemRecord answer;
  if (RunGetModemExchange(ex, hooks, &answer) != GetModemOutcomeKind::kAnswered) return;
  // The answer is cut to 127 bytes, the most OnInitStringChanged would accept.
  const std::string text = answer.InitStringText().substr(0, 127);
  const int flow = answer.flowControl == 1 ? 1 : 2;
  stringFlow_ = radioFlow_ = flow;
  const bool wasReady = ready_;
  // Handlers are muted while the answer fills the controls, so the model change does not start
  // ChooseModel and nothing is stored twice. Each value is then stored once, below.
  ready_ = false;
  auto* model = Ctl<QComboBox>(ids_.model);
  model->setCurrentIndex(answer.modemNameIdx >= 0 && answer.modemNameIdx < kModemModelCount ? answer.modemNameIdx
                                                                                           : -1);
  Ctl<QLineEdit>(ids_.init)->setText(QString::fromUtf8(text.c_str()));
  Ctl<QRadioButton>(flow == 1 ? ids_.rtsCts : ids_.xonXoff)->setChecked(true);
  // A class outside 0..3 falls back to 0, Dynamic.
  Ctl<QComboBox>(ids_.classList)->setCurrentIndex(answer.classOverride >= 0 && answer.classOverride <= 3
                                                      ? answer.classOverride
                                                      : 0);
  ready_ = wasReady;
  StoreNumber(ids_.flow, flow);
  StoreNumber(ids_.modelIdx, answer.modemNameIdx);
  StoreNumber(ids_.classOverride, Ctl<QComboBox>(ids_.classList)->currentIndex());
  ApplySetting(ids_.initString, text);
  RaiseRequest();
}

// ---------------------------------------------------------------- send page

CSendPageDlg::CSendPageDlg(QWidget* parent) : CFaxPageBase(kSendPageIds, parent) {
  // Puts the shared modem group above the send-only Dialing group. The tone and pulse radios get
  // their own button group, apart from the flow radios.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildModemGroup());
  auto* dial = new QGroupBox(tr("Dialing"), this);
  auto* g = new QGridLayout(dial);
  auto* prefix = MakeCtl<QLineEdit>(IDC_PREFIX);
  auto* suffix = MakeCtl<QLineEdit>(IDC_SUFFIX);
  g->addWidget(Label(this, tr("Dial prefix:"), prefix), 0, 0);
  g->addWidget(prefix, 0, 1);
  g->addWidget(Label(this, tr("Dial suffix:"), suffix), 0, 2);
  g->addWidget(suffix, 0, 3);
  auto* retries = MakeCtl<QComboBox>(IDC_RETRIES);
  auto* seconds = MakeCtl<QComboBox>(IDC_SECONDS);
  auto* when = MakeCtl<QComboBox>(IDC_WHEN);
  g->addWidget(Label(this, tr("Re-dial times:"), retries), 1, 0);
  g->addWidget(retries, 1, 1);
  g->addWidget(Label(this, tr("Seconds between re-dials:"), seconds), 1, 2);
  g->addWidget(seconds, 1, 3);
  g->addWidget(Label(this, tr("When to re-dial:"), when), 2, 0);
  g->addWidget(when, 2, 1);
  auto* tone = new QHBoxLayout;
  tone->addWidget(MakeCtl<QRadioButton>(IDC_TONE, tr("Tone")));
  tone->addWidget(MakeCtl<QRadioButton>(IDC_PULSE, tr("Pulse")));
  tone->addStretch(1);
  g->addLayout(tone, 2, 2, 1, 2);
  g->addWidget(MakeCtl<QCheckBox>(IDC_DIAL_TONE, tr("When dialing, wait for dial tone before dialing")), 3, 0, 1, 4);
  g->addWidget(MakeCtl<QCheckBox>(IDC_IGNORE_BUSY, tr("Ignore busy signal")), 4, 0, 1, 4);
  auto* white = MakeCtl<QComboBox>(IDC_WHITE);
  g->addWidget(white, 5, 0, 1, 4);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  layout->addWidget(dial);
  layout->addStretch(1);
  auto* toneGroup = new QButtonGroup(this);
  toneGroup->addButton(Ctl<QRadioButton>(IDC_TONE));
  toneGroup->addButton(Ctl<QRadioButton>(IDC_PULSE));

  // Runs after the layout exists, because it looks up the modem controls by id.
  InitCommon();
  SettingsGlobals& s = g_Settings;
  const auto texts = s.Texts();
  prefix->setMaxLength(128);
  suffix->setMaxLength(128);
  prefix->setText(QString::fromUtf8(texts->FaxNumberPrefix));
  suffix->setText(QString::fromUtf8(texts->FaxNumberSuffix));
  Ctl<QRadioButton>(s.Modem1ToneDial.load() == 1 ? IDC_TONE : IDC_PULSE)->setChecked(true);
  FillList(retries, RedialCountTexts());
  // Chooses the row whose text matches the stored count. If no text matches, findText gives -1 and
  // the list shows no selection.
  retries->setCurrentIndex(retries->findText(QString::fromStdString(RedialCountText(s.Modem1TimesToReDial.load()))));
  FillList(seconds, RedialPauseTexts());
  seconds->setCurrentIndex(seconds->findText(QString::number(s.Modem1SecondsUntilReDial.load())));
  when->addItem(tr("Then"));
  when->addItem(tr("Later"));
  when->setCurrentIndex(static_cast<int>(s.Modem1DoReDial.load()));
  Ctl<QCheckBox>(IDC_DIAL_TONE)->setChecked(s.Modem1WaitForDialTone.load() == 1);
  Ctl<QCheckBox>(IDC_IGNORE_BUSY)->setChecked(s.Modem1IgnoreBusySignal.load() == 1);
  white->addItem(tr("Do not add white to bottom of [print to fax] pages"));
  white->addItem(tr("Add 1/4\" white to bottom of [print to fax] pages"));
  white->addItem(tr("Add white to bottom of [print to fax] pages until it is 11\" long"));
  white->setCurrentIndex(static_cast<int>(s.AddWhiteToBottomOfPrintToFaxPage.load()));
  // Called while ready_ is still false: it fits the initialization string to the stored dial tone
  // choice and saves it, but raises no modem request.
  DialToneRule();

  // Prefix and suffix are stored cut to 128 characters, matching the field's maximum length.
  connect(prefix, &QLineEdit::textChanged, this, [this, prefix] {
    if (ready_) ApplySetting("FaxNumberPrefix", prefix->text().left(128).toUtf8().toStdString());
  });
  connect(suffix, &QLineEdit::textChanged, this, [this, suffix] {
    if (ready_) ApplySetting("FaxNumberSuffix", suffix->text().left(128).toUtf8().toStdString());
  });
  connect(retries, &QComboBox::currentIndexChanged, this, [this, retries] {
    if (ready_) StoreNumber("Modem1TimesToReDial", RedialCountValue(retries->currentText().toStdString()));
  });
  connect(seconds, &QComboBox::currentIndexChanged, this, [this, seconds] {
    if (ready_) StoreNumber("Modem1SecondsUntilReDial", seconds->currentText().toLongLong());
  });
  connect(when, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (ready_ && i >= 0) StoreNumber("Modem1DoReDial", i);
  });
  // No ready_ test is needed here: clicked fires only on user action, not on the setChecked calls
  // made during loading. Tone stores 1, pulse stores 0.
  for (int id : {IDC_TONE, IDC_PULSE})
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this,
            [this] { StoreNumber("Modem1ToneDial", Ctl<QRadioButton>(IDC_TONE)->isChecked() ? 1 : 0); });
  connect(Ctl<QCheckBox>(IDC_DIAL_TONE), &QCheckBox::clicked, this, [this] {
    if (ready_) DialToneRule();
  });
  connect(Ctl<QCheckBox>(IDC_IGNORE_BUSY), &QCheckBox::clicked, this,
          [this] { StoreNumber("Modem1IgnoreBusySignal", Ctl<QCheckBox>(IDC_IGNORE_BUSY)->isChecked() ? 1 : 0); });
  connect(white, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (ready_ && i >= 0) StoreNumber("AddWhiteToBottomOfPrintToFaxPage", i);
  });

  Tips().Add(IDC_PREFIX, tr("Dialed before every fax number, for example 9 to reach an outside line."));
  Tips().Add(IDC_SUFFIX, tr("Dialed after every fax number, for example an account code."));
  Tips().Add(IDC_TONE, tr("Dial with tones (almost every line today)."));
  Tips().Add(IDC_PULSE, tr("Dial with pulses, for old exchanges only."));
  Tips().Add(IDC_RETRIES, tr("How many times a busy or unanswered number is dialed again. The internet fax service "
                             "ignores this setting and uses its own."));
  Tips().Add(IDC_SECONDS, tr("How many seconds to wait before dialing again. The internet fax service ignores this "
                             "setting."));
  Tips().Add(IDC_WHEN, tr("Then: re-dial right away. Later: put the fax back in the queue and send the other faxes "
                          "first."));
  Tips().Add(IDC_DIAL_TONE, tr("Checked: the modem waits for the dial tone before it dials. Uncheck it for lines "
                               "with an unusual dial tone (X3 is added to the initialization string)."));
  Tips().Add(IDC_IGNORE_BUSY, tr("Keep trying the call when the modem reports a busy signal; for lines that give "
                                 "a false busy signal."));
  Tips().Add(IDC_WHITE, tr("White space added to the bottom of pages printed to the fax printer, for fax machines "
                           "that cut the last lines of a page."));
  // From here on, the handlers that test ready_ store changes.
  ready_ = true;
}

// Saves the checkbox in the settings and rewrites the send initialization string to match it with
// tarvix::DialToneRule. The name is qualified because an unqualified call inside this member would
// resolve to the member itself. Only the first 64 characters are used, and strings of 4 bytes or
// fewer are left alone.
void CSendPageDlg::DialToneRule() {
  const bool wait = Ctl<QCheckBox>(IDC_DIAL_TONE)->isChecked();
  g_Settings.Modem1WaitForDialTone = wait ? 1 : 0;
  auto* init = Ctl<QLineEdit>(IDC_INIT);
  const std::string text = init->text().left(64).toUtf8().toStdString();
  if (text.size() > 4) {
    const std::string changed = tarvix::DialToneRule(text, wait);
    const bool wasReady = ready_;
    // Muted so OnInitStringChanged does not store the text; the rewritten string is saved
    // explicitly on the next line.
    ready_ = false;
    init->setText(QString::fromUtf8(changed.c_str()));
    ready_ = wasReady;
    ApplySetting("Modem1SndExtInitString", changed);
    // Requests are raised only after construction, and only for modem usage 1 or 3; any other
    // usage raises none.
    if (ready_) {
      const uint8_t usage = g_Settings.Modem1Usage.load();
      if (usage == 1) RequestModemBits(kRequestResetClose | kRequestInitSend, false);
      if (usage == 3) RequestModemBits(kRequestInitReceive | kRequestInitSend, false);
    }
  }
  StoreNumber("Modem1WaitForDialTone", wait ? 1 : 0);
}

// ---------------------------------------------------------------- receive page

CReceivePageDlg::CReceivePageDlg(QWidget* parent) : CFaxPageBase(kReceivePageIds, parent) {
  // Puts the shared modem group above the Answering and Received faxes groups.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildModemGroup());
  auto* answer = new QGroupBox(tr("Answering"), this);
  auto* g = new QGridLayout(answer);
  auto* rings = MakeCtl<QComboBox>(IDC_RINGS);
  g->addWidget(Label(this, tr("Answer after rings:"), rings), 0, 0);
  g->addWidget(rings, 0, 1);
  g->addWidget(MakeCtl<QRadioButton>(IDC_ALL_RINGS, tr("All rings")), 1, 0);
  g->addWidget(MakeCtl<QRadioButton>(IDC_REGULAR_RINGS, tr("Regular rings only")), 1, 1);
  g->addWidget(MakeCtl<QRadioButton>(IDC_DISTINCTIVE_RINGS, tr("Distinctive rings only")), 1, 2);
  g->setColumnStretch(3, 1);
  layout->addWidget(answer);
  auto* after = new QGroupBox(tr("Received faxes"), this);
  auto* a = new QGridLayout(after);
  a->addWidget(MakeCtl<QCheckBox>(IDC_AUTO_PRINT, tr("Auto-Print incoming fax")), 0, 0);
  a->addWidget(MakeCtl<QPushButton>(IDC_PRINTER_SETUP, tr("Printer Setup")), 0, 1);
  a->addWidget(MakeCtl<QCheckBox>(IDC_FWD_EMAIL, tr("Forward to email")), 1, 0);
  a->addWidget(MakeCtl<QPushButton>(IDC_FWD_EMAIL_SETUP, tr("Configure")), 1, 1);
  a->addWidget(MakeCtl<QCheckBox>(IDC_FWD_FAX, tr("Forward to fax")), 2, 0);
  a->addWidget(MakeCtl<QPushButton>(IDC_FWD_FAX_SETUP, tr("Configure")), 2, 1);
  a->setColumnStretch(2, 1);
  layout->addWidget(after);
  layout->addStretch(1);
  auto* ringGroup = new QButtonGroup(this);
  // The loop covers every id from IDC_ALL_RINGS to IDC_DISTINCTIVE_RINGS, so these three ids must
  // be consecutive. The same holds for the click handlers below.
  for (int id = IDC_ALL_RINGS; id <= IDC_DISTINCTIVE_RINGS; ++id) ringGroup->addButton(Ctl<QRadioButton>(id));

  InitCommon();
  SettingsGlobals& s = g_Settings;
  FillList(rings, RingCountTexts());
  rings->setCurrentIndex(rings->findText(QString::fromStdString(RingCountText(s.Modem1Rings.load()))));
  Ctl<QCheckBox>(IDC_AUTO_PRINT)->setChecked(s.AutoPrintIncomingFax.load() == 1);
  Ctl<QCheckBox>(IDC_FWD_EMAIL)->setChecked(s.ForwardFaxToEmail.load() == 1);
  // Forwarding to fax is switched off in the settings when no forward number is set, before the
  // checkbox is loaded.
  if (s.ForwardFaxToFax.load() == 1 && s.Texts()->ForwardFaxToFaxFaxNumber[0] == '\0') StoreNumber("ForwardFaxToFax", 0);
  Ctl<QCheckBox>(IDC_FWD_FAX)->setChecked(s.ForwardFaxToFax.load() == 1);
  const uint8_t ring = s.Modem1TypeOfRingToAnswer.load();
  // Ring types other than 2 and 3 are set to 1 in the globals only, not written through
  // ApplySetting, and show All rings.
  if (ring != 2 && ring != 3) s.Modem1TypeOfRingToAnswer = 1;
  Ctl<QRadioButton>(ring == 2 ? IDC_REGULAR_RINGS : ring == 3 ? IDC_DISTINCTIVE_RINGS : IDC_ALL_RINGS)->setChecked(true);

  connect(rings, &QComboBox::currentIndexChanged, this, [this, rings] {
    if (ready_) StoreNumber("Modem1Rings", RingCountValue(rings->currentText().toStdString()));
  });
  // Regular stores 2, distinctive stores 3, all rings stores 1.
  for (int id = IDC_ALL_RINGS; id <= IDC_DISTINCTIVE_RINGS; ++id)
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] {
      const int v = Ctl<QRadioButton>(IDC_REGULAR_RINGS)->isChecked()       ? 2
                    : Ctl<QRadioButton>(IDC_DISTINCTIVE_RINGS)->isChecked() ? 3
                                                                              : 1;
      StoreNumber("Modem1TypeOfRingToAnswer", v);
    });
  connect(Ctl<QCheckBox>(IDC_AUTO_PRINT), &QCheckBox::clicked, this,
          [this] { StoreNumber("AutoPrintIncomingFax", Ctl<QCheckBox>(IDC_AUTO_PRINT)->isChecked() ? 1 : 0); });
  connect(Ctl<QPushButton>(IDC_PRINTER_SETUP), &QPushButton::clicked, this, [this] {
    // Printer setup is refused while FaxPrintBusy reports a job.
    if (FaxPrintBusy()) {
      Prompt(window(), kProductName, "The Printer Setup box is busy with printing job. Please try again later.",
             PromptButtons::kOk, PromptIcon::kInformation);
      return;
    }
    RunFaxPrintSettings();
  });
  connect(Ctl<QCheckBox>(IDC_FWD_EMAIL), &QCheckBox::clicked, this, [this] { OnForwardEmail(); });
  connect(Ctl<QPushButton>(IDC_FWD_EMAIL_SETUP), &QPushButton::clicked, this, [] { RunEmailFaxSetup(); });
  connect(Ctl<QCheckBox>(IDC_FWD_FAX), &QCheckBox::clicked, this, [this] { OnForwardFax(); });
  connect(Ctl<QPushButton>(IDC_FWD_FAX_SETUP), &QPushButton::clicked, this, [] {
    if (!CForwardToFaxSetupDlg::IsOpen()) {
      CForwardToFaxSetupDlg dlg;
      dlg.DoModal();
    }
  });

  Tips().Add(IDC_RINGS, tr("How many rings before the modem answers. Never: faxes are only received with the "
                           "receive button or Answer Now."));
  Tips().Add(IDC_ALL_RINGS, tr("Answer every ring."));
  Tips().Add(IDC_REGULAR_RINGS, tr("Answer only the regular ring of the line (distinctive ring service)."));
  Tips().Add(IDC_DISTINCTIVE_RINGS, tr("Answer only the distinctive ring of the fax number (distinctive ring "
                                       "service)."));
  Tips().Add(IDC_AUTO_PRINT, tr("Print every received fax on the printer chosen with [Printer Setup]."));
  Tips().Add(IDC_PRINTER_SETUP, tr("Choose the printer and its settings for received faxes."));
  Tips().Add(IDC_FWD_EMAIL, tr("Send every received fax on to the e-mail addresses of the [Forward to] list of the "
                               "Email Fax Setup."));
  Tips().Add(IDC_FWD_EMAIL_SETUP, tr("Set up fax by e-mail and the [Forward to] list."));
  Tips().Add(IDC_FWD_FAX, tr("Send every received fax on to another fax number."));
  Tips().Add(IDC_FWD_FAX_SETUP, tr("Set up the fax number received faxes are forwarded to."));
  ready_ = true;
}

// Writes the in-memory values of ForwardFaxToEmail and EmailFileFormat back through StoreNumber
// when the page is destroyed.
CReceivePageDlg::~CReceivePageDlg() {
  StoreNumber("ForwardFaxToEmail", g_Settings.ForwardFaxToEmail.load());
  StoreNumber("EmailFileFormat", g_Settings.EmailFileFormat.load());
}

// Ticking the box without email set up explains why and opens Email Fax Setup. If email is still
// not set up afterwards, the box is cleared before the value is stored.
void CReceivePageDlg::OnForwardEmail() {
  auto* box = Ctl<QCheckBox>(IDC_FWD_EMAIL);
  if (box->isChecked() && !EmailIsSetUp()) {
    Prompt(window(), kProductName,
           "Email is not set up yet.\n\nTo forward received faxes by email, give your SMTP server (or choose "
           "delivery by MX) in Email Fax Setup, which opens now.",
           PromptButtons::kOk, PromptIcon::kInformation);
    RunEmailFaxSetup();
    if (!EmailIsSetUp()) box->setChecked(false);  // nothing would be forwarded
  }
  const int on = box->isChecked() ? 1 : 0;
  StoreNumber("ForwardFaxToEmail", on);
  // Turning forwarding on also turns on Modem1SendByEmailOk in the globals, and ticks the modem
  // page's email box when that page is ready.
  if (on == 1 && g_Settings.Modem1SendByEmailOk.load() == 0) {
    g_Settings.Modem1SendByEmailOk = 1;
    if (g_ConfigureDlg && g_ConfigureDlg->ModemPage()->Ready())
      g_ConfigureDlg->ModemPage()->Ctl<QCheckBox>(CModemPageDlg::IDC_EMAIL)->setChecked(true);
  }
}

// With no forward number, the box is cleared and stored as 0 even if the user enters a number in
// the setup dialog opened here; they must tick it again afterwards.
void CReceivePageDlg::OnForwardFax() {
  auto* box = Ctl<QCheckBox>(IDC_FWD_FAX);
  int on = box->isChecked() ? 1 : 0;
  if (on == 1 && g_Settings.Texts()->ForwardFaxToFaxFaxNumber[0] == '\0') {
    on = 0;
    box->setChecked(false);
    if (!CForwardToFaxSetupDlg::IsOpen()) {
      CForwardToFaxSetupDlg dlg;
      dlg.DoModal();
    }
  }
  StoreNumber("ForwardFaxToFax", on);
}

// ---------------------------------------------------------------- the dialog

CFaxSettingsDlg::CFaxSettingsDlg() : NoEscapeDialog(IDD) {
  // Both pages are built, and so load their settings, before the dialog is shown. They are created
  // without a parent and are reparented to the tab widget by addTab.
  setWindowTitle(tr("Advanced Fax Modem Settings"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = MakeCtl<QTabWidget>(IDC_TABS);
  send_ = new CSendPageDlg(nullptr);
  receive_ = new CReceivePageDlg(nullptr);
  tabs_->addTab(send_, tr("Send Fax Settings"));
  tabs_->addTab(receive_, tr("Receive Fax Settings"));
  layout->addWidget(tabs_, 1);
  auto* close = MakeCtl<QPushButton>(IDC_CLOSE, tr("&Close"));
  AddButtonRow(layout, {close});
  // Close ends the dialog with result 1.
  connect(close, &QPushButton::clicked, this, [this] { EndDialog(1); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
    if (i >= 0) g_FaxSettingsTab = i;
  });
  g_FaxSettingsDlg = this;
}

CFaxSettingsDlg::~CFaxSettingsDlg() {
  // Cleared only while it still points at this dialog, so a newer dialog that has registered
  // itself keeps its entry.
  if (g_FaxSettingsDlg == this) g_FaxSettingsDlg = nullptr;
}

void CFaxSettingsDlg::SelectTab(int index) {
  tabs_->setCurrentIndex(index);
}

// Registers the dialog again and reopens it on the last tab. Each page has its own tooltip set, so
// the WantToolTip choice is applied to the dialog and to both pages separately.
bool CFaxSettingsDlg::OnInitDialog() {
  g_FaxSettingsDlg = this;
  tabs_->setCurrentIndex(g_FaxSettingsTab);
  Tips().Add(IDC_CLOSE, tr("I am done here, close this dialog box."));
  const bool tips = g_Settings.WantToolTip.load() == 1;
  Tips().SetEnabled(tips);
  send_->Tips().SetEnabled(tips);
  receive_->Tips().SetEnabled(tips);
  adjustSize();
  CentreOnDesktop(this);
  return true;
}

}  // namespace tarvix
