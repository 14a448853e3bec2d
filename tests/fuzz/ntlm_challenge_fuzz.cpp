// The server's NTLM challenge of "AUTH MSN" as any text: the answer is built only for a
// challenge that decodes to a type 2 message, and is then base64 text.
#include <cstdint>
#include <string>

#include "internet/ntlm_auth.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;

namespace {

bool IsBase64Text(const std::string& s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string challenge(reinterpret_cast<const char*>(data), size);
  std::string out;
  if (internet::BuildNtlmAuthMessage("faxuser", "secret-1", challenge, &out)) {
    fuzz::Check(!out.empty() && IsBase64Text(out));
  }
  // Behind the "334 " the server puts in front of it.
  out.clear();
  internet::BuildNtlmAuthMessage("faxuser", "secret-1", "334 " + challenge, &out);
  return 0;
}
