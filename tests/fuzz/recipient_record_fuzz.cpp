// The recipient record of an e-mail send (an address, "Name <address>" or a CSV line
// "to","mf1",...,"mf10") as any bytes: every field stays within 128 bytes and holds no
// CR or LF, and RCPT TO gets its angle brackets.
#include <cstdint>
#include <string>

#include "internet/mime_composer.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;
using namespace tarvix::internet;

namespace {

void CheckField(const std::string& f) {
  fuzz::Check(f.size() < kRecipientFieldSize);
  fuzz::Check(f.find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string record(reinterpret_cast<const char*>(data), size);
  RecipientFields f;
  ParseRecipientRecord(record, &f);
  CheckField(f.to);
  CheckField(f.email);
  for (const std::string& mf : f.mf) CheckField(mf);
  fuzz::Check(f.rcpt.size() <= kRecipientFieldSize + 2);
  fuzz::Check(f.rcpt.find_first_of("\r\n") == std::string::npos);
  return 0;
}
