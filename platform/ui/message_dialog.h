// The program's own message dialog (dialog 281) and the read-only text view
// (dialog 284).
//
// A caller describes one message in a MessageDialogRequest (title, text, edit
// line, button captions) and runs it; the dialog keeps its own copy, so a message
// shown while another is open does not disturb it. The button pressed and the
// edited text come back through the dialog's accessors:
//
//   MessageDialogRequest ask;
//   ask.title = "Tarvix for Windows, Your Name";
//   ask.text = "Enter your name:";
//   ask.buttons[0] = "&Apply";
//   std::string name;
//   if (ShowMessageDialog(ask, &name) == 1) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/port_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarvix {

struct MessageDialogRequest {
  std::string title;
  std::string text;      // shown cut to kTextLimit bytes
  std::string editText;  // the edit line's starting text
  // Room for the edited text, terminator included (the caller's field); the text
  // that comes back is cut to editSize - 1 bytes, never inside a UTF-8 character.
  std::size_t editSize = 512;
  bool hideEdit = false;
  // Captions of buttons 1 to 4; a button with an empty caption stays hidden.
  std::string buttons[4];

  static constexpr std::size_t kTextLimit = 511;
};

class CMessageDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 281, IDC_TEXT = 1255, IDC_EDIT = 1256, IDC_BUTTON1 = 1257 };
  explicit CMessageDlg(MessageDialogRequest request, QWidget* parent = nullptr);

  // 1 to 4 for the button pressed; 0 when the window was closed.
  int Result() const { return result_; }
  // The edit line's text when a button ended the dialog, else the starting text.
  const std::string& EditText() const { return editText_; }

 protected:
  bool OnInitDialog() override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void OnButton(int n);
  MessageDialogRequest request_;
  int result_ = 0;
  std::string editText_;
  QLabel* text_;
  QLineEdit* edit_;
};

// Runs the message dialog modally and returns its result (1 to 4, or 0 when it was
// closed). With edited, the edit line's final text is stored there.
int ShowMessageDialog(const MessageDialogRequest& request, std::string* edited = nullptr);

// Cuts a text to at most maxBytes bytes without ending inside a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

class CTextViewDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 284, IDC_TEXT = 1288, IDC_CLOSE = 1289 };
  CTextViewDlg(const QString& title, const QString& text, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  QPlainTextEdit* text_;
};

}  // namespace tarvix
