#include "desk/log_columns.h"

#include <algorithm>
#include <numeric>

namespace tarvix {

std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available, int grow) {
  std::vector<int> out = base;
  grow = std::clamp(grow, 0, static_cast<int>(base.size()));
  const long total = std::accumulate(base.begin(), base.end(), 0L);
  long spare = available - total;
  if (spare <= 0 || grow == 0) return out;
  // First: what each column lacks to show its header and texts whole.
  const size_t n = base.size();
  std::vector<long> lack(n, 0);
  long lacking = 0;
  for (size_t k = 0; k < n; ++k) {
    const long want = k < wanted.size() ? wanted[k] : 0;
    lack[k] = std::max(0L, want - base[k]);
    lacking += lack[k];
  }
  if (lacking >= spare) {
    long given = 0;
    for (size_t k = 0; k < n; ++k) {
      const long share = lack[k] * spare / lacking;
      out[k] += static_cast<int>(share);
      given += share;
    }
    out[0] += static_cast<int>(spare - given);
    return out;
  }
  for (size_t k = 0; k < n; ++k) out[k] += static_cast<int>(lack[k]);
  spare -= lacking;
  // Then the rest, in proportion to their default widths.
  long weight = 0;
  for (int i = 0; i < grow; ++i) weight += std::max(1, base[static_cast<size_t>(i)]);
  long given = 0;
  for (int i = 0; i < grow; ++i) {
    const size_t k = static_cast<size_t>(i);
    const long share = std::max(1, base[k]) * spare / weight;
    out[k] += static_cast<int>(share);
    given += share;
  }
  out[0] += static_cast<int>(spare - given);
  return out;
}

}  // namespace tarvix
