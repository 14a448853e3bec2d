/*
 * Converts a cover page between the page model (coverpage::RtfDocument) and the QTextDocument that
 * the editor shows. FillTextDocument registers each picture and object as an image resource named
 * by scheme and index, and then writes paragraphs as blocks (consecutive list items sharing one
 * list) and runs as text or image characters. RtfFromTextDocument walks the blocks back into
 * paragraphs and maps image names back to indices. Every size shown is bounded to what a page can
 * show, while the file's own twips, half points, font and colour numbers are stored as custom
 * properties. A value whose shown form is unchanged therefore round-trips exactly, and only an
 * edited value is converted from pixels.
 */
#include "coverpage/ui/rtf_text_document.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace tarvix {

namespace {

using coverpage::CharFormat;
using coverpage::NumberStyle;
using coverpage::ParaAlign;
using coverpage::ParaFormat;
using coverpage::RtfDocument;

// Image resource names are the scheme followed by the index into the page's pictures or objects,
// such as daskin-picture:3; saving uses them to map image characters back to the model.
constexpr char kPictureScheme[] = "daskin-picture:";
constexpr char kObjectScheme[] = "daskin-object:";

double PixelsOf(int32_t twips) {
  return twips / kTwipsPerPixel;
}

// Every size that comes from a file is shown within what a fax page can show: a picture
// within the text area, its decoded image within a fax page at 200 dots to the inch,
// letters within the text height, indents within the page width, spacing within the page
// height. The file's own numbers stay in the page model.
constexpr int kMaxDecodedWidth = 1728;
constexpr int kMaxDecodedHeight = 2339;
// A letter size above 720 points is shown capped; the file's half points are still stored beside
// it.
constexpr int kMaxHalfPoints = 2 * 720;  // 720 points: the text height of the page
constexpr int32_t kMaxIndentTwips = static_cast<int32_t>(kPageWidthPixels * kTwipsPerPixel);
constexpr int32_t kMaxSpaceTwips = static_cast<int32_t>(kTextHeightPixels * kTwipsPerPixel);

int32_t Bounded(int32_t v, int32_t low, int32_t high) {
  return std::clamp(v, low, high);
}

// A size fitted into the box, its proportions kept; a size that is not a number or not
// positive becomes the smallest that can be seen.
QSizeF FittedInto(double w, double h, double maxW, double maxH) {
  // Example: 1440 by 720 in a 720 by 960 box gives f = min(1, 0.5, 1.33) = 0.5, so 720 by 360. A
  // size already inside the box keeps f = 1 and is never enlarged. A NaN or infinite side becomes
  // 1, and a finite side under 1 is clamped into 1..max without keeping the proportions.
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) {
    return QSizeF(std::isfinite(w) ? std::clamp(w, 1.0, maxW) : 1.0, std::isfinite(h) ? std::clamp(h, 1.0, maxH) : 1.0);
  }
  const double f = std::min({1.0, maxW / w, maxH / h});
  return QSizeF(std::max(1.0, w * f), std::max(1.0, h * f));
}

// The kept twips while the shown pixels still match them, else the pixels converted.
int32_t TwipsOf(const QTextFormat& f, int property, double pixels) {
  if (f.hasProperty(property)) {
    const int32_t kept = f.intProperty(property);
    // While the shown value still matches the stored twips within 0.01 px, the file's exact twips
    // come back, so a load and save does not shift them by rounding. Once the shown value has been
    // edited, the twips come from the pixels.
    if (std::fabs(PixelsOf(kept) - pixels) < 0.01) return kept;
  }
  return static_cast<int32_t>(std::lround(pixels * kTwipsPerPixel));
}

