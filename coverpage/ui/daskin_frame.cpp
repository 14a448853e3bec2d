/*
 * Builds the cover page editor's main window (menus, two toolbars, status panes) and dispatches
 * its commands. MakeAction creates each QAction with a numeric command id, stores it in actions_
 * and routes its trigger to OnCommand. OnCommand switches on that id and calls the view, the
 * session or a dialog, then refreshes check marks and emits commandHandled. Commands that must run
 * after the current event are queued through PostCommand on a zero-delay timer. File commands give
 * the session chooser and load/write callbacks, and both closing and destruction end in OnDestroy,
 * which runs once. When plan_.toolbars is false only the menus are built, so toolbar_, formatBar_,
 * fontBox_, sizeBox_ and the panes stay null and later code checks for that.
 */
#include "coverpage/ui/daskin_frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "coverpage/ui/daskin_dialogs.h"
#include "coverpage/ui/daskin_icons.h"
#include "coverpage/ui/daskin_view.h"
#include "coverpage/ui/page_print.h"
#include "platform/prompter.h"
#include "platform/ui/port_dialog.h"
#include "printer/fax_stream.h"

namespace tarvix {

namespace {

// Status text and tip of a command (the first line shows in the status bar).
struct CommandText {
  int id;
  const char* text;
};
// The part before the newline becomes the status tip and the part after it the tooltip. Ids with
// no entry here get neither, and MakeAction simply leaves both unset.
constexpr CommandText kCommandTexts[] = {
    {kCmdFont, "All highlighted and ensuing text will use this font\nSelect Font - Alt+F"},
    {kCmdBold, "All highlighted and ensuing text will become bold (toggle)\nBold text - Alt+B"},
    {kCmdItalic, "All highlighted and ensuing text will become Italic (toggle)\nItalic text - Alt+I"},
    {kCmdUnderline, "All highlighted and ensuing text will be Underline (toggle)\nUnderline text - Alt+U"},
    {kCmdAlignLeft, "Left-justifies paragraph (toggle)\nAlign Left - Alt+L"},
    {kCmdAlignCenter, "Center-justifies paragraph (toggle)\nAlign Center - Alt+C"},
    {kCmdAlignRight, "Right-justifies paragraph (toggle)\nAlign Right - Alt+R"},
    {kCmdBullet, "Insert/Remove bullet on this line (toggle)\nBullet - Alt+P"},
    {kCmdPrint, "Print the active document\nPrint"},
    {kCmdTimeStamp, "Insert Time Stamp\nTime Stamp - Alt+T"},
    {kCmdNew, "Create a new document\nNew"},
    {kCmdOpen, "Open an existing document\nOpen"},
    {kCmdSave, "Save the active document\nSave"},
    {kCmdSaveAs, "Save the active document with a new name\nSave As"},
    {kIdFilePrintPreview, "Display Cover Page\nCover Page Preview"},
    {kIdFilePrintSetup, "Change the printer and printing options\nPage Setup"},
    {kIdAppExit, "Quit the application; prompts to save documents\nExit"},
    {kIdAppAbout, "Display program information, version number and copyright\nAbout"},
    {kIdEditUndo, "Undo the last action\nUndo"},
    {kIdEditCut, "Cut the selection and put it on the Clipboard\nCut"},
    {kIdEditCopy, "Copy the selection and put it on the Clipboard\nCopy"},
    {kIdEditPaste, "Insert Clipboard contents\nPaste"},
    {kIdEditPasteSpecial, "Insert Clipboard contents as plain text\nPaste Special"},
    {kIdEditSelectAll, "Select the entire document\nSelect All"},
    {kIdEditFind, "Find the specified text\nFind"},
    {kIdEditRepeat, "Repeat the last action\nFind Next"},
    {kIdEditReplace, "Replace specific text with different text\nReplace"},
    {kIdOleInsertNew, "Embedded objects cannot be created on this system\nInsert New Object"},
    {kIdViewToolbar, "Show or hide the toolbar\nToggle ToolBar"},
    {kIdViewStatusBar, "Show or hide the status bar\nToggle StatusBar"},
    {kCmdColour, "All highlighted and ensuing text will have this color\nFont Color"},
    {kCmdNumbering, "Number the selected paragraphs (toggle)\nNumbering"},
    {kCmdIndentMore, "Move the selected paragraphs a quarter inch to the right\nIncrease Indent"},
    {kCmdIndentLess, "Move the selected paragraphs a quarter inch to the left\nDecrease Indent"},
    {kCmdParagraph, "Set the indents, spacing and alignment of the selected paragraphs\nParagraph"},
    {kCmdInsertPicture, "Insert a picture from a file\nPicture"},
    {kCmdMergeField, "Insert a merge field that is filled in for each recipient\nMerge Field"},
};

// Linear search over the table, returning nullptr when the id has no entry. For example, merge
// field ids past kCmdMergeField have none.
const char* TextOf(int id) {
  for (const CommandText& t : kCommandTexts) {
    if (t.id == id) return t.text;
  }
  return nullptr;
}

QString DialogFolder(const std::string& messages) {
  return QString::fromStdString(messages);
}

}  // namespace

// The view is created before OnCreate because the toolbar lambdas and UpdateOvrPane reach into
// view_. The signals are connected after OnInitialUpdate, and the last two calls make the title
// and check marks match the loaded page.
CDaskinFrm::CDaskinFrm(coverpage::CoverPageSession* session, const coverpage::DaskinStartPlan& plan, QWidget* parent)
    : QMainWindow(parent), session_(session), plan_(plan) {
  // Controls, actions, bars and panes are all named "ctl" plus their id, so code can find a
  // control by its command or control id.
  setObjectName(QStringLiteral("ctl%1").arg(IDR_MAINFRAME));
  setWindowIcon(DaskinProgramIcon());
  view_ = new CDaskinView(this);
  setCentralWidget(view_);
  // The file commands call the choosers through these members rather than directly, so the default
  // is this frame's own file dialogs.
  chooseToOpen = [this] { return ChooseCoverPageToOpen(); };
  chooseToSave = [this] { return ChooseCoverPageToSave(); };
  OnCreate();
  view_->OnInitialUpdate();
  connect(view_, &CDaskinView::formatChanged, this, &CDaskinFrm::UpdateCommandStates);
  // The key is queued instead of handled in place, so the OVR pane is read after the view has
  // finished with the key.
  connect(view_, &CDaskinView::keyReleased, this, [this](int key) { PostCommand(kCmdKeyReleased, key); });
  // The asterisk in the title follows the document's modified flag.
  connect(view_->Document(), &QTextDocument::modificationChanged, this, [this](bool) { UpdateTitle(); });
  connect(view_->Document(), &QTextDocument::undoAvailable, this, [this](bool) { UpdateCommandStates(); });
  resize(1024, 860);
  UpdateTitle();
  UpdateCommandStates();
}

CDaskinFrm::~CDaskinFrm() {
  OnDestroy();
}

// Builds the menus first because the toolbars only reuse the QActions that BuildMenus creates.
void CDaskinFrm::OnCreate() {
  BuildMenus();
  // Print mode: no toolbar and no status bar.
  if (!plan_.toolbars) {
    // The menu bar is only hidden. MakeAction also added every action to the window with a window
    // shortcut, so the keyboard shortcuts keep working in print mode.
    menuBar()->hide();
    return;
  }
  BuildToolbars();
  BuildStatusBar();
  // Typing starts in insert mode, and the OVR pane says so.
  view_->Edit()->setOverwriteMode(false);
  // With overwrite off, UpdateOvrPane leaves the OVR pane empty.
  UpdateOvrPane(CDaskinView::kVkInsert);
}

// Each action is kept in actions_ under its id and added to the window itself. Making a second
// action with the same id replaces the map entry, and Action then finds only the newer one.
QAction* CDaskinFrm::MakeAction(int id, const QString& text, const QKeySequence& key, bool checkable) {
  auto* a = new QAction(text, this);
  a->setObjectName(QStringLiteral("ctl%1").arg(id));
  a->setData(id);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
  }
  a->setCheckable(checkable);
  a->setIcon(DaskinIcon(id));
  a->setIconVisibleInMenu(true);
  if (const char* t = TextOf(id)) {
    const QStringList parts = QString::fromUtf8(t).split(QLatin1Char('\n'));
    a->setStatusTip(parts.value(0));
    // Falls back to the status text when the table entry has no newline part.
    a->setToolTip(parts.value(1, parts.value(0)));
  }
  connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  actions_[id] = a;
  addAction(a);
  return a;
}

