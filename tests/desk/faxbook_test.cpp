// FaxBook records and files: the codec byte by byte, appends, in-place edits and
// deletions, the load that compacts and renumbers, saving a new entry, the Sample
// FaxBook guard, sort, search and the book maintenance.
#include "desk/faxbook.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstring>
#include <fstream>

#include "platform/prompter_fake.h"
#include "support/byte_files.h"
#include "support/faxbook_fake_view.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Encodes the records and pads the file with `extra_bytes` of 0x41. A nonzero pad leaves a partial
// record after the last whole one, which is how the load test builds a truncated tail.
void WriteBook(const std::string& path, const std::vector<FaxBookRecord>& records, size_t extra_bytes = 0) {
  std::vector<uint8_t> bytes = EncodeFaxBook(records);
  bytes.resize(bytes.size() + extra_bytes, 0x41);
  WriteAll(path, bytes);
}

// Uses EXPECT rather than ASSERT, so a failed read is reported but the caller still gets whatever
// records were read and the test carries on.
std::vector<FaxBookRecord> ReadBook(const std::string& path) {
  std::vector<FaxBookRecord> out;
  EXPECT_EQ(ReadFaxBookFile(path, &out), 0);
  return out;
}

// Returns -1 when stat fails, so tests use `SizeOf(path) == -1` to show that a rename or delete
// removed the file.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Each test gets a fresh fake view on top of the folder fixture, so rows and selections never
// carry over between tests.
class FaxBookTest : public FaxBookFolderTest {
 protected:
  FakeFaxBookView view_;
};

}  // namespace

// Header bytes are little-endian. 0x01020301 becomes 01 03 02 01, and -2 as a 32-bit two's
// complement becomes FE FF FF FF.
TEST(FaxBookRecordCodec, FieldsLieAtTheirOffsetsLittleEndian) {
  FaxBookRecord r;
  r.flags = 0x01020301;
  r.entry_number = -2;
  const char* texts[8] = {"Ann", "555-1234", "f1", "f2", "f3", "f4", "f5", "f6"};
  for (int i = 0; i < 8; ++i) r.Set(i, texts[i]);
  uint8_t b[kFaxBookRecordSize];
  EncodeFaxBookRecord(r, b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{0x01, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}));
  // After the 8 header bytes each of the 8 text fields takes 129 bytes (128 text plus a
  // terminator). So field i starts at 8 + 129*i, and the last one ends at 911 + 129 = 1040, the
  // record size other tests check.
  const size_t offsets[8] = {8, 137, 266, 395, 524, 653, 782, 911};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(reinterpret_cast<const char*>(b + offsets[i]), texts[i]) << "field " << i;
    // Bytes after the terminator are zero up to the next field.
    for (size_t k = offsets[i] + strlen(texts[i]); k < offsets[i] + 129; ++k) ASSERT_EQ(b[k], 0) << i << " " << k;
  }
  // Decoding the encoded bytes must give back the same flags, number and texts, so the two
  // directions agree on the layout.
  FaxBookRecord back = DecodeFaxBookRecord(b);
  EXPECT_EQ(back.flags, r.flags);
  EXPECT_EQ(back.entry_number, -2);
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(back.text[i], texts[i]);
}

// With no NUL in the record, decoding stops each field at 128 characters rather than reading into
// the next field.
TEST(FaxBookRecordCodec, TextWithoutTerminatorIsCutAt128AndLongTextsAtACharacter) {
  uint8_t b[kFaxBookRecordSize];
  std::memset(b, 'x', sizeof b);  // no NUL anywhere
  FaxBookRecord r = DecodeFaxBookRecord(b);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(strlen(r.text[i]), 128u);
  // 127 ASCII bytes and a two-byte character: the character does not fit and is left out.
  std::string text(127, 'a');
  // 127 ASCII bytes plus a two-byte UTF-8 sequence make 129 bytes, one more than a field holds.
  // Set keeps 127 bytes instead of splitting the sequence.
  text += "\xC3\xA9";
  r.Set(kRecipient, text.c_str());
  EXPECT_EQ(strlen(r.Recipient()), 127u);
}

