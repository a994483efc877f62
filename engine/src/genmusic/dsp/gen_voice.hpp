// One voice of a generative session (the sessions keep ten per pool): its envelopes, the
// two swell delay lines with their all-pass chains, the low tone, the optional root tone,
// the low-pass filter, twelve partials and the cutoff and resonance curves. `make` gives
// the initial state; the sessions fill it and the player renders it. Sized once: nothing
// here allocates after `make`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "genmusic/dsp/bandlimited_osc.hpp"
#include "genmusic/dsp/biquad.hpp"
#include "genmusic/dsp/envelope.hpp"
#include "genmusic/dsp/stereo_delay.hpp"

namespace moravox::genmusic {

struct GenVoiceTone {
  BreakpointEnvelope envelope;
  double phase = 0.0;
  double frequency = 0.0;  // Hz
  double end = 0.0;        // s
};

struct GenVoicePartial {
  double frequency = 0.0;
  BandLimitedOsc osc;  // sine, pulse index 40
  float level = 0.0f;
};

struct GenVoice {
  static constexpr std::size_t kChainLength = 4;
  static constexpr std::size_t kPartials = 12;
  static constexpr std::size_t kCurvePoints = 48;
  static constexpr std::uint64_t kPulseIndex = 40;

  BreakpointEnvelope amp_env;  // envelope 1: amplitude
  BreakpointEnvelope swell_a;  // envelope 2
  DelayLine line_a;
  std::array<Biquad, kChainLength> chain_a;
  std::array<double, 4> values_a{};
  BreakpointEnvelope swell_b;  // envelope 3
  DelayLine line_b;
  std::array<Biquad, kChainLength> chain_b;
  std::array<double, 4> values_b{};
  BreakpointEnvelope low_env;  // envelope 4
  BandLimitedOsc low_osc;
  double low_frequency = 0.0;
  double low_end = 0.0;
  std::optional<GenVoiceTone> root_tone;
  Biquad lowpass{BiquadKind::LowPass};
  std::array<GenVoicePartial, kPartials> partials;
  double start_time = 0.0;
  double end_time = 0.0;
  std::uint64_t partial_count = 0;  // at most 12
  std::array<double, kCurvePoints> cutoff_curve{};
  std::array<double, kCurvePoints> resonance_curve{};
  double curve_span = 1.0;
  double tail_end = 0.0;
  std::uint64_t counter = 0;
  bool active = false;
  bool started = false;
  bool spare = false;
  std::uint8_t modulation_kind = 0;  // 0 none, 1 chorus delays, 2 all-pass sweep

  // Delay lines of floor(0.1 * sr) + 6 zeroed samples; everything else as declared.
  static GenVoice make(double sample_rate);
};

}  // namespace moravox::genmusic
