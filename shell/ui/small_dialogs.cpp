/*
 * Holds the splash window and the small modal dialogs. The splash is a frameless top-most window
 * that a single-shot timer hides, and the free HideSplash reaches it through g_Splash. CChoiceDlg
 * puts an engine question with three answers in front of the user: it ends with 1 to 3, or with 0
 * when the request is withdrawn, and it cannot be escaped or closed. The message window and About
 * dialog share an icon row and an OK row that ends them with 1. CSpeedDialDlg edits one of the six
 * speed-dial entries and stores it in both the settings and the registry.
 */
#include "shell/ui/small_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_open.h"
#include "shell/app_state.h"
#include "shell/desktop.h"
#include "shell/desktop_integration.h"
#include "shell/error_help.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/ui/workers.h"
#include "shell/utils.h"

namespace tarvix {

// HideSplash below does nothing while this is null.
CSplashWnd* g_Splash = nullptr;

namespace {
// Both overloads turn UTF-8 text into a QString, so callers can pass char arrays and std::string
// alike.
QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}
QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

// The top row of a message-like window: the program's icon at the left, top-aligned; the
// caller adds the text beside it.
QHBoxLayout* MakeIconRow(QWidget* dialog) {
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* icon = new QLabel(dialog);
  icon->setPixmap(QPixmap::fromImage(LoadIconResource(1128)));
  // Top alignment keeps the icon level with the first line when wrapped text makes the row taller.
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  return top;
}

// The bottom row: the OK button alone at the right, the default button; it ends the dialog with 1.
void AddOkRow(PortDialog* dialog, QVBoxLayout* layout, QPushButton* ok) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok->setMinimumWidth(88);
  ok->setDefault(true);
  // The dialog is the connection's context, so the connection goes away with the dialog.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->EndDialog(1); });
  row->addWidget(ok);
  layout->addLayout(row);
}
}  // namespace

// ---------------------------------------------------------------- splash

CSplashWnd::CSplashWnd()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("splash"));
  // The picture is drawn at 480x344 in paintEvent, so it leaves a grey border of (488-480)/2 = 4
  // pixels on each side.
  setFixedSize(488, 352);
  picture_ = LoadBitmapResource(IDB_SPLASH);
  // The timer hides the splash after kTimerMs even if nobody calls HideSplash.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { hide(); });
  CentreOnDesktop(this);
}

void CSplashWnd::ShowSplash() {
  // A second ShowSplash while the timer runs does not extend it; the first call's deadline holds.
  if (!timer_.isActive()) timer_.start(kTimerMs);
  CentreOnDesktop(this);
  show();
  raise();
  // Runs PumpFor(100) after show() so the splash can paint before the caller goes on.
  PumpFor(100);
}

void CSplashWnd::HideSplash() {
  // Stopping the timer means a later ShowSplash starts a fresh full timeout, and an old one cannot
  // hide a splash shown again.
  timer_.stop();
  hide();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The grey fill is all that shows when the bitmap failed to load.
  p.fillRect(rect(), QColor(194, 194, 194));
  if (!picture_.isNull()) {
    const QRect target((width() - 480) / 2, (height() - 344) / 2, 480, 344);
    p.drawImage(target, picture_);
  }
}

void HideSplash() {
  if (g_Splash != nullptr) g_Splash->HideSplash();
}

// ---------------------------------------------------------------- choice

CChoiceDlg::CChoiceDlg(ChoiceRequest request, QWidget* parent)
    : PortDialog(IDD, parent), request_(std::move(request)) {
  // A title bar without the system buttons; with the Escape and close handling below, only a
  // choice ends the dialog.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* text = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  text->setReadOnly(true);
  text->setMinimumSize(440, 110);
  top->addWidget(text, 1);
  layout->addLayout(top);
  // Default captions; OnInitDialog replaces each one whose request_.caption is not empty.
  const char* defaults[3] = {"Take me to &Configure so I can Fix the Problem",
                             "I have &Fixed the Problem and want to Retry", "Run &Without this Modem"};
  for (int i = 0; i < 3; ++i) {
    auto* button = MakeCtl<QPushButton>(IDC_CHOICE1 + i, tr(defaults[i]));
    button->setMinimumHeight(30);
    // With no button auto-default, Enter does not pick whichever choice has the focus.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, i] {
      // choice_ is set before EndDialog so the withdrawal watch started in OnInitDialog never ends
      // an answered dialog with 0.
      choice_ = i + 1;
      EndDialog(i + 1);
    });
    layout->addWidget(button);
  }
  // The message speaks of Windows; the help page says what it means on Linux.
  auto* help = MakeCtl<QLabel>(IDC_HELP_LINK);
  help->setTextFormat(Qt::RichText);
  // The href is only a target for the click; the slot ignores it and opens the help anchor chosen
  // from the request's text.
  help->setText(QString("<a href=\"errors\">%1</a>").arg(tr(kErrorHelpLinkText)));
  help->setTextInteractionFlags(Qt::TextBrowserInteraction);
  connect(help, &QLabel::linkActivated, this, [this] {
    // As Help's pages open: a box says so when no browser opens it.
    OpenErrorHelp(ModemErrorHelpAnchor(request_.text));
  });
  layout->addWidget(help);
}

