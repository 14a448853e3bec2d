// The T.4 decoder on arbitrary received bytes: the first byte picks the bit order,
// DLE handling, whether the page-start search runs first and the chunk size of the
// source; every decoded line must be whole and the decoding must end. The page is
// decoded twice, with whole patterns (all-white lines, code pairs) recognised and
// code by code: lines, errors and page end must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "faximage/t4_decoder.h"

using namespace tarvix;

using namespace faximage;

namespace {

struct CollectingSink : T4LineSink {
  std::vector<uint8_t> lines;
  size_t count = 0;
  bool OnLine(const uint8_t* line) override {
    lines.insert(lines.end(), line, line + kT4LineBytes);
    return ++count < 20000;
  }
};

struct Outcome {
  std::vector<uint8_t> lines;
  T4PageEnd end = T4PageEnd::kEndOfData;
  uint32_t errors = 0;
  bool decoded = false;
};

Outcome DecodeOnce(uint8_t mode, std::span<const uint8_t> body, bool wholePatterns) {
  Outcome out;
  T4DecoderOptions opt;
  opt.lsbFirst = (mode & 1) != 0;
  opt.dle = (mode & 2) != 0;
  opt.byteTimeoutMs = 0;
  opt.wholePatterns = wholePatterns;
  MemoryT4Source src(body, 1 + (mode >> 4) * 37, (mode & 8) != 0);
  T4ByteReader reader(src);
  if (mode & 4) {
    uint64_t start = 0, bytes = 0;
    int kind = 0;
    for (int i = 0; i < 7; ++i) {
      const T4FindResult r = FindPageData(reader, opt, 0, start, bytes, &kind);
      if (r == T4FindResult::kEof) return out;
      if (r == T4FindResult::kEol) break;
      reader.SeekTo(reader.Position() > 0 ? reader.Position() - 1 : 0);
    }
    reader.SeekTo(start);
  }
  T4Decoder dec(reader, opt);
  dec.ResetBits();
  CollectingSink sink;
  out.end = dec.DecodePage(sink);
  out.errors = dec.Errors();
  out.lines = std::move(sink.lines);
  out.decoded = true;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::span<const uint8_t> body(data + 1, size - 1);
  const Outcome whole = DecodeOnce(mode, body, true);
  const Outcome byCode = DecodeOnce(mode, body, false);
  if (whole.decoded != byCode.decoded || whole.end != byCode.end || whole.errors != byCode.errors ||
      whole.lines != byCode.lines) {
    std::abort();
  }
  return 0;
}
