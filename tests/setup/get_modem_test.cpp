/*
 * Tests the 228-byte GetModem record and the steps that use it. The record is decoded from bytes
 * at fixed little-endian offsets and encoded back byte for byte, and short input leaves the
 * remaining fields zero. An answer is applied to the record by its kind. RunGetModem reads
 * GetModem.tmp from a folder, hands the record to an asker callback and writes the full record
 * back. ParseSetupMode maps a command line to a setup mode.
 */
#include "setup/get_modem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace tarvix;

namespace {

namespace fs = std::filesystem;

// A record laid out by hand at the documented offsets, so the codec is checked against
// the layout and not against itself.
std::vector<uint8_t> HandRecord() {
  // Layout as used here: kind 0-3, result 4-7, comPort 8, pad 9, modemNameIdx 10-11, flowControl
  // 12, classOverride 16-17, userName 18-98, initString 99-227. Bytes 13-15 stay zero and must
  // survive the round trip.
  std::vector<uint8_t> b(228, 0);
  b[0] = 0x01; b[1] = 0x02; b[2] = 0x03; b[3] = 0x84;   // kind 0x84030201
  b[4] = 0xFF; b[5] = 0xFF; b[6] = 0xFF; b[7] = 0xFF;   // result -1
  b[8] = 200;                                           // comPort
  b[9] = 0x5A;                                          // padding, kept
  // Little-endian: 0x44 + 0x01*256 = 324.
  b[10] = 0x44; b[11] = 0x01;                           // modemNameIdx 324
  b[12] = 2;                                            // flowControl 2
  // 0xFFFE read as a signed 16-bit value gives -2.
  b[16] = 0xFE; b[17] = 0xFF;                           // classOverride -2
  std::memcpy(&b[18], "Ann Smith", 9);
  // With byte 98 set and no zero after it inside the field, the text still ends at the first zero
  // after "Ann Smith", while encode must keep the 'Z'.
  b[98] = 'Z';                                          // last byte of userName, no terminator
  std::memcpy(&b[99], "AT&F&C1&D2S7=60", 15);
  // This byte lies after the text's terminator: InitStringText ignores it, but the round trip must
  // keep it.
  b[99 + 20] = 'q';                                     // a byte after the terminator
  b[227] = 0x7F;                                        // last byte of initString
  return b;
}

TEST(GetModemRecordTest, DecodesEachFieldAtItsOffset) {
  const auto b = HandRecord();
  GetModemRecord r;
  DecodeGetModemRecord(b.data(), b.size(), &r);
  // 0x84030201 is above the int32 maximum, so kind decodes as a negative value.
  EXPECT_EQ(r.kind, static_cast<int32_t>(0x84030201u));
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.comPort, 200);
  EXPECT_EQ(r.pad, 0x5A);
  EXPECT_EQ(r.modemNameIdx, 324);
  EXPECT_EQ(r.flowControl, 2);
  EXPECT_EQ(r.classOverride, -2);
  EXPECT_EQ(r.UserNameText(), "Ann Smith");
  EXPECT_EQ(r.InitStringText(), "AT&F&C1&D2S7=60");
}

TEST(GetModemRecordTest, EncodeGivesBackEveryByteItRead) {
  const auto b = HandRecord();
  GetModemRecord r;
  DecodeGetModemRecord(b.data(), b.size(), &r);
  const auto out = EncodeGetModemRecord(r);
  // Equality over all 228 bytes, including the pad and the bytes after the terminators, shows that
  // decode keeps the raw arrays and not just their text.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), b);
}

TEST(GetModemRecordTest, ShortInputLeavesTheRestZero) {
  // Bytes 4-5 give result 9 from only two bytes. comPort was set to 77 beforehand, so reading back
  // 0 shows that decode clears the whole record first.
  const uint8_t b[6] = {2, 0, 0, 0, 9, 0};  // kind 2, result cut after two bytes
  GetModemRecord r;
  r.comPort = 77;
  DecodeGetModemRecord(b, sizeof b, &r);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.result, 9);
  EXPECT_EQ(r.comPort, 0);
  EXPECT_EQ(r.UserNameText(), "");
  EXPECT_EQ(EncodeGetModemRecord(r).size(), 228u);
}

TEST(GetModemRecordTest, InitStringIsCutAt124AndTerminated) {
  GetModemRecord r;
  r.initString.fill('x');
  // Of 200 'A's, 124 are kept. Byte 124 and every later byte are zeroed, overwriting the 'x' fill.
  r.SetInitString(std::string(200, 'A'));
  EXPECT_EQ(r.InitStringText(), std::string(124, 'A'));
  EXPECT_EQ(r.initString[124], '\0');
  EXPECT_EQ(r.initString[128], '\0');  // the old bytes after it are gone too
}

