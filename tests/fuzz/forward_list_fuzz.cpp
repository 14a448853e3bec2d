// The forward list (EAF.txt) as any bytes: each line is read into a bounded address and
// name, and the automatic forward of a received fax drops at most one e-mail event per
// line, each a whole record, without reading past the list.
#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "internet/address_tools.h"
#include "internet/mail_forward.h"
#include "shell/utils.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;
using namespace tarvix::internet;

namespace {

size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFolder dir("forward-fuzz");
  if (size > 4096) return 0;
  const std::string list(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  size_t start = 0;
  for (size_t nl = list.find('\n'); ; nl = list.find('\n', start)) {
    const std::string line = list.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    char address[128];
    char name[64];
    std::memset(address, 'x', sizeof address);
    std::memset(name, 'x', sizeof name);
    if (ParseForwardLine(line.c_str(), address, sizeof address, name, sizeof name) == 1) {
      fuzz::Check(std::memchr(address, '\0', sizeof address) != nullptr);
      fuzz::Check(std::memchr(name, '\0', sizeof name) != nullptr);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
    ++lines;
  }
  // The whole forward with a small received fax, into fresh folders.
  std::filesystem::remove_all(dir / "run");
  std::filesystem::create_directories(dir / "run/data");
  std::filesystem::create_directories(dir / "run/faxout");
  std::filesystem::create_directories(dir / "run/queue");
  fuzz::WriteBytes(dir / "run/data/EAF.txt", list);
  fuzz::WriteBytes(dir / "run/in.dcx", std::string(200, 'D'));
  FaxEvent received = NewFaxEvent();
  SafeStrCpy(received.DestinationFile, (dir / "run/in.dcx").c_str(), sizeof received.DestinationFile);
  ForwardSetup setup;
  setup.data_dir = dir / "run/data";
  setup.faxout_dir = dir / "run/faxout";
  setup.queue_dir = dir / "run/queue";
  uint32_t next = 1;
  setup.next_dcx_number = [&next] { return next++; };
  const int dropped = BuildFaxForwardEmailEvent(received, setup);
  fuzz::Check(dropped >= 0 && static_cast<size_t>(dropped) <= lines);
  fuzz::Check(FilesIn(dir / "run/queue") == static_cast<size_t>(dropped));
  return 0;
}
