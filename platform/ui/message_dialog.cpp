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
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/ui/dialog_stack.h"

MessageDialogBlock g_MessageDlgBlock;
char g_MessageDlgTitle[256] = {};
std::string g_TextViewTitle;
std::string g_TextViewText;

namespace {

// Copies at most size - 1 bytes, never ending inside a UTF-8 character.
void CopyBounded(char* dst, const char* src, std::size_t size) {
  if (dst == nullptr || size == 0) return;
  if (src == nullptr) src = "";
  std::size_t n = std::strlen(src);
  if (n > size - 1) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  std::memmove(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void ClearMessageDialogBlock() {
  g_MessageDlgBlock = MessageDialogBlock{};
  g_MessageDlgTitle[0] = '\0';
}

int ShowMessageDialog(char* editText, std::size_t editSize, const char* format, ...) {
  MessageDialogBlock block = g_MessageDlgBlock;  // this call's own copy
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  va_end(args);
  CopyBounded(block.text, text, sizeof block.text);
  if (editText != nullptr) CopyBounded(block.editText, editText, std::min(editSize, sizeof block.editText));
  {
    CMessageDlg dialog(&block, QString::fromUtf8(g_MessageDlgTitle));
    dialog.DoModal();
  }
  if (editText != nullptr && editSize > 0) CopyBounded(editText, block.editText, editSize);
  g_MessageDlgBlock.result = block.result;
  std::memcpy(g_MessageDlgBlock.editText, block.editText, sizeof block.editText);
  return block.result;
}

// ---------------------------------------------------------------- CMessageDlg

CMessageDlg::CMessageDlg(MessageDialogBlock* block, const QString& title, QWidget* parent)
    : PortDialog(IDD, parent), block_(block) {
  setWindowTitle(title);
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
  edit_->setMaxLength(511);
  layout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (int n = 0; n < 4; ++n) {
    auto* button = MakeCtl<QPushButton>(IDC_BUTTON1 + n);
    button->setAutoDefault(false);
    button->setMinimumWidth(88);
    button->hide();
    connect(button, &QPushButton::clicked, this, [this, n] { OnButton(n + 1); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CMessageDlg::OnInitDialog() {
  text_->setText(QString::fromUtf8(block_->text));
  edit_->setText(QString::fromUtf8(block_->editText));
  edit_->setVisible(block_->hideEdit != 1);
  QPushButton* first = nullptr;
  for (int n = 0; n < 4; ++n) {
    auto* button = Ctl<QPushButton>(IDC_BUTTON1 + n);
    if (block_->button[n][0] == '\0') continue;
    button->setText(QString::fromUtf8(block_->button[n]));
    button->setVisible(true);
    button->setEnabled(true);
    if (first == nullptr) first = button;
  }
  adjustSize();
  CentreOnDesktop(this);
  if (edit_->isVisible()) {
    edit_->setFocus();
  } else if (first != nullptr) {
    first->setFocus();
  }
  return true;
}

void CMessageDlg::OnButton(int n) {
  block_->result = n;
  const QByteArray edited = edit_->text().toUtf8();
  CopyBounded(block_->editText, edited.constData(), sizeof block_->editText);
  EndDialog(n);
}

void CMessageDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();  // Escape does not close the message dialog
    return;
  }
  PortDialog::keyPressEvent(e);
}

void CMessageDlg::closeEvent(QCloseEvent* e) {
  // The close box ends it with the result the caller left in the block.
  e->accept();
  EndDialog(block_->result);
}

// ---------------------------------------------------------------- CTextViewDlg

CTextViewDlg::CTextViewDlg(QWidget* parent) : PortDialog(IDD, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  text_ = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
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
  setWindowTitle(QString::fromStdString(g_TextViewTitle));
  text_->setPlainText(QString::fromStdString(g_TextViewText));
  QTextCursor cursor = text_->textCursor();
  cursor.movePosition(QTextCursor::Start);
  text_->setTextCursor(cursor);
  text_->setFocus();
  CentreOnDesktop(this);
  return true;
}
