/*
 * Checks the fixed-size record files used for event queues and logs. Covered are counting,
 * compaction, reading and changing one record by index, appends that recover from short writes,
 * the EventRecordFile handle, and drop files. Records are kFaxEventSize-byte blocks from
 * EncodeFaxEvent, and MakeQueue lays out four of them plus a partial tail. SetEventFileOps
 * installs seams whose write, pwrite, fsync, rename, ftruncate and drop-file calls fail on demand.
 * Each test that installs one removes it again, and TearDown does so as well. Failure prompts go
 * to prompter_, whose text, caption and count the failure cases check.
 */
#include "shell/eventfile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter vector replaces the whole file.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Filling several text fields lets a change to one field be checked against the rest. Flags always
// carry kEventByModem, plus kEventDead when asked.
FaxEvent Event(int32_t number, bool dead = false) {
  FaxEvent ev = NewFaxEvent();
  ev.EventNumber = number;
  ev.Flags = kEventByModem | (dead ? kEventDead : 0);
  snprintf(ev.Recipient, sizeof ev.Recipient, "Recipient %d", number);
  strcpy(ev.RemoteId, "REMOTE-ID");
  strcpy(ev.FaxBookPath, "/home/u/brel/faxnums/sample.fbk");
  strcpy(ev.Subject, "old subject");
  return ev;
}

// Gives the exact on-disk bytes of one record, used to build files and compare them.
std::vector<uint8_t> Bytes(const FaxEvent& ev) {
  std::vector<uint8_t> b(kFaxEventSize);
  EncodeFaxEvent(ev, b.data());
  return b;
}

// Failure seam: the Nth write or pwrite (counting from 1) fails short; fsync or rename fail
// when told to. The test's own compaction may be re-entered from inside a write.
struct FailingOps {
  // Counts write and pwrite calls across the seam from 1. SetUp resets it, as does each compaction
  // case.
  static inline std::atomic<int> writes{0};
  // 0 means no write fails.
  static inline int fail_at = 0;
  static inline bool fail_fsync = false;
  static inline bool fail_rename = false;
  static inline bool reenter = false;
  static inline int reentered_result = -1;
  static inline std::string reenter_path;

  // Set after the one short write, so every later failing call returns -1 with nothing written.
  static inline bool failed_once = false;
  // From the Nth write on the disk is full: the first failing write is short, the rest fail.
  static bool Fails() { return fail_at > 0 && ++writes >= fail_at; }
  // errno is ENOSPC for both the short return and the -1. A request of 10 bytes or fewer gets -1,
  // because writing 10 of them would not be short.
  static ssize_t Partial(int fd, const void* buf, size_t n, off_t at, bool positioned) {
    errno = ENOSPC;
    if (failed_once || n <= 10) return -1;
    failed_once = true;
    return positioned ? ::pwrite(fd, buf, 10, at) : ::write(fd, buf, 10);
  }
  static ssize_t Write(int fd, const void* buf, size_t n) {
    // reenter is cleared before the nested compaction, so that call's own writes do not nest
    // again. Its result is kept for the test to check.
    if (reenter) {
      reenter = false;
      reentered_result =
          CompactQueueFile(nullptr, "C", reenter_path.c_str(), (reenter_path + ".tmp2").c_str(), "X");
    }
    if (Fails()) return Partial(fd, buf, n, 0, false);
    return ::write(fd, buf, n);
  }
  static ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) {
    if (Fails()) return Partial(fd, buf, n, at, true);
    return ::pwrite(fd, buf, n, at);
  }
  // Each comma expression sets errno, then yields -1.
  static int Fsync(int fd) { return fail_fsync ? (errno = EIO, -1) : ::fsync(fd); }
  static int Rename(const char* a, const char* b) {
    return fail_rename ? (errno = EXDEV, -1) : ::rename(a, b);
  }
  // The last three slots stay null here; ShortWriteOps uses them for ftruncate and the drop-file
  // rename and unlink.
  static constexpr EventFileOps kOps = {Write, Pwrite, Fsync, Rename, nullptr, nullptr, nullptr};
};

