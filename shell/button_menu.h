// The program's owner-drawn menus without the window layer: menu templates (the
// binary item list every menu is loaded from), the item flags made owner-drawn, the
// menu-character look-up, the theme test, the colour blends,
// the item sizes and the check-mark geometry of the two looks (classic and flat).
//
//   std::vector<uint8_t> t = BuildMenuTemplate(entries, count);
//   MenuNode bar;
//   if (ParseMenuTemplate(t.data(), t.size(), &bar) == MenuTemplateError::None) ...
//
// The drawing itself is shell/ui/button_menu.h; it asks MenuLookIsFlat() which look
// to use and takes every measure from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvix {

// Item flags as menu templates carry them.
enum : std::uint16_t {
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_END = 0x0080,
  MF_OWNERDRAW = 0x0100,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
};

// One entry of a menu as the program lists it: its depth (0 for the menu bar's own
// items), its text and its command (0 with an empty text: a separator). An entry
// followed by deeper entries is a popup.
struct MenuEntry {
  int level;
  const char* text;
  std::uint32_t id;
};

// The binary template of a menu: a 4-byte header (version 0, offset 0), then per
// item its 16-bit flags, its 16-bit command id unless it is a popup, and its text in
// UTF-16 (little-endian) up to a NUL. The last item of each level carries MF_END.
std::vector<std::uint8_t> BuildMenuTemplate(const MenuEntry* entries, std::size_t count);

struct MenuNode {
  std::u16string text;
  std::uint16_t flags = 0;  // as appended: without MF_END, owner-drawn below the bar
  std::uint32_t id = 0;     // command id; 0 for popups and separators
  std::vector<MenuNode> items;
  bool IsPopup() const { return (flags & MF_POPUP) != 0; }
  bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
};

enum class MenuTemplateError { None, Truncated, TooDeep };
const char* MenuTemplateErrorText(MenuTemplateError e);

// Reads a template into bar (its items are the menu bar's). Every item below the
// bar is appended owner-drawn (AppendItemFlags); the bar's own items keep plain
// flags by position, popups with MF_POPUP. Input that ends before the last level
// ended, or popups nested deeper than kMenuTemplateMaxDepth, is an error and leaves
// bar empty.
inline constexpr int kMenuTemplateMaxDepth = 16;
MenuTemplateError ParseMenuTemplate(const std::uint8_t* data, std::size_t size, MenuNode* bar);

// The flags an appended item gets: a command other than 0 becomes owner-drawn; an
// item with command 0 (that is no popup) is a separator, owner-drawn, keeping
// MF_BYPOSITION when it was given.
std::uint16_t AppendItemFlags(std::uint16_t flags, std::uint32_t id);

std::string MenuTextUtf8(const std::u16string& text);
std::u16string MenuTextUtf16(const std::string& text);

// The menu character: the typed character, lower-cased, looked up as "&" plus it in
// each item's lower-cased text. The first match gives its position with 2 (execute)
// in the high word; none gives 0.
std::uint32_t MenuCharResult(const std::vector<std::u16string>& texts, char16_t typed);

// The label (before the first tab) and the accelerator (after the last tab); no tab
// gives an empty accelerator.
void SplitMenuText(const std::u16string& text, std::u16string* label, std::u16string* accelerator);

// The theme file path ends, ASCII case-blind, in "Windows Classic.theme".
bool IsClassicThemePath(const char* path);

// ---------------------------------------------------------------- looks

// Look switches: the first holds on the old desktop with a non-classic theme
// (version code 7), the second everywhere else; 1 is the flat look. An image button
// that attaches a menu sets both to its menu style.
extern int g_MenuLookThemed;  // 1 at start
extern int g_MenuLookOther;   // 0 at start
void SetMenuLookSwitches(int style);
// The look for a device: palette devices always get the classic look.
bool MenuLookIsFlat(bool paletteDevice, int versionCode, bool classicTheme);

struct MenuRgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const MenuRgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// v + x (255 - v) and v - x v, each truncated; x outside (0, 1] changes nothing.
MenuRgb Lighten(MenuRgb c, double x);
MenuRgb Darken(MenuRgb c, double x);

// The margin of the look: 7 flat (its wide image strip), 4 classic.
int MenuMargin(bool flat);
struct MenuItemSize {
  int width = 0, height = 0;
};
// textWidth is the item's text in the menu font; menuHeight the system's menu
// height.
MenuItemSize MeasureMenuItem(bool flat, bool separator, int textWidth, int imageWidth, int imageHeight,
                             int menuHeight);
// The flat look's image strip: 7 + image width.
inline int FlatStripWidth(int imageWidth) { return 7 + imageWidth; }
// Where the text starts from the item's left edge.
inline int MenuTextLeft(bool flat, int imageWidth) {
  return flat ? FlatStripWidth(imageWidth) + 8 : imageWidth + 9;
}
// The classic image box's offset from the item's top: (height - image - 4) / 2, not
// below 0.
int ClassicImageOffset(int itemHeight, int imageHeight);
// The offset that centres an image in a box ((box - image + 1) / 2, not below 0).
int CentreOffset(int box, int image);

// The tick: column k (0..6) starts CheckTickTop(k) pixels below the mark's top and is
// CheckTickHeight(flat) pixels tall.
int CheckTickTop(int column);
inline int CheckTickHeight(bool flat) { return flat ? 2 : 3; }
// The mark's corner inside a square box: (side - 6) / 2, 0 for boxes under 6.
int CheckMarkOrigin(int side);

}  // namespace tarvix
