// The owner-drawn menus' rules without a display: templates and their parser, the
// owner-draw flags, the menu character, the theme test, the look switches, the
// colour blends and the measures of both looks; and the main dialog's command core
// (the menus' entries, the receive toggle, Delete all sends, the speed-dial hand-over).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/app_state.h"
#include "shell/button_menu.h"
#include "shell/main_commands.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// A template written byte by byte, as the resource compiler lays one out.
struct TemplateWriter {
  // With all four header bytes zero, the header offset word is 0 and the first item follows the
  // header directly; HeaderOffsetIsSkipped puts 4 in the third byte to move the items four bytes
  // further on.
  std::vector<std::uint8_t> bytes{0, 0, 0, 0};
  // Words are written low byte first, so 0x1234 becomes 0x34 then 0x12, the byte order the parser
  // reads back.
  void Word(std::uint16_t w) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  void Text(const char* s) {
    // Each byte is zero-extended through uint8_t into one 16-bit unit, so a multi-byte UTF-8
    // character would become several units; the trailing Word(0) is the text's terminator the
    // parser looks for.
    for (; *s != '\0'; ++s) Word(static_cast<std::uint8_t>(*s));
    Word(0);
  }
  void Popup(std::uint16_t flags, const char* text) {
    // A popup entry carries no id word, only its flags and text; every item written after it
    // belongs to it until one of them carries MF_END.
    Word(static_cast<std::uint16_t>(flags | MF_POPUP));
    Text(text);
  }
  void Item(std::uint16_t flags, std::uint16_t id, const char* text) {
    // A command entry is three parts in this order: flags, id and text.
    Word(flags);
    Word(id);
    Text(text);
  }
};

// Parsed texts are UTF-16, so they go back to UTF-8 here to be compared with the narrow literals
// of the expectations.
std::string U8(const std::u16string& s) {
  return MenuTextUtf8(s);
}

TEST(MenuTemplate, LastPopupWithEndClosesItselfAndItsParentInOneStep) {
  // Bar: File (Open, Recent > (One, Two)), then nothing more: Recent is the last
  // item of File and File the last of the bar, so "Two" ends three levels at once.
  TemplateWriter t;
  t.Popup(MF_END, "&File");
  t.Item(0, 100, "&Open");
  t.Popup(MF_END, "&Recent");
  t.Item(0, 101, "One");
  t.Item(MF_END, 102, "Two");
  // Bytes after the end belong to no menu.
  t.Item(MF_END, 999, "Stray");
  MenuNode bar;
  // Parsing stops at the MF_END that closes the bar, so the stray item is never read; the single
  // bar item checked next shows that.
  ASSERT_EQ(ParseMenuTemplate(t.bytes.data(), t.bytes.size(), &bar), MenuTemplateError::None);
  ASSERT_EQ(bar.items.size(), 1u);
  const MenuNode& file = bar.items[0];
  EXPECT_EQ(U8(file.text), "&File");
  // Bar items get MF_BYPOSITION and no MF_OWNERDRAW, while the items inside popups get
  // MF_OWNERDRAW instead, as the next checks show.
  EXPECT_EQ(file.flags, MF_BYPOSITION | MF_POPUP) << "the bar's items are plain, by position";
  ASSERT_EQ(file.items.size(), 2u);
  EXPECT_EQ(file.items[0].id, 100u);
  EXPECT_EQ(file.items[0].flags, MF_OWNERDRAW);
  const MenuNode& recent = file.items[1];
  EXPECT_TRUE(recent.IsPopup());
  // The written MF_END is gone from Recent's flags, although it was the last item of File.
  EXPECT_EQ(recent.flags, MF_POPUP | MF_OWNERDRAW);
  ASSERT_EQ(recent.items.size(), 2u);
  EXPECT_EQ(U8(recent.items[1].text), "Two");
  EXPECT_EQ(recent.items[1].flags, MF_OWNERDRAW) << "MF_END is not passed on";
}

TEST(MenuTemplate, HeaderOffsetIsSkipped) {
  TemplateWriter t;
  t.bytes = {0, 0, 4, 0, 0xEE, 0xEE, 0xEE, 0xEE};  // four bytes of header extension
  t.Popup(MF_END, "A");
  t.Item(MF_END, 7, "B");
  MenuNode bar;
  // The offset word is 4, so the parser jumps over the four 0xEE bytes before reading the first
  // item.
  ASSERT_EQ(ParseMenuTemplate(t.bytes.data(), t.bytes.size(), &bar), MenuTemplateError::None);
  ASSERT_EQ(bar.items.size(), 1u);
  // Id 7 is only found where it was written if the skipped bytes were not taken as part of an
  // item.
  EXPECT_EQ(bar.items[0].items[0].id, 7u);
}

