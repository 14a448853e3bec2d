/*
 * Qt dialogs for sending faxes by e-mail and for the SMTP log-in, plus the last-error report and
 * the authentication notice. CEmailFaxSetupDlg builds its groups and menu, and OnInitDialog fills
 * them from g_Settings before connecting the handlers that write each change back into the
 * settings in memory. Buttons and menu commands all reach OnCommand, and Apply saves the forward
 * list and the settings, then ends with 1. CSmtpSetupDlg gathers server, port, HELO, account,
 * requirement and TLS choices into a SmtpSetupInput for ApplySmtpSetup; it ends with 1 on success
 * or 2 on Cancel, which OnSmtpSetup checks. RunSmtpAuthNotice reads the refusal counters of the
 * send, explains them, opens the setup and then clears them.
 */
#include "internet/ui/email_setup_dlg.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internet/address_tools.h"
#include "internet/email_setup.h"
#include "internet/mail_forward.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "internet/ui/message_edit_dlg.h"
#include "platform/prompter.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/shell_open.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Number of setup dialogs that exist; the constructor raises it and the destructor lowers it, so
// IsOpen is true while any instance lives, shown or not.
int g_emailSetupOpen = 0;

using internet::kEmailBoxCaption;

// Changes a text setting in memory. The row found by name gives its place in TextSettings and the
// width that bounds the copy, so a longer value is cut to that width. The name must be one
// FindSetting knows.
void SetText(const char* name, const std::string& value) {
  g_Settings.ChangeTexts([&](TextSettings& t) {
    const SettingRow* row = FindSetting(name);
    SafeStrCpy(row->text_at(t), value.c_str(), row->width);
  });
}
// Reads a stored text back; used to hand ApplySetting the value the edits have already put into
// memory.
std::string SettingValue(const char* name) {
  std::string v;
  SettingText(name, &v);
  return v;
}
// UTF-8 conversion both ways between Qt strings and the settings' char texts.
QString Q(const std::string& s) {
  return QString::fromUtf8(s.c_str());
}
std::string S(const QString& q) {
  return q.toUtf8().toStdString();
}

// A group whose labels and edits are painted in their own colours.
void ColourGroup(QGroupBox* group, QColor text, QColor base) {
  // The disabled base is a shade darker (108), so a disabled edit stands apart from the enabled
  // ones in its group.
  QPalette pal = group->palette();
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::Disabled, QPalette::Base, base.darker(108));
  group->setPalette(pal);
}

// An OK box with the e-mail caption, used for the dialog's notices.
void Info(QWidget* owner, const std::string& text) {
  Prompt(owner, kEmailBoxCaption, text, PromptButtons::kOk, PromptIcon::kInformation);
}

}  // namespace

// ---------------------------------------------------------------- Email Fax Setup

CEmailFaxSetupDlg::CEmailFaxSetupDlg() : PortDialog(IDD) {
  ++g_emailSetupOpen;
  setWindowTitle(tr("Email Fax Setup"));
  auto* outer = new QVBoxLayout(this);
  // BuildMenu creates menuBar_, so it must run before setMenuBar.
  BuildMenu();
  outer->setMenuBar(menuBar_);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;

  auto* from = new QGroupBox(tr("Email From"), this);
  auto* fg = new QGridLayout(from);
  // Controls are made under their ids and reached later only through Ctl with the same id, so each
  // id here must match those used in OnInitDialog and OnCommand.
  auto* name = MakeCtl<QLineEdit>(IDC_FROM_NAME);
  auto* address = MakeCtl<QLineEdit>(IDC_FROM_ADDRESS);
  fg->addWidget(new QLabel(tr("Name:"), from), 0, 0);
  fg->addWidget(name, 0, 1);
  fg->addWidget(new QLabel(tr("Email address:"), from), 1, 0);
  fg->addWidget(address, 1, 1);
  ColourGroup(from, QColor(0x10, 0x3c, 0x8c), QColor(0xf8, 0xf8, 0xff));
  left->addWidget(from);

  auto* use = new QGroupBox(tr("Send email using"), this);
  auto* ug = new QGridLayout(use);
  ug->addWidget(MakeCtl<QRadioButton>(IDC_SMTP_ONLY, tr("SMTP Only")), 0, 0);
  ug->addWidget(MakeCtl<QRadioButton>(IDC_MX_ONLY, tr("MX Only")), 0, 1);
  // The doubled ampersand shows one literal "&" in Qt instead of marking a shortcut key.
  ug->addWidget(MakeCtl<QRadioButton>(IDC_MX_AND_SMTP, tr("MX && SMTP")), 0, 2);
  auto* server = MakeCtl<QLineEdit>(IDC_SERVER);
  ug->addWidget(new QLabel(tr("SMTP server:"), use), 1, 0);
  ug->addWidget(server, 1, 1, 1, 2);
  ug->addWidget(MakeCtl<QPushButton>(IDC_SMTP_SETUP, tr("SMTP Setup")), 1, 3);
  ug->addWidget(MakeCtl<QPushButton>(IDC_GET_ACCOUNT, tr("&Get a FREE Google gmail account")), 2, 0, 1, 2);
  ug->addWidget(MakeCtl<QPushButton>(IDC_USE_ACCOUNT, tr("&I want to use my Google gmail account")), 2, 2, 1, 2);
  ColourGroup(use, QColor(0x1c, 0x6b, 0x2a), QColor(0xf8, 0xff, 0xf8));
  left->addWidget(use);

  auto* subject = new QGroupBox(tr("Subject"), this);
  auto* sg = new QGridLayout(subject);
  sg->addWidget(MakeCtl<QRadioButton>(IDC_USE_THIS_SUBJECT, tr("Use this subject")), 0, 0);
  sg->addWidget(MakeCtl<QRadioButton>(IDC_USE_SENDFAX_SUBJECT, tr("Use the subject of the Send Fax box")), 0, 1, 1, 2);
  sg->addWidget(MakeCtl<QLineEdit>(IDC_SUBJECT), 1, 0, 1, 2);
  sg->addWidget(MakeCtl<QLabel>(IDC_SUBJECT_BYTES), 1, 2);
  ColourGroup(subject, QColor(0x7a, 0x3b, 0x0c), QColor(0xff, 0xf8, 0xf8));
  left->addWidget(subject);

  auto* message = new QGroupBox(tr("Email message file (*.txt *.htm *.html)"), this);
  auto* mg = new QGridLayout(message);
  mg->addWidget(MakeCtl<QLineEdit>(IDC_MESSAGE_FILE), 0, 0, 1, 3);
  mg->addWidget(MakeCtl<QLabel>(IDC_MESSAGE_BYTES), 0, 3);
  mg->addWidget(MakeCtl<QPushButton>(IDC_MERGE_FIELDS, tr("Insert/Edit\nMerge Fields")), 1, 0);
  mg->addWidget(MakeCtl<QPushButton>(IDC_BROWSE_MESSAGE, tr("Browse\nMsg...")), 1, 1);
  mg->addWidget(MakeCtl<QPushButton>(IDC_VIEW_MESSAGE, tr("&View\nMsg")), 1, 2);
  mg->addWidget(MakeCtl<QPushButton>(IDC_EDIT_MESSAGE, tr("Ed&it\nMsg")), 1, 3);
  ColourGroup(message, QColor(0x5a, 0x1e, 0x78), QColor(0xff, 0xf8, 0xff));
  left->addWidget(message);

  auto* editors = new QGroupBox(tr("Editors"), this);
  auto* eg = new QGridLayout(editors);
  eg->addWidget(new QLabel(tr("Text files:"), editors), 0, 0);
  eg->addWidget(MakeCtl<QLineEdit>(IDC_TEXT_EDITOR), 0, 1);
  eg->addWidget(MakeCtl<QPushButton>(IDC_BROWSE_TEXT_EDITOR, tr("Browse...")), 0, 2);
  eg->addWidget(new QLabel(tr("HTML files:"), editors), 1, 0);
  eg->addWidget(MakeCtl<QLineEdit>(IDC_HTML_EDITOR), 1, 1);
  eg->addWidget(MakeCtl<QPushButton>(IDC_BROWSE_HTML_EDITOR, tr("Browse...")), 1, 2);
  ColourGroup(editors, QColor(0x0c, 0x5c, 0x5c), QColor(0xf8, 0xff, 0xff));
  left->addWidget(editors);

  auto* format = new QGroupBox(tr("Attach the fax as"), this);
  auto* fl = new QHBoxLayout(format);
  // Index 0 is TIF and 1 is PDF. The index is the stored EmailFileFormat value, so the order of
  // these two items matters.
  auto* formatList = MakeCtl<QComboBox>(IDC_FORMAT);
  formatList->addItem(QStringLiteral("TIF"));
  formatList->addItem(QStringLiteral("PDF"));
  fl->addWidget(formatList);
  fl->addStretch(1);
  right->addWidget(format);
  auto* debug = new QGroupBox(tr("Debugging"), this);
  auto* dg = new QVBoxLayout(debug);
  dg->addWidget(MakeCtl<QCheckBox>(IDC_DEBUG_LOG, tr("Start an Email Fax Debug Log")));
  dg->addWidget(MakeCtl<QPushButton>(IDC_VIEW_LOG, tr("View Email Fax Debug Log")));
  dg->addWidget(MakeCtl<QPushButton>(IDC_LAST_ERROR, tr("Last Error")));
  ColourGroup(debug, QColor(0x8c, 0x10, 0x10), QColor(0xff, 0xff, 0xf8));
  right->addWidget(debug);
  auto* forward = new QGroupBox(tr("[Forward to] email addresses (one a line: address (name))"), this);
  auto* fw = new QVBoxLayout(forward);
  auto* list = MakeCtl<QPlainTextEdit>(IDC_FORWARD_LIST);
  list->setMinimumWidth(300);
  // No wrapping, so each visible line is one text block. Apply turns the bad line number from
  // SaveForwardList into a block through this.
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  fw->addWidget(list);
  right->addWidget(forward, 1);
  columns->addLayout(left, 3);
  columns->addLayout(right, 2);
  outer->addLayout(columns, 1);
  AddButtonRow(outer, {MakeCtl<QPushButton>(IDC_APPLY, tr("&Apply"))});

  // These groups keep the three send-type radios exclusive, and separately the two subject radios,
  // although all of them share one window.
  auto* radios = new QButtonGroup(this);
  for (int id : {IDC_SMTP_ONLY, IDC_MX_ONLY, IDC_MX_AND_SMTP}) radios->addButton(Ctl<QRadioButton>(id));
  auto* subjects = new QButtonGroup(this);
  subjects->addButton(Ctl<QRadioButton>(IDC_USE_THIS_SUBJECT));
  subjects->addButton(Ctl<QRadioButton>(IDC_USE_SENDFAX_SUBJECT));

  // Every button and menu command goes through OnCommand, as posted commands do.
  for (int id : {IDC_SMTP_SETUP, IDC_GET_ACCOUNT, IDC_USE_ACCOUNT, IDC_VIEW_LOG, IDC_LAST_ERROR, IDC_MERGE_FIELDS,
                 IDC_BROWSE_MESSAGE, IDC_VIEW_MESSAGE, IDC_EDIT_MESSAGE, IDC_BROWSE_TEXT_EDITOR, IDC_BROWSE_HTML_EDITOR,
                 IDC_APPLY})
    connect(Ctl<QPushButton>(id), &QPushButton::clicked, this, [this, id] { OnCommand(id, 0, {}); });
  // The box goes to its own handler. clicked fires only for user clicks, not for the setChecked
  // calls in OnInitDialog and OnDebugLogBox.
  connect(Ctl<QCheckBox>(IDC_DEBUG_LOG), &QCheckBox::clicked, this, [this] { OnDebugLogBox(); });
}

