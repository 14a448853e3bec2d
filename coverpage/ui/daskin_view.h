// The cover page editor's view (CDaskinView): the page being edited, shown as a sheet of
// US Letter paper on a grey desk, and the formatting primitives the commands use.
//
// The text itself is a QTextEdit (control id 59648, the first pane) whose document is the
// page (rtf_text_document.h); the view keeps the loaded page's tables, pictures and
// embedded objects beside it, so that saving writes them back.
//
//   CDaskinView view;
//   view.LoadCoverPage(path, &why);  // false: the file could not be read; why says the reason
//   view.ToggleBold();               // the next-state flag decides (1 sets, 0 removes)
//   view.SaveCoverPage(path);        // false: the file could not be written
#pragma once

#include <QScrollArea>
#include <QTextCharFormat>
#include <QTextEdit>
#include <functional>
#include <string>

#include "coverpage/rtf_document.h"

namespace tarvix {

// The sheet: the text of the page with its half-inch margins, as wide as the paper.
class CoverPageEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit CoverPageEdit(QWidget* parent = nullptr);

  // Takes a pasted or dropped image into the page's pictures (set by the view).
  std::function<bool(const QImage&)> insertImage;

 signals:
  // A key was released (the frame's OVR pane follows the Insert key).
  void keyReleased(int virtualKey);

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
};

class CDaskinView : public QScrollArea {
  Q_OBJECT
 public:
  enum { IDC_PAGE = 59648 };
  // Virtual-key code of the Insert key, as the key-release command carries it.
  static constexpr int kVkInsert = 45;

  explicit CDaskinView(QWidget* parent = nullptr);

  CoverPageEdit* Edit() const { return edit_; }
  QTextDocument* Document() const;

  // File work. Load replaces the page (not modified afterwards); Save writes it as RTF.
  // A file that cannot be read leaves the page as it was and gives the reason in why.
  bool LoadCoverPage(const std::string& path, std::string* why = nullptr);
  bool SaveCoverPage(const std::string& path);
  // An empty page whose text starts as Arial 12 point bold.
  void NewCoverPage();
  // The page as the file would hold it now.
  coverpage::RtfDocument CurrentPage() const;
  bool IsModified() const;
  void SetModified(bool modified);

  // Formatting (the selection, and the text typed next).
  void ToggleBold();
  void ToggleItalic();
  void ToggleUnderline();
  void SetNextBold(int v) { nextBold_ = v; }
  void SetNextItalic(int v) { nextItalic_ = v; }
  void SetNextUnderline(int v) { nextUnderline_ = v; }
  int NextBold() const { return nextBold_; }
  int NextItalic() const { return nextItalic_; }
  int NextUnderline() const { return nextUnderline_; }
  bool IsSelectionBold() const;
  bool IsSelectionItalic() const;
  bool IsSelectionUnderline() const;
  // 1 left, 2 right, 3 center (4 justified, set only by the Paragraph dialog).
  void SetAlignment(int alignment);
  int Alignment() const;
  void ToggleBullet();
  bool HasBullet() const;
  void ToggleNumbering();
  bool HasNumbering() const;
  // Moves the paragraphs' left indent by a quarter inch (360 twips); never below 0.
  void ChangeIndent(int steps);
  // Paragraph indents and spacing in twips.
  coverpage::ParaFormat ParagraphFormat() const;
  void SetParagraphFormat(const coverpage::ParaFormat& p);
  void SetSelectionFaceName(const QString& face);
  // Size in tenths of a point.
  void SetSelectionFontSize(int tenths);
  void SetSelectionColour(const QColor& colour);
  QTextCharFormat SelectionFormat() const;
  void InsertTimeStamp();
  void InsertText(const QString& text);
  // Inserts an image file (PNG or JPEG kept as they are; other images as PNG); false when
  // it cannot be read.
  bool InsertPicture(const QString& path);
  // Inserts an image (kept as PNG).
  bool InsertImage(const QImage& image);

  // Lays the text out on a page of paper (call after the view got its frame).
  void OnInitialUpdate();

  int printing = 0;  // 1 while the page is printed

 signals:
  void formatChanged();
  void keyReleased(int virtualKey);

 private:
  void ApplyCharFormat(const QTextCharFormat& f);
  void SetListStyle(int style, bool on);
  void FitSheet();
  bool InsertPictureData(const QImage& image, coverpage::RtfPicture pic);

  CoverPageEdit* edit_;
  QWidget* desk_;
  coverpage::RtfDocument base_;  // tables, pictures and objects of the page
  int nextBold_ = 1;
  int nextItalic_ = 1;
  int nextUnderline_ = 1;
};

}  // namespace tarvix