int IndexAfter(const QString& name, const char* scheme) {
  const QString prefix = QString::fromLatin1(scheme);
  // Anything but the scheme followed by a non-negative integer gives -1, the bare scheme included.
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

QImage FramedLabel(const QString& label, QSize size) {
  // A placeholder is never larger than the text area and never smaller than 8 by 8 pixels.
  size = size.boundedTo(QSize(kTextWidthPixels, kTextHeightPixels)).expandedTo(QSize(8, 8));
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(0xF4, 0xF4, 0xF4));
  QPainter p(&image);
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(image.rect().adjusted(0, 0, -1, -1));
  p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, label);
  return image;
}

QTextCharFormat CharFormatOf(const RtfDocument& page, const CharFormat& c) {
  QTextCharFormat f;
  // A run with a negative font number is shown in the page's default font, but its own number is
  // stored unchanged so that saving writes it back as it was.
  const int number = c.font >= 0 ? c.font : page.defaultFont;
  if (const coverpage::RtfFont* font = page.FindFont(number)) {
    f.setFontFamilies(QStringList{QString::fromStdString(font->name)});
  }
  f.setProperty(kPropFontNumber, c.font);
  f.setFontPointSize(std::min(c.halfPoints, kMaxHalfPoints) / 2.0);
  f.setProperty(kPropHalfPoints, c.halfPoints);
  f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(c.italic);
  f.setFontUnderline(c.underline);
  // Colour index 0, an index outside the table and an auto entry set no foreground, so such text
  // takes the palette's text colour.
  if (c.colour > 0 && static_cast<size_t>(c.colour) < page.colours.size() && !page.colours[c.colour].isAuto) {
    const coverpage::RtfColour& rgb = page.colours[static_cast<size_t>(c.colour)];
    f.setForeground(QColor(rgb.red, rgb.green, rgb.blue));
  }
  f.setProperty(kPropColourIndex, c.colour);
  return f;
}

bool IsListed(const ParaFormat& p) {
  return p.bullet || p.numbering != NumberStyle::None;
}

// A list item's text starts at least a quarter inch in, so that its bullet or number
// stays on the paper.
double ListedPixels(int32_t leftTwips) {
  // A left indent of 0 is shown as 360 twips, while 720 stays 720.
  return PixelsOf(std::max<int32_t>(leftTwips, 360));
}

}  // namespace

QTextBlockFormat BlockFormatFor(const ParaFormat& p) {
  QTextBlockFormat f;
  switch (p.align) {
    // AlignAbsolute keeps left and right as they are on the paper, whatever the text direction.
    case ParaAlign::Left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case ParaAlign::Center: f.setAlignment(Qt::AlignHCenter); break;
    case ParaAlign::Right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case ParaAlign::Justify: f.setAlignment(Qt::AlignJustify); break;
  }
  const int32_t left = Bounded(p.leftIndent, -kMaxIndentTwips, kMaxIndentTwips);
  // The shown margins are bounded to page-sized ranges; the file's exact values go into the
  // properties below for ParaFormatOfBlock to read back.
  f.setLeftMargin(IsListed(p) ? ListedPixels(left) : PixelsOf(left));
  f.setRightMargin(PixelsOf(Bounded(p.rightIndent, -kMaxIndentTwips, kMaxIndentTwips)));
  // A list item's first line starts with its bullet or number, drawn before the text.
  f.setTextIndent(IsListed(p) ? 0.0 : PixelsOf(Bounded(p.firstIndent, -kMaxIndentTwips, kMaxIndentTwips)));
  f.setTopMargin(PixelsOf(Bounded(p.spaceBefore, 0, kMaxSpaceTwips)));
  f.setBottomMargin(PixelsOf(Bounded(p.spaceAfter, 0, kMaxSpaceTwips)));
  f.setProperty(kPropLeftTwips, p.leftIndent);
  f.setProperty(kPropRightTwips, p.rightIndent);
  f.setProperty(kPropFirstTwips, p.firstIndent);
  f.setProperty(kPropBeforeTwips, p.spaceBefore);
  f.setProperty(kPropAfterTwips, p.spaceAfter);
  // Tab positions are shown bounded, and their file twips are kept in the same order so that each
  // shown tab can be matched to its kept value.
  QList<QTextOption::Tab> tabs;
  QList<QVariant> tabTwips;
  for (int32_t t : p.tabs) {
    tabs.append(QTextOption::Tab(PixelsOf(Bounded(t, 0, kMaxIndentTwips)), QTextOption::LeftTab));
    tabTwips.append(t);
  }
  if (!tabs.isEmpty()) {
    f.setTabPositions(tabs);
    f.setProperty(kPropTabsTwips, tabTwips);
  }
  return f;
}

