#include "shell/ui/main_dialog.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "desk/event_monitor.h"
#include "desk/forward.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "desk/ui/send_fax_dlg.h"
#include "faximage/ui/faxviewerdlg.h"
#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/event_monitor_dlg.h"
#include "platform/prompter.h"
#include "platform/ui/buttons.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/message_dialog.h"
#include "platform/settings_store.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/settings_pages.h"
#include "shell/channel.h"
#include "shell/desktop.h"
#include "shell/desktop_integration.h"
#include "shell/error_log.h"
#include "shell/main_commands.h"
#include "shell/registry.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "platform/ui/qt_prompter.h"
#include "shell/status_text.h"
#include "shell/timetext.h"
#include "shell/ui/button_menu.h"
#include "shell/ui/configure_dlg.h"
#include "internet/faxservice_account.h"
#include "internet/ui/email_setup_dlg.h"
#include "shell/ui/help_files.h"
#include "shell/ui/small_dialogs.h"
#include "shell/ui/workers.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

CMainDlg* g_MainDlg = nullptr;

namespace {

const char kSavingCaption[] = "Saving settings and restoring modem state...";
const char kTrayTip[] = "Tarvix for Windows\nLeft-click use\nRight-click exit";
const char kTipsOnText[] = "Show ScreenTips for Beginners - Enabled - Select to turn Screen&Tips OFF";
const char kTipsOffText[] = "Show ScreenTips for Beginners - Disabled - Select to turn Screen&Tips ON";
const char kGlobalPhoneTip[] =
    "Global Phone Number. Can be used to send a fax. To send a fax using this number, select the [Send Fax] "
    "button.";

// Dial pad: control id, key, hot icon, normal icon, grid row and column.
struct DialKey {
  int id;
  char key;
  int hotIcon, normalIcon, row, column;
};
const DialKey kDialKeys[12] = {
    {1005, '1', 130, 129, 0, 0}, {1006, '2', 132, 131, 0, 1}, {1007, '3', 134, 133, 0, 2},
    {1008, '4', 136, 135, 1, 0}, {1009, '5', 138, 137, 1, 1}, {1010, '6', 140, 139, 1, 2},
    {1011, '7', 142, 141, 2, 0}, {1012, '8', 144, 143, 2, 1}, {1013, '9', 146, 145, 2, 2},
    {1014, '*', 150, 149, 3, 0}, {1015, '0', 148, 147, 3, 1}, {1016, '#', 152, 151, 3, 2},
};

bool IsNoDialogOpen() {
  return g_DialogStack.count <= 1;
}

}  // namespace

void RegisterBrelMenus() {
  LoadMenuToolbarImages(kMenuToolbarId);
  RegisterButtonMenus();
}

// ---------------------------------------------------------------- construction

CMainDlg::CMainDlg() : PortDialog(IDD) {
  g_MainDlg = this;
  setWindowTitle(QString::fromUtf8(kProductName));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The program's bottom window runs modally but blocks no other window: the tray icon's
  // clicks must come through while it is on the screen.
  setWindowModality(Qt::WindowModal);
  RegisterBrelMenus();
  BuildControls();
}

CMainDlg::~CMainDlg() {
  RemoveTrayIcon();
  tarvix::SetSessionLogListener({});
  server_.Stop();
  if (g_MainDlg == this) g_MainDlg = nullptr;
}

