// T.4 one-dimensional (MH) decoding of received page data.
//
// The modem hands page data as a byte stream (T4ByteSource). T4ByteReader buffers
// it and keeps what a page-start test read so that decoding can read it again.
// T4Decoder turns the bits into 216-byte lines (1 = white, most significant bit
// first) and hands each complete line to a T4LineSink.
//
// Stream rules: in Class 1 the bits of each byte are taken from bit 0 to bit 7, in
// Classes 2 and 2.0 from bit 7 to bit 0. On the modem stream DLE DLE is one data
// byte 0x10, DLE ETX ends the page data and a DLE before any other byte is
// dropped. Four EOLs in a row (the start of RTC) also end the page data.
//
// Line rules: a line starts after an EOL (at least eleven 0 bits and a 1; fill
// before it is skipped) and is complete when its runs reach 1728 pixels. A run that
// goes beyond the line ends the line with an error. An EOL where a white code is
// expected starts the line again over the pixels decoded so far; an EOL where a
// black code is expected does the same and counts an error (unless the next byte is
// 0x08). Bits that are no code count an error: for white the line is handed on as
// decoded so far, for black the run ends with the length gathered so far.
// Decoding is table-driven and gives exactly the result of matching the codes bit by
// bit, shortest first; the extended make-up codes (1792 and more) are not codes here.
// Two patterns are recognised whole: an all-white line (an EOL, then white 1728 and
// white 0) and a white terminating code followed by a black one (short runs, as in
// text and halftones), in one look-up. The line buffer is only cleared again after a
// line that had black pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "faximage/t4_tables.h"

namespace tarvix::faximage {

enum class T4Fetch {
  kData,    // at least one byte came
  kEnd,     // the data ended (no more bytes will come)
  kFailed,  // time-out, abort request or a lost link
};

// The received byte stream (the modem port in the engine, memory in tests).
class T4ByteSource {
 public:
  virtual ~T4ByteSource() = default;
  // Waits up to timeoutMs for bytes and puts up to cap of them into buf.
  virtual T4Fetch Fetch(uint8_t* buf, size_t cap, size_t& got, int timeoutMs) = 0;
};

// A source over bytes in memory, handed out in chunks of at most `chunk` bytes.
class MemoryT4Source final : public T4ByteSource {
 public:
  explicit MemoryT4Source(std::span<const uint8_t> data, size_t chunk = 4096, bool failAtEnd = false)
      : data_(data), chunk_(chunk == 0 ? 1 : chunk), failAtEnd_(failAtEnd) {}
  T4Fetch Fetch(uint8_t* buf, size_t cap, size_t& got, int timeoutMs) override;

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  size_t chunk_;
  bool failAtEnd_;
};

// Buffer between the source and the decoder; positions are counted in bytes since
// the last Reset. Bytes from KeepFrom() on stay in the buffer so that SeekTo() can
// go back to them (as long as they fit in the buffer).
class T4ByteReader {
 public:
  static constexpr size_t kCapacity = 64 * 1024;

  explicit T4ByteReader(T4ByteSource& source);

  // Drops every buffered byte (the next byte comes fresh from the source).
  void Reset();
  T4Fetch ReadByte(uint8_t& b, int timeoutMs);
  // The byte `ahead` places after the next one (0 = the next), waiting for it.
  bool Peek(size_t ahead, uint8_t& b, int timeoutMs);
  uint64_t Position() const { return base_ + pos_; }
  void KeepFrom(uint64_t position) { keep_ = position; }
  // Moves back (or forward within the buffer); false when the bytes are gone.
  bool SeekTo(uint64_t position);
  // Bytes buffered after the read position (what follows the page data).
  std::span<const uint8_t> Pending() const { return {buf_.data() + pos_, fill_ - pos_}; }

 private:
  friend class T4Decoder;
  // Fetches more bytes at the end of the buffer.
  T4Fetch FillMore(int timeoutMs);

