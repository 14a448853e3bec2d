// DCX files: the writer's operations, the page reader, and what both do with bad input.
#include "faximage/dcx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/byte_files.h"

using namespace tarvix;

using namespace faximage;
using Bytes = std::vector<uint8_t>;

namespace {

// Little-endian read. The top byte is widened to uint32_t before the shift by 24, so a byte of
// 0x80 or more is not shifted into the sign bit of an int.
uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Little-endian write, low byte first, into bytes that must already exist.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// White (0xFF) rows with roughly one byte in four replaced by a random value. A fixed seed makes
// each call repeatable, so a page can be rebuilt and compared.
Bytes RandomRows(uint32_t lines, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(static_cast<size_t>(lines) * kFaxLineBytes, 0xFF);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rng() % 4 == 0) rows[i] = static_cast<uint8_t>(rng());
  }
  return rows;
}

// A page file image: header and coded lines.
Bytes PageImage(const Bytes& rows, uint32_t lines, size_t rowBytes = kFaxLineBytes) {
  MemorySink sink;
  EXPECT_TRUE(WritePcxPage(sink, rows, rowBytes, lines));
  return sink.Data();
}

// A DCX image holding the given page images.
Bytes DcxImage(const std::vector<Bytes>& pages) {
  // The DCX is built by hand, independently of DcxWriter. The header is zero-filled with the magic
  // at 0, entry i at 4 + 4i holds the byte offset of page i, and pages follow back to back. The
  // first offset is therefore kDcxHeaderSize (4096), and unused entries stay zero, which ends the
  // table.
  Bytes out(kDcxHeaderSize, 0);
  Put32(out, 0, kDcxMagic);
  for (size_t i = 0; i < pages.size(); ++i) {
    Put32(out, 4 + 4 * i, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), pages[i].begin(), pages[i].end());
  }
  return out;
}

TEST(DcxWriter, WritesHeaderAndPagesThatReadBack) {
  ScratchDir dir("dcxtest");
  std::string path = dir / "fax.dcx";
  std::vector<Bytes> pages = {RandomRows(40, 1), RandomRows(1, 2), RandomRows(300, 3)};
  DcxWriter w;
  ASSERT_TRUE(w.CreateDcxFile(path));
  for (const auto& rows : pages) {
    ASSERT_TRUE(w.AppendPage(rows, kFaxLineBytes, static_cast<uint32_t>(rows.size() / kFaxLineBytes)));
  }
  EXPECT_EQ(w.PageCount(), 3u);
  ASSERT_TRUE(w.Close());

  Bytes file = ReadAll(path);
  ASSERT_GE(file.size(), kDcxHeaderSize);
  // All four magic bytes, checked as written.
  EXPECT_EQ((Bytes{file[0], file[1], file[2], file[3]}), (Bytes{0xB1, 0x68, 0xDE, 0x3A}));
  EXPECT_EQ(Get32(file, 4), 4096u);
  EXPECT_GT(Get32(file, 8), 4096u);
  // Offsets grow page by page. Every byte from 16 onward must be zero, so the table ends after the
  // third entry.
  EXPECT_GT(Get32(file, 12), Get32(file, 8));
  for (size_t at = 16; at < kDcxHeaderSize; ++at) ASSERT_EQ(file[at], 0) << at;

  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(path), FaxReadError::None);
  EXPECT_TRUE(r.IsDcx());
  ASSERT_EQ(r.PageCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    FaxPage page;
    ASSERT_EQ(r.ReadPage(i, page), FaxReadError::None) << i;
    EXPECT_EQ(page.lines, pages[i].size() / kFaxLineBytes);
    EXPECT_EQ(page.rowBytes, kFaxLineBytes);
    EXPECT_FALSE(page.truncated);
    EXPECT_EQ(page.rows, pages[i]) << "page " << i;
    EXPECT_EQ(page.header.hres, 200);
    EXPECT_EQ(page.header.longPageMarker, 0x21);
  }
  FaxPage none;
  // Page index 3 is past the three pages and gives NoSuchPage rather than a page.
  EXPECT_EQ(r.ReadPage(3, none), FaxReadError::NoSuchPage);
}

