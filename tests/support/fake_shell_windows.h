// Windows for the scheduler tests: a notifier whose "windows" take their posts on a
// thread of their own, as the GUI thread would, clear the pending words, and record
// every post and every status text.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/scheduler_notifier.h"

namespace tarvix {

class FakeShellWindows : public tarvix::WindowNotifier {
 public:
  struct Post {
    tarvix::ShellWindow window;
    uint32_t command = 0;
    intptr_t lparam = 0;
    bool has_block = false;
    EventNotify block;
  };

  // Installs itself as the notifier; the main dialog is open.
  FakeShellWindows();
  ~FakeShellWindows() override;

  // Opens or closes a list window (its open word follows).
  void Open(tarvix::ShellWindow window);
  void Close(tarvix::ShellWindow window);
  // How long a window takes before it takes a post.
  void SetTakeDelay(std::chrono::milliseconds delay) { delay_ms_.store(delay.count()); }
  // Called on the poster's thread as each command is posted, before any window takes it.
  void SetOnPost(std::function<void(const Post&)> on_post) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_post_ = std::move(on_post);
  }

  bool PostCommand(tarvix::ShellWindow window, uint32_t command, intptr_t lparam) override;
  bool PostNotify(tarvix::ShellWindow window, uint32_t command, const EventNotify& block) override;
  void SetControlText(tarvix::ShellWindow window, int control_id, const std::string& text) override;

  std::vector<Post> Taken() const;  // posts in the order the windows took them
  std::vector<Post> TakenBy(tarvix::ShellWindow window, uint32_t command) const;
  std::string ControlText(int control_id) const;
  // Posts that arrived at a list window while it still had an untaken one.
  int OverlappingPosts() const { return overlapping_.load(); }
  bool WaitForTaken(tarvix::ShellWindow window, uint32_t command, size_t n,
                    std::chrono::milliseconds timeout) const;
  bool WaitForText(int control_id, const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  bool IsOpen(tarvix::ShellWindow window) const;
  bool Enqueue(Post post);
  void Loop();
  static std::atomic<int32_t>* PendingWord(tarvix::ShellWindow window);

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::deque<Post> queue_;
  std::vector<Post> taken_;
  std::map<int, std::string> texts_;
  std::map<int, int> untaken_;  // per window
  std::atomic<int> overlapping_{0};
  std::atomic<long> delay_ms_{0};
  std::function<void(const Post&)> on_post_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarvix
