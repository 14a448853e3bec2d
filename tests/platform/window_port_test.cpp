#include "platform/window_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarvix;

namespace {

class RecordingReceiver : public PortReceiver {
 public:
  void Enqueue(PortCommand command) override {
    std::lock_guard<std::mutex> guard(lock);
    commands.push_back(std::move(command));
  }
  std::mutex lock;
  std::vector<PortCommand> commands;
};

TEST(WindowPort, PostedBlockIsACopy) {
  RecordingReceiver receiver;
  WindowHandle handle = RegisterWindowPort(&receiver);
  ASSERT_NE(handle, 0);
  char record[12] = "abcdefghijk";
  EXPECT_EQ(PostWindowCommand(handle, 32904, 7, record, sizeof record), 1);
  std::memset(record, 'z', sizeof record);  // the poster reuses its block at once
  ASSERT_EQ(receiver.commands.size(), 1u);
  EXPECT_EQ(receiver.commands[0].id, 32904u);
  EXPECT_EQ(receiver.commands[0].param, 7);
  ASSERT_EQ(receiver.commands[0].block.size(), sizeof record);
  EXPECT_EQ(std::memcmp(receiver.commands[0].block.data(), "abcdefghijk", 12), 0);
  UnregisterWindowPort(handle);
}

TEST(WindowPort, PostingToAClosedOrUnknownWindowFails) {
  RecordingReceiver receiver;
  WindowHandle handle = RegisterWindowPort(&receiver);
  EXPECT_TRUE(IsWindowPortOpen(handle));
  UnregisterWindowPort(handle);
  EXPECT_FALSE(IsWindowPortOpen(handle));
  EXPECT_EQ(PostWindowCommand(handle, 1), 0);
  EXPECT_EQ(PostWindowCommand(0, 1), 0);
  EXPECT_EQ(PostWindowCommand(handle + 1000000, 1), 0);
  EXPECT_TRUE(receiver.commands.empty());
  // A new window never gets the handle of one that closed.
  WindowHandle next = RegisterWindowPort(&receiver);
  EXPECT_NE(next, handle);
  UnregisterWindowPort(next);
}

// Posters on several threads race with the window closing: every post either
// reaches the receiver while it is registered or fails; none touches it after.
TEST(WindowPort, CloseWhilePostersRun) {
  for (int round = 0; round < 20; ++round) {
    auto* receiver = new RecordingReceiver;
    WindowHandle handle = RegisterWindowPort(receiver);
    std::atomic<int> delivered{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) delivered += PostWindowCommand(handle, 1000, i);
      });
    }
    go = true;
    std::this_thread::yield();
    UnregisterWindowPort(handle);
    std::size_t atClose;
    {
      std::lock_guard<std::mutex> guard(receiver->lock);
      atClose = receiver->commands.size();
    }
    delete receiver;  // any later Enqueue would be a use after free under ASan
    for (auto& t : posters) t.join();
    EXPECT_EQ(static_cast<std::size_t>(delivered.load()), atClose);
  }
}

}  // namespace