TEST(DcxWriter, OperationsInTheirOrderAndCopyOfAPageFile) {
  // BeginDcxPage, StorePageHeader, CopyRestOfFile, WriteDcxHeader: the header on
  // disk is current after every page, and a page file's bytes go in unchanged.
  Bytes page1 = PageImage(RandomRows(100, 5), 100);
  // 30000 bytes of i*7 do not form a valid PCX header, yet CopyRestOfFile must copy them byte for
  // byte.
  Bytes page2(30000);  // larger than a copy chunk, and a header of no fax page
  for (size_t i = 0; i < page2.size(); ++i) page2[i] = static_cast<uint8_t>(i * 7);
  MemorySink sink;
  DcxWriter w;
  ASSERT_TRUE(w.CreateDcx(sink));
  // CreateDcx writes the full zeroed header at once.
  ASSERT_EQ(sink.Data().size(), kDcxHeaderSize);
  MemorySource s1(page1);
  ASSERT_TRUE(w.AppendPageFile(s1));
  // AppendPageFile writes its table entry to the header on disk at once.
  EXPECT_EQ(Get32(sink.Data(), 4), 4096u);
  MemorySource s2(page2);
  ASSERT_TRUE(w.BeginDcxPage(s2));
  ASSERT_TRUE(w.StorePageHeader());
  ASSERT_TRUE(DcxWriter::CopyRestOfFile(s2, sink));
  // The low-level steps store the offset only in the writer's memory; the sink's header still
  // shows zero for page 2.
  EXPECT_EQ(Get32(sink.Data(), 8), 0u) << "not in the file's header until WriteDcxHeader";
  ASSERT_TRUE(w.WriteDcxHeader());
  // The finished output must equal the hand-built DcxImage of the same two pages.
  EXPECT_EQ(sink.Data(), DcxImage({page1, page2}));
}

// Writes to a sink fail after a number of bytes.
class FullDisk final : public ByteSink {
 public:
  // Keeps only a position and the highest end reached; no data is kept. A write is refused whole
  // once pos + n would pass room.
  explicit FullDisk(size_t room) : room_(room) {}
  bool Write(const uint8_t*, size_t n) override {
    if (pos_ + n > room_) return false;
    pos_ += n;
    end_ = std::max(end_, pos_);
    return true;
  }
  // Seek has no bound check, so rewriting the header at offset 0 fits as long as it stays within
  // room.
  bool Seek(uint64_t o) override {
    pos_ = o;
    return true;
  }
  bool SeekEnd() override {
    pos_ = end_;
    return true;
  }
  uint64_t Tell() const override { return pos_; }

 private:
  size_t room_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
};

// Three failures: 100 bytes cannot hold the header; 500 bytes cannot hold 50 random coded lines,
// which closes the writer so a later WriteDcxHeader reports NotOpen; and a missing folder gives
// Create.
TEST(DcxWriter, AFailedWriteClosesTheWriter) {
  Bytes rows = RandomRows(50, 9);
  {
    FullDisk disk(100);
    DcxWriter w;
    EXPECT_FALSE(w.CreateDcx(disk));
    EXPECT_EQ(w.LastError(), DcxWriteError::Write);
    EXPECT_FALSE(w.IsOpen());
  }
  {
    FullDisk disk(kDcxHeaderSize + 500);
    DcxWriter w;
    ASSERT_TRUE(w.CreateDcx(disk));
    EXPECT_FALSE(w.AppendPage(rows, kFaxLineBytes, 50));
    EXPECT_EQ(w.LastError(), DcxWriteError::Write);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.WriteDcxHeader());
    EXPECT_EQ(w.LastError(), DcxWriteError::NotOpen);
  }
  {
    DcxWriter w;
    ScratchDir dir("dcxtest");
    EXPECT_FALSE(w.CreateDcxFile(dir / "no/such/folder/x.dcx"));
    EXPECT_EQ(w.LastError(), DcxWriteError::Create);
  }
}

