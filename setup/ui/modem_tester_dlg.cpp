/*
 * Runs the modem tester window on top of the session's engine. OnInitDialog gives the engine
 * callbacks for logging, device lookup, waiting and retry questions, and the destructor takes them
 * back. Every test runs as BeginRun, then an engine call, then EndRun: BeginRun clears the abort
 * flag and disables the controls, and Abort and Exit only set that flag. The log is kept in three
 * places at once: logText_ for the support form, a ModemNNN file in mode 0, and the view. Modes 1
 * and 2 run one posted job and close. The support form is a page written into the program folder
 * and opened in the browser.
 */
#include "setup/ui/modem_tester_dlg.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>
#include <ctime>

#include "platform/file_io.h"
#include "platform/serial_devices.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/serial_device_box.h"
#include "platform/ui/shell_open.h"
#include "setup/support_form.h"
#include "setup/ui/setup_common.h"

namespace tarvix {

namespace {

// asctime_r ends its text with a newline. The loop strips it, and any CR, so the time fits on the
// session line. 64 bytes is more than the 26 that asctime_r writes.
std::string AscTime() {
  time_t t = time(nullptr);
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[64];
  asctime_r(&tmv, buf);
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Uses CRLF line ends for the file and logText_; AppendLog removes the CRs for the view.
constexpr const char* kBanner =
    "Torvel Modem Tester, part of Tarvix for Windows by Quenlow.\r\n"
    "If your modem does not work with the fax program, run [Fax Test All Modems] and send the\r\n"
    "log to Quenlow Tech-Support with the [Send/Email Modem Tester results] menu item.\r\n"
    "\r\n"
    "In the log below, OUT: lines are the tester talking to the modem and IN : lines are the\r\n"
    "modem answering. A command the modem understands is answered with OK:\r\n"
    "   OUT: AT\r\n"
    "   IN : OK\r\n"
    "A command the modem does not know is answered with ERROR:\r\n"
    "   OUT: AT+FCLASS=3\r\n"
    "   IN : ERROR\r\n"
    "\r\n----------- modem interrogation results -----------\r\n\r\n";

// OpenHelp shows this as plain Latin-1 text in the help pane that replaces the log.
constexpr const char* kHelpText =
    "Modem Tester\n"
    "============\n\n"
    "The Modem Tester finds the fax modems on COM1 to COM5 and on every other serial device\n"
    "of this computer (USB modems by their /dev/serial/by-id names, /dev/ttyUSB and\n"
    "/dev/ttyACM devices, /dev/ttyS ports with a UART), asks them what they can do, and\n"
    "writes every command and every answer into its log.\n\n"
    "How to use it\n"
    "  1. Press [Find All Modems] to see on which ports a modem answers: COM1 to COM5\n"
    "     first, then the other serial devices, each under its COM number. The end of the\n"
    "     log lists what each port holds and the first unused modem is selected.\n"
    "  2. Pick the modem's port in [Select Modem], or its device in [Modem device]: pick\n"
    "     one of the serial devices listed, or type any device path (/dev/ttyUSB0, a link\n"
    "     in /dev/serial/by-id, a pseudo-terminal) and press Enter or [Use Device].\n"
    "     Press [Fax Test Select Modem] to interrogate it: information, fax classes,\n"
    "     flow control commands.\n"
    "  3. Or press [Fax Test All Modems] to interrogate every modem that answers on the\n"
    "     same ports as [Find All Modems].\n"
    "  4. Type an AT command into [Type in and Send Command to Modem] and press [Send]\n"
    "     to talk to the selected modem yourself.\n"
    "  [Abort Event] stops the test that runs at its next command.\n\n"
    "Serial ports\n"
    "  COMn is the device of the setting COMn in the Ports section, else /dev/ttyS<n-1>.\n"
    "  A device you choose by its path keeps the COM number it has there, or gets the\n"
    "  lowest free one, written into the Ports section; brel's Configure window shows it\n"
    "  under that number. A device the search found that has no number there yet is shown\n"
    "  under the number it would get.\n"
    "  Serial devices belong to the \"dialout\" group: add yourself to it (sudo adduser\n"
    "  $USER dialout) and log in again when a device cannot be opened for lack of\n"
    "  permission. A port that another program holds (a getty, ModemManager) cannot be\n"
    "  opened.\n\n"
    "Menus\n"
    "  Edit > Copy All of Log          copies the log (its first 57344 characters)\n"
    "  Edit > Copy Selected Text in Log copies what you selected\n"
    "  Help > About, Open Help, Close Help\n"
    "  Send/Email Modem Tester results  opens a form in your browser with the log, to\n"
    "                                   send to Quenlow Tech-Support\n"
    "  Exit                             stops a running test and closes the tester\n\n"
    "The log file\n"
    "  Each session is also written to ModemNNN.txt in the program folder.\n";

}  // namespace

CModemTesterDlg::CModemTesterDlg(SetupSession& session, QWidget* parent)
    : PortDialog(IDD, parent), s_(session), engine_(session.engine) {
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  menu_ = new QMenuBar(this);
  outer->setMenuBar(menu_);
  // Stores each action at index id - ID_COPY_ALL. This relies on the menu ids running upward from
  // ID_COPY_ALL within actions_. Clicks take the same path as posted commands: OnCommand, then
  // commandHandled.
  auto command = [this](QAction* a, int id) {
    actions_[id - ID_COPY_ALL] = a;
    connect(a, &QAction::triggered, this, [this, id] {
      OnCommand(id, 0, {});
      emit commandHandled(id);
    });
  };
  editMenu_ = menu_->addMenu(tr("&Edit"));
  command(editMenu_->addAction(tr("Copy &All of Log")), ID_COPY_ALL);
  command(editMenu_->addAction(tr("Copy &Selected Text in Log")), ID_COPY_SELECTED);
  helpMenu_ = menu_->addMenu(tr("&Help"));
  command(helpMenu_->addAction(tr("&About")), ID_ABOUT);
  command(helpMenu_->addAction(tr("&Open Help")), ID_OPEN_HELP);
  command(helpMenu_->addAction(tr("&Close Help")), ID_CLOSE_HELP);
  command(menu_->addAction(tr("&Send/Email Modem Tester results to Quenlow Tech-support...")), ID_SUPPORT_MAIL);
  // Exit sits at the right end of the menu bar.
  auto* right = new QMenuBar(menu_);
  command(right->addAction(tr("E&xit")), ID_EXIT);
  menu_->setCornerWidget(right, Qt::TopRightCorner);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 12, 18, 18);
  outer->addLayout(body);
  auto* controls = new QGridLayout;
  controls->setHorizontalSpacing(12);
  controls->setVerticalSpacing(8);
  ports_ = MakeCtl<QComboBox>(IDC_PORT_LIST);
  ports_->setMaxVisibleItems(16);
  auto* portLabel = new QLabel(tr("Select &Modem"), this);
  portLabel->setBuddy(ports_);
  device_ = MakeSerialDeviceBox(this, IDC_DEVICE);
  auto* deviceLabel = new QLabel(tr("Modem &device (pick one, or type its path and press Enter)"), this);
  deviceLabel->setBuddy(device_);
  auto* useDevice = MakeCtl<QPushButton>(IDC_DEVICE_USE, tr("&Use Device"));
  useDevice->setAutoDefault(false);
  useDevice->setMinimumWidth(90);
  command_ = MakeCtl<QLineEdit>(IDC_COMMAND);
  // IDC_SEND cuts the text to 54 again after conversion.
  command_->setMaxLength(54);
  auto* commandLabel = new QLabel(tr("&Type in and Send Command to Modem "), this);
  commandLabel->setBuddy(command_);
  auto* send = MakeCtl<QPushButton>(IDC_SEND, tr("&Send"));
  auto* testSel = MakeCtl<QPushButton>(IDC_TEST_SELECTED, tr("Fax T&est\nSelect Modem"));
  auto* testAll = MakeCtl<QPushButton>(IDC_TEST_ALL, tr("&Fax Test\nAll Modems"));
  auto* findAll = MakeCtl<QPushButton>(IDC_FIND_ALL, tr("Find\nAll M&odems"));
  auto* abortB = MakeCtl<QPushButton>(IDC_ABORT, tr("&Abort\nEvent"));
  for (QPushButton* b : {testSel, testAll, findAll, abortB}) {
    b->setMinimumSize(118, 52);
    b->setAutoDefault(false);
  }
  send->setAutoDefault(false);
  send->setMinimumWidth(90);
  controls->addWidget(portLabel, 0, 0);
  controls->addWidget(ports_, 1, 0);
  controls->addWidget(deviceLabel, 2, 0);
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(device_, 1);
  deviceRow->addWidget(useDevice);
  controls->addLayout(deviceRow, 3, 0);
  controls->addWidget(commandLabel, 4, 0);
  auto* commandRow = new QHBoxLayout;
  commandRow->addWidget(command_, 1);
  commandRow->addWidget(send);
  controls->addLayout(commandRow, 5, 0);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  for (QPushButton* b : {testSel, testAll, findAll, abortB}) buttons->addWidget(b);
  // The four large buttons sit in one column that spans all six rows on the right.
  controls->addLayout(buttons, 0, 1, 6, 1, Qt::AlignRight | Qt::AlignVCenter);
  controls->setColumnStretch(0, 1);
  body->addLayout(controls);
  body->addSpacing(8);
  // The log and the help share one place; OpenHelp and CloseHelp switch which one is shown.
  auto* stack = stack_ = new QStackedLayout;
  log_ = MakeCtl<QPlainTextEdit>(IDC_LOG);
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setFont(SetupFixedFont());
  help_ = MakeCtl<QTextEdit>(IDC_HELP_TEXT);
  help_->setReadOnly(true);
  help_->setLineWrapMode(QTextEdit::NoWrap);
  help_->setFont(SetupFixedFont());
  stack->addWidget(log_);
  stack->addWidget(help_);
  body->addLayout(stack, 1);

