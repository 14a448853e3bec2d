#include "faximage/t4_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarvix::faximage {
namespace {

constexpr uint8_t kDleByte = 0x10;
constexpr uint8_t kEtxByte = 0x03;
constexpr int kFindWaitMs = 1000;
constexpr int kEolsEndingPage = 4;
constexpr unsigned kEolZeros = 11;  // an EOL is at least eleven 0 bits, then a 1
constexpr uint64_t kWhiteLineMask = (uint64_t{1} << kT4WhiteLineCode.length) - 1;

// Clears pixels [a, b) to black (0 bits) in a line stored most significant bit first.
inline void ClearPixels(uint8_t* line, unsigned a, unsigned b) {
  if (a >= b) return;
  const unsigned ba = a >> 3;
  const unsigned bb = (b - 1) >> 3;
  const uint8_t ma = static_cast<uint8_t>(0xFFu >> (a & 7));
  const uint8_t mb = static_cast<uint8_t>(0xFFu << (7 - ((b - 1) & 7)));
  if (ba == bb) {
    line[ba] &= static_cast<uint8_t>(~(ma & mb));
    return;
  }
  line[ba] &= static_cast<uint8_t>(~ma);
  if (bb > ba + 1) std::memset(line + ba + 1, 0, bb - ba - 1);
  line[bb] &= static_cast<uint8_t>(~mb);
}

}  // namespace

inline void T4Decoder::Blacken(unsigned a, unsigned b) {
  lineDirty_ = true;
  ClearPixels(line_, a, b);
}

T4Fetch MemoryT4Source::Fetch(uint8_t* buf, size_t cap, size_t& got, int) {
  got = 0;
  if (pos_ >= data_.size()) return failAtEnd_ ? T4Fetch::kFailed : T4Fetch::kEnd;
  got = std::min({cap, chunk_, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, got);
  pos_ += got;
  return T4Fetch::kData;
}

T4ByteReader::T4ByteReader(T4ByteSource& source) : source_(source), buf_(kCapacity) {}

void T4ByteReader::Reset() {
  base_ += fill_;
  pos_ = fill_ = 0;
  keep_ = base_;
}

T4Fetch T4ByteReader::FillMore(int timeoutMs) {
  if (sticky_ != T4Fetch::kData) return sticky_;
  if (fill_ == buf_.size()) {
    // Drop what is read and no longer kept; if the kept part fills the buffer,
    // give it up.
    uint64_t from = std::min<uint64_t>(keep_, base_ + pos_);
    if (from < base_) from = base_;
    size_t drop = static_cast<size_t>(from - base_);
    if (drop == 0) drop = pos_;
    if (drop == 0) return T4Fetch::kFailed;  // cannot happen: the reader is full of unread bytes
    std::memmove(buf_.data(), buf_.data() + drop, fill_ - drop);
    fill_ -= drop;
    pos_ -= drop;
    base_ += drop;
  }
  size_t got = 0;
  const T4Fetch st = source_.Fetch(buf_.data() + fill_, buf_.size() - fill_, got, timeoutMs);
  if (st == T4Fetch::kData && got > 0) {
    fill_ += std::min(got, buf_.size() - fill_);
    return T4Fetch::kData;
  }
  if (st == T4Fetch::kEnd) sticky_ = T4Fetch::kEnd;
  return st == T4Fetch::kData ? T4Fetch::kFailed : st;
}

T4Fetch T4ByteReader::ReadByte(uint8_t& b, int timeoutMs) {
  if (pos_ == fill_) {
    const T4Fetch st = FillMore(timeoutMs);
    if (st != T4Fetch::kData) return st;
  }
  b = buf_[pos_++];
  return T4Fetch::kData;
}

bool T4ByteReader::Peek(size_t ahead, uint8_t& b, int timeoutMs) {
  while (pos_ + ahead >= fill_) {
    if (FillMore(timeoutMs) != T4Fetch::kData) return false;
  }
  b = buf_[pos_ + ahead];
  return true;
}

bool T4ByteReader::SeekTo(uint64_t position) {
  if (position < base_ || position > base_ + fill_) return false;
  pos_ = static_cast<size_t>(position - base_);
  return true;
}

T4Decoder::T4Decoder(T4ByteReader& reader, T4DecoderOptions options) : reader_(reader), options_(options) {
  std::memset(line_, 0xFF, sizeof line_);
}

void T4Decoder::ResetBits() {
  acc_ = 0;
  avail_ = 0;
  ended_ = false;
  prevDle_ = false;
  endReason_ = T4PageEnd::kEndOfData;
  fetchedBits_ = 0;
  rawBytes_ = 0;
  eolRun_ = 0;
  rtc_ = false;
  ffBit_ = kNoFF;
}

// Tops the bit accumulator up to at least 57 bits, unless the data ends first.
inline void T4Decoder::Refill() {
  if (options_.lsbFirst && !testMode_ && !prevDle_ && !ended_ && avail_ <= 56) {
    // Whole bytes at once while no DLE is among them (and never after DLE ETX: what
    // follows it is the modem's answer). One load tops the bits up to 57 or more.
    T4ByteReader& r = reader_;
    if (r.fill_ - r.pos_ >= 8) {
      uint64_t v;
      std::memcpy(&v, r.buf_.data() + r.pos_, sizeof v);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
      const unsigned take = (64 - avail_) / 8;
      if (take < 8) v &= (uint64_t{1} << (8 * take)) - 1;
      bool dleAmong = false;
      if (options_.dle) {
        const uint64_t x = v ^ 0x1010101010101010ull;
        const uint64_t ones = take == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * take)) - 1;
        dleAmong = ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull & ones) != 0;
      }
      if (!dleAmong) {
        acc_ |= v << avail_;
        avail_ += 8 * take;
        fetchedBits_ += 8 * take;
        rawBytes_ += take;
        r.pos_ += take;
        return;
      }
    }
  }
  if (avail_ <= 56 && !ended_) RefillBytes();
}