TEST(MenuTemplate, BrokenTemplatesAreErrorsAndLeaveNoMenu) {
  TemplateWriter whole;
  whole.Popup(MF_END, "&View");
  whole.Item(0, 1, "One");
  whole.Item(MF_END, 2, "Two");
  // Every cut short of the whole template ends inside an item or before the last
  // level ended.
  for (std::size_t size = 0; size < whole.bytes.size(); ++size) {
    MenuNode bar;
    // A stale item is put in first, so the emptiness check below shows that a failed parse also
    // clears what the node held before.
    bar.items.resize(1);
    // Size 0 is included, so even an empty buffer must be reported as Truncated rather than as an
    // empty menu.
    EXPECT_EQ(ParseMenuTemplate(whole.bytes.data(), size, &bar), MenuTemplateError::Truncated) << size;
    EXPECT_TRUE(bar.items.empty()) << size;
  }
  TemplateWriter deep;
  // Forty nested popups and a leaf form a whole, well-ended template, so the error must come from
  // the nesting depth and not from a cut.
  for (int i = 0; i < 40; ++i) deep.Popup(MF_END, "x");
  deep.Item(MF_END, 1, "leaf");
  MenuNode bar;
  EXPECT_EQ(ParseMenuTemplate(deep.bytes.data(), deep.bytes.size(), &bar), MenuTemplateError::TooDeep);
  EXPECT_STREQ(MenuTemplateErrorText(MenuTemplateError::TooDeep), "the menu template nests its popups too deep");
}

TEST(MenuTemplate, SeparatorsAndAppendFlags) {
  struct Case {
    std::uint16_t flags;
    std::uint32_t id;
    std::uint16_t expected;
    const char* why;
  } cases[] = {
      {0, 32771, MF_OWNERDRAW, "a command becomes owner-drawn"},
      {MF_GRAYED | MF_CHECKED, 5, MF_GRAYED | MF_CHECKED | MF_OWNERDRAW, "its other flags stay"},
      {0, 0, MF_SEPARATOR | MF_OWNERDRAW, "id 0 is a separator"},
      {MF_BYPOSITION, 0, MF_SEPARATOR | MF_OWNERDRAW | MF_BYPOSITION, "a separator keeps MF_BYPOSITION"},
      {MF_GRAYED, 0, MF_SEPARATOR | MF_OWNERDRAW, "a separator drops the rest"},
      {MF_POPUP, 0, MF_POPUP | MF_OWNERDRAW, "a popup is no separator"},
  };
  // The id decides the separator: id 0 without MF_POPUP keeps only MF_BYPOSITION and adds
  // MF_SEPARATOR, while a non-zero id keeps every flag it was given.
  for (const Case& c : cases) EXPECT_EQ(AppendItemFlags(c.flags, c.id), c.expected) << c.why;
}

TEST(MenuTemplate, MainMenusRoundTripThroughTheirTemplates) {
  for (int id : {kMainMenuId, kTrayMenuId, kSpeedDialMenuId}) {
    SCOPED_TRACE(id);
    std::size_t count = 0;
    // The table of entries is the source from which MainMenuTemplate builds the bytes, so parsing
    // them back must give the same tree.
    const MenuEntry* entries = MainMenuEntries(id, &count);
    ASSERT_NE(entries, nullptr);
    const std::vector<std::uint8_t> t = MainMenuTemplate(id);
    MenuNode bar;
    ASSERT_EQ(ParseMenuTemplate(t.data(), t.size(), &bar), MenuTemplateError::None);
    // Walk the tree in order; it must give the entries back one for one.
    std::vector<std::pair<int, const MenuNode*>> flat;
    // The walk is depth first and pre-order: each item is recorded before its children, and items
    // of the bar are at level 0, the order and levels the entry table uses.
    std::function<void(const MenuNode&, int)> walk = [&](const MenuNode& n, int level) {
      for (const MenuNode& item : n.items) {
        flat.emplace_back(level, &item);
        walk(item, level + 1);
      }
    };
    walk(bar, 0);
    // Equal counts show that no entry was dropped or added by the template and its parse.
    ASSERT_EQ(flat.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(flat[i].first, entries[i].level) << i;
      EXPECT_EQ(U8(flat[i].second->text), entries[i].text) << i;
      EXPECT_EQ(flat[i].second->id, entries[i].id) << i;
    }
  }
  // The count starts at 1, so the check that follows shows that an unknown id writes 0 into it and
  // does not leave it unchanged.
  std::size_t none = 1;
  EXPECT_EQ(MainMenuEntries(999, &none), nullptr);
  EXPECT_EQ(none, 0u);
  EXPECT_TRUE(MainMenuTemplate(999).empty());
}

