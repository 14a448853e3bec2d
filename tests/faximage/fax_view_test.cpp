// The viewer's work without a window: zoom geometry, strips, page stepping, the page
// checks, the picture scaled for the screen, the Fax-Accumulator, the long page and
// the event-browse answer of a list window.
#include "faximage/fax_view.h"

#include <gtest/gtest.h>

#include <random>

#include "faximage/viewer_browse.h"
#include "platform/prompter_fake.h"
#include "support/byte_files.h"

using namespace tarvix;
using namespace tarvix::faximage;
using Bytes = std::vector<uint8_t>;

namespace {

// Starts every byte white (0xFF) and swaps roughly one byte in five for a random value; the same
// seed always gives the same rows, so a page can be rebuilt later to compare against.
Bytes Rows(uint32_t lines, size_t bpl, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(lines * bpl, 0xFF);
  for (auto& b : rows)
    if (rng() % 5 == 0) b = static_cast<uint8_t>(rng());
  return rows;
}

// Each page gets the next seed, so pages of the same size still differ; every write step is
// checked with EXPECT so a failed write shows up without stopping the test.
std::string MakeDcx(const std::string& path, std::initializer_list<std::pair<uint32_t, size_t>> pages, unsigned seed = 1) {
  DcxWriter w;
  EXPECT_TRUE(w.CreateDcxFile(path));
  for (auto [lines, bpl] : pages) EXPECT_TRUE(w.AppendPage(Rows(lines, bpl, seed++), bpl, lines));
  EXPECT_TRUE(w.Close());
  return path;
}

// Each case opens the zoom for a screen width, zooms to a target and checks the displayed width
// against the values in the table.
TEST(ViewerZoomTest, DefaultSizeAndZoomTargets) {
  struct Case {
    int screen;
    uint32_t zoom;
    int width;
    const char* why;
  } cases[] = {
      {1280, ID_ZOOM_DEFAULT, 1280, "a 1280-pixel screen shows the page 1280 wide"},
      {1920, ID_ZOOM_DEFAULT, 1728, "a 1920-pixel screen shows it 1728 wide"},
      {1920, ID_ZOOM_50, 864, "50% of 1728"},
      {1280, ID_ZOOM_25, 432, "25%"},
      {1280, ID_ZOOM_37, 640, "37%: 639.36, the delta -640.64 truncated toward 0"},
      {1024, ID_ZOOM_100, 1728, "100% is 1728 on any screen"},
  };
  for (const Case& c : cases) {
    ViewerZoom z = ViewerZoom::AtOpen(c.screen);
    z.ZoomTo(ZoomTarget(c.zoom, c.screen));
    EXPECT_EQ(z.DisplayWidth(), c.width) << c.why;
  }
  // Without any ZoomTo the width is the Default Size for the screen, and the base height is
  // checked as well.
  ViewerZoom open = ViewerZoom::AtOpen(1920);
  EXPECT_EQ(open.DisplayWidth(), 1728) << "as opened";
  EXPECT_EQ(open.baseHeight, 1440);
}

TEST(ViewerZoomTest, PageAndStripHeights) {
  ViewerZoom z = ViewerZoom::AtOpen(1728);
  // 2200 lines give 1100 - 275 = 825, and 1296 * 825 / 480 = 2227 after integer division.
  EXPECT_EQ(z.PageHeight(2200), 1296u * (1100 - 275) / 480) << "a letter page, about a row a line";
  // 5000 lines: 2500 - 625 = 1875, and 1296 * 1875 / 480 = 5062 after truncation.
  EXPECT_EQ(z.PageHeight(5000), 1296u * (2500 - 625) / 480);
  // 5000 lines are drawn in two strips, 2800 and 2200, that together fill about that height.
  const int strips = z.StripHeight(2800) + z.StripHeight(2200);
  // Each strip is rounded on its own, so the sum may differ from the whole page by a pixel or two.
  EXPECT_NEAR(strips, static_cast<int>(z.PageHeight(5000)), 2);
  // 200000 lines must not be cut to 16 bits: 75000 * 1296 / 480 = 202500, with the expectation
  // worked out in 64 bits.
  EXPECT_EQ(z.PageHeight(200000), 1296ull * (100000 - 25000) / 480) << "32-bit line counts";
}

TEST(ViewerPagesTest, SteppingWrapsAndTitles) {
  // Stepping wraps at both ends, and page numbers start at 1.
  EXPECT_EQ(NextPage(3, 3), 1u) << "PgUp> from the last page shows page 1";
  EXPECT_EQ(PreviousPage(1, 3), 3u) << "<PgDn from page 1 shows the last";
  EXPECT_EQ(NextPage(1, 3), 2u);
  EXPECT_EQ(ViewerTitle(2, 7, "/f/a.dcx"), "Fax Viewer  Page 2 of 7   /f/a.dcx");
  // ClampScroll keeps a position within 0 and the largest scroll; a negative largest value still
  // gives 0.
  EXPECT_EQ(ClampScroll(-5, 100), 0);
  EXPECT_EQ(ClampScroll(150, 100), 100);
  EXPECT_EQ(ClampScroll(50, -3), 0) << "a page that fits does not scroll";
}

TEST(ViewerPagesTest, PageChecksAndRendering) {
  ScratchDir dir("viewpage");
  struct Case {
    size_t bpl;
    const char* message;
  } cases[] = {{8, "UnZipFaxToScreen Error 6"},
               {297, "Can not view file. It is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide."},
               {296, ""},
               {10, ""}};
  for (const Case& c : cases) {
    const std::string path = MakeDcx(dir / "w.dcx", {{40, c.bpl}});
    FaxFileReader r;
    ASSERT_EQ(r.OpenFile(path), FaxReadError::None);
    FaxPage page;
    std::string message;
    // LoadViewerPage must succeed exactly when no message is expected, and it must leave the
    // message empty on success.
    EXPECT_EQ(LoadViewerPage(r, 0, page, &message), *c.message == '\0') << c.bpl;
    EXPECT_EQ(message, c.message) << c.bpl;
  }
  // A black square in the top left quarter of a white page lands in the top left of
  // the picture; the rest is white.
  Bytes rows(400 * 216, 0xFF);
  // The black block covers rows 0 to 199 and bytes 0 to 107, which is the left 864 of the 1728
  // pixels, on a 400-line page.
  for (uint32_t y = 0; y < 200; ++y)
    for (size_t x = 0; x < 108; ++x) rows[y * 216 + x] = 0;
  DcxWriter w;
  ASSERT_TRUE(w.CreateDcxFile(dir / "sq.dcx"));
  ASSERT_TRUE(w.AppendPage(rows, 216, 400));
  ASSERT_TRUE(w.Close());
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(dir / "sq.dcx"), FaxReadError::None);
  FaxPage page;
  std::string message;
  ASSERT_TRUE(LoadViewerPage(r, 0, page, &message));
  ViewerZoom z = ViewerZoom::AtOpen(1280);
  // At 50% the picture is 864 wide and the page height comes from the same PageHeight used for the
  // window.
  z.ZoomTo(ZoomTarget(ID_ZOOM_50, 1280));
  ViewPicture pic;
  RenderPageForView(page, z, pic);
  ASSERT_EQ(pic.width, 864);
  ASSERT_EQ(pic.height, static_cast<int>(z.PageHeight(400)));
  // The grey buffer is row-major with a stride of pic.width, one byte per pixel: 0 is black and
  // 255 white.
  auto at = [&](int x, int y) { return pic.grey[static_cast<size_t>(y) * pic.width + x]; };
  EXPECT_EQ(at(10, 10), 0) << "inside the square";
  // The samples stay 3 pixels from the middle, so rounding at the block's edge cannot change what
  // they see.
  EXPECT_EQ(at(pic.width / 2 - 3, pic.height / 2 - 3), 0);
  EXPECT_EQ(at(pic.width / 2 + 3, 10), 255) << "right of it";
  EXPECT_EQ(at(10, pic.height / 2 + 3), 255) << "below it";
  EXPECT_EQ(at(pic.width - 1, pic.height - 1), 255);
}

