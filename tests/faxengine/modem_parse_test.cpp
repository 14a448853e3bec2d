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

using namespace tarvix;

namespace {

// Each case gives a modulation list, the byte to start from and the safe switch. The expected byte
// is the start with bits ORed in, for example 0x40 becoming 0x4C for "24,48,72,96". With the safe
// switch, the full list yields 0x4C instead of 0x6C.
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
  // The list text is streamed into the failure message, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(ParseModulationList(c.list, c.start, c.safe), c.want) << c.list;
}

// The expected value follows the last class in the list, so "0,1,2" gives 2 and both "0,1,2,2.0"
// and "0,2.0" give 3. Parentheses around the list are read past, as "(0,1)" gives 1.
TEST(ClassList, LastListedClassWins) {
  struct Case {
    const char* list;
    uint16_t want;
  } cases[] = {{"0,1,2,2.0", 3}, {"(0,1)", 1}, {"0,1,2", 2}, {"0,2.0", 3}, {"0,1", 1}, {"0", 0}, {"0,", 5}};
  for (const Case& c : cases) EXPECT_EQ(ParseClassList(c.list), c.want) << c.list;
}

// Digits '0' to '5' give 2400 times one more than the digit, for example '3' gives 2400 * 4 =
// 9600. Every other character, including NUL, gives 9600.
TEST(Class2Speed, EachDigitHasItsBitRate) {
  struct Case {
    char digit;
    unsigned rate;
  } cases[] = {
      {'0', 2400},  {'1', 4800},  {'2', 7200},  {'3', 9600},
      {'4', 12000}, {'5', 14400}, {'6', 9600},  // beyond the table: 9600
      {'9', 9600},  {'x', 9600},  {'\0', 9600},
  };
  for (const Case& c : cases) EXPECT_EQ(BitRateOfDigit(c.digit), c.rate) << "digit '" << c.digit << "'";
}

// A first field of 1 gives transfer mode 0, and any other value (0 or 2 here) gives 1. The second
// field is the rate digit, which is kept even when unknown. A missing or empty second field leaves
// digit '3' and speed 9600. Both "+FDCS:" and "+FCS:" are read, and blanks after the colon or a
// comma are skipped.
TEST(Class2Speed, FdcsLinesGiveTransferModeSpeedAndDigit) {
  struct Case {
    const char* line;
    uint8_t mode;
    unsigned speed;
    char digit;
    const char* reason;
  } cases[] = {
      {"+FDCS:1,4,0,2,0,0,0,0", 0, 12000, '4', "fine, 12000"},
      {"+FDCS: 0,5,0,2,0,0,0,0", 1, 14400, '5', "normal, blanks after the colon"},
      {"+FCS:1,0,0,2,0,0,0,0", 0, 2400, '0', "Class 2.0 spelling"},
      {"+FCS: 1, 2,0,2", 0, 7200, '2', "blanks after the comma"},
      {"+FDCS:0,1", 1, 4800, '1', "short list"},
      {"+FDCS:1,3,0", 0, 9600, '3', "9600"},
      {"+FDCS:2,4,0", 1, 12000, '4', "a resolution other than 1 is normal"},
      {"+FDCS:1", 0, 9600, '3', "no speed field"},
      {"+FDCS:1,", 0, 9600, '3', "empty speed field"},
      {"+FDCS:0,7,0", 1, 9600, '7', "an unknown digit is kept, its rate is 9600"},
  };
  // SCOPED_TRACE adds the reason to every failure inside this loop body, so a broken spelling
  // names its case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const FdcsValues v = ReadFdcsLine(c.line);
    EXPECT_EQ(v.transferMode, c.mode) << c.line;
    EXPECT_EQ(v.speed, c.speed) << c.line;
    EXPECT_EQ(v.bitRateDigit, c.digit) << c.line;
  }
}

// The third argument '4' is the digit returned when no digit follows the first dash. With the safe
// switch, a maximum above '3' is capped to '3', while '2' passes through.
TEST(Class2Speed, CapabilityListGivesTheMaximumDigit) {
  struct Case {
    const char* line;
    bool safe;
    char want;
    const char* reason;
  } cases[] = {
      {"(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7)", false, '5', "the digit after the first dash"},
      {"(0,1),(0-5),(0-2)", true, '3', "the safe line speed stops at 3"},
      {"(0,1),(0-2),(0-2)", true, '2', "below 3 stays with the safe switch"},
      {"(0,1),(0-3)", false, '3', "9600 modem"},
      {"(0,1),(0,1)", false, '4', "no dash: the digit stays"},
      {"(0,1),(0-", false, '4', "nothing after the dash: the digit stays"},
  };
  for (const Case& c : cases) EXPECT_EQ(CapabilityBitRateDigit(c.line, c.safe, '4'), c.want) << c.reason;
}

