/*
 * Builds the event monitor window: labelled value fields, a modem log box, an animated light and a
 * grid of buttons, each of which posts its own control id to this window so OnCommand handles it.
 * OnInitDialog resets the cache of shown texts, pulls log lines kept by the previous monitor out
 * of the shared g_ModemLogText buffer under g_ModemLogBusy, marks the monitor open and starts a 40
 * ms timer that drives StepLight. Refresh reads one monitor snapshot and the current settings and
 * writes every field through SetField, which skips texts that have not changed. OnDestroy clears
 * the open flags, lifts a pause and saves a log tail back to the shared buffer.
 */
#include "desk/ui/event_monitor_dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "desk/event_errors.h"
#include "desk/ui/event_errors_dlg.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "platform/prompter.h"
#include "platform/ui/message_dialog.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Lines are separated by CRLF; the Help command converts them to LF before showing the text.
constexpr const char* kMonitorHelp =
    "Monitoring an Active Event\r\n\r\nWhen you send or receive a fax, watch this monitor until the connection is "
    "made: the FaxModem Command/Response box shows every command this program sends to the modem ([OUT:]) and "
    "every answer of the modem ([IN:]).\r\n\r\nSender/Recipient: who the fax goes to or comes from, its fax number "
    "and its fax file.\r\nTransfer: the fax mode, the page being sent or received, the page length, the status of "
    "the event, the time connected and the number of errors.\r\nFaxModem Status Response: how the modem is used, "
    "its port, class and port speed, the data waiting in the port's buffers and the modem's last response.\r\n"
    "Answer Phone Settings: which rings are answered, and after how many.\r\n\r\nButtons:\r\n[Read Event Error] "
    "explains the error of the event.\r\n[Reset Modem] initialises the modem again.\r\n[Answer Now] answers the "
    "line at once.\r\n[Fax On Demand] calls a fax-on-demand service and receives its fax.\r\n[Pause Event] holds "
    "the event; [Continue Event] lets it go on.\r\n[Abort Event] ends the event.\r\n[Delete Send Queue] deletes "
    "every send that waits in the send queues.\r\n[Copy Current Event to Clipboard] copies the modem log.";

// Field slots of last_.
enum Slot {
  // Each slot names one entry of last_, which caches the text last written to one control so
  // SetField can skip repeated writes.
  kUsage, kPort, kBuffers, kResponse, kAnswer, kErrorButton, kRemote, kRecipient, kFaxFile, kFaxNumber,
  kTransferType, kPageInfo, kStatus, kTransferTime, kErrors, kPageSize, kDate, kTime
};

// The label has no control id yet; callers give it one with SetCtlId so Ctl(id) can find it later.
// Mouse selection lets the user copy a shown value.
QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setMinimumWidth(200);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The same colour goes on the WindowText, ButtonText and Text roles, so it applies to group
// titles, labels, push buttons and edit text alike; palettes pass to child widgets that do not set
// their own, so colouring a group box also tints its rows.
void Colour(QWidget* w, QColor text) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Text, text);
  w->setPalette(p);
}

}  // namespace