bool CChoiceDlg::OnInitDialog() {
  DisarmChannelTimerSlot0();
  setWindowTitle(Utf8(request_.title));
  Ctl<QPlainTextEdit>(IDC_TEXT)->setPlainText(Utf8(request_.text));
  // An empty caption keeps the default text for that button.
  for (int i = 0; i < 3; ++i)
    if (!request_.caption[i].empty()) Ctl<QPushButton>(IDC_CHOICE1 + i)->setText(Utf8(request_.caption[i]));
  adjustSize();
  CentreOnDesktop(this);
  Ctl(IDC_CHOICE1)->setFocus();
  // The question comes from the engine, at any time, over whatever the user works in: it
  // stays in front of the other programs' windows until it is answered, and takes the focus.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Raising and activating wait for the next turn of the event loop, after the flag change and the
  // centring.
  QTimer::singleShot(0, this, [this] {
    raise();
    activateWindow();
  });
  // withdrawn is a callable polled every 200 ms; while no choice has been made and it returns
  // true, the dialog ends with 0. The timer belongs to the dialog and goes with it.
  if (request_.withdrawn) {
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] {
      if (choice_ == 0 && request_.withdrawn()) EndDialog(0);
    });
    watch->start(200);
  }
  return true;
}

void CChoiceDlg::keyPressEvent(QKeyEvent* e) {
  // Escape is swallowed rather than passed on, so it cannot reject the dialog.
  if (e->key() == Qt::Key_Escape) {  // a choice must be made
    e->accept();
    return;
  }
  PortDialog::keyPressEvent(e);
}

void CChoiceDlg::closeEvent(QCloseEvent* e) {
  // A close from the title bar or the window manager is refused.
  e->ignore();
}  // one of the three choices ends it

// ---------------------------------------------------------------- message window

CMessageWindowDlg::CMessageWindowDlg(const QString& title, const QString& text, QWidget* parent)
    : PortDialog(IDD, parent) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->setSpacing(14);
  auto* top = MakeIconRow(this);
  auto* label = MakeCtl<QLabel>(IDC_TEXT, text);
  label->setWordWrap(true);
  // Together with word wrap and SetFixedSize below, the text is 420 to 480 pixels wide and the
  // dialog takes the size of its content.
  label->setMinimumWidth(420);
  label->setMaximumWidth(480);
  top->addWidget(label, 1);
  layout->addLayout(top);
  AddOkRow(this, layout, MakeCtl<QPushButton>(IDC_OK, tr("OK")));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CMessageWindowDlg::OnInitDialog() {
  CentreOnDesktop(this);
  Ctl(IDC_OK)->setFocus();
  return true;
}

// ---------------------------------------------------------------- About

CAboutDlg::CAboutDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle(QStringLiteral("About %1").arg(kProductName));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->setSpacing(12);
  auto* top = MakeIconRow(this);
  auto* column = new QVBoxLayout;
  auto* name = new QLabel(QString::fromUtf8(kProductName), this);
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  name->setFont(big);
  column->addWidget(name);
  auto* version = MakeCtl<QLabel>(IDC_VERSION);
  version->setWordWrap(true);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  version->setMinimumWidth(380);
  column->addWidget(version);
  column->addStretch(1);
  top->addLayout(column, 1);
  layout->addLayout(top);
  AddOkRow(this, layout, MakeCtl<QPushButton>(IDC_OK, tr("&OK")));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::VersionText() {
  char text[400];
  // snprintf cuts the text to fit the 400-byte buffer, so a long system text loses its end rather
  // than overflowing.
  std::snprintf(text, sizeof text, "Version: %s - Linux Type: %lu.%lu.%lu\n%s", kProductVersion,
                g_SystemMajor, g_SystemMinor, g_SystemBuild, g_WindowsVersionText);
  return QString::fromUtf8(text);
}

bool CAboutDlg::OnInitDialog() {
  Ctl<QLabel>(IDC_VERSION)->setText(VersionText());
  CentreOnDesktop(this);
  Ctl(IDC_OK)->setFocus();
  return true;
}

// ---------------------------------------------------------------- speed dial

