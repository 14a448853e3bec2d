/*
 * Shows a cover page as a white sheet on a grey desk and carries the editing commands. CDaskinView
 * is a scroll area over a SheetDesk holding one CoverPageEdit, whose height FitSheet keeps at
 * whole page heights whenever the document's size changes. Pages move as coverpage::RtfDocument:
 * LoadCoverPage fills the QTextDocument, CurrentPage and SaveCoverPage convert it back, and base_
 * keeps the last page loaded, saved or made new, with the pictures its images name by index.
 * Paragraph commands read each selected block as a ParaFormat, change it and write it back inside
 * one edit block.
 */
#include "coverpage/ui/daskin_view.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>

#include "coverpage/daskin_app.h"
#include "coverpage/rtf_reader.h"
#include "coverpage/rtf_writer.h"
#include "coverpage/ui/rtf_text_document.h"
#include "platform/ui/port_dialog.h"

namespace tarvix {

namespace {

// Pixels between the desk's edges and the sheet on every side; this also leaves room for the
// shadow rings, which reach 9 pixels out.
constexpr int kDeskMargin = 28;

// The grey desk under the sheet. It paints the sheet's soft shadow itself, only where the
// desk is exposed: a graphics effect on the sheet would render the whole sheet again and
// blur it at every blink of the text cursor.
class SheetDesk : public QWidget {
 public:
  explicit SheetDesk(QWidget* parent = nullptr) : QWidget(parent) {}
  QWidget* sheet = nullptr;

 protected:
  // Painting is clipped to the exposed region, and the sheet widget covers its own area, so only
  // the strip round the sheet is touched. Nine rounded rectangles each widen by one pixel and sit
  // two pixels lower. Their alpha falls from 16 at ring 1 to 0 at ring 9, and the inner rings
  // overlap, so the shadow is darkest next to the sheet.
  void paintEvent(QPaintEvent* e) override {
    QWidget::paintEvent(e);
    if (sheet == nullptr) return;
    QPainter p(this);
    p.setClipRegion(e->region());
    p.setPen(Qt::NoPen);
    const QRect r = sheet->geometry();
    // Rings growing outwards and fading, two pixels lower than the sheet.
    for (int i = 1; i <= 9; ++i) {
      p.setBrush(QColor(0, 0, 0, 18 - 2 * i));
      p.drawRoundedRect(QRectF(r.adjusted(-i, -i + 2, i, i + 2)), i, i);
    }
  }
};

// Blocks touched by the cursor's selection (or the cursor's block).
template <class F>
void ForEachSelectedBlock(const QTextCursor& cur, F f) {
  // Without a selection, start and end are both the cursor position, so only the cursor's block is
  // visited. A selection ending at the very start of a paragraph still includes that paragraph.
  QTextDocument* doc = cur.document();
  QTextBlock first = doc->findBlock(cur.selectionStart());
  QTextBlock last = doc->findBlock(cur.selectionEnd());
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    f(b);
    if (b == last) break;
  }
}

}  // namespace

CoverPageEdit::CoverPageEdit(QWidget* parent) : QTextEdit(parent) {
  // Lines wrap at a fixed kPageWidthPixels and both scroll bars are off: the surrounding
  // CDaskinView scrolls, and FitSheet sizes the edit to its whole document. White base and black
  // text are set explicitly so the sheet ignores the desktop theme's colours.
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  setLineWrapColumnOrWidth(kPageWidthPixels);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAcceptRichText(true);
  document()->setDocumentMargin(kPageMarginPixels);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  setPalette(pal);
}

void CoverPageEdit::keyReleaseEvent(QKeyEvent* e) {
  // Insert acts on release and not on auto-repeat, so holding the key toggles overwrite mode once;
  // its signal then carries CDaskinView::kVkInsert. Other keys report the native virtual key when
  // there is one, else Qt's key code. The base handler runs last in both cases.
  if (e->key() == Qt::Key_Insert && !e->isAutoRepeat()) {
    setOverwriteMode(!overwriteMode());
    emit keyReleased(CDaskinView::kVkInsert);
  } else {
    emit keyReleased(e->nativeVirtualKey() != 0 ? static_cast<int>(e->nativeVirtualKey()) : e->key());
  }
  QTextEdit::keyReleaseEvent(e);
}

