// The print capture: the printer stream's commands, the fax file it becomes, print
// mode, the limits, write failures, and the thread's files, messages and hand-over.
#include "faxengine/print_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "faximage/dcx.h"
#include "faximage/pcx.h"
#include "shell/watchdog.h"
#include "support/byte_files.h"
#include "support/temp_store.h"

using namespace tarvix;

using faximage::FaxFileReader;
using faximage::FaxPage;
using faximage::FaxReadError;
using faximage::MemorySink;
using faximage::MemorySource;

namespace {

// Builds a printer stream command by command.
struct Stream {
  // Every builder method appends to these bytes and returns the builder, so one chained expression
  // lays the commands down in the order they are called.
  std::vector<uint8_t> bytes;
  // The base for every other builder, also used on its own to put stray bytes between commands or
  // a partial command at the end of a stream.
  Stream& Raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  Stream& Esc(uint8_t c) { return Raw({kPrnEsc, c}); }
  // Two bytes, low byte first, and only the low 16 bits of n survive: Count(300) gives 0x2C, 0x01.
  // That is why the header test below needs two Blank commands to reach 70535 lines.
  Stream& Count(uint32_t n) { return Raw({static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)}); }
  // The render token our filter puts first in a render's job.
  Stream& Token(uint32_t token) {
    // Nine chars hold the eight hex digits plus the terminating NUL that snprintf writes; only the
    // eight digits go into the stream. %X gives upper-case digits, the only form
    // PrinterStreamToken accepts.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", token);
    Esc(kPrnRenderToken);
    bytes.insert(bytes.end(), digits, digits + 8);
    return *this;
  }
  Stream& PageStart() { return Esc(kPrnPageStart); }
  Stream& PageEnd() { return Esc(kPrnPageEnd); }
  Stream& JobEnd() { return Esc(kPrnJobEnd); }
  // A count follows the command and no payload, unlike a raster line.
  Stream& Blank(uint32_t n) { return Esc(kPrnBlankLines).Count(n); }
  // A raster line of n bytes, each byte = fill.
  Stream& Line(uint32_t n, uint8_t fill) {
    // The count may exceed the 216 bytes a fax line holds (Line(300, ...)) so that the capture's
    // cut can be tested.
    Esc(kPrnRasterLine).Count(n);
    bytes.insert(bytes.end(), n, fill);
    return *this;
  }
  Stream& LineBytes(const std::vector<uint8_t>& data) {
    Esc(kPrnRasterLine).Count(static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
};

// Only addWhite and printMode are set, so every other CaptureOptions field, including the
// lines-per-page limit, keeps its default.
CaptureResult Capture(const std::vector<uint8_t>& stream, MemorySink& out, uint32_t addWhite = 0,
                      bool printMode = false) {
  MemorySource in(stream);
  CaptureOptions options;
  options.addWhite = addWhite;
  options.printMode = printMode;
  return CapturePrintStream(in, out, options);
}

// The pages of a captured DCX, decoded by the system's reader.
std::vector<FaxPage> Pages(const std::vector<uint8_t>& file) {
  // EXPECT rather than ASSERT lets the helper return whatever it read, so the caller's count check
  // reports the mismatch. After a failed Open, PageCount is 0, as the bad-input test in the DCX
  // tests shows.
  MemorySource src(file);
  FaxFileReader reader;
  EXPECT_EQ(reader.Open(src), FaxReadError::None);
  EXPECT_TRUE(reader.IsDcx());
  std::vector<FaxPage> pages(reader.PageCount());
  for (uint32_t i = 0; i < reader.PageCount(); ++i) EXPECT_EQ(reader.ReadPage(i, pages[i]), FaxReadError::None);
  return pages;
}

// Compares all kFaxLineBytes bytes of row y. In the stored page 0xFF is white, the inverse of the
// printer's bytes.
bool RowIs(const FaxPage& page, uint32_t y, uint8_t value) {
  for (size_t x = 0; x < faximage::kFaxLineBytes; ++x) {
    if (page.Row(y)[x] != value) return false;
  }
  return true;
}

}  // namespace

// Each case is checked three ways: the capture's own pageLines, the line count its PCX header
// claims, and the lines actually decoded, which must all agree with no page marked truncated.
TEST(PrintCapture, PageAndLineCountsFollowTheCommands) {
  struct Case {
    const char* why;
    Stream stream;
    uint32_t addWhite;
    std::vector<uint32_t> lines;  // lines of each page
  } cases[] = {
      {"a stream without a page start gives one page of one white line", Stream().Raw({1, 2, 3}), 1, {1}},
      {"an empty stream gives one page of one white line", Stream(), 0, {1}},
      {"blank lines with count 0 add nothing", Stream().PageStart().Blank(0).Line(216, 0).PageEnd(), 0, {1}},
      {"a page with no lines still has one white line", Stream().PageStart().PageEnd(), 0, {1}},
      {"blank lines and raster lines add up", Stream().PageStart().Blank(3).Line(216, 0).Blank(2).PageEnd(), 0, {6}},
      {"setting 1 adds 50 blank lines at the page end", Stream().PageStart().Blank(10).PageEnd(), 1, {60}},
      {"setting 2 fills a short page up to 2200", Stream().PageStart().Blank(100).PageEnd(), 2, {2200}},
      {"setting 2 leaves a page of 2300 lines as it is", Stream().PageStart().Blank(2300).PageEnd(), 2, {2300}},
      {"two pages", Stream().PageStart().Blank(5).PageEnd().PageStart().Blank(7).PageEnd(), 0, {5, 7}},
      {"the job end stops reading: later pages are not captured",
       Stream().PageStart().Blank(5).PageEnd().JobEnd().PageStart().Blank(9).PageEnd(), 0, {5}},
      {"bytes between commands and unknown escapes are skipped",
       Stream().Raw({'x', 0, 0xFF}).PageStart().Raw({'a', 0x1B, 'Q', 7}).Blank(4).Raw({9}).PageEnd(), 0, {4}},
      {"an escape doubled before a command still starts it", Stream().Raw({0x1B}).PageStart().Blank(2).PageEnd(), 0,
       {2}},
      {"a raster line longer than 216 bytes is one line and the next command is read",
       Stream().PageStart().Line(300, 0x0F).Blank(2).PageEnd(), 0, {3}},
      {"a raster line of 0 bytes is one white line", Stream().PageStart().Line(0, 0).PageEnd(), 0, {1}},
      {"the data ending inside a raster line drops that line and keeps the page (no padding)",
       Stream().PageStart().Blank(3).Esc(kPrnRasterLine).Count(216).Raw({0, 0, 0}), 1, {3}},
      {"the data ending inside a count ends the job", Stream().PageStart().Blank(3).Esc(kPrnBlankLines).Raw({5}),
       0, {3}},
      {"the data ending inside a page keeps the lines so far without padding",
       Stream().PageStart().Blank(4), 2, {4}},
      {"a page start inside a page is skipped", Stream().PageStart().Blank(1).PageStart().Blank(1).PageEnd(), 0, {2}},
  };
  // Worked cases: addWhite 1 adds 50 lines, so Blank(10) gives 60. addWhite 2 pads to 2200, so 100
  // becomes 2200 and 2300 stays. A 300-byte raster line plus Blank(2) gives 3. A stream cut off
  // mid-page never gets the padding.
  for (const Case& c : cases) {
    MemorySink out;
    CaptureResult r = Capture(c.stream.bytes, out, c.addWhite);
    // ASSERT stops the test at the first case whose capture reports an error, and the why text
    // names it.
    ASSERT_EQ(r.error, CaptureError::None) << c.why;
    EXPECT_EQ(r.pageLines, c.lines) << c.why;
    std::vector<FaxPage> pages = Pages(out.Data());
    ASSERT_EQ(pages.size(), c.lines.size()) << c.why;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].header.LineCount(), c.lines[i]) << c.why;
      EXPECT_EQ(pages[i].lines, c.lines[i]) << c.why;
      EXPECT_FALSE(pages[i].truncated) << c.why;
    }
  }
}