// The left column gets three parts of the width and the right column two.
CEventMonitorDlg::CEventMonitorDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle("Tarvix for Windows - Last or Current Event Monitor");
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  top->addLayout(left, 3);
  top->addLayout(right, 2);

  // Sender / recipient.
  auto* who = new QGroupBox("Sender/Recipient", this);
  SetCtlId(who, 1223);
  auto* whoGrid = new QGridLayout(who);
  whoGrid->setColumnStretch(1, 1);  // the values follow their labels closely
  const struct {
    int label;
    const char* text;
    int value;
  } whoRows[] = {{1224, "Recipient:", IDC_RECIPIENT}, {1226, "Remote ID:", IDC_REMOTE_ID},
                 {1228, "Fax File:", IDC_FAX_FILE},   {1230, "Fax Number:", IDC_FAX_NUMBER}};
  int r = 0;
  for (const auto& row : whoRows) {
    auto* label = MakeCtl<QLabel>(row.label, row.text);
    whoGrid->addWidget(label, r, 0);
    QWidget* value;
    // Only the fax file uses a read-only line edit, so a long path can be scrolled; SetField
    // places its cursor.
    if (row.value == IDC_FAX_FILE) {
      auto* edit = MakeCtl<QLineEdit>(row.value);
      edit->setReadOnly(true);
      value = edit;
    } else {
      value = ValueLabel(this);
      SetCtlId(value, row.value);
    }
    whoGrid->addWidget(value, r++, 1);
  }
  // Dark red for the whole Sender/Recipient group.
  Colour(who, QColor(96, 0, 0));
  left->addWidget(who);

  // Transfer.
  auto* transfer = new QGroupBox("Transfer", this);
  SetCtlId(transfer, 1232);
  auto* tGrid = new QGridLayout(transfer);
  tGrid->setColumnStretch(1, 1);
  const struct {
    int label;
    const char* text;
    int value;
  } tRows[] = {{1233, "Transfer Type:", IDC_TRANSFER_TYPE}, {1235, "Page Information:", IDC_PAGE_INFO},
               {1237, "Page Size:", IDC_PAGE_SIZE},         {1239, "Status:", IDC_STATUS},
               {1241, "Transfer Time:", IDC_TRANSFER_TIME}, {1243, "Number of Errors:", IDC_ERRORS}};
  r = 0;
  for (const auto& row : tRows) {
    tGrid->addWidget(MakeCtl<QLabel>(row.label, row.text), r, 0);
    QLabel* value = ValueLabel(this);
    SetCtlId(value, row.value);
    tGrid->addWidget(value, r++, 1);
  }
  Colour(transfer, QColor(0, 96, 0));
  left->addWidget(transfer);

  // Modem log.
  auto* logGroup = new QGroupBox("FaxModem Command/Response", this);
  SetCtlId(logGroup, 1211);
  auto* logBox = new QVBoxLayout(logGroup);
  // log_ is kept as a member because AppendLog, LogText, Copy and OnDestroy all read or rewrite
  // it.
  log_ = MakeCtl<QPlainTextEdit>(IDC_LOG);
  log_->setReadOnly(true);
  log_->setMinimumHeight(170);
  log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The style sheet sets the colours of the text area itself; the Colour call below tints the
  // group title.
  log_->setStyleSheet("QPlainTextEdit { color: rgb(0,96,96); background: rgb(192,200,200); }");
  logBox->addWidget(log_);
  Colour(logGroup, QColor(0, 96, 96));
  left->addWidget(logGroup, 1);

  // Light, date and time.
  auto* lightRow = new QHBoxLayout;
  light_ = MakeCtl<QLabel>(IDC_LIGHT);
  // The fixed size matches the 96 by 64 pixmap that LightFrame draws.
  light_->setFixedSize(96, 64);
  lightRow->addWidget(light_);
  auto* clock = new QVBoxLayout;
  auto* date = MakeCtl<QLabel>(IDC_DATE);
  auto* time = MakeCtl<QLabel>(IDC_TIME);
  // Date and time use the dialog font, three points larger and bold.
  QFont big = font();
  big.setPointSize(big.pointSize() + 3);
  big.setBold(true);
  date->setFont(big);
  time->setFont(big);
  Colour(date, QColor(0, 0, 96));
  Colour(time, QColor(0, 0, 96));
  clock->addWidget(date);
  clock->addWidget(time);
  lightRow->addLayout(clock);
  lightRow->addStretch();
  right->addLayout(lightRow);

  // Status response.
  auto* status = new QGroupBox("FaxModem Status Response", this);
  SetCtlId(status, 1216);
  auto* sBox = new QVBoxLayout(status);
  for (int id : {IDC_USAGE, IDC_PORT, IDC_BUFFERS, IDC_RESPONSE}) {
    QLabel* value = ValueLabel(this);
    SetCtlId(value, id);
    sBox->addWidget(value);
  }
  Colour(status, QColor(0, 0, 96));
  right->addWidget(status);

  auto* answer = new QGroupBox("Answer Phone Settings", this);
  SetCtlId(answer, 1214);
  auto* aBox = new QVBoxLayout(answer);
  QLabel* answerText = ValueLabel(this);
  SetCtlId(answerText, IDC_ANSWER);
  aBox->addWidget(answerText);
  Colour(answer, QColor(96, 0, 96));
  right->addWidget(answer);

  // Buttons.
  auto* buttons = new QGridLayout;
  const struct {
    int id;
    const char* text;
    QColor colour;
  } defs[] = {{IDC_ERROR_BUTTON, "No Event E&rrors", QColor(0, 96, 0)},
              {IDC_COPY, "Copy Current Event to Clipboard", QColor(0, 96, 96)},
              {IDC_RESET, "Reset &Modem", QColor(0, 0, 96)},
              {IDC_ANSWER_NOW, "Answer &Now", QColor(0, 0, 96)},
              {IDC_FOD, "Fax &On Demand", QColor(0, 0, 96)},
              {IDC_PAUSE, "&Pause Event", QColor(0, 0, 96)},
              {IDC_ABORT, "&Abort Event", QColor(0, 0, 96)},
              {IDC_DELETE_QUEUE, "&Delete Send Queue", QColor(0, 0, 96)},
              {IDC_HELP, "&Help", QColor(0, 0, 96)},
              {IDC_CLOSE, "&Close", QColor(0, 0, 96)}};
  int n = 0;
  for (const auto& d : defs) {
    auto* b = MakeCtl<QPushButton>(d.id, d.text);
    Colour(b, d.colour);
    // Two buttons per row: n 0 goes to row 0 column 0, n 1 to row 0 column 1, n 2 to row 1 column
    // 0, so the ten buttons fill five rows.
    buttons->addWidget(b, n / 2, n % 2);
    ++n;
    // Each lambda captures its own id by value, so every button posts the command for its own
    // control.
    connect(b, &QPushButton::clicked, this, [this, id = d.id] { PostWindowCommand(Handle(), id, 0); });
  }
  // This button is the dialog default but stays hidden; its command is handled together with
  // IDC_HELP.
  auto* helpDefault = MakeCtl<QPushButton>(IDC_HELP_DEFAULT, "&Help - default dunny");
  helpDefault->setDefault(true);
  helpDefault->hide();
  connect(helpDefault, &QPushButton::clicked, this, [this] { PostWindowCommand(Handle(), IDC_HELP_DEFAULT, 0); });
  right->addLayout(buttons);
  right->addStretch();

  // Tips are keyed by control id; OnInitDialog turns them on only when the WantToolTip setting is
  // 1.
  Tips().Add(IDC_LOG,
             "This is the log of communication between this computer and the modem. [OUT:] is this software "
             "talking to the modem. [IN:] is the modem talking to this software.");
  Tips().Add(IDC_LIGHT,
             "When there is an active event, this graphic is animated. When a fax is being received, the Fs flow into "
             "the dish. When a fax is being sent, the Fs flow away from the dish.");
  Tips().Add(IDC_BUFFERS,
             "Tx is the data transtfer from the computer to modem, bytes in the buffer. Rx is the data transtfer "
             "from the modem to computer speed, bytes in the buffer.");
  Tips().Add(IDC_PAGE_SIZE, "Page length in inches.");
  Tips().Add(IDC_DATE, "The current time and date.");
  Tips().Add(IDC_TIME, "The current time and date.");
  Tips().Add(IDC_RESET, "Re-initializes the modem.");
  Tips().Add(IDC_DELETE_QUEUE, "Delete all the sends that are queued for sending.");
  resize(980, 560);
}