CEmailFaxSetupDlg::~CEmailFaxSetupDlg() {
  --g_emailSetupOpen;
}

bool CEmailFaxSetupDlg::IsOpen() {
  return g_emailSetupOpen > 0;
}

void CEmailFaxSetupDlg::BuildMenu() {
  // Parented to the dialog, so it is deleted with the window.
  menuBar_ = new QMenuBar(this);
  // Each action sends its id to OnCommand, the same path the buttons use.
  auto add = [this](QMenu* menu, const QString& text, int id) {
    QAction* a = AddMenuCommand(menu, text, id);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id, 0, {}); });
    return a;
  };
  QMenu* file = menuBar_->addMenu(tr("&File"));
  add(file, tr("&New Email Message File (*. txt  *.htm  *.html)..."), ID_FILE_NEW_MESSAGE);
  add(file, tr("Select Email &Message File (*. txt  *.htm  *.html)..."), ID_FILE_SELECT_MESSAGE);
  QMenu* tools = menuBar_->addMenu(tr("Tools"));
  add(tools, tr("I&nsert Merge Fields into Message / Edit Message..."), ID_TOOLS_EDIT_MESSAGE);
  add(tools, tr("Copy Merge &Fields to Windows Clipboard..."), ID_TOOLS_MERGE_FIELDS);
  QMenu* options = menuBar_->addMenu(tr("Options"));
  QMenu* speed = options->addMenu(tr("Set Send Email Fax Speed"));
  // One checkable item for each pause id from kPauseMenuFirst to kPauseMenuLast inclusive.
  // pauseItems_ keeps them in this order for SetPause, CheckedPauseItem and OnInitDialog.
  for (int id = internet::kPauseMenuFirst; id <= internet::kPauseMenuLast; ++id) {
    QAction* a = add(speed, Q(internet::PauseMenuText(id)), id);
    a->setCheckable(true);
    pauseItems_.push_back(a);
  }
}

// The data of the first checked pause item, or 0 when none is checked.
int CEmailFaxSetupDlg::CheckedPauseItem() const {
  for (QAction* a : pauseItems_)
    if (a->isChecked()) return a->data().toInt();
  return 0;
}

std::string CEmailFaxSetupDlg::Text(int id) const {
  // An empty string when Ctl gives no line edit for the id.
  if (auto* e = Ctl<QLineEdit>(id)) return S(e->text());
  return {};
}

