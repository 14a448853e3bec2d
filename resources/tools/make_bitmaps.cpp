// Draws the program's bitmaps and icons into resources/bitmaps and resources/icons.
// Not part of the build; run it again after changing a picture:
//   g++ -std=c++20 -fPIC resources/tools/make_bitmaps.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mkbmp
//   QT_QPA_PLATFORM=offscreen /tmp/mkbmp resources
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

// The output root. main sets it from the first argument and falls back to "resources".
static QString g_Out;

static void Save(const QImage& image, const char* folder, int id) {
  // For example, root "resources", folder "icons" and id 128 give "resources/icons/128.png". This
  // is the same <id>.png naming that the loader's resource paths use.
  QString path = QString("%1/%2/%3.png").arg(g_Out, folder).arg(id);
  // A failed save is only reported. The run continues, and main still returns 0.
  if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The program's mark: a fax page with a corner folded, a blue band and a signal arc.
static void DrawMark(QPainter& p, QRectF r) {
  // save and restore hand the caller's pen, brush and hints back unchanged, which matters because
  // Splash keeps drawing after the mark.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = r.width(), h = r.height();
  QPainterPath page;
  // The fold is measured in width units but also used vertically, so in a taller rect such as
  // Splash's 130 x 150 the corner stays square.
  const qreal fold = w * 0.28;
  page.moveTo(r.left() + w * 0.12, r.top() + h * 0.04);
  page.lineTo(r.left() + w * 0.88 - fold, r.top() + h * 0.04);
  page.lineTo(r.left() + w * 0.88, r.top() + h * 0.04 + fold);
  page.lineTo(r.left() + w * 0.88, r.top() + h * 0.96);
  page.lineTo(r.left() + w * 0.12, r.top() + h * 0.96);
  page.closeSubpath();
  // The pen scales with the width but never drops below 1 pixel. For example, a 16-pixel icon
  // gives 16/24, which is raised to 1.
  p.setPen(QPen(QColor(40, 60, 90), qMax(1.0, w / 24)));
  p.setBrush(Qt::white);
  p.drawPath(page);
  QPainterPath corner;
  corner.moveTo(r.left() + w * 0.88 - fold, r.top() + h * 0.04);
  corner.lineTo(r.left() + w * 0.88 - fold, r.top() + h * 0.04 + fold);
  corner.lineTo(r.left() + w * 0.88, r.top() + h * 0.04 + fold);
  p.setBrush(QColor(200, 214, 232));
  p.drawPath(corner);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 110, 200));
  p.drawRect(QRectF(r.left() + w * 0.12, r.top() + h * 0.56, w * 0.76, h * 0.14));
  p.setBrush(QColor(120, 130, 150));
  // Three grey text lines at 26%, 35% and 44% of the height. Each is 8% of the width shorter than
  // the one above it.
  for (int i = 0; i < 3; ++i)
    p.drawRect(QRectF(r.left() + w * 0.22, r.top() + h * (0.26 + i * 0.09), w * (0.42 - i * 0.08), h * 0.035));
  p.setPen(QPen(QColor(240, 150, 30), qMax(1.0, w / 16), Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // drawArc takes angles in sixteenths of a degree. This draws a quarter circle counter-clockwise
  // from the three o'clock position.
  p.drawArc(QRectF(r.left() + w * 0.42, r.top() + h * 0.66, w * 0.5, h * 0.5), 0 * 16, 90 * 16);
  p.restore();
}

static QImage Icon(int size) {
  // An ARGB image filled transparent, so only the mark itself is opaque.
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawMark(p, QRectF(0, 0, size, size));
  return image;
}

static QImage DialKey(const QString& label, bool hot) {
  QImage image(24, 24, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The "*" label gets a larger size and is drawn 3 pixels lower than the other labels.
  QFont font("DejaVu Sans", label == "*" ? 17 : 13, QFont::Bold);
  p.setFont(font);
  QColor c = hot ? QColor(20, 90, 200) : QColor(45, 45, 55);
  // The hot key first draws a translucent white copy offset one pixel down and right, which leaves
  // a light edge below the blue label.
  if (hot) {
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRectF(1, 1, 24, 24), Qt::AlignCenter, label);
  }
  p.setPen(c);
  p.drawText(QRectF(0, label == "*" ? 3 : 0, 24, 24), Qt::AlignCenter, label);
  return image;
}

// Telephone handset over a tray, for the receive button.
static QImage Receive(bool hot) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor body = hot ? QColor(30, 140, 60) : QColor(70, 80, 95);
  QPainterPath handset;
  // The handset is one closed path: an arched top, two ear pieces, and an inner arch cut between
  // them.
  handset.moveTo(5, 12);
  handset.cubicTo(5, 5, 27, 5, 27, 12);
  handset.lineTo(27, 15);
  handset.lineTo(21, 15);
  handset.lineTo(21, 12);
  handset.cubicTo(18, 10, 14, 10, 11, 12);
  handset.lineTo(11, 15);
  handset.lineTo(5, 15);
  handset.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawPath(handset);
  p.setBrush(hot ? QColor(240, 250, 240) : QColor(235, 235, 240));
  p.setPen(QPen(body, 1.5));
  // A tray under the handset, with a downward arrow drawn into it by the three lines that follow.
  p.drawRoundedRect(QRectF(6, 18, 20, 10), 2, 2);
  p.setPen(QPen(body, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 19.5), QPointF(16, 25));
  p.drawLine(QPointF(13, 22.5), QPointF(16, 25.5));
  p.drawLine(QPointF(19, 22.5), QPointF(16, 25.5));
  return image;
}

