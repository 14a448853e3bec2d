/*
 * Draws the setup's pictures and gathers the helpers its windows share: a timed wait that keeps
 * handling window events, message boxes sent through Prompt, and the system's fixed font. Both
 * pictures start from PaintSky and put the same fax-machine motif from PaintFaxMotif in a box
 * scaled to the picture's size. The start picture then sizes its version line with FontToFit so
 * that the line fits its box. No state is kept between calls.
 */
#include "setup/ui/setup_common.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>
#include <thread>

namespace tarvix {

// Times the wait on QElapsedTimer, so it ends after ms have passed however long event handling
// takes. Each pass handles the pending events and then sleeps one step. When ms is 0 or less the
// loop never runs. With 1500 the step is 100 ms, so the wait can run past ms by about one step
// plus the time spent on events.
void SetupPumpWait(int ms) {
  QElapsedTimer clock;
  clock.start();
  const int step = ms > 1000 ? 100 : 1;
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
}

int SetupBox(const char* caption, const std::string& text, PromptButtons buttons, PromptIcon icon,
             int defaultAnswer) {
  return Prompt(nullptr, caption, text, buttons, icon, defaultAnswer);
}

QFont SetupFixedFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

namespace {

// A fax page leaving a machine: the motif of both pictures.
void PaintFaxMotif(QPainter& p, QRectF box) {
  // The save here and the restore at the end mean the caller's pen, brush and antialiasing setting
  // come back unchanged.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = box.width();
  // The machine.
  QRectF body(box.left(), box.top() + box.height() * 0.45, w, box.height() * 0.4);
  QLinearGradient g(body.topLeft(), body.bottomLeft());
  g.setColorAt(0, QColor(0xF4, 0xF6, 0xF8));
  g.setColorAt(1, QColor(0xB8, 0xC2, 0xCC));
  p.setPen(QPen(QColor(0x40, 0x50, 0x60), 2));
  p.setBrush(g);
  p.drawRoundedRect(body, w * 0.06, w * 0.06);
  // Its keys.
  p.setBrush(QColor(0x50, 0x60, 0x70));
  // A 3 by 3 grid of keys in the machine's right part. Columns start at 58%, 70% and 82% of the
  // width and each is 8% wide, so the last column ends at 90%.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      p.drawRoundedRect(QRectF(body.left() + w * (0.58 + c * 0.12), body.top() + body.height() * (0.22 + r * 0.22),
                               w * 0.08, body.height() * 0.13),
                        2, 2);
  // The page coming out, with lines of text.
  QRectF page(box.left() + w * 0.12, box.top(), w * 0.4, box.height() * 0.62);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
  p.setBrush(Qt::white);
  p.drawRect(page);
  p.setPen(QPen(QColor(0x30, 0x50, 0x90), 2));
  // Six lines, 11% of the page height apart, starting at 15%. Odd lines stop at 70% of the page
  // width and even lines at 88%, which gives a ragged right edge.
  for (int i = 0; i < 6; ++i) {
    const qreal y = page.top() + page.height() * (0.15 + i * 0.11);
    p.drawLine(QPointF(page.left() + page.width() * 0.12, y),
               QPointF(page.right() - page.width() * (i % 2 ? 0.3 : 0.12), y));
  }
  p.restore();
}

}  // namespace

void PaintSky(QPainter& p, const QRect& area) {
  // Its bottom colour is the background the wizard pages give their side-picture label, so the
  // label area below the picture continues the sky.
  QLinearGradient sky(0, area.top(), 0, area.bottom());
  sky.setColorAt(0, QColor(0x1E, 0x4E, 0x8C));
  sky.setColorAt(1, QColor(0x80, 0xB8, 0xDF));
  p.fillRect(area, sky);
}

QPixmap SetupFacePicture(int width, int height) {
  QPixmap pm(width, height);
  QPainter p(&pm);
  // The sky fills the whole pixmap first, so none of the pixmap's unpainted contents show through.
  PaintSky(p, pm.rect());
  PaintFaxMotif(p, QRectF(width * 0.06, height * 0.12, width * 0.34, height * 0.7));
  p.setPen(Qt::white);
  QFont big = p.font();
  // The name's size follows the height, height/12 points, and the version text starts at height/26
  // before FontToFit shrinks it into its box on the right.
  big.setPointSizeF(height / 12.0);
  big.setBold(true);
  p.setFont(big);
  p.drawText(QRectF(width * 0.44, height * 0.25, width * 0.54, height * 0.3), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Tarvix"));
  QFont small = p.font();
  small.setPointSizeF(height / 26.0);
  small.setBold(false);
  const QRectF box(width * 0.44, height * 0.52, width * 0.54, height * 0.3);
  p.setFont(FontToFit(small, SetupFaceText(), box.size()));
  p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, SetupFaceText());
  return pm;
}

QString SetupFaceText() {
  return QStringLiteral("Fax and mail for your desktop\nVersion %1").arg(kSetupVersion);
}

QFont FontToFit(QFont font, const QString& text, const QSizeF& box) {
  // Smaller by a tenth of a point at a time: first each line whole on its own (down to
  // three quarters of the size), else with words wrapped (down to 6 points); never cut.
  const qreal start = font.pointSizeF();
  const QStringList lines = text.split('\n');
  // Pass one keeps every line unwrapped and checks the widest line and the total line spacing. For
  // example, a 12 pt start tries 12.0, 11.9 and so on while the size stays at least 9.0.
  for (QFont f = font; f.pointSizeF() >= start * 0.75; f.setPointSizeF(f.pointSizeF() - 0.1)) {
    const QFontMetricsF metrics(f);
    qreal widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest <= box.width() && metrics.lineSpacing() * lines.size() <= box.height()) return f;
  }
  // Pass two starts again from the given size. It accepts a size once the wrapped layout fits and
  // no single word is wider than the box, and it stops at 6 points whether or not the text fits.
  for (;;) {
    const QFontMetricsF metrics(font);
    // With TextWordWrap the text is laid out at the box's width, so needed.height grows as lines
    // wrap.
    const QRectF needed = metrics.boundingRect(QRectF(QPointF(0, 0), box), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    bool wordsFit = true;
    for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
      wordsFit = wordsFit && metrics.horizontalAdvance(word) <= box.width();
    if ((needed.width() <= box.width() && needed.height() <= box.height() && wordsFit) || font.pointSizeF() <= 6.0)
      return font;
    // The max stops the size from going below 6, so the next pass always reaches the 6-point stop,
    // even from a value such as 6.05.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 0.1));
  }
}

QPixmap WizardSidePicture(int height) {
  // The width is fixed at 150 px. The motif box is 22 px in from each side (106 wide, 120 tall)
  // and starts at 38% of the height, so at the pages' 420 it starts at about y 160.
  const int width = 150;
  QPixmap pm(width, height);
  QPainter p(&pm);
  PaintSky(p, pm.rect());
  PaintFaxMotif(p, QRectF(22, height * 0.38, width - 44, width - 30));
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPointSizeF(15);
  p.setFont(f);
  p.drawText(QRectF(0, 18, width, 30), Qt::AlignHCenter, QStringLiteral("Tarvix"));
  f.setBold(false);
  f.setPointSizeF(8.5);
  p.setFont(f);
  p.drawText(QRectF(0, 48, width, 20), Qt::AlignHCenter, QStringLiteral("Version %1").arg(kSetupVersion));
  return pm;
}

}  // namespace tarvix
