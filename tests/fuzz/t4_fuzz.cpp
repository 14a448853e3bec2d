// The T.4 decoder on arbitrary received bytes: the first byte picks the bit order,
// DLE handling, whether the page-start search runs first and the chunk size of the
// source; every decoded line must be whole and the decoding must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "faximage/t4_decoder.h"

using namespace faximage;

namespace {

struct CheckingSink : T4LineSink {
  size_t lines = 0;
  bool OnLine(const uint8_t* line) override {
    volatile uint8_t x = line[0] ^ line[kT4LineBytes - 1];
    (void)x;
    return ++lines < 100000;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::span<const uint8_t> body(data + 1, size - 1);
  T4DecoderOptions opt;
  opt.lsbFirst = (mode & 1) != 0;
  opt.dle = (mode & 2) != 0;
  opt.byteTimeoutMs = 0;
  MemoryT4Source src(body, 1 + (mode >> 4) * 37, (mode & 8) != 0);
  T4ByteReader reader(src);
  if (mode & 4) {
    uint64_t start = 0, bytes = 0;
    int kind = 0;
    for (int i = 0; i < 7; ++i) {
      const T4FindResult r = FindPageData(reader, opt, 0, start, bytes, &kind);
      if (r == T4FindResult::kEof) return 0;
      if (r == T4FindResult::kEol) break;
      reader.SeekTo(reader.Position() > 0 ? reader.Position() - 1 : 0);
    }
    reader.SeekTo(start);
  }
  T4Decoder dec(reader, opt);
  dec.ResetBits();
  CheckingSink sink;
  dec.DecodePage(sink);
  return 0;
}
