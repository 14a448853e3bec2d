// The print capture: any bytes as the printer stream (the first byte picks the page
// padding and print mode). The fax file made must read back with the system's reader
// as exactly the pages and line counts the capture reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "faximage/dcx.h"
#include "faxengine/print_capture.h"

using namespace tarvix;

using namespace faximage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CaptureOptions options;
  options.addWhite = data[0] % 3;
  options.printMode = (data[0] & 0x80) != 0;
  options.maxLinesPerPage = 2300;  // keeps each run short; the limit itself is exercised
  MemorySource in({data + 1, size - 1});
  MemorySink out;
  CaptureResult r = CapturePrintStream(in, out, options);
  if (r.error != CaptureError::None) abort();  // a memory sink never fails
  if (r.pages < 1 || r.pages != r.pageLines.size()) abort();
  if (options.printMode && r.pages != 1) abort();
  if (r.pages > kDcxMaxPages) abort();

  MemorySource back(out.Data());
  FaxFileReader reader;
  if (reader.Open(back) != FaxReadError::None) abort();
  if (reader.IsDcx() == options.printMode) abort();
  if (reader.PageCount() != r.pages) abort();
  uint64_t total = 0;
  for (uint32_t n : r.pageLines) total += n;
  for (uint32_t i = 0; i < r.pages; ++i) {
    uint32_t lines = r.pageLines[i];
    if (lines < 1 || lines > options.maxLinesPerPage) abort();
    PcxPageHeader h;
    if (reader.ReadPageHeader(i, h) != FaxReadError::None) abort();
    if (h.LineCount() != lines || h.longPageMarker != kLongPageMarker || h.bytesPerLine != kFaxLineBytes) abort();
    if (total > 50000) continue;  // decoding every line of huge outputs only slows the run
    FaxPage page;
    if (reader.ReadPage(i, page) != FaxReadError::None) abort();
    if (page.lines != lines || page.truncated) abort();
  }
  return 0;
}
