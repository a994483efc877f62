#include "modulation/modulation.hpp"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include "dsp/dsp_common.hpp"
#include "oscillators/osc.hpp"

namespace moravox {

namespace modulation_detail {

namespace {

inline float hash_unit(float y) {
  if (!(y >= 0.0f)) y = 0.0f;
  constexpr float kTwoPow32 = 4294967296.0f;
  const float product = y * 7919.0f;
  std::uint32_t k = 0;
  if (product < kTwoPow32) {
    k = saturating_cast<std::uint32_t>(product);
  } else {
    const std::uint64_t whole = saturating_cast<std::uint64_t>(std::floor(y));
    k = static_cast<std::uint32_t>(whole & 0xFFFFFFFFu) * 7919u;
  }
  const std::uint32_t h = (k * 0x9E3779B9u) ^ (k >> 16);
  const std::uint32_t r = ((h * 0xEBCA6Bu) & 0xFFFFFFu) ^ (h >> 13);
  return static_cast<float>(r) / 16777215.0f;
}

}  // namespace

float lfo_hash(float y) { return hash_unit(y); }

float curve_shape(float p, float curve) {
  float c = curve / 64.0f;
  if (!(std::fabs(c) >= 0.001f)) return p;  // linear, NaN curves included
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
  if (c > 0.0f) return 1.0f - std::pow(1.0f - p, 8.0f * c + 1.0f);
  return std::pow(p, 1.0f - 8.0f * c);
}

}  // namespace modulation_detail

namespace {

using modulation_detail::curve_shape;
using modulation_detail::stage_curve;
using modulation_detail::stage_position;

// One step of an LFO phase under rate control: the increment follows the rate and the
// sample rate it was last worked out for (a negative or NaN increment stops the phase),
// then the phase moves on and wraps, counting the cycle; a one-shot LFO finishes at its
// first wrap.
[[gnu::always_inline]] inline void step_controlled_phase(float r, float sr, float& key_rate, float& key_sample_rate,
                                                         float& inc, float& x, std::uint64_t& c, bool once,
                                                         bool& finished) {
  if (!(r == key_rate && sr == key_sample_rate)) {
    key_rate = r;
    key_sample_rate = sr;
    inc = r / sr;
    if (!(inc >= 0.0f)) inc = 0.0f;
  }
  x += inc;
  if (x >= 1.0f) {
    x -= 1.0f;
    ++c;
    if (once) finished = true;
    if (!(x < 1.0f)) x = x >= 1.0f ? x - std::floor(x) : 0.0f;
  }
}

}  // namespace

// ---- Envelope ---------------------------------------------------------------------------

void Envelope::start(float note_velocity, float rate) {
  loops_left = loop_count;
  velocity = clamp_finite(note_velocity, 0.0f, 1.0f);
  sample_rate = rate;
  time = 0.0;
  value = 0.0f;
  release_pending = false;
  stage = delay > 0.0f ? kDelay : kAttack;
}

float Envelope::compute_velocity_gain() {
  float u = clamp_finite(velocity, 0.0f, 1.0f);
  u = curve_shape(u, velocity_curve);
  const float amount = clamp_finite(velocity_amount / 64.0f, -1.0f, 1.0f);
  const float gain = 1.0f + (u - 1.0f) * amount;
  vel_cache_velocity = velocity;
  vel_cache_curve = velocity_curve;
  vel_cache_amount = velocity_amount;
  vel_cache_gain = gain > 0.0f ? gain : 0.0f;
  return vel_cache_gain;
}

float Envelope::quantize_output(float out) const {
  const float q = static_cast<float>(quantize);
  return round_half_away(out * q) / q;
}

bool Envelope::loop_restart(std::uint8_t point) {
  if (loop_count == 0 || stage_loop != point) return false;
  if (loop_count != kLoopEndless) {
    if (loops_left < 2) {
      loops_left = 0;
      return false;
    }
    --loops_left;
  }
  value = 0.0f;
  stage = delay > 0.0f ? kDelay : kAttack;
  return true;
}

void Envelope::begin_release(float from) {
  release_pending = false;
  time = 0.0;
  if (from <= 0.0f) {
    value = 0.0f;
    stage = kIdle;
  } else {
    release_start = from;
    stage = kRelease;
  }
}

float Envelope::step_stage() {
  const double d = period_cache.at(sample_rate);
  float out = 0.0f;
  switch (stage) {
    case kDelay:
      time += d;
      value = 0.0f;
      if (!(time < static_cast<double>(delay))) {
        time = 0.0;
        stage = kAttack;
      }
      break;
    case kAttack: {
      time += d;
      const float p = stage_position(time, attack);
      value = stage_curve(p, attack_curve);
      out = value;
      if (p >= 1.0f) {
        time = 0.0;
        value = 1.0f;
        if (loop_restart(kDelayAttack)) {
          out = 0.0f;
        } else {
          stage = hold > 0.0f ? kHold : kDecay;
          out = 1.0f;
        }
      }
      break;
    }
    case kHold:
      time += d;
      value = 1.0f;
      out = 1.0f;
      if (!(time < static_cast<double>(hold))) {
        time = 0.0;
        if (loop_restart(kDelayHold)) {
          out = 0.0f;
        } else {
          stage = kDecay;
        }
      }
      break;
    case kDecay: {
      const float sus = clamp_finite(sustain, 0.0f, 1.0f);
      time += d;
      const float p = stage_position(time, decay);
      value = 1.0f - (1.0f - sus) * stage_curve(p, decay_curve);
      out = value;
      if (p >= 1.0f) {
        time = 0.0;
        value = sus;
        out = sus;
        if (loop_restart(kDelayDecay)) {
          out = 0.0f;
        } else if (release_pending) {
          begin_release(sus);
          out = value;  // sustain, or 0 when the envelope went idle
        } else {
          stage = kSustain;
        }
      }
      break;
    }
    case kSustain: {
      const float sus = clamp_finite(sustain, 0.0f, 1.0f);
      value = sus;
      out = sus;
      if (release_pending) begin_release(sus);
      break;
    }
    case kRelease: {
      time += d;
      const float p = stage_position(time, release);
      value = (1.0f - stage_curve(p, release_curve)) * release_start;
      out = value;
      if (p >= 1.0f) {
        value = 0.0f;
        stage = kIdle;
        release_pending = false;
        out = 0.0f;
      }
      break;
    }
    case kIdle:
    default:
      stage = kIdle;
      value = 0.0f;
      break;
  }
  return shape_output(out);
}

void Envelope::release_note() {
  if (stage == kIdle || stage == kRelease || stage > kRelease) return;
  if (stage == kSustain || !freerun) {
    begin_release(value);
  } else {
    release_pending = true;
  }
}

// ---- LFO --------------------------------------------------------------------------------

void Lfo::start(float start_phase, float engine_rate) {
  float p = start_phase - std::floor(start_phase);
  if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;
  phase = p;
  sample_rate = engine_rate;
  rate = clamp_finite(rate, 0.0f, kMaxRateHz);
  rate_base = rate;
  delay = delay > 0.0f ? delay : 0.0f;
  fade_in = fade_in > 0.0f ? fade_in : 0.0f;
  smooth = clamp_finite(smooth, 0.0f, 0.999f);
  steps = steps < 2 ? 2 : (steps > kMaxSteps ? kMaxSteps : steps);
  cycles = 0;
  elapsed = 0.0;
  previous = 0.0f;
  done = false;
  level_factor = 1.0f;
  depth_factor = 1.0f;
}

void Lfo::wrap_phase() {
  phase -= 1.0f;
  ++cycles;
  if (one_shot) done = true;
  // Only a rate above the sample rate can leave more than one cycle; keep 0..1.
  if (!(phase < 1.0f)) phase = phase >= 1.0f ? phase - std::floor(phase) : 0.0f;
}

namespace {

// The sine table's data, looked up once: the table is built on first use and never moves.
inline const float* sine_data() {
  static const float* const data = sine_table().data();
  return data;
}

// t = cycles + frac(x) of the random waves. A phase already in 0..1 is its own fraction
// (for -0 the sum is the same +0 the subtraction would give, cycles being >= 0).
inline float random_time(std::uint64_t cycles, float x) {
  const float frac = x >= 0.0f && x < 1.0f ? x : x - std::floor(x);
  return static_cast<float>(cycles) + frac;
}

// The wave at phase x; shared by the public wave_value and the per-sample step so that
// the step reads it without a call.
[[gnu::always_inline]] inline float wave_at(const Lfo& l, float x) {
  constexpr auto lfo_hash = modulation_detail::hash_unit;
  switch (l.wave) {
    case Lfo::kSine:
    default:
      return sine_read(sine_data(), x);
    case Lfo::kTriangle:
      return 1.0f - 4.0f * std::fabs(x - 0.5f);
    case Lfo::kSawUp:
      return 2.0f * x - 1.0f;
    case Lfo::kSawDown:
      return 1.0f - 2.0f * x;
    case Lfo::kSquare:
      return x < 0.5f ? 1.0f : -1.0f;
    case Lfo::kPulse27:
      return x < 0.27f ? 1.0f : -1.0f;
    case Lfo::kPulse13:
      return x < 0.13f ? 1.0f : -1.0f;
    case Lfo::kSampleHold:
      return 2.0f * lfo_hash(std::floor(random_time(l.cycles, x))) - 1.0f;
    case Lfo::kNoise: {
      const float t = random_time(l.cycles, x);
      return 2.0f * lfo_hash(4096.0f * (t - std::floor(t))) - 1.0f;
    }
    case Lfo::kSmoothRandom: {
      const float t = random_time(l.cycles, x);
      const float whole = std::floor(t);
      const float a = lfo_hash(whole);
      const float b = lfo_hash(whole + 1.0f);
      return 2.0f * (a + (t - whole) * (b - a)) - 1.0f;
    }
    case Lfo::kSteps: {
      const int s = l.steps < 3 ? 2 : (l.steps > Lfo::kMaxSteps ? Lfo::kMaxSteps : l.steps);
      // Truncation instead of the floor: the two differ only below 0, where the index is
      // held at 0 either way (NaN converts to 0 as well).
      int i = saturating_cast<int>(static_cast<float>(s) * x);
      i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
      return l.step_values[static_cast<std::size_t>(i)];
    }
  }
}

}  // namespace

float Lfo::wave_value(float x) const { return wave_at(*this, x); }

float Lfo::step() {
  elapsed += period_cache.at(sample_rate);
  if (done) return 0.0f;
  float fade = 1.0f;
  if (elapsed < static_cast<double>(delay)) {
    fade = 0.0f;
  } else if (fade_in > 0.000001f) {
    const double f = (elapsed - static_cast<double>(delay)) / static_cast<double>(fade_in);
    fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
  }
  float v = wave_at(*this, phase);
  if (quantize != 0) {
    const float q = static_cast<float>(quantize);
    v = round_half_away(v * q) / q;
  }
  if (semi_lock) v = round_half_away(v * 24.0f) / 24.0f;
  advance_phase();
  const float s = clamp_finite(smooth, 0.0f, 0.999f);
  if (s > 0.000001f) {
    v = v * (1.0f - s) + s * previous;
    previous = v;
  }
  return v * fade;
}

namespace {

// One wave over a run, with its kind fixed: the same arithmetic as wave_at.
template <int kWave>
[[gnu::always_inline]] inline float wave_in_run(const float* sine, const float* step_values, int s,
                                                std::uint64_t cycles, float x) {
  constexpr auto lfo_hash = modulation_detail::hash_unit;
  if constexpr (kWave == Lfo::kTriangle) {
    return 1.0f - 4.0f * std::fabs(x - 0.5f);
  } else if constexpr (kWave == Lfo::kSawUp) {
    return 2.0f * x - 1.0f;
  } else if constexpr (kWave == Lfo::kSawDown) {
    return 1.0f - 2.0f * x;
  } else if constexpr (kWave == Lfo::kSquare) {
    return x < 0.5f ? 1.0f : -1.0f;
  } else if constexpr (kWave == Lfo::kPulse27) {
    return x < 0.27f ? 1.0f : -1.0f;
  } else if constexpr (kWave == Lfo::kPulse13) {
    return x < 0.13f ? 1.0f : -1.0f;
  } else if constexpr (kWave == Lfo::kSampleHold) {
    return 2.0f * lfo_hash(std::floor(random_time(cycles, x))) - 1.0f;
  } else if constexpr (kWave == Lfo::kNoise) {
    const float t = random_time(cycles, x);
    return 2.0f * lfo_hash(4096.0f * (t - std::floor(t))) - 1.0f;
  } else if constexpr (kWave == Lfo::kSmoothRandom) {
    const float t = random_time(cycles, x);
    const float whole = std::floor(t);
    const float a = lfo_hash(whole);
    const float b = lfo_hash(whole + 1.0f);
    return 2.0f * (a + (t - whole) * (b - a)) - 1.0f;
  } else if constexpr (kWave == Lfo::kSteps) {
    int i = saturating_cast<int>(static_cast<float>(s) * x);
    i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
    return step_values[static_cast<std::size_t>(i)];
  } else {
    return sine_read(sine, x);
  }
}

}  // namespace

// The run holds the state in locals: the settings (wave, quantising, smoothing, fade times,
// rate) stay as they are between the voice's control updates, so each sample pays only for
// its time, its wave value and its phase step. The per-sample order of step() is kept.
namespace {

typedef float Lanes __attribute__((vector_size(16)));
typedef std::int32_t LaneInts __attribute__((vector_size(16)));

inline bool all_lanes(LaneInts mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 0xF; }

constexpr float kRateChange = 0.000001f;  // apply_control's smallest rate change

inline Lanes lanes_of(float v) { return Lanes{v, v, v, v}; }

// clamp_finite in lanes: the same two tests, as selects.
inline Lanes clamp_lanes(Lanes v, float lo, float hi) {
  const Lanes upper = v > hi ? lanes_of(hi) : v;
  return v >= lo ? upper : lanes_of(lo);
}

inline Lanes abs_lanes(Lanes v) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneInts>(v) & LaneInts{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
}

inline bool any_lane(LaneInts mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0; }

// The sine of four phases as four sine_reads: a group of phases all in 0..1 (the fraction
// being the phase and pos below 4096, so no clamp) reads in lanes, any other group sample by
// sample.
inline Lanes sine_lanes(const float* sine, Lanes xv) {
  if (all_lanes((xv >= 0.0f) & (xv < 1.0f))) {
    const Lanes pos = xv * 4096.0f;
    const LaneInts at = __builtin_convertvector(pos, LaneInts);
    const Lanes f = pos - __builtin_convertvector(at, Lanes);
    const Lanes a = {sine[at[0]], sine[at[1]], sine[at[2]], sine[at[3]]};
    const Lanes b = {sine[at[0] + 1], sine[at[1] + 1], sine[at[2] + 1], sine[at[3] + 1]};
    return a + (b - a) * f;
  }
  return Lanes{sine_read(sine, xv[0]), sine_read(sine, xv[1]), sine_read(sine, xv[2]), sine_read(sine, xv[3])};
}

inline Lanes sine_lanes(const float* sine, const float* xs) {
  Lanes xv;
  __builtin_memcpy(&xv, xs, sizeof xv);
  return sine_lanes(sine, xv);
}

// Whether every sample from the next one on has a fade of exactly 1. The time only grows
// (the period is never negative), so once the next time is past the delay, and past the end
// of a fade-in that counts, every later one is too.
inline bool fade_settled(double t, double d, float delay, float fade_in) {
  const double next = t + d;
  const double delay_s = static_cast<double>(delay);
  if (next < delay_s) return false;
  if (!(fade_in > 0.000001f)) return true;
  return (next - delay_s) / static_cast<double>(fade_in) >= 1.0;
}

}  // namespace

// The plain sine over a run in two passes per part: the time and phase recurrences first
// (the phases and fades kept), then the table reads and the scaling four samples at a time.
// Each lane does what sine_read does for a phase in 0..1 (where the fraction is the phase
// and pos = phase * 4096 is below 4096, so the index needs no clamp); a group holding any
// other phase reads each sample through sine_read itself.
void Lfo::render_sine_run(float* out, std::size_t n) {
  const double d = period_cache.at(sample_rate);
  const float lf = level_factor;
  const float df = depth_factor;
  const float lv = level;
  double t = elapsed;
  std::size_t i = 0;
  if (!done) {
    const float inc = current_increment();
    const double delay_s = static_cast<double>(delay);
    const bool fading = fade_in > 0.000001f;
    const double fade_s = static_cast<double>(fade_in);
    const float* const sine = sine_data();
    const bool once = one_shot;
    float x = phase;
    std::uint64_t c = cycles;
    bool finished = false;
    constexpr std::size_t kPart = 64;
    alignas(16) float xs[kPart];
    alignas(16) float fades[kPart];
    // Past the delay and the fade-in the fade is 1 for the whole run, and is left out of
    // the product (v * 1 is v).
    const bool settled = fade_settled(t, d, delay, fade_in);
    if (settled && !once) {
      // A looping LFO past its fade: the phases of four samples, then their reads, in one
      // loop, so that the table reads of one group run while the phase steps of the next.
      const auto step_phase = [&]() {
        t += d;
        const float now = x;
        x += inc;
        if (x >= 1.0f) {
          x -= 1.0f;
          ++c;
          if (!(x < 1.0f)) x = x >= 1.0f ? x - std::floor(x) : 0.0f;
        }
        return now;
      };
      // With an increment of at least 0 the phases of a group only grow, so when the last
      // is below 1 (or not a number, as all then are) none wraps, and the group takes the
      // plain sums.
      const bool rising = inc >= 0.0f;
      for (; i + 4 <= n; i += 4) {
        float q0 = x, q1 = x + inc, q2 = q1 + inc, q3 = q2 + inc;
        const float next = q3 + inc;
        if (rising && !(next >= 1.0f)) {
          t += d;
          t += d;
          t += d;
          t += d;
          x = next;
        } else {
          q0 = step_phase();
          q1 = step_phase();
          q2 = step_phase();
          q3 = step_phase();
        }
        const Lanes r = sine_lanes(sine, Lanes{q0, q1, q2, q3}) * lf * df * lv;
        __builtin_memcpy(out + i, &r, sizeof r);
      }
      for (; i < n; ++i) out[i] = sine_read(sine, step_phase()) * lf * df * lv;
    }
    while (i < n && !finished) {
      const std::size_t len = std::min(kPart, n - i);
      std::size_t j = 0;
      float* const o = out + i;
      while (j < len) {
        t += d;
        float fade = 1.0f;
        if (t < delay_s) {
          fade = 0.0f;
        } else if (fading) {
          const double f = (t - delay_s) / fade_s;
          fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
        }
        fades[j] = fade;
        xs[j++] = x;
        x += inc;
        if (x >= 1.0f) {
          x -= 1.0f;
          ++c;
          if (!(x < 1.0f)) x = x >= 1.0f ? x - std::floor(x) : 0.0f;
          if (once) {
            finished = true;
            break;
          }
        }
      }
      std::size_t k = 0;
      for (; k + 4 <= j; k += 4) {
        Lanes fv;
        __builtin_memcpy(&fv, fades + k, sizeof fv);
        const Lanes r = sine_lanes(sine, xs + k) * fv * lf * df * lv;
        __builtin_memcpy(o + k, &r, sizeof r);
      }
      for (; k < j; ++k) o[k] = sine_read(sine, xs[k]) * fades[k] * lf * df * lv;
      i += j;
    }
    phase = x;
    cycles = c;
    done = finished;
  }
  if (i < n) {
    const float zero = scaled(0.0f);
    for (; i < n; ++i) {
      t += d;
      out[i] = zero;
    }
  }
  elapsed = t;
}

template <bool kControlled>
Lfo::WaveRun Lfo::wave_run(bool plain, std::size_t w) {
  static constexpr WaveRun kPlain[kWaveCount] = {
      &Lfo::render_wave_run<0, true, kControlled>, &Lfo::render_wave_run<1, true, kControlled>,
      &Lfo::render_wave_run<2, true, kControlled>, &Lfo::render_wave_run<3, true, kControlled>,
      &Lfo::render_wave_run<4, true, kControlled>, &Lfo::render_wave_run<5, true, kControlled>,
      &Lfo::render_wave_run<6, true, kControlled>, &Lfo::render_wave_run<7, true, kControlled>,
      &Lfo::render_wave_run<8, true, kControlled>, &Lfo::render_wave_run<9, true, kControlled>,
      &Lfo::render_wave_run<10, true, kControlled>};
  static constexpr WaveRun kShaped[kWaveCount] = {
      &Lfo::render_wave_run<0, false, kControlled>, &Lfo::render_wave_run<1, false, kControlled>,
      &Lfo::render_wave_run<2, false, kControlled>, &Lfo::render_wave_run<3, false, kControlled>,
      &Lfo::render_wave_run<4, false, kControlled>, &Lfo::render_wave_run<5, false, kControlled>,
      &Lfo::render_wave_run<6, false, kControlled>, &Lfo::render_wave_run<7, false, kControlled>,
      &Lfo::render_wave_run<8, false, kControlled>, &Lfo::render_wave_run<9, false, kControlled>,
      &Lfo::render_wave_run<10, false, kControlled>};
  return plain ? kPlain[w] : kShaped[w];
}

void Lfo::render(float* out, std::size_t n) {
  if (n == 0) return;
  const bool plain = quantize == 0 && !semi_lock && !(clamp_finite(smooth, 0.0f, 0.999f) > 0.000001f);
  // Waves past the last read as sine, as in wave_at.
  const std::size_t w = wave < kWaveCount ? wave : std::size_t{kSine};
  if (plain && w == kSine) {
    render_sine_run(out, n);
    return;
  }
  (this->*wave_run<false>(plain, w))(out, n, nullptr, nullptr, nullptr, false);
}

// One wave's run with the settings read once. Under control each sample is followed by
// apply_control's update from that sample's sums; the rate, the factors and the increment
// cache then move every sample, so they live in locals too, and the increment is recomputed
// exactly when current_increment would recompute it. Without control they stay as they are.
template <int kWave, bool kPlain, bool kControlled>
void Lfo::render_wave_run(float* out, std::size_t n, const float* rate_sum, const float* level_sum,
                                const float* depth_sum, bool depth_routed) {
  const double d = period_cache.at(sample_rate);
  const float lv = level;
  const float base = rate_base;
  const float sr = sample_rate;
  float r = rate;
  float lf = level_factor;
  float df = depth_factor;
  float key_rate = inc_rate_key;
  float key_sample_rate = inc_sample_rate_key;
  float inc = increment;
  double t = elapsed;
  const auto control = [&](std::size_t k) {
    const float nr = clamp_finite(base + rate_sum[k], 0.0f, kMaxRateHz);
    if (std::fabs(nr - r) > 0.000001f) r = nr;
    lf = clamp_finite(1.0f + level_sum[k], 0.0f, 1.0f);
    df = depth_routed ? clamp_finite(depth_sum[k], 0.0f, 1.0f) : 1.0f;
  };
  std::size_t i = 0;
  if (!done) {
    const double delay_s = static_cast<double>(delay);
    const bool fading = fade_in > 0.000001f;
    const double fade_s = static_cast<double>(fade_in);
    const float* const sine = sine_data();
    const int s = steps < 3 ? 2 : (steps > kMaxSteps ? kMaxSteps : steps);
    const bool quantized = quantize != 0;
    const float q = static_cast<float>(quantize);
    const bool semi = semi_lock;
    const float sm = clamp_finite(smooth, 0.0f, 0.999f);
    const bool smoothing = sm > 0.000001f;
    const bool once = one_shot;
    float x = phase;
    std::uint64_t c = cycles;
    float prev = previous;
    bool finished = false;
    while (i < n) {
      t += d;
      float fade = 1.0f;
      if (t < delay_s) {
        fade = 0.0f;
      } else if (fading) {
        const double f = (t - delay_s) / fade_s;
        fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
      }
      float v = wave_in_run<kWave>(sine, step_values.data(), s, c, x);
      if constexpr (!kPlain) {
        if (quantized) v = round_half_away(v * q) / q;
        if (semi) v = round_half_away(v * 24.0f) / 24.0f;
      }
      step_controlled_phase(r, sr, key_rate, key_sample_rate, inc, x, c, once, finished);
      if constexpr (!kPlain) {
        if (smoothing) {
          v = v * (1.0f - sm) + sm * prev;
          prev = v;
        }
      }
      out[i] = v * fade * lf * df * lv;
      if constexpr (kControlled) control(i);
      ++i;
      if (finished) break;
    }
    phase = x;
    cycles = c;
    previous = prev;
    done = finished;
  }
  // A finished one-shot reads 0 (scaled as the voice scales it) while any control goes on.
  for (; i < n; ++i) {
    t += d;
    out[i] = 0.0f * lf * df * lv;
    if constexpr (kControlled) control(i);
  }
  elapsed = t;
  rate = r;
  level_factor = lf;
  depth_factor = df;
  inc_rate_key = key_rate;
  inc_sample_rate_key = key_sample_rate;
  increment = inc;
}

namespace {

// The controlled plain sine of a looping LFO past its delay and fade-in, in four passes per
// part. The control's clamps depend on one sample's sums only, so they run first, four
// samples at a time. The rate's change test is the one recurrence among them; two common
// runs need none: a rate sum that moves by more than the change step every sample takes
// each new rate (so each sample's increment is its rate / sample rate, as the cache would
// recompute it), and a rate sum that holds still settles the rate after the first sample
// (so the increment holds from the second). Other runs test sample by sample. Then the time
// and phase recurrences alone, then the table reads and the scaling four at a time; the
// fade of 1 is left out of the product (v * 1 is v).
void render_controlled_sine_settled(Lfo& l, float* out, std::size_t n, const float* rate_sum,
                                    const float* level_sum, const float* depth_sum, bool depth_routed) {
  const double d = l.period_cache.at(l.sample_rate);
  const float lv = l.level;
  const float base = l.rate_base;
  const float sr = l.sample_rate;
  float r = l.rate;
  float key_rate = l.inc_rate_key;
  float key_sample_rate = l.inc_sample_rate_key;
  float inc = l.increment;
  const bool rising = inc >= 0.0f;
  double t = l.elapsed;
  float x = l.phase;
  std::uint64_t c = l.cycles;
  const float* const sine = sine_data();
  const auto key_increment = [&](float rj) {
    if (!(rj == key_rate && sr == key_sample_rate)) {
      key_rate = rj;
      key_sample_rate = sr;
      inc = rj / sr;
      if (!(inc >= 0.0f)) inc = 0.0f;
    }
    return inc;
  };
  constexpr std::size_t kPart = 64;
  alignas(16) float nrs[kPart];
  alignas(16) float incs[kPart];
  // [0] the factor in force at the part's first sample, [j + 1] the one sample j's control sets.
  alignas(16) float lfs[kPart + 4];
  alignas(16) float dfs[kPart + 4];
  lfs[0] = l.level_factor;
  dfs[0] = l.depth_factor;
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = std::min(kPart, n - i);
    const float* const rs = rate_sum + i;
    const float* const ls = level_sum + i;
    const float* const ds = depth_sum + i;
    std::size_t k = 0;
    for (; k + 4 <= len; k += 4) {
      Lanes rv, lsv, dsv;
      __builtin_memcpy(&rv, rs + k, sizeof rv);
      __builtin_memcpy(&lsv, ls + k, sizeof lsv);
      const Lanes nr = clamp_lanes(lanes_of(base) + rv, 0.0f, Lfo::kMaxRateHz);
      const Lanes lfv = clamp_lanes(lanes_of(1.0f) + lsv, 0.0f, 1.0f);
      Lanes dfv = lanes_of(1.0f);
      if (depth_routed) {
        __builtin_memcpy(&dsv, ds + k, sizeof dsv);
        dfv = clamp_lanes(dsv, 0.0f, 1.0f);
      }
      __builtin_memcpy(nrs + k, &nr, sizeof nr);
      __builtin_memcpy(lfs + k + 1, &lfv, sizeof lfv);
      __builtin_memcpy(dfs + k + 1, &dfv, sizeof dfv);
    }
    for (; k < len; ++k) {
      nrs[k] = clamp_finite(base + rs[k], 0.0f, Lfo::kMaxRateHz);
      lfs[k + 1] = clamp_finite(1.0f + ls[k], 0.0f, 1.0f);
      dfs[k + 1] = depth_routed ? clamp_finite(ds[k], 0.0f, 1.0f) : 1.0f;
    }

    // Which of the two runs the rate sums make, if any.
    bool every = std::fabs(nrs[0] - r) > kRateChange;
    bool still = true;
    k = 1;
    {
      LaneInts moves = {-1, -1, -1, -1};
      LaneInts same = {-1, -1, -1, -1};
      const Lanes first = lanes_of(nrs[0]);
      for (; k + 4 <= len; k += 4) {
        Lanes now, before;
        __builtin_memcpy(&now, nrs + k, sizeof now);
        __builtin_memcpy(&before, nrs + k - 1, sizeof before);
        moves &= abs_lanes(now - before) > kRateChange;
        same &= now == first;
      }
      every = every && all_lanes(moves);
      still = all_lanes(same);
    }
    for (; k < len; ++k) {
      every = every && std::fabs(nrs[k] - nrs[k - 1]) > kRateChange;
      still = still && nrs[k] == nrs[0];
    }

    incs[0] = key_increment(r);
    if (every) {
      k = 1;
      const Lanes zero = lanes_of(0.0f);
      for (; k + 4 <= len; k += 4) {
        Lanes prior;
        __builtin_memcpy(&prior, nrs + k - 1, sizeof prior);
        Lanes q = prior / sr;
        q = q >= 0.0f ? q : zero;
        __builtin_memcpy(incs + k, &q, sizeof q);
      }
      for (; k < len; ++k) {
        const float q = nrs[k - 1] / sr;
        incs[k] = q >= 0.0f ? q : 0.0f;
      }
      if (len > 1) {
        key_rate = nrs[len - 2];
        key_sample_rate = sr;
        inc = incs[len - 1];
      }
      r = nrs[len - 1];
    } else if (still) {
      if (std::fabs(nrs[0] - r) > kRateChange) r = nrs[0];
      if (len > 1) {
        const float held = key_increment(r);
        for (k = 1; k < len; ++k) incs[k] = held;
      }
    } else {
      if (std::fabs(nrs[0] - r) > kRateChange) r = nrs[0];
      for (k = 1; k < len; ++k) {
        incs[k] = key_increment(r);
        if (std::fabs(nrs[k] - r) > kRateChange) r = nrs[k];
      }
    }

    // The phase steps and the table reads of four samples in one loop, so that the reads
    // of one group run while the phases of the next step.
    const auto step_phase = [&](float step) {
      t += d;
      const float now = x;
      x += step;
      if (x >= 1.0f) {
        x -= 1.0f;
        ++c;
        if (!(x < 1.0f)) x = x >= 1.0f ? x - std::floor(x) : 0.0f;
      }
      return now;
    };
    float* const o = out + i;
    k = 0;
    // As in render_sine_run: with no increment below 0 the phases of a group only grow, and
    // a group whose last phase stays below 1 takes the plain sums. Every increment of the run
    // is either computed here (and so at least 0) or the cached one the run started with.
    for (k = 0; k + 4 <= len; k += 4) {
      float q0 = x, q1 = x + incs[k], q2 = q1 + incs[k + 1], q3 = q2 + incs[k + 2];
      const float next = q3 + incs[k + 3];
      if (rising && !(next >= 1.0f)) {
        t += d;
        t += d;
        t += d;
        t += d;
        x = next;
      } else {
        q0 = step_phase(incs[k]);
        q1 = step_phase(incs[k + 1]);
        q2 = step_phase(incs[k + 2]);
        q3 = step_phase(incs[k + 3]);
      }
      const Lanes v = sine_lanes(sine, Lanes{q0, q1, q2, q3});
      Lanes lfv, dfv;
      __builtin_memcpy(&lfv, lfs + k, sizeof lfv);
      __builtin_memcpy(&dfv, dfs + k, sizeof dfv);
      const Lanes res = v * lfv * dfv * lv;
      __builtin_memcpy(o + k, &res, sizeof res);
    }
    for (; k < len; ++k) o[k] = sine_read(sine, step_phase(incs[k])) * lfs[k] * dfs[k] * lv;
    lfs[0] = lfs[len];
    dfs[0] = dfs[len];
    i += len;
  }
  l.phase = x;
  l.cycles = c;
  l.elapsed = t;
  l.rate = r;
  l.level_factor = lfs[0];
  l.depth_factor = dfs[0];
  l.inc_rate_key = key_rate;
  l.inc_sample_rate_key = key_sample_rate;
  l.increment = inc;
}

// The plain sine under control in render_sine_run's two passes per part: the time, phase and
// control recurrences first (keeping each sample's phase, fade and factors), then the table
// reads and the scaling four samples at a time, each lane as the per-sample read.
void render_controlled_sine(Lfo& l, float* out, std::size_t n, const float* rate_sum, const float* level_sum,
                            const float* depth_sum, bool depth_routed) {
  const double d = l.period_cache.at(l.sample_rate);
  if (!l.done && !l.one_shot && fade_settled(l.elapsed, d, l.delay, l.fade_in)) {
    render_controlled_sine_settled(l, out, n, rate_sum, level_sum, depth_sum, depth_routed);
    return;
  }
  const float lv = l.level;
  const float base = l.rate_base;
  const float sr = l.sample_rate;
  float r = l.rate;
  float lf = l.level_factor;
  float df = l.depth_factor;
  float key_rate = l.inc_rate_key;
  float key_sample_rate = l.inc_sample_rate_key;
  float inc = l.increment;
  double t = l.elapsed;
  const auto control = [&](std::size_t k) {
    const float nr = clamp_finite(base + rate_sum[k], 0.0f, Lfo::kMaxRateHz);
    if (std::fabs(nr - r) > 0.000001f) r = nr;
    lf = clamp_finite(1.0f + level_sum[k], 0.0f, 1.0f);
    df = depth_routed ? clamp_finite(depth_sum[k], 0.0f, 1.0f) : 1.0f;
  };
  std::size_t i = 0;
  if (!l.done) {
    const double delay_s = static_cast<double>(l.delay);
    const bool fading = l.fade_in > 0.000001f;
    const double fade_s = static_cast<double>(l.fade_in);
    const float* const sine = sine_data();
    const bool once = l.one_shot;
    float x = l.phase;
    std::uint64_t c = l.cycles;
    bool finished = false;
    constexpr std::size_t kPart = 64;
    alignas(16) float xs[kPart];
    alignas(16) float fades[kPart];
    alignas(16) float lfs[kPart];
    alignas(16) float dfs[kPart];
    while (i < n && !finished) {
      const std::size_t len = std::min(kPart, n - i);
      std::size_t j = 0;
      while (j < len) {
        t += d;
        float fade = 1.0f;
        if (t < delay_s) {
          fade = 0.0f;
        } else if (fading) {
          const double f = (t - delay_s) / fade_s;
          fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
        }
        fades[j] = fade;
        xs[j] = x;
        lfs[j] = lf;
        dfs[j] = df;
        step_controlled_phase(r, sr, key_rate, key_sample_rate, inc, x, c, once, finished);
        control(i + j);
        ++j;
        if (finished) break;
      }
      float* const o = out + i;
      std::size_t k = 0;
      for (; k + 4 <= j; k += 4) {
        Lanes xv;
        __builtin_memcpy(&xv, xs + k, sizeof xv);
        Lanes v;
        if (all_lanes((xv >= 0.0f) & (xv < 1.0f))) {
          const Lanes pos = xv * 4096.0f;
          const LaneInts at = __builtin_convertvector(pos, LaneInts);
          const Lanes f = pos - __builtin_convertvector(at, Lanes);
          const Lanes a = {sine[at[0]], sine[at[1]], sine[at[2]], sine[at[3]]};
          const Lanes b = {sine[at[0] + 1], sine[at[1] + 1], sine[at[2] + 1], sine[at[3] + 1]};
          v = a + (b - a) * f;
        } else {
          v = Lanes{sine_read(sine, xs[k]), sine_read(sine, xs[k + 1]), sine_read(sine, xs[k + 2]),
                    sine_read(sine, xs[k + 3])};
        }
        Lanes fv, lfv, dfv;
        __builtin_memcpy(&fv, fades + k, sizeof fv);
        __builtin_memcpy(&lfv, lfs + k, sizeof lfv);
        __builtin_memcpy(&dfv, dfs + k, sizeof dfv);
        const Lanes res = v * fv * lfv * dfv * lv;
        __builtin_memcpy(o + k, &res, sizeof res);
      }
      for (; k < j; ++k) o[k] = sine_read(sine, xs[k]) * fades[k] * lfs[k] * dfs[k] * lv;
      i += j;
    }
    l.phase = x;
    l.cycles = c;
    l.done = finished;
  }
  for (; i < n; ++i) {
    t += d;
    out[i] = 0.0f * lf * df * lv;
    control(i);
  }
  l.elapsed = t;
  l.rate = r;
  l.level_factor = lf;
  l.depth_factor = df;
  l.inc_rate_key = key_rate;
  l.inc_sample_rate_key = key_sample_rate;
  l.increment = inc;
}

}  // namespace

