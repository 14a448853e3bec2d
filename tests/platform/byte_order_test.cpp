/*
 * Tests the little-endian field helpers for 16-, 32- and 64-bit values, signed and unsigned. Each
 * table case is read through the pointer forms and written over a buffer filled with 0xAA, so a
 * byte that is skipped or misplaced shows in the comparison. Further tests cover the span forms at
 * an offset, appends to a vector and use in constant expressions.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace tarvix;

namespace {

// The byte images are written out by hand, low byte first, so a helper that swaps, drops
// or sign-extends a byte shows here.
struct Case16 {
  std::array<uint8_t, 2> bytes;
  uint16_t u;
  int16_t s;
  const char* why;
};
// Each case gives the bytes, the unsigned and signed values they stand for, and the reason used as
// the trace label.
const Case16 k16[] = {
    {{0x00, 0x00}, 0x0000, 0, "zero"},
    {{0x34, 0x12}, 0x1234, 0x1234, "low byte first"},
    {{0xFF, 0x00}, 0x00FF, 255, "a high low byte is not sign-extended into the high byte"},
    {{0x00, 0x80}, 0x8000, INT16_MIN, "the top bit is the sign"},
    {{0xFF, 0xFF}, 0xFFFF, -1, "all ones"},
};

TEST(ByteOrder, SixteenBitFieldsBothWays) {
  for (const Case16& c : k16) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(GetLe16(c.bytes.data()), c.u);
    EXPECT_EQ(GetLeI16(c.bytes.data()), c.s);
    // The 0xAA fill stays in any byte that the put does not write, so the comparison catches it.
    std::array<uint8_t, 2> out{0xAA, 0xAA};
    PutLe16(out.data(), c.u);
    EXPECT_EQ(out, c.bytes);
    out = {0xAA, 0xAA};
    PutLeI16(out.data(), c.s);
    EXPECT_EQ(out, c.bytes);
  }
}

struct Case32 {
  std::array<uint8_t, 4> bytes;
  uint32_t u;
  int32_t s;
  const char* why;
};
const Case32 k32[] = {
    {{0x78, 0x56, 0x34, 0x12}, 0x12345678u, 0x12345678, "low byte first"},
    {{0x80, 0x00, 0x00, 0x00}, 0x80u, 128, "a high bit in the low byte stays there"},
    {{0x00, 0x00, 0x00, 0x80}, 0x80000000u, INT32_MIN, "the top bit is the sign"},
    {{0xFE, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFEu, -2, "a small negative number"},
    {{0x01, 0x00, 0x01, 0x00}, 0x00010001u, 65537, "each byte lands in its own place"},
};

TEST(ByteOrder, ThirtyTwoBitFieldsBothWays) {
  for (const Case32& c : k32) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(GetLe32(c.bytes.data()), c.u);
    EXPECT_EQ(GetLeI32(c.bytes.data()), c.s);
    std::array<uint8_t, 4> out{};
    out.fill(0xAA);
    PutLe32(out.data(), c.u);
    EXPECT_EQ(out, c.bytes);
    out.fill(0xAA);
    PutLeI32(out.data(), c.s);
    EXPECT_EQ(out, c.bytes);
  }
}

struct Case64 {
  std::array<uint8_t, 8> bytes;
  uint64_t u;
  int64_t s;
  const char* why;
};
const Case64 k64[] = {
    {{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060708ull, 0x0102030405060708ll,
     "low byte first"},
    {{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 0x100000000ull, 0x100000000ll,
     "the upper half is not lost in a 32-bit shift"},
    {{0, 0, 0, 0, 0, 0, 0, 0x80}, 0x8000000000000000ull, INT64_MIN, "the top bit is the sign"},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX, -1, "all ones"},
};

TEST(ByteOrder, SixtyFourBitFieldsBothWays) {
  for (const Case64& c : k64) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(GetLe64(c.bytes.data()), c.u);
    EXPECT_EQ(GetLeI64(c.bytes.data()), c.s);
    std::array<uint8_t, 8> out{};
    out.fill(0xAA);
    PutLe64(out.data(), c.u);
    EXPECT_EQ(out, c.bytes);
    out.fill(0xAA);
    PutLeI64(out.data(), c.s);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(ByteOrder, SpanFormsReadAndWriteAtTheirOffsetOnly) {
  // The fields at offsets 1, 3 and 7 fill bytes 1 to 14, leaving bytes 0 and 15 at 0xEE. -3 is
  // written as FD followed by seven FF bytes.
  std::vector<uint8_t> record(16, 0xEE);
  PutLe16(record, 1, 0xBEEF);
  PutLe32(record, 3, 0xDEADBEEF);
  PutLeI64(record, 7, -3);
  const std::vector<uint8_t> want = {0xEE, 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE, 0xFD,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE};
  EXPECT_EQ(record, want) << "bytes before and after each field are left alone";
  EXPECT_EQ(GetLe16(record, 1), 0xBEEF);
  EXPECT_EQ(GetLe32(record, 3), 0xDEADBEEFu);
  EXPECT_EQ(GetLeI64(record, 7), -3);
  // Bytes 14 and 15 are FF and EE, read as 0xEEFF, which is negative as an int16.
  EXPECT_EQ(GetLeI16(record, 14), static_cast<int16_t>(0xEEFF));
  EXPECT_EQ(GetLeI32(record, 3), static_cast<int32_t>(0xDEADBEEF));
  EXPECT_EQ(GetLe64(record, 7), 0xFFFFFFFFFFFFFFFDull);

  std::array<uint8_t, 6> small{};
  PutLeI16(small, 0, -2);
  // Offset 2 plus 4 bytes ends exactly at the array's end. -16 is written as F0 FF FF FF.
  PutLeI32(small, 2, -16);
  EXPECT_EQ(small, (std::array<uint8_t, 6>{0xFE, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF}));
  // The explicit span form overwrites bytes 8 to 15.
  PutLe64(std::span<uint8_t>(record), 8, 1);
  EXPECT_EQ(GetLe64(record, 8), 1u);
}

TEST(ByteOrder, AppendsGrowAVectorLowByteFirst) {
  // Appends go after the existing 0x99, which is left in place.
  std::vector<uint8_t> out = {0x99};
  AppendLe16(out, 0x0201);
  AppendLe32(out, 0x06050403);
  AppendLe64(out, 0x0E0D0C0B0A090807ull);
  const std::vector<uint8_t> want = {0x99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(out, want);
}

TEST(ByteOrder, UsableInConstantExpressions) {
  constexpr uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
  // A failing static_assert stops compilation, and SUCCEED only records a pass at run time.
  static_assert(GetLe32(bytes) == 0x04030201u);
  static_assert(GetLeI16(bytes + 2) == 0x0403);
  SUCCEED();
}

}  // namespace
