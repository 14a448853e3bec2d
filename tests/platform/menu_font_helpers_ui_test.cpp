/*
 * Exercises the menu and font helpers on live Qt widgets. Commands are added to menus with numeric
 * ids, and a range of ids is switched on or off across a whole menu bar. A context menu is built
 * from a registered resource and shown through a replaceable chooser, and its pick is posted to a
 * window's port. The context-menu test installs its chooser and receiver through process-wide
 * registration and removes both before it ends.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/resources.h"

using namespace tarvix;

namespace {

// Keeps each enqueued command's id so the test can see what the context menu posted, and in what
// order.
class Recorder : public PortReceiver {
 public:
  void Enqueue(PortCommand c) override { ids.push_back(c.id); }
  std::vector<std::uint32_t> ids;
};

TEST(MenuHelpers, EnableRangeReachesSubmenusAndStopsAtTheBounds) {
  QMenuBar bar;
  QMenu* file = bar.addMenu("&File");
  QMenu* sub = file->addMenu("More");
  QAction* a = AddMenuCommand(file, "A", 32905);
  QAction* b = AddMenuCommand(sub, "B", 32906);
  QAction* c = AddMenuCommand(sub, "C", 32928);
  QAction* d = AddMenuCommand(file, "D", 32929);
  // Both bounds are inclusive: 32906 and 32928 go off, while 32905 and 32929 just outside stay on.
  // b and c sit in a submenu, so the walk has to go below the top level.
  EnableMenuItemRange(&bar, 32906, 32928, false);
  EXPECT_TRUE(a->isEnabled());
  EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(c->isEnabled());
  EXPECT_TRUE(d->isEnabled());
  EnableMenuItemRange(&bar, 32906, 32928, true);
  EXPECT_TRUE(b->isEnabled());
  EXPECT_TRUE(c->isEnabled());
}

// What Pick returns. Zero is the menu dismissed with no choice.
int g_Pick = 0;
int Pick(QMenu*) {
  return g_Pick;
}

TEST(MenuHelpers, ContextMenuPostsTheChoiceToItsTarget) {
  RegisterMenuResource(9173, [](QMenu* m) { AddMenuCommand(m, "&Delete", 32906); });
  SetContextMenuChooser(&Pick);
  Recorder target;
  WindowHandle handle = RegisterWindowPort(&target);
  g_Pick = 0;
  // A zero pick returns 0 and posts nothing. Only the 32906 call below reaches target, as the size
  // check at the end confirms.
  EXPECT_EQ(TrackContextMenu(9173, handle, QPoint(10, 10)), 0);
  g_Pick = 32906;
  EXPECT_EQ(TrackContextMenu(9173, handle, QPoint(10, 10)), 32906);
  EXPECT_EQ(TrackContextMenu(9999, handle, QPoint(10, 10)), 0);  // no such menu
  UnregisterWindowPort(handle);
  SetContextMenuChooser(nullptr);
  ASSERT_EQ(target.ids.size(), 1u);
  EXPECT_EQ(target.ids[0], 32906u);
}

TEST(FontHelpers, FixedFontsAreMonospacedAndElevenPixelsHigh) {
  for (const QFont& font : {CreateFixedFont(), CreateFixedFontNew()}) {
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::Normal);
    // The family is streamed on failure so a substituted font can be seen by name.
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
  }
  EXPECT_EQ(CreateFixedFont().family(), "Courier");
  EXPECT_EQ(CreateFixedFontNew().family(), "Courier New");
}

}  // namespace