// Byte by byte: DLE codes, the bit order of Classes 2 and 2.0, the page-start test,
// and waiting for the source.
void T4Decoder::RefillBytes() {
  T4ByteReader& r = reader_;
  while (avail_ <= 56 && !ended_) {
    if (r.pos_ == r.fill_) {
      const T4Fetch st = r.FillMore(options_.byteTimeoutMs);
      if (st != T4Fetch::kData) {
        ended_ = true;
        endReason_ = st == T4Fetch::kEnd ? T4PageEnd::kEndOfData : T4PageEnd::kReadFailed;
        return;
      }
    }
    uint8_t b = r.buf_[r.pos_++];
    ++rawBytes_;
    if (options_.dle && (prevDle_ || b == kDleByte)) {
      if (!prevDle_) {
        prevDle_ = true;
        continue;
      }
      prevDle_ = false;
      if (b == kEtxByte) {
        ended_ = true;
        endReason_ = T4PageEnd::kDleEtx;
        return;
      }
      // DLE DLE is one 0x10; any other byte after a DLE stands for itself.
    }
    if (testMode_ && b == 0xFF && ffBit_ == kNoFF) ffBit_ = fetchedBits_;
    if (!options_.lsbFirst) b = kT4BitReverse[b];
    acc_ |= static_cast<uint64_t>(b) << avail_;
    avail_ += 8;
    fetchedBits_ += 8;
  }
}

// The byte that follows the one holding the bit `bitsAhead` places on, in
// transmission order, is 0x08 (a sign of RTC rather than a damaged line).
bool T4Decoder::NextByteIs08(unsigned bitsAhead) {
  const uint64_t consumed = fetchedBits_ - avail_;
  const uint64_t bit = consumed + bitsAhead;
  const uint64_t nextByteStart = (bit / 8 + 1) * 8;
  const uint64_t offset = nextByteStart - consumed;
  // The answer must not depend on how many bits happen to be at hand: fetch the byte
  // (offset + 8 is at most 27 bits, within what a refill brings).
  if (offset + 8 > avail_) Refill();
  if (offset + 8 > avail_) return false;  // the data ended before it
  return ((acc_ >> offset) & 0xFF) == 0x08;
}

// Skips bits to the end of the next EOL: eleven or more 0 bits, then a 1.
bool T4Decoder::FindEol() {
  unsigned zeros = 0;
  for (;;) {
    if (avail_ == 0) {
      Refill();
      if (avail_ == 0) return false;
    }
    if (TestStop()) return false;
    if (acc_ == 0) {
      zeros = std::min(zeros + avail_, 12u);
      Consume(avail_);
      continue;
    }
    const unsigned tz = static_cast<unsigned>(std::countr_zero(acc_));
    zeros += tz;
    Consume(tz + 1);
    if (zeros >= 11) break;
    zeros = 0;
  }
  if (++eolRun_ >= kEolsEndingPage) {
    rtc_ = true;
    return false;
  }
  return true;
}