void CoverPageEdit::paintEvent(QPaintEvent* e) {
  QTextEdit::paintEvent(e);
  // The end of each sheet: a thin dashed line where the printer starts a new page.
  QPainter p(viewport());
  QPen pen(QColor(0xB0, 0xB8, 0xC4), 1, Qt::DashLine);
  p.setPen(pen);
  const int offset = verticalScrollBar()->value();
  // A line is drawn at every multiple of kPageHeightPixels, shifted by the scroll value into
  // viewport coordinates, up to the viewport's bottom. In a viewport 2.5 page heights tall with no
  // scroll, lines fall at one and two page heights.
  for (int y = kPageHeightPixels; y < viewport()->height() + offset; y += kPageHeightPixels) {
    p.drawLine(0, y - offset, viewport()->width(), y - offset);
  }
}

void CoverPageEdit::insertFromMimeData(const QMimeData* source) {
  // A pasted picture becomes a picture of the page (kept in the file as PNG).
  if (source->hasImage() && insertImage) {
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (!image.isNull() && insertImage(image)) return;
  }
  QTextEdit::insertFromMimeData(source);
}

CDaskinView::CDaskinView(QWidget* parent) : QScrollArea(parent) {
  // The desk is the scroll area's widget and the edit's parent, and its sheet pointer is what it
  // draws the shadow around. The desk is resizable to fill the view, while the edit stays a fixed
  // width, centred at the top.
  auto* desk = new SheetDesk;
  desk_ = desk;
  desk_->setObjectName(QStringLiteral("desk"));
  desk_->setAutoFillBackground(true);
  QPalette deskPal = desk_->palette();
  deskPal.setColor(QPalette::Window, QColor(0xE3, 0xE6, 0xEB));
  desk_->setPalette(deskPal);
  edit_ = new CoverPageEdit(desk_);
  SetCtlId(edit_, IDC_PAGE);
  desk->sheet = edit_;
  auto* layout = new QVBoxLayout(desk_);
  layout->setContentsMargins(kDeskMargin, kDeskMargin, kDeskMargin, kDeskMargin);
  layout->addWidget(edit_, 0, Qt::AlignHCenter | Qt::AlignTop);
  setWidget(desk_);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignHCenter);
  setBackgroundRole(QPalette::Window);
  setPalette(deskPal);
  edit_->setFixedWidth(kPageWidthPixels);
  FitSheet();
  // Refitting on every layout size change means text that runs past the last page adds a whole
  // page at once.
  connect(edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this](const QSizeF&) { FitSheet(); });
  connect(edit_, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat&) { emit formatChanged(); });
  connect(edit_, &QTextEdit::cursorPositionChanged, this, [this] {
    emit formatChanged();
    // The caret rectangle is in the edit's coordinates, so the edit's position in the desk is
    // added before scrolling the caret into view with a 40-pixel margin.
    const QRect r = edit_->cursorRect();
    ensureVisible(edit_->x() + r.center().x(), edit_->y() + r.center().y(), 40, r.height() + 40);
  });
  connect(edit_, &CoverPageEdit::keyReleased, this, &CDaskinView::keyReleased);
  // Pasted images go through InsertImage, so they are stored as PNG in base_.pictures like
  // inserted files; the focus proxy passes the view's focus on to the edit.
  edit_->insertImage = [this](const QImage& image) { return InsertImage(image); };
  setFocusProxy(edit_);
}

QTextDocument* CDaskinView::Document() const {
  return edit_->document();
}

void CDaskinView::FitSheet() {
  // The laid-out height plus one is rounded up to whole pages, never fewer than one. If
  // kPageHeightPixels were 1000, a 1500-pixel document gives 1501 and two pages of 2000 pixels; a
  // document of exactly 1000 also gives two; an empty one gives one.
  const int height = static_cast<int>(edit_->document()->size().height()) + 1;
  const int pages = std::max(1, (height + kPageHeightPixels - 1) / kPageHeightPixels);
  edit_->setFixedHeight(pages * kPageHeightPixels);
}

