// Zoom/Edit without a window: the BMP written for the paint program, read back in the
// forms paint programs save, and the page written back into its fax file. The stand-in
// paint programs are real processes: shell scripts that edit the BMP with netpbm (which
// nobody here wrote), fail, or leave garbage.
#include "faximage/zoomedit.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>

#include "platform/prompter_fake.h"
#include "support/byte_files.h"

using namespace tarvix;
using namespace tarvix::faximage;
using Bytes = std::vector<uint8_t>;

extern char** environ;

namespace {

Bytes RandomRows(uint32_t lines, size_t bpl, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(lines * bpl, 0xFF);
  for (auto& b : rows)
    if (rng() % 4 == 0) b = static_cast<uint8_t>(rng());
  return rows;
}

// Runs the program as a process and waits for it.
class SpawnRunner : public PaintRunner {
 public:
  PaintRun Run(const std::string& program, const std::string& bmpPath, const std::string& workDir) override {
    PaintRun r;
    ++runs;
    std::vector<std::string> args = {program, bmpPath};
    std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return r;
    r.started = true;
    int status = 0;
    waitpid(pid, &status, 0);
    r.ranMs = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    r.normalExit = WIFEXITED(status);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r.normalExit && r.exitCode == 127) r.started = false;  // exec failed
    return r;
  }
  int runs = 0;
};

class ZoomEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetCurrentPrompter(&prompter_);
    program_ = dir_ / "prog";
    mkdir(program_.c_str(), 0755);
  }
  void TearDown() override { SetCurrentPrompter(previous_); }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  // Inverts the picture with netpbm and saves it as a 1-bit BMP.
  std::string Inverter() {
    return Script("invert.sh", "bmptopnm \"$1\" | pnminvert | ppmtobmp -bpp 1 > \"$1.new\" && mv \"$1.new\" \"$1\"");
  }
  std::string ThreePageDcx() {
    const std::string path = dir_ / "fax.dcx";
    DcxWriter w;
    EXPECT_TRUE(w.CreateDcxFile(path));
    for (uint32_t p = 0; p < 3; ++p) EXPECT_TRUE(w.AppendPage(RandomRows(300 + 100 * p, 216, p + 1), 216, 300 + 100 * p));
    EXPECT_TRUE(w.Close());
    return path;
  }
  static Bytes PageBytes(const Bytes& file, uint32_t index) {
    MemorySource src(file);
    FaxFileReader r;
    EXPECT_EQ(r.Open(src), FaxReadError::None);
    const uint64_t from = r.PageOffset(index);
    return Bytes(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(from + r.PageExtent(index)));
  }
  static FaxPage Decoded(const std::string& path, uint32_t index) {
    FaxPage page;
    FaxReadOptions o;
    o.runs = PcxRunPolicy::Carry;
    EXPECT_EQ(ReadFaxPage(path, index, page, o), FaxReadError::None);
    return page;
  }
  bool WorkFilesGone() {
    for (const char* n : {kZoomEditBmp, kZoomEditPcx, kZoomEditDcx})
      if (PathExists(program_ + "/" + n)) return false;
    return true;
  }

  ScratchDir dir_{"zoomedit"};
  std::string program_;
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
  SpawnRunner runner_;
};

TEST(BmpTest, WrittenBmpReadsBackAndNetpbmAgrees) {
  ScratchDir dir("bmp");
  const Bytes rows = RandomRows(37, 216, 9);
  const Bytes bmp = EncodeMonoBmp(rows.data(), 216, 1728, 37);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp.size(), 14u + 40u + 8u + 216u * 37u) << "216 bytes is already a multiple of 4";
  MonoPicture back;
  ASSERT_EQ(DecodeBmp(bmp, back), BmpError::None);
  EXPECT_EQ(back.width, 1728u);
  EXPECT_EQ(back.height, 37u);
  EXPECT_EQ(back.rows, rows);
  // netpbm reads the file: a PBM of the same picture (PBM 1 = black, ours 1 = white).
  WriteAll(dir / "p.bmp", bmp);
  ASSERT_EQ(std::system(("bmptopnm " + (dir / "p.bmp") + " 2>/dev/null | pamtopnm > " + (dir / "p.pbm")).c_str()), 0);
  const Bytes pbm = ReadAll(dir / "p.pbm");
  const std::string head = "P4\n1728 37\n";
  ASSERT_GE(pbm.size(), head.size() + rows.size());
  ASSERT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<long>(head.size())), head);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(pbm[head.size() + i], static_cast<uint8_t>(~rows[i])) << i;
}

