/*
 * Builds Qt menus from binary menu templates and paints them in a flat or a classic look.
 * FillMenuBar and FillPopupMenu parse a template into a MenuNode tree, and FillItems turns it into
 * actions. Each action's icon comes from a per-command image cache that LoadMenuToolbarImages
 * fills, so images must be loaded before menus are filled for icons to appear. MakeButtonMenu
 * gives every menu and submenu the one shared CButtonMenuStyle and the one shared menu-character
 * filter, both parented to qApp. The style's overrides act only when the widget is a QMenu, and
 * they ask MenuFlatNow on every call, so painting and sizing follow the current look.
 */
#include "shell/ui/button_menu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "platform/ui/resources.h"
#include "shell/desktop.h"
#include "shell/main_commands.h"

namespace tarvix {

namespace {

// Function-local static, built on first use and keyed by command id; MenuImage's value() gives a
// null QImage for a command with no entry.
QHash<std::uint32_t, QImage>& Images() {
  static QHash<std::uint32_t, QImage> images;
  return images;
}

// Rgb and Col move colours between QColor and MenuRgb so Lighten and Darken work on plain values;
// alpha is dropped on the way.
MenuRgb Rgb(const QColor& c) {
  return {c.red(), c.green(), c.blue()};
}
QColor Col(MenuRgb c) {
  return QColor(c.r, c.g, c.b);
}
QColor Lightened(const QColor& c, double x) {
  return Col(Lighten(Rgb(c), x));
}
QColor Darkened(const QColor& c, double x) {
  return Col(Darken(Rgb(c), x));
}

// The system colours the looks use, from the menu's palette.
struct MenuColours {
  // grayText is read from the Disabled group; every other colour comes from the Active group.
  QColor menu, face, window, highlight, highlightText, text, grayText, btnHighlight, btnShadow;
  explicit MenuColours(const QPalette& p)
      : menu(p.color(QPalette::Active, QPalette::Window)),
        face(p.color(QPalette::Active, QPalette::Button)),
        window(p.color(QPalette::Active, QPalette::Base)),
        highlight(p.color(QPalette::Active, QPalette::Highlight)),
        highlightText(p.color(QPalette::Active, QPalette::HighlightedText)),
        text(p.color(QPalette::Active, QPalette::WindowText)),
        grayText(p.color(QPalette::Disabled, QPalette::WindowText)),
        btnHighlight(p.color(QPalette::Active, QPalette::Light)),
        btnShadow(p.color(QPalette::Active, QPalette::Dark)) {}
};

// The image strip and text area of the flat look.
QColor FlatStrip(const MenuColours& c) {
  return Lightened(c.face, 0.25);
}
QColor FlatText(const MenuColours& c) {
  return Darkened(c.window, 0.02);
}

// A one-colour copy of the image's shape.
QImage Silhouette(const QImage& image, const QColor& colour) {
  // Converting to ARGB32 lets each scan line be read as QRgb values; a pixel with any alpha takes
  // the colour but keeps its alpha, and a fully transparent one becomes 0.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      row[x] = qAlpha(row[x]) > 0 ? qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(row[x])) : 0;
  }
  return out;
}

void DrawCheckMark(QPainter* p, const QRect& box, bool flat, bool bullet, const QColor& colour) {
  // The mark is placed from the smaller side of the box, so a non-square box still gets a mark at
  // the same origin.
  const int side = std::min(box.width(), box.height());
  const int origin = CheckMarkOrigin(side);
  const int x0 = box.left() + origin, y0 = box.top() + origin;
  p->save();
  if (bullet) {
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    // Exclusive (radio) items get a 6x6 antialiased dot instead of a tick.
    p->drawEllipse(QRect(x0, y0, 6, 6));
  } else {
    // The tick is seven one-pixel columns whose tops follow CheckTickTop(k), all of the height
    // CheckTickHeight gives for the look.
    for (int k = 0; k < 7; ++k) p->fillRect(x0 + k, y0 + CheckTickTop(k), 1, CheckTickHeight(flat), colour);
  }
  p->restore();
}

void DrawEtchedLine(QPainter* p, int left, int right, int y, const MenuColours& c) {
  // Two pixel rows, shadow at y and highlight at y + 1, so callers pass the middle minus 1 to
  // centre the pair.
  p->fillRect(QRect(QPoint(left, y), QPoint(right, y)), c.btnShadow);
  p->fillRect(QRect(QPoint(left, y + 1), QPoint(right, y + 1)), c.btnHighlight);
}

void DrawFramedBox(QPainter* p, const QRect& box, const QColor& fill, const QColor& frame) {
  p->fillRect(box, fill);
  p->save();
  p->setPen(frame);
  p->setBrush(Qt::NoBrush);
  // A one-pixel pen's drawRect covers one extra pixel right and below, so the rectangle is shrunk
  // by 1 to keep the frame inside box.
  p->drawRect(box.adjusted(0, 0, -1, -1));
  p->restore();
}

// Label left in the rectangle, accelerator right in it narrowed by the image width.
void DrawItemTexts(QPainter* p, const QRect& item, int textLeft, const QString& text, const QColor& colour,
                   QPoint offset = QPoint()) {
  QString label, accel;
  // The label ends at the first tab and the accelerator starts after the last: "&Open\tCtrl+O"
  // gives "&Open" and "Ctrl+O".
  const int tab = text.indexOf(u'\t');
  if (tab < 0) {
    label = text;
  } else {
    label = text.left(tab);
    accel = text.mid(text.lastIndexOf(u'\t') + 1);
  }
  p->save();
  p->setPen(colour);
  // offset shifts both texts, which the classic look uses for the embossed copy of disabled text.
  const QRect r = QRect(QPoint(item.left() + textLeft, item.top()), item.bottomRight()).translated(offset);
  p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, label);
  if (!accel.isEmpty())
    p->drawText(r.adjusted(0, 0, -kMenuImageSize, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                accel);
  p->restore();
}

void DrawClassicItem(QPainter* p, const QStyleOptionMenuItem* mi, const QImage& image) {
  const MenuColours c(mi->palette);
  const QRect r = mi->rect;
  const QColor bg = c.menu;
  if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
    p->fillRect(r, bg);
    DrawEtchedLine(p, r.left(), r.right(), r.top() + r.height() / 2 - 1, c);
    return;
  }
  const bool enabled = (mi->state & QStyle::State_Enabled) != 0;
  const bool selected = (mi->state & QStyle::State_Selected) != 0;
  const bool checked = mi->checkType != QStyleOptionMenuItem::NotCheckable && mi->checked;
  // The image box is the image plus 4 pixels, placed vertically by ClassicImageOffset from the row
  // height.
  const int b = ClassicImageOffset(r.height(), kMenuImageSize);
  const QRect box(r.left(), r.top() + b, kMenuImageSize + 4, kMenuImageSize + 4);
  const bool hasMark = !image.isNull() || checked;
  p->fillRect(r, bg);
  if (selected) {
    QRect hi = r;
    // With an image or a mark, the highlight starts after the image column so the image keeps the
    // menu background.
    if (hasMark) hi.setLeft(r.left() + kMenuImageSize + 5);
    p->fillRect(hi, c.highlight);
  }
  const QPoint at(r.left() + 2, r.top() + b + 2);
  if (!image.isNull()) {
    // The raised and sunken frames belong to desktops with a version code above 1.
    if (enabled && !selected && checked) p->fillRect(box, Lightened(bg, 0.6));
    if (enabled) {
      p->drawImage(at, image);
    } else {
      // Disabled images are drawn as an embossed outline on the menu colour.
      p->drawImage(at, DisabledGlyph(image, bg, c.btnHighlight, c.btnShadow));
    }
  } else if (checked) {
    // A checked item without an image draws its own tick or dot in the box; a disabled one uses a
    // paler mark.
    p->fillRect(box, selected ? bg : Lightened(bg, 0.6));
    const QColor mark = enabled ? c.text : Lightened(c.text, 0.6);
    DrawCheckMark(p, box, false, mi->checkType == QStyleOptionMenuItem::Exclusive, mark);
  }
  const int left = MenuTextLeft(false, kMenuImageSize);
  if (enabled) {
    DrawItemTexts(p, r, left, mi->text, selected ? c.highlightText : c.text);
  } else if (!selected) {
    DrawItemTexts(p, r, left, mi->text, c.btnHighlight, QPoint(1, 1));
    DrawItemTexts(p, r, left, mi->text, c.grayText);
  } else {
    // Disabled and selected: the text takes the menu colour over the highlight.
    DrawItemTexts(p, r, left, mi->text, bg);
  }
}