CEventMonitorDlg::~CEventMonitorDlg() = default;

// Returns the whole log as currently displayed, with LF line ends.
QString CEventMonitorDlg::LogText() const {
  return log_->toPlainText();
}

// Activity 2 or 3 gives a blue dish with three moving Fs, 1 a green-grey dish, and any other value
// a grey dish. With activity 2 and step 1 the phases are 1, 3 and 5, putting the Fs at x 50, 66
// and 82; odd phases are raised six pixels to y 34.
QPixmap CEventMonitorDlg::LightFrame(int activity, int step) const {
  QPixmap pixmap(96, 64);
  pixmap.fill(palette().color(QPalette::Window));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The dish.
  QPainterPath dish;
  dish.moveTo(8, 14);
  dish.quadTo(34, 32, 8, 54);
  dish.lineTo(14, 54);
  dish.quadTo(40, 32, 14, 14);
  dish.closeSubpath();
  // Only activities 2 and 3 animate; StepLight uses the same test to decide when the step matters.
  const bool active = activity == 2 || activity == 3;
  p.setPen(QPen(QColor(40, 40, 90), 1.5));
  p.setBrush(active ? QColor(90, 120, 200) : (activity == 1 ? QColor(120, 150, 120) : QColor(150, 150, 150)));
  p.drawPath(dish);
  p.drawLine(QPointF(24, 34), QPointF(34, 34));
  p.setBrush(QColor(220, 60, 40));
  p.drawEllipse(QPointF(35, 34), 3, 3);
  // Inactive frames have no Fs, so StepLight can draw them once and reuse them.
  if (!active) return pixmap;
  // The Fs flow away from the dish when sending, into it when receiving.
  QFont f = font();
  f.setBold(true);
  f.setPointSize(12);
  p.setFont(f);
  p.setPen(activity == 2 ? QColor(0, 120, 0) : QColor(0, 0, 160));
  for (int i = 0; i < 3; ++i) {
    const int phase = (step + i * 2) % 6;
    // Under activity 2 the Fs move right from x 42, away from the dish; under activity 3 they move
    // left from x 86, toward it.
    const int x = activity == 2 ? 42 + phase * 8 : 86 - phase * 8;
    p.drawText(QPointF(x, 40 - (phase % 2) * 6), "F");
  }
  return pixmap;
}

