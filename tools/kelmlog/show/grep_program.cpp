/*
 * Keeps a set of code points as ranges: they are gathered in any order, sorted and merged once,
 * and the lookup and the complement then rely on that order.
 */
#include "kelmlog/show/grep_program.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kelmlog::grep {

void CharSet::Normalize() {
  std::sort(ranges_.begin(), ranges_.end(), [](const Range &a, const Range &b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range &range : ranges_) {
    // The + 1 also joins ranges that only touch: a-c and d-f become a-f.
    if (!merged.empty() && range.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, range.last);
    else
      merged.push_back(range);
  }
  ranges_ = std::move(merged);
}

CharSet CharSet::Complement() const {
  CharSet complement;
  Char next = 0;
  for (const Range &range : ranges_) {
    if (range.first > next) complement.Add(next, range.first - 1);
    next = range.last + 1;
  }
  if (next <= kLastCodePoint) complement.Add(next, kLastCodePoint);
  return complement;
}

bool CharSet::Contains(Char c) const {
  // Only the last range that starts at or before c can hold it.
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), c, [](Char x, const Range &r) { return x < r.first; });
  return after != ranges_.begin() && std::prev(after)->last >= c;
}

}  // namespace kelmlog::grep
