// How the scheduler, the log writers and the watchdog reach the windows.
//
// Worker threads never touch a widget: they post a command (with a copy of an event
// record where one travels) through this interface, which the window layer implements,
// and they read the words that the windows keep in one table keyed by window
// (WindowWords). Without an installed notifier every post fails, as a post to a closed
// window does.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_port.h"
#include "shell/faxevent.h"

namespace tarvix {

enum class ShellWindow : int {
  kMainDialog = 0,
  kSendQueue,
  kOutBox,
  kInBox,
  kEventMonitor,
  kSendFax,
  kPrintFax,   // the Print Fax dialog
  kFaxViewer,  // the fax viewer
  kCount
};

// The words of one window that the workers read. The window sets them; only
// `pending` is also set by the worker that posts (see PostWithHandshake).
struct ShellWindowWords {
  std::atomic<int32_t> open{0};       // open (and loaded): live updates may be posted to it
  std::atomic<int32_t> pending{0};    // a posted live update the window has not taken yet
  std::atomic<int32_t> loading{0};    // the window loads its list
  std::atomic<int32_t> instance{0};   // the window object exists (it may still be loading)
  std::atomic<WindowHandle> handle{0};  // its window-port handle (the main dialog's is g_MainWnd)
};
// The table entry of a window; every window has one, for the life of the program.
ShellWindowWords& WindowWords(ShellWindow window);
// True while the window's open word is 1.
bool WindowOpen(ShellWindow window);
// Clears every word of every window (tests).
void ResetWindowWords();

class WindowNotifier {
 public:
  virtual ~WindowNotifier() = default;
  // Posts a command with a long parameter; false when the window is not open.
  virtual bool PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) = 0;
  // Posts a live-update command with its block; false when the window is not open.
  virtual bool PostNotify(ShellWindow window, uint32_t command, const EventNotify& block) = 0;
  // Sets the text of a control of a window (the main dialog's status texts).
  virtual void SetControlText(ShellWindow window, int control_id, const std::string& text) = 0;
  // Re-applies the main dialog's position (no move, no size, no z-order change).
  virtual void ReapplyMainWindowPosition() {}
};

// The installed notifier (null: none). The window layer installs it before the
// workers start and removes it after they ended.
void SetWindowNotifier(WindowNotifier* notifier);
WindowNotifier* GetWindowNotifier();

// Helpers that post through the installed notifier; false when none is installed or
// the window is closed.
bool PostToWindow(ShellWindow window, uint32_t command, intptr_t lparam);
bool PostNotifyToWindow(ShellWindow window, uint32_t command, const EventNotify& block);
void SetWindowControlText(ShellWindow window, int control_id, const std::string& text);

// Posts with the pending-notify handshake on the window's words: sets its pending
// word, posts, and waits in 20 ms pump steps while the window is open and the word is
// still 1. A post that fails clears the pending word. Nothing is posted while the
// window's open word is 0.
bool PostWithHandshake(ShellWindow window, uint32_t command, intptr_t lparam);
bool PostNotifyWithHandshake(ShellWindow window, uint32_t command, const EventNotify& block);

// ---- The notifier over the window port --------------------------------------------

// Command posted to a window to set the text of one of its controls: the long
// parameter is the control id, the block the text (UTF-8, no terminator).
inline constexpr uint32_t kCmdSetControlText = 33090;

// The live-update block as it travels through the window port: has-record byte, event
// number and record index (32-bit little-endian), then the encoded record when there
// is one.
std::vector<uint8_t> EncodeEventNotifyBlock(const EventNotify& block);
// False when the bytes are not such a block.
bool DecodeEventNotifyBlock(const std::vector<uint8_t>& bytes, EventNotify* block);

// Posts through the window port to the handles of the windows: the main dialog's is
// g_MainWnd; the other windows set theirs with SetShellWindowHandle when they open and
// 0 when they close.
class PortWindowNotifier : public WindowNotifier {
 public:
  bool PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) override;
  bool PostNotify(ShellWindow window, uint32_t command, const EventNotify& block) override;
  void SetControlText(ShellWindow window, int control_id, const std::string& text) override;
};
void SetShellWindowHandle(ShellWindow window, WindowHandle handle);
WindowHandle ShellWindowHandle(ShellWindow window);

// A fax print runs (the auto-print worker or a print command); taken by compare-exchange.
extern std::atomic<int32_t> PrintingWord;

}  // namespace tarvix