bool CEventMonitorDlg::OnInitDialog() {
  for (std::string& s : last_) s.assign(1, '\x01');  // no field text is a lone 0x01
  // Until Refresh sees an active event, only the status field shows anything.
  eventShown_ = false;
  storedDialWord_.clear();
  logLength_ = 0;
  // A new monitor always starts unpaused.
  EnginePauseFlag = 0;
  light_->setPixmap(LightFrame(0, 0));
  lightTimer_ = new QTimer(this);
  // At 40 ms StepLight runs 25 times a second, but it repaints only when its key changes.
  lightTimer_->setInterval(40);
  connect(lightTimer_, &QTimer::timeout, this, [this] { StepLight(); });
  lightTimer_->start();
  Tips().SetEnabled(g_Settings.WantToolTip.load() == 1);
  SetShellWindowHandle(ShellWindow::kEventMonitor, Handle());
  WindowWords(ShellWindow::kEventMonitor).instance = 1;
  // The lines the last monitor kept, before the new ones arrive.
  {
    // The kept text is copied and the buffer marked empty while g_ModemLogBusy is held, so no
    // other user sees it half taken; OnDestroy tests the same first byte before saving a tail.
    TakeBusyWord(g_ModemLogBusy, 10);
    std::string kept(g_ModemLogText);
    g_ModemLogText[0] = 0;
    ReleaseBusyWord(g_ModemLogBusy);
    if (!kept.empty()) {
      std::string joined;
      // The lines are joined and appended in one call, so the log is trimmed and scrolled only
      // once.
      for (const std::string& line : CutModemLogLines(kept)) joined += line;
      AppendLog(joined);
    }
  }
  // The open flag is set before the wake, so woken waiters already see the monitor as open.
  g_MonitorOpen = 1;
  WakeBlockedWaits();  // the modem-log feeder sleeps while the monitor is closed
  WindowWords(ShellWindow::kEventMonitor).open = 1;
  Refresh();
  const int32_t state = TakeMonitorSnapshot().record.State;
  // States 0, 100 to 103, 206 and 207 count as idle here. Idle passes mode 2, which disables Pause
  // and Abort; any other state passes mode 1, which enables them.
  const bool idle = state == 0 || (state >= 100 && state <= 103) || state == 206 || state == 207;
  ResetEventMonitorButtons(idle ? 2 : 1);
  ResetButtons(idle ? 2 : 1);
  // Focus starts on Close.
  if (auto* close = Ctl<QPushButton>(IDC_CLOSE)) close->setFocus();
  return true;
}

