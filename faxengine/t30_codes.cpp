/*
 * Helpers for T.30 frames: a printable name for a frame code, modulation lookup, the modulation
 * chosen from a DCS rate byte or from both sides' rate bits and a fallback step, DCS bytes for a
 * modulation and resolution, the reversed ID fields, and HDLC frame assembly.
 */
#include "faxengine/t30_codes.h"

#include <cstdio>

namespace tarvix {

std::string t30::Name(uint8_t fcf) {
  struct Entry {
    uint8_t code;
    const char* name;
  };
  static const Entry kNames[] = {
      {kNsf, "NSF"}, {kCsi, "CSI"}, {kDis, "DIS"}, {kTsi, "TSI"}, {kDcs, "DCS"}, {kCfr, "CFR"},
      {kFtt, "FTT"}, {kMps, "MPS"}, {kEom, "EOM"}, {kEop, "EOP"}, {kMcf, "MCF"}, {kRtp, "RTP"},
      {kRtn, "RTN"}, {kPip, "PIP"}, {kPin, "PIN"}, {kDcn, "DCN"}, {kCrp, "CRP"},
  };
  for (const Entry& e : kNames)
    if (Is(fcf, e.code)) return e.name;
  // A code that no entry matches comes back in hex, for example 0x5A gives "0x5A".
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", fcf);
  return buf;
}

const Modulation& ModulationOf(unsigned number) {
  for (const Modulation& m : kModulations)
    if (m.number == number || m.pageNumber == number) return m;
  // A number that matches neither a modulation number nor a page number gets the table's last
  // entry.
  return kModulations[sizeof kModulations / sizeof kModulations[0] - 1];
}

uint16_t ReceiveModulationOfDcs(uint8_t dcsRateByte) {
  switch (dcsRateByte & kRateBitsMask) {
    case 0x04:
      return 96;
    case 0x0C:
      return 72;
    case 0x20:
      return 145;
    case 0x24:
      return 97;
    case 0x28:
      return 121;
    case 0x2C:
      return 73;
    case 0x08:
      return 48;
    default:
      return 24;
  }
}

int StartRateFromDis(uint8_t r) {
  static const uint8_t kRows[] = {0x20, 0x28, 0x24, 0x04, 0x2C, 0x0C, 0x08};
  // Rows are tried in order and the first whose bits are all set gives its 1-based step: r = 0x2C
  // holds 0x20, so it gives 1.
  for (int i = 0; i < 7; ++i)
    if ((r & kRows[i]) == kRows[i]) return i + 1;
  return kLastFallbackStep;
}

// A higher step allows only slower modulations, and both sides must hold all of a rate's bits: r =
// t = 0x0C at step 1 fails 0x20, 0x28 and 0x24, then matches 0x04, giving 96.
uint16_t ModulationForStep(int step, uint8_t remoteDisRate, uint8_t ourTxRate) {
  const uint8_t r = remoteDisRate & kRateBitsMask;
  const uint8_t t = ourTxRate & kRateBitsMask;
  auto both = [&](uint8_t bits) { return (r & bits) == bits && (t & bits) == bits; };
  if (both(0x20) && step < 2) return 145;
  if (both(0x28) && step <= 2) return 121;
  if (both(0x24) && step <= 3) return 97;
  if (both(0x04) && step <= 4) return 96;
  if (both(0x2C) && step <= 5) return 73;
  if (both(0x0C) && step <= 6) return 72;
  // 48 needs bit 0x08 on both sides and a step of at most 7; anything else ends at 24.
  if (!(r & 0x08) || !(t & 0x08) || step > 7) return 24;
  return 48;
}

DcsBytes DcsFor(uint16_t modulation, bool fine) {
  DcsBytes d{ModulationOf(modulation).dcsBits, kDcsThirdByte};
  if (fine) {
    d.rate |= kRateFineBit;
    d.third |= kDcsThirdFineBit;
  } else {
    d.rate &= static_cast<uint8_t>(~kRateFineBit);
    d.third &= static_cast<uint8_t>(~kDcsThirdFineBit);
  }
  return d;
}

std::string EncodeIdField(std::string_view id) {
  // Longer IDs are cut to the field size and shorter ones padded with spaces; the field is then
  // reversed, so its last character goes out first.
  std::string padded(id.substr(0, kIdFieldSize));
  padded.resize(kIdFieldSize, ' ');
  return std::string(padded.rbegin(), padded.rend());
}

std::string DecodeIdField(const uint8_t* info, size_t n) {
  size_t last = n < kIdFieldSize ? n : kIdFieldSize;
  while (last > 0 && info[last - 1] == ' ') --last;
  std::string id;
  for (size_t i = last; i > 0 && id.size() < kIdFieldSize; --i) {
    const uint8_t c = info[i - 1];
    if (c >= 0x20 && c <= 0x7A) id += static_cast<char>(c);
  }
  return id;
}

std::string BuildFrame(uint8_t control, uint8_t fcf, std::string_view info) {
  std::string f;
  f += static_cast<char>(kHdlcAddress);
  f += static_cast<char>(control);
  f += static_cast<char>(fcf);
  // Only the info bytes have their DLEs doubled; the address, control and FCF bytes are not.
  for (char c : info) {
    f += c;
    if (static_cast<uint8_t>(c) == kDleByte) f += c;
  }
  f += static_cast<char>(kDleByte);
  f += static_cast<char>(kEtxByte);
  return f;
}

}  // namespace tarvix