void DrawFlatItem(QPainter* p, const QStyleOptionMenuItem* mi, const QImage& image) {
  const MenuColours c(mi->palette);
  const QRect r = mi->rect;
  // The image strip on the left spans the row's full height in every item, separators included.
  const int strip = FlatStripWidth(kMenuImageSize);
  const QColor stripColour = FlatStrip(c), textColour = FlatText(c);
  const QRect stripRect(r.left(), r.top(), strip, r.height());
  if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
    p->fillRect(r, textColour);
    p->fillRect(stripRect, stripColour);
    DrawEtchedLine(p, r.left() + strip + MenuMargin(true), r.right(), r.top() + r.height() / 2 - 1, c);
    return;
  }
  const bool enabled = (mi->state & QStyle::State_Enabled) != 0;
  // Selection needs the item enabled, matching styleHint's 0 for the flat look.
  const bool selected = enabled && (mi->state & QStyle::State_Selected) != 0;  // disabled: never
  const bool checked = mi->checkType != QStyleOptionMenuItem::NotCheckable && mi->checked;
  // Fraction used to lighten the highlight colour for the selected item's fill and for checked
  // boxes.
  const double pale = 0.85;
  if (selected) {
    DrawFramedBox(p, r, Lightened(c.highlight, pale), c.highlight);
  } else {
    p->fillRect(r, textColour);
    p->fillRect(stripRect, stripColour);
  }
  // The image box is the strip inset by 1 pixel, 2 on the right, and the image is centred in it.
  const QRect box(QPoint(r.left() + 1, r.top() + 1), QPoint(r.left() + strip - 2, r.bottom() - 1));
  const QPoint at(box.left() + CentreOffset(box.width(), kMenuImageSize),
                  box.top() + CentreOffset(box.height(), kMenuImageSize));
  if (!image.isNull()) {
    if (!enabled) {
      p->drawImage(at, DisabledGlyph(image, stripColour, c.btnHighlight, c.btnShadow));
    } else if (selected && checked) {
      DrawFramedBox(p, box, Lightened(c.highlight, 0.55), c.highlight);
      // Inside a frame the image is drawn one pixel up and left, as in the other framed cases.
      p->drawImage(at - QPoint(1, 1), image);
    } else if (selected) {
      // The image lifts off its shadow.
      p->drawImage(at + QPoint(1, 1), Silhouette(image, Darkened(Lightened(c.highlight, pale), 0.45)));
      // Drawn after the silhouette, two pixels away from it, so the shadow shows below and right.
      p->drawImage(at - QPoint(1, 1), image);
    } else if (checked) {
      DrawFramedBox(p, box, Lightened(c.highlight, pale), c.highlight);
      p->drawImage(at - QPoint(1, 1), image);
    } else {
      p->drawImage(at, image);
    }
  } else if (checked) {
    const int side = std::min(box.width(), box.height());
    // The check frame is the largest square centred in the box.
    const QRect square(box.left() + (box.width() - side) / 2, box.top() + (box.height() - side) / 2, side, side);
    DrawFramedBox(p, square, Lightened(c.highlight, selected ? 0.55 : pale), c.highlight);
    DrawCheckMark(p, square, true, mi->checkType == QStyleOptionMenuItem::Exclusive, c.text);
  }
  // The flat look draws disabled text once, in a lightened gray, without the classic look's
  // embossed copy.
  const QColor text = enabled ? c.text : Lightened(c.grayText, 0.4);
  DrawItemTexts(p, r, MenuTextLeft(true, kMenuImageSize), mi->text, text);
}

