// The program's own message dialog (dialog 281) and the read-only text view
// (dialog 284).
//
// Callers clear g_MessageDlgBlock, set the captions of the buttons they want, the
// hide-edit word and g_MessageDlgTitle, then call ShowMessageDialog. Each call
// works on its own copy of the block, so a message shown while another is open
// does not disturb it; the result and the edit text are written back to the
// block when the call ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/port_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

struct MessageDialogBlock {
  std::int32_t result = 0;
  char text[512] = {};
  char editText[512] = {};
  std::int32_t hideEdit = 0;
  char button[4][32] = {};
};
extern MessageDialogBlock g_MessageDlgBlock;
extern char g_MessageDlgTitle[256];

// Formats the message (at most 511 bytes), runs the dialog modally and returns the
// result: 1 to 4 for the button pressed, 0 when the window was closed. With an
// edit buffer, its text is shown in the edit line and the edited text comes back
// in it (bounded by editSize).
int ShowMessageDialog(char* editText, std::size_t editSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Clears the block and the title (what every caller does first).
void ClearMessageDialogBlock();

class CMessageDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 281, IDC_TEXT = 1255, IDC_EDIT = 1256, IDC_BUTTON1 = 1257 };
  explicit CMessageDlg(MessageDialogBlock* block, const QString& title, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void OnButton(int n);
  MessageDialogBlock* block_;
  QLabel* text_;
  QLineEdit* edit_;
};

// Text view: title and text set by the caller before it runs the dialog.
extern std::string g_TextViewTitle;
extern std::string g_TextViewText;

class CTextViewDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 284, IDC_TEXT = 1288, IDC_CLOSE = 1289 };
  explicit CTextViewDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  QPlainTextEdit* text_;
};
