/*
 * Runs a stereo echo on two circular lines that share one write index. Block set-up turns the
 * settings into target delays, filter coefficients and pan modes, and stores any change of delay
 * as an offset from the new target. The per-sample step shrinks those offsets so the read points
 * glide, sums the taps into a wet pair, and only then writes the input plus filtered, saturated
 * feedback. Tone and auto-pan act on the wet pair alone, after the write, so they never build up
 * in the loop.
 */
#include "fx/echo.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "words.hpp"

namespace moravox {

namespace echo_detail {

constexpr float kMinSampleRate = 1000.0f;
constexpr float kMaxSampleRate = 192000.0f;  // the highest rate the output ever opens at
constexpr float kLineSeconds = 3.0f;  // the longest delay: no read reaches further
constexpr std::size_t kLinePadding = 8;
constexpr float kMaxDelaySeconds = 3.0f;
constexpr float kMinDelaySeconds = 0.001f;
constexpr float kMinDelaySamples = 2.0f;
constexpr float kMainGlideSeconds = 0.02f;
constexpr float kTapGlideSeconds = 0.008f;
constexpr float kMaxGlideStep = 0.5f;  // samples per sample
constexpr float kMaxFeedback = 0.98f;
constexpr float kTapGainStep = 0.18f;
constexpr float kMinTapGain = 0.3f;
constexpr float kTwoPiF = static_cast<float>(kTwoPi);
constexpr float kQuarterPiF = static_cast<float>(kPi / 4.0);

// Tap k (0-based) sounds at this weight; later taps are quieter but never below 0.3.
constexpr std::array<float, Echo::kMaxTaps> kTapGains = [] {
  // The weights run 1, 0.82, 0.64, 0.46; the fifth would be 0.28 and is raised to 0.3.
  std::array<float, Echo::kMaxTaps> g{};
  for (int i = 0; i < Echo::kMaxTaps; ++i) {
    const float v = 1.0f - kTapGainStep * static_cast<float>(i);
    g[static_cast<std::size_t>(i)] = v > kMinTapGain ? v : kMinTapGain;
  }
  return g;
}();

// Feedback saturator: 2 * tanh(x / 2) by the rational approximation, so the loop never
// leaves +-2. soft_tanh also turns a NaN into silence instead of poisoning the lines.
inline float saturate(float x) { return 2.0f * soft_tanh(0.5f * x); }

// Reads `d` samples behind the write index (1 <= d <= len - 2), interpolating linearly.
inline float read_linear(const SampleBuffer& line, std::size_t write, float d) {
  const std::size_t len = line.size();
  const auto whole = saturating_cast<std::size_t>(d);
  const float frac = d - static_cast<float>(whole);
  // The length is added first so the unsigned index cannot drop below zero. For d = 2.25 the
  // result is 0.75 of the sample two back plus 0.25 of the one three back.
  std::size_t i0 = write + len - whole;
  if (i0 >= len) i0 -= len;
  const std::size_t i1 = i0 == 0 ? len - 1 : i0 - 1;
  const float a = line[i0];
  return a + (line[i1] - a) * frac;
}

inline float one_pole_coefficient(float cutoff_hz, float sr) {
  return 1.0f - std::exp(-kTwoPiF * cutoff_hz / sr);
}

inline std::uint64_t rounded_count(float v, float lo, float hi) {
  return saturating_cast<std::uint64_t>(std::round(clamp_finite(v, lo, hi)));
}

}  // namespace echo_detail

using namespace echo_detail;

std::uint8_t parse_delay_pingpong(std::string_view word) {
  if (equals_ascii_nocase(word, "off")) return static_cast<std::uint8_t>(EchoPanMode::Off);
  if (equals_ascii_nocase(word, "bounce")) return static_cast<std::uint8_t>(EchoPanMode::Bounce);
  if (equals_ascii_nocase(word, "pan")) return static_cast<std::uint8_t>(EchoPanMode::Pan);
  return kUnknownEchoWord;
}

std::uint8_t parse_echo_side(std::string_view word) {
  if (equals_ascii_nocase(word, "left")) return static_cast<std::uint8_t>(EchoFirstSide::Left);
  if (equals_ascii_nocase(word, "right")) return static_cast<std::uint8_t>(EchoFirstSide::Right);
  if (equals_ascii_nocase(word, "random")) return static_cast<std::uint8_t>(EchoFirstSide::Random);
  return kUnknownEchoWord;
}

// Members initialise in declaration order, so sr_ must stay declared ahead of the values derived
// from it, and tap_glide_ ahead of pan_glide_.
Echo::Echo(float sample_rate)
    : sr_(clamp_finite(sample_rate, kMinSampleRate, kMaxSampleRate)),
      max_delay_(kMaxDelaySeconds * sr_),
      main_glide_(1.0f - std::exp(-1.0f / (kMainGlideSeconds * sr_))),
      tap_glide_(1.0f - std::exp(-1.0f / (kTapGlideSeconds * sr_))),
      pan_glide_(tap_glide_) {
  const std::size_t len = saturating_cast<std::size_t>(kLineSeconds * sr_) + kLinePadding;
  line_l_ = SampleBuffer(len);
  line_r_ = SampleBuffer(len);
  // The padding keeps the longest delay below this limit: at 48,000 Hz the line has 144,008
  // samples, reads may reach 144,006 and the longest delay is 144,000.
  max_read_ = static_cast<float>(len - 2);
}

void Echo::set_params(const EchoSettings& s) noexcept {
  wet_ = clamp_finite(s.delayMix / 100.0f, 0.0f, 1.0f);
  // While the delay is off only the mix follows the settings; targets, feedback and tone keep
  // their last values.
  if (!s.delayOn) return;

  const float old_main_target = main_target_;
  pattern_ = s.delayPattern;
  if (pattern_) {
    // A byte that is neither Right nor Random plays as left first; Random also lays the pattern
    // out left first and swaps sides later, in process().
    const auto first = static_cast<EchoFirstSide>(s.delayFirst);
    random_side_ = first == EchoFirstSide::Random;
    const bool right_first = first == EchoFirstSide::Right;
    const float tempo = clamp_finite(s.effectTempo, 1.0f, 999.0f);
    const std::uint64_t taps = rounded_count(s.delayTaps, 1.0f, 8.0f);
    std::uint64_t left_count = rounded_count(s.delayLeftCount, 0.0f, 8.0f);
    const std::uint64_t right_count = rounded_count(s.delayRightCount, 0.0f, 8.0f);
    // Two zero counts would make the cycle zero and the remainder below undefined.
    if (left_count + right_count == 0) left_count = 1;
    const std::uint64_t cycle = left_count + right_count;

    const std::array<float, kMaxTaps> old_targets = tap_target_;
    float sum_seconds = 0.0f;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(kMaxTaps); ++i) {
      if (i < taps) {
        bool right;
        if (s.delayPingPong) {
          right = right_first ? (i % 2 == 0) : (i % 2 == 1);
        } else {
          const std::uint64_t m = i % cycle;
          // With two left and one right the sides run L L R and repeat; right first turns that
          // into R L L.
          right = right_first ? (m < right_count) : !(m < left_count);
        }
        const int division = right ? s.delayRightDiv : s.delayLeftDiv;
        const float beats = static_cast<float>(sync_division_beats(division));
        // Each tap adds its own side's step to the running sum. At tempo 120 with one-beat
        // divisions the taps fall at 0.5 s, 1 s, 1.5 s and so on; those beyond 3 s are skipped in
        // process().
        sum_seconds += clamp_finite(beats * 60.0f / tempo, kMinDelaySeconds, kMaxDelaySeconds);
        tap_target_[i] = std::max(sum_seconds * sr_, kMinDelaySamples);
        pan_target_[i] = right ? 1.0f : -1.0f;
      } else {
        // Unused slots are parked one sample past the longest delay. A slot that was sounding
        // keeps its old position as an offset from there, so it glides on from that point if it
        // returns.
        tap_target_[i] = max_delay_ + 1.0f;
        pan_target_[i] = 0.0f;
      }
      // The glide keeps its current position while its target moves.
      const float current = old_targets[i] + tap_offset_[i];
      if (current < kMinDelaySamples || current > max_delay_) {
        // A position outside the playable range is no place to glide from, so the tap starts
        // directly on its new target.
        tap_offset_[i] = 0.0f;
      } else if (tap_target_[i] != old_targets[i]) {
        tap_offset_[i] = current - tap_target_[i];
      }
    }
    active_taps_ = taps;
    // The feedback path reads at the main delay in pattern mode too, so the whole pattern
    // recirculates at the first tap's time.
    main_target_ = std::clamp(tap_target_[0], kMinDelaySamples, max_delay_);
  } else {
    random_side_ = false;
    active_taps_ = rounded_count(s.delayTaps, 1.0f, 8.0f);
    const float seconds = clamp_finite(s.delayTime, kMinDelaySeconds, kMaxDelaySeconds);
    main_target_ = std::max(seconds * sr_, kMinDelaySamples);
  }

