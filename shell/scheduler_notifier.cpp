#include "shell/scheduler_notifier.h"

#include "platform/byte_order.h"
#include "shell/app_state.h"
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

namespace {
std::atomic<WindowNotifier*> g_notifier{nullptr};

constexpr int kWindowCount = static_cast<int>(ShellWindow::kSendFax) + 1;
std::atomic<WindowHandle> g_handles[kWindowCount];

constexpr size_t kNotifyHead = 9;

}  // namespace

std::vector<uint8_t> EncodeEventNotifyBlock(const EventNotify& block) {
  std::vector<uint8_t> out;
  out.reserve(kNotifyHead + (block.has_record ? kFaxEventSize : 0));
  out.push_back(block.has_record ? 1 : 0);
  AppendLe32(out, static_cast<uint32_t>(block.event_number));
  AppendLe32(out, static_cast<uint32_t>(block.record_index));
  if (block.has_record) {
    out.resize(kNotifyHead + kFaxEventSize);
    EncodeFaxEvent(block.record, out.data() + kNotifyHead);
  }
  return out;
}

bool DecodeEventNotifyBlock(const std::vector<uint8_t>& bytes, EventNotify* block) {
  if (bytes.size() < kNotifyHead || bytes[0] > 1) return false;
  const bool has_record = bytes[0] == 1;
  if (bytes.size() != kNotifyHead + (has_record ? kFaxEventSize : 0)) return false;
  EventNotify b;
  b.has_record = has_record;
  b.event_number = static_cast<int32_t>(GetLe32(bytes.data() + 1));
  b.record_index = static_cast<int32_t>(GetLe32(bytes.data() + 5));
  if (has_record && !DecodeFaxEvent(bytes.data() + kNotifyHead, kFaxEventSize, &b.record)) return false;
  *block = b;
  return true;
}

void SetShellWindowHandle(ShellWindow window, WindowHandle handle) {
  int i = static_cast<int>(window);
  if (i >= 0 && i < kWindowCount && window != ShellWindow::kMainDialog) g_handles[i].store(handle);
}

WindowHandle ShellWindowHandle(ShellWindow window) {
  if (window == ShellWindow::kMainDialog) return g_MainWnd.load();
  int i = static_cast<int>(window);
  return i >= 0 && i < kWindowCount ? g_handles[i].load() : 0;
}

bool PortWindowNotifier::PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) {
  WindowHandle h = ShellWindowHandle(window);
  return h != 0 && PostWindowCommand(h, command, lparam) == 1;
}

bool PortWindowNotifier::PostNotify(ShellWindow window, uint32_t command, const EventNotify& block) {
  WindowHandle h = ShellWindowHandle(window);
  if (h == 0) return false;
  std::vector<uint8_t> bytes = EncodeEventNotifyBlock(block);
  return PostWindowCommand(h, command, 0, bytes.data(), bytes.size()) == 1;
}

void PortWindowNotifier::SetControlText(ShellWindow window, int control_id, const std::string& text) {
  WindowHandle h = ShellWindowHandle(window);
  if (h != 0) PostWindowCommand(h, kCmdSetControlText, control_id, text.data(), text.size());
}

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
