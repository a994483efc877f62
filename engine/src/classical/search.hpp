// The step every least-cost line search of the composer shares: a candidate of one layer
// is reached from the previous layer's candidate with the lowest running total plus move
// cost. Ties go to the earlier candidate, so every search sums its costs in one fixed order
// and the chosen lines are the same on every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moravox::classical {

struct Predecessor {
  double total = 0.0;      // the previous layer's total plus the move cost
  std::uint8_t index = 0;  // which previous candidate
};

// Over the previous layer's `count` candidates with running totals `totals`;
// `move_cost(i)` is the cost of moving from candidate i. With no candidates: {0, 0}.
template <class MoveCost>
Predecessor best_predecessor(const double* totals, std::size_t count, MoveCost&& move_cost) {
  Predecessor best;
  for (std::size_t i = 0; i < count; ++i) {
    const double total = totals[i] + move_cost(i);
    if (i == 0 || total < best.total) best = {total, static_cast<std::uint8_t>(i)};
  }
  return best;
}

// The index of the lowest of `count` totals (the earliest of equal ones; 0 with none).
inline std::size_t cheapest(const double* totals, std::size_t count) {
  std::size_t pick = 0;
  for (std::size_t i = 1; i < count; ++i)
    if (totals[i] < totals[pick]) pick = i;
  return pick;
}

}  // namespace moravox::classical