TEST(DcxWriter, LineByLinePagesEqualWholePages) {
  // Random rows give the coded data that spans more than one block, which the comparison must also
  // cover.
  Bytes rows = RandomRows(700, 17);  // more coded data than one write block
  MemorySink whole;
  DcxWriter a;
  ASSERT_TRUE(a.CreateDcx(whole));
  // The two extra arguments here are passed the same way to BeginLinesPage below, so both pages
  // start from identical settings.
  ASSERT_TRUE(a.AppendPage(rows, kFaxLineBytes, 700, 640, 200));
  ASSERT_TRUE(a.AppendPage(Bytes(kFaxLineBytes, 0xFF), kFaxLineBytes, 1));

  MemorySink byLine;
  DcxWriter b;
  ASSERT_TRUE(b.CreateDcx(byLine));
  ASSERT_TRUE(b.BeginLinesPage(kFaxLineBytes, 640, 200));
  for (uint32_t y = 0; y < 700; ++y) ASSERT_TRUE(b.AddLine(rows.data() + y * kFaxLineBytes));
  EXPECT_EQ(b.LinesInPage(), 700u);
  ASSERT_TRUE(b.EndLinesPage());
  ASSERT_TRUE(b.BeginLinesPage());
  // A page closed with no lines gets one white line, so it matches the one-row page appended
  // above.
  ASSERT_TRUE(b.EndLinesPage()) << "a page without lines gets one white line";
  EXPECT_EQ(b.PageCount(), 2u);
  // Adding the lines one at a time must give a byte-identical file.
  EXPECT_TRUE(byLine.Data() == whole.Data());

  MemorySink single;
  // The same comparison for a standalone PCX page: whole page against line by line.
  ASSERT_TRUE(WritePcxPage(single, rows, kFaxLineBytes, 700));
  MemorySink singleByLine;
  PcxPageWriter pw;
  ASSERT_TRUE(pw.Begin(singleByLine));
  for (uint32_t y = 0; y < 700; ++y) ASSERT_TRUE(pw.AddLine(rows.data() + y * kFaxLineBytes));
  ASSERT_TRUE(pw.End());
  EXPECT_TRUE(singleByLine.Data() == single.Data());
}

TEST(DcxWriter, StopsAt1023Pages) {
  Bytes blank(kFaxLineBytes, 0xFF);
  MemorySink sink;
  DcxWriter w;
  ASSERT_TRUE(w.CreateDcx(sink));
  // Fills the table: kDcxMaxPages (1023) appends all succeed.
  for (uint32_t i = 0; i < kDcxMaxPages; ++i) ASSERT_TRUE(w.AppendPage(blank, kFaxLineBytes, 1)) << i;
  size_t size = sink.Data().size();
  // The 1024th append fails with PageLimit, writes nothing, and leaves the writer open, unlike a
  // write failure.
  EXPECT_FALSE(w.AppendPage(blank, kFaxLineBytes, 1));
  EXPECT_EQ(w.LastError(), DcxWriteError::PageLimit);
  EXPECT_TRUE(w.IsOpen()) << "nothing failed on disk";
  EXPECT_EQ(sink.Data().size(), size) << "the 1024th page wrote nothing";
  Bytes page = PageImage(blank, 1);
  MemorySource src(page);
  // A page file is refused the same way.
  EXPECT_FALSE(w.AppendPageFile(src));
  EXPECT_EQ(w.LastError(), DcxWriteError::PageLimit);

  FaxFileReader r;
  MemorySource in(sink.Data());
  ASSERT_EQ(r.Open(in), FaxReadError::None);
  EXPECT_EQ(r.PageCount(), kDcxMaxPages);
  FaxPage last;
  ASSERT_EQ(r.ReadPage(kDcxMaxPages - 1, last), FaxReadError::None);
  EXPECT_EQ(last.rows, blank);
}

