#include "audio/player_parts.hpp"

#include <cmath>
#include <ctime>

namespace moravox {

WallTime wall_clock_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return {};
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::atomic<std::uint32_t>& process_seed_counter() {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

std::uint32_t clock_seed(WallTime now, std::atomic<std::uint32_t>& counter) {
  const std::uint32_t t =
      now.seconds < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.seconds)) ^ now.nanoseconds;
  const std::uint32_t c = counter.fetch_add(kSeedCounterStep, std::memory_order_relaxed);
  std::uint32_t x = t ^ c;
  x ^= x << 13;
  return x ^ (x >> 17);
}

std::vector<float> ambient_noise_table(double rate) {
  const auto n = static_cast<std::size_t>(std::floor(3.0 * rate));
  std::vector<float> table(n);
  Mulberry32 rng(kAmbientNoiseSeed);
  for (float& v : table) v = static_cast<float>(2.0 * rng.next() - 1.0);
  return table;
}

PlayerParts make_player_parts(std::uint32_t output_rate, const std::function<WallTime()>& clock,
                              std::atomic<std::uint32_t>& counter) {
  PlayerParts parts;
  const double rate = player_rate(output_rate);
  parts.ambient.rate = rate;
  parts.ambient.noise = ambient_noise_table(rate);
  parts.ambient.random_state = ambient_random_state(clock_seed(clock(), counter));
  parts.classical.rate = rate;
  parts.classical.random_state = classical_random_state(clock_seed(clock(), counter));
  return parts;
}

}  // namespace moravox
