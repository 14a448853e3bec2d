/*
 * Tests the fixed 1060-byte record and its file handling: converting between DaskinStrucRecord and
 * bytes, the length-bounded path setter, reading files of several lengths, replacing a file as a
 * whole, the messages for failed writes, and building folder paths from a working folder. Encode
 * and Decode wrap the library's fixed-extent span calls so each test works on plain byte vectors.
 * Round-trip tests compare those vectors byte for byte, so any byte the decoder drops or the
 * encoder invents shows up as a mismatch. File tests run in a scratch folder and count its entries
 * to show that a write leaves no second file behind.
 */
#include "coverpage/daskin_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "coverpage/daskin_app.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace coverpage;

namespace {

// Builds a little-endian unsigned value, lowest byte first; the top byte is cast before the 24-bit
// shift so a high bit does not pass through a signed int shift. Example: bytes 44 33 22 11 give
// 0x11223344.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The vector is sized to kDaskinRecordSize first because the fixed-extent span only wraps existing
// storage; the encoder fills all of it.
std::vector<uint8_t> Encode(const DaskinStrucRecord& rec) {
  std::vector<uint8_t> out(kDaskinRecordSize);
  EncodeDaskinRecord(rec, std::span<uint8_t, kDaskinRecordSize>(out.data(), kDaskinRecordSize));
  return out;
}

// The span is built without a size check, so callers must pass at least kDaskinRecordSize bytes.
DaskinStrucRecord Decode(const std::vector<uint8_t>& in) {
  return DecodeDaskinRecord(std::span<const uint8_t, kDaskinRecordSize>(in.data(), kDaskinRecordSize));
}

// Layout checked: 32-bit values at 0, 4, 8 (savedFlag) and 12 (mode), one reserved byte at 16,
// then text fields at 17, 278, 538 and 798, so the path field spans 261 bytes and the next two
// start 260 bytes apart.
TEST(DaskinRecord, FieldsLieAtTheirOffsetsLittleEndian) {
  DaskinStrucRecord rec;
  rec.captureTarget = 0x11223344;
  rec.callerWindow = 0xA1B2C3D4;
  rec.savedFlag = 1;
  rec.mode = kDaskinModePrint;
  rec.reserved = 0x5A;
  rec.SetCoverPagePath("/p/messages/a.cvr");
  rec.SetFolders("/p", "/p/messages", "/p/data");
  std::vector<uint8_t> b = Encode(rec);
  // The literal pins the size on disk independently of the constant it comes from.
  ASSERT_EQ(b.size(), 1060u);
  EXPECT_EQ(Le32(&b[0]), 0x11223344u);
  EXPECT_EQ(Le32(&b[4]), 0xA1B2C3D4u);
  EXPECT_EQ(Le32(&b[8]), 1u);
  // kDaskinModePrint is expected to be stored as 1.
  EXPECT_EQ(Le32(&b[12]), 1u);
  EXPECT_EQ(b[16], 0x5A);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[17]), "/p/messages/a.cvr");
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[278]), "/p");
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[538]), "/p/messages");
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[798]), "/p/data");
  // The path field is zero-padded to its full 261 bytes.
  for (size_t i = 17 + strlen("/p/messages/a.cvr"); i < 278; ++i) ASSERT_EQ(b[i], 0) << i;
  // Decoding the encoded bytes must give an equal record, so no field is lost in the round trip.
  EXPECT_EQ(Decode(b), rec);
}

TEST(DaskinRecord, EveryByteComesBackAsItCame) {
  // Bytes after a text's NUL, the reserved byte and the tokens are kept as brel wrote them.
  std::mt19937 rng(7);
  // A fixed seed keeps failures repeatable; random fill puts non-zero bytes after every text
  // terminator, which Encode(Decode(x)) must still reproduce exactly.
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> in(kDaskinRecordSize);
    for (auto& x : in) x = static_cast<uint8_t>(rng());
    EXPECT_EQ(Encode(Decode(in)), in);
  }
}

