// Merge fields of a rendered cover page: which tags are found, what they become, and the
// side file that carries the values to the editor's print mode.
#include <gtest/gtest.h>

#include <fstream>

#include "coverpage/cover_merge.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace tarvix::coverpage;

namespace {

// Shared values for the cases. mf[0] and mf[5] are set, and the tag table expects MF1 and MF6 to
// yield them, so a field tag's number is one above its index; every other mf entry stays empty.
CoverMergeValues Ann() {
  CoverMergeValues v;
  v.first_name = "Ann";
  v.last_name = "Example";
  v.whole_name = "Ann Q Example";
  v.email = "ann@example.org";
  v.day = "Sun";
  v.date = "12/13/2026";
  v.time = "01:02:03pm";
  v.mf[0] = "Acme Ltd";
  v.mf[5] = "Sixth";
  return v;
}

// Each case gives an input, the expected output and a reason that is printed on failure. For the
// reach cases: a 13-character tag name still finds its ']' and is kept as unknown. With 14
// characters the opening is skipped. In both cases the later [%$%WN] is still replaced.
TEST(CoverMergeTest, TagsAreReplacedByTheRulesOfTheMessage) {
  struct Case {
    const char* text;
    const char* want;
    const char* why;
  } cases[] = {
      {"To: [%$%WN]", "To: Ann Q Example", "whole name"},
      {"[%$%FN]/[%$%LN]/[%$%EA]", "Ann/Example/ann@example.org", "first, last, address"},
      {"[%$%fnorea] [%$%LNorEA] [%$%WnOrEa]", "Ann Example Ann Q Example", "the 'or e-mail' forms, any case"},
      {"[%$%wn]", "Ann Q Example", "tags are case-blind"},
      {"[%$%DY] [%$%DT] [%$%TM]", "Sun 12/13/2026 01:02:03pm", "day, date, time as given"},
      {"[%$%TS]", "Sun, 12/13/2026 01:02:03pm", "time stamp"},
      {"[%$%MF1]|[%$%MF2]|[%$%MF6]|[%$%MF10]", "Acme Ltd||Sixth|", "FaxBook fields; the ones not set are empty"},
      {"[%$%MF11] [%$%MF0] [%$%MF01]", "[%$%MF11] [%$%MF0] [%$%MF01]", "no such field: left as written"},
      {"[%$%XX] and [%$%]", "[%$%XX] and [%$%]", "unknown tags stay"},
      {"[%$%WN", "[%$%WN", "no closing bracket"},
      {"[%$%abcdefghijklm] [%$%WN]", "[%$%abcdefghijklm] Ann Q Example", "13 characters reach: unknown"},
      {"[%$%abcdefghijklmn][%$%WN]", "[%$%abcdefghijklmn]Ann Q Example", "']' beyond reach: opening skipped"},
      {"[%$%[%$%WN]", "[%$%[%$%WN]", "the name runs to the first bracket: unknown, all stays"},
      {"[%$%WN][%$%FN]", "Ann Q ExampleAnn", "tags side by side"},
      {"Café [%$%WN] €", "Café Ann Q Example €", "bytes around stay as they are"},
      {"no tags here", "no tags here", "plain text"},
      {"", "", "empty"},
  };
  // Built once; ReplaceCoverMergeTags only reads it, so all cases share the same values.
  const CoverMergeValues v = Ann();
  for (const Case& c : cases) EXPECT_EQ(ReplaceCoverMergeTags(c.text, v), c.want) << c.why;
}

// Spans hold byte offsets, so the non-ASCII word before the first tag checks that begin counts
// bytes. The unknown [%$%XX] yields no span, which leaves exactly two. An opening without the
// second '%' is not a tag.
TEST(CoverMergeTest, SpansGiveTheBytesOfEachKnownTag) {
  const std::string text = "Für [%$%WN], [%$%XX] on [%$%dt]";
  const auto spans = FindCoverMergeTags(text, Ann());
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(text.substr(spans[0].begin, spans[0].length), "[%$%WN]");
  EXPECT_EQ(spans[0].value, "Ann Q Example");
  EXPECT_EQ(text.substr(spans[1].begin, spans[1].length), "[%$%dt]");
  EXPECT_EQ(spans[1].value, "12/13/2026");
  EXPECT_TRUE(HoldsCoverMergeTag(text));
  EXPECT_FALSE(HoldsCoverMergeTag("[%$ WN]"));
}

// Per the table, the first word is the first name and the last word the last name. A single word
// fills both. An angle-bracket address is dropped, and a parenthesised comment after an address
// gives the name. A quoted name keeps its comma, so "Smith," becomes the first name. An address
// alone leaves all three empty.
TEST(CoverMergeTest, NamesAreSplitAsTheMessageSplitsThem) {
  struct Case {
    const char* to;
    const char* whole;
    const char* first;
    const char* last;
  } cases[] = {
      {"Bob Smith", "Bob Smith", "Bob", "Smith"},
      {"  Bob  ", "Bob", "Bob", "Bob"},
      {"Mary Ann van Dyke", "Mary Ann van Dyke", "Mary", "Dyke"},
      {"Bob Smith <bob@example.org>", "Bob Smith", "Bob", "Smith"},
      {"bob@example.org (Bob Smith)", "Bob Smith", "Bob", "Smith"},
      {"\"Smith, Bob\" <bob@example.org>", "Smith, Bob", "Smith,", "Bob"},
      {"<bob@example.org>", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    CoverMergeValues v;
    SplitRecipientNames(c.to, &v);
    EXPECT_EQ(v.whole_name, c.whole) << c.to;
    EXPECT_EQ(v.first_name, c.first) << c.to;
    EXPECT_EQ(v.last_name, c.last) << c.to;
  }
}

// The "\r\n" in mf[2] comes back as two spaces, so each line break byte becomes a space. The '='
// inside mf[9] survives the round trip.
TEST(CoverMergeTest, SideFileCarriesEveryValueAndNoLineBreak) {
  TempDir dir;
  const std::string path = dir.path() + "/DaskinMerge.tmp";
  CoverMergeValues v = Ann();
  v.mf[2] = "two\r\nlines";
  v.mf[9] = "a=b";
  ASSERT_TRUE(WriteCoverMergeFile(path, v));
  CoverMergeValues back;
  ASSERT_TRUE(ReadCoverMergeFile(path, &back));
  v.mf[2] = "two  lines";
  EXPECT_EQ(back, v);
  // back still holds the values just read, so the next check shows that a failed read resets it to
  // defaults.
  EXPECT_FALSE(ReadCoverMergeFile(dir.path() + "/missing", &back));
  EXPECT_EQ(back, CoverMergeValues{});
  // Lines that are not values are passed over; derived names are not stored.
  const CoverMergeValues odd = DecodeCoverMergeFile("junk\nTS=x\nWNorEA=y\nwn=Zed\r\nMF3=c\n");
  EXPECT_EQ(odd.whole_name, "Zed");
  EXPECT_EQ(odd.mf[2], "c");
  EXPECT_EQ(odd.first_name, "");
}

TEST(CoverMergeTest, FileCheckFindsAnOpeningAcrossBlocks) {
  TempDir dir;
  const std::string path = dir.path() + "/a.cvr";
  {
    // 65534 filler bytes put the "[%$%" opening across offset 65536, so the tag is only found if a
    // check that reads in blocks joins their edges.
    std::ofstream out(path, std::ios::binary);
    out << std::string(65536 - 2, 'x') << "[%$%WN]";
  }
  EXPECT_TRUE(FileHoldsCoverMergeTag(path));
  {
    std::ofstream out(path, std::ios::binary);
    // A file with no tag and a missing file both give false.
    out << "{\\rtf1 To: Bob}";
  }
  EXPECT_FALSE(FileHoldsCoverMergeTag(path));
  EXPECT_FALSE(FileHoldsCoverMergeTag(dir.path() + "/none.cvr"));
}

}  // namespace
