// The LFO's block forms. Contracts, in terms of the plain form (lfo.cpp):
//  - render(out, n), for an LFO no route controls over the run: out[i] is what the i-th of n
//    calls of scaled(step()) would return, and the record ends as those calls leave it;
//  - advance(n): n calls of advance();
//  - render_controlled(out, n, sums..., depth_routed): out[i] is what the i-th scaled(step())
//    would return, each followed by apply_control with sample i's sums, and the record ends as
//    those n pairs of calls leave it.
// Every run holds the state in locals and does each sample's operations in the plain form's
// order (the wave, the fade and the control are the same inline functions, lfo_wave.hpp and
// lfo.hpp), so its bits are the plain form's. The plain sine runs take the sine four lanes
// at a time, each lane doing what lfo_sine does for a phase in 0..1. Where the phase or the
// time only adds one fixed step sample after sample, a run of those additions may be taken in
// closed form (lfo_recurrence.hpp), which leaves exactly the bits the additions would.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/lanes.hpp"
#include "modulation/lfo.hpp"
#include "modulation/lfo_recurrence.hpp"
#include "modulation/lfo_wave.hpp"
#include "oscillators/six_op_sine.hpp"

namespace moravox {

namespace {

using namespace modulation_detail;
using namespace lanes;

// One step of an LFO phase under rate control: the increment follows the rate and the
// sample rate it was last worked out for, then the phase moves on and wraps, counting the
// cycle; a one-shot LFO finishes at its first wrap.
[[gnu::always_inline]] inline void step_controlled_phase(float r, float sr, float& key_rate, float& key_sample_rate,
                                                         float& inc, float& x, std::uint64_t& c, bool once,
                                                         bool& finished) {
  x += keyed_increment(r, sr, key_rate, key_sample_rate, inc);
  if (wrap_cycle(x, c) && once) finished = true;
}

}  // namespace

namespace {

// The sine of four phases all in 0..1 as four lfo_sines: the fraction is the phase itself, and
// six_op_sine's lane form gives the scalar polynomial's bits lane by lane.
[[gnu::always_inline]] inline Lanes sine_lanes_unit(Lanes xv) {
#if defined(__SSE2__)
  return six_op_sine::sine_turn_lanes<true>(xv);
#else
  return Lanes{lfo_sine(xv[0]), lfo_sine(xv[1]), lfo_sine(xv[2]), lfo_sine(xv[3])};
#endif
}

// The sine of any four phases as four lfo_sines: a group all in 0..1 reads in lanes, any
// other group sample by sample.
inline Lanes sine_lanes(Lanes xv) {
  if (all_lanes((xv >= 0.0f) & (xv < 1.0f))) return sine_lanes_unit(xv);
  return Lanes{lfo_sine(xv[0]), lfo_sine(xv[1]), lfo_sine(xv[2]), lfo_sine(xv[3])};
}

inline Lanes sine_lanes(const float* xs) { return sine_lanes(load(xs)); }

// One sample of a looping phase: the phase read is the one before the step. The time is the
// caller's (repeated_sum at the run's end).
[[gnu::always_inline]] inline float step_phase(float& x, std::uint64_t& c, float inc) {
  const float now = x;
  x += inc;
  wrap_cycle(x, c);
  return now;
}

// The phases of four samples of a looping LFO under the increments inc (one a lane). With no
// increment below 0 (`rising`) the phases of a group only grow, so when the last is below 1
// (or not a number, as all then are) none wraps, and the group takes the plain sums; any
// other group steps sample by sample. The time is the caller's (repeated_sum at the run's end).
[[gnu::always_inline]] inline Lanes phase_group(float& x, std::uint64_t& c, bool rising, Lanes inc) {
  const float q0 = x, q1 = x + inc[0], q2 = q1 + inc[1], q3 = q2 + inc[2];
  const float next = q3 + inc[3];
  if (rising && !(next >= 1.0f)) {
    x = next;
    return Lanes{q0, q1, q2, q3};
  }
  const float p0 = step_phase(x, c, inc[0]);
  const float p1 = step_phase(x, c, inc[1]);
  const float p2 = step_phase(x, c, inc[2]);
  const float p3 = step_phase(x, c, inc[3]);
  return Lanes{p0, p1, p2, p3};
}

inline bool same_double_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The time t after n steps of the period d (repeated_sum), through the memo when one is
// given: worked out once for the first LFO at this time, period and count, and read by the
// next ones (a voice's LFOs mostly stand at one time).
inline double time_after(LfoTimeMemo* memo, double t, double d, std::size_t n) {
  if (!memo) return repeated_sum(t, d, n);
  if (!(same_double_bits(memo->from, t) && same_double_bits(memo->period, d) && memo->count == n)) {
    memo->from = t;
    memo->period = d;
    memo->count = n;
    memo->to = repeated_sum(t, d, n);
  }
  return memo->to;
}

// The lowest biased exponent of a phase whose binade runs go through lanes: its last place
// (2^(e - 150)) and every step are normal floats, which flush-to-zero leaves alone.
inline constexpr int kLaneRunExponent = 30;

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
// Each lane does what lfo_sine does for a phase in 0..1 (where the fraction is the phase);
// a group holding any other phase reads each sample through lfo_sine itself.
void Lfo::render_sine_run(float* out, std::size_t n, LfoTimeMemo* memo) {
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
      // A looping LFO past its fade. Inside one binade of the phase the steps add the same
      // amount every sample (lfo_recurrence.hpp), so the phases of a run there are
      // x + k delta, four lanes at a time with no sum carried from sample to sample; the
      // groups where the phase crosses a binade or wraps step sample by sample. The time
      // moves on once, at the end.
      const bool rising = inc >= 0.0f;
      const Lanes incs = broadcast<Lanes>(inc);
      while (i + 4 <= n) {
        const BinadeRun<float> run = x < 1.0f ? cached_binade_run(phase_run, x, inc, n - i) : BinadeRun<float>{};
        if (run.steps >= 8 && run.exponent >= kLaneRunExponent) {
          // The phases before the run's steps 0 .. 4g - 1, all below the binade's top.
          const std::size_t groups = run.steps / 4;
          const float delta = after_steps(x, run, 1) - x;  // D u exactly
          Lanes q = broadcast<Lanes>(x) + Lanes{0.0f, delta, 2.0f * delta, 3.0f * delta};
          const Lanes step4 = broadcast<Lanes>(4.0f * delta);
          for (std::size_t g = 0; g < groups; ++g, i += 4) {
            store(out + i, sine_lanes_unit(q) * lf * df * lv);
            q = q + step4;
          }
          x = take_cached_steps(phase_run, x, run, groups * 4);
          wrap_cycle(x, c);
          continue;
        }
        store(out + i, sine_lanes(phase_group(x, c, rising, incs)) * lf * df * lv);
        i += 4;
      }
      for (; i < n; ++i) out[i] = lfo_sine(step_phase(x, c, inc)) * lf * df * lv;
      t = time_after(memo, t, d, n);
    }
    while (i < n && !finished) {
      const std::size_t len = std::min(kPart, n - i);
      std::size_t j = 0;
      float* const o = out + i;
      while (j < len) {
        t += d;
        fades[j] = fade_at(t, delay_s, fading, fade_s);
        xs[j++] = x;
        x += inc;
        if (wrap_cycle(x, c) && once) {
          finished = true;
          break;
        }
      }
      std::size_t k = 0;
      for (; k + 4 <= j; k += 4) {
        store(o + k, sine_lanes(xs + k) * load(fades + k) * lf * df * lv);
      }
      for (; k < j; ++k) o[k] = lfo_sine(xs[k]) * fades[k] * lf * df * lv;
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

void Lfo::render(float* out, std::size_t n) { render(out, n, nullptr); }
void Lfo::render(float* out, std::size_t n, LfoTimeMemo& memo) { render(out, n, &memo); }

void Lfo::render(float* out, std::size_t n, LfoTimeMemo* memo) {
  if (n == 0) return;
  const bool plain = plain_shape(*this);
  // Waves past the last read as sine, as in wave_at.
  const std::size_t w = wave < kWaveCount ? wave : std::size_t{kSine};
  if (plain && w == kSine) {
    render_sine_run(out, n, memo);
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
    const auto next =
        lfo_control(base, rate_sum[k], level_sum[k], depth_routed ? depth_sum[k] : 1.0f, depth_routed, kMaxRateHz);
    if (std::fabs(next.rate - r) > kLfoRateChange) r = next.rate;
    lf = next.level_factor;
    df = next.depth_factor;
  };
  std::size_t i = 0;
  if (!done) {
    const double delay_s = static_cast<double>(delay);
    const bool fading = fade_in > 0.000001f;
    const double fade_s = static_cast<double>(fade_in);
    const int s = held_steps(steps);
    const std::uint8_t quant = quantize;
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
      const float fade = fade_at(t, delay_s, fading, fade_s);
      float v = wave_of<kWave>(step_values.data(), s, c, x);
      if constexpr (!kPlain) v = quantised_wave(v, quant, semi);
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

// The rate control's state across a run: the rate in force and the increment cache's key.
struct RateState {
  float rate;
  float key_rate;
  float key_sample_rate;
  float increment;
};

// Pass one of a controlled part: each sample's control from its sums alone, four samples at a
// time. rates[k] is sample k's new rate before the change test; level[k] and depth[k] the
// factors sample k's control sets.
[[gnu::always_inline]] inline void control_columns(float base, const float* rs, const float* ls, const float* ds,
                                                   bool depth_routed, std::size_t len, float* rates, float* level,
                                                   float* depth) {
  std::size_t k = 0;
  for (; k + 4 <= len; k += 4) {
    // The depth sums are read only when routed, as the per-sample control reads them.
    const Lanes dsv = depth_routed ? load(ds + k) : broadcast<Lanes>(1.0f);
    const auto next = lfo_control(base, load(rs + k), load(ls + k), dsv, depth_routed, Lfo::kMaxRateHz);
    store(rates + k, next.rate);
    store(level + k, next.level_factor);
    store(depth + k, next.depth_factor);
  }
  for (; k < len; ++k) {
    const auto next = lfo_control(base, rs[k], ls[k], depth_routed ? ds[k] : 1.0f, depth_routed, Lfo::kMaxRateHz);
    rates[k] = next.rate;
    level[k] = next.level_factor;
    depth[k] = next.depth_factor;
  }
}

// Pass two: the increment of each sample of the part from the new rates, and the rate state
// as the part's controls leave it. The change test is the one recurrence; two common runs
// need none: rates that move by more than the change step every sample take each new rate
// (so each increment is the previous sample's rate / sample rate, as the cache would
// recompute it), and rates that hold still settle after the first sample (so the increment
// holds from the second). Other runs test sample by sample.
[[gnu::always_inline]] inline void part_increments(RateState& st, float sr, const float* rates, std::size_t len,
                                                   float* incs) {
  const auto key_increment = [&](float rj) {
    return keyed_increment(rj, sr, st.key_rate, st.key_sample_rate, st.increment);
  };
  bool every = std::fabs(rates[0] - st.rate) > kLfoRateChange;
  bool still = true;
  std::size_t k = 1;
  {
    Ints moves = splat_int(-1);
    Ints same = splat_int(-1);
    const Lanes first = broadcast<Lanes>(rates[0]);
    for (; k + 4 <= len; k += 4) {
      const Lanes now = load(rates + k);
      const Lanes before = load(rates + k - 1);
      moves &= abs_lanes(now - before) > kLfoRateChange;
      same &= now == first;
    }
    every = every && all_lanes(moves);
    still = all_lanes(same);
  }
  for (; k < len; ++k) {
    every = every && std::fabs(rates[k] - rates[k - 1]) > kLfoRateChange;
    still = still && rates[k] == rates[0];
  }

  incs[0] = key_increment(st.rate);
  if (every) {
    k = 1;
    const Lanes zero = broadcast<Lanes>(0.0f);
    for (; k + 4 <= len; k += 4) {
      const Lanes q = load(rates + k - 1) / sr;
      store(incs + k, q >= 0.0f ? q : zero);
    }
    for (; k < len; ++k) {
      const float q = rates[k - 1] / sr;
      incs[k] = q >= 0.0f ? q : 0.0f;
    }
    if (len > 1) {
      st.key_rate = rates[len - 2];
      st.key_sample_rate = sr;
      st.increment = incs[len - 1];
    }
    st.rate = rates[len - 1];
  } else if (still) {
    if (std::fabs(rates[0] - st.rate) > kLfoRateChange) st.rate = rates[0];
    if (len > 1) {
      const float held = key_increment(st.rate);
      for (k = 1; k < len; ++k) incs[k] = held;
    }
  } else {
    if (std::fabs(rates[0] - st.rate) > kLfoRateChange) st.rate = rates[0];
    for (k = 1; k < len; ++k) {
      incs[k] = key_increment(st.rate);
      if (std::fabs(rates[k] - st.rate) > kLfoRateChange) st.rate = rates[k];
    }
  }
}

// The controlled plain sine of a looping LFO past its delay and fade-in, in three passes per
// part: the control columns, the increments, then the time and phase recurrences with the
// table reads and the scaling four samples at a time; the fade of 1 is left out of the
// product (v * 1 is v).
void render_controlled_sine_settled(Lfo& l, float* out, std::size_t n, const float* rate_sum,
                                    const float* level_sum, const float* depth_sum, bool depth_routed) {
  const double d = l.period_cache.at(l.sample_rate);
  const float lv = l.level;
  const float base = l.rate_base;
  const float sr = l.sample_rate;
  RateState st{l.rate, l.inc_rate_key, l.inc_sample_rate_key, l.increment};
  const bool rising = st.increment >= 0.0f;
  double t = l.elapsed;
  float x = l.phase;
  std::uint64_t c = l.cycles;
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
    control_columns(base, rate_sum + i, level_sum + i, depth_sum + i, depth_routed, len, nrs, lfs + 1, dfs + 1);
    part_increments(st, sr, nrs, len, incs);

    // The phase steps and the table reads of four samples in one loop, so that the reads
    // of one group run while the phases of the next step.
    float* const o = out + i;
    std::size_t k = 0;
    // Every increment of the run is either computed here (and so at least 0) or the cached one
    // the run started with, so `rising` holds for the whole run as it did for its start.
    for (k = 0; k + 4 <= len; k += 4) {
      const Lanes q = phase_group(x, c, rising, load(incs + k));
      store(o + k, sine_lanes(q) * load(lfs + k) * load(dfs + k) * lv);
    }
    for (; k < len; ++k) o[k] = lfo_sine(step_phase(x, c, incs[k])) * lfs[k] * dfs[k] * lv;
    lfs[0] = lfs[len];
    dfs[0] = dfs[len];
    i += len;
  }
  l.phase = x;
  l.cycles = c;
  l.elapsed = repeated_sum(t, d, n);
  l.rate = st.rate;
  l.level_factor = lfs[0];
  l.depth_factor = dfs[0];
  l.inc_rate_key = st.key_rate;
  l.inc_sample_rate_key = st.key_sample_rate;
  l.increment = st.increment;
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
    const auto next =
        lfo_control(base, rate_sum[k], level_sum[k], depth_routed ? depth_sum[k] : 1.0f, depth_routed, Lfo::kMaxRateHz);
    if (std::fabs(next.rate - r) > kLfoRateChange) r = next.rate;
    lf = next.level_factor;
    df = next.depth_factor;
  };
  std::size_t i = 0;
  if (!l.done) {
    const double delay_s = static_cast<double>(l.delay);
    const bool fading = l.fade_in > 0.000001f;
    const double fade_s = static_cast<double>(l.fade_in);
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
        fades[j] = fade_at(t, delay_s, fading, fade_s);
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
        store(o + k, sine_lanes(xs + k) * load(fades + k) * load(lfs + k) * load(dfs + k) * lv);
      }
      for (; k < j; ++k) o[k] = lfo_sine(xs[k]) * fades[k] * lfs[k] * dfs[k] * lv;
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
  const bool plain = plain_shape(*this);
  // Waves past the last read as sine, as in wave_at.
  const std::size_t w = wave < kWaveCount ? wave : std::size_t{kSine};
  if (plain && w == kSine) {
    render_controlled_sine(*this, out, n, rate_sum, level_sum, depth_sum, depth_routed);
    return;
  }
  (this->*wave_run<true>(plain, w))(out, n, rate_sum, level_sum, depth_sum, depth_routed);
}

void Lfo::advance(std::size_t n) {
  LfoTimeMemo memo;
  advance(n, memo);
}

void Lfo::advance(std::size_t n, LfoTimeMemo& memo) {
  if (n == 0) return;
  const double d = period_cache.at(sample_rate);
  if (!done) {
    const float inc = current_increment();
    const bool once = one_shot;
    float x = phase;
    std::uint64_t c = cycles;
    bool finished = false;
    // Inside one binade of a phase below 1 the steps add the same amount every sample
    // (lfo_recurrence.hpp): such a run is taken at once, and only the step that leaves the
    // binade (or wraps) is added plainly. A run that ends exactly on 1 wraps there, as the
    // plain step reaching 1 would.
    std::size_t i = 0;
    while (i < n) {
      if (x < 1.0f) {
        const BinadeRun<float> run = cached_binade_run(phase_run, x, inc, n - i);
        if (run.steps > 0) {
          x = take_cached_steps(phase_run, x, run, run.steps);
          i += run.steps;
          if (wrap_cycle(x, c) && once) {
            finished = true;
            break;
          }
          continue;
        }
      }
      ++i;
      x += inc;
      if (wrap_cycle(x, c) && once) {
        finished = true;
        break;
      }
    }
    phase = x;
    cycles = c;
    done = finished;
  }
  // The time steps by the period on every one of the n samples.
  elapsed = time_after(&memo, elapsed, d, n);
}

}  // namespace moravox