// The 300-byte line carries distinct byte values i*7+1, so a shifted or uninverted byte shows up
// at its index x.
TEST(PrintCapture, RasterLinesAreStoredInvertedAndCutAt216Bytes) {
  std::vector<uint8_t> line(300);
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 7 + 1);
  // 0x80 sets the leftmost bit of the first byte and 0x01 the rightmost bit of the second, so a
  // line of 2 bytes covers 16 pixels.
  std::vector<uint8_t> shortLine = {0x80, 0x01};  // black first and last pixel of 16
  MemorySink out;
  ASSERT_EQ(Capture(Stream().PageStart().LineBytes(line).Blank(1).LineBytes(shortLine).PageEnd().bytes, out).error,
            CaptureError::None);
  std::vector<FaxPage> pages = Pages(out.Data());
  ASSERT_EQ(pages.size(), 1u);
  // Three lines: the long raster line, one blank line, and the short raster line.
  ASSERT_EQ(pages[0].lines, 3u);
  for (size_t x = 0; x < faximage::kFaxLineBytes; ++x) {
    // Only the first 216 input bytes are compared: bytes 216 to 299 of the long line are cut. Each
    // stored byte is the bitwise NOT of the printer byte.
    ASSERT_EQ(pages[0].Row(0)[x], static_cast<uint8_t>(~line[x])) << x;
  }
  EXPECT_TRUE(RowIs(pages[0], 1, 0xFF)) << "a blank line is white";
  // ~0x80 is 0x7F and ~0x01 is 0xFE, so black pixels become 0 bits in the stored row.
  EXPECT_EQ(pages[0].Row(2)[0], 0x7F);
  EXPECT_EQ(pages[0].Row(2)[1], 0xFE);
  for (size_t x = 2; x < faximage::kFaxLineBytes; ++x) ASSERT_EQ(pages[0].Row(2)[x], 0xFF) << "rest of a short line is white";
}