TEST(FaxFileReader, ReadsASinglePcxPageAndNarrowOrWidePages) {
  ScratchDir dir("dcxtest");
  // A page of 100 bytes a line comes out as rows of 216, padded white.
  Bytes narrow(100 * 3);
  for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<uint8_t>(i);
  WriteAll(dir / "narrow.pcx", PageImage(narrow, 3, 100));
  FaxPage page;
  ASSERT_EQ(ReadFaxPage(dir / "narrow.pcx", 0, page), FaxReadError::None);
  ASSERT_EQ(page.lines, 3u);
  ASSERT_EQ(page.rowBytes, kFaxLineBytes);
  for (uint32_t y = 0; y < 3; ++y) {
    EXPECT_TRUE(std::equal(narrow.begin() + y * 100, narrow.begin() + (y + 1) * 100, page.Row(y)));
    EXPECT_TRUE(
        std::all_of(page.Row(y) + 100, page.Row(y) + kFaxLineBytes, [](uint8_t b) { return b == 0xFF; }));
  }
  EXPECT_EQ(ReadFaxPage(dir / "narrow.pcx", 1, page), FaxReadError::NoSuchPage);

  // 296 bytes a line: too wide to send, shown by the viewer.
  Bytes wide(296 * 2, 0x0F);
  WriteAll(dir / "wide.pcx", PageImage(wide, 2, 296));
  EXPECT_EQ(ReadFaxPage(dir / "wide.pcx", 0, page), FaxReadError::TooWide);
  FaxReadOptions viewer;
  viewer.maxBytesPerLine = kViewerMaxLineBytes;
  viewer.minBytesPerLine = 10;
  viewer.runs = PcxRunPolicy::Carry;
  ASSERT_EQ(ReadFaxPage(dir / "wide.pcx", 0, page, viewer), FaxReadError::None);
  EXPECT_EQ(page.rowBytes, 296u);
  EXPECT_EQ(page.rows, wide);
  EXPECT_EQ(ReadFaxPage(dir / "narrow.pcx", 0, page, viewer), FaxReadError::None);
  Bytes tiny(8 * 2, 0);
  WriteAll(dir / "tiny.pcx", PageImage(tiny, 2, 8));
  // 8 bytes a line falls below the viewer's minimum of 10, but the default options accept it and
  // pad it.
  EXPECT_EQ(ReadFaxPage(dir / "tiny.pcx", 0, page, viewer), FaxReadError::TooNarrow);
  EXPECT_EQ(ReadFaxPage(dir / "tiny.pcx", 0, page), FaxReadError::None);
}