// Small page-with-arrow for the speed-dial buttons; white is the transparent colour.
static QImage SpeedDial(bool hot) {
  // RGB32 has no alpha, so transparency depends on exact white pixels.
  QImage image(18, 18, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  // Antialiasing stays off so every pixel is either pure white or a drawn colour, with no blended
  // edge pixels close to the key colour.
  p.setRenderHint(QPainter::Antialiasing, false);
  QColor edge = hot ? QColor(20, 90, 200) : QColor(60, 60, 70);
  p.setPen(edge);
  p.setBrush(QColor(250, 250, 252));
  p.drawRect(2, 1, 10, 14);
  p.setPen(QColor(150, 150, 160));
  // Page lines at y 4, 7 and 10.
  for (int y = 4; y < 13; y += 3) p.drawLine(4, y, 10, y);
  p.setPen(Qt::NoPen);
  p.setBrush(hot ? QColor(240, 150, 30) : QColor(30, 110, 200));
  // A right-pointing arrow: the shaft runs from x 9 to 13, and the head reaches its tip at x 17.
  QPolygon arrow({QPoint(9, 9), QPoint(13, 9), QPoint(13, 6), QPoint(17, 11), QPoint(13, 16), QPoint(13, 13),
                  QPoint(9, 13)});
  p.drawPolygon(arrow);
  return image;
}

static QImage Splash() {
  // The image is opaque. The gradient fill below covers every pixel, so the image needs no fill of
  // its own.
  QImage image(480, 344, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient sky(0, 0, 0, 344);
  sky.setColorAt(0, QColor(18, 52, 98));
  sky.setColorAt(1, QColor(34, 104, 160));
  p.fillRect(image.rect(), sky);
  // A white glow centred near the top right that fades to fully transparent at a radius of 260.
  QRadialGradient glow(360, 80, 260);
  glow.setColorAt(0, QColor(255, 255, 255, 60));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(image.rect(), glow);
  p.setPen(QPen(QColor(255, 255, 255, 40), 2));
  // Each step moves the rect's corner 40 pixels out and grows it by 80, so all five arcs share the
  // centre (380, 280). Each spans 20 to 90 degrees.
  for (int i = 0; i < 5; ++i) p.drawArc(QRectF(250 - i * 40, 150 - i * 40, 260 + i * 80, 260 + i * 80), 20 * 16, 70 * 16);
  // The same mark as the icons, stretched into a 130 x 150 rect.
  DrawMark(p, QRectF(40, 60, 130, 150));
  QFont title("DejaVu Sans", 40, QFont::Bold);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(190, 78, 280, 60), Qt::AlignLeft | Qt::AlignVCenter, "Tarvix");
  QFont sub("DejaVu Sans", 13);
  p.setFont(sub);
  p.setPen(QColor(210, 228, 245));
  p.drawText(QRectF(192, 138, 280, 24), Qt::AlignLeft, "Fax  \u00b7  Email Fax  \u00b7  Internet Fax");
  p.setPen(QColor(255, 255, 255, 90));
  // A thin translucent rule that separates the title area from the status lines.
  p.drawLine(40, 250, 440, 250);
  QFont small("DejaVu Sans", 10);
  p.setFont(small);
  p.setPen(QColor(220, 232, 245));
  p.drawText(QRectF(40, 262, 400, 20), Qt::AlignLeft, "Version 17.12.01");
  p.drawText(QRectF(40, 284, 400, 20), Qt::AlignLeft, "Loading settings and starting the fax services...");
  return image;
}

// The menu toolbar (157): one 16 x 16 image per menu command, left to right in the
// order of MenuToolbarCommands(); light grey (0xC0C0C0) is the transparent colour.
static void PaperPage(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(70, 80, 100), 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QColor(150, 160, 175));
  // Rule lines every 2.5 pixels, starting 3 below the top and stopping before the bottom edge.
  for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5) p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