// 65535 + 5000 = 70535 lines is more than the 16-bit line field of a PCX header can hold, so the
// 32-bit count must carry it.
TEST(PrintCapture, PageHeaderCarriesTheFaxFieldsAndThe32BitLineCount) {
  MemorySink out;
  ASSERT_EQ(Capture(Stream().PageStart().Blank(65535).Blank(5000).PageEnd().bytes, out).error, CaptureError::None);
  const std::vector<uint8_t>& f = out.Data();
  // The file needs the 4096-byte DCX header plus at least a 128-byte PCX page header.
  ASSERT_GT(f.size(), 4096u + 128u);
  EXPECT_EQ(f[0], 0xB1);
  EXPECT_EQ(f[3], 0x3A);
  // The first page-table entry, read little-endian, is 4096: page 1 starts right after the DCX
  // header.
  EXPECT_EQ(f[4] | f[5] << 8 | f[6] << 16 | f[7] << 24, 4096) << "page 1 right after the header";
  // OR of the four bytes is zero only if all four are zero; a zero entry ends the table.
  EXPECT_EQ(f[8] | f[9] | f[10] | f[11], 0) << "no second page";
  const uint8_t* h = f.data() + 4096;
  // h is the page's 128-byte PCX header. Its standard fields follow: manufacturer 10, version,
  // encoding 1, one bit per pixel, then Xmax 1727 for a 1728-pixel (216-byte) line, 200 by 200
  // resolution, one plane and 216 bytes a line.
  EXPECT_EQ(h[0], 10);
  EXPECT_EQ(h[1], 2);
  EXPECT_EQ(h[2], 1);
  EXPECT_EQ(h[3], 1);
  EXPECT_EQ(h[8] | h[9] << 8, 1727);
  EXPECT_EQ(h[12] | h[13] << 8, 200);
  EXPECT_EQ(h[14] | h[15] << 8, 200);
  EXPECT_EQ(h[65], 1);
  EXPECT_EQ(h[66] | h[67] << 8, 216);
  // The 32-bit field at offset 68 holds the last line's index, 70534, one less than the count. The
  // marker byte at offset 72 goes with it.
  EXPECT_EQ(static_cast<uint32_t>(h[68] | h[69] << 8 | h[70] << 16 | h[71] << 24), 70535u - 1);
  EXPECT_EQ(h[72], 0x21);
}