// A write whose text equals the cached one does nothing, which keeps the timer-driven Refresh from
// rewriting unchanged widgets. For a control that is not a label, line edit or button, the cache
// is still updated but nothing is shown.
void CEventMonitorDlg::SetField(int id, const std::string& text, std::string* last) {
  if (*last == text) return;
  *last = text;
  QWidget* w = Ctl(id);
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(QString::fromStdString(text));
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(QString::fromStdString(text));
    // The cursor goes to the end of the text but never past 255: a 40-character path puts it at
    // 40, a 300-character one at 255.
    edit->setCursorPosition(std::min(255, static_cast<int>(text.size())));
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) button->setText(QString::fromStdString(text));
}

void CEventMonitorDlg::Refresh() {
  // refreshing_ blocks reentry, and destroying_ stops all updates once OnDestroy has started.
  if (refreshing_ || destroying_) return;
  refreshing_ = true;
  UpdateClock();
  // Time and date are rewritten only when the clock's second has changed.
  if (g_Clock.Second.load() != lastSecond_) {
    lastSecond_ = g_Clock.Second.load();
    SetField(IDC_TIME,
             MonitorTimeText(g_Clock.Hour.load(), g_Clock.Minute.load(), g_Clock.Second.load(),
                             g_Settings.TimeFormat.load()),
             &last_[kTime]);
    SetField(IDC_DATE,
             MonitorDateText(g_Clock.Year.load(), g_Clock.Month.load(), g_Clock.Day.load(),
                             g_Settings.DateFormat.load()),
             &last_[kDate]);
  }
  const MonitorSnapshot s = TakeMonitorSnapshot();
  const MonitorSettings m = CurrentMonitorSettings();
  bool active = MonitorEventActive(s);
  // eventShown_ stays set after the event ends, so the last event's details remain visible until
  // the next OnInitDialog.
  if (active) eventShown_ = true;
  SetField(IDC_USAGE, UsageModeText(m.usage), &last_[kUsage]);
  const std::string path = DeliveryPathText(s);
  // When a delivery path is reported it takes the port line, and the buffer and response lines are
  // blanked.
  if (!path.empty()) {
    SetField(IDC_PORT, path, &last_[kPort]);
    SetField(IDC_BUFFERS, "", &last_[kBuffers]);
    SetField(IDC_RESPONSE, "", &last_[kResponse]);
  } else {
    SetField(IDC_PORT, PortLineText(m.com_port, s.modem_class, s.port_speed), &last_[kPort]);
    SetField(IDC_BUFFERS, BufferCountsText(s.tx_count, s.rx_count), &last_[kBuffers]);
    SetField(IDC_RESPONSE, ModemResponseText(s.last_response), &last_[kResponse]);
  }
  SetField(IDC_ANSWER, AnswerSettingsText(m.rings, m.ring_type, m.usage), &last_[kAnswer]);
  SetField(IDC_ERROR_BUTTON, EventErrorButtonText(s.record.EventError), &last_[kErrorButton]);
  // refreshing_ must be cleared before this early return, or every later Refresh would return at
  // once.
  if (!eventShown_) {
    SetField(IDC_STATUS, "No Event Yet", &last_[kStatus]);
    refreshing_ = false;
    return;
  }
  const FaxEvent& ev = s.record;
  // The record fields are fixed-size char arrays that may fill their whole length, so strnlen
  // bounds each copy by the array size.
  SetField(IDC_REMOTE_ID, std::string(ev.RemoteId, strnlen(ev.RemoteId, sizeof ev.RemoteId)), &last_[kRemote]);
  SetField(IDC_RECIPIENT, std::string(ev.Recipient, strnlen(ev.Recipient, sizeof ev.Recipient)), &last_[kRecipient]);
  SetField(IDC_FAX_FILE, std::string(ev.DestinationFile, strnlen(ev.DestinationFile, sizeof ev.DestinationFile)),
           &last_[kFaxFile]);
  // Only event types 0, 2 and 4 show a fax number; all other types show an empty field.
  const bool send = ev.EventType == 0 || ev.EventType == 2 || ev.EventType == 4;
  SetField(IDC_FAX_NUMBER, send ? std::string(ev.FaxNumber, strnlen(ev.FaxNumber, sizeof ev.FaxNumber)) : "",
           &last_[kFaxNumber]);
  SetField(IDC_TRANSFER_TYPE, TransferTypeText(ev.TransferMode), &last_[kTransferType]);
  SetField(IDC_PAGE_INFO, PageInformationText(s, m.send_type), &last_[kPageInfo]);
  // storedDialWord_ survives between refreshes through this pointer and is cleared only in
  // OnInitDialog.
  SetField(IDC_STATUS, MonitorStatusText(s, &active, &storedDialWord_), &last_[kStatus]);
  // Two digits per part: 1 hour, 5 minutes and 9 seconds show as 01:05:09. The error count is
  // padded to four digits, so 7 shows as 0007.
  SetField(IDC_TRANSFER_TIME,
           StrFormat("%02u:%02u:%02u", ev.ConnectedHours, ev.ConnectedMinutes, ev.ConnectedSeconds),
           &last_[kTransferTime]);
  SetField(IDC_ERRORS, StrFormat("%04u", ev.NumberOfErrors), &last_[kErrors]);
  SetField(IDC_PAGE_SIZE, PageSizeText(s), &last_[kPageSize]);
  refreshing_ = false;
}