TEST(FaxBookHelpers, FindNoCaseAndTrim) {
  const char* path = "/x/faxnums/Mine.FBK";
  // Counting from the leading slash, the dot before "FBK" is at byte 15. The match is case-blind
  // for ASCII letters.
  EXPECT_EQ(FindNoCase(path, ".fbk"), path + 15);  // the extension's dot
  EXPECT_EQ(FindNoCase(path, ""), path);             // empty pattern: the text itself
  EXPECT_EQ(FindNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(FindNoCase(path, nullptr), nullptr);
  EXPECT_EQ(FindNoCase("abc", "abcd"), nullptr);
  // The first two bytes differ from the pattern's bytes, so the only match is the identical pair
  // at byte 3. Only ASCII letters fold case.
  const char* accented = "\xC3\x89t\xC3\xA9";  // other bytes compare as they are: not the capital
  EXPECT_EQ(FindNoCase(accented, "\xC3\xA9"), accented + 3);
  // Trailing space, CR and LF are removed one by one from the end. The tab is not one of them, so
  // trimming stops there and the space before it survives.
  char t[] = "Name \t \r\n";
  TrimTrailingBlanks(t);
  EXPECT_STREQ(t, "Name \t");  // the tab stays and stops the trim
  // The name is the text after the last slash, or the whole string when there is none.
  EXPECT_EQ(FaxBookFileName("/a/b/c.fbk"), "c.fbk");
  EXPECT_EQ(FaxBookFileName("c.fbk"), "c.fbk");
  // The sample check ignores case in the file name but needs the name to end in the book
  // extension. A trailing ".old" defeats it.
  EXPECT_TRUE(IsSampleFaxBook("/p/faxnums/SAMPLE.fbk"));
  EXPECT_FALSE(IsSampleFaxBook("/p/sample.fbk.old"));
}

// Appending never creates the book: without the file it returns kAppendOpenFailed. Once the file
// exists, two appends give exactly 2 * 1040 bytes.
TEST_F(FaxBookTest, AppendWritesWholeRecordsAndReadAtFindsThemByNumber) {
  EXPECT_EQ(AppendFaxBookRecord(s_.path, MakeEntry("A", "1")), kAppendOpenFailed);  // not created by an append
  WriteBook(s_.path, {});
  EXPECT_EQ(AppendFaxBookRecord(s_.path, MakeEntry("A", "1", "", 0, 0)), kAppendOk);
  EXPECT_EQ(AppendFaxBookRecord(s_.path, MakeEntry("B", "2", "", 0, 1)), kAppendOk);
  EXPECT_EQ(SizeOf(s_.path), 2 * 1040);
  FaxBookRecord r;
  ASSERT_EQ(ReadFaxBookRecordAt(s_.path, 1, &r), 0);
  EXPECT_STREQ(r.Recipient(), "B");
  // Index 2 would start at byte 2080 of a 2080-byte file, so the read fails.
  EXPECT_NE(ReadFaxBookRecordAt(s_.path, 2, &r), 0);  // beyond the end
  r.Set(kFaxNumber, "22");
  ASSERT_EQ(WriteFaxBookRecordAt(s_.path, 1, r), 0);
  bool read_failed = true;
  ASSERT_EQ(MarkFaxBookEntryDead(s_.path, 0, &read_failed), 0);
  std::vector<FaxBookRecord> all = ReadBook(s_.path);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].Dead());
  EXPECT_STREQ(all[1].FaxNumber(), "22");
  // Marking a record past the end fails and leaves `read_failed` true.
  EXPECT_NE(MarkFaxBookEntryDead(s_.path, 5, &read_failed), 0);
  EXPECT_TRUE(read_failed);
}

// The book holds one record (1040 bytes) and the limit is 1540, so the next record's write stops
// 500 bytes in. The append must cut the file back to 1040 and report kAppendWriteFailed.
TEST_F(FaxBookTest, AppendThatHitsTheFileSizeLimitIsCutBackToTheLastWholeRecord) {
  WriteBook(s_.path, {MakeEntry("A", "1")});
  int fd = OpenFaxBookForAppend(s_.path);
  ASSERT_GE(fd, 0);
  // A file size limit below the next record's end makes the write fall short.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Ignoring SIGXFSZ keeps the process alive when the write crosses the limit, so the write
  // returns short instead.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  lim.rlim_cur = 1040 + 500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  const AppendFaxBookResult result = AppendFaxBookRecordFd(fd, MakeEntry("B", "2"));
  // The old limit is restored before any check, so a failing expectation cannot leave later tests
  // under the 1540-byte cap.
  setrlimit(RLIMIT_FSIZE, &old);
  close(fd);
  EXPECT_EQ(result, kAppendWriteFailed);
  EXPECT_EQ(SizeOf(s_.path), 1040);
}

