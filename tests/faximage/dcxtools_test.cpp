// BreakUp and Build Fax without windows: page files, messages, and the round trip
// BreakUp -> Build giving back the same DCX byte for byte.
#include "faximage/dcxtools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "platform/prompter_fake.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace faximage;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// The same seed always yields the same rows, about one byte in three random and the rest 0xFF, so
// tests can rebuild the expected pixels later instead of storing them.
Bytes Rows(uint32_t lines, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(static_cast<size_t>(lines) * kFaxLineBytes, 0xFF);
  for (auto& b : rows) {
    if (rng() % 3 == 0) b = static_cast<uint8_t>(rng());
  }
  return rows;
}

// Encodes a single page as a standalone PCX file in memory and returns its bytes.
Bytes PageFile(uint32_t lines, unsigned seed) {
  MemorySink sink;
  EXPECT_TRUE(WritePcxPage(sink, Rows(lines, seed), kFaxLineBytes, lines));
  return sink.Data();
}

// Same layout as the dialog fixture, but counter_ starts at 0, so the first proposed number is 1.
class DcxToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dcxtoolsXXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    data_ = root_ + "/data";
    faxout_ = root_ + "/faxout";
    fs::create_directories(data_);
    fs::create_directories(faxout_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A 3-page DCX written by the writer, pages of different sizes.
  std::string ThreePageDcx() {
    std::string path = root_ + "/three.dcx";
    DcxWriter w;
    EXPECT_TRUE(w.CreateDcxFile(path));
    for (uint32_t p = 0; p < 3; ++p) {
      // Pages get 150, 550 and 950 lines with seeds 1, 2 and 3; the loop after the break-up uses
      // the same formula to check the decoded rows.
      uint32_t lines = 150 + 400 * p;  // the last page is larger than the copy buffer
      EXPECT_TRUE(w.AppendPage(Rows(lines, p + 1), kFaxLineBytes, lines));
    }
    EXPECT_TRUE(w.Close());
    return path;
  }

  uint32_t NextNumber() { return ++counter_; }

  std::string root_, data_, faxout_;
  uint32_t counter_ = 0;
  RecordingPrompter prompter_;
  ScopedPrompter use_{&prompter_};
};

TEST_F(DcxToolsTest, BreakUpThenBuildGivesTheSameDcx) {
  std::string source = ThreePageDcx();
  Bytes original = ReadAll(source);

  DcxBreakUp breakUp(source, data_);
  // Open returns Stay when the source is usable and Close when it shows a message and gives up.
  ASSERT_EQ(breakUp.Open(), DcxToolOutcome::Stay);
  EXPECT_EQ(breakUp.PageCount(), 3u);
  std::vector<std::string> shown;
  // Only the first four characters of the seed are used, so "pageXYZ" gives page0001.pcx through
  // page0003.pcx; the callback receives each full path as it is written.
  EXPECT_EQ(breakUp.Run("pageXYZ", [&](const std::string& n) { shown.push_back(n); }),
            DcxToolOutcome::CloseOk);
  EXPECT_EQ(prompter_.Count(), 0u);
  ASSERT_EQ(shown, (std::vector<std::string>{data_ + "/page0001.pcx", data_ + "/page0002.pcx",
                                             data_ + "/page0003.pcx"}));

  // Each page file is the page as stored: its header and its coded lines.
  FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(source), FaxReadError::None);
  for (uint32_t i = 0; i < 3; ++i) {
    Bytes page = ReadAll(shown[i]);
    uint64_t from = reader.PageOffset(i);
    // Page i runs from its own offset to the next page's offset, and the last page runs to the end
    // of the file.
    uint64_t to = i + 1 < 3 ? reader.PageOffset(i + 1) : original.size();
    EXPECT_EQ(page,
              Bytes(original.begin() + static_cast<long>(from), original.begin() + static_cast<long>(to)));
    FaxPage fromFile;
    ASSERT_EQ(ReadFaxPage(shown[i], 0, fromFile), FaxReadError::None);
    // Decoding each page file must give back the rows generated for that page, for example
    // Rows(550, 2) for the second.
    EXPECT_EQ(fromFile.rows, Rows(150 + 400 * i, i + 1));
  }

  DcxBuildFax build(data_, faxout_, [this] { return NextNumber(); });
  std::vector<std::string> names;
  ASSERT_EQ(build.ListPageFiles(names), DcxToolOutcome::Stay);
  // The names come back in name order and without their folder.
  EXPECT_EQ(names, (std::vector<std::string>{"page0001.pcx", "page0002.pcx", "page0003.pcx"}));
  std::string target = build.ProposeFileName();
  // The first NextNumber call returns 1, giving 00000001.dcx.
  EXPECT_EQ(target, faxout_ + "/00000001.dcx");
  EXPECT_EQ(build.Build(names, target), DcxToolOutcome::CloseOk);
  EXPECT_EQ(build.BuiltPath(), target);
  EXPECT_EQ(prompter_.Count(), 0u);
  EXPECT_TRUE(ReadAll(target) == original);
}

