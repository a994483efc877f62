// Band-limited oscillator of the generative voices: sine from the shared sine table, or a
// triangle, square, saw or pulse read from the two third-octave band tables around its
// frequency and crossfaded between them. The band's table never holds a harmonic above
// Nyquist for the frequency played (band >= m - 1 means H(band) <= sr/(2|f|)). The band is
// chosen again only when the frequency changes (exact comparison), so a steady note costs
// two interpolated reads and a crossfade per sample.
#pragma once

#include <cstdint>
#include <limits>

#include "genmusic/dsp/wave_tables.hpp"

namespace moravox::genmusic {

enum class OscWave : std::uint8_t { Sine = 0, Triangle = 1, Square = 2, Saw = 3, Pulse = 4 };

struct BandLimitedOsc {
  std::uint64_t pulse_index = 0;  // pulse set used by the pulse wave (0..40)
  double phase = 0.0;             // 0 <= phase < 1
  double cached_frequency = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t band = 0;
  std::uint64_t next_band = 0;
  float fraction = 0.0f;  // crossfade weight of the next band
  std::uint8_t wave = static_cast<std::uint8_t>(OscWave::Sine);  // 3 and unknown: saw

  // The sample at the current phase, then one sample's advance by f/sr (f held to
  // -sr/2..sr/2; a negative f runs the phase backwards). A non-finite f counts as 0.
  float next(const BandLimitedTables& tables, double frequency, double sample_rate);
};

}  // namespace moravox::genmusic
