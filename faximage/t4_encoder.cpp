#include "faximage/t4_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarvix::faximage {
namespace {

constexpr int kWords = kT4LinePixels / 64;  // 27 words of 64 pixels
static_assert(kWords * 64 == kT4LinePixels);

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void StoreLittleEndian32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

// First pixel at or after pos whose bit differs from the run's colour. The words
// hold the line with pixel 0 in bit 63; `invert` is all ones for a white run (we
// look for a 0 bit) and 0 for a black run (we look for a 1 bit).
inline int RunEnd(const uint64_t* words, int pos, uint64_t invert) {
  int w = pos >> 6;
  uint64_t x = (words[w] ^ invert) & (~uint64_t{0} >> (pos & 63));
  while (x == 0) {
    if (++w == kWords) return kT4LinePixels;
    x = words[w] ^ invert;
  }
  return (w << 6) + std::countl_zero(x);
}

}  // namespace

T4Encoder::T4Encoder(T4PageSink& sink, T4EncoderOptions options)
    : sink_(sink), options_(options), minLineWord_(options.minLineUnits) {}

bool T4Encoder::Flush() {
  if (failed_) return false;
  if (count_ == 0) return true;
  if (!sink_.WritePageData(buffer_, count_)) {
    failed_ = true;
    count_ = 0;
    return false;
  }
  bytesOut_ += count_;
  count_ = 0;
  return true;
}

bool T4Encoder::PutBytes(const uint8_t* data, size_t n) {
  if (failed_) return false;
  if (!options_.doubleDle) {
    while (n > 0) {
      const size_t room = kFlushAbove + 1 - count_;
      const size_t take = std::min(n, room);
      std::memcpy(buffer_ + count_, data, take);
      count_ += take;
      data += take;
      n -= take;
      if (count_ > kFlushAbove && !Flush()) return false;
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    buffer_[count_++] = b;
    if (b == kDle) buffer_[count_++] = kDle;
    if (count_ > kFlushAbove && !Flush()) return false;
  }
  return true;
}

bool T4Encoder::PutZeros(size_t n) {
  if (failed_) return false;
  while (n > 0) {
    const size_t room = kFlushAbove + 1 - count_;
    const size_t take = std::min(n, room);
    std::memset(buffer_ + count_, 0, take);
    count_ += take;
    n -= take;
    if (count_ > kFlushAbove && !Flush()) return false;
  }
  return true;
}

bool T4Encoder::StartPageData(size_t n) {
  return PutZeros(n) && Flush();
}

bool T4Encoder::WriteRaw(const uint8_t* data, size_t n) {
  if (!Flush()) return false;
  if (!sink_.WritePageData(data, n)) {
    failed_ = true;
    return false;
  }
  bytesOut_ += n;
  return true;
}

bool T4Encoder::EncodeLine(const uint8_t* line) {
  ++linesCoded_;
  if (options_.minLineUnits != 0) {
    // Fill before the EOL pads the previous line to the minimum line length.
    if (!PutZeros(2u * minLineWord_)) return false;
    minLineWord_ = options_.minLineUnits;
  }

  // An all-white line is one code: no runs to look for.
  uint64_t allWhite = ~uint64_t{0};
  for (int i = 0; i < kWords; ++i) {
    uint64_t v;
    std::memcpy(&v, line + 8 * i, sizeof v);
    allWhite &= v;
  }
  const bool blank = allWhite == ~uint64_t{0};
  uint64_t words[kWords];
  if (!blank) {
    for (int i = 0; i < kWords; ++i) words[i] = LoadBigEndian64(line + 8 * i);
  }

  // Worst case is alternating single pixels: 4.5 bits a pixel, under 980 bytes.
  alignas(8) uint8_t out[1088];
  out[0] = 0x00;  // EOL, byte-aligned
  out[1] = 0x80;
  size_t o = 2;
  uint64_t acc = 0;
  unsigned nbits = 0;
  int pos = 0;
  if (blank) {
    acc = kT4WhiteLineCode.bits;
    nbits = kT4WhiteLineCode.length;
    pos = kT4LinePixels;
  }
  // Appends one run's code; whole 32-bit words leave the accumulator as they fill.
  auto put = [&](const T4RunCode& code) {
    acc |= static_cast<uint64_t>(code.bits) << nbits;
    nbits += code.length;
    if (nbits >= 32) {
      StoreLittleEndian32(out + o, static_cast<uint32_t>(acc));
      o += 4;
      acc >>= 32;
      nbits -= 32;
    }
  };
  while (pos < kT4LinePixels) {
    int end = RunEnd(words, pos, ~uint64_t{0});
    put(kT4WhiteRunCodes[end - pos]);
    pos = end;
    if (pos >= kT4LinePixels) break;
    end = RunEnd(words, pos, 0);
    put(kT4BlackRunCodes[end - pos]);
    pos = end;
  }
  const size_t fullUnits = ((o - 2) * 8 + nbits) / 16;
  // The partial 16-bit unit goes out whole, padded with 0 bits.
  const size_t tail = (nbits + 15) / 16 * 2;
  for (size_t i = 0; i < tail; ++i) {
    out[o++] = static_cast<uint8_t>(acc);
    acc >>= 8;
  }
  if (options_.minLineUnits != 0) {
    minLineWord_ =
        fullUnits >= minLineWord_ ? 1 : static_cast<uint16_t>(std::max<size_t>(1, minLineWord_ - fullUnits));
  }
  return PutBytes(out, o);
}

}  // namespace tarvix::faximage
