// The Class 2 and 2.0 pieces that need no modem: the page-end bytes of both classes in
// both bit orders, DLE stuffing of page data, the session parameter command, the page
// report and hang-up code rules, the answers the reader picks values from, the bit order
// a +FBO/+FBOR value gives, and the event error of each step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faxengine/class2.h"
#include "faxengine/engine_errors.h"
#include "faxengine/engine_state.h"
#include "faxengine/fax_session.h"
#include "faxengine/modem_io.h"
#include "shell/faxevent.h"

using namespace tarvix;

namespace {

using Bytes = std::vector<uint8_t>;

// Undoes the DLE doubling of page data up to a DLE followed by anything else; the
// byte after that DLE goes to *mark (0 when the data ended without one).
Bytes Unstuff(const Bytes& in, uint8_t* mark) {
  Bytes out;
  *mark = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != 0x10) {
      out.push_back(in[i]);
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == 0x10) {
      out.push_back(0x10);
      ++i;
      continue;
    }
    *mark = i + 1 < in.size() ? in[i + 1] : 0xFF;
    break;
  }
  return out;
}

// Counts T.4 EOLs (at least eleven 0 bits, then a 1) in data read in transmission
// order: bit 0 first of each byte when lsbFirst, else bit 7 first. Written from T.4,
// independently of the engine's tables.
int CountEols(const Bytes& data, bool lsbFirst) {
  int zeros = 0;
  int eols = 0;
  for (uint8_t byte : data) {
    for (int k = 0; k < 8; ++k) {
      const int bit = lsbFirst ? (byte >> k) & 1 : (byte >> (7 - k)) & 1;
      if (bit == 0) {
        ++zeros;
      } else {
        if (zeros >= 11) ++eols;
        zeros = 0;
      }
    }
  }
  return eols;
}

TEST(Class2PageEnd, EachClassAndBitOrderEndsItsWay) {
  struct Case {
    uint16_t cls;
    bool more;
    bool reversed;
    uint8_t mark;  // the byte after the closing DLE
    int eols;      // EOLs of the RTC in the data before it
    const char* why;
  } cases[] = {
      {2, false, false, 0x03, 6, "Class 2: RTC then DLE ETX"},
      {2, true, false, 0x03, 6, "Class 2 says more pages with AT+FET=0, not in the data"},
      {2, false, true, 0x03, 6, "reversed order: the RTC reversed, DLE ETX as is"},
      {3, true, false, 0x2C, 0, "Class 2.0, another page follows: DLE ','"},
      {3, false, false, 0x2E, 0, "Class 2.0, the last page: DLE '.'"},
      {3, true, true, 0x2C, 0, "the marks are no page data: never reversed"},
  };
  for (const Case& c : cases) {
    const Bytes end = Class2PageEnd(c.cls, c.more, c.reversed);
    uint8_t mark = 0;
    const Bytes data = Unstuff(end, &mark);
    EXPECT_EQ(mark, c.mark) << c.why;
    EXPECT_EQ(CountEols(data, !c.reversed), c.eols) << c.why;
  }
  // The Class 2 sequence in direct order is the one the Class 1 pages end with.
  EXPECT_EQ(Class2PageEnd(2, false, false),
            (Bytes{0x00, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x10, 0x03, 0x00}));
  // Reversed: 08 becomes 10, which goes out doubled; 80 becomes 01.
  EXPECT_EQ(Class2PageEnd(2, false, true), (Bytes{0x00, 0x00, 0x10, 0x10, 0x01, 0x00, 0x10, 0x10, 0x01, 0x00,
                                                  0x10, 0x10, 0x01, 0x00, 0x10, 0x03, 0x00}));
  EXPECT_EQ(Class2PageEnd(3, true, false), (Bytes{0x10, 0x2C}));
  EXPECT_EQ(Class2PageEnd(3, false, false), (Bytes{0x10, 0x2E}));
}

