// brel's owner-drawn menus: every popup of the menu bar, the tray menu and the
// speed-dial drop-down is drawn by CButtonMenuStyle in one of two looks, classic
// (menu colours, highlight beside the image, embossed disabled text) or flat (a
// grey image strip down the left, a pale highlight box framed in the highlight
// colour, images with a drop shadow). The look follows the switches of
// shell/button_menu.h; the measures come from there too. The 16 x 16 images are
// the menu toolbar's (bitmap 157), one per command.
//
//   LoadMenuToolbarImages(kMenuToolbarId);
//   FillMenuBar(menuBar, MainMenuTemplate(168));   // popups owner-drawn
//   QMenu* tray = LoadMenuResource(159, owner);    // after RegisterButtonMenus()
#pragma once

#include <QImage>
#include <QProxyStyle>
#include <cstdint>
#include <vector>

#include "shell/button_menu.h"

class QMenu;
class QMenuBar;

namespace tarvix {

inline constexpr int kMenuImageSize = 16;

class CButtonMenuStyle : public QProxyStyle {
  Q_OBJECT
 public:
  CButtonMenuStyle();
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
};

// The one style object of the program's menus.
CButtonMenuStyle* ButtonMenuStyle();
// The look in force now (the switches, the program's version code).
bool MenuFlatNow();
// The system's menu height for a font.
int MenuSystemHeight(const QFont& font);

// Fills a menu bar from a menu template: the bar's items are plain, each popup is an
// owner-drawn menu whose items carry their command ids (MenuCommandId) and images.
// False when the template does not parse.
bool FillMenuBar(QMenuBar* bar, const std::vector<std::uint8_t>& menuTemplate);
// Fills a popup from the first popup of a template (the tray and drop-down menus).
bool FillPopupMenu(QMenu* menu, const std::vector<std::uint8_t>& menuTemplate);
// Makes a menu owner-drawn: the style, the menu-character rule, its submenus too.
void MakeButtonMenu(QMenu* menu);

// Loads the menu images from the toolbar bitmap: image i (16 pixels wide each)
// belongs to the toolbar's command i. 1 when loaded; 0 leaves the items without
// images.
int LoadMenuToolbarImages(int toolbarId);
// The image of a command (null when it has none).
QImage MenuImage(std::uint32_t command);

// The two images drawn for a disabled item: the embossed glyph on a face colour.
QImage DisabledGlyph(const QImage& image, const QColor& face, const QColor& highlight, const QColor& shadow);

// Registers the program's popup menus (159 tray, 172 speed dial) with the resource
// layer, built from their templates and owner-drawn.
void RegisterButtonMenus();

}  // namespace tarvix
