// The list windows' column widths on first open: the short columns at their texts' width,
// the default widths of the free-text columns at the font, and the spare width of a wide
// window given to the free-text columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "desk/log_columns.h"

using namespace tarvix;

namespace {

int Sum(const std::vector<int>& v) {
  return std::accumulate(v.begin(), v.end(), 0);
}

}  // namespace

TEST(LogColumns, SpareWidthGoesToTheTextColumnsAndFillsTheList) {
  // The OutBox's defaults: 746 pixels in all.
  const std::vector<int> base = {80, 66, 63, 114, 114, 114, 125, 36, 34};
  struct Case {
    const char* what;
    std::vector<int> wanted;
    int available;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"a narrow window keeps the defaults (scrolls)", {200, 120, 90, 0, 0, 0, 0, 0, 0}, 600, base},
      {"exactly the defaults' width", {200, 120, 90, 0, 0, 0, 0, 0, 0}, 746, base},
      {"spare below what the texts lack: shared by what each lacks",
       {180, 116, 63, 0, 0, 0, 0, 0, 0}, 746 + 75, {80 + 50, 66 + 25, 63, 114, 114, 114, 125, 36, 34}},
      {"texts whole, the rest by the defaults' shares",
       {100, 86, 63, 0, 0, 0, 0, 0, 0}, 746 + 40 + 209, {80 + 20 + 80, 66 + 20 + 66, 63 + 63, 114, 114, 114, 125, 36, 34}},
      {"texts already fit", {50, 50, 50, 0, 0, 0, 0, 0, 0}, 746 + 209, {160, 132, 126, 114, 114, 114, 125, 36, 34}},
  };
  for (const Case& c : cases) {
    const std::vector<int> got = FitLogColumns(base, c.wanted, c.available, 3);
    EXPECT_EQ(got, c.expected) << c.what;
    if (c.available > Sum(base)) {
      EXPECT_EQ(Sum(got), c.available) << c.what << ": no blank strip, no scrolling";
    }
    for (size_t i = 3; i < base.size(); ++i) EXPECT_EQ(got[i], base[i]) << c.what << ": column " << i;
  }
  // A cut Mode ("Fine 200x200") and Error header are made whole before the text columns
  // take the rest.
  const std::vector<int> wanted = {100, 66, 63, 114, 114, 114, 125, 40, 80};
  EXPECT_EQ(FitLogColumns(base, wanted, 746 + 70 + 209, 3),
            (std::vector<int>{80 + 20 + 80, 66 + 66, 63 + 63, 114, 114, 114, 125, 40, 80}));
  EXPECT_EQ(FitLogColumns(base, wanted, 746 + 35, 3),
            (std::vector<int>{80, 66, 63, 114, 114, 114, 125, 40, 80}))
      << "too little room for everything: Mode and Error stay whole, the list scrolls";
}

// Long recipients, numbers and subjects that do not all fit: the short columns keep their
// texts whole and give up what they do not need ("Connection" 125 pixels wide for "OK"),
// and the text columns share what is left by what each lacks.
TEST(LogColumns, ShortColumnsAreAsWideAsTheirTextsWhateverTheTextColumnsLack) {
  const std::vector<int> base = {80, 66, 63, 114, 114, 114, 125, 36, 34};
  const std::vector<int> wanted = {240, 130, 170, 110, 110, 110, 70, 40, 82};
  for (int available : {800, 900, 1000, 1360}) {
    const std::vector<int> got = FitLogColumns(base, wanted, available, 3);
    for (size_t i = 3; i < base.size(); ++i) EXPECT_EQ(got[i], wanted[i]) << available << ": column " << i;
    for (size_t i = 0; i < 3; ++i) EXPECT_GE(got[i], base[i]) << available << ": column " << i;
    EXPECT_EQ(Sum(got), available) << available << ": the list fills the window";
    if (available >= Sum(wanted)) {
      for (size_t i = 0; i < 3; ++i) EXPECT_GE(got[i], wanted[i]) << available << ": column " << i << " whole";
    }
  }
  // 900 pixels: 522 for the short columns, 209 for the defaults, 169 shared by what the
  // text columns lack (160, 64, 107), the rounding's rest to the first.
  EXPECT_EQ(FitLogColumns(base, wanted, 900, 3), (std::vector<int>{80 + 81 + 2, 66 + 32, 63 + 54, 110, 110, 110, 70, 40, 82}));
  // Every column of a FaxBook is free text: the spare width goes to all of them.
  const std::vector<int> book = {164, 148, 113, 75, 75, 75, 66, 61};
  const std::vector<int> fitted = FitLogColumns(book, {}, 1360, 8);
  EXPECT_EQ(Sum(fitted), 1360);
  for (size_t i = 0; i < book.size(); ++i) EXPECT_GT(fitted[i], book[i]) << "column " << i;
}

