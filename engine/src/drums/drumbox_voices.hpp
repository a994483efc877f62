// The fixed voicing of the drum box: model parameters, filter descriptions, pans, tone
// groups and drift constants of the sixteen voices, and the logic patterns of the metal
// sources. Plain data; the drum box builds its voices from it once at construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drums/drumbox_models.hpp"

namespace moravox {

inline constexpr int kDrumVoiceCount = 16;

// Drum voice numbers as every caller (sequencer, hit command, General MIDI keys) uses them.
enum class DrumVoice : std::uint8_t {
  bass_drum = 0, snare_drum, low_tom, mid_tom, high_tom, bongo, rim_shot, claves,
  cowbell, tambourine, guiro, scratch_high, scratch_low, closed_hat, open_hat, cymbal,
};

// The seventeen rendered parts in mix order (the snare drum is two parts). The order is
// the order of the floating-point additions into the mix and must not change.
enum class DrumPart : std::uint8_t {
  bass_drum, snare_body, low_tom, mid_tom, high_tom, bongo, rim_shot, claves, cowbell,
  snare_noise, tambourine, guiro, scratch_high, scratch_low, closed_hat, open_hat, cymbal,
};
inline constexpr std::size_t kDrumPartCount = 17;

struct DrumPartPlacement {
  double pan = 0.0;          // -1 left .. +1 right
  bool cymbal_group = false;  // tone balance group: false = drums
};
const DrumPartPlacement& drum_part_placement(DrumPart part);

// Per-voice spread of the analog drift: level, pitch and decay.
struct DrumDriftSpread {
  double level = 0.0;
  double pitch = 0.0;
  double decay = 0.0;
};
const DrumDriftSpread& drum_drift_spread(int voice);  // voice 0..15

// Tone voices: 0 bass drum, 1 low tom, 2 mid tom, 3 high tom.
const DrumToneParams& drum_tone_params(std::size_t index);
// Resonator voices: 0 snare body, 1 bongo, 2 rim shot, 3 claves.
const DrumResonatorParams& drum_resonator_params(std::size_t index);

// Envelopes and cascades of the noise-based parts and the cowbell.
enum class DrumEnvelopeSlot : std::uint8_t {
  snare_noise, cowbell, tambourine, guiro, scratch_high, scratch_low, closed_hat, open_hat,
  cymbal,
};
inline constexpr std::size_t kDrumEnvelopeCount = 9;
const DrumEnvelopeParams& drum_envelope_params(DrumEnvelopeSlot slot);
const DrumFilterDescription& drum_envelope_filter(DrumEnvelopeSlot slot);
// Source selector of a noise voice (plain noise, or the metal mix of the hats and cymbal).
const DrumNoiseSelector& drum_noise_selector(DrumEnvelopeSlot slot);

// Logic patterns of the metal sources: signal k is read from a 21-bit and a 25-bit
// pattern at the two counter values (character i = bit i).
struct DrumMetalPattern {
  std::string_view bits21;
  std::string_view bits25;
  enum class Logic : std::uint8_t { not_a_or_b, a_and_b, not_a_and_b } logic;
};
const std::array<DrumMetalPattern, 3>& drum_metal_patterns();

// Fixed constants of the cowbell and guiro parts.
inline constexpr double kCowbellToneHz = 1000.41;
inline constexpr double kCowbellSquareLevel = 0.2690439179576591;
inline constexpr double kCowbellDistortion = 0.28;
inline constexpr double kCowbellMeanTrackHz = 120.0;
inline constexpr double kCowbellStrikeLevel = 0.08713844064875059;
inline constexpr double kCowbellStrikeMix = 0.55;
inline constexpr double kCowbellStrikeDecayMs = 6.0;
inline constexpr double kCowbellStrikeLowpassHz = 9500.0;
inline constexpr double kGuiroScrapeHz = 77.2126895171443;
inline constexpr double kGuiroDuty = 0.5152154877398603;
inline constexpr double kSnareClockSineLevel = 0.02;

}  // namespace moravox
