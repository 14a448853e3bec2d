#include "shell/scheduler_notifier.h"

#include "shell/utils.h"

namespace tarvix {

std::atomic<int32_t> SendQueueWindowOpen{0};
std::atomic<int32_t> SendQueueUpdatePending{0};
std::atomic<int32_t> SendQueueLoading{0};
std::atomic<int32_t> OutBoxWindowOpen{0};
std::atomic<int32_t> OutBoxUpdatePending{0};
std::atomic<int32_t> InBoxWindowOpen{0};
std::atomic<int32_t> InBoxUpdatePending{0};
std::atomic<int32_t> InBoxInstanceOpen{0};
std::atomic<int32_t> EventMonitorOpen{0};
std::atomic<int32_t> SendFaxDialogOpen{0};
std::atomic<int32_t> PrintFaxDialogOpen{0};
std::atomic<int32_t> FaxViewerOpen{0};
std::atomic<int32_t> PrintingWord{0};
std::atomic<int32_t> ServiceModeWord{0};

namespace {
std::atomic<WindowNotifier*> g_notifier{nullptr};
}  // namespace

void SetWindowNotifier(WindowNotifier* notifier) {
  g_notifier.store(notifier);
}
WindowNotifier* GetWindowNotifier() {
  return g_notifier.load();
}

bool PostToWindow(ShellWindow window, uint32_t command, intptr_t lparam) {
  WindowNotifier* n = g_notifier.load();
  return n != nullptr && n->PostCommand(window, command, lparam);
}

bool PostNotifyToWindow(ShellWindow window, uint32_t command, const EventNotify& block) {
  WindowNotifier* n = g_notifier.load();
  return n != nullptr && n->PostNotify(window, command, block);
}

void SetWindowControlText(ShellWindow window, int control_id, const std::string& text) {
  WindowNotifier* n = g_notifier.load();
  if (n != nullptr) n->SetControlText(window, control_id, text);
}

bool PostWithHandshake(ShellWindow window, uint32_t command, intptr_t lparam, std::atomic<int32_t>& open_word,
                       std::atomic<int32_t>& pending_word) {
  if (open_word.load() != 1) return false;
  pending_word.store(1);
  if (!PostToWindow(window, command, lparam)) {
    pending_word.store(0);
    return false;
  }
  WaitWhileNotifyPending(open_word, pending_word);
  return true;
}

bool PostNotifyWithHandshake(ShellWindow window, uint32_t command, const EventNotify& block,
                             std::atomic<int32_t>& open_word, std::atomic<int32_t>& pending_word) {
  if (open_word.load() != 1) return false;
  pending_word.store(1);
  if (!PostNotifyToWindow(window, command, block)) {
    pending_word.store(0);
    return false;
  }
  WaitWhileNotifyPending(open_word, pending_word);
  return true;
}

}  // namespace tarvix