bool CEmailFaxSetupDlg::OnInitDialog() {
  SettingsGlobals& s = g_Settings;
  const auto t = s.Texts();
  // Each edit gets its setting's capacity as its maximum length before its text: 80 for the name,
  // 127 for the address and subject, 259 for the paths.
  auto set = [this](int id, const char* text, int max) {
    auto* e = Ctl<QLineEdit>(id);
    e->setMaxLength(max);
    e->setText(Q(text));
  };
  set(IDC_FROM_NAME, t->CurrentFromName, 80);
  set(IDC_FROM_ADDRESS, t->CurrentFromEmailAddress, 127);
  const uint32_t type = s.SendType.load();
  // SendType 0 is SMTP only, 1 is MX only and any other value is MX and SMTP; the click handler
  // below writes the same numbers back.
  Ctl<QRadioButton>(type == 0 ? IDC_SMTP_ONLY : type == 1 ? IDC_MX_ONLY : IDC_MX_AND_SMTP)->setChecked(true);
  Ctl<QCheckBox>(IDC_DEBUG_LOG)->setChecked(internet::MailDebugLogIsOpen());
  set(IDC_SERVER, t->EmailServer, 255);
  // The examples are hints in the empty edits, never values of the store.
  Ctl<QLineEdit>(IDC_SERVER)->setPlaceholderText(Q(EmailPlaceholder("EmailServer")));
  Ctl<QRadioButton>(s.SubjectFromSendFaxBox.load() == 1 ? IDC_USE_SENDFAX_SUBJECT : IDC_USE_THIS_SUBJECT)
      ->setChecked(true);
  set(IDC_SUBJECT, t->EmailSubject, 127);
  // Counts the bytes of the stored subject, not its characters.
  Ctl<QLabel>(IDC_SUBJECT_BYTES)->setText(QStringLiteral("%1 Bytes").arg(strlen(t->EmailSubject)));
  set(IDC_MESSAGE_FILE, t->EmailMessageFile, 259);
  RefreshMessageSize();
  set(IDC_TEXT_EDITOR, t->EditFaxEmailText, 259);
  set(IDC_HTML_EDITOR, t->EditFaxEmailHtml, 259);
  // All items are cleared first, so only an item whose data equals the stored pause's item ends
  // checked. None is checked when PauseMenuItem gives an id that no item carries.
  for (QAction* a : pauseItems_) a->setChecked(false);
  const int item = internet::PauseMenuItem(s.SleepSecondsBetweenEachEmailSent.load());
  for (QAction* a : pauseItems_)
    if (a->data().toInt() == item) a->setChecked(true);
  std::string list;
  // When the list cannot be loaded, the edit stays empty.
  if (internet::LoadForwardList(internet::ForwardListPath(g_Paths.DataDir), &list)) {
    auto* edit = Ctl<QPlainTextEdit>(IDC_FORWARD_LIST);
    // CRLF line ends of the file become single newlines for the edit, so "a\r\nb" shows as two
    // lines.
    edit->setPlainText(Q(list).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    edit->moveCursor(QTextCursor::Start);
    edit->ensureCursorVisible();
  }
  // Any stored format other than 1 shows TIF.
  Ctl<QComboBox>(IDC_FORMAT)->setCurrentIndex(s.EmailFileFormat.load() == 1 ? 1 : 0);

  // Edits change the settings in memory.
  auto copy = [this](int id, const char* setting) {
    // These handlers are connected only after every edit was filled above, so the initial setText
    // calls write nothing back into the settings.
    connect(Ctl<QLineEdit>(id), &QLineEdit::textChanged, this, [id, setting, this] { SetText(setting, Text(id)); });
  };
  copy(IDC_FROM_NAME, "CurrentFromName");
  copy(IDC_TEXT_EDITOR, "EditFaxEmailText");
  copy(IDC_HTML_EDITOR, "EditFaxEmailHtml");
  copy(IDC_MESSAGE_FILE, "EmailMessageFile");
  // The filter works in place on the C string. When it returns 1, the text is cut at its first NUL
  // and put back into the edit with signals blocked, so this handler does not run again, and the
  // caret moves back one place. Either way the setting takes the filtered text.
  auto filtered = [this](int id, const char* setting, int (*filter)(char*)) {
    auto* e = Ctl<QLineEdit>(id);
    connect(e, &QLineEdit::textChanged, this, [e, setting, filter] {
      std::string v = S(e->text());
      if (filter(v.data()) == 1) {
        v.resize(strlen(v.c_str()));
        const int caret = e->cursorPosition();
        QSignalBlocker block(e);
        e->setText(Q(v));
        e->setCursorPosition(caret > 0 ? caret - 1 : 0);
      }
      SetText(setting, v);
    });
    // textChanged only touches memory; when editing ends, the kept text also goes through
    // ApplySetting.
    connect(e, &QLineEdit::editingFinished, this, [setting] { ApplySetting(setting, SettingValue(setting)); });
  };
  filtered(IDC_FROM_ADDRESS, "CurrentFromEmailAddress", internet::FilterEmailChars);
  filtered(IDC_SERVER, "EmailServer", internet::FilterServerChars);
  for (int id : {IDC_SMTP_ONLY, IDC_MX_ONLY, IDC_MX_AND_SMTP})
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] {
      // Read from the radios after the click, so the value stored is the one now checked.
      g_Settings.SendType = Ctl<QRadioButton>(IDC_SMTP_ONLY)->isChecked() ? 0
                            : Ctl<QRadioButton>(IDC_MX_ONLY)->isChecked() ? 1
                                                                           : 2;
    });
  connect(Ctl<QComboBox>(IDC_FORMAT), &QComboBox::currentIndexChanged, this, [](int i) {
    // Qt reports -1 when the combo has no current item; that value is not stored.
    if (i >= 0) g_Settings.EmailFileFormat = static_cast<uint32_t>(i);
  });
  for (int id : {IDC_USE_THIS_SUBJECT, IDC_USE_SENDFAX_SUBJECT})
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] {
      // 1 takes the Send Fax box's subject and 0 the one typed here, the same reading OnInitDialog
      // uses.
      g_Settings.SubjectFromSendFaxBox = Ctl<QRadioButton>(IDC_USE_SENDFAX_SUBJECT)->isChecked() ? 1 : 0;
    });
  connect(Ctl<QLineEdit>(IDC_SUBJECT), &QLineEdit::textChanged, this, [this] {
    // Kept to 127 bytes, and the label counts the bytes kept: a 130-byte paste stores and shows
    // 127.
    const std::string subject = Text(IDC_SUBJECT).substr(0, 127);
    SetText("EmailSubject", subject);
    Ctl<QLabel>(IDC_SUBJECT_BYTES)->setText(QStringLiteral("%1 Bytes").arg(subject.size()));
  });
  // The size label follows every change of the path, including those made by OnSelectMessage and
  // OnNewMessage.
  connect(Ctl<QLineEdit>(IDC_MESSAGE_FILE), &QLineEdit::textChanged, this, [this] { RefreshMessageSize(); });

  Tips().Add(IDC_FROM_NAME, tr("Your name or your company's name, shown in the From field of every fax you send by "
                               "email."));
  Tips().Add(IDC_FROM_ADDRESS, tr("Your email address, shown in the From field; replies to your faxes go here."));
  Tips().Add(IDC_SMTP_ONLY, tr("Send every email through your SMTP server (recommended)."));
  Tips().Add(IDC_MX_ONLY, tr("Deliver every email straight to the recipient's mail exchanger, without an SMTP "
                             "server."));
  Tips().Add(IDC_MX_AND_SMTP, tr("Try the recipient's mail exchanger first, then your SMTP server."));
  Tips().Add(IDC_SERVER, tr("Your SMTP server's host name, optionally followed by a colon and the port, for example "
                            "smtp.example.com:587."));
  Tips().Add(IDC_SMTP_SETUP, tr("Ports, HELO domain, POP3, user name, password and the authentication your server "
                                "asks for."));
  Tips().Add(IDC_GET_ACCOUNT, tr("Opens the sign-up page of the mail provider in your web browser."));
  Tips().Add(IDC_USE_ACCOUNT, tr("Puts the mail provider's SMTP server into the server field and opens the SMTP "
                                 "Setup."));
  Tips().Add(IDC_DEBUG_LOG, tr("Writes every step of each email send into the email debug log."));
  Tips().Add(IDC_VIEW_LOG, tr("Shows a copy of the email debug log."));
  Tips().Add(IDC_LAST_ERROR, tr("Shows the report of the last email fax that failed."));
  Tips().Add(IDC_FORMAT, tr("The fax is attached to the email as a TIFF or a PDF file."));
  Tips().Add(IDC_USE_THIS_SUBJECT, tr("Every email fax gets the subject typed below."));
  Tips().Add(IDC_USE_SENDFAX_SUBJECT, tr("Every email fax gets the subject typed in the Send Fax box."));
  Tips().Add(IDC_SUBJECT, tr("The subject of the email; merge fields may be used."));
  Tips().Add(IDC_MESSAGE_FILE, tr("The text or HTML file that becomes the body of each email."));
  Tips().Add(IDC_MERGE_FIELDS, tr("Edit the message and insert merge fields and pictures into it."));
  Tips().Add(IDC_BROWSE_MESSAGE, tr("Select another message file."));
  Tips().Add(IDC_VIEW_MESSAGE, tr("Open the message file with its default program."));
  Tips().Add(IDC_EDIT_MESSAGE, tr("Open the message file in the editor chosen below."));
  Tips().Add(IDC_TEXT_EDITOR, tr("The program used to view and edit text files; notepad stands for the desktop's "
                                 "text editor."));
  Tips().Add(IDC_HTML_EDITOR, tr("The program used to edit HTML files."));
  Tips().Add(IDC_BROWSE_TEXT_EDITOR, tr("Select the text editor program."));
  Tips().Add(IDC_BROWSE_HTML_EDITOR, tr("Select the HTML editor program."));
  Tips().Add(IDC_FORWARD_LIST, tr("Received faxes are forwarded to these addresses, one a line, each followed by a "
                                  "blank and the name in parentheses."));
  Tips().Add(IDC_APPLY, tr("Save these settings and close."));
  // Tips show only when WantToolTip is 1.
  Tips().SetEnabled(g_Settings.WantToolTip.load() == 1);
  adjustSize();
  CentreOnDesktop(this);
  // When an earlier send counted a required or refused log-in, the SMTP Setup opens as soon as
  // this dialog runs, through the posted command and OnCommand.
  if (internet::g_AuthNeededCount.load() != 0 || internet::g_UsernameRefusedCount.load() != 0 ||
      internet::g_UserOrPasswordRefusedCount.load() != 0)
    PostWindowCommand(Handle(), IDC_SMTP_SETUP, 0);
  return true;
}

