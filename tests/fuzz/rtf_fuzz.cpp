// Cover page reading: any bytes as a cover page file. Reading ends (nesting and \bin
// lengths are bounded), and a page that reads is written and read again to the same
// document: paragraphs, formats, tables, pictures and the exact bytes of each object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "coverpage/rtf_reader.h"
#include "coverpage/rtf_writer.h"

using namespace tarvix;

using namespace coverpage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RtfDocument doc;
  if (ReadCoverPage(bytes, &doc) != RtfReadError::None) return 0;
  if (doc.paragraphs.empty()) abort();
  for (const RtfParagraph& p : doc.paragraphs) {
    for (const RtfRun& r : p.runs) {
      if (r.picture >= static_cast<int>(doc.pictures.size())) abort();
      if (r.object >= static_cast<int>(doc.objects.size())) abort();
    }
  }
  // Text and pictures can only come from the input: nothing grows without bound.
  std::string text = doc.PlainText();
  if (text.size() > 4 * size + 16) abort();
  std::string rtf = WriteCoverPage(doc);
  RtfDocument again;
  if (ReadCoverPage(rtf, &again) != RtfReadError::None) abort();
  if (again.paragraphs != doc.paragraphs) abort();
  if (again.fonts != doc.fonts || again.colours != doc.colours || again.pictures != doc.pictures) abort();
  if (again.codePage != doc.codePage || again.defaultFont != doc.defaultFont) abort();
  if (again.objects.size() != doc.objects.size()) abort();
  for (size_t i = 0; i < doc.objects.size(); ++i) {
    if (again.objects[i].raw != doc.objects[i].raw) abort();
  }
  if (WriteCoverPage(again) != rtf) abort();
  return 0;
}
