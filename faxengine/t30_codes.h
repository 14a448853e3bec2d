// T.30 as the Class 1 engine writes and reads it, named once: the frame codes in the
// bit order the modem hands them over, the DIS/DCS bytes and their rate and
// resolution bits, the modulations with their rate bits, the fall-back steps, the
// training check lengths and the reversed station id field. The engine and the test
// tools (tests/tools) both use this header.
//
// Frames are written raw to the modem in HDLC mode: address 0xFF, control 0x03 (more
// frames follow) or 0x13 (final frame), the frame code, the information bytes, and
// DLE ETX. The modem adds the flags and the checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix {

inline constexpr uint8_t kHdlcAddress = 0xFF;
inline constexpr uint8_t kHdlcControl = 0x03;       // more frames follow
inline constexpr uint8_t kHdlcControlFinal = 0x13;  // the last frame of the command or answer
inline constexpr uint8_t kDleByte = 0x10;
inline constexpr uint8_t kEtxByte = 0x03;

// Frame codes. A code with its lowest bit set (the X bit) is the same frame from the
// calling side; where a frame is recognised, both forms are.
namespace t30 {
inline constexpr uint8_t kNsf = 0x20;
inline constexpr uint8_t kCsi = 0x40;
inline constexpr uint8_t kDis = 0x80;
inline constexpr uint8_t kTsi = 0x43;
inline constexpr uint8_t kDcs = 0x83;
inline constexpr uint8_t kDcsAlt = 0x82;
inline constexpr uint8_t kCfr = 0x84;
inline constexpr uint8_t kFtt = 0x44;
inline constexpr uint8_t kMps = 0x4F;
inline constexpr uint8_t kEom = 0x8F;
inline constexpr uint8_t kEop = 0x2F;
inline constexpr uint8_t kMcf = 0x8C;
inline constexpr uint8_t kRtp = 0xCC;
inline constexpr uint8_t kRtn = 0x4C;
inline constexpr uint8_t kPip = 0xAC;
inline constexpr uint8_t kPin = 0x2C;
inline constexpr uint8_t kDcn = 0xFB;
inline constexpr uint8_t kCrp = 0x1A;

// The frame code with the X bit cleared.
constexpr uint8_t Base(uint8_t fcf) {
  return static_cast<uint8_t>(fcf & 0xFE);
}
constexpr bool Is(uint8_t fcf, uint8_t code) {
  return Base(fcf) == Base(code);
}
// CFR by its exact code (0x84 or 0x85), never by one bit.
constexpr bool IsCfr(uint8_t fcf) {
  return Is(fcf, kCfr);
}
// The only confirmations of a page: MCF and RTP.
constexpr bool ConfirmsPage(uint8_t fcf) {
  return Is(fcf, kMcf) || Is(fcf, kRtp);
}
// A short name for logs ("CFR", "RTN", ..., "0x5A").
std::string Name(uint8_t fcf);
}  // namespace t30

// DIS and DCS: FF 13 80|83 00 <rate byte> A8 00 DLE ETX. The rate byte carries the
// modulation bits (mask 0x3C), the fine resolution bit and the receiver bit.
inline constexpr uint8_t kRateBitsMask = 0x3C;
inline constexpr uint8_t kRateFineBit = 0x40;      // DCS: fine resolution (DIS: fine offered)
inline constexpr uint8_t kRateReceiverBit = 0x02;  // DIS: able to receive; DCS: receiver switched on
inline constexpr uint8_t kDisTxRateStart = 0x40;   // rate byte of our transmit modulation list
inline constexpr uint8_t kDisRxRateStart = 0x42;   // rate byte of our receive modulation list
inline constexpr uint8_t kDcsThirdByte = 0xA8;     // the byte after the rate byte
inline constexpr uint8_t kDcsThirdFineBit = 0x20;  // set in it for fine resolution
inline constexpr uint8_t kSafeLineRateBits = 0x0C; // safe line speed: V.27ter and V.29 only

