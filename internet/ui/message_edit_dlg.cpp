/*
 * Edits the e-mail message file in place, copies merge-field codes to the clipboard, and opens the
 * message in the user's own editor. CMessageEditDlg loads the whole file into a plain-text editor,
 * and its menu commands all pass through OnCommand. The changed_ flag, set by every text change,
 * together with the document's modified state decides whether Save writes anything; reject asks
 * about unsaved changes. CMergeFieldsDlg puts the same merge-field codes and image tags on the
 * clipboard for pasting elsewhere, and BuildImageTag serves both dialogs, with the command number
 * choosing an embedded image or a background.
 */
#include "internet/ui/message_edit_dlg.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <fstream>

#include "internet/email_setup.h"
#include "internet/message_files.h"
#include "platform/prompter.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/shell_open.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

using internet::kEmailBoxCaption;

// Converts UTF-8 bytes into a QString; the file text and settings are handled as UTF-8 throughout.
QString Q(const std::string& s) {
  return QString::fromUtf8(s.c_str());
}

// Maps the Font menu position 1 to 4: 1 the system's general font, 2 Courier 10, 3 Courier New 10
// with a monospace hint, and anything else, including 4, the system's fixed-width font.
QFont EditorFont(int which) {
  switch (which) {
    case 1:
      return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    case 2:
      return QFont(QStringLiteral("Courier"), 10);
    case 3: {
      QFont f(QStringLiteral("Courier New"), 10);
      f.setStyleHint(QFont::Monospace);
      return f;
    }
    default:
      return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
}

}  // namespace

int BuildImageTag(QWidget* owner, int command, std::string* text) {
  // The editor's command 32848 and the merge dialog's button 1401 ask for an embedded image; every
  // other command asks for a background.
  const bool embedded = command == 32848 || command == 1401;
  FileChoiceRequest ask;
  ask.title = embedded ? QStringLiteral("Select Image to Embed in HTML message")
                       : QStringLiteral("Select Image for HTML message Background");
  ask.filters = QStringList{QStringLiteral("All Image Files (*.gif *.jpg *.jpeg)")};
  const std::string chosen = ChooseFile(owner, ask);
  // An empty choice is taken as a cancel: it returns 0 with no message and leaves *text untouched.
  if (chosen.empty()) return 0;
  std::string error;
  if (internet::BuildImageTagText(chosen, embedded, text, &error) == 1) return 1;
  Prompt(owner, kEmailBoxCaption, error, PromptButtons::kOk, PromptIcon::kError);
  return 0;
}

bool StartMessageEditor(QWidget* owner) {
  const auto t = g_Settings.Texts();
  const std::string file = t->EmailMessageFile;
  // Chooses between the text and HTML editor settings from the message file; an empty result skips
  // straight to the system's default program.
  const std::string editor = internet::EditorForMessage(file, t->EditFaxEmailText, t->EditFaxEmailHtml);
  if (!editor.empty()) {
    // splitCommand keeps a quoted program path together, so an editor path containing spaces stays
    // one program name; the file becomes the last argument and its folder the working directory.
    QStringList args = QProcess::splitCommand(Q(editor));
    if (!args.isEmpty()) {
      const QString program = args.takeFirst();
      args << Q(file);
      if (QProcess::startDetached(program, args, QFileInfo(Q(file)).absolutePath())) return true;
    }
  }
  (void)owner;
  // Fallback when no editor is set, the command is empty, or the editor fails to start; true only
  // when ShellOpen returns 1.
  return ShellOpen(Q(file)) == 1;
}

// ---------------------------------------------------------------- editor

CMessageEditDlg::CMessageEditDlg(std::string path) : PortDialog(IDD), path_(std::move(path)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  menuBar_ = new QMenuBar(this);
  layout->setMenuBar(menuBar_);
  auto add = [this](QMenu* menu, const QString& text, int id) {
    QAction* a = AddMenuCommand(menu, text, id);
    // Menu items call OnCommand directly, so a menu click and a posted command with the same id
    // follow one path.
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id, 0, {}); });
    return a;
  };
  QMenu* file = menuBar_->addMenu(tr("&File"));
  add(file, tr("&Save"), ID_FILE_SAVE);
  add(file, tr("&Cancel"), ID_FILE_CANCEL);
  add(file, tr("Save/E&xit"), ID_FILE_SAVE_EXIT);
  QMenu* insert = menuBar_->addMenu(tr("<&Insert Field>"));
  // Merge-field ids are contiguous from ID_FIELD_FIRST in table order, which OnCommand relies on
  // to index kMergeFields.
  for (int i = 0; i < internet::kMergeFieldCount; ++i)
    add(insert, tr(internet::kMergeFields[i].label), ID_FIELD_FIRST + i);
  insert->addSeparator();
  add(insert, tr("Insert Imbedded IM&G SRC Image (GIF, JPG, JPEG)"), ID_INSERT_IMAGE);
  add(insert, tr("Insert &Background Image (GIF, JPG, JPEG)"), ID_INSERT_BACKGROUND);
  QMenu* font = menuBar_->addMenu(tr("F&ont"));
  const char* fonts[4] = {"&MS Sans Serif", "&Courier", "&Courier New", "&OEM Fixed"};
  for (int i = 0; i < 4; ++i) {
    QAction* a = add(font, tr(fonts[i]), ID_FONT_FIRST + i);
    a->setCheckable(true);
    fontItems_.push_back(a);
  }
  edit_ = MakeCtl<QPlainTextEdit>(IDC_EDIT);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  layout->addWidget(edit_);
  // Every edit, including the one setPlainText makes while loading, sets changed_; OnInitDialog
  // clears it afterwards.
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] { changed_ = true; });
}