// An EOL followed by the code of an all-white line, taken in one step when the
// whole pattern is among the bits at hand. Only at the start of a line while the
// line buffer is white; the result is that of decoding the same bits code by code.
bool T4Decoder::WhiteLineAhead() {
  if (eolRun_ >= kEolsEndingPage - 1) return false;  // this EOL might be the one that ends the page
  constexpr unsigned kCodeBits = kT4WhiteLineCode.length;
  unsigned zeros = static_cast<unsigned>(std::countr_zero(acc_));
  if (zeros + 1 + kCodeBits > avail_) {
    if (avail_ > 56) return false;
    Refill();
    zeros = static_cast<unsigned>(std::countr_zero(acc_));
    if (zeros + 1 + kCodeBits > avail_) return false;
  }
  if (zeros < kEolZeros || ((acc_ >> (zeros + 1)) & kWhiteLineMask) != kT4WhiteLineCode.bits) return false;
  Consume(zeros + 1 + kCodeBits);
  lineErrors_ = 0;
  eolRun_ = 0;
  whiteSeen_ = true;
  lastWhiteKind_ = kT4KindTerminating;
  return true;
}

T4Decoder::LineEnd T4Decoder::DecodeLine() {
  lineErrors_ = 0;
eol_search:
  if (!FindEol()) return LineEnd::kStop;
  if (whole_) {
    // The code of an all-white line at once. (The page-start test goes code by
    // code, since it stops at the bits of a 0xFF byte.)
    if (avail_ < kT4WhiteLineCode.length) Refill();
    if (avail_ >= kT4WhiteLineCode.length && (acc_ & kWhiteLineMask) == kT4WhiteLineCode.bits) {
      Consume(kT4WhiteLineCode.length);
      eolRun_ = 0;
      whiteSeen_ = true;
      lastWhiteKind_ = kT4KindTerminating;
      return LineEnd::kComplete;
    }
  }
  {
    unsigned pos = 0;
    for (;;) {
      if (whole_) {
        // A white and a black terminating code in one look-up, while both runs end
        // before the end of the line.
        if (avail_ < kT4PairLookupBits) Refill();
        const uint16_t e = kT4PairLookup[acc_ & ((1u << kT4PairLookupBits) - 1)];
        const unsigned len = T4EntryLength(e);
        const unsigned black = pos + T4PairWhite(e);
        const unsigned end = black + T4PairBlack(e);
        if (len != 0 && len <= avail_ && end < kT4LinePixels) {
          Consume(len);
          eolRun_ = 0;
          whiteSeen_ = true;
          lastWhiteKind_ = kT4KindTerminating;
          Blacken(black, end);
          pos = end;
          continue;
        }
      }
      // White run: make-up codes add 64 x k, a terminating code ends the run.
      unsigned run = 0;
      for (;;) {
        if (avail_ < kT4WhiteLookupBits) Refill();
        const uint16_t e = kT4WhiteLookup[acc_ & ((1u << kT4WhiteLookupBits) - 1)];
        const unsigned len = T4EntryLength(e);
        if (len != 0 && len <= avail_) {
          Consume(len);
          eolRun_ = 0;
          whiteSeen_ = true;
          lastWhiteKind_ = T4EntryKind(e);
          if (T4EntryKind(e) == kT4KindMakeUp) {
            run += 64u * T4EntryValue(e);
            if (pos + run > kT4LinePixels) {
              ++errors_;
              ++lineErrors_;
              return LineEnd::kComplete;
            }
            if (TestStop()) return LineEnd::kStop;
            continue;
          }
          run += T4EntryValue(e);
          break;
        }
        if (avail_ < kT4WhiteLookupBits) return LineEnd::kStop;  // the data ended inside a code
        if ((acc_ & 0x7F) == 0) goto eol_search;                 // an EOL where a white code belongs
        Consume(kT4WhiteLookupBits);
        ++errors_;
        ++lineErrors_;
        return LineEnd::kComplete;
      }
      if (TestStop()) return LineEnd::kStop;
      pos += run;
      if (pos > kT4LinePixels) {
        ++errors_;
        ++lineErrors_;
        return LineEnd::kComplete;
      }
      if (pos == kT4LinePixels) return LineEnd::kComplete;

      // Black run.
      run = 0;
      for (;;) {
        if (avail_ < kT4BlackLookupBits) Refill();
        const uint16_t e = kT4BlackLookup[acc_ & ((1u << kT4BlackLookupBits) - 1)];
        const unsigned len = T4EntryLength(e);
        if (len != 0 && len <= avail_) {
          Consume(len);
          eolRun_ = 0;
          if (T4EntryKind(e) == kT4KindMakeUp) {
            run += 64u * T4EntryValue(e);
            if (pos + run > kT4LinePixels) {
              Blacken(pos, kT4LinePixels);
              ++errors_;
              ++lineErrors_;
              return LineEnd::kComplete;
            }
            if (TestStop()) return LineEnd::kStop;
            continue;
          }
          run += T4EntryValue(e);
          break;
        }
        if (avail_ >= 12 && (acc_ & 0x7F) == 0) {
          // An EOL inside the line: start again over what is decoded.
          if (!NextByteIs08(11)) {
            ++errors_;
            ++lineErrors_;
          }
          goto eol_search;
        }
        if (avail_ < kT4BlackLookupBits) return LineEnd::kStop;
        Consume(kT4BlackLookupBits);
        ++errors_;
        ++lineErrors_;
        break;  // the run ends with what it gathered
      }
      if (TestStop()) return LineEnd::kStop;
      if (pos + run > kT4LinePixels) {
        Blacken(pos, kT4LinePixels);
        ++errors_;
        ++lineErrors_;
        return LineEnd::kComplete;
      }
      Blacken(pos, pos + run);
      pos += run;
      if (pos == kT4LinePixels) return LineEnd::kComplete;
    }
  }
}

