// PCX page reading: any bytes as a single-page PCX file, decoded with runs clipped
// and carried, at the send and the viewer widths; decoded lines recoded and decoded
// again must give the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/pcx.h"

using namespace tarvix;

using namespace faximage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int mode = 0; mode < 2; ++mode) {
    MemorySource src({data, size});
    FaxFileReader reader;
    if (reader.Open(src) != FaxReadError::None) return 0;
    FaxReadOptions opt;
    if (mode == 1) {
      opt.maxBytesPerLine = kViewerMaxLineBytes;
      opt.runs = PcxRunPolicy::Carry;
    }
    FaxPage page;
    if (reader.ReadPage(0, page, opt) != FaxReadError::None) continue;
    if (page.rows.size() != static_cast<size_t>(page.lines) * page.rowBytes) abort();
    if (page.lines > page.header.LineCount()) abort();
    if (page.lines == 0) continue;
    std::vector<uint8_t> coded;
    EncodePcxRows(page.rows, page.rowBytes, page.lines, coded);
    MemorySource again(coded);
    PcxLineDecoder dec(again, page.rowBytes, page.rowBytes, page.lines, PcxRunPolicy::Clip);
    std::vector<uint8_t> row(page.rowBytes);
    for (uint32_t y = 0; y < page.lines; ++y) {
      if (dec.Next(row.data()) != PcxLineStatus::Line) abort();
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != page.Row(y)[i]) abort();
      }
    }
    if (dec.Next(row.data()) != PcxLineStatus::End) abort();
  }
  return 0;
}
