/*
 * Builds each waveform from its spectrum: harmonic amplitudes go into the FFT bins and one inverse
 * transform gives the whole period. A family is walked from the lowest band up, and neighbouring
 * bands with the same harmonic count share one table through `band_map`. The finished collections
 * sit in function-local statics, so the first caller pays for the synthesis and later ones get a
 * reference.
 */
#include "genmusic/dsp/wave_tables.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "genmusic/dsp/fft.hpp"

namespace moravox::genmusic {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCentsPerBand = 400.0;  // third of an octave

enum class Family { Triangle, Square, Saw, Pulse };

// Amplitude of sine harmonic m of the triangle, square and saw (sum of b_m*sin(2*pi*m*x)).
double sine_amplitude(Family family, std::size_t m) {
  const double mpi = static_cast<double>(m) * kPi;
  switch (family) {
    // The sine makes even harmonics vanish and odd ones alternate in sign: 8/pi^2 for m = 1, -8/(9
    // pi^2) for m = 3.
    case Family::Triangle: return 8.0 * std::sin(mpi / 2.0) / (mpi * mpi);
    case Family::Square: return (m % 2 == 1) ? 4.0 / mpi : 0.0;
    case Family::Saw: return (m % 2 == 1) ? 2.0 / mpi : -2.0 / mpi;
    case Family::Pulse: break;
  }
  return 0.0;
}

// One family: a table per distinct harmonic count, scaled by its richest table's peak.
WaveTableSet build_family(const Fft& fft, Family family, double width) {
  WaveTableSet set;
  std::vector<float> re(kTablePeriod), im(kTablePeriod);
  double scale = 1.0;
  std::size_t previous = 0;
  for (std::size_t band = 0; band < kBandCount; ++band) {
    const std::size_t h =
        family == Family::Pulse ? pulse_band_harmonics(band) : band_harmonics(band);
    // Counts never rise with the band, so comparing with the previous one finds every repeat.
    // Bands 31 to 33 all hold one harmonic and share a table; in a pulse family bands 0 to 15
    // share the one with 63.
    if (band == 0 || h != previous) {
      std::fill(re.begin(), re.end(), 0.0f);
      std::fill(im.begin(), im.end(), 0.0f);
      if (family == Family::Pulse) {
        for (std::size_t m = 1; m <= h; ++m) {
          const double mpi = static_cast<double>(m) * kPi;
          // A cosine needs equal real halves in bins m and N - m; the sine families below need
          // imaginary halves of opposite sign. Either way the transform comes out real.
          const float half = static_cast<float>(4.0 * std::sin(mpi * width) / mpi / 2.0);
          re[m] = half;
          re[kTablePeriod - m] = half;
        }
      } else {
        // Bin 2048 is its own mirror, so the two halves of a sine would overwrite each other
        // there. Band 0 allows 2048 harmonics and is therefore cut to 2047.
        for (std::size_t m = 1; m <= std::min(h, kTablePeriod / 2 - 1); ++m) {
          const double b = sine_amplitude(family, m);
          im[m] = static_cast<float>(-b / 2.0);
          im[kTablePeriod - m] = static_cast<float>(b / 2.0);
        }
      }
      fft.transform(re, im, true);
      // Only the first table sets the scale. Scaling each one by its own peak would change the
      // strength of the shared harmonics from band to band.
      if (set.tables.empty()) {
        float peak = 0.0f;
        for (float v : re) peak = std::max(peak, std::fabs(v));
        scale = peak > 0.0f ? 1.0 / static_cast<double>(peak) : 1.0;
      }
      WaveTable t;
      for (std::size_t i = 0; i < kTablePeriod; ++i) {
        t[i] = static_cast<float>(static_cast<double>(re[i]) * scale);
      }
      t[kTablePeriod] = t[0];
      set.tables.push_back(t);
      previous = h;
    }
    set.band_map[band] = static_cast<std::uint8_t>(set.tables.size() - 1);
  }
  return set;
}

}  // namespace

std::size_t band_harmonics(std::size_t band) {
  // Three bands halve the count: band 0 gives 2048, band 1 gives 1625, band 3 gives 1024 and band
  // 33 gives 1.
  const double ratio = std::exp2(static_cast<double>(band) * -kCentsPerBand / 1200.0);
  const double h = std::floor(static_cast<double>(kMaxHarmonics) * ratio);
  return std::min(static_cast<std::size_t>(h), kMaxHarmonics);
}

std::size_t pulse_band_harmonics(std::size_t band) {
  return std::min(band_harmonics(band), kMaxPulseHarmonics);
}

double pulse_width(std::size_t index) { return 0.10 + 0.01 * static_cast<double>(index); }

const WaveTable& init_sine_table() {
  static const WaveTable table = [] {
    WaveTable t;
    for (std::size_t i = 0; i < kTableLength; ++i) {
      t[i] = static_cast<float>(
          std::sin(2.0 * kPi * static_cast<double>(i) / static_cast<double>(kTablePeriod)));
    }
    return t;
  }();
  return table;
}

BandLimitedTables build_bandlimited_tables() {
  const Fft fft = *Fft::make(kTablePeriod);
  BandLimitedTables out;
  out.triangle = build_family(fft, Family::Triangle, 0.0);
  out.square = build_family(fft, Family::Square, 0.0);
  out.saw = build_family(fft, Family::Saw, 0.0);
  out.pulse.reserve(kPulseWidthCount);
  for (std::size_t v = 0; v < kPulseWidthCount; ++v) {
    out.pulse.push_back(build_family(fft, Family::Pulse, pulse_width(v)));
  }
  return out;
}

const BandLimitedTables& init_bandlimited_tables() {
  // A function-local static is built by exactly one thread; racing callers wait for it.
  static const std::unique_ptr<const BandLimitedTables> tables =
      std::make_unique<const BandLimitedTables>(build_bandlimited_tables());
  return *tables;
}

}  // namespace moravox::genmusic