// Returns nullptr for an id that MakeAction never made, so callers that may run in print mode
// check the result.
QAction* CDaskinFrm::Action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CDaskinFrm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("Fil&e"));
  file->addAction(MakeAction(kCmdNew, QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N)));
  file->addAction(MakeAction(kCmdOpen, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O)));
  file->addAction(MakeAction(kCmdSave, QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S)));
  file->addAction(MakeAction(kCmdSaveAs, QStringLiteral("Save &As...")));
  file->addSeparator();
  file->addAction(MakeAction(kCmdPrint, QStringLiteral("&Print..."), QKeySequence(Qt::CTRL | Qt::Key_P)));
  file->addAction(MakeAction(kIdFilePrintPreview, QStringLiteral("Cover Page Pre&view")));
  file->addAction(MakeAction(kIdFilePrintSetup, QStringLiteral("P&rint Setup...")));
  file->addSeparator();
  file->addAction(MakeAction(kIdAppExit, QStringLiteral("E&xit")));

  QMenu* edit = bar->addMenu(QStringLiteral("E&dit"));
  QAction* undo = MakeAction(kIdEditUndo, QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
  // setShortcuts replaces the single shortcut MakeAction set with this pair. Cut, Copy and Paste
  // below get their pairs the same way.
  undo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
  edit->addAction(undo);
  edit->addSeparator();
  QAction* cut = MakeAction(kIdEditCut, QStringLiteral("Cu&t"));
  cut->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
  QAction* copy = MakeAction(kIdEditCopy, QStringLiteral("&Copy"));
  copy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  QAction* paste = MakeAction(kIdEditPaste, QStringLiteral("&Paste"));
  paste->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
  edit->addAction(cut);
  edit->addAction(copy);
  edit->addAction(paste);
  edit->addAction(MakeAction(kIdEditPasteSpecial, QStringLiteral("Paste &Special...")));
  edit->addSeparator();
  edit->addAction(MakeAction(kIdEditSelectAll, QStringLiteral("Select A&ll"), QKeySequence(Qt::CTRL | Qt::Key_A)));
  edit->addSeparator();
  edit->addAction(MakeAction(kIdEditFind, QStringLiteral("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F)));
  edit->addAction(MakeAction(kIdEditRepeat, QStringLiteral("Find &Next"), QKeySequence(Qt::Key_F3)));
  edit->addAction(MakeAction(kIdEditReplace, QStringLiteral("R&eplace..."), QKeySequence(Qt::CTRL | Qt::Key_H)));

  QMenu* insert = bar->addMenu(QStringLiteral("I&nsert"));
  insert->addAction(MakeAction(kCmdTimeStamp, QStringLiteral("Insert &Time Stamp"), QKeySequence(Qt::ALT | Qt::Key_T)));
  insert->addAction(MakeAction(kCmdInsertPicture, QStringLiteral("&Picture...")));
  QMenu* fields = insert->addMenu(DaskinIcon(kCmdMergeField), QStringLiteral("&Merge Field"));
  for (int i = 0; i < coverpage::kCoverPageMergeFieldCount; ++i) {
    const auto& f = coverpage::kCoverPageMergeFields[i];
    // Field i gets command id kCmdMergeField + i, which OnCommand's range check maps back to the
    // same table entry. The tag follows a tab, so the menu shows it in its shortcut column.
    QAction* a = MakeAction(kCmdMergeField + i, QStringLiteral("%1\t%2").arg(QString::fromUtf8(f.name),
                                                                             QString::fromUtf8(f.tag)));
    // MakeAction gave the action the icon for its id; it is cleared so the field entries show
    // none.
    a->setIcon(QIcon());
    // Set for every field because the command table has text only for kCmdMergeField itself, which
    // is field 0.
    a->setStatusTip(QStringLiteral("Insert the merge field %1").arg(QString::fromUtf8(f.tag)));
    fields->addAction(a);
  }
  insert->addSeparator();
  QAction* object = MakeAction(kIdOleInsertNew, QStringLiteral("Insert &New Object..."));
  // The action stays disabled, so its trigger never reaches OnCommand.
  object->setEnabled(false);
  insert->addAction(object);

  QMenu* format = bar->addMenu(QStringLiteral("F&ormat"));
  format->addAction(MakeAction(kCmdFont, QStringLiteral("&Font..."), QKeySequence(Qt::ALT | Qt::Key_F)));
  format->addAction(MakeAction(kCmdColour, QStringLiteral("Font C&olor...")));
  format->addSeparator();
  format->addAction(MakeAction(kCmdBold, QStringLiteral("&Bold"), QKeySequence(Qt::ALT | Qt::Key_B), true));
  format->addAction(MakeAction(kCmdItalic, QStringLiteral("&Italic"), QKeySequence(Qt::ALT | Qt::Key_I), true));
  format->addAction(MakeAction(kCmdUnderline, QStringLiteral("&Underline"), QKeySequence(Qt::ALT | Qt::Key_U), true));
  format->addSeparator();
  format->addAction(MakeAction(kCmdAlignLeft, QStringLiteral("Align &Left"), QKeySequence(Qt::ALT | Qt::Key_L), true));
  format->addAction(MakeAction(kCmdAlignCenter, QStringLiteral("Align &Center"), QKeySequence(Qt::ALT | Qt::Key_C), true));
  format->addAction(MakeAction(kCmdAlignRight, QStringLiteral("Align &Right"), QKeySequence(Qt::ALT | Qt::Key_R), true));
  format->addSeparator();
  format->addAction(MakeAction(kCmdBullet, QStringLiteral("Bulle&t"), QKeySequence(Qt::ALT | Qt::Key_P), true));
  format->addAction(MakeAction(kCmdNumbering, QStringLiteral("&Numbering"), {}, true));
  format->addAction(MakeAction(kCmdIndentMore, QStringLiteral("Increase In&dent")));
  format->addAction(MakeAction(kCmdIndentLess, QStringLiteral("D&ecrease Indent")));
  format->addAction(MakeAction(kCmdParagraph, QStringLiteral("&Paragraph...")));

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->addAction(MakeAction(kIdViewToolbar, QStringLiteral("&Toolbar"), {}, true));
  view->addAction(MakeAction(kIdViewStatusBar, QStringLiteral("&Status Bar"), {}, true));

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addAction(MakeAction(kIdAppAbout, QStringLiteral("&About Daskin...")));
}

void CDaskinFrm::BuildToolbars() {
  toolbar_ = addToolBar(QStringLiteral("Standard"));
  toolbar_->setObjectName(QStringLiteral("ctl%1").arg(AFX_IDW_TOOLBAR));
  toolbar_->setIconSize(QSize(20, 20));
  toolbar_->setMovable(true);
  // Each row is one toolbar group, padded with zeros that the loop skips. A separator goes before
  // every group except the first.
  const int groups[][5] = {{kCmdNew, kCmdOpen, kCmdSave, 0, 0},
                           {kCmdPrint, kIdFilePrintPreview, 0, 0, 0},
                           {kIdEditFind, 0, 0, 0, 0},
                           {kIdEditCut, kIdEditCopy, kIdEditPaste, kIdEditUndo, 0},
                           {kCmdTimeStamp, 0, 0, 0, 0},
                           {kCmdFont, kCmdBold, kCmdItalic, kCmdUnderline, 0},
                           {kCmdAlignLeft, kCmdAlignCenter, kCmdAlignRight, 0, 0},
                           {kCmdBullet, 0, 0, 0, 0}};
  bool first = true;
  for (const auto& group : groups) {
    if (!first) toolbar_->addSeparator();
    first = false;
    for (int id : group) {
      // These are the same QAction objects as in the menus, so check states and enabled states
      // stay in step.
      if (id != 0) toolbar_->addAction(Action(id));
    }
  }

  formatBar_ = new QToolBar(QStringLiteral("Format Bar"), this);
  formatBar_->setObjectName(QStringLiteral("ctl%1").arg(IDW_FORMATBAR));
  formatBar_->setIconSize(QSize(20, 20));
  // The break puts the format bar on its own row below the standard toolbar.
  addToolBarBreak();
  addToolBar(formatBar_);
  fontBox_ = new QFontComboBox(formatBar_);
  SetCtlId(fontBox_, kCmdFontName);
  fontBox_->setToolTip(QStringLiteral("Font"));
  fontBox_->setStatusTip(QStringLiteral("All highlighted and ensuing text will use this font"));
  fontBox_->setMinimumContentsLength(16);
  formatBar_->addWidget(fontBox_);
  sizeBox_ = new QComboBox(formatBar_);
  SetCtlId(sizeBox_, kCmdFontSize);
  sizeBox_->setEditable(true);
  sizeBox_->setToolTip(QStringLiteral("Font Size"));
  sizeBox_->setStatusTip(QStringLiteral("All highlighted and ensuing text will have this size"));
  // The list only offers common sizes; the box is editable, so any number can be typed and checked
  // in the handler below.
  for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 36, 48, 72}) sizeBox_->addItem(QString::number(s));
  sizeBox_->setMinimumContentsLength(3);
  formatBar_->addWidget(sizeBox_);
  formatBar_->addSeparator();
  formatBar_->addAction(Action(kCmdColour));
  formatBar_->addSeparator();
  formatBar_->addAction(Action(kCmdNumbering));
  formatBar_->addAction(Action(kCmdIndentLess));
  formatBar_->addAction(Action(kCmdIndentMore));
  formatBar_->addSeparator();
  formatBar_->addAction(Action(kCmdInsertPicture));
  auto* merge = new QToolButton(formatBar_);
  merge->setIcon(DaskinIcon(kCmdMergeField));
  merge->setText(QStringLiteral("Merge Field"));
  merge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  merge->setPopupMode(QToolButton::InstantPopup);
  merge->setToolTip(QStringLiteral("Merge Field"));
  auto* mergeMenu = new QMenu(merge);
  // The button's menu reuses the Insert > Merge Field actions, so picking from either place runs
  // the same OnCommand case.
  for (int i = 0; i < coverpage::kCoverPageMergeFieldCount; ++i) mergeMenu->addAction(Action(kCmdMergeField + i));
  merge->setMenu(mergeMenu);
  formatBar_->addWidget(merge);

  // Both handlers hand focus back to the page so typing continues in the text after a choice.
  connect(fontBox_, &QFontComboBox::textActivated, this, [this](const QString& face) {
    view_->SetSelectionFaceName(face);
    view_->setFocus();
  });
  connect(sizeBox_, &QComboBox::textActivated, this, [this](const QString& size) {
    bool ok = false;
    const double points = size.toDouble(&ok);
    // Sizes reach the view in tenths of a point, rounded. For example, "10.5" gives 105 and
    // "10.46" gives int(104.6 + 0.5) = 105. Text that does not parse, and values at or below 0 or
    // above 1638, change nothing.
    if (ok && points > 0 && points <= 1638) view_->SetSelectionFontSize(static_cast<int>(points * 10 + 0.5));
    view_->setFocus();
  });
  // The check mark starts on because both toolbars were just shown.
  Action(kIdViewToolbar)->setChecked(true);
}

void CDaskinFrm::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("ctl%1").arg(AFX_IDW_STATUS_BAR));
  bar->showMessage(QStringLiteral("Ready"));
  const char* names[] = {"CAP", "NUM", "SCRL", "OVR"};
  // The panes are made in CAP, NUM, SCRL, OVR order with consecutive ids from ID_INDICATOR_CAPS,
  // so panes_[3] is the OVR pane.
  for (int i = 0; i < 4; ++i) {
    auto* pane = new QLabel(bar);
    SetCtlId(pane, ID_INDICATOR_CAPS + i);
    pane->setAlignment(Qt::AlignCenter);
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setFrameShadow(QFrame::Sunken);
    // The width fits the pane's label plus a margin, so the pane keeps its size while its text is
    // empty.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromLatin1(names[i])) + 14);
    // The lock keys' panes stay empty: their state is the desktop's, not ours to read.
    panes_[i] = pane;
    bar->addPermanentWidget(pane);
  }
  Action(kIdViewStatusBar)->setChecked(true);
}