TEST(BmpTest, DepthsPaintProgramsSaveAreReadAsBlackAndWhite) {
  ScratchDir dir("bmpdepth");
  // A 20 x 3 picture: a black pixel at (0,0), (19,2); the rest white.
  Bytes rows(3 * 3, 0xFF);
  rows[0] = 0x7F;
  rows[2 * 3 + 2] &= static_cast<uint8_t>(~(0x80 >> 3));  // x = 19
  WriteAll(dir / "in.bmp", EncodeMonoBmp(rows.data(), 3, 20, 3));
  for (const char* depth : {"-bpp 8", "-bpp 24", "-bpp 4", "-windows -bpp 24"}) {
    const std::string cmd =
        "bmptopnm " + (dir / "in.bmp") + " 2>/dev/null | ppmtobmp " + depth + " > " + (dir / "out.bmp") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << depth;
    MonoPicture p;
    ASSERT_EQ(DecodeBmp(ReadAll(dir / "out.bmp"), p), BmpError::None) << depth;
    EXPECT_EQ(p.width, 20u);
    EXPECT_EQ(p.rows, rows) << depth;
  }
  MonoPicture p;
  EXPECT_EQ(DecodeBmp(Bytes{'B', 'M', 1, 2}, p), BmpError::NotBmp);
  Bytes garbage(200, 0x41);
  EXPECT_NE(DecodeBmp(garbage, p), BmpError::None) << "text is no bitmap";
  Bytes cut = EncodeMonoBmp(rows.data(), 3, 20, 3);
  cut.resize(cut.size() - 5);
  EXPECT_EQ(DecodeBmp(cut, p), BmpError::Short);
}

TEST(PaintProgramTest, SettingFirstThenTheFirstInstalled) {
  EXPECT_EQ(ChoosePaintProgram("/opt/my/paint", [](const std::string&) { return true; }), "/opt/my/paint");
  EXPECT_EQ(ChoosePaintProgram("", [](const std::string& p) { return p == "pinta" || p == "gimp"; }), "pinta");
  EXPECT_EQ(ChoosePaintProgram("", [](const std::string& p) { return p == "gimp"; }), "gimp");
  EXPECT_EQ(ChoosePaintProgram("", [](const std::string&) { return false; }), "kolourpaint");
  EXPECT_TRUE(ProgramOnPath("sh"));
  EXPECT_FALSE(ProgramOnPath("no-such-paint-program"));
}

TEST_F(ZoomEditTest, EditedPageTwoOfThreeOthersByteIdentical) {
  const std::string fax = ThreePageDcx();
  const Bytes before = ReadAll(fax);
  const FaxPage page2 = Decoded(fax, 1);
  ZoomEdit edit(fax, 2, program_, Inverter(), runner_);
  EXPECT_EQ(edit.Run(), ZoomEditResult::Edited) << (prompter_.Requests().empty() ? "" : prompter_.Last().text);
  const Bytes after = ReadAll(fax);
  EXPECT_EQ(PageBytes(after, 0), PageBytes(before, 0)) << "page 1 byte for byte";
  EXPECT_EQ(PageBytes(after, 2), PageBytes(before, 2)) << "page 3 byte for byte";
  const FaxPage edited = Decoded(fax, 1);
  ASSERT_EQ(edited.lines, page2.lines);
  for (size_t i = 0; i < page2.rows.size(); ++i) ASSERT_EQ(edited.rows[i], static_cast<uint8_t>(~page2.rows[i])) << i;
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(fax), FaxReadError::None);
  EXPECT_EQ(r.PageOffset(2), r.PageOffset(1) + PageBytes(after, 1).size()) << "page 3 follows the new page 2";
  EXPECT_TRUE(WorkFilesGone());
  ASSERT_FALSE(prompter_.Requests().empty());
  EXPECT_EQ(prompter_.Last().text, "Select [OK] after closing the editor.") << "the editor was back within 4 s";
}

TEST_F(ZoomEditTest, PcxFaxEditedInPlace) {
  MemorySink sink;
  const Bytes rows = RandomRows(120, 216, 4);
  ASSERT_TRUE(WritePcxPage(sink, rows, 216, 120));
  const std::string fax = dir_ / "one.pcx";
  WriteAll(fax, sink.Data());
  ZoomEdit edit(fax, 1, program_, Inverter(), runner_);
  EXPECT_EQ(edit.Run(), ZoomEditResult::Edited);
  const FaxPage page = Decoded(fax, 0);
  ASSERT_EQ(page.lines, 120u);
  EXPECT_EQ(page.rows[5], static_cast<uint8_t>(~rows[5]));
  EXPECT_FALSE(PathExists(program_ + "/" + kZoomEditDcx)) << "no DCX work for a PCX fax";
}