void CEmailFaxSetupDlg::OnDestroy() {
  // Tips are switched off before the window goes.
  Tips().SetEnabled(false);
  // Whatever closed the window, a server given (or delivery by MX chosen) here turns sending
  // by e-mail on, unless the user turned it off on the Configure page.
  SendByEmailFollowsSetUp();
}

bool CEmailFaxSetupDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  // The pause ids form a range, so they are handled before the switch rather than as single cases.
  if (static_cast<int>(id) >= internet::kPauseMenuFirst && static_cast<int>(id) <= internet::kPauseMenuLast) {
    SetPause(static_cast<int>(id));
    return true;
  }
  switch (id) {
    case IDC_SMTP_SETUP:
      OnSmtpSetup();
      return true;
    case IDC_GET_ACCOUNT:
      ShellOpen(QString::fromUtf8(kProviderSignUpPage));
      return true;
    case IDC_USE_ACCOUNT:
      // Setting the edit also stores the server through its change handler. The posted command
      // then opens the SMTP Setup, which fills its fields from that stored server.
      Ctl<QLineEdit>(IDC_SERVER)->setText(QString::fromUtf8(kProviderServer));
      PostWindowCommand(Handle(), IDC_SMTP_SETUP, 0);
      return true;
    case IDC_VIEW_LOG:
      OnViewLog();
      return true;
    case IDC_LAST_ERROR:
      ShowLastEmailError(this);
      return true;
    case IDC_MERGE_FIELDS:
    case ID_TOOLS_EDIT_MESSAGE:
      OnEditMergeFields();
      return true;
    case IDC_BROWSE_MESSAGE:
    case ID_FILE_SELECT_MESSAGE:
      OnSelectMessage();
      return true;
    case IDC_VIEW_MESSAGE:
      OnViewMessage();
      return true;
    case IDC_EDIT_MESSAGE:
      OnEditMessage();
      return true;
    case IDC_BROWSE_TEXT_EDITOR:
      OnBrowseEditor(false);
      return true;
    case IDC_BROWSE_HTML_EDITOR:
      OnBrowseEditor(true);
      return true;
    case IDC_APPLY:
      Apply();
      return true;
    case ID_FILE_NEW_MESSAGE:
      OnNewMessage();
      return true;
    // Runs the merge-fields dialog modally, then shows this window normally again, whether or not
    // it was minimised.
    case ID_TOOLS_MERGE_FIELDS: {
      CMergeFieldsDlg dlg;
      dlg.DoModal();
      showNormal();
      return true;
    }
    case ID_REFRESH_SIZE:
      RefreshMessageSize();
      return true;
    default:
      // Ids not handled here go to PortDialog.
      return PortDialog::OnCommand(id, param, block);
  }
}

void CEmailFaxSetupDlg::SetPause(int id) {
  // Clearing every item, storing the pause and re-checking the item whose data is id means a
  // second click on the checked item leaves it checked, not toggled off.
  for (QAction* a : pauseItems_) a->setChecked(false);
  g_Settings.SleepSecondsBetweenEachEmailSent = internet::PauseOfMenuItem(id);
  for (QAction* a : pauseItems_)
    if (a->data().toInt() == id) a->setChecked(true);
  menuBar_->update();
}

void CEmailFaxSetupDlg::RefreshMessageSize() {
  Ctl<QLabel>(IDC_MESSAGE_BYTES)->setText(Q(internet::FileSizeText(Text(IDC_MESSAGE_FILE))));
}

void CEmailFaxSetupDlg::OnSmtpSetup() {
  // The edit's text is stored first, because CSmtpSetupDlg fills its fields from the stored
  // EmailServer.
  SetText("EmailServer", Text(IDC_SERVER));
  CSmtpSetupDlg smtp;
  // 1 comes from a successful Apply of the SMTP Setup; the edit then takes the server that was
  // stored, port included. Cancel (2) leaves the edit as it was.
  if (smtp.DoModal() == 1) Ctl<QLineEdit>(IDC_SERVER)->setText(Q(g_Settings.Texts()->EmailServer));
}

void CEmailFaxSetupDlg::OnDebugLogBox() {
  auto* box = Ctl<QCheckBox>(IDC_DEBUG_LOG);
  // The log is closed on every click. Checking the box opens it again, and a failed open clears
  // the box.
  internet::CloseMailDebugLog();
  if (!box->isChecked()) return;
  const std::string path = std::string(g_Paths.SessionsDir) + "/emaillog.txt";
  if (!internet::OpenMailDebugLog(path, true)) {
    Prompt(this, kEmailBoxCaption, StrFormat("Can not Create:\n%s", path.c_str()));
    box->setChecked(false);
  }
}

