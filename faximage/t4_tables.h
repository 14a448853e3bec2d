// Code tables of the T.4 one-dimensional (Modified Huffman) coding.
//
// Every code is held in transmission order: the first bit on the line is bit 0.
// The encoder tables give, for each run length 0..1728 of a colour, the whole
// code of that run (make-up code for the multiple of 64, then the terminating
// code), so a run is one table look-up. The decoder tables are indexed by the next
// 9 (white) or 13 (black) bits of the stream and give the code that starts there.
#pragma once

#include <array>
#include <cstdint>

namespace tarvix::faximage {

inline constexpr int kT4LinePixels = 1728;
inline constexpr int kT4LineBytes = 216;

// One code: its bits (first transmitted bit in bit 0) and its length.
struct T4Code {
  uint16_t bits;
  uint8_t length;
};

// The standard's tables, index = run length (terminating: 0-63), or run / 64 - 1
// (make-up: 64-1728).
extern const std::array<T4Code, 64> kT4WhiteTerminating;
extern const std::array<T4Code, 64> kT4BlackTerminating;
extern const std::array<T4Code, 27> kT4WhiteMakeUp;
extern const std::array<T4Code, 27> kT4BlackMakeUp;

// Whole code of one run 0..1728: up to 17 bits for white, 25 for black.
struct T4RunCode {
  uint32_t bits;
  uint32_t length;
};
extern const std::array<T4RunCode, kT4LinePixels + 1> kT4WhiteRunCodes;
// The whole code of an all-white line (white make-up 1728, then white terminating
// 0), the same as kT4WhiteRunCodes[1728]: a blank line is this one pattern.
inline constexpr T4RunCode kT4WhiteLineCode = {0x159B2, 17};
extern const std::array<T4RunCode, kT4LinePixels + 1> kT4BlackRunCodes;

// Decoder entries: length in bits 0-3 (0: no code starts with these bits),
// kind in bits 4-5 (1 terminating, 2 make-up), value in bits 6-11 (the run of a
// terminating code, run / 64 of a make-up code).
inline constexpr int kT4WhiteLookupBits = 9;
inline constexpr int kT4BlackLookupBits = 13;
inline constexpr uint16_t kT4KindTerminating = 1;
inline constexpr uint16_t kT4KindMakeUp = 2;
extern const std::array<uint16_t, 1 << kT4WhiteLookupBits> kT4WhiteLookup;
extern const std::array<uint16_t, 1 << kT4BlackLookupBits> kT4BlackLookup;

inline constexpr int T4EntryLength(uint16_t e) {
  return e & 0x0F;
}
inline constexpr int T4EntryKind(uint16_t e) {
  return (e >> 4) & 0x03;
}
inline constexpr int T4EntryValue(uint16_t e) {
  return e >> 6;
}

// Pairs of codes: a white terminating code followed by a black terminating code,
// both within the next 12 bits (most pairs of short runs, as in text and halftone
// lines). Entry: total length in bits 0-3 as above (0: no such pair starts here),
// the white run in bits 4-9, the black run in bits 10-15.
inline constexpr int kT4PairLookupBits = 12;
extern const std::array<uint16_t, 1 << kT4PairLookupBits> kT4PairLookup;
inline constexpr int T4PairWhite(uint16_t e) {
  return (e >> 4) & 0x3F;
}
inline constexpr int T4PairBlack(uint16_t e) {
  return e >> 10;
}

// Bit-reversal of a byte (turns a most-significant-bit-first stream into the
// transmission order the decoder reads).
extern const std::array<uint8_t, 256> kT4BitReverse;

}  // namespace tarvix::faximage
