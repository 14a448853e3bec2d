// FaxBook import, export and duplicate removal: a table of real-world CSV lines, an
// export read back by Python's csv module, duplicate removal over 10,000 entries with
// known duplicates, and a book rewritten while a child process is killed at random points.
#include "desk/faxbook_transfer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <chrono>
#include <random>
#include <set>
#include <sstream>

#include "platform/prompter_fake.h"
#include "support/byte_files.h"
#include "support/faxbook_fake_view.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

using Fields = std::vector<std::string>;

// Copies each of the kFaxBookFields text fields of a record into strings, so whole records compare
// with EXPECT_EQ and a failure prints every field.
Fields FieldsOf(const FaxBookRecord& r) {
  Fields f;
  for (int i = 0; i < kFaxBookFields; ++i) f.push_back(r.text[i]);
  return f;
}

// A nonzero return from ReadFaxBookFile is recorded as a failure, but the test goes on with
// whatever records were read.
std::vector<FaxBookRecord> ReadBook(const std::string& path) {
  std::vector<FaxBookRecord> out;
  EXPECT_EQ(ReadFaxBookFile(path, &out), 0);
  return out;
}

// Keeps every counters text it is shown, so a test can count the progress updates; the
// ten-thousand test expects 12 of them.
class NullProgress : public DuplicateRemovalView {
 public:
  std::vector<std::string> shown;
  void ShowCounters(const std::string& text) override { shown.push_back(text); }
};

class TransferTest : public FaxBookFolderTest {
 protected:
  // The book name also shows in the window title, where the title test expects "book.fbk - 250
  // Recipients".
  TransferTest() : FaxBookFolderTest("book.fbk") {}
  void SetUp() override {
    FaxBookFolderTest::SetUp();
    // Truncates the book, so every test starts with a FaxBook that has zero entries.
    WriteAll(s_.path, std::vector<uint8_t>{});
  }
  FakeFaxBookView view_;
};

// Longer than the 128 bytes a field keeps, so the table case expects the cut to substr(0, 128).
const std::string k200(200, 'z');
const std::string kLongUtf8 = std::string(127, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 128

}  // namespace

// Each case gives the line, whether it is read in fbexport.txt order, whether it yields an entry,
// and the leading fields expected; why names the case in failure output.
TEST(FaxBookImportLine, TableOfCases) {
  struct Case {
    std::string line;
    bool fbexport;
    bool entry;
    Fields fields;  // the first fields; the rest empty
    const char* why;
  } cases[] = {
      {"5551234", false, true, {"5551234", "5551234"}, "a bare number is name and number"},
      {"\"5551234\"\r\n", false, true, {"5551234", "5551234"}, "a quoted number, CR LF"},
      {"\"5551234\" trailing", false, true, {"5551234", "5551234"}, "list form: cut at the next quote"},
      {"Only A Name", false, true, {"Only A Name", "Only A Name"}, "a name only: the number is the name"},
      {"", false, false, {}, "blank line"},
      {"   \r", false, false, {}, "blanks only"},
      {",555", false, false, {}, "empty first field"},
      {"\"\",\"555\"", false, false, {}, "empty quoted first field"},
      {"A,\"B,C\",D", false, true, {"A", "B,C", "D"}, "quoted field with a comma between unquoted ones"},
      {"\"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"G\",\"H\",\"I\"", false, true, {"A", "B", "C", "D", "E", "F", "G", "H"},
       "more than eight fields: the rest ignored"},
      {"\"Say \"\"Hi\"\"\",\"1\"", false, true, {"Say \"Hi\"", "1"}, "doubled quotes are one quote"},
      {"\"Ends \"\"\",\"1\"\n", false, true, {"Ends \"", "1"}, "a doubled quote at the end of a field"},
      {"\"A\",\"\",\"x\"", false, true, {"A", "A", "x"}, "empty quoted number replaced by the name"},
      {"Mixed,\"q\",plain , \"sp\"", false, true, {"Mixed", "q", "plain", " \"sp\""}, "mixed quoting"},
      {"\"A\",\"B\",\"C\",\"D\"", true, true, {"A", "D", "B", "C"}, "fbexport.txt order"},
      {"\"" + k200 + "\",\"1\"", false, true, {k200.substr(0, 128), "1"}, "a 200-byte field keeps 128"},
      {"\"" + kLongUtf8 + "\",\"1\"", false, true, {std::string(127, 'a'), "1"}, "cut before a split character"},
      {"\"Name  \"  ,\"1\"", false, true, {"Name", "Name"}, "no quote-comma pair: read as a list line"},
      {"\"Na\"me\",\"1\"", false, true, {"Na\"me", "1"}, "a lone quote inside a quoted field is kept"},
      {"\"Jos\xC3\xA9\",\"+33 1 23\"", false, true, {"Jos\xC3\xA9", "+33 1 23"}, "UTF-8 kept as it is"},
  };
  for (const Case& c : cases) {
    FaxBookRecord r;
    // ASSERT stops the whole test at the first case whose entry or no-entry outcome is wrong,
    // because the field check would mean nothing after that.
    ASSERT_EQ(ParseFaxBookImportLine(c.line, c.fbexport, &r), c.entry) << c.why;
    // A rejected line has no fields worth checking, so r is not inspected.
    if (!c.entry) continue;
    Fields want = c.fields;
    // Pads the expected fields with empty strings up to kFaxBookFields; for example {"A", "B,C",
    // "D"} gets empty strings after its third value, matching a record whose later fields are
    // empty.
    want.resize(kFaxBookFields);
    EXPECT_EQ(FieldsOf(r), want) << c.why;
  }
  // The name test is expected to ignore letter case and the directories before the name, and to
  // reject a name that carries a further suffix.
  EXPECT_TRUE(IsFbExportFile("/any/where/FBExport.TXT"));
  EXPECT_FALSE(IsFbExportFile("/any/fbexport.txt.bak"));
}