QTextListFormat::Style ListStyleFor(const ParaFormat& p) {
  // A bullet wins over numbering; any numbering style not named here is shown as decimal.
  if (p.bullet) return QTextListFormat::ListDisc;
  switch (p.numbering) {
    case NumberStyle::LowerLetter: return QTextListFormat::ListLowerAlpha;
    case NumberStyle::UpperLetter: return QTextListFormat::ListUpperAlpha;
    case NumberStyle::LowerRoman: return QTextListFormat::ListLowerRoman;
    case NumberStyle::UpperRoman: return QTextListFormat::ListUpperRoman;
    default: return QTextListFormat::ListDecimal;
  }
}

namespace {

CharFormat RtfCharFormatOf(const QTextCharFormat& f, RtfDocument* page) {
  CharFormat c;
  const QString family = f.fontFamilies().toStringList().value(0);
  // -2 marks a format with no kept font number; values of -1 and up come from CharFormatOf.
  const int keptFont = f.hasProperty(kPropFontNumber) ? f.intProperty(kPropFontNumber) : -2;
  const int keptNumber = keptFont >= 0 ? keptFont : page->defaultFont;
  const coverpage::RtfFont* kept = keptFont >= -1 ? page->FindFont(keptNumber) : nullptr;
  // The kept number stays only while its font's name is still the shown family. A family chosen in
  // the editor is looked up by name through the page's FontNumberFor, and a format without a
  // family keeps its kept number.
  if (kept != nullptr && QString::fromStdString(kept->name) == family) {
    c.font = keptFont;
  } else if (!family.isEmpty()) {
    c.font = page->FontNumberFor(family.toStdString());
  } else if (keptFont >= -1) {
    c.font = keptFont;
  }
  const double points = f.fontPointSize();
  const int keptHalf = f.intProperty(kPropHalfPoints);
  // A format with no point size takes the kept half points or 24 (12 pt). A shown size still equal
  // to the kept half points keeps them. Any other size is doubled and rounded, so 10.5 pt gives
  // 21.
  if (points <= 0) {
    c.halfPoints = keptHalf > 0 ? keptHalf : 24;
  } else if (keptHalf > 0 && std::fabs(keptHalf / 2.0 - points) < 0.01) {
    c.halfPoints = keptHalf;
  } else {
    c.halfPoints = static_cast<int>(std::lround(points * 2));
  }
  // Any weight from DemiBold up counts as bold.
  c.bold = f.fontWeight() >= QFont::DemiBold;
  c.italic = f.fontItalic();
  c.underline = f.fontUnderline();
  // Only an explicit foreground gives a colour. The kept index is reused when its table entry
  // still has the same red, green and blue; otherwise ColourIndexFor gives an index for the shown
  // colour.
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
    const QColor rgb = f.foreground().color();
    const int keptColour = f.intProperty(kPropColourIndex);
    const auto& table = page->colours;
    if (keptColour > 0 && static_cast<size_t>(keptColour) < table.size() && !table[keptColour].isAuto &&
        table[keptColour].red == rgb.red() && table[keptColour].green == rgb.green() &&
        table[keptColour].blue == rgb.blue()) {
      c.colour = keptColour;
    } else {
      c.colour = page->ColourIndexFor(static_cast<uint8_t>(rgb.red()), static_cast<uint8_t>(rgb.green()),
                                      static_cast<uint8_t>(rgb.blue()));
    }
  }
  return c;
}

}  // namespace