TEST(LogColumns, RoundingRemaindersAndOddInputs) {
  // Remainders of the shares land in the first column; the sum is exact.
  const std::vector<int> base = {137, 93, 63, 114, 114, 34};  // the Send Queue's
  for (int available : {556, 557, 1000, 1365, 2561}) {
    const std::vector<int> got = FitLogColumns(base, {}, available, 3);
    EXPECT_EQ(Sum(got), available) << available;
    EXPECT_GE(got[0], base[0]);
  }
  EXPECT_EQ(FitLogColumns(base, {}, 2000, 0), base) << "no free-text column: every column at its text's width";
  EXPECT_EQ(FitLogColumns({0, 0}, {}, 10, 2), (std::vector<int>{5, 5})) << "zero defaults share alike";
  EXPECT_TRUE(FitLogColumns({}, {}, 100, 3).empty());
}

// Free-text columns need not lead: the InBox's Received (a date) and Remote ID come before
// its Subject, the only free-text column; a column the user sized is passed as a column of
// short text wanting his width, and keeps it.
TEST(LogColumns, FreeTextColumnsAnywhereTakeTheRestAndTheOthersTheirTexts) {
  const std::vector<int> inbox = {107, 75, 78, 114, 114, 54, 125, 36, 34, 26};
  const std::vector<bool> subject_free = {false, false, true, false, false, false, false, false, false, false};
  const std::vector<int> wanted = {140, 130, 900, 120, 120, 60, 130, 40, 90, 30};
  struct Case {
    const char* what;
    int available;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"a laptop's width: Subject takes the rest", 1366, {140, 130, 1366 - 860, 120, 120, 60, 130, 40, 90, 30}},
      {"too narrow for the Subject's default: it keeps it, the list scrolls", 900,
       {140, 130, 78, 120, 120, 60, 130, 40, 90, 30}},
      {"wide enough for every text: the spare width is Subject's", 2000,
       {140, 130, 2000 - 860, 120, 120, 60, 130, 40, 90, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitLogColumns(inbox, wanted, c.available, subject_free), c.expected) << c.what;

  // The OutBox with Fax Number sized by the user to 70: it stays 70, the other two share.
  const std::vector<int> outbox = {80, 66, 63, 114, 114, 114, 125, 36, 34};
  const std::vector<bool> free = {true, false, true, false, false, false, false, false, false};
  const std::vector<int> got = FitLogColumns(outbox, {100, 70, 63, 0, 0, 0, 0, 0, 0}, 1000, free);
  EXPECT_EQ(got[1], 70);
  EXPECT_EQ(Sum(got), 1000);
  EXPECT_EQ(got, (std::vector<int>{80 + 20 + 128 + 1, 70, 63 + 101, 114, 114, 114, 125, 36, 34}))
      << "Recipient's lack first, then the rest (1000 - 607 - 143 - 20 = 230) by the defaults 80 and 63, the "
         "rounding's rest to the first";
}

// The rows whose texts are measured: per column those of its longest texts, whatever their
// order in the list.
TEST(LogColumns, LongestTextRowsKeepsEachColumnsLongestTexts) {
  const std::vector<std::vector<size_t>> sizes = {  // per row, the texts' lengths of two columns
      {3, 40}, {9, 1}, {1, 2}, {12, 3}, {9, 50}, {0, 0}};
  auto rows_of = [&](int rows, size_t most) {
    std::vector<std::vector<int>> got =
        LongestTextRows(rows, 2, most, [&](int row, size_t c) { return sizes[static_cast<size_t>(row)][c]; });
    for (auto& column : got) std::sort(column.begin(), column.end());
    return got;
  };
  struct Case {
    const char* what;
    int rows;
    size_t most;
    std::vector<std::vector<int>> expected;
  };
  const std::vector<Case> cases = {
      {"the two longest of each column; of two equal texts the one found first", 6, 2, {{1, 3}, {0, 4}}},
      {"the three longest", 6, 3, {{1, 3, 4}, {0, 3, 4}}},
      {"fewer rows than asked for: all of them", 3, 5, {{0, 1, 2}, {0, 1, 2}}},
      {"no rows", 0, 4, {{}, {}}},
      {"none asked for", 6, 0, {{}, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.rows, c.most), c.expected) << c.what;
}
