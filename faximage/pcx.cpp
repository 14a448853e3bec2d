/*
 * Reads and writes the 128-byte PCX page header and codes and decodes the run-length scan lines of
 * a fax page. Decode and Encode mirror each other over every header byte. LineCount and
 * SetLineCount choose between the 16-bit Ymax and the marked 32-bit field. PcxLineDecoder pulls
 * coded bytes through a 2 KB buffer under a byte budget, and a run may carry from one Next call
 * into the next, so lines must be taken in order from one decoder.
 */
#include "faximage/pcx.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace tarvix::faximage {

// Bytes 16..63 are the colour map, 64 reserved, 65 planes, 66 bytes a line, 68 the 32-bit last
// line, 72 the marker and 73..127 filler; Encode uses the same layout, so all 128 bytes
// round-trip.
PcxPageHeader PcxPageHeader::Decode(std::span<const uint8_t, kPcxHeaderSize> b) {
  PcxPageHeader h;
  h.manufacturer = b[0];
  h.version = b[1];
  h.encoding = b[2];
  h.bitsPerPixel = b[3];
  h.xmin = GetLe16(&b[4]);
  h.ymin = GetLe16(&b[6]);
  h.xmax = GetLe16(&b[8]);
  h.ymax = GetLe16(&b[10]);
  h.hres = GetLe16(&b[12]);
  h.vres = GetLe16(&b[14]);
  std::copy(b.begin() + 16, b.begin() + 64, h.colorMap.begin());
  h.reserved = b[64];
  h.planes = b[65];
  h.bytesPerLine = GetLe16(&b[66]);
  h.lastLine32 = GetLe32(&b[68]);
  h.longPageMarker = b[72];
  std::copy(b.begin() + 73, b.end(), h.filler.begin());
  return h;
}

void PcxPageHeader::Encode(std::span<uint8_t, kPcxHeaderSize> b) const {
  b[0] = manufacturer;
  b[1] = version;
  b[2] = encoding;
  b[3] = bitsPerPixel;
  PutLe16(&b[4], xmin);
  PutLe16(&b[6], ymin);
  PutLe16(&b[8], xmax);
  PutLe16(&b[10], ymax);
  PutLe16(&b[12], hres);
  PutLe16(&b[14], vres);
  std::copy(colorMap.begin(), colorMap.end(), b.begin() + 16);
  b[64] = reserved;
  b[65] = planes;
  PutLe16(&b[66], bytesPerLine);
  PutLe32(&b[68], lastLine32);
  b[72] = longPageMarker;
  std::copy(filler.begin(), filler.end(), b.begin() + 73);
}

std::array<uint8_t, kPcxHeaderSize> PcxPageHeader::Encode() const {
  std::array<uint8_t, kPcxHeaderSize> out{};
  Encode(std::span<uint8_t, kPcxHeaderSize>(out));
  return out;
}

uint32_t PcxPageHeader::LineCount() const {
  // With marker 0x21 and offset 68 at 69999, the count is 70000; with no marker and Ymax 2199, it
  // is 2200. An index of 0x1000005 becomes 5, giving 6 lines, so the result lies in 1..0x1000000.
  uint32_t last = longPageMarker == kLongPageMarker ? lastLine32 : ymax;
  if (last >= 0x1000000u) last %= 65536u;
  return last + 1;
}

void PcxPageHeader::SetLineCount(uint32_t lines) {
  // Zero lines are stored as one. Above 65536 lines, Ymax stays at 0xFFFF and only offset 68 holds
  // the full index.
  uint32_t last = lines == 0 ? 0 : lines - 1;
  ymax = static_cast<uint16_t>(std::min<uint32_t>(last, 0xFFFF));
  lastLine32 = last;
  longPageMarker = kLongPageMarker;
}

PcxPageHeader MakeFaxPageHeader(uint32_t lines, uint16_t hres, uint16_t vres) {
  PcxPageHeader h;
  h.hres = hres;
  h.vres = vres;
  h.SetLineCount(lines);
  return h;
}

size_t EncodePcxLine(std::span<const uint8_t> line, uint8_t* out) {
  const uint8_t* p = line.data();
  const uint8_t* end = p + line.size();
  uint8_t* o = out;
  while (p < end) {
    uint8_t v = *p;
    // A run stops at 63, the most a 6-bit count holds, and at the line end.
    const uint8_t* limit = end - p > 63 ? p + 63 : end;
    const uint8_t* q = p + 1;
    while (q < limit && *q == v) ++q;
    size_t n = static_cast<size_t>(q - p);
    // A lone byte of 0xC0 or more would read as a count, so it is written as C1 and the byte: FF
    // FF FF 00 C5 codes as C3 FF, 00, C1 C5.
    if (n == 1 && v < 0xC0) {
      *o++ = v;
    } else {
      *o++ = static_cast<uint8_t>(0xC0 + n);
      *o++ = v;
    }
    p = q;
  }
  return static_cast<size_t>(o - out);
}