// The menu character: the first item whose text holds "&" and the typed character
// runs at once, as on the system the program comes from.
class MenuCharFilter : public QObject {
 public:
  using QObject::QObject;
  // Only a single printable character without Ctrl or Alt is handled; any other key goes on to the
  // menu.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (menu == nullptr || key->text().size() != 1 || !key->text()[0].isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0)
      return false;
    const QList<QAction*> actions = menu->actions();
    std::vector<std::u16string> texts;
    for (QAction* a : actions) texts.push_back(a->text().toStdU16String());
    // The texts are taken from the same actions list, so the low 16 bits of the result index into
    // actions; 0 means no match.
    const std::uint32_t found = MenuCharResult(texts, static_cast<char16_t>(key->text()[0].unicode()));
    if (found == 0) return false;
    QAction* action = actions[static_cast<int>(found & 0xFFFF)];
    // A match on a disabled item or separator is not consumed, so the menu handles the key as
    // usual.
    if (!action->isEnabled() || action->isSeparator()) return false;
    menu->setActiveAction(action);
    // A synthetic Return makes the menu trigger the action just made active; returning true
    // consumes the typed key.
    QKeyEvent run(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &run);
    return true;
  }
};

MenuCharFilter* CharFilter() {
  // One filter for all menus, created on first call and parented to qApp.
  static auto* filter = new MenuCharFilter(qApp);
  return filter;
}