// Four records (one dead, with flags 1) plus 300 stray bytes. Loading keeps A, B and C, ignores
// the partial tail, renumbers 7, 9, 3 as 0, 1, 2, and rewrites the file to 3 * 1040 bytes.
TEST_F(FaxBookTest, LoadDropsDeadRecordsRenumbersAndCompactsTheFile) {
  WriteBook(s_.path, {MakeEntry("A", "1", "", 0, 7), MakeEntry("dead", "9", "", 1, 8), MakeEntry("B", "2", "", 0, 9),
                      MakeEntry("C", "3", "", 0, 3)},
            300);  // and a partial last record
  EXPECT_EQ(LoadFaxBook(view_, s_), 3);
  // The next entry number follows the renumbered rows: three live entries give 3.
  EXPECT_EQ(s_.next_entry_number, 3);
  EXPECT_EQ(view_.Column(kRecipient), (std::vector<std::string>{"A", "B", "C"}));
  std::vector<FaxBookRecord> file = ReadBook(s_.path);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(SizeOf(s_.path), 3 * 1040);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(file[i].entry_number, i);
    EXPECT_EQ(view_.items[i].row.entry_number, i);
  }
  EXPECT_EQ(prompter_.Count(), 0u);
  // The first title shows the reading state. The count title comes only from UpdateFaxBookTitle.
  EXPECT_EQ(view_.titles.front(), "Tarvix for Windows FaxBooks - Reading FaxBook...");
  UpdateFaxBookTitle(view_, s_);
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows FaxBooks, mine.fbk - 3 Recipients");
  // No twin is left beside the book.
  EXPECT_EQ(ListFaxBooks(s_.faxnums_dir), (std::vector<std::string>{"mine.fbk"}));
  struct stat st;
  // The rewrite goes through a ".tmp" file beside the book, which must be gone once loading is
  // done.
  EXPECT_NE(stat((s_.faxnums_dir + "/mine.tmp").c_str(), &st), 0);
}

// A missing book switches `s_.path` to sample.fbk in the same folder. If that is missing too, the
// list stays empty and no prompt appears.
TEST_F(FaxBookTest, LoadFallsBackToTheSampleAndToAnEmptyList) {
  s_.path = s_.faxnums_dir + "/gone.fbk";
  EXPECT_EQ(LoadFaxBook(view_, s_), 0);  // no sample either: empty, silent
  EXPECT_EQ(s_.path, s_.faxnums_dir + "/sample.fbk");
  EXPECT_EQ(prompter_.Count(), 0u);
  WriteBook(s_.path, {MakeEntry("Quenlow", "123")});
  // The path is pointed at the missing book again, so the second load takes the fallback, this
  // time into a sample that exists.
  s_.path = s_.faxnums_dir + "/gone.fbk";
  EXPECT_EQ(LoadFaxBook(view_, s_), 1);
  EXPECT_EQ(view_.Column(kRecipient), (std::vector<std::string>{"Quenlow"}));
}

// A path without the book extension loads nothing and shows one error prompt with the path.
TEST_F(FaxBookTest, LoadRefusesAPathWithoutTheBookExtension) {
  s_.path = s_.faxnums_dir + "/odd.book";
  WriteBook(s_.path, {MakeEntry("A", "1")});
  EXPECT_EQ(LoadFaxBook(view_, s_), 0);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text,
            "While getting the FaxBook Entries, the temporary filenmae seems to be invalid:\n" + s_.path);
}

// The fake view accepts only the first row, so B cannot be added and the load returns 1 either
// way. The prompt defaults to No. No leaves all three records on disk, and Yes truncates the file
// to the one record shown.
TEST_F(FaxBookTest, RowThatCannotBeAddedAsksWhetherToTruncate) {
  const std::vector<FaxBookRecord> book = {MakeEntry("A", "1"), MakeEntry("B", "2"), MakeEntry("C", "3")};
  struct Case {
    int answer;
    size_t records_after;
    const char* why;
  } cases[] = {{kPromptNo, 3, "No keeps the book as it was"}, {kPromptYes, 1, "Yes keeps the entries read so far"}};
  for (const Case& c : cases) {
    WriteBook(s_.path, book);
    FakeFaxBookView view;
    view.refuse_row_after = 1;
    prompter_.Clear();
    prompter_.Script({c.answer});
    EXPECT_EQ(LoadFaxBook(view, s_), 1) << c.why;
    ASSERT_EQ(prompter_.Count(), 1u) << c.why;
    EXPECT_EQ(prompter_.Last().text,
              "FB9, While getting the FaxBook Entries, could not add:\nB\nYou may be short of memory.\n\nDo you want "
              "to truncate this FaxBook?");
    EXPECT_EQ(prompter_.Last().default_answer, kPromptNo);
    EXPECT_EQ(ReadBook(s_.path).size(), c.records_after) << c.why;
  }
}