  T4ByteSource& source_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t fill_ = 0;
  uint64_t base_ = 0;  // position of buf_[0]
  uint64_t keep_ = 0;
  T4Fetch sticky_ = T4Fetch::kData;  // kEnd once the source ended
};

// Receives each complete line (kT4LineBytes bytes). False stops the decoding (the
// line could not be written, an abort was asked for).
class T4LineSink {
 public:
  virtual ~T4LineSink() = default;
  virtual bool OnLine(const uint8_t* line) = 0;
};

struct T4DecoderOptions {
  bool lsbFirst = true;      // Class 1; false for Classes 2 and 2.0
  bool dle = true;           // the modem stream carries DLE codes
  int byteTimeoutMs = 5000;  // wait for each further byte
  // Recognise an all-white line, and a white and a black code in a row, whole. Off,
  // every code is matched on its own: slower, the same lines, errors and page end
  // (the tests compare the two).
  bool wholePatterns = true;
};

enum class T4PageEnd {
  kRtc,         // four EOLs in a row
  kDleEtx,      // DLE ETX
  kEndOfData,   // the source ended
  kReadFailed,  // no byte came in time, abort or lost link
  kSinkFailed,  // the line sink refused a line
};

enum class T4FindResult { kEol = 1, kEof = 2, kKeepLooking = 3 };

class T4Decoder {
 public:
  T4Decoder(T4ByteReader& reader, T4DecoderOptions options);

  // Forgets the bits in hand; the next bit comes from a fresh byte of the reader.
  void ResetBits();
  // Decodes lines into the sink until the page data ends.
  T4PageEnd DecodePage(T4LineSink& sink);

  // The page-start test: decodes one line from the reader's position (nothing is
  // handed on). kEol when the line reached 1728 pixels without an error.
  T4FindResult TestLine();

  uint32_t Errors() const { return errors_; }
  void ClearErrors() { errors_ = 0; }
  // Raw bytes the decoder took from the reader since ResetBits().
  uint64_t BytesRead() const { return rawBytes_; }
  // Kind of the last white code matched in TestLine (0 none, 1 terminating, 2 make-up).
  int LastWhiteKind() const { return lastWhiteKind_; }
  const uint8_t* Line() const { return line_; }

 private:
  enum class LineEnd { kComplete, kStop };
  LineEnd DecodeLine();
  bool WhiteLineAhead();
  // Clears pixels [a, b) of the line to black.
  void Blacken(unsigned a, unsigned b);
  bool FindEol();
  void Refill();
  void RefillBytes();
  bool NextByteIs08(unsigned bitsAhead);
  void Consume(unsigned n) {
    acc_ = n >= 64 ? 0 : acc_ >> n;
    avail_ -= n;
  }
  // In the page-start test, a 0xFF byte whose bits were reached ends the test.
  bool FFReached() const { return ffBit_ != kNoFF && fetchedBits_ - avail_ > ffBit_; }
  bool TestStop() const { return testMode_ && FFReached(); }

  static constexpr uint64_t kNoFF = ~uint64_t{0};

  T4ByteReader& reader_;
  T4DecoderOptions options_;
  uint64_t acc_ = 0;
  unsigned avail_ = 0;
  bool ended_ = false;
  bool prevDle_ = false;
  T4PageEnd endReason_ = T4PageEnd::kEndOfData;
  uint64_t fetchedBits_ = 0;
  uint64_t rawBytes_ = 0;
  uint32_t errors_ = 0;
  uint32_t lineErrors_ = 0;
  int eolRun_ = 0;
  bool rtc_ = false;
  bool testMode_ = false;
  uint64_t ffBit_ = kNoFF;
  int lastWhiteKind_ = 0;
  bool whiteSeen_ = false;
  bool whole_ = false;      // wholePatterns while decoding a page (never in the page-start test)
  bool lineDirty_ = false;  // the line holds black pixels (white after the memset)
  alignas(8) uint8_t line_[kT4LineBytes];
};

// Looks for the start of a page's data (first-byte wait in ms): skips bytes until
// a 0 byte with a non-zero byte among the next three, then tests one line from the
// byte after it. `testStart` gets the position of that 0 byte, `testBytes` the bytes
// the test read. kEof when no byte came.
// On kEof, *lostInTest (when given) tells where the byte was missing: false while looking
// for the start of the page data, true inside the test line.
T4FindResult FindPageData(T4ByteReader& reader, const T4DecoderOptions& options, int firstWaitMs,
                          uint64_t& testStart, uint64_t& testBytes, int* lastWhiteKind = nullptr,
                          bool* lostInTest = nullptr);

}  // namespace tarvix::faximage