class EventFileTest : public TempStoreTest {
 protected:
  // The seam's state is static and outlives each test, so every field is reset here.
  void SetUp() override {
    TempStoreTest::SetUp();
    queue_ = dir_.Sub("sendfut.q");
    tmp_ = dir_.Sub("sendfut.tmp");
    FailingOps::writes = 0;
    FailingOps::fail_at = 0;
    FailingOps::failed_once = false;
    FailingOps::fail_fsync = false;
    FailingOps::fail_rename = false;
    FailingOps::reenter = false;
    FailingOps::reentered_result = -1;
  }
  void TearDown() override {
    // Puts the normal calls back even when a test stopped before its own reset.
    SetEventFileOps(nullptr);
    TempStoreTest::TearDown();
  }
  // Live 1, dead 2, live 3, live 4, then a 100-byte partial tail.
  std::vector<uint8_t> MakeQueue() {
    std::vector<uint8_t> all;
    for (const FaxEvent& ev : {Event(1), Event(2, true), Event(3), Event(4)}) {
      auto b = Bytes(ev);
      all.insert(all.end(), b.begin(), b.end());
    }
    // 100 bytes of 0x5A are less than one record, because a record holds at least the subject
    // field that ends at byte 514. The tail therefore counts as no record.
    all.insert(all.end(), 100, 0x5A);
    WriteAll(queue_, all);
    return all;
  }
  // Binds a Unix socket to make a path that exists but fails to open as a record file, which
  // drives the open-failure messages.
  std::string SocketFile() {
    std::string p = dir_.Sub("sock");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing the socket leaves its file in the folder.
    close(s);
    return p;
  }
  std::string queue_, tmp_;
};

// Four whole records, one of them dead, give 3. A missing file, an empty file, a file one byte
// short of a record, and null all give 0.
TEST_F(EventFileTest, CountsWholeLiveRecordsOnly) {
  MakeQueue();
  EXPECT_EQ(CountLiveEvents(queue_.c_str()), 3);
  EXPECT_EQ(CountLiveEvents(dir_.Sub("missing.q").c_str()), 0);
  WriteAll(dir_.Sub("empty.q"), {});
  EXPECT_EQ(CountLiveEvents(dir_.Sub("empty.q").c_str()), 0);
  WriteAll(dir_.Sub("short.q"), std::vector<uint8_t>(kFaxEventSize - 1, 0));
  EXPECT_EQ(CountLiveEvents(dir_.Sub("short.q").c_str()), 0);
  EXPECT_EQ(CountLiveEvents(nullptr), 0);
}

