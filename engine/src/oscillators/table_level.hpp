// The choice of a band-limited table level for an oscillator's frequency, with the 1 %
// hysteresis that keeps a level while the frequency wobbles.
#pragma once

#include <cstdint>

#include "wavetables/mip.hpp"

namespace moravox {

// The level cache of an oscillator: keeps `level` while f is within 1 % of the frequency it
// was chosen for, else chooses again with `choose(f)` and remembers f.
template <typename Choose>
inline std::uint64_t cached_table_level(std::uint64_t& level, float& cached, float f,
                                        Choose&& choose) {
  if (cached > 0.0f) {
    const float r = f / cached - 1.0f;
    if (r < 0.01f && r > -0.01f) return level;
  }
  cached = f;
  level = choose(f);
  return level;
}

// The first level of a band-limited table whose top exceeds f, else the last (0 when empty).
inline std::uint64_t mip_level_choice(const MipTable& t, float f) {
  return static_cast<std::uint64_t>(mip_level_for_increment(t, f));
}

}  // namespace moravox
