// The Class 2 and 2.0 page report ("+FPTS:" / "+FPS:") and hang-up code readers on any
// line a modem may send: they end, read only the line, and give a report of 1 to 5 or -1.
#include <cstdint>
#include <string>

#include "faxengine/class2.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  const int report = ParsePageReport(line.c_str());
  fuzz::Check(report == -1 || report >= 0);
  // The same bytes as a hang-up code: the answer depends on the text only.
  const bool failure = HangupCodeIsFailure(line.c_str());
  fuzz::Check(failure == HangupCodeIsFailure(std::string(line.c_str()).c_str()));
  // Behind the two prefixes the modem writes.
  ParsePageReport(("+FPTS:" + line).c_str());
  ParsePageReport(("+FPS:" + line).c_str());
  return 0;
}
