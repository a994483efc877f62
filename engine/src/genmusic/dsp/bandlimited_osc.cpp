/*
 * Reads one sample per call from precomputed wave tables at a running phase. Sine takes a single
 * table; the other waves derive two neighbouring bands from the frequency, keep them and their
 * crossfade weight in the oscillator, and blend the two reads. The phase moves on only after the
 * read.
 */
#include "genmusic/dsp/bandlimited_osc.hpp"

#include <algorithm>
#include <cmath>

namespace moravox::genmusic {

namespace {

constexpr double kCentsPerBand = 400.0;
constexpr double kSilentCents = -1200.0;  // the band choice for f = 0
constexpr double kLastBand = static_cast<double>(kBandCount - 1);

// Linear read of a table at a phase in 0..1; difference and product in 32-bit.
float read_table(const WaveTable& t, double phase) {
  const double x = static_cast<double>(kTablePeriod) * phase;
  // A phase that rounded up to 1.0 stays in the last segment with frac 1, so the read at i + 1
  // goes no further than entry kTablePeriod.
  const std::size_t i =
      std::min(static_cast<std::size_t>(std::floor(x)), kTablePeriod - 1);
  const float diff = t[i + 1] - t[i];
  const float frac = static_cast<float>(x - static_cast<double>(i));
  return t[i] + diff * frac;
}

const WaveTableSet& wave_set(const BandLimitedTables& tables, std::uint8_t wave,
                             std::uint64_t pulse_index) {
  switch (static_cast<OscWave>(wave)) {
    case OscWave::Triangle: return tables.triangle;
    case OscWave::Square: return tables.square;
    case OscWave::Pulse: return tables.pulse[pulse_index];
    default: return tables.saw;
  }
}

}  // namespace

float BandLimitedOsc::next(const BandLimitedTables& tables, double frequency,
                           double sample_rate) {
  double f = std::isfinite(frequency) ? frequency : 0.0;
  f = std::clamp(f, -0.5 * sample_rate, 0.5 * sample_rate);
  float sample;
  if (wave == static_cast<std::uint8_t>(OscWave::Sine)) {
    sample = read_table(init_sine_table(), phase);
  } else {
    if (!(f == cached_frequency)) {
      cached_frequency = f;
      // Before clamping, a step of one table entry per sample is 0 cents and m = 1; two entries
      // are 1200 cents and m = 4. Zero frequency skips the logarithm and lands on band 0.
      const double cents =
          f == 0.0 ? kSilentCents
                   : 1200.0 * std::log2(std::fabs(f) * static_cast<double>(kTablePeriod) /
                                        sample_rate);
      const double m = std::clamp(cents / kCentsPerBand + 1.0, 0.0, kLastBand);
      band = static_cast<std::uint64_t>(std::floor(m));
      next_band = std::min<std::uint64_t>(band + 1, kBandCount - 1);
      fraction = static_cast<float>(m - static_cast<double>(band));
    }
    const WaveTableSet& set = wave_set(tables, wave, pulse_index);
    const float v = read_table(set.tables[set.band_map[band]], phase);
    const float w = read_table(set.tables[set.band_map[next_band]], phase);
    sample = v + (w - v) * fraction;
  }
  phase += f / sample_rate;
  // The clamp on f limits a step to half a period, so one correction is enough.
  if (phase >= 1.0) {
    phase -= 1.0;
  } else if (phase < 0.0) {
    phase += 1.0;
  }
  return sample;
}

}  // namespace moravox::genmusic