void CMainDlg::BuildMenuBar() {
  menuBar_ = new QMenuBar(this);
  FillMenuBar(menuBar_, MainMenuTemplate(kMainMenuId));
  for (QAction* top : menuBar_->actions()) {
    if (top->menu() == nullptr) continue;
    for (QAction* action : top->menu()->actions()) {
      const int id = MenuCommandId(action);
      if (id == 0) continue;
      connect(action, &QAction::triggered, this, [this, id] { PostWindowCommand(Handle(), id, 0); });
      if (id == ID_VIEW_SESSION_LOG) sessionLogAction_ = action;
      if (id == ID_HELP_SCREENTIPS) tipsAction_ = action;
    }
  }
  sessionLogAction_->setEnabled(false);
  // View > Session Log follows the log however it is (re)opened, also from Configure.
  tarvix::SetSessionLogListener([action = QPointer<QAction>(sessionLogAction_)](bool open) {
    if (action) action->setEnabled(open);
  });
  tipsAction_->setCheckable(true);
  // The check state changes only through the command handler.
  disconnect(tipsAction_, &QAction::triggered, nullptr, nullptr);
  connect(tipsAction_, &QAction::triggered, this, [this] {
    tipsAction_->setChecked(tipsOn_);
    PostWindowCommand(Handle(), ID_HELP_SCREENTIPS, 0);
  });
}

void CMainDlg::BuildControls() {
  BuildMenuBar();
  auto* outer = new QVBoxLayout(this);
  outer->setMenuBar(menuBar_);
  outer->setContentsMargins(10, 8, 10, 10);
  outer->setSpacing(8);

  // The two status boxes side by side, each three lines high: the activity and the
  // clock (two lines), the counts of the InBox, OutBox and Send Queue (three lines).
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  for (int id : {tarvix::kStatusControlActivity, tarvix::kStatusControlCounts}) {
    const int lines = 3;
    auto* status = MakeCtl<QPlainTextEdit>(id);
    status->setReadOnly(true);
    status->setFocusPolicy(Qt::NoFocus);
    status->setTextInteractionFlags(Qt::NoTextInteraction);
    // The activity's first line can be longer than its box ("... No Modem COM-Port
    // Selected"): it wraps onto the spare third line rather than being cut.
    status->setLineWrapMode(id == tarvix::kStatusControlActivity ? QPlainTextEdit::WidgetWidth
                                                                 : QPlainTextEdit::NoWrap);
    status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    status->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    status->document()->setDocumentMargin(3);
    const int frame = 2 * status->frameWidth() + 2 * 3;
    status->setFixedHeight(lines * status->fontMetrics().lineSpacing() + frame + 2);
    QPalette pal = status->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window).lighter(104));
    status->setPalette(pal);
    statusRow->addWidget(status, 1);
  }
  outer->addLayout(statusRow);

  auto* columns = new QHBoxLayout;
  columns->setSpacing(12);
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  receive_ = MakeCtl<CImageButton>(1002);
  receive_->setText(tr("Not Ready to &Receive Faxes"));
  receive_->setMinimumHeight(40);
  receive_->SetCheckboxMode(true);
  receive_->setCheckable(true);
  left->addWidget(receive_);
  phone_ = MakeCtl<QLineEdit>(1003);
  phone_->setPlaceholderText(tr("Fax number"));
  QFont phoneFont = phone_->font();
  phoneFont.setPointSizeF(phoneFont.pointSizeF() * 1.25);
  phone_->setFont(phoneFont);
  phone_->setMinimumHeight(30);
  left->addWidget(phone_);
  auto* pad = new QGridLayout;
  pad->setSpacing(4);
  for (const DialKey& key : kDialKeys) {
    auto* button = MakeCtl<CShadedButton>(key.id);
    button->setFixedSize(64, 38);
    button->setAccessibleName(QString(QChar(key.key)));
    pad->addWidget(button, key.row, key.column);
    dialPad_.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, id = key.id] { PostWindowCommand(Handle(), id, 0); });
  }
  left->addLayout(pad);
  sendFax_ = MakeCtl<CShadedButton>(1004);
  sendFax_->setText(tr("&Send Fax"));
  sendFax_->setMinimumHeight(40);
  QFont bold = sendFax_->font();
  bold.setBold(true);
  sendFax_->setFont(bold);
  left->addWidget(sendFax_);
  left->addStretch(1);
  columns->addLayout(left);

  auto* group = MakeCtl<QGroupBox>(1017, tr("Speed Dial - Send Fax"));
  auto* speedGrid = new QGridLayout(group);
  speedGrid->setHorizontalSpacing(6);
  speedGrid->setVerticalSpacing(8);
  for (int i = 0; i < 6; ++i) {
    auto* button = new CImageButton(group);
    SetCtlId(button, 1018 + i);
    button->setFixedSize(30, 28);
    auto* recipient = new QLineEdit(group);
    SetCtlId(recipient, 1024 + i);
    recipient->setReadOnly(true);
    recipient->setPlaceholderText(tr("Speed dial %1 - not set up").arg(i + 1));
    recipient->setMinimumWidth(200);
    recipient->setMinimumHeight(28);
    speedGrid->addWidget(button, i, 0);
    speedGrid->addWidget(recipient, i, 1);
    speedDial_.push_back(button);
    connect(button, &QPushButton::pressed, this, [this, i] { selectedSpeedDial_ = i; });
  }
  speedGrid->setRowStretch(6, 1);
  columns->addWidget(group, 1);
  outer->addLayout(columns);

  connect(receive_, &QPushButton::clicked, this,
          [this] { PostWindowCommand(Handle(), ID_RECEIVE_BUTTON, 0); });
  connect(sendFax_, &QPushButton::clicked, this,
          [this] { PostWindowCommand(Handle(), ID_SEND_FAX_BUTTON, 0); });
  connect(phone_, &QLineEdit::textChanged, this, [this] {
    const QByteArray text = phone_->text().toUtf8();
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.GlobalPhoneNumber, text.constData(), 129); });
  });
}