ParaFormat ParaFormatOfBlock(const QTextBlock& block) {
  const QTextBlockFormat f = block.blockFormat();
  ParaFormat p;
  // The alignment bits are tested as centre, then justify, then right; anything else leaves
  // ParaFormat's default.
  const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
  if (a & Qt::AlignHCenter) {
    p.align = ParaAlign::Center;
  } else if (a & Qt::AlignJustify) {
    p.align = ParaAlign::Justify;
  } else if (a & Qt::AlignRight) {
    p.align = ParaAlign::Right;
  }
  const bool listed = block.textList() != nullptr;
  // A list item shows its left indent raised to at least 360 twips. When the shown margin is still
  // what the kept value produces, the kept value returns, so a file's 0 stays 0 although 360 is
  // shown. Otherwise the margin is converted.
  if (listed && f.hasProperty(kPropLeftTwips) &&
      std::fabs(ListedPixels(f.intProperty(kPropLeftTwips)) - f.leftMargin()) < 0.01) {
    p.leftIndent = f.intProperty(kPropLeftTwips);
  } else {
    p.leftIndent = TwipsOf(f, kPropLeftTwips, f.leftMargin());
  }
  p.rightIndent = TwipsOf(f, kPropRightTwips, f.rightMargin());
  p.spaceBefore = TwipsOf(f, kPropBeforeTwips, f.topMargin());
  p.spaceAfter = TwipsOf(f, kPropAfterTwips, f.bottomMargin());
  if (QTextList* list = block.textList()) {
    const QTextListFormat lf = list->format();
    switch (lf.style()) {
      case QTextListFormat::ListDecimal: p.numbering = NumberStyle::Decimal; break;
      case QTextListFormat::ListLowerAlpha: p.numbering = NumberStyle::LowerLetter; break;
      case QTextListFormat::ListUpperAlpha: p.numbering = NumberStyle::UpperLetter; break;
      case QTextListFormat::ListLowerRoman: p.numbering = NumberStyle::LowerRoman; break;
      case QTextListFormat::ListUpperRoman: p.numbering = NumberStyle::UpperRoman; break;
      // Disc and every other unnumbered list style count as a bullet.
      default: p.bullet = true; break;
    }
    // numberStart is read back only from the property that FillTextDocument sets on numbered
    // lists.
    if (!p.bullet && lf.hasProperty(kPropListStart)) p.numberStart = lf.intProperty(kPropListStart);
    // The first line of a list item is not indented on its own: the file's value stays.
    p.firstIndent = f.intProperty(kPropFirstTwips);
  } else {
    p.firstIndent = TwipsOf(f, kPropFirstTwips, f.textIndent());
  }
  const QList<QTextOption::Tab> tabs = f.tabPositions();
  const QList<QVariant> kept = f.property(kPropTabsTwips).toList();
  // Each tab is compared with the kept twips at the same index; a moved or added tab is converted
  // from its pixels.
  for (int i = 0; i < tabs.size(); ++i) {
    const double px = tabs[i].position;
    if (i < kept.size() && std::fabs(PixelsOf(kept[i].toInt()) - px) < 0.01) {
      p.tabs.push_back(kept[i].toInt());
    } else {
      p.tabs.push_back(static_cast<int32_t>(std::lround(px * kTwipsPerPixel)));
    }
  }
  return p;
}