CSpeedDialDlg::CSpeedDialDlg(int entry, QWidget* parent) : PortDialog(IDD, parent), entry_(entry) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->setSpacing(10);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  struct Row {
    int label, edit;
    const char* text;
  } rows[] = {{IDC_RECIPIENT_LABEL, IDC_RECIPIENT, "&Recipient:"},
              {IDC_FAXNUM_LABEL, IDC_FAXNUM, "Fax &Number:"},
              {IDC_VOICE_LABEL, IDC_VOICE, "&Voice Number:"}};
  // r counts grid rows; each row pairs a label with its edit, and setBuddy lets the label's & key
  // move the focus to that edit.
  int r = 0;
  for (const Row& row : rows) {
    auto* label = MakeCtl<QLabel>(row.label, tr(row.text));
    auto* edit = MakeCtl<QLineEdit>(row.edit);
    edit->setMinimumWidth(300);
    label->setBuddy(edit);
    grid->addWidget(label, r, 0);
    grid->addWidget(edit, r, 1);
    ++r;
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* fromBook = MakeCtl<QPushButton>(IDC_FROM_FAXBOOK, tr("From &FaxBook"));
  auto* ok = MakeCtl<QPushButton>(IDC_OK, tr("&OK"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  for (QPushButton* b : {fromBook, ok, cancel}) b->setMinimumWidth(88);
  ok->setDefault(true);
  buttons->addWidget(fromBook);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(fromBook, &QPushButton::clicked, this, &CSpeedDialDlg::OnFromFaxBook);
  connect(ok, &QPushButton::clicked, this, &CSpeedDialDlg::OnOk);
  // Cancel ends with 2 and stores nothing; OK ends with 1 after storing.
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
  // Tips for ids 1030 through 1038 are added once; OnInitDialog switches them on only when
  // WantToolTip is 1.
  Tips().Add(1030, tr("Person or business to receive a fax."));
  Tips().Add(1031, tr("Person or business to receive a fax."));
  Tips().Add(1032, tr("Fax number of the preson you are faxing."));
  Tips().Add(1033, tr("Fax number of the preson you are faxing."));
  Tips().Add(1034, tr("Voice phone number of the preson you are faxing."));
  Tips().Add(1035, tr("Voice phone number of the preson you are faxing."));
  Tips().Add(1036, tr("Select Fax Numbers from a FaxBook."));
  Tips().Add(1037, tr("Save changes and close this box."));
  Tips().Add(1038, tr("close this box, do not save changes."));
}

bool CSpeedDialDlg::OnInitDialog() {
  // Any entry outside 0..5 falls back to 0, e.g. 7 edits the first entry; OnOk then indexes with
  // the same corrected value.
  if (entry_ < 0 || entry_ > 5) entry_ = 0;
  setWindowTitle(QStringLiteral("Configure Speed Dial Entry %1").arg(entry_ + 1));
  const auto texts = g_Settings.Texts();
  const SpeedDialEntry& e = texts->SpeedDial[entry_];
  Ctl<QLineEdit>(IDC_RECIPIENT)->setText(Utf8(e.Recipient));
  Ctl<QLineEdit>(IDC_FAXNUM)->setText(Utf8(e.FaxNum));
  Ctl<QLineEdit>(IDC_VOICE)->setText(Utf8(e.VoiceNum));
  Tips().SetEnabled(g_Settings.WantToolTip.load() == 1);
  CentreOnDesktop(this);
  auto* recipient = Ctl<QLineEdit>(IDC_RECIPIENT);
  recipient->setFocus();
  // The cursor goes to the start with nothing selected, so typing does not replace the recipient.
  recipient->deselect();
  recipient->setCursorPosition(0);
  return true;
}

void CSpeedDialDlg::OnFromFaxBook() {
  // The dialog hides while the FaxBook picker runs and shows again afterwards, whatever the
  // picker's result.
  hide();
  const bool picked = RunFaxBookPicker();
  show();
  // What the user typed stays unless an entry was picked.
  if (!picked) return;
  const auto texts = g_Settings.Texts();
  // Recipient and fax number come from the current FaxBook pick held in the settings; the voice
  // number stays as typed.
  Ctl<QLineEdit>(IDC_RECIPIENT)->setText(Utf8(texts->CurrentRecipient()));
  Ctl<QLineEdit>(IDC_FAXNUM)->setText(Utf8(texts->CurrentFaxNumber()));
}

void CSpeedDialDlg::OnOk() {
  const QByteArray recipient = Ctl<QLineEdit>(IDC_RECIPIENT)->text().toUtf8();
  const QByteArray faxNum = Ctl<QLineEdit>(IDC_FAXNUM)->text().toUtf8();
  const QByteArray voiceNum = Ctl<QLineEdit>(IDC_VOICE)->text().toUtf8();
  // Each field keeps at most 127 characters.
  g_Settings.ChangeTexts([&](TextSettings& t) {
    SpeedDialEntry& entry = t.SpeedDial[entry_];
    SafeStrCpy(entry.Recipient, recipient.constData(), 128);
    SafeStrCpy(entry.FaxNum, faxNum.constData(), 128);
    SafeStrCpy(entry.VoiceNum, voiceNum.constData(), 128);
  });
  // The entry is read back after the change, so the registry gets the stored, possibly shortened
  // values. The key numbers start at 1: entry_ 0 writes SpeedDialRecipient1.
  const auto texts = g_Settings.Texts();
  const SpeedDialEntry& e = texts->SpeedDial[entry_];
  const int n = entry_ + 1;
  RegWriteString(kSectionConfigure, StrFormat("SpeedDialRecipient%d", n).c_str(), e.Recipient);
  RegWriteString(kSectionConfigure, StrFormat("SpeedDialVoiceNum%d", n).c_str(), e.VoiceNum);
  RegWriteString(kSectionConfigure, StrFormat("SpeedDialFaxNum%d", n).c_str(), e.FaxNum);
  EndDialog(1);
}

}  // namespace tarvix