void CMainDlg::SetupButtons() {
  ComputeButtonColors(palette().color(QPalette::Button));
  for (std::size_t i = 0; i < dialPad_.size(); ++i) {
    dialPad_[i]->SetIcons(kDialKeys[i].hotIcon, kDialKeys[i].normalIcon);
    dialPad_[i]->SetShade(CShadedButton::SHS_SOFTBUMP, 8, 10, 0);
    dialPad_[i]->SetFlatFocus(true);
  }
  sendFax_->SetShade(CShadedButton::SHS_SOFTBUMP, 8, 10, 0);
  sendFax_->SetFlatFocus(true);
  for (CImageButton* button : speedDial_) {
    button->DrawBorder(false);
    button->SetBitmaps(156, QColor(255, 255, 255), 155, QColor(255, 255, 255));
    button->SetMenu(kSpeedDialMenuId, this, 1);
    button->SetFlatFocus(true);
  }
  // A button that attaches a menu sets the menus' look to its menu style (flat).
  SetMenuLookSwitches(1);
  receive_->SetBitmaps(153, QColor(255, 255, 255), 154, QColor(255, 255, 255));
  receive_->OffsetColor(CImageButton::kBkIn, 30);
  receive_->SetFlatFocus(true);
}

// ---------------------------------------------------------------- tray

void CMainDlg::AddTrayIcon() {
  if (tray_ == nullptr) {
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) OnTrayClick(false);
      if (reason == QSystemTrayIcon::Context) OnTrayClick(true);
    });
  }
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(LoadIconResource(188)));
  icon.addPixmap(QPixmap::fromImage(LoadIconResource(128)));
  tray_->setIcon(icon);
  tray_->setToolTip(QString::fromUtf8(kTrayTip));
  // Shown also while no tray host runs: the icon goes into a tray host that comes up
  // later (a panel started after brel).
  tray_->show();
  UpdateMinimiseShowCmd();
}

bool CMainDlg::TrayIconShown() const {
  return tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

// Minimising hides the window only while its tray icon is really there to bring it
// back; otherwise the window stays reachable from the taskbar.
void CMainDlg::UpdateMinimiseShowCmd() {
  g_MinimiseShowCmd = TrayIconShown() ? 0 : 5;
}

// A tray host that starts, ends or is replaced (the X11 system tray selection changes
// owner) is this desktop's "TaskbarCreated": the icon is put into the new host.
void CMainDlg::WatchTrayHost() {
  if (trayWatched_) return;
  QObject* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
  if (native == nullptr || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0) return;
  trayWatched_ = connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(OnTrayHostChanged()),
                         Qt::QueuedConnection);
}

