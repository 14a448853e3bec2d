// T.4 one-dimensional (MH) coding of fax lines into a page stream.
//
// Lines are 216 bytes (1728 pixels), most significant bit first, a 1 bit white
// (the PCX sense). Each line is coded as a byte-aligned EOL (00 80: four fill bits,
// eleven 0 bits and a 1) followed by alternating white and black runs, white first,
// and is padded with 0 bits to a whole 16-bit unit. The stream is sent least
// significant bit first, so codes go into the bytes from bit 0 up.
//
// Two uses: the modem path doubles every DLE of the coded data and, in Class 1,
// pads short lines with zero bytes before the next EOL (the minimum line length);
// the TIFF path writes the same lines without fill and without doubling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "faximage/t4_tables.h"

namespace tarvix::faximage {

// Where the page buffer goes when it is handed on (the modem port, a TIFF strip).
class T4PageSink {
 public:
  virtual ~T4PageSink() = default;
  // Takes all n bytes; false when they could not be written.
  virtual bool WritePageData(const uint8_t* data, size_t n) = 0;
};

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

// End of a page in Classes 1 and 2: 00, six EOLs (00 08 80 three times), 00,
// DLE ETX, 00.
inline constexpr uint8_t kT4RtcAndEnd[14] = {0x00, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80,
                                             0x00, 0x08, 0x80, 0x00, 0x10, 0x03, 0x00};
// Class 2.0 page ends: another page follows / the last page.
inline constexpr uint8_t kT4Class20NextPage[2] = {0x10, 0x2C};
inline constexpr uint8_t kT4Class20LastPage[2] = {0x10, 0x2E};

struct T4EncoderOptions {
  bool doubleDle = false;     // modem path: every 0x10 of coded data goes out as 10 10
  uint16_t minLineUnits = 0;  // Class 1: 8 (fine) or 16 (normal) 16-bit units; 0 = no fill
};

class T4Encoder {
 public:
  static constexpr size_t kPageBufferSize = 4608;
  static constexpr size_t kFlushAbove = 4095;

  explicit T4Encoder(T4PageSink& sink, T4EncoderOptions options = {});

  // Codes one line of kT4LineBytes bytes. False when the page buffer could not be
  // handed on.
  bool EncodeLine(const uint8_t* line);

  // Puts n zero bytes into the page buffer (the page lead-in is 16 of them) and
  // hands the buffer on.
  bool StartPageData(size_t n = 16);
  // Hands on what the page buffer holds.
  bool Flush();
  // Writes bytes straight to the sink after flushing, without DLE doubling (RTC
  // and end of data, the Class 2.0 page ends).
  bool WriteRaw(const uint8_t* data, size_t n);
  // Classes 1 and 2: flush, then the RTC and DLE ETX sequence.
  bool FinishPageWithRtc() { return WriteRaw(kT4RtcAndEnd, sizeof kT4RtcAndEnd); }

  // Lines coded since construction or the last ResetCounters().
  uint32_t LinesCoded() const { return linesCoded_; }
  // Bytes handed to the sink (after doubling).
  uint64_t BytesOut() const { return bytesOut_; }
  void ResetCounters() { linesCoded_ = 0; }
  // Phase B may change the minimum line length between pages.
  void SetMinLineUnits(uint16_t units) {
    options_.minLineUnits = units;
    minLineWord_ = units;
  }

 private:
  bool PutBytes(const uint8_t* data, size_t n);
  bool PutZeros(size_t n);

  T4PageSink& sink_;
  T4EncoderOptions options_;
  uint16_t minLineWord_ = 0;
  uint32_t linesCoded_ = 0;
  uint64_t bytesOut_ = 0;
  size_t count_ = 0;
  bool failed_ = false;
  alignas(8) uint8_t buffer_[kPageBufferSize + 64];
};

}  // namespace tarvix::faximage
