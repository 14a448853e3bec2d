#include "platform/ui/buttons.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "platform/ui/port_dialog.h"
#include "platform/ui/resources.h"
#include "platform/window_port.h"

namespace tarvix {

// ---------------------------------------------------------------- ReplaceControl

void ReplaceControl(QWidget* old, QWidget* replacement) {
  // If either pointer is null, both widgets are left untouched.
  if (old == nullptr || replacement == nullptr) return;
  QWidget* parent = old->parentWidget();
  replacement->setParent(parent);
  replacement->setObjectName(old->objectName());
  replacement->setGeometry(old->geometry());
  replacement->setEnabled(old->isEnabled());
  replacement->setToolTip(old->toolTip());
  replacement->setFocusPolicy(old->focusPolicy());
  replacement->setMinimumSize(old->minimumSize());
  replacement->setMaximumSize(old->maximumSize());
  replacement->setSizePolicy(old->sizePolicy());
  // Text is copied only when both widgets are buttons.
  if (auto* oldButton = qobject_cast<QAbstractButton*>(old)) {
    if (auto* newButton = qobject_cast<QAbstractButton*>(replacement)) newButton->setText(oldButton->text());
  }
  if (parent != nullptr && parent->layout() != nullptr) {
    // Find the layout that holds the old control, however deep.
    std::vector<QLayout*> pending{parent->layout()};
    while (!pending.empty()) {
      QLayout* layout = pending.back();
      pending.pop_back();
      if (layout->indexOf(old) >= 0) {
        // replaceWidget hands back the layout item that held the old control, and the caller must
        // delete it.
        delete layout->replaceWidget(old, replacement);
        break;
      }
      for (int i = 0; i < layout->count(); ++i)
        if (QLayout* child = layout->itemAt(i)->layout()) pending.push_back(child);
    }
  }
  // Puts the replacement right after the old control in the tab chain, so it takes the old
  // control's place once that is deleted.
  if (parent != nullptr) QWidget::setTabOrder(old, replacement);
  // Uses isHidden rather than isVisible, so a control on a dialog not yet shown still appears
  // along with it.
  replacement->setVisible(!old->isHidden());
  // The old control is destroyed here; callers must not use it afterwards.
  delete old;
}

// ---------------------------------------------------------------- CColorButton

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {
  // Defaults come from the palette until AttachToDlgItem supplies real colours.
  const QPalette pal = palette();
  face_ = pal.color(QPalette::Button);
  text_ = pal.color(QPalette::ButtonText);
  disabledFace_ = face_;
  dark_ = Qt::black;
  highlight_ = Qt::white;
  innerLight_ = pal.color(QPalette::Light);
  innerShadow_ = pal.color(QPalette::Mid);
}

int CColorButton::AttachToDlgItem(int id, QWidget* dialog, QColor face, QColor text, QColor disabledFace,
                                  QColor dark, QColor highlight, QColor innerLight, QColor innerShadow,
                                  int thickFrame) {
  // Returns 0 when the dialog has no control with this id, and 1 once the colours are taken.
  QWidget* old = FindCtl(dialog, id);
  if (old == nullptr) return 0;
  face_ = face;
  text_ = text;
  disabledFace_ = disabledFace;
  dark_ = dark;
  highlight_ = highlight;
  innerLight_ = innerLight;
  innerShadow_ = innerShadow;
  thickFrame_ = thickFrame;
  // When this button already is the control found, only its colours change.
  if (old != this) {
    // Keep the click handling of the control it stands in for.
    if (auto* oldButton = qobject_cast<QPushButton*>(old)) setDefault(oldButton->isDefault());
    ReplaceControl(old, this);
  }
  update();
  return 1;
}

// Chooses the frame by size: any side under 20 gives 1, a height over 24 gives 3, and anything
// else gives 2. Example: 75 by 23 gives 2, since 23 minus 4 is 19; 75 by 30 gives 3.
int CColorButton::FrameStyle(int width, int height) {
  if (width < 20 || height < 20) return 1;
  if (height - 4 > 20) return 3;
  return 2;
}

// Each frame style leaves a different inset for the label; style 2 insets 4 on the left and right,
// 3 at the top and 5 at the bottom.
QRect CColorButton::TextArea(const QRect& r, int style) {
  switch (style) {
    case 1:
      return r.adjusted(0, 0, -2, -2);
    case 3:
      return r.adjusted(4, 4, -4, -4);
    default:
      return r.adjusted(4, 3, -4, -5);
  }
}

void CColorButton::DrawFrame(QPainter& p, QRect r, int type) {
  auto line = [&p](QColor c, int x1, int y1, int x2, int y2) {
    p.setPen(QPen(c, 1));
    p.drawLine(x1, y1, x2, y2);
  };
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  // A thick frame draws the outlined, focused style in every state.
  if (thickFrame_ == 1) type = 3;
  // Types 1 and 4 draw a raised two-ring bevel, type 2 a flat outline with an inner shadow ring,
  // and anything else a dark outer outline around a raised bevel.
  if (type == 1 || type == 4) {
    line(highlight_, l, t, rt, t);
    line(highlight_, l, t, l, b);
    line(dark_, l, b, rt, b);
    line(dark_, rt, t, rt, b);
    line(innerLight_, l + 1, t + 1, rt - 1, t + 1);
    line(innerLight_, l + 1, t + 1, l + 1, b - 1);
    line(innerShadow_, l + 1, b - 1, rt - 1, b - 1);
    line(innerShadow_, rt - 1, t + 1, rt - 1, b - 1);
  } else if (type == 2) {
    p.setPen(QPen(dark_, 1));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(QPen(innerShadow_, 1));
    p.drawRect(r.adjusted(1, 1, -2, -2));
  } else {
    p.setPen(QPen(dark_, 1));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QRect in = r.adjusted(1, 1, -1, -1);
    line(highlight_, in.left(), in.top(), in.right(), in.top());
    line(highlight_, in.left(), in.top(), in.left(), in.bottom());
    line(dark_, in.left(), in.bottom(), in.right(), in.bottom());
    line(dark_, in.right(), in.top(), in.right(), in.bottom());
    QRect in2 = r.adjusted(2, 2, -2, -2);
    line(innerLight_, in2.left(), in2.top(), in2.right() - 1, in2.top());
    line(innerLight_, in2.left(), in2.top(), in2.left(), in2.bottom() - 1);
    line(innerShadow_, in2.left(), in2.bottom() - 1, in2.right() - 1, in2.bottom() - 1);
    line(innerShadow_, in2.right() - 1, in2.top(), in2.right() - 1, in2.bottom() - 1);
  }
}

void CColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const int style = FrameStyle(r.width(), r.height());
  QRect textArea = TextArea(r, style);
  // Only the first 512 characters are drawn.
  const QString label = text().left(512);
  int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
  if (style == 3) {
    flags |= Qt::TextWordWrap;
    // Wrapped labels are nudged down one pixel when the text area's bottom edge is above y 30.
    if (textArea.bottom() < 30) textArea.translate(0, 1);
  }
  auto focusRect = [&] {
    QPen pen(text_, 1, Qt::DotLine);
    p.setPen(pen);
    p.drawRect(r.adjusted(4, 4, -5, -5));
  };
  // Disabled labels are drawn twice for an etched look: a highlight copy one pixel down and right,
  // with the text colour on top.
  if (!isEnabled()) {
    p.fillRect(r, disabledFace_);
    DrawFrame(p, r, 4);
    p.setPen(highlight_);
    p.drawText(textArea.translated(1, 1), flags, label);
    p.setPen(text_);
    p.drawText(textArea, flags, label);
    return;
  }
  if (isDown()) {
    p.fillRect(r, face_);
    focusRect();
    DrawFrame(p, r, 2);
    p.setPen(text_);
    // The pressed label moves one pixel down and right.
    p.drawText(textArea.translated(1, 1), flags, label);
  } else if (hasFocus()) {
    p.fillRect(r, face_);
    focusRect();
    DrawFrame(p, r, 3);
    p.setPen(text_);
    p.drawText(textArea, flags, label);
  } else {
    p.fillRect(r, face_);
    DrawFrame(p, r, 1);
    p.setPen(text_);
    p.drawText(textArea, flags, label);
  }
}