void CMainDlg::OnTrayHostChanged() {
  if (g_Settings.UseSystemTray.load() == 1 && tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->hide();
    tray_->show();
  }
  UpdateMinimiseShowCmd();
  // Left without a tray host while hidden in it: back on the screen.
  if (g_MinimiseShowCmd != 0 && isHidden() && isMinimized() && IsOpen()) showMinimized();
}

int CMainDlg::OnTrayClick(bool rightButton) {
  if (!rightButton) {
    ShowAllDialogs();
    return 0;
  }
  // The tray menu only while no dialog of the program is open.
  if (!IsNoDialogOpen()) return 0;
  raise();
  return TrackContextMenu(kTrayMenuId, Handle(), QCursor::pos());
}

void CMainDlg::RemoveTrayIcon() {
  if (tray_ != nullptr) {
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
  }
  UpdateMinimiseShowCmd();
}

// ---------------------------------------------------------------- commands

void CMainDlg::UpdateReceiveButton(bool setCheck) {
  // Ready only when the modem can answer: receiving on, a port chosen, not out of service.
  const bool ready =
      ReceptionReady(g_Settings.Modem1Usage.load(), g_Settings.Modem1ComPort.load(), Modem1ShownOutOfService());
  receive_->setText(ready ? tr("Ready to &Receive Faxes") : tr("Not Ready to &Receive Faxes"));
  if (setCheck) receive_->SetCheck(ready);
  receiveShownReady_ = ready;
}

void CMainDlg::OnReceiveButton() {
  if (g_Settings.Modem1ComPort.load() == 0) {
    receive_->SetCheck(false);
    int answer =
        Prompt(this, kProductName, kReceiveNeedsPortQuestion, PromptButtons::kYesNo, PromptIcon::kQuestion);
    if (answer == kPromptYes) PostWindowCommand(Handle(), ID_TOOLS_CONFIGURE, 0);
    return;
  }
  g_Modem1OutOfService = 0;  // the user takes the modem back into service
  g_Modem1LostUsage = 0;     // in the use chosen now
  const uint8_t before = g_Settings.Modem1Usage.load();
  const ReceiveToggle toggle = ToggleReception(before);
  const uint8_t after = toggle.usage;
  if (toggle.requests != 0) RequestModemBits(toggle.requests, toggle.replace);
  if (after != before) {
    g_Settings.Modem1Usage = after;
    RegWriteInt(kSectionConfigure, "Modem1Usage", after);
  }
  UpdateReceiveButton(false);
  receive_->SetCheck(ReceptionOn(after));
}

void CMainDlg::ShowTrayIcon(bool on) {
  if (on) {
    if (tray_ == nullptr || !tray_->isVisible()) AddTrayIcon();
  } else {
    RemoveTrayIcon();
  }
}

void CMainDlg::SetTopMostWindow(bool on) {
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (visible) show();
}

void CMainDlg::SyncScreenTips(bool on) {
  if (tipsOn_ != on) PostWindowCommand(Handle(), ID_HELP_SCREENTIPS, 0);
}

void CMainDlg::SetScreenTips(bool on) {
  tipsOn_ = on;
  tipsAction_->setChecked(on);
  tipsAction_->setText(tr(on ? kTipsOnText : kTipsOffText));
  if (!tipsAdded_) {
    tipsAdded_ = true;
    Tips().Add(1002, tr("Enable/disable fax receice."));
    Tips().Add(1003, tr(kGlobalPhoneTip));
    Tips().Add(1004, tr("Send a fax using the global phone number."));
    for (const DialKey& key : kDialKeys) Tips().Add(key.id, tr(kGlobalPhoneTip));
    Tips().Add(1018, tr("Send a fax using the selected speed dial fax number."));
    Tips().Add(1024, tr("Send a fax using the selected speed dial fax number."));
  }
  Tips().SetEnabled(on);
}

void CMainDlg::AppendDialKey(char key) {
  QString text = phone_->text();
  if (text.toUtf8().size() >= 128) return;
  phone_->setText(text + QChar(key));
}