TEST(MenuTemplate, TextsKeepCharactersBeyondAscii) {
  const std::string text = "Fax\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa0";  // é, €, a fax machine
  EXPECT_EQ(MenuTextUtf8(MenuTextUtf16(text)), text);
  // Only two bytes of a three-byte sequence are given, and the conversion ends with a '?' unit
  // instead of failing.
  EXPECT_EQ(MenuTextUtf16("\xe2\x82").back(), u'?') << "a character cut short";
}

TEST(MenuChar, FirstItemWithTheMnemonicRunsCaseBlind) {
  const std::vector<std::u16string> texts = {u"&Help", u"", u"&ReadMe", u"Show Screen&Tips", u"&readme again"};
  struct Case {
    char16_t typed;
    std::uint32_t expected;
    const char* why;
  } cases[] = {
      {u'h', 0x20000, "position 0"},
      {u'R', 0x20002, "upper case finds &R, the first of two"},
      {u't', 0x20003, "inside the text"},
      {u'x', 0, "no item"},
  };
  // Each expected value is 0x20000 plus the item's position: 'R' finds &ReadMe at position 2
  // before &readme at 4, the empty text at 1 never matches, and 0 means no item matched.
  for (const Case& c : cases) EXPECT_EQ(MenuCharResult(texts, c.typed), c.expected) << c.why;
}

TEST(MenuText, LabelBeforeFirstTabAcceleratorAfterLast) {
  struct Case {
    const char16_t* text;
    const char* label;
    const char* accel;
  } cases[] = {
      {u"&On-line:\tTarvix for Windows Tutorial", "&On-line:", "Tarvix for Windows Tutorial"},
      {u"&Web site:", "&Web site:", ""},
      {u"Item\t", "Item", ""},  // a tab without an accelerator draws an empty one
      {u"A\tB\tC", "A", "C"},
  };
  for (const Case& c : cases) {
    std::u16string label, accel;
    // Per the cases, the label ends at the first tab and the accelerator starts after the last
    // tab, so the middle part "B" of "A\tB\tC" is dropped.
    SplitMenuText(c.text, &label, &accel);
    EXPECT_EQ(U8(label), c.label);
    EXPECT_EQ(U8(accel), c.accel);
  }
}

TEST(MenuLook, ThemePathAndSwitches) {
  struct Case {
    const char* path;
    bool classic;
  } cases[] = {
      {"C:\\WINDOWS\\Resources\\Themes\\Windows Classic.theme", true},
      {"c:\\themes\\WINDOWS CLASSIC.THEME", true},
      {"Windows Classic.theme", true},
      {"C:\\Themes\\Windows Classic.theme.bak", false},
      {"C:\\Themes\\Luna.theme", false},
      {"", false},
      {nullptr, false},
  };
  // The match ignores case and holds only when the path ends with the theme name, so ".bak" fails,
  // while a bare name with no folder matches; both the null and the empty path give false.
  for (const Case& c : cases) EXPECT_EQ(IsClassicThemePath(c.path), c.classic) << (c.path ? c.path : "null");

  // Both switches are global and SetMenuLookSwitches changes them, so they are saved here and put
  // back at the end so the next test starts from the defaults.
  const int themed = g_MenuLookThemed, other = g_MenuLookOther;
  EXPECT_EQ(themed, 1);
  EXPECT_EQ(other, 0);
  // Linux is version code 0: the "everywhere else" switch decides.
  EXPECT_FALSE(MenuLookIsFlat(false, 0, false));
  EXPECT_TRUE(MenuLookIsFlat(false, 7, false)) << "the themed desktop's switch starts flat";
  EXPECT_FALSE(MenuLookIsFlat(false, 7, true)) << "a classic theme uses the other switch";
  // After this call version 0 reads flat, so the value reaches the switch used away from the
  // themed desktop.
  SetMenuLookSwitches(1);
  EXPECT_TRUE(MenuLookIsFlat(false, 0, false));
  // The first argument overrides both switches: with it set the result is false whatever the
  // switches hold.
  EXPECT_FALSE(MenuLookIsFlat(true, 0, false)) << "a palette device always gets the classic look";
  SetMenuLookSwitches(2);
  EXPECT_FALSE(MenuLookIsFlat(false, 0, false)) << "only 1 is flat";
  g_MenuLookThemed = themed;
  g_MenuLookOther = other;
}

