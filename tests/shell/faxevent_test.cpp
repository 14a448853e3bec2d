/*
 * Tests the fixed-size fax event record and the notify handshake around it. Encoding writes a
 * four-byte signature and then every field little-endian at a fixed offset, and decoding reverses
 * that byte for byte, cutting any unterminated text to its field. A retry count is packed into
 * bits of Flags, and a poster waits until a window thread has taken its notify block. Le32 and
 * Le16 read the encoded buffer the same way on any host.
 */
#include "shell/faxevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "shell/utils.h"

using namespace tarvix;

namespace {

// Assembles four bytes low first. The cast on p[3] keeps the shift by 24 out of signed int, so a
// top byte of 0xFF, as for EventNumber -2, gives 0xFFFFFFFE.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Two bytes low first; for example, 0x34 then 0x12 gives 0x1234.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each field gets its own value, so a field written at the wrong offset or width shows up as a
// mismatch.
TEST(FaxEvent, FieldsLieAtTheirOffsetsLittleEndian) {
  FaxEvent ev = NewFaxEvent();
  ev.Flags = 0x2044;
  strcpy(ev.InternetJobId, "JOB-1");
  ev.EventNumber = -2;
  ev.EventType = 4;
  ev.TransferMode = 1;
  ev.State = 302;
  ev.QueuedTime = 0x1234;
  ev.QueuedDate = 0x5678;
  ev.ScheduledTime = 0x9ABC;
  ev.ScheduledDate = 0xDEF0;
  ev.ConcludedTime = 0x0102;
  ev.ConcludedDate = 0x0304;
  ev.ConnectedSeconds = 59;
  ev.ConnectedMinutes = 58;
  ev.ConnectedHours = 99;
  ev.Pages = 12;
  ev.PagesTransferred = 11;
  ev.CoverPageUse = 2;
  ev.NumberOfErrors = 0xBEEF;
  ev.EventError = 2039;
  ev.DeleteAfterSend = 1;
  ev.LastModemResult = 101;
  ev.CoverPageSent = 1;
  ev.PageHeader = 1;
  strcpy(ev.From, "From");
  strcpy(ev.Recipient, "Recipient");
  strcpy(ev.FaxNumber, "5550100");
  strcpy(ev.Subject, "Subject");
  strcpy(ev.RemoteId, "RID");
  strcpy(ev.FaxBookPath, "/fb");
  strcpy(ev.SourceFile, "/src.dcx");
  strcpy(ev.DestinationFile, "/dst.dcx");
  strcpy(ev.CoverPageFile, "/c.cvr");
  strcpy(ev.CoverPageImage, "/c.pcx");

  uint8_t b[kFaxEventSize];
  EncodeFaxEvent(ev, b);
  const uint8_t signature[4] = {0xAD, 0x07, 0x28, 0x01};
  EXPECT_EQ(memcmp(b, signature, 4), 0);
  EXPECT_EQ(Le32(b + 4), 0x2044u);
  EXPECT_STREQ(reinterpret_cast<char*>(b + 20), "JOB-1");
  // A negative EventNumber is stored in two's complement: -2 becomes 0xFFFFFFFE.
  EXPECT_EQ(Le32(b + 52), 0xFFFFFFFEu);
  EXPECT_EQ(b[56], 4);
  EXPECT_EQ(b[57], 1);
  EXPECT_EQ(Le32(b + 60), 302u);
  EXPECT_EQ(Le16(b + 68), 0x1234);
  EXPECT_EQ(Le16(b + 70), 0x5678);
  EXPECT_EQ(Le16(b + 72), 0x9ABC);
  EXPECT_EQ(Le16(b + 74), 0xDEF0);
  EXPECT_EQ(Le16(b + 76), 0x0102);
  EXPECT_EQ(Le16(b + 78), 0x0304);
  EXPECT_EQ(b[80], 59);
  EXPECT_EQ(b[81], 58);
  EXPECT_EQ(b[82], 99);
  // The nine bytes between ConnectedHours and Pages must be written as zeros.
  for (int i = 83; i < 92; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i;
  EXPECT_EQ(Le32(b + 92), 12u);
  EXPECT_EQ(Le32(b + 96), 11u);
  EXPECT_EQ(b[100], 2);
  EXPECT_EQ(Le16(b + 102), 0xBEEF);
  EXPECT_EQ(Le16(b + 104), 2039);
  EXPECT_EQ(b[106], 1);
  EXPECT_EQ(b[107], 101);
  EXPECT_EQ(b[108], 1);
  EXPECT_EQ(b[109], 1);
  EXPECT_EQ(b[110], 1);
  // Each offset is the previous text's offset plus that field's size; for example, Recipient at
  // 191 is From's 111 plus 80.
  struct {
    size_t at;
    const char* text;
  } texts[] = {{111, "From"}, {191, "Recipient"}, {320, "5550100"},   {449, "Subject"}, {514, "RID"},
               {535, "/fb"},  {795, "/src.dcx"},  {1055, "/dst.dcx"}, {1315, "/c.cvr"}, {1575, "/c.pcx"}};
  for (auto& t : texts) EXPECT_STREQ(reinterpret_cast<char*>(b + t.at), t.text) << t.at;
  EXPECT_EQ(b[1835], 0);

  // The decode spot-checks a signed field, a 16-bit value with its top bit set, and the last text.
  FaxEvent back;
  ASSERT_TRUE(DecodeFaxEvent(b, sizeof b, &back));
  EXPECT_EQ(back.EventNumber, -2);
  EXPECT_EQ(back.NumberOfErrors, 0xBEEF);
  EXPECT_STREQ(back.CoverPageImage, "/c.pcx");
}

TEST(FaxEvent, AnyWellFormedRecordRoundTripsByteForByte) {
  std::mt19937 rng(1836);
  // Each end is a text field's offset plus its size; InternetJobId's 20 + 32 = 52 is where
  // EventNumber begins.
  const size_t text_ends[] = {20 + 32,   111 + 80,  191 + 129,  320 + 129,  449 + 65,  514 + 21,
                              535 + 260, 795 + 260, 1055 + 260, 1315 + 260, 1575 + 260};
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> bytes(kFaxEventSize);
    for (auto& x : bytes) x = static_cast<uint8_t>(rng());
    // Puts a zero in one of the last five bytes of each text, so decoding never has to cut a text.
    // Every byte, padding and reserved bytes included, must then survive the round trip.
    for (size_t end : text_ends) bytes[end - 1 - rng() % 5] = 0;  // every text terminated somewhere
    FaxEvent ev;
    ASSERT_TRUE(DecodeFaxEvent(bytes.data(), bytes.size(), &ev));
    std::vector<uint8_t> again(kFaxEventSize);
    EncodeFaxEvent(ev, again.data());
    EXPECT_EQ(again, bytes) << "round " << round;
  }
}

// With all bytes 'A', no text has a terminator. Decoding keeps each field's size minus one:
// Subject 65 to 64, RemoteId 21 to 20, CoverPageImage 260 to 259, InternetJobId 32 to 31.
TEST(FaxEvent, DecodingTerminatesUnterminatedTextsAndRefusesShortInput) {
  std::vector<uint8_t> bytes(kFaxEventSize, 'A');
  FaxEvent ev;
  EXPECT_FALSE(DecodeFaxEvent(bytes.data(), kFaxEventSize - 1, &ev));
  ASSERT_TRUE(DecodeFaxEvent(bytes.data(), bytes.size(), &ev));
  EXPECT_EQ(strlen(ev.Subject), 64u);
  EXPECT_EQ(strlen(ev.RemoteId), 20u);
  EXPECT_EQ(strlen(ev.CoverPageImage), 259u);
  EXPECT_EQ(strlen(ev.InternetJobId), 31u);
}

// The count takes seven bits starting at bit 6: 3 becomes 3 << 6 = 0xC0, and 200 keeps only 200 &
// 0x7F = 72. The other flags must stay as they were.
TEST(FaxEvent, RetryCounterUsesBitsSixToTwelve) {
  FaxEvent ev = NewFaxEvent();
  ev.Flags = kEventByModem | kEventRetry;
  SetRetryCount(&ev, 3);
  EXPECT_EQ(ev.Flags, kEventByModem | kEventRetry | (3u << 6));
  EXPECT_EQ(RetryCount(ev), 3u);
  SetRetryCount(&ev, 200);  // beyond 7 bits: only the low bits stay
  EXPECT_EQ(RetryCount(ev), 200u & 0x7F);
  EXPECT_EQ(ev.Flags & ~kEventRetryMask, kEventByModem | kEventRetry);
  EXPECT_EQ(ev.ModemNumber, 1);
  EXPECT_TRUE(HasFaxEventSignature(ev));
}

TEST(EventNotify, ThePosterWaitsUntilTheWindowTakesTheBlockOrCloses) {
  std::atomic<int32_t> open{1}, pending{1};
  EventNotify block;
  block.has_record = true;
  block.record = NewFaxEvent();
  block.record.EventNumber = 5;
  std::atomic<int32_t> seen{0};
  std::thread window([&] {
    while (pending.load() == 1) {
      // The window reads the record before it clears pending, so seen is 5 when the wait ends.
      seen = block.record.EventNumber;  // the window reads its copy, then clears the word
      pending = 0;
    }
  });
  WaitWhileNotifyPending(open, pending);
  window.join();
  EXPECT_EQ(pending.load(), 0);
  EXPECT_EQ(seen.load(), 5);

  pending = 1;
  std::thread closing([&] { open = 0; });
  // Here pending stays 1, so only open dropping to 0 can end the wait. The wait itself leaves
  // pending as it is.
  WaitWhileNotifyPending(open, pending);  // a closed window ends the wait too
  closing.join();
  EXPECT_EQ(pending.load(), 1);
}

}  // namespace