// Records 0, 2 and 3 are kept in order, byte for byte. The dead record and the tail are dropped,
// the temporary file is gone, no prompt is shown, and the queue ends with mode 0600.
TEST_F(EventFileTest, CompactionKeepsTheLiveRecordsAndDropsDeadOnesAndThePartialTail) {
  auto before = MakeQueue();
  ASSERT_EQ(CompactQueueFile(nullptr, "Cap", queue_.c_str(), tmp_.c_str(), "Future Send Queue"), 1);
  auto after = ReadAll(queue_);
  ASSERT_EQ(after.size(), 3 * kFaxEventSize);
  std::vector<uint8_t> expected;
  for (int keep : {0, 2, 3})
    expected.insert(expected.end(), before.begin() + keep * kFaxEventSize,
                    before.begin() + (keep + 1) * kFaxEventSize);
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(std::filesystem::exists(tmp_));
  EXPECT_EQ(prompter_.Count(), 0u);
  struct stat st;
  ASSERT_EQ(stat(queue_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// When every record is dead, the file is kept but holds no bytes.
TEST_F(EventFileTest, CompactingOnlyDeadRecordsLeavesAnEmptyFile) {
  auto a = Bytes(Event(1, true)), b = Bytes(Event(2, true));
  a.insert(a.end(), b.begin(), b.end());
  WriteAll(queue_, a);
  ASSERT_EQ(CompactQueueFile(nullptr, "Cap", queue_.c_str(), tmp_.c_str(), "Send Now Queue"), 1);
  EXPECT_TRUE(std::filesystem::exists(queue_));
  EXPECT_EQ(ReadAll(queue_).size(), 0u);
}

// Whatever step of the compaction fails, the file stays byte for byte as it was.
TEST_F(EventFileTest, CompactionUnderAFailingWriteLeavesTheFileAsItWas) {
  // Each case fails one step: the first or second write through the seam's counter, the fsync, or
  // the rename.
  struct Case {
    const char* what;
    int fail_at;
    bool fsync, rename;
  } cases[] = {{"first write", 1, false, false},
               {"second write", 2, false, false},
               {"fsync", 0, true, false},
               {"rename", 0, false, true}};
  // Every case rebuilds the queue and resets the counter and prompter, so no case sees another's
  // state.
  for (const Case& c : cases) {
    auto before = MakeQueue();
    prompter_.Clear();
    FailingOps::writes = 0;
    FailingOps::failed_once = false;
    FailingOps::fail_at = c.fail_at;
    FailingOps::fail_fsync = c.fsync;
    FailingOps::fail_rename = c.rename;
    SetEventFileOps(&FailingOps::kOps);
    EXPECT_EQ(CompactQueueFile(nullptr, "Cap", queue_.c_str(), tmp_.c_str(), "Future Send Queue"), 0)
        << c.what;
    SetEventFileOps(nullptr);
    EXPECT_EQ(ReadAll(queue_), before) << c.what;
    EXPECT_FALSE(std::filesystem::exists(tmp_)) << c.what;
    ASSERT_EQ(prompter_.Count(), 1u) << c.what;
    // Every failing step gives the same SQ13 message, and that message names the temporary file,
    // not the queue.
    EXPECT_EQ(prompter_.Last().text, "SQ13, Could not write to the temporary Future Send Queue file:\n" +
                                         tmp_ + "\nIs your harddrive full?");
    EXPECT_EQ(prompter_.Last().caption, "Cap");
    EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
  }
  // The next compaction works again.
  EXPECT_EQ(CompactQueueFile(nullptr, "Cap", queue_.c_str(), tmp_.c_str(), "Future Send Queue"), 1);
  // After the failures, a plain compaction still succeeds and leaves the three live records.
  EXPECT_EQ(CountLiveEvents(queue_.c_str()), 3);
}

// Each failure gets its own code. SQ14 is a queue that cannot be opened, SQ11 a temporary file
// whose folder is missing, and SQ12 a queue that is a folder, which opens but cannot be read. That
// makes three prompts in all.
TEST_F(EventFileTest, CompactionOpenAndReadFailuresHaveTheirMessages) {
  EXPECT_EQ(CompactQueueFile(nullptr, "Cap", dir_.Sub("missing.q").c_str(), tmp_.c_str(), "X"), 0);
  EXPECT_EQ(prompter_.Last().text,
            "SQ14, Could not open:\n" + dir_.Sub("missing.q") + "\nIs your harddrive full?");
  MakeQueue();
  std::string bad_tmp = dir_.Sub("no-such-folder/sendfut.tmp");
  EXPECT_EQ(CompactQueueFile(nullptr, "Cap", queue_.c_str(), bad_tmp.c_str(), "X"), 0);
  EXPECT_EQ(prompter_.Last().text, "SQ11, Could not open:\n" + bad_tmp + "\nIs your harddrive full?");
  std::string folder = dir_.Sub("a-folder");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(CompactQueueFile(nullptr, "Cap", folder.c_str(), tmp_.c_str(), "X"), 0);
  EXPECT_EQ(prompter_.Last().text, "SQ12, Could not read:\n" + folder);
  EXPECT_EQ(prompter_.Count(), 3u);
}

// The seam's first write starts a second compaction of the same queue. That inner call returns 1
// without creating its .tmp2 file, and the outer call still finishes with three live records.
TEST_F(EventFileTest, ACompactionStartedWhileOneRunsReturnsAtOnce) {
  MakeQueue();
  FailingOps::reenter = true;
  FailingOps::reenter_path = queue_;
  SetEventFileOps(&FailingOps::kOps);
  EXPECT_EQ(CompactQueueFile(nullptr, "Cap", queue_.c_str(), tmp_.c_str(), "X"), 1);
  SetEventFileOps(nullptr);
  EXPECT_EQ(FailingOps::reentered_result, 1);
  EXPECT_FALSE(std::filesystem::exists(queue_ + ".tmp2")) << "the inner call did nothing";
  EXPECT_EQ(CountLiveEvents(queue_.c_str()), 3);
}

// Index 2 with event number 3 reads record 2. A different number returns 0 and leaves the file
// unchanged even with both trailing arguments at 1. Index 4, which holds only the tail, index 50,
// and a missing file also give 0, and none of these prompts.
TEST_F(EventFileTest, GetQueueEventInfoChecksTheEventNumber) {
  auto before = MakeQueue();
  FaxEvent out;
  ASSERT_EQ(GetQueueEventInfo(nullptr, "C", 3, 2, queue_.c_str(), &out, "X", 0, 0), 1);
  EXPECT_STREQ(out.Recipient, "Recipient 3");
  EXPECT_EQ(GetQueueEventInfo(nullptr, "C", 99, 2, queue_.c_str(), &out, "X", 1, 1), 0);
  EXPECT_EQ(ReadAll(queue_), before) << "a record whose number differs is not changed";
  // Index equal to the record count (only the 100-byte tail lies there) and beyond.
  EXPECT_EQ(GetQueueEventInfo(nullptr, "C", 4, 4, queue_.c_str(), &out, "X", 0, 0), 0);
  EXPECT_EQ(GetQueueEventInfo(nullptr, "C", 4, 50, queue_.c_str(), &out, "X", 0, 0), 0);
  EXPECT_EQ(GetQueueEventInfo(nullptr, "C", 1, 0, dir_.Sub("missing").c_str(), &out, "X", 0, 0), 0);
  EXPECT_EQ(prompter_.Count(), 0u);
}

// With trailing arguments 1 and 1, reading record 2 also sets kEventRead, and only byte 4 of that
// record changes. With 1 and 2, whose low bit is 0, the flag is cleared and the file matches its
// first bytes again.
TEST_F(EventFileTest, GetQueueEventInfoRewriteChangesOnlyTheReadFlag) {
  auto before = MakeQueue();
  FaxEvent out;
  ASSERT_EQ(GetQueueEventInfo(nullptr, "C", 3, 2, queue_.c_str(), &out, "X", 1, 1), 1);
  EXPECT_TRUE(out.Flags & kEventRead);
  auto after = ReadAll(queue_);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // The flag kEventRead sets lives at byte 4 of each record; here that is record 2.
    if (i == 2 * kFaxEventSize + 4) {
      EXPECT_EQ(after[i], before[i] | kEventRead);
    } else {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  ASSERT_EQ(GetQueueEventInfo(nullptr, "C", 3, 2, queue_.c_str(), &out, "X", 1, 2), 1);  // low bit 0
  EXPECT_EQ(ReadAll(queue_), before);
}

// A socket path fails at open (SQ22) and a folder fails at read (SQ21). The file name passed in,
// "InBox log", appears in both messages.
TEST_F(EventFileTest, GetQueueEventInfoFailuresHaveTheirMessages) {
  FaxEvent out;
  std::string sock = SocketFile();
  EXPECT_EQ(GetQueueEventInfo(nullptr, "Cap", 1, 0, sock.c_str(), &out, "InBox log", 0, 0), 0);
  EXPECT_EQ(prompter_.Last().text,
            "SQ22, While getting event information, could not open the InBox log file:\n" + sock +
                "\nIs your harddrive full?");
  std::string folder = dir_.Sub("f");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(GetQueueEventInfo(nullptr, "Cap", 1, 0, folder.c_str(), &out, "InBox log", 0, 0), 0);
  EXPECT_EQ(prompter_.Last().text,
            "SQ21, While getting event information, could not read the InBox log file:\n" + folder);
}

// The subject is 100 letters cycling through a to z. Only the 65 subject bytes of record 3 may
// change. They must hold the first 64 letters and a NUL, while RemoteId and FaxBookPath stay as
// they were.
TEST_F(EventFileTest, ALongSubjectStoresItsFirst64CharactersAndNothingElseChanges) {
  auto before = MakeQueue();
  std::string subject(100, 's');
  for (size_t i = 0; i < subject.size(); ++i) subject[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(ChangeQueueEventSubject(nullptr, "C", 4, 3, queue_.c_str(), subject.c_str(), "X"), 1);
  auto after = ReadAll(queue_);
  ASSERT_EQ(after.size(), before.size());
  // In each record, the subject field starts 449 bytes in and takes 65 bytes: 64 characters and a
  // NUL.
  const size_t field = 3 * kFaxEventSize + 449;
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= field && i < field + 65) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&after[field])), subject.substr(0, 64));
  FaxEvent ev;
  ASSERT_EQ(ReadEventRecordAt(queue_.c_str(), 3, &ev), 1);
  EXPECT_EQ(std::string(ev.Subject), subject.substr(0, 64));
  EXPECT_STREQ(ev.RemoteId, "REMOTE-ID");
  EXPECT_STREQ(ev.FaxBookPath, "/home/u/brel/faxnums/sample.fbk");

  // A shorter subject zeroes the rest of the field; a UTF-8 character is never cut.
  std::string utf8 = std::string(63, 'x') + "\xC3\xA9";
  ASSERT_EQ(ChangeQueueEventSubject(nullptr, "C", 4, 3, queue_.c_str(), utf8.c_str(), "X"), 1);
  after = ReadAll(queue_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&after[field])), std::string(63, 'x'));
  for (size_t i = field + 63; i < field + 65; ++i) EXPECT_EQ(after[i], 0);
  EXPECT_EQ(prompter_.Count(), 0u);
}