// Maps an indicator id to a pane index from 0 to 3. Any other id, or a pane that was never built
// (print mode), gives an empty string.
QString CDaskinFrm::PaneText(int indicator) const {
  const int i = indicator - ID_INDICATOR_CAPS;
  if (i < 0 || i > 3 || panes_[i] == nullptr) return QString();
  return panes_[i]->text();
}

void CDaskinFrm::UpdateOvrPane(int virtualKey) {
  // Only the Insert key matters here. The pane shows the edit's current overwrite mode instead of
  // flipping its own state, so it cannot drift from what the view did with the key.
  if (virtualKey != CDaskinView::kVkInsert || panes_[3] == nullptr) return;
  panes_[3]->setText(view_->Edit()->overwriteMode() ? QStringLiteral("OVR") : QString());
}

QString CDaskinFrm::DocumentName() const {
  // A page made by File > New is untitled until it is saved; the page before it keeps its
  // name while New asks about it.
  if ((newPage_ && session_->Untitled()) || session_->Record().CoverPagePath().empty()) {
    return QString::fromLatin1(kDaskinUntitled);
  }
  return QFileInfo(QString::fromStdString(session_->Record().CoverPagePath())).fileName();
}

void CDaskinFrm::UpdateTitle() {
  const QString name = DocumentName();
  // Gives, for example, "letter.cvr* - " followed by kDaskinTitle while the page has unsaved
  // changes, and no asterisk once it is saved.
  setWindowTitle(QStringLiteral("%1%2 - %3").arg(name, view_->IsModified() ? QStringLiteral("*") : QString(),
                                                 QString::fromLatin1(kDaskinTitle)));
}