// Only a regular file is read as a fax. A FIFO (no writer), a device, a socket or a folder in
// its place is refused at once; none may hold the reader waiting for data that never comes.
TEST(FaxFileReader, OnlyARegularFileIsOpenedAndNothingElseIsWaitedFor) {
  // Sets up one path of each kind: a regular page, a FIFO, a folder, a bound Unix socket and a
  // symlink to the page.
  ScratchDir dir("dcxtest");
  Bytes rows(kFaxLineBytes * 2, 0xFF);
  WriteAll(dir / "page.pcx", PageImage(rows, 2));
  ASSERT_EQ(::mkfifo((dir / "fifo.dcx").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder.dcx").c_str(), 0700), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "socket.dcx").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::symlink((dir / "page.pcx").c_str(), (dir / "link.pcx").c_str()), 0);
  struct Case {
    std::string path;
    FaxReadError want;
    const char* why;
  } cases[] = {
      {dir / "page.pcx", FaxReadError::None, "a regular file is read"},
      {dir / "link.pcx", FaxReadError::None, "a link to a regular file reads that file"},
      {dir / "fifo.dcx", FaxReadError::Open, "a FIFO with no writer: refused, not waited on"},
      {"/dev/null", FaxReadError::Open, "a character device"},
      {dir / "socket.dcx", FaxReadError::Open, "a socket"},
      {dir / "folder.dcx", FaxReadError::Open, "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each open runs on its own thread, so an open that blocks becomes a 10-second failure instead
    // of a test that hangs.
    auto opened = std::async(std::launch::async, [&] {
      FaxFileReader reader;
      return reader.OpenFile(c.path);
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << " held the reader";
      // A writer's open releases a reader waiting on the FIFO, so the test can end.
      const int w = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) ::close(w);
    }
    // get waits for the open to finish, so the result is checked even after a timeout.
    EXPECT_EQ(opened.get(), c.want) << c.path;
  }
  ::close(sock);
}

TEST(FaxFileReader, LineByLine) {
  Bytes rows = RandomRows(20, 11);
  Bytes file = DcxImage({PageImage(rows, 20), PageImage(rows, 7)});
  MemorySource src(file);
  FaxFileReader r;
  ASSERT_EQ(r.Open(src), FaxReadError::None);
  PcxPageHeader h;
  // Page 1 is the 7-line copy. BeginPage fills in the page header, and NextLine then gives one row
  // per call until End.
  ASSERT_EQ(r.BeginPage(1, {}, &h), FaxReadError::None);
  EXPECT_EQ(h.LineCount(), 7u);
  Bytes row(r.RowBytes());
  for (uint32_t y = 0; y < 7; ++y) {
    ASSERT_EQ(r.NextLine(row.data()), PcxLineStatus::Line);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), rows.begin() + y * kFaxLineBytes));
  }
  EXPECT_EQ(r.NextLine(row.data()), PcxLineStatus::End);
}

// Builds a bad file from a good 2-page DCX.
struct BadCase {
  const char* name;
  Bytes (*make)(Bytes good);
  FaxReadError open;                       // result of Open
  FaxReadError page = FaxReadError::None;  // result of reading page 0 when Open succeeded
};

// at is an offset inside page 0's PCX header, which starts at byte 4096 of the hand-built DCX.
Bytes SetPage0(Bytes b, size_t at, uint8_t v) {
  b[4096 + at] = v;
  return b;
}

TEST(FaxFileReader, BadInput) {
  Bytes rows = RandomRows(30, 21);
  Bytes good = DcxImage({PageImage(rows, 30), PageImage(rows, 30)});
  // Offsets 66 and 67 hold bytesPerLine, little-endian: 217 is one byte over the fax width, and 0
  // is too narrow. The looping case repeats entries 0 and 1 as entries 2 and 3.
  const BadCase cases[] = {
      {"empty file", [](Bytes) { return Bytes{}; }, FaxReadError::TooShort},
      {"three bytes",
       [](Bytes) {
         return Bytes{0xB1, 0x68, 0xDE};
       },
       FaxReadError::TooShort},
      {"a DCX cut inside its header",
       [](Bytes b) {
         b.resize(4000);
         return b;
       },
       FaxReadError::TooShort},
      {"a PCX page shorter than its header",
       [](Bytes b) { return Bytes(b.begin() + 4096, b.begin() + 4196); }, FaxReadError::TooShort},
      {"neither DCX nor PCX",
       [](Bytes b) {
         b[0] = 'G';
         return b;
       },
       FaxReadError::NotFaxFile},
      {"a PCX of another encoding",
       [](Bytes b) {
         b = Bytes(b.begin() + 4096, b.end());
         b[2] = 0;
         return b;
       },
       FaxReadError::NotFaxFile},
      {"a page offset inside the header",
       [](Bytes b) {
         Put32(b, 8, 100);
         return b;
       },
       FaxReadError::BadPageTable},
      {"a page offset past the end",
       [](Bytes b) {
         Put32(b, 8, static_cast<uint32_t>(b.size()));
         return b;
       },
       FaxReadError::BadPageTable},
      {"a page header cut by the end",
       [](Bytes b) {
         Put32(b, 8, static_cast<uint32_t>(b.size() - 100));
         return b;
       },
       FaxReadError::BadPageTable},
      {"a page offset going back",
       [](Bytes b) {
         Put32(b, 8, 4096);
         return b;
       },
       FaxReadError::BadPageTable},
      {"a table that loops to an earlier page",
       [](Bytes b) {
         Put32(b, 12, Get32(b, 4));
         Put32(b, 16, Get32(b, 8));
         return b;
       },
       FaxReadError::BadPageTable},
      {"offset at 4 GB",
       [](Bytes b) {
         Put32(b, 8, 0xFFFFFFF0u);
         return b;
       },
       FaxReadError::BadPageTable},
      {"page not PCX", [](Bytes b) { return SetPage0(b, 0, 11); }, FaxReadError::None,
       FaxReadError::NotPcxPage},
      {"page of 217 bytes a line", [](Bytes b) { return SetPage0(SetPage0(b, 66, 217), 67, 0); },
       FaxReadError::None, FaxReadError::TooWide},
      {"page of 65535 bytes a line", [](Bytes b) { return SetPage0(SetPage0(b, 66, 0xFF), 67, 0xFF); },
       FaxReadError::None, FaxReadError::TooWide},
      {"page of 0 bytes a line", [](Bytes b) { return SetPage0(SetPage0(b, 66, 0), 67, 0); },
       FaxReadError::None, FaxReadError::TooNarrow},
  };
  for (const auto& c : cases) {
    Bytes bad = c.make(good);
    MemorySource src(bad);
    FaxFileReader r;
    ASSERT_EQ(r.Open(src), c.open) << c.name;
    if (c.open != FaxReadError::None) {
      // A failed Open leaves no pages to read.
      EXPECT_EQ(r.PageCount(), 0u) << c.name;
      continue;
    }
    FaxPage page;
    EXPECT_EQ(r.ReadPage(0, page), c.page) << c.name;
  }
}

