// The engine request byte is changed bit by bit: writers that set and clear their own
// bits at the same time never lose each other's bits.
#include "shell/channel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvix;

TEST(Channel, RequestBitsOfConcurrentWritersSurvive) {
  ResetChannelWords();
  RequestFlagsSet(kRequestJob | kRequestInitSend);  // a job handed over
  std::thread receive_button([] {
    for (int i = 0; i < 200000; ++i) {
      RequestFlagsSet(kRequestAnswerNow);
      RequestFlagsClear(kRequestAnswerNow);
    }
  });
  std::thread settings_page([] {
    for (int i = 0; i < 200000; ++i) {
      RequestFlagsSet(kRequestInitReceive | kRequestResetClose);
      RequestFlagsClear(kRequestInitReceive | kRequestResetClose);
    }
  });
  receive_button.join();
  settings_page.join();
  EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | kRequestInitSend);
  EXPECT_EQ(RequestFlagsClear(kRequestJob), kRequestJob | kRequestInitSend);
  EXPECT_EQ(ModemRequestFlags.load(), kRequestInitSend);
  ResetChannelWords();
  EXPECT_EQ(ModemRequestFlags.load(), 0);
}

TEST(Channel, SessionStatusIsPublishedWhole) {
  ResetChannelWords();
  FaxEvent e{};
  e.State = 302;
  e.EventType = 1;
  e.Flags = kEventByModem;
  PublishSessionStatus(e);
  SessionStatus s = ReadSessionStatus();
  EXPECT_EQ(s.state, 302);
  EXPECT_EQ(s.event_type, 1);
  EXPECT_EQ(s.flags, kEventByModem);
  ResetChannelWords();
  EXPECT_EQ(ReadSessionStatus().state, 0);
}