void Lfo::render_controlled(float* out, std::size_t n, const float* rate_sum, const float* level_sum,
                            const float* depth_sum, bool depth_routed) {
  if (n == 0) return;
  const bool plain = quantize == 0 && !semi_lock && !(clamp_finite(smooth, 0.0f, 0.999f) > 0.000001f);
  // Waves past the last read as sine, as in wave_at.
  const std::size_t w = wave < kWaveCount ? wave : std::size_t{kSine};
  if (plain && w == kSine) {
    render_controlled_sine(*this, out, n, rate_sum, level_sum, depth_sum, depth_routed);
    return;
  }
  (this->*wave_run<true>(plain, w))(out, n, rate_sum, level_sum, depth_sum, depth_routed);
}

void Lfo::advance(std::size_t n) {
  if (n == 0) return;
  const double d = period_cache.at(sample_rate);
  double t = elapsed;
  std::size_t i = 0;
  if (!done) {
    const float inc = current_increment();
    const bool once = one_shot;
    float x = phase;
    std::uint64_t c = cycles;
    bool finished = false;
    while (i < n) {
      t += d;
      ++i;
      x += inc;
      if (x >= 1.0f) {
        x -= 1.0f;
        ++c;
        if (!(x < 1.0f)) x = x >= 1.0f ? x - std::floor(x) : 0.0f;
        if (once) {
          finished = true;
          break;
        }
      }
    }
    phase = x;
    cycles = c;
    done = finished;
  }
  for (; i < n; ++i) t += d;
  elapsed = t;
}

}  // namespace moravox