// Plays the editor: decode, change savedFlag and the path, encode, then require every other byte
// to be unchanged.
TEST(DaskinRecord, EditorChangesOnlyTheSavedFlagAndThePath) {
  std::mt19937 rng(11);
  std::vector<uint8_t> in(kDaskinRecordSize);
  // With no terminator each text field runs to its bound, showing that fields the edit did not
  // touch are written back as read even when they are not terminated.
  for (auto& x : in) x = static_cast<uint8_t>(rng() | 1);  // no NUL anywhere
  DaskinStrucRecord rec = Decode(in);
  rec.savedFlag = 1;
  rec.SetCoverPagePath("/x.cvr");
  std::vector<uint8_t> out = Encode(rec);
  for (size_t i = 0; i < kDaskinRecordSize; ++i) {
    // Skips savedFlag (8 to 11) and the 261-byte path field (17 to 277), the only parts the edit
    // may change.
    if ((i >= 8 && i < 12) || (i >= 17 && i < 278)) continue;
    ASSERT_EQ(out[i], in[i]) << "offset " << i;
  }
}

// The path keeps at most 259 bytes, and a UTF-8 sequence that would cross that bound is dropped
// whole. Example: 257 letters plus the 3-byte euro sign need 260 bytes, so only the 257 letters
// stay; 257 letters plus a 2-byte é end exactly at 259 and stay.
TEST(DaskinRecord, PathIsBoundedAndNeverCutInsideACharacter) {
  struct Case {
    std::string path;
    size_t expect;
    const char* why;
  } cases[] = {
      {std::string(259, 'a'), 259, "the longest path fits"},
      {std::string(300, 'a'), 259, "a longer path is cut at 259 bytes"},
      {std::string(258, 'a') + "\xC3\xA9", 258, "a two-byte character across the bound is left out"},
      {std::string(257, 'a') + "\xC3\xA9", 259, "a two-byte character that ends at the bound stays"},
      {std::string(257, 'a') + "\xE2\x82\xAC", 257, "a three-byte character across the bound is left out"},
  };
  for (const Case& c : cases) {
    DaskinStrucRecord rec;
    rec.SetCoverPagePath(c.path);
    EXPECT_EQ(rec.CoverPagePath().size(), c.expect) << c.why;
    EXPECT_EQ(rec.CoverPagePath(), c.path.substr(0, c.expect)) << c.why;
    // Bytes 259 and 260 stay zero in every case, so a terminator always follows the stored text.
    EXPECT_EQ(rec.coverPagePath[259], 0) << c.why;
    EXPECT_EQ(rec.coverPagePath[260], 0) << c.why;
  }
  // A field without a NUL reads no further than 259 bytes.
  std::vector<uint8_t> in(kDaskinRecordSize, 'z');
  // An all-'z' record has no terminator in its path field, and the decoded path still stops at 259
  // bytes.
  EXPECT_EQ(Decode(in).CoverPagePath(), std::string(259, 'z'));
}

// Missing, empty and cut files are reported but still fill the record, with absent bytes zero; a
// longer file gives Long and only its first record.
TEST(DaskinRecordFile, ReadOutcomes) {
  ScratchDir dir("daskinrec");
  DaskinStrucRecord full;
  full.mode = kDaskinModePrint;
  full.SetCoverPagePath("/p/messages/a.cvr");
  std::vector<uint8_t> whole = Encode(full);
  struct Case {
    std::vector<uint8_t> bytes;
    bool exists;
    DaskinReadResult expect;
    int32_t mode;
    const char* why;
  } cases[] = {
      {{}, false, DaskinReadResult::Missing, 0, "no file: all zero, edit mode"},
      {{}, true, DaskinReadResult::Short, 0, "an empty file reads as zeros"},
      {std::vector<uint8_t>(whole.begin(), whole.begin() + 13), true, DaskinReadResult::Short, 1,
       "a short file keeps what it has, the rest zero"},
      {whole, true, DaskinReadResult::Whole, 1, "a whole record"},
  };
  // In the 13-byte case byte 12, the low byte of mode, is present; a little-endian 1 lives
  // entirely in that byte, so mode still reads 1 while bytes 13 onward come back zero.
  for (const Case& c : cases) {
    std::string path = dir / "DaskinStruc.tmp";
    // Removing first keeps the Missing case from seeing a file written by an earlier case.
    std::filesystem::remove(path);
    if (c.exists) WriteAll(path, c.bytes);
    DaskinStrucRecord rec;
    // A non-zero start shows the reader overwrites every field, savedFlag included, in each case.
    rec.savedFlag = 99;
    EXPECT_EQ(ReadDaskinRecordFile(path, &rec), c.expect) << c.why;
    EXPECT_EQ(rec.mode, c.mode) << c.why;
    EXPECT_EQ(rec.savedFlag, 0) << c.why;
  }
  std::string path = dir / "DaskinStruc.tmp";
  std::vector<uint8_t> longer = whole;
  // Padding with 0xEE means any read past byte 1060 would change the decoded record and fail the
  // comparison.
  longer.resize(2000, 0xEE);
  WriteAll(path, longer);
  DaskinStrucRecord rec;
  EXPECT_EQ(ReadDaskinRecordFile(path, &rec), DaskinReadResult::Long);
  EXPECT_EQ(rec, full) << "a longer file gives its first 1060 bytes";
}

