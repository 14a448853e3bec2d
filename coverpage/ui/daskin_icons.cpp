/*
 * Draws every toolbar picture and the program icon in code with QPainter rather than loading image
 * files. Each picture function paints on a 32-unit square using the shared colours and the Sheet,
 * Lines and Letter helpers. Drawn runs one of them at five pixel sizes, scaling the square to
 * each, and gathers the pixmaps into one QIcon. DaskinIcon maps a command id to its picture
 * function, and DaskinProgramIcon sends a capture-free lambda down the same path. Nothing is
 * cached: each call paints all five pixmaps again.
 */
#include "coverpage/ui/daskin_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "coverpage/ui/daskin_frame.h"

namespace tarvix {

using namespace coverpage;

namespace {

// Outlines and letters take kInk, accents take kBlue, sheet faces take kPaper and turned-down
// corners take kFold; the other pictures set their own colours inline.
const QColor kInk(0x33, 0x3B, 0x47);
const QColor kBlue(0x2F, 0x6F, 0xD6);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kFold(0xD5, 0xDC, 0xE6);

// Every picture is drawn on a 32-unit square.
using Painter = void (*)(QPainter&);

// Outlines a page inside r with its top right corner cut 7 units along each edge, then fills the
// turned-down corner. For r = (7, 3, 18, 26) the cut runs from (18, 3) to (25, 10).
void Sheet(QPainter& p, QRectF r) {
  QPainterPath path;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - 7, r.top());
  path.lineTo(r.right(), r.top() + 7);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(kPaper);
  p.drawPath(path);
  // The fold path is left open: drawPath fills it as though closed, giving the triangle, while the
  // pen strokes only its two inner edges.
  QPainterPath fold;
  fold.moveTo(r.right() - 7, r.top());
  fold.lineTo(r.right() - 7, r.top() + 7);
  fold.lineTo(r.right(), r.top() + 7);
  p.setBrush(kFold);
  p.drawPath(fold);
}

// Draws n strokes, step units apart from top, each widths[i] long within a 22-unit column starting
// at left. align 3 centres a stroke, 2 pushes it right, and any other value keeps it at left. With
// left 5 and width 14, a centred stroke runs from 9 to 23 and a right-aligned one from 13 to 27.
void Lines(QPainter& p, double left, double top, const double* widths, int n, double step, int align) {
  p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < n; ++i) {
    const double w = widths[i];
    double x = left;
    if (align == 3) x = left + (22 - w) / 2;
    if (align == 2) x = left + 22 - w;
    p.drawLine(QPointF(x, top + i * step), QPointF(x + w, top + i * step));
  }
}

// The text box starts at y -2 so the 24-pixel letter sits high enough to leave room for the
// underline bar at y 29.
void Letter(QPainter& p, const QString& text, bool bold, bool italic, bool underline) {
  QFont f(QStringLiteral("DejaVu Serif"));
  f.setPixelSize(24);
  f.setBold(bold);
  f.setItalic(italic);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(QRectF(0, -2, 32, 30), Qt::AlignCenter, text);
  if (underline) {
    p.setPen(QPen(kBlue, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 29), QPointF(24, 29));
  }
}

void New(QPainter& p) { Sheet(p, QRectF(7, 3, 18, 26)); }

void Open(QPainter& p) {
  p.setPen(QPen(QColor(0x9A, 0x6B, 0x10), 1.6));
  p.setBrush(QColor(0xF2, 0xC0, 0x4E));
  p.drawRoundedRect(QRectF(3, 8, 24, 18), 2, 2);
  QPainterPath front;
  front.moveTo(6, 14);
  front.lineTo(30, 14);
  front.lineTo(26, 26);
  front.lineTo(3, 26);
  front.closeSubpath();
  p.setBrush(QColor(0xFA, 0xD7, 0x7A));
  p.drawPath(front);
}

void Save(QPainter& p) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
  p.setBrush(kPaper);
  p.drawRect(QRectF(9, 4, 14, 9));
  p.setBrush(QColor(0xE8, 0xEE, 0xF7));
  p.drawRect(QRectF(8, 18, 16, 10));
}

void Print(QPainter& p) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(kPaper);
  p.drawRect(QRectF(9, 4, 14, 9));
  p.setBrush(QColor(0x8C, 0x97, 0xA6));
  p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
  p.setBrush(kPaper);
  p.drawRect(QRectF(9, 19, 14, 9));
  p.setBrush(QColor(0x5C, 0xC2, 0x6E));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(25, 16), 1.6, 1.6);
}

