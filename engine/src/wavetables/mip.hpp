// Band-limited single-cycle tables for the analog-style shapes (saw and triangle; square and
// pulse are read as the difference of two saw reads), one table per half-octave band, and
// the process-wide cache that builds them once per sample rate.
//
// Real-time: get_shared_mip_tables takes a lock and may build tables for tens of
// milliseconds. It must never be called from the audio thread. Whoever prepares an engine
// or a patch for the audio thread fetches the handle ahead (SharedMipTablesHandle) and
// hands it over with the patch; on the audio thread only the handle is copied or dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace moravox {

inline constexpr std::size_t kMipTableLength = 2048;
inline constexpr std::size_t kMaxMipHarmonics = 496;
// No harmonic of a band may reach above this fraction of the sample rate.
inline constexpr float kMipHarmonicLimit = 0.45f;
// Tables for slower rates are built as for this rate.
inline constexpr float kMipMinBuildRate = 8000.0f;
// The first band: 20 * sqrt(2) Hz; the following bands lie at 20 * 2^(i/2) Hz, i = 2..65.
inline constexpr float kMipFirstBandHz = 28.284271f;

struct MipLevel {
  std::vector<float> table;     // one period, kMipTableLength samples
  std::uint32_t harmonics = 0;  // harmonics summed into the table, 1..496
  float top = 0.0f;             // the band's upper frequency / sample rate (cycles per sample)
  // The period followed by its start again, for readers that would rather not wrap: entry i
  // of `extended` is table[i mod L], for i up to 1.5 L + 1, so that the linear read's two
  // entries at any phase in 0..1.5, 1.5 included (a pulse's second read at phase + 0.5), lie
  // side by side at the phase's own index. Empty in levels made by hand; readers then read
  // `table`.
  std::vector<float> extended;
};

// The length of a level's extended period for a period of `length`: length + length / 2 + 2.
inline constexpr std::size_t mip_extended_length(std::size_t length) { return length + length / 2 + 2; }

// A period followed by its start again (see MipLevel::extended); empty for an empty period.
std::vector<float> mip_extended_period(std::span<const float> table);

// The levels of one shape for one sample rate, in ascending top.
struct MipTable {
  std::vector<MipLevel> levels;
};

// The saw and triangle tables of one sample rate; immutable once built.
struct SharedMipTables {
  MipTable saw;
  MipTable triangle;
};

// The shared, read-only handle an engine keeps. Copying or dropping it is one atomic
// reference-count operation; the last drop of a cached entry never happens (the cache keeps
// every entry for the life of the process), so dropping it on the audio thread frees nothing.
using SharedMipTablesHandle = std::shared_ptr<const SharedMipTables>;

// The additive routine: sum_{g=1..K} s_g sin(2 pi g n / N) + c_g cos(2 pi g n / N), made by
// an inverse FFT of size N (the smallest power of two not below `size`, 4 when size < 5),
// K = min(harmonic_limit, N/2, longer amplitude list). Harmonic g is at position g-1; a list
// shorter than K reads as zeros past its end. Returns N samples.
std::vector<float> synthesize_harmonics(std::span<const float> sines,
                                        std::span<const float> cosines,
                                        std::size_t harmonic_limit, std::size_t size);

// One shape's levels for a sample rate from its 496 sine and cosine amplitudes.
MipTable build_mip_table(std::span<const float, kMaxMipHarmonics> sines,
                         std::span<const float, kMaxMipHarmonics> cosines, float sample_rate);

// The amplitudes of the two shapes (harmonic n at position n-1).
struct HarmonicAmplitudes {
  std::array<float, kMaxMipHarmonics> sines{};
  std::array<float, kMaxMipHarmonics> cosines{};
};
const HarmonicAmplitudes& saw_amplitudes();       // -1 just after phase 0 .. +1 before 1
const HarmonicAmplitudes& triangle_amplitudes();  // -1 at phase 0, +1 at phase 0.5

// The cache key of a rate: rounded to the nearest integer (halves away from zero), at
// least 1 (NaN gives 1), saturated into 32 bits.
std::uint32_t mip_rate_key(float sample_rate);

// The tables for a rate, from the process-wide cache or built and cached under the lock.
// Never call from the audio thread (see the top of this file).
SharedMipTablesHandle get_shared_mip_tables(float sample_rate);

// How many rates the cache has built since the process started (for tests and diagnostics).
std::size_t mip_cache_build_count();

// ---- Reading (lock-free, allocation-free; for the oscillators) ----------------------------

// The first level whose top is greater than the increment (cycles per sample), else the
// last level; 0 for an empty table.
std::size_t mip_level_for_increment(const MipTable& table, float increment);

// Linear read of one period at phase p (cycles; only its fractional part counts), wrapping
// from the last sample to the first. An empty table reads 0.
float read_table_linear(std::span<const float> table, float phase);

// Pulse of the given width from two reads of the saw level (level index clamped to the last
// level, width held to 0.02..0.98, NaN as 0.02): (a - b) * 0.5 / max(w, 1 - w), a read at
// phase and b at phase + width. Width 0.5 gives the square a - b. An empty table reads 0.
float read_pulse(const MipTable& saw, std::size_t level, float phase, float width);

}  // namespace moravox