// The entry is saved only when both the recipient and the number are non-blank after trimming. On
// a refusal, `focus` names the box to return to. On success, `focus` is -1, the trimmed record is
// appended with the current next entry number, and a row is added.
TEST_F(FaxBookTest, SaveNewEntryChecksTrimsAppendsAndAddsTheRow) {
  WriteBook(s_.path, {MakeEntry("A", "1")});
  LoadFaxBook(view_, s_);
  int focus = 0;
  struct Case {
    // Boxes not listed in a case start as empty strings, so only the recipient, number and
    // sometimes the first field carry text.
    std::array<std::string, 8> boxes;
    int result, focus;
    const char* message;
    const char* why;
  } cases[] = {
      {{"   ", "1"}, 0, kRecipient, "You must type in a Recipient.", "blanks only count as empty"},
      {{"Bob", " \r\n"}, 0, kFaxNumber, "You must type in a Fax Number.", "an empty number is refused"},
      {{"Bob  ", "555 ", "x"}, 1, -1, nullptr, "saved with trailing blanks trimmed"},
  };
  for (const Case& c : cases) {
    prompter_.Clear();
    EXPECT_EQ(SaveNewFaxBookEntry(view_, s_, this, c.boxes, &focus), c.result) << c.why;
    EXPECT_EQ(focus, c.focus) << c.why;
    if (c.message) {
      ASSERT_EQ(prompter_.Count(), 1u);
      EXPECT_EQ(prompter_.Last().text, c.message);
      EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows FaxBooks");
      EXPECT_EQ(prompter_.Last().icon, PromptIcon::kInformation);
    } else {
      EXPECT_EQ(prompter_.Count(), 0u);
    }
  }
  std::vector<FaxBookRecord> file = ReadBook(s_.path);
  ASSERT_EQ(file.size(), 2u);
  EXPECT_STREQ(file[1].Recipient(), "Bob");
  EXPECT_STREQ(file[1].FaxNumber(), "555");
  // Bob takes entry number 1, the value left by loading one record, and the counter then moves on
  // to 2.
  EXPECT_EQ(file[1].entry_number, 1);
  EXPECT_EQ(s_.next_entry_number, 2);
  EXPECT_EQ(view_.Column(kRecipient), (std::vector<std::string>{"A", "Bob"}));

  // A missing file fails at open time with an error icon, not the information icon used for empty
  // boxes.
  s_.path = s_.faxnums_dir + "/missing.fbk";
  prompter_.Clear();
  EXPECT_EQ(SaveNewFaxBookEntry(view_, s_, this, {"C", "3"}, &focus), 0);
  EXPECT_EQ(prompter_.Last().text, "Can not Open FaxBook:\n" + s_.path);
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
}

// A non-sample path returns 0 and shows nothing. A sample path, matched case-blind, returns 1 and
// warns. With third argument 1 the warning asks Yes/No, and Yes sets `other`. With 0 it only
// informs, with an OK button.
TEST_F(FaxBookTest, SampleFaxBookIsGuarded) {
  bool other = false;
  EXPECT_EQ(CheckSampleFaxBook(this, s_.path, 1, &other), 0);
  EXPECT_EQ(prompter_.Count(), 0u);
  prompter_.Script({kPromptYes});
  EXPECT_EQ(CheckSampleFaxBook(this, s_.faxnums_dir + "/Sample.FBK", 1, &other), 1);
  EXPECT_TRUE(other);
  EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kYesNo);
  EXPECT_NE(prompter_.Last().text.find("comes with Tarvix for Windows FaxBooks is replaced"), std::string::npos);
  EXPECT_NE(prompter_.Last().text.find("\n\nDo you want to create a new FaxBook or open another existing FaxBook now?"),
            std::string::npos);
  EXPECT_EQ(CheckSampleFaxBook(this, s_.faxnums_dir + "/sample.fbk", 0, &other), 1);
  EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kOk);
  EXPECT_EQ(prompter_.Last().text.find("Do you want"), std::string::npos);
}

