// The sound of a generative session: each of the nine voice types rendered per sample onto
// the session's 25-lane mix bus, and the per-sample mix of those lanes into the player's
// dry and reverb-send pairs (`GenSession::render_block`, voices.cpp).
//
// Every voice follows the same rules: it renders nothing before its start; at its first
// rendered sample it advances each oscillator's phase by frequency * (t - start) so that a
// voice starting inside a sub-block, or late, is in phase with its nominal start; at or
// after its end it clears its active flag and stops. Filter states below 1e-25 are set to
// 0 after each sub-block so no denormals build up through long tails.
//
// The per-voice functions are exposed so a single voice can be heard and checked alone.
#pragma once

#include <cstddef>
#include <span>

#include "genmusic/session.hpp"

namespace moravox::genmusic {

// Lanes of the mix bus (left, right pairs; 4 to 7 are unused, 24 is mono).
namespace lane {
inline constexpr std::size_t kPad = 0;
inline constexpr std::size_t kVoice = 2;
inline constexpr std::size_t kRoot = 8;
inline constexpr std::size_t kLow = 10;
inline constexpr std::size_t kSeq = 12;
inline constexpr std::size_t kGlass = 14;
inline constexpr std::size_t kMetal = 16;
inline constexpr std::size_t kBell = 18;
inline constexpr std::size_t kWind = 20;
inline constexpr std::size_t kBellIn = 22;
inline constexpr std::size_t kBass = 24;
}  // namespace lane

// Everything a voice reads for one sub-block, and the bus it adds to.
struct VoiceBlock {
  double sample_rate = 48000.0;
  double now = 0.0;  // time of sample 0, s
  std::span<const float> noise;
  const BandLimitedTables* tables = nullptr;
  const WaveTable* sine = nullptr;
  const float* fx_ramp = nullptr;  // 128 steps
  float* bus = nullptr;            // kMixLanes * kSubBlock floats

  double nyquist() const { return 0.5 * sample_rate; }
  double time(std::size_t i) const { return now + static_cast<double>(i) / sample_rate; }
  float* lane(std::size_t k) const { return bus + k * kSubBlock; }
};

// The shared sine table at phase p in [0, 1), interpolated in 64-bit. Phases a little
// outside the period read the nearest end segment instead of leaving the table.
double table_sine(const WaveTable& t, double phase);

// The chorus line read `delay` samples behind its write index, the delay held to
// 0..length-2; call before pushing the current input.
double chorus_read(const DelayLine& line, double delay);

void render_pad_voice(GenVoice& v, const VoiceBlock& b);
void render_formant_voice(FormantVoice& v, const VoiceBlock& b);
void render_bell_voice(BellVoice& v, const VoiceBlock& b);
void render_pluck_voice(PluckVoice& v, const VoiceBlock& b);
void render_glass_voice(GlassVoice& v, const VoiceBlock& b);
void render_metal_voice(MetalVoice& v, const VoiceBlock& b);
void render_bass_voice(BassVoice& v, const VoiceBlock& b);
void render_gust_voice(GustVoice& v, const VoiceBlock& b);
void render_glide_voice(GlideVoice& v, const VoiceBlock& b);

// Sets every filter state smaller than 1e-25 in magnitude to 0.
void flush_denormals(Biquad& f);

}  // namespace moravox::genmusic