namespace {

void AppendText(coverpage::RtfParagraph* para, const CharFormat& format, const QString& text) {
  QString t = text;
  // This reverses FillTextDocument's line-break mapping. Image placeholder characters are dropped,
  // because images become runs of their own.
  t.replace(QChar::LineSeparator, QLatin1Char('\n'));
  t.remove(QChar::ObjectReplacementCharacter);
  if (t.isEmpty()) return;
  const std::string utf8 = t.toStdString();
  // Text joins the previous run when that run is text of the same format, so fragments split by
  // the editor do not multiply the runs.
  if (!para->runs.empty() && para->runs.back().picture < 0 && para->runs.back().object < 0 &&
      para->runs.back().format == format) {
    para->runs.back().text += utf8;
    return;
  }
  coverpage::RtfRun run;
  run.format = format;
  run.text = utf8;
  para->runs.push_back(std::move(run));
}

}  // namespace

QString PictureResourceName(int index) {
  return QString::fromLatin1(kPictureScheme) + QString::number(index);
}

QString ObjectResourceName(int index) {
  return QString::fromLatin1(kObjectScheme) + QString::number(index);
}

int PictureIndexOf(const QString& name) {
  return IndexAfter(name, kPictureScheme);
}

int ObjectIndexOf(const QString& name) {
  return IndexAfter(name, kObjectScheme);
}

