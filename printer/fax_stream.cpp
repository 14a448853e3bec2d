/*
 * Encodes 1-bit raster pages into the fax stream. Each row is placed on a 1728-pixel line, and
 * trailing white bytes are trimmed. White lines are only counted, then written as ESC 'J' runs
 * when a line with black or the page end follows. Output collects in a buffer that goes to the out
 * callback once it reaches 64 KiB and again at EndJob. After the first failed write ok_ stays
 * false and later buffers are dropped. Also renders a job title's token and parses it back.
 */
#include "printer/fax_stream.h"

#include <algorithm>

namespace tarvix::printer {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr size_t kFlushAt = 64 * 1024;
constexpr std::string_view kTitleOpening = " [cover page ";
constexpr size_t kTokenDigits = 8;

// Only upper-case digits are accepted, matching RenderTokenDigits, so a title with lower-case
// digits gives token 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string RenderTokenDigits(uint32_t token) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(kTokenDigits, '0');
  // Digit i takes nibble i from the low end and fills the string from the right. For example,
  // 0x5A17E001 gives "5A17E001".
  for (size_t i = 0; i < kTokenDigits; ++i) s[kTokenDigits - 1 - i] = kDigits[(token >> (4 * i)) & 0xF];
  return s;
}

std::string RenderJobTitle(std::string_view name, uint32_t token) {
  return std::string(name) + std::string(kTitleOpening) + RenderTokenDigits(token) + "]";
}

uint32_t RenderTokenOfTitle(std::string_view title) {
  // 13 characters of opening, 8 digits and "]" make a 22-character tail.
  const size_t tail = kTitleOpening.size() + kTokenDigits + 1;
  if (title.size() < tail || title.back() != ']') return 0;
  const std::string_view end = title.substr(title.size() - tail);
  if (end.substr(0, kTitleOpening.size()) != kTitleOpening) return 0;
  uint32_t token = 0;
  for (size_t i = 0; i < kTokenDigits; ++i) {
    const int v = HexValue(end[kTitleOpening.size() + i]);
    if (v < 0) return 0;
    token = (token << 4) | static_cast<uint32_t>(v);
  }
  return token;
}

void PlaceRowOnFaxLine(const uint8_t* row, uint32_t rowPixels, bool oneIsBlack,
                       std::array<uint8_t, kStreamLineBytes>& line) {
  line.fill(0);
  // Destination pixel d shows source pixel d - shift.
  int64_t shift = (static_cast<int64_t>(kStreamLinePixels) - rowPixels) / 2;
  int64_t first = std::max<int64_t>(0, shift);
  int64_t last = std::min<int64_t>(kStreamLinePixels, shift + rowPixels);
  for (int64_t d = first; d < last; ++d) {
    int64_t s = d - shift;
    bool bit = (row[s >> 3] >> (7 - (s & 7))) & 1;
    // When oneIsBlack is false, a 0 bit is the black one.
    if (bit == oneIsBlack) line[d >> 3] |= static_cast<uint8_t>(0x80 >> (d & 7));
  }
}

void FaxStreamWriter::Put(const uint8_t* data, size_t n) {
  buf_.insert(buf_.end(), data, data + n);
  if (buf_.size() >= kFlushAt) {
    // The buffer is cleared even after a failure, so memory stays bounded.
    if (ok_ && !out_(buf_.data(), buf_.size())) ok_ = false;
    buf_.clear();
  }
}

void FaxStreamWriter::Put(std::initializer_list<uint8_t> bytes) {
  Put(bytes.begin(), bytes.size());
}

void FaxStreamWriter::FlushBlank() {
  while (blank_ > 0) {
    // The count field is 16 bits wide. For example, 70000 white lines become runs of 65535 and
    // 4465.
    uint32_t n = std::min<uint32_t>(blank_, 0xFFFF);
    Put({kEsc, 'J', static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
    blank_ -= n;
  }
}

void FaxStreamWriter::RenderToken(uint32_t token) {
  if (token == 0) return;
  const std::string digits = RenderTokenDigits(token);
  Put({kEsc, 'T'});
  Put(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
}

void FaxStreamWriter::BeginPage(uint32_t rowPixels) {
  rowPixels_ = rowPixels;
  blank_ = 0;
  Put({kEsc, '<'});
}

void FaxStreamWriter::AddRow(const uint8_t* row, bool oneIsBlack) {
  PlaceRowOnFaxLine(row, rowPixels_, oneIsBlack, line_);
  size_t used = kStreamLineBytes;
  while (used > 0 && line_[used - 1] == 0) --used;
  if (used == 0) {
    ++blank_;
    return;
  }
  FlushBlank();
  // used is at most 216, so the low byte holds it and the high byte is always 0.
  Put({kEsc, 'Z', static_cast<uint8_t>(used), 0});
  Put(line_.data(), used);
}

void FaxStreamWriter::EndPage() {
  FlushBlank();
  Put({kEsc, '>'});
  ++pages_;
}

void FaxStreamWriter::EndJob() {
  Put({kEsc, '.'});
  // The final partial buffer goes out here, after the ESC '.' end mark has been appended.
  if (ok_ && !buf_.empty() && !out_(buf_.data(), buf_.size())) ok_ = false;
  buf_.clear();
}

}  // namespace tarvix::printer