void CDaskinView::OnInitialUpdate() {
  // Text without its own font takes Arial 12 point bold.
  edit_->document()->setDocumentMargin(kPageMarginPixels);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(12);
  font.setBold(true);
  edit_->document()->setDefaultFont(font);
  FitSheet();
}

bool CDaskinView::LoadCoverPage(const std::string& path, std::string* why) {
  coverpage::RtfDocument page;
  const coverpage::RtfReadError e = coverpage::ReadCoverPageFile(path, &page);
  // On a read error, why receives the error's text when it is given, and the document and base_
  // stay unchanged. On success the margin is set after the fill, so the page always has
  // kPageMarginPixels whatever the filled document held.
  if (e != coverpage::RtfReadError::None) {
    if (why != nullptr) *why = coverpage::RtfReadErrorText(e);
    return false;
  }
  base_ = page;
  FillTextDocument(page, edit_->document());
  edit_->document()->setDocumentMargin(kPageMarginPixels);
  edit_->moveCursor(QTextCursor::Start);
  // A plain text page (the sample holds only line ends) starts in the editor's own format.
  if (page.plainText) {
    // The character merge covers the text, and mergeBlockCharFormat covers each paragraph mark, so
    // empty lines and text typed at a line's end also take the format. The modified flag is
    // cleared afterwards because these merges count as changes.
    QTextCharFormat f;
    f.setFontFamilies(QStringList{QStringLiteral("Arial")});
    f.setFontPointSize(12);
    f.setFontWeight(QFont::Bold);
    QTextCursor all(edit_->document());
    all.beginEditBlock();  // laid out once, not once per line
    all.select(QTextCursor::Document);
    all.mergeCharFormat(f);
    for (QTextBlock b = edit_->document()->begin(); b.isValid(); b = b.next()) {
      QTextCursor c(b);
      c.mergeBlockCharFormat(f);
    }
    all.endEditBlock();
    edit_->setCurrentCharFormat(f);
    edit_->document()->setModified(false);
  }
  FitSheet();
  return true;
}

coverpage::RtfDocument CDaskinView::CurrentPage() const {
  // base_ is passed along because it holds the pictures that the document's image names point into
  // by index.
  return RtfFromTextDocument(*edit_->document(), base_);
}

bool CDaskinView::SaveCoverPage(const std::string& path) {
  coverpage::RtfDocument page = CurrentPage();
  // A failed write leaves base_ and the modified flag unchanged, so the page stays modified; after
  // a good write, base_ is the page as written.
  if (coverpage::WriteCoverPageFile(path, page) != coverpage::RtfWriteError::None) return false;
  base_ = page;
  edit_->document()->setModified(false);
  return true;
}

void CDaskinView::NewCoverPage() {
  // The new page has one empty paragraph and no pictures; its paragraph mark and typing format get
  // the same Arial 12 bold that a plain text page gets on load.
  base_ = coverpage::RtfDocument{};
  base_.paragraphs.emplace_back();
  FillTextDocument(base_, edit_->document());
  edit_->document()->setDocumentMargin(kPageMarginPixels);
  QTextCharFormat f;
  f.setFontFamilies(QStringList{QStringLiteral("Arial")});
  f.setFontPointSize(12);
  f.setFontWeight(QFont::Bold);
  QTextCursor c(edit_->document());
  c.setBlockCharFormat(f);
  edit_->setTextCursor(c);
  edit_->setCurrentCharFormat(f);
  edit_->document()->setModified(false);
  FitSheet();
}

bool CDaskinView::IsModified() const {
  return edit_->document()->isModified();
}

void CDaskinView::SetModified(bool modified) {
  edit_->document()->setModified(modified);
}

void CDaskinView::ApplyCharFormat(const QTextCharFormat& f) {
  QTextCursor cur = edit_->textCursor();
  // With a selection, the format goes onto the selected text. The typing format takes it in every
  // case, so the next typed text follows it even with nothing selected.
  if (cur.hasSelection()) cur.mergeCharFormat(f);
  edit_->mergeCurrentCharFormat(f);
  emit formatChanged();
}