static void Arrow(QPainter& p, QPointF from, QPointF to, QColor c) {
  p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  // The line runs from the tip back toward the tail. Each copy is turned 35 degrees either way and
  // cut to 4 pixels to form the two barbs of the head.
  QLineF line(to, from);
  QLineF a = line, b = line;
  a.setAngle(line.angle() + 35);
  b.setAngle(line.angle() - 35);
  a.setLength(4);
  b.setLength(4);
  p.drawLine(a);
  p.drawLine(b);
}

static void Tray(QPainter& p, QColor c) {
  p.setPen(QPen(c.darker(150), 1));
  p.setBrush(c);
  // Fixed 16 x 16 coordinates for an open tray with a notch. The outline is a darker shade of the
  // fill.
  QPolygonF tray({QPointF(1.5, 9.5), QPointF(5, 9.5), QPointF(6, 11.5), QPointF(10, 11.5), QPointF(11, 9.5),
                  QPointF(14.5, 9.5), QPointF(14.5, 14.5), QPointF(1.5, 14.5)});
  p.drawPolygon(tray);
}

static QImage MenuImage(int index) {
  QImage image(16, 16, QImage::Format_ARGB32);
  // The image is drawn with alpha first and flattened onto the key colour further down.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(30, 100, 200), green(30, 150, 70), orange(235, 140, 20), red(200, 50, 40);
  // An index with no case leaves the image empty, and that flattens to a cell made entirely of the
  // key colour.
  switch (index) {
    case 0:  // Exit: a door and an arrow out of it
      p.setPen(QPen(QColor(90, 60, 30), 1));
      p.setBrush(QColor(170, 120, 60));
      p.drawRect(QRectF(1.5, 1.5, 8, 13));
      p.setBrush(QColor(250, 220, 120));
      p.drawEllipse(QPointF(7.5, 8.5), 0.8, 0.8);
      Arrow(p, QPointF(8, 8), QPointF(15, 8), red);
      break;
    case 1:  // View fax: a page under a magnifier
      PaperPage(p, QRectF(1.5, 0.5, 10, 13));
      p.setPen(QPen(QColor(40, 40, 50), 2));
      p.drawLine(QPointF(11.5, 11.5), QPointF(15, 15));
      p.setPen(QPen(QColor(40, 40, 50), 1.2));
      p.setBrush(QColor(200, 225, 255, 220));
      p.drawEllipse(QPointF(9, 9), 3.5, 3.5);
      break;
    case 2:  // Session log: a spiral pad
      PaperPage(p, QRectF(2.5, 2.5, 11, 13));
      p.setPen(QPen(QColor(60, 60, 70), 1.2));
      for (int x = 4; x <= 12; x += 3) p.drawLine(QPointF(x, 0.5), QPointF(x, 4));
      break;
    case 3: {  // Configure: a gear
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(110, 120, 135));
      for (int k = 0; k < 8; ++k) {
        p.save();
        p.translate(8, 8);
        p.rotate(k * 45);
        p.drawRect(QRectF(-1.5, -7.5, 3, 4));
        p.restore();
      }
      p.drawEllipse(QPointF(8, 8), 5.2, 5.2);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
      break;
    }
    case 4:  // FaxBooks: a book
      p.setPen(QPen(QColor(20, 60, 120), 1));
      p.setBrush(blue);
      p.drawRect(QRectF(2.5, 1.5, 11, 13));
      p.setBrush(QColor(245, 245, 235));
      p.drawRect(QRectF(4.5, 12.5, 9, 2));
      p.setPen(QPen(Qt::white, 1));
      p.drawLine(QPointF(6, 5), QPointF(11, 5));
      p.drawLine(QPointF(6, 7.5), QPointF(10, 7.5));
      break;
    case 5:  // Create fax: a page and a pencil
      PaperPage(p, QRectF(1.5, 1.5, 10, 13));
      p.setPen(QPen(orange.darker(130), 1));
      p.setBrush(orange);
      p.drawPolygon(QPolygonF({QPointF(8, 13), QPointF(14, 5), QPointF(15.5, 6.5), QPointF(9.5, 14.5)}));
      p.setBrush(QColor(60, 60, 60));
      p.drawPolygon(QPolygonF({QPointF(8, 13), QPointF(9.5, 14.5), QPointF(7.5, 15)}));
      break;
    case 6:  // Send fax: a page and an arrow away
      PaperPage(p, QRectF(0.5, 1.5, 9, 12));
      Arrow(p, QPointF(6, 10), QPointF(15, 10), green);
      break;
    case 7: {  // Broadcast: a page sending out to three sides
      PaperPage(p, QRectF(0.5, 2.5, 8, 11));
      p.setPen(QPen(green, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9.5, 8), QPointF(15, 8));
      p.drawLine(QPointF(9.5, 7), QPointF(14, 2.5));
      p.drawLine(QPointF(9.5, 9), QPointF(14, 13.5));
      p.setPen(Qt::NoPen);
      p.setBrush(green);
      p.drawEllipse(QPointF(14.5, 8), 1.4, 1.4);
      p.drawEllipse(QPointF(14, 2.5), 1.4, 1.4);
      p.drawEllipse(QPointF(14, 13.5), 1.4, 1.4);
      break;
    }
    case 8: {  // Event monitor: a screen with a pulse
      p.setPen(QPen(QColor(50, 55, 65), 1));
      p.setBrush(QColor(20, 40, 60));
      p.drawRect(QRectF(0.5, 1.5, 15, 10));
      p.setBrush(QColor(90, 95, 105));
      p.drawRect(QRectF(5.5, 12.5, 5, 2));
      p.setPen(QPen(QColor(90, 230, 120), 1.2));
      p.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(5, 7), QPointF(6.5, 3.5), QPointF(8.5, 10), QPointF(10, 7),
                                QPointF(14, 7)}));
      break;
    }
    case 9:  // InBox: a tray and an arrow in
      Tray(p, QColor(120, 170, 230));
      Arrow(p, QPointF(8, 0.5), QPointF(8, 9), blue);
      break;
    case 10:  // OutBox: a tray and an arrow out
      Tray(p, QColor(140, 210, 150));
      Arrow(p, QPointF(8, 10), QPointF(8, 1), green);
      break;
    case 11:  // Send queue: stacked pages and a clock
      PaperPage(p, QRectF(3.5, 0.5, 9, 9));
      PaperPage(p, QRectF(1.5, 2.5, 9, 9));
      p.setPen(QPen(QColor(40, 40, 50), 1));
      p.setBrush(QColor(255, 240, 170));
      p.drawEllipse(QPointF(11, 11), 4.3, 4.3);
      p.drawLine(QPointF(11, 11), QPointF(11, 8));
      p.drawLine(QPointF(11, 11), QPointF(13, 12));
      break;
    case 12:  // Help: a question mark in a circle
    // Help and About share one drawing and differ only in fill colour and glyph.
    case 17: {  // About: an i in a circle
      p.setPen(QPen(blue.darker(140), 1));
      p.setBrush(index == 12 ? blue : QColor(40, 140, 180));
      p.drawEllipse(QPointF(8, 8), 7, 7);
      QFont f("DejaVu Sans", 9, QFont::Bold);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, index == 12 ? "?" : "i");
      break;
    }
    case 13:  // ReadMe: a page with a folded corner
      PaperPage(p, QRectF(2.5, 0.5, 11, 15));
      p.setPen(QPen(QColor(70, 80, 100), 1));
      p.setBrush(QColor(200, 214, 232));
      p.drawPolygon(QPolygonF({QPointF(10, 0.5), QPointF(13.5, 0.5), QPointF(13.5, 4)}));
      break;
    case 14: {  // Web site: a globe
      p.setPen(QPen(QColor(20, 80, 150), 1));
      p.setBrush(QColor(110, 180, 240));
      p.drawEllipse(QPointF(8, 8), 7, 7);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(8, 8), 3, 7);
      p.drawLine(QPointF(1, 8), QPointF(15, 8));
      p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
      p.drawLine(QPointF(2.5, 11.5), QPointF(13.5, 11.5));
      break;
    }
    case 15:  // Email: an envelope
      p.setPen(QPen(QColor(90, 80, 50), 1));
      p.setBrush(QColor(250, 240, 200));
      p.drawRect(QRectF(0.5, 3.5, 15, 10));
      p.drawPolyline(QPolygonF({QPointF(0.5, 3.5), QPointF(8, 9.5), QPointF(15.5, 3.5)}));
      break;
    case 16: {  // Phone: a handset
      QPainterPath handset;
      handset.moveTo(2, 4);
      handset.cubicTo(2, 1, 14, 1, 14, 4);
      handset.lineTo(14, 6.5);
      handset.lineTo(10.5, 6.5);
      handset.lineTo(10.5, 5);
      handset.cubicTo(9, 4, 7, 4, 5.5, 5);
      handset.lineTo(5.5, 6.5);
      handset.lineTo(2, 6.5);
      handset.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 65, 80));
      p.drawPath(handset);
      p.setBrush(QColor(210, 60, 50));
      p.drawRoundedRect(QRectF(3, 8, 10, 7), 2, 2);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(8, 11.5), 1.8, 1.8);
      break;
    }
    default:
      break;
  }
  // The painter must be ended before the pixels are read back.
  p.end();
  // On the toolbar's light grey: pixels mostly covered keep their colour, the rest
  // become the transparent colour.
  QImage out(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QColor c = QColor::fromRgba(image.pixel(x, y));
      // The cut-off is alpha 110 of 255. For example, an edge pixel at alpha 80 becomes the key
      // colour, while one at 200 keeps its colour unblended.
      if (c.alpha() < 110) {
        out.setPixel(x, y, qRgb(0xC0, 0xC0, 0xC0));
      } else {
        QColor solid(c.red(), c.green(), c.blue());
        // A drawn pixel that is exactly the key grey is moved one step to C1C1C1 so it is not
        // keyed out.
        if (solid.rgb() == qRgb(0xC0, 0xC0, 0xC0)) solid = QColor(0xC1, 0xC1, 0xC1);
        out.setPixel(x, y, solid.rgb());
      }
    }
  return out;
}

