/*
 * Sums harmonic amplitudes into single-cycle tables, one per half-octave band, each with only as
 * many harmonics as its band can hold below the limit. get_shared_mip_tables maps a rate to an
 * integer key and, under one lock, returns the cached tables or has build_mip_table make both
 * shapes through synthesize_harmonics. A reader then picks a level with mip_level_for_increment
 * and reads it with read_table_linear or read_pulse, which touch neither the lock nor the cache.
 */
#include "wavetables/mip.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <utility>

#include "dsp/dsp_common.hpp"
#include "dsp/fft.hpp"

namespace moravox {

namespace {

// Sizes past this are a caller's mistake; holding them here keeps the power-of-two
// computation defined.
constexpr std::size_t kMaxSynthesisSize = std::size_t{1} << 30;
constexpr int kLastBandIndex = 65;

// The count is set at the band's upper edge, where its harmonics lie highest: at 44100 Hz the
// 452.5 Hz band gets floor(19845 / 452.5) = 43. The lower clamp keeps the fundamental in the 20480
// Hz band, where the division floors to 0.
std::uint32_t harmonics_for_band(float rate, float band_hz) {
  const float h = std::floor(kMipHarmonicLimit * rate / band_hz);
  return std::clamp<std::uint32_t>(saturating_cast<std::uint32_t>(h), 1u,
                                   static_cast<std::uint32_t>(kMaxMipHarmonics));
}

MipLevel make_level(std::span<const float> sines, std::span<const float> cosines, float rate,
                    float band_hz) {
  MipLevel level;
  level.harmonics = harmonics_for_band(rate, band_hz);
  level.table = synthesize_harmonics(sines, cosines, level.harmonics, kMipTableLength);
  level.top = band_hz / rate;
  level.extended = mip_extended_period(level.table);
  return level;
}

struct MipCache {
  std::mutex lock;
  std::vector<std::pair<std::uint32_t, SharedMipTablesHandle>> entries;
  // Atomic because mip_cache_build_count reads it without taking the lock.
  std::atomic<std::size_t> builds{0};
};

MipCache& mip_cache() {
  static MipCache cache;
  return cache;
}

}  // namespace

std::vector<float> mip_extended_period(std::span<const float> table) {
  const std::size_t length = table.size();
  if (length == 0) return {};
  std::vector<float> out(mip_extended_length(length));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[i % length];
  return out;
}

std::vector<float> synthesize_harmonics(std::span<const float> sines,
                                        std::span<const float> cosines,
                                        std::size_t harmonic_limit, std::size_t size) {
  const std::size_t n = size < 5 ? 4 : std::bit_ceil(std::min(size, kMaxSynthesisSize));
  const std::size_t k = std::min({harmonic_limit, n / 2, std::max(sines.size(), cosines.size())});
  std::vector<float> re(n, 0.0f);
  std::vector<float> im(n, 0.0f);
  for (std::size_t g = 1; g <= k; ++g) {
    const float s = g - 1 < sines.size() ? sines[g - 1] : 0.0f;
    const float c = g - 1 < cosines.size() ? cosines[g - 1] : 0.0f;
    if (s != 0.0f || c != 0.0f) {  // a NaN compares unequal, so it counts as non-zero
      // Bins g and n - g hold the conjugate pair (c - is)/2 and (c + is)/2, which the
      // positive-sign transform sums to the real c cos + s sin. The halves already carry the
      // scale, so no division by n follows.
      re[g] = c / 2.0f;
      im[g] = -s / 2.0f;
      re[n - g] = c / 2.0f;
      im[n - g] = s / 2.0f;
    }
  }
  fft_fresh_twiddles(re, im, FftSign::Positive);
  return re;
}

MipTable build_mip_table(std::span<const float, kMaxMipHarmonics> sines,
                         std::span<const float, kMaxMipHarmonics> cosines, float sample_rate) {
  const float rate = sample_rate >= kMipMinBuildRate ? sample_rate : kMipMinBuildRate;  // NaN too
  MipTable table;
  table.levels.push_back(make_level(sines, cosines, rate, kMipFirstBandHz));
  // Index 1 is the band pushed above, so band i sits at levels[i - 1]. At 44100 Hz the loop ends
  // after i = 20 (20480 Hz), since the next band, 28963 Hz, is past half the rate.
  for (int i = 2; i <= kLastBandIndex; ++i) {
    const float band = 20.0f * std::pow(2.0f, static_cast<float>(i) * 0.5f);
    if (band > 0.5f * rate) break;
    table.levels.push_back(make_level(sines, cosines, rate, band));
  }
  return table;
}

const HarmonicAmplitudes& saw_amplitudes() {
  static const HarmonicAmplitudes amps = [] {
    HarmonicAmplitudes a;
    for (std::size_t n = 1; n <= kMaxMipHarmonics; ++n) {
      a.sines[n - 1] = -2.0f / (static_cast<float>(n) * 3.1415927f);
    }
    return a;
  }();
  return amps;
}

const HarmonicAmplitudes& triangle_amplitudes() {
  static const HarmonicAmplitudes amps = [] {
    HarmonicAmplitudes a;
    for (std::size_t n = 1; n <= kMaxMipHarmonics; n += 2) {
      const float nf = static_cast<float>(n);
      a.cosines[n - 1] = -8.0f / (nf * nf * 9.869605f);
    }
    return a;
  }();
  return amps;
}

std::uint32_t mip_rate_key(float sample_rate) {
  const std::uint32_t key = round_to_int<std::uint32_t>(sample_rate);
  return key < 1 ? 1 : key;
}

SharedMipTablesHandle get_shared_mip_tables(float sample_rate) {
  const std::uint32_t key = mip_rate_key(sample_rate);
  MipCache& cache = mip_cache();
  const std::lock_guard guard(cache.lock);
  for (const auto& [k, tables] : cache.entries) {
    if (k == key) return tables;
  }
  // Built for the key's rate, not the one asked for, so every rate sharing a key gets the
  // same tables. The build runs under the lock: a first request blocks the others until
  // its tables exist, and no rate is ever built twice.
  const float rate = static_cast<float>(key);
  auto tables = std::make_shared<SharedMipTables>();
  tables->saw = build_mip_table(saw_amplitudes().sines, saw_amplitudes().cosines, rate);
  tables->triangle =
      build_mip_table(triangle_amplitudes().sines, triangle_amplitudes().cosines, rate);
  SharedMipTablesHandle handle = std::move(tables);
  // Entered only once both shapes are complete, so a build that throws leaves no entry and the
  // next request starts over.
  cache.entries.emplace_back(key, handle);
  cache.builds.fetch_add(1, std::memory_order_relaxed);
  return handle;
}

std::size_t mip_cache_build_count() {
  return mip_cache().builds.load(std::memory_order_relaxed);
}

// The strict comparison sends an increment equal to a top on to the next level. 440 Hz at 44100 Hz
// is 0.00998, so it gets the level with top 0.01026 and 43 harmonics, the highest landing at 18920
// Hz.
std::size_t mip_level_for_increment(const MipTable& table, float increment) {
  const std::size_t count = table.levels.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (table.levels[i].top > increment) return i;
  }
  return count == 0 ? 0 : count - 1;
}

