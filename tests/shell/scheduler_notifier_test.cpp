// The notifier over the window port: commands and live-update blocks reach the window
// registered for them, a closed window refuses them, and the handshake waits for the
// window to take the block.
#include "shell/scheduler_notifier.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/app_state.h"
#include "shell/utils.h"

using namespace tarvix;

namespace {

class QueueReceiver : public PortReceiver {
 public:
  void Enqueue(PortCommand command) override {
    std::lock_guard<std::mutex> lock(mutex);
    commands.push_back(std::move(command));
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return commands.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<PortCommand> commands;
};

}  // namespace

TEST(PortNotifier, BlocksTravelWholeAndClosedWindowsRefuse) {
  QueueReceiver main_receiver, outbox_receiver;
  WindowHandle main = RegisterWindowPort(&main_receiver);
  WindowHandle outbox = RegisterWindowPort(&outbox_receiver);
  g_MainWnd = main;
  SetShellWindowHandle(ShellWindow::kOutBox, outbox);
  PortWindowNotifier n;

  EXPECT_TRUE(n.PostCommand(ShellWindow::kMainDialog, 32972, 2));
  n.SetControlText(ShellWindow::kMainDialog, 1001, "3 Faxes in InBox\r\n");
  ASSERT_TRUE(main_receiver.WaitFor(2));
  EXPECT_EQ(main_receiver.commands[0].id, 32972u);
  EXPECT_EQ(main_receiver.commands[0].param, 2);
  EXPECT_EQ(main_receiver.commands[1].id, kCmdSetControlText);
  EXPECT_EQ(main_receiver.commands[1].param, 1001);
  EXPECT_EQ(std::string(main_receiver.commands[1].block.begin(), main_receiver.commands[1].block.end()),
            "3 Faxes in InBox\r\n");

  EventNotify block;
  block.has_record = true;
  block.record = NewFaxEvent();
  block.record.EventNumber = 77;
  SafeStrCpy(block.record.Recipient, "Someone", sizeof block.record.Recipient);
  block.event_number = 77;
  block.record_index = 5;
  EXPECT_TRUE(n.PostNotify(ShellWindow::kOutBox, 32930, block));
  ASSERT_TRUE(outbox_receiver.WaitFor(1));
  EventNotify got;
  ASSERT_TRUE(DecodeEventNotifyBlock(outbox_receiver.commands[0].block, &got));
  EXPECT_TRUE(got.has_record);
  EXPECT_EQ(got.event_number, 77);
  EXPECT_EQ(got.record_index, 5);
  EXPECT_STREQ(got.record.Recipient, "Someone");
  EXPECT_EQ(got.record.EventNumber, 77);

  EventNotify bare;
  bare.event_number = 9;
  bare.record_index = 1;
  std::vector<uint8_t> bytes = EncodeEventNotifyBlock(bare);
  EXPECT_EQ(bytes.size(), 9u);
  ASSERT_TRUE(DecodeEventNotifyBlock(bytes, &got));
  EXPECT_FALSE(got.has_record);
  EXPECT_EQ(got.record_index, 1);
  bytes.push_back(0);
  EXPECT_FALSE(DecodeEventNotifyBlock(bytes, &got));
  EXPECT_FALSE(DecodeEventNotifyBlock({2, 0, 0, 0, 0, 0, 0, 0, 0}, &got));

  UnregisterWindowPort(outbox);
  EXPECT_FALSE(n.PostNotify(ShellWindow::kOutBox, 32930, block));
  EXPECT_FALSE(n.PostCommand(ShellWindow::kSendQueue, 32903, 1));  // never opened
  SetShellWindowHandle(ShellWindow::kOutBox, 0);
  UnregisterWindowPort(main);
  g_MainWnd = 0;
}

TEST(PortNotifier, HandshakeWaitsUntilTheWindowTakesTheBlock) {
  QueueReceiver receiver;
  WindowHandle h = RegisterWindowPort(&receiver);
  SetShellWindowHandle(ShellWindow::kInBox, h);
  PortWindowNotifier n;
  SetWindowNotifier(&n);
  ShellWindowWords& inbox = WindowWords(ShellWindow::kInBox);
  inbox.open = 1;
  std::thread window([&] {
    ASSERT_TRUE(receiver.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    inbox.pending = 0;  // the window took it
  });
  EventNotify block;
  block.event_number = 3;
  EXPECT_TRUE(PostNotifyWithHandshake(ShellWindow::kInBox, 32955, block));
  EXPECT_EQ(inbox.pending.load(), 0);
  window.join();
  // A window that has closed gets nothing and leaves nothing pending.
  UnregisterWindowPort(h);
  EXPECT_FALSE(PostNotifyWithHandshake(ShellWindow::kInBox, 32955, block));
  EXPECT_EQ(inbox.pending.load(), 0);
  inbox.open = 0;
  SetShellWindowHandle(ShellWindow::kInBox, 0);
  SetWindowNotifier(nullptr);
}

// Each window has its own words in the one table; a key outside the table reaches none
// of them, and a handshake sets and waits on the words of its own window only.
TEST(WindowTable, EachWindowKeepsItsOwnWords) {
  ResetWindowWords();
  const ShellWindow all[] = {ShellWindow::kMainDialog, ShellWindow::kSendQueue,    ShellWindow::kOutBox,
                             ShellWindow::kInBox,      ShellWindow::kEventMonitor, ShellWindow::kSendFax,
                             ShellWindow::kPrintFax,   ShellWindow::kFaxViewer};
  for (ShellWindow w : all) WindowWords(w).open = 1 + static_cast<int>(w);
  for (ShellWindow w : all) EXPECT_EQ(WindowWords(w).open.load(), 1 + static_cast<int>(w));
  EXPECT_TRUE(WindowOpen(ShellWindow::kMainDialog));  // open word 1
  EXPECT_FALSE(WindowOpen(ShellWindow::kOutBox));     // open word 3 is not "open"
  ShellWindowWords& outside = WindowWords(ShellWindow::kCount);
  outside.open = 99;
  for (ShellWindow w : all) EXPECT_NE(WindowWords(w).open.load(), 99);
  ResetWindowWords();
  for (ShellWindow w : all) EXPECT_EQ(WindowWords(w).open.load(), 0);

  // A post to the OutBox with nobody to take it: its pending word goes back to 0, the
  // InBox's pending word is never touched.
  WindowWords(ShellWindow::kOutBox).open = 1;
  WindowWords(ShellWindow::kInBox).pending = 1;
  SetWindowNotifier(nullptr);
  EventNotify block;
  EXPECT_FALSE(PostNotifyWithHandshake(ShellWindow::kOutBox, 32930, block));
  EXPECT_EQ(WindowWords(ShellWindow::kOutBox).pending.load(), 0);
  EXPECT_EQ(WindowWords(ShellWindow::kInBox).pending.load(), 1);
  ResetWindowWords();
}