// Event 7 does not match record 3, and index 4 is the tail. Neither call changes the file or
// prompts.
TEST_F(EventFileTest, ASubjectChangeForAnotherEventNumberChangesNothing) {
  auto before = MakeQueue();
  EXPECT_EQ(ChangeQueueEventSubject(nullptr, "C", 7, 3, queue_.c_str(), "new", "X"), 0);
  EXPECT_EQ(ChangeQueueEventSubject(nullptr, "C", 4, 4, queue_.c_str(), "new", "X"), 0);
  EXPECT_EQ(ReadAll(queue_), before);
  EXPECT_EQ(prompter_.Count(), 0u);
}

// A short first write gives SQ16 naming the queue file, and a socket path gives SQ17 at open. Each
// failure prompts once.
TEST_F(EventFileTest, SubjectChangeFailuresHaveTheirMessages) {
  auto before = MakeQueue();
  FailingOps::fail_at = 1;
  SetEventFileOps(&FailingOps::kOps);
  EXPECT_EQ(ChangeQueueEventSubject(nullptr, "Cap", 4, 3, queue_.c_str(), "new", "Send Now Queue"), 0);
  SetEventFileOps(nullptr);
  EXPECT_EQ(prompter_.Last().text,
            "SQ16, While changing the subject on an event, could not write to the Send Now Queue file:\n" +
                queue_ + "\nIs your harddrive full?");
  std::string sock = SocketFile();
  EXPECT_EQ(ChangeQueueEventSubject(nullptr, "Cap", 1, 0, sock.c_str(), "new", "Send Now Queue"), 0);
  EXPECT_EQ(prompter_.Last().text,
            "SQ17, While changing the subject on an event, could not open the Send Now Queue file:\n" + sock +
                "\nIs your harddrive full?");
  EXPECT_EQ(prompter_.Count(), 2u);
}