  // The first set-up has no earlier delay to glide from and starts on the target. Later changes
  // rebase the offset so that target plus offset is unchanged: going from 24,000 to 12,000 samples
  // stores an offset of 12,000.
  if (!main_initialised_) {
    main_offset_ = 0.0f;
    main_initialised_ = true;
  } else if (main_target_ != old_main_target) {
    main_offset_ = (old_main_target + main_offset_) - main_target_;
  }

  feedback_ = clamp_finite(s.delayFeedback / 128.0f, 0.0f, kMaxFeedback);

  const float dark = 1.0f - clamp_finite(s.delayFeedbackTone, 0.0f, 128.0f) / 128.0f;
  // Squaring spreads the range: tone 0 asks for 20,600 Hz, 64 for 5,600 Hz and 128 for 600 Hz,
  // before the hold to 0.45 of the sample rate.
  const float fb_cutoff = std::clamp(600.0f + 20000.0f * dark * dark, 20.0f, 0.45f * sr_);
  fb_coef_l_ = fb_coef_r_ = one_pole_coefficient(fb_cutoff, sr_);

  switch (s.delayPan) {
    case static_cast<std::uint8_t>(EchoPanMode::Bounce): pan_mode_ = EchoPanMode::Bounce; break;
    case static_cast<std::uint8_t>(EchoPanMode::Pan): pan_mode_ = EchoPanMode::Pan; break;
    default: pan_mode_ = EchoPanMode::Off; break;
  }
  const float pan_speed = clamp_finite(s.delayPanSpeed, 0.0f, 128.0f);
  bounce_factor_ = pan_speed < 43.0f ? 1.0f : (pan_speed < 86.0f ? 2.0f : 4.0f);