// Mode 1 sorts ascending, 2 descending and 3 by entry number, which is file order. Descending
// keeps Alice before ALICE, so ties stay in their prior order in both directions.
TEST(FaxBookSort, ColumnsOrdersAndHeaderMarks) {
  std::vector<FaxBookRecord> rows = {MakeEntry("bob", "3", "", 0, 0), MakeEntry("Alice", "1", "", 0, 1),
                                     MakeEntry("carl", "2", "", 0, 2), MakeEntry("ALICE", "0", "", 0, 3)};
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.Recipient());
    return out;
  };
  SortFaxBookRows(rows, kRecipient, 1);  // case-blind; equal names keep their order
  EXPECT_EQ(names(), (std::vector<std::string>{"Alice", "ALICE", "bob", "carl"}));
  SortFaxBookRows(rows, kRecipient, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"carl", "bob", "Alice", "ALICE"}));
  // By number "0", "1", "2", "3", the order is ALICE, Alice, carl, bob.
  SortFaxBookRows(rows, kFaxNumber, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"ALICE", "Alice", "carl", "bob"}));
  SortFaxBookRows(rows, kRecipient, 3);  // file order
  EXPECT_EQ(names(), (std::vector<std::string>{"bob", "Alice", "carl", "ALICE"}));

  // Arguments are column, sorted column and mode. The sorted column gets '>' for ascending and '<'
  // for descending, mode 3 shows no marker, and the third column (index 2) is labelled "Field 1".
  EXPECT_EQ(FaxBookHeaderLabel(0, 0, 1), ">To");
  EXPECT_EQ(FaxBookHeaderLabel(1, 1, 2), "<Fax #");
  EXPECT_EQ(FaxBookHeaderLabel(0, 0, 3), "To");
  EXPECT_EQ(FaxBookHeaderLabel(2, 0, 1), "Field 1");
}

// Assign trims trailing blanks and bounds each name. The 200-character second name keeps 128
// characters, while the 40-character third name keeps 31.
TEST(FaxBookHeaders, AssignBoundsAndTrims) {
  FaxBookHeaderNames h;
  h.Assign({"Name  ", std::string(200, 'n'), std::string(40, 'f'), "", "F3", "F4", "F5", "F6"});
  EXPECT_EQ(h.name[0], "Name");
  EXPECT_EQ(h.name[1].size(), 128u);
  EXPECT_EQ(h.name[2].size(), 31u);
  EXPECT_EQ(h.name[3], "");
}

// With `whole` set, the entire field must match, not just a phrase inside it. The digit rule
// compares only the digits of a fax number, so "(555) 123-4567" equals "5551234567". An empty
// field or an empty text never matches.
TEST(FaxBookSearchMatch, TableOfCases) {
  struct Case {
    const char* field;
    const char* text;
    bool case_sensitive, whole, digits;
    bool match;
    const char* why;
  } cases[] = {
      {"Joan Smithers", "smith", false, false, false, true, "phrase ignoring case"},
      {"Joan Smithers", "smith", true, false, false, false, "phrase with case"},
      {"Joan Smithers", "Smith", true, false, false, true, "phrase with case, same case"},
      {"Joan Smithers", "joan smithers", false, true, false, true, "whole field ignoring case"},
      {"Joan Smithers", "Joan", false, true, false, false, "whole field needs the whole text"},
      {"(555) 123-4567", "5551234567", false, true, true, true, "fax number by its digits"},
      {"(555) 123-4567", "5551234567", false, true, false, false, "the same without the digit rule"},
      {"", "x", false, false, false, false, "an empty field never matches"},
      {"abc", "", false, false, false, false, "an empty text never matches"},
  };
  for (const Case& c : cases) {
    FaxBookSearch q{c.text, c.case_sensitive, c.whole, 0};
    EXPECT_EQ(FaxBookFieldMatches(c.field, q, c.digits), c.match) << c.why;
  }
}