float read_table_linear(std::span<const float> table, float phase) {
  const std::size_t length = table.size();
  if (length == 0) return 0.0f;
  const float f = phase - std::floor(phase);
  const float x = f * static_cast<float>(length);
  // A tiny negative phase can round f up to 1, making x equal to length; i is then held at the
  // last sample with a fraction of 1, which yields table[0], as the wrap requires.
  const std::size_t i = std::min(x > 0.0f ? saturating_cast<std::size_t>(x) : 0, length - 1);
  const std::size_t j = i + 1 == length ? 0 : i + 1;
  return table[i] + (table[j] - table[i]) * (x - static_cast<float>(i));
}

// Subtracting two saws shifted by w leaves two flat levels, -w and 1 - w after the halving, and
// the division brings the larger to 1: width 0.25 gives about -0.333 and 1. Without the clamp, a
// width of 0 would make both reads coincide and cancel to silence.
float read_pulse(const MipTable& saw, std::size_t level, float phase, float width) {
  if (saw.levels.empty()) return 0.0f;
  const auto& t = saw.levels[std::min(level, saw.levels.size() - 1)].table;
  const float w = clamp_finite(width, 0.02f, 0.98f);
  const float a = read_table_linear(t, phase);
  const float b = read_table_linear(t, phase + w);
  return (a - b) * 0.5f / std::max(w, 1.0f - w);
}

}  // namespace moravox
