/*
 * Splits each wavetable frame into harmonic amplitudes, then rebuilds it as band-limited tables
 * and reads those back with interpolation. build_wavetable_mips analyses a frame once and uses the
 * result for all levels, appending the tables in frame order. read_wavetable depends on that
 * order, since it finds a frame at its index times the table length.
 */
#include "wavetables/wavetable.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "dsp/dsp_common.hpp"
#include "dsp/fft.hpp"
#include "wavetables/mip.hpp"

namespace moravox {

namespace {

// Keeps n / 2 at 4 or more, so the harmonic clamp in build_wavetable_mips never gets an upper
// bound below its lower bound of 1.
constexpr std::size_t kMinAnalysisSize = 8;

// A 600-sample frame is analysed at 1024; the buffers start zeroed, which pads the rest.
std::size_t analysis_size(std::uint32_t frame_length) {
  return std::bit_ceil(std::max<std::size_t>(frame_length, kMinAnalysisSize));
}

// Linear read of one frame's table at a phase, as read_table_linear but on a slice.
float read_frame(const float* table, std::size_t length, float phase) {
  return read_table_linear(std::span<const float>(table, length), phase);
}

}  // namespace

FrameHarmonics analyse_wavetable_frame(const Wavetable& wavetable, std::size_t frame) {
  const std::size_t n = analysis_size(wavetable.frame_length);
  const std::size_t length = wavetable.frame_length;
  std::vector<float> re(n, 0.0f);
  std::vector<float> im(n, 0.0f);
  const std::size_t base = frame * length;
  for (std::size_t l = 0; l < length; ++l) {
    const std::size_t at = base + l;
    re[l] = at < wavetable.samples.size() ? wavetable.samples[at] : 0.0f;
  }
  fft_fresh_twiddles(re, im, FftSign::Negative);
  FrameHarmonics h;
  h.sines.assign(n / 2, 0.0f);
  h.cosines.assign(n / 2, 0.0f);
  const float nf = static_cast<float>(n);
  for (std::size_t k = 1; k < n / 2; ++k) {
    // Harmonic k is stored at k - 1. A full-scale sine of one cycle has an imaginary part of -N/2
    // in bin 1, so sines[0] becomes 1.
    h.sines[k - 1] = -im[k] * 2.0f / nf;
    h.cosines[k - 1] = re[k] * 2.0f / nf;
  }
  return h;
}

WavetableMips build_wavetable_mips(const Wavetable& wavetable) {
  const std::size_t n = analysis_size(wavetable.frame_length);
  const std::size_t frames = std::max<std::uint32_t>(wavetable.frame_count, 1);

  WavetableMips mips;
  mips.frame_count = static_cast<std::uint32_t>(frames);
  mips.levels.resize(kWavetableLevelCount);
  for (std::size_t u = 1; u <= kWavetableLevelCount; ++u) {
    WavetableLevel& level = mips.levels[u - 1];
    // Bands double from 40 Hz at the first level to 20480 Hz at the last. With n = 2048 the first
    // keeps 496 harmonics; the last computes 0 and is raised to 1.
    const float band = 20.0f * static_cast<float>(std::uint32_t{1} << u);
    const float h = std::floor(kWavetableHarmonicCeilingHz / band);
    const std::size_t harmonics =
        std::clamp<std::size_t>(saturating_cast<std::size_t>(h), 1, n / 2);
    // Four points or more per harmonic, unless the analysis size caps the length: 248 harmonics
    // need 992 points and get 1024. One or two harmonics would give only 4 or 8 points, hence the
    // separate minimum.
    const std::size_t length =
        harmonics <= 2 ? kWavetableMinTableLength
                       : std::min(std::bit_ceil(4 * harmonics), std::max(n, kWavetableMinTableLength));
    level.harmonics = static_cast<std::uint32_t>(harmonics);
    level.table_length = static_cast<std::uint32_t>(length);
    level.top = band / kWavetableReferenceRate;
    level.data.reserve(length * frames);
  }
  for (std::size_t g = 0; g < frames; ++g) {
    const FrameHarmonics amps = analyse_wavetable_frame(wavetable, g);
    for (WavetableLevel& level : mips.levels) {
      const std::vector<float> table =
          synthesize_harmonics(amps.sines, amps.cosines, level.harmonics, level.table_length);
      level.data.insert(level.data.end(), table.begin(), table.end());
    }
  }
  return mips;
}

float read_wavetable(const WavetableMips& mips, std::size_t level, float frame_position,
                     float phase) {
  if (mips.levels.empty()) return 0.0f;
  const WavetableLevel& lv = mips.levels[std::min(level, mips.levels.size() - 1)];
  const std::size_t length = lv.table_length;
  if (length == 0) return 0.0f;
  // Never read past the data, whatever the counts claim.
  const std::size_t stored = lv.data.size() / length;
  const std::size_t frames = std::min<std::size_t>(std::max<std::uint32_t>(mips.frame_count, 1), stored);
  // Must come before frames - 1, which would wrap around for zero frames.
  if (frames == 0) return 0.0f;
  const float last = static_cast<float>(frames - 1);
  const float p = clamp_finite(frame_position, 0.0f, last);
  const std::size_t h = std::min(saturating_cast<std::size_t>(std::floor(p)), frames - 1);
  // On the last frame both indices are equal, so nothing past the data is read. Position 2.25
  // mixes three quarters of frame 2 with a quarter of frame 3.
  const std::size_t h2 = std::min(h + 1, frames - 1);
  const float t = p - static_cast<float>(h);
  const float v = read_frame(lv.data.data() + h * length, length, phase);
  const float u = read_frame(lv.data.data() + h2 * length, length, phase);
  return v + (u - v) * t;
}

}  // namespace moravox
