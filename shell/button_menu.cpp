/*
 * Writes and reads binary menu templates, converts menu text between UTF-8 and UTF-16, and
 * computes the sizes and offsets of the classic and flat looks. BuildMenuTemplate turns a flat
 * list of entries tagged with levels into a template. ParseMenuTemplate reads a template back into
 * a MenuNode tree, keeping a stack of open menus, and passes each item below the bar through
 * AppendItemFlags. The two look switches are the only shared state: SetMenuLookSwitches writes
 * both, and MenuLookIsFlat reads one of them, chosen by version code and theme.
 */
#include "shell/button_menu.h"

#include <algorithm>
#include <cstring>

namespace tarvix {

int g_MenuLookThemed = 1;
int g_MenuLookOther = 0;

namespace {

// Little-endian, low byte first: 0x0090 is written as 0x90, 0x00.
void PutWord(std::vector<std::uint8_t>* out, std::uint16_t w) {
  out->push_back(static_cast<std::uint8_t>(w & 0xFF));
  out->push_back(static_cast<std::uint8_t>(w >> 8));
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool Word(std::uint16_t* w) {
    // Testing size < 2 first keeps size - 2 from wrapping on 0 or 1 bytes. A pos past the data,
    // such as one set from a large header offset, is refused the same way.
    if (size < 2 || pos > size - 2) return false;
    *w = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return true;
  }
};

// Only A to Z are folded. Every other character passes through unchanged.
char16_t LowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Clamps to 0..255 and truncates toward zero, so 254.6 gives 254.
int Channel(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<int>(v);
}

}  // namespace

std::vector<std::uint8_t> BuildMenuTemplate(const MenuEntry* entries, std::size_t count) {
  std::vector<std::uint8_t> out;
  PutWord(&out, 0);  // version
  PutWord(&out, 0);  // offset of the items after the header
  for (std::size_t i = 0; i < count; ++i) {
    const MenuEntry& e = entries[i];
    // Take the levels {0 File, 1 Exit, 0 Help}. File is a popup because the entry after it is
    // deeper.
    const bool popup = i + 1 < count && entries[i + 1].level > e.level;
    bool last = true;
    // A later entry on the same level, met before any shallower entry, means this one is not last.
    // In the example, File meets Help and is not last, Exit meets level 0 and is last, and Help
    // runs to the end and is last.
    for (std::size_t j = i + 1; j < count; ++j) {
      if (entries[j].level < e.level) break;
      if (entries[j].level == e.level) {
        last = false;
        break;
      }
    }
    std::uint16_t flags = popup ? MF_POPUP : 0;
    if (last) flags |= MF_END;
    PutWord(&out, flags);
    // Popups carry no id word. ParseMenuTemplate skips reading one when MF_POPUP is set, so the
    // two must agree.
    if (!popup) PutWord(&out, static_cast<std::uint16_t>(e.id));
    // Each UTF-16 unit becomes one word, and a null text is written as an empty one.
    for (char16_t c : MenuTextUtf16(e.text != nullptr ? e.text : "")) PutWord(&out, c);
    PutWord(&out, 0);
  }
  return out;
}

const char* MenuTemplateErrorText(MenuTemplateError e) {
  switch (e) {
    case MenuTemplateError::None: return "no error";
    case MenuTemplateError::Truncated: return "the menu template ends inside an item";
    case MenuTemplateError::TooDeep: return "the menu template nests its popups too deep";
  }
  // Reached only for a value outside the enumeration.
  return "unknown menu template error";
}

std::uint16_t AppendItemFlags(std::uint16_t flags, std::uint32_t id) {
  // A popup, or an item with a command, keeps all its given flags. A separator keeps only
  // MF_BYPOSITION, so flags 0x0401 with id 0 give 0x0D00.
  if ((flags & MF_POPUP) != 0 || id != 0) return static_cast<std::uint16_t>(flags | MF_OWNERDRAW);
  return static_cast<std::uint16_t>(MF_SEPARATOR | MF_OWNERDRAW | (flags & MF_BYPOSITION));
}

MenuTemplateError ParseMenuTemplate(const std::uint8_t* data, std::size_t size, MenuNode* bar) {
  *bar = MenuNode{};
  Reader in{data, size};
  std::uint16_t version = 0, offset = 0;
  if (!in.Word(&version) || !in.Word(&offset)) return MenuTemplateError::Truncated;
  // The items start at 4 plus the header's offset. An offset past the data makes the first read
  // fail with Truncated.
  in.pos = 4 + static_cast<std::size_t>(offset);
  MenuNode parsed;
  // The menus being filled, this bar at the bottom, and per level whether it ends
  // after the item being read.
  std::vector<std::pair<MenuNode*, bool>> stack{{&parsed, false}};
  // The loop ends when the bar's own last item has ended its level. Bytes after that are ignored.
  while (!stack.empty()) {
    std::uint16_t flags = 0, id = 0;
    if (!in.Word(&flags)) return MenuTemplateError::Truncated;
    const bool popup = (flags & MF_POPUP) != 0;
    if (!popup && !in.Word(&id)) return MenuTemplateError::Truncated;
    MenuNode item;
    for (std::uint16_t c = 0;;) {
      if (!in.Word(&c)) return MenuTemplateError::Truncated;
      if (c == 0) break;
      item.text.push_back(static_cast<char16_t>(c));
    }
    const bool end = (flags & MF_END) != 0;
    const std::uint16_t passed = static_cast<std::uint16_t>(flags & ~MF_END);
    item.id = popup ? 0 : id;
    // A popup is passed id 1 only so that AppendItemFlags keeps its flags instead of making it a
    // separator.
    item.flags = AppendItemFlags(passed, popup ? 1 : id);
    MenuNode* current = stack.back().first;
    if (popup) {
      // The popup's own MF_END marks the level it sits in as ending. That level is popped only
      // once the popup's children have ended.
      if (end) stack.back().second = true;
      // The stack holds the bar plus the open popups, so the 17th popup nested inside 16 others
      // fails.
      if (static_cast<int>(stack.size()) > kMenuTemplateMaxDepth) return MenuTemplateError::TooDeep;
      current->items.push_back(std::move(item));
      // The items that follow go into this new popup until an item with MF_END closes its level.
      stack.emplace_back(&current->items.back(), false);
    } else {
      current->items.push_back(std::move(item));
      if (end) stack.back().second = true;
      while (!stack.empty() && stack.back().second) stack.pop_back();
    }
  }
  // The bar's own items are plain items by position; only what they open is
  // owner-drawn.
  for (MenuNode& top : parsed.items)
    top.flags = static_cast<std::uint16_t>(MF_BYPOSITION | (top.IsPopup() ? MF_POPUP : 0));
  *bar = std::move(parsed);
  return MenuTemplateError::None;
}

std::string MenuTextUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A high surrogate followed by a low one is combined, so D83D DE00 gives 0x1F600 and the bytes
    // F0 9F 98 80. A surrogate without its partner is encoded alone as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string MenuTextUtf16(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t c = s[i];
    // The lead byte gives the number of continuation bytes. A byte from 0x80 to 0xBF at a lead
    // position counts as 0 and goes through as its own value. The mask 0x3F >> more keeps 5, 4 or
    // 3 bits.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more > 0) c &= (0x3F >> more);
    // The sequence's last byte would lie past the end: the lone byte C3 (n 1, more 1) gives one
    // '?' and stops.
    if (more > 0 && i + more >= n) {
      out.push_back(u'?');  // a character cut short
      break;
    }
    // Only the low six bits of each continuation byte are taken. Its top bits are not checked.
    for (int k = 1; k <= more; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    i += 1 + more;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::uint32_t MenuCharResult(const std::vector<std::u16string>& texts, char16_t typed) {
  // Typing 'F' looks for "&f", which "&File" lowered contains. If that is item 1, the result is
  // 0x20001.
  const std::u16string key{u'&', LowerAscii(typed)};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::u16string lower = texts[i];
    for (char16_t& c : lower) c = LowerAscii(c);
    // Items are searched in order, so when two share a character the first one wins.
    if (lower.find(key) != std::u16string::npos) return (2u << 16) | static_cast<std::uint32_t>(i);
  }
  return 0;
}

void SplitMenuText(const std::u16string& text, std::u16string* label, std::u16string* accelerator) {
  const std::size_t first = text.find(u'\t');
  if (first == std::u16string::npos) {
    *label = text;
    accelerator->clear();
    return;
  }
  *label = text.substr(0, first);
  *accelerator = text.substr(text.rfind(u'\t') + 1);
}

bool IsClassicThemePath(const char* path) {
  // Only the path's letters are folded, so kName must stay lower-case. The last 21 characters are
  // compared.
  static const char kName[] = "windows classic.theme";
  if (path == nullptr) return false;
  const std::size_t n = std::strlen(path), k = sizeof kName - 1;
  if (n < k) return false;
  for (std::size_t i = 0; i < k; ++i) {
    char c = path[n - k + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

void SetMenuLookSwitches(int style) {
  g_MenuLookThemed = style;
  g_MenuLookOther = style;
}

bool MenuLookIsFlat(bool paletteDevice, int versionCode, bool classicTheme) {
  if (paletteDevice) return false;
  // With the starting values 1 and 0, only version code 7 without the classic theme gets the flat
  // look, until SetMenuLookSwitches changes both.
  const int look = (versionCode == 7 && !classicTheme) ? g_MenuLookThemed : g_MenuLookOther;
  return look == 1;
}

MenuRgb Lighten(MenuRgb c, double x) {
  // The negated range test also rejects NaN. Lighten of 100 by 0.5 is 177.5, which truncates to
  // 177.
  if (!(x > 0 && x <= 1)) return c;
  return {Channel(c.r + x * (255 - c.r)), Channel(c.g + x * (255 - c.g)), Channel(c.b + x * (255 - c.b))};
}

MenuRgb Darken(MenuRgb c, double x) {
  if (!(x > 0 && x <= 1)) return c;
  // Darken of 200 by 0.25 gives 150.
  return {Channel(c.r - x * c.r), Channel(c.g - x * c.g), Channel(c.b - x * c.b)};
}

int MenuMargin(bool flat) {
  return flat ? 7 : 4;
}

MenuItemSize MeasureMenuItem(bool flat, bool separator, int textWidth, int imageWidth, int imageHeight,
                             int menuHeight) {
  const int m = MenuMargin(flat);
  // A flat separator is 3 high. A classic one is half the larger of image + 4 and the menu height:
  // image 16 and menu 19 give max(10, 9) = 10.
  if (separator) return {0, flat ? 3 : std::max((imageHeight + m) / 2, menuHeight / 2)};
  // With text 60 and image 16, flat gives 60+16+7+8 = 91 wide and max(23, 19) = 23 high. Classic
  // gives 60+32+1 = 93 wide and max(20, 19) = 20 high.
  const int width = flat ? textWidth + imageWidth + m + 8 : textWidth + 2 * imageWidth + 1;
  return {width, std::max(imageHeight + m, menuHeight)};
}

int ClassicImageOffset(int itemHeight, int imageHeight) {
  // Item 30 with image 16 gives 5. Item 20 gives 0.
  return std::max(0, (itemHeight - imageHeight - 4) / 2);
}

int CentreOffset(int box, int image) {
  // The +1 rounds an odd half-pixel down the box: box 17 with image 16 gives 1.
  return std::max(0, (box - image + 1) / 2);
}

int CheckTickTop(int column) {
  // The tick's columns fall from offset 2 to 4 and then rise to 0. Columns outside 0..6 give 0.
  static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
  return column >= 0 && column < 7 ? kTop[column] : 0;
}

int CheckMarkOrigin(int side) {
  // Side 16 gives 5. Side 5 gives 0.
  return side < 6 ? 0 : (side - 6) / 2;
}

}  // namespace tarvix
