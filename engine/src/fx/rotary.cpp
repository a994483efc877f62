/*
 * Turns a stereo sample pair into a rotating-speaker sound by swinging the read distance and level
 * of two filtered bands. Control enters through `setup`, which turns the settings into block
 * values; each sample then goes through `step`, where `advance` filters, turns the rotors and
 * writes the lines before one of the two model functions reads them back. The block values depend
 * on the sample rate, so `setup` has to follow `prepare`. The two models share those values but
 * keep their own filters, lines and rotors, and only the selected one moves.
 */
#include "fx/rotary.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {
// Rotor radii as delay times in seconds: the horn's and the drum's base delay.
constexpr float kHornBaseSeconds = 0.00026239068f;
constexpr float kDrumBaseSeconds = 0.0001457726f;
constexpr float kLeslieLineSeconds = 0.008f;

constexpr float kFilterCutoffHz = 800.0f;
constexpr float kFilterMaxRatio = 0.49f;
constexpr float kFilterQ = 0.707f;
constexpr float kMinCrossoverHz = 100.0f;
constexpr float kMaxCrossoverHz = 4000.0f;
constexpr float kMinFilterHz = 10.0f;

// Rotor speeds of "cabinet" at full `rotarySpeed`, in revolutions per second; setup scales them
// down linearly.
constexpr float kCabinetHornTop = 6.7f;
constexpr float kCabinetDrumTop = 5.9f;
constexpr float kCabinetMinSeconds = 0.05f;
constexpr float kCabinetDrumRatio = 1.8f;

constexpr float kLeslieHornFast = 6.8f;
constexpr float kLeslieDrumFast = 5.6f;
constexpr float kLeslieHornSlow = 0.8f;
constexpr float kLeslieDrumSlow = 0.7f;
// Compared with the raw 0..128 setting, not with a 0..1 share.
constexpr float kLeslieFastFrom = 64.0f;
constexpr float kLeslieHornSeconds = 0.5f;
constexpr float kLeslieDrumSeconds = 1.5f;
constexpr float kLeslieJumpSeconds = 0.0001f;
constexpr float kLeslieDrumLevel = 0.75f;
constexpr float kMinCubicDelay = 2.0f;

constexpr std::size_t kMaxModeWordBytes = 15;

// Per-sample coefficient of a one-pole glide: after `seconds` the gap to the target has shrunk to
// 1/e of its start. The rate must be the one `advance` runs at.
inline float smoothing_coef(float seconds, float sr) {
  return 1.0f - std::exp(-1.0f / (seconds * sr));
}

// `std::fmod` keeps the sign of its argument, so a rotor turning backwards needs the added turn:
// -0.1 becomes about 6.183. Wrapping at each step keeps the angle small and its float resolution
// fine.
inline float wrap_angle(float a) {
  a = std::fmod(a, kTwoPiF);
  if (a < 0.0f) a += kTwoPiF;
  return a;
}
}  // namespace

std::uint8_t parse_rotary_mode(std::string_view word) {
  if (word.size() > kMaxModeWordBytes) return kRotaryModeUnknown;
  if (equals_ascii_nocase(word, "cabinet")) return kRotaryModeCabinet;
  if (equals_ascii_nocase(word, "leslie122")) return kRotaryModeLeslie122;
  return kRotaryModeUnknown;
}

// Twice the base delay is the farthest read at full depth; the extra samples leave room beyond it.
// At 44,100 Hz that is trunc(23.14) + 6 = 29, and the read limit of length - 2 = 27 stays clear of
// the 23.14 swing.
std::size_t Rotary::cabinet_horn_length(float sample_rate) {
  return trunc_length(2.0f * kHornBaseSeconds * hold_fx_sample_rate(sample_rate)) + 6;
}
std::size_t Rotary::cabinet_drum_length(float sample_rate) {
  return trunc_length(2.0f * kDrumBaseSeconds * hold_fx_sample_rate(sample_rate)) + 6;
}
std::size_t Rotary::leslie_line_length(float sample_rate) {
  return trunc_length(kLeslieLineSeconds * hold_fx_sample_rate(sample_rate)) + 8;
}