// Page 1 is two blank lines and one line of 0xFF, which is black as printed; page 2 must be
// dropped in print mode.
TEST(PrintCapture, PrintModeWritesTheFirstPageAsOnePcxFileReadByNetpbm) {
  std::vector<uint8_t> black(216, 0xFF);  // all black in the printer's sense
  Stream s;
  s.PageStart().Blank(2).LineBytes(black).PageEnd().PageStart().Blank(40).PageEnd();
  MemorySink out;
  CaptureResult r = Capture(s.bytes, out, 0, true);
  ASSERT_EQ(r.error, CaptureError::None);
  EXPECT_EQ(r.pageLines, std::vector<uint32_t>{3}) << "only the first page is kept";
  ASSERT_GE(out.Data().size(), 128u);
  // Byte 0 is the PCX manufacturer byte, so the output is one bare PCX page with no DCX table in
  // front of it.
  EXPECT_EQ(out.Data()[0], 10) << "a PCX page, no DCX header";

  ScratchDir dir("capture");
  WriteAll(dir / "page.pcx", out.Data());
  // pcxtoppm decodes the page independently of this code, and pnmtoplainpnm turns the result into
  // plain text that the stream reads below. The test needs both tools on PATH; system returns the
  // pipeline's status.
  std::string cmd = "pcxtoppm " + (dir / "page.pcx") + " | pnmtoplainpnm > " + (dir / "page.ppm");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir / "page.ppm");
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  EXPECT_EQ(magic, "P3");
  EXPECT_EQ(w, 1728);
  ASSERT_EQ(h, 3);
  // Rows 0 and 1 white, row 2 black.
  for (int y = 0; y < h; ++y) {
    int whites = 0;
    for (int x = 0; x < w; ++x) {
      int r = 0, g = 0, b = 0;
      in >> r >> g >> b;
      if (r == maxval && g == maxval && b == maxval) ++whites;
    }
    EXPECT_EQ(whites, y < 2 ? w : 0) << "row " << y;
  }
}

TEST(PrintCapture, PrintModeWithoutAPageWritesOneWhiteLine) {
  MemorySink out;
  // A stream with no page start still yields one white line, and in print mode that line is
  // written as a bare PCX page (IsDcx is false).
  CaptureResult r = Capture(Stream().Raw({'a'}).bytes, out, 1, true);
  ASSERT_EQ(r.error, CaptureError::None);
  EXPECT_EQ(r.pageLines, std::vector<uint32_t>{1});
  MemorySource src(out.Data());
  FaxFileReader reader;
  ASSERT_EQ(reader.Open(src), FaxReadError::None);
  EXPECT_FALSE(reader.IsDcx());
  FaxPage page;
  ASSERT_EQ(reader.ReadPage(0, page), FaxReadError::None);
  EXPECT_EQ(page.lines, 1u);
  EXPECT_TRUE(RowIs(page, 0, 0xFF));
}

// 1025 pages against a table of kDcxMaxPages (1023) entries, so 2 are dropped. The last kept page,
// index 1022, has 1 + 1022 % 3 = 3 lines.
TEST(PrintCapture, PagesBeyondTheTableAreDroppedAndCounted) {
  Stream s;
  for (int i = 0; i < 1025; ++i) s.PageStart().Blank(1 + i % 3).PageEnd();
  MemorySink out;
  CaptureResult r = Capture(s.bytes, out);
  ASSERT_EQ(r.error, CaptureError::None);
  EXPECT_EQ(r.pages, 1023u);
  EXPECT_EQ(r.pagesDropped, 2u);
  std::vector<FaxPage> pages = Pages(out.Data());
  ASSERT_EQ(pages.size(), 1023u);
  EXPECT_EQ(pages[1022].lines, 1u + 1022 % 3);
}

// Page 1 has 70 blank lines plus one raster line, 71 in all, capped at 64, so 7 are dropped. Its
// 50 added white lines do not fit either and are also counted: 57. Page 2 is 3 + 50 = 53 lines,
// within the limit.
TEST(PrintCapture, LinesBeyondThePageLimitAreDroppedAndCounted) {
  Stream s;
  s.PageStart().Blank(70).Line(216, 0xFF).PageEnd().PageStart().Blank(3).PageEnd();
  MemorySource in(s.bytes);
  MemorySink out;
  CaptureOptions options;
  options.addWhite = 1;
  options.maxLinesPerPage = 64;
  CaptureResult r = CapturePrintStream(in, out, options);
  ASSERT_EQ(r.error, CaptureError::None);
  EXPECT_EQ(r.pageLines, (std::vector<uint32_t>{64, 53}));
  EXPECT_EQ(r.linesDropped, 7u + 50u);
}