void CEmailFaxSetupDlg::OnViewLog() {
  const std::string log = std::string(g_Paths.SessionsDir) + "/emaillog.txt";
  const std::string copy = std::string(g_Paths.SessionsDir) + "/TmpLog.txt";
  // The log is closed while it is copied and reopened (with false, unlike the check box) only if
  // it was open before. The viewer gets TmpLog.txt, not the log itself.
  const bool wasOpen = internet::MailDebugLogIsOpen();
  internet::CloseMailDebugLog();
  std::error_code ec;
  if (!std::filesystem::exists(log, ec)) {
    Info(this, "No fax email log file to view. Check the [Start an Email Debug Log] check box to create one.");
    return;
  }
  // Each view replaces the earlier copy. A failed copy is reported only after the log has been
  // reopened.
  const bool copied = std::filesystem::copy_file(log, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (wasOpen && !internet::OpenMailDebugLog(log, false)) Info(this, "Can not Re-Open Fax Email Log File");
  if (!copied) {
    Info(this, StrFormat("Can not Copy Fax Email Log File:\n%s\nto View Fax Email Log File:\n%s", log.c_str(),
                         copy.c_str()));
    return;
  }
  ShellOpen(Q(copy));
}

void CEmailFaxSetupDlg::OnEditMergeFields() {
  const std::string path = Text(IDC_MESSAGE_FILE);
  uint64_t size = 0;
  // A missing file and an empty one get the same message.
  if (!internet::FileSize(path, &size) || size == 0) {
    Info(this, StrFormat("The current message file (%s) does not seem to exist.\n\nSelect another Email Message File.",
                         path.c_str()));
    return;
  }
  // Too big for the editor: Yes posts the edit command, which opens the file in the external
  // editor, waits (2000) while pumping events, and then posts the command that runs the
  // merge-fields dialog.
  if (size > internet::kEditorMaxFileSize) {
    const int answer = Prompt(
        this, kEmailBoxCaption,
        StrFormat("The size of the current email message file, %s, is %lu bytes. This editor can not load a file that "
                  "is over 30600 bytes. While this message file may be ok for sending, it is too large for the "
                  "[Insert Merge Fields into Message] edit box.\n\nUse the [Tools], [Copy Merge Fields to Windows "
                  "Clipboard] command instead.\n\nDo you want to load the message file (%s) in an editor and start "
                  "[Copy Merge Fields to Windows Clipboard] now?",
                  path.c_str(), static_cast<unsigned long>(size), path.c_str()),
        PromptButtons::kYesNo, PromptIcon::kQuestion);
    if (answer == kPromptYes) {
      PostWindowCommand(Handle(), IDC_EDIT_MESSAGE, 0);
      WaitAndPump(2000);
      PostWindowCommand(Handle(), ID_TOOLS_MERGE_FIELDS, 0);
    }
    return;
  }
  // Minimised while the modal editor runs. The size label is refreshed afterwards, since the file
  // may have changed.
  showMinimized();
  CMessageEditDlg editor(path);
  editor.DoModal();
  RefreshMessageSize();
  showNormal();
}

void CEmailFaxSetupDlg::OnSelectMessage() {
  FileChoiceRequest ask;
  ask.title = tr("Select Email Message File");
  ask.filters = QStringList{tr("Email Message (*.txt *.html *.htm)"), tr("All Files (*)")};
  // The chooser starts at the current message path, or at the messages folder when none is set.
  ask.folder = Q(Text(IDC_MESSAGE_FILE).empty() ? std::string(g_Paths.MessagesDir) : Text(IDC_MESSAGE_FILE));
  const std::string chosen = ChooseFile(this, ask);
  // A chosen file is shown, sized and stored through ApplySetting. Cancelling while the edit is
  // empty stores the empty path.
  if (!chosen.empty()) {
    Ctl<QLineEdit>(IDC_MESSAGE_FILE)->setText(Q(chosen));
    RefreshMessageSize();
    ApplySetting("EmailMessageFile", chosen);
  } else if (Text(IDC_MESSAGE_FILE).empty()) {
    ApplySetting("EmailMessageFile", "");
  }
}

void CEmailFaxSetupDlg::OnNewMessage() {
  FileChoiceRequest ask;
  ask.title = tr("Create a New Email Message File");
  ask.filters = QStringList{tr("Email Message (*.txt *.html *.htm)"), tr("All Files (*)")};
  ask.folder = Q(Text(IDC_MESSAGE_FILE).empty() ? std::string(g_Paths.MessagesDir) : Text(IDC_MESSAGE_FILE));
  ask.save = true;
  const std::string chosen = ChooseFile(this, ask);
  if (chosen.empty()) {
    if (Text(IDC_MESSAGE_FILE).empty()) ApplySetting("EmailMessageFile", "");
    return;
  }
  // Creates the file empty, truncating any file already at that path. It then becomes the message
  // file, and the posted command reaches OnEditMergeFields.
  std::ofstream created(chosen, std::ios::binary | std::ios::trunc);
  if (!created) {
    Prompt(this, kEmailBoxCaption, StrFormat("Can not Create:\n%s", chosen.c_str()));
    return;
  }
  created.close();
  Ctl<QLineEdit>(IDC_MESSAGE_FILE)->setText(Q(chosen));
  ApplySetting("EmailMessageFile", chosen);
  PostWindowCommand(Handle(), ID_TOOLS_EDIT_MESSAGE, 0);
}

void CEmailFaxSetupDlg::SelectionQuestion() {
  const int answer = Prompt(this, kEmailBoxCaption,
                            "You have not yet selected an Email Message file.\n\nAnswer [No] if you want to create an "
                            "Email Message file now.\n\nWould you like to select an Email Message file now?",
                            PromptButtons::kYesNo, PromptIcon::kQuestion);
  // Yes posts the select command and No the new-file command; both come back through OnCommand.
  PostWindowCommand(Handle(), answer == kPromptYes ? ID_FILE_SELECT_MESSAGE : ID_FILE_NEW_MESSAGE, 0);
}

void CEmailFaxSetupDlg::OnViewMessage() {
  const std::string path = Text(IDC_MESSAGE_FILE);
  if (path.empty()) {
    SelectionQuestion();
    return;
  }
  ShellOpen(Q(path));
}

void CEmailFaxSetupDlg::OnEditMessage() {
  const std::string path = Text(IDC_MESSAGE_FILE);
  if (path.empty()) {
    SelectionQuestion();
    return;
  }
  // Only a non-empty path reaches here; an empty one asks whether to select or to create a file.
  StartMessageEditor(this);
}

void CEmailFaxSetupDlg::OnBrowseEditor(bool html) {
  const int id = html ? IDC_HTML_EDITOR : IDC_TEXT_EDITOR;
  FileChoiceRequest ask;
  ask.title = html ? tr("Select Program to Edit HTML Files") : tr("Select Program to View/Edit Text Files");
  ask.filters = QStringList{html ? tr("HTML Editor (*)") : tr("Text Viewer/Editor (*)"), tr("All Files (*)")};
  const std::string current = Text(id);
  // A path starting with '/' is where the chooser starts, as with "/opt/ed/bin/ed". A bare name
  // such as "notepad" starts it in /usr/bin.
  ask.folder = current.rfind('/', 0) == 0 ? Q(current) : QStringLiteral("/usr/bin");
  const std::string chosen = ChooseFile(this, ask);
  // Setting the text fires the copy handler, which stores it.
  if (!chosen.empty()) Ctl<QLineEdit>(id)->setText(Q(chosen));
}

void CEmailFaxSetupDlg::Apply() {
  bool focus = false;
  auto* edit = Ctl<QPlainTextEdit>(IDC_FORWARD_LIST);
  const std::string list = S(edit->toPlainText());
  int line = -1;
  // SaveForwardList returns 1 when the list was saved. Otherwise nothing more is written and the
  // dialog stays open; focus says whether a line should be shown, and line gives its zero-based
  // block number.
  if (internet::SaveForwardList(this, internet::ForwardListPath(g_Paths.DataDir), list, &focus, &line) != 1) {
    if (focus) {
      // The caret goes to the end of the line to correct.
      const QTextBlock block = edit->document()->findBlockByNumber(line);
      if (block.isValid()) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
      }
      edit->setFocus();
    }
    return;
  }
  // Disabled so no input runs while the settings are written; the dialog then ends with 1.
  setEnabled(false);
  internet::WriteEmailFaxSettings();
  EndDialog(1);
}