// ---------------------------------------------------------------- CImageButton

namespace {
CImageButton::MenuChooser g_MenuChooser = nullptr;

// Pixels whose RGB equals the key colour, ignoring alpha, become fully transparent black; an
// invalid key leaves the image unmasked.
QImage MaskedImage(const QImage& source, QColor transparent) {
  if (source.isNull()) return source;
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  if (!transparent.isValid()) return image;
  const QRgb key = transparent.rgb() & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
  }
  return image;
}
}  // namespace

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
  const QPalette pal = palette();
  // Even slots start as the button colour and odd slots as the button text colour.
  for (int i = 0; i < 6; i += 2) {
    colors_[i] = pal.color(QPalette::Button);
    colors_[i + 1] = pal.color(QPalette::ButtonText);
  }
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);
  // A click opens either the menu or the URL; see OnClicked.
  connect(this, &QPushButton::clicked, this, &CImageButton::OnClicked);
}

// Greys each pixel by weighted luminance and keeps its alpha. Pixels with zero RGB, such as those
// MaskedImage cleared, are left as they are. Example: pure red 255,0,0 becomes 76,76,76.
QImage CImageButton::GreyCopy(const QImage& image) {
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      QRgb c = row[x];
      if ((c & 0xFFFFFF) == 0) continue;
      int v = static_cast<int>(std::lround(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)));
      row[x] = qRgba(v, v, v, qAlpha(c));
    }
  }
  return grey;
}

