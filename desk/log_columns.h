// Column widths of the list windows (OutBox, InBox, Send Queue, FaxBooks) on first open.
//
// The windows keep their column widths in the store. Until the user has sized a column,
// the list opens fitted to the window: the columns of short, known texts (dates,
// connection, error, "Fine 200x200") as wide as their header and longest text, neither cut
// nor wider than they need; the free-text columns (recipient, fax number, subject; every
// column of a FaxBook) at least their defaults at the list's font, then what they lack to
// show their texts whole, then the rest of the window in proportion to their defaults, so
// the list neither runs off the window nor leaves an empty strip right of its last column.
#pragma once

#include <vector>

namespace tarvix {

// base: the default widths at the list's font; wanted: the width each column needs for
// its header and texts (0 or missing: its default); available: the width of the list's
// viewport; grow: how many leading columns are free text. Returns the widths to show.
std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available, int grow);

}  // namespace tarvix