// ---------------------------------------------------------------- SMTP Setup

CSmtpSetupDlg::CSmtpSetupDlg() : PortDialog(IDD) {
  setWindowTitle(tr("SMTP Setup"));
  auto* layout = new QVBoxLayout(this);
  auto* servers = new QGroupBox(tr("Servers"), this);
  auto* sg = new QGridLayout(servers);
  sg->addWidget(new QLabel(tr("SMTP server:"), servers), 0, 0);
  sg->addWidget(MakeCtl<QLineEdit>(IDC_SMTP_HOST), 0, 1);
  sg->addWidget(new QLabel(tr("Port:"), servers), 0, 2);
  auto* smtpPort = MakeCtl<QLineEdit>(IDC_SMTP_PORT);
  smtpPort->setMaximumWidth(70);
  sg->addWidget(smtpPort, 0, 3);
  sg->addWidget(MakeCtl<QCheckBox>(IDC_HELO, tr("HELO domain:")), 1, 0);
  sg->addWidget(MakeCtl<QLineEdit>(IDC_HELO_DOMAIN), 1, 1, 1, 3);
  sg->addWidget(new QLabel(tr("POP3 server:"), servers), 2, 0);
  sg->addWidget(MakeCtl<QLineEdit>(IDC_POP3_HOST), 2, 1);
  sg->addWidget(new QLabel(tr("Port:"), servers), 2, 2);
  auto* popPort = MakeCtl<QLineEdit>(IDC_POP3_PORT);
  popPort->setMaximumWidth(70);
  sg->addWidget(popPort, 2, 3);
  sg->setColumnStretch(1, 1);
  layout->addWidget(servers);
  auto* account = new QGroupBox(tr("Account"), this);
  auto* ag = new QGridLayout(account);
  ag->addWidget(new QLabel(tr("Username:"), account), 0, 0);
  ag->addWidget(MakeCtl<QLineEdit>(IDC_USER), 0, 1);
  ag->addWidget(new QLabel(tr("Password:"), account), 1, 0);
  auto* password = MakeCtl<QLineEdit>(IDC_PASSWORD);
  password->setEchoMode(QLineEdit::Password);
  ag->addWidget(password, 1, 1);
  layout->addWidget(account);
  auto* requires_ = new QGroupBox(tr("My SMTP server"), this);
  auto* rg = new QGridLayout(requires_);
  rg->addWidget(MakeCtl<QRadioButton>(IDC_NO_AUTH, tr("Does not require Username and Password")), 0, 0, 1, 3);
  rg->addWidget(MakeCtl<QRadioButton>(IDC_POP3_AUTH, tr("POP3 - (Check Mail Status) - requires Username and Password")),
                1, 0, 1, 3);
  rg->addWidget(new QLabel(tr("Seconds between POP3 checks:"), requires_), 2, 0);
  auto* seconds = MakeCtl<QLineEdit>(IDC_POP3_SECONDS);
  seconds->setMaximumWidth(70);
  rg->addWidget(seconds, 2, 1);
  rg->addWidget(
      MakeCtl<QRadioButton>(IDC_AUTH_LOGIN, tr("AUTH LOGIN (authentication, Username and Password required)")), 3, 0,
      1, 3);
  rg->addWidget(MakeCtl<QCheckBox>(IDC_EHLO_AND_HELO, tr("On AUTH LOGIN, send EHLO and HELO")), 4, 0, 1, 3);
  rg->addWidget(new QLabel(tr("Extra seconds for slow servers:"), requires_), 5, 0);
  auto* slow = MakeCtl<QComboBox>(IDC_SLOW_DELAY);
  // Items "0" to "3" sit at indexes 0 to 3, so the index is the number stored as
  // SlowAuthLoginDelay.
  for (int i = 0; i <= 3; ++i) slow->addItem(QString::number(i));
  rg->addWidget(slow, 5, 1);
  rg->setColumnStretch(2, 1);
  layout->addWidget(requires_);
  auto* security = new QGroupBox(tr("Encryption (TLS)"), this);
  auto* tg = new QVBoxLayout(security);
  tg->addWidget(MakeCtl<QCheckBox>(IDC_TLS_VERIFY, tr("Check the mail server's certificate (recommended)")));
  layout->addWidget(security);
  AddButtonRow(layout,
               {MakeCtl<QPushButton>(IDC_APPLY, tr("Apply")), MakeCtl<QPushButton>(IDC_CANCEL, tr("Cancel"))},
               MakeCtl<QPushButton>(IDC_HELP, tr("Help")));
  auto* group = new QButtonGroup(this);
  // Makes the three requirement radios exclusive; their order 0, 1, 2 is the
  // EmailServerSmtpRequirements value.
  for (int id : {IDC_NO_AUTH, IDC_POP3_AUTH, IDC_AUTH_LOGIN}) group->addButton(Ctl<QRadioButton>(id));
}