Rotary::Model::Model(std::size_t horn_capacity, std::size_t drum_capacity)
    : horn(horn_capacity), drum(drum_capacity) {}

// Capacity is fixed here from the capacity rate; `prepare` afterwards only sets the lengths in
// use. Both "leslie122" lines share one length, far longer than their swing.
Rotary::Rotary(float capacity_rate)
    : cabinet_(cabinet_horn_length(fx_capacity_rate(capacity_rate)),
               cabinet_drum_length(fx_capacity_rate(capacity_rate))),
      leslie_(leslie_line_length(fx_capacity_rate(capacity_rate)),
              leslie_line_length(fx_capacity_rate(capacity_rate))) {
  prepare(44100.0f);
}

void Rotary::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  cab_horn_base_ = kHornBaseSeconds * sr_;
  cab_drum_base_ = kDrumBaseSeconds * sr_;
  cabinet_.horn.set_length(cabinet_horn_length(sr_));
  cabinet_.drum.set_length(cabinet_drum_length(sr_));
  leslie_.horn.set_length(leslie_line_length(sr_));
  leslie_.drum.set_length(leslie_line_length(sr_));
  // 800 Hz applies from a rate of about 1,633 Hz up; below that the ratio holds the cutoff under
  // half the rate. It serves only until `setup` designs for the real crossover.
  const float cutoff = std::min(kFilterMaxRatio * sr_, kFilterCutoffHz);
  for (Model* m : {&cabinet_, &leslie_}) {
    // The rate goes in before the design, because the filter limits its cutoff by the rate it
    // holds.
    m->drum_filter.prepare(sr_);
    m->horn_filter.prepare(sr_);
    m->drum_filter.design(cutoff, kFilterQ);
    m->horn_filter.design(cutoff, kFilterQ);
  }
  reset();
}

void Rotary::reset_model(Model& m, float horn_speed, float drum_speed) {
  m.drum_filter.reset();
  m.horn_filter.reset();
  m.horn.clear();
  m.drum.clear();
  m.horn_angle = 0.0f;
  m.drum_angle = 0.0f;
  m.horn_speed = horn_speed;
  m.drum_speed = drum_speed;
}

// "cabinet" spins up from standstill, while "leslie122" starts at its fast speeds, so a fast
// setting has no run-up and a slow one glides down.
void Rotary::reset() {
  reset_model(cabinet_, 0.0f, 0.0f);
  reset_model(leslie_, kLeslieHornFast, kLeslieDrumFast);
}

