// Column widths of the list windows (OutBox, InBox, Send Queue) on first open.
//
// The windows keep their column widths in the store. Until the user has sized a column,
// the list opens with the default widths (scaled to its font); when the window is wider
// than that, the spare width goes first to every column that needs it to show its header
// and longest text whole (a cut "Fine 200x200" too), then the rest to the leading
// free-text columns (recipient, fax number, subject) in proportion to their defaults, so the list neither runs off the window nor
// leaves an empty strip right of its last column.
#pragma once

#include <vector>

namespace tarvix {

// base: the default widths at the list's font; wanted: the width each column needs for
// its header and texts; available: the width of the list's viewport; grow: how many
// leading columns take spare width. Returns the widths to show (base when nothing is
// spare).
std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available, int grow);

}  // namespace tarvix
