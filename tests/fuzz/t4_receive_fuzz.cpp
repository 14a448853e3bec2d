// A whole reception from arbitrary bytes: the first byte picks coarse or fine and
// the bit order, the rest is what the modem delivers (pages end at DLE ETX). The
// DCX written must read back with the page count the reception reported.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "faximage/dcx.h"
#include "faximage/fax_receive.h"

using namespace tarvix;

using namespace faximage;

namespace {

class FuzzSession final : public ReceiveSession, public T4ByteSource {
 public:
  FuzzSession(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool StartPageReceive() override { return pos_ < size_ && ++pages_ <= 12; }
  T4ByteSource& PageData() override { return *this; }
  void Pause(int) override {}
  uint16_t PostPageExchange(char& indication) override {
    indication = pos_ < size_ ? '0' : '2';
    return 0;
  }
  void EndReception() override {}
  bool Stopped() override { return false; }
  T4Fetch Fetch(uint8_t* buf, size_t cap, size_t& got, int) override {
    got = 0;
    if (pos_ >= size_) return T4Fetch::kFailed;
    got = std::min<size_t>({cap, size_ - pos_, 97});
    std::memcpy(buf, data_ + pos_, got);
    pos_ += got;
    return T4Fetch::kData;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int pages_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string path = "/tmp/t4_receive_fuzz_" + std::to_string(getpid()) + ".dcx";
  FuzzSession session(data + 1, size - 1);
  ReceiveOptions opt;
  opt.coarse = (data[0] & 1) != 0;
  opt.lsbFirst = (data[0] & 2) != 0;
  opt.path = path;
  ReceiveOutcome outcome;
  std::string written;
  ReceiveFaxPages(session, opt, outcome, written);
  FaxFileReader reader;
  if (reader.OpenFile(path) == FaxReadError::None) {
    if (reader.PageCount() < outcome.pages) __builtin_trap();
    for (uint32_t i = 0; i < reader.PageCount(); ++i) {
      FaxPage page;
      reader.ReadPage(i, page);
    }
  }
  unlink(path.c_str());
  return 0;
}
