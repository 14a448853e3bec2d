/*
 * Tests three file helpers: the fax file check, a copy that keeps the source's modification time,
 * and the printer driver file copy. Each failure makes one OK prompt with an exact text, caught by
 * the recording prompter that TempStoreTest provides. CheckFaxFile judges a file by how its name
 * ends, whether it can be reached and opened, and its leading header bytes. Each rejecting stage
 * ends its message with its own number, from 1 to 5. CopyFileWithTime builds a report from the
 * caller's caption and line separator.
 */
#include "shell/fileutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

// kHintA follows the path of a file rejected by its name or content. kHintB follows the path of a
// file that could not be reached or opened.
const char kHintA[] =
    "\nIs not a valid DCX or PCX fax file. To learn how to convert any file into a fax file, click [Tools], "
    "[Create Fax] and [Sending a Fax Directly from an Application].";
const char kHintB[] = "\n\nIs it open in another program?";

// The truncate matters where a path is written twice: the driver test rewrites src from three
// bytes to two.
void WriteBytes(const std::string& path, std::vector<unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns size bytes of zeros with the given bytes at the start; Header({10, 5, 1}, 100) sets only
// the first three of 100.
std::vector<unsigned char> Header(std::initializer_list<unsigned char> first, size_t size) {
  std::vector<unsigned char> b(size, 0);
  std::copy(first.begin(), first.end(), b.begin());
  return b;
}

class FileUtilTest : public TempStoreTest {};

// Upper-case .DCX and lower-case .pcx are both accepted.
TEST_F(FileUtilTest, CheckFaxFileAcceptsDcxAndPcxHeadersUnderEitherCase) {
  std::string dcx = dir_.Sub("page.DCX"), pcx = dir_.Sub("page.pcx");
  WriteBytes(dcx, Header({0xB1, 0x68, 0xDE, 0x3A}, 4096));
  WriteBytes(pcx, Header({10, 5, 1, 1}, 128));
  EXPECT_EQ(CheckFaxFile(dcx.c_str(), nullptr, "Cap"), 1);
  EXPECT_EQ(CheckFaxFile(pcx.c_str(), nullptr, "Cap"), 1);
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(FileUtilTest, CheckFaxFileGivesEachCaseItsMessage) {
  // A folder named old.dcx passes the name check but fails at stage 4. The file inside it has a
  // good header but ends in .txt, so it fails at stage 1.
  std::string folder_named_like_fax = dir_.Sub("old.dcx");
  mkdir(folder_named_like_fax.c_str(), 0755);
  std::string inside = folder_named_like_fax + "/notes.txt";
  WriteBytes(inside, Header({0xB1, 0x68, 0xDE, 0x3A}, 200));
  std::string short_pcx = dir_.Sub("short.pcx");
  WriteBytes(short_pcx, Header({10, 5, 1}, 100));
  std::string wrong = dir_.Sub("wrong.dcx");
  WriteBytes(wrong, Header({'G', 'I', 'F'}, 500));
  std::string missing = dir_.Sub("missing.pcx");
  std::string sock = dir_.Sub("sock.dcx");
  // Binding leaves a socket file at sock.dcx after close. It can be reached but not opened, which
  // gives message 3.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(s);

  // Cases run in message order. Message 1 is for names that only contain .dcx, 2 for a missing
  // file, 3 for one that cannot be opened, and 4 is shared by the 100-byte PCX and the folder.
  // Message 5 is for a GIF header under a .dcx name.
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {inside, inside + kHintA + "\n\nMessage(1)"},  // ".dcx" inside the path is not its end
      {dir_.Sub("fax.dcx.bak"), dir_.Sub("fax.dcx.bak") + kHintA + "\n\nMessage(1)"},
      {missing, "Can not access:\n" + missing + kHintB + "\n\nMessage(2)"},
      {sock, "Can not open:\n" + sock + kHintB + "\n\nMessage(3)"},
      {short_pcx, short_pcx + kHintA + "\n\nMessage(4)"},
      {folder_named_like_fax, folder_named_like_fax + kHintA + "\n\nMessage(4)"},
      {wrong, wrong + kHintA + "\n\nMessage(5)"},
  };
  for (const Case& c : cases) {
    prompter_.Clear();
    EXPECT_EQ(CheckFaxFile(c.path.c_str(), nullptr, "Send Fax"), 0) << c.path;
    ASSERT_EQ(prompter_.Count(), 1u) << c.path;
    EXPECT_EQ(prompter_.Last().text, c.text);
    EXPECT_EQ(prompter_.Last().caption, "Send Fax");
    EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kOk);
  }
  prompter_.Clear();
  // Even with a null path and caption, the check returns 0 and makes one prompt.
  EXPECT_EQ(CheckFaxFile(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prompter_.Count(), 1u);
}

TEST_F(FileUtilTest, CopyFileWithTimeCopiesAcrossBlocksAndKeepsTheTime) {
  // Sizes cover empty, part of a block, exact multiples of 8192 and a remainder: 20000 is 2 × 8192
  // + 3616.
  for (size_t size : {size_t{0}, size_t{100}, size_t{8192}, size_t{16384}, size_t{20000}}) {
    std::vector<unsigned char> data(size);
    // The i*7+3 pattern makes a block copied out of place show as a mismatch.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    std::string src = dir_.Sub("src.bin"), dst = dir_.Sub("dst.bin");
    WriteBytes(src, data);
    // UTIME_OMIT leaves the access time as it is. The modification time is set to 1000000000
    // seconds, and the copy must carry it over.
    struct timespec old_times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), old_times, 0), 0);
    std::string report;
    ASSERT_EQ(CopyFileWithTime(src.c_str(), dst.c_str(), 1, &report, "Backup", "\r\n"), 1) << size;
    std::ifstream in(dst, std::ios::binary);
    std::vector<unsigned char> copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copy, data) << size;
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(report,
              "Backup, While copying:\r\n" + src + "\r\nto:\r\n" + dst + "\r\nSuccessfully Completed.\r\n");
    // The copy is removed so the next size starts without an old destination.
    unlink(dst.c_str());
  }
}