namespace moravox {

namespace {

// The shape of a curved stage, decided once per run: the same tests and exponents as
// curve_shape, so each sample pays only for its power.
struct StageShape {
  enum Kind { kLinear, kRising, kFalling } kind = kLinear;
  float exponent = 1.0f;

  explicit StageShape(float curve) {
    float c = curve / 64.0f;
    if (!(std::fabs(c) >= 0.001f)) return;
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    if (c > 0.0f) {
      kind = kRising;
      exponent = 8.0f * c + 1.0f;
    } else {
      kind = kFalling;
      exponent = 1.0f - 8.0f * c;
    }
  }
};

template <int kKind>
inline float shaped(float p, float exponent) {
  if constexpr (kKind == StageShape::kLinear) {
    return p;
  } else if constexpr (kKind == StageShape::kRising) {
    return 1.0f - std::pow(1.0f - p, exponent);
  } else {
    return std::pow(p, exponent);
  }
}

// One run of a moving stage (attack, decay or release) up to, not including, the sample on
// which the stage ends; that sample and everything after it are left to the full step.
// The state is held in locals and written back once. Returns the samples written: the
// outputs, or with kValues the stage values.
template <int kStage, int kKind, bool kQuantize, bool kValues>
std::size_t ramp_run(double& time, float& value, double d, double length, float exponent, float a,
                     float b, float q, float level, float gain, float* out, std::size_t n) {
  double t = time;
  float v = value;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const double next = t + d;
    const double pos = next / length;
    if (!(pos < 1.0)) break;
    const float p = pos < 0.0 ? 0.0f : static_cast<float>(pos);
    if (p >= 1.0f) break;  // a position just below 1 that rounds to 1 ends the stage too
    t = next;
    const float c = shaped<kKind>(p, exponent);
    if constexpr (kStage == Envelope::kAttack) {
      v = c;
    } else if constexpr (kStage == Envelope::kDecay) {
      v = 1.0f - a * c;  // a = 1 - sustain
    } else {
      v = (1.0f - c) * b;  // b = release start
    }
    if constexpr (kValues) {
      out[i] = v;
    } else {
      float o = v;
      if constexpr (kQuantize) o = round_half_away(o * q) / q;
      out[i] = o * level * gain;
    }
  }
  time = t;
  value = v;
  return i;
}

template <int kStage, int kKind, bool kValues>
std::size_t ramp_run(bool quantized, double& time, float& value, double d, double length, float exponent,
                     float a, float b, float q, float level, float gain, float* out, std::size_t n) {
  if constexpr (kValues) {
    return ramp_run<kStage, kKind, false, true>(time, value, d, length, exponent, a, b, q, level, gain, out, n);
  } else {
    return quantized
               ? ramp_run<kStage, kKind, true, false>(time, value, d, length, exponent, a, b, q, level, gain, out, n)
               : ramp_run<kStage, kKind, false, false>(time, value, d, length, exponent, a, b, q, level, gain, out, n);
  }
}

}  // namespace