QImage PictureImage(const coverpage::RtfPicture& pic) {
  // An empty image file goes straight to the placeholder below.
  const std::vector<uint8_t> file = coverpage::PictureImageFile(pic);
  QImage image;
  if (!file.empty()) {
    // Decoded at most as large as a fax page shows it: a huge picture is scaled while it
    // is read, never held whole.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                               static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // setAllocationLimit is static: from this call on, it sets the limit for every image reader in
    // the process.
    QImageReader::setAllocationLimit(100);  // MB; a picture that needs more is not shown
    // An image whose header declares a larger size is decoded scaled, keeping its proportions.
    // When the size is not known beforehand, an image that is still too large after reading is
    // scaled down afterwards.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        (declared.width() > kMaxDecodedWidth || declared.height() > kMaxDecodedHeight)) {
      reader.setScaledSize(declared.scaled(kMaxDecodedWidth, kMaxDecodedHeight, Qt::KeepAspectRatio)
                               .expandedTo(QSize(1, 1)));
    }
    image = reader.read();
    if (!image.isNull() && (image.width() > kMaxDecodedWidth || image.height() > kMaxDecodedHeight)) {
      image = image.scaled(kMaxDecodedWidth, kMaxDecodedHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
  }
  if (!image.isNull()) return image;
  // An unreadable picture is shown as a labelled frame of its display size; a size under 8 pixels
  // on either side becomes 96 by 96.
  QSizeF size = PictureDisplaySize(pic, QImage());
  if (size.width() < 8 || size.height() < 8) size = QSizeF(96, 96);
  return FramedLabel(QStringLiteral("Picture"), size.toSize());
}

QImage ObjectImage(const coverpage::RtfObject& obj) {
  // An object with a result picture shows that picture; any other object shows a 160 by 64 frame
  // labelled with its class name.
  if (obj.result) return PictureImage(*obj.result);
  const QString name = obj.className.empty() ? QStringLiteral("Object") : QString::fromStdString(obj.className);
  return FramedLabel(name, QSize(160, 64));
}

QSizeF PictureDisplaySize(const coverpage::RtfPicture& pic, const QImage& image) {
  double w = 0;
  double h = 0;
  // The size is chosen in this order: the goal size in twips; for WMF and EMF, picw/pich in
  // hundredths of a millimetre (2540 is one inch, 96 pixels); the decoded image's pixels; and
  // last, picw/pich taken as pixels. scalex/scaley then apply as percentages, so 5080 wide at 50%
  // gives 96 pixels, and the result is fitted into the text area.
  if (pic.picwgoal > 0 && pic.pichgoal > 0) {
    w = PixelsOf(pic.picwgoal);
    h = PixelsOf(pic.pichgoal);
  } else if (pic.format == coverpage::PictureFormat::Wmf || pic.format == coverpage::PictureFormat::Emf) {
    w = pic.picw / 2540.0 * 96.0;  // hundredths of a millimetre
    h = pic.pich / 2540.0 * 96.0;
  } else if (!image.isNull()) {
    w = image.width();
    h = image.height();
  } else {
    w = pic.picw;
    h = pic.pich;
  }
  return FittedInto(w * pic.scalex / 100.0, h * pic.scaley / 100.0, kTextWidthPixels, kTextHeightPixels);
}

void FillTextDocument(const RtfDocument& page, QTextDocument* text) {
  // Undo is off while filling, so loading is not an undoable step. clear() leaves one empty block,
  // which the first paragraph formats instead of adding a block.
  text->setUndoRedoEnabled(false);
  text->clear();
  std::vector<QImage> pictures;
  // Resources are registered before any image character refers to their names. The decoded
  // pictures are kept so their images can be sized without decoding them again.
  for (size_t i = 0; i < page.pictures.size(); ++i) {
    pictures.push_back(PictureImage(page.pictures[i]));
    text->addResource(QTextDocument::ImageResource, QUrl(PictureResourceName(static_cast<int>(i))), pictures.back());
  }
  for (size_t i = 0; i < page.objects.size(); ++i) {
    text->addResource(QTextDocument::ImageResource, QUrl(ObjectResourceName(static_cast<int>(i))),
                      ObjectImage(page.objects[i]));
  }
  QTextCursor cur(text);
  // One edit for the whole page: a document shown in the editor has a live layout, which
  // would otherwise lay the page out again after every run inserted (a page of many short
  // runs took minutes). The layout runs once, when the edit ends.
  cur.beginEditBlock();
  QTextList* list = nullptr;
  const ParaFormat* listPara = nullptr;
  for (size_t pi = 0; pi < page.paragraphs.size(); ++pi) {
    const coverpage::RtfParagraph& para = page.paragraphs[pi];
    const QTextBlockFormat bf = BlockFormatFor(para.format);
    QTextCharFormat mark = CharFormatOf(page, para.markFormat);
    // A list item's number is drawn in the block's char format; its line is as tall as its
    // letters. A mark larger than the letters (Enter after a 20 pt line) would draw the
    // number over the next line: the number takes the size of the item's first letters,
    // and the mark's own size is kept for saving.
    if (IsListed(para.format)) {
      for (const coverpage::RtfRun& run : para.runs) {
        if (run.picture >= 0 || run.object >= 0 || run.text.empty()) continue;
        if (run.format.halfPoints != para.markFormat.halfPoints) {
          CharFormat shown = para.markFormat;
          shown.halfPoints = run.format.halfPoints;
          mark = CharFormatOf(page, shown);
          // kPropMarkHalfPoints holds the file's mark size; RtfFromTextDocument restores it while
          // the shown size is unchanged.
          mark.setProperty(kPropMarkHalfPoints, para.markFormat.halfPoints);
        }
        break;
      }
    }
    if (pi == 0) {
      cur.setBlockFormat(bf);
      cur.setBlockCharFormat(mark);
    } else {
      cur.insertBlock(bf, mark);
    }
    if (IsListed(para.format)) {
      // Listed paragraphs in a row with the same bullet, numbering and start share one QTextList,
      // so their numbers continue. A paragraph outside a list resets list, so the next listed
      // paragraph starts a new list even with the same style.
      const bool sameList = list != nullptr && listPara->bullet == para.format.bullet &&
                            listPara->numbering == para.format.numbering &&
                            listPara->numberStart == para.format.numberStart;
      if (sameList) {
        list->add(cur.block());
      } else {
        QTextListFormat lf;
        lf.setStyle(ListStyleFor(para.format));
        // The list's own indent is 0, because the indent comes from the block's left margin, which
        // BlockFormatFor raises for list items.
        lf.setIndent(0);
        if (!para.format.bullet) lf.setProperty(kPropListStart, para.format.numberStart);
        list = cur.createList(lf);
        listPara = &para.format;
      }
    } else {
      list = nullptr;
    }
    for (const coverpage::RtfRun& run : para.runs) {
      const QTextCharFormat cf = CharFormatOf(page, run.format);
      // A run whose picture or object index lies outside the page's tables inserts nothing.
      if (run.picture >= 0 && static_cast<size_t>(run.picture) < page.pictures.size()) {
        QTextImageFormat img;
        img.merge(cf);
        img.setName(PictureResourceName(run.picture));
        const QSizeF size = PictureDisplaySize(page.pictures[static_cast<size_t>(run.picture)],
                                               pictures[static_cast<size_t>(run.picture)]);
        img.setWidth(size.width());
        img.setHeight(size.height());
        cur.insertImage(img);
      } else if (run.object >= 0 && static_cast<size_t>(run.object) < page.objects.size()) {
        const coverpage::RtfObject& obj = page.objects[static_cast<size_t>(run.object)];
        QTextImageFormat img;
        img.merge(cf);
        img.setName(ObjectResourceName(run.object));
        // An object without a result gets no size set, so it appears at its label image's own
        // size.
        if (obj.result) {
          const QSizeF size = PictureDisplaySize(*obj.result, ObjectImage(obj));
          img.setWidth(size.width());
          img.setHeight(size.height());
        }
        cur.insertImage(img);
      } else if (run.picture < 0 && run.object < 0) {
        QString t = QString::fromStdString(run.text);
        // Line breaks inside a paragraph become line separators, which break the line without
        // starting a new block.
        t.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cur.insertText(t, cf);
      }
    }
  }
  cur.endEditBlock();
  text->setUndoRedoEnabled(true);
  // A page that has just been loaded counts as unmodified.
  text->setModified(false);
}

RtfDocument RtfFromTextDocument(const QTextDocument& text, const RtfDocument& base) {
  // Starting from a copy of base carries its fonts, colours, pictures and objects over unchanged;
  // only the paragraphs are rebuilt. Formats are resolved against this copy's tables, so the
  // numbers in the runs refer to the tables that are returned.
  RtfDocument page = base;
  page.paragraphs.clear();
  page.plainText = false;
  for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
    coverpage::RtfParagraph para;
    para.format = ParaFormatOfBlock(block);
    const QTextCharFormat markShown = block.charFormat();
    para.markFormat = RtfCharFormatOf(markShown, &page);
    // The number shown at the letters' size: the mark keeps the file's size unless the
    // shown size was changed since.
    if (markShown.hasProperty(kPropMarkHalfPoints) && para.markFormat.halfPoints == markShown.intProperty(kPropHalfPoints)) {
      para.markFormat.halfPoints = markShown.intProperty(kPropMarkHalfPoints);
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat cf = frag.charFormat();
      const CharFormat format = RtfCharFormatOf(cf, &page);
      if (cf.isImageFormat()) {
        const QString name = cf.toImageFormat().name();
        // One fragment may hold several equal image characters.
        for (int k = 0; k < frag.length(); ++k) {
          coverpage::RtfRun run;
          run.format = format;
          const int pic = PictureIndexOf(name);
          const int obj = ObjectIndexOf(name);
          if (pic >= 0 && static_cast<size_t>(pic) < page.pictures.size()) {
            run.picture = pic;
          } else if (obj >= 0 && static_cast<size_t>(obj) < page.objects.size()) {
            run.object = obj;
          } else {
            continue;  // an image from elsewhere (pasted HTML) has no data of ours
          }
          para.runs.push_back(run);
        }
        continue;
      }
      AppendText(&para, format, frag.text());
    }
    page.paragraphs.push_back(std::move(para));
  }
  // A block-less text still yields one paragraph, so the page never has zero paragraphs.
  if (page.paragraphs.empty()) page.paragraphs.emplace_back();
  return page;
}

}  // namespace tarvix
