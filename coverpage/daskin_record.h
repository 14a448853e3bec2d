// The hand-off record between brel and the cover page editor, DaskinStruc.tmp.
//
// 1060 bytes, little-endian, no header:
//     0  uint32     capture target (an opaque token of brel's; never read back as a pointer;
//                   in print mode the editor names its print job with it, so that brel's
//                   capture knows the page for this render)
//     4  uint32     caller window (brel's token for its Send Fax window; read by nobody)
//     8  int32      saved flag (set to 1 by every save of the editor)
//    12  int32      mode (0 edit, 1 print; any other value: window shown, no write-back)
//    16  1 byte     reserved
//    17  char[261]  cover page path
//   278  char[260]  program folder
//   538  char[260]  cover pages folder (messages)
//   798  char[262]  data folder
// Texts are NUL-terminated. The editor changes only the saved flag and the cover page path;
// every other byte, the bytes after a text's NUL included, goes back as it came, so the
// record keeps its text fields as raw bytes.
//
//   DaskinStrucRecord rec;                            // all zero: edit mode, no path
//   ReadDaskinRecordFile(folders.recordFile, &rec);   // missing or short file: zeros remain
//   rec.SetCoverPagePath("/home/u/brel/messages/a.cvr");
//   rec.savedFlag = 1;
//   WriteDaskinRecordFile(folders.recordFile, rec);   // whole 1060 bytes or an error
//
// Writing goes through a temporary twin in the same folder that is written whole, flushed
// and renamed over the record file, so a reader never sees half a record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvix::coverpage {

inline constexpr size_t kDaskinRecordSize = 1060;
inline constexpr const char* kDaskinRecordFileName = "DaskinStruc.tmp";

namespace daskin_offset {
inline constexpr size_t kCaptureTarget = 0, kCallerWindow = 4, kSavedFlag = 8, kMode = 12, kReserved = 16,
                        kCoverPagePath = 17, kProgramFolder = 278, kCoverPagesFolder = 538, kDataFolder = 798;
}

// The editor's exit status when print mode could not hand the page to the fax printer, so
// brel need not wait for a capture that never comes.
inline constexpr int kDaskinExitPrintFailed = 3;

inline constexpr int32_t kDaskinModeEdit = 0;
inline constexpr int32_t kDaskinModePrint = 1;

// A path of the editor holds at most 259 characters (260 bytes with its terminator).
inline constexpr size_t kDaskinMaxPath = 259;

struct DaskinStrucRecord {
  uint32_t captureTarget = 0;
  uint32_t callerWindow = 0;
  int32_t savedFlag = 0;
  int32_t mode = kDaskinModeEdit;
  uint8_t reserved = 0;
  std::array<uint8_t, 261> coverPagePath{};
  std::array<uint8_t, 260> programFolder{};
  std::array<uint8_t, 260> coverPagesFolder{};
  std::array<uint8_t, 262> dataFolder{};

  // The path up to its NUL, at most kDaskinMaxPath bytes (a path without a terminator
  // within that bound is cut there, never past the field).
  std::string CoverPagePath() const;
  // Copies the path in, zero-padded to the field's 261 bytes; a path longer than
  // kDaskinMaxPath bytes is cut at a character boundary within it.
  void SetCoverPagePath(const std::string& path);
  // brel's writer fills the three folders the same way.
  void SetFolders(const std::string& program, const std::string& coverPages, const std::string& data);

  bool operator==(const DaskinStrucRecord&) const = default;
};

void EncodeDaskinRecord(const DaskinStrucRecord& rec, std::span<uint8_t, kDaskinRecordSize> out);
DaskinStrucRecord DecodeDaskinRecord(std::span<const uint8_t, kDaskinRecordSize> in);

// What reading the record file found. The editor takes every outcome: a missing file leaves
// the record all zero, a short file leaves the rest zero, a longer file gives its first
// 1060 bytes. brel reads only a whole record back (anything else leaves its record cleared).
enum class DaskinReadResult {
  Whole,     // exactly 1060 bytes
  Missing,   // the file does not exist or cannot be opened
  Short,     // fewer than 1060 bytes (the rest of the record is zero)
  Long,      // more than 1060 bytes (the rest of the file is ignored)
  ReadFailed // a read error part way (the bytes read so far are kept)
};

DaskinReadResult ReadDaskinRecordFile(const std::string& path, DaskinStrucRecord* rec);

enum class DaskinWriteError {
  None,
  Create,     // the file cannot be created
  ShortWrite  // fewer than 1060 bytes reached the file
};

DaskinWriteError WriteDaskinRecordFile(const std::string& path, const DaskinStrucRecord& rec);

// brel's message for a failed write of the hand-over file, with the file's path:
// "Can not Create:\n%s\n\nIs your disk full?" or "Unable to write File:\n%s\n".
std::string DaskinWriteErrorText(DaskinWriteError e, const std::string& path);

// The editor's folders, built from its current folder at start-up (never from the record).
struct DaskinFolders {
  std::string current;      // the current folder as read
  std::string data;         // current + "/data"
  std::string messages;     // current + "/messages" (first folder of the file dialogs)
  std::string recordFile;   // data + "/DaskinStruc.tmp"
};

// The current folder is taken whole (a folder too long for a short buffer must not turn
// into "/data" at the root); DaskinFoldersOfProcess reads it with getcwd.
DaskinFolders DaskinFoldersFrom(const std::string& currentFolder);
DaskinFolders DaskinFoldersOfProcess();

}  // namespace tarvix::coverpage
