// Parsers of modem answers and frames, the end-of-page test and the modem log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"

namespace {

TEST(ModulationList, RatesBecomeOredDisBits) {
  struct Case {
    const char* list;
    uint8_t start;
    bool safe;
    uint8_t want;
  } cases[] = {
      {"3,24,48,72,73,74,96,97,98,121,122,145,146", 0x40, false, 0x6C},
      {"24,48,72,96", 0x40, false, 0x4C},
      {"3,48,72", 0x40, false, 0x4C},  // OR, not a sum (a sum gives 0x54)
      {"3,24,48,72,96", 0x42, false, 0x4E},
      {"96", 0x40, false, 0x40},  // the first number is never read
      {"3,24,48,72,73,74,96,97,98,121,122,145,146", 0x40, true, 0x4C},
      {"3,24,300,999", 0x40, false, 0x40},  // unknown numbers add nothing
  };
  for (const Case& c : cases) EXPECT_EQ(ParseModulationList(c.list, c.start, c.safe), c.want) << c.list;
}

TEST(ClassList, LastListedClassWins) {
  struct Case {
    const char* list;
    uint16_t want;
  } cases[] = {{"0,1,2,2.0", 3}, {"(0,1)", 1}, {"0,1,2", 2}, {"0,2.0", 3}, {"0,1", 1}, {"0", 0}, {"0,", 5}};
  for (const Case& c : cases) EXPECT_EQ(ParseClassList(c.list), c.want) << c.list;
}

TEST(RemoteId, CharactersOutsideThePrintableRangeAreDropped) {
  EXPECT_EQ(FilterRemoteId("+1 555{0100}", 12), "+1 5550100");
  EXPECT_EQ(FilterRemoteId("\x01\x02"
                           "AB\x7f"
                           "C",
                           6),
            "ABC");
  EXPECT_EQ(FilterRemoteId("123456789012345678901234", 24), "12345678901234567890");
}

TEST(EndOfPageMark, FourEolsInEitherBitOrder) {
  struct Case {
    uint8_t b[8];
    bool mark;
  } cases[] = {
      {{0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0, 0}, true},
      {{0x01, 0x00, 0x10, 0x01, 0x00, 0x10, 0, 0}, true},
      {{0x00, 0x01, 0x10, 0x00, 0x01, 0x10, 0xFF, 0xFF}, true},
      {{0x08, 0x00, 0x80, 0x08, 0x00, 0x80, 0, 0}, true},
      {{0x00, 0x03, 0x30, 0x00, 0x03, 0x30, 0, 0}, false},
      {{0x00, 0x08, 0x80, 0x00, 0x08, 0x81, 0, 0}, false},
      // a doubled DLE counts once
      {{0x01, 0x00, 0x10, 0x10, 0x01, 0x00, 0x10, 0x10}, true},
      {{0x10, 0x10, 0x00, 0x10, 0x10, 0x00, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsEndOfPageMark(c.b), c.mark);
}

TEST(Class1Frames, DleStuffingIsUndoneBeforeFieldsAreRead) {
  const uint8_t raw[] = {0xFF, 0x13, 0x80, 0x00, 0x10, 0x10, 0x4E, 0x10, 0x03};
  uint8_t out[16];
  size_t n = UnstuffFrame(raw, sizeof raw, out, sizeof out);
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(out[4], 0x10);
  EXPECT_EQ(out[5], 0x4E);
  ResetModemReader();
  ReadClass1Frame(out, n);
  EXPECT_EQ(g_RemoteDisKept, 1);
  EXPECT_EQ(g_RemoteDisByte, 0x10);  // the data DLE, not its stuffing twin
}

TEST(ModemTrace, LineIsFilteredCutAndBounded) {
  TakeModemLogText();
  ModemTrace(1, "OUT: AT{|}~\x01\r");
  EXPECT_EQ(TakeModemLogText(), "OUT: AT\r");
  ModemTrace(0, "capture only");
  EXPECT_EQ(TakeModemLogText(), "");
  std::string longText(200, 'a');
  ModemTrace(1, longText.c_str());
  EXPECT_EQ(TakeModemLogText(), std::string(125, 'a') + "\r");
  for (int i = 0; i < 40; ++i) ModemTrace(1, std::string(100, 'b').c_str());
  EXPECT_EQ(TakeModemLogText().size(), kModemLogSize - 1);
}

TEST(ModemTrace, ConcurrentWritersKeepWholeLines) {
  TakeModemLogText();
  std::atomic<bool> stop{false};
  std::vector<std::string> chunks;
  std::thread feeder([&] {
    while (!stop) {
      chunks.push_back(TakeModemLogText());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread a([] {
    for (int i = 0; i < 200; ++i) ModemTrace(1, "AAAAAAAAAA");
  });
  std::thread b([] {
    for (int i = 0; i < 200; ++i) ModemTrace(1, "BBBBBBBBBB");
  });
  a.join();
  b.join();
  stop = true;
  feeder.join();
  chunks.push_back(TakeModemLogText());
  // Each drained chunk is whole lines; only a chunk that filled the log may end
  // in a line cut at the bound.
  for (const std::string& chunk : chunks) {
    size_t pos = 0;
    while (pos < chunk.size()) {
      size_t cr = chunk.find('\r', pos);
      if (cr == std::string::npos) {
        EXPECT_EQ(chunk.size(), kModemLogSize - 1);
        break;
      }
      std::string line = chunk.substr(pos, cr - pos);
      EXPECT_TRUE(line == "AAAAAAAAAA" || line == "BBBBBBBBBB") << line;
      pos = cr + 1;
    }
  }
}

}  // namespace
