// The AT answer reader: answer lines classified and read. Answers are written
// by the test into the far end of a pseudo-terminal the channel's port has open.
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
#include "shell/channel.h"

using namespace tarvix;

namespace {

// ---------------------------------------------------------------------------
// The reader over a pty.

class ReaderTest : public ::testing::Test {
 protected:
  // The master end of the pseudo-terminal, where the test plays the modem.
  int master_ = -1;
  // SetUp opens the slave directly at 19200 with the other line fields off. It then resets the
  // reader, the session words and every engine flag the reader consults, and drains the modem log,
  // so each test starts from a quiet state.
  void SetUp() override {
    int slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ASSERT_EQ(g_Modem1Port.Open(name, ""), 0);
    ASSERT_EQ(g_Modem1Port.SetLine({19200, false, false, false}), 0);
    ResetModemReader();
    ResetModemSessionFlags();
    SetSessionState(0);
    EngineBusy = 0;
    EngineInitialising = 0;
    EnginePauseFlag = 0;
    RingWaitActive = 0;
    RequestFlagsClear(0xFF);
    SessionAbortRequest = 0;
    g_ModemWork = {};
    TakeModemLogText();
  }
  void TearDown() override {
    g_Modem1Port.Close();
    if (master_ >= 0) ::close(master_);
  }
  void Far(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }
  // Polls the master in 20 ms steps until want bytes arrive, checking a five-second deadline
  // between reads. It returns whatever came, possibly less than want, so a timeout shows up as a
  // mismatch at the caller.
  std::string FarRead(size_t want) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 20);
      char buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
    return got;
  }
};

// Each answer is fed and then read with 3 as the second argument. RINGING is skipped and the BUSY
// after it is taken, the "ATZ\r" echo line is read past, and the lower-case "ok" is skipped until
// the exact "OK".
TEST_F(ReaderTest, AnswerLinesGiveTheirResultNumbers) {
  struct Case {
    const char* answer;
    uint8_t result;
    uint8_t lastByte;
  } cases[] = {
      {"\r\nOK\r\n", 0, 0},           {"\r\nCONNECT\r\n", 1, 1},
      {"\r\nRING\r\n", 2, 2},         {"\r\nNO CARRIER\r\n", 3, 3},
      {"\r\nERROR\r\n", 4, 4},        {"\r\nNO DIALTONE\r\n", 6, 6},
      {"\r\nBUSY\r\n", 7, 7},         {"\r\nNO ANSWER\r\n", 8, 8},
      {"\r\n+FCON\r\n", 101, 101},    {"\r\n+FCERROR\r\n", 4, 81},
      {"\r\nFCERROR\r\n", 4, 81},     {"\r\nRINGING\r\n\r\nBUSY\r\n", 7, 7},  // RINGING is no ring
      {"ATZ\r\r\nOK\r\n", 0, 0},                                              // the echo is read past
      {"\r\nok\r\n\r\nOK\r\n", 0, 0},                                         // exact case
  };
  for (const Case& c : cases) {
    Far(c.answer);
    EXPECT_EQ(ReadModemResponse(20, 3), c.result) << c.answer;
    EXPECT_EQ(g_LastModemResult.load(), c.lastByte) << c.answer;
    // Purging the port and zeroing the read position and fill keep one case's leftovers out of the
    // next.
    g_Modem1Port.PurgeInput();
    g_ModemRxPos = g_ModemRxFill = 0;
  }
}

