#include "platform/ui/dialog_stack.h"

#include <QGuiApplication>
#include <QScreen>

DialogStackTable g_DialogStack;

namespace {
ShowAllDialogsBlocker g_Blocker = nullptr;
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

void CentreOnDesktop(QWidget* window) {
  if (window == nullptr) return;
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  // A window not shown yet has no size of its own: it takes the size it will show
  // with now, as showing it would (a fresh window's size is a placeholder).
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) window->adjustSize();
  const QSize size = window->frameGeometry().size();
  window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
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
