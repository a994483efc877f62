/*
 * Builds a voice's initial state, with delay memory sized from the sample rate and oscillators and
 * filters set to their kinds.
 */
#include "genmusic/dsp/gen_voice.hpp"

#include <cmath>

namespace moravox::genmusic {

namespace {
constexpr double kLineSeconds = 0.1;
constexpr std::size_t kLineGuard = 6;
}  // namespace

GenVoice GenVoice::make(double sample_rate) {
  GenVoice v;
  const auto length = static_cast<std::size_t>(std::floor(kLineSeconds * sample_rate)) + kLineGuard;
  v.line_a.buffer.assign(length, 0.0f);
  // The copy must follow the assign, so that both lines get buffers of equal length, 4806 samples
  // at 48000 Hz.
  v.line_b = v.line_a;
  v.chain_a.fill(Biquad(BiquadKind::AllPass));
  v.chain_b.fill(Biquad(BiquadKind::AllPass));
  v.low_osc.wave = static_cast<std::uint8_t>(OscWave::Triangle);
  v.low_osc.pulse_index = kPulseIndex;
  for (GenVoicePartial& p : v.partials) {
    p.osc.wave = static_cast<std::uint8_t>(OscWave::Sine);
    p.osc.pulse_index = kPulseIndex;
  }
  return v;
}

}  // namespace moravox::genmusic