TEST_F(DcxToolsTest, BreakUpNumbersGoOnAndExistingNamesAsk) {
  std::string source = ThreePageDcx();
  // A 3-byte ab0002.pcx exists, so the run writes ab0001.pcx and then asks before the second page.
  WriteAll(data_ + "/ab0002.pcx", Bytes{1, 2, 3});
  DcxBreakUp breakUp(source, data_);
  ASSERT_EQ(breakUp.Open(), DcxToolOutcome::Stay);
  prompter_.Script({kPromptNo});
  // Answering No leaves the existing file alone and stops the run with Stay, keeping the dialog
  // open.
  EXPECT_EQ(breakUp.Run("ab"), DcxToolOutcome::Stay);
  EXPECT_TRUE(breakUp.StoppedAtExistingName());
  ASSERT_EQ(prompter_.Count(), 1u);
  PromptRequest ask = prompter_.Last();
  EXPECT_EQ(ask.caption, "Tarvix for Windows dcx to pcx BreakUp");
  EXPECT_EQ(ask.text, data_ + "/ab0002.pcx\nAlready exists!\nOverwrite it?(N/y)");
  EXPECT_EQ(ask.buttons, PromptButtons::kYesNo);
  EXPECT_EQ(ask.default_answer, kPromptNo);
  EXPECT_EQ(ReadAll(data_ + "/ab0002.pcx"), (Bytes{1, 2, 3})) << "not overwritten";
  EXPECT_TRUE(fs::exists(data_ + "/ab0001.pcx"));

  // The next press goes on numbering from where the last one stopped.
  prompter_.Clear();
  // Numbering resumes at 2, where the last run stopped, so the three pages land in cd0002 to
  // cd0004 and no cd0001 is written.
  EXPECT_EQ(breakUp.Run("cd"), DcxToolOutcome::CloseOk);
  EXPECT_EQ(prompter_.Count(), 0u);
  EXPECT_TRUE(fs::exists(data_ + "/cd0002.pcx"));
  EXPECT_TRUE(fs::exists(data_ + "/cd0004.pcx"));
  EXPECT_FALSE(fs::exists(data_ + "/cd0001.pcx"));

  // Yes overwrites.
  DcxBreakUp again(source, data_);
  ASSERT_EQ(again.Open(), DcxToolOutcome::Stay);
  prompter_.Clear();
  // Both ab0001 and ab0002 exist from the first run, so two Yes answers are queued.
  prompter_.Script({kPromptYes, kPromptYes});  // ab0001 and ab0002 exist
  EXPECT_EQ(again.Run("ab"), DcxToolOutcome::CloseOk);
  EXPECT_EQ(prompter_.Count(), 2u);
  // The 3-byte placeholder was replaced: a PCX file has a 128-byte header plus its coded lines.
  EXPECT_GT(ReadAll(data_ + "/ab0002.pcx").size(), 128u);
  // Only the first four characters of the seed count, whole characters of UTF-8.
  DcxBreakUp utf(source, data_);
  ASSERT_EQ(utf.Open(), DcxToolOutcome::Stay);
  // The cut falls after the fourth character, not the fourth byte, so the two-byte characters in
  // the seed are never split.
  EXPECT_EQ(utf.Run("\xc3\xa9t\xc3\xa9s-long"), DcxToolOutcome::CloseOk);
  EXPECT_TRUE(fs::exists(data_ + "/\xc3\xa9t\xc3\xa9s0001.pcx"));
}