void CDaskinFrm::UpdateCommandStates() {
  // Returns until the menu actions exist; the rest assumes all of them do.
  if (Action(kCmdBold) == nullptr) return;
  Action(kCmdBold)->setChecked(view_->IsSelectionBold());
  Action(kCmdItalic)->setChecked(view_->IsSelectionItalic());
  Action(kCmdUnderline)->setChecked(view_->IsSelectionUnderline());
  // Uses the view's numbering (1 left, 2 right, 3 center). A justified paragraph (4) leaves all
  // three alignment buttons unchecked.
  const int align = view_->Alignment();
  Action(kCmdAlignLeft)->setChecked(align == 1);
  Action(kCmdAlignRight)->setChecked(align == 2);
  Action(kCmdAlignCenter)->setChecked(align == 3);
  Action(kCmdBullet)->setChecked(view_->HasBullet());
  Action(kCmdNumbering)->setChecked(view_->HasNumbering());
  // Print stays disabled while view_->printing is set, which also keeps a second print from
  // starting.
  Action(kCmdPrint)->setEnabled(view_->printing == 0);
  Action(kIdEditUndo)->setEnabled(view_->Document()->isUndoAvailable());
  // fontBox_ only exists when the toolbars were built.
  if (fontBox_ != nullptr) {
    const QTextCharFormat f = view_->SelectionFormat();
    const QString face = f.fontFamilies().toStringList().value(0);
    if (!face.isEmpty()) {
      // The blockers keep the boxes' own change signals quiet while they are set from the
      // selection, so showing the format does not re-apply it.
      QSignalBlocker block(fontBox_);
      fontBox_->setCurrentFont(QFont(face));
      fontBox_->setEditText(face);
    }
    QSignalBlocker block(sizeBox_);
    // A format without a point size reports 0 and is shown as 12.
    const double points = f.fontPointSize() > 0 ? f.fontPointSize() : 12;
    sizeBox_->setEditText(QString::number(points));
  }
}