QTextCharFormat CDaskinView::SelectionFormat() const {
  return edit_->currentCharFormat();
}

void CDaskinView::ToggleBold() {
  QTextCharFormat f;
  // The weight comes from nextBold_, not from the selection's present weight, and the flag flips
  // after each call, so successive calls set bold and normal in turn. Italic and underline below
  // work the same way with their own flags.
  f.setFontWeight(nextBold_ ? QFont::Bold : QFont::Normal);
  ApplyCharFormat(f);
  nextBold_ = !nextBold_;
}

void CDaskinView::ToggleItalic() {
  QTextCharFormat f;
  f.setFontItalic(nextItalic_ != 0);
  ApplyCharFormat(f);
  nextItalic_ = !nextItalic_;
}

void CDaskinView::ToggleUnderline() {
  QTextCharFormat f;
  f.setFontUnderline(nextUnderline_ != 0);
  ApplyCharFormat(f);
  nextUnderline_ = !nextUnderline_;
}

bool CDaskinView::IsSelectionBold() const {
  // Weights from DemiBold upwards count as bold.
  return SelectionFormat().fontWeight() >= QFont::DemiBold;
}

bool CDaskinView::IsSelectionItalic() const {
  return SelectionFormat().fontItalic();
}

bool CDaskinView::IsSelectionUnderline() const {
  return SelectionFormat().fontUnderline();
}

void CDaskinView::SetSelectionFaceName(const QString& face) {
  QTextCharFormat f;
  f.setFontFamilies(QStringList{face});
  ApplyCharFormat(f);
}

void CDaskinView::SetSelectionFontSize(int tenths) {
  // Sizes are in tenths of a point: 115 sets 11.5 points. Zero or a negative value changes
  // nothing.
  if (tenths <= 0) return;
  QTextCharFormat f;
  f.setFontPointSize(tenths / 10.0);
  ApplyCharFormat(f);
}

void CDaskinView::SetSelectionColour(const QColor& colour) {
  QTextCharFormat f;
  f.setForeground(colour);
  ApplyCharFormat(f);
}

coverpage::ParaFormat CDaskinView::ParagraphFormat() const {
  return ParaFormatOfBlock(edit_->textCursor().block());
}

void CDaskinView::SetParagraphFormat(const coverpage::ParaFormat& wanted) {
  // Only alignment, the three indents and the spacing are taken from wanted; each block keeps its
  // own list settings. One edit block makes all paragraphs undo as one step.
  QTextCursor cur = edit_->textCursor();
  cur.beginEditBlock();
  ForEachSelectedBlock(cur, [&](const QTextBlock& b) {
    coverpage::ParaFormat p = ParaFormatOfBlock(b);
    p.align = wanted.align;
    p.leftIndent = wanted.leftIndent;
    p.rightIndent = wanted.rightIndent;
    p.firstIndent = wanted.firstIndent;
    p.spaceBefore = wanted.spaceBefore;
    p.spaceAfter = wanted.spaceAfter;
    QTextCursor c(b);
    c.setBlockFormat(BlockFormatFor(p));
  });
  cur.endEditBlock();
  emit formatChanged();
}

void CDaskinView::SetAlignment(int alignment) {
  QTextCursor cur = edit_->textCursor();
  cur.beginEditBlock();
  ForEachSelectedBlock(cur, [&](const QTextBlock& b) {
    coverpage::ParaFormat p = ParaFormatOfBlock(b);
    // Codes: 2 right, 3 centre, 4 justify; 1 or any other value means left. Alignment maps back
    // with the same codes.
    switch (alignment) {
      case 2: p.align = coverpage::ParaAlign::Right; break;
      case 3: p.align = coverpage::ParaAlign::Center; break;
      case 4: p.align = coverpage::ParaAlign::Justify; break;
      default: p.align = coverpage::ParaAlign::Left; break;
    }
    QTextCursor c(b);
    c.setBlockFormat(BlockFormatFor(p));
  });
  cur.endEditBlock();
  emit formatChanged();
}