TEST(ViewerPagesTest, PageThatEndsEarlyShowsOnlyItsLines) {
  ScratchDir dir("viewshort");
  MemorySink sink;
  // Writes a real 1000-line page and then changes only its header, so the line data ends long
  // before the count the header claims.
  ASSERT_TRUE(WritePcxPage(sink, Rows(1000, 216, 3), 216, 1000));
  Bytes file = sink.Data();
  PcxPageHeader h = PcxPageHeader::Decode(std::span<const uint8_t, 128>(file.data(), 128));
  h.SetLineCount(5000);  // the header claims 5000 lines
  h.Encode(std::span<uint8_t, 128>(file.data(), 128));
  WriteAll(dir / "short.pcx", file);
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(dir / "short.pcx"), FaxReadError::None);
  FaxPage page;
  std::string message;
  ASSERT_TRUE(LoadViewerPage(r, 0, page, &message));
  ViewerZoom z = ViewerZoom::AtOpen(1728);
  ViewPicture pic;
  RenderPageForView(page, z, pic);
  // The rendered height follows the 1000 lines that actually decoded, not the 5000 that the header
  // claims.
  EXPECT_EQ(pic.height, z.StripHeight(1000)) << "the range shrinks to the decoded lines";
  EXPECT_LT(pic.height, static_cast<int>(z.PageHeight(5000)));
}