// For results, the last-result byte equals the result number, except FCERROR and +FCERROR, which
// give 4 but leave 81. A line gives -1 when it is not an exact, upper-case result at the start of
// the line: "ok", " OK", "NO", "RINGING" and the +FCLASS and +FDCS lines. RING while initialising
// also gives -1.
TEST(AnswerLines, ResultNumbersAndLastResultBytes) {
  struct Case {
    const char* text;
    bool initialising;
    int result;
    uint8_t last;
    const char* reason;
  } cases[] = {
      {"OK", false, 0, 0, "OK"},
      {"CONNECT 9600", false, 1, 1, "CONNECT with a rate"},
      {"RING", false, 2, 2, "a ring"},
      {"RING", true, -1, 0, "a ring while the modem is initialised is no result"},
      {"RINGING", false, -1, 0, "RINGING is not a ring"},
      {"NO CARRIER", false, 3, 3, "no carrier"},
      {"ERROR", false, 4, 4, "error"},
      {"FCERROR", false, 4, 81, "FCERROR"},
      {"+FCERROR", false, 4, 81, "+FCERROR"},
      {"NO DIALTONE", false, 6, 6, "no dial tone"},
      {"BUSY", false, 7, 7, "busy"},
      {"NO ANSWER", false, 8, 8, "no answer"},
      {"+FCON", false, 101, 101, "fax connection"},
      {"+FCLASS: 0,1,2", false, -1, 0, "a class list is no result"},
      {"+FDCS:1,4,0", false, -1, 0, "connection parameters are no result"},
      {"ok", false, -1, 0, "results are upper case"},
      {" OK", false, -1, 0, "results start the line"},
      {"NO", false, -1, 0, "a part of a result"},
  };
  for (const Case& c : cases) {
    const AnswerResult r = ClassifyResultLine(c.text, c.initialising);
    EXPECT_EQ(r.result, c.result) << c.reason;
    // The last-result byte is pinned only for lines that are results; for -1 the test leaves it
    // unchecked.
    if (c.result >= 0) EXPECT_EQ(r.lastByte, c.last) << c.reason;
  }
}

// '0' is expected only when every bit of 0x4E is set; extra bits such as the low one or 0x80 do
// not matter. Clearing any single bit of 0x40, 0x08, 0x04 or 0x02 gives '2'.
TEST(Class1Frames, PostPageDigitOfTheFrameCode) {
  struct Case {
    uint8_t fcf;
    char want;
    const char* reason;
  } cases[] = {
      {0x4E, '0', "exactly the bits 0x4E: more pages"},
      {0x4F, '0', "0x4E and the low bit"},
      {0xFE, '0', "every bit but the low one"},
      {0x2E, '2', "0x2E: end of procedure"},
      {0x8F, '2', "0x40 missing"},
      {0x4C, '2', "0x02 missing"},
      {0x4A, '2', "0x04 missing"},
      {0x46, '2', "0x08 missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(PostPageDigitOfFrame(c.fcf), c.want) << c.reason;
}

// The second argument is how many input characters are read. '{', '}', control bytes and 0x7F are
// dropped, so the accepted range ends below '{'.
TEST(RemoteId, CharactersOutsideThePrintableRangeAreDropped) {
  EXPECT_EQ(FilterRemoteId("+1 555{0100}", 12), "+1 5550100");
  // The literal is split so that the hex escapes \x02 and \x7f do not swallow the letters after
  // them.
  EXPECT_EQ(FilterRemoteId("\x01\x02"
                           "AB\x7f"
                           "C",
                           6),
            "ABC");
  // The 24-digit input comes back as its first 20 digits, so the result is cut at 20 characters.
  EXPECT_EQ(FilterRemoteId("123456789012345678901234", 24), "12345678901234567890");
}

// The mark sits in the first six bytes, and trailing bytes do not matter, as the 0xFF case shows.
// Both byte orders of the run are accepted, and one stray bit (0x81) breaks the mark. In the
// doubled-DLE cases, the second 0x10 of a pair is skipped before the pattern is compared.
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

// The raw frame has one stuffed DLE pair and ends in DLE ETX. Unstuffing keeps a single 0x10 and
// drops the closing pair, so the 9 raw bytes become FF 13 80 00 10 4E, which is 6 bytes.
TEST(Class1Frames, DleStuffingIsUndoneBeforeFieldsAreRead) {
  const uint8_t raw[] = {0xFF, 0x13, 0x80, 0x00, 0x10, 0x10, 0x4E, 0x10, 0x03};
  uint8_t out[16];
  size_t n = UnstuffFrame(raw, sizeof raw, out, sizeof out);
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(out[4], 0x10);
  EXPECT_EQ(out[5], 0x4E);
  // The reader is reset before the unstuffed frame is fed, so the values checked next come from
  // this frame alone.
  ResetModemReader();
  ReadClass1Frame(out, n);
  EXPECT_TRUE(CallValues().remoteDisKept);
  EXPECT_EQ(CallValues().remoteDisRate, 0x10);  // the data DLE, not its stuffing twin
}

// TakeModemLogText drains the log, so this first call discards whatever earlier tests left, and
// each later call sees only text added since the one before.
TEST(ModemTrace, LineIsFilteredCutAndBounded) {
  TakeModemLogText();
  // '{', '|', '}', '~' and the control byte are dropped, and the stored line ends in a single \r.
  ModemTrace(1, "OUT: AT{|}~\x01\r");
  EXPECT_EQ(TakeModemLogText(), "OUT: AT\r");
  // Level 0 puts nothing into the drained log text.
  ModemTrace(0, "capture only");
  EXPECT_EQ(TakeModemLogText(), "");
  std::string longText(200, 'a');
  ModemTrace(1, longText.c_str());
  // A 200-character line is stored as its first 125 characters plus \r.
  EXPECT_EQ(TakeModemLogText(), std::string(125, 'a') + "\r");
  // Forty lines of over 100 bytes each exceed the log, and what is drained is capped at
  // kModemLogSize - 1 characters.
  for (int i = 0; i < 40; ++i) ModemTrace(1, std::string(100, 'b').c_str());
  EXPECT_EQ(TakeModemLogText().size(), kModemLogSize - 1);
}

// Two writers race while a feeder drains the log about every millisecond. Every drained chunk is
// then split at \r, and only whole ten-letter lines of one kind may appear, so the two writers'
// text must never interleave within a line.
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
  // stop is set only after both writers have joined, so the feeder drains throughout. The final
  // drain after the feeder's join collects lines written after its last pass.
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
        // A chunk that ends without \r passes only when it filled the log, where its last line may
        // be cut at the bound.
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
