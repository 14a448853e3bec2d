/*
 * Keeps one process-wide table from handle to receiver, guarded by a single mutex. Handles come
 * from an atomic counter. Posting finds the receiver and calls Enqueue while the lock is still
 * held, so UnregisterWindowPort cannot return while an Enqueue is running.
 */
#include "platform/window_port.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace tarvix {

namespace {

struct PortTable {
  std::mutex lock;
  std::unordered_map<WindowHandle, PortReceiver*> receivers;
};

PortTable& Table() {
  static PortTable* table = new PortTable;  // outlives every static window object
  return *table;
}

std::atomic<WindowHandle> g_NextHandle{0x10000};

}  // namespace

WindowHandle RegisterWindowPort(PortReceiver* receiver) {
  if (receiver == nullptr) return 0;
  // fetch_add returns the old value, so the first handle is 0x10001 and each later handle is one
  // higher.
  WindowHandle handle = g_NextHandle.fetch_add(1) + 1;
  PortTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.receivers[handle] = receiver;
  return handle;
}

void UnregisterWindowPort(WindowHandle handle) {
  if (handle == 0) return;
  PortTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.receivers.erase(handle);
}

bool IsWindowPortOpen(WindowHandle handle) {
  if (handle == 0) return false;
  PortTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.receivers.count(handle) != 0;
}

int PostWindowCommand(WindowHandle handle, std::uint32_t id, std::int64_t param, const void* block,
                      std::size_t blockSize) {
  if (handle == 0) return 0;
  PortCommand command;
  command.id = id;
  command.param = param;
  // The block is copied before the lock is taken. A null block or a zero size leaves the block
  // empty.
  if (block != nullptr && blockSize != 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    command.block.assign(bytes, bytes + blockSize);
  }
  PortTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.receivers.find(handle);
  if (it == table.receivers.end()) return 0;
  // Enqueue is called under the table lock. This is what stops it from racing with
  // UnregisterWindowPort.
  it->second->Enqueue(std::move(command));
  return 1;
}

}  // namespace tarvix