  wet_tone_ = clamp_finite(s.delayWetTone, -64.0f, 64.0f);
  if (wet_tone_ != 0.0f) {
    // Negative tones set a low-pass from 18,000 Hz down to 360 Hz at -64; positive ones set a
    // high-pass corner that rises exponentially to 6,000 Hz at 64.
    const float cutoff = wet_tone_ < 0.0f ? 18000.0f * std::max(1.0f + wet_tone_ / 64.0f, 0.02f)
                                          : 20.0f * std::pow(300.0f, wet_tone_ / 64.0f);
    wet_coef_l_ = wet_coef_r_ = one_pole_coefficient(std::min(0.45f * sr_, std::max(20.0f, cutoff)), sr_);
  }

  autopan_rate_ = 0.05f + 4.95f * pan_speed / 128.0f;
}

float Echo::read_left(float d) const noexcept { return read_linear(line_l_, write_, d); }
float Echo::read_right(float d) const noexcept { return read_linear(line_r_, write_, d); }

void Echo::process(float& l, float& r) noexcept {
  // A non-finite sample would circulate in the lines for good.
  l = std::isfinite(l) ? l : 0.0f;
  r = std::isfinite(r) ? r : 0.0f;
  // 1. The main read point glides, never faster than half a sample per sample.
  main_offset_ -= std::clamp(main_offset_ * main_glide_, -kMaxGlideStep, kMaxGlideStep);
  const float main_current = main_target_ + main_offset_;

  // 2. Taps.
  float wl = 0.0f, wr = 0.0f, gain_sum = 0.0f;
  if (pattern_) {
    if (random_side_) {
      random_counter_ += 1.0f;
      // Once per main delay a random bit decides whether the sides swap, an even draw flipping
      // them. Pan positions glide to the swapped side instead of jumping.
      if (random_counter_ >= std::max(main_current, kMinDelaySamples)) {
        random_counter_ = 0.0f;
        random_state_ = xorshift32(random_state_);
        if ((random_state_ & 1u) == 0) mirrored_ = !mirrored_;
      }
    }
    // The swapped sides belong to the random mode only; a fixed first side always holds.
    const float side = (random_side_ && mirrored_) ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < active_taps_; ++i) {
      tap_offset_[i] -= tap_offset_[i] * tap_glide_;
      pan_current_[i] += (side * pan_target_[i] - pan_current_[i]) * pan_glide_;
      const float tap_current = tap_target_[i] + tap_offset_[i];
      // Skips rather than stops, since a later tap may still be within reach while it glides. A
      // skipped tap adds no gain either, so the normalising sum counts only what is heard.
      if (tap_current > max_delay_) continue;
      const float d = std::min(std::max(tap_current, 1.0f), max_read_);
      const float v = 0.5f * (read_left(d) + read_right(d));
      const float g = kTapGains[i];
      // Equal-power pan: -1 gives angle 0 and left only, 0 gives about 0.707 on both sides, 1
      // gives right only.
      const float theta = (pan_current_[i] + 1.0f) * kQuarterPiF;
      wl += std::cos(theta) * v * g;
      wr += std::sin(theta) * v * g;
      gain_sum += g;
    }
  } else {
    for (std::size_t k = 1; k <= active_taps_; ++k) {
      const float dk = static_cast<float>(k) * main_current;
      if (dk > max_delay_) break;
      const float d = std::min(std::max(1.0f, std::min(max_delay_, std::max(kMinDelaySamples, dk))), max_read_);
      const float g = kTapGains[k - 1];
      wl += g * read_left(d);
      wr += g * read_right(d);
      gain_sum += g;
    }
  }
  if (gain_sum > 0.0f) {
    wl /= gain_sum;
    wr /= gain_sum;
  }

  // 3. Feedback through its tone filter and the saturator, then the write.
  if (!pattern_ && pan_mode_ == EchoPanMode::Bounce) {
    float q = bounce_factor_;
    while (q > 1.0f && q * main_current > max_delay_) q *= 0.5f;
    const float db = std::min(std::max(1.0f, std::min(max_delay_, std::max(kMinDelaySamples, q * main_current))),
                              max_read_);
    fb_state_l_ += fb_coef_l_ * (read_left(db) - fb_state_l_);
    fb_state_r_ += fb_coef_r_ * (read_right(db) - fb_state_r_);
    // The input enters the left line only, as mono, and each line is fed from the other's filtered
    // read, so repeats cross sides. Both filters must be updated before either write.
    line_l_[write_] = saturate(0.5f * (l + r) + feedback_ * fb_state_r_);
    line_r_[write_] = saturate(feedback_ * fb_state_l_);
  } else {
    const float dm = std::min(std::max(main_current, 1.0f), max_read_);
    fb_state_l_ += fb_coef_l_ * (read_left(dm) - fb_state_l_);
    fb_state_r_ += fb_coef_r_ * (read_right(dm) - fb_state_r_);
    line_l_[write_] = saturate(l + feedback_ * fb_state_l_);
    line_r_[write_] = saturate(r + feedback_ * fb_state_r_);
  }
  if (++write_ == line_l_.size()) write_ = 0;

  // 4. Wet tone: low-pass below 0, high-pass above 0.
  if (wet_tone_ < 0.0f) {
    wet_state_l_ += wet_coef_l_ * (wl - wet_state_l_);
    wet_state_r_ += wet_coef_r_ * (wr - wet_state_r_);
    wl = wet_state_l_;
    wr = wet_state_r_;
  } else if (wet_tone_ > 0.0f) {
    wet_state_l_ += wet_coef_l_ * (wl - wet_state_l_);
    wet_state_r_ += wet_coef_r_ * (wr - wet_state_r_);
    // Taking the low-passed copy away from the signal leaves the highs.
    wl -= wet_state_l_;
    wr -= wet_state_r_;
  }

  // 5. Auto-pan.
  if (pan_mode_ == EchoPanMode::Pan) {
    autopan_phase_ += autopan_rate_ / sr_;
    // One subtraction is enough: the rate is at most 5 Hz and the sample rate at least 1,000 Hz,
    // so a step never exceeds 0.005 of a turn.
    if (autopan_phase_ >= 1.0f) autopan_phase_ -= 1.0f;
    const float s = std::clamp(0.5f + 0.5f * std::sin(kTwoPiF * autopan_phase_), 0.0f, 1.0f);
    // The squared gains add up to 1, so power holds steady across the sweep; at the centre both
    // are about 0.707.
    wl *= std::sqrt(1.0f - s);
    wr *= std::sqrt(s);
  }

  // 6. The dry signal is never attenuated.
  l += wl * wet_;
  r += wr * wet_;
}

}  // namespace moravox