TEST(Class2PageData, StuffingDoublesDleAfterTheBitOrder) {
  struct Case {
    Bytes in;
    bool reversed;
    Bytes want;
    const char* why;
  } cases[] = {
      {{0x10}, false, {0x10, 0x10}, "a DLE of the data goes out doubled"},
      {{0x08}, true, {0x10, 0x10}, "08 reversed is a DLE: doubled after reversing"},
      {{0x10}, true, {0x08}, "a DLE reversed is 08: not doubled"},
      {{0x01, 0x80, 0xF0, 0x0F}, true, {0x80, 0x01, 0x0F, 0xF0}, "each byte reversed"},
      {{0x01, 0x80, 0xF0, 0x0F}, false, {0x01, 0x80, 0xF0, 0x0F}, "direct order: as is"},
      {{0x10, 0x03}, false, {0x10, 0x10, 0x03}, "data that looks like DLE ETX does not end the page"},
      {{}, true, {}, "nothing in, nothing out"},
  };
  for (const Case& c : cases) {
    Bytes out{0xAA};  // appends
    StuffPageData(c.in.data(), c.in.size(), c.reversed, out);
    Bytes want{0xAA};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << c.why;
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t r = ReverseBitOrder(static_cast<uint8_t>(b));
    for (int k = 0; k < 8; ++k) ASSERT_EQ((b >> k) & 1, (r >> (7 - k)) & 1) << b;
  }
}

TEST(Class2Commands, SessionParametersCarryResolutionAndBitRate) {
  struct Case {
    uint16_t cls;
    bool fine;
    char digit;
    const char* want;
  } cases[] = {
      {2, true, '5', "AT+FDCC=1,5\r"}, {2, false, '3', "AT+FDCC=0,3\r"}, {3, true, '3', "AT+FCC=1,3\r"},
      {3, false, '5', "AT+FCC=0,5\r"}, {3, false, 0, "AT+FCC=0,3\r"},  // no capability list read yet: 9600
  };
  for (const Case& c : cases) EXPECT_EQ(SessionParameterCommand(c.cls, c.fine, c.digit), c.want) << c.want;
}

TEST(Class2Reports, PageReportIsTheFirstField) {
  struct Case {
    const char* line;
    int want;
  } cases[] = {
      {"+FPTS:1,2200,0,0", 1},                  // Class 2: page good, line count...
      {"+FPTS:2", 2},                           // page bad (RTN)
      {"+FPS:1,0,0,0,0", 1},                    // Class 2.0
      {"+FPS: 3,1100", 3},                      // good, retrain (RTP): a blank after the colon
      {"+FPS:5", 5},           {"+FPS:", -1},   // no field
      {"+FPS:x", -1},          {"+FET:0", -1},  // no page report
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePageReport(c.line), c.want) << c.line;
}

TEST(Class2Reports, OnlyZeroHangupCodesEndWell) {
  struct Case {
    const char* code;
    bool failure;
  } cases[] = {
      {"0", false}, {"00", false}, {"", false},   // none read
      {"1", true},  {"50", true},  {"10", true},  // the Class 2 codes are decimal...
      {"1A", true}, {"F0", true},                 // ... those of 2.0 hexadecimal
  };
  for (const Case& c : cases) EXPECT_EQ(HangupCodeIsFailure(c.code), c.failure) << "'" << c.code << "'";
}

TEST(Class2Reports, BitOrderValuesOneAndThreeReversePageData) {
  struct Case {
    uint8_t value;
    bool reversed;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};  // 2 reverses only phase B/D
  for (const Case& c : cases) EXPECT_EQ(PhaseCReversed(c.value), c.reversed) << int(c.value);
  struct ReceiveCase {
    uint16_t cls;
    uint8_t value;
    bool msbFirst;
    const char* why;
  } received[] = {
      {3, 0, false, "Class 2.0 direct: bit 0 first, as on the line"},
      {3, 1, true, "Class 2.0 reversed phase C"},
      {2, 0, true, "Class 2 modems hand received data over bit 7 first with +FBOR=0"},
      {2, 1, false, "... and bit 0 first with +FBOR=1"},
      {2, 2, true, "+FBOR=2 reverses phase B/D only"},
  };
  for (const ReceiveCase& c : received) EXPECT_EQ(ReceivedDataMsbFirst(c.cls, c.value), c.msbFirst) << c.why;
  g_ModemBitOrder = 1;
  EXPECT_TRUE(ModemPhaseCReversed());
  ForgetModemBitOrder();  // a class set: the modem's default, direct order
  EXPECT_FALSE(ModemPhaseCReversed());
}

