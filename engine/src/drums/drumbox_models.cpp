/*
 * Computes the individual drum sounds and the filters they run through. A description is turned
 * into a cascade of second-order sections once, at construction, and a voice's `render` then
 * writes its raw signal and passes it through that cascade in place. `trigger` mostly stores
 * velocity and factors and rewinds the clocks; levels and filter states carry on, so a repeated
 * hit grows out of the sound still ringing. `render` must be called block after block, because
 * those states live in the voice. Idle voices take a short path that still feeds zeros to the
 * cascade, so its tail can die away.
 */
#include "drums/drumbox_models.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "filters/cookbook.hpp"

namespace moravox {

namespace drum_detail {

// The step is 2 / levels. With 8 levels it is 0.25: 0.3 scales to 1.2 and becomes 0.25, while
// 0.625 scales to the tie 2.5, goes to the even 2 and becomes 0.5. One level or fewer turns
// quantising off.
double quantise_level(double x, std::int32_t levels) {
  if (levels <= 1) return x;
  const double steps_per_unit = static_cast<double>(levels) * 0.5;
  const double scaled = x * steps_per_unit;
  double r = std::round(scaled);  // halves away from zero ...
  if (std::fabs(scaled - std::trunc(scaled)) == 0.5) {
    r = 2.0 * std::round(scaled * 0.5);  // ... except exact halves, which go to even
  }
  return r / steps_per_unit;
}

double drum_sample_rate(double sample_rate) {
  // The upper bound only keeps a nonsensical rate from turning every pole into a
  // non-number; real devices stay far below it.
  constexpr double kMinRate = 8000.0;
  constexpr double kMaxRate = 768000.0;
  // The negated test sends a non-number to the minimum rate too.
  if (!(sample_rate >= kMinRate)) return kMinRate;
  return std::min(sample_rate, kMaxRate);
}

namespace {

// Coefficients before division by a0; `design_drum_filter` checks a0 and then normalises.
struct Biquad {
  double b0, b1, b2, a0, a1, a2;
};

// Bilinear map of (B2 s^2 + B1 s + B0) / (A2 s^2 + A1 s + A0) with s = c (z - 1)/(z + 1).
Biquad bilinear(double B2, double B1, double B0, double A2, double A1, double A0, double c) {
  // Numerator and denominator are both multiplied by (z + 1)^2, which leaves plain polynomials in
  // falling powers of z. At zero frequency the gain stays B0 / A0, since the coefficients sum to 4
  // B0 and 4 A0.
  const double c2 = c * c;
  return {B2 * c2 + B1 * c + B0, 2.0 * (B0 - B2 * c2), B2 * c2 - B1 * c + B0,
          A2 * c2 + A1 * c + A0, 2.0 * (A0 - A2 * c2), A2 * c2 - A1 * c + A0};
}

Biquad design_section(const DrumFilterSection& s, double fs) {
  const auto& v = s.values;
  const bool flag = s.flag != 0;
  // The usual 2 fs scale of the bilinear map, without prewarping, used by the circuit types 8 to
  // 10.
  const double c = 2.0 * fs;
  if (s.type <= 7) {
    // Holding the corner below half the sample rate keeps the tangent finite and positive, and the
    // 5 Hz floor keeps it above zero.
    const double f = std::clamp(v[0], 5.0, 0.475 * fs);
    if (s.type <= 1) {
      const double k = std::tan(kPi * f / fs);
      const double g = 1.0 / (k + 1.0);
      const double a1 = g * (k - 1.0);
      // Type 0 is a one-pole low-pass with gain 1 at zero frequency, type 1 the matching high-pass
      // with gain 1 at half the sample rate. For f = fs / 4, k is 1, so type 0 becomes 0.5, 0.5
      // with a1 = 0.
      if (s.type == 0) return {k * g, k * g, 0.0, 1.0, a1, 0.0};
      return {g, -g, 0.0, 1.0, a1, 0.0};
    }
    const double w = kTwoPi * f / fs;
    const double cw = std::cos(w);
    // v[1] is the Q; the floor of 0.05 prevents a division by zero.
    const double alpha = std::sin(w) / (2.0 * std::max(v[1], 0.05));
    // The cookbook's amplitude is the square root of the linear gain, hence 40 and not 20: 6 dB
    // gives about 1.413.
    const double A = std::pow(10.0, v[2] / 40.0);
    // The order is tied to the type numbers: type 2 picks the first entry, type 7 the last.
    constexpr CookbookShape kCookbook[] = {CookbookShape::kLowPass, CookbookShape::kHighPass,
                                           CookbookShape::kBandPass, CookbookShape::kPeak,
                                           CookbookShape::kLowShelf, CookbookShape::kHighShelf};
    const CookbookSection<double> d = cookbook_section(kCookbook[s.type - 2], cw, alpha, A);
    return {d.b0, d.b1, d.b2, d.a0, d.a1, d.a2};
  }
  if (s.type == 8) {
    const double R1 = v[0], C1 = v[1], R2 = v[2], C2 = v[3], R3 = v[4];
    const double L = C1 * C2 * (R1 * R2 + R1 * R3 + R2 * R3);
    const double U = (R1 + R2) * C1 + (R2 + R3) * C2;
    // A resistor-capacitor high-pass whose gain at high frequencies is K / L. With three equal
    // resistors that is 1/3; the flag sets K to L and so brings it to 1.
    const double K = (flag && L > 0.0) ? L : R2 * R3 * C1 * C2;
    return bilinear(K, 0.0, 0.0, L, U, 1.0, c);
  }
  if (s.type == 9) {
    const double R1 = v[0], C1 = v[1], R2 = v[2], C2 = v[3], R3 = v[4];
    const double sum = R1 + R2 + R3;
    // The low-pass counterpart: the gain at zero frequency is R3 / sum, 1/3 for equal resistors,
    // or 1 with the flag set.
    const double N = flag ? sum : R3;
    return bilinear(0.0, 0.0, N, R1 * R2 * R3 * C1 * C2,
                    R1 * C1 * (R2 + R3) + (R1 + R2) * R3 * C2, sum, c);
  }
  if (s.type == 10) {
    const double R1 = v[0], C1 = v[1], C2 = v[2], R2 = v[3];
    const double O = R1 * (C1 + C2) + R2 * C2;
    // A band-pass with a peak gain of P / O. Equal resistors and equal capacitors give O = 3RC and
    // P = RC, so 1/3, or 1 with the flag set.
    const double P = flag ? O : R2 * C2;
    return bilinear(0.0, P, 0.0, R1 * R2 * C1 * C2, O, 1.0, c);
  }
  return {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};  // an unknown type passes the signal
}

}  // namespace
}  // namespace drum_detail

// ---- Filter cascade -------------------------------------------------------------------

DrumFilterCascade design_drum_filter(const DrumFilterDescription& d, double sample_rate) {
  const double fs = drum_detail::drum_sample_rate(sample_rate);
  const double g = std::pow(10.0, d.gain_db / 20.0);
  DrumFilterCascade out;
  // With no sections there would be nowhere to apply the gain, so one section carries it alone.
  if (d.count == 0) {
    out.count = 1;
    out.sections[0] = {g, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    return out;
  }
  // A larger count is cut to the array's capacity, which keeps the indexing below in range.
  out.count = static_cast<int>(std::min<std::uint64_t>(d.count, kDrumMaxFilterSections));
  for (int i = 0; i < out.count; ++i) {
    const auto q = drum_detail::design_section(d.sections[static_cast<std::size_t>(i)], fs);
    auto& s = out.sections[static_cast<std::size_t>(i)];
    // Component values that leave no usable denominator (all zero, say) would divide by
    // zero; such a section passes the signal unchanged instead.
    if (!std::isfinite(q.a0) || std::fabs(q.a0) < 1e-300) {
      s = {};
    } else {
      s = {q.b0 / q.a0, q.b1 / q.a0, q.b2 / q.a0, q.a1 / q.a0, q.a2 / q.a0, 0.0, 0.0};
    }
  }
  // The sections run in series, so scaling the numerator of the first one scales the whole
  // cascade.
  out.sections[0].b0 *= g;
  out.sections[0].b1 *= g;
  out.sections[0].b2 *= g;
  return out;
}

namespace {

// Compares bits, not values, so 0.0 and -0.0 differ and a non-number equals itself. The shortcut
// in `process` must give exactly what the full loop would.
inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every sample of the block has the first one's bits.
bool constant_block(std::span<const double> block) {
  // Needs a block with at least one sample; `process` returns early on an empty one.
  const double x0 = block.front();
  for (const double x : block) {
    if (!same_bits(x, x0)) return false;
  }
  return true;
}

}  // namespace

void DrumFilterCascade::process(std::span<double> block) {
  if (block.empty()) return;
  // An idle drum's silence runs through its cascade every block. A section whose first
  // sample of a constant input leaves its state exactly where it was gives that same sample
  // throughout, so it is filled instead of run.
  bool constant = constant_block(block);
  for (int k = 0; k < count; ++k) {
    Section& s = sections[static_cast<std::size_t>(k)];
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    double s1 = s.s1, s2 = s.s2;
    if (constant) {
      const double in = block.front();
      const double y = b0 * in + s1;
      const double n1 = b1 * in - a1 * y + s2;
      const double n2 = b2 * in - a2 * y;
      if (same_bits(n1, s1) && same_bits(n2, s2)) {
        // The output is constant again, so the next section may try the same shortcut. The state
        // needs no storing because it did not change.
        std::fill(block.begin(), block.end(), y);
        continue;
      }
      // From here on the signal varies, so this section and the later ones run sample by sample.
      constant = false;
    }
    for (double& x : block) {
      const double in = x;
      const double y = b0 * in + s1;
      // s1 must be updated before s2, because it needs the old s2.
      s1 = b1 * in - a1 * y + s2;
      s2 = b2 * in - a2 * y;
      x = y;
    }
    s.s1 = s1;
    s.s2 = s2;
  }
}

// Clears the stored signal and leaves the coefficients alone.
void DrumFilterCascade::reset() {
  for (auto& s : sections) s.s1 = s.s2 = 0.0;
}

// ---- Tone voice -----------------------------------------------------------------------

DrumToneVoice::DrumToneVoice(const DrumToneParams& params, double sample_rate)
    : p_(params),
      fs_(drum_detail::drum_sample_rate(sample_rate)),
      tick_step_(kDrumClockHz / fs_),
      smoothing_(std::exp(-(1.0 / fs_) / std::max(params.smoothing_ms * 0.001, 4e-5))),
      cascade_(design_drum_filter(params.filter, fs_)) {}

// The smoothed level, tick phase and filter state are left as they are, so a second hit glides
// from the current level to the new one. The oscillator restarts, giving hits the same starting
// phase.
void DrumToneVoice::trigger(double velocity, double pitch_factor, double decay_factor) {
  velocity_ = velocity;
  pitch_factor_ = pitch_factor;
  decay_factor_ = decay_factor;
  t_ = 0.0;
  osc_phase_ = 0.0;
}

void DrumToneVoice::render(std::span<double> out) {
  const std::size_t n = out.size();
  const double g = tick_step_;
  const double a = std::max(p_.decay_ms, 0.001) * 0.001 * decay_factor_;
  const double f = std::max(p_.hold_ms * 0.001, 0.0);
  // Zero stands for "no cut", which the tests on `b` below rely on.
  const double b = p_.cut_ms > 0.0 ? p_.cut_ms * 0.001 : 0.0;
  const double dt = 1.0 / fs_;

  // Idle needs both conditions: the time test stops a fresh hit, whose level is still 0, from
  // being taken for silence, and the level test lets a slow tail finish. With no cut or hold, a 20
  // ms decay makes the time limit 0.29 s.
  if (t_ >= (b > 0.0 ? b : 14.0 * a + f) + 0.01 && level_ < 1e-15) {
    // Keeps the clock phase moving as it would have while sounding.
    tick_phase_ += static_cast<double>(n) * g;
    tick_phase_ -= std::floor(tick_phase_);
    target_ = 0.0;
    level_ = 0.0;
    std::fill(out.begin(), out.end(), 0.0);
    cascade_.process(out);
    return;
  }

  const double sweep_tau = std::max(p_.sweep_time_ms * 0.001, 2e-4);
  const double attack = p_.attack_ms * 0.001;
  const double step = p_.decay_step_db;
  const double click_tau = std::max(p_.click_ms * 0.001, 5e-5);
  const double D = smoothing_;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = t_;
    tick_phase_ += g;
    // Oscillator and target change on clock ticks alone; between ticks the last value is held,
    // which gives the stepped sound of the clocked circuit.
    if (tick_phase_ >= 1.0) {
      // The pitch starts at 1 + depth times the base and falls back to it; with depth 1 it has
      // come down to about 1.37 after one sweep time.
      const double sweep = p_.sweep_depth != 0.0 ? 1.0 + p_.sweep_depth * std::exp(-t / sweep_tau)
                                                 : 1.0;
      // Cycles per tick, not per sample, so the pitch does not depend on the output rate.
      const double inc = p_.frequency * pitch_factor_ * sweep / kDrumClockHz;
      while (tick_phase_ >= 1.0) {
        osc_phase_ += inc;
        if (osc_phase_ >= 1.0) osc_phase_ -= std::floor(osc_phase_);
        const double th = kTwoPi * (p_.start_phase + osc_phase_);
        double x = std::sin(th);
        if (p_.h2 != 0.0) x += p_.h2 * std::sin(2.0 * th);
        if (p_.h3 != 0.0) x += p_.h3 * std::sin(3.0 * th);
        if (p_.h5 != 0.0) x += p_.h5 * std::sin(5.0 * th);
        if (p_.h7 != 0.0) x += p_.h7 * std::sin(7.0 * th);
        tick_phase_ -= 1.0;
        held_ = drum_detail::quantise_level(x, p_.quantisation);
      }
      // The order of these tests sets the priority: the cut overrides everything, then attack,
      // then hold, then decay.
      if (b > 0.0 && t >= b) {
        target_ = 0.0;
      } else if (attack > 0.0 && t < attack) {
        const double A = p_.attack_start;
        // A raised cosine from attack_start to full level; starting at 0.2, it stands at 0.6
        // halfway through.
        target_ = velocity_ * (A + (1.0 - A) * 0.5 * (1.0 - std::cos(kPi * t / attack)));
      } else if (t < f) {
        target_ = velocity_;
      } else {
        // The decay so far in dB, counted from the end of the hold.
        const double S = (t - f) * kDrumNepersToDb / a;
        // A floor of 0 or above switches this off; a floor of -60 silences the target once it has
        // fallen 60 dB.
        if (p_.floor_db < 0.0 && S >= -p_.floor_db) {
          target_ = 0.0;
        } else if (step > 0.0) {
          // The level falls in stairs: with 3 dB steps, a decay of 7.5 dB is held at 6 dB, about
          // half the velocity.
          target_ = velocity_ * std::pow(10.0, -std::floor(S / step) * step / 20.0);
        } else {
          target_ = velocity_ * std::exp(-(t - f) / a);
        }
      }
    }
    // Runs on every sample, so the jumps of the tick-rate target are rounded off.
    level_ = target_ + (level_ - target_) * D;
    if (target_ == 0.0 && level_ < 1e-16) level_ = 0.0;
    double y = p_.gain * level_ * held_;
    // The click bypasses the level smoothing to keep its sharp edge, and ends after 14 time
    // constants, when it is below a millionth of its start.
    if (p_.click_level != 0.0 && t < 14.0 * click_tau) {
      y += p_.gain * velocity_ * p_.click_level * std::exp(-t / click_tau);
    }
    out[i] = y;
    t_ = t + dt;
  }
  cascade_.process(out);
}

// ---- Resonator voice ------------------------------------------------------------------

DrumResonatorVoice::DrumResonatorVoice(const DrumResonatorParams& params, double sample_rate)
    : p_(params),
      fs_(drum_detail::drum_sample_rate(sample_rate)),
      cascade_(design_drum_filter(params.filter, fs_)) {}

void DrumResonatorVoice::trigger(double velocity, double pitch_factor, double decay_factor) {
  velocity_ = velocity;
  pitch_factor_ = pitch_factor;
  decay_factor_ = decay_factor;
  t_ = 0.0;
  sweep_t_ = 0.0;
  // Adding the same amount to both leaves their difference unchanged, so a hit causes no jump, and
  // the rest of an earlier hit is kept and stacks with the new one.
  e1_ += velocity;
  e2_ += velocity;
}

DrumResonatorVoice::Coeffs DrumResonatorVoice::coefficients(double frequency, double tau) const {
  // The cap keeps the tangent finite for high or swept pitches.
  const double w = kPi * std::min(frequency, 0.45 * fs_);
  const double gc = std::tan(w / fs_);
  // Chosen so that the ringing fades with time constant tau: 200 Hz and 20 ms give Q = 12.6. The
  // lower limit of 0.7 takes over for very short or low sounds.
  const double Q = std::max(tau * w, 0.7);
  Coeffs c;
  c.a1 = 1.0 / ((1.0 / Q + gc) * gc + 1.0);
  c.a2 = gc * c.a1;
  c.a3 = gc * c.a2;
  // Below Q = 4 the product term has a fixed strength; above that it shrinks as Q grows.
  c.intermod = 2.0 * p_.intermod_level / std::max(Q / 4.0, 1.0);
  return c;
}

void DrumResonatorVoice::render(std::span<double> out) {
  const std::size_t n = out.size();
  const double bd = std::max(p_.burst_decay_ms * 0.001, 4e-5);
  // The burst does not depend on the filter states, so it needs its own test before the voice may
  // count as idle.
  const bool burst_over = p_.burst_level == 0.0 || t_ >= 14.0 * bd;
  if (burst_over &&
      std::fabs(ic1_) + std::fabs(ic2_) + std::fabs(e1_) + std::fabs(e2_) + std::fabs(lp_state_) <
          1e-15) {
    std::fill(out.begin(), out.end(), 0.0);
    cascade_.process(out);
    return;
  }

  const double ta = std::max(p_.exciter_attack_ms * 0.001, 1e-5);
  // Keeps decay longer than attack, so k stays below 1 and the formula for `r` does not divide by
  // zero.
  const double td = std::max(p_.exciter_decay_ms * 0.001, 1.15 * ta);
  const double k = ta / td;
  // One over the peak of the difference of the two exponentials, so a single unit hit peaks near
  // 1. For k = 0.5 the peak is 0.5 * 0.5 = 0.25 and r is 4.
  const double r = 1.0 / std::max((1.0 - k) * std::pow(k, k / (1.0 - k)), 1e-6);
  const double ds = std::exp(-1.0 / (fs_ * td));
  const double df = std::exp(-1.0 / (fs_ * ta));
  const bool has_lp = p_.exciter_lowpass_hz > 0.0;
  const double pole = has_lp ? std::exp(-kTwoPi * p_.exciter_lowpass_hz / fs_) : 0.0;
  const double F = p_.frequency * pitch_factor_;
  const double tau = std::max(p_.resonance_ms * 0.001, 4e-4) * decay_factor_;
  const bool sweeps = std::fabs(p_.sweep_depth) > 1e-6;
  const double sweep_tau = std::max(p_.sweep_time_ms * 0.001, 1e-4);
  const bool driven = p_.drive > 1e-6;
  // Makes the driven curve pass through 1 at an input of 1.
  const double drive_norm = driven ? 1.0 / std::tanh(p_.drive) : 1.0;
  const bool intermod = p_.intermod_level != 0.0;
  const bool burst = p_.burst_level != 0.0;
  const double burst_w = kTwoPi * p_.burst_hz;
  const double dt = 1.0 / fs_;
  Coeffs c = coefficients(F, tau);

  for (std::size_t i = 0; i < n; ++i) {
    // The decay time stays fixed while the frequency moves, so Q is worked out anew along with the
    // tuning.
    if (sweeps) c = coefficients(F * (1.0 + p_.sweep_depth * std::exp(-sweep_t_ / sweep_tau)), tau);
    e1_ *= ds;
    e2_ *= df;
    const double x = (e1_ - e2_) * r;
    const double lp_old = lp_state_;
    const double lp_new = has_lp ? x + (lp_old - x) * pole : lp_old;
    const double u = x - ic2_;
    const double bp = c.a2 * u + c.a1 * ic1_;
    // The drive shapes what is heard; the states below are updated from the undriven `bp`, so it
    // does not alter the ringing itself.
    const double y1 = driven ? std::tanh(p_.drive * bp) * drive_norm : bp;
    const double lp = ic2_ + c.a2 * ic1_ + c.a3 * u;
    // Subtracting the low-passed exciter leaves its high part on the direct path. The resonator
    // itself is fed the full exciter.
    double y = (has_lp ? x - lp_old : x) * p_.direct_level + y1;
    if (intermod) y += c.intermod * bp * lp;
    if (burst && t_ < 14.0 * bd) {
      y += std::sin(burst_w * t_ + p_.burst_phase) * velocity_ * p_.burst_level * std::exp(-t_ / bd);
    }
    out[i] = y * p_.gain;
    // Both state updates use the values from before this sample, so they must come after `bp` and
    // `lp` are computed.
    ic2_ = 2.0 * lp - ic2_;
    ic1_ = 2.0 * bp - ic1_;
    t_ += dt;
    sweep_t_ += dt;
    lp_state_ = lp_new;
  }
  cascade_.process(out);
}

// ---- Envelope -------------------------------------------------------------------------

DrumEnvelope::DrumEnvelope(const DrumEnvelopeParams& params, double sample_rate)
    : p_(params), fs_(drum_detail::drum_sample_rate(sample_rate)) {}

// Restarts the gate and burst clocks but keeps the envelope value, so a hit during the tail rises
// from there.
void DrumEnvelope::trigger(double velocity, double decay_factor) {
  velocity_ = velocity;
  decay_factor_ = decay_factor;
  t_ = 0.0;
  tb_ = 0.0;
}

// An empty `burst` means it is not wanted; otherwise it must be at least as long as `envelope`.
void DrumEnvelope::render(std::span<double> envelope, std::span<double> burst) {
  const std::size_t n = envelope.size();
  const bool want_burst = !burst.empty();
  const double gate = std::max(p_.gate_ms * 0.001, 1e-4);
  const double bd = std::max(p_.burst_decay_ms * 0.001, 1e-4);
  const double burst_end = p_.burst_level != 0.0 ? 14.0 * bd : 0.0;
  // A fresh hit has t_ = 0, which is inside the gate, so it cannot be mistaken for silence
  // although its level may still be 0.
  if (t_ >= gate && e_ < 1e-15 && smoothed_ < 1e-15 && tb_ >= burst_end) {
    std::fill(envelope.begin(), envelope.end(), 0.0);
    if (want_burst) std::fill(burst.begin(), burst.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    return;
  }

  const double dt = 1.0 / fs_;
  const double Ea = std::exp(-dt / std::max(p_.attack_ms * 0.001, 5e-5));
  // Decay drift stretches the release; the attack and the gate keep their lengths.
  const double Er = std::exp(-dt / (std::max(p_.release_ms * 0.001, 0.001) * decay_factor_));
  const double Es = std::exp(-dt / std::max(p_.smoothing_ms * 0.001, 4e-5));
  const double d = std::max(p_.drive, 0.2);
  const double tanh_d = std::tanh(d);
  const double wb = kTwoPi * std::min(p_.burst_hz, 0.45 * fs_);
  const double gate_tau = std::max(p_.gate_decay_ms * 0.001, 0.005);
  const double step = p_.decay_step_db;
  const double K = velocity_;
  const double click_tau = std::max(p_.click_ms * 0.001, 1e-4);
  const bool click = p_.click_level > 0.0;

  for (std::size_t i = 0; i < n; ++i) {
    if (t_ < gate) {
      // While the gate is open, the envelope chases a target that is itself decaying from the
      // velocity, with the attack time as its lag.
      const double mk = std::exp(-t_ / gate_tau) * K;
      e_ = (e_ - mk) * Ea + mk;
    } else {
      e_ *= Er;
    }
    if (step > 0.0) {
      double stepped;
      // Guards the division and the logarithm below against a zero velocity or envelope.
      if (!(K > 1e-12) || !(e_ > 1e-12)) {
        stepped = 0.0;
      } else if (e_ / K >= 1.0) {
        // Happens when a soft hit follows a loud one and the old level is still above the new
        // velocity.
        stepped = K;
      } else {
        const double S = -kDrumNepersToDb * std::log(std::max(e_ / K, 1e-12));
        if (p_.floor_db < 0.0 && S >= -p_.floor_db) {
          stepped = 0.0;
        } else {
          // As in the tone voice, the fall is rounded down to whole steps: 13 dB with 6 dB steps
          // counts as 12 dB, about a quarter of the velocity.
          stepped = K * std::pow(10.0, -std::floor(S / step) * step / 20.0);
        }
      }
      smoothed_ = stepped + (smoothed_ - stepped) * Es;
      if (stepped == 0.0 && smoothed_ < 1e-16) smoothed_ = 0.0;
    } else {
      // Without steps the curve is a soft saturation that maps 1 to 1. No smoothing is applied in
      // this branch.
      smoothed_ = std::tanh(std::max(e_, 0.0) * d) / tanh_d;
    }
    double o = smoothed_;
    if (click && t_ < 14.0 * click_tau) o += p_.click_level * K * std::exp(-t_ / click_tau);
    envelope[i] = o * p_.gain;
    if (want_burst) {
      // The sine starts from 0 at the hit, so the burst begins without a jump. The envelope's gain
      // does not apply to it.
      burst[i] = tb_ < burst_end ? std::sin(wb * tb_) * p_.burst_level * K * std::exp(-tb_ / bd)
                                 : 0.0;
    }
    t_ += dt;
    tb_ += dt;
  }
}

// ---- Noise voice ----------------------------------------------------------------------

DrumNoiseVoice::DrumNoiseVoice(const DrumEnvelopeParams& envelope,
                               const DrumNoiseSelector& selector,
                               const DrumFilterDescription& filter, double sample_rate)
    : envelope_(envelope, sample_rate),
      selector_(selector),
      cascade_(design_drum_filter(filter, sample_rate)) {
  // `render` subtracts 1 to index the three metal signals, so a value outside 1..3 would read past
  // them.
  selector_.metal_index = std::clamp(selector_.metal_index, 1, 3);
}

void DrumNoiseVoice::render(std::span<double> out, std::span<double> env,
                            std::span<double> burst, const DrumSources& src) {
  const std::size_t n = out.size();
  // Both work spans must be at least as long as `out`. They keep the envelope and burst after the
  // call, and the drum box reads the snare's envelope from there.
  const auto E = env.first(n);
  const auto B = burst.first(n);
  envelope_.render(E, B);
  const auto& w = selector_.weights;
  switch (selector_.kind) {
    case DrumNoiseSelector::Kind::plain:
      // The burst is added beside the noise, not multiplied by it, but passes through the same
      // cascade.
      for (std::size_t i = 0; i < n; ++i) out[i] = src.noise[i] * E[i] + B[i];
      break;
    case DrumNoiseSelector::Kind::two_way:
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = (w[0] * src.noise[i] + w[1] * src.three_step[i]) * E[i] + B[i];
      }
      break;
    case DrumNoiseSelector::Kind::metal: {
      const auto metal = src.metal[static_cast<std::size_t>(selector_.metal_index - 1)];
      // The four weights are, in order, for the metal signal, the noise, the three-step pulse and
      // the clock sine.
      for (std::size_t i = 0; i < n; ++i) {
        const double x = w[0] * metal[i] + w[1] * src.noise[i] + w[2] * src.three_step[i] +
                         w[3] * src.clock_sine[i];
        out[i] = x * E[i] + B[i];
      }
      break;
    }
  }
  cascade_.process(out);
}

}  // namespace moravox