void CMainDlg::OnInstanceActivate(std::int64_t connection) {
  QWidget* top = DialogStackTop();
  server_.Reply(static_cast<int>(connection), ID_INSTANCE_ACTIVATED, DialogStackTopHandle());
  if (top == nullptr) top = this;
  CentreOnDesktop(top);
  top->showNormal();
  top->raise();
  top->activateWindow();
}

bool CMainDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  if (id >= 1005 && id <= 1016) {
    for (const DialKey& key : kDialKeys)
      if (static_cast<std::uint32_t>(key.id) == id) AppendDialKey(key.key);
    return true;
  }
  if (id >= 1018 && id <= 1023) {
    selectedSpeedDial_ = static_cast<int>(id) - 1018;
    return true;
  }
  switch (id) {
    case kCmdWmClose:
      if (initialising_) {
        closePending_ = true;
      } else {
        OnClose();
      }
      return true;
    case ID_FILE_EXIT:
    case ID_SETUP_CLOSE_APP:
      if (id == ID_SETUP_CLOSE_APP && param > 0)
        server_.Reply(static_cast<int>(param), ID_SETUP_CLOSE_APP, 0);
      PostWindowCommand(Handle(), kCmdWmClose, 0);
      return true;
    case ID_RECEIVE_BUTTON:
      OnReceiveButton();
      return true;
    case ID_SEND_FAX_BUTTON:
      PrepareGlobalNumberSend();
      PostWindowCommand(Handle(), ID_TOOLS_SEND_FAX, 0);
      return true;
    case ID_SPEEDDIAL_SEND:
      PrepareSpeedDialSend(selectedSpeedDial_);
      PostWindowCommand(Handle(), ID_TOOLS_SEND_FAX, 0);
      return true;
    case ID_SPEEDDIAL_CONFIGURE: {
      CSpeedDialDlg dialog(selectedSpeedDial_);
      if (dialog.DoModal() == 1) {
        if (auto* edit = Ctl<QLineEdit>(1024 + selectedSpeedDial_))
          edit->setText(QString::fromUtf8(g_Settings.Texts()->SpeedDial[selectedSpeedDial_].Recipient));
      }
      return true;
    }
    case ID_HELP_SCREENTIPS: {
      const bool on = !tipsOn_;
      if (g_Settings.WantToolTip.load() != (on ? 1u : 0u)) {
        g_Settings.WantToolTip = on ? 1 : 0;
        RegWriteInt(kSectionConfigure, "WantToolTip", on ? 1 : 0);
      }
      SetScreenTips(on);
      return true;
    }
    case ID_VIEW_SESSION_LOG:
      // A log that cannot be copied or reopened greys the command.
      if (!ViewSessionLog()) sessionLogAction_->setEnabled(false);
      return true;
    case ID_HELP_HELP:
      OpenHelpTopic(nullptr);
      return true;
    case ID_VIEW_FAX: {
      // The default fax in the viewer while the main dialog stays out of the way.
      CFaxViewerDlg::SetCurrentPath(g_Settings.Texts()->DftFax);
      hide();
      {
        CFaxViewerDlg viewer;
        viewer.DoModal();
      }
      show();
      return true;
    }
    case ID_FAXBOX_INBOX:
    case ID_FAXBOX_OUTBOX:
    case ID_FAXBOX_SEND_QUEUE: {
      // A chain of list windows (one names the next) shows the main dialog again at
      // its end when it was shown at its start.
      if (!logChain_) logChainShown_ = isVisible();
      hide();
      const int next = tarvix::RunLogWindow(id);
      logChain_ = next != 0;
      if (next != 0) PostWindowCommand(Handle(), static_cast<std::uint32_t>(next), 0);
      else if (logChainShown_) show();
      return true;
    }
    case ID_TOOLS_EVENT_MONITOR: {
      const bool shown = isVisible();
      hide();
      tarvix::CEventMonitorDlg monitor;
      monitor.DoModal();
      if (shown) show();
      return true;
    }
    case ID_HELP_README:
      OpenHelpTopic(kReadMeTopic);
      return true;
    case ID_HELP_TUTORIAL:
      OpenHelpTopic(kTutorialTopic);
      return true;
    case ID_HELP_WEBSITE:
      OpenHelpTopic(kWebSiteTopic);
      return true;
    case ID_HELP_FAQ:
      OpenHelpTopic(kFaqTopic);
      return true;
    case ID_HELP_EMAIL:
      OpenSupportForm();
      return true;
    case ID_HELP_PHONE:
      Prompt(this, kProductName, kPhoneSupportText, PromptButtons::kOk, PromptIcon::kInformation);
      return true;
    case ID_DELETE_ALL_SENDS:
      if (Prompt(this, kProductName, kDeleteAllSendsQuestion, PromptButtons::kYesNo, PromptIcon::kQuestion,
                 kPromptNo) == kPromptYes)
        DeleteAllSends(g_Paths.QueueDir);
      return true;
    case ID_HELP_ABOUT: {
      CAboutDlg about;
      about.DoModal();
      return true;
    }
    case ID_TOOLS_CONFIGURE: {
      hide();
      tarvix::CConfigureDlg configure;
      configure.DoModal();
      showNormal();
      return true;
    }
    case ID_TOOLS_CREATE_FAX: {
      tarvix::CCreatingFaxHelpDlg help;
      help.DoModal();
      return true;
    }
    case ID_SMTP_AUTH_PROBLEM:
      tarvix::RunSmtpAuthNotice(this);
      return true;
    case ID_INSTANCE_ACTIVATE:
      OnInstanceActivate(param);
      return true;
    case ID_HIDE_TO_TRAY:
      UpdateMinimiseShowCmd();
      showMinimized();
      if (g_MinimiseShowCmd == 0) hide();
      return true;
    case ID_MODEM_ERROR_CHOICE: {
      UpdateReceiveButton(true);  // not ready while the question waits
      std::uint32_t ask = 0;
      const ChoiceRequest request = ModemChoiceRequest(&ask);
      CChoiceDlg choice(request);
      if (!request.withdrawn()) choice.DoModal();  // else taken back before it was shown
      AnswerModemChoice(ask, choice.Choice());
      UpdateReceiveButton(true);
      return true;
    }
    case tarvix::kCmdSetControlText: {
      // The status-text thread's texts: their CR LF line ends are line breaks.
      QString text =
          QString::fromUtf8(reinterpret_cast<const char*>(block.data()), static_cast<int>(block.size()));
      if (auto* box = Ctl<QPlainTextEdit>(static_cast<int>(param))) box->setPlainText(text.replace("\r\n", "\n"));
      // The modem may have been put out of service or its port changed meanwhile.
      if (ReceptionReady(g_Settings.Modem1Usage.load(), g_Settings.Modem1ComPort.load(), Modem1ShownOutOfService()) !=
          receiveShownReady_)
        UpdateReceiveButton(true);
      return true;
    }
    case tarvix::ID_CHANNEL_TIMEOUT:
      if (param == 1 || param == 2) tarvix::HandleChannelTimeout(static_cast<int>(param) - 1);
      return true;
    case ID_TOOLS_SEND_FAX:
    case ID_TOOLS_BROADCAST_FAX: {
      if (tarvix::OpenSendFaxDialog() != nullptr) return true;
      // A print captured while no Send Fax dialog was open is the fax to send.
      if (tarvix::g_CapturedFaxWaiting.load() == 1 && !tarvix::CapturedFaxPath().empty()) {
        const std::string captured = tarvix::CapturedFaxPath();
        g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, captured.c_str()); });
      }
      const bool single = id == ID_TOOLS_SEND_FAX;
      tarvix::CSendFaxDlg sendFax(single ? tarvix::CSendFaxDlg::kSingle : tarvix::CSendFaxDlg::kBroadcast);
      hide();
      sendFax.DoModal();
      show();
      if (single) {
        auto texts = g_Settings.Texts();
        RegWriteString(kSectionConfigure, "CurrentRecipient", texts->CurrentRecipient());
        RegWriteString(kSectionConfigure, "CurrentFaxNumber", texts->CurrentFaxNumber());
      }
      return true;
    }
    case ID_TOOLS_FAXBOOKS:
      hide();
      tarvix::RunFaxBookWindow();
      show();
      return true;
    default:
      // The windows of the fax desk, the settings dialogs and the help pages are
      // opened here once they exist.
      return false;
  }
}

