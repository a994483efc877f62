// Wavetables: a sequence of single-cycle frames, each analysed once into harmonic
// amplitudes and rebuilt at ten octave-spaced levels so that any frame plays at any pitch
// without aliasing.
//
// Building runs on the thread that loads the wavetable, never the audio thread. The result
// is immutable; callers keep it behind a shared read-only handle (WavetableMipsHandle) and
// voices read it with read_wavetable without locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace moravox {

inline constexpr std::size_t kWavetableLevelCount = 10;
// The levels' bands are laid out for this reference rate whatever the engine's rate.
inline constexpr float kWavetableReferenceRate = 44100.0f;
// 0.45 of the reference rate: no harmonic of a level reaches above this for a note at the
// top of the level's band.
inline constexpr float kWavetableHarmonicCeilingHz = 19845.0f;
inline constexpr std::size_t kWavetableMinTableLength = 16;

// The frames as a producer makes them.
struct Wavetable {
  std::vector<float> samples;      // frame 0 first, each frame's samples back to back
  std::uint32_t frame_length = 0;  // samples per frame (2048 for every built-in set)
  std::uint32_t frame_count = 0;   // frames (256 for the built-in sets); 0 reads as 1
  std::uint32_t sample_rate = 44100;  // informative only
};

struct WavetableLevel {
  std::vector<float> data;         // frame 0's table, then frame 1's, ... each table_length long
  std::uint32_t harmonics = 0;     // harmonics in each table
  std::uint32_t table_length = 0;  // a power of two, 16..analysis size
  float top = 0.0f;                // band frequency / 44100
};

struct WavetableMips {
  std::vector<WavetableLevel> levels;  // ten levels in ascending top
  std::uint32_t frame_count = 1;       // max(source frame count, 1)
};

using WavetableMipsHandle = std::shared_ptr<const WavetableMips>;

// The harmonic amplitudes of one frame: sines[k-1] = -Im X[k] * 2/N and
// cosines[k-1] = Re X[k] * 2/N for k = 1..N/2-1 (entry N/2 stays 0; the mean is dropped),
// X the forward FFT of the frame zero-padded to N = the smallest power of two not below
// max(frame length, 8). Samples missing from the end of `samples` read as 0.
struct FrameHarmonics {
  std::vector<float> sines;
  std::vector<float> cosines;
};
FrameHarmonics analyse_wavetable_frame(const Wavetable& wavetable, std::size_t frame);

// The playable levels. Frame lengths of 8 or less are analysed at size 8 and still give
// ten levels of (at least) 16-sample tables.
WavetableMips build_wavetable_mips(const Wavetable& wavetable);

// One sample: the level (clamped to the last), the frame position in frames (held to
// 0..frame count-1, NaN as 0, interpolating between neighbouring frames) and the phase in
// cycles (only its fractional part counts). No levels, or an empty level, give 0.
// Lock-free and allocation-free.
float read_wavetable(const WavetableMips& mips, std::size_t level, float frame_position,
                     float phase);

}  // namespace moravox