// Appends report the new record's index through the pointer. A new file is created with mode 0600.
TEST_F(EventFileTest, AppendsGoToTheLastWholeRecordAndAShortWriteIsCutBack) {
  std::string log = dir_.Sub("eventout.log");
  uint32_t index = 99;
  EventFileError error;
  ASSERT_EQ(AppendEventRecord(log.c_str(), Event(1), &index, &error), 1);
  EXPECT_EQ(index, 0u);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(AppendEventRecord(log.c_str(), Event(2), &index), 1);
  EXPECT_EQ(index, 1u);

  // A partial record at the end (an earlier crash) is written over, not appended after.
  auto bytes = ReadAll(log);
  bytes.insert(bytes.end(), 100, 0x77);
  WriteAll(log, bytes);
  ASSERT_EQ(AppendEventRecord(log.c_str(), Event(3), &index), 1);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(ReadAll(log).size(), 3 * kFaxEventSize);

  auto good = ReadAll(log);
  // fail_at 1 makes the first write short. The append returns 0 with kWrite, and the file is back
  // at its three whole records.
  FailingOps::fail_at = 1;
  SetEventFileOps(&FailingOps::kOps);
  EXPECT_EQ(AppendEventRecord(log.c_str(), Event(4), &index, &error), 0);
  SetEventFileOps(nullptr);
  EXPECT_EQ(error, EventFileError::kWrite);
  EXPECT_EQ(ReadAll(log), good) << "the short write was cut back to the last whole record";

  // A missing folder gives kOpen; record 2 still holds event 3 afterwards.
  EXPECT_EQ(AppendEventRecord(dir_.Sub("nofolder/x.log").c_str(), Event(5), &index, &error), 0);
  EXPECT_EQ(error, EventFileError::kOpen);
  FaxEvent ev;
  ASSERT_EQ(ReadEventRecordAt(log.c_str(), 2, &ev), 1);
  EXPECT_EQ(ev.EventNumber, 3);
}