// `rows` maps list positions to entry numbers. The search reads each record from the file by that
// number and returns the list position of the first hit, or -1.
TEST_F(FaxBookTest, SearchReadsRecordsByEntryNumberFromTheStartRow) {
  WriteBook(s_.path, {MakeEntry("Ann", "(555) 123-4567", "x", 0, 0), MakeEntry("Bob", "999", "", 0, 1),
                      MakeEntry("Joan Smithers", "1", "", 0, 2)});
  // List order differs from file order: rows show entries 2, 0, 1.
  const std::vector<int32_t> rows = {2, 0, 1};
  FaxBookSearch q{"5551234567", false, false, kFaxNumber};
  // Row 1 holds entry 0, Ann, whose number matches by its digits, so the result is 1.
  EXPECT_EQ(SearchFaxBookFile(this, s_.path, rows, 0, q), 1);
  q.field = -1;  // all fields: no digit rule
  // With all fields searched, the digit rule is off. The punctuated number no longer matches, so
  // the search fails and shows the "Did not find" prompt.
  EXPECT_EQ(SearchFaxBookFile(this, s_.path, rows, 0, q), -1);
  EXPECT_EQ(prompter_.Last().text, "Did not find:\n5551234567");
  q = {"smith", false, false, -1};
  // Row 0 holds entry 2, Joan Smithers, which contains "smith" ignoring case.
  EXPECT_EQ(SearchFaxBookFile(this, s_.path, rows, 0, q), 0);
  EXPECT_EQ(SearchFaxBookFile(this, s_.path, rows, 9, {"999", false, true, kFaxNumber}), 2);  // start beyond: last row
  prompter_.Clear();
  // Entry 7 does not exist, so the read fails. Two prompts follow, the first being the FB15 read
  // error.
  EXPECT_EQ(SearchFaxBookFile(this, s_.path, {7}, 0, q), -1);
  ASSERT_EQ(prompter_.Count(), 2u);
  EXPECT_EQ(prompter_.Requests()[0].text, "FB15, While searching FaxBook entries, could not read FaxBook:\n" + s_.path);
  EXPECT_EQ(prompter_.Requests()[0].caption, "Tarvix for Windows");
  prompter_.Clear();
  EXPECT_EQ(SearchFaxBookFile(this, s_.faxnums_dir + "/none.fbk", rows, 0, q), -1);
  EXPECT_EQ(prompter_.Requests()[0].text,
            "FB16, While searching FaxBook entries, could not open FaxBook:\n" + s_.faxnums_dir + "/none.fbk");
  std::vector<FaxBookRecord> mem = {MakeEntry("Ann", "1"), MakeEntry("Bob", "2")};
  // A start row past the end still finds Bob at row 1.
  EXPECT_EQ(SearchFaxBookRows(mem, 5, {"bob", false, false, -1}), 1);  // find next after the last row finds it again
}

TEST_F(FaxBookTest, BooksAreListedOnceInOrderCreatedRenamedAndDeleted) {
  WriteBook(s_.faxnums_dir + "/global1.fbk", {});
  WriteBook(s_.faxnums_dir + "/abc.fbk", {});
  WriteBook(s_.faxnums_dir + "/Zed.FBK", {});
  WriteBook(s_.faxnums_dir + "/notes.txt", {});
  // Only names with the book extension are listed, ignoring case, in case-blind alphabetical
  // order. "notes.txt" is left out.
  EXPECT_EQ(ListFaxBooks(s_.faxnums_dir), (std::vector<std::string>{"abc.fbk", "global1.fbk", "Zed.FBK"}));

  std::string path, back;
  struct Case {
    const char* name;
    int result;
    const char* message;
    const char* file;
    const char* why;
  } cases[] = {
      {" lead", 0, "You can not start a FaxBook name with a space.", nullptr, "leading blank"},
      {"my.book", 1, nullptr, "my.fbk", "cut at the dot"},
      {"trail   ", 1, nullptr, "trail.fbk", "trailing blanks dropped"},
      {"", 0, nullptr, nullptr, "empty does nothing"},
      {"../up", 0, nullptr, nullptr, "a dot ends the name, so this is empty"},
      {"a/b", 0, "A FaxBook Name has:\nNo Spaces or dots.\nThe Legal Charictors are:\n\n0 - 9, A - Z, _, -, !, and #",
       nullptr, "a slash would leave the folder"},
  };
  for (const Case& c : cases) {
    prompter_.Clear();
    path.clear();
    EXPECT_EQ(CreateFaxBook(this, s_.faxnums_dir, c.name, &path, &back), c.result) << c.why;
    if (c.message) {
      EXPECT_EQ(prompter_.Last().text, c.message) << c.why;
    } else {
      EXPECT_EQ(prompter_.Count(), 0u) << c.why;
    }
    if (c.file) {
      EXPECT_EQ(path, s_.faxnums_dir + "/" + c.file) << c.why;
    }
  }
  // An existing book is not emptied by New.
  WriteBook(s_.faxnums_dir + "/full.fbk", {MakeEntry("A", "1")});
  // Creating a book that already exists returns 1 but keeps its one record of 1040 bytes.
  EXPECT_EQ(CreateFaxBook(this, s_.faxnums_dir, "full", &path, &back), 1);
  EXPECT_EQ(SizeOf(path), 1040);

  // Rename.
  prompter_.Clear();
  // The check ignores case in the name, so "Global1" is refused like the listed "global1.fbk".
  EXPECT_FALSE(RenameFaxBookAllowed(this, s_.faxnums_dir + "/Global1.fbk"));
  EXPECT_EQ(prompter_.Last().text, "A globally shared FaxBook can not be renamed");
  std::string current = s_.faxnums_dir + "/full.fbk";
  EXPECT_EQ(RenameFaxBook(this, s_.faxnums_dir, &current, "new name", &back), 0);
  EXPECT_EQ(back, "new");  // cut at the blank
  EXPECT_EQ(prompter_.Last().caption, "FaxBook Creatation Error");
  // A new name starting with "GLOBAL" in any case is refused as well.
  EXPECT_EQ(RenameFaxBook(this, s_.faxnums_dir, &current, "GLOBALx", &back), 0);
  prompter_.Clear();
  prompter_.Script({kPromptNo});
  // The target exists and the scripted No declines replacing it, so nothing is renamed.
  EXPECT_EQ(RenameFaxBook(this, s_.faxnums_dir, &current, "abc", &back), 0);  // exists; No keeps the dialog
  EXPECT_EQ(prompter_.Last().text, s_.faxnums_dir + "/abc.fbk\nExists.\n\nDo you want to replace this FaxBook?");
  prompter_.Script({kPromptYes});
  EXPECT_EQ(RenameFaxBook(this, s_.faxnums_dir, &current, "abc", &back), 1);
  EXPECT_EQ(current, s_.faxnums_dir + "/abc.fbk");
  // The 1040 bytes are full.fbk's record, now under abc.fbk. The empty abc.fbk it replaced is
  // gone, and so is full.fbk.
  EXPECT_EQ(SizeOf(current), 1040);  // the renamed book replaced the old abc
  EXPECT_EQ(SizeOf(s_.faxnums_dir + "/full.fbk"), -1);

  // Deleting removes the file and clears the caller's path.
  EXPECT_EQ(DeleteFaxBook(&current), 0);
  EXPECT_TRUE(current.empty());
  EXPECT_EQ(SizeOf(s_.faxnums_dir + "/abc.fbk"), -1);
}

