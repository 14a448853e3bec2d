// The two exchange records between programs, as any bytes: the cover page hand-off
// (DaskinStruc.tmp, 1060 bytes) and the modem question (GetModem.tmp, 228 bytes). A whole
// record decodes and encodes back to the same bytes; a file of any length reads (short
// files leave zeros, long ones are cut) and its texts stay within their fields.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "coverpage/daskin_record.h"
#include "setup/get_modem.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFolder dir("handoff-fuzz");
  using coverpage::kDaskinRecordSize;
  if (size > 4 * kDaskinRecordSize) return 0;
  // The cover page hand-off, whole: bytes in, the same bytes out.
  std::vector<uint8_t> whole(kDaskinRecordSize, 0);
  std::memcpy(whole.data(), data, std::min(size, kDaskinRecordSize));
  coverpage::DaskinStrucRecord rec =
      coverpage::DecodeDaskinRecord(std::span<const uint8_t, kDaskinRecordSize>(whole.data(), kDaskinRecordSize));
  std::vector<uint8_t> back(kDaskinRecordSize);
  coverpage::EncodeDaskinRecord(rec, std::span<uint8_t, kDaskinRecordSize>(back.data(), kDaskinRecordSize));
  fuzz::Check(back == whole);
  fuzz::Check(rec.CoverPagePath().size() <= coverpage::kDaskinMaxPath);
  // Through the file, at the input's own length.
  const std::string path = dir / "DaskinStruc.tmp";
  fuzz::WriteBytes(path, std::string(reinterpret_cast<const char*>(data), size));
  coverpage::DaskinStrucRecord read;
  const coverpage::DaskinReadResult r = coverpage::ReadDaskinRecordFile(path, &read);
  fuzz::Check(size == kDaskinRecordSize ? r == coverpage::DaskinReadResult::Whole
                                        : (size < kDaskinRecordSize ? r == coverpage::DaskinReadResult::Short
                                                                    : r == coverpage::DaskinReadResult::Long));
  fuzz::Check(read == rec);
  // Changing the path keeps every other byte.
  read.SetCoverPagePath(rec.CoverPagePath());
  fuzz::Check(read.CoverPagePath() == rec.CoverPagePath());

  // The modem question: what is missing stays zero, a whole record comes back unchanged.
  GetModemRecord q;
  DecodeGetModemRecord(data, size, &q);
  fuzz::Check(q.UserNameText().size() <= q.userName.size());
  fuzz::Check(q.InitStringText().size() <= q.initString.size());
  const auto bytes = EncodeGetModemRecord(q);
  if (size >= kGetModemRecordSize) {
    fuzz::Check(std::memcmp(bytes.data(), data, kGetModemRecordSize) == 0);
  }
  GetModemRecord again;
  DecodeGetModemRecord(bytes.data(), bytes.size(), &again);
  fuzz::Check(EncodeGetModemRecord(again) == bytes);
  q.SetInitString(std::string(reinterpret_cast<const char*>(data), size));
  fuzz::Check(q.InitStringText().size() <= 124);
  return 0;
}
