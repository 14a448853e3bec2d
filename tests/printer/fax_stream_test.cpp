// The filter's stream writer and the backend's hand-over, each checked through the
// capture that reads the stream and the port file the scheduler watches.
#include "printer/fax_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "faximage/dcx.h"
#include "faxengine/print_capture.h"
#include "platform/settings_store.h"
#include "printer/fax_delivery.h"
#include "shell/registry.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace printer;
using namespace std::chrono_literals;

namespace {

// A page written through FaxStreamWriter and read back by the capture.
faximage::FaxPage RoundTrip(const std::vector<std::vector<uint8_t>>& rows, uint32_t width, bool oneIsBlack,
                            std::vector<uint8_t>* streamOut = nullptr) {
  // Every chunk the writer emits is appended here, and returning true tells the writer the write
  // succeeded. AFailingOutputIsReported shows that returning false makes ok() false.
  std::vector<uint8_t> stream;
  FaxStreamWriter w([&](const uint8_t* p, size_t n) {
    stream.insert(stream.end(), p, p + n);
    return true;
  });
  // The writer is driven in the order the tests rely on: BeginPage with the raster width, one
  // AddRow per row, then EndPage and EndJob.
  w.BeginPage(width);
  for (const auto& r : rows) w.AddRow(r.data(), oneIsBlack);
  w.EndPage();
  w.EndJob();
  // ok() stays true only while every output call has returned true.
  EXPECT_TRUE(w.ok());
  faximage::MemorySource in(stream);
  faximage::MemorySink out;
  CaptureOptions options;
  // With addWhite at 0 the capture adds no white lines, so page.lines equals the rows written.
  // With the default setting, a Letter page of 2200 rows comes back as 2250 lines.
  options.addWhite = 0;
  CaptureResult r = CapturePrintStream(in, out, options);
  EXPECT_EQ(r.error, CaptureError::None);
  faximage::FaxPage page;
  // The DCX that the capture wrote is read back from memory, and only its first page is returned.
  faximage::MemorySource back(out.Data());
  faximage::FaxFileReader reader;
  EXPECT_EQ(reader.Open(back), faximage::FaxReadError::None);
  EXPECT_EQ(reader.ReadPage(0, page), faximage::FaxReadError::None);
  // The raw stream is handed out only on request, for tests that compare its exact bytes.
  if (streamOut) *streamOut = stream;
  return page;
}

// Pixel x of a fax row: true for black (fax rows store 1 as white).
bool Black(const faximage::FaxPage& page, uint32_t y, uint32_t x) {
  // Bits are packed MSB first, so x = 24 is bit 7 (0x80) of byte 3. A 0 bit is black.
  return ((page.Row(y)[x >> 3] >> (7 - (x & 7))) & 1) == 0;
}

// Scans the whole 1728-pixel fax line and returns the black x positions in increasing order, so
// they compare directly with a case's list.
std::vector<uint32_t> BlackPixels(const faximage::FaxPage& page, uint32_t y) {
  std::vector<uint32_t> xs;
  for (uint32_t x = 0; x < 1728; ++x) {
    if (Black(page, y, x)) xs.push_back(x);
  }
  return xs;
}

}  // namespace

TEST(FaxStreamWriter, RowsArePlacedOnTheFaxLine) {
  // Centring puts a row of width w at (1728 - w) / 2. Letter is (1728 - 1700) / 2 = 14, so 1699
  // lands on 1713. A4 is 37, so 1653 lands on 1690. A row of 1800 loses 36 pixels on each side:
  // pixel 36 lands on 0, pixel 1763 lands on 1727, and pixels 0, 35 and 1764 fall off.
  struct Case {
    const char* why;
    uint32_t width;
    bool oneIsBlack;
    std::vector<uint32_t> setPixels;  // pixels of the row whose bit is 1
    std::vector<uint32_t> black;      // black pixels on the fax line
  } cases[] = {
      {"a Letter row of 1700 pixels is centred 14 pixels in", 1700, true, {0, 1, 1699}, {14, 15, 1713}},
      {"an A4 row of 1654 pixels is centred 37 pixels in", 1654, true, {0, 1653}, {37, 1690}},
      {"a full row stays where it is", 1728, true, {0, 9, 1727}, {0, 9, 1727}},
      {"a row wider than the fax line keeps its middle", 1800, true, {0, 35, 36, 1763, 1764}, {0, 1727}},
  };
  for (const Case& c : cases) {
    // A packed row is (width + 7) / 8 bytes long; 1700 pixels take 213.
    std::vector<uint8_t> row((c.width + 7) / 8, 0);
    for (uint32_t x : c.setPixels) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    faximage::FaxPage page = RoundTrip({row}, c.width, c.oneIsBlack);
    ASSERT_EQ(page.lines, 1u) << c.why;
    EXPECT_EQ(BlackPixels(page, 0), c.black) << c.why;
  }
}

