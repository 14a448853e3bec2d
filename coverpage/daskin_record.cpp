/*
 * Lays out the hand-off record byte for byte and moves it between memory and the record file.
 * Encode and Decode copy every field, text fields as their whole raw arrays, so bytes past a
 * text's NUL survive a read-then-write round trip. Only the setters rewrite a text field, and they
 * zero-pad it. Reading always decodes a full 1060-byte buffer and reports separately how much of
 * the file arrived. Writing replaces the file whole and maps the errno it gets to brel's two error
 * kinds.
 */
#include "coverpage/daskin_record.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"

namespace tarvix::coverpage {

namespace {

namespace off = daskin_offset;

// The offsets must chain by the array sizes in DaskinStrucRecord (17 + 261 = 278, and so on up to
// 798 + 262 = 1060). If they did not, Encode and Decode would overlap fields or run past the
// buffer.
static_assert(off::kReserved + 1 == off::kCoverPagePath);
static_assert(off::kCoverPagePath + 261 == off::kProgramFolder);
static_assert(off::kProgramFolder + 260 == off::kCoverPagesFolder);
static_assert(off::kCoverPagesFolder + 260 == off::kDataFolder);
static_assert(off::kDataFolder + 262 == kDaskinRecordSize);

// The longest prefix of text, at most max bytes, that does not end inside a UTF-8 character.
size_t CutAtCharacter(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  // Step back over continuation bytes to the lead byte of the character that max cuts.
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

template <size_t N>
void PutText(std::array<uint8_t, N>& field, const std::string& text, size_t max) {
  // Zeroing first clears whatever followed the old text, unlike decoding, which keeps those bytes.
  field.fill(0);
  // Clamping to N - 1 keeps at least one NUL at the end of the field. For the 261-byte path field,
  // the limit of 259 is tighter still.
  size_t n = CutAtCharacter(text, max < N - 1 ? max : N - 1);
  memcpy(field.data(), text.data(), n);
}

template <size_t N>
void CopyField(const uint8_t* in, std::array<uint8_t, N>& field) {
  memcpy(field.data(), in, N);
}

}  // namespace

std::string DaskinStrucRecord::CoverPagePath() const {
  size_t n = 0;
  while (n < kDaskinMaxPath && coverPagePath[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(coverPagePath.data()), n);
}

void DaskinStrucRecord::SetCoverPagePath(const std::string& path) {
  PutText(coverPagePath, path, kDaskinMaxPath);
}

void DaskinStrucRecord::SetFolders(const std::string& program, const std::string& coverPages,
                                   const std::string& data) {
  PutText(programFolder, program, kDaskinMaxPath);
  PutText(coverPagesFolder, coverPages, kDaskinMaxPath);
  PutText(dataFolder, data, kDaskinMaxPath);
}

void EncodeDaskinRecord(const DaskinStrucRecord& rec, std::span<uint8_t, kDaskinRecordSize> out) {
  uint8_t* p = out.data();
  PutLe32(p + off::kCaptureTarget, rec.captureTarget);
  PutLe32(p + off::kCallerWindow, rec.callerWindow);
  PutLe32(p + off::kSavedFlag, static_cast<uint32_t>(rec.savedFlag));
  PutLe32(p + off::kMode, static_cast<uint32_t>(rec.mode));
  p[off::kReserved] = rec.reserved;
  memcpy(p + off::kCoverPagePath, rec.coverPagePath.data(), rec.coverPagePath.size());
  memcpy(p + off::kProgramFolder, rec.programFolder.data(), rec.programFolder.size());
  memcpy(p + off::kCoverPagesFolder, rec.coverPagesFolder.data(), rec.coverPagesFolder.size());
  memcpy(p + off::kDataFolder, rec.dataFolder.data(), rec.dataFolder.size());
}

DaskinStrucRecord DecodeDaskinRecord(std::span<const uint8_t, kDaskinRecordSize> in) {
  const uint8_t* p = in.data();
  DaskinStrucRecord rec;
  rec.captureTarget = GetLe32(p + off::kCaptureTarget);
  rec.callerWindow = GetLe32(p + off::kCallerWindow);
  rec.savedFlag = static_cast<int32_t>(GetLe32(p + off::kSavedFlag));
  rec.mode = static_cast<int32_t>(GetLe32(p + off::kMode));
  rec.reserved = p[off::kReserved];
  CopyField(p + off::kCoverPagePath, rec.coverPagePath);
  CopyField(p + off::kProgramFolder, rec.programFolder);
  CopyField(p + off::kCoverPagesFolder, rec.coverPagesFolder);
  CopyField(p + off::kDataFolder, rec.dataFolder);
  return rec;
}

DaskinReadResult ReadDaskinRecordFile(const std::string& path, DaskinStrucRecord* rec) {
  *rec = DaskinStrucRecord{};
  OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return DaskinReadResult::Missing;
  // One byte more than a record tells a longer file from a whole one.
  uint8_t buf[kDaskinRecordSize + 1] = {};
  size_t got = 0;
  bool failed = false;
  while (got < sizeof buf) {
    ssize_t r = read(fd.get(), buf + got, sizeof buf - got);
    // A read cut short by a signal is retried, and a zero-byte read means end of file.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failed = true;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  fd.Close();
  *rec = DecodeDaskinRecord(std::span<const uint8_t, kDaskinRecordSize>(buf, kDaskinRecordSize));
  // A read error takes precedence over the size checks, yet the record decoded from the bytes read
  // so far is still returned.
  if (failed) return DaskinReadResult::ReadFailed;
  if (got > kDaskinRecordSize) return DaskinReadResult::Long;
  if (got < kDaskinRecordSize) return DaskinReadResult::Short;
  return DaskinReadResult::Whole;
}

DaskinWriteError WriteDaskinRecordFile(const std::string& path, const DaskinStrucRecord& rec) {
  uint8_t bytes[kDaskinRecordSize];
  EncodeDaskinRecord(rec, bytes);
  int e = ReplaceFileContents(path, std::span<const uint8_t>(bytes, sizeof bytes), 0600);
  if (e == 0) return DaskinWriteError::None;
  // A full disk or a size limit stops the write part way; anything else keeps the file
  // from being made at all.
  if (e == ENOSPC || e == EFBIG || e == EDQUOT || e == EIO) return DaskinWriteError::ShortWrite;
  return DaskinWriteError::Create;
}

std::string DaskinWriteErrorText(DaskinWriteError e, const std::string& path) {
  switch (e) {
    case DaskinWriteError::None:
      return {};
    case DaskinWriteError::Create:
      return "Can not Create:\n" + path + "\n\nIs your disk full?";
    case DaskinWriteError::ShortWrite:
      return "Unable to write File:\n" + path + "\n";
  }
  return {};
}

DaskinFolders DaskinFoldersFrom(const std::string& currentFolder) {
  DaskinFolders f;
  f.current = currentFolder;
  std::string base = currentFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes are stripped and the root becomes empty. So "/home/u/brel/" gives
  // "/home/u/brel/data", and "/" gives "/data" rather than "//data".
  if (base == "/") base.clear();
  f.data = base + "/data";
  f.messages = base + "/messages";
  f.recordFile = f.data + "/" + kDaskinRecordFileName;
  return f;
}

DaskinFolders DaskinFoldersOfProcess() {
  char buf[PATH_MAX];
  // When getcwd fails, the folders are relative to ".", for example "./data".
  if (!getcwd(buf, sizeof buf)) return DaskinFoldersFrom(".");
  return DaskinFoldersFrom(buf);
}

}  // namespace tarvix::coverpage
