/*
 * Turns the editor's text into printed pages. PagedCopy clones the text and gives the clone the
 * Letter page size and margin, so the clone's layout breaks into pages. PaintPage draws one of
 * those pages at any resolution by scaling the 96-to-the-inch layout and moving the wanted page to
 * the origin. The fax path renders each page through RenderFaxPage into a 1-bit image and prints
 * that image over the whole sheet, while PrintOnPrinter paints the pages straight onto the chosen
 * printer. ApplyCoverMerge changes the text it is given in place.
 */
#include "coverpage/ui/page_print.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "coverpage/ui/rtf_text_document.h"

namespace tarvix {

std::unique_ptr<QTextDocument> PagedCopy(const QTextDocument& text) {
  std::unique_ptr<QTextDocument> copy(text.clone());
  // The page size is set on the clone only, so the clone is paginated and the text shown in the
  // editor keeps its own layout.
  copy->setDocumentMargin(kPageMarginPixels);
  copy->setPageSize(QSizeF(kPageWidthPixels, kPageHeightPixels));
  return copy;
}

int ApplyCoverMerge(QTextDocument* text, const coverpage::CoverMergeValues& values) {
  int replaced = 0;
  // Blocks are visited from the end, and each block's tags from its end, so positions still
  // to visit never move.
  for (QTextBlock block = text->lastBlock(); block.isValid(); block = block.previous()) {
    const QString line = block.text();
    if (!line.contains(QLatin1String(coverpage::kCoverTagOpening))) continue;
    const QByteArray utf8 = line.toUtf8();
    const std::vector<coverpage::CoverMergeSpan> spans =
        coverpage::FindCoverMergeTags(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), values);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
      // Byte offsets of the UTF-8 text to positions of the block's UTF-16 text.
      const int begin = static_cast<int>(QString::fromUtf8(utf8.constData(), static_cast<qsizetype>(it->begin)).size());
      const int length = static_cast<int>(
          QString::fromUtf8(utf8.constData() + it->begin, static_cast<qsizetype>(it->length)).size());
      QTextCursor cursor(text);
      // charFormat() gives the format of the character before the cursor, so begin + 1 reads the
      // tag's first character rather than the one before the tag.
      cursor.setPosition(block.position() + begin + 1);
      const QTextCharFormat format = cursor.charFormat();  // the tag's first character
      cursor.setPosition(block.position() + begin);
      cursor.setPosition(block.position() + begin + length, QTextCursor::KeepAnchor);
      // Typing over the selection removes the whole tag and puts the value in the format read
      // above.
      cursor.insertText(QString::fromStdString(it->value), format);
      ++replaced;
    }
  }
  return replaced;
}

int PageCountOf(const QTextDocument& paged) {
  // An empty layout can report no pages; one page is still painted and printed.
  return std::max(1, paged.pageCount());
}

void PaintPage(QPainter* painter, const QTextDocument& paged, int index, double dpi) {
  painter->save();
  // The layout counts 96 pixels to the inch: at 200 dpi the scale is 200 / 96 ≈ 2.083, so 816
  // layout pixels become 1700 dots.
  const double scale = dpi / 96.0;
  painter->scale(scale, scale);
  // Page index starts index × 1056 layout pixels down; shifting up by that much puts its top at
  // the sheet's origin. The clip is given in the shifted coordinates, so neighbouring pages are
  // not drawn.
  painter->translate(0, -static_cast<double>(index) * kPageHeightPixels);
  const QRectF clip(0, static_cast<double>(index) * kPageHeightPixels, kPageWidthPixels, kPageHeightPixels);
  painter->setClipRect(clip);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.clip = clip;
  ctx.palette.setColor(QPalette::Text, Qt::black);
  paged.documentLayout()->draw(painter, ctx);
  painter->restore();
}

QImage RenderFaxPage(const QTextDocument& paged, int index) {
  // The page is first painted in colour with antialiasing, then reduced to two colours by a fixed
  // threshold: a pixel whose grey level is below 128 becomes black (index 1) and any other pixel
  // stays white (index 0).
  QImage grey(kFaxPageWidthDots, kFaxPageHeightDots, QImage::Format_RGB32);
  grey.fill(Qt::white);
  {
    QPainter p(&grey);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    PaintPage(&p, paged, index, kFaxDpi);
  }
  QImage dots(grey.size(), QImage::Format_Mono);
  dots.setColor(0, qRgb(255, 255, 255));
  dots.setColor(1, qRgb(0, 0, 0));
  dots.fill(0);
  for (int y = 0; y < grey.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      if (qGray(row[x]) < 128) dots.setPixel(x, y, 1);
    }
  }
  // 200 dots per inch is 200 / 0.0254 ≈ 7874 dots per metre, so the image carries its fax
  // resolution.
  dots.setDotsPerMeterX(static_cast<int>(std::lround(kFaxDpi / 0.0254)));
  dots.setDotsPerMeterY(static_cast<int>(std::lround(kFaxDpi / 0.0254)));
  return dots;
}

bool PrintToFaxPrinter(const QTextDocument& text, const QString& queue, const QString& docName) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
  if (info.isNull()) return false;
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setResolution(kFaxDpi);
  printer.setFullPage(true);
  // Letter with zero margins on a full-page printer puts the device origin at the paper's corner,
  // where the image's corner is drawn.
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
  printer.setColorMode(QPrinter::GrayScale);
  printer.setDocName(docName);
  printer.setCreator(QStringLiteral("Daskin"));
  auto paged = PagedCopy(text);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRectF sheet = printer.paperRect(QPrinter::DevicePixel);
  const int pages = PageCountOf(*paged);
  for (int i = 0; i < pages; ++i) {
    // When the next page cannot be started, the job is aborted rather than ended.
    if (i > 0 && !printer.newPage()) {
      printer.abort();
      return false;
    }
    // The fax image is stretched over the whole paper rectangle in device pixels, whatever size
    // the driver reports for it.
    painter.drawImage(QRectF(0, 0, sheet.width(), sheet.height()), RenderFaxPage(*paged, i));
  }
  return painter.end();
}

bool PrintOnPrinter(const QTextDocument& text, QPrinter* printer) {
  printer->setFullPage(true);
  auto paged = PagedCopy(text);
  QPainter painter;
  if (!painter.begin(printer)) return false;
  const double dpi = printer->resolution();
  const int pages = PageCountOf(*paged);
  // fromPage and toPage are 1-based and 0 when no range was chosen. The range is made 0-based and
  // its end clamped to the page count: with 5 pages and a range of 2 to 9, indices 1 to 4 are
  // painted.
  int from = printer->fromPage() > 0 ? printer->fromPage() - 1 : 0;
  int to = printer->toPage() > 0 ? std::min(printer->toPage(), pages) - 1 : pages - 1;
  for (int i = from; i <= to; ++i) {
    if (i > from && !printer->newPage()) return false;
    PaintPage(&painter, *paged, i, dpi);
  }
  return painter.end();
}

}  // namespace tarvix
