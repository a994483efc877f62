// The 70 fixed FM layouts that link the eight oscillators of a patch as operators. A layout
// is a list of one to eight stages; every operator of a stage modulates every operator of
// the next one, and the last stage's operators are the carriers that are heard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace moravox {

inline constexpr std::uint32_t kFmLayoutCount = 70;
inline constexpr std::size_t kFmOperatorCount = 8;

// Operators are indexed 0..7 for operators 1..8; flags are 0 or 1.
struct FmLayout {
  using Row = std::array<std::uint8_t, kFmOperatorCount>;
  std::array<Row, kFmOperatorCount> stages{};  // stages[s][k]: operator k is in stage s
  Row carriers{};                              // the last stage's row
  Row modulators{};                            // 1 - carrier
  std::array<Row, kFmOperatorCount> links{};   // links[j][x]: operator j modulates operator x
  std::uint8_t number = 1;                     // layout number 1..70
  std::uint8_t stage_count = 0;                // 1..8
  Row modulator_counts{};                      // operators modulating operator x (saturating)
  Row order{};  // computation order: stage 0's operators ascending, then stage 1's, ...
};

// The layout number (index mod 70) + 1; callers pass the patch's 0-based `algorithm`.
FmLayout build_fm_layout(std::uint64_t index);

}  // namespace moravox