TEST(MenuLook, Blends) {
  struct Case {
    MenuRgb in;
    double x;
    MenuRgb lighter, darker;
    const char* why;
  } cases[] = {
      {{212, 208, 200}, 0.25, {222, 219, 213}, {159, 156, 150}, "button face, truncated"},
      {{10, 36, 106}, 0.85, {218, 222, 232}, {1, 5, 15}, "highlight, pale"},
      {{0, 0, 0}, 1.0, {255, 255, 255}, {0, 0, 0}, "x = 1 is the end"},
      {{100, 150, 200}, 0.0, {100, 150, 200}, {100, 150, 200}, "x = 0 changes nothing"},
      {{100, 150, 200}, 1.5, {100, 150, 200}, {100, 150, 200}, "x above 1 changes nothing"},
      {{100, 150, 200}, -0.2, {100, 150, 200}, {100, 150, 200}, "x below 0 changes nothing"},
  };
  // Lighten moves each channel toward 255 by the fraction and truncates, so 212 + 43 × 0.25 =
  // 222.75 gives 222; Darken scales by 1 − x, so 212 × 0.75 = 159; an x outside 0 to 1 leaves the
  // colour unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(Lighten(c.in, c.x), c.lighter) << c.why;
    EXPECT_EQ(Darken(c.in, c.x), c.darker) << c.why;
  }
}

TEST(MenuLook, MeasuresOfBothLooks) {
  struct Case {
    bool flat, separator;
    int text, menuHeight;
    int width, height;
    const char* why;
  } cases[] = {
      {true, false, 100, 19, 131, 23, "flat: text + 16 + 7 + 8; 16 + 7 high"},
      {false, false, 100, 19, 133, 20, "classic: text + 2 x 16 + 1; 16 + 4 high"},
      {false, false, 100, 26, 133, 26, "the system's menu height when larger"},
      {true, true, 0, 19, 0, 3, "flat separator: 3"},
      {false, true, 0, 19, 0, 10, "classic separator: (16 + 4) / 2"},
      {false, true, 0, 30, 0, 15, "classic separator: half the menu height"},
  };
  for (const Case& c : cases) {
    // With images 16 by 16: flat gives 100 + 16 + 7 + 8 = 131 by 23, classic gives 100 + 32 + 1 =
    // 133 by max(20, menu height), and a classic separator is half of that height, so 30 gives 15.
    const MenuItemSize s = MeasureMenuItem(c.flat, c.separator, c.text, 16, 16, c.menuHeight);
    EXPECT_EQ(s.width, c.width) << c.why;
    EXPECT_EQ(s.height, c.height) << c.why;
  }
  // The flat strip is 16 + 7 = 23 wide, the same sum as the flat item height.
  EXPECT_EQ(FlatStripWidth(16), 23);
  EXPECT_EQ(MenuTextLeft(true, 16), 31);
  EXPECT_EQ(MenuTextLeft(false, 16), 25);
  // The offset is clamped at zero: 26 leaves room for an offset of 3, but 18 is too narrow and
  // gives 0.
  EXPECT_EQ(ClassicImageOffset(26, 16), 3);
  EXPECT_EQ(ClassicImageOffset(18, 16), 0) << "never negative";
  EXPECT_EQ(CentreOffset(20, 16), 2);
  // An odd leftover rounds up: 21 − 16 = 5 gives 3, not 2, and an image larger than the room gives
  // 0.
  EXPECT_EQ(CentreOffset(21, 16), 3);
  EXPECT_EQ(CentreOffset(10, 16), 0);
}