TEST_F(DcxToolsTest, BreakUpRefusesWhatIsNoDcx) {
  struct Case {
    const char* name;
    Bytes content;  // empty: no file at all
    const char* text;
  };
  Bytes good = ReadAll(ThreePageDcx());
  // 4000 bytes of a good file, cut before the end of the header as the case name says.
  Bytes shortFile(good.begin(), good.begin() + 4000);
  Bytes noMagic = good;
  noMagic[0] = 0;
  Bytes looping = good;
  // The second page-table entry is overwritten with the first, so the table points back to a page
  // already listed.
  looping[8] = looping[4];
  looping[9] = looping[5];
  looping[10] = looping[6];
  looping[11] = looping[7];
  Bytes pastEnd = good;
  // Raising the high byte of the second offset points it far beyond the end of the file.
  pastEnd[11] = 0x7F;
  const Case cases[] = {
      {"missing", {}, "File Path\\Name:\n%s\ndoes not exist."},
      {"shorter than the header", shortFile, "%s\nis not a valid dcx file"},
      {"no magic", noMagic, "%s\nis not a valid dcx file"},
      {"page table looping back", looping, "%s\nis not a valid dcx file"},
      {"page table past the end", pastEnd, "%s\nis not a valid dcx file"},
  };
  for (const auto& c : cases) {
    std::string path = root_ + "/bad.dcx";
    fs::remove(path);
    if (!c.content.empty()) WriteAll(path, c.content);
    prompter_.Clear();
    DcxBreakUp breakUp(path, data_);
    EXPECT_EQ(breakUp.Open(), DcxToolOutcome::Close) << c.name;
    ASSERT_EQ(prompter_.Count(), 1u) << c.name;
    std::string want = c.text;
    // Each expected message has the tested path put in place of %s.
    want.replace(want.find("%s"), 2, path);
    EXPECT_EQ(prompter_.Last().text, want) << c.name;
    EXPECT_EQ(prompter_.Last().caption, kBreakUpCaption) << c.name;
  }
  // The source gone between opening and the press.
  std::string path = root_ + "/gone.dcx";
  WriteAll(path, good);
  DcxBreakUp breakUp(path, data_);
  ASSERT_EQ(breakUp.Open(), DcxToolOutcome::Stay);
  fs::remove(path);
  prompter_.Clear();
  // The source is removed after Open succeeded, so only the press notices; the dialog then closes,
  // and this message has a space before "does".
  EXPECT_EQ(breakUp.Run("x"), DcxToolOutcome::Close);
  EXPECT_EQ(prompter_.Last().text, "File Path\\Name:\n" + path + "\n does not exist.");
}

TEST_F(DcxToolsTest, BreakUpCannotCreateAPageFile) {
  std::string source = ThreePageDcx();
  // The output folder does not exist, so creating the first page file fails; Run stays and names
  // the file it could not create.
  DcxBreakUp breakUp(source, root_ + "/no-such-folder");
  ASSERT_EQ(breakUp.Open(), DcxToolOutcome::Stay);
  EXPECT_EQ(breakUp.Run("s"), DcxToolOutcome::Stay);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, "Can not Create:\n" + root_ + "/no-such-folder/s0001.pcx");
}

TEST_F(DcxToolsTest, BuildSkipsCorruptPagesAndAsksBeforeOverwriting) {
  WriteAll(data_ + "/a.pcx", PageFile(10, 1));
  WriteAll(data_ + "/b.pcx", Bytes(100, 0x0A));  // a 100-byte file
  Bytes wide = PageFile(10, 2);
  wide[66] = 217;  // too wide to send
  WriteAll(data_ + "/c.PCX", wide);
  Bytes notPcx = PageFile(10, 3);
  // A PCX file starts with the manufacturer byte 0x0A; 'P' makes this page file unrecognisable.
  notPcx[0] = 'P';
  WriteAll(data_ + "/d.pcx", notPcx);
  WriteAll(data_ + "/e.pcx", PageFile(20, 4));
  WriteAll(data_ + "/notes.txt", Bytes{1});

  DcxBuildFax build(data_, faxout_, [this] { return NextNumber(); });
  std::vector<std::string> names;
  ASSERT_EQ(build.ListPageFiles(names), DcxToolOutcome::Stay);
  // notes.txt is left out while c.PCX is listed, so the extension is matched regardless of case.
  EXPECT_EQ(names, (std::vector<std::string>{"a.pcx", "b.pcx", "c.PCX", "d.pcx", "e.pcx"}));

  // An empty selection keeps the dialog open with an information message.
  EXPECT_EQ(build.Build({}, faxout_ + "/x.dcx"), DcxToolOutcome::Stay);
  EXPECT_EQ(prompter_.Last().text, "Please select at least one pcx file.");
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kInformation);

  std::string target = faxout_ + "/built.dcx";
  WriteAll(target, Bytes{9});
  prompter_.Clear();
  // No keeps the existing one-byte target untouched and leaves the dialog open.
  prompter_.Script({kPromptNo});
  EXPECT_EQ(build.Build(names, target), DcxToolOutcome::Stay);
  EXPECT_EQ(prompter_.Last().text, target + "\nalready exists!\n\nOverwrite it?(N/y)");
  EXPECT_EQ(ReadAll(target), Bytes{9});

  prompter_.Clear();
  prompter_.Script({kPromptYes});
  EXPECT_EQ(build.Build(names, target), DcxToolOutcome::CloseOk);
  EXPECT_EQ(build.BuiltPath(), target);
  auto asked = prompter_.Requests();
  // Four prompts in all: the overwrite question, then one error for each of b.pcx, c.PCX and
  // d.pcx, which sit at indexes 1 to 3 of names and of the prompts alike.
  ASSERT_EQ(asked.size(), 4u);
  for (int i = 1; i <= 3; ++i) {
    std::string name = data_ + "/" + names[static_cast<size_t>(i)];
    EXPECT_EQ(asked[static_cast<size_t>(i)].text,
              "This file:\n" + name + "\nis corrupt and will not be added.");
    EXPECT_EQ(asked[static_cast<size_t>(i)].icon, PromptIcon::kError);
  }
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(target), FaxReadError::None);
  // Only a.pcx and e.pcx are written, so page 1 is e.pcx with its 20 lines from seed 4.
  ASSERT_EQ(r.PageCount(), 2u) << "no entry for the corrupt files";
  FaxPage p;
  ASSERT_EQ(r.ReadPage(1, p), FaxReadError::None);
  EXPECT_EQ(p.rows, Rows(20, 4));
}