void EncodePcxLine(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
  size_t at = out.size();
  // The vector grows by the worst case, the line is coded in place, and the vector then shrinks to
  // the bytes written.
  out.resize(at + PcxEncodedBound(line.size()));
  out.resize(at + EncodePcxLine(line, out.data() + at));
}

PcxLineDecoder::PcxLineDecoder(ByteSource& src, size_t bytesPerLine, size_t rowBytes, uint32_t maxLines,
                               PcxRunPolicy policy, uint64_t maxDataBytes)
    : src_(src),
      bytesPerLine_(bytesPerLine),
      rowBytes_(std::max(rowBytes, bytesPerLine)),
      maxLines_(maxLines),
      policy_(policy),
      left_(maxDataBytes) {
  if (bytesPerLine_ == 0) ended_ = true;  // a line of no bytes would never end
}

int PcxLineDecoder::NextByte(uint8_t* b) {
  if (bufPos_ == bufLen_) {
    // Once the budget is spent or the source returns 0, left_ is 0 and every later call reports
    // the end without reading.
    if (left_ == 0) return 0;
    size_t want = buf_.size();
    if (left_ < want) want = static_cast<size_t>(left_);
    long r = src_.Read(buf_.data(), want);
    if (r < 0) return -1;
    if (r == 0) {
      left_ = 0;
      return 0;
    }
    bufPos_ = 0;
    bufLen_ = static_cast<size_t>(r);
    left_ -= static_cast<uint64_t>(r);
  }
  *b = buf_[bufPos_++];
  return 1;
}

PcxLineStatus PcxLineDecoder::Next(uint8_t* row) {
  if (ended_ || lines_ >= maxLines_) {
    ended_ = true;
    return PcxLineStatus::End;
  }
  size_t at = 0;
  // A run carried over from the line before fills this one first.
  if (carryCount_ > 0) {
    // With a small bytesPerLine, a carried run can fill this whole line and still leave some for
    // the next call.
    size_t take = std::min<size_t>(carryCount_, bytesPerLine_);
    std::memset(row, carryValue_, take);
    at = take;
    carryCount_ -= static_cast<unsigned>(take);
  }
  while (at < bytesPerLine_) {
    // Fast path: both bytes of a run (or a literal) are in the buffer.
    if (bufLen_ - bufPos_ >= 2) {
      const uint8_t* p = buf_.data() + bufPos_;
      // stop is one before the buffered end, so a count byte read before it always has its value
      // byte buffered. A last lone byte goes to the byte-at-a-time path below.
      const uint8_t* stop = buf_.data() + bufLen_ - 1;
      uint8_t* out = row + at;
      uint8_t* outEnd = row + bytesPerLine_;
      while (p < stop && out < outEnd) {
        uint8_t b = *p++;
        if (b < 0xC0) {
          *out++ = b;
          continue;
        }
        // A count of 0 (byte C0) places nothing; under Clip, the part of a run past the line end
        // is dropped.
        unsigned count = b & 0x3F;
        uint8_t v = *p++;
        size_t room = static_cast<size_t>(outEnd - out);
        size_t take = count < room ? count : room;
        std::memset(out, v, take);
        out += take;
        if (count > room && policy_ == PcxRunPolicy::Carry) {
          carryCount_ = static_cast<unsigned>(count - room);
          carryValue_ = v;
        }
      }
      bufPos_ = static_cast<size_t>(p - buf_.data());
      at = static_cast<size_t>(out - row);
      continue;
    }
    uint8_t b;
    int r = NextByte(&b);
    if (r < 0) {
      ended_ = true;
      return PcxLineStatus::ReadErrorLiteral;
    }
    if (r == 0) break;
    if (b < 0xC0) {
      row[at++] = b;
      continue;
    }
    unsigned count = b & 0x3F;
    uint8_t v;
    r = NextByte(&v);
    if (r < 0) {
      ended_ = true;
      return PcxLineStatus::ReadErrorRun;
    }
    // A count byte with no value byte after it at the end of the data is dropped.
    if (r == 0) break;
    size_t room = bytesPerLine_ - at;
    size_t take = std::min<size_t>(count, room);
    std::memset(row + at, v, take);
    at += take;
    if (count > room && policy_ == PcxRunPolicy::Carry) {
      carryCount_ = static_cast<unsigned>(count - room);
      carryValue_ = v;
    }
  }
  if (at < bytesPerLine_) {
    // The data ended inside this line (or before it).
    ended_ = true;
    truncated_ = true;
    // If nothing of the line was decoded, no line is handed out; a partial line is padded white
    // and counted.
    if (at == 0) return PcxLineStatus::End;
    std::memset(row + at, kPcxWhiteByte, bytesPerLine_ - at);
  }
  if (rowBytes_ > bytesPerLine_) std::memset(row + bytesPerLine_, kPcxWhiteByte, rowBytes_ - bytesPerLine_);
  ++lines_;
  return PcxLineStatus::Line;
}

}  // namespace tarvix::faximage