// DIS rate bits of the modulations (what a modulation list adds to the rate byte).
inline constexpr uint8_t kBitsV27_4800 = 0x08;
inline constexpr uint8_t kBitsV29 = 0x04;
inline constexpr uint8_t kBitsV27V29 = 0x0C;
inline constexpr uint8_t kBitsV17_14400 = 0x20;
inline constexpr uint8_t kBitsV17_12000 = 0x28;
inline constexpr uint8_t kBitsV17_9600 = 0x24;
inline constexpr uint8_t kBitsV17_7200 = 0x2C;

// A Class 1 modulation ("AT+FTM=<n>" / "AT+FRM=<n>").
struct Modulation {
  uint16_t number;       // training form (145 V.17 14400 ...)
  uint16_t pageNumber;   // the page data form (V.17 with long training: 146, 122, 98, 74)
  uint8_t dcsBits;       // DCS rate bits, with the receiver bit 0x02
  unsigned bitRate;      // bit/s
  const char* name;      // "V.17", "V.29", "V.27ter"
  uint16_t tcfZeroBytes; // the training check: 1.5 s of zero bytes at this rate
  uint16_t tcfBlock;     // written in blocks of this size
};

// The modulations, fastest first; the fall-back steps 1 to 8 pick among them.
inline constexpr Modulation kModulations[] = {
    {145, 146, 0x22, 14400, "V.17", 2700, 900},  {121, 122, 0x2A, 12000, "V.17", 1800, 900},
    {97, 98, 0x26, 9600, "V.17", 1800, 900},     {96, 96, 0x06, 9600, "V.29", 1800, 900},
    {73, 74, 0x2E, 7200, "V.17", 1350, 50},      {72, 72, 0x0E, 7200, "V.29", 1350, 50},
    {48, 48, 0x0A, 4800, "V.27ter", 900, 900},   {24, 24, 0x02, 2400, "V.27ter", 450, 450},
};

// The modulation of a number (training or page form); the 2400 one when unknown.
const Modulation& ModulationOf(unsigned number);

// The receive modulation for the rate bits of a DCS (f & 0x3C): 0x04 96, 0x0C 72,
// 0x20 145, 0x24 97, 0x28 121, 0x2C 73, 0x08 48, any other 24.
uint16_t ReceiveModulationOfDcs(uint8_t dcsRateByte);

// The first fall-back step from the remote DIS rate byte (all the bits of a row set):
// 0x20 1, 0x28 2, 0x24 3, 0x04 4, 0x2C 5, 0x0C 6, 0x08 7, else 8.
int StartRateFromDis(uint8_t remoteDisRate);
inline constexpr int kSafeLineStartStep = 4;
inline constexpr int kLastFallbackStep = 8;

// The modulation for fall-back step (1..8) given the remote DIS rate byte r and our
// transmit rate byte t (both reduced to 0x3C): the first row that fits of
//   both 0x20 and step < 2: 145; both 0x28, step <= 2: 121; both 0x24, step <= 3: 97;
//   both 0x04, step <= 4: 96; both 0x2C, step <= 5: 73; both 0x0C, step <= 6: 72;
//   r or t lacks 0x08, or step > 7: 24; otherwise 48.
uint16_t ModulationForStep(int step, uint8_t remoteDisRate, uint8_t ourTxRate);

// DCS rate byte D and the byte after it E for a modulation and resolution.
struct DcsBytes {
  uint8_t rate;
  uint8_t third;
};
DcsBytes DcsFor(uint16_t modulation, bool fine);

// The station id field of CSI and TSI: 20 characters, padded with blanks, last
// character first.
inline constexpr size_t kIdFieldSize = 20;
std::string EncodeIdField(std::string_view id);
// The id from a received field (information bytes of CSI/TSI): blanks at the end of
// the field skipped, read back to front, characters outside 0x20..0x7A dropped,
// at most 20.
std::string DecodeIdField(const uint8_t* info, size_t n);

// Frame bytes as written to the modem: FF, control, code, info (DLE doubled), DLE ETX.
std::string BuildFrame(uint8_t control, uint8_t fcf, std::string_view info = {});

}  // namespace tarvix