bool CSmtpSetupDlg::OnInitDialog() {
  filling_ = true;
  SettingsGlobals& s = g_Settings;
  const auto t = s.Texts();
  Ctl<QLineEdit>(IDC_SMTP_HOST)->setMaxLength(255);
  Ctl<QLineEdit>(IDC_SMTP_HOST)->setText(Q(t->EmailServer));
  // The port edit shows the port part of the stored server; the host edit keeps the whole text,
  // port included.
  Ctl<QLineEdit>(IDC_SMTP_PORT)->setText(Q(internet::ServerPortPart(t->EmailServer)));
  Ctl<QCheckBox>(IDC_HELO)->setChecked(s.HeloAndDomain.load() == 1);
  // domainCopy_ holds the HELO domain apart from the edit, so unchecking and rechecking the box
  // can restore it.
  domainCopy_ = t->HeloAndDomainLh;
  Ctl<QLineEdit>(IDC_HELO_DOMAIN)->setMaxLength(79);
  Ctl<QLineEdit>(IDC_HELO_DOMAIN)->setText(Q(domainCopy_));
  std::string pop3 = t->Pop3Server;
  // An empty POP3 server takes the SMTP server's text, stored at once, before any Apply and even
  // on Cancel.
  if (pop3.empty()) {
    pop3 = t->EmailServer;
    SetText("Pop3Server", pop3);
  }
  Ctl<QLineEdit>(IDC_POP3_HOST)->setMaxLength(255);
  Ctl<QLineEdit>(IDC_POP3_HOST)->setText(Q(pop3));
  Ctl<QLineEdit>(IDC_POP3_PORT)->setText(Q(internet::ServerPortPart(pop3)));
  // The internal call asks nothing; a stored "off" just disables the domain edit.
  OnHeloBox(true);
  Ctl<QLineEdit>(IDC_USER)->setMaxLength(63);
  Ctl<QLineEdit>(IDC_USER)->setText(Q(t->EmailServeUsername));
  Ctl<QLineEdit>(IDC_PASSWORD)->setMaxLength(63);
  Ctl<QLineEdit>(IDC_PASSWORD)->setText(Q(t->EmailServePassword));
  Ctl<QLineEdit>(IDC_SMTP_HOST)->setPlaceholderText(QStringLiteral("smtp.example.com"));
  Ctl<QLineEdit>(IDC_SMTP_PORT)->setPlaceholderText(QStringLiteral("587"));
  Ctl<QLineEdit>(IDC_POP3_HOST)->setPlaceholderText(Q(EmailPlaceholder("Pop3Server")));
  Ctl<QLineEdit>(IDC_USER)->setPlaceholderText(Q(EmailPlaceholder("EmailServeUsername")));
  Ctl<QLineEdit>(IDC_PASSWORD)->setPlaceholderText(tr("Your password"));
  const int req = s.EmailServerSmtpRequirements.load();
  // 1 is POP3, 2 is AUTH LOGIN and any other value is none. OnRequirement then enables the POP3
  // fields only for POP3.
  Ctl<QRadioButton>(req == 1 ? IDC_POP3_AUTH : req == 2 ? IDC_AUTH_LOGIN : IDC_NO_AUTH)->setChecked(true);
  OnRequirement();
  Ctl<QLineEdit>(IDC_POP3_SECONDS)->setText(QString::number(s.SecondsBetweenPop3.load()));
  Ctl<QCheckBox>(IDC_EHLO_AND_HELO)->setChecked(s.SendEhloAndHelo.load() == 1);
  // Clamped to the combo's indexes 0 to 3, so a stored value out of range picks the nearest end.
  Ctl<QComboBox>(IDC_SLOW_DELAY)->setCurrentIndex(std::clamp(s.SlowAuthLoginDelay.load(), 0, 3));
  // Only a stored 1 ticks the box.
  Ctl<QCheckBox>(IDC_TLS_VERIFY)->setChecked(internet::StoredTlsVerify() == 1);

  // textEdited fires only for typing, not for setText, so filling the port edits above leaves the
  // hosts alone. Each typed change rewrites its host through SetServerPort.
  connect(Ctl<QLineEdit>(IDC_SMTP_PORT), &QLineEdit::textEdited, this,
          [this] { OnPortChanged(IDC_SMTP_HOST, IDC_SMTP_PORT); });
  connect(Ctl<QLineEdit>(IDC_POP3_PORT), &QLineEdit::textEdited, this,
          [this] { OnPortChanged(IDC_POP3_HOST, IDC_POP3_PORT); });
  auto* pop3Host = Ctl<QLineEdit>(IDC_POP3_HOST);
  // The same character filter as the Email Fax Setup's server edit, but only the edit changes
  // here; the value is read at Apply.
  connect(pop3Host, &QLineEdit::textChanged, this, [pop3Host] {
    std::string v = S(pop3Host->text());
    if (internet::FilterServerChars(v.data()) == 1) {
      v.resize(strlen(v.c_str()));
      const int caret = pop3Host->cursorPosition();
      QSignalBlocker block(pop3Host);
      pop3Host->setText(Q(v));
      pop3Host->setCursorPosition(caret > 0 ? caret - 1 : 0);
    }
  });
  connect(Ctl<QCheckBox>(IDC_HELO), &QCheckBox::clicked, this, [this] { OnHeloBox(false); });
  connect(Ctl<QCheckBox>(IDC_TLS_VERIFY), &QCheckBox::clicked, this, [this] { OnTlsVerify(); });
  // The copy follows the edit when editing ends, cut to 79 characters.
  connect(Ctl<QLineEdit>(IDC_HELO_DOMAIN), &QLineEdit::editingFinished, this,
          [this] { domainCopy_ = S(Ctl<QLineEdit>(IDC_HELO_DOMAIN)->text().left(79)); });
  for (int id : {IDC_NO_AUTH, IDC_POP3_AUTH, IDC_AUTH_LOGIN})
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] { OnRequirement(); });
  connect(Ctl<QPushButton>(IDC_HELP), &QPushButton::clicked, this, [] {
    if (WindowHandle main = g_MainWnd.load()) PostWindowCommand(main, ID_HELP_HELP, 0);
  });
  connect(Ctl<QPushButton>(IDC_APPLY), &QPushButton::clicked, this, [this] { Apply(); });
  // Ends with 2, which OnSmtpSetup treats as no change.
  connect(Ctl<QPushButton>(IDC_CANCEL), &QPushButton::clicked, this, [this] { EndDialog(2); });

  Tips().Add(IDC_SMTP_HOST, tr("Your SMTP server's host name; the port may follow after a colon."));
  Tips().Add(IDC_SMTP_PORT, tr("The SMTP port: 25, 465 or 587 (587 is the usual submission port)."));
  Tips().Add(IDC_HELO, tr("Greet the server with HELO and the domain below (recommended)."));
  Tips().Add(IDC_HELO_DOMAIN, tr("The domain sent with HELO: normally this computer's name."));
  Tips().Add(IDC_POP3_HOST, tr("Your POP3 server, for servers that want a mail check before sending."));
  Tips().Add(IDC_POP3_PORT, tr("The POP3 port, normally 110."));
  Tips().Add(IDC_USER, tr("The user name of your mail account."));
  Tips().Add(IDC_PASSWORD, tr("The password of your mail account."));
  Tips().Add(IDC_NO_AUTH, tr("The server sends mail without a user name and password."));
  Tips().Add(IDC_POP3_AUTH, tr("The server sends mail after a POP3 log-in with the user name and password."));
  Tips().Add(IDC_AUTH_LOGIN, tr("The server asks for the user name and password with AUTH (most servers)."));
  Tips().Add(IDC_POP3_SECONDS, tr("How long a POP3 log-in stays good for sending."));
  Tips().Add(IDC_EHLO_AND_HELO, tr("Some servers want a HELO after the EHLO and the log-in."));
  Tips().Add(IDC_SLOW_DELAY, tr("Extra seconds of waiting for slow servers."));
  Tips().Add(IDC_TLS_VERIFY, tr("Send the password only to a server whose certificate is trusted and names it. "
                                "Turn off only for your own server with a self-signed certificate."));
  Tips().Add(IDC_HELP, tr("Opens the help pages."));
  Tips().Add(IDC_APPLY, tr("Keep these settings; they are saved with the Email Fax Setup's Apply."));
  Tips().Add(IDC_CANCEL, tr("Close without keeping the changes."));
  Tips().SetEnabled(g_Settings.WantToolTip.load() == 1);
  filling_ = false;
  adjustSize();
  CentreOnDesktop(this);
  return true;
}

void CSmtpSetupDlg::OnPortChanged(int hostId, int portId) {
  auto* host = Ctl<QLineEdit>(hostId);
  host->setText(Q(internet::SetServerPort(S(host->text()), S(Ctl<QLineEdit>(portId)->text()))));
}

void CSmtpSetupDlg::OnHeloBox(bool internal) {
  auto* box = Ctl<QCheckBox>(IDC_HELO);
  auto* domain = Ctl<QLineEdit>(IDC_HELO_DOMAIN);
  // Checking restores domainCopy_ into the edit. A user's unchecking asks first with No as the
  // default, and anything but Yes puts the tick back. Yes clears the edit while domainCopy_ keeps
  // its value.
  if (box->isChecked()) {
    domain->setText(Q(domainCopy_));
    domain->setEnabled(true);
    return;
  }
  if (internal) {
    domain->setEnabled(false);
    return;
  }
  const int answer = Prompt(
      this, kEmailBoxCaption,
      "You are changing the [HELO domain] checkbox from [HELO LocalHostName] to just plain [HELO].\n\nMost SMTP servers "
      "require [HELO LocalHostName]. Check with your ISP (Internet Service Provider) if you are not sure.\n\nIf you are "
      "getting log error [550 Invalid greeting], you probably need to use just plain [HELO], otherwise you most likely "
      "need [HELO mycomputer.example.net].\n\nDo you still want to change this setting to just plain [HELO]?",
      PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo);
  if (answer != kPromptYes) {
    box->setChecked(true);
    return;
  }
  domain->clear();
  domain->setEnabled(false);
}

