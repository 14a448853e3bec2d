// The window port: how any thread reaches a window.
//
// A window that can receive commands registers a receiver and gets a handle, the
// counterpart of a window handle. Any thread posts a command id with a long
// parameter and an optional parameter block to that handle; the block travels as
// a copy. The window takes the commands on its own thread. Posting to a handle
// whose window has closed fails and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvix {

using WindowHandle = std::int64_t;  // 0: no window

struct PortCommand {
  std::uint32_t id = 0;
  std::int64_t param = 0;
  std::vector<std::uint8_t> block;
};

// Implemented by the window layer. Enqueue runs on the posting thread under the
// port's table lock: it must only queue the command for the window's thread.
class PortReceiver {
 public:
  virtual ~PortReceiver() = default;
  virtual void Enqueue(PortCommand command) = 0;
};

// Gives the receiver a new handle (never 0, never reused in the process).
WindowHandle RegisterWindowPort(PortReceiver* receiver);
// After this returns no Enqueue on the receiver runs or starts.
void UnregisterWindowPort(WindowHandle handle);
bool IsWindowPortOpen(WindowHandle handle);
// 1 when the command was queued for the window, 0 when the window is gone.
int PostWindowCommand(WindowHandle handle, std::uint32_t id, std::int64_t param = 0,
                      const void* block = nullptr, std::size_t blockSize = 0);

}  // namespace tarvix