int CDaskinView::Alignment() const {
  switch (ParagraphFormat().align) {
    case coverpage::ParaAlign::Right: return 2;
    case coverpage::ParaAlign::Center: return 3;
    case coverpage::ParaAlign::Justify: return 4;
    default: return 1;
  }
}

bool CDaskinView::HasBullet() const {
  return ParagraphFormat().bullet;
}

bool CDaskinView::HasNumbering() const {
  const coverpage::ParaFormat p = ParagraphFormat();
  // A bulleted paragraph never counts as numbered, even if a numbering style is also set.
  return !p.bullet && p.numbering != coverpage::NumberStyle::None;
}

// style: QTextListFormat::ListDisc for bullets, ListDecimal for numbers.
void CDaskinView::SetListStyle(int style, bool on) {
  // Each block first leaves its old list. Turning off clears the bullet, the numbering and both
  // indents. Turning on keeps an existing hanging indent; without one, the first line stays put
  // and the rest move 4 twips right, so leftIndent 0 and firstIndent 0 become 4 and -4.
  QTextCursor cur = edit_->textCursor();
  cur.beginEditBlock();
  QTextList* joined = nullptr;
  ForEachSelectedBlock(cur, [&](const QTextBlock& b) {
    coverpage::ParaFormat p = ParaFormatOfBlock(b);
    if (QTextList* old = b.textList()) old->remove(b);
    if (!on) {
      // Off: the numbering, its start indent and its offset go.
      p.bullet = false;
      p.numbering = coverpage::NumberStyle::None;
      p.numberStart = 1;
      p.leftIndent = 0;
      p.firstIndent = 0;
    } else {
      const bool bullet = style == QTextListFormat::ListDisc;
      p.bullet = bullet;
      p.numbering = bullet ? coverpage::NumberStyle::None : coverpage::NumberStyle::Decimal;
      p.numberStart = 1;
      // No hanging indent yet: an offset of 4 twips from where the first line started.
      if (p.firstIndent == 0) {
        p.firstIndent = -4;
        p.leftIndent += 4;
      }
    }
    QTextCursor c(b);
    c.setBlockFormat(BlockFormatFor(p));
    if (!on) return;
    // The number is drawn at the size of the paragraph mark: it takes the size of the
    // item's first letters, so that it never reaches into the next line.
    QTextBlock::iterator first = b.begin();
    // The mark changes only when the first fragment is text with an explicit size different from
    // the mark's; both half-point properties are cleared so the mark keeps just the new point
    // size.
    if (!first.atEnd() && first.fragment().isValid() && !first.fragment().charFormat().isImageFormat()) {
      const QTextCharFormat letters = first.fragment().charFormat();
      if (letters.fontPointSize() > 0 && letters.fontPointSize() != b.charFormat().fontPointSize()) {
        QTextCharFormat mark = b.charFormat();
        mark.setFontPointSize(letters.fontPointSize());
        mark.clearProperty(kPropHalfPoints);
        mark.clearProperty(kPropMarkHalfPoints);
        c.setBlockCharFormat(mark);
      }
    }
    // The first selected block joins the previous paragraph's list when it has the same style, or
    // else starts a new one with indent 0 (numbered lists start at 1); each later block joins that
    // same list. Turning bullets on for three paragraphs under a bulleted one makes one list of
    // four.
    if (joined == nullptr) {
      // Join the list of the paragraph before when it is of the same kind.
      QTextBlock prev = b.previous();
      if (prev.isValid() && prev.textList() != nullptr && prev.textList()->format().style() == style) {
        joined = prev.textList();
        joined->add(b);
      } else {
        QTextListFormat lf;
        lf.setStyle(static_cast<QTextListFormat::Style>(style));
        lf.setIndent(0);
        if (style != QTextListFormat::ListDisc) lf.setProperty(kPropListStart, 1);
        joined = c.createList(lf);
      }
    } else {
      joined->add(b);
    }
  });
  cur.endEditBlock();
  emit formatChanged();
}

void CDaskinView::ToggleBullet() {
  // Whether bullets go on or off is decided by the cursor's paragraph alone, then applied to every
  // selected paragraph.
  SetListStyle(QTextListFormat::ListDisc, !HasBullet());
}

