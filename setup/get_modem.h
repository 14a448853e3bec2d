// The modem question that brel asks brelset, and how brelset starts.
//
// brel writes GetModem.tmp (one 228-byte GetModemRecord, little-endian, no header) into
// its program folder, starts "brelset GetModem" there, waits, and reads the file back.
//
//   offset width field
//    0     i32   kind           2 = find the modem's port; any other = choose an init string
//    4     i32   result         1 = the user confirmed; left as read otherwise
//    8     u8    comPort        kind 2 answer (0 = N/A); kind 1 question (port to probe)
//    9     u8    pad
//   10     i16   modemNameIdx   kind 1 answer: index into the modem model table
//   12     i32   flowControl    kind 1 answer: 1 Rts/Cts, 2 Xon/Xoff
//   16     i16   classOverride  kind 1 answer: 0 Dynamic, 1 Class 1, 2 Class 2, 3 Class 2.0
//   18     c81   userName       kind 2 question: shown on the port page
//   99     c129  initString     kind 1 answer: NUL-terminated, at most 124 characters
//
// Fields a mode does not answer go back byte for byte as they were read, text bytes after
// the terminator included.
//
//   GetModemRecord r; DecodeGetModemRecord(bytes, n, &r);   // short input: the rest is zero
//   std::array<uint8_t, 228> out = EncodeGetModemRecord(r);
//   RunGetModem(folder, answer)   // the whole GetModem mode against GetModem.tmp
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvix {

inline constexpr size_t kGetModemRecordSize = 228;
inline constexpr const char* kGetModemFileName = "GetModem.tmp";
inline constexpr int32_t kGetModemKindPort = 2;
inline constexpr int32_t kGetModemKindInitString = 1;
inline constexpr size_t kGetModemInitStringMax = 124;

struct GetModemRecord {
  int32_t kind = 0;
  int32_t result = 0;
  uint8_t comPort = 0;
  uint8_t pad = 0;
  int16_t modemNameIdx = 0;
  int32_t flowControl = 0;
  int16_t classOverride = 0;
  std::array<char, 81> userName{};
  std::array<char, 129> initString{};

  // The texts up to their terminator (or the whole field when it has none).
  std::string UserNameText() const;
  std::string InitStringText() const;
  // Stores text, cut to 124 characters, NUL-terminated; the rest of the field is zeroed.
  void SetInitString(const std::string& text);
};

// Reads up to 228 bytes; what is missing stays zero.
void DecodeGetModemRecord(const uint8_t* bytes, size_t size, GetModemRecord* out);
std::array<uint8_t, kGetModemRecordSize> EncodeGetModemRecord(const GetModemRecord& r);

// What a page answers in GetModem mode.
struct GetModemAnswer {
  bool confirmed = false;
  uint8_t comPort = 0;  // kind 2
  int16_t modemNameIdx = 0;
  int32_t flowControl = 1;
  int16_t classOverride = 0;
  std::string initString;
};

// Applies a page's answer to the record as the mode says: kind 2 sets comPort, any other
// kind sets model, flow, class and string; either sets result 1. An unconfirmed answer
// changes nothing.
void ApplyGetModemAnswer(const GetModemAnswer& answer, GetModemRecord* r);

enum class GetModemOutcome {
  kNoFile,      // GetModem.tmp could not be opened: nothing asked, nothing written
  kWritten,     // the record went back (confirmed or not)
  kWriteFailed  // the page ran but the 228 bytes could not be written back
};

// GetModem mode in folder: opens GetModem.tmp for reading and writing, reads the record,
// asks `ask` (the page: port page for kind 2, init string page otherwise), applies the
// answer and writes the 228 bytes back at offset 0.
GetModemOutcome RunGetModem(const std::string& folder,
                            const std::function<GetModemAnswer(const GetModemRecord&)>& ask);

// The four jobs of brelset, chosen by the whole command line.
enum class SetupMode { kInstall, kGetModem, kModemTester, kModemTester2, kUnInstall, kUnInstall2 };

// The command line (its words joined by one blank) cut to 127 characters and compared
// with each word without regard to case; a word must be the whole line. Anything else
// installs.
SetupMode ParseSetupMode(const std::string& commandLine);

}  // namespace tarvix