void CDaskinFrm::PostCommand(int id, qint64 param) {
  // The zero-delay timer runs the command after the current event has returned to the event loop.
  QTimer::singleShot(0, this, [this, id, param] { OnCommand(id, param); });
}

bool CDaskinFrm::OnCommand(int id, qint64 param) {
  bool handled = true;
  // Merge field ids form a range that the switch cannot match. Each inserts its field's tag at the
  // cursor and skips the check mark refresh, since inserting text does not change them.
  if (id >= kCmdMergeField && id < kCmdMergeField + coverpage::kCoverPageMergeFieldCount) {
    view_->InsertText(QString::fromUtf8(coverpage::kCoverPageMergeFields[id - kCmdMergeField].tag));
    emit commandHandled(id);
    return true;
  }
  switch (id) {
    case kCmdFont: OnFont(); break;
    case kCmdBold: view_->ToggleBold(); break;
    case kCmdItalic: view_->ToggleItalic(); break;
    case kCmdUnderline: view_->ToggleUnderline(); break;
    case kCmdAlignLeft: view_->SetAlignment(1); break;
    case kCmdAlignCenter: view_->SetAlignment(3); break;
    case kCmdAlignRight: view_->SetAlignment(2); break;
    case kCmdBullet: view_->ToggleBullet(); break;
    case kCmdNumbering: view_->ToggleNumbering(); break;
    case kCmdIndentMore: view_->ChangeIndent(1); break;
    case kCmdIndentLess: view_->ChangeIndent(-1); break;
    case kCmdParagraph: OnParagraph(); break;
    case kCmdColour: OnColour(); break;
    case kCmdInsertPicture: OnInsertPicture(); break;
    case kCmdPrint:
      // A print request while one is running is ignored.
      if (view_->printing) break;
      if (plan_.directPrint) {
        PrintToFax();
      } else {
        // Without direct printing the dialog is queued rather than opened from inside the
        // triggering event.
        PostCommand(kIdFilePrint);
      }
      break;
    case kIdFilePrint: OnPrintWithDialog(); break;
    case kIdFilePrintDirect: PrintToFax(); break;
    case kCmdTimeStamp: view_->InsertTimeStamp(); break;
    // Only the low 16 bits of the parameter carry the key.
    case kCmdKeyReleased: UpdateOvrPane(static_cast<int>(param & 0xFFFF)); break;
    // Prints the recipient's copy, then queues Exit. closeEvent skips the save prompt when
    // plan_.printToFax is set, so the exit does not stop to ask.
    case kCmdPrintToFaxAndExit:
      PrintToFax(true);
      PostCommand(kIdAppExit);
      break;
    case kCmdNew:
      // BeginNew runs now, before the queued OnFileNew. So when OnFileNew asks about unsaved
      // changes the session is already untitled, while newPage_ is still false and DocumentName
      // keeps the old name.
      PostCommand(kIdFileNew);
      session_->BeginNew();
      break;
    case kIdFileNew: OnFileNew(); break;
    case kCmdOpen:
      // The session calls the chooser and then LoadPage. The title is refreshed afterwards because
      // the path may have changed.
      session_->Open(chooseToOpen, [this](const std::string& path) { return LoadPage(path); });
      UpdateTitle();
      break;
    case kCmdSave:
      session_->Save(chooseToSave, [this](const std::string& path) { return WritePage(path); });
      UpdateTitle();
      break;
    case kCmdSaveAs:
      session_->SaveAs(chooseToSave, [this](const std::string& path) { return WritePage(path); });
      UpdateTitle();
      break;
    case kIdFilePrintPreview: OnPrintPreview(); break;
    case kIdFilePrintSetup: OnPrintSetup(); break;
    case kIdAppExit: close(); break;
    case kIdAppAbout: {
      daskin::CAboutDlg about(this);
      about.DoModal();
      break;
    }
    case kIdEditUndo: view_->Edit()->undo(); break;
    case kIdEditCut: view_->Edit()->cut(); break;
    case kIdEditCopy: view_->Edit()->copy(); break;
    case kIdEditPaste: view_->Edit()->paste(); break;
    case kIdEditPasteSpecial: {
      const QMimeData* data = QApplication::clipboard()->mimeData();
      // Inserts only the clipboard's plain text, dropping formatting. It does nothing when the
      // clipboard holds no text.
      if (data != nullptr && data->hasText()) view_->Edit()->textCursor().insertText(data->text());
      break;
    }
    case kIdEditSelectAll: view_->Edit()->selectAll(); break;
    case kIdEditFind: OnFind(false); break;
    case kIdEditReplace: OnFind(true); break;
    case kIdEditRepeat:
      // Find Next before any search opens the Find dialog instead.
      if (find_ == nullptr) {
        OnFind(false);
      } else {
        find_->FindNext();
      }
      break;
    case kIdViewToolbar:
      // toolbar_ is null in print mode. Both bars follow the standard toolbar's visibility, so
      // hiding one way and showing the other can't split them.
      if (toolbar_ != nullptr) {
        const bool show = !toolbar_->isVisible();
        toolbar_->setVisible(show);
        formatBar_->setVisible(show);
        Action(kIdViewToolbar)->setChecked(show);
      }
      break;
    case kIdViewStatusBar: {
      const bool show = !statusBar()->isVisible();
      statusBar()->setVisible(show);
      Action(kIdViewStatusBar)->setChecked(show);
      break;
    }
    // Unknown ids return false without refreshing states or emitting commandHandled.
    default: handled = false; break;
  }
  if (handled) {
    UpdateCommandStates();
    emit commandHandled(id);
  }
  return handled;
}