void Preview(QPainter& p) {
  Sheet(p, QRectF(4, 3, 18, 24));
  p.setPen(QPen(kBlue, 2.4));
  // The lens is filled with partly transparent white, so the sheet behind it still shows faintly.
  p.setBrush(QColor(0xFF, 0xFF, 0xFF, 200));
  p.drawEllipse(QPointF(19, 18), 6, 6);
  p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(23.5, 22.5), QPointF(29, 28));
}

void Find(QPainter& p) {
  p.setPen(QPen(kBlue, 2.6));
  p.setBrush(QColor(0xE8, 0xEE, 0xF7));
  p.drawEllipse(QPointF(13, 13), 8, 8);
  p.setPen(QPen(kInk, 3.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(19, 19), QPointF(28, 28));
}

void Cut(QPainter& p) {
  p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 4), QPointF(20, 20));
  p.drawLine(QPointF(22, 4), QPointF(12, 20));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kBlue, 2.4));
  p.drawEllipse(QPointF(10, 24), 4.5, 4.5);
  p.drawEllipse(QPointF(22, 24), 4.5, 4.5);
}

void Copy(QPainter& p) {
  // The second sheet is painted after the first, so it covers the first sheet's lower right part.
  Sheet(p, QRectF(4, 3, 15, 20));
  Sheet(p, QRectF(13, 9, 15, 20));
}

void Paste(QPainter& p) {
  p.setPen(QPen(QColor(0x7A, 0x4E, 0x1E), 1.6));
  p.setBrush(QColor(0xC8, 0x8E, 0x4A));
  p.drawRoundedRect(QRectF(5, 5, 20, 24), 2, 2);
  p.setBrush(QColor(0x8C, 0x97, 0xA6));
  p.drawRoundedRect(QRectF(10, 3, 10, 5), 1.5, 1.5);
  Sheet(p, QRectF(13, 12, 15, 18));
}

void Undo(QPainter& p) {
  p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.moveTo(8, 14);
  arc.cubicTo(14, 6, 28, 8, 26, 22);
  p.drawPath(arc);
  QPainterPath head;
  head.moveTo(3, 10);
  head.lineTo(12, 9);
  head.lineTo(8, 18);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPath(head);
}

void TimeStamp(QPainter& p) {
  p.setPen(QPen(kInk, 2));
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(16, 16), 12, 12);
  p.setPen(QPen(kBlue, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 16), QPointF(16, 8));
  p.drawLine(QPointF(16, 16), QPointF(22, 19));
}

// A large "A" in ink beside a smaller "a" in the accent colour; the two text boxes overlap between
// x 16 and 22.
void Font(QPainter& p) {
  QFont f(QStringLiteral("DejaVu Serif"));
  f.setPixelSize(22);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(QRectF(0, 0, 22, 30), Qt::AlignCenter, QStringLiteral("A"));
  f.setPixelSize(15);
  p.setFont(f);
  p.setPen(kBlue);
  p.drawText(QRectF(16, 8, 16, 22), Qt::AlignCenter, QStringLiteral("a"));
}

void Bold(QPainter& p) { Letter(p, QStringLiteral("B"), true, false, false); }
void Italic(QPainter& p) { Letter(p, QStringLiteral("I"), false, true, false); }
void Underline(QPainter& p) { Letter(p, QStringLiteral("U"), false, false, true); }

// The three alignment pictures share one set of widths and differ only in the align code passed to
// Lines: 1 left, 3 centre, 2 right.
void AlignLeft(QPainter& p) {
  const double w[] = {22, 14, 22, 12};
  Lines(p, 5, 7, w, 4, 6, 1);
}
void AlignCenter(QPainter& p) {
  const double w[] = {22, 14, 22, 12};
  Lines(p, 5, 7, w, 4, 6, 3);
}
void AlignRight(QPainter& p) {
  const double w[] = {22, 14, 22, 12};
  Lines(p, 5, 7, w, 4, 6, 2);
}

void Bullet(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  // The dots at y 8, 16 and 24 line up with the three strokes that Lines draws from top 8 in steps
  // of 8.
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(7, 8 + i * 8), 2.6, 2.6);
  const double w[] = {16, 12, 16};
  Lines(p, 13, 8, w, 3, 8, 1);
}

void Numbering(QPainter& p) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(8);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kBlue);
  // Each 8-unit-high number box starts at y 4, 12 or 20, so its centre falls on the stroke beside
  // it at 8, 16 or 24.
  for (int i = 0; i < 3; ++i) p.drawText(QRectF(2, 4 + i * 8, 9, 8), Qt::AlignCenter, QString::number(i + 1));
  const double w[] = {16, 12, 16};
  Lines(p, 13, 8, w, 3, 8, 1);
}