TEST(MenuLook, CheckMarkShape) {
  const int tops[7] = {2, 3, 4, 3, 2, 1, 0};
  // The tick falls over its first three columns (2, 3, 4) and rises over the last four, down to 0.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(CheckTickTop(k), tops[k]) << k;
  EXPECT_EQ(CheckTickHeight(false), 3);
  EXPECT_EQ(CheckTickHeight(true), 2);
  EXPECT_EQ(CheckMarkOrigin(20), 7);
  EXPECT_EQ(CheckMarkOrigin(6), 0);
  // Boxes below 6 pixels give origin 0 just as 6 does.
  EXPECT_EQ(CheckMarkOrigin(5), 0) << "boxes under 6 pixels";
}

TEST(ReceiveButton, UsageAndEngineRequests) {
  struct Case {
    std::uint8_t from, to, requests;
    bool replace;
    const char* why;
  } cases[] = {
      {0, 2, 0x08, false, "off: receive only, initialise for receiving"},
      {2, 0, 0x40, true, "receive only: off, the requests become exactly a close"},
      {1, 3, 0x18, false, "send only: both, both initialisations"},
      {3, 1, 0x50, false, "both: send only, a close and a send initialisation"},
      {7, 7, 0x00, false, "an unknown usage stays"},
  };
  for (const Case& c : cases) {
    // The toggle returns the new usage and the request bits to send; replace is true only when
    // reception goes off and no sending is left, where the request byte becomes exactly the close.
    const ReceiveToggle t = ToggleReception(c.from);
    EXPECT_EQ(t.usage, c.to) << c.why;
    EXPECT_EQ(t.requests, c.requests) << c.why;
    EXPECT_EQ(t.replace, c.replace) << c.why;
  }
  // Usages 2 and 3 are the ones whose toggle above switches reception off; usage 1 has no
  // reception.
  EXPECT_TRUE(ReceptionOn(2));
  EXPECT_TRUE(ReceptionOn(3));
  EXPECT_FALSE(ReceptionOn(1));
}

class MainCommandsTest : public TempStoreTest {};

TEST_F(MainCommandsTest, DeleteAllSendsEmptiesTheQueueFolderOnly) {
  MakeProgramFolder();
  const std::string queue = g_Paths.QueueDir;
  // Six files: two .snd in different letter cases, the two queue lists, and two files with other
  // endings that must survive.
  for (const char* name : {"00000001.snd", "00000002.SND", "sendnow.q", "sendfut.q", "notes.txt", "x.snd.tmp"})
    std::ofstream(queue + "/" + name) << "x";
  // The count of 4 covers both .snd files, whatever their case, and the two queue lists, while
  // "x.snd.tmp" is left because its name does not end in .snd.
  EXPECT_EQ(DeleteAllSends(queue.c_str()), 4);
  struct stat st {};
  for (const char* gone : {"00000001.snd", "00000002.SND", "sendnow.q", "sendfut.q"})
    EXPECT_NE(stat((queue + "/" + gone).c_str(), &st), 0) << gone;
  for (const char* kept : {"notes.txt", "x.snd.tmp"})
    EXPECT_EQ(stat((queue + "/" + kept).c_str(), &st), 0) << kept;
  // The queue's busy word is taken during the deletion and is back at 0 once the call returns.
  EXPECT_EQ(SendQueueBusy.load(), 0) << "the queue's word is released";
  EXPECT_EQ(DeleteAllSends(queue.c_str()), 0) << "nothing left";
}

TEST_F(MainCommandsTest, SendFaxStartsWithTheGlobalNumberOrASpeedDial) {
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.GlobalPhoneNumber, "5551234");
    SafeStrCpy(t.SpeedDial[2].Recipient, "Bob Smith");
    SafeStrCpy(t.SpeedDial[2].FaxNum, "5550100");
    SafeStrCpy(t.SpeedDial[2].VoiceNum, "5550199");
    // A recipient is set first so the test can see the global-number send clear it.
    SafeStrCpy(t.CurrentRecipient(), "Somebody", 129);
  });
  // The global number becomes the current fax number, with no recipient name.
  PrepareGlobalNumberSend();
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "");
  EXPECT_STREQ(g_Settings.Texts()->CurrentFaxNumber(), "5551234");
  // Speed dial entry 2 hands over its recipient and fax number; its voice number is not part of
  // the send.
  PrepareSpeedDialSend(2);
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Bob Smith");
  EXPECT_STREQ(g_Settings.Texts()->CurrentFaxNumber(), "5550100");
  PrepareSpeedDialSend(6);  // no such entry: nothing changes
  EXPECT_STREQ(g_Settings.Texts()->CurrentFaxNumber(), "5550100");
}

}  // namespace