// Nothing is cleared on a change of mode: the model left behind freezes with its lines, angles and
// speeds, and goes on from there when it is chosen again.
void Rotary::setup(const RotarySettings& s) {
  leslie_mode_ = s.rotaryMode == kRotaryModeLeslie122;
  wet_ = clamp_finite(s.rotaryMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
  depth01_ = clamp_finite(s.rotaryDepth / 128.0f, 0.0f, 1.0f);
  // Full spread is pi, half a turn; a setting of 64 gives a quarter turn.
  spread_ = kPiF * clamp_finite(s.rotarySpread / 128.0f, 0.0f, 1.0f);
  const float inertia01 = clamp_finite(s.rotaryInertia / 128.0f, 0.0f, 1.0f);
  const float fc =
      std::max(clamp_finite(s.rotaryCrossover, kMinCrossoverHz, kMaxCrossoverHz), kMinFilterHz);

  if (leslie_mode_) {
    // 64 is fast and 63 slow. A NaN compares false and so runs slow.
    const bool fast = s.rotarySpeed >= kLeslieFastFrom;
    horn_target_ = fast ? kLeslieHornFast : kLeslieHornSlow;
    drum_target_ = fast ? kLeslieDrumFast : kLeslieDrumSlow;
    const float th = kLeslieHornSeconds * inertia01;
    const float td = kLeslieDrumSeconds * inertia01;
    // With inertia near zero the coefficient is 1, so the speed reaches its target on the next
    // sample. Otherwise full inertia gives 0.5 s for the horn and 1.5 s for the drum.
    horn_coef_ = th <= kLeslieJumpSeconds ? 1.0f : smoothing_coef(th, sr_);
    drum_coef_ = td <= kLeslieJumpSeconds ? 1.0f : smoothing_coef(td, sr_);
    horn_swing_ = kHornBaseSeconds * sr_ * depth01_;
    drum_swing_ = kDrumBaseSeconds * sr_ * depth01_;
  } else {
    const float speed01 = clamp_finite(s.rotarySpeed / 128.0f, 0.0f, 1.0f);
    horn_target_ = speed01 * kCabinetHornTop;
    drum_target_ = speed01 * kCabinetDrumTop;
    // The square gives finer control at low inertia, and the added 0.05 s means the speed glides
    // even at zero. A setting of 64 gives 2 * 0.25 + 0.05 = 0.55 s for the horn and 0.99 s for the
    // drum.
    const float th = 2.0f * inertia01 * inertia01 + kCabinetMinSeconds;
    const float td = kCabinetDrumRatio * th;
    horn_coef_ = smoothing_coef(th, sr_);
    drum_coef_ = smoothing_coef(td, sr_);
  }

  // The crossover is constant over the block, so designing here gives the same
  // coefficients as designing before every sample.
  Model& m = leslie_mode_ ? leslie_ : cabinet_;
  // Only the active model is redesigned. `design` leaves the filter memories alone, so a crossover
  // change between blocks does not restart the filters.
  m.drum_filter.design(fc, kFilterQ);
  m.horn_filter.design(fc, kFilterQ);
}

float Rotary::advance(Model& m, float l, float r, float drum_direction) {
  const float mono = (l + r) * 0.5f;
  const float lo = m.drum_filter.process(mono);
  const float hi = m.horn_filter.process(mono);
  m.horn_speed += horn_coef_ * (horn_target_ - m.horn_speed);
  m.drum_speed += drum_coef_ * (drum_target_ - m.drum_speed);
  // The speed is in revolutions per second: 6.8 at 44,100 Hz moves the angle about 0.00097 radians
  // per sample.
  m.horn_angle = wrap_angle(m.horn_angle + m.horn_speed * kTwoPiF / sr_);
  // The direction is 1 for "cabinet" and -1 for "leslie122", whose drum therefore runs against its
  // horn; the speed itself stays positive.
  m.drum_angle = wrap_angle(m.drum_angle + drum_direction * (m.drum_speed * kTwoPiF / sr_));
  m.horn.write(hi);
  m.drum.write(lo);
  return mono;
}

void Rotary::process_cabinet(float& l, float& r) {
  Model& m = cabinet_;
  const float mono = advance(m, l, r, 1.0f);
  const float ch1 = std::cos(m.horn_angle);
  const float ch2 = std::cos(m.horn_angle + spread_);
  const float cd1 = std::cos(m.drum_angle);
  const float cd2 = std::cos(m.drum_angle + spread_);
  const float horn_max = static_cast<float>(m.horn.length() - 2);
  const float drum_max = static_cast<float>(m.drum.length() - 2);
  // Keeps the read at least one sample back and two short of the line's length. The lower limit
  // matters at full depth, where the swing reaches down to zero.
  auto window = [](float d, float max_d) {
    return std::min(std::max(std::max(d, 0.0f), 1.0f), max_d);
  };
  const float h1 = m.horn.read_linear(window((1.0f + depth01_ * ch1) * cab_horn_base_, horn_max));
  const float h2 = m.horn.read_linear(window((1.0f + depth01_ * ch2) * cab_horn_base_, horn_max));
  const float e1 = m.drum.read_linear(window((1.0f + depth01_ * cd1) * cab_drum_base_, drum_max));
  const float e2 = m.drum.read_linear(window((1.0f + depth01_ * cd2) * cab_drum_base_, drum_max));
  // The level swings around 1 with the same cosine as the delay: at full depth the horn runs from
  // 0.5 to 1.5 and the drum from 0.75 to 1.25.
  const float left = h1 * (1.0f + 0.5f * depth01_ * ch1) + e1 * (1.0f + 0.25f * depth01_ * cd1);
  const float right = h2 * (1.0f + 0.5f * depth01_ * ch2) + e2 * (1.0f + 0.25f * depth01_ * cd2);
  l = left * wet_ + mono * dry_;
  r = right * wet_ + mono * dry_;
}

void Rotary::process_leslie(float& l, float& r) {
  Model& m = leslie_;
  const float mono = advance(m, l, r, -1.0f);
  const float ch1 = std::cos(m.horn_angle);
  const float ch2 = std::cos(m.horn_angle + spread_);
  const float cd1 = std::cos(m.drum_angle);
  const float cd2 = std::cos(m.drum_angle + spread_);
  // The swing runs from 0 to twice `horn_swing_`, and whatever falls below 2 samples is read at 2.
  // At zero depth both sides are read there, so the spread makes no difference.
  const float h1 = m.horn.read_cubic(std::max(kMinCubicDelay, (1.0f + ch1) * horn_swing_));
  const float h2 = m.horn.read_cubic(std::max(kMinCubicDelay, (1.0f + ch2) * horn_swing_));
  const float e1 = m.drum.read_cubic(std::max(kMinCubicDelay, (1.0f + cd1) * drum_swing_));
  const float e2 = m.drum.read_cubic(std::max(kMinCubicDelay, (1.0f + cd2) * drum_swing_));
  // One gain per rotor, taken from the unspread angle, serves both sides; the spread moves only
  // the read distances. These gains never drop below 1: at full depth the horn reaches 1.5 and the
  // drum 1.25, before the drum's fixed level.
  const float gh = 1.0f + 0.5f * (0.5f * depth01_) * (1.0f + ch1);
  const float gd = 1.0f + 0.5f * (0.25f * depth01_) * (1.0f + cd1);
  const float left = h1 * gh + kLeslieDrumLevel * e1 * gd;
  const float right = h2 * gh + kLeslieDrumLevel * e2 * gd;
  l = left * wet_ + mono * dry_;
  r = right * wet_ + mono * dry_;
}

template <bool Leslie>
void Rotary::step(float& l, float& r) {
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  // The model functions overwrite `l` and `r`, so the cleaned input is kept as the output to fall
  // back on.
  const float dry_l = l;
  const float dry_r = r;
  if constexpr (Leslie) {
    process_leslie(l, r);
  } else {
    process_cabinet(l, r);
  }
  // A non-finite value left in a filter memory or a line would come back in later samples, so that
  // state is cleared at once and this sample passes dry.
  if (!both_finite(l, r)) {
    // The lines and the crossover filters start again from rest; the rotors keep turning.
    Model& m = Leslie ? leslie_ : cabinet_;
    m.drum_filter.reset();
    m.horn_filter.reset();
    m.horn.clear();
    m.drum.clear();
    l = dry_l;
    r = dry_r;
  }
}

void Rotary::process(float& l, float& r) {
  if (leslie_mode_) {
    step<true>(l, r);
  } else {
    step<false>(l, r);
  }
}

// The mode cannot change within a block, so it is tested once outside the loops.
void Rotary::process_block(float* left, float* right, int frames, const RotarySettings& s) {
  setup(s);
  if (leslie_mode_) {
    for (int i = 0; i < frames; ++i) step<true>(left[i], right[i]);
  } else {
    for (int i = 0; i < frames; ++i) step<false>(left[i], right[i]);
  }
}

}  // namespace moravox
