// PCX fax pages: the 128-byte page header and the run-length coding of scan lines.
//
// A fax page is 1 bit per pixel, most significant bit first, a 1 bit white and a
// 0 bit black; a standard line is 1728 pixels = 216 bytes (kFaxLineBytes), a blank
// line 216 bytes of 0xFF.
//
// Coding (what every writer here produces): each line is coded by itself, runs taken
// greedily from the line start, at most 63 long, never past the line end; a run of
// n >= 2 is 0xC0+n then the byte; a single byte below 0xC0 stands for itself, a
// single byte of 0xC0 or more is written C1 byte. netpbm's ppmtopcx codes the same.
//
// Decoding: PcxLineDecoder yields one line at a time from a ByteSource, either
// clipping a run at the end of its line (the send path and TIFF rendering) or
// carrying it into the next line (the viewer, printing, Zoom/Edit). Either way a
// line cut short by the end of the data is completed with white.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "faximage/pcxio.h"

namespace tarvix::faximage {

inline constexpr size_t kFaxLineBytes = 216;  // 1728 pixels
inline constexpr size_t kFaxLinePixels = 1728;
inline constexpr size_t kViewerMaxLineBytes = 296;  // widest page the viewer shows (2368 px)
inline constexpr size_t kPcxHeaderSize = 128;
inline constexpr uint8_t kPcxWhiteByte = 0xFF;
inline constexpr uint8_t kLongPageMarker = 0x21;  // byte 72: offset 68 holds the 32-bit last line
// Most lines a page header can describe: a last-line index of 0x1000000 or more
// is taken modulo 65536, so the count never exceeds 0x1000000.
inline constexpr uint32_t kPcxMaxLineCount = 0x1000000;

// The 128-byte page header, decoded field by field (little-endian).
struct PcxPageHeader {
  uint8_t manufacturer = 10;
  uint8_t version = 2;
  uint8_t encoding = 1;
  uint8_t bitsPerPixel = 1;
  uint16_t xmin = 0;
  uint16_t ymin = 0;
  uint16_t xmax = kFaxLinePixels - 1;
  uint16_t ymax = 0;
  uint16_t hres = 200;
  uint16_t vres = 200;
  std::array<uint8_t, 48> colorMap{};
  uint8_t reserved = 0;
  uint8_t planes = 1;
  uint16_t bytesPerLine = kFaxLineBytes;
  uint32_t lastLine32 = 0;     // offset 68, valid when longPageMarker is 0x21
  uint8_t longPageMarker = 0;  // offset 72
  std::array<uint8_t, 55> filler{};

  static PcxPageHeader Decode(std::span<const uint8_t, kPcxHeaderSize> bytes);
  void Encode(std::span<uint8_t, kPcxHeaderSize> out) const;
  std::array<uint8_t, kPcxHeaderSize> Encode() const;

  // Byte 0 is 10 and byte 2 is 1: what every reader takes as a PCX page.
  bool IsPcxPage() const { return manufacturer == 10 && encoding == 1; }
  // A page the fax paths can send: a PCX page of 1 to 216 bytes a line.
  bool IsFaxPage() const { return IsPcxPage() && bytesPerLine >= 1 && bytesPerLine <= kFaxLineBytes; }
  // Line count: 1 + (offset 68 when byte 72 is 0x21, else Ymax); an index of
  // 0x1000000 or more is taken modulo 65536.
  uint32_t LineCount() const;
  // Sets Ymax (capped at 0xFFFF), offset 68 and the 0x21 marker for lines >= 1.
  void SetLineCount(uint32_t lines);
};

// Header of a standard fax page of the given line count (resolutions 200/200
// unless given; received pages carry 640/200).
PcxPageHeader MakeFaxPageHeader(uint32_t lines, uint16_t hres = 200, uint16_t vres = 200);

// Worst case of EncodePcxLine for a line of n bytes.
constexpr size_t PcxEncodedBound(size_t n) {
  return 2 * n;
}

// Codes one line; out must hold PcxEncodedBound(line.size()) bytes. Returns the
// number of bytes written.
size_t EncodePcxLine(std::span<const uint8_t> line, uint8_t* out);
// Appends the coded line to out.
void EncodePcxLine(std::span<const uint8_t> line, std::vector<uint8_t>& out);

enum class PcxRunPolicy {
  Clip,   // a run that would cross the end of its line is cut there
  Carry,  // the rest of the run goes on into the next line
};

enum class PcxLineStatus {
  Line,              // a line was decoded
  End,               // the page's lines are done or the data ended
  ReadErrorLiteral,  // the source failed while reading a literal or run count
  ReadErrorRun,      // the source failed while reading the byte of a run
};

// Decodes the coded lines of one page, one line at a time, from the source's
// current position. Lines are bytesPerLine wide in the file and rowBytes
// (>= bytesPerLine) wide when handed out, the extra bytes white.
class PcxLineDecoder {
 public:
  // maxDataBytes bounds how many coded bytes are consumed (the page's extent in a
  // DCX); UINT64_MAX for no bound. maxLines: the page's line count.
  PcxLineDecoder(ByteSource& src, size_t bytesPerLine, size_t rowBytes, uint32_t maxLines,
                 PcxRunPolicy policy, uint64_t maxDataBytes = UINT64_MAX);

  // Decodes the next line into row (rowBytes long).
  PcxLineStatus Next(uint8_t* row);
  uint32_t LinesDecoded() const { return lines_; }
  // True when the data ended before the page's line count was reached.
  bool Truncated() const { return truncated_; }

 private:
  // Next coded byte: 1 with *b set, 0 at the end of the data, -1 on a read error.
  int NextByte(uint8_t* b);

  ByteSource& src_;
  size_t bytesPerLine_;
  size_t rowBytes_;
  uint32_t maxLines_;
  PcxRunPolicy policy_;
  uint64_t left_;  // coded bytes still allowed
  uint32_t lines_ = 0;
  bool ended_ = false;
  bool truncated_ = false;
  unsigned carryCount_ = 0;  // run bytes still to place (Carry)
  uint8_t carryValue_ = 0;
  std::array<uint8_t, 2048> buf_{};
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
};

}  // namespace tarvix::faximage