// Shifts all three channels by the same amount, shrinking the offset so that no channel leaves
// 0..255. Example: 200,100,50 with +80 is cut to +55, giving 255,155,105; with -80 it is cut to
// -50, giving 150,50,0.
QColor CImageButton::OffsetRgb(QColor color, int offset) {
  int r = color.red(), g = color.green(), b = color.blue();
  if (offset > 0) {
    offset = std::min(offset, 255 - std::max({r, g, b}));
  } else if (offset < 0) {
    offset = std::max(offset, -std::min({r, g, b}));
  }
  return QColor(r + offset, g + offset, b + offset);
}

// Returns 1 when a requested icon fails to load. A normal id of -2 makes the normal image a grey
// copy of the hot one, and 0 leaves no normal image, so the hot one is always drawn.
int CImageButton::SetIcons(int hotIconId, int normalIconId) {
  QImage hot, normal;
  if (hotIconId != 0) {
    hot = LoadIconResource(hotIconId);
    if (hot.isNull()) return 1;
  }
  if (normalIconId == -2) {
    normal = GreyCopy(hot);
  } else if (normalIconId != 0) {
    normal = LoadIconResource(normalIconId);
    if (normal.isNull()) return 1;
  }
  return SetIconImages(hot, normal);
}

int CImageButton::SetIconImages(const QImage& hot, const QImage& normal) {
  hotImage_ = hot.convertToFormat(QImage::Format_ARGB32);
  // A null normal image makes DrawIcon fall back to the hot image.
  normalImage_ = normal.isNull() ? QImage() : normal.convertToFormat(QImage::Format_ARGB32);
  update();
  return 0;
}

int CImageButton::SetBitmaps(int hotBitmapId, QColor hotTransparent, int normalBitmapId,
                             QColor normalTransparent) {
  QImage hot = LoadBitmapResource(hotBitmapId);
  if (hot.isNull()) return 1;
  QImage normal;
  if (normalBitmapId != 0) {
    normal = LoadBitmapResource(normalBitmapId);
    if (normal.isNull()) return 1;
  }
  return SetBitmapImages(hot, hotTransparent, normal, normalTransparent);
}

int CImageButton::SetBitmapImages(const QImage& hot, QColor hotTransparent, const QImage& normal,
                                  QColor normalTransparent) {
  hotImage_ = MaskedImage(hot, hotTransparent);
  normalImage_ = MaskedImage(normal, normalTransparent);
  // Reports 2 only when a hot image was given but could not be converted.
  if (hotImage_.isNull() && !hot.isNull()) return 2;
  update();
  return 0;
}

int CImageButton::OffsetColor(int index, int offset, bool repaint) {
  // Returns 3 for an index outside 0..5 and 5 for an offset outside -255..255; OffsetRgb then
  // narrows the offset for each colour.
  if (index < 0 || index > 5) return 3;
  if (offset < -255 || offset > 255) return 5;
  colors_[index] = OffsetRgb(colors_[index], offset);
  if (repaint) update();
  return 0;
}

int CImageButton::SetColor(int index, QColor color, bool repaint) {
  if (index < 0 || index > 5) return 3;
  colors_[index] = color;
  if (repaint) update();
  return 0;
}

QColor CImageButton::GetColor(int index) const {
  // An out-of-range index yields an invalid colour.
  return (index < 0 || index > 5) ? QColor() : colors_[index];
}

int CImageButton::DrawBorder(bool on, bool repaint) {
  drawBorder_ = on;
  if (repaint) update();
  return 0;
}

int CImageButton::SetFlat(bool on, bool repaint) {
  flat_ = on;
  if (repaint) update();
  return 0;
}

int CImageButton::SetFlatFocus(bool on, bool repaint) {
  flatFocus_ = on;
  if (repaint) update();
  return 0;
}

int CImageButton::SetTrackAlways(bool on) {
  trackAlways_ = on;
  return 0;
}

int CImageButton::SetTransparent(bool on) {
  transparent_ = on;
  setAttribute(Qt::WA_TranslucentBackground, on);
  update();
  return 0;
}

int CImageButton::SetAlign(int align, bool repaint) {
  // Returns 4 for an alignment outside kAlignHoriz..kAlignHorizRight.
  if (align < kAlignHoriz || align > kAlignHorizRight) return 4;
  align_ = align;
  if (repaint) update();
  return 0;
}

