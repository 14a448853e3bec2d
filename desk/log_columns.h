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

}  // namespace tarvix