bool CMessageEditDlg::OnInitDialog() {
  setWindowTitle(QStringLiteral("Insert Merge Fields into Message->%1").arg(Q(path_)));
  SetFont(static_cast<int>(g_Settings.InsertMergeFieldsDlgFont.load()));
  std::ifstream in(path_, std::ios::binary);
  std::string text;
  char piece[1023];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) text.append(piece, static_cast<size_t>(in.gcount()));
  edit_->setPlainText(Q(text));
  // Loading is not an edit: both the modified flag and changed_ are reset so that Save and reject
  // ignore it.
  edit_->document()->setModified(false);
  edit_->setFocus();
  edit_->moveCursor(QTextCursor::Start);
  edit_->ensureCursorVisible();
  resize(760, 560);
  CentreOnDesktop(this);
  // The window is sized and centred before being maximised, so it has a sensible normal size when
  // restored.
  setWindowState(windowState() | Qt::WindowMaximized);
  changed_ = false;
  return true;
}

void CMessageEditDlg::SetFont(int which) {
  // Out-of-range values, such as an unset setting, fall back to 2, Courier; exactly one Font item
  // stays checked.
  if (which < 1 || which > 4) which = 2;
  edit_->setFont(EditorFont(which));
  for (int i = 0; i < 4; ++i) fontItems_[i]->setChecked(i + 1 == which);
}

bool CMessageEditDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  const int cmd = static_cast<int>(id);
  if (cmd >= ID_FIELD_FIRST && cmd < ID_FIELD_FIRST + internet::kMergeFieldCount) {
    edit_->insertPlainText(QString::fromUtf8(internet::kMergeFields[cmd - ID_FIELD_FIRST].code));
    return true;
  }
  // Font ids map to 1 to 4, for example 32852 gives 32852 − 32850 + 1 = 3, Courier New; the choice
  // is both applied and stored.
  if (cmd >= ID_FONT_FIRST && cmd < ID_FONT_FIRST + 4) {
    const int which = cmd - ID_FONT_FIRST + 1;
    SetFont(which);
    ApplySetting("InsertMergeFieldsDlgFont", std::to_string(which));
    return true;
  }
  switch (cmd) {
    case ID_FILE_SAVE:
      Save();
      return true;
    case ID_FILE_SAVE_EXIT:
      if (Save()) EndDialog(1);  // a message refused as too long stays open to be shortened
      return true;
    case ID_FILE_CANCEL:
      reject();
      return true;
    case ID_INSERT_IMAGE:
    case ID_INSERT_BACKGROUND: {
      std::string tag;
      if (BuildImageTag(this, cmd, &tag) == 1) edit_->insertPlainText(Q(tag));
      return true;
    }
    default:
      return PortDialog::OnCommand(id, param, block);
  }
}

void CMessageEditDlg::reject() {
  if (changed_) {
    const int answer = Prompt(this, kEmailBoxCaption,
                              "There have been changes to the message.\n\nDo you want to save these changes?",
                              PromptButtons::kYesNo, PromptIcon::kQuestion);
    if (answer == kPromptYes) {
      // Posts Save/Exit instead of saving here, so the save and close run later through OnCommand;
      // a message refused as too long then keeps the dialog open. Answering No closes with 2 and
      // discards the edits.
      PostWindowCommand(Handle(), ID_FILE_SAVE_EXIT, 0);
      return;
    }
  }
  EndDialog(2);
}

bool CMessageEditDlg::Save() {
  while (saving_) WaitAndPump(10);
  saving_ = true;
  // Writes only when typing has occurred and the document still differs from the last load or
  // save.
  if (changed_ && edit_->document()->isModified()) {
    const std::string text = edit_->toPlainText().toUtf8().toStdString();
    const internet::MessageSaveResult r = internet::SaveMessageFile(path_, text);
    // Returns before changed_ is cleared, so the refused text still counts as unsaved.
    if (r == internet::MessageSaveResult::kTooLong) {
      // Refused where it is typed: the text stays as it is, changed, to be shortened.
      saving_ = false;
      Prompt(this, kEmailBoxCaption, internet::MessageSaveErrorText(r, path_, text.size()), PromptButtons::kOk,
             PromptIcon::kWarning);
      edit_->setFocus();
      return false;
    }
    // Any other failure shows an error but still falls through to clear changed_ and return true,
    // so Save/Exit closes.
    if (r != internet::MessageSaveResult::kSaved) {
      Prompt(this, kEmailBoxCaption, internet::MessageSaveErrorText(r, path_), PromptButtons::kOk,
             PromptIcon::kError);
    } else {
      edit_->document()->setModified(false);
    }
  }
  changed_ = false;
  saving_ = false;
  return true;
}

