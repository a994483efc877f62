/*
 * Runs each stereo channel through five second-order filters in series and blends the result with
 * the input. New settings are only held to their ranges and stored; the coefficients are worked
 * out at the start of the next non-empty block, and only when the stored values differ from those
 * last designed for. Both channels get the same coefficients but keep separate filter memories,
 * which a redesign leaves in place so the signal carries on through a change.
 */
#include "fx/equaliser.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"

namespace moravox {

namespace {

constexpr float kTwoPiF = static_cast<float>(kTwoPi);
constexpr float kMinA0 = 1e-12f;
constexpr float kShelfAlphaDivisor = 1.414f;
constexpr float kDesignLimit = 0.49f;  // of the sample rate
constexpr float kMinFreq = 20.0f;

// Settings in the order they are stored and compared.
enum Setting : std::size_t {
  // These index wanted_ and designed_for_, so their number must stay equal to kSettingCount.
  kLowGain, kLowFreq, kP1Gain, kP1Freq, kP1Q, kP2Gain, kP2Freq, kP2Q, kP3Gain, kP3Freq, kP3Q,
  kHighGain, kHighFreq
};

void set_coefficients(EqSection& s, const CookbookSection<float>& c) {
  // A zero or negative a0 is raised to 1e-12, so the divisions below never divide by zero.
  const float d = std::max(c.a0, kMinA0);
  s.b0 = c.b0 / d;
  s.b1 = c.b1 / d;
  s.b2 = c.b2 / d;
  s.a1 = c.a1 / d;
  s.a2 = c.a2 / d;
}

// Sets no lower bound on the frequency and divides by q, so it relies on set_params having held
// them to at least 20 Hz and 0.1.
void design_peak(EqSection& s, float freq_hz, float gain_db, float q, float sample_rate) {
  const float f = std::min(kDesignLimit * sample_rate, freq_hz);
  const float w = kTwoPiF * f / sample_rate;
  // The cookbook formulas take the square root of the linear gain, hence 40 and not 20: +12 dB
  // gives a of about 2, and a squared, about 4, at the centre.
  const float a = std::pow(10.0f, gain_db / 40.0f);
  const float alpha = std::sin(w) / (2.0f * q);
  const float c = std::cos(w);
  set_coefficients(s, cookbook_section(CookbookShape::kPeak, c, alpha, a));
}

bool finite_state(const EqSection& s) { return std::isfinite(s.z1) && std::isfinite(s.z2); }

}  // namespace

void design_shelf(EqSection& s, std::uint8_t kind, float freq_hz, float gain_db,
                  float sample_rate) {
  // The inner max keeps the upper bound from dropping below the lower one at tiny rates, where
  // clamp is undefined. At 32000 Hz the top is 15680 Hz.
  const float f = std::clamp(freq_hz, kMinFreq, std::max(kMinFreq, kDesignLimit * sample_rate));
  const float w = kTwoPiF * f / sample_rate;
  const float a = std::pow(10.0f, gain_db / 40.0f);
  // The divisor stands for 2Q, which fixes Q at 0.707.
  const float alpha = std::sin(w) / kShelfAlphaDivisor;
  const float c = std::cos(w);
  const CookbookShape shape = kind == kShelfLow    ? CookbookShape::kLowShelf
                              : kind == kShelfHigh ? CookbookShape::kHighShelf
                                                   : CookbookShape::kPeak;
  set_coefficients(s, cookbook_section(shape, c, alpha, a));
}

Equaliser::Equaliser(float sample_rate) : sample_rate_(sample_rate) {}

void Equaliser::set_params(const EqualiserSettings& s) {
  auto gain = [](float g) { return clamp_finite(g, -24.0f, 24.0f); };
  auto freq = [](float f) { return clamp_finite(f, 20.0f, 20000.0f); };
  auto q = [](float v) { return clamp_finite(v, 0.1f, 10.0f); };
  wanted_[kLowGain] = gain(s.eqLowGain);
  wanted_[kLowFreq] = clamp_finite(s.eqLowFreq, 20.0f, 1000.0f);
  wanted_[kP1Gain] = gain(s.eqP1Gain);
  wanted_[kP1Freq] = freq(s.eqP1Freq);
  wanted_[kP1Q] = q(s.eqP1Q);
  wanted_[kP2Gain] = gain(s.eqP2Gain);
  wanted_[kP2Freq] = freq(s.eqP2Freq);
  wanted_[kP2Q] = q(s.eqP2Q);
  wanted_[kP3Gain] = gain(s.eqP3Gain);
  wanted_[kP3Freq] = freq(s.eqP3Freq);
  wanted_[kP3Q] = q(s.eqP3Q);
  wanted_[kHighGain] = gain(s.eqHighGain);
  wanted_[kHighFreq] = clamp_finite(s.eqHighFreq, 1000.0f, 20000.0f);
  // The mix stays out of wanted_, so moving it alone causes no redesign.
  wet_ = clamp_finite(s.eqMix / 100.0f, 0.0f, 1.0f);
}

void Equaliser::design() {
  const float sr = sample_rate_;
  const auto& v = wanted_;
  for (int ch = 0; ch < 2; ++ch) {
    EqSection* s = &sections_[static_cast<std::size_t>(ch * kBands)];
    design_shelf(s[0], kShelfLow, v[kLowFreq], v[kLowGain], sr);
    design_peak(s[1], v[kP1Freq], v[kP1Gain], v[kP1Q], sr);
    design_peak(s[2], v[kP2Freq], v[kP2Gain], v[kP2Q], sr);
    design_peak(s[3], v[kP3Freq], v[kP3Gain], v[kP3Q], sr);
    design_shelf(s[4], kShelfHigh, v[kHighFreq], v[kHighGain], sr);
  }
  designed_for_ = wanted_;
  // Both setting arrays start as zeros, so this flag rather than the comparison tells that no
  // design has been made yet.
  designed_ = 1;
  ++design_count_;
}

void Equaliser::process(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  // Returns before the design check, so a pending change waits for a block with frames.
  if (n == 0) return;
  // The settings are compared on every processed sample, but they cannot change inside a
  // block, so the first sample's look decides for the whole block.
  if (designed_ != 1 || designed_for_ != wanted_) design();
  EqSection* sl = &sections_[0];
  EqSection* sr = &sections_[kBands];
  const float dry = 1.0f - wet_;
  for (std::size_t i = 0; i < n; ++i) {
    // A NaN or an infinity is silence, as in every unit.
    const float l = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float r = std::isfinite(right[i]) ? right[i] : 0.0f;
    float yl = l;
    float yr = r;
    for (int b = 0; b < kBands; ++b) {
      yl = sl[b].process(yl);
      yr = sr[b].process(yr);
    }
    left[i] = l * dry + yl * wet_;
    right[i] = r * dry + yr * wet_;
  }
  // A non-finite sample would otherwise stay in the filter memories for good and silence
  // the unit; such memories start again from rest.
  for (auto& s : sections_) {
    if (!finite_state(s)) s.z1 = s.z2 = 0.0f;
  }
}

}  // namespace moravox
