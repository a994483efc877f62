// What the factory family tests share: a record of a family found by its name (a test
// failure when there is none), a group of positions found by a position, the category
// without its family part, and a closed range of values.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace moravox::test {

template <typename Record>
const Record& record_named(const std::vector<Record>& family, std::string_view name) {
  for (const Record& r : family)
    if (r.name == name) return r;
  ADD_FAILURE() << "no record " << name;
  static const Record none{};
  return none;
}

// Groups that hold the positions `first` to `last` (from 1); the first group for a position
// that none holds.
template <typename Group, std::size_t N>
const Group& group_at(const Group (&groups)[N], std::size_t position) {
  for (const Group& g : groups)
    if (position >= g.first && position <= g.last) return g;
  return groups[0];
}

template <typename Record>
std::string plain_category(const Record& r) {
  return r.category.substr(0, r.category.find('/'));
}

struct Range {
  double lo, hi;
  bool holds(float x) const { return x >= float(lo) && x <= float(hi); }
};
inline bool within(float x, double lo, double hi) { return Range{lo, hi}.holds(x); }

}  // namespace moravox::test
