// How the scheduler, the log writers and the watchdog reach the windows.
//
// Worker threads never touch a widget: they post a command (with a copy of an event
// record where one travels) through this interface, which the window layer implements,
// and they read the open and pending words that the windows keep. Without an installed
// notifier every post fails, as a post to a closed window does.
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
};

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

// Posts with the pending-notify handshake: sets the pending word, posts, and waits in
// 20 ms pump steps while the window is open and the word is still 1. A post that
// fails clears the pending word. Nothing is posted while the open word is 0.
bool PostWithHandshake(ShellWindow window, uint32_t command, intptr_t lparam, std::atomic<int32_t>& open_word,
                       std::atomic<int32_t>& pending_word);
bool PostNotifyWithHandshake(ShellWindow window, uint32_t command, const EventNotify& block,
                             std::atomic<int32_t>& open_word, std::atomic<int32_t>& pending_word);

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
// g_MainWnd; the list windows, the Event Monitor and the Send Fax dialog set theirs
// with SetShellWindowHandle when they open and 0 when they close.
class PortWindowNotifier : public WindowNotifier {
 public:
  bool PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) override;
  bool PostNotify(ShellWindow window, uint32_t command, const EventNotify& block) override;
  void SetControlText(ShellWindow window, int control_id, const std::string& text) override;
};
void SetShellWindowHandle(ShellWindow window, WindowHandle handle);
WindowHandle ShellWindowHandle(ShellWindow window);

// ---- Words the windows keep and the workers read ---------------------------------

extern std::atomic<int32_t> SendQueueWindowOpen;     // Send Queue window open and loaded
extern std::atomic<int32_t> SendQueueUpdatePending;  // a posted live update not yet taken
extern std::atomic<int32_t> SendQueueLoading;        // the Send Queue window loads its list
extern std::atomic<int32_t> OutBoxWindowOpen;
extern std::atomic<int32_t> OutBoxUpdatePending;
extern std::atomic<int32_t> InBoxWindowOpen;
extern std::atomic<int32_t> InBoxUpdatePending;
extern std::atomic<int32_t> InBoxInstanceOpen;  // the InBox window object exists
extern std::atomic<int32_t> EventMonitorOpen;
extern std::atomic<int32_t> SendFaxDialogOpen;
extern std::atomic<int32_t> PrintFaxDialogOpen;
extern std::atomic<int32_t> FaxViewerOpen;
extern std::atomic<int32_t> PrintingWord;  // a fax print runs

}  // namespace tarvix
