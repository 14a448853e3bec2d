// Column widths of the list windows (OutBox, InBox, Send Queue, FaxBooks) fitted to the window.
//
// Until the user has sized a column, the list is fitted to the window: the columns of
// short, known texts (dates, connection, error, "Fine 200x200") and the columns the user
// sized are as wide as they want, neither cut nor wider than they need; the free-text
// columns (recipient, fax number, subject; every column of a FaxBook) at least their
// defaults at the list's font, then what they lack to show their texts whole, then the rest
// of the window in proportion to their defaults, so the list neither runs off the window
// nor leaves an empty strip right of its last column.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarvix {

// base: the default widths at the list's font; wanted: the width each column needs for
// its header and texts, or the width the user gave it (0 or missing: its default);
// available: the width of the list's viewport; free: per column, whether it is free text
// (takes the window's spare width). Returns the widths to show.
std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available,
                               const std::vector<bool>& free);
// The same with the first grow columns free text.
std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available, int grow);

// Per column, the rows of its `most` longest texts (size_of(row, column): a text's length),
// in one pass over the rows: a list's widest cell is among them, and measuring every cell of
// a long list would take seconds.
template <typename SizeOf>
std::vector<std::vector<int>> LongestTextRows(int rows, size_t columns, size_t most, SizeOf size_of) {
  using Entry = std::pair<size_t, int>;  // text length, row
  // Per column a heap of the longest texts so far, the shortest on top.
  const auto shorter = [](const Entry& a, const Entry& b) { return a > b; };
  std::vector<std::vector<Entry>> longest(columns);
  for (int row = 0; row < rows; ++row) {
    for (size_t c = 0; c < columns; ++c) {
      std::vector<Entry>& heap = longest[c];
      const size_t size = size_of(row, c);
      if (heap.size() == most) {
        if (most == 0 || size <= heap.front().first) continue;
        std::pop_heap(heap.begin(), heap.end(), shorter);
        heap.pop_back();
      }
      heap.emplace_back(size, row);
      std::push_heap(heap.begin(), heap.end(), shorter);
    }
  }
  std::vector<std::vector<int>> out(columns);
  for (size_t c = 0; c < columns; ++c)
    for (const Entry& e : longest[c]) out[c].push_back(e.second);
  return out;
}

}  // namespace tarvix