void FillItems(QMenu* menu, const MenuNode& node) {
  for (const MenuNode& item : node.items) {
    const QString text = QString::fromStdU16String(item.text);
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (item.IsPopup()) {
      // Each popup becomes a submenu styled before it is filled, then filled recursively from its
      // own node.
      auto* sub = new QMenu(text, menu);
      MakeButtonMenu(sub);
      FillItems(sub, item);
      menu->addMenu(sub);
    } else {
      QAction* action = AddMenuCommand(menu, text, static_cast<int>(item.id));
      const QImage image = MenuImage(item.id);
      if (!image.isNull()) action->setIcon(QIcon(QPixmap::fromImage(image)));
      // An item is enabled only if neither MF_GRAYED nor MF_DISABLED is set; MF_CHECKED makes it
      // checkable and checked.
      action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
      if ((item.flags & MF_CHECKED) != 0) {
        action->setCheckable(true);
        action->setChecked(true);
      }
    }
  }
}

}  // namespace

CButtonMenuStyle::CButtonMenuStyle() = default;

bool MenuFlatNow() {
  // Evaluated on each call, so every paint and size query follows the current
  // g_WindowsVersionCode.
  return MenuLookIsFlat(false, g_WindowsVersionCode, false);
}

int MenuSystemHeight(const QFont& font) {
  // At least 19 pixels, else font height plus 5: a 16-pixel font gives 21.
  return std::max(19, QFontMetrics(font).height() + 5);
}

void CButtonMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // Only menu items inside a QMenu are painted here; anything else goes to the base style.
  if (element != CE_MenuItem || mi == nullptr || qobject_cast<const QMenu*>(widget) == nullptr) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QImage image;
  // The icon is rendered at kMenuImageSize square, the size both looks place.
  if (!mi->icon.isNull()) image = mi->icon.pixmap(kMenuImageSize, kMenuImageSize).toImage();
  painter->save();
  painter->setFont(mi->font);
  if (MenuFlatNow()) {
    DrawFlatItem(painter, mi, image);
  } else {
    DrawClassicItem(painter, mi, image);
  }
  painter->restore();
}

void CButtonMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  // Only the panel and frame of a QMenu are drawn here; for PE_FrameMenu only the frame below is
  // drawn.
  if (qobject_cast<const QMenu*>(widget) == nullptr || (element != PE_PanelMenu && element != PE_FrameMenu)) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const MenuColours c(option->palette);
  const QRect r = option->rect;
  const bool flat = MenuFlatNow();
  if (element == PE_PanelMenu) {
    if (flat) {
      painter->fillRect(r, FlatText(c));
      // The strip starts after the frame width so it does not cover the frame's left line.
      const int frame = pixelMetric(PM_MenuPanelWidth, option, widget);
      painter->fillRect(QRect(r.left() + frame, r.top(), FlatStripWidth(kMenuImageSize), r.height()),
                        FlatStrip(c));
    } else {
      painter->fillRect(r, c.menu);
    }
  }
  // The frame: one line of the shadow colour in the flat look, a raised edge in the
  // classic look.
  painter->save();
  painter->setBrush(Qt::NoBrush);
  if (flat) {
    painter->setPen(Darkened(c.face, 0.35));
    painter->drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    // Classic frame: light top and left, darkened shadow outer bottom and right, and a second
    // shadow line one pixel inside those two edges.
    painter->setPen(c.btnHighlight);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    painter->setPen(Darkened(c.btnShadow, 0.4));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->setPen(c.btnShadow);
    painter->drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
    painter->drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
  }
  painter->restore();
}