// ---------------------------------------------------------------- shut-down

void CMainDlg::OnCancel() {
  if (g_CloseAllowed == 1) EndDialog(2);
}

void CMainDlg::reject() {
  OnCancel();
}

void CMainDlg::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (g_CloseAllowed == 1) {
    EndDialog(2);
    return;
  }
  PostWindowCommand(Handle(), kCmdWmClose, 0);
}

void CMainDlg::changeEvent(QEvent* e) {
  PortDialog::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && isMinimized() && (UpdateMinimiseShowCmd(), g_MinimiseShowCmd == 0)) {
    // Into the tray, once the state change is through (showMinimized() shows the
    // window after it set the state).
    QMetaObject::invokeMethod(
        this, [this] { if (isMinimized() && g_MinimiseShowCmd == 0 && TrayIconShown()) hide(); }, Qt::QueuedConnection);
  } else if (e->type() == QEvent::PaletteChange) {
    ComputeButtonColors(palette().color(QPalette::Button));
    // An open Event Monitor redraws in the new colours.
    const WindowHandle monitor = tarvix::ShellWindowHandle(tarvix::ShellWindow::kEventMonitor);
    if (monitor != 0) PostWindowCommand(monitor, tarvix::ID_MONITOR_SYSCOLOR, 0);
  }
}