// Default target of chooseToOpen as set in the constructor.
std::optional<std::string> CDaskinFrm::ChooseCoverPageToOpen() {
  return ChooseCoverPage(false);
}

// Default target of chooseToSave as set in the constructor.
std::optional<std::string> CDaskinFrm::ChooseCoverPageToSave() {
  return ChooseCoverPage(true);
}

// The program's own file dialogs: one filter, the messages folder first, the answer in a
// buffer of the editor's path size.
std::optional<std::string> CDaskinFrm::ChooseCoverPage(bool save) {
  QFileDialog dlg(this, QString::fromLatin1(save ? kSaveCoverPageTitle : kOpenCoverPageTitle),
                  DialogFolder(session_->Folders().messages), QString::fromLatin1(kCoverPageFilter));
  // The Qt dialog is used instead of the desktop's, so its look and behaviour are the same
  // everywhere the editor runs.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts new names; opening accepts only files that exist. setDefaultSuffix appends .cvr
  // to a name typed without a suffix.
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QStringLiteral("cvr"));
  // Cancelling, or an empty selection, returns nullopt, which the session callers see as no file
  // chosen.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  std::string path = dlg.selectedFiles().first().toStdString();
  if (path.size() > coverpage::kDaskinMaxPath) path.resize(coverpage::kDaskinMaxPath);
  return path;
}

