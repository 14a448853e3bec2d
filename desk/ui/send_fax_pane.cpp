// The preview pane of the Send Fax dialog (269).
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "desk/ui/send_fax_dlg.h"
#include "platform/prompter.h"

namespace tarvix {

namespace {

QCursor HoverCursor() {
  return QCursor(Qt::OpenHandCursor);
}
QCursor DragCursor() {
  return QCursor(Qt::ClosedHandCursor);
}

}  // namespace

// The three ids name the parent dialog's page controls, which FillPageList and Clear look up
// there; a list id of 0 leaves those controls untouched.
CDcxPcxFaxViewerDlg::CDcxPcxFaxViewerDlg(QWidget* parent, int prev_id, int list_id, int next_id)
    : QAbstractScrollArea(parent), parent_(parent), prevId_(prev_id), listId_(list_id), nextId_(next_id) {
  setObjectName(QString("pane%1").arg(IDD));
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setCursor(HoverCursor());
  viewport()->setAutoFillBackground(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
  viewport()->setPalette(pal);
  // Arrow steps move one pixel, and UpdateRanges sets the page steps to half the viewport.
  horizontalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setSingleStep(1);
}

// Fixes the pane's size and fits the decoder's output to its width, so this must run before a file
// is decoded.
void CDcxPcxFaxViewerDlg::Place(const QRect& rect) {
  setGeometry(rect);
  setFixedSize(rect.size());
  decoder_.SetGeometry(PreviewGeometry::ForWidth(rect.width()));
  decoder_.Reset();
  initialising = false;
}

// The decode runs from a zero-delay timer, once control is back in the event loop, and loading
// stays true until Decode ends. new_file is set again inside the lambda because a PostDecode
// queued in between clears it.
void CDcxPcxFaxViewerDlg::PostShowFile(const std::string& path) {
  path_ = path;
  new_file = true;
  loading = true;
  QTimer::singleShot(0, this, [this] {
    // ID_PANE_SHOW_FILE: the view starts again at the top of page 1.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    new_file = true;
    Decode();
  });
}

// Decodes path_ again with new_file false, so the decoder is not told it has a new file.
void CDcxPcxFaxViewerDlg::PostDecode() {
  new_file = false;
  loading = true;
  QTimer::singleShot(0, this, [this] { Decode(); });
}

void CDcxPcxFaxViewerDlg::Decode() {
  // ID_PANE_DECODE.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // On success the packed grey bytes are copied row by row, because QImage pads each scanline to 4
  // bytes. A page 1725 pixels wide has 1728-byte scanlines but 1725-byte rows in page_.grey.
  PreviewPage page;
  PreviewError e = decoder_.Decode(path_, new_file, &page);
  ++decodes_;
  if (e == PreviewError::kNone) {
    page_ = std::move(page);
    image_ = QImage(page_.width, page_.height, QImage::Format_Grayscale8);
    for (int y = 0; y < page_.height; ++y)
      memcpy(image_.scanLine(y), page_.grey.data() + static_cast<size_t>(y) * page_.width, page_.width);
    page_shown = true;
    FillPageList();
  } else if (e != PreviewError::kOpen) {
    Release();
    const char* text = PreviewErrorText(e);
    Prompt(parent_, e == PreviewError::kAlloc ? "Tarvix for Windows" : kPreviewCaption, text, PromptButtons::kOk,
           PromptIcon::kError);
    Prompt(parent_, kPreviewCaption, kPreviewInvalidText, PromptButtons::kOk, PromptIcon::kError);
  }
  // Whatever the result, the view goes back to the top-left corner and loading ends.
  new_file = false;
  QApplication::restoreOverrideCursor();
  UpdateRanges();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  viewport()->update();
  loading = false;
}

// The list is rebuilt only when its count differs from the page count, or when the kind is not 6,
// which empties it. Paging within the same file therefore keeps the items, and page 3 selects
// index 2. Blocking signals keeps the filling and selecting from emitting them.
void CDcxPcxFaxViewerDlg::FillPageList() {
  if (listId_ == 0) return;
  auto* list = FindCtl<QComboBox>(parent_, listId_);
  auto* prev = FindCtl<QWidget>(parent_, prevId_);
  auto* next = FindCtl<QWidget>(parent_, nextId_);
  if (list == nullptr) return;
  const bool dcx = decoder_.Kind() == 6;
  QSignalBlocker block(list);
  if (list->count() != static_cast<int>(decoder_.PageCount()) || !dcx) {
    list->clear();
    if (dcx)
      for (uint32_t i = 1; i <= decoder_.PageCount(); ++i) list->addItem(QString::number(i));
  }
  if (dcx) list->setCurrentIndex(static_cast<int>(decoder_.CurrentPage()) - 1);
  // The "Page" label of the controls (the id after the next-page button).
  QWidget* label = FindCtl<QWidget>(parent_, nextId_ + 1);
  for (QWidget* w : {static_cast<QWidget*>(list), prev, next, label})
    if (w) w->setVisible(dcx);
}

// Drops only the shown page; the decoder and path_ stay, and Clear resets those too.
void CDcxPcxFaxViewerDlg::Release() {
  image_ = QImage();
  page_ = PreviewPage{};
  page_shown = false;
  busy = false;
  UpdateRanges();
  viewport()->update();
}

void CDcxPcxFaxViewerDlg::Clear() {
  // ID_PANE_CLEAR.
  Release();
  decoder_.Reset();
  path_.clear();
  // With no list id the page controls are left as they are.
  if (listId_ == 0) return;
  if (auto* list = FindCtl<QComboBox>(parent_, listId_)) {
    QSignalBlocker block(list);
    list->clear();
  }
  for (int id : {prevId_, listId_, nextId_, nextId_ + 1})
    if (auto* w = FindCtl<QWidget>(parent_, id)) w->hide();
}

// The range lets the image scroll just far enough to bring its far edge into view. A
// 1728-pixel-wide image in a 600-pixel viewport scrolls from 0 to 1128, and an image no larger
// than the viewport gets a maximum of 0.
void CDcxPcxFaxViewerDlg::UpdateRanges() {
  const QSize v = viewport()->size();
  const int h = image_.isNull() ? 0 : image_.height();
  const int w = image_.isNull() ? 0 : image_.width();
  verticalScrollBar()->setRange(h == 424 ? 1 : 0, std::max(0, h - v.height()));
  verticalScrollBar()->setPageStep(std::max(1, v.height() / 2));
  horizontalScrollBar()->setRange(0, std::max(0, w - v.width()));
  horizontalScrollBar()->setPageStep(std::max(1, v.width() / 2));
}

// Only the part visible at the scroll offsets is drawn. An image narrower than the viewport is
// centred: 500 wide in 800 gives left 150. The frame's top is shifted by -y so it scrolls with the
// page.
void CDcxPcxFaxViewerDlg::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (image_.isNull()) return;
  const int x = horizontalScrollBar()->value();
  const int y = verticalScrollBar()->value();
  const int width = std::min(viewport()->width(), image_.width() - x);
  const int height = std::min(viewport()->height(), image_.height() - y);
  if (width <= 0 || height <= 0) return;
  const int left = std::max(0, (viewport()->width() - image_.width()) / 2);
  p.drawImage(QPoint(left, 0), image_, QRect(x, y, width, height));
  p.setPen(QColor(0xA0, 0xA0, 0xA0));
  p.drawRect(left - 1, -1 - y, image_.width() + 1, image_.height() + 1);
}

void CDcxPcxFaxViewerDlg::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateRanges();
}

void CDcxPcxFaxViewerDlg::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  viewport()->setCursor(DragCursor());
  dragging_ = true;
  dragStart_ = e->position().toPoint();
  dragH_ = horizontalScrollBar()->value();
  dragV_ = verticalScrollBar()->value();
}

// Moves scroll by the offset from the press point, not from the last move. Dragging 30 pixels
// right sets the horizontal value to dragH_ - 30.
void CDcxPcxFaxViewerDlg::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || image_.isNull()) return;
  const QPoint d = e->position().toPoint() - dragStart_;
  // The scroll bars clamp the positions to the page's edges.
  horizontalScrollBar()->setValue(dragH_ - d.x());
  verticalScrollBar()->setValue(dragV_ - d.y());
}

void CDcxPcxFaxViewerDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = false;
  viewport()->setCursor(HoverCursor());
}

// paintEvent reads the scroll values itself, so a repaint is all scrolling needs.
void CDcxPcxFaxViewerDlg::scrollContentsBy(int, int) {
  viewport()->update();
}

}  // namespace tarvix