void CEventMonitorDlg::StepLight() {
  // While paused, the light stays on its current frame.
  if (destroying_ || EnginePauseFlag.load() == 1) return;
  // The step cycles 1 to 6: from 6, 6 % 6 + 1 gives 1, and the first call from 0 also gives 1.
  lightStep_ = lightStep_ % 6 + 1;
  const int activity = TakeMonitorSnapshot().activity;
  // Animated activities combine activity and step, so activity 2 at step 4 gives key 24. Other
  // activities use the activity alone, so their static frame is drawn once and skipped until the
  // activity changes.
  const qint64 key = activity == 2 || activity == 3 ? activity * 10 + lightStep_ : activity;
  if (key == lastLightKey_) return;
  lastLightKey_ = key;
  light_->setPixmap(LightFrame(activity, lightStep_));
}

// logLength_ counts the raw bytes, CRs included, so it runs ahead of the shown length. Once it
// passes kMonitorLogLimit, the whole text is cut by TrimMonitorLog and the counter is reset to the
// size of what is kept.
void CEventMonitorDlg::AppendLog(const std::string& lines) {
  QString text = QString::fromStdString(lines);
  text.replace("\r\n", "\n");
  // Moving to the end first makes the insert land at the end even if the user has clicked or
  // selected elsewhere in the log.
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(text);
  logLength_ += lines.size();
  if (logLength_ > kMonitorLogLimit) {
    const std::string tail = TrimMonitorLog(log_->toPlainText().toStdString());
    log_->setPlainText(QString::fromStdString(tail).replace("\r\n", "\n"));
    logLength_ = tail.size();
  }
  // After each append the view shows the newest line, scrolled fully to the left.
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  log_->horizontalScrollBar()->setValue(0);
}

// Mode 1 enables Pause and Abort and any other value disables them. The Pause label is reset so a
// stale Continue Event does not remain; EnginePauseFlag itself is not touched here.
void CEventMonitorDlg::ResetButtons(int mode) {
  if (auto* pause = Ctl<QPushButton>(IDC_PAUSE)) {
    pause->setText("Pause Event");
    pause->setEnabled(mode == 1);
  }
  if (auto* abort = Ctl<QPushButton>(IDC_ABORT)) abort->setEnabled(mode == 1);
}