int CImageButton::SetMenu(int menuId, QWidget* owner, int menuStyle, int imageId, int, int, QColor,
                          bool repaint) {
  // Any previous menu is deleted first, so a zero id simply removes the menu.
  delete menu_;
  menu_ = nullptr;
  menuOwner_ = owner;
  menuStyle_ = menuStyle;
  if (menuId == 0) {
    if (repaint) update();
    return 0;
  }
  menu_ = LoadMenuResource(menuId, this);
  if (menu_ == nullptr) return 1;
  // The image id is only checked for loading; a failure returns 1, with the new menu already kept.
  if (imageId != 0 && LoadBitmapResource(imageId).isNull()) return 1;
  if (repaint) update();
  return 0;
}

int CImageButton::SetMenuCallback(QWidget* target, std::uint32_t command) {
  callbackTarget_ = target;
  callbackCommand_ = command;
  return 0;
}

int CImageButton::SetPressedStyle(int style, bool repaint) {
  if (style == 0) {
    // Style 0 shifts the pressed icon and label one pixel down and right, and style 1 two pixels
    // down; any other value returns 6 and changes nothing.
    pressedOffset_ = QPoint(1, 1);
  } else if (style == 1) {
    pressedOffset_ = QPoint(0, 2);
  } else {
    return 6;
  }
  if (repaint) update();
  return 0;
}

int CImageButton::SetCheck(bool on, bool repaint) {
  // Does nothing, and returns 0, unless the button is a checkbox.
  if (!checkbox_) return 0;
  checked_ = on;
  if (repaint) update();
  return 0;
}

int CImageButton::SetURL(const QString& url) {
  url_ = url;
  return 0;
}

void CImageButton::SetMenuChooser(MenuChooser chooser) {
  g_MenuChooser = chooser;
}

namespace {
// A PortDialog gives its own handle. Other widgets give their portHandle property, and a null
// owner or a widget without that property gives 0.
WindowHandle HandleOf(QWidget* owner) {
  if (auto* dialog = qobject_cast<PortDialog*>(owner)) return dialog->Handle();
  if (owner != nullptr) return owner->property("portHandle").toLongLong();
  return 0;
}
}  // namespace

int CImageButton::RunMenu() {
  if (menu_ == nullptr) return 0;
  menuShowing_ = true;
  // Uses repaint, not update, so the pressed look is drawn before the menu's own loop blocks.
  repaint();
  if (callbackTarget_ != nullptr && callbackCommand_ != 0)
    PostWindowCommand(HandleOf(callbackTarget_), callbackCommand_, 0);
  const QPoint at = mapToGlobal(rect().bottomLeft());
  int command = 0;
  // When a chooser is set, it picks the command in place of running the menu.
  if (g_MenuChooser != nullptr) {
    command = g_MenuChooser(menu_, at);
  } else {
    command = MenuCommandId(menu_->exec(at));
  }
  // Hot and down are cleared whether or not a command was chosen.
  menuShowing_ = false;
  hot_ = false;
  setDown(false);
  update();
  // Zero means no command was chosen. A chosen command goes both to the signal and, posted, to the
  // menu owner's window.
  if (command != 0) {
    emit menuCommand(command);
    PostWindowCommand(HandleOf(menuOwner_), static_cast<std::uint32_t>(command), 0);
  }
  return command;
}

void CImageButton::OnClicked() {
  // A menu takes precedence over a URL.
  if (menu_ != nullptr) {
    RunMenu();
  } else if (!url_.isEmpty()) {
    QDesktopServices::openUrl(QUrl(url_));
  }
}

// Replaces the base toggle, so only checkbox buttons change state, and then only in checked_.
void CImageButton::nextCheckState() {
  if (checkbox_) {
    checked_ = !checked_;
    update();
  }
}

void CImageButton::enterEvent(QEnterEvent* e) {
  QPushButton::enterEvent(e);
  // Only flat buttons track hover, and not while the left button is held; without trackAlways_,
  // the application must also have an active window.
  if (!flat_ || (QApplication::mouseButtons() & Qt::LeftButton)) return;
  if (!trackAlways_ && QApplication::activeWindow() == nullptr) return;
  hot_ = true;
  update();
}

void CImageButton::mouseMoveEvent(QMouseEvent* e) {
  QPushButton::mouseMoveEvent(e);
  // Catches hover that enterEvent refused, such as when the left button is released inside the
  // button.
  if (!hot_ && flat_ && !(e->buttons() & Qt::LeftButton) && rect().contains(e->position().toPoint()) &&
      (trackAlways_ || QApplication::activeWindow() != nullptr)) {
    hot_ = true;
    update();
  }
}

void CImageButton::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  hot_ = false;
  update();
}

void CImageButton::mousePressEvent(QMouseEvent* e) {
  // Takes focus before the base handler starts the press.
  setFocus(Qt::MouseFocusReason);
  QPushButton::mousePressEvent(e);
}