TEST_F(TransferTest, ImportOfWholeFilesWithAndWithoutBom) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    const char* why;
  } cases[] = {
      {"\xEF\xBB\xBF\"Ann\",\"1\"\r\n\"Bob\",\"2\"\r\n", {"Ann", "Bob"}, "BOM skipped, CR LF"},
      {"\"Ann\",\"1\"\nBob,2\n\n,9\nCarl", {"Ann", "Bob", "Carl"}, "LF, blank and empty-name lines skipped, no end"},
      {"\"\xEF\xBB\xBFZ\",\"1\"\n", {"\xEF\xBB\xBFZ"}, "a BOM inside a line is data"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty book and entry number 0, so the numbers checked below begin
    // at 0 every time.
    WriteAll(s_.path, std::vector<uint8_t>{});
    s_.next_entry_number = 0;
    FakeFaxBookView view;
    // Each case's first row has a digit in its number, so no header question is asked; the prompt
    // count is checked at the end.
    EXPECT_EQ(ImportFaxBookText(view, s_, c.text, false), 1) << c.why;
    // The view and the written file must hold the same names in the same order.
    EXPECT_EQ(view.Column(kRecipient), c.names) << c.why;
    std::vector<FaxBookRecord> file = ReadBook(s_.path);
    ASSERT_EQ(file.size(), c.names.size()) << c.why;
    for (size_t i = 0; i < file.size(); ++i) {
      // Entry numbers run 0, 1, 2 in import order, starting from the next_entry_number reset
      // above.
      EXPECT_EQ(file[i].entry_number, static_cast<int32_t>(i));
      EXPECT_EQ(file[i].Recipient(), c.names[i]);
    }
  }
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(TransferTest, ImportFileByNameAndFailures) {
  const std::string file = s_.faxnums_dir + "/fbexport.txt";
  // The file name fbexport.txt selects that field order, so the fourth field "D" becomes the fax
  // number, as in the table case giving {"A", "D", "B", "C"}.
  std::ofstream(file) << "\"A\",\"B\",\"C\",\"D\"\r\n";
  prompter_.Script({kPromptNo});  // "D" holds no digit: offered as a header, kept
  EXPECT_EQ(ImportFaxBookFile(view_, s_, file), 1);
  prompter_.Clear();
  ASSERT_EQ(view_.RowCount(), 1);
  // "D" in the fax number proves that the fbexport order was used for a file opened by name.
  EXPECT_STREQ(view_.items[0].row.FaxNumber(), "D");
  // A missing import file returns -1, and its FB13 message names the file.
  EXPECT_EQ(ImportFaxBookFile(view_, s_, s_.faxnums_dir + "/none.csv"), -1);
  EXPECT_EQ(prompter_.Last().text, "FB13, While importing to a FaxBook, could not open:\n" + s_.faxnums_dir + "/none.csv");

  // The book is gone: each entry fails to open it; No goes on, Yes stops.
  s_.path = s_.faxnums_dir + "/gone.fbk";
  prompter_.Clear();
  // The four answers: Ok to the first open failure, No to stopping, Ok to the second failure, then
  // Yes, which stops before "c,3" is tried.
  prompter_.Script({kPromptOk, kPromptNo, kPromptOk, kPromptYes});
  // An import stopped by the user returns 0.
  EXPECT_EQ(ImportFaxBookText(view_, s_, "a,1\nb,2\nc,3\n", false), 0);
  auto req = prompter_.Requests();
  // Exactly four prompts proves that the third line never reached the book.
  ASSERT_EQ(req.size(), 4u);
  EXPECT_EQ(req[0].text, "Can not Open FaxBook:\n" + s_.path);
  EXPECT_EQ(req[0].caption, "Import to FaxBook");
  EXPECT_EQ(req[1].text, "Do you want to stop importing?");
  // The stop question defaults to No, so an unthinking Enter keeps importing.
  EXPECT_EQ(req[1].default_answer, kPromptNo);
}

TEST_F(TransferTest, AHeaderRowIsOfferedAndQuotedFieldsMayHoldLineBreaks) {
  // The first row's number "Fax" has no digit, so it is offered as a header; the quoted fields
  // hold CR LF, lone LF and doubled quotes.
  const std::string contacts =
      "Name,Fax,Company\r\n"
      "\"Ann Lee\",\"555-0101\",\"Acme\r\nWest Wing\"\r\n"
      "\"Bob \"\"Bo\"\" Smith\",\"555-0102\",\"line one\nline two\nline three\"\n"
      "Cy,5550103,plain\n";
  struct Case {
    int answer;
    std::vector<std::string> names;
    const char* why;
  } cases[] = {
      {kPromptYes, {"Ann Lee", "Bob \"Bo\" Smith", "Cy"}, "the header is skipped on Yes"},
      {kPromptNo, {"Name", "Ann Lee", "Bob \"Bo\" Smith", "Cy"}, "and imported on No"},
  };
  for (const Case& c : cases) {
    WriteAll(s_.path, std::vector<uint8_t>{});
    s_.next_entry_number = 0;
    prompter_.Clear();
    prompter_.Script({c.answer});
    FakeFaxBookView view;
    EXPECT_EQ(ImportFaxBookText(view, s_, contacts, false), 1) << c.why;
    // Only the header question is asked; the line breaks inside quotes raise no prompt.
    ASSERT_EQ(prompter_.Count(), 1u) << c.why;
    EXPECT_EQ(prompter_.Last().caption, "Import to FaxBook");
    // The header question shows the candidate row's fax number.
    EXPECT_NE(prompter_.Last().text.find("Fax Number: Fax"), std::string::npos) << prompter_.Last().text;
    std::vector<FaxBookRecord> file = ReadBook(s_.path);
    std::vector<std::string> names;
    for (const FaxBookRecord& r : file) names.push_back(r.Recipient());
    EXPECT_EQ(names, c.names) << c.why;
    // Indexes the first of the three data rows whether or not the header was kept: 3 names give 0,
    // 4 give 1.
    const size_t at = c.names.size() - 3;
    // Each character of the quoted CR LF becomes a blank, so two blanks join the parts.
    EXPECT_STREQ(file[at].text[kField1], "Acme  West Wing") << "CR LF inside quotes: blanks, one entry";
    // Each lone LF inside quotes becomes one blank.
    EXPECT_STREQ(file[at + 1].text[kField1], "line one line two line three");
    EXPECT_STREQ(file[at + 1].FaxNumber(), "555-0102");
    EXPECT_STREQ(file[at + 2].text[kField1], "plain");
  }

  // A first row with a digit in its number is an entry, and nothing is asked.
  prompter_.Clear();
  WriteAll(s_.path, std::vector<uint8_t>{});
  FakeFaxBookView view;
  EXPECT_EQ(ImportFaxBookText(view, s_, "Ann,555 0101\n", false), 1);
  EXPECT_EQ(prompter_.Count(), 0u);
  EXPECT_EQ(ReadBook(s_.path).size(), 1u);

  // A quote that never closes does not swallow the rest of the file.
  EXPECT_EQ(NextImportRecordLength("\"Ann,1\nBob,2\n"), 7u);
  // A closed quote carries its line break into the record: "Ann,", "\"a", LF, "b\"", ",1" and the
  // final LF make 12 bytes.
  EXPECT_EQ(NextImportRecordLength("Ann,\"a\nb\",1\nBob"), 12u);
  // The quote is not at a field start, so the first LF ends the record: 12 bytes including it.
  EXPECT_EQ(NextImportRecordLength("5\" floppy,1\nBob"), 12u) << "a quote inside an unquoted field is text";
}

TEST_F(TransferTest, TitleIsUpdatedEveryHundredEntries) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "n" + std::to_string(i) + ",1\n";
  EXPECT_EQ(ImportFaxBookText(view_, s_, text, false), 1);
  // 250 entries cross the hundred mark twice, at 100 and 200, giving two progress calls; the final
  // title still shows all 250.
  EXPECT_EQ(view_.progress_calls, 2);
  EXPECT_EQ(view_.titles.back(), "Tarvix for Windows FaxBooks, book.fbk - 250 Recipients");
  EXPECT_EQ(ReadBook(s_.path).size(), 250u);
}