// ---------------------------------------------------------------- merge fields

CMergeFieldsDlg::CMergeFieldsDlg() : PortDialog(IDD) {
  setWindowTitle(tr("Copy Merge Fields to Clipboard"));
  auto* layout = new QVBoxLayout(this);
  auto* text = MakeCtl<QLabel>(IDC_TEXT, tr(kInstructions));
  text->setWordWrap(true);
  text->setMinimumWidth(460);
  layout->addWidget(text);
  auto* grid = new QGridLayout;
  for (int i = 0; i < internet::kMergeFieldCount; ++i) {
    auto* b = MakeCtl<QPushButton>(IDC_FIELD_FIRST + i, tr(internet::kMergeFields[i].label));
    // Three buttons per row: field i sits at row i/3, column i%3, so field 7 lands in row 2,
    // column 1.
    grid->addWidget(b, i / 3, i % 3);
    connect(b, &QPushButton::clicked, this, [this, i] { Copy(internet::kMergeFields[i].code); });
  }
  layout->addLayout(grid);
  auto* images = new QHBoxLayout;
  auto* image = MakeCtl<QPushButton>(IDC_IMAGE, tr("&Imbedded Image..."));
  auto* background = MakeCtl<QPushButton>(IDC_BACKGROUND, tr("&Background Image..."));
  images->addWidget(image);
  images->addWidget(background);
  layout->addLayout(images);
  auto* last = new QHBoxLayout;
  last->addWidget(new QLabel(tr("Last Copy:"), this));
  auto* lastCopy = MakeCtl<QLineEdit>(IDC_LAST_COPY);
  lastCopy->setReadOnly(true);
  last->addWidget(lastCopy, 1);
  layout->addLayout(last);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(MakeCtl<QCheckBox>(IDC_TOPMOST, tr("Copy Merge Fields TopMost")));
  bottom->addWidget(MakeCtl<QCheckBox>(IDC_MIN_ON_COPY, tr("Minimize on Copy Field")));
  bottom->addStretch(1);
  auto* done = MakeCtl<QPushButton>(IDC_DONE, tr("Done"));
  bottom->addWidget(done);
  layout->addLayout(bottom);
  // The image buttons pass their own ids as the command, so 1401 builds an embedded image tag and
  // 1402 a background.
  for (auto [id, command] : {std::pair{IDC_IMAGE, 1401}, std::pair{IDC_BACKGROUND, 1402}})
    connect(Ctl<QPushButton>(id), &QPushButton::clicked, this, [this, command] {
      std::string tag;
      if (BuildImageTag(this, command, &tag) == 1) Copy(tag);
    });
  connect(Ctl<QCheckBox>(IDC_TOPMOST), &QCheckBox::clicked, this, [this] {
    const bool on = Ctl<QCheckBox>(IDC_TOPMOST)->isChecked();
    ApplySetting("MergeFieldTopMost", on ? "1" : "0");
    // Changing the window flag hides the window, so show() is needed to bring it back.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    show();
  });
  connect(Ctl<QCheckBox>(IDC_MIN_ON_COPY), &QCheckBox::clicked, this,
          [this] { ApplySetting("MergeFieldMinOnCopy", Ctl<QCheckBox>(IDC_MIN_ON_COPY)->isChecked() ? "1" : "0"); });
  connect(done, &QPushButton::clicked, this, [this] { EndDialog(1); });
}

bool CMergeFieldsDlg::OnInitDialog() {
  const bool top = g_Settings.MergeFieldTopMost.load() == 1;
  Ctl<QCheckBox>(IDC_TOPMOST)->setChecked(top);
  setWindowFlag(Qt::WindowStaysOnTopHint, top);
  Ctl<QCheckBox>(IDC_MIN_ON_COPY)->setChecked(g_Settings.MergeFieldMinOnCopy.load() == 1);
  // The main window is the first dialog on the stack.
  if (g_DialogStack.count > 1 && g_DialogStack.window[1] && g_DialogStack.window[1] != this)
    g_DialogStack.window[1]->showMinimized();
  CentreOnDesktop(this);
  Ctl<QPushButton>(IDC_FIELD_FIRST)->setFocus();
  return true;
}

void CMergeFieldsDlg::Copy(const std::string& text) {
  auto* last = Ctl<QLineEdit>(IDC_LAST_COPY);
  last->setText(Q(text));
  // Shows the copied text selected in Last Copy, and the clipboard receives the same text.
  last->selectAll();
  QApplication::clipboard()->setText(Q(text));
  if (g_Settings.MergeFieldMinOnCopy.load() == 1) showMinimized();
}

void CMergeFieldsDlg::changeEvent(QEvent* e) {
  PortDialog::changeEvent(e);
  // Whenever this dialog is minimised, the other dialogs are shown again, so minimising never
  // leaves the user without a window.
  if (e->type() == QEvent::WindowStateChange && isMinimized()) ShowAllDialogs();
}

}  // namespace tarvix