// Cases for the line claim at offset 68: a claim of 29 reads 30 lines; 9 stops at 10 even though
// 30 are coded; 0xFFFFFF finds only 30 coded lines and marks the page truncated; and 0x0100000C is
// read modulo 65536 as 12, giving 13 lines.
TEST(FaxFileReader, LinesFromTheDataNotFromTheClaim) {
  Bytes rows = RandomRows(30, 31);
  struct Case {
    const char* name;
    uint32_t lastLine;  // written at offset 68 with the 0x21 marker
    uint32_t want;
    bool truncated;
  } cases[] = {
      {"exact", 29, 30, false},
      {"fewer lines than coded", 9, 10, false},
      {"a claim of 0xFFFFFF lines", 0xFFFFFF, 30, true},
      {"a claim beyond 24 bits, taken modulo 65536", 0x0100000C, 13, false},
  };
  for (const auto& c : cases) {
    Bytes page = PageImage(rows, 30);
    Put32(page, 68, c.lastLine);
    Bytes file = DcxImage({page, PageImage(rows, 1)});
    MemorySource src(file);
    FaxFileReader r;
    ASSERT_EQ(r.Open(src), FaxReadError::None);
    FaxPage out;
    ASSERT_EQ(r.ReadPage(0, out), FaxReadError::None) << c.name;
    EXPECT_EQ(out.lines, c.want) << c.name;
    EXPECT_EQ(out.truncated, c.truncated) << c.name;
    // The page never reads into the next page's header.
    EXPECT_TRUE(std::equal(out.rows.begin(), out.rows.end(), rows.begin())) << c.name;
  }
}