TEST(FaxStreamWriter, WhiteIsOneRastersAreInverted) {
  // 213 = (1700 + 7) / 8. In this raster 1 is white, so 0xFF is eight white pixels, and 0x7F
  // clears only pixel 0, which the centring moves to 14.
  std::vector<uint8_t> row(213, 0xFF);  // all white in a white-is-1 raster of 1700 pixels
  row[0] = 0x7F;                        // pixel 0 black
  faximage::FaxPage page = RoundTrip({row}, 1700, false);
  EXPECT_EQ(BlackPixels(page, 0), std::vector<uint32_t>{14});
}

TEST(FaxStreamWriter, WhiteLinesBecomeBlankRunsAndTrailingWhiteIsLeftOut) {
  // 216 bytes = 1728 / 8 is a full fax row, so no centring shift applies. mark[3] = 0x80 is pixel
  // 24.
  std::vector<uint8_t> white(216, 0), mark(216, 0);
  mark[3] = 0x80;
  // A blank run count is 16 bits, so 70000 white rows split into 0xFFFF = 65535 and 0x1171 = 4465
  // (written low byte first as 0x71, 0x11), which add up to 70000.
  std::vector<std::vector<uint8_t>> rows(70000, white);  // more than one 16-bit count
  rows.push_back(mark);
  rows.push_back(white);
  std::vector<uint8_t> stream;
  faximage::FaxPage page = RoundTrip(rows, 1728, true, &stream);
  ASSERT_EQ(page.lines, 70002u);
  EXPECT_EQ(BlackPixels(page, 70000), std::vector<uint32_t>{24});
  EXPECT_TRUE(BlackPixels(page, 70001).empty());
  // The marked row carries only 4 data bytes, up to byte 3 that holds its black pixel, and the 212
  // white bytes after it are not written. The last white row is a run of 1. After it come the
  // end-of-page and end-of-job commands.
  const std::vector<uint8_t> expected = {0x1B, '<', 0x1B, 'J', 0xFF, 0xFF, 0x1B, 'J', 0x71, 0x11,
                                         0x1B, 'Z',  4,    0,    0,    0,    0,    0x80, 0x1B, 'J',
                                         1,    0,    0x1B, '>',  0x1B, '.'};
  EXPECT_EQ(stream, expected);
}

TEST(RenderJobTitle, OnlyARendersTitleCarriesAToken) {
  // The token is written as eight upper-case hex digits, zero-padded, so 0x0000ABCD gives
  // 0000ABCD.
  EXPECT_EQ(RenderJobTitle("Quenlow Print to Fax", 0x5A17E001), "Quenlow Print to Fax [cover page 5A17E001]");
  EXPECT_EQ(RenderJobTitle("Quenlow Print to Fax", 0x0000ABCD), "Quenlow Print to Fax [cover page 0000ABCD]");
  struct Case {
    const char* why;
    const char* title;
    uint32_t token;
  } cases[] = {
      {"a render's job", "Quenlow Print to Fax [cover page 5A17E001]", 0x5A17E001},
      {"the highest token", "x [cover page FFFFFFFF]", 0xFFFFFFFF},
      {"the document name alone", "Quenlow Print to Fax", 0},
      {"a user's title in brackets", "Minutes [final]", 0},
      {"lower-case digits are not ours", "Quenlow Print to Fax [cover page 5a17e001]", 0},
      {"seven digits", "Quenlow Print to Fax [cover page 5A17E00]", 0},
      {"nine digits", "Quenlow Print to Fax [cover page 5A17E0011]", 0},
      {"text after the token", "Quenlow Print to Fax [cover page 5A17E001] copy", 0},
      {"empty", "", 0},
  };
  // Only a title that ends in exactly "[cover page " plus eight upper-case hex digits plus "]"
  // gives a token. Every other case here gives 0.
  for (const Case& c : cases) EXPECT_EQ(RenderTokenOfTitle(c.title), c.token) << c.why;
}