TEST_F(ZoomEditTest, FailingOrGarbageWritingProgramsLeaveTheFaxAsItWas) {
  struct Case {
    std::string program;
    const char* message;
    const char* why;
  } cases[] = {
      {Script("fail.sh", "exit 3"), "The paint program ended with an error (3).\nThe fax was left as it was.",
       "the editor failed"},
      {Script("garbage.sh", "echo garbage > \"$1\""), "ReadDibBitmapInfo failed", "text instead of a picture"},
      {Script("empty.sh", ": > \"$1\""), "ReadDibBitmapInfo failed", "an empty file"},
      {Script("remove.sh", "rm \"$1\""), "OpenFile failed", "the picture removed"},
      {Script("wide.sh", "pbmmake -white 2400 10 | ppmtobmp -bpp 1 > \"$1\""), "Bitmap is too wide",
       "2400 pixels: wider than 296 bytes"},
      {dir_ / "no-such-program", nullptr, "the program does not exist"},
  };
  for (const Case& c : cases) {
    const std::string fax = ThreePageDcx();
    const Bytes before = ReadAll(fax);
    prompter_.Clear();
    ZoomEdit edit(fax, 2, program_, c.program, runner_);
    EXPECT_EQ(edit.Run(), ZoomEditResult::Failed) << c.why;
    EXPECT_EQ(ReadAll(fax), before) << c.why << ": the fax is as it was";
    ASSERT_FALSE(prompter_.Requests().empty()) << c.why;
    if (c.message) {
      EXPECT_EQ(prompter_.Last().text, c.message) << c.why;
    } else {
      EXPECT_EQ(prompter_.Last().text.rfind("Was unable to start Micorsoft Paint.", 0), 0u) << c.why;
    }
    EXPECT_EQ(prompter_.Last().caption, kZoomEditCaption) << c.why;
    EXPECT_TRUE(WorkFilesGone()) << c.why;
  }
}

TEST_F(ZoomEditTest, UntouchedPictureWritesNothing) {
  const std::string fax = ThreePageDcx();
  const Bytes before = ReadAll(fax);
  struct stat st0;
  stat(fax.c_str(), &st0);
  ZoomEdit edit(fax, 1, program_, Script("look.sh", "test -s \"$1\""), runner_);
  EXPECT_EQ(edit.Run(), ZoomEditResult::Unchanged);
  EXPECT_EQ(ReadAll(fax), before);
  // The same picture saved in another depth is still no change.
  ZoomEdit resaved(fax, 3, program_, Script("resave.sh", "bmptopnm \"$1\" | ppmtobmp -bpp 24 > \"$1.n\" && mv \"$1.n\" \"$1\""),
                   runner_);
  EXPECT_EQ(resaved.Run(), ZoomEditResult::Unchanged);
  EXPECT_EQ(ReadAll(fax), before);
}

TEST_F(ZoomEditTest, RefusedBeforeTheEditorStarts) {
  // The working DCX itself.
  const std::string reserved = program_ + "/ZoomEdit.DCX";
  WriteAll(reserved, ReadAll(ThreePageDcx()));
  ZoomEdit onReserved(reserved, 1, program_, Inverter(), runner_);
  EXPECT_EQ(onReserved.Run(), ZoomEditResult::Reserved);
  EXPECT_EQ(prompter_.Last().text,
            reserved + "\n is a reserved file used for temporary use and can not be used for other purposes.");
  // A page 297 bytes wide.
  DcxWriter w;
  const std::string wide = dir_ / "wide.dcx";
  ASSERT_TRUE(w.CreateDcxFile(wide));
  ASSERT_TRUE(w.AppendPage(RandomRows(20, 297, 1), 297, 20));
  ASSERT_TRUE(w.Close());
  ZoomEdit tooWide(wide, 1, program_, Inverter(), runner_);
  EXPECT_EQ(tooWide.Run(), ZoomEditResult::Failed);
  ASSERT_GE(prompter_.Requests().size(), 2u);
  EXPECT_EQ(prompter_.Requests()[prompter_.Requests().size() - 2].text,
            "Cannot View " + program_ + "/zoomedit.pcx.\nIt is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) "
            "wide.");
  EXPECT_EQ(prompter_.Last().text, "Creating Bitmap Error Satus<0>");
  // Not a DCX.
  WriteAll(dir_ / "bad.dcx", Bytes(5000, 0));
  ZoomEdit notDcx(dir_ / "bad.dcx", 1, program_, Inverter(), runner_);
  EXPECT_EQ(notDcx.Run(), ZoomEditResult::Failed);
  EXPECT_EQ(prompter_.Last().text, "ZE7, " + (dir_ / "bad.dcx") + "\nis not a valid dcx file");
  ZoomEdit missing(dir_ / "gone.dcx", 1, program_, Inverter(), runner_);
  EXPECT_EQ(missing.Run(), ZoomEditResult::Failed);
  EXPECT_EQ(prompter_.Last().text, "ZE4, File Path\\Name:\n" + (dir_ / "gone.dcx") + "\ndoes not exist.");
  EXPECT_EQ(runner_.runs, 0) << "no editor was started";
}

}  // namespace