void CSmtpSetupDlg::OnTlsVerify() {
  auto* box = Ctl<QCheckBox>(IDC_TLS_VERIFY);
  // Only turning the check off asks; anything but Yes puts the tick back.
  if (box->isChecked()) return;
  const int answer =
      Prompt(this, kEmailBoxCaption, internet::kTlsVerifyOffWarning, PromptButtons::kYesNo, PromptIcon::kWarning, kPromptNo);
  if (answer != kPromptYes) box->setChecked(true);
}

void CSmtpSetupDlg::OnRequirement() {
  const bool pop3 = Ctl<QRadioButton>(IDC_POP3_AUTH)->isChecked();
  // The seconds and the POP3 host can be edited only under the POP3 requirement.
  Ctl<QLineEdit>(IDC_POP3_SECONDS)->setEnabled(pop3);
  Ctl<QLineEdit>(IDC_POP3_HOST)->setEnabled(pop3);
}

void CSmtpSetupDlg::Apply() {
  internet::SmtpSetupInput in;
  in.smtp_host = S(Ctl<QLineEdit>(IDC_SMTP_HOST)->text());
  in.pop3_host = S(Ctl<QLineEdit>(IDC_POP3_HOST)->text());
  in.user = S(Ctl<QLineEdit>(IDC_USER)->text());
  in.password = S(Ctl<QLineEdit>(IDC_PASSWORD)->text());
  // 1 is POP3, 2 is AUTH LOGIN and 0 is none, the same numbers OnInitDialog reads.
  in.requirement = Ctl<QRadioButton>(IDC_POP3_AUTH)->isChecked()    ? 1
                   : Ctl<QRadioButton>(IDC_AUTH_LOGIN)->isChecked() ? 2
                                                                     : 0;
  // toUInt gives 0 for text that is not a number.
  in.seconds_pop3 = Ctl<QLineEdit>(IDC_POP3_SECONDS)->text().toUInt();
  in.slow_delay = Ctl<QComboBox>(IDC_SLOW_DELAY)->currentIndex();
  in.helo_and_domain = Ctl<QCheckBox>(IDC_HELO)->isChecked() ? 1 : 0;
  // The domain is read from the edit only when HELO is checked. Otherwise the last kept
  // domainCopy_ is passed on.
  if (in.helo_and_domain == 1) domainCopy_ = S(Ctl<QLineEdit>(IDC_HELO_DOMAIN)->text().left(79));
  in.domain = domainCopy_;
  in.ehlo_and_helo = Ctl<QCheckBox>(IDC_EHLO_AND_HELO)->isChecked() ? 1 : 0;
  in.tls_verify = Ctl<QCheckBox>(IDC_TLS_VERIFY)->isChecked() ? 1 : 0;
  // On false the dialog stays open for correction. On true it ends with 1, which OnSmtpSetup
  // checks.
  if (!internet::ApplySmtpSetup(this, &in, internet::ComputerName())) return;
  EndDialog(1);
}

// ---------------------------------------------------------------- last error, auth notice

void ShowLastEmailError(QWidget* owner) {
  std::string report;
  // The report is written into the sessions folder and opened in any case. The question follows
  // only when WriteLastEmailErrorReport returns true.
  const bool exists = internet::WriteLastEmailErrorReport(g_Paths.SessionsDir, &report);
  ShellOpen(Q(report));
  if (!exists) return;
  const int answer = Prompt(
      owner, kEmailBoxCaption,
      "Do you want to send this [Last Error] message to Quenlow Tech-Support?\n\nIMPORTANT: We will send you a reply to "
      "this email, but because Gmail and many other email-servers do not understand our conversation, they will put "
      "our email in your Spam-Folder. When they do, while reading the message, click the [Not Spam] button. All future "
      "messages from Quenlow will go into your InBox.",
      PromptButtons::kYesNo, PromptIcon::kQuestion);
  if (answer != kPromptYes) return;
  // The report is read whole and, through SupportMailBody, becomes the body of a mailto link.
  // Subject and body are percent-encoded and set in strict mode, and the desktop's mail program
  // opens the fully encoded URL.
  std::ifstream in(report, std::ios::binary);
  std::stringstream body;
  body << in.rdbuf();
  QUrl mail(QStringLiteral("mailto:%1").arg(QString::fromUtf8(kSupportMailAddress)));
  mail.setQuery(QStringLiteral("subject=%1&body=%2")
                    .arg(QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("Last Error..."))),
                         QString::fromUtf8(QUrl::toPercentEncoding(Q(internet::SupportMailBody(body.str()))))),
                QUrl::StrictMode);
  ShellOpen(mail.toString(QUrl::FullyEncoded));
}

void RunSmtpAuthNotice(QWidget* owner) {
  // Static, so one notice runs at a time across calls, including calls made while its own modal
  // dialogs run.
  static int guard = 0;
  if (guard != 0) return;  // the notice that runs clears the flags when it ends
  if (g_DialogStack.count > 1) {
    // Skipped while a dialog is open: the flags go, or they would stand for a later,
    // unrelated send.
    internet::g_AuthNeededCount = 0;
    internet::g_UsernameRefusedCount = 0;
    internet::g_UserOrPasswordRefusedCount = 0;
    return;
  }
  guard = 1;
  const std::string server = g_Settings.Texts()->EmailServer;
  std::string text;
  // Only the first non-zero counter picks the text, in this order: log-in required, user name
  // refused, user name or password refused.
  if (internet::g_AuthNeededCount.load() != 0) {
    text = StrFormat("When we connected to your SMTP server %s it replyed back to us saying that it requires "
                     "authentication (Username and Password)!\n\nI have set it for you.\n\nPlease check the Username "
                     "and Password and try again.",
                     server.c_str());
    // 2 is AUTH LOGIN, the requirement the SMTP Setup shows checked for 2.
    ApplySetting("EmailServerSmtpRequirements", "2");
  } else if (internet::g_UsernameRefusedCount.load() != 0) {
    text = StrFormat("While testing your ability send email, we connected to your SMTP server %s and it replyed back "
                     "to us saying that you miss-spelled your Username or Password!\n\nPlease correct it and try "
                     "again.",
                     server.c_str());
  } else if (internet::g_UserOrPasswordRefusedCount.load() != 0) {
    text = StrFormat("While attempting to send email, we connected to your SMTP server %s and it replyed back to us "
                     "saying that you miss-spelled your Username or Password!\n\nPlease correct it and try again.",
                     server.c_str());
  }
  // With no counter set there is no prompt, but the setup still opens.
  if (!text.empty()) Prompt(owner, kEmailBoxCaption, text);
  {
    // The setup's OnInitDialog still sees the counters set and opens the SMTP Setup; they are
    // cleared only after it closes.
    CEmailFaxSetupDlg dlg;
    dlg.DoModal();
  }
  // Shows the dialog on top of the stack again once the setup has closed.
  if (QWidget* top = DialogStackTop()) top->show();
  internet::g_AuthNeededCount = 0;
  internet::g_UsernameRefusedCount = 0;
  internet::g_UserOrPasswordRefusedCount = 0;
  guard = 0;
}

}  // namespace tarvix