// The middle two strokes start at x 15, leaving room on the left for a filled arrowhead that
// points right when more is true and left otherwise.
void Indent(QPainter& p, bool more) {
  const double w[] = {22, 12, 12, 22};
  p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5, 6), QPointF(27, 6));
  p.drawLine(QPointF(15, 13), QPointF(27, 13));
  p.drawLine(QPointF(15, 20), QPointF(27, 20));
  p.drawLine(QPointF(5, 27), QPointF(27, 27));
  (void)w;
  QPainterPath arrow;
  if (more) {
    arrow.moveTo(5, 12);
    arrow.lineTo(11, 16.5);
    arrow.lineTo(5, 21);
  } else {
    arrow.moveTo(11, 12);
    arrow.lineTo(5, 16.5);
    arrow.lineTo(11, 21);
  }
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPath(arrow);
}
void MoreIndent(QPainter& p) { Indent(p, true); }
void LessIndent(QPainter& p) { Indent(p, false); }

void Colour(QPainter& p) {
  QFont f(QStringLiteral("DejaVu Serif"));
  f.setPixelSize(20);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(QRectF(0, -3, 32, 26), Qt::AlignCenter, QStringLiteral("A"));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD6, 0x2F, 0x2F));
  p.drawRect(QRectF(5, 24, 22, 5));
}

void Picture(QPainter& p) {
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(QColor(0xDD, 0xEC, 0xFB));
  p.drawRoundedRect(QRectF(3, 6, 26, 20), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF2, 0xB7, 0x2E));
  p.drawEllipse(QPointF(22, 12), 3, 3);
  QPainterPath hill;
  hill.moveTo(4, 25);
  hill.lineTo(12, 14);
  hill.lineTo(18, 21);
  hill.lineTo(22, 17);
  hill.lineTo(28, 25);
  hill.closeSubpath();
  p.setBrush(QColor(0x4E, 0x9A, 0x5A));
  p.drawPath(hill);
}

void Merge(QPainter& p) {
  QFont f(QStringLiteral("DejaVu Sans Mono"));
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QPen(kBlue, 2));
  p.setBrush(QColor(0xE8, 0xEE, 0xF7));
  p.drawRoundedRect(QRectF(2, 8, 28, 16), 4, 4);
  p.setPen(kInk);
  p.drawText(QRectF(2, 8, 28, 16), Qt::AlignCenter, QStringLiteral("[%]"));
}

// Paints the picture at 16, 20, 24, 32 and 48 pixels into one QIcon, which picks the closest size
// wherever it is shown. Each pixmap starts transparent and the painter is scaled by size / 32: a
// 16-pixel pixmap uses 0.5, so the square's corner (32, 32) lands on (16, 16). The painter is
// ended before addPixmap so the pixmap is finished when it is added.
QIcon Drawn(Painter paint) {
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 32.0, size / 32.0);
    paint(p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

// Both kCmd and kId ids are matched here; any id not listed gets an empty QIcon.
QIcon DaskinIcon(int id) {
  switch (id) {
    case kCmdNew: return Drawn(New);
    case kCmdOpen: return Drawn(Open);
    case kCmdSave: return Drawn(Save);
    case kCmdPrint: return Drawn(Print);
    case kIdFilePrintPreview: return Drawn(Preview);
    case kIdEditFind: return Drawn(Find);
    case kIdEditCut: return Drawn(Cut);
    case kIdEditCopy: return Drawn(Copy);
    case kIdEditPaste: return Drawn(Paste);
    case kIdEditUndo: return Drawn(Undo);
    case kCmdTimeStamp: return Drawn(TimeStamp);
    case kCmdFont: return Drawn(Font);
    case kCmdBold: return Drawn(Bold);
    case kCmdItalic: return Drawn(Italic);
    case kCmdUnderline: return Drawn(Underline);
    case kCmdAlignLeft: return Drawn(AlignLeft);
    case kCmdAlignCenter: return Drawn(AlignCenter);
    case kCmdAlignRight: return Drawn(AlignRight);
    case kCmdBullet: return Drawn(Bullet);
    case kCmdNumbering: return Drawn(Numbering);
    case kCmdIndentMore: return Drawn(MoreIndent);
    case kCmdIndentLess: return Drawn(LessIndent);
    case kCmdColour: return Drawn(Colour);
    case kCmdInsertPicture: return Drawn(Picture);
    case kCmdMergeField: return Drawn(Merge);
    default: return QIcon();
  }
}

QIcon DaskinProgramIcon() {
  // The lambda captures nothing, so it converts to the Painter function pointer that Drawn takes.
  // It draws a sheet with a filled header bar and four short strokes 3.6 units apart below it.
  return Drawn([](QPainter& p) {
    Sheet(p, QRectF(5, 2, 22, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(8, 7, 12, 4));
    const double w[] = {16, 12, 16, 10};
    Lines(p, 8, 15, w, 4, 3.6, 1);
  });
}

}  // namespace tarvix
