// The runs of one fixed connection layout, scalar and side by side: included only by the
// six_op_layouts_*.cpp files, each of which instantiates SixOpLayout for a range of plans.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/lanes.hpp"
#include "oscillators/six_op_run.hpp"

namespace moravox::six_op_detail {

// sample_in<A> over the run, a chunk at a time, the running values in registers.
template <std::size_t A>
void SixOpLayout<A>::run(SixOpRun& r, const float* f_hz, float* out, std::size_t n) {
  SixOpRun::Live v = r.live();
  for (std::size_t base = 0; base < n; base += SixOpRun::kChunk) {
    const std::size_t len = std::min(SixOpRun::kChunk, n - base);
    r.prepare(f_hz + base, len);
    for (std::size_t i = 0; i < len; ++i) out[base + i] = r.sample_in<A>(v, i);
  }
  r.keep(v);
}

// ---- Several sources in one layout side by side ------------------------------------------------
// Sources of the same layout do the same operations sample by sample, each on its own
// values: one source per vector lane does each lane's operations as the scalar run does
// them, in the same order, with the same IEEE results.

using OpLanes = lanes::Lanes;

// The running values of the lanes' runs (SixOpRun::Live, one run per lane).
struct SixOpLaneLive {
  std::array<OpLanes, kSixOpOperatorCount> phase, in, out, sine, level;
  OpLanes fb_gain;
};

[[gnu::always_inline]] inline OpLanes op_lanes(float x) { return OpLanes{x, x, x, x}; }

// six_op_sine::sine_turn in every lane, each lane the scalar form's bits.
template <bool kBounded>
[[gnu::always_inline]] inline OpLanes sine_turn_op_lanes(OpLanes x) {
  return OpLanes(six_op_sine::sine_turn_lanes<kBounded>(__m128(x)));
}

// SixOpRun::sample_in<A> in every lane, for a chunk whose steps all lie in +0..1 and whose
// phases start in +0..1: sample i of the prepared chunk, the steps and envelope values as
// lanes. Each phase plus its step then lies in +0..2 (a -0 step leaves a phase as it is),
// where the scalar wrap comes to p - 1 from 1 on, else p, and leaves the phase in +0..1 for
// the next sample.
template <std::size_t A, bool kKeep>
[[gnu::always_inline]] inline OpLanes six_op_sample_lanes(SixOpLaneLive& v, const OpLanes* const* step,
                                                          const OpLanes* const* env, std::size_t i) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
    constexpr std::size_t k = K;
    // p >= 1 as !(p < 1), the same for a p that is not NaN, with the constant read from
    // memory.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 p = _mm_add_ps(__m128(v.phase[k]), __m128(step[k][i]));
    v.phase[k] = OpLanes(_mm_sub_ps(p, _mm_and_ps(_mm_cmpnlt_ps(p, one), one)));
  });
  const OpLanes sum = six_op_passes<A, OpLanes, kKeep>(
      v, [&](std::size_t k) __attribute__((always_inline)) { return env[k][i]; },
      [](OpLanes x) __attribute__((always_inline)) { return sine_turn_op_lanes<false>(x); },
      [](OpLanes x) __attribute__((always_inline)) { return sine_turn_op_lanes<true>(x); });
  // clamp_finite(sum, -2, 2), a NaN sum 0: maxps gives sum > -2 ? sum : -2 (-2 itself at
  // -2, and -2 for a NaN, which the mask then clears), minps m < 2 ? m : 2.
  const __m128 x = __m128(sum);
  const __m128 r = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-2.0f)), _mm_set1_ps(2.0f));
  return OpLanes(_mm_and_ps(r, _mm_cmpord_ps(x, x)));
}