namespace {

// A sink that refuses every write once limit bytes have been written.
class FailingSink final : public faximage::ByteSink {
 public:
  // Counts every byte accepted. A write that would pass the limit is refused whole, and a Seek
  // does not reset the count, so a header rewritten in place is counted again.
  explicit FailingSink(uint64_t limit) : limit_(limit) {}
  bool Write(const uint8_t* buf, size_t n) override {
    if (written_ + n > limit_) return false;
    written_ += n;
    return inner_.Write(buf, n);
  }
  // Seeks and positions go straight to the inner memory sink; only writes are limited.
  bool Seek(uint64_t offset) override { return inner_.Seek(offset); }
  bool SeekEnd() override { return inner_.SeekEnd(); }
  uint64_t Tell() const override { return inner_.Tell(); }

 private:
  MemorySink inner_;
  uint64_t limit_;
  uint64_t written_ = 0;
};

}  // namespace

// The fill changes every line (i*37), so the 4000 lines code to far more than any limit in the
// cases below.
TEST(PrintCapture, WriteFailuresAreReported) {
  Stream s;
  s.PageStart();
  for (int i = 0; i < 4000; ++i) s.Line(216, static_cast<uint8_t>(i * 37));  // lines that code long
  s.PageEnd();
  struct Case {
    const char* why;
    uint64_t limit;
    bool printMode;
    CaptureError error;
  } cases[] = {
      {"the first DCX header cannot be written", 100, false, CaptureError::CreateOutput},
      {"the page data cannot be written (two header writes counted)", 2 * 4096 + 128 + 1000, false, CaptureError::WriteOutput},
      {"print mode: the page header cannot be written", 10, true, CaptureError::WriteOutput},
      {"print mode: the lines cannot be written", 5000, true, CaptureError::WriteOutput},
  };
  for (const Case& c : cases) {
    // A fresh sink and source for each case, so the byte count starts at zero and the stream is
    // read from its start.
    FailingSink sink(c.limit);
    MemorySource in(s.bytes);
    CaptureOptions options;
    options.printMode = c.printMode;
    EXPECT_EQ(CapturePrintStream(in, sink, options).error, c.error) << c.why;
  }
}

// ---- The thread ------------------------------------------------------------------

class PrintCaptureThreadTest : public TempStoreTest {
 protected:
  // The produced-fax and cover-print flags and any pending print-mode request are global, so they
  // are cleared on both sides of each test to keep one test's capture from leaking into the next.
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    tarvix::CaptureProducedFax = 0;
    tarvix::CaptureCoverPrint = 0;
    CancelCapturePrintMode();
  }
  void TearDown() override {
    CancelCapturePrintMode();
    tarvix::CaptureProducedFax = 0;
    tarvix::CaptureCoverPrint = 0;
    TempStoreTest::TearDown();
  }
  // Writes the port file that PrintCaptureThreadProc takes and captures on its next run.
  void WritePort(const std::vector<uint8_t>& bytes) { WriteAll(g_Paths.QlFaxPortFile, bytes); }
  std::string program_;
};

