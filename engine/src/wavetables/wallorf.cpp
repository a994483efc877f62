/*
 * Builds one 256-frame table from 64 stored waves by two linear interpolations: first around each
 * cycle, from 512 to 2048 points, then between neighbouring waves, four frames to a step. The
 * overload that takes only an index passes wallorf_samples() to the one that does the work.
 */
#include "wavetables/wallorf.hpp"

#include <algorithm>
#include <cmath>

#include "wavetables/factory_gen.hpp"

namespace moravox {

std::optional<Wavetable> build_wallorf_wavetable(std::size_t index) {
  if (index >= kWallorfTableCount) return std::nullopt;
  return build_wallorf_wavetable(wallorf_samples(), index);
}

std::optional<Wavetable> build_wallorf_wavetable(std::span<const std::uint8_t> image,
                                                 std::size_t index) {
  if (index >= kWallorfTableCount) return std::nullopt;
  constexpr std::size_t kStretched = kBuiltinFrameLength;
  const auto sample_at = [&](std::size_t byte) -> float {
    // A sample needs both its bytes: in a 3-byte image the sample at byte 2 reads as 0.
    if (byte + 1 >= image.size()) return 0.0f;
    // Low byte first: bytes 0x00 0x80 make -32768, which scales to -1.0.
    const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(image[byte]) |
                                               static_cast<std::uint16_t>(image[byte + 1] << 8));
    return static_cast<float>(raw) / 32768.0f;
  };

  // Each wave stretched from 512 to 2048 points around its cycle.
  std::vector<float> waves(kWallorfWavesPerTable * kStretched);
  std::vector<float> wave(kWallorfWaveLength);
  for (std::size_t i = 0; i < kWallorfWavesPerTable; ++i) {
    const std::size_t base = index * kWallorfTableBytes + i * kWallorfWaveLength * 2;
    for (std::size_t s = 0; s < kWallorfWaveLength; ++s) wave[s] = sample_at(base + 2 * s);
    float* out = waves.data() + i * kStretched;
    for (std::size_t l = 0; l < kStretched; ++l) {
      const std::size_t j = l / 4;
      // The last point leads back to the first, so the cycle closes without a step: output 2047 is
      // a quarter wave[511] and three quarters wave[0].
      const std::size_t next = j + 1 == kWallorfWaveLength ? 0 : j + 1;
      const float a = static_cast<float>(l % 4) / 4.0f;
      out[l] = wave[j] * (1.0f - a) + wave[next] * a;
    }
  }

  Wavetable table;
  table.frame_length = kBuiltinFrameLength;
  table.frame_count = kBuiltinFrameCount;
  table.sample_rate = kBuiltinSampleRate;
  table.samples.resize(std::size_t{kBuiltinFrameLength} * kBuiltinFrameCount);
  for (std::size_t m = 0; m < kBuiltinFrameCount; ++m) {
    // Frame 6 gives 1.5, an equal mix of waves 1 and 2. From frame 252 on the position is held at
    // 63, so the last four frames are the same wave.
    const float d = std::min(static_cast<float>(m) / 4.0f, 63.0f);
    const float cf = std::floor(d);
    const std::size_t c = static_cast<std::size_t>(cf);
    const std::size_t e = std::min<std::size_t>(c + 1, 63);
    const float a = d - cf;
    const float* wc = waves.data() + c * kStretched;
    const float* we = waves.data() + e * kStretched;
    float* frame = table.samples.data() + m * kStretched;
    for (std::size_t n = 0; n < kStretched; ++n) frame[n] = wc[n] * (1.0f - a) + we[n] * a;
  }
  normalise_peak(table.samples, 1e-9f);
  return table;
}

}  // namespace moravox
