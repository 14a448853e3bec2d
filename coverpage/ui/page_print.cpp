#include "coverpage/ui/page_print.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <cmath>

#include "coverpage/ui/rtf_text_document.h"

namespace tarvix {

std::unique_ptr<QTextDocument> PagedCopy(const QTextDocument& text) {
  std::unique_ptr<QTextDocument> copy(text.clone());
  copy->setDocumentMargin(kPageMarginPixels);
  copy->setPageSize(QSizeF(kPageWidthPixels, kPageHeightPixels));
  return copy;
}

int PageCountOf(const QTextDocument& paged) {
  return std::max(1, paged.pageCount());
}

void PaintPage(QPainter* painter, const QTextDocument& paged, int index, double dpi) {
  painter->save();
  const double scale = dpi / 96.0;
  painter->scale(scale, scale);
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
    if (i > 0 && !printer.newPage()) {
      printer.abort();
      return false;
    }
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
  int from = printer->fromPage() > 0 ? printer->fromPage() - 1 : 0;
  int to = printer->toPage() > 0 ? std::min(printer->toPage(), pages) - 1 : pages - 1;
  for (int i = from; i <= to; ++i) {
    if (i > from && !printer->newPage()) return false;
    PaintPage(&painter, *paged, i, dpi);
  }
  return painter.end();
}

}  // namespace tarvix
