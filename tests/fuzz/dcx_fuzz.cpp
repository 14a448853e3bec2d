// DCX page tables: any bytes as a DCX (the magic is put in front when missing, so
// the table is what gets exercised), every page read in both run modes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "faximage/dcx.h"

using namespace tarvix;

using namespace faximage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (file.size() < 4 || !HasDcxMagic(file)) {
    const uint8_t magic[4] = {0xB1, 0x68, 0xDE, 0x3A};
    file.insert(file.begin(), magic, magic + 4);
  }
  // Short inputs make a table: pad the header so page offsets point into the data.
  if (file.size() < kDcxHeaderSize && size > 0 && (data[0] & 1)) file.resize(kDcxHeaderSize + size, 0xFF);
  MemorySource src(file);
  FaxFileReader reader;
  if (reader.Open(src) != FaxReadError::None) return 0;
  if (reader.PageCount() > kDcxMaxPages) abort();
  uint64_t prev = 0;
  for (uint32_t i = 0; i < reader.PageCount(); ++i) {
    if (reader.PageOffset(i) < kDcxHeaderSize || reader.PageOffset(i) <= prev) abort();
    if (reader.PageOffset(i) + kPcxHeaderSize > file.size()) abort();
    prev = reader.PageOffset(i);
    for (auto runs : {PcxRunPolicy::Clip, PcxRunPolicy::Carry}) {
      FaxReadOptions opt;
      opt.runs = runs;
      opt.maxBytesPerLine = kViewerMaxLineBytes;
      FaxPage page;
      if (reader.ReadPage(i, page, opt) != FaxReadError::None) continue;
      if (page.rows.size() != static_cast<size_t>(page.lines) * page.rowBytes) abort();
    }
  }
  return 0;
}
