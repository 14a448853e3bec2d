// Small fax files for the Send Fax tests: pages of 1728-pixel rows (1 bits white) with a
// recognisable pattern, written as a PCX page or a DCX of several pages by the program's
// own writers.
//
//   std::vector<uint8_t> rows = PatternPage(2200, 1);   // 2200 lines, pattern 1
//   WriteDcxFile(path, {PatternPage(2200, 1), PatternPage(1100, 2)});
//   WritePcxFile(path, PatternPage(100, 3), 100);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/pcxio.h"

namespace tarvix {

// lines rows of 216 bytes: white, with a black band across the top eighth and black
// columns whose count is the pattern number, so pages can be told apart.
inline std::vector<uint8_t> PatternPage(uint32_t lines, int pattern, size_t row_bytes = 216) {
  std::vector<uint8_t> rows(static_cast<size_t>(lines) * row_bytes, 0xFF);
  for (uint32_t y = 0; y < lines; ++y) {
    uint8_t* row = rows.data() + static_cast<size_t>(y) * row_bytes;
    if (y < lines / 8) {
      for (size_t x = 0; x < row_bytes; ++x) row[x] = 0x00;
      continue;
    }
    for (int c = 0; c < pattern; ++c) row[20 + c * 20] = 0x00;
  }
  return rows;
}

inline bool WriteDcxFile(const std::string& path, const std::vector<std::vector<uint8_t>>& pages,
                         size_t row_bytes = 216) {
  faximage::DcxWriter w;
  if (!w.CreateDcxFile(path)) return false;
  for (const auto& p : pages)
    if (!w.AppendPage(p, row_bytes, static_cast<uint32_t>(p.size() / row_bytes))) return false;
  return w.Close();
}

inline bool WritePcxFile(const std::string& path, const std::vector<uint8_t>& rows, uint32_t lines,
                         size_t row_bytes = 216) {
  faximage::FileSink sink;
  if (!sink.Create(path)) return false;
  if (!faximage::WritePcxPage(sink, rows, row_bytes, lines)) return false;
  return sink.Close();
}

}  // namespace tarvix
