/*
 * Unrolls the interleaved stereo scope ring into a new vector in time order.
 */
#include "audio/status_blocks.hpp"

namespace moravox {

std::vector<float> copy_scope_samples(std::span<const float> ring, std::uint64_t position) {
  std::vector<float> out;
  if (ring.size() < 2) return out;
  const std::size_t frames = ring.size() / 2;
  out.reserve(2 * frames);
  // With 4 frames and position 6, copying runs 2, 3, 0, 1.
  const auto start = static_cast<std::size_t>(position % frames);
  for (std::size_t k = 0; k < frames; ++k) {
    const std::size_t f = (start + k) % frames;
    out.push_back(ring[2 * f]);
    out.push_back(ring[2 * f + 1]);
  }
  return out;
}

}  // namespace moravox