TEST(Class2Reports, EachStepHasItsEventError) {
  struct Case {
    Class2Step step;
    uint16_t cls;
    uint16_t want;
  } cases[] = {
      {Class2Step::kSendEstablish, 2, Snd_EstabConnection_11},
      {Class2Step::kSendEstablish, 3, Snd_EstabConnection_12},
      {Class2Step::kPageStart, 2, Snd_StartTransmission},
      {Class2Step::kCoverPageStart, 3, Snd_AddCoverPage},
      {Class2Step::kPageEnd, 3, Snd_FinishPage},
      {Class2Step::kMorePages, 2, Snd_AnotherPage},
      {Class2Step::kCoverMorePages, 2, Snd_AnotherPageProc_1},
      {Class2Step::kEndOfProcedure, 2, Snd_SendFaxEnd},
      {Class2Step::kReceiveEstablish, 3, Rcv_EstabConnection},
      {Class2Step::kReceivePageStart, 2, Rcv_BaudRate},
      {Class2Step::kReceivePostPage, 3, Rcv_GetAllPageData_1},
  };
  // The numbers as the event error texts know them.
  const uint16_t numbers[] = {2018, 2019, 2025, 2001, 2027, 2029, 2002, 2030, 1012, 1027, 1023};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Class2StepError(cases[i].step, cases[i].cls), cases[i].want) << i;
    EXPECT_EQ(cases[i].want, numbers[i]) << i;
  }
}

// The reader picks the Class 2 values out of the modem's answer lines into the bound
// session.
class Class2ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModemReader();
    session_.record = NewFaxEvent();
    session_.record.TransferMode = 1;
  }
  int Line(const char* text) {
    return HandleAnswerLine(text, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  }
  FaxSession session_;
};

TEST_F(Class2ReaderTest, AnswersGiveTheirValues) {
  SessionBinding bind(session_);
  ReaderValues& v = session_.reader;
  EXPECT_EQ(Line("+FCON"), kResFcon) << "Class 2 connection";
  EXPECT_EQ(Line("+FCO"), kResFcon) << "Class 2.0 connection";
  EXPECT_EQ(Line("+FCSI:\"  +49 30 1234\""), -1);
  EXPECT_STREQ(session_.record.RemoteId, "  +49 30 1234");
  EXPECT_EQ(Line("+FDCS:1,5,0,2,0,0,0,0"), -1);
  EXPECT_EQ(session_.record.TransferMode, 0) << "vertical resolution 1: fine";
  EXPECT_EQ(v.connectionSpeed, 14400u);
  EXPECT_EQ(Line("+FCS:0,3,0,2,0,0,0,0"), -1);
  EXPECT_EQ(session_.record.TransferMode, 1) << "0: normal";
  EXPECT_EQ(v.connectionSpeed, 9600u);
  EXPECT_EQ(Line("+FPTS:1,2200,0,0"), -1);
  EXPECT_EQ(v.pageReport, 1);
  EXPECT_EQ(Line("+FPS:2,1100,0,0,0"), -1);
  EXPECT_EQ(v.pageReport, 2);
  EXPECT_EQ(Line("+FET:0"), -1);
  EXPECT_EQ(v.postPageDigit, '0');
  EXPECT_EQ(Line("+FHNG:0"), -1);
  EXPECT_STREQ(v.hangupCode, "0");
  EXPECT_FALSE(HangupCodeIsFailure(v.hangupCode));
  EXPECT_EQ(Line("+FHS:23"), -1);
  EXPECT_STREQ(v.hangupCode, "23");
  EXPECT_TRUE(HangupCodeIsFailure(v.hangupCode));
  EXPECT_EQ(Line("+FHNG: 50"), -1);
  EXPECT_STREQ(v.hangupCode, "50");
  EXPECT_EQ(Line("OK"), kResOk);
}

TEST_F(Class2ReaderTest, AStepIsGoodOnlyWithAGoodReportAndNoHangup) {
  SessionBinding bind(session_);
  struct Case {
    const char* report;  // a line read before the result, or null
    uint8_t result;
    bool good;
    const char* why;
  } cases[] = {
      {nullptr, kResOk, true, "OK alone"},
      {"+FPTS:1,2200", kResOk, true, "page good"},
      {"+FPS:1", kResOk, true, "page good (2.0)"},
      {"+FPTS:2", kResOk, false, "page bad: never a success"},
      {"+FPS:3", kResOk, false, "anything but 1 fails"},
      {"+FHNG:0", kResOk, true, "normal end of the call"},
      {"+FHS:00", kResOk, true, "normal end (2.0)"},
      {"+FHNG:50", kResOk, false, "a hang-up code mid-session"},
      {"+FHS:25", kResOk, false, "a hang-up code (2.0)"},
      {nullptr, kResError, false, "ERROR or silence"},
  };
  for (const Case& c : cases) {
    ClearPageReport(session_);
    session_.reader.hangupCode[0] = 0;
    if (c.report) Line(c.report);
    EXPECT_EQ(Class2AnswerGood(session_, c.result), c.good) << c.why;
  }
}

}  // namespace