// With EngineInitialising set, RING is passed over and the read goes on to OK.
TEST_F(ReaderTest, RingDuringInitialisationIsNotReported) {
  EngineInitialising = 1;
  Far("\r\nRING\r\n\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 3), kResOk);
}

// With no input, a second argument of 0 returns kResError after one poll, and 1 returns it after
// waiting.
TEST_F(ReaderTest, SilenceTimesOutAndZeroSecondsReturnsAfterOnePoll) {
  EXPECT_EQ(ReadModemResponse(20, 0), kResError);
  EXPECT_EQ(ReadModemResponse(20, 1), kResError);
}

// The 80 X's and "OK" form one overlong line, so the whole line is dropped and the read fails. In
// the second feed, the Y line is dropped, but the OK on its own line is read.
TEST_F(ReaderTest, AnOverlongLineIsDroppedAndReadingGoesOn) {
  Far(std::string(80, 'X') + "OK\r\n");  // "OK" rides at the end of the dropped line
  EXPECT_EQ(ReadModemResponse(20, 1), kResError);
  Far(std::string(80, 'Y') + "\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
}

// A busy engine in state 102 ends the 30-second read with kResError; finishing in under 20 seconds
// shows the read did not wait it out.
TEST_F(ReaderTest, AbortOfARunningSessionEndsTheRead) {
  EngineBusy = 1;
  SetSessionState(102);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadModemResponse(20, 30), kResError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  // The sticky abort word does the same.
  SetSessionState(200);
  SessionAbortRequest = 1;
  EXPECT_EQ(ReadModemResponse(20, 30), kResError);
  SessionAbortRequest = 0;
  SetSessionState(102);
  // Not while the modem is being initialised.
  EngineInitialising = 1;
  // With EngineInitialising set, state 102 no longer cuts the read, and OK is returned.
  Far("\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 3), kResOk);
}

// The channel time-out (command 32972) reaches the engine through the cancel hook of
// slot 0: the job reads "interface timed out" and the read blocked for ten minutes ends.
// Reads stay cut short until the hang-up resets the session words.
TEST_F(ReaderTest, ChannelTimeoutEndsABlockedReadAndMarksTheJob) {
  InstallModem1CancelHook();
  EngineBusy = 1;
  SetSessionState(kStateSendingFax);
  std::atomic<int> result{-1};
  // The engine thread blocks in a 600-second read. The 100 ms sleep lets it start waiting before
  // the time-out is raised.
  std::thread engine([&] { result = ReadModemResponse(20, 600); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tarvix::HandleChannelTimeout(0);
  engine.join();  // without the cancel this join waits the whole 600 s
  EXPECT_EQ(result.load(), kResError);
  EXPECT_EQ(SessionState(), uint32_t(kStateInterfaceTimedOut));
  EXPECT_EQ(tarvix::ChannelTimedOut[0].load(), 1);
  // Even with OK pending, the read still returns kResError until ResetModemSessionFlags; after
  // that, the same OK is read.
  Far("\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 600), kResError);
  ResetModemSessionFlags();
  EXPECT_EQ(ReadModemResponse(20, 5), kResOk);
  // The channel words are reset so the time-out does not carry into later tests.
  tarvix::ResetChannelWords();
}

// A write that cannot go out (the far end sent XOFF) is ended by the time-out too.
TEST_F(ReaderTest, ChannelTimeoutEndsABlockedWrite) {
  InstallModem1CancelHook();
  // The line is set with its third field on. After the XOFF byte is taken, output to the far end
  // is held, so the flush below cannot complete.
  ASSERT_EQ(g_Modem1Port.SetLine({19200, false, true, false}), 0);
  Far("\x13\r\nOK\r\n");
  ASSERT_EQ(ReadModemResponse(20, 5), kResOk);  // the XOFF has been taken
  std::vector<uint8_t> block(kModemBlock, 0x5A);
  // Queuing one block returns 1 even though it cannot go out yet.
  ASSERT_EQ(WriteModemBytes(block.data(), block.size(), 0), 1);
  std::atomic<int> flushed{-1};
  std::thread engine([&] { flushed = FlushModemPort(600000) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tarvix::HandleChannelTimeout(0);
  engine.join();
  EXPECT_EQ(flushed.load(), 0);
  // After the time-out, even a 10-byte write is refused with 0.
  EXPECT_EQ(WriteModemBytes(block.data(), 10, 0), 0) << "a cancelled channel takes no more bytes";
  ResetModemSessionFlags();
  // The session flags are reset and the held block is purged before the channel words are cleared,
  // so no queued bytes are left for later tests.
  PurgeModemOutput();
  tarvix::ResetChannelWords();
}

// With a ring wait active and kReqAnswerNow set, the 30-second read ends early with kResError.
TEST_F(ReaderTest, AnswerNowCutsARingWaitShort) {
  RingWaitActive = 1;
  ModemRequestFlags = kReqAnswerNow;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadModemResponse(20, 30), kResError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(ReaderTest, PauseHoldsTheReaderUntilReleased) {
  EnginePauseFlag = 1;
  Far("\r\nOK\r\n");
  std::atomic<int> result{-1};
  // The answer is already waiting, yet for 300 ms the result must stay -1. Once the pause is
  // released, the reader takes OK within its own limit.
  std::thread reader([&] { result = ReadModemResponse(20, 2); });
  // While paused nothing is taken from the port.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) EXPECT_EQ(result.load(), -1);
  EnginePauseFlag = 0;
  reader.join();
  EXPECT_EQ(result.load(), kResOk);
}

// In class-check mode, the reader stores the reported class text: "1" when 1 is listed, otherwise
// the last listed class. "+FCLASS: 0" gives "0", and answers such as "ok" and "error" are matched
// regardless of case. An error leaves the text empty.
TEST_F(ReaderTest, ClassCheckModePicksTheReportedClass) {
  struct Case {
    const char* answer;
    uint8_t result;
    const char* cls;
  } cases[] = {
      {"AT+FCLASS=?\r\r\n0,1,2,2.0\r\n\r\nOK\r\n", 0, "1"},
      {"\r\n0,2.0\r\n\r\nOK\r\n", 0, "2.0"},
      {"\r\n(0,2)\r\n\r\nOK\r\n", 0, "2"},
      {"\r\n+FCLASS: 0\r\n\r\nok\r\n", 0, "0"},  // case-blind
      {"\r\nerror\r\n", 4, ""},
  };
  for (const Case& c : cases) {
    // The text is cleared before each case, so an empty expectation proves nothing was stored.
    g_ReportedClassText[0] = 0;
    g_ClassCheckMode = 1;
    Far(c.answer);
    EXPECT_EQ(ReadModemResponse(20, 2), c.result) << c.answer;
    EXPECT_STREQ(g_ReportedClassText, c.cls) << c.answer;
    g_ClassCheckMode = 0;
  }
}

// Outside class-check mode, a +FCLASS list sets g_ListedClass to 3, the same as ParseClassList
// gives for a list ending in 2.0, and leaves g_ClassInUse at 1.
TEST_F(ReaderTest, ListedClassNeverReplacesTheClassInUse) {
  g_ClassInUse = 1;
  Far("\r\n+FCLASS: 0,1,2,2.0\r\n\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  EXPECT_EQ(g_ListedClass.load(), 3);
  EXPECT_EQ(g_ClassInUse.load(), 1);
}

// With g_AwaitTxList set, the full list becomes g_DisTxByte 0x6C, as in the parser test. With
// g_AwaitRxList and the safe line speed, the shorter list becomes g_DisRxByte 0x4E.
TEST_F(ReaderTest, ModulationListsBecomeDisBytes) {
  g_AwaitTxList = 1;
  Far("\r\n3,24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  // Each await flag is cleared after its read, so the next list lands only in the other byte.
  g_AwaitTxList = 0;
  EXPECT_EQ(g_DisTxByte, 0x6C);
  g_AwaitRxList = 1;
  g_ModemWork.safeLineSpeed = 1;
  Far("\r\n3,24,48,72,96,145,146\r\n\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  g_AwaitRxList = 0;
  EXPECT_EQ(g_DisRxByte, 0x4E);
}

// The +FTSI id loses its quotes and the 0x01 byte but keeps its leading and trailing spaces. +FDCS
// 1,5 gives 14400 and digit '5', +FET 2 gives post-page digit '2', and +FHNG gives "00". The
// closing OK, which has no \r\n before it, still ends the read.
TEST_F(ReaderTest, PlusFLinesFillTheSession) {
  Far("\r\n+FTSI: \"  +49 30\x01 1234  \"\r\n\r\n+FDCS: 1,5,0,2,0,0,0,0\r\n\r\n+FET: 2\r\n\r\n+FHNG: "
      "00\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  EXPECT_STREQ(SessionRemoteId(), "  +49 30 1234  ");
  EXPECT_EQ(CallValues().connectionSpeed, 14400u);
  EXPECT_EQ(CallValues().bitRateDigit, '5');
  EXPECT_EQ(CallValues().postPageDigit, '2');
  EXPECT_STREQ(CallValues().hangupCode, "00");
}

// The reader applies the capability parser: '5' first, then '3' once the safe line speed is on.
// g_AwaitCapList stays set across both reads.
TEST_F(ReaderTest, CapabilityListGivesTheMaximumBitRateDigit) {
  g_AwaitCapList = 1;
  Far("\r\n(0,1),(0-5),(0-4),(0-2),(0),(0),(0),(0-7)\r\n\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  EXPECT_EQ(g_MaxBitRateDigit, '5');
  g_ModemWork.safeLineSpeed = 1;
  Far("\r\n(0,1),(0-5),(0-4)\r\n\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  EXPECT_EQ(g_MaxBitRateDigit, '3');
  g_AwaitCapList = 0;
}

// After FF 03 and the frame code come 20 id characters and DLE ETX. "4321" followed by 16 spaces
// comes out as "1234", so the characters are reversed and the blanks, which end up in front after
// reversal, are dropped.
TEST_F(ReaderTest, Class1TsiFrameGivesTheRemoteId) {
  std::string frame("\xFF\x03\x43", 3);
  frame += "4321";
  frame += std::string(16, ' ');
  frame += "\x10\x03";
  Far(frame + "\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  EXPECT_STREQ(SessionRemoteId(), "1234");
  EXPECT_TRUE(CallValues().remoteIdSeen);
}

// The command reaches the far end unchanged. The log then holds an "OUT: " line for it and an "IN
// : " line for the answer, each ended by \r, and a second drain is empty.
TEST_F(ReaderTest, WrittenCommandAndAnswerAppearInTheModemLog) {
  SendModemCommand("AT+FCLASS=1\r");
  EXPECT_EQ(FarRead(12), "AT+FCLASS=1\r");
  Far("\r\nOK\r\n");
  EXPECT_EQ(ReadModemResponse(20, 2), kResOk);
  EXPECT_EQ(TakeModemLogText(), "OUT: AT+FCLASS=1\rIN : OK\r");
  EXPECT_EQ(TakeModemLogText(), "");
}

}  // namespace
