/*
 * Reads, answers and writes back the 228-byte record that brel leaves in GetModem.tmp, and picks
 * brelset's mode from its command line. DecodeGetModemRecord and EncodeGetModemRecord map the
 * fixed little-endian offsets to GetModemRecord fields. RunGetModem chains them, with
 * ApplyGetModemAnswer in between, and writes the result back through the same descriptor it read
 * from.
 */
#include "setup/get_modem.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"

namespace tarvix {

namespace {

// Stops at the first NUL, so a field filled to its end with no terminator still yields all N
// characters without reading past the array.
template <size_t N>
std::string FieldText(const std::array<char, N>& field) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field.data(), n);
}

}  // namespace

std::string GetModemRecord::UserNameText() const { return FieldText(userName); }
std::string GetModemRecord::InitStringText() const { return FieldText(initString); }

void GetModemRecord::SetInitString(const std::string& text) {
  // Zeroing the whole field first drops any old bytes after the terminator; at most 124 of the 129
  // bytes are copied, so a NUL always follows the text.
  initString.fill('\0');
  const size_t n = std::min(text.size(), kGetModemInitStringMax);
  std::memcpy(initString.data(), text.data(), n);
}

void DecodeGetModemRecord(const uint8_t* bytes, size_t size, GetModemRecord* out) {
  // The zeroed scratch copy lets a short or empty input decode with its missing fields as zero;
  // input beyond 228 bytes is ignored.
  uint8_t b[kGetModemRecordSize] = {};
  std::memcpy(b, bytes, std::min(size, kGetModemRecordSize));
  out->kind = GetLeI32(b + 0);
  out->result = GetLeI32(b + 4);
  out->comPort = b[8];
  out->pad = b[9];
  out->modemNameIdx = GetLeI16(b + 10);
  out->flowControl = GetLeI32(b + 12);
  out->classOverride = GetLeI16(b + 16);
  std::memcpy(out->userName.data(), b + 18, out->userName.size());
  std::memcpy(out->initString.data(), b + 99, out->initString.size());
}

std::array<uint8_t, kGetModemRecordSize> EncodeGetModemRecord(const GetModemRecord& r) {
  std::array<uint8_t, kGetModemRecordSize> b{};
  PutLeI32(b.data() + 0, r.kind);
  PutLeI32(b.data() + 4, r.result);
  b[8] = r.comPort;
  b[9] = r.pad;
  PutLeI16(b.data() + 10, r.modemNameIdx);
  PutLeI32(b.data() + 12, r.flowControl);
  PutLeI16(b.data() + 16, r.classOverride);
  std::memcpy(b.data() + 18, r.userName.data(), r.userName.size());
  std::memcpy(b.data() + 99, r.initString.data(), r.initString.size());
  return b;
}

void ApplyGetModemAnswer(const GetModemAnswer& a, GetModemRecord* r) {
  if (!a.confirmed) return;
  if (r->kind == kGetModemKindPort) {
    r->comPort = a.comPort;
  } else {
    r->modemNameIdx = a.modemNameIdx;
    r->flowControl = a.flowControl;
    r->classOverride = a.classOverride;
    r->SetInitString(a.initString);
  }
  r->result = 1;
}

GetModemOutcome RunGetModem(const std::string& folder,
                            const std::function<GetModemAnswer(const GetModemRecord&)>& ask) {
  const std::string path = folder + "/" + kGetModemFileName;
  OwnedFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return GetModemOutcome::kNoFile;
  uint8_t bytes[kGetModemRecordSize] = {};
  size_t got = 0;
  // A short file ends the loop early, and got tells the decoder how much was real; an 18-byte
  // file, for example, leaves userName and initString all zero.
  while (got < sizeof bytes) {
    ssize_t n = read(fd.get(), bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  GetModemRecord record;
  DecodeGetModemRecord(bytes, got, &record);
  ApplyGetModemAnswer(ask(record), &record);
  const auto out = EncodeGetModemRecord(record);
  if (!WriteAllAt(fd.get(), out.data(), out.size(), 0)) return GetModemOutcome::kWriteFailed;
  // The close result is checked as well, since a failing close can report a write error that the
  // write itself did not.
  if (fd.Close() != 0) return GetModemOutcome::kWriteFailed;
  return GetModemOutcome::kWritten;
}

SetupMode ParseSetupMode(const std::string& commandLine) {
  // Each word must equal the whole line, so the order of kWords does not matter: ModemTester2
  // never matches ModemTester.
  const std::string line = commandLine.substr(0, 127);
  static const struct {
    const char* word;
    SetupMode mode;
  } kWords[] = {{"GetModem", SetupMode::kGetModem},
                {"ModemTester", SetupMode::kModemTester},
                {"ModemTester2", SetupMode::kModemTester2},
                {"UnInstall", SetupMode::kUnInstall},
                {"UnInstall2", SetupMode::kUnInstall2}};
  for (const auto& w : kWords)
    if (strcasecmp(line.c_str(), w.word) == 0) return w.mode;
  return SetupMode::kInstall;
}

}  // namespace tarvix
