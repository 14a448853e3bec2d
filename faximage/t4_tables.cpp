/*
 * Builds, at compile time, every table the MH coder and decoder share from the code texts. Each
 * code is stored with its first transmitted bit in bit 0, so the coder can OR it in above bits
 * already written, and the decoder can match it against the low bits in hand. The four code lists
 * give full run codes for runs 0 to 1728, a per-colour table indexed by the next stream bits, a
 * table for a white and a black terminating code together, and a byte-mirroring table.
 */
#include "faximage/t4_tables.h"

#include <array>
#include <cstddef>

namespace tarvix::faximage {
namespace {

// The codes as the standard writes them, first transmitted bit on the left.
constexpr const char* kWhiteTermText[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// Entry k is the make-up code for a run of (k + 1) × 64, so the 27 entries reach 1728, a full
// line.
constexpr const char* kWhiteMakeUpText[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

constexpr const char* kBlackTermText[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// Black codes are at most 13 bits (make-up) and 12 bits (terminating). A code therefore fits
// uint16_t, and a make-up plus terminating pair fits in 25 bits.
constexpr const char* kBlackMakeUpText[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};

// Turns the written order into bit positions: "0111" becomes 0b1110 (14) with length 4, because
// the first character lands in bit 0.
constexpr T4Code Parse(const char* text) {
  uint16_t bits = 0;
  uint8_t length = 0;
  for (; text[length] != '\0'; ++length) {
    if (text[length] == '1') bits = static_cast<uint16_t>(bits | (1u << length));
  }
  return T4Code{bits, length};
}

template <size_t N>
constexpr std::array<T4Code, N> ParseAll(const char* const (&texts)[N]) {
  std::array<T4Code, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = Parse(texts[i]);
  return out;
}

constexpr std::array<T4RunCode, kT4LinePixels + 1> RunCodes(const std::array<T4Code, 64>& term,
                                                            const std::array<T4Code, 27>& makeUp) {
  std::array<T4RunCode, kT4LinePixels + 1> out{};
  for (int run = 0; run <= kT4LinePixels; ++run) {
    uint32_t bits = 0;
    uint32_t length = 0;
    // A run of 64 or more is a make-up code followed by the terminating code for the rest. For
    // example, run 100 is make-up 64 (makeUp[0]) then terminating 36, shifted above the make-up
    // bits because it is sent after them.
    if (run >= 64) {
      const T4Code& m = makeUp[run / 64 - 1];
      bits = m.bits;
      length = m.length;
    }
    const T4Code& t = term[run % 64];
    bits |= static_cast<uint32_t>(t.bits) << length;
    length += t.length;
    out[run] = T4RunCode{bits, length};
  }
  return out;
}

template <int IndexBits>
constexpr std::array<uint16_t, (1 << IndexBits)> Lookup(const std::array<T4Code, 64>& term,
                                                        const std::array<T4Code, 27>& makeUp) {
  std::array<uint16_t, (1 << IndexBits)> out{};
  // Each entry packs the code length in bits 0 to 3 and the kind from bit 4. From bit 6 it holds
  // the run (terminating) or the make-up index plus one. Indexes that no code reaches stay 0,
  // which means length 0.
  auto add = [&out](const T4Code& c, uint16_t kind, uint16_t value) {
    // Every index whose low `length` bits are the code starts with that code.
    const uint32_t step = 1u << c.length;
    // The bits above the code can be anything. So for "0111" (14, length 4), indexes 14, 30, 46
    // and every 16th after that get the entry.
    for (uint32_t i = c.bits; i < out.size(); i += step) {
      out[i] = static_cast<uint16_t>(c.length | (kind << 4) | (value << 6));
    }
  };
  for (uint16_t run = 0; run < 64; ++run) add(term[run], kT4KindTerminating, run);
  // Make-up codes are written after terminating ones, so they win any index that both reach.
  for (uint16_t k = 0; k < 27; ++k) add(makeUp[k], kT4KindMakeUp, static_cast<uint16_t>(k + 1));
  return out;
}

constexpr std::array<uint16_t, 1 << kT4PairLookupBits> PairLookup(const std::array<T4Code, 64>& white,
                                                                  const std::array<T4Code, 64>& black) {
  std::array<uint16_t, 1 << kT4PairLookupBits> out{};
  for (uint16_t w = 0; w < 64; ++w) {
    for (uint16_t b = 0; b < 64; ++b) {
      const unsigned length = white[w].length + black[b].length;
      // Only pairs whose combined length fits the index width are stored. The entry holds the
      // length in bits 0 to 3, the white run in bits 4 to 9 and the black run from bit 10. For
      // example, white 2 ("0111") and black 2 ("11") give bits 14 | 3 << 4 = 62 with length 6, and
      // the entry 6 | 2 << 4 | 2 << 10 = 2086.
      if (length > kT4PairLookupBits) continue;
      const uint32_t bits = white[w].bits | static_cast<uint32_t>(black[b].bits) << white[w].length;
      for (uint32_t i = bits; i < out.size(); i += 1u << length) {
        out[i] = static_cast<uint16_t>(length | (w << 4) | (b << 10));
      }
    }
  }
  return out;
}

// Mirrors each byte, for example 0x01 to 0x80 and 0x03 to 0xC0, which swaps between most- and
// least-significant-bit-first order.
constexpr std::array<uint8_t, 256> BitReverse() {
  std::array<uint8_t, 256> out{};
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    for (int i = 0; i < 8; ++i) {
      if (b & (1 << i)) r |= 0x80 >> i;
    }
    out[b] = static_cast<uint8_t>(r);
  }
  return out;
}

}  // namespace

constinit const std::array<T4Code, 64> kT4WhiteTerminating = ParseAll(kWhiteTermText);
constinit const std::array<T4Code, 64> kT4BlackTerminating = ParseAll(kBlackTermText);
constinit const std::array<T4Code, 27> kT4WhiteMakeUp = ParseAll(kWhiteMakeUpText);
constinit const std::array<T4Code, 27> kT4BlackMakeUp = ParseAll(kBlackMakeUpText);

// The texts are parsed again instead of reading the arrays above, because a constinit array cannot
// be read in a constant expression.
constinit const std::array<T4RunCode, kT4LinePixels + 1> kT4WhiteRunCodes =
    RunCodes(ParseAll(kWhiteTermText), ParseAll(kWhiteMakeUpText));
constinit const std::array<T4RunCode, kT4LinePixels + 1> kT4BlackRunCodes =
    RunCodes(ParseAll(kBlackTermText), ParseAll(kBlackMakeUpText));
// Run 1728 as built here must equal kT4WhiteLineCode, the single code the encoder writes for an
// all-white line.
static_assert(RunCodes(ParseAll(kWhiteTermText), ParseAll(kWhiteMakeUpText))[kT4LinePixels].bits ==
                  kT4WhiteLineCode.bits &&
              RunCodes(ParseAll(kWhiteTermText), ParseAll(kWhiteMakeUpText))[kT4LinePixels].length ==
                  kT4WhiteLineCode.length);
constinit const std::array<uint16_t, 1 << kT4WhiteLookupBits> kT4WhiteLookup =
    Lookup<kT4WhiteLookupBits>(ParseAll(kWhiteTermText), ParseAll(kWhiteMakeUpText));
constinit const std::array<uint16_t, 1 << kT4BlackLookupBits> kT4BlackLookup =
    Lookup<kT4BlackLookupBits>(ParseAll(kBlackTermText), ParseAll(kBlackMakeUpText));
constinit const std::array<uint16_t, 1 << kT4PairLookupBits> kT4PairLookup =
    PairLookup(ParseAll(kWhiteTermText), ParseAll(kBlackTermText));
constinit const std::array<uint8_t, 256> kT4BitReverse = BitReverse();

}  // namespace tarvix::faximage
