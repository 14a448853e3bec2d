#include "desk/log_columns.h"

#include <algorithm>

namespace tarvix {

std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available,
                               const std::vector<bool>& free) {
  const size_t n = base.size();
  auto want_of = [&](size_t k) { return k < wanted.size() && wanted[k] > 0 ? wanted[k] : base[k]; };
  std::vector<size_t> texts;  // the free-text columns, left to right
  for (size_t k = 0; k < n; ++k)
    if (k < free.size() && free[k]) texts.push_back(k);
  std::vector<int> out(n);
  // The columns of short, known texts (dates, connection, error, mode) are as wide as their
  // header and their longest text: never cut, and no wider than they need.
  long fixed = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k < free.size() && free[k]) continue;
    out[k] = want_of(k);
    fixed += out[k];
  }
  if (texts.empty()) return out;
  // The free-text columns have at least their defaults; what they lack to show their
  // texts whole comes first, then the rest of the window in proportion to the defaults.
  std::vector<long> lack(n, 0);
  long floors = 0, lacking = 0;
  for (size_t k : texts) {
    out[k] = base[k];
    floors += base[k];
    lack[k] = std::max(0L, static_cast<long>(want_of(k)) - base[k]);
    lacking += lack[k];
  }
  long room = available - fixed - floors;
  if (room <= 0) return out;  // the list is wider than the window: it scrolls
  if (lacking >= room) {
    long given = 0;
    size_t first_lacking = texts.front();
    for (size_t i = texts.size(); i-- > 0;)
      if (lack[texts[i]] > 0) first_lacking = texts[i];
    for (size_t k : texts) {
      const long share = lack[k] * room / lacking;
      out[k] += static_cast<int>(share);
      given += share;
    }
    out[first_lacking] += static_cast<int>(room - given);
    return out;
  }
  for (size_t k : texts) out[k] += static_cast<int>(lack[k]);
  room -= lacking;
  long weight = 0;
  for (size_t k : texts) weight += std::max(1, base[k]);
  long given = 0;
  for (size_t k : texts) {
    const long share = std::max(1, base[k]) * room / weight;
    out[k] += static_cast<int>(share);
    given += share;
  }
  out[texts.front()] += static_cast<int>(room - given);
  return out;
}

std::vector<int> FitLogColumns(const std::vector<int>& base, const std::vector<int>& wanted, int available, int grow) {
  std::vector<bool> free(base.size(), false);
  for (size_t k = 0; k < free.size() && static_cast<long>(k) < grow; ++k) free[k] = true;
  return FitLogColumns(base, wanted, available, free);
}

}  // namespace tarvix
