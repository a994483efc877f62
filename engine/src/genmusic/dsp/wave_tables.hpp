// The process-wide tables of the generative voices: a 4097-point sine period and, per
// wave family, one band-limited period per third-octave band holding only the harmonics
// that stay below Nyquist anywhere in that band. Both are built once, on the threads that
// open the output stream or export a generative MIDI file (never the audio thread: players
// are built after the tables), and read without locks afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace moravox::genmusic {

inline constexpr std::size_t kTablePeriod = 4096;
inline constexpr std::size_t kTableLength = kTablePeriod + 1;  // the guard closes the period
inline constexpr std::size_t kBandCount = 34;
inline constexpr std::size_t kPulseWidthCount = 41;  // widths 0.10, 0.11, ..., 0.50
inline constexpr std::size_t kMaxHarmonics = 2048;
inline constexpr std::size_t kMaxPulseHarmonics = 63;

using WaveTable = std::array<float, kTableLength>;

// Entry i = sin(2*pi*i/4096), computed in 64-bit and stored 32-bit; entry 4096 closes the
// period. Built on first call.
const WaveTable& init_sine_table();

struct WaveTableSet {
  std::vector<WaveTable> tables;
  std::array<std::uint8_t, kBandCount> band_map{};  // band -> index into tables
};

struct BandLimitedTables {
  WaveTableSet triangle;
  WaveTableSet square;
  WaveTableSet saw;
  std::vector<WaveTableSet> pulse;  // index v: width 0.10 + 0.01*v
};

// Harmonics allowed in a band of a triangle/square/saw family, and of a pulse family.
std::size_t band_harmonics(std::size_t band);
std::size_t pulse_band_harmonics(std::size_t band);
double pulse_width(std::size_t index);

// Synthesises every table (749 inverse FFTs of 4096 points); about 12.3 MB.
BandLimitedTables build_bandlimited_tables();

// The shared collection, built by build_bandlimited_tables on first call.
const BandLimitedTables& init_bandlimited_tables();

}  // namespace moravox::genmusic
