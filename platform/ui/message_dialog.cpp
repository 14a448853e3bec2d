/*
 * Implements the message dialog and the read-only text viewer on top of PortDialog.
 * ShowMessageDialog builds a CMessageDlg from the request, runs it modally, then reads back the
 * button number and the edited text. The constructor cuts the texts and builds four hidden
 * buttons, and OnInitDialog fills in captions and shows only the captioned ones. OnButton or the
 * close box ends the dialog through EndDialog, and CutUtf8 keeps every cut on a UTF-8 character
 * boundary.
 */
#include "platform/ui/message_dialog.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>
#include <utility>

#include "platform/ui/dialog_stack.h"

namespace tarvix {

std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Steps back over continuation bytes (10xxxxxx) so the cut lands before a lead byte: for "aé"
  // (61 C3 A9) and maxBytes 2, text[2] is A9, so n drops to 1 and "a" remains.
  std::size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

int ShowMessageDialog(const MessageDialogRequest& request, std::string* edited) {
  CMessageDlg dialog(request);
  dialog.DoModal();
  if (edited != nullptr) *edited = dialog.EditText();
  return dialog.Result();
}

// ---------------------------------------------------------------- CMessageDlg

CMessageDlg::CMessageDlg(MessageDialogRequest request, QWidget* parent)
    : PortDialog(IDD, parent), request_(std::move(request)) {
  request_.text = CutUtf8(request_.text, MessageDialogRequest::kTextLimit);
  // editSize counts a terminator, so the default 512 leaves 511 bytes of text, while an editSize
  // of 0 leaves none instead of wrapping below zero.
  const std::size_t editLimit = request_.editSize > 0 ? request_.editSize - 1 : 0;
  request_.editText = CutUtf8(request_.editText, editLimit);
  editText_ = request_.editText;
  setWindowTitle(QString::fromStdString(request_.title));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  text_ = MakeCtl<QLabel>(IDC_TEXT);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setMinimumWidth(380);
  text_->setMaximumWidth(520);
  top->addWidget(text_, 1);
  layout->addLayout(top);
  edit_ = MakeCtl<QLineEdit>(IDC_EDIT);
  // This caps characters, not bytes, which is why OnButton still cuts the result to editSize - 1
  // bytes.
  edit_->setMaxLength(511);
  layout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (int n = 0; n < 4; ++n) {
    auto* button = MakeCtl<QPushButton>(IDC_BUTTON1 + n);
    button->setAutoDefault(false);
    button->setMinimumWidth(88);
    // Buttons start hidden; OnInitDialog shows only those whose caption is set.
    button->hide();
    // Capturing n by value gives the n-th button the result n + 1, matching Result's range of 1 to
    // 4.
    connect(button, &QPushButton::clicked, this, [this, n] { OnButton(n + 1); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CMessageDlg::OnInitDialog() {
  text_->setText(QString::fromStdString(request_.text));
  edit_->setText(QString::fromStdString(request_.editText));
  edit_->setVisible(!request_.hideEdit);
  QPushButton* first = nullptr;
  for (int n = 0; n < 4; ++n) {
    auto* button = Ctl<QPushButton>(IDC_BUTTON1 + n);
    if (request_.buttons[n].empty()) continue;
    button->setText(QString::fromStdString(request_.buttons[n]));
    button->setVisible(true);
    button->setEnabled(true);
    if (first == nullptr) first = button;
  }
  // Enter presses the first button, also while the edit line has the focus.
  if (first != nullptr) first->setDefault(true);
  // Sizing to the captions just set comes before centring, so the centring uses the final size.
  adjustSize();
  CentreOnDesktop(this);
  // The dialog is not shown yet, so the edit line's own visibility says nothing here.
  if (!request_.hideEdit) {
    edit_->setFocus();
  } else if (first != nullptr) {
    first->setFocus();
  }
  return true;
}

void CMessageDlg::OnButton(int n) {
  result_ = n;
  const std::size_t editLimit = request_.editSize > 0 ? request_.editSize - 1 : 0;
  // The edit line is read only here; closing the window leaves editText_ at the cut starting text.
  editText_ = CutUtf8(edit_->text().toStdString(), editLimit);
  EndDialog(n);
}

void CMessageDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();  // Escape does not close the message dialog
    return;
  }
  // Every other key falls through to the base dialog's handling.
  PortDialog::keyPressEvent(e);
}

void CMessageDlg::closeEvent(QCloseEvent* e) {
  // The close box ends it with result 0 (no button pressed).
  e->accept();
  EndDialog(0);
}

// ---------------------------------------------------------------- CTextViewDlg

CTextViewDlg::CTextViewDlg(const QString& title, const QString& text, QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  text_ = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Without wrapping, columns of fixed-pitch text stay aligned and long lines scroll sideways.
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setPlainText(text);
  layout->addWidget(text_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* close = MakeCtl<QPushButton>(IDC_CLOSE, tr("&Close"));
  close->setMinimumWidth(88);
  connect(close, &QPushButton::clicked, this, [this] { EndDialog(1); });
  row->addWidget(close);
  layout->addLayout(row);
  resize(640, 480);
}

bool CTextViewDlg::OnInitDialog() {
  // Putting the cursor at the start makes the view open at the first line of the text.
  QTextCursor cursor = text_->textCursor();
  cursor.movePosition(QTextCursor::Start);
  text_->setTextCursor(cursor);
  text_->setFocus();
  CentreOnDesktop(this);
  return true;
}

}  // namespace tarvix
