/*
 * Turns an output rate and a source of seeds into plain starting values for both players. The rate
 * is raised to the minimum first, and the noise table is sized from that raised rate.
 */
#include "audio/player_parts.hpp"

#include <cmath>

#include "moravox_engine.hpp"

namespace moravox {

// Seconds 5 and nanoseconds 3 give 6.
std::uint32_t clock_bits(WallTime now) {
  if (now.seconds < 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.seconds)) ^ now.nanoseconds;
}

std::uint32_t process_clock_seed() { return clock_seed(clock_seed_bits(), next_seed_count()); }

std::vector<float> ambient_noise_table(double rate) {
  // Three seconds of noise: 24000 values at a rate of 8000.
  const auto n = static_cast<std::size_t>(std::floor(3.0 * rate));
  std::vector<float> table(n);
  Mulberry32 rng(kAmbientNoiseSeed);
  for (float& v : table) v = static_cast<float>(2.0 * rng.next_f64() - 1.0);
  return table;
}

PlayerParts make_player_parts(std::uint32_t output_rate, const std::function<std::uint32_t()>& next_seed) {
  PlayerParts parts;
  const double rate = player_rate(output_rate);
  parts.ambient.rate = rate;
  parts.ambient.noise = ambient_noise_table(rate);
  parts.ambient.random_state = ambient_random_state(next_seed());
  parts.classical.rate = rate;
  parts.classical.random_state = classical_random_state(next_seed());
  return parts;
}

}  // namespace moravox