template <int kStage, bool kValues>
std::size_t Envelope::render_ramp(float* out, std::size_t n) {
  const float length = kStage == kAttack ? attack : (kStage == kDecay ? decay : release);
  if (!(length > 0.0f)) return 0;  // ends on its first sample
  const StageShape shape(kStage == kAttack ? attack_curve : (kStage == kDecay ? decay_curve : release_curve));
  const double d = period_cache.at(sample_rate);
  // Looked up for the values as well: the step fills the velocity cache either way.
  const float gain = std::fabs(velocity_amount) >= 0.001f ? velocity_gain() : 1.0f;
  const float lvl = clamp_finite(level, 0.0f, 1.0f);
  const bool quantized = quantize > 1;
  const float q = static_cast<float>(quantize);
  const float a = 1.0f - clamp_finite(sustain, 0.0f, 1.0f);
  const float b = release_start;
  const double len = static_cast<double>(length);
  switch (shape.kind) {
    case StageShape::kLinear:
      return ramp_run<kStage, StageShape::kLinear, kValues>(quantized, time, value, d, len, shape.exponent, a, b,
                                                            q, lvl, gain, out, n);
    case StageShape::kRising:
      return ramp_run<kStage, StageShape::kRising, kValues>(quantized, time, value, d, len, shape.exponent, a, b,
                                                            q, lvl, gain, out, n);
    case StageShape::kFalling:
    default:
      return ramp_run<kStage, StageShape::kFalling, kValues>(quantized, time, value, d, len, shape.exponent, a, b,
                                                             q, lvl, gain, out, n);
  }
}