class AccumulatorTest : public ::testing::Test {
 protected:
  // Installs the recording prompter so message boxes are captured as requests rather than shown,
  // and keeps the previous prompter for TearDown.
  void SetUp() override {
    previous_ = SetCurrentPrompter(&prompter_);
    folder_ = dir_ / "faxaccum";
    std::filesystem::create_directories(folder_);
  }
  // Putting the previous prompter back keeps later tests from writing into this fixture's prompter
  // after it is destroyed.
  void TearDown() override { SetCurrentPrompter(previous_); }
  ScratchDir dir_{"accum"};
  std::string folder_;
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
};

TEST_F(AccumulatorTest, SaveNumbersOnConvertJoinsAndDeletesWhatItConsumed) {
  const std::string a = MakeDcx(dir_ / "a.dcx", {{50, 216}, {60, 216}}, 1);
  const std::string b = MakeDcx(dir_ / "b.dcx", {{70, 216}, {80, 216}, {90, 216}}, 10);
  // Each save numbers its page files on from the highest already present and returns how many it
  // added: a gives fpa0001 and fpa0002, then b gives three more.
  EXPECT_EQ(SaveFaxToAccumulator(a, folder_), 2u);
  EXPECT_EQ(SaveFaxToAccumulator(b, folder_), 3u) << "fpa0003.pcx to fpa0005.pcx";
  EXPECT_TRUE(PathExists(folder_ + "/fpa0005.pcx"));
  EXPECT_EQ(AccumulatorPageCount(folder_), 5u);
  FaxFileReader rb;
  ASSERT_EQ(rb.OpenFile(b), FaxReadError::None);
  const Bytes bFile = ReadAll(b);
  // fpa0004.pcx is b's second page, so its bytes must equal b's file between the second and third
  // page offsets.
  EXPECT_EQ(ReadAll(folder_ + "/fpa0004.pcx"),
            Bytes(bFile.begin() + static_cast<long>(rb.PageOffset(1)), bFile.begin() + static_cast<long>(rb.PageOffset(2))))
      << "a page file is the page's bytes";

  // The arguments are the pages of the fax shown, the pages in the accumulator and whether a save
  // just happened; the counts go into the menu texts.
  const AccumulatorMenu m = AccumulatorMenuTexts(3, 5, true);
  EXPECT_EQ(m.save, "&Save this fax to Fax-Accumulator(3 pages)");
  EXPECT_FALSE(m.saveEnabled) << "greyed right after a save";
  EXPECT_EQ(m.convert, "&Convert Fax-Accumulator to Fax(5 pages)");
  // A count of 1 uses the singular "page".
  EXPECT_EQ(AccumulatorMenuTexts(1, 1, false).convert, "&Convert Fax-Accumulator to Fax(1 page)");
  EXPECT_EQ(AccumulatorMenuTexts(1, 0, false).clear, "C&lear Fax-Accumulator(0 pages)");
  // Clear is greyed when the accumulator is empty.
  EXPECT_FALSE(AccumulatorMenuTexts(1, 0, false).clearEnabled);

  // fpa0002.pcx of exactly 128 bytes is skipped with its message and deleted with the others.
  Bytes corrupt = ReadAll(folder_ + "/fpa0002.pcx");
  // Cutting the file to 128 bytes leaves a header with no line data.
  corrupt.resize(128);
  WriteAll(folder_ + "/fpa0002.pcx", corrupt);
  const std::string made = dir_ / "new.dcx";
  // Convert goes on past the corrupt page, reports it once, and still removes it with the pages it
  // joined.
  ASSERT_TRUE(ConvertAccumulator(folder_, made, nullptr));
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Last().text, "This file:\n" + folder_ + "/fpa0002.pcx\nis corrupt and will not be added.");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Fax Viewer");
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(made), FaxReadError::None);
  // Five pages minus the corrupt one gives four; page index 3 is b's last page with its 90 lines.
  EXPECT_EQ(r.PageCount(), 4u);
  FaxPage p;
  ASSERT_EQ(r.ReadPage(3, p), FaxReadError::None);
  EXPECT_EQ(p.lines, 90u);
  EXPECT_EQ(AccumulatorPageCount(folder_), 0u);
  EXPECT_FALSE(PathExists(folder_ + "/fpa0002.pcx"));
}

