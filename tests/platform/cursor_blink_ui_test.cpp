// The text cursor's blinking stops after the quiet time and comes back on input.
#include "platform/ui/cursor_blink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// Counts the timer events a widget and the objects it holds get (the line edit's text
// control keeps the blink timer).
class TimerCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Timer) ++count;
    return false;
  }
};

int TimerEventsDuring(QWidget* w, int ms) {
  TimerCounter counter;
  QList<QObject*> watched = w->findChildren<QObject*>();
  watched.append(w);
  for (QObject* o : watched) o->installEventFilter(&counter);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  for (QObject* o : watched) o->removeEventFilter(&counter);
  return counter.count;
}

class CursorBlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flash_ = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(flash_, 0);
    auto* layout = new QVBoxLayout(&window_);
    edit_ = new QLineEdit(&window_);
    layout->addWidget(edit_);
    window_.show();
    window_.activateWindow();
    edit_->setFocus();
    ASSERT_TRUE(PumpUntil([this] { return edit_->hasFocus(); }, 30000));
  }
  void TearDown() override { QGuiApplication::styleHints()->setCursorFlashTime(flash_); }

  int flash_ = 0;
  QWidget window_;
  QLineEdit* edit_ = nullptr;
};

TEST_F(CursorBlinkTest, StopsWhenQuietAndEachKindOfInputBringsItBack) {
  struct Case {
    const char* why;
    std::function<void(QWidget*)> input;
  } cases[] = {
      {"a key typed into the field",
       [](QWidget* w) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
         QApplication::sendEvent(w, &key);
       }},
      {"a mouse button on the field",
       [](QWidget* w) {
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(w, &press);
       }},
      {"a wheel turn over the window",
       [](QWidget* w) {
         QWheelEvent wheel(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(w, &wheel);
       }},
  };
  // The quiet time is a coarse timer (whole seconds): 2.5 s leaves the blink timer (a
  // quarter of the flash time) room to be seen on a busy machine before the quiet time ends.
  auto watcher = std::make_unique<CursorBlinkTimeout>(qApp, 2500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(PumpUntil([&] { return !watcher->Blinking(); }, 30000));
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    // Standing still: the field's blink timer is gone, so the program sleeps.
    EXPECT_EQ(TimerEventsDuring(edit_, 2 * flash_), 0);
    c.input(edit_);
    EXPECT_TRUE(watcher->Blinking());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flash_);
    EXPECT_GT(TimerEventsDuring(edit_, 2 * flash_), 0);
  }
  EXPECT_EQ(edit_->text(), "5");
  // Ended while standing still, the watcher gives the desktop's rate back.
  ASSERT_TRUE(PumpUntil([&] { return !watcher->Blinking(); }, 30000));
  watcher.reset();
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flash_);
}

TEST_F(CursorBlinkTest, TheQuietTimeIsWaitedOutWithAFewWakeUpsNotASpin) {
  // The quiet time's coarse timer may come early; what is left must not be waited for
  // with a timer that fires at once again and again.
  for (int quiet_ms : {2300, 2700, 3100}) {
    SCOPED_TRACE(quiet_ms);
    TimerCounter counter;
    auto watcher = std::make_unique<CursorBlinkTimeout>(qApp, quiet_ms);
    watcher->installEventFilter(&counter);
    ASSERT_TRUE(PumpUntil([&] { return !watcher->Blinking(); }, 30000));
    EXPECT_LE(counter.count, 3);
    watcher.reset();
  }
}

TEST_F(CursorBlinkTest, InputKeepsItBlinkingPastTheQuietTime) {
  CursorBlinkTimeout watcher(qApp, 2000);
  // Input every few hundred milliseconds for longer than the quiet time.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 3500) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(edit_, &key);
    const qint64 until = t.elapsed() + 300;
    while (t.elapsed() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(watcher.Blinking()) << "stopped " << t.elapsed() << " ms in, with input every 300 ms";
  }
  ASSERT_TRUE(PumpUntil([&] { return !watcher.Blinking(); }, 30000));
}

}  // namespace
