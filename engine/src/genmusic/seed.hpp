// The piece of the ambient generator from one 32-bit seed: mode and scale, root, tempo,
// chord progression, bell motif, the levels of the nine sounding layers and every per-piece
// timbre choice. `piece_from_seed` is pure, allocates nothing and cannot fail, so sessions
// call it on the audio thread. Two Mulberry32 generators feed it; the order of their draws
// is part of the contract (a seed must give the same piece in every build and export), so
// a branch that takes no draw, the progression's retries and the glass insertion probes
// are kept exactly as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace moravox {
class Mulberry32;
}

namespace moravox::genmusic {

inline constexpr std::uint32_t kModeCount = 14;
inline constexpr std::uint32_t kTextureCount = 8;
inline constexpr std::size_t kLayerCount = 9;  // pad, voice, bass, drone, seq, glass, metal, bell, wind

struct GenChord {
  std::array<std::int32_t, 4> tones{};  // scale degrees; entries past tone_count are 0
  std::uint32_t tone_count = 0;         // 3 or 4
  bool operator==(const GenChord&) const = default;
};

struct Formant {
  double frequency = 0.0;  // Hz
  double q = 0.0;
  double gain = 0.0;
  bool operator==(const Formant&) const = default;
};

struct GenPiece {
  // Harmony, time and melody.
  std::uint32_t mode = 0;  // 0..13
  std::array<std::int32_t, 7> scale{};
  std::uint32_t scale_len = 0;  // 5, 6 or 7
  std::int32_t root = 0;        // MIDI key of degree 0, 36..47
  double tempo = 0.0;           // whole number 46..85
  std::uint32_t chord_count = 0;  // 3..6
  std::array<GenChord, 6> chords{};
  std::uint32_t beats_per_chord = 0;  // 4, 6, 8 or 12
  std::uint32_t motif_len = 0;        // 4..8
  std::array<std::int32_t, 8> motif{};

  // Mix.
  std::uint32_t texture = 0;  // 0..7
  std::array<double, kLayerCount> layer_mix{};

  // Pad.
  std::uint8_t pad_wave = 0;
  double pad_brightness = 0.0;
  double pad_pulse_width = 0.0;
  double pad_mix = 0.0;
  double pad_cutoff = 0.0;
  double pad_cutoff_depth = 0.0;
  double pad_cutoff_period = 0.0;
  double pad_cutoff_phase = 0.0;
  double pad_q = 0.0;
  double pad_q_depth = 0.0;
  double pad_q_period = 0.0;
  double pad_q_phase = 0.0;
  double pad_detune = 0.0;
  double pad_attack = 0.0;
  std::int32_t pad_octave = 0;

  // Voice.
  std::uint8_t voice_wave = 0;
  std::array<Formant, 3> vowel{};

  // Bass.
  std::array<std::uint8_t, 2> bass_wave{};  // fundamental, octave
  double bass_octave_level = 0.0;

  // Drone.
  double drone_interval = 0.0;
  std::uint8_t drone_wave = 0;

  // Seq.
  std::uint8_t seq_wave = 0;
  double seq_pulse_width = 0.0;
  double seq_gate = 0.0;
  std::int32_t seq_octave = 0;
  std::uint32_t seq_stride = 0;

  // Session echo.
  double echo_beats = 0.0;
  double echo_feedback = 0.0;

  // Glass.
  std::uint32_t glass_wave_count = 0;  // 2 or 3
  std::array<std::uint8_t, 3> glass_waves{};
  std::int32_t glass_octave = 0;

  // Metal.
  std::array<double, 4> metal_partials{};
  double metal_floor = 0.0;
  double metal_ceiling = 0.0;

  // Bell.
  double bell_ratio = 0.0;
  double bell_index = 0.0;
  std::uint8_t bell_wave = 0;

  // Wind.
  double wind_high_freq = 0.0;
  double wind_low_freq = 0.0;
  double wind_motion = 0.0;

  bool operator==(const GenPiece&) const = default;
};

GenPiece piece_from_seed(std::uint32_t seed);

// pick(n) of the generative streams: floor(r * n) from one draw r, for n in 1..64.
std::uint32_t pick_index(Mulberry32& rng, std::uint32_t n);

// The mode's name as the export and the panel show it ("dorian" ...); "" past the table.
std::string_view mode_name(std::uint32_t mode);

// The MIDI key of scale degree d: root + 12 * floor(d / len) + scale[d mod len], the
// remainder taken non-negative so negative degrees lie below the root.
std::int32_t degree_key(const GenPiece& piece, std::int64_t degree);

// Equal temperament, 440 Hz at key 69.
double key_frequency(double key);

}  // namespace moravox::genmusic