// A kind 2 record, the port question, takes only result and comPort. A kind 1 record takes
// modemNameIdx, flowControl, classOverride and initString but keeps its own comPort. A confirmed
// answer sets result 1; an unconfirmed one sets result 0 and leaves the rest alone.
TEST(GetModemRecordTest, AnswersChangeOnlyTheirKindsFields) {
  GetModemRecord port;
  port.kind = 2;
  port.modemNameIdx = 5;
  GetModemAnswer a;
  a.confirmed = true;
  a.comPort = 0;  // "N/A" chosen
  a.modemNameIdx = 99;
  ApplyGetModemAnswer(a, &port);
  EXPECT_EQ(port.result, 1);
  EXPECT_EQ(port.comPort, 0);
  EXPECT_EQ(port.modemNameIdx, 5);  // not a port answer

  GetModemRecord init;
  init.kind = 1;
  init.comPort = 3;
  a.comPort = 9;
  a.flowControl = 2;
  a.classOverride = 3;
  a.initString = "AT&F&C1&D2&K4S7=60";
  ApplyGetModemAnswer(a, &init);
  EXPECT_EQ(init.result, 1);
  EXPECT_EQ(init.comPort, 3);  // the question's port stays
  EXPECT_EQ(init.modemNameIdx, 99);
  EXPECT_EQ(init.flowControl, 2);
  EXPECT_EQ(init.classOverride, 3);
  EXPECT_EQ(init.InitStringText(), "AT&F&C1&D2&K4S7=60");

  GetModemRecord cancelled;
  cancelled.kind = 1;
  a.confirmed = false;
  ApplyGetModemAnswer(a, &cancelled);
  EXPECT_EQ(cancelled.result, 0);
  EXPECT_EQ(cancelled.modemNameIdx, 0);
}

class GetModemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/getmodem.XXXXXX";
    // mkdtemp fills in the XXXXXX part, giving each test its own folder for GetModem.tmp.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<uint8_t> ReadBack() {
    std::ifstream in(dir_ + "/GetModem.tmp", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::vector<uint8_t>& b) {
    std::ofstream(dir_ + "/GetModem.tmp", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  std::string dir_;
};

TEST_F(GetModemFileTest, MissingFileAsksNothingAndWritesNothing) {
  bool asked = false;
  // When there is no file, the asker is never called and no file is created.
  EXPECT_EQ(RunGetModem(dir_, [&](const GetModemRecord&) { asked = true; return GetModemAnswer{}; }),
            GetModemOutcome::kNoFile);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(fs::exists(dir_ + "/GetModem.tmp"));
}

TEST_F(GetModemFileTest, ShortFileIsAnsweredWithAllBytes) {
  // brel's port question with only kind and result present.
  Write({2, 0, 0, 0, 0, 0, 0, 0});
  int32_t seenKind = -1;
  auto rc = RunGetModem(dir_, [&](const GetModemRecord& r) {
    seenKind = r.kind;
    GetModemAnswer a;
    a.confirmed = true;
    a.comPort = 4;
    return a;
  });
  EXPECT_EQ(rc, GetModemOutcome::kWritten);
  EXPECT_EQ(seenKind, 2);
  auto b = ReadBack();
  ASSERT_EQ(b.size(), 228u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[4], 1);  // result
  EXPECT_EQ(b[8], 4);  // COM4
}

TEST_F(GetModemFileTest, CancelledPageWritesTheRecordBackUnchanged) {
  auto b = HandRecord();
  b[0] = 1; b[1] = b[2] = b[3] = 0;  // kind 1
  b[4] = b[5] = b[6] = b[7] = 0;     // result 0 as brel writes it
  Write(b);
  // A default answer is unconfirmed, so result stays 0 and the file comes back byte for byte. The
  // outcome is still kWritten.
  EXPECT_EQ(RunGetModem(dir_, [](const GetModemRecord&) { return GetModemAnswer{}; }), GetModemOutcome::kWritten);
  EXPECT_EQ(ReadBack(), b);
}

// The whole line is compared without regard to case; any other line, the empty one included, means
// kInstall.
TEST(SetupModeTest, WholeLineWordsWithoutRegardToCase) {
  const struct {
    const char* line;
    SetupMode mode;
    const char* why;
  } cases[] = {
      {"GetModem", SetupMode::kGetModem, "the word itself"},
      {"gEtmODEM", SetupMode::kGetModem, "any mix of case"},
      {"GetModem x", SetupMode::kInstall, "a word followed by more is not the word"},
      {"ModemTester", SetupMode::kModemTester, "tester after closing brel"},
      {"modemtester2", SetupMode::kModemTester2, "tester started by brel"},
      {"UnInstall", SetupMode::kUnInstall, "first uninstall step"},
      {"UNINSTALL2", SetupMode::kUnInstall2, "the temporary copy's step"},
      {"", SetupMode::kInstall, "empty installs"},
      {"InstallingTheProgram", SetupMode::kInstall, "anything else installs"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSetupMode(c.line), c.mode) << c.why;
  // Trailing blanks are not trimmed, so "GetModem" followed by blanks is not the bare word and
  // falls through to kInstall.
  EXPECT_EQ(ParseSetupMode(std::string("GetModem") + std::string(200, ' ')), SetupMode::kInstall)
      << "blanks within the 127 characters still count";
}

}  // namespace