TEST_F(TransferTest, ExportIsReadBackByPythonsCsvModuleToTheSameFields) {
  // The rows hold commas, embedded and trailing quotes, a field of exactly 128 bytes, a tab and
  // UTF-8, each of which the CSV quoting must survive.
  const std::vector<Fields> rows = {
      {"Ann", "555-1234", "", "", "", "", "", ""},
      {"Smith, Jones & Co", "+1 (212) 555-0100", "a \"quoted\" word", "ends with \"", "", "f4", "", "f6"},
      {"Jos\xC3\xA9 M\xC3\xBCller", "0049 30 1234", std::string(128, 'x'), "tab\there", "", "", "", "last"},
  };
  for (const Fields& f : rows) {
    FaxBookRecord r;
    for (int i = 0; i < kFaxBookFields; ++i) r.Set(i, f[i].c_str());
    view_.AddRow(r);
  }
  // Only row 1 is selected, so the later selection-only export writes just that row.
  view_.items[1].selected = true;
  const std::string out = s_.faxnums_dir + "/fe000001.txt";
  // Exporting all entries returns the number of rows written.
  EXPECT_EQ(ExportFaxBookEntries(view_, out, true), 3);
  EXPECT_EQ(ExportFaxBookEntries(view_, out, false), 1);  // appends the selected row
  // The view must be enabled again after the export.
  EXPECT_TRUE(view_.enabled);

  const std::string script = dir_.Sub("read.py");
  // The script joins fields with byte 0x1e and ends rows with 0x1d; neither byte occurs in the
  // data, so field and row boundaries survive the comparison.
  std::ofstream(script) << "import csv, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    for row in csv.reader(f):\n"
                           "        sys.stdout.write('\\x1e'.join(row) + '\\x1d')\n";
  // Needs python3 on the PATH; its csv module serves as an outside reader of the export.
  FILE* p = popen(("python3 " + script + " " + out).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
  // A nonzero status means the script failed, for example on bytes that are not UTF-8.
  ASSERT_EQ(pclose(p), 0);
  std::string want;
  // Expected order: the three rows from the full export, then row 1 again from the append.
  for (const Fields* f : {&rows[0], &rows[1], &rows[2], &rows[1]}) {
    for (size_t i = 0; i < f->size(); ++i) want += (i ? "\x1e" : "") + (*f)[i];
    want += "\x1d";
  }
  EXPECT_EQ(got, want);

  // And our own import reads the export back to the same fields.
  FakeFaxBookView back;
  // Our own import reads the same file back to four rows; the name is not fbexport.txt, so fields
  // keep their written order.
  EXPECT_EQ(ImportFaxBookFile(back, s_, out), 1);
  ASSERT_EQ(back.RowCount(), 4);
  // Row 1 checks the commas and quotes; row 2 checks the 128-byte field, the tab and UTF-8.
  EXPECT_EQ(FieldsOf(back.items[1].row), rows[1]);
  EXPECT_EQ(FieldsOf(back.items[2].row), rows[2]);
}

TEST_F(TransferTest, ExportRefusals) {
  EXPECT_EQ(ExportFaxBookEntries(view_, s_.faxnums_dir + "/x.txt", true), -1);
  EXPECT_EQ(prompter_.Last().text, "There are no Entries in the FaxBook");
  view_.AddRow(MakeEntry("A", "1"));
  // The book now has a row, but none is selected, so a selection-only export is refused.
  EXPECT_EQ(ExportFaxBookEntries(view_, s_.faxnums_dir + "/x.txt", false), -1);
  EXPECT_EQ(prompter_.Last().text, "Please make a selection");
  struct stat st;
  // stat failing shows that neither refusal created the file.
  EXPECT_NE(stat((s_.faxnums_dir + "/x.txt").c_str(), &st), 0);  // nothing written
  // A path under a directory that does not exist cannot be opened; the message ends with a
  // newline.
  EXPECT_EQ(ExportFaxBookEntries(view_, dir_.Sub("no/such/dir.txt"), true), -1);
  EXPECT_EQ(prompter_.Last().text, "Unable to open:\n" + dir_.Sub("no/such/dir.txt") + "\n");
  EXPECT_TRUE(view_.enabled);
}

TEST_F(TransferTest, ExportFileIsAppendedToAfterYesOrANewNameIsProposed) {
  const std::string existing = s_.faxnums_dir + "/fe000001.txt";
  std::ofstream(existing) << "\"Old\",\"1\"\r\n";
  std::string proposed;
  prompter_.Script({kPromptNo});
  // Answering No returns 0 and proposes the next free name, fe000002.txt, because fe000001.txt
  // exists.
  EXPECT_EQ(PrepareExportFile(this, s_.faxnums_dir, existing, &proposed), 0);
  EXPECT_EQ(prompter_.Last().text, existing + "\nexists.\n\nDo you want to append to it?");
  EXPECT_EQ(proposed, s_.faxnums_dir + "/fe000002.txt");
  prompter_.Script({kPromptYes});
  // Yes returns 1, allowing the export to append to the existing file.
  EXPECT_EQ(PrepareExportFile(this, s_.faxnums_dir, existing, &proposed), 1);
  // Three selected rows appended after the old line.
  for (const char* n : {"A", "B", "C", "D"}) view_.AddRow(MakeEntry(n, "1"));
  for (int i : {0, 2, 3}) view_.items[i].selected = true;
  // Only rows 0, 2 and 3 are selected, so A, C and D are appended, each with all fields quoted and
  // a CR LF ending.
  EXPECT_EQ(ExportFaxBookEntries(view_, existing, false), 3);
  std::ifstream in(existing);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "\"Old\",\"1\"\r\n\"A\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
                       "\"C\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n\"D\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  // A new file is created empty.
  EXPECT_EQ(PrepareExportFile(this, s_.faxnums_dir, s_.faxnums_dir + "/new.txt", &proposed), 1);
  struct stat st;
  ASSERT_EQ(stat((s_.faxnums_dir + "/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // A file that cannot be created returns 0, after a message naming it.
  EXPECT_EQ(PrepareExportFile(this, s_.faxnums_dir, dir_.Sub("no/dir/x.txt"), &proposed), 0);
  EXPECT_EQ(prompter_.Last().text, "Unable to create:\n" + dir_.Sub("no/dir/x.txt") + "\n");
}

TEST_F(TransferTest, ProposedExportNameSkipsExistingFiles) {
  // Numbering starts at fe000001.txt and skips a name that is already taken.
  EXPECT_EQ(ProposeExportName(s_.faxnums_dir), s_.faxnums_dir + "/fe000001.txt");
  std::ofstream(s_.faxnums_dir + "/fe000001.txt") << "x";
  EXPECT_EQ(ProposeExportName(s_.faxnums_dir), s_.faxnums_dir + "/fe000002.txt");
}

TEST_F(TransferTest, RemoveDuplicatesTableOfChecks) {
  // to_and_fax compares the first two fields only; field1 compares only the third, since unlisted
  // array elements are false.
  std::array<bool, 8> to_and_fax{true, true}, field1{false, false, true};
  struct Case {
    std::vector<FaxBookRecord> book;
    std::array<bool, 8> checked;
    std::vector<std::string> kept;  // Recipient/Fax of the kept entries
    uint32_t removed, saved;
    const char* why;
  } cases[] = {
      {{MakeEntry("A", "1"), MakeEntry("a", "1"), MakeEntry("A", "2")}, to_and_fax, {"A/1", "A/2"}, 1, 2,
       "case-blind, the first of a set is kept"},
      {{MakeEntry("A", "1"), MakeEntry("B", "2")}, field1, {"A/1", "B/2"}, 0, 2,
       "Field 1 empty in both: not duplicates"},
      {{MakeEntry("A", "1", "x"), MakeEntry("B", "2", "X"), MakeEntry("C", "3")}, field1, {"A/1", "C/3"}, 1, 2,
       "Field 1 equal ignoring case"},
      {{MakeEntry("A", "1", "", 1), MakeEntry("A", "1"), MakeEntry("a", "1")}, to_and_fax, {"A/1"}, 1, 1,
       "a dead entry is left out and not processed"},
  };
  for (const Case& c : cases) {
    // Each case writes a fresh book, because the previous case may have rewritten it.
    WriteAll(s_.path, EncodeFaxBook(c.book));
    prompter_.Clear();
    std::atomic<bool> abort{false};
    NullProgress progress;
    DuplicateRemovalResult res = RemoveFaxBookDuplicates(s_.path, c.checked, abort, progress);
    EXPECT_TRUE(res.completed) << c.why;
    EXPECT_EQ(res.counters.removed, c.removed) << c.why;
    EXPECT_EQ(res.counters.saved, c.saved) << c.why;
    // The completion message appears even when nothing was removed.
    EXPECT_EQ(prompter_.Last().text, "[Remove Duplicate FaxBook Entries] is complete.") << c.why;
    if (c.removed) {
      std::vector<std::string> kept;
      for (const FaxBookRecord& r : ReadBook(s_.path)) kept.push_back(std::string(r.Recipient()) + "/" + r.FaxNumber());
      EXPECT_EQ(kept, c.kept) << c.why;
    } else {
      // Without removals the file must stay byte for byte as written, not be rewritten.
      EXPECT_EQ(ReadAll(s_.path), EncodeFaxBook(c.book)) << c.why << ": untouched when nothing was removed";
    }
  }
  // Every counter prints as eight zero-padded digits; UnProcessed shows zero, matching total 3
  // minus processed 3.
  DuplicateCounters c{3, 1, 3, 2};
  EXPECT_EQ(DuplicateCountersText(c),
            "Total--------:00000003 Removed Dups-:00000001\nProcessed----:00000003 UnProcessed--:00000000\n"
            "                       Saved--------:00000002");
}

TEST_F(TransferTest, RemoveDuplicatesOfTenThousandEntriesKeepsExactlyOneOfEach) {
  // 7,000 distinct entries; 3,000 more repeat earlier ones in another letter case, spread
  // through the book.
  std::mt19937 rng(1234);
  std::vector<FaxBookRecord> book;
  int dups_left = 3000;
  for (int i = 0; i < 7000; ++i) {
    book.push_back(MakeEntry("Name " + std::to_string(i), "555-" + std::to_string(i)));
    // After each original, each draw below 30 of 100 adds one more upper-case duplicate while any
    // of the 3,000 remain.
    while (dups_left > 0 && rng() % 100 < 30) {
      // rng % (i + 1) picks from 0 to i, so each duplicate follows its original and the first of
      // each set is an original.
      const int of = static_cast<int>(rng() % (i + 1));  // an entry already in the book
      book.push_back(MakeEntry("NAME " + std::to_string(of), "555-" + std::to_string(of), "extra"));
      --dups_left;
    }
  }
  // Duplicates left over after the loop are appended at the end, in lower case.
  for (; dups_left > 0; --dups_left) {
    const int of = static_cast<int>(rng() % 7000);
    book.push_back(MakeEntry("name " + std::to_string(of), "555-" + std::to_string(of), "extra"));
  }
  ASSERT_EQ(book.size(), 10000u);
  WriteAll(s_.path, EncodeFaxBook(book));
  std::atomic<bool> abort{false};
  NullProgress progress;
  // Only Recipient and fax number are compared, case-blind, so "NAME 5" matches "Name 5" even
  // though its Field 1 is "extra".
  DuplicateRemovalResult res = RemoveFaxBookDuplicates(s_.path, {true, true}, abort, progress);
  EXPECT_EQ(res.counters.total, 10000u);
  EXPECT_EQ(res.counters.removed, 3000u);
  EXPECT_EQ(res.counters.saved, 7000u);
  EXPECT_EQ(progress.shown.size(), 12u);  // the start, every thousand, the end
  std::vector<FaxBookRecord> after = ReadBook(s_.path);
  ASSERT_EQ(after.size(), 7000u);
  std::set<std::string> names;
  for (const FaxBookRecord& r : after) {
    // insert returns false for a name already seen, so any surviving duplicate fails here.
    EXPECT_TRUE(names.insert(r.Recipient()).second);
    EXPECT_STREQ(r.text[kField1], "");  // the originals came first and are the ones kept
  }
}

TEST_F(TransferTest, AbortLeavesTheBookAndNoResultFile) {
  // Every entry matches every other, so the run would remove 2,999 if it were allowed to finish.
  std::vector<FaxBookRecord> book(3000, MakeEntry("Same", "1"));
  WriteAll(s_.path, EncodeFaxBook(book));
  std::atomic<bool> abort{false};
  class AbortingProgress : public DuplicateRemovalView {
   public:
    std::atomic<bool>* flag;
    void ShowCounters(const std::string&) override {}
    void Pause(uint32_t ms) override {
      // Setting the shared flag in the first 128 ms pause simulates a click on Abort.
      if (ms == 128) *flag = true;  // the user clicks Abort at the first pause
    }
  } progress;
  progress.flag = &abort;
  DuplicateRemovalResult res = RemoveFaxBookDuplicates(s_.path, {true, true}, abort, progress);
  EXPECT_FALSE(res.completed);
  EXPECT_FALSE(res.removed);
  // Processing stops at 1,000, so that pause comes after the first thousand entries.
  EXPECT_EQ(res.counters.processed, 1000u);
  // An aborted run leaves the book byte for byte unchanged.
  EXPECT_EQ(ReadAll(s_.path), EncodeFaxBook(book));
  // The folder lists only the book, so no result file remains after the abort.
  EXPECT_EQ(ListFaxBooks(s_.faxnums_dir), (std::vector<std::string>{"book.fbk"}));
  // An abort shows no message.
  EXPECT_EQ(prompter_.Count(), 0u);
  // A missing book: its message and nothing else.
  RemoveFaxBookDuplicates(s_.faxnums_dir + "/none.fbk", {true, true}, abort, progress);
  EXPECT_EQ(prompter_.Last().text, "Can not open FaxBook:\r\n" + s_.faxnums_dir + "/none.fbk");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix Remove Duplicate FaxBook Entries");
}

// A child rewrites the book (duplicate removal, or the load's compaction) and is killed
// with SIGKILL after a seeded random delay; the book must then be exactly the old one or
// exactly the new one.
TEST_F(TransferTest, KillDuringARewriteLeavesTheOldBookOrTheNewOne) {
  std::vector<FaxBookRecord> book;
  for (int i = 0; i < 2500; ++i) {
    // Names repeat after 1,600 entries, so there are duplicates, and the fourth argument differs
    // where i % 7 == 3; both rewrites must change the bytes, as asserted below.
    book.push_back(MakeEntry("N" + std::to_string(i % 1600), "1", "", (i % 7 == 3) ? 1u : 0u, i));
  }
  const std::vector<uint8_t> old_bytes = EncodeFaxBook(book);
  // The two outcomes, computed by running each rewrite to its end once.
  std::vector<uint8_t> dedup_bytes, load_bytes;
  {
    WriteAll(s_.path, old_bytes);
    std::atomic<bool> abort{false};
    NullProgress progress;
    RemoveFaxBookDuplicates(s_.path, {true, true}, abort, progress);
    dedup_bytes = ReadAll(s_.path);
    WriteAll(s_.path, old_bytes);
    FakeFaxBookView view;
    LoadFaxBook(view, s_);
    load_bytes = ReadAll(s_.path);
  }
  // If a rewrite kept the old bytes, old and new outcomes could not be told apart.
  ASSERT_NE(dedup_bytes, old_bytes);
  ASSERT_NE(load_bytes, old_bytes);

  // The child does one full rewrite and leaves through _exit, which runs no atexit handlers and
  // flushes no stdio buffers copied from the test process.
  auto run_child = [&](bool dedup) {
    pid_t child = fork();
    if (child == 0) {
      std::atomic<bool> abort{false};
      NullProgress progress;
      if (dedup) {
        RemoveFaxBookDuplicates(s_.path, {true, true}, abort, progress);
      } else {
        FakeFaxBookView view;
        LoadFaxBook(view, s_);
      }
      _exit(0);
    }
    return child;
  };
  // How long a whole rewrite takes here: the kills are spread over one and a half times it.
  long span_us[2] = {0, 0};
  for (int dedup = 0; dedup < 2; ++dedup) {
    WriteAll(s_.path, old_bytes);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = run_child(dedup == 1);
    ASSERT_GE(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    span_us[dedup] = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                         .count() * 3 / 2 + 1;
  }

  // A fixed seed makes the kill delays repeatable when a round fails.
  std::mt19937 rng(20261212);
  int saw_old = 0, saw_new = 0;
  for (int round = 0; round < 40; ++round) {
    // Even rounds run duplicate removal, odd ones the load's compaction, 20 of each.
    const bool dedup = round % 2 == 0;
    WriteAll(s_.path, old_bytes);
    // The delay lies between 0 and one and a half times the measured duration of that kind of run.
    const unsigned delay_us = static_cast<unsigned>(rng() % span_us[dedup ? 1 : 0]);
    pid_t child = run_child(dedup);
    ASSERT_GE(child, 0);
    usleep(delay_us);
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy its writes.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<uint8_t> now = ReadAll(s_.path);
    const std::vector<uint8_t>& fresh = dedup ? dedup_bytes : load_bytes;
    // Any mixed or partial file fails here; the message gives the round, the delay and the size
    // found.
    ASSERT_TRUE(now == old_bytes || now == fresh) << "round " << round << " after " << delay_us << " us: "
                                                  << now.size() << " bytes";
    (now == old_bytes ? saw_old : saw_new)++;
  }
  // Both outcomes were reached, so kills fell before and after the replacement.
  EXPECT_GT(saw_old, 0);
  // Both counts above zero show that kills landed both before and after the file was replaced.
  EXPECT_GT(saw_new, 0);
}