TEST_F(PrintCaptureThreadTest, CapturesThePortFileIntoANewNumberedDcxAndRaisesTheReadyFlag) {
  Stream s;
  s.PageStart().Blank(10).PageEnd().PageStart().Line(216, 0xF0).PageEnd();
  WritePort(s.bytes);
  g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
  // A fax already holding the next number is skipped.
  g_Settings.FileNameDCX = 41;
  std::string taken = std::string(g_Paths.FaxOutDir) + "/00000042.dcx";
  WriteAll(taken, {1, 2, 3});

  // Runs one pass of the capture thread's work on this thread, so the checks below see its
  // finished results.
  PrintCaptureThreadProc();

  EXPECT_EQ(tarvix::CaptureProducedFax.load(), 1);
  EXPECT_EQ(tarvix::CaptureCoverPrint.load(), 0);
  std::string made = tarvix::CapturedFileName();
  EXPECT_EQ(made, std::string(g_Paths.FaxOutDir) + "/00000043.dcx");
  EXPECT_EQ(ReadAll(taken), (std::vector<uint8_t>{1, 2, 3})) << "an existing fax is never overwritten";
  EXPECT_NE(access(g_Paths.QlFaxPortFile, F_OK), 0) << "the port file is removed";
  // The port file's bytes survive, unchanged, in the copy file.
  EXPECT_EQ(ReadAll(g_Paths.QlFaxContoFaxFile), s.bytes) << "the copy stays until the reaper removes it";
  std::vector<FaxPage> pages = Pages(ReadAll(made));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].lines, 10u);
  EXPECT_EQ(pages[1].lines, 1u);
  // The raster byte 0xF0 is stored inverted as 0x0F.
  EXPECT_EQ(pages[1].Row(0)[0], 0x0F);
  // A capture that succeeds prompts nothing.
  EXPECT_TRUE(prompter_.Requests().empty());
}

TEST_F(PrintCaptureThreadTest, PrintModeWritesTheTargetPathOnceAndMarksACoverPrint) {
  g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
  std::string target = dir_.Sub("cover.pcx");
  const uint32_t token = RequestCapturePrintMode(target);
  EXPECT_NE(token, 0u);
  EXPECT_TRUE(CapturePrintModeRequested());
  // The token command must lead the stream for the page to be matched to this request.
  WritePort(Stream().Token(token).PageStart().Blank(3).PageEnd().bytes);
  PrintCaptureThreadProc();
  EXPECT_EQ(tarvix::CaptureProducedFax.load(), 1);
  EXPECT_EQ(tarvix::CaptureCoverPrint.load(), 1);
  EXPECT_EQ(tarvix::CapturedFileName(), target);
  EXPECT_EQ(CapturePrintModeOutcome(token), CapturePrintOutcome::Written);
  EXPECT_FALSE(CapturePrintModeRequested()) << "the request serves one capture";
  std::vector<uint8_t> page = ReadAll(target);
  ASSERT_GE(page.size(), 128u);
  EXPECT_EQ(page[0], 10);
  // PCX bytes 10 and 11 are Ymax, the last line's index: 2 for three lines.
  EXPECT_EQ(page[10] | page[11] << 8, 2) << "three lines";
}