TEST(FaxFileReader, ASmallFileCannotClaimGigabytesOfRows) {
  // One byte a line, runs of 63 carried from line to line: 2 bytes make 63 rows.
  PcxPageHeader h = MakeFaxPageHeader(0xFFFFFF);
  h.bytesPerLine = 1;
  auto head = h.Encode();
  Bytes file(head.begin(), head.end());
  for (int i = 0; i < 200000; ++i) file.insert(file.end(), {0xFF, 0x00});
  MemorySource src(file);
  FaxFileReader r;
  ASSERT_EQ(r.Open(src), FaxReadError::None);
  FaxReadOptions opt;
  opt.runs = PcxRunPolicy::Carry;
  FaxPage page;
  ASSERT_EQ(r.ReadPage(0, page, opt), FaxReadError::None);
  // The reader stops at opt.maxLines, and each stored row is padded to 216 bytes, as the 1000-line
  // check shows.
  EXPECT_EQ(page.lines, opt.maxLines);
  opt.maxLines = 1000;
  ASSERT_EQ(r.ReadPage(0, page, opt), FaxReadError::None);
  EXPECT_EQ(page.lines, 1000u);
  EXPECT_EQ(page.rows.size(), 1000u * kFaxLineBytes);
}

TEST(FaxFileReader, PagesOf65536AndMoreLines) {
  // Ymax alone reaches 65536 lines; beyond that the 32-bit count at offset 68 holds.
  for (uint32_t lines : {65536u, 70000u}) {
    Bytes rows(static_cast<size_t>(lines) * kFaxLineBytes, 0xFF);
    for (uint32_t y = 0; y < lines; y += 997) rows[static_cast<size_t>(y) * kFaxLineBytes + y % 216] = 0;
    MemorySink sink;
    DcxWriter w;
    ASSERT_TRUE(w.CreateDcx(sink));
    ASSERT_TRUE(w.AppendPage(rows, kFaxLineBytes, lines));
    Bytes file = sink.Data();
    EXPECT_EQ(file[4096 + 10] | (file[4096 + 11] << 8), 0xFFFF);
    EXPECT_EQ(Get32(file, 4096 + 68), lines - 1);
    MemorySource src(file);
    FaxFileReader r;
    ASSERT_EQ(r.Open(src), FaxReadError::None);
    FaxPage page;
    ASSERT_EQ(r.ReadPage(0, page), FaxReadError::None);
    EXPECT_EQ(page.lines, lines);
    EXPECT_TRUE(page.rows == rows);
    if (lines == 65536) {
      // Without the marker, Ymax 0xFFFF still gives all 65536 lines.
      file[4096 + 72] = 0;
      MemorySource src2(file);
      ASSERT_EQ(r.Open(src2), FaxReadError::None);
      ASSERT_EQ(r.ReadPage(0, page), FaxReadError::None);
      EXPECT_EQ(page.lines, 65536u);
    }
  }
}

TEST(DcxHeader, DecodesAndEncodesTheTable) {
  Bytes b(kDcxHeaderSize, 0);
  Put32(b, 0, kDcxMagic);
  // Entries 4096 + i*1000 fill all 1023 slots; decoding and then encoding must reproduce every
  // byte of the header.
  for (uint32_t i = 0; i < kDcxMaxPages; ++i) Put32(b, 4 + 4 * i, 4096 + i * 1000);
  DcxHeader h = DcxHeader::Decode(std::span<const uint8_t, kDcxHeaderSize>(b.data(), kDcxHeaderSize));
  EXPECT_EQ(h.PageCount(), kDcxMaxPages) << "a full table ends at its 1023rd entry";
  Bytes out(kDcxHeaderSize);
  h.Encode(std::span<uint8_t, kDcxHeaderSize>(out.data(), kDcxHeaderSize));
  EXPECT_EQ(out, b);
  // An entry counts when either half is set.
  Bytes c(kDcxHeaderSize, 0);
  Put32(c, 0, kDcxMagic);
  // Byte 2 of entry 0 set to 1 makes the offset 0x00010000, or 65536, with the low half zero.
  // Entry 1 stays zero, so the table holds one page.
  c[4 + 2] = 1;  // high half only: offset 65536
  c[8] = 0;
  h = DcxHeader::Decode(std::span<const uint8_t, kDcxHeaderSize>(c.data(), kDcxHeaderSize));
  EXPECT_EQ(h.PageCount(), 1u);
  EXPECT_EQ(h.offsets[0], 65536u);
}

}  // namespace
