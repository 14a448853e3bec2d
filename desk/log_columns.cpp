#include "desk/log_columns.h"

#include <algorithm>
#include <numeric>

namespace tarvix {

std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available, int grow) {
  const size_t n = base.size();
  grow = std::clamp(grow, 0, static_cast<int>(n));
  const size_t free_count = static_cast<size_t>(grow);
  auto want_of = [&](size_t k) { return k < wanted.size() && wanted[k] > 0 ? wanted[k] : base[k]; };
  std::vector<int> out(n);
  // The columns of short, known texts (dates, connection, error, mode) are as wide as their
  // header and their longest text: never cut, and no wider than they need.
  long fixed = 0;
  for (size_t k = free_count; k < n; ++k) {
    out[k] = want_of(k);
    fixed += out[k];
  }
  if (free_count == 0) return out;
  // The free-text columns have at least their defaults; what they lack to show their
  // texts whole comes first, then the rest of the window in proportion to the defaults.
  std::vector<long> lack(free_count, 0);
  long floors = 0, lacking = 0;
  for (size_t k = 0; k < free_count; ++k) {
    out[k] = base[k];
    floors += base[k];
    lack[k] = std::max(0L, static_cast<long>(want_of(k)) - base[k]);
    lacking += lack[k];
  }
  long room = available - fixed - floors;
  if (room <= 0) return out;  // the list is wider than the window: it scrolls
  if (lacking >= room) {
    long given = 0;
    size_t first_lacking = 0;
    for (size_t k = free_count; k-- > 0;)
      if (lack[k] > 0) first_lacking = k;
    for (size_t k = 0; k < free_count; ++k) {
      const long share = lack[k] * room / lacking;
      out[k] += static_cast<int>(share);
      given += share;
    }
    out[first_lacking] += static_cast<int>(room - given);
    return out;
  }
  for (size_t k = 0; k < free_count; ++k) out[k] += static_cast<int>(lack[k]);
  room -= lacking;
  long weight = 0;
  for (size_t k = 0; k < free_count; ++k) weight += std::max(1, base[k]);
  long given = 0;
  for (size_t k = 0; k < free_count; ++k) {
    const long share = std::max(1, base[k]) * room / weight;
    out[k] += static_cast<int>(share);
    given += share;
  }
  out[0] += static_cast<int>(room - given);
  return out;
}

}  // namespace tarvix
