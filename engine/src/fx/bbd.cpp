/*
 * Runs a stereo bucket-brigade echo one sample at a time. Set-up turns the settings into a stage
 * count, a clock and a filter cutoff. Each sample then passes through optional compression, the
 * input low-pass, the clocked chain, the output low-pass and optional expansion, and is added to
 * the dry input. The chain step also stores a feedback value in the channel, which joins the input
 * low-pass on the next sample. Set-up while switched off changes nothing, so the last values taken
 * stay in use.
 */
#include "fx/bbd.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"

namespace moravox {

namespace bbd_detail {

constexpr float kMinSampleRate = 1000.0f;
constexpr float kMaxSampleRate = 192000.0f;  // the highest rate the output ever opens at
constexpr std::array<std::size_t, 5> kStageChoices = {512, 1024, 2048, 4096, 8192};
constexpr float kStageLoss = 0.99995f;
constexpr float kMinTime = 0.005f, kMaxTime = 0.5f;
constexpr float kMinClock = 4000.0f, kMaxClock = 800000.0f;
constexpr float kMinFilter = 600.0f, kMaxFilter = 10000.0f;
constexpr float kMinCutoff = 400.0f;
constexpr float kClockToCutoff = 0.175f;
constexpr float kCutoffHysteresis = 0.5f;
constexpr float kStartCutoff = 3000.0f;
constexpr float kMaxFeedback = 0.95f;
constexpr float kMaxLfoDepth = 0.08f;
constexpr float kMinModRate = 0.05f, kMaxModRate = 10.0f;
// A bucket chip cannot be clocked faster than this many transfers per audio sample; a
// clock beyond it at a low sample rate simply runs slower (the backlog is dropped).
constexpr int kMaxTransfersPerSample = 64;
constexpr float kEmphasisHz = 1800.0f;
constexpr float kEmphasisAlphaPerSin = 0.70710677f;  // Q = 1/sqrt(2)
// The cookbook's amplitude is the square root of the shelf gain, so 6 dB is 10^(6/40) = 1.4125.
// The de-emphasis value is its reciprocal, so the two shelves cancel.
constexpr float kPreEmphasisA = 1.41253757f;         // +6 dB shelf
constexpr float kDeEmphasisA = 0.70794576f;          // -6 dB shelf
constexpr float kCompressorDrive = 1.3f;
constexpr float kEnvelopeFloor = 0.00001f;
constexpr float kTwoPiF = static_cast<float>(kTwoPi);

inline float nyquist_limit(float sr) { return 0.45f * sr; }

inline float envelope_coefficient(float seconds, float sr) {
  // One-pole step size: after `seconds` of constant input about 63 % of the gap is closed. 1 ms at
  // 48000 Hz gives 1 - exp(-1/48) = 0.0206.
  return 1.0f - std::exp(-1.0f / (seconds * sr));
}

// Audio-EQ cookbook high shelf.
Biquad high_shelf(float sr, float freq, float gain_factor) {
  const float w = kTwoPiF * std::min(nyquist_limit(sr), freq) / sr;
  const float c = std::cos(w);
  const float alpha = kEmphasisAlphaPerSin * std::sin(w);
  const CookbookCoefs<float> n = cookbook_normalised(cookbook_section(CookbookShape::kHighShelf, c, alpha, gain_factor));
  Biquad q;
  q.b0 = n.b0;
  q.b1 = n.b1;
  q.b2 = n.b2;
  q.a1 = n.a1;
  q.a2 = n.a2;
  return q;
}

// The buckets' soft limiter; soft_tanh also silences a NaN instead of passing it around.
inline float saturate(float x) { return soft_tanh(x); }

// Distance is linear, not by octave: 3000 lies 952 from 2048 and 1096 from 4096, so it gives 2048.
std::size_t nearest_stage_count(float stages) {
  // Held first so that NaN, infinities and absurd values cannot overflow the comparison.
  const auto a = saturating_cast<std::int64_t>(std::round(clamp_finite(stages, 0.0f, 1.0e6f)));
  std::size_t best = kStageChoices[0];
  std::int64_t best_distance = -1;
  for (const std::size_t choice : kStageChoices) {
    const std::int64_t distance = std::abs(a - static_cast<std::int64_t>(choice));
    if (best_distance < 0 || distance < best_distance) {  // a tie keeps the smaller
      best = choice;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace bbd_detail

using namespace bbd_detail;

Bbd::Bbd(float sample_rate) : sr_(clamp_finite(sample_rate, kMinSampleRate, kMaxSampleRate)) {
  cutoff_ = std::min(nyquist_limit(sr_), kStartCutoff);
  const Biquad pre = high_shelf(sr_, kEmphasisHz, kPreEmphasisA);
  const Biquad de = high_shelf(sr_, kEmphasisHz, kDeEmphasisA);
  for (Channel& c : ch_) {
    c.chain = SampleBuffer(kChainCapacity);
    // Designed directly because apply retunes only on a change: with the start settings it arrives
    // at this same cutoff and would leave the filters undesigned.
    c.input_lp.design(sr_, cutoff_);
    c.output_lp.design(sr_, cutoff_);
    c.pre_emphasis = pre;
    c.de_emphasis = de;
  }
  comp_attack_ = envelope_coefficient(0.001f, sr_);
  comp_release_ = envelope_coefficient(0.04f, sr_);
  exp_attack_ = envelope_coefficient(0.001f, sr_);
  exp_release_ = envelope_coefficient(0.09f, sr_);
  apply(BbdSettings{});
}

void Bbd::set_params(const BbdSettings& s) noexcept {
  if (s.bbdOn) apply(s);
}

void Bbd::apply(const BbdSettings& s) noexcept {
  stages_ = nearest_stage_count(s.bbdStages);
  for (Channel& c : ch_) {
    if (c.active != stages_) {
      // Audio stored for another stage count would come out at the wrong delay. The written flag
      // saves clearing a chain that is still silent.
      if (c.written) std::fill(c.chain.begin(), c.chain.end(), 0.0f);
      c.written = false;
      c.write = 0;
      c.active = stages_;
    }
  }
  // The loss of all transfers is applied once, ahead of the chain: 0.99995^4096 is about 0.81.
  input_gain_ = std::pow(kStageLoss, static_cast<float>(stages_));

  const float seconds = clamp_finite(s.bbdTime / 1000.0f, kMinTime, kMaxTime);
  // Limiting the clock also limits the delay: 512 stages asked for 500 ms need 1024 Hz, are held
  // to 4000 Hz and give 128 ms.
  clock_ = std::clamp(static_cast<float>(stages_) / seconds, kMinClock, kMaxClock);

  filter_setting_ = clamp_finite(s.bbdFilter, kMinFilter, kMaxFilter);
  // The lower of the clock's limit and the setting wins: 4096 stages at 160 ms run at 25600 Hz,
  // which allows 4480 Hz, so a setting of 3000 Hz applies.
  const float fc = std::min(std::max(std::min(kClockToCutoff * clock_, filter_setting_), kMinCutoff),
                            nyquist_limit(sr_));
  if (std::abs(fc - cutoff_) > kCutoffHysteresis) {
    cutoff_ = fc;
    for (Channel& c : ch_) {
      c.input_lp.retune(sr_, fc);
      c.output_lp.retune(sr_, fc);
    }
  }

  compand_ = s.bbdCompand;
  feedback_ = clamp_finite(s.bbdFeedback / 128.0f, 0.0f, kMaxFeedback);
  wet_ = clamp_finite(s.bbdMix / 100.0f, 0.0f, 1.0f);
  const float m = clamp_finite(s.bbdModDepth / 128.0f, 0.0f, 1.0f);
  // Squaring gives finer control at small depths: a setting of 16 becomes 0.125 * 0.125 * 0.08 =
  // 0.00125, a wobble of 0.125 %.
  lfo_depth_ = kMaxLfoDepth * m * m;
  lfo_increment_ = clamp_finite(s.bbdModRate, kMinModRate, kMaxModRate) / sr_;
}

float Bbd::compress(Channel& c, float x) const noexcept {
  const float e = c.pre_emphasis.process(x);
  const float level = std::abs(e);
  c.comp_env += (level > c.comp_env ? comp_attack_ : comp_release_) * (level - c.comp_env);
  // Unity gain lies at an envelope of 0.5, and 0.125 gives a gain of 2. The floor avoids a
  // division by zero in silence, where the clamp holds the gain at 6.
  const float g = std::clamp(std::sqrt(0.5f / std::max(c.comp_env, kEnvelopeFloor)), 0.2f, 6.0f);
  return saturate(kCompressorDrive * g * e) / kCompressorDrive;
}

float Bbd::run_chain(Channel& c, float u, float clock) noexcept {
  c.acc += clock / sr_;
  for (int round = 0; round < kMaxTransfersPerSample && c.acc >= 1.0f; ++round) {
    c.acc -= 1.0f;
    // The oldest bucket is read before its slot takes the new sample, so a value comes out
    // `active` ticks after it went in. Between ticks the held value repeats: a 25600 Hz clock at
    // 48000 Hz makes 0.53 ticks per sample.
    c.held = c.chain[c.write];
    c.chain[c.write] = u;
    c.written = true;
    if (++c.write >= c.active) c.write = 0;
  }
  // Ticks beyond what one sample can carry are dropped, so the accumulator stays below 1
  // whatever the clock and the sample rate.
  if (c.acc >= 1.0f) c.acc -= std::floor(c.acc);
  if (!(c.acc >= 0.0f)) c.acc = 0.0f;

  float y = c.output_lp.process(c.held);
  if (compand_) y = c.de_emphasis.process(y);
  // Tapped after de-emphasis but before expansion, so the expander's gain of up to 5 stays out of
  // the loop.
  c.feedback = feedback_ > 0.0f ? saturate(feedback_ * y) : 0.0f;
  if (compand_) {
    const float level = std::abs(y);
    c.exp_env += (level > c.exp_env ? exp_attack_ : exp_release_) * (level - c.exp_env);
    y *= std::clamp(std::sqrt(2.0f * std::max(c.exp_env, kEnvelopeFloor)), 0.2f, 5.0f);
  }
  return y;
}

void Bbd::process(float& l, float& r) noexcept {
  Channel& cl = ch_[0];
  Channel& cr = ch_[1];
  // A non-finite sample would stay in the filter memories for good; it is silence, on the
  // dry path too, as in every unit.
  l = std::isfinite(l) ? l : 0.0f;
  r = std::isfinite(r) ? r : 0.0f;
  float xl = l;
  float xr = r;
  if (compand_) {
    xl = compress(cl, xl);
    xr = compress(cr, xr);
  }
  const float ul = cl.input_lp.process(xl + cl.feedback) * input_gain_;
  const float ur = cr.input_lp.process(xr + cr.feedback) * input_gain_;

  float clock_l = clock_, clock_r = clock_;
  if (lfo_depth_ > 0.0f) {
    lfo_phase_ += lfo_increment_;
    // One subtraction is enough, as the increment is at most 10 / 1000 = 0.01.
    if (lfo_phase_ >= 1.0f) lfo_phase_ -= 1.0f;
    const float angle = kTwoPiF * lfo_phase_;
    clock_l = clock_ * (1.0f + lfo_depth_ * std::sin(angle));
    // The cosine puts the right channel a quarter turn ahead of the left, so the two delays drift
    // apart.
    clock_r = clock_ * (1.0f + lfo_depth_ * std::cos(angle));
  }

  const float yl = run_chain(cl, ul, clock_l);
  const float yr = run_chain(cr, ur, clock_r);
  l += wet_ * yl;
  r += wet_ * yr;
}

}  // namespace moravox