// With no row selected, editing prompts and returns 0. Otherwise the fake editor's answer is
// written over the selected record at its own place, so other records and other fields of the same
// record stay as they were.
TEST_F(FaxBookTest, EditWritesTheRecordBackInPlaceAndRenewsTheRow) {
  WriteBook(s_.path, {MakeEntry("A", "1", "a"), MakeEntry("B", "2", "b"), MakeEntry("C", "3", "c")});
  LoadFaxBook(view_, s_);
  EXPECT_EQ(EditFaxBookEntry(view_, s_), 0);
  EXPECT_EQ(prompter_.Last().text, "Please make a selection");
  view_.items[1].selected = true;
  view_.edit_fax_number = "222";
  EXPECT_EQ(EditFaxBookEntry(view_, s_), 1);
  EXPECT_FALSE(view_.edit_fax_only);
  EXPECT_STREQ(view_.items[1].row.FaxNumber(), "222");
  std::vector<FaxBookRecord> file = ReadBook(s_.path);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_STREQ(file[1].FaxNumber(), "222");
  EXPECT_STREQ(file[1].text[kField1], "b");
  EXPECT_STREQ(file[0].FaxNumber(), "1");
  EXPECT_TRUE(view_.enabled);
  EXPECT_GT(view_.focus_calls, 0);
  // Cancel writes nothing.
  view_.edit_ok = false;
  view_.edit_fax_number = "999";
  EXPECT_EQ(EditFaxBookEntry(view_, s_), 0);
  EXPECT_STREQ(ReadBook(s_.path)[1].FaxNumber(), "222");
  // In the Sample FaxBook only the number may change, after the notice.
  s_.path = s_.faxnums_dir + "/sample.fbk";
  WriteBook(s_.path, {MakeEntry("Quenlow", "1")});
  FakeFaxBookView sample;
  LoadFaxBook(sample, s_);
  sample.items[0].selected = true;
  prompter_.Clear();
  EXPECT_EQ(EditFaxBookEntry(sample, s_), 1);
  EXPECT_TRUE(sample.edit_fax_only);
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kInformation);

  // Checking an edited entry refuses a blank recipient and points focus at it. An accepted entry
  // has its trailing blanks trimmed in place.
  FaxBookRecord edited = MakeEntry("  ", "5");
  int focus = 0;
  EXPECT_EQ(CheckEditedFaxBookEntry(this, &edited, &focus), 0);
  EXPECT_EQ(focus, kRecipient);
  edited = MakeEntry("X ", "5 ");
  EXPECT_EQ(CheckEditedFaxBookEntry(this, &edited, &focus), 1);
  EXPECT_STREQ(edited.FaxNumber(), "5");
}