// Returns true for every id handled here; all other ids go to PortDialog.
bool CEventMonitorDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  switch (id) {
    case ID_MONITOR_REFRESH:
      // A param of 1 acknowledges the command without refreshing.
      if (param != 1) Refresh();
      return true;
    case ID_MONITOR_RESET_BUTTONS:
      // Clears the g_MonitorAbort flag that Abort sets before the buttons are reset.
      g_MonitorAbort = 0;
      ResetButtons(static_cast<int>(param));
      Refresh();
      return true;
    case ID_MONITOR_APPEND_LOG:
      // The block holds the raw log bytes to append.
      AppendLog(std::string(block.begin(), block.end()));
      return true;
    case ID_MONITOR_SYSCOLOR: update(); return true;
    case IDC_COPY:
      log_->selectAll();
      // The whole log text is copied, not only the user's selection.
      QApplication::clipboard()->setText(log_->toPlainText());
      return true;
    case IDC_ERROR_BUTTON: {
      CEventErrorsDlg errors(TakeMonitorSnapshot().record.EventError, this);
      errors.DoModal();
      return true;
    }
    case IDC_RESET:
      ChangeModemUsage(kUsageRequestReset);
      Refresh();
      return true;
    case IDC_ANSWER_NOW:
      // With no modem 1 port configured, the user is asked, defaulting to No, whether to open the
      // configuration through the main window, and no answer is requested.
      if (g_Settings.Modem1ComPort.load() == 0) {
        if (Prompt(this, kEventMonitorCaption, kAnswerNowNoPortText, PromptButtons::kYesNo, PromptIcon::kQuestion,
                   kPromptNo) == kPromptYes)
          PostWindowCommand(g_MainWnd.load(), ID_TOOLS_CONFIGURE, 0);
        return true;
      }
      // The fax-on-demand dial string is cleared before the answer request.
      SetFaxOnDemandDialString("");
      ChangeModemUsage(kUsageRequestAnswer);
      Refresh();
      return true;
    case IDC_FOD: {
      CFaxOnDemandDlg fod(std::string(g_Paths.ThisProgramDir) + "/fod.fbk", true, this);
      fod.DoModal();
      return true;
    }
    case IDC_HELP:
    case IDC_HELP_DEFAULT: {
      // Enter, through the hidden default button, opens the same help as the Help button.
      CTextViewDlg view("Monitoring an Active Event", QString::fromUtf8(kMonitorHelp).replace("\r\n", "\n"), this);
      view.DoModal();
      return true;
    }
    case IDC_PAUSE: {
      auto* pause = Ctl<QPushButton>(IDC_PAUSE);
      // Toggles the pause and swaps the label. The wake lets waiters see the new flag at once.
      if (EnginePauseFlag.load() == 1) {
        pause->setText("Pause Event");
        EnginePauseFlag = 0;
      } else {
        pause->setText("Continue Event");
        EnginePauseFlag = 1;
      }
      WakeBlockedWaits();
      return true;
    }
    case IDC_ABORT:
      // The abort request is the engine's sticky word: the engine itself writes state 102
      // into its session (this thread never touches the live session).
      SessionAbortRequest = 1;
      // g_MonitorAbort stays set until ID_MONITOR_RESET_BUTTONS clears it. Abort stays disabled
      // until ResetButtons is called with mode 1.
      g_MonitorAbort = 1;
      WakeBlockedWaits();
      Ctl<QPushButton>(IDC_ABORT)->setEnabled(false);
      return true;
    // The main window handles deleting the queued sends.
    case IDC_DELETE_QUEUE: PostWindowCommand(g_MainWnd.load(), ID_DELETE_ALL_SENDS, 0); return true;
    case IDC_CLOSE: EndDialog(1); return true;
    default: return PortDialog::OnCommand(id, param, block);
  }
}

// The open flags are cleared and destroying_ is set first, so Refresh and StepLight stop before
// the log is read.
void CEventMonitorDlg::OnDestroy() {
  g_MonitorOpen = 0;
  WindowWords(ShellWindow::kEventMonitor).open = 0;
  destroying_ = true;
  // Only this window offers Continue: a paused event goes on once it has closed.
  EnginePauseFlag = 0;
  if (lightTimer_) lightTimer_->stop();
  // The last lines stay for the next monitor.
  TakeBusyWord(g_ModemLogBusy, 10);
  // The tail is saved only if the buffer is still empty, so text placed there while this monitor
  // was open is not overwritten; the copy is bounded by kModemLogSize.
  if (g_ModemLogText[0] == 0) {
    const std::string tail = SavedMonitorLogTail(log_->toPlainText().toStdString());
    SafeStrCpy(g_ModemLogText, tail.c_str(), kModemLogSize);
  }
  ReleaseBusyWord(g_ModemLogBusy);
  SetShellWindowHandle(ShellWindow::kEventMonitor, 0);
  WindowWords(ShellWindow::kEventMonitor).instance = 0;
  // Waiters are woken last, after the handle and open flags show the monitor as closed.
  WakeBlockedWaits();
}

}  // namespace tarvix