// The bool goes back to the session's Save or SaveAs. A failure is also reported to the user here.
bool CDaskinFrm::WritePage(const std::string& path) {
  if (view_->SaveCoverPage(path)) return true;
  Prompt(this, kDaskinTitle, kFailedToSave, PromptButtons::kOk, PromptIcon::kWarning);
  return false;
}

// The reason, when the view gave one, is appended after a blank line; otherwise only kFailedToOpen
// is shown.
std::string FailedToOpenText(const std::string& why) {
  std::string text = kFailedToOpen;
  if (!why.empty()) text += "\n\n" + why;
  return text;
}

bool CDaskinFrm::LoadPage(const std::string& path) {
  std::string why;
  if (view_->LoadCoverPage(path, &why)) return true;
  Prompt(this, kDaskinTitle, FailedToOpenText(why), PromptButtons::kOk, PromptIcon::kWarning);
  return false;
}

// A refused save (Cancel) keeps the current page. newPage_ is set after NewCoverPage so
// DocumentName reports the untitled name only from here on.
void CDaskinFrm::OnFileNew() {
  if (!SaveModified()) return;
  view_->NewCoverPage();
  newPage_ = true;
  UpdateTitle();
}

// Tries a save first. The question is asked only if the page is still modified afterwards, that
// is, when the save was cancelled or failed. Yes saves again and succeeds only if that clears the
// flag. No returns true and the changes are dropped; Cancel or closing the prompt returns false.
bool CDaskinFrm::SaveModified() {
  if (!view_->IsModified()) return true;
  OnCommand(kCmdSave);
  if (!view_->IsModified()) return true;
  const std::string question = QString::fromLatin1(kSaveChangesTo).arg(DocumentName()).toStdString();
  const int answer = Prompt(this, kDaskinTitle, question, PromptButtons::kYesNoCancel, PromptIcon::kWarning);
  if (answer == kPromptCancel || answer == kPromptClosed) return false;
  if (answer == kPromptYes) {
    OnCommand(kCmdSave);
    return !view_->IsModified();
  }
  return true;
}

void CDaskinFrm::closeEvent(QCloseEvent* e) {
  // A second close, such as the queued Exit after a close already passed, is accepted without
  // asking again.
  if (closing_) {
    e->accept();
    return;
  }
  // In print-to-fax mode the page is never offered for saving.
  if (!plan_.printToFax && !SaveModified()) {
    e->ignore();
    return;
  }
  closing_ = true;
  if (find_ != nullptr) find_->hide();
  // The destructor calls OnDestroy too; destroyed_ makes the second call do nothing.
  OnDestroy();
  e->accept();
  emit frameClosed();
}

void CDaskinFrm::OnDestroy() {
  // Runs its body once, whether reached from closeEvent or the destructor, so the session is
  // written back at most once.
  if (destroyed_) return;
  destroyed_ = true;
  if (plan_.writeBackAtExit) session_->WriteBackAtExit();
}

void CDaskinFrm::PrintToFax(bool forRecipient) {
  // Setting printing and refreshing disables Print for the length of the job.
  view_->printing = 1;
  UpdateCommandStates();
  // Rendered for a recipient (print mode): brel leaves the recipient's merge values beside
  // the record; they are filled into a copy, the page being edited keeps its tags.
  coverpage::CoverMergeValues values;
  std::unique_ptr<QTextDocument> merged;
  if (forRecipient &&
      coverpage::ReadCoverMergeFile(session_->Folders().data + "/" + coverpage::kCoverMergeFileName, &values)) {
    // The clone gets the recipient's values, so the page being edited keeps its merge tags. If the
    // merge file can't be read, the page is printed unmerged.
    merged.reset(view_->Document()->clone());
    ApplyCoverMerge(merged.get(), values);
  }
  // The job is named after the printer; a render's job also carries brel's token for the render
  // (the record's capture target), by which the capture tells its page from any other print.
  std::string docName = coverpage::DaskinFaxPrinterName(coverpage::kDaskinLinuxVersionCode);
  const uint32_t token = session_->Record().captureTarget;
  // A zero capture target leaves the job named after the printer alone.
  if (forRecipient && token != 0) docName = printer::RenderJobTitle(docName, token);
  // Prints the merged copy when one was made, otherwise the edited document itself.
  const bool printed = PrintToFaxPrinter(merged ? *merged : *view_->Document(),
                                         QString::fromLatin1(coverpage::kFaxPrinterQueue),
                                         QString::fromStdString(docName));
  // Only a failed recipient print is recorded in printFailed_; failures from the Print command are
  // not.
  if (forRecipient && !printed) printFailed_ = true;
  view_->printing = 0;
  UpdateCommandStates();
}

