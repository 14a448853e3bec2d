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

static QString g_Out;

static void Save(const QImage& image, const char* folder, int id) {
  QString path = QString("%1/%2/%3.png").arg(g_Out, folder).arg(id);
  if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The program's mark: a fax page with a corner folded, a blue band and a signal arc.
static void DrawMark(QPainter& p, QRectF r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = r.width(), h = r.height();
  QPainterPath page;
  const qreal fold = w * 0.28;
  page.moveTo(r.left() + w * 0.12, r.top() + h * 0.04);
  page.lineTo(r.left() + w * 0.88 - fold, r.top() + h * 0.04);
  page.lineTo(r.left() + w * 0.88, r.top() + h * 0.04 + fold);
  page.lineTo(r.left() + w * 0.88, r.top() + h * 0.96);
  page.lineTo(r.left() + w * 0.12, r.top() + h * 0.96);
  page.closeSubpath();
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
  for (int i = 0; i < 3; ++i)
    p.drawRect(QRectF(r.left() + w * 0.22, r.top() + h * (0.26 + i * 0.09), w * (0.42 - i * 0.08), h * 0.035));
  p.setPen(QPen(QColor(240, 150, 30), qMax(1.0, w / 16), Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(r.left() + w * 0.42, r.top() + h * 0.66, w * 0.5, h * 0.5), 0 * 16, 90 * 16);
  p.restore();
}

static QImage Icon(int size) {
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
  QFont font("DejaVu Sans", label == "*" ? 17 : 13, QFont::Bold);
  p.setFont(font);
  QColor c = hot ? QColor(20, 90, 200) : QColor(45, 45, 55);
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
  p.drawRoundedRect(QRectF(6, 18, 20, 10), 2, 2);
  p.setPen(QPen(body, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 19.5), QPointF(16, 25));
  p.drawLine(QPointF(13, 22.5), QPointF(16, 25.5));
  p.drawLine(QPointF(19, 22.5), QPointF(16, 25.5));
  return image;
}

// Small page-with-arrow for the speed-dial buttons; white is the transparent colour.
static QImage SpeedDial(bool hot) {
  QImage image(18, 18, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  QColor edge = hot ? QColor(20, 90, 200) : QColor(60, 60, 70);
  p.setPen(edge);
  p.setBrush(QColor(250, 250, 252));
  p.drawRect(2, 1, 10, 14);
  p.setPen(QColor(150, 150, 160));
  for (int y = 4; y < 13; y += 3) p.drawLine(4, y, 10, y);
  p.setPen(Qt::NoPen);
  p.setBrush(hot ? QColor(240, 150, 30) : QColor(30, 110, 200));
  QPolygon arrow({QPoint(9, 9), QPoint(13, 9), QPoint(13, 6), QPoint(17, 11), QPoint(13, 16), QPoint(13, 13),
                  QPoint(9, 13)});
  p.drawPolygon(arrow);
  return image;
}

static QImage Splash() {
  QImage image(480, 344, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient sky(0, 0, 0, 344);
  sky.setColorAt(0, QColor(18, 52, 98));
  sky.setColorAt(1, QColor(34, 104, 160));
  p.fillRect(image.rect(), sky);
  QRadialGradient glow(360, 80, 260);
  glow.setColorAt(0, QColor(255, 255, 255, 60));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(image.rect(), glow);
  p.setPen(QPen(QColor(255, 255, 255, 40), 2));
  for (int i = 0; i < 5; ++i) p.drawArc(QRectF(250 - i * 40, 150 - i * 40, 260 + i * 80, 260 + i * 80), 20 * 16, 70 * 16);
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
  p.drawLine(40, 250, 440, 250);
  QFont small("DejaVu Sans", 10);
  p.setFont(small);
  p.setPen(QColor(220, 232, 245));
  p.drawText(QRectF(40, 262, 400, 20), Qt::AlignLeft, "Version 17.12.01");
  p.drawText(QRectF(40, 284, 400, 20), Qt::AlignLeft, "Loading settings and starting the fax services...");
  return image;
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  g_Out = argc > 1 ? argv[1] : "resources";
  Save(Icon(32), "icons", 128);
  Save(Icon(16), "icons", 188);
  Save(Icon(64), "icons", 1128);  // large window icon
  const char* keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int i = 0; i < 9; ++i) {
    Save(DialKey(keys[i], false), "icons", 129 + 2 * i);
    Save(DialKey(keys[i], true), "icons", 130 + 2 * i);
  }
  Save(DialKey("0", false), "icons", 147);
  Save(DialKey("0", true), "icons", 148);
  Save(DialKey("*", false), "icons", 149);
  Save(DialKey("*", true), "icons", 150);
  Save(DialKey("#", false), "icons", 151);
  Save(DialKey("#", true), "icons", 152);
  Save(Receive(true), "bitmaps", 153);
  Save(Receive(false), "bitmaps", 154);
  Save(SpeedDial(false), "bitmaps", 155);
  Save(SpeedDial(true), "bitmaps", 156);
  Save(Splash(), "bitmaps", 204);
  return 0;
}