// The filter's token command comes first and the capture finds it; the rest is the stream
// of an ordinary job.
TEST(FaxStreamWriter, ARendersTokenHeadsTheStreamAndTheCaptureFindsIt) {
  // The page is one 8-pixel row, where 0xF0 makes pixels 0 to 3 black. Since render must equal the
  // ten token bytes followed by all of plain, RenderToken(0) must write nothing at all.
  auto write = [](uint32_t token) {
    std::vector<uint8_t> stream;
    FaxStreamWriter w([&](const uint8_t* p, size_t n) {
      stream.insert(stream.end(), p, p + n);
      return true;
    });
    w.RenderToken(token);
    w.BeginPage(8);
    const uint8_t row = 0xF0;
    w.AddRow(&row, true);
    w.EndPage();
    w.EndJob();
    return stream;
  };
  const std::vector<uint8_t> plain = write(0), render = write(0x5A17E001);
  faximage::MemorySource plain_head(plain), render_head(render);
  EXPECT_EQ(PrinterStreamToken(plain_head), 0u);
  EXPECT_EQ(PrinterStreamToken(render_head), 0x5A17E001u);
  // ESC 'T' and the eight digits have no terminator, and the ordinary stream follows them byte for
  // byte.
  std::vector<uint8_t> expected = {0x1B, 'T', '5', 'A', '1', '7', 'E', '0', '0', '1'};
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_EQ(render, expected);
}

TEST(FaxStreamWriter, AFailingOutputIsReported) {
  // The output refuses every write. Even a page with no rows leaves the writer reporting failure.
  FaxStreamWriter w([](const uint8_t*, size_t) { return false; });
  w.BeginPage(1728);
  w.EndPage();
  w.EndJob();
  EXPECT_FALSE(w.ok());
}

// ---- The backend's hand-over -------------------------------------------------------

