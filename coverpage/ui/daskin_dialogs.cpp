/*
 * Builds the editor's dialogs in code: the About box, the Paragraph dialog and the Find and
 * Replace dialog. CParagraphDlg works on its own copy of a ParaFormat, shows twips as inches and
 * writes the copy back only when OK is pressed. CFindReplaceDlg is hidden rather than closed, so
 * it is reused; ShowFor switches it between Find and Replace, and every search runs on the
 * QTextEdit it was given and moves that edit's cursor.
 */
#include "coverpage/ui/daskin_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_icons.h"
#include "platform/prompter.h"

namespace tarvix {

daskin::CAboutDlg::CAboutDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle(QStringLiteral("About Tarvix Cover Page Editor"));
}

bool daskin::CAboutDlg::OnInitDialog() {
  // The controls are built here; the fixed-size layout keeps the box from being resized.
  auto* icon = MakeCtl<QLabel>(IDC_ICON);
  icon->setPixmap(DaskinProgramIcon().pixmap(48, 48));
  auto* version = MakeCtl<QLabel>(IDC_VERSION, QStringLiteral("Daskin Version 1.0"));
  auto* ok = MakeCtl<QPushButton>(IDOK, QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addSpacing(12);
  row->addWidget(version, 1, Qt::AlignVCenter);
  row->addSpacing(24);
  row->addWidget(ok, 0, Qt::AlignTop);
  row->setSizeConstraint(QLayout::SetFixedSize);
  setLayout(row);
  return true;
}

namespace {

QDoubleSpinBox* InchBox(double twips) {
  // Shows twips as inches at 1440 twips per inch, e.g. 720 twips as 0.50", between -8.5 and 8.5
  // inches in quarter-inch steps.
  auto* box = new QDoubleSpinBox;
  box->setRange(-8.5, 8.5);
  box->setDecimals(2);
  box->setSingleStep(0.25);
  box->setSuffix(QStringLiteral("\""));
  box->setValue(twips / 1440.0);
  return box;
}

int32_t TwipsOf(const QDoubleSpinBox* box, int32_t kept) {
  // Unchanged values keep their exact twips.
  if (std::fabs(box->value() - std::round(kept / 1440.0 * 100) / 100) < 0.001) return kept;
  return static_cast<int32_t>(std::lround(box->value() * 1440.0));
}

}  // namespace

CParagraphDlg::CParagraphDlg(const coverpage::ParaFormat& format, QWidget* parent)
    : PortDialog(IDD, parent), format_(format) {
  setWindowTitle(QStringLiteral("Paragraph"));
}

bool CParagraphDlg::OnInitDialog() {
  auto* indents = new QGroupBox(QStringLiteral("Indentation"), this);
  auto* iform = new QFormLayout(indents);
  QDoubleSpinBox* left = InchBox(format_.leftIndent);
  QDoubleSpinBox* right = InchBox(format_.rightIndent);
  QDoubleSpinBox* first = InchBox(format_.firstIndent);
  SetCtlId(left, IDC_LEFT);
  SetCtlId(right, IDC_RIGHT);
  SetCtlId(first, IDC_FIRST);
  iform->addRow(QStringLiteral("&Left:"), left);
  iform->addRow(QStringLiteral("&Right:"), right);
  iform->addRow(QStringLiteral("&First line:"), first);
  auto* spacing = new QGroupBox(QStringLiteral("Spacing"), this);
  auto* sform = new QFormLayout(spacing);
  QDoubleSpinBox* before = InchBox(format_.spaceBefore);
  QDoubleSpinBox* after = InchBox(format_.spaceAfter);
  // Spacing cannot be negative while indents can, e.g. a negative first-line indent.
  before->setMinimum(0);
  after->setMinimum(0);
  SetCtlId(before, IDC_BEFORE);
  SetCtlId(after, IDC_AFTER);
  sform->addRow(QStringLiteral("&Before:"), before);
  sform->addRow(QStringLiteral("A&fter:"), after);
  auto* align = MakeCtl<QComboBox>(IDC_ALIGN);
  align->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"),
                   QStringLiteral("Justified")});
  switch (format_.align) {
    case coverpage::ParaAlign::Left: align->setCurrentIndex(0); break;
    case coverpage::ParaAlign::Center: align->setCurrentIndex(1); break;
    case coverpage::ParaAlign::Right: align->setCurrentIndex(2); break;
    case coverpage::ParaAlign::Justify: align->setCurrentIndex(3); break;
  }
  auto* alignRow = new QFormLayout;
  alignRow->addRow(QStringLiteral("&Alignment:"), align);
  auto* ok = MakeCtl<QPushButton>(IDOK, QStringLiteral("OK"));
  auto* cancel = MakeCtl<QPushButton>(IDCANCEL, QStringLiteral("Cancel"));
  ok->setDefault(true);
  // Captures the controls by pointer; each measure is read back through TwipsOf so untouched
  // fields keep their exact twips.
  connect(ok, &QPushButton::clicked, this, [=, this] {
    format_.leftIndent = TwipsOf(left, format_.leftIndent);
    format_.rightIndent = TwipsOf(right, format_.rightIndent);
    format_.firstIndent = TwipsOf(first, format_.firstIndent);
    format_.spaceBefore = TwipsOf(before, format_.spaceBefore);
    format_.spaceAfter = TwipsOf(after, format_.spaceAfter);
    static const coverpage::ParaAlign kAligns[] = {coverpage::ParaAlign::Left, coverpage::ParaAlign::Center,
                                                   coverpage::ParaAlign::Right, coverpage::ParaAlign::Justify};
    // clamp turns an index of -1 (no item chosen) into Left.
    format_.align = kAligns[std::clamp(align->currentIndex(), 0, 3)];
    EndDialog(IDOK);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(indents);
  boxes->addWidget(spacing);
  auto* all = new QVBoxLayout(this);
  all->addLayout(boxes);
  all->addLayout(alignRow);
  all->addLayout(buttons);
  all->setSizeConstraint(QLayout::SetFixedSize);
  return true;
}

CFindReplaceDlg::CFindReplaceDlg(QTextEdit* edit, QWidget* parent) : QDialog(parent), edit_(edit) {
  // The replace label, field and buttons are kept as members, with Replace and Replace All in one
  // widget, so ShowFor can hide them all for Find.
  what_ = new QLineEdit;
  with_ = new QLineEdit;
  word_ = new QCheckBox(QStringLiteral("Match &whole word only"));
  matchCase_ = new QCheckBox(QStringLiteral("Match &case"));
  SetCtlId(what_, IDC_FIND_WHAT);
  SetCtlId(with_, IDC_REPLACE_WITH);
  SetCtlId(word_, IDC_MATCH_WORD);
  SetCtlId(matchCase_, IDC_MATCH_CASE);
  auto* next = new QPushButton(QStringLiteral("&Find Next"));
  auto* replace = new QPushButton(QStringLiteral("&Replace"));
  auto* replaceAll = new QPushButton(QStringLiteral("Replace &All"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  SetCtlId(next, IDC_FIND_NEXT);
  SetCtlId(replace, IDC_REPLACE);
  SetCtlId(replaceAll, IDC_REPLACE_ALL);
  SetCtlId(cancel, IDCANCEL);
  next->setDefault(true);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Fi&nd what:")), 0, 0);
  grid->addWidget(what_, 0, 1);
  replaceRow_ = new QLabel(QStringLiteral("Re&place with:"));
  grid->addWidget(replaceRow_, 1, 0);
  grid->addWidget(with_, 1, 1);
  grid->addWidget(word_, 2, 0, 1, 2);
  grid->addWidget(matchCase_, 3, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(next);
  replaceButtons_ = new QWidget;
  auto* rb = new QVBoxLayout(replaceButtons_);
  rb->setContentsMargins(0, 0, 0, 0);
  rb->addWidget(replace);
  rb->addWidget(replaceAll);
  buttons->addWidget(replaceButtons_);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  auto* all = new QHBoxLayout(this);
  all->addLayout(grid, 1);
  all->addLayout(buttons);
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(replace, &QPushButton::clicked, this, [this] { ReplaceOne(); });
  connect(replaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  // Cancel only hides the dialog, so its text and check boxes remain for the next ShowFor.
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

void CFindReplaceDlg::ShowFor(bool replace) {
  setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
  replaceRow_->setVisible(replace);
  with_->setVisible(replace);
  replaceButtons_->setVisible(replace);
  // A selection becomes the search text only within one paragraph; selectedText marks paragraph
  // breaks with QChar::ParagraphSeparator.
  const QString selected = edit_->textCursor().selectedText();
  if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) what_->setText(selected);
  show();
  raise();
  what_->setFocus();
  what_->selectAll();
}

bool CFindReplaceDlg::FindNext() {
  // An empty search does nothing and shows no message.
  if (what_->text().isEmpty()) return false;
  QTextDocument::FindFlags flags;
  if (word_->isChecked()) flags |= QTextDocument::FindWholeWords;
  if (matchCase_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  QTextDocument* doc = edit_->document();
  // Searches from the edit's cursor, after its selection if it has one, so repeated presses move
  // on; with no match it wraps to position 0.
  QTextCursor found = doc->find(what_->text(), edit_->textCursor(), flags);
  if (found.isNull()) found = doc->find(what_->text(), 0, flags);
  if (found.isNull()) {
    Prompt(this, kDaskinTitle, "Cannot find the string '" + what_->text().toStdString() + "'.",
           PromptButtons::kOk, PromptIcon::kInformation);
    return false;
  }
  edit_->setTextCursor(found);
  return true;
}

bool CFindReplaceDlg::ReplaceOne() {
  QTextCursor cur = edit_->textCursor();
  const Qt::CaseSensitivity cs = matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // Replaces only when the selection equals the search text under the case setting (whole word is
  // not rechecked), so the first press finds and the next press replaces.
  if (cur.hasSelection() && cur.selectedText().compare(what_->text(), cs) == 0) cur.insertText(with_->text());
  return FindNext();
}

int CFindReplaceDlg::ReplaceAll() {
  if (what_->text().isEmpty()) return 0;
  QTextDocument::FindFlags flags;
  if (word_->isChecked()) flags |= QTextDocument::FindWholeWords;
  if (matchCase_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  QTextDocument* doc = edit_->document();
  QTextCursor edit(doc);
  // All replacements form one edit block, so one undo takes them all back.
  edit.beginEditBlock();
  int n = 0;
  // Starts at the top and does not wrap; the count of replacements is returned.
  QTextCursor found = doc->find(what_->text(), 0, flags);
  while (!found.isNull()) {
    found.insertText(with_->text());
    ++n;
    // After insertText the cursor sits just past the new text, so replacing 'a' with 'aa' moves on
    // instead of matching its own output.
    found = doc->find(what_->text(), found, flags);
  }
  edit.endEditBlock();
  return n;
}

}  // namespace tarvix