// A 5000-byte old file must end up as exactly the encoded record, and the folder must hold one
// entry, so the write truncates the old content and leaves no temporary file.
TEST(DaskinRecordFile, WriteIsWholeAndReplacesTheFile) {
  ScratchDir dir("daskinrec");
  std::string path = dir / "DaskinStruc.tmp";
  WriteAll(path, std::vector<uint8_t>(5000, 0xFF));
  DaskinStrucRecord rec;
  rec.savedFlag = 1;
  rec.SetCoverPagePath("/q.cvr");
  ASSERT_EQ(WriteDaskinRecordFile(path, rec), DaskinWriteError::None);
  std::vector<uint8_t> back = ReadAll(path);
  EXPECT_EQ(back, Encode(rec)) << "the old, longer content is gone";
  // No twin is left beside it.
  int files = 0;
  // The (void) cast silences the unused entry; only the count matters.
  for (auto& e : std::filesystem::directory_iterator(dir / "")) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

// A folder that does not exist makes creation fail; the strings are the exact texts shown to the
// user, and None gives an empty text.
TEST(DaskinRecordFile, WriteFailuresGiveTheHandOverMessages) {
  DaskinStrucRecord rec;
  std::string path = "/nonexistent-folder-for-test/data/DaskinStruc.tmp";
  DaskinWriteError e = WriteDaskinRecordFile(path, rec);
  EXPECT_EQ(e, DaskinWriteError::Create);
  EXPECT_EQ(DaskinWriteErrorText(e, path), "Can not Create:\n" + path + "\n\nIs your disk full?");
  EXPECT_EQ(DaskinWriteErrorText(DaskinWriteError::ShortWrite, "/a/b"), "Unable to write File:\n/a/b\n");
  EXPECT_EQ(DaskinWriteErrorText(DaskinWriteError::None, "/a/b"), "");
}

TEST(DaskinRecordFile, ShortWriteLeavesTheOldFileAndNoTwin) {
  ScratchDir dir("daskinrec");
  std::string path = dir / "DaskinStruc.tmp";
  std::vector<uint8_t> old(1060, 0x42);
  WriteAll(path, old);
  // A file size limit below a record makes the write of the twin stop short (EFBIG).
  struct sigaction ign = {}, prev = {};
  // SIGXFSZ is ignored so that passing the size limit makes the write fail instead of killing the
  // test process; the old action is kept for restoring.
  ign.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ign, &prev);
  struct rlimit lim = {}, saved = {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // A 100-byte soft limit is below the 1060-byte record; the hard limit is left as it was so the
  // saved limit can be restored without privileges.
  lim.rlim_cur = 100;
  lim.rlim_max = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  DaskinWriteError e = WriteDaskinRecordFile(path, DaskinStrucRecord{});
  // Limits and signal action are restored right after the call, before reading the file back, so
  // ReadAll and later tests run without the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &prev, nullptr);
  EXPECT_EQ(e, DaskinWriteError::ShortWrite);
  EXPECT_EQ(ReadAll(path), old) << "the file brel wrote is still whole";
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir / "")) (void)entry, ++files;
  EXPECT_EQ(files, 1);
}

// DaskinFoldersFrom appends data and messages to the working folder with a single slash whether or
// not it ends in one, and places the record file inside the data folder.
TEST(DaskinFolders, BuiltFromTheCurrentFolder) {
  struct Case {
    const char* cwd;
    const char* data;
    const char* messages;
    const char* why;
  } cases[] = {
      {"/home/u/brel", "/home/u/brel/data", "/home/u/brel/messages", "a plain folder"},
      {"/home/u/brel/", "/home/u/brel/data", "/home/u/brel/messages", "a trailing slash is not doubled"},
      {"/", "/data", "/messages", "the root"},
  };
  for (const Case& c : cases) {
    DaskinFolders f = DaskinFoldersFrom(c.cwd);
    EXPECT_EQ(f.data, c.data) << c.why;
    EXPECT_EQ(f.messages, c.messages) << c.why;
    EXPECT_EQ(f.recordFile, std::string(c.data) + "/DaskinStruc.tmp") << c.why;
  }
}

}  // namespace
