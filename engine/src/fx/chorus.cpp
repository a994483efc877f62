/*
 * Offers six chorus voicings behind one mode switch. setup turns the settings into phase
 * increments, delays in samples and gains, and the per-sample code reads only those stored values.
 * Each sample goes through step, which screens the input, runs the routine of the mode and falls
 * back to the dry signal if the result is not finite. The three bucket-brigade modes share one
 * routine and one line, while the classic, ensemble and solina modes have their own. The values
 * from setup depend on the sample rate, so prepare has to come before setup.
 */
#include "fx/chorus.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {
constexpr float kClassicBaseMs = 14.0f;
constexpr float kClassicDepthMs = 9.0f;

// The index of a word is returned as the mode number, which setup casts to ChorusMode, so the
// order here must follow that enum.
constexpr std::string_view kModeWords[] = {"classic",  "junoi",    "junoii",
                                           "junoboth", "ensemble", "solina"};
constexpr std::size_t kMaxModeWordBytes = 15;

constexpr float kMinRateHz = 0.001f;
constexpr float kMaxLowpassRatio = 0.45f;

// Bucket-brigade chorus: input and output low-passes, LFO rates of the two modes, the
// delay windows of each mode in seconds and the wet gain.
constexpr float kBbdInputHz = 7237.0f;
constexpr float kBbdOutputHz = 10644.0f;
constexpr float kBbdRateI = 2.052f;
constexpr float kBbdRateII = 3.452f;
// Centre plus or minus swing gives the range: the left delay covers 1.54 to 5.15 ms and the right
// 1.51 to 5.40 ms, inside the 8 ms that bbd_line_length provides.
constexpr float kBbdCentreL = 0.003345f;
constexpr float kBbdSwingL = 0.001805f;
constexpr float kBbdCentreR = 0.003455f;
constexpr float kBbdSwingR = 0.001945f;
constexpr float kBbdBothCentreL = 0.00339f;
constexpr float kBbdBothSwingL = 0.00017f;
constexpr float kBbdBothCentreR = 0.003465f;
constexpr float kBbdBothSwingR = 0.000185f;
constexpr float kBbdWetGain = 0.56f;
constexpr float kMinDelaySamples = 2.0f;

// String modes.
constexpr float kStringInputHz = 15000.0f;
constexpr float kStringMinRate = 0.05f;
constexpr float kStringMaxRate = 2.0f;
constexpr float kEnsFastRatio = 6.0f;
constexpr float kEnsFastMin = 2.0f;
constexpr float kEnsFastMax = 10.0f;
constexpr float kEnsCentreBase = 0.04f;
constexpr float kEnsCentreRange = 0.05f;
constexpr float kEnsCentreMin = 0.02f;
constexpr float kEnsCentreMax = 0.09f;
constexpr float kEnsSwingRatio = 0.12f;
constexpr float kEnsLimit = 0.11f;
constexpr float kEnsCentreVoiceGain = 0.70710677f;
constexpr float kEnsOutputGain = 0.5857864f;
constexpr float kSolCentre = 0.0085f;
constexpr float kSolSwingRatio = 0.55f;
constexpr float kSolLimit = 0.028f;
constexpr float kSolSecondMin = 0.05f;
constexpr float kSolSecondMax = 20.0f;
constexpr float kSolOutputGain = 1.4f;

// Triangle over one turn: -1 at 0, +1 at 0.5.
inline float tri(float x) { return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x; }

// The ramp LFO of the bucket-brigade modes, over -1..1.
inline float advance_ramp(float p, float inc) {
  p += inc;
  if (p > 1.0f) {
    p -= 2.0f;
  } else if (p < -1.0f) {
    p += 2.0f;
  }
  return p;
}

inline float one_pole_coef(float cutoff_hz, float sr) {
  // Holding the cutoff to 0.45 of the rate keeps the coefficient at or below about 0.94 even at
  // low sample rates. 15000 Hz at 44100 Hz gives about 0.88.
  return 1.0f - std::exp(-kTwoPiF * std::min(kMaxLowpassRatio * sr, cutoff_hz) / sr);
}
}  // namespace

std::uint8_t parse_chorus_mode(std::string_view word) {
  if (word.size() > kMaxModeWordBytes) return kChorusModeUnknown;
  for (std::size_t i = 0; i < std::size(kModeWords); ++i) {
    if (equals_ascii_nocase(word, kModeWords[i])) return static_cast<std::uint8_t>(i);
  }
  return kChorusModeUnknown;
}

