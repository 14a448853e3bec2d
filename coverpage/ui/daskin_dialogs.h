// The cover page editor's dialogs: About (100), Paragraph (indents, spacing and
// alignment of the selected paragraphs) and Find/Replace over the page.
#pragma once

#include <QDialog>

#include "coverpage/rtf_document.h"
#include "platform/ui/port_dialog.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QTextEdit;

namespace tarvix {

// brel has an About box of the same name; the editor's own lives in a namespace of its own
// so that a program holding both (the window tests) keeps them apart.
namespace daskin {
class CAboutDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 100, IDC_ICON = 1000, IDC_VERSION = 1001, IDOK = 1 };
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};
}  // namespace daskin

// Indents and spacing in inches (the file keeps twips); the alignment as the view counts
// it (1 left, 2 right, 3 center, 4 justified).
class CParagraphDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 130,
    IDC_LEFT = 1301,
    IDC_RIGHT = 1302,
    IDC_FIRST = 1303,
    IDC_BEFORE = 1304,
    IDC_AFTER = 1305,
    IDC_ALIGN = 1306,
    IDOK = 1,
    IDCANCEL = 2
  };
  CParagraphDlg(const coverpage::ParaFormat& format, QWidget* parent = nullptr);
  // The format chosen (valid after OK).
  const coverpage::ParaFormat& Format() const { return format_; }

 protected:
  bool OnInitDialog() override;

 private:
  void Accept();
  coverpage::ParaFormat format_;
};

// Find and Replace: modeless over the page; Find Next repeats the last search.
class CFindReplaceDlg : public QDialog {
  Q_OBJECT
 public:
  enum {
    IDD_FIND = 1540,
    IDC_FIND_WHAT = 1152,
    IDC_REPLACE_WITH = 1153,
    IDC_MATCH_WORD = 1040,
    IDC_MATCH_CASE = 1041,
    IDC_FIND_NEXT = 1,
    IDC_REPLACE = 1024,
    IDC_REPLACE_ALL = 1025,
    IDCANCEL = 2
  };
  CFindReplaceDlg(QTextEdit* edit, QWidget* parent = nullptr);
  void ShowFor(bool replace);
  // Finds the next match from the cursor (wrapping once); false when there is none.
  bool FindNext();
  bool ReplaceOne();
  int ReplaceAll();

 private:
  QTextEdit* edit_;
  QLineEdit* what_;
  QLineEdit* with_;
  QCheckBox* word_;
  QCheckBox* matchCase_;
  QWidget* replaceRow_;
  QWidget* replaceButtons_;
};

}  // namespace tarvix