// 10000 bytes give the copy something to write. /dev/full opens but fails every write, so it
// reaches the write-failure status.
TEST_F(FileUtilTest, CopyFileWithTimeReportsEachFailure) {
  std::string src = dir_.Sub("src.bin");
  WriteBytes(src, std::vector<unsigned char>(10000, 1));
  struct Case {
    std::string from, to;
    const char* status;
  } cases[] = {
      {dir_.Sub("missing"), dir_.Sub("out"), "Unable to open source file."},
      {src, dir_.Sub("no/such/out"), "Unable to open destination file."},
      {src, "/dev/full", "Unable to write destination file.|Check your hard drive."},
  };
  for (const Case& c : cases) {
    std::string report;
    EXPECT_EQ(CopyFileWithTime(c.from.c_str(), c.to.c_str(), 0, &report, "T", "|"), 0);
    EXPECT_EQ(report, "T, While copying:|" + c.from + "|to:|" + c.to + "|" + c.status + "|");
  }
  // With a null report, caption and separator, a failed copy still returns 0.
  EXPECT_EQ(
      CopyFileWithTime(dir_.Sub("missing").c_str(), dir_.Sub("out").c_str(), 0, nullptr, nullptr, nullptr),
      0);
}

TEST_F(FileUtilTest, CopyPrinterDriverFileMessages) {
  std::string src = dir_.Sub("filter"), dst = dir_.Sub("installed");
  EXPECT_EQ(CopyPrinterDriverFile(src.c_str(), dst.c_str(), nullptr, 0), 0);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().caption, "Quenlow NT Print to Fax Installer");
  EXPECT_EQ(prompter_.Last().text,
            "While installing the [Quenlow NT Print to Fax Installer] it was determined that "
            "the Printer Driver file:\n" +
                src + "\nis missing!");
  WriteBytes(src, {1, 2, 3});
  EXPECT_EQ(CopyPrinterDriverFile(src.c_str(), dst.c_str(), nullptr, 0), 1);
  WriteBytes(src, {4, 5});
  // The last argument 1 skips an existing destination and returns 0. Argument 0 then copies over
  // it.
  EXPECT_EQ(CopyPrinterDriverFile(src.c_str(), dst.c_str(), nullptr, 1), 0)
      << "present and only-when-missing";
  EXPECT_EQ(CopyPrinterDriverFile(src.c_str(), dst.c_str(), nullptr, 0), 1);
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  // A size of 2 shows the rewritten two-byte source replaced the earlier three-byte copy.
  EXPECT_EQ(st.st_size, 2);
  std::string bad = dir_.Sub("no/such/installed");
  EXPECT_EQ(CopyPrinterDriverFile(src.c_str(), bad.c_str(), nullptr, 0), 0);
  EXPECT_EQ(prompter_.Last().text, "Main23, Copying from:\n" + src + "\nCopying to:\n" + bad +
                                       "\nThe file could not be copied.\n\no Is " + bad +
                                       " in use?\no Is your disk full?");
}

}  // namespace