// Scripted answers are 1-based positions in `button_texts`: 1 Quit, 2 Yes/All, 3 No, 4 Yes. After
// each Yes the walk over the selection starts again from the top, which is why A is asked about
// twice.
TEST_F(FaxBookTest, DeleteAsksForEachSelectedRowAndRestartsFromTheTop) {
  WriteBook(s_.path, {MakeEntry("A", "1"), MakeEntry("B", "2"), MakeEntry("C", "3"), MakeEntry("D", "4")});
  LoadFaxBook(view_, s_);
  for (int i : {0, 1, 3}) view_.items[i].selected = true;
  // No for A, Yes for B: the walk starts again and asks about A again; Quit then.
  prompter_.Script({3, 4, 1});
  EXPECT_EQ(DeleteSelectedFaxBookEntries(view_, s_, true), 1);
  auto req = prompter_.Requests();
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[0].caption, "Tarvix for Windows FaxBooks, Delete Selected Entry");
  EXPECT_EQ(req[0].text, "Delete this entry:\nA\nfrom this FaxBook:\nmine.fbk\n");
  EXPECT_EQ(req[0].button_texts, (std::array<std::string, 4>{"&Quit", "Yes/&All", "&No", "&Yes"}));
  EXPECT_EQ(req[1].text.substr(0, 20), "Delete this entry:\nB");
  EXPECT_EQ(req[2].text.substr(0, 20), "Delete this entry:\nA");
  EXPECT_EQ(view_.Column(kRecipient), (std::vector<std::string>{"A", "C", "D"}));
  std::vector<FaxBookRecord> file = ReadBook(s_.path);
  // A deleted record is only marked dead in place, so the file keeps four records and B's flag is
  // the only change.
  ASSERT_EQ(file.size(), 4u);  // marked in place, nothing moves
  EXPECT_TRUE(file[1].Dead());
  EXPECT_FALSE(file[0].Dead() || file[2].Dead() || file[3].Dead());
  // Yes/All takes the rest without asking; one row selected offers no Yes/All.
  prompter_.Clear();
  prompter_.Script({2});
  // A and D are still selected, so one Yes/All deletes both and leaves C.
  EXPECT_EQ(DeleteSelectedFaxBookEntries(view_, s_, true), 2);
  EXPECT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(view_.Column(kRecipient), (std::vector<std::string>{"C"}));
  view_.items[0].selected = true;
  prompter_.Clear();
  prompter_.Script({3});
  EXPECT_EQ(DeleteSelectedFaxBookEntries(view_, s_, true), 0);
  // With a single row selected, the Yes/All button text is empty.
  EXPECT_EQ(prompter_.Last().button_texts[1], "");
  // Without the question: deleted at once; the next load compacts the book.
  EXPECT_EQ(DeleteSelectedFaxBookEntries(view_, s_, false), 1);
  // All four records are now dead, so loading shows nothing and compacting leaves a 0-byte file.
  EXPECT_EQ(LoadFaxBook(view_, s_), 0);
  EXPECT_EQ(SizeOf(s_.path), 0);
}

// Picking copies the first selected row's recipient, number and fields into the settings. With no
// selection it returns false and leaves the earlier values alone.
TEST_F(FaxBookTest, ClosingPicksTheFirstSelectedRowIntoTheCurrentRecipient) {
  g_Settings.ChangeTexts([](TextSettings& t) { t.PickedFaxBookEntry = PickedFaxBookEntryRecord{}; });
  // Writes into the current-recipient storage with a 129-byte bound, matching one text field plus
  // its terminator.
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.CurrentRecipient(), "Before", 129); });
  view_.AddRow(MakeEntry("Ann", "1", "f1"));
  view_.AddRow(MakeEntry("Bob", "2", "f2"));
  EXPECT_FALSE(PickFaxBookEntry(view_));  // no selection: the previous pick stays
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Before");
  view_.items[1].selected = true;
  EXPECT_TRUE(PickFaxBookEntry(view_));
  EXPECT_STREQ(g_Settings.Texts()->CurrentRecipient(), "Bob");  // one storage with the picked entry
  EXPECT_STREQ(g_Settings.Texts()->CurrentFaxNumber(), "2");
  EXPECT_STREQ(g_Settings.Texts()->PickedFaxBookEntry.Field[0], "f2");
}