std::size_t Chorus::classic_line_length(float sample_rate) {
  return ModDelayPair::line_length(sample_rate, kClassicBaseMs, kClassicDepthMs);
}
std::size_t Chorus::bbd_line_length(float sample_rate) {
  return trunc_length(0.008f * hold_fx_sample_rate(sample_rate)) + 8;
}
// 0.12 s leaves room above kEnsLimit, the longest delay setup allows: at 48000 Hz that is 5280
// samples in a line of about 5768. Raising the limit means raising this length too.
std::size_t Chorus::ensemble_line_length(float sample_rate) {
  return trunc_length(0.12f * hold_fx_sample_rate(sample_rate)) + 8;
}
// Likewise 0.03 s has to stay above kSolLimit, 0.028 s.
std::size_t Chorus::solina_line_length(float sample_rate) {
  return trunc_length(0.03f * hold_fx_sample_rate(sample_rate)) + 8;
}

// The lines are built at the length for the capacity rate, and prepare then sets the length in use
// through the same functions. The unit stands at 44100 Hz until prepare is called with another
// rate.
Chorus::Chorus(float capacity_rate)
    : classic_(kClassicBaseMs, kClassicDepthMs, capacity_rate),
      bbd_line_(bbd_line_length(fx_capacity_rate(capacity_rate))),
      ens_lines_{DelayLine(ensemble_line_length(fx_capacity_rate(capacity_rate))),
                 DelayLine(ensemble_line_length(fx_capacity_rate(capacity_rate))),
                 DelayLine(ensemble_line_length(fx_capacity_rate(capacity_rate)))},
      sol_line_(solina_line_length(fx_capacity_rate(capacity_rate))) {
  prepare(44100.0f);
}

// Increments and delays that setup worked out for the earlier rate are not refreshed here.
// process_block runs setup itself, but a caller of process has to call setup again first.
void Chorus::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  classic_.prepare(sr_);
  bbd_line_.set_length(bbd_line_length(sr_));
  for (auto& line : ens_lines_) line.set_length(ensemble_line_length(sr_));
  sol_line_.set_length(solina_line_length(sr_));
  bbd_in_coef_ = one_pole_coef(kBbdInputHz, sr_);
  bbd_out_coef_ = one_pole_coef(kBbdOutputHz, sr_);
  string_in_coef_ = one_pole_coef(kStringInputHz, sr_);
  reset();
}

void Chorus::reset() {
  classic_.reset();
  bbd_line_.clear();
  bbd_in_ = bbd_out_l_ = bbd_out_r_ = 0.0f;
  bbd_lfo1_ = bbd_lfo2_ = 0.0f;
  for (auto& line : ens_lines_) line.clear();
  ens_in_ = 0.0f;
  // The three voices start a third of a turn apart, and since they share their increments they
  // keep that spacing.
  ens_slow_ = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
  ens_fast_ = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
  sol_line_.clear();
  sol_in_ = 0.0f;
  sol_a_ = 0.0f;
  sol_b_ = 0.25f;
}