  for (auto [b, id] : {std::pair{send, +IDC_SEND}, {testSel, +IDC_TEST_SELECTED}, {testAll, +IDC_TEST_ALL},
                       {findAll, +IDC_FIND_ALL}, {abortB, +IDC_ABORT}})
    connect(b, &QPushButton::clicked, this, [this, id = id] {
      OnCommand(id, 0, {});
      emit commandHandled(id);
    });
  // A change of the selected port closes the open one; the next command opens the new one.
  connect(ports_, &QComboBox::currentIndexChanged, this, [this](int i) {
    engine_.CloseModemPort();
    // An index of -1 (no selection) is shown as port 0, the N/A item.
    ShowDevice(i < 0 ? 0u : unsigned(i));
  });
  // Picking or typing a device in the box, or pressing Use Device, both end in OnDeviceChosen with
  // the path.
  OnSerialDeviceChosen(device_, this, [this](const QString& path) { OnDeviceChosen(Ss(path)); });
  connect(useDevice, &QPushButton::clicked, this, [this] { OnDeviceChosen(Ss(device_->currentText())); });
  connect(command_, &QLineEdit::returnPressed, send, &QPushButton::click);
}

// Restores the engine's default device lookup and clears the log, wait and retry callbacks that
// capture this window, so the engine keeps nothing that points at a destroyed dialog.
CModemTesterDlg::~CModemTesterDlg() {
  engine_.SetDevicePath(ModemTesterDevicePath);
  engine_.SetLog(nullptr);
  engine_.SetWait(nullptr);
  engine_.SetRetry(nullptr);
}

bool CModemTesterDlg::OnInitDialog() {
  DescribeSetupPlatform(&s_);
  closing_ = false;
  setWindowTitle(QStringLiteral("Modem Tester %1").arg(kSetupVersion));
  // Close Help and the support item start disabled. The first EndRun turns the support item on
  // through EnableTesterControls(true).
  actions_[ID_CLOSE_HELP - ID_COPY_ALL]->setEnabled(false);
  ports_->setFont(SetupFixedFont());
  device_->setFont(SetupFixedFont());
  command_->setFont(SetupFixedFont());
  actions_[ID_SUPPORT_MAIL - ID_COPY_ALL]->setEnabled(false);
  engine_.SetLog([this](const std::string& t) { AppendLog(t); });
  // Device lookups go through portList_, so a device chosen by its path is what the engine opens
  // for that COM number.
  engine_.SetDevicePath([this](unsigned n) { return portList_.Device(n); });
  engine_.SetWait([](int ms) { SetupPumpWait(ms); });
  // The engine's retry question becomes a Retry/Cancel box; the answer is true only for Retry.
  engine_.SetRetry([](const std::string& message) {
    return SetupBox(kSetupInstallTitle, message, PromptButtons::kRetryCancel, PromptIcon::kQuestion) ==
           kPromptRetry;
  });
  // Only testerMode 0 writes a log file; the one-shot modes 1 and 2 log to the window and logText_
  // only.
  if (s_.testerMode == 0) {
    logPath_ = ModemLogFileName(s_.installFolder.empty() ? "." : s_.installFolder);
    // The log is the user's only, whatever the umask.
    logFile_.reset(::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    // O_NOFOLLOW makes open fail on a symlink at the log path. fchmod applies 0600 even to an
    // existing file whose mode O_CREAT did not set, and if fchmod fails the file is closed and
    // treated as not created.
    if (logFile_ && ::fchmod(logFile_.get(), 0600) != 0) logFile_.reset();
    if (!logFile_) {
      SetupBox(kSetupInstallTitle, "Can not create:\n" + logPath_ + "\nIs the path valid?\nIs your HardDrive full?",
               PromptButtons::kOk, PromptIcon::kError);
      // An empty logPath_ means no file is kept; logging goes on in the window.
      logPath_.clear();
    }
  }
  std::string head = "Log of Modem Commands and Responses\r\n";
  head += kSetupInstallTitle;
  head += " ";
  head += kSetupVersion;
  head += "\r\n";
  AppendLog(head);
  engine_.LogModemLine("Start Session - " + AscTime(), 0, true);
  AppendLog(kBanner);
  {
    // Signals are blocked while the list is built, so currentIndexChanged does not close the port
    // or refill the device box for each added item. Item 0 is N/A, and items 1 to kMaxModemPort
    // match COM numbers one for one.
    const QSignalBlocker quiet(ports_);
    ports_->addItem(QStringLiteral("N/A"));
    for (unsigned n = 1; n <= kMaxModemPort; ++n) ports_->addItem(QString());
    ports_->setCurrentIndex(0);
  }
  // Fills the blank texts from portList_ and shows the device for item 0 once, after signals are
  // back on.
  FillPortTexts();
  engine_.CloseModemPort();
  CentreOnDesktop(this);
  setWindowState(windowState() | Qt::WindowMaximized);
  if (s_.testerMode == 0) Ctl(IDC_TEST_ALL)->setFocus();
  // sendTestReport 1 takes priority and starts Fax Test All Modems, which ends by opening the
  // support form. Otherwise mode 1 or 2 posts its one-shot job, which closes the window when done.
  if (s_.sendTestReport == 1)
    PostWindowCommand(Handle(), IDC_TEST_ALL);
  else if (s_.testerMode == 1)
    PostWindowCommand(Handle(), ID_FIND_MODEMS_RUN);
  else if (s_.testerMode == 2)
    PostWindowCommand(Handle(), ID_FIND_STRING_RUN);
  return true;
}

// The text keeps its CRs in logText_ and the file but loses them in the view. It is inserted at
// the end, and the view scrolls there.
void CModemTesterDlg::AppendLog(const std::string& text) {
  logText_ += text;
  if (logFile_) WriteAll(logFile_.get(), text);
  QString shown = Qs(text);
  shown.remove(QLatin1Char('\r'));
  QTextCursor end = log_->textCursor();
  end.movePosition(QTextCursor::End);
  end.insertText(shown);
  log_->setTextCursor(end);
  log_->ensureCursorVisible();
}

void CModemTesterDlg::EnableTesterControls(bool on) {
  // Walks every id from IDC_PORT_LIST to IDC_SEND, so this relies on each id in that range being a
  // control. The device box and Use Device are listed separately, and Close Help is not touched.
  for (int id = IDC_PORT_LIST; id <= IDC_SEND; ++id) Ctl(id)->setEnabled(on);
  for (int id : {IDC_DEVICE, IDC_DEVICE_USE}) Ctl(id)->setEnabled(on);
  for (int id : {ID_COPY_ALL, ID_COPY_SELECTED, ID_ABOUT, ID_OPEN_HELP, ID_SUPPORT_MAIL})
    actions_[id - ID_COPY_ALL]->setEnabled(on);
  if (!on) log_->setFocus();
}

// The abort flag is cleared at the start of every run, so an Abort pressed between runs does not
// stop the next one. alsoAbort additionally disables the Abort button.
void CModemTesterDlg::BeginRun(bool alsoAbort) {
  engine_.abort = 0;
  running_ = true;
  EnableTesterControls(false);
  if (alsoAbort) Ctl(IDC_ABORT)->setEnabled(false);
}

void CModemTesterDlg::EndRun() {
  EnableTesterControls(true);
  running_ = false;
}

// Returns 1 at once when a port is already open, otherwise opens the selected COM number. With N/A
// selected it moves to COM1, asks the user to pick, opens the list and returns 0, so the caller
// skips its command.
int CModemTesterDlg::SelectModemPort() {
  if (engine_.IsOpen()) return 1;
  if (ports_->currentIndex() > 0) {
    engine_.portNumber = static_cast<unsigned>(ports_->currentIndex());
    return engine_.OpenModemPort(false);
  }
  ports_->setCurrentIndex(1);
  SetupBox(kSetupInstallTitle, "Please Select a Modem/COM-Port (COM?)");
  ports_->showPopup();
  ports_->setFocus();
  return 0;
}

// full is true for Fax Test All Modems and false for Find All Modems. The found devices go into
// portList_ and the list texts are refreshed even when the search was cut short. The report and
// the selection happen only for a complete search that Exit did not interrupt.
bool CModemTesterDlg::RunSearch(bool full) {
  BeginRun();
  engine_.CloseModemPort();
  engine_.LoadExtraPorts();
  const bool complete = engine_.CheckAllPorts(full);
  portList_.TakeSearched(engine_.extraPorts);
  FillPortTexts();
  if (complete && !closing_) {
    const FindModemsReport r = engine_.LogSearchReport();
    // Port 0 in the report means there is nothing to select, so the current choice stays.
    if (r.port != 0) ports_->setCurrentIndex(static_cast<int>(r.port));
  }
  EndRun();
  return complete;
}

// The list's texts (the devices behind the COM numbers) and the device of the selected port.
void CModemTesterDlg::FillPortTexts() {
  // Also stops at the list's item count, so it does nothing before OnInitDialog has added the
  // items.
  for (unsigned n = 1; n <= kMaxModemPort && static_cast<int>(n) < ports_->count(); ++n)
    ports_->setItemText(static_cast<int>(n), Qs(portList_.Text(n)));
  ShowDevice(static_cast<unsigned>(std::max(0, ports_->currentIndex())));
}

void CModemTesterDlg::ShowDevice(unsigned port) {
  // Port 0 passes an empty device path; every other port passes the device portList_ holds for it.
  FillSerialDeviceBox(device_, ListSerialDevices(), port == 0 ? std::string() : portList_.Device(port));
}

// Ignored while a test runs. If portList_.Use refuses the path, its message is shown and the box
// goes back to the selected port's device. On success the port is closed and the list jumps to the
// COM number the device got.
void CModemTesterDlg::OnDeviceChosen(const std::string& typed) {
  if (running_) return;
  const ModemDeviceChoice c = portList_.Use(typed);
  if (!c.ok()) {
    SetupBox(kSetupInstallTitle, c.message, PromptButtons::kOk, PromptIcon::kWarning);
    ShowDevice(static_cast<unsigned>(std::max(0, ports_->currentIndex())));
    device_->setFocus();
    return;
  }
  engine_.CloseModemPort();  // the next command opens the chosen device
  // setCurrentIndex signals only when the index actually changes. FillPortTexts then refreshes the
  // texts and the device box in either case.
  ports_->setCurrentIndex(static_cast<int>(c.port));
  FillPortTexts();
}

bool CModemTesterDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  switch (id) {
    case IDC_FIND_ALL:
      RunSearch(false);
      return true;
    case IDC_TEST_SELECTED:
      BeginRun();
      if (SelectModemPort()) engine_.InterrogateModem();
      EndRun();
      return true;
    case IDC_TEST_ALL:
      // Only a complete full search that Exit did not interrupt posts the support command, so an
      // aborted test opens no form.
      if (RunSearch(true) && !closing_) PostWindowCommand(Handle(), ID_SUPPORT_MAIL);
      return true;
    case IDC_SEND: {
      BeginRun();
      if (SelectModemPort()) {
        // An empty command asks the user to type one and sends nothing; the port may still have
        // been opened by SelectModemPort.
        const std::string text = Ss(command_->text()).substr(0, 54);
        if (!text.empty()) {
          engine_.SendModemCommand(text, 5);
        } else {
          SetupBox(kSetupInstallTitle, "Please Type in a Modem Command");
          command_->setFocus();
        }
      }
      EndRun();
      return true;
    }
    case IDC_ABORT:
      // Abort only sets the engine's flag. Stopping is up to the engine call in progress.
      engine_.abort = 1;
      return true;
    case ID_COPY_ALL: {
      QTextCursor c = log_->textCursor();
      c.setPosition(0);
      // Selects from the start up to kCopyLimit characters. characterCount includes a final
      // paragraph separator, hence the -1. Qt's paragraph separators become newlines on the
      // clipboard, and the selection stays visible in the log.
      c.setPosition(std::min(kCopyLimit, log_->document()->characterCount() - 1), QTextCursor::KeepAnchor);
      log_->setTextCursor(c);
      QApplication::clipboard()->setText(c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
      return true;
    }
    case ID_COPY_SELECTED:
      log_->copy();
      return true;
    case ID_ABOUT: {
      CTesterAboutDlg about(this);
      about.DoModal();
      return true;
    }
    case ID_OPEN_HELP:
      OpenHelp();
      return true;
    case ID_CLOSE_HELP:
      CloseHelp();
      return true;
    case ID_SUPPORT_MAIL:
      SupportMail();
      return true;
    case ID_EXIT:
      // abort stops a running test. closing_ lets closeEvent and reject close the window and makes
      // a finishing search skip its report and the support form.
      engine_.abort = 1;
      closing_ = true;
      EndDialog(kIdOk);
      return true;
    case ID_FIND_STRING_RUN:
      BeginRun(true);
      // This job uses the session's COM port instead of the list. It probes and closes only when
      // opening succeeds, and the window ends either way.
      engine_.portNumber = s_.comPort;
      if (engine_.OpenModemPort(true)) {
        engine_.ProbeFlowControl();
        engine_.CloseModemPort();
      }
      EndRun();
      EndDialog(kIdOk);
      return true;
    case ID_FIND_MODEMS_RUN:
      BeginRun(true);
      engine_.FindModems();
      EndRun();
      EndDialog(kIdOk);
      return true;
    default:
      return PortDialog::OnCommand(id, 0, {});
  }
}

// The help disables the tester controls, the support item included, and enables only Close Help;
// CloseHelp reverses both.
void CModemTesterDlg::OpenHelp() {
  EnableTesterControls(false);
  actions_[ID_CLOSE_HELP - ID_COPY_ALL]->setEnabled(true);
  help_->setPlainText(QString::fromLatin1(kHelpText));
  stack_->setCurrentWidget(help_);
}

void CModemTesterDlg::CloseHelp() {
  stack_->setCurrentWidget(log_);
  EnableTesterControls(true);
  actions_[ID_CLOSE_HELP - ID_COPY_ALL]->setEnabled(false);
}

// Returns without doing anything when the log holds 10 characters or fewer. The window is
// minimised while the input box and the browser come up, then restored to its earlier state
// without the minimised flag.
void CModemTesterDlg::SupportMail() {
  if (logText_.size() <= 10) return;
  const Qt::WindowStates before = windowState();
  showMinimized();
  CTextInputDlg input(QStringLiteral("Modem Tester Message"),
                      QStringLiteral("Type in your message to Quenlow. Tell them what the problem is. This message "
                                     "will be sent along with your modem tester log for analyses and resolution."));
  if (input.DoModal() == kIdOk) {
    const std::string body = SupportMessageBody(input.Text(), logText_);
    const std::string folder = s_.installFolder.empty() ? "." : s_.installFolder;
    // supportPath_ is set only when the form was written and the opener accepted it at once.
    if (ShowTesterSupportForm(folder, s_.platformDescription, kSupportSubject, kSupportShortMessage, body))
      supportPath_ = folder + "/" + kSupportFormFile;
  }
  setWindowState(before & ~Qt::WindowMinimized);
  show();
}

// A close from the window system becomes a posted Exit, so abort and closing_ are set first. Once
// closing_ is set, the close goes through.
void CModemTesterDlg::closeEvent(QCloseEvent* e) {
  if (!closing_) {
    e->ignore();
    PostWindowCommand(Handle(), ID_EXIT);
    return;
  }
  PortDialog::closeEvent(e);
}

// Escape also goes through Exit. Once closing_ is set, reject does nothing, since EndDialog is
// already ending the window.
void CModemTesterDlg::reject() {
  if (!closing_) PostWindowCommand(Handle(), ID_EXIT);
}

// Stops and closes the port, then writes the end line while the file is still open. The log
// callback is cleared last so the end line still reaches it.
void CModemTesterDlg::OnDestroy() {
  engine_.abort = 1;
  engine_.CloseModemPort();
  if (logFile_) {
    engine_.LogModemLine("End Session - " + AscTime(), 0, true);
    logFile_.reset();
  }
  engine_.SetLog(nullptr);
}

// ---------------------------------------------------------------- 207, 208

CTesterAboutDlg::CTesterAboutDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle(QStringLiteral("About Torvel Modem Tester"));
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  // Cuts a 100x100 piece at (25,70) from the side picture scaled to 200 to serve as the icon.
  icon->setPixmap(WizardSidePicture(200).copy(25, 70, 100, 100));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->addWidget(new QLabel(QStringLiteral("Product Name: Torvel Modem Tester"), this));
  auto* version = MakeCtl<QLabel>(IDC_VERSION);
  version->setText(QStringLiteral("Product Version: %1").arg(kSetupVersion));
  text->addWidget(version);
  text->addStretch();
  // The OK button has control id 1.
  auto* ok = MakeCtl<QPushButton>(1, tr("OK"));
  ok->setDefault(true);
  text->addWidget(ok, 0, Qt::AlignRight);
  layout->addLayout(text);
  connect(ok, &QPushButton::clicked, this, [this] { EndDialog(kIdOk); });
}

bool CTesterAboutDlg::OnInitDialog() {
  CentreOnDesktop(this);
  return true;
}

CTextInputDlg::CTextInputDlg(const QString& caption, const QString& prompt, QWidget* parent)
    : PortDialog(IDD, parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* label = MakeCtl<QLabel>(IDC_PROMPT);
  label->setText(prompt);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* edit = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  edit->setMinimumSize(460, 180);
  layout->addWidget(edit, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  auto* next = MakeCtl<QPushButton>(IDC_NEXT, tr("&Next"));
  row->addWidget(cancel);
  row->addWidget(next);
  layout->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(kIdCancel); });
  // The text is taken only on Next; Cancel leaves text_ as it was.
  connect(next, &QPushButton::clicked, this, [this, edit] {
    text_ = Ss(edit->toPlainText());
    EndDialog(kIdOk);
  });
}