// Four columns of len values as len lanes.
inline void op_lane_columns(const float* const* col, OpLanes* out, std::size_t len) {
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    __m128 a = _mm_loadu_ps(col[0] + i);
    __m128 b = _mm_loadu_ps(col[1] + i);
    __m128 c = _mm_loadu_ps(col[2] + i);
    __m128 d = _mm_loadu_ps(col[3] + i);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[i] = OpLanes(a);
    out[i + 1] = OpLanes(b);
    out[i + 2] = OpLanes(c);
    out[i + 3] = OpLanes(d);
  }
  for (; i < len; ++i) out[i] = OpLanes{col[0][i], col[1][i], col[2][i], col[3][i]};
}

// len lanes as four columns, the first `count` of them written.
inline void op_lane_split(const OpLanes* in, float* const* col, std::size_t count, std::size_t len) {
  std::size_t i = 0;
  if (count == kOpLanes) {
    for (; i + 4 <= len; i += 4) {
      __m128 a = __m128(in[i]);
      __m128 b = __m128(in[i + 1]);
      __m128 c = __m128(in[i + 2]);
      __m128 d = __m128(in[i + 3]);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(col[0] + i, a);
      _mm_storeu_ps(col[1] + i, b);
      _mm_storeu_ps(col[2] + i, c);
      _mm_storeu_ps(col[3] + i, d);
    }
  }
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t j = i; j < len; ++j) col[l][j] = in[j][l];
  }
}

// Lane l of the lanes' running values as one run's, and back.
inline SixOpRun::Live lane_live(const SixOpLaneLive& v, std::size_t l) {
  SixOpRun::Live lv{};
  for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
    lv.phase[k] = v.phase[k][l];
    lv.in[k] = v.in[k][l];
    lv.out[k] = v.out[k][l];
    lv.sine[k] = v.sine[k][l];
    lv.level[k] = v.level[k][l];
  }
  lv.fb_gain = v.fb_gain[l];
  return lv;
}
inline void set_lane_live(SixOpLaneLive& v, std::size_t l, const SixOpRun::Live& lv) {
  for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
    v.phase[k][l] = lv.phase[k];
    v.in[k][l] = lv.in[k];
    v.out[k][l] = lv.out[k];
    v.sine[k][l] = lv.sine[k];
    v.level[k][l] = lv.level[k];
  }
  v.fb_gain[l] = lv.fb_gain;
}

