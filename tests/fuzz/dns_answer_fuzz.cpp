// DNS answers: any bytes as the answer to an MX and to an A query for fax.test (the id
// taken from the data so that the checks past the header get exercised), and every
// name offset decoded on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "internet/dns_mx.h"

using namespace tarvix;

using namespace internet;

namespace {

void CheckName(const std::string& name) {
  if (name.size() > 253) abort();
  size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) abort();
      label = 0;
    } else if (++label > 63) {
      abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint16_t id = static_cast<uint16_t>((data[0] << 8) | data[1]);
  for (uint16_t qtype : {kDnsTypeMx, kDnsTypeA}) {
    DnsAnswer answer;
    if (ParseDnsAnswer(data, size, id, "fax.test", qtype, &answer) == DnsParse::Ok) {
      if (answer.mx.size() > kMaxMxResults) abort();
      for (const MxEntry& e : answer.mx) CheckName(e.name);
      for (const auto& a : answer.additional_a) CheckName(a.first);
    }
  }
  for (size_t off = 0; off < size && off < 64; ++off) {
    size_t pos = off;
    std::string name;
    if (DecodeDnsName(data, size, &pos, &name)) {
      CheckName(name);
      if (pos > size || pos <= off) abort();
    }
  }
  return 0;
}