void CImageButton::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click counts as a click.
  mousePressEvent(e);
}

void CImageButton::focusOutEvent(QFocusEvent* e) {
  QPushButton::focusOutEvent(e);
  update();
}

void CImageButton::changeEvent(QEvent* e) {
  QPushButton::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) update();
}

void CImageButton::DrawBackground(QPainter& p, const QRect& r, bool pressed, bool focused) {
  // A transparent button paints no background; otherwise hot or pressed takes precedence over
  // focus in choosing the colour.
  if (transparent_) return;
  QColor c = (hot_ || pressed) ? colors_[kBkIn] : (focused ? colors_[kBkFocus] : colors_[kBkOut]);
  p.fillRect(r, c);
}

// Draws a one-pixel step: light top and left with dark bottom and right when raised, and the two
// swapped when pressed.
void CImageButton::DrawBorderStep(QPainter& p, const QRect& r, bool pressed) {
  const QPalette pal = palette();
  QColor topLeft = pressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
  QColor bottomRight = pressed ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

void CImageButton::DrawIcon(QPainter& p, const QRect& r, bool pressed, bool disabled, QRect* imageRect) {
  // The hot image also serves when pressed or when there is no normal image.
  QImage image = ((hot_ || pressed) || normalImage_.isNull()) ? hotImage_ : normalImage_;
  if (image.isNull()) {
    *imageRect = QRect();
    return;
  }
  if (disabled) image = GreyCopy(image);
  const bool hasText = !text().isEmpty();
  QPoint at;
  // Example: in a 100 by 40 rect, a 16 by 16 image with text and default alignment goes to left+3,
  // top+12; without text it is centred at left+42.
  switch (align_) {
    case kAlignVert:
      at = QPoint(r.left() + (r.width() - image.width()) / 2,
                  hasText ? r.top() + 3 : r.top() + (r.height() - image.height()) / 2);
      break;
    case kAlignHorizRight:
      at = QPoint(r.right() - image.width() - 3, r.top() + (r.height() - image.height()) / 2);
      break;
    default:
      at = QPoint(hasText ? r.left() + 3 : r.left() + (r.width() - image.width()) / 2,
                  r.top() + (r.height() - image.height()) / 2);
  }
  // Checkboxes show their state only through the pressed look, without the shift.
  if (pressed && !checkbox_) at += pressedOffset_;
  p.drawImage(at, image);
  *imageRect = QRect(at, image.size());
}

void CImageButton::DrawText(QPainter& p, const QRect& r, const QRect& imageRect, bool pressed,
                            bool disabled) {
  const QString label = text();
  if (label.isEmpty()) return;
  QRect area = r.adjusted(3, 2, -3, -2);
  // With an image present, the text area starts 2 pixels past the image's bottom, left or right
  // edge, depending on the alignment.
  if (imageRect.isValid()) {
    if (align_ == kAlignVert) {
      area.setTop(imageRect.bottom() + 2);
    } else if (align_ == kAlignHorizRight) {
      area.setRight(imageRect.left() - 2);
    } else {
      area.setLeft(imageRect.right() + 2);
    }
  }
  if (pressed && !checkbox_) area.translate(pressedOffset_);
  const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
  const QPalette pal = palette();
  // Disabled text is etched: a light copy one pixel down and right, with dark on top.
  if (disabled) {
    p.setPen(pal.color(QPalette::Light));
    p.drawText(area.translated(1, 1), flags, label);
    p.setPen(pal.color(QPalette::Dark));
    p.drawText(area, flags, label);
    return;
  }
  p.setPen((hot_ || pressed) ? colors_[kFgIn] : colors_[kFgOut]);
  p.drawText(area, flags, label);
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  // Pressed covers a checked checkbox, a held button and an open menu.
  const bool pressed = (checkbox_ && checked_) || isDown() || menuShowing_;
  const bool focused = hasFocus();
  const bool disabled = !isEnabled();
  // A focused or default raised button gets a black outer ring, and everything else is drawn one
  // pixel inside it.
  if (!flat_ && (focused || default_)) {
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  DrawBackground(p, r, pressed, focused);
  const QPalette pal = palette();
  // Raised buttons always get a border. Flat ones get DrawBorderStep only with drawBorder_, sunken
  // when pressed and raised when hot.
  if (pressed) {
    if (!flat_) {
      p.setPen(pal.color(QPalette::Dark));
      p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (drawBorder_) {
      DrawBorderStep(p, r.adjusted(0, 0, -1, -1), true);
    }
  } else if (!flat_) {
    QRect e = r.adjusted(0, 0, -1, -1);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(e.topLeft(), e.topRight());
    p.drawLine(e.topLeft(), e.bottomLeft());
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(e.bottomLeft(), e.bottomRight());
    p.drawLine(e.topRight(), e.bottomRight());
    QRect in = e.adjusted(1, 1, -1, -1);
    p.setPen(pal.color(QPalette::Midlight));
    p.drawLine(in.topLeft(), in.topRight());
    p.drawLine(in.topLeft(), in.bottomLeft());
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(in.bottomLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomRight());
  } else if (hot_ && drawBorder_) {
    DrawBorderStep(p, r.adjusted(0, 0, -1, -1), false);
  }
  // DrawIcon fills imageRect so that DrawText can keep the label clear of the image.
  QRect imageRect;
  DrawIcon(p, r, pressed, disabled, &imageRect);
  DrawText(p, r, imageRect, pressed, disabled);
  // Flat buttons show the dotted focus rectangle only with flatFocus_.
  if (focused && (!flat_ || flatFocus_)) {
    QPen pen(pal.color(QPalette::ButtonText), 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -2, -2));
  }
}

// ---------------------------------------------------------------- CButtonDib

bool CButtonDib::Create(int width, int height, int bitsPerPixel) {
  // A non-positive size leaves a null image and returns false.
  if (width <= 0 || height <= 0) {
    image_ = QImage();
    return false;
  }
  // 1 bit gives a mono image with 2 entries, 4 bits an 8-bit image with 16 entries, and anything
  // else 256. Every entry starts black and every pixel starts at index 0.
  QImage::Format format = bitsPerPixel == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
  image_ = QImage(width, height, format);
  const int entries = bitsPerPixel == 1 ? 2 : (bitsPerPixel == 4 ? 16 : 256);
  QVector<QRgb> table(entries, qRgb(0, 0, 0));
  image_.setColorTable(table);
  image_.fill(0);
  return true;
}

void CButtonDib::SetPaletteEntry(int index, QColor color) {
  // Indexes past the colour table, such as 16 or more for a 4-bit image, are ignored.
  if (index >= 0 && index < image_.colorCount()) image_.setColor(index, color.rgb());
}

QColor CButtonDib::PaletteEntry(int index) const {
  if (index < 0 || index >= image_.colorCount()) return QColor();
  return QColor(image_.color(index));
}

void CButtonDib::SetPixel(int x, int y, std::uint8_t index) {
  // Writes outside the image are dropped, and reads outside it give 0.
  if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.setPixel(x, y, index);
}

std::uint8_t CButtonDib::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return 0;
  return static_cast<std::uint8_t>(image_.pixelIndex(x, y));
}

// ---------------------------------------------------------------- CShadedButton

CShadedButton::CShadedButton(QWidget* parent) : CImageButton(parent) {}

// A linear congruential step on the caller's state; the result is bits 16 to 30, so it lies in
// 0..32767.
int CShadedButton::Noise15(std::uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return static_cast<int>((*state >> 16) & 0x7FFF);
}

void CShadedButton::resizeEvent(QResizeEvent* e) {
  CImageButton::resizeEvent(e);
  // Clearing the size makes BuildFaces rebuild on the next paint.
  facesSize_ = QSize();  // drawn again at the new size when next painted
}

void CShadedButton::SetShade(int shadeType, int granularity, int highlight, int coloring, QColor color) {
  shadeType_ = shadeType;
  // Granularity is clamped to 0..64, and highlight and colouring to 0..100.
  granularity_ = std::clamp(granularity, 0, 64);
  highlight_ = std::clamp(highlight, 0, 100);
  coloring_ = std::clamp(coloring, 0, 100);
  colour_ = color;
  facesSize_ = QSize();
  update();
}

void CShadedButton::BuildFaces() {
  // Nothing is built for a negative shade type, and nothing is rebuilt while the size is
  // unchanged.
  if (shadeType_ < 0 || facesSize_ == size()) return;
  facesSize_ = size();
  const int shadeType = shadeType_;
  const QColor color = colour_;
  const int w = std::max(1, width()), h = std::max(1, height());
  const QPalette pal = palette();
  const QColor shadow = pal.color(QPalette::Dark);
  const QColor face = pal.color(QPalette::Button);
  const QColor light = pal.color(QPalette::Light);
  // Integer blend from a toward b by i of steps; for example, i 64 of 128 lands halfway.
  auto mix = [](QColor a, QColor b, int i, int steps) {
    return QColor(a.red() + (b.red() - a.red()) * i / steps, a.green() + (b.green() - a.green()) * i / steps,
                  a.blue() + (b.blue() - a.blue()) * i / steps);
  };
  // Every face gets the same 256-entry ramp: 0..127 runs from the palette's dark colour to the
  // button colour, and 128..255 from the button colour to the light colour.
  for (int k : {0, 1, 2, 3}) {
    faces_[k].Create(w, h, 8);
    for (int i = 0; i < 128; ++i) {
      faces_[k].SetPaletteEntry(i, mix(shadow, face, i, 128));
      faces_[k].SetPaletteEntry(128 + i, mix(face, light, i, 128));
    }
  }
  const int g = granularity_;
  std::uint32_t seed = 0x5EED;
  // Noise lies in -g..g. Example: g 10 divides by 32767/20 = 1638, mapping 0..32767 onto 0..20,
  // then subtracts 10. The fixed seed makes every rebuild give the same grain.
  auto noise = [&]() { return g == 0 ? 0 : Noise15(&seed) / (32767 / (2 * g)) - g; };
  CButtonDib& dib = faces_[0];
  for (int y = 0; y < h; ++y) {
    // x and y map onto -127..127 across the button; for example, a width of 101 maps x 50 to 0.
    const int yy = h > 1 ? -127 + 254 * y / (h - 1) : 0;
    for (int x = 0; x < w; ++x) {
      const int xx = w > 1 ? -127 + 254 * x / (w - 1) : 0;
      int v;
      switch (shadeType) {
        case SHS_NOISE:
          v = 128;
          break;
        case SHS_DIAGSHADE:
          v = 128 + (xx + yy) / 2;
          break;
        case SHS_HSHADE:
          // Example: the top row (yy -127) gets 255, the lightest entry, and the bottom row gets
          // 1.
          v = 128 - yy;
          break;
        case SHS_VSHADE:
          v = 128 - xx;
          break;
        case SHS_HBUMP:
          v = 255 - std::abs(yy) * 2;
          break;
        case SHS_VBUMP:
          v = 255 - std::abs(xx) * 2;
          break;
        case SHS_HARDBUMP:
          v = 128 + (-xx - yy) / 2;
          break;
        case SHS_METAL:
          v = 128 + static_cast<int>(60 * std::sin((xx + yy) / 24.0));
          break;
        case SHS_SOFTBUMP:
        default:
          // Each cube term reaches about 125 at an edge (127 cubed over 16384), and the sum is
          // scaled down by granularity; corners overflow and are clamped below.
          v = (xx * xx * xx / 16384 + yy * yy * yy / 16384) * (128 - g) / 128 + 128;
          break;
      }
      // Clamping to g..255-g leaves room for noise in -g..g, so adding it cannot leave 0..255.
      v = std::clamp(v, g, 255 - g);
      v += noise();
      dib.SetPixel(x, y, static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
    }
  }
  // Colouring blends each palette entry toward the colour by coloring_ percent; for example, 25
  // percent of 200,0,0 into 100,100,100 gives 125,75,75.
  if (color.isValid() && coloring_ > 0) {
    for (int i = 0; i < 256; ++i) {
      QColor old = dib.PaletteEntry(i);
      QColor blended((color.red() * coloring_ + old.red() * (100 - coloring_)) / 100,
                     (color.green() * coloring_ + old.green() * (100 - coloring_)) / 100,
                     (color.blue() * coloring_ + old.blue() * (100 - coloring_)) / 100);
      dib.SetPaletteEntry(i, blended);
    }
  }
  // Face 4 has the same pixels, with its palette blended toward the light colour by highlight_
  // percent; DrawBackground uses it while the button is hot.
  faces_[4].CopyFrom(dib);
  for (int i = 0; i < 256; ++i) {
    QColor old = faces_[4].PaletteEntry(i);
    faces_[4].SetPaletteEntry(i, QColor((light.red() * highlight_ + old.red() * (100 - highlight_)) / 100,
                                        (light.green() * highlight_ + old.green() * (100 - highlight_)) / 100,
                                        (light.blue() * highlight_ + old.blue() * (100 - highlight_)) / 100));
  }
  faces_[5].CopyFrom(faces_[4]);
  faces_[3].CopyFrom(dib);
  // One-pixel rows of alternating dots, for the focus line.
  faces_[1].Create(w, 1, 8);
  faces_[2].Create(1, h, 8);
  // Index 0 stays black from Create, so only every other pixel takes the shadow colour.
  faces_[1].SetPaletteEntry(1, shadow);
  faces_[2].SetPaletteEntry(1, shadow);
  for (int x = 0; x < w; x += 2) faces_[1].SetPixel(x, 0, 1);
  for (int y = 0; y < h; y += 2) faces_[2].SetPixel(0, y, 1);
}

void CShadedButton::DrawBackground(QPainter& p, const QRect& r, bool pressed, bool focused) {
  BuildFaces();
  // Without a built face, for example with a negative shade type, the plain background is drawn
  // instead.
  if (!faces_[0].IsValid()) {
    CImageButton::DrawBackground(p, r, pressed, focused);
    return;
  }
  const CButtonDib& face = hot_ ? faces_[4] : faces_[0];
  // Pressed shifts the face one pixel down and right.
  p.drawImage(pressed ? r.topLeft() + QPoint(1, 1) : r.topLeft(), face.Image());
}

// ---------------------------------------------------------------- CFaxTabCtrl

CFaxTabCtrl::CFaxTabCtrl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  // Pages are child widgets placed beside the bar by PlacePages, not held by the bar.
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  setFocusPolicy(Qt::StrongFocus);
  connect(bar_, &QTabBar::currentChanged, this, &CFaxTabCtrl::OnCurrentChanged);
}

CFaxTabCtrl::~CFaxTabCtrl() {
  // Walks backwards, calling each tab's OnPageRemoved hook before its page is hidden and, if
  // owned, deleted.
  for (int i = Count() - 1; i >= 0; --i) {
    Tab& tab = tabs_[static_cast<std::size_t>(i)];
    OnPageRemoved(i, tab.user);
    if (tab.page != nullptr) {
      tab.page->hide();
      if (tab.owned) delete tab.page.data();
    }
  }
  tabs_.clear();
}

int CFaxTabCtrl::AddTab(const QString& title, QWidget* page, bool owned, std::int64_t userValue) {
  // page must not be null; it becomes a hidden child until its tab is chosen.
  page->setParent(this);
  page->hide();
  tabs_.push_back(Tab{page, owned, userValue, nullptr});
  // Blocks the bar's own signal, which the first tab would otherwise fire; the first tab is shown
  // by the direct call below instead. The returned index matches the position in tabs_, because
  // both lists append.
  const QSignalBlocker block(bar_);
  int index = bar_->addTab(title);
  if (current_ < 0) {
    bar_->setCurrentIndex(index);
    OnCurrentChanged(index);
  }
  PlacePages();
  return index;
}

int CFaxTabCtrl::CurrentIndex() const {
  return current_;
}

void CFaxTabCtrl::SetCurrentIndex(int index) {
  // The change reaches OnCurrentChanged through the bar's signal.
  bar_->setCurrentIndex(index);
}

QWidget* CFaxTabCtrl::Page(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return tabs_[static_cast<std::size_t>(index)].page;
}

void CFaxTabCtrl::SetVertical(bool vertical) {
  vertical_ = vertical;
  bar_->setShape(vertical ? QTabBar::RoundedWest : QTabBar::RoundedNorth);
  PlacePages();
}

// Example: a horizontal 400 by 300 control with a 25-pixel bar gives a page at 4,29, sized 392 by
// 263.
QRect CFaxTabCtrl::PageRect() const {
  const QSize bar = bar_->sizeHint();
  const int rows = 1;
  if (vertical_) return QRect(rows * bar.width() + 4, 4, width() - rows * bar.width() - 8, height() - 8);
  return QRect(4, rows * bar.height() + 4, width() - 8, height() - rows * bar.height() - 8);
}

void CFaxTabCtrl::PlacePages() {
  const QSize bar = bar_->sizeHint();
  if (vertical_) {
    bar_->setGeometry(0, 0, bar.width(), height());
  } else {
    bar_->setGeometry(0, 0, width(), bar.height());
  }
  if (current_ >= 0 && current_ < Count()) {
    QWidget* page = tabs_[static_cast<std::size_t>(current_)].page;
    if (page != nullptr) page->setGeometry(PageRect());
  }
}

void CFaxTabCtrl::OnCurrentChanged(int index) {
  if (current_ >= 0 && current_ < Count()) {
    Tab& leaving = tabs_[static_cast<std::size_t>(current_)];
    // Remembers which widget inside the leaving page had focus, so it can be restored when the
    // page returns.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && leaving.page != nullptr && leaving.page->isAncestorOf(focus))
      leaving.focus = focus;
    if (leaving.page != nullptr) leaving.page->hide();
    OnPageLeaving(current_, leaving.user);
  }
  current_ = index;
  // An index of -1, as when no tab is chosen, leaves no page shown.
  if (index < 0 || index >= Count()) return;
  Tab& entering = tabs_[static_cast<std::size_t>(index)];
  if (entering.page != nullptr) {
    entering.page->setGeometry(PageRect());
    entering.page->show();
    if (entering.focus != nullptr) entering.focus->setFocus();
  }
  OnPageEntered(index, entering.user);
}

void CFaxTabCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PlacePages();
}

void CFaxTabCtrl::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // Focus entering the control passes to the current page's remembered widget, or else to the page
  // itself.
  if (current_ >= 0 && current_ < Count()) {
    Tab& tab = tabs_[static_cast<std::size_t>(current_)];
    if (tab.focus != nullptr) {
      tab.focus->setFocus();
    } else if (tab.page != nullptr) {
      tab.page->setFocus();
    }
  }
}

}  // namespace tarvix
