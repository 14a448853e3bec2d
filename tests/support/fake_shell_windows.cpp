/*
 * Stands in for the shell's windows. Posts are queued on the poster's thread and taken in order by
 * a worker thread, which records each one in taken_ and clears the window's pending word. One
 * mutex guards the queue, the records and the texts. One condition variable wakes both the worker
 * and the WaitFor methods whenever a post is queued or taken or a text is set.
 */
#include "fake_shell_windows.h"

namespace tarvix {

using namespace tarvix;

FakeShellWindows::FakeShellWindows() {
  thread_ = std::thread([this] { Loop(); });
  SetWindowNotifier(this);
}

FakeShellWindows::~FakeShellWindows() {
  // Uninstalled first, so the notifier stops sending posts here before the worker is stopped.
  SetWindowNotifier(nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  for (ShellWindow w : {ShellWindow::kSendQueue, ShellWindow::kOutBox, ShellWindow::kInBox}) Close(w);
}

std::atomic<int32_t>* FakeShellWindows::PendingWord(ShellWindow window) {
  switch (window) {
    case ShellWindow::kSendQueue:
    case ShellWindow::kOutBox:
    case ShellWindow::kInBox:
      // Only the three list windows have a pending word. Every other window yields nullptr, which
      // Enqueue and Loop treat as nothing to count or clear.
      return &WindowWords(window).pending;
    default:
      return nullptr;
  }
}

void FakeShellWindows::Open(ShellWindow window) {
  if (window == ShellWindow::kMainDialog) return;
  WindowWords(window).instance.store(1);
  WindowWords(window).open.store(1);
}

void FakeShellWindows::Close(ShellWindow window) {
  // A window that closes clears its pending word too.
  if (window == ShellWindow::kMainDialog) return;
  WindowWords(window).open.store(0);
  WindowWords(window).instance.store(0);
  WindowWords(window).pending.store(0);
}

bool FakeShellWindows::IsOpen(ShellWindow window) const {
  // The main dialog always counts as open, and Open and Close leave it alone.
  return window == ShellWindow::kMainDialog || WindowOpen(window);
}

bool FakeShellWindows::Enqueue(Post post) {
  if (!IsOpen(post.window)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int& n = untaken_[static_cast<int>(post.window)];
    // Example: two posts reach the OutBox before the worker takes the first. n is 1 at the second
    // post, so overlapping_ becomes 1.
    if (n > 0 && PendingWord(post.window) != nullptr) overlapping_.fetch_add(1);
    ++n;
    queue_.push_back(std::move(post));
  }
  cv_.notify_all();
  return true;
}

bool FakeShellWindows::PostCommand(ShellWindow window, uint32_t command, intptr_t lparam) {
  Post p;
  p.window = window;
  p.command = command;
  p.lparam = lparam;
  std::function<void(const Post&)> on_post;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock and called outside it, so the callback can call back into this object
    // without deadlocking on mutex_. It runs even when the window is closed and Enqueue then
    // refuses the post.
    on_post = on_post_;
  }
  if (on_post) on_post(p);
  return Enqueue(std::move(p));
}

bool FakeShellWindows::PostNotify(ShellWindow window, uint32_t command, const EventNotify& block) {
  Post p;
  p.window = window;
  p.command = command;
  p.has_block = true;
  p.block = block;
  return Enqueue(std::move(p));
}

void FakeShellWindows::SetControlText(ShellWindow window, int control_id, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_[control_id] = text;
  }
  cv_.notify_all();
}

void FakeShellWindows::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    // Stop is checked before the queue, so posts still queued at shutdown are never taken.
    if (stop_) return;
    Post p = std::move(queue_.front());
    queue_.pop_front();
    long delay = delay_ms_.load();
    if (delay > 0) {
      // During the delay the post is already out of queue_ but still counted as untaken. Posts
      // made meanwhile therefore count as overlapping.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      lock.lock();
    }
    --untaken_[static_cast<int>(p.window)];
    ShellWindow w = p.window;
    taken_.push_back(std::move(p));
    if (std::atomic<int32_t>* pending = PendingWord(w)) pending->store(0);
    cv_.notify_all();
  }
}

std::vector<FakeShellWindows::Post> FakeShellWindows::Taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

std::vector<FakeShellWindows::Post> FakeShellWindows::TakenBy(ShellWindow window, uint32_t command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Post> out;
  for (const Post& p : taken_)
    if (p.window == window && p.command == command) out.push_back(p);
  return out;
}

std::string FakeShellWindows::ControlText(int control_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = texts_.find(control_id);
  return it == texts_.end() ? std::string() : it->second;
}

bool FakeShellWindows::WaitForTaken(ShellWindow window, uint32_t command, size_t n,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Re-counts on every wake. Returns false if fewer than n matching posts were taken within
  // timeout.
  return cv_.wait_for(lock, timeout, [&] {
    size_t c = 0;
    for (const Post& p : taken_)
      if (p.window == window && p.command == command) ++c;
    return c >= n;
  });
}

bool FakeShellWindows::WaitForText(int control_id, const std::string& text,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    auto it = texts_.find(control_id);
    return it != texts_.end() && it->second == text;
  });
}

}  // namespace tarvix