T4PageEnd T4Decoder::DecodePage(T4LineSink& sink) {
  testMode_ = false;
  whole_ = options_.wholePatterns;
  for (;;) {
    if (lineDirty_) {
      std::memset(line_, 0xFF, sizeof line_);
      lineDirty_ = false;
    }
    if (!(whole_ && WhiteLineAhead()) && DecodeLine() == LineEnd::kStop) break;
    if (!sink.OnLine(line_)) return T4PageEnd::kSinkFailed;
  }
  return rtc_ ? T4PageEnd::kRtc : endReason_;
}

T4FindResult T4Decoder::TestLine() {
  testMode_ = true;
  whole_ = false;
  whiteSeen_ = false;
  lastWhiteKind_ = 0;
  std::memset(line_, 0xFF, sizeof line_);
  lineDirty_ = false;
  const LineEnd end = DecodeLine();
  testMode_ = false;
  if (end == LineEnd::kComplete) {
    return lineErrors_ == 0 && !FFReached() ? T4FindResult::kEol : T4FindResult::kKeepLooking;
  }
  if (FFReached()) return T4FindResult::kKeepLooking;
  if (rtc_) return T4FindResult::kKeepLooking;
  if (lineErrors_ != 0) return T4FindResult::kKeepLooking;
  switch (endReason_) {
    case T4PageEnd::kReadFailed:
      return T4FindResult::kEof;
    case T4PageEnd::kDleEtx:
    case T4PageEnd::kEndOfData:
      return whiteSeen_ ? T4FindResult::kEol : T4FindResult::kKeepLooking;
    default:
      return T4FindResult::kKeepLooking;
  }
}

T4FindResult FindPageData(T4ByteReader& reader, const T4DecoderOptions& options, int firstWaitMs,
                          uint64_t& testStart, uint64_t& testBytes, int* lastWhiteKind, bool* lostInTest) {
  int wait = firstWaitMs;
  testBytes = 0;
  if (lostInTest != nullptr) *lostInTest = false;
  for (;;) {
    uint8_t b = 0;
    if (reader.ReadByte(b, wait) != T4Fetch::kData) return T4FindResult::kEof;
    wait = kFindWaitMs;
    if (b != 0) continue;  // 0xFF and every other non-zero byte is skipped
    bool nonZeroFollows = false;
    for (size_t i = 0; i < 3; ++i) {
      uint8_t next = 0;
      if (reader.Peek(i, next, kFindWaitMs) && next != 0) {
        nonZeroFollows = true;
        break;
      }
    }
    if (!nonZeroFollows) continue;
    testStart = reader.Position() - 1;
    reader.KeepFrom(testStart);
    T4DecoderOptions testOptions = options;
    testOptions.byteTimeoutMs = kFindWaitMs;
    T4Decoder test(reader, testOptions);
    test.ResetBits();
    const T4FindResult r = test.TestLine();
    testBytes = test.BytesRead();
    if (lastWhiteKind != nullptr) *lastWhiteKind = test.LastWhiteKind();
    if (lostInTest != nullptr) *lostInTest = r == T4FindResult::kEof;
    return r;
  }
}

}  // namespace tarvix::faximage
