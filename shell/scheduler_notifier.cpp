/*
 * Keeps shared words (open, pending, loading, instance, handle) for each shell window and sends
 * commands to windows through one installed WindowNotifier. Queue notices travel as a byte block:
 * a one-byte record flag, the event number and record index as little-endian 32-bit words, and an
 * encoded FaxEvent only when the flag is 1. PortWindowNotifier turns each post into
 * PostWindowCommand on the window's handle; the main dialog's handle comes from g_MainWnd. The
 * handshake posts go only to open windows, raise the pending word first and then wait on it.
 */
#include "shell/scheduler_notifier.h"

#include "platform/byte_order.h"
#include "shell/app_state.h"
#include "shell/utils.h"

namespace tarvix {

std::atomic<int32_t> PrintingWord{0};

namespace {
std::atomic<WindowNotifier*> g_notifier{nullptr};

constexpr int kWindowCount = static_cast<int>(ShellWindow::kCount);
// Indexed by the ShellWindow value; ResetWindowWords zeroes these but not g_no_window.
ShellWindowWords g_windows[kWindowCount];
// Out-of-range keys land here, never in a real window's words.
ShellWindowWords g_no_window;

// Flag byte plus two 32-bit words: 1 + 4 + 4.
constexpr size_t kNotifyHead = 9;

}  // namespace

// Example: event 7, index 3, no record gives 9 bytes: 00 07 00 00 00 03 00 00 00.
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
  // A flag other than 0 or 1 is rejected rather than read as true.
  if (bytes.size() < kNotifyHead || bytes[0] > 1) return false;
  const bool has_record = bytes[0] == 1;
  // The size must match the flag exactly, so extra or missing record bytes fail.
  if (bytes.size() != kNotifyHead + (has_record ? kFaxEventSize : 0)) return false;
  EventNotify b;
  b.has_record = has_record;
  b.event_number = static_cast<int32_t>(GetLe32(bytes.data() + 1));
  b.record_index = static_cast<int32_t>(GetLe32(bytes.data() + 5));
  // On any failure *block is left untouched; it is assigned only after every check passed.
  if (has_record && !DecodeFaxEvent(bytes.data() + kNotifyHead, kFaxEventSize, &b.record)) return false;
  *block = b;
  return true;
}

ShellWindowWords& WindowWords(ShellWindow window) {
  const int i = static_cast<int>(window);
  return i >= 0 && i < kWindowCount ? g_windows[i] : g_no_window;
}

bool WindowOpen(ShellWindow window) {
  return WindowWords(window).open.load() == 1;
}

void ResetWindowWords() {
  for (ShellWindowWords& w : g_windows) {
    w.open.store(0);
    w.pending.store(0);
    w.loading.store(0);
    w.instance.store(0);
    w.handle.store(0);
  }
}

void SetShellWindowHandle(ShellWindow window, WindowHandle handle) {
  // The main dialog's handle is never stored here; ShellWindowHandle reads it from g_MainWnd.
  if (window != ShellWindow::kMainDialog) WindowWords(window).handle.store(handle);
}

WindowHandle ShellWindowHandle(ShellWindow window) {
  if (window == ShellWindow::kMainDialog) return g_MainWnd.load();
  return WindowWords(window).handle.load();
}

bool PortWindowNotifier::PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) {
  WindowHandle h = ShellWindowHandle(window);
  // Success means a known handle and a PostWindowCommand result of exactly 1.
  return h != 0 && PostWindowCommand(h, command, lparam) == 1;
}

bool PortWindowNotifier::PostNotify(ShellWindow window, uint32_t command, const EventNotify& block) {
  WindowHandle h = ShellWindowHandle(window);
  if (h == 0) return false;
  std::vector<uint8_t> bytes = EncodeEventNotifyBlock(block);
  // The encoded block goes as the command's data, with lParam 0.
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
  // With no notifier installed, every post reports false and nothing is sent.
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

namespace {
template <class Post>
bool WithHandshake(ShellWindow window, Post post) {
  ShellWindowWords& words = WindowWords(window);
  if (words.open.load() != 1) return false;
  // Pending is raised before the post, so the window's answer cannot come ahead of the flag.
  words.pending.store(1);
  if (!post()) {
    // A failed post drops the flag again, so no wait is left hanging on it.
    words.pending.store(0);
    return false;
  }
  // Blocks while WaitWhileNotifyPending sees the window's open and pending words keep it waiting.
  WaitWhileNotifyPending(words.open, words.pending);
  return true;
}
}  // namespace

bool PostWithHandshake(ShellWindow window, uint32_t command, intptr_t lparam) {
  return WithHandshake(window, [&] { return PostToWindow(window, command, lparam); });
}

bool PostNotifyWithHandshake(ShellWindow window, uint32_t command, const EventNotify& block) {
  return WithHandshake(window, [&] { return PostNotifyToWindow(window, command, block); });
}

}  // namespace tarvix