// A seam whose record writes stop half-way, and whose truncate and drop-file renames and
// deletes fail when told to.
struct ShortWriteOps {
  // These fields are reset before each case in the test that uses them.
  static inline bool fail_truncate = false;
  static inline int truncates = 0;
  static inline bool wrote_half = false;
  // Half of the first write goes to the file; then the disk is full.
  static ssize_t Pwrite(int fd, const void* buf, size_t n, off_t at) {
    // errno is set first, so both returns carry ENOSPC. Only the first call writes, and it writes
    // n/2 bytes.
    errno = ENOSPC;
    if (wrote_half) return -1;
    wrote_half = true;
    return ::pwrite(fd, buf, n / 2, at);
  }
  static int Ftruncate(int fd, off_t length) {
    ++truncates;
    return fail_truncate ? (errno = EIO, -1) : ::ftruncate(fd, length);
  }
  static int Refuse(const char*, const char*) { return errno = EIO, -1; }
  static int RefuseUnlink(const char*) { return errno = EIO, -1; }
  // kShortOps replaces pwrite and ftruncate. kNoRenames replaces only the drop-file rename and
  // unlink slots.
  static constexpr EventFileOps kShortOps = {nullptr, Pwrite, nullptr, nullptr, Ftruncate, nullptr, nullptr};
  static constexpr EventFileOps kNoRenames = {nullptr, nullptr, nullptr, nullptr, nullptr, Refuse, RefuseUnlink};
};

// Starting from one record, the second append is written only halfway. Either it is cut back to
// one record (kWrite), or the cut fails and one and a half records remain (kTruncate). In both
// cases the index stays 99, the cut goes through the seam exactly once, and the half record never
// counts as live. The next append then writes over what is left, at index 1.
TEST_F(EventFileTest, AShortAppendIsCutBackAndAFailedCutIsReported) {
  std::string log = dir_.Sub("eventin.log");
  ASSERT_EQ(AppendEventRecord(log.c_str(), Event(1)), 1);
  const auto good = ReadAll(log);
  struct Case {
    bool fail_truncate;
    EventFileError error;
    size_t size_after;
    const char* why;
  } cases[] = {
      {false, EventFileError::kWrite, kFaxEventSize, "cut back to the last whole record"},
      {true, EventFileError::kTruncate, kFaxEventSize + kFaxEventSize / 2, "the cut failed: reported as such"},
  };
  for (const Case& c : cases) {
    WriteAll(log, good);
    ShortWriteOps::fail_truncate = c.fail_truncate;
    ShortWriteOps::truncates = 0;
    ShortWriteOps::wrote_half = false;
    SetEventFileOps(&ShortWriteOps::kShortOps);
    EventFileError error = EventFileError::kNone;
    uint32_t index = 99;
    EXPECT_EQ(AppendEventRecord(log.c_str(), Event(2), &index, &error), 0) << c.why;
    SetEventFileOps(nullptr);
    EXPECT_EQ(error, c.error) << c.why;
    EXPECT_EQ(index, 99u) << c.why;
    EXPECT_EQ(ShortWriteOps::truncates, 1) << c.why << ": the cut goes through the seam";
    EXPECT_EQ(ReadAll(log).size(), c.size_after) << c.why;
    EXPECT_EQ(CountLiveEvents(log.c_str()), 1) << c.why << ": a partial record is never one";
    // The next append goes over whatever was left.
    ASSERT_EQ(AppendEventRecord(log.c_str(), Event(3), &index), 1) << c.why;
    EXPECT_EQ(index, 1u) << c.why;
    EXPECT_EQ(ReadAll(log).size(), 2 * kFaxEventSize) << c.why;
  }
}