static QImage MenuToolbar() {
  // 18 cells, indices 0 to 17, give a 288 x 16 strip.
  const int count = 18;
  QImage strip(16 * count, 16, QImage::Format_RGB32);
  QPainter p(&strip);
  // Each opaque 16 x 16 cell overwrites its part of the strip completely, which is why the strip
  // needs no fill.
  for (int i = 0; i < count; ++i) p.drawImage(16 * i, 0, MenuImage(i));
  return strip;
}

int main(int argc, char** argv) {
  // A QGuiApplication has to exist before fonts and text drawing are used.
  QGuiApplication app(argc, argv);
  g_Out = argc > 1 ? argv[1] : "resources";
  Save(Icon(32), "icons", 128);
  Save(Icon(16), "icons", 188);
  // The same mark is saved at three sizes: 32 under 128, 16 under 188, and 64 under 1128.
  Save(Icon(64), "icons", 1128);  // large window icon
  const char* keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int i = 0; i < 9; ++i) {
    // The plain key for digit i + 1 is saved under 129 + 2i and the hot one under 130 + 2i. For
    // example, "1" is 129/130 and "9" is 145/146. The keys 0, * and # continue the pairs at 147 to
    // 152.
    Save(DialKey(keys[i], false), "icons", 129 + 2 * i);
    Save(DialKey(keys[i], true), "icons", 130 + 2 * i);
  }
  Save(DialKey("0", false), "icons", 147);
  Save(DialKey("0", true), "icons", 148);
  Save(DialKey("*", false), "icons", 149);
  Save(DialKey("*", true), "icons", 150);
  Save(DialKey("#", false), "icons", 151);
  Save(DialKey("#", true), "icons", 152);
  // Here the hot image is saved under the lower id, 153, which is the opposite of the speed-dial
  // pair below.
  Save(Receive(true), "bitmaps", 153);
  Save(Receive(false), "bitmaps", 154);
  Save(SpeedDial(false), "bitmaps", 155);
  Save(SpeedDial(true), "bitmaps", 156);
  Save(Splash(), "bitmaps", 204);
  Save(MenuToolbar(), "bitmaps", 157);
  // Returns 0 even if some Save calls reported failures.
  return 0;
}