// Six values of each of four runs (col[l] holds run l's, operators 0..5) as six lanes, and
// back for the first `count` runs: plain copies, four at a time.
inline void gather_op_lanes(const float* const* col, OpLanes* lanes_out) {
  __m128 a = _mm_loadu_ps(col[0]), b = _mm_loadu_ps(col[1]), c = _mm_loadu_ps(col[2]), d = _mm_loadu_ps(col[3]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  lanes_out[0] = OpLanes(a);
  lanes_out[1] = OpLanes(b);
  lanes_out[2] = OpLanes(c);
  lanes_out[3] = OpLanes(d);
  const auto tail = [&](std::size_t l) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(col[l] + 4)));
  };
  const __m128 lo = _mm_unpacklo_ps(tail(0), tail(1));  // 0:4 1:4 0:5 1:5
  const __m128 hi = _mm_unpacklo_ps(tail(2), tail(3));  // 2:4 3:4 2:5 3:5
  lanes_out[4] = OpLanes(_mm_movelh_ps(lo, hi));
  lanes_out[5] = OpLanes(_mm_movehl_ps(hi, lo));
}
inline void scatter_op_lanes(const OpLanes* lanes_in, float* const* col, std::size_t count) {
  __m128 a = __m128(lanes_in[0]), b = __m128(lanes_in[1]), c = __m128(lanes_in[2]), d = __m128(lanes_in[3]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  const __m128 head[kOpLanes] = {a, b, c, d};
  const __m128 lo = _mm_unpacklo_ps(__m128(lanes_in[4]), __m128(lanes_in[5]));  // 0:4 0:5 1:4 1:5
  const __m128 hi = _mm_unpackhi_ps(__m128(lanes_in[4]), __m128(lanes_in[5]));  // 2:4 2:5 3:4 3:5
  const __m128 tail[kOpLanes] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
  for (std::size_t l = 0; l < count; ++l) {
    _mm_storeu_ps(col[l], head[l]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(col[l] + 4), _mm_castps_si128(tail[l]));
  }
}

// SixOpLayout<A>::run of 2..4 runs side by side. Each chunk's steps are worked out in lanes
// (each lane the scalar factor x f / rate); a chunk with a step outside +0..1 (a source above
// a fifteenth of the rate, a negative or not finite frequency) or a phase outside +0..1 runs
// each source's scalar run instead, which wraps such phases with the floor.
template <std::size_t A>
void SixOpLayout<A>::lanes(SixOpRun* const* runs, std::size_t lanes, const float* const* f_hz, float* const* out,
                           std::size_t n) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  constexpr std::size_t kChunk = SixOpRun::kChunk;
  std::array<SixOpRun*, kOpLanes> lane{};
  std::array<const float*, kOpLanes> lane_f{};
  SixOpLaneLive v;
  std::array<SixOpRun::Arrays, kOpLanes> arr;
  for (std::size_t l = 0; l < kOpLanes; ++l) {
    lane[l] = runs[l < lanes ? l : 0];
    lane_f[l] = f_hz[l < lanes ? l : 0];
    arr[l] = lane[l]->arrays();
    v.fb_gain[l] = lane[l]->fb_gain();
  }
  const auto columns = [&](auto field) {
    return std::array<float*, kOpLanes>{field(arr[0]), field(arr[1]), field(arr[2]), field(arr[3])};
  };
  const auto phase_col = columns([](const SixOpRun::Arrays& a) { return a.phase; });
  const auto in_col = columns([](const SixOpRun::Arrays& a) { return a.in; });
  const auto out_col = columns([](const SixOpRun::Arrays& a) { return a.out; });
  const auto sine_col = columns([](const SixOpRun::Arrays& a) { return a.sine; });
  const std::array<const float*, kOpLanes> level_col = {arr[0].level, arr[1].level, arr[2].level, arr[3].level};
  gather_op_lanes(phase_col.data(), v.phase.data());
  gather_op_lanes(in_col.data(), v.in.data());
  gather_op_lanes(out_col.data(), v.out.data());
  gather_op_lanes(sine_col.data(), v.sine.data());
  gather_op_lanes(level_col.data(), v.level.data());
  // An operator whose steps or envelope values copy an earlier operator's in every lane
  // reads that operator's lanes.
  std::array<std::size_t, kOps> step_from{}, env_from{};
  OpLanes rate{};
  for (std::size_t l = 0; l < kOpLanes; ++l) rate[l] = lane[l]->rate();
  std::array<OpLanes, kOps> factor{};
  for (std::size_t k = 0; k < kOps; ++k) {
    std::size_t sf = lane[0]->steps_from(k);
    for (std::size_t l = 0; l < kOpLanes; ++l) {
      if (lane[l]->steps_from(k) != sf) sf = k;
      factor[k][l] = lane[l]->step_factor(k);
    }
    step_from[k] = sf;
  }
  alignas(16) OpLanes f[kChunk];
  alignas(16) OpLanes step[kOps][kChunk];
  alignas(16) OpLanes env[kOps][kChunk];
  alignas(16) OpLanes res[kChunk];
  for (std::size_t base = 0; base < n; base += kChunk) {
    const std::size_t len = std::min(kChunk, n - base);
    for (std::size_t l = 0; l < lanes; ++l) runs[l]->prepare_envelopes(len);
    if (base == 0) {
      // The envelopes are compared on the first chunk.
      for (std::size_t k = 0; k < kOps; ++k) {
        std::size_t ef = lane[0]->envelope_from(k);
        for (std::size_t l = 1; l < kOpLanes; ++l) {
          if (lane[l]->envelope_from(k) != ef) ef = k;
        }
        env_from[k] = ef;
      }
    }
    std::array<const OpLanes*, kOps> step_at{}, env_at{};
    const float* fc[kOpLanes] = {lane_f[0] + base, lane_f[1] + base, lane_f[2] + base, lane_f[3] + base};
    op_lane_columns(fc, f, len);
    // A frequency that holds over the chunk in every lane (no glide or vibrato) holds the
    // steps: worked out once, the same value every sample.
    const lanes::Ints f0 = reinterpret_cast<lanes::Ints>(f[0]);
    lanes::Ints held = lanes::splat_int(-1), held2 = held;
    std::size_t j = 1;
    for (; j + 2 <= len; j += 2) {
      held &= reinterpret_cast<lanes::Ints>(f[j]) == f0;
      held2 &= reinterpret_cast<lanes::Ints>(f[j + 1]) == f0;
    }
    for (; j < len; ++j) held &= reinterpret_cast<lanes::Ints>(f[j]) == f0;
    held &= held2;
    const bool steady = lanes::all_lanes(held);
    lanes::Ints inside = lanes::splat_int(-1);
    for (std::size_t k = 0; k < kOps; ++k) {
      inside &= (v.phase[k] >= 0.0f) & (v.phase[k] < 1.0f);
      if (step_from[k] == k) {
        const OpLanes fk = factor[k];
        if (steady) {
          const OpLanes st = fk * f[0] / rate;
          inside &= (st >= 0.0f) & (st < 1.0f);
          OpLanes* const col = step[k];
          std::size_t i = 0;
          for (; i + 4 <= len; i += 4) col[i] = col[i + 1] = col[i + 2] = col[i + 3] = st;
          for (; i < len; ++i) col[i] = st;
        } else {
          for (std::size_t i = 0; i < len; ++i) {
            const OpLanes st = fk * f[i] / rate;
            inside &= (st >= 0.0f) & (st < 1.0f);
            step[k][i] = st;
          }
        }
      }
      step_at[k] = step[step_from[k]];
      if (env_from[k] == k) {
        const float* const ec[kOpLanes] = {lane[0]->env_column(k), lane[1]->env_column(k), lane[2]->env_column(k),
                                           lane[3]->env_column(k)};
        op_lane_columns(ec, env[k], len);
      }
      env_at[k] = env[env_from[k]];
    }
    if (!lanes::all_lanes(inside)) [[unlikely]] {
      for (std::size_t l = 0; l < lanes; ++l) {
        SixOpRun& r = *runs[l];
        r.copy_alike_envelopes(len);
        r.prepare_steps(f_hz[l] + base, len);
        SixOpRun::Live lv = lane_live(v, l);
        float* const o = out[l] + base;
        for (std::size_t i = 0; i < len; ++i) o[i] = r.sample_in<A>(lv, i);
        set_lane_live(v, l, lv);
      }
      for (std::size_t l = lanes; l < kOpLanes; ++l) set_lane_live(v, l, lane_live(v, 0));
      continue;
    }
    // The run's last sample keeps every value the record takes.
    const std::size_t lean = base + len == n ? len - 1 : len;
    for (std::size_t i = 0; i < lean; ++i) {
      res[i] = six_op_sample_lanes<A, false>(v, step_at.data(), env_at.data(), i);
    }
    if (lean < len) res[lean] = six_op_sample_lanes<A, true>(v, step_at.data(), env_at.data(), lean);
    float* const o[kOpLanes] = {out[0] + base, lanes > 1 ? out[1] + base : nullptr,
                                lanes > 2 ? out[2] + base : nullptr, lanes > 3 ? out[3] + base : nullptr};
    op_lane_split(res, o, lanes, len);
  }
  // SixOpRun::keep of each lane's values.
  scatter_op_lanes(v.phase.data(), phase_col.data(), lanes);
  scatter_op_lanes(v.in.data(), in_col.data(), lanes);
  scatter_op_lanes(v.out.data(), out_col.data(), lanes);
  scatter_op_lanes(v.sine.data(), sine_col.data(), lanes);
  for (std::size_t l = 0; l < lanes; ++l) runs[l]->keep_inputs();
}

}  // namespace moravox::six_op_detail