// Count gives whole records only, 4 here. Read returns 1 for a record, 0 at the tail, and -1 for a
// negative index.
TEST_F(EventFileTest, AnOpenRecordFileReadsWritesAppendsAndMarksByIndex) {
  MakeQueue();  // live 1, dead 2, live 3, live 4, a partial tail
  EventRecordFile file;
  EXPECT_FALSE(file.Open(dir_.Sub("missing.q").c_str(), EventRecordFile::Mode::kReadWrite));
  ASSERT_TRUE(file.Open(queue_.c_str(), EventRecordFile::Mode::kReadWrite));
  EXPECT_EQ(file.Count(), 4);
  FaxEvent ev;
  ASSERT_EQ(file.Read(2, &ev), 1);
  EXPECT_EQ(ev.EventNumber, 3);
  EXPECT_EQ(file.Read(4, &ev), 0) << "the partial tail is no record";
  EXPECT_EQ(file.Read(-1, &ev), -1);

  EventFileError error = EventFileError::kNone;
  // SetFlags checks the event number first. Index 2 holds event 3, so number 4 gives kMismatch,
  // and index 9 lies past the file, giving kShort. With number 3 the call adds kEventDead and
  // kEventRead to the existing kEventByModem.
  EXPECT_FALSE(file.SetFlags(2, 4, kEventDead, 0, &error));
  EXPECT_EQ(error, EventFileError::kMismatch);
  EXPECT_FALSE(file.SetFlags(9, 4, kEventDead, 0, &error));
  EXPECT_EQ(error, EventFileError::kShort);
  ASSERT_TRUE(file.SetFlags(2, 3, kEventDead | kEventRead, 0, &error));
  ASSERT_EQ(file.Read(2, &ev), 1);
  EXPECT_EQ(ev.Flags, kEventByModem | kEventDead | kEventRead);

  int64_t index = -1;
  // The append lands at index 4, over the tail, so Count becomes 5.
  ASSERT_TRUE(file.Append(Event(5), &index));
  EXPECT_EQ(index, 4) << "over the partial tail";
  EXPECT_EQ(file.Count(), 5);
  ev = Event(6);
  ASSERT_TRUE(file.Write(0, ev));
  // The move hands the open file to moved and leaves file closed.
  EventRecordFile moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(moved.Read(0, &ev), 1);
  EXPECT_EQ(ev.EventNumber, 6);
  moved.Close();
  // Record 0 now holds event 6 and record 2 is dead, so events 6, 4 and 5 are the live ones.
  EXPECT_EQ(CountLiveEvents(queue_.c_str()), 3);  // 6, 4, 5

  EventRecordFile reader;
  ASSERT_TRUE(reader.Open(queue_.c_str(), EventRecordFile::Mode::kRead));
  // A file opened with kRead refuses writes, and kCreate makes a new file with no records.
  EXPECT_FALSE(reader.Write(0, ev)) << "opened for reading only";
  EventRecordFile made;
  ASSERT_TRUE(made.Open(dir_.Sub("new.q").c_str(), EventRecordFile::Mode::kCreate));
  EXPECT_EQ(made.Count(), 0);
}

