// Editing the e-mail message files: the editor "Insert Merge Fields into Message" (menu
// 161), the merge-field clipboard dialog (289), the image tag chooser, and the start of
// the user's own editor program on the message file.
//
//   CMessageEditDlg editor(path);  editor.DoModal();
//   CMergeFieldsDlg fields;        fields.DoModal();
//   StartMessageEditor(owner);     // EmailMessageFile in EditFaxEmailText / EditFaxEmailHtml
#pragma once

#include <string>

#include "platform/ui/port_dialog.h"

class QMenuBar;
class QPlainTextEdit;
class QAction;

namespace tarvix {

// Asks for an image file and builds the text to insert (an IMG tag for commands 32848 and
// 1401, a BACKGROUND attribute for 32849 and 1402): 1 with *text, 0 when cancelled or on
// an error (told in a box).
int BuildImageTag(QWidget* owner, int command, std::string* text);

// Opens the message file in the user's editor; when that cannot start, with its default
// program. False when neither started.
bool StartMessageEditor(QWidget* owner);

class CMessageEditDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 288,
    IDC_EDIT = 1377,
    ID_FILE_SAVE = 32824,
    ID_FILE_CANCEL = 32825,
    ID_FILE_SAVE_EXIT = 32826,
    ID_FIELD_FIRST = 32827,  // .. 32847, the 21 merge fields
    ID_INSERT_IMAGE = 32848,
    ID_INSERT_BACKGROUND = 32849,
    ID_FONT_FIRST = 32850,  // .. 32853
  };
  explicit CMessageEditDlg(std::string path);
  bool Changed() const { return changed_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  void reject() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;

 private:
  // Saves a changed message; false when it was refused as too long (after the message that
  // says so): the text stays, changed, for the user to shorten.
  bool Save();
  void SetFont(int which);

  std::string path_;
  QMenuBar* menuBar_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
  std::vector<QAction*> fontItems_;
  bool changed_ = false;
  bool saving_ = false;
};

class CMergeFieldsDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 289,
    IDC_TEXT = 1379,
    IDC_FIELD_FIRST = 1380,  // .. 1400
    IDC_IMAGE = 1401,
    IDC_BACKGROUND = 1402,
    IDC_LAST_COPY = 1403,
    IDC_TOPMOST = 1404,
    IDC_MIN_ON_COPY = 1405,
    IDC_DONE = 1406,
  };
  static constexpr const char* kInstructions =
      "Click a field to copy its code to the clipboard, then paste it into your message in your own editor with "
      "Ctrl+V. Each code is replaced for every recipient when the fax is sent by email: [%$%FN] becomes the first "
      "name, [%$%EA] the email address, and so on. Pictures for HTML messages are copied as IMG tags.";
  CMergeFieldsDlg();

 protected:
  bool OnInitDialog() override;
  void changeEvent(QEvent* e) override;

 private:
  void Copy(const std::string& text);
};

}  // namespace tarvix