// Prints meet while renders wait: each stream goes where its own job says, whatever the
// order in which they arrive. A token no render of this run asked for (a render's job that
// comes back after a restart) is neither a cover page nor a fax.
TEST_F(PrintCaptureThreadTest, EachStreamGoesWhereItsOwnJobSaysWhateverTheOrder) {
  // FileNameDCX 0 makes the first new fax 00000001.dcx. The cases share state and run in order:
  // b's page arrives while a is still waiting.
  g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
  g_Settings.FileNameDCX = 0;
  const std::string first = dir_.Sub("first.pcx"), second = dir_.Sub("second.pcx");
  const uint32_t a = RequestCapturePrintMode(first);
  const uint32_t b = RequestCapturePrintMode(second);
  ASSERT_NE(a, b) << "each render has a token of its own";
  struct Case {
    const char* why;
    std::vector<uint8_t> stream;
    std::string output;  // where the page must be; empty: nowhere
    int32_t cover;       // the hand-over marks a cover page print
    uint32_t lines;
  } cases[] = {
      {"the second render's page comes first: it goes to the second target",
       Stream().Token(b).PageStart().Blank(2).PageEnd().bytes, second, 1, 2},
      {"a print of the user's while both wait (no token) is a new fax, never a cover page",
       Stream().PageStart().Blank(5).PageEnd().PageStart().Blank(6).PageEnd().bytes,
       std::string(g_Paths.FaxOutDir) + "/00000001.dcx", 0, 5},
      {"a token no render of this run asked for is left out, never a fax",
       Stream().Token(0x0BADCAFE).PageStart().Blank(7).PageEnd().bytes, "", 0, 0},
      {"the first render's page, last: the first target",
       Stream().Token(a).PageStart().Blank(4).PageEnd().bytes, first, 1, 4},
  };
  // In the third case, 0x0BADCAFE is just a value neither request got, and its page must go
  // nowhere.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WritePort(c.stream);
    PrintCaptureThreadProc();
    EXPECT_NE(access(g_Paths.QlFaxPortFile, F_OK), 0) << "the port file is taken";
    if (c.output.empty()) {
      // exchange(0) reads each flag and clears it, so every case starts with both flags down.
      EXPECT_EQ(tarvix::CaptureProducedFax.exchange(0), 0);
      EXPECT_EQ(tarvix::CaptureCoverPrint.exchange(0), 0);
      continue;
    }
    EXPECT_EQ(tarvix::CaptureProducedFax.exchange(0), 1);
    EXPECT_EQ(tarvix::CaptureCoverPrint.exchange(0), c.cover);
    EXPECT_EQ(tarvix::CapturedFileName(), c.output);
    FaxPage page;
    ASSERT_EQ(faximage::ReadFaxPage(c.output, 0, page), FaxReadError::None);
    EXPECT_EQ(page.lines, c.lines);
  }
  EXPECT_EQ(CapturePrintModeOutcome(a), CapturePrintOutcome::Written);
  EXPECT_EQ(CapturePrintModeOutcome(b), CapturePrintOutcome::Written);
  // The print without a token had two pages (5 and 6 lines), and both went into the one fax.
  EXPECT_EQ(Pages(ReadAll(std::string(g_Paths.FaxOutDir) + "/00000001.dcx")).size(), 2u);
  EXPECT_FALSE(faximage::PathExists(std::string(g_Paths.FaxOutDir) + "/00000002.dcx"))
      << "the unasked-for render's page made no fax";
  EXPECT_TRUE(prompter_.Requests().empty()) << "a notice for the log, no box";
  EXPECT_FALSE(CapturePrintModeRequested());
  // Cancelling after the page was written clears the outcome back to None.
  CancelCapturePrintMode(a);
  CancelCapturePrintMode(b);
  EXPECT_EQ(CapturePrintModeOutcome(a), CapturePrintOutcome::None);
}

TEST_F(PrintCaptureThreadTest, ARendersPageThatComesAfterItsRenderEndedIsLeftOut) {
  g_Settings.AddWhiteToBottomOfPrintToFaxPage = 0;
  const std::string target = dir_.Sub("late.pcx");
  const uint32_t token = RequestCapturePrintMode(target);
  // The cancel comes before the page arrives, so when the page does arrive its token matches no
  // open request and the page is dropped.
  CancelCapturePrintMode(token);  // the render gave up waiting
  EXPECT_FALSE(CapturePrintModeRequested()) << "print mode is not left set for the next print";
  WritePort(Stream().Token(token).PageStart().Blank(3).PageEnd().bytes);
  PrintCaptureThreadProc();
  EXPECT_EQ(tarvix::CaptureProducedFax.load(), 0) << "neither a cover page nor a fax";
  EXPECT_FALSE(faximage::PathExists(target));
  EXPECT_TRUE(std::filesystem::is_empty(g_Paths.FaxOutDir)) << "no fax was made of it";
  EXPECT_NE(access(g_Paths.QlFaxPortFile, F_OK), 0) << "the port file is taken";
  EXPECT_TRUE(prompter_.Requests().empty()) << "a notice for the log, no box";

  // A fresh render never gets a token that was used before.
  for (int i = 0; i < 200; ++i) {
    const uint32_t next = RequestCapturePrintMode(target);
    EXPECT_NE(next, token);
    EXPECT_NE(next, 0u);
    CancelCapturePrintMode(next);
  }
}