TEST_F(AccumulatorTest, ConvertLeavesPagesItDidNotReachAndClearTakesAll) {
  const std::string a = MakeDcx(dir_ / "a.dcx", {{50, 216}, {60, 216}});
  SaveFaxToAccumulator(a, folder_);
  // A page numbered past the range that Convert takes, and a dot-file, test what Convert and Clear
  // leave behind.
  WriteAll(folder_ + "/fpa1001.pcx", ReadAll(folder_ + "/fpa0001.pcx"));  // past the 1000 Convert takes
  WriteAll(folder_ + "/.keep", Bytes{1});
  ASSERT_TRUE(ConvertAccumulator(folder_, dir_ / "n.dcx", nullptr));
  EXPECT_TRUE(PathExists(folder_ + "/fpa1001.pcx")) << "Convert deletes only what it consumed";
  // Once fpa0001.pcx is gone Convert has nothing to start from, so it fails and creates no output
  // file.
  EXPECT_FALSE(ConvertAccumulator(folder_, dir_ / "m.dcx", nullptr)) << "nothing without fpa0001.pcx";
  EXPECT_FALSE(PathExists(dir_ / "m.dcx"));
  // Saving a again fills fpa0001 and fpa0002 next to the leftover fpa1001.
  SaveFaxToAccumulator(a, folder_);
  EXPECT_EQ(ClearAccumulator(folder_), 3u) << "two pages and fpa1001.pcx";
  EXPECT_TRUE(PathExists(folder_ + "/.keep")) << "names beginning with . stay";
  // A PCX fax is not saved.
  MemorySink sink;
  ASSERT_TRUE(WritePcxPage(sink, Rows(30, 216, 1), 216, 30));
  WriteAll(dir_ / "one.pcx", sink.Data());
  // A PCX source adds nothing and returns 0.
  EXPECT_EQ(SaveFaxToAccumulator(dir_ / "one.pcx", folder_), 0u);
}

TEST_F(AccumulatorTest, ConvertThatCannotCreateSaysSoAndKeepsThePages) {
  SaveFaxToAccumulator(MakeDcx(dir_ / "a.dcx", {{50, 216}}), folder_);
  // The folder does not exist, so the output file cannot be created.
  const std::string bad = dir_ / "no/such/folder/x.dcx";
  EXPECT_FALSE(ConvertAccumulator(folder_, bad, nullptr));
  EXPECT_EQ(prompter_.Last().text,
            "Unable to create:\n" + bad + "\n\nIs the path and filename valid?\n\nIs your HardDrive full?.");
  // A failed Convert deletes no pages.
  EXPECT_EQ(AccumulatorPageCount(folder_), 1u);
}