bool CTextInputDlg::OnInitDialog() {
  CentreOnDesktop(this);
  Ctl(IDC_TEXT)->setFocus();
  // raise and activateWindow bring the box to the front, since SupportMail has just minimised the
  // tester window.
  raise();
  activateWindow();
  return true;
}

// ---------------------------------------------------------------- support form

int ShowTesterSupportForm(const std::string& folder, const std::string& platformDescription,
                          const std::string& subject, const std::string& shortMessage, const std::string& body) {
  // The page's background picture.
  QImage sky(64, 400, QImage::Format_RGB32);
  {
    // The background is painted into a 64x400 image and saved as JPG beside the form.
    QPainter p(&sky);
    PaintSky(p, sky.rect());
  }
  sky.save(Qs(folder + "/" + kSupportFormBackground), "JPG");
  SupportFormInput in;
  in.platformDescription = platformDescription;
  // With no primary screen, the desktop size keeps SupportFormInput's default values.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    in.desktopWidth = screen->geometry().width();
    in.desktopHeight = screen->geometry().height();
  }
  in.userName = SetupReadConfigure("FaxFromName", 80);
  // The name falls back from FaxFromName to CurrentFromName when the first is empty; the e-mail
  // address has no fallback.
  if (in.userName.empty()) in.userName = SetupReadConfigure("CurrentFromName", 80);
  in.userEmail = SetupReadConfigure("CurrentFromEmailAddress", 128);
  in.subject = subject;
  in.shortMessage = shortMessage;
  in.body = body;
  const std::string page = BuildSupportFormPage(in);
  const std::string path = folder + "/" + kSupportFormFile;
  const int rc = ReplaceFileContents(path, page, 0600);  // it holds the user's name and address
  // rc is an errno value. ENOSPC or EIO chooses the "could not write" wording, and any other value
  // the "could not create" wording.
  if (rc != 0) {
    SetupBox(kSetupTitle,
             (rc == ENOSPC || rc == EIO ? "Could not write [Quenlow email form] file:\n"
                                        : "Could not create [Quenlow email form] file:\n") +
                 path + "\nCheck hard-drive.",
             PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  // The opener's verdict is awaited: with no browser to start it fails, at once or after
  // a while, and the user is told where the form is.
  auto notOpened = [path] {
    SetupBox(kSetupTitle,
             "The browser could not be opened to show the [Quenlow email form]:\n" + path +
                 "\n\nOpen this file in your browser yourself, or go to\n" + kSupportFormAction,
             PromptButtons::kOk, PromptIcon::kError);
  };
  // ShellOpen can report failure in two ways: a false return at once, or later through the
  // callback. Both show the same box, but only the immediate failure returns 0, so 1 means the
  // opener accepted the request.
  if (!ShellOpen(Qs(path), [notOpened](const std::string&) { notOpened(); })) {
    notOpened();
    return 0;
  }
  return 1;
}

}  // namespace tarvix