// Only a token command at the very start of the stream counts. Upper-case hex is required, and a
// stream cut short or empty gives 0.
TEST(PrinterStreamTokenTest, OnlyALeadingTokenCommandCounts) {
  struct Case {
    const char* why;
    std::vector<uint8_t> stream;
    uint32_t token;
  } cases[] = {
      {"a render's job", Stream().Token(0x5A17E001).PageStart().bytes, 0x5A17E001},
      {"an ordinary job", Stream().PageStart().Blank(1).PageEnd().bytes, 0},
      {"a token after the first page is data", Stream().PageStart().Token(0x5A17E001).bytes, 0},
      {"lower-case digits are not the filter's",
       {kPrnEsc, kPrnRenderToken, '5', 'a', '1', '7', 'e', '0', '0', '1'},
       0},
      {"cut short", {kPrnEsc, kPrnRenderToken, '5', 'A'}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    MemorySource in(c.stream);
    EXPECT_EQ(PrinterStreamToken(in), c.token) << c.why;
  }
  // The capture itself passes over the command: a render's page is the page without it.
  MemorySink with, without;
  ASSERT_EQ(Capture(Stream().Token(0x12345678).PageStart().Line(216, 0xAA).PageEnd().bytes, with).error,
            CaptureError::None);
  ASSERT_EQ(Capture(Stream().PageStart().Line(216, 0xAA).PageEnd().bytes, without).error, CaptureError::None);
  EXPECT_EQ(with.Data(), without.Data());
}

TEST_F(PrintCaptureThreadTest, FailuresShowTheirMessageAndLeaveTheReadyFlagDown) {
  // No port file: the copy fails and nothing is shown.
  PrintCaptureThreadProc();
  EXPECT_EQ(tarvix::CaptureProducedFax.load(), 0);

  // The output cannot be created.
  std::string target = dir_.Sub("no-such-folder/cover.pcx");
  const uint32_t token = RequestCapturePrintMode(target);
  WritePort(Stream().Token(token).PageStart().PageEnd().bytes);
  PrintCaptureThreadProc();
  EXPECT_EQ(tarvix::CaptureProducedFax.load(), 0);
  EXPECT_EQ(CapturePrintModeOutcome(token), CapturePrintOutcome::Failed);
  EXPECT_FALSE(CapturePrintModeRequested());
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  // The whole message text is fixed, including the blank line and the hint, and it has an empty
  // caption.
  EXPECT_EQ(prompter_.Requests()[0].text, "Unable to create:\n" + target + "\n\nYour HardDrive may be full.");
  EXPECT_EQ(prompter_.Requests()[0].caption, "");

  // The stream copy cannot be opened.
  EXPECT_FALSE(CaptureFile(dir_.Sub("missing.prn"), dir_.Sub("x.dcx"), CaptureOptions{}));
  ASSERT_EQ(prompter_.Requests().size(), 2u);
  EXPECT_EQ(prompter_.Requests()[1].text,
            "Unable to open the [Quenlow Print to Fax] file:\n" + dir_.Sub("missing.prn") + "\n");
}

TEST_F(PrintCaptureThreadTest, AFullDiskShowsTheWriteMessage) {
  // On Linux every write to /dev/full fails with no space left; systems without it skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string stream = dir_.Sub("stream.prn");
  WriteAll(stream, Stream().PageStart().Blank(3).PageEnd().bytes);
  CaptureOptions options;
  options.printMode = true;
  // Print mode writes one PCX page straight to the given path, so the write failure comes from the
  // device itself.
  EXPECT_FALSE(CaptureFile(stream, "/dev/full", options));
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text, "Unable to write to:\n/dev/full\n\nYour HardDrive may be full.");
}

// 1024 pages is one more than the table holds.
TEST_F(PrintCaptureThreadTest, PagesBeyondTheTableAreReported) {
  Stream s;
  for (int i = 0; i < 1024; ++i) s.PageStart().Blank(1).PageEnd();
  std::string stream = dir_.Sub("stream.prn");
  WriteAll(stream, s.bytes);
  // With this setting on, the overflow notice is shown as a prompt. CaptureFile still returns
  // true, and the setting is cleared right after so it cannot leak into later tests.
  g_Settings.MessageBoxAndStopOnError = 1;
  EXPECT_TRUE(CaptureFile(stream, dir_.Sub("big.dcx"), CaptureOptions{}));
  g_Settings.MessageBoxAndStopOnError = 0;
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text,
            "The printed fax " + dir_.Sub("big.dcx") + " holds its first 1023 pages; 1 more did not fit.");
  std::vector<FaxPage> pages = Pages(ReadAll(dir_.Sub("big.dcx")));
  EXPECT_EQ(pages.size(), 1023u);
}