// Delay and hold: a constant output while the time runs, up to, not including, the sample
// on which the stage ends.
template <int kStage, bool kValues>
std::size_t Envelope::render_wait(float* out, std::size_t n) {
  const double length = static_cast<double>(kStage == kDelay ? delay : hold);
  const double d = period_cache.at(sample_rate);
  const float level_out = kStage == kDelay ? 0.0f : 1.0f;
  // Shaped for the values as well: the step fills the velocity cache either way.
  const float shaped_out = shape_output(level_out);
  const float o = kValues ? level_out : shaped_out;
  double t = time;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const double next = t + d;
    if (!(next < length)) break;
    t = next;
    out[i] = o;
  }
  time = t;
  if (i != 0) value = level_out;
  return i;
}

template <bool kValues>
void Envelope::render_run(float* out, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t done = 0;
    switch (stage) {
      case kIdle:
      case kSustain: {
        // One step settles the state (a pending release leaves the sustain at once); a
        // state that stays idle or in sustain repeats that step's output and value.
        float o = step();
        if constexpr (kValues) o = value;
        out[i++] = o;
        if (stage == kIdle || stage == kSustain) {
          for (; i < n; ++i) out[i] = o;
          return;
        }
        continue;
      }
      case kDelay:
        done = render_wait<kDelay, kValues>(out + i, n - i);
        break;
      case kHold:
        done = render_wait<kHold, kValues>(out + i, n - i);
        break;
      case kAttack:
        done = render_ramp<kAttack, kValues>(out + i, n - i);
        break;
      case kDecay:
        done = render_ramp<kDecay, kValues>(out + i, n - i);
        break;
      case kRelease:
        done = render_ramp<kRelease, kValues>(out + i, n - i);
        break;
      default:
        break;
    }
    i += done;
    // The sample on which the stage ends (or an unknown stage) takes the full step.
    if (i < n) {
      float o = step_stage();
      if constexpr (kValues) o = value;
      out[i++] = o;
    }
  }
}

void Envelope::render(float* out, std::size_t n) { render_run<false>(out, n); }

void Envelope::render_values(float* values, std::size_t n) { render_run<true>(values, n); }

}  // namespace moravox