// With kNoRenames installed, writing a drop file, renaming and removing all fail, and the failed
// drop file leaves the queue folder empty. Without the seam, renaming onto the existing b fails
// with EEXIST and leaves b untouched, and removing a then works.
TEST_F(EventFileTest, DropFileRenamesAndDeletesGoThroughTheSeam) {
  MakeProgramFolder();
  SetEventFileOps(&ShortWriteOps::kNoRenames);
  EXPECT_EQ(WriteDropFile(g_Paths.QueueDir, Event(1)), 0);
  std::string a = dir_.Sub("a"), b = dir_.Sub("b");
  WriteAll(a, {1});
  EXPECT_EQ(RenameDropFile(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(RemoveDropFile(a.c_str()), -1);
  SetEventFileOps(nullptr);
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(g_Paths.QueueDir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 0u) << "a drop file that could not be named leaves no temporary behind";
  WriteAll(b, {2});
  EXPECT_EQ(RenameDropFile(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(errno, EEXIST) << "never over an existing file";
  EXPECT_EQ(ReadAll(b), (std::vector<uint8_t>{2}));
  EXPECT_EQ(RemoveDropFile(a.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(a));
}

TEST_F(EventFileTest, RecordsChangeInPlaceByIndex) {
  MakeQueue();
  EventFileError error;
  // SetEventFlagsAt checks the event number. Number 2 at index 0 gives kMismatch, while number 1
  // marks record 0 dead and leaves 2 live records. Index 4 is the tail, so that call gives kShort.
  EXPECT_EQ(SetEventFlagsAt(queue_.c_str(), 0, 2, kEventDead, 0, &error), 0);
  EXPECT_EQ(error, EventFileError::kMismatch);
  ASSERT_EQ(SetEventFlagsAt(queue_.c_str(), 0, 1, kEventDead, 0, &error), 1);
  EXPECT_EQ(CountLiveEvents(queue_.c_str()), 2);
  EXPECT_EQ(SetEventFlagsAt(queue_.c_str(), 4, 5, kEventDead, 0, &error), 0);
  EXPECT_EQ(error, EventFileError::kShort);

  // A record read by index, changed and written back reads back changed. Index 4 has no whole
  // record, so both writing and reading there return 0 with kShort.
  FaxEvent ev;
  ASSERT_EQ(ReadEventRecordAt(queue_.c_str(), 2, &ev), 1);
  ev.State = kStateDone;
  ASSERT_EQ(WriteEventRecordAt(queue_.c_str(), 2, ev), 1);
  FaxEvent back;
  ASSERT_EQ(ReadEventRecordAt(queue_.c_str(), 2, &back), 1);
  EXPECT_EQ(back.State, kStateDone);
  EXPECT_EQ(WriteEventRecordAt(queue_.c_str(), 4, ev, &error), 0) << "no whole record at the tail";
  EXPECT_EQ(ReadEventRecordAt(queue_.c_str(), 4, &back, &error), 0);
  EXPECT_EQ(error, EventFileError::kShort);
}

// 00000001.snd already exists, so the new drop file takes number 2 and that file name, and the
// taken file is left as it was. The folder then holds exactly two .snd files, so no temporary file
// remains.
TEST_F(EventFileTest, DropFilesGetTheNextFreeNameAndLeaveNoTemporary) {
  MakeProgramFolder();
  std::string taken = std::string(g_Paths.QueueDir) + "/00000001.snd";
  WriteAll(taken, {1, 2, 3});
  uint32_t number = 0;
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, Event(42), &number), 1);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(ReadAll(taken), (std::vector<uint8_t>{1, 2, 3})) << "an existing drop file is never replaced";
  FaxEvent ev;
  ASSERT_EQ(ReadDropFile((std::string(g_Paths.QueueDir) + "/00000002.snd").c_str(), &ev), 1);
  EXPECT_EQ(ev.EventNumber, 42);
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(g_Paths.QueueDir)) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".snd");
  }
  EXPECT_EQ(files, 2u);
}

}  // namespace