void CDaskinView::ToggleNumbering() {
  SetListStyle(QTextListFormat::ListDecimal, !HasNumbering());
}

void CDaskinView::ChangeIndent(int steps) {
  QTextCursor cur = edit_->textCursor();
  cur.beginEditBlock();
  ForEachSelectedBlock(cur, [&](const QTextBlock& b) {
    coverpage::ParaFormat p = ParaFormatOfBlock(b);
    // Each step moves the left indent by 360 twips, never below 0, and raises the first-line
    // offset when needed so the first line never starts left of 0. From leftIndent 360 and
    // firstIndent -360, one step back gives 0 and 0.
    p.leftIndent = std::max<int32_t>(0, p.leftIndent + steps * 360);
    if (p.leftIndent + p.firstIndent < 0) p.firstIndent = -p.leftIndent;
    QTextCursor c(b);
    c.setBlockFormat(BlockFormatFor(p));
  });
  cur.endEditBlock();
  emit formatChanged();
}

void CDaskinView::InsertText(const QString& text) {
  edit_->textCursor().insertText(text);
}

void CDaskinView::InsertTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  QTextCursor cur = edit_->textCursor();
  // One edit block, so a single undo removes the whole stamp.
  cur.beginEditBlock();
  cur.insertText(QString::fromStdString(coverpage::DaskinTimeStampText(local)));
  cur.endEditBlock();
}

bool CDaskinView::InsertPicture(const QString& path) {
  QFile file(path);
  // An unreadable or undecodable file returns false with nothing inserted. PNG and JPEG files keep
  // their own bytes; any other format that Qt can read is re-encoded as PNG by InsertImage.
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  QImage image;
  if (!image.loadFromData(bytes)) return false;
  coverpage::RtfPicture pic;
  const QByteArray format = QImageReader::imageFormat(path);
  if (format == "png") {
    pic.format = coverpage::PictureFormat::Png;
    pic.data.assign(bytes.begin(), bytes.end());
  } else if (format == "jpeg" || format == "jpg") {
    pic.format = coverpage::PictureFormat::Jpeg;
    pic.data.assign(bytes.begin(), bytes.end());
  } else {
    return InsertImage(image);
  }
  return InsertPictureData(image, std::move(pic));
}

bool CDaskinView::InsertImage(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A null image or a failed encoding returns false with nothing inserted.
  if (image.isNull() || !image.save(&buffer, "PNG")) return false;
  coverpage::RtfPicture pic;
  pic.format = coverpage::PictureFormat::Png;
  pic.data.assign(png.begin(), png.end());
  return InsertPictureData(image, std::move(pic));
}

bool CDaskinView::InsertPictureData(const QImage& image, coverpage::RtfPicture pic) {
  // picw and pich hold the image's own pixel size, while the goal size holds the displayed size in
  // twips.
  pic.picw = image.width();
  pic.pich = image.height();
  // Shown at 96 dots to the inch, made smaller to fit between the margins.
  double w = image.width();
  double h = image.height();
  // Wider pictures are scaled to the text width with their proportions kept: if kTextWidthPixels
  // were 600, a 1200 by 800 image would show at 600 by 400.
  if (w > kTextWidthPixels) {
    h = h * kTextWidthPixels / w;
    w = kTextWidthPixels;
  }
  pic.picwgoal = static_cast<int32_t>(w * kTwipsPerPixel);
  pic.pichgoal = static_cast<int32_t>(h * kTwipsPerPixel);
  // The picture's position in base_.pictures is its index, which names both the document resource
  // and the image format, so the two stay in step.
  base_.pictures.push_back(pic);
  const int index = static_cast<int>(base_.pictures.size() - 1);
  edit_->document()->addResource(QTextDocument::ImageResource, QUrl(PictureResourceName(index)), image);
  QTextImageFormat img;
  // Merging the current character format gives the image the typing attributes at the cursor.
  img.merge(edit_->currentCharFormat());
  img.setName(PictureResourceName(index));
  img.setWidth(PictureDisplaySize(pic, image).width());
  img.setHeight(PictureDisplaySize(pic, image).height());
  edit_->textCursor().insertImage(img);
  return true;
}

}  // namespace tarvix