void Chorus::setup(const ChorusSettings& s) {
  // A mode number past the last one plays as classic.
  mode_ = s.chorusMode <= static_cast<std::uint8_t>(ChorusMode::kSolina)
              ? static_cast<ChorusMode>(s.chorusMode)
              : ChorusMode::kClassic;
  rate_ = s.chorusRate;
  offset_ = s.chorusOffset;
  wet_ = clamp_finite(s.chorusMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
  depth01_ = clamp_finite(s.chorusDepth / 128.0f, 0.0f, 1.0f);
  fb63_ = s.chorusFeedback / 63.0f;

  // The dry share is taken from the reduced wet gain, so a mix of 100 % gives 0.56 wet and 0.44
  // dry: these modes keep some dry signal at full mix.
  bbd_wet_ = clamp_finite(kBbdWetGain * wet_, 0.0f, 1.0f);
  bbd_dry_ = 1.0f - bbd_wet_;
  bbd_inc1_ = (mode_ == ChorusMode::kJunoII ? kBbdRateII : kBbdRateI) / sr_;
  bbd_inc2_ = kBbdRateII / sr_;

  const float slow = clamp_finite(s.chorusRate, kStringMinRate, kStringMaxRate);
  slow_inc_ = std::max(slow, kMinRateHz) / sr_;

  // The fast LFO runs at six times the slow one within 2 to 10 Hz: 0.5 Hz gives 3 Hz, while 0.05
  // Hz is raised to 2 Hz and 2 Hz is held to 10 Hz.
  const float fast = clamp_finite(kEnsFastRatio * slow, kEnsFastMin, kEnsFastMax);
  fast_inc_ = std::max(fast, kMinRateHz) / sr_;
  // In ensemble mode the offset sets the delay centre, not a stereo phase: 90 gives c = 0.5 and a
  // centre of 65 ms. Full depth then swings it by 7.8 ms either way.
  const float c = clamp_finite(s.chorusOffset / 180.0f, 0.0f, 1.0f);
  const float k = clamp_finite(kEnsCentreBase + kEnsCentreRange * c, kEnsCentreMin, kEnsCentreMax);
  ens_centre_ = k * sr_;
  ens_swing_ = kEnsSwingRatio * k * sr_ * depth01_;
  ens_limit_ = std::max(kEnsLimit * sr_, kMinDelaySamples);
  // kEnsOutputGain is 1 / (1 + 0.7071), which undoes the sum of one full voice and the shared
  // centre voice on each side.
  ens_gain_ = kEnsOutputGain * wet_;

  // In solina mode the feedback setting sets the speed of the second LFO instead: 0 makes it twice
  // the first, 31.5 six times and 63 ten times.
  const float f = clamp_finite(fb63_, 0.0f, 1.0f);
  const float m = clamp_finite(2.0f + 8.0f * f, 1.0f, 10.0f);
  sol_inc2_ = clamp_finite(slow * m, kSolSecondMin, kSolSecondMax) / sr_;
  sol_shift_ = 0.5f * std::min(1.0f, std::fabs(s.chorusOffset) / 180.0f);
  if (!(sol_shift_ >= 0.0f)) sol_shift_ = 0.0f;  // NaN offset
  sol_centre_ = kSolCentre * sr_;
  // At full depth the swing is 0.55 * 8.5 = 4.675 ms, so the delay covers about 3.8 to 13.2 ms.
  sol_swing_ = kSolCentre * kSolSwingRatio * sr_ * depth01_;
  sol_limit_ = std::max(kSolLimit * sr_, kMinDelaySamples);
  sol_gain_ = kSolOutputGain * wet_;
}

void Chorus::process_classic(float& l, float& r) {
  const StereoPair y = classic_.process(l, r, rate_, depth01_, offset_, fb63_);
  l = l * dry_ + y.l * wet_;
  r = r * dry_ + y.r * wet_;
}

void Chorus::process_bbd(float& l, float& r) {
  bbd_lfo1_ = advance_ramp(bbd_lfo1_, bbd_inc1_);
  float d_l;
  float d_r;
  if (mode_ == ChorusMode::kJunoBoth) {
    bbd_lfo2_ = advance_ramp(bbd_lfo2_, bbd_inc2_);
    const float v = 0.5f * (bbd_lfo1_ + bbd_lfo2_);
    d_l = sr_ * (kBbdBothCentreL + kBbdBothSwingL * v);
    d_r = sr_ * (kBbdBothCentreR + kBbdBothSwingR * v);
  } else {
    const float v = bbd_lfo1_;
    d_l = sr_ * (kBbdCentreL + kBbdSwingL * v);
    // The minus sign moves the right delay against the left, which widens the image. In the
    // combined mode above, both move the same way.
    d_r = sr_ * (kBbdCentreR - kBbdSwingR * v);
  }
  // Staying two samples short of the line's length leaves a neighbour for the interpolation.
  const float max_d = static_cast<float>(bbd_line_.length() - 2);
  d_l = std::min(std::max(d_l, kMinDelaySamples), max_d);
  d_r = std::min(std::max(d_r, kMinDelaySamples), max_d);
  // Both taps are read before the write below, so they see earlier input only. The string modes
  // write first.
  const float t_l = bbd_line_.read_linear(d_l);
  const float t_r = bbd_line_.read_linear(d_r);
  bbd_out_l_ += bbd_out_coef_ * (t_l - bbd_out_l_);
  bbd_out_r_ += bbd_out_coef_ * (t_r - bbd_out_r_);
  bbd_in_ += bbd_in_coef_ * ((l + r) * 0.5f - bbd_in_);
  bbd_line_.write(bbd_in_);
  l = l * bbd_dry_ + bbd_out_l_ * bbd_wet_;
  r = r * bbd_dry_ + bbd_out_r_ * bbd_wet_;
}

void Chorus::process_ensemble(float& l, float& r) {
  ens_in_ += string_in_coef_ * ((l + r) * 0.5f - ens_in_);
  std::array<float, 3> y{};
  for (std::size_t k = 0; k < 3; ++k) {
    ens_slow_[k] = fract(ens_slow_[k] + slow_inc_);
    ens_fast_[k] = fract(ens_fast_[k] + fast_inc_);
    // The 0.5 averages the two triangles, so their sum cannot exceed the swing.
    const float d = hold(ens_centre_ + ens_swing_ * 0.5f * (tri(ens_slow_[k]) + tri(ens_fast_[k])),
                         kMinDelaySamples, ens_limit_);
    ens_lines_[k].write(ens_in_);
    y[k] = ens_lines_[k].read_cubic(d);
  }
  // Voice 0 is heard on the left, voice 2 on the right and voice 1 on both.
  const float wet_l = y[0] + kEnsCentreVoiceGain * y[1];
  const float wet_r = y[2] + kEnsCentreVoiceGain * y[1];
  l = l * dry_ + wet_l * ens_gain_;
  r = r * dry_ + wet_r * ens_gain_;
}

void Chorus::process_solina(float& l, float& r) {
  sol_a_ = fract(sol_a_ + slow_inc_);
  sol_b_ = fract(sol_b_ + sol_inc2_);
  sol_in_ += string_in_coef_ * ((l + r) * 0.5f - sol_in_);
  // The right tap reads the same line with both LFOs shifted by up to half a turn. An offset of 0
  // makes the two wet signals equal.
  const float a_r = fract(sol_a_ + sol_shift_);
  const float b_r = fract(sol_b_ + sol_shift_);
  // The weights 0.6 and 0.4 add up to 1, which keeps the modulation within the swing.
  const float d_l = hold(sol_centre_ + sol_swing_ * (0.6f * tri(sol_a_) + 0.4f * tri(sol_b_)),
                         kMinDelaySamples, sol_limit_);
  const float d_r = hold(sol_centre_ + sol_swing_ * (0.6f * tri(a_r) + 0.4f * tri(b_r)),
                         kMinDelaySamples, sol_limit_);
  sol_line_.write(sol_in_);
  const float y_l = sol_line_.read_cubic(d_l);
  const float y_r = sol_line_.read_cubic(d_r);
  l = l * dry_ + y_l * sol_gain_;
  r = r * dry_ + y_r * sol_gain_;
}

template <ChorusMode M>
void Chorus::step(float& l, float& r) {
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  // Copied after the screening, so the fallback below is finite even when the input was not.
  const float dry_l = l;
  const float dry_r = r;
  if constexpr (M == ChorusMode::kClassic) {
    process_classic(l, r);
  } else if constexpr (M == ChorusMode::kEnsemble) {
    process_ensemble(l, r);
  } else if constexpr (M == ChorusMode::kSolina) {
    process_solina(l, r);
  } else {
    process_bbd(l, r);
  }
  if (!both_finite(l, r)) {
    // A NaN in a one-pole state or a delay line would keep coming back, so the audio memories are
    // emptied before the next sample.
    clear_memory();
    l = dry_l;
    r = dry_r;
  }
}

// Unlike reset, this leaves the LFO phases of the bucket-brigade and string modes running, so the
// modulation goes on from where it was.
void Chorus::clear_memory() {
  classic_.clear_lines();
  bbd_line_.clear();
  bbd_in_ = bbd_out_l_ = bbd_out_r_ = 0.0f;
  for (auto& line : ens_lines_) line.clear();
  ens_in_ = 0.0f;
  sol_line_.clear();
  sol_in_ = 0.0f;
}

void Chorus::process(float& l, float& r) {
  switch (mode_) {
    case ChorusMode::kClassic: step<ChorusMode::kClassic>(l, r); return;
    case ChorusMode::kJunoI:
    case ChorusMode::kJunoII:
    // One instantiation serves all three modes because process_bbd looks at mode_ itself.
    case ChorusMode::kJunoBoth: step<ChorusMode::kJunoI>(l, r); return;
    case ChorusMode::kEnsemble: step<ChorusMode::kEnsemble>(l, r); return;
    case ChorusMode::kSolina: step<ChorusMode::kSolina>(l, r); return;
  }
}

// With the mode fixed at compile time, the switch runs once per block instead of once per sample.
template <ChorusMode M>
void Chorus::run(float* left, float* right, int frames) {
  for (int i = 0; i < frames; ++i) step<M>(left[i], right[i]);
}

void Chorus::process_block(float* left, float* right, int frames, const ChorusSettings& s) {
  setup(s);
  switch (mode_) {
    case ChorusMode::kClassic: run<ChorusMode::kClassic>(left, right, frames); return;
    case ChorusMode::kJunoI:
    case ChorusMode::kJunoII:
    case ChorusMode::kJunoBoth: run<ChorusMode::kJunoI>(left, right, frames); return;
    case ChorusMode::kEnsemble: run<ChorusMode::kEnsemble>(left, right, frames); return;
    case ChorusMode::kSolina: run<ChorusMode::kSolina>(left, right, frames); return;
  }
}

}  // namespace moravox
