#include "platform/ui/dialog_stack.h"

#include <vector>

#include "platform/ui/port_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QTimer>

namespace tarvix {

DialogStackTable g_DialogStack;

namespace {
ShowAllDialogsBlocker g_Blocker = nullptr;
constexpr int kEndedByCancel = 2;  // the result of a dialog's Cancel (IDCANCEL)
}

void DialogStackClear() {
  for (int i = 0; i < DialogStackTable::kSize; ++i) {
    g_DialogStack.window[i] = nullptr;
    g_DialogStack.handle[i] = 0;
  }
  g_DialogStack.count = 0;
}

bool DialogStackPush(QWidget* window, WindowHandle handle) {
  if (window == nullptr || g_DialogStack.count >= DialogStackTable::kSize - 1) return false;
  ++g_DialogStack.count;
  g_DialogStack.window[g_DialogStack.count] = window;
  g_DialogStack.handle[g_DialogStack.count] = handle;
  return true;
}

void DialogStackRemove(QWidget* window) {
  for (int i = g_DialogStack.count; i >= 1; --i) {
    if (g_DialogStack.window[i] != window) continue;
    for (int j = i; j < g_DialogStack.count; ++j) {
      g_DialogStack.window[j] = g_DialogStack.window[j + 1];
      g_DialogStack.handle[j] = g_DialogStack.handle[j + 1];
    }
    g_DialogStack.window[g_DialogStack.count] = nullptr;
    g_DialogStack.handle[g_DialogStack.count] = 0;
    --g_DialogStack.count;
    return;
  }
}

QWidget* DialogStackTop() {
  for (int i = g_DialogStack.count; i >= 1; --i)
    if (g_DialogStack.window[i] != nullptr) return g_DialogStack.window[i];
  return nullptr;
}

WindowHandle DialogStackTopHandle() {
  for (int i = g_DialogStack.count; i >= 1; --i)
    if (g_DialogStack.window[i] != nullptr) return g_DialogStack.handle[i];
  return 0;
}

void EndOpenDialogs(const QWidget* keep) {
  std::vector<QPointer<QWidget>> open;
  for (int i = g_DialogStack.count; i >= 1; --i)
    if (g_DialogStack.window[i] != nullptr && g_DialogStack.window[i] != keep) open.push_back(g_DialogStack.window[i]);
  for (const QPointer<QWidget>& window : open) {
    if (auto* dialog = qobject_cast<PortDialog*>(window.data())) dialog->EndDialog(kEndedByCancel);
  }
  // Modal dialogs that are not on the stack.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog == nullptr || dialog == keep || qobject_cast<PortDialog*>(dialog) != nullptr) continue;
    if (dialog->isVisible() && dialog->isModal()) dialog->reject();
  }
}

namespace {
void MoveToCentre(QWidget* window, QSize size) {
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// A window manager puts its frame around a window only after the window is shown,
// and the frame counts in the window's place on the desktop. This watcher centres the
// window again once the frame is known (it looks for up to a second after the window
// shows, then goes).
class FrameCentring : public QObject {
 public:
  static constexpr const char* kName = "frameCentring";
  explicit FrameCentring(QWidget* window) : QObject(window), window_(window) {
    setObjectName(kName);
    window->installEventFilter(this);
    timer_.setInterval(15);
    connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show && !timer_.isActive()) {
      clock_.start();
      timer_.start();
    }
    return false;
  }

 private:
  void Check() {
    const QRect frame = window_->frameGeometry();
    if (frame != window_->geometry()) {
      MoveToCentre(window_, frame.size());
      deleteLater();
    } else if (clock_.elapsed() > 1000 || !window_->isVisible()) {
      deleteLater();  // no frame: the window stands where it was centred
    }
    if (!window_->isVisible() || frame != window_->geometry()) timer_.stop();
  }
  QWidget* window_;
  QTimer timer_;
  QElapsedTimer clock_;
};
}  // namespace

void CentreOnDesktop(QWidget* window) {
  if (window == nullptr) return;
  if (!window->isVisible() &&
      window->findChild<QObject*>(FrameCentring::kName, Qt::FindDirectChildrenOnly) == nullptr)
    new FrameCentring(window);
  // A window not shown yet has no size of its own: it takes the size it will show
  // with now, as showing it would (a fresh window's size is a placeholder).
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) window->adjustSize();
  MoveToCentre(window, window->frameGeometry().size());
}

void ShowDialogStack(int showCommand) {
  bool first = true;
  for (int i = 1; i <= g_DialogStack.count; ++i) {
    QWidget* w = g_DialogStack.window[i];
    if (w == nullptr) continue;
    if (showCommand == 0) {
      w->hide();
      continue;
    }
    if (!w->isMaximized()) CentreOnDesktop(w);
    if (showCommand == 1 && first) {
      w->showNormal();
      w->raise();
      w->activateWindow();
      first = false;
    } else {
      w->show();
    }
  }
}

void ShowAllDialogs() {
  if (g_Blocker != nullptr && g_Blocker()) return;
  QWidget* top = DialogStackTop();
  if (top == nullptr) return;
  ShowDialogStack(top->isVisible() ? 0 : 1);
}

void SetShowAllDialogsBlocker(ShowAllDialogsBlocker blocker) {
  g_Blocker = blocker;
}

}  // namespace tarvix