void CMainDlg::OnClose() {
  HideSplash();
  if (g_StopFlag.load() == 1) return;  // a second close does nothing
  // A close request that comes while other windows are open (the setup program's, a stop
  // request) ends them first: the main dialog's own end waits for theirs. From here on no
  // box opens, whichever road the close came by (File, Exit; the tray's Exit; the end of
  // the session; a signal): a question raised meanwhile, such as the one a receive ended
  // by the stop asks once it is logged, would hold the exit until somebody answered it.
  QtPrompter::EndAllBoxes();
  EndOpenDialogs(this);
  if (g_MainInitialised == 1) {
    RaiseStopFlag();
    RequestEngineStop();
    setEnabled(false);
    SaveRuntimeSettings();
    WriteShutdownLine();
    DeleteTemporaryLogs();
    const QString product = QString::fromUtf8(kProductName);
    for (int i = 0; i <= 100; ++i) {
      if (i % 10 == 0) SetCaption(QString::fromUtf8(kSavingCaption));
      if (AllWorkerThreadsEnded()) break;
      if (i % 10 == 5) SetCaption(product);
      WaitAndPump(200, 1);
    }
    SetCaption(QString::fromUtf8(kSavingCaption));
    while (WatchdogThreadRunning()) WaitAndPump(100, 1);
  }
  g_CloseAllowed = 1;
  OnCancel();
}

void CMainDlg::RequestClose() {
  if (initialising_) closePending_ = true;
  PostWindowCommand(Handle(), kCmdWmClose, 0);
}

void CMainDlg::OnEndSession(bool logOff) {
  if (logOff && g_Settings.RunAsNtService.load() == 1) {
    if (g_StopFlag.load() != 1) SaveRuntimeSettings();
    return;
  }
  if (g_StopFlag.load() != 1) OnClose();
}

void CMainDlg::OnDestroy() {
  HideSplash();
  server_.Stop();
  if (g_MainInitialised == 1) {
    RemoveTrayIcon();
    RegWriteInt(kSectionHandles, "TransHandle", 0);
  }
  lock_.Release();
  g_MainWnd = 0;
}

}  // namespace tarvix