QSize CButtonMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
  if (type == CT_Menu && qobject_cast<const QMenu*>(widget) != nullptr && option != nullptr) {
    // The menu's own width ends on the last column of its items: the right frame
    // comes on top.
    return size + QSize(pixelMetric(PM_MenuPanelWidth, option, widget) + 1, 0);
  }
  const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || mi == nullptr || qobject_cast<const QMenu*>(widget) == nullptr)
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  const bool flat = MenuFlatNow();
  const int menuHeight = MenuSystemHeight(mi->font);
  if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
    // A separator is measured with no text; the width is kept at least 1 so the menu does not skip
    // it.
    const MenuItemSize s = MeasureMenuItem(flat, true, 0, kMenuImageSize, kMenuImageSize, menuHeight);
    // The menu skips items of no width; a separator takes the menu's width anyway.
    return QSize(std::max(1, s.width), s.height);
  }
  const QFontMetrics fm(mi->font);
  const int tab = mi->text.indexOf(u'\t');
  const QString label = tab < 0 ? mi->text : mi->text.left(tab);
  int textWidth = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, label).width();
  // A gap before the accelerator column, which the menu adds to every item.
  if (tab >= 0) textWidth += 3 * fm.averageCharWidth();
  const MenuItemSize s = MeasureMenuItem(flat, false, textWidth, kMenuImageSize, kMenuImageSize, menuHeight);
  // The menu adds a check mark's width to every owner-drawn item, as system menus
  // do: room after the text (and where the accelerator column ends).
  return QSize(s.width + kMenuImageSize, s.height);
}

int CButtonMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (qobject_cast<const QMenu*>(widget) != nullptr) {
    switch (metric) {
      // Matches the frame painted in drawPrimitive: one line in the flat look, two lines deep in
      // the classic look.
      case PM_MenuPanelWidth: return MenuFlatNow() ? 1 : 2;
      // No side margin, so the strip and the selection reach the frame.
      case PM_MenuHMargin: return 0;
      case PM_MenuVMargin: return 1;
      // Icons are then requested at the image size the looks draw.
      case PM_SmallIconSize: return kMenuImageSize;
      default: break;
    }
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int CButtonMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
  // Selected disabled items stay highlighted in the classic look; the flat look
  // never highlights them.
  if (hint == SH_Menu_AllowActiveAndDisabled && qobject_cast<const QMenu*>(widget) != nullptr)
    return MenuFlatNow() ? 0 : 1;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

CButtonMenuStyle* ButtonMenuStyle() {
  // One style for all button menus, created on first call and parented to qApp.
  static CButtonMenuStyle* style = [] {
    auto* s = new CButtonMenuStyle;
    s->setParent(qApp);
    return s;
  }();
  return style;
}

void MakeButtonMenu(QMenu* menu) {
  // Covers only the submenus present now; FillItems calls this itself for each submenu it creates.
  menu->setStyle(ButtonMenuStyle());
  menu->installEventFilter(CharFilter());
  for (QAction* a : menu->actions())
    if (a->menu() != nullptr) MakeButtonMenu(a->menu());
}

bool FillMenuBar(QMenuBar* bar, const std::vector<std::uint8_t>& menuTemplate) {
  MenuNode root;
  // A template that fails to parse returns false with nothing added to the bar.
  if (ParseMenuTemplate(menuTemplate.data(), menuTemplate.size(), &root) != MenuTemplateError::None) return false;
  for (const MenuNode& top : root.items) {
    const QString text = QString::fromStdU16String(top.text);
    if (top.IsPopup()) {
      auto* popup = new QMenu(text, bar);
      MakeButtonMenu(popup);
      FillItems(popup, top);
      bar->addMenu(popup);
    } else {
      // A top-level command becomes a bar action carrying its command id as data.
      bar->addAction(text)->setData(static_cast<int>(top.id));
    }
  }
  return true;
}

bool FillPopupMenu(QMenu* menu, const std::vector<std::uint8_t>& menuTemplate) {
  MenuNode root;
  // Fails when parsing fails or the template has no top-level item; only the first top-level
  // item's children fill the menu.
  if (ParseMenuTemplate(menuTemplate.data(), menuTemplate.size(), &root) != MenuTemplateError::None ||
      root.items.empty())
    return false;
  MakeButtonMenu(menu);
  FillItems(menu, root.items.front());
  return true;
}

int LoadMenuToolbarImages(int toolbarId) {
  // The strip holds the images side by side, each kMenuImageSize wide, in the order of
  // MenuToolbarCommands; a missing resource returns 0.
  const QImage strip = LoadBitmapResource(toolbarId);
  if (strip.isNull()) return 0;
  std::size_t count = 0;
  const std::uint32_t* commands = MenuToolbarCommands(&count);
  // The toolbar's transparent colour is light grey.
  const QRgb transparent = qRgb(0xC0, 0xC0, 0xC0);
  // Stops at the fewer of the commands and the whole images in the strip: an 80-pixel strip with
  // 16-pixel images gives at most 5.
  for (std::size_t i = 0; i < count && static_cast<int>(i + 1) * kMenuImageSize <= strip.width(); ++i) {
    QImage image = strip.copy(static_cast<int>(i) * kMenuImageSize, 0, kMenuImageSize, kMenuImageSize)
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((row[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) row[x] = 0;
    }
    // A command loaded again replaces its earlier image.
    Images().insert(commands[i], image);
  }
  return 1;
}

QImage MenuImage(std::uint32_t command) {
  return Images().value(command);
}

QImage DisabledGlyph(const QImage& image, const QColor& face, const QColor& highlight, const QColor& shadow) {
  const QImage src = image.convertToFormat(QImage::Format_ARGB32);
  // One pixel larger each way to hold the highlight copy shifted down-right.
  QImage out(src.width() + 1, src.height() + 1, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  // The mask: pixels that are neither the face colour nor the highlight colour once
  // the image lies on the face.
  std::vector<bool> mask(static_cast<std::size_t>(src.width() * src.height()), false);
  for (int y = 0; y < src.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const int a = qAlpha(row[x]);
      // Pixels with alpha below 64 count as background.
      if (a < 64) continue;
      // The pixel is blended over the face colour; it enters the mask only if the blend is neither
      // the face nor the highlight colour.
      const QRgb on = qRgb((qRed(row[x]) * a + face.red() * (255 - a)) / 255,
                           (qGreen(row[x]) * a + face.green() * (255 - a)) / 255,
                           (qBlue(row[x]) * a + face.blue() * (255 - a)) / 255);
      if (on != face.rgb() && on != highlight.rgb()) mask[static_cast<std::size_t>(y * src.width() + x)] = true;
    }
  }
  // The highlight copy goes down one pixel right and down first, then the shadow copy over it at
  // the original place, giving the etched outline.
  for (int pass = 0; pass < 2; ++pass) {
    const int d = pass == 0 ? 1 : 0;
    const QRgb colour = (pass == 0 ? highlight : shadow).rgb();
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x)
        if (mask[static_cast<std::size_t>(y * src.width() + x)]) out.setPixel(x + d, y + d, colour);
  }
  return out;
}

void RegisterButtonMenus() {
  // The tray and speed-dial menus fill from their main templates when the resource is asked for;
  // FillPopupMenu's result is ignored.
  for (int id : {kTrayMenuId, kSpeedDialMenuId})
    RegisterMenuResource(id, [id](QMenu* menu) { FillPopupMenu(menu, MainMenuTemplate(id)); });
}

}  // namespace tarvix