TEST(LongPageTest, AllPagesJoinedIntoOneMarkedPage) {
  ScratchDir dir("longpage");
  // The three pages add up to 100 + 250 + 3000 = 3350 lines.
  const std::string src = MakeDcx(dir / "m.dcx", {{100, 216}, {250, 216}, {3000, 216}});
  bool created = false;
  ASSERT_TRUE(BuildLongPage(src, dir / "long.dcx", &created));
  EXPECT_TRUE(created);
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(dir / "long.dcx"), FaxReadError::None);
  ASSERT_EQ(r.PageCount(), 1u);
  // The single page of the long file starts at offset 4096.
  EXPECT_EQ(r.PageOffset(0), 4096u);
  FaxPage page;
  ASSERT_EQ(r.ReadPage(0, page), FaxReadError::None);
  EXPECT_EQ(page.header.longPageMarker, 0x21);
  // The 32-bit last-line field holds 3350 - 1, which Ymax's 16 bits could not be relied on for in
  // general.
  EXPECT_EQ(page.header.lastLine32, 3349u);
  EXPECT_EQ(page.header.hres, 200);
  EXPECT_EQ(page.lines, 3350u);
  EXPECT_FALSE(page.truncated);
  // The rows are the pages' rows one after the other.
  FaxFileReader rs;
  ASSERT_EQ(rs.OpenFile(src), FaxReadError::None);
  FaxPage second;
  ASSERT_EQ(rs.ReadPage(1, second), FaxReadError::None);
  // The second source page must appear right after the first page's 100 lines of 216 bytes.
  EXPECT_TRUE(std::equal(second.rows.begin(), second.rows.end(), page.rows.begin() + 100 * 216));
  // Only a .dcx source is accepted; on refusal the created flag stays false.
  EXPECT_FALSE(BuildLongPage(dir / "x.pcx", dir / "l2.dcx", &created)) << "only a .dcx";
  EXPECT_FALSE(created);
}

TEST(EventBrowseTest, ListWindowAnswers) {
  ViewerEventBrowse b;
  // The arguments are the list window handle, the current index and the last index, so index 2 of
  // 0..6 is shown.
  b.Open(5, 2, 6);  // the third of seven events
  std::vector<int32_t> selected;
  // The select callback stands in for the list window: it records each index it is asked for and
  // returns a path for it.
  auto select = [&](int32_t i) {
    selected.push_back(i);
    return "/fax/" + std::to_string(i) + ".dcx";
  };
  // Direction 2 moves to the next event and 1 to the previous, as the assertions below show.
  b.direction = 2;
  AnswerViewerEventBrowse(b, select);
  EXPECT_EQ(b.answered.load(), 1);
  EXPECT_EQ(b.found.load(), 1);
  EXPECT_EQ(b.currentIndex.load(), 3);
  EXPECT_STREQ(b.faxPath, "/fax/3.dcx");
  b.currentIndex = 0;
  b.direction = 1;
  // answered is reset so the next answer can be seen as a fresh 1.
  b.answered = 0;
  AnswerViewerEventBrowse(b, select);
  EXPECT_EQ(b.answered.load(), 1);
  EXPECT_EQ(b.found.load(), 0) << "previous at the first event: not found";
  b.currentIndex = 6;
  b.direction = 2;
  AnswerViewerEventBrowse(b, select);
  EXPECT_EQ(b.found.load(), 0) << "next at the last event: not found";
  // Select is called only for a move that lands on an event, so the two refused moves add nothing.
  EXPECT_EQ(selected, (std::vector<int32_t>{3}));
  ViewerEventBrowse off;
  // A browse record that was never opened has browsing off, and a request returns Off straight
  // away.
  EXPECT_EQ(RequestViewerEventBrowse(off, 2, 100), BrowseOutcome::Off) << "browsing not switched on";
}

}  // namespace
