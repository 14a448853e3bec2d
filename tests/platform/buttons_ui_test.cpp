/*
 * Exercises the button widgets and the tab control, each test building its own objects.
 * CImageButton is tested for colour offsets, pressed style, grey copies, missing resources and
 * checkbox toggling. Its drop-down menu is driven by a menu chooser installed through
 * SetMenuChooser and posts commands to a PortDialog owner during DoModal. CColorButton is tested
 * for its frame style by size and for attaching in place of a dialog control. CShadedButton is
 * checked for repeatable faces, and CFaxTabCtrl for page switching and the signals it emits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/buttons.h"
#include "platform/ui/port_dialog.h"
#include "platform/ui/resources.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// The offset is cut to what the tightest channel allows, and the same amount is applied to all
// three. For (240, 100, 50) + 30, red has only 15 left, so the result is (255, 115, 65). An index
// outside 0..5 returns 3 and an offset outside -255..255 returns 5, and both leave the colour
// unchanged.
TEST(ImageButton, OffsetColorClampsAndReportsBadArguments) {
  struct Case {
    QColor start;
    int index, offset, code;
    QColor expected;
  } cases[] = {
      {QColor(240, 100, 50), 0, 30, 0, QColor(255, 115, 65)},   // cut to +15 for all three
      {QColor(240, 100, 50), 5, -60, 0, QColor(190, 50, 0)},    // cut to -50
      {QColor(10, 20, 30), 2, -255, 0, QColor(0, 10, 20)},      // cut to -10
      {QColor(0, 0, 0), 3, 255, 0, QColor(255, 255, 255)},      // the whole range
      {QColor(255, 255, 255), 1, 1, 0, QColor(255, 255, 255)},  // nothing left to add
      {QColor(1, 2, 3), 6, 10, 3, QColor(1, 2, 3)},             // bad index
      {QColor(1, 2, 3), -1, 10, 3, QColor(1, 2, 3)},
      {QColor(1, 2, 3), 0, 256, 5, QColor(1, 2, 3)},  // bad offset
      {QColor(1, 2, 3), 0, -256, 5, QColor(1, 2, 3)},
  };
  for (const Case& c : cases) {
    CImageButton button;
    // For a bad index, colour 0 is set and read back instead, so the check is that nothing
    // changed.
    const int index = (c.index >= 0 && c.index <= 5) ? c.index : 0;
    button.SetColor(index, c.start);
    EXPECT_EQ(button.OffsetColor(c.index, c.offset), c.code) << c.index << " " << c.offset;
    EXPECT_EQ(button.GetColor(index), c.expected) << c.index << " " << c.offset;
  }
}

TEST(ImageButton, PressedStyleAndGreyCopy) {
  CImageButton button;
  EXPECT_EQ(button.SetPressedStyle(1), 0);
  EXPECT_EQ(button.PressedOffset(), QPoint(0, 2));
  EXPECT_EQ(button.SetPressedStyle(0), 0);
  EXPECT_EQ(button.PressedOffset(), QPoint(1, 1));
  // Only styles 0 and 1 are accepted; 2 returns 6.
  EXPECT_EQ(button.SetPressedStyle(2), 6);

  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgb(0, 0, 0));
  image.setPixel(1, 0, qRgb(200, 100, 50));
  QImage grey = CImageButton::GreyCopy(image);
  // Alpha is masked off so only the colour is compared.
  EXPECT_EQ(grey.pixel(0, 0) & 0xFFFFFF, 0u);  // black stays black
  // Luma weights give 59.8 + 58.7 + 5.7 = 124.2, which rounds to a grey of 124.
  const int v = static_cast<int>(std::lround(0.299 * 200 + 0.587 * 100 + 0.114 * 50));
  EXPECT_EQ(QColor(grey.pixel(1, 0)), QColor(v, v, v));
}

TEST(ImageButton, MissingResourcesAreReported) {
  CImageButton button;
  // No resource has id 59999, so each setter returns 1.
  EXPECT_EQ(button.SetIcons(59999, 0), 1);
  EXPECT_EQ(button.SetBitmaps(59999, Qt::white, 0, Qt::white), 1);
  EXPECT_EQ(button.SetMenu(59999, nullptr), 1);
  EXPECT_EQ(button.SetMenu(0, nullptr), 0);  // removes the menu
}

// Records each command id it receives. Command 1 also ends the dialog, which lets DoModal return.
class MenuOwner : public PortDialog {
 public:
  MenuOwner() : PortDialog(901) {}
  std::vector<std::uint32_t> commands;

 protected:
  bool OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) override {
    commands.push_back(id);
    if (id == 1) EndDialog(1);
    return true;
  }
};

// Set before each click. ChooseFromMenu returns it only if the menu holds an action with that
// command id, and otherwise returns 0, which means no choice.
int g_ChooseCommand = 0;
int ChooseFromMenu(QMenu* menu, QPoint) {
  for (QAction* action : menu->actions())
    if (MenuCommandId(action) == g_ChooseCommand) return g_ChooseCommand;
  return 0;
}

// The drop-down menu posts the chosen command to its owner, and nothing when the
// menu is left without a choice.
TEST(ImageButton, MenuPostsTheChosenCommandOnly) {
  RegisterMenuResource(9172, [](QMenu* m) {
    AddMenuCommand(m, "Send Fax To...", 32799);
    AddMenuCommand(m, "Configure Entry...", 32800);
  });
  // Installs ChooseFromMenu so that a click picks a command without user input.
  CImageButton::SetMenuChooser(&ChooseFromMenu);
  MenuOwner owner;
  auto* button = new CImageButton(&owner);
  // The third argument shows up as MenuStyle() == 1.
  ASSERT_EQ(button->SetMenu(9172, &owner, 1), 0);
  EXPECT_EQ(button->MenuStyle(), 1);
  // A zero-delay timer runs once DoModal's event loop is running, so the clicks and the posted
  // command reach the open dialog in order.
  QTimer::singleShot(0, [&] {
    g_ChooseCommand = 0;
    button->click();  // no choice
    g_ChooseCommand = 32800;
    button->click();
    PostWindowCommand(owner.Handle(), 1, 0);
  });
  owner.DoModal();
  // Cleared so later tests do not pick commands through ChooseFromMenu.
  CImageButton::SetMenuChooser(nullptr);
  // The first click chose nothing and posted nothing, so only 32800 and the closing 1 arrive.
  ASSERT_EQ(owner.commands.size(), 2u);
  EXPECT_EQ(owner.commands[0], 32800u);
  EXPECT_EQ(owner.commands[1], 1u);
}

TEST(ImageButton, CheckboxModeTogglesOnClick) {
  CImageButton button;
  button.SetCheckboxMode(true);
  // Both checkbox mode and Qt's checkable flag are set before clicking.
  button.setCheckable(true);
  EXPECT_FALSE(button.GetCheck());
  button.click();
  EXPECT_TRUE(button.GetCheck());
  button.click();
  EXPECT_FALSE(button.GetCheck());
  CImageButton plain;
  EXPECT_EQ(plain.SetCheck(true), 0);
  EXPECT_FALSE(plain.GetCheck());  // only in checkbox mode
}

// In these cases a side of 19 gives style 1, a height of 20 to 24 gives style 2, and 25 or more
// gives style 3. TextArea insets 80x24 by 4 at each side, 3 at the top and 5 at the bottom for
// style 2, and by 4 all round for style 3.
TEST(ColorButton, FrameStyleBySize) {
  struct Case {
    int w, h, style;
  } cases[] = {{200, 19, 1}, {19, 200, 1}, {19, 19, 1}, {80, 24, 2}, {80, 20, 2}, {80, 25, 3}, {80, 40, 3}};
  for (const Case& c : cases) EXPECT_EQ(CColorButton::FrameStyle(c.w, c.h), c.style) << c.w << "x" << c.h;
  EXPECT_EQ(CColorButton::TextArea(QRect(0, 0, 80, 24), 2), QRect(4, 3, 72, 16));
  EXPECT_EQ(CColorButton::TextArea(QRect(0, 0, 80, 40), 3), QRect(4, 4, 72, 32));
}

TEST(ColorButton, AttachTakesThePlaceOfTheControl) {
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* plain = new QPushButton("&Close", &dialog);
  SetCtlId(plain, 1100);
  layout->addWidget(plain);
  auto* colour = new CColorButton;
  // No control has id 1200, so it returns 0. With 1100 it returns 1 and takes that button's id,
  // text and place in the layout.
  EXPECT_EQ(colour->AttachToDlgItem(1200, &dialog, Qt::red, Qt::white, Qt::gray, Qt::black, Qt::white,
                                    Qt::lightGray, Qt::darkGray, 0),
            0);
  ASSERT_EQ(colour->AttachToDlgItem(1100, &dialog, QColor(128, 184, 223), Qt::black, Qt::gray, Qt::black,
                                    Qt::white, Qt::lightGray, Qt::darkGray, 0),
            1);
  EXPECT_EQ(FindCtl(&dialog, 1100), colour);
  EXPECT_EQ(colour->text(), "&Close");
  EXPECT_EQ(layout->indexOf(colour), 0);
  // It paints its face colour.
  colour->resize(80, 24);
  QImage shot = colour->grab().toImage();
  // Pixel (3, 3) is inside the frame, so it shows the face colour.
  EXPECT_EQ(QColor(shot.pixel(3, 3)), QColor(128, 184, 223));
}

TEST(ShadedButton, FacesAreTheSameEveryTimeAndHotIsLighter) {
  CShadedButton a, b;
  a.resize(40, 30);
  b.resize(40, 30);
  a.SetShade(CShadedButton::SHS_SOFTBUMP, 8, 10, 0);
  b.SetShade(CShadedButton::SHS_SOFTBUMP, 8, 10, 0);
  ASSERT_TRUE(a.NormalFace().IsValid());
  EXPECT_EQ(a.NormalFace().Image(), b.NormalFace().Image());
  // Pixel values stay in the palette and the cubic shade runs dark to light
  // from the top-left to the bottom-right corner.
  int topLeft = a.NormalFace().Pixel(0, 0), bottomRight = a.NormalFace().Pixel(39, 29);
  EXPECT_LT(topLeft, 30);
  EXPECT_GT(bottomRight, 225);
  QColor normal = a.NormalFace().PaletteEntry(128), hot = a.HotFace().PaletteEntry(128);
  EXPECT_GE(hot.lightness(), normal.lightness());
  // Shaded before its window was laid out (at the default size), then given its size: the
  // faces are those of the final size, as if it had been shaded at that size.
  CShadedButton late;
  late.SetShade(CShadedButton::SHS_SOFTBUMP, 8, 10, 0);
  late.resize(40, 30);
  // Resizing after SetShade gives the same face as shading at 40x30.
  EXPECT_EQ(late.NormalFace().Image(), a.NormalFace().Image());
  EXPECT_EQ(late.NormalFace().Image().size(), QSize(40, 30));
  // Rows are padded to 4 bytes. 41 pixels at 8 bits take 41 bytes, which rounds to 44. At 1 bit
  // they take 6 bytes, which rounds to 8.
  EXPECT_EQ(CButtonDib::RowBytes(41, 8), 44);
  EXPECT_EQ(CButtonDib::RowBytes(41, 1), 8);
  // Equal seeds must give equal sequences, each value within 15 bits (0..32767).
  std::uint32_t s1 = 1, s2 = 1;
  for (int i = 0; i < 100; ++i) {
    int n = CShadedButton::Noise15(&s1);
    EXPECT_EQ(n, CShadedButton::Noise15(&s2));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 32767);
  }
}

TEST(FaxTabCtrl, PagesSwapPlaceAndReport) {
  std::vector<std::string> log;
  {
    CFaxTabCtrl tabs;
    tabs.resize(400, 300);
    QObject::connect(&tabs, &CFaxTabCtrl::pageEntered, [&](int i, qint64 u) {
      log.push_back("enter " + std::to_string(i) + "/" + std::to_string(u));
    });
    QObject::connect(&tabs, &CFaxTabCtrl::pageLeaving, [&](int i, qint64 u) {
      log.push_back("leave " + std::to_string(i) + "/" + std::to_string(u));
    });
    QObject::connect(&tabs, &CFaxTabCtrl::pageRemoved, [&](int i, qint64 u) {
      log.push_back("remove " + std::to_string(i) + "/" + std::to_string(u));
    });
    auto* p0 = new QWidget;
    auto* p1 = new QWidget;
    // The last argument is the user value each signal reports after the index.
    tabs.AddTab("General", p0, true, 10);
    tabs.AddTab("Modem", p1, true, 11);
    tabs.show();
    EXPECT_EQ(tabs.CurrentIndex(), 0);
    EXPECT_FALSE(p0->isHidden());
    EXPECT_TRUE(p1->isHidden());
    const int barHeight = tabs.Bar()->sizeHint().height();
    // The page sits 4 pixels inside each edge below the bar, so its width is 400 - 8 = 392.
    EXPECT_EQ(p0->geometry(), QRect(4, barHeight + 4, 392, 300 - barHeight - 8));
    tabs.SetCurrentIndex(1);
    EXPECT_TRUE(p0->isHidden());
    EXPECT_FALSE(p1->isHidden());
    EXPECT_EQ(p1->geometry(), tabs.PageRect());
  }
  // Showing enters page 0, switching leaves 0 and enters 1, and destruction removes page 1 then
  // page 0.
  std::vector<std::string> expected = {"enter 0/10", "leave 0/10", "enter 1/11", "remove 1/11",
                                       "remove 0/10"};
  EXPECT_EQ(log, expected);
}

}  // namespace