void CDaskinFrm::OnPrintWithDialog() {
  // The printer is created on first use and shared by Print, Preview and Page Setup, so settings
  // chosen in one carry over to the others.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dlg(printer_.get(), this);
  dlg.setWindowTitle(QStringLiteral("Print"));
  if (dlg.exec() != QDialog::Accepted) return;
  // printing is set only for the length of the job, after the dialog was accepted.
  view_->printing = 1;
  PrintOnPrinter(*view_->Document(), printer_.get());
  view_->printing = 0;
}

void CDaskinFrm::OnPrintPreview() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintPreviewDialog dlg(printer_.get(), this);
  dlg.setWindowTitle(QStringLiteral("Cover Page Preview"));
  // The preview asks for pages whenever it redraws, and each time it gets a fresh render of the
  // current document.
  connect(&dlg, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* printer) { PrintOnPrinter(*view_->Document(), printer); });
  dlg.resize(900, 900);
  dlg.exec();
}

void CDaskinFrm::OnPrintSetup() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPageSetupDialog dlg(printer_.get(), this);
  dlg.exec();
}

void CDaskinFrm::OnFont() {
  const QTextCharFormat f = view_->SelectionFormat();
  QFont font;
  const QString face = f.fontFamilies().toStringList().value(0);
  if (!face.isEmpty()) font.setFamily(face);
  // A selection without a point size opens the dialog at 12 points.
  font.setPointSizeF(f.fontPointSize() > 0 ? f.fontPointSize() : 12);
  font.setWeight(QFont::Bold);
  font.setItalic(f.fontItalic());
  font.setUnderline(f.fontUnderline());
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font, this, QStringLiteral("Font"),
                                            QFontDialog::DontUseNativeDialog);
  // Cancelling the dialog leaves the selection unchanged.
  if (!ok) return;
  // Weight exactly bold applies bold; each toggle flips its flag after applying.
  view_->SetNextBold(chosen.weight() == QFont::Bold ? 1 : 0);
  view_->ToggleBold();
  view_->SetNextItalic(chosen.italic() ? 1 : 0);
  view_->ToggleItalic();
  view_->SetNextUnderline(chosen.underline() ? 1 : 0);
  view_->ToggleUnderline();
  view_->SetSelectionFaceName(chosen.family());
  // Size in tenths of a point, rounded. For example, 10.5 points becomes 105.
  view_->SetSelectionFontSize(static_cast<int>(chosen.pointSizeF() * 10 + 0.5));
}

void CDaskinFrm::OnColour() {
  const QTextCharFormat f = view_->SelectionFormat();
  // A selection with no foreground brush opens the dialog on black.
  const QColor start = f.foreground().style() != Qt::NoBrush ? f.foreground().color() : QColor(Qt::black);
  const QColor chosen = QColorDialog::getColor(start, this, QStringLiteral("Font Color"),
                                               QColorDialog::DontUseNativeDialog);
  // A cancelled dialog returns an invalid colour, which leaves the text as it is.
  if (chosen.isValid()) view_->SetSelectionColour(chosen);
}

void CDaskinFrm::OnParagraph() {
  CParagraphDlg dlg(view_->ParagraphFormat(), this);
  // The format is applied only when the dialog closes with OK.
  if (dlg.DoModal() == CParagraphDlg::IDOK) view_->SetParagraphFormat(dlg.Format());
}

void CDaskinFrm::OnInsertPicture() {
  QFileDialog dlg(this, QStringLiteral("Insert Picture"), DialogFolder(session_->Folders().messages),
                  QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // The view reports whether the file could be read as a picture; on false nothing is inserted.
  if (!view_->InsertPicture(dlg.selectedFiles().first())) {
    Prompt(this, kDaskinTitle, "The picture cannot be read.", PromptButtons::kOk, PromptIcon::kWarning);
  }
}

void CDaskinFrm::OnFind(bool replace) {
  // The dialog is made once, parented to the frame, and reused. Later calls only show it, in Find
  // or Replace form, so Find Next can repeat its last search.
  if (find_ == nullptr) find_ = new CFindReplaceDlg(view_->Edit(), this);
  find_->ShowFor(replace);
}

}  // namespace tarvix