class FaxDeliveryTest : public ::testing::Test {
 protected:
  // A pipe carrying bytes, as the backend's standard input.
  int Input(const std::string& bytes) {
    // The whole string is written before anything reads, so it must fit in the pipe's buffer; the
    // test strings are a few bytes long.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end lets the reader see end of input right after the bytes. The read end
    // is kept in fds_ and closed in TearDown.
    close(fds[1]);
    fds_.push_back(fds[0]);
    return fds[0];
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  std::string Port() const { return dir_ / "qlfax/fax"; }
  ScratchDir dir_{"delivery"};
  std::vector<int> fds_;
};

TEST_F(FaxDeliveryTest, AStreamBecomesThePortFileAndNoPartIsLeft) {
  std::string error;
  // The job id "7" names the temporary file .fax-7.part. After delivery that file must be gone and
  // only the port file left.
  EXPECT_EQ(DeliverStream(Input("stream-1"), dir_ / "qlfax", "7", {}, &error), DeliveryResult::Delivered) << error;
  std::vector<uint8_t> got = ReadAll(Port());
  EXPECT_EQ(std::string(got.begin(), got.end()), "stream-1");
  struct stat st;
  ASSERT_EQ(stat(Port().c_str(), &st), 0);
  // The delivered port file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access((dir_ / "qlfax/.fax-7.part").c_str(), F_OK), 0);
  // Input with no bytes gives Empty rather than an empty port file.
  EXPECT_EQ(DeliverStream(Input(""), dir_ / "qlfax", "8", {}, &error), DeliveryResult::Empty);
}

TEST_F(FaxDeliveryTest, AnUnreadStreamIsNeverOverwritten) {
  std::string error;
  ASSERT_EQ(DeliverStream(Input("first"), dir_ / "qlfax", "1", {}, &error), DeliveryResult::Delivered);
  DeliveryOptions quick;
  // While the port file exists, delivery polls every poll interval until wait runs out, here about
  // 15 polls in 300 ms. It then reports Busy and leaves the existing port file untouched.
  quick.wait = 300ms;
  quick.poll = 20ms;
  EXPECT_EQ(DeliverStream(Input("second"), dir_ / "qlfax", "2", quick, &error), DeliveryResult::Busy);
  std::vector<uint8_t> got = ReadAll(Port());
  EXPECT_EQ(std::string(got.begin(), got.end()), "first");
  EXPECT_NE(access((dir_ / "qlfax/.fax-2.part").c_str(), F_OK), 0) << "the held job's part is removed";
}

TEST_F(FaxDeliveryTest, AJobWaitsUntilThePreviousStreamIsTaken) {
  std::string error;
  ASSERT_EQ(DeliverStream(Input("first"), dir_ / "qlfax", "1", {}, &error), DeliveryResult::Delivered);
  std::atomic<bool> taken{false};
  std::string port = Port();
  // The reader checks that the first stream was still intact when it took it. Unlinking the port
  // file is what lets the waiting delivery go ahead within its 10 s limit.
  std::thread reader([&] {
    std::this_thread::sleep_for(200ms);
    std::vector<uint8_t> got = ReadAll(port);
    taken = std::string(got.begin(), got.end()) == "first";
    unlink(port.c_str());
  });
  DeliveryOptions options;
  options.wait = 10s;
  options.poll = 20ms;
  EXPECT_EQ(DeliverStream(Input("second"), dir_ / "qlfax", "2", options, &error), DeliveryResult::Delivered);
  reader.join();
  EXPECT_TRUE(taken.load());
  std::vector<uint8_t> got = ReadAll(Port());
  EXPECT_EQ(std::string(got.begin(), got.end()), "second");
}

TEST_F(FaxDeliveryTest, FailuresAreReported) {
  std::string error;
  WriteAll(dir_ / "file", {1});
  // The target folder lies under a regular file, so creating it fails and the error names mkdir.
  EXPECT_EQ(DeliverStream(Input("x"), dir_ / "file/qlfax", "1", {}, &error), DeliveryResult::Failed);
  EXPECT_NE(error.find("mkdir"), std::string::npos) << error;
  // A job that cannot be read is no use trying again; nothing of it is left.
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0700), 0);
  // A directory descriptor can be opened but not read as a job, which gives Unreadable.
  const int folder = open((dir_ / "folder").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  fds_.push_back(folder);
  EXPECT_EQ(DeliverStream(folder, dir_ / "qlfax", "3", {}, &error), DeliveryResult::Unreadable);
  EXPECT_NE(error.find("read the job"), std::string::npos) << error;
  EXPECT_NE(access((dir_ / "qlfax/.fax-3.part").c_str(), F_OK), 0);
  EXPECT_NE(access(Port().c_str(), F_OK), 0);
}

TEST_F(FaxDeliveryTest, TheProgramFolderComesFromTheOwnersStore) {
  std::string dir;
  // A store that does not exist yields false, and reading it must not create the file.
  EXPECT_FALSE(ReadProgramDir(dir_ / "none.db", &dir)) << "a missing store is not created";
  EXPECT_NE(access((dir_ / "none.db").c_str(), F_OK), 0);
  {
    // The store lives only inside this block, so ReadProgramDir opens the file after this writer
    // is gone.
    auto store = SettingsStore::Open(dir_ / "registry.db");
    ASSERT_TRUE(store);
    EXPECT_FALSE(ReadProgramDir(dir_ / "registry.db", &dir)) << "no value yet";
    // The value is found under hive\root\Configure as ThisProgramDir.
    ASSERT_TRUE(store->Set(std::string(kRegHive) + "\\" + kRegRoot + "\\" + kSectionConfigure, "ThisProgramDir",
                           "/home/u/brel"));
  }
  ASSERT_TRUE(ReadProgramDir(dir_ / "registry.db", &dir));
  EXPECT_EQ(dir, "/home/u/brel");
  // The owner's store path is the home folder joined with .config/quenlow/registry.db.
  EXPECT_EQ(UserStorePath("/home/u"), "/home/u/.config/quenlow/registry.db");
}
