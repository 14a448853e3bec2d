// Arbitrary modem answers through the answer-line reader, the list parsers,
// the frame reader and the end-of-page test.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"

using namespace tarvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t modes = data[0];
  ++data;
  --size;
  ResetModemReader();
  g_ClassCheckMode = modes & 1;
  g_AwaitTxList = (modes >> 1) & 1;
  g_AwaitRxList = (modes >> 2) & 1;
  g_AwaitCapList = (modes >> 3) & 1;
  g_AwaitClassList = (modes >> 4) & 1;
  g_ModemWork.safeLineSpeed = (modes >> 5) & 1;
  EngineInitialising = (modes >> 6) & 1;
  // The reader hands out lines of at most 76 bytes.
  while (size > 0) {
    size_t n = size < 76 ? size : 76;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, '\n', n));
    if (end) n = static_cast<size_t>(end - data) + 1;
    char text[80] = {};
    uint8_t raw[80] = {};
    std::memcpy(raw, data, n);
    std::memcpy(text, data, n);
    HandleAnswerLine(text, raw, n);
    ParseModulationList(text, 0x40, false);
    ParseClassList(text);
    uint8_t frame[80];
    size_t f = UnstuffFrame(raw, n, frame, sizeof frame);
    ReadClass1Frame(frame, f);
    if (n >= 8) IsEndOfPageMark(raw);
    data += n;
    size -= n;
  }
  TakeModemLogText();
  return 0;
}