TEST_F(DcxToolsTest, BuildMessagesWhenFilesFail) {
  DcxBuildFax build(data_, faxout_, [this] { return NextNumber(); });
  std::vector<std::string> names;
  // With an empty data folder there is nothing to list, so the dialog is told to close.
  EXPECT_EQ(build.ListPageFiles(names), DcxToolOutcome::Close);
  EXPECT_EQ(prompter_.Last().text, "No pcx file(s) in the Tarvix for Windows directory.");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Fax Viewer");

  WriteAll(data_ + "/a.pcx", PageFile(5, 1));
  prompter_.Clear();
  // A target in a missing folder cannot be created, and the dialog stays so a new name can be
  // entered.
  EXPECT_EQ(build.Build({"a.pcx"}, root_ + "/missing/x.dcx"), DcxToolOutcome::Stay);
  EXPECT_EQ(prompter_.Last().text,
            "Unable to create:\n" + root_ +
                "/missing/x.dcx\n\nIs the path and filename valid?\n\nIs your HardDrive full?.");

  prompter_.Clear();
  // A missing source file gives one message naming it; the build still returns CloseOk but reports
  // no built path.
  EXPECT_EQ(build.Build({"a.pcx", "gone.pcx"}, faxout_ + "/y.dcx"), DcxToolOutcome::CloseOk);
  EXPECT_TRUE(build.BuiltPath().empty()) << "the viewer keeps its fax";
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_NE(prompter_.Last().text.find(data_ + "/gone.pcx"), std::string::npos);

  // Proposed names skip numbers already taken.
  WriteAll(faxout_ + "/00000001.dcx", Bytes{1});
  WriteAll(faxout_ + "/00000002.dcx", Bytes{1});
  // With the counter reset, numbers 1 and 2 come back taken, so the proposal moves on to 3.
  counter_ = 0;
  EXPECT_EQ(build.ProposeFileName(), faxout_ + "/00000003.dcx");
}

TEST_F(DcxToolsTest, BuildStopsAt1023Pages) {
  WriteAll(data_ + "/p.pcx", PageFile(1, 7));
  // 1025 copies of one small page exceed the limit; the build writes 1023 pages and shows one
  // message that mentions 1023.
  std::vector<std::string> names(1025, "p.pcx");
  DcxBuildFax build(data_, faxout_, [this] { return NextNumber(); });
  std::string target = faxout_ + "/big.dcx";
  EXPECT_EQ(build.Build(names, target), DcxToolOutcome::CloseOk);
  EXPECT_EQ(build.BuiltPath(), target);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_NE(prompter_.Last().text.find("1023"), std::string::npos);
  FaxFileReader r;
  ASSERT_EQ(r.OpenFile(target), FaxReadError::None);
  EXPECT_EQ(r.PageCount(), 1023u);
}

}  // namespace
