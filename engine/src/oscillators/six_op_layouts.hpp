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

// H sets of four lanes, one source per lane: the kernel's value type. Each operation works
// set by set, so that the sets' chains (mostly the feedback operator's, four sines long every
// sample) interleave instruction by instruction and wait for their operands together.
template <std::size_t H>
struct OpLaneSet {
  std::array<OpLanes, H> h;
};
template <std::size_t H>
[[gnu::always_inline]] inline OpLaneSet<H>& operator+=(OpLaneSet<H>& x, const OpLaneSet<H>& y) {
  unrolled<H>([&](auto J) __attribute__((always_inline)) { x.h[J] += y.h[J]; });
  return x;
}
template <std::size_t H>
[[gnu::always_inline]] inline OpLaneSet<H> operator+(OpLaneSet<H> x, const OpLaneSet<H>& y) {
  return x += y;
}
template <std::size_t H>
[[gnu::always_inline]] inline OpLaneSet<H> operator*(OpLaneSet<H> x, const OpLaneSet<H>& y) {
  unrolled<H>([&](auto J) __attribute__((always_inline)) { x.h[J] *= y.h[J]; });
  return x;
}
// f applied to each set of four.
template <std::size_t H, typename F>
[[gnu::always_inline]] inline OpLaneSet<H> each_set(const OpLaneSet<H>& x, F f) {
  OpLaneSet<H> r;
  unrolled<H>([&](auto J) __attribute__((always_inline)) { r.h[J] = OpLanes(f(__m128(x.h[J]))); });
  return r;
}

// The running values of the lanes' runs (SixOpRun::Live, one run per lane).
template <std::size_t H>
struct SixOpLaneLive {
  std::array<OpLaneSet<H>, kSixOpOperatorCount> phase, in, out, sine, level;
  OpLaneSet<H> fb_gain;
  float& at(std::array<OpLaneSet<H>, kSixOpOperatorCount>& a, std::size_t k, std::size_t l) {
    return a[k].h[l / 4][l % 4];
  }
};

// SixOpRun::sample_in<A> in every lane, for a chunk whose steps all lie in +0..1 and whose
// phases start in +0..1: sample i of the prepared chunk, the steps and envelope values as
// lanes. Each phase plus its step then lies in +0..2 (a -0 step leaves a phase as it is),
// where the scalar wrap comes to p - 1 from 1 on, else p, and leaves the phase in +0..1 for
// the next sample.
// The steps are read at si: i, or 0 for a chunk whose steps hold.
template <std::size_t A, bool kKeep, std::size_t H>
[[gnu::always_inline]] inline OpLaneSet<H> six_op_sample_lanes(SixOpLaneLive<H>& v,
                                                               const OpLaneSet<H>* const* step,
                                                               const OpLaneSet<H>* const* env, std::size_t i,
                                                               std::size_t si) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
    constexpr std::size_t k = K;
    unrolled<H>([&](auto J) __attribute__((always_inline)) {
      // p - 1 from 1 on as p less its whole part, which truncation gives exactly for p in
      // +0..2 (0 or 1, and +0 - +0 keeps a +0 phase).
      const __m128 p = _mm_add_ps(__m128(v.phase[k].h[J]), __m128(step[k][si].h[J]));
      v.phase[k].h[J] = OpLanes(_mm_sub_ps(p, _mm_cvtepi32_ps(_mm_cvttps_epi32(p))));
    });
  });
  const OpLaneSet<H> sum = six_op_passes<A, OpLaneSet<H>, kKeep>(
      v, [&](std::size_t k) __attribute__((always_inline)) { return env[k][i]; },
      [](const OpLaneSet<H>& x) __attribute__((always_inline)) {
        return each_set(
            x,
            [](__m128 y) __attribute__((always_inline)) { return six_op_sine::sine_turn_lanes<false>(y); });
      },
      [](const OpLaneSet<H>& x) __attribute__((always_inline)) {
        return each_set(
            x, [](__m128 y) __attribute__((always_inline)) { return six_op_sine::sine_turn_lanes<true>(y); });
      });
  // clamp_finite(sum, -2, 2), a NaN sum 0: maxps gives sum > -2 ? sum : -2 (-2 itself at
  // -2, and -2 for a NaN, which the mask then clears), minps m < 2 ? m : 2.
  return each_set(
      sum, [](__m128 x) __attribute__((always_inline)) {
        const __m128 r = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-2.0f)), _mm_set1_ps(2.0f));
        return _mm_and_ps(r, _mm_cmpord_ps(x, x));
      });
}

// Four columns of len values as set h of len lane sets.
template <std::size_t H>
inline void op_lane_columns(const float* const* col, OpLaneSet<H>* out, std::size_t h, std::size_t len) {
  std::size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    __m128 a = _mm_loadu_ps(col[0] + i);
    __m128 b = _mm_loadu_ps(col[1] + i);
    __m128 c = _mm_loadu_ps(col[2] + i);
    __m128 d = _mm_loadu_ps(col[3] + i);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[i].h[h] = OpLanes(a);
    out[i + 1].h[h] = OpLanes(b);
    out[i + 2].h[h] = OpLanes(c);
    out[i + 3].h[h] = OpLanes(d);
  }
  for (; i < len; ++i) out[i].h[h] = OpLanes{col[0][i], col[1][i], col[2][i], col[3][i]};
}

// Set h of len lane sets as four columns, the first `count` of them written.
template <std::size_t H>
inline void op_lane_split(const OpLaneSet<H>* in, std::size_t h, float* const* col, std::size_t count,
                          std::size_t len) {
  std::size_t i = 0;
  if (count == kOpLanes) {
    for (; i + 4 <= len; i += 4) {
      __m128 a = __m128(in[i].h[h]);
      __m128 b = __m128(in[i + 1].h[h]);
      __m128 c = __m128(in[i + 2].h[h]);
      __m128 d = __m128(in[i + 3].h[h]);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(col[0] + i, a);
      _mm_storeu_ps(col[1] + i, b);
      _mm_storeu_ps(col[2] + i, c);
      _mm_storeu_ps(col[3] + i, d);
    }
  }
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t j = i; j < len; ++j) col[l][j] = in[j].h[h][l];
  }
}

// Lane l of the lanes' running values as one run's, and back.
template <std::size_t H>
inline SixOpRun::Live lane_live(SixOpLaneLive<H>& v, std::size_t l) {
  SixOpRun::Live lv{};
  for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
    lv.phase[k] = v.at(v.phase, k, l);
    lv.in[k] = v.at(v.in, k, l);
    lv.out[k] = v.at(v.out, k, l);
    lv.sine[k] = v.at(v.sine, k, l);
    lv.level[k] = v.at(v.level, k, l);
  }
  lv.fb_gain = v.fb_gain.h[l / 4][l % 4];
  return lv;
}
template <std::size_t H>
inline void set_lane_live(SixOpLaneLive<H>& v, std::size_t l, const SixOpRun::Live& lv) {
  for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
    v.at(v.phase, k, l) = lv.phase[k];
    v.at(v.in, k, l) = lv.in[k];
    v.at(v.out, k, l) = lv.out[k];
    v.at(v.sine, k, l) = lv.sine[k];
    v.at(v.level, k, l) = lv.level[k];
  }
  v.fb_gain.h[l / 4][l % 4] = lv.fb_gain;
}

// Six values of each of four runs (col[l] holds run l's, operators 0..5) as set h of six
// lane sets, and back for the first `count` runs: plain copies, four at a time.
template <std::size_t H>
inline void gather_op_lanes(const float* const* col, std::array<OpLaneSet<H>, kSixOpOperatorCount>& lanes_out,
                            std::size_t h) {
  __m128 a = _mm_loadu_ps(col[0]), b = _mm_loadu_ps(col[1]), c = _mm_loadu_ps(col[2]), d = _mm_loadu_ps(col[3]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  lanes_out[0].h[h] = OpLanes(a);
  lanes_out[1].h[h] = OpLanes(b);
  lanes_out[2].h[h] = OpLanes(c);
  lanes_out[3].h[h] = OpLanes(d);
  const auto tail = [&](std::size_t l) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(col[l] + 4)));
  };
  const __m128 lo = _mm_unpacklo_ps(tail(0), tail(1));  // 0:4 1:4 0:5 1:5
  const __m128 hi = _mm_unpacklo_ps(tail(2), tail(3));  // 2:4 3:4 2:5 3:5
  lanes_out[4].h[h] = OpLanes(_mm_movelh_ps(lo, hi));
  lanes_out[5].h[h] = OpLanes(_mm_movehl_ps(hi, lo));
}
template <std::size_t H>
inline void scatter_op_lanes(const std::array<OpLaneSet<H>, kSixOpOperatorCount>& lanes_in, std::size_t h,
                             float* const* col, std::size_t count) {
  __m128 a = __m128(lanes_in[0].h[h]), b = __m128(lanes_in[1].h[h]), c = __m128(lanes_in[2].h[h]),
         d = __m128(lanes_in[3].h[h]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  const __m128 head[kOpLanes] = {a, b, c, d};
  const __m128 lo = _mm_unpacklo_ps(__m128(lanes_in[4].h[h]), __m128(lanes_in[5].h[h]));  // 0:4 0:5 1:4 1:5
  const __m128 hi = _mm_unpackhi_ps(__m128(lanes_in[4].h[h]), __m128(lanes_in[5].h[h]));  // 2:4 2:5 3:4 3:5
  const __m128 tail[kOpLanes] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
  for (std::size_t l = 0; l < count; ++l) {
    _mm_storeu_ps(col[l], head[l]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(col[l] + 4), _mm_castps_si128(tail[l]));
  }
}

// The runs' settings and running values as H sets of four lanes, taken from the runs and
// given back: lane l runs runs[l], lanes from `count` on repeat the first run.
template <std::size_t H>
struct SixOpLaneRuns {
  static constexpr std::size_t kLanes = kOpLanes * H;
  static constexpr std::size_t kOps = kSixOpOperatorCount;
  std::array<SixOpRun*, kLanes> lane{};
  std::size_t count = 0;
  SixOpLaneLive<H> v;
  std::array<SixOpRun::Arrays, kLanes> arr;
  OpLaneSet<H> rate{};
  std::array<OpLaneSet<H>, kOps> factor{};
  std::array<std::size_t, kOps> step_from{}, env_from{};
  std::size_t step_columns = 0, env_columns = 0;  // operators that copy no earlier one's

  SixOpLaneRuns(SixOpRun* const* runs, std::size_t lanes) : count(lanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      lane[l] = runs[l < lanes ? l : 0];
      arr[l] = lane[l]->arrays();
      v.fb_gain.h[l / 4][l % 4] = lane[l]->fb_gain();
      rate.h[l / 4][l % 4] = lane[l]->rate();
    }
    for (std::size_t h = 0; h < H; ++h) {
      const auto columns = [&](auto field) {
        return std::array<float*, kOpLanes>{field(arr[4 * h]), field(arr[4 * h + 1]), field(arr[4 * h + 2]),
                                            field(arr[4 * h + 3])};
      };
      gather_op_lanes(columns([](const SixOpRun::Arrays& a) { return a.phase; }).data(), v.phase, h);
      gather_op_lanes(columns([](const SixOpRun::Arrays& a) { return a.in; }).data(), v.in, h);
      gather_op_lanes(columns([](const SixOpRun::Arrays& a) { return a.out; }).data(), v.out, h);
      gather_op_lanes(columns([](const SixOpRun::Arrays& a) { return a.sine; }).data(), v.sine, h);
      const std::array<const float*, kOpLanes> level_col = {arr[4 * h].level, arr[4 * h + 1].level,
                                                            arr[4 * h + 2].level, arr[4 * h + 3].level};
      gather_op_lanes(level_col.data(), v.level, h);
    }
    // An operator whose steps copy an earlier operator's in every lane reads that
    // operator's lanes.
    for (std::size_t k = 0; k < kOps; ++k) {
      std::size_t sf = lane[0]->steps_from(k);
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (lane[l]->steps_from(k) != sf) sf = k;
        factor[k].h[l / 4][l % 4] = lane[l]->step_factor(k);
      }
      step_from[k] = sf;
      if (sf == k) ++step_columns;
    }
    // The same for the envelopes.
    for (std::size_t l = 0; l < lanes; ++l) lane[l]->compare_envelopes_once();
    for (std::size_t k = 0; k < kOps; ++k) {
      std::size_t ef = lane[0]->envelope_from(k);
      for (std::size_t l = 1; l < kLanes; ++l) {
        if (lane[l]->envelope_from(k) != ef) ef = k;
      }
      env_from[k] = ef;
      if (ef == k) ++env_columns;
    }
  }
  // SixOpRun::keep of each lane's values.
  void keep() {
    for (std::size_t h = 0; h * kOpLanes < count; ++h) {
      const std::size_t n = std::min(kOpLanes, count - h * kOpLanes);
      const auto columns = [&](auto field) {
        return std::array<float*, kOpLanes>{field(arr[4 * h]), field(arr[4 * h + 1]), field(arr[4 * h + 2]),
                                            field(arr[4 * h + 3])};
      };
      scatter_op_lanes(v.phase, h, columns([](const SixOpRun::Arrays& a) { return a.phase; }).data(), n);
      scatter_op_lanes(v.in, h, columns([](const SixOpRun::Arrays& a) { return a.in; }).data(), n);
      scatter_op_lanes(v.out, h, columns([](const SixOpRun::Arrays& a) { return a.out; }).data(), n);
      scatter_op_lanes(v.sine, h, columns([](const SixOpRun::Arrays& a) { return a.sine; }).data(), n);
    }
    for (std::size_t l = 0; l < count; ++l) lane[l]->keep_inputs();
  }
};

// SixOpLayout<A>::run of up to 4 H runs side by side, in chunks of up to SixOpRun::kChunk
// samples. The envelope values and the steps of the operators that copy no earlier one's are
// laid out as lane sets in room for kRoom of them: a chunk is shortened where its columns
// would not fit, and a chunk whose steps hold takes one value per operator instead of a
// column. Each chunk's steps are worked out in lanes (each lane the scalar factor x f /
// rate); a chunk with a step outside +0..1 (a source above a fifteenth of the rate, a
// negative or not finite frequency) or a phase outside +0..1 runs each source's scalar run
// instead, which wraps such phases with the floor.
template <std::size_t A, std::size_t H, std::size_t kRoom>
void six_op_lane_runs(SixOpRun* const* runs, std::size_t lanes, const float* const* f_hz, float* const* out,
                      std::size_t n) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  constexpr std::size_t kLanes = kOpLanes * H;
  constexpr std::size_t kChunk = SixOpRun::kChunk;
  static_assert(kRoom >= kOps * 4);
  SixOpLaneRuns<H> g(runs, lanes);
  SixOpLaneLive<H>& v = g.v;
  std::array<const float*, kLanes> lane_f{};
  for (std::size_t l = 0; l < kLanes; ++l) lane_f[l] = f_hz[l < lanes ? l : 0];
  alignas(16) OpLaneSet<H> f[kChunk];
  alignas(16) OpLaneSet<H> step_room[kRoom];
  alignas(16) OpLaneSet<H> env_room[kRoom];
  alignas(16) OpLaneSet<H> res[kChunk];
  std::size_t len = 0;
  for (std::size_t base = 0; base < n; base += len) {
    len = std::min(kChunk, n - base);
    for (std::size_t h = 0; h < H; ++h) {
      const float* fc[kOpLanes] = {lane_f[4 * h] + base, lane_f[4 * h + 1] + base, lane_f[4 * h + 2] + base,
                                   lane_f[4 * h + 3] + base};
      op_lane_columns(fc, f, h, len);
    }
    // A frequency that holds over the chunk in every lane (no glide or vibrato) holds the
    // steps: worked out once, the same value every sample.
    bool steady = true;
    for (std::size_t h = 0; h < H; ++h) {
      const lanes::Ints f0 = reinterpret_cast<lanes::Ints>(f[0].h[h]);
      lanes::Ints held = lanes::splat_int(-1), held2 = held;
      std::size_t j = 1;
      for (; j + 2 <= len; j += 2) {
        held &= reinterpret_cast<lanes::Ints>(f[j].h[h]) == f0;
        held2 &= reinterpret_cast<lanes::Ints>(f[j + 1].h[h]) == f0;
      }
      for (; j < len; ++j) held &= reinterpret_cast<lanes::Ints>(f[j].h[h]) == f0;
      held &= held2;
      steady = steady && lanes::all_lanes(held);
    }
    const std::size_t columns = std::max(g.env_columns, steady ? std::size_t{0} : g.step_columns);
    if (columns * len > kRoom) len = kRoom / columns;
    for (std::size_t l = 0; l < lanes; ++l) runs[l]->prepare_envelopes(len);
    std::array<const OpLaneSet<H>*, kOps> step_at{}, env_at{};
    std::array<OpLaneSet<H>*, kOps> step_own{}, env_own{};
    lanes::Ints inside = lanes::splat_int(-1);
    std::size_t step_slot = 0, env_slot = 0;
    for (std::size_t k = 0; k < kOps; ++k) {
      for (std::size_t h = 0; h < H; ++h) inside &= (v.phase[k].h[h] >= 0.0f) & (v.phase[k].h[h] < 1.0f);
      if (g.step_from[k] == k) {
        OpLaneSet<H>* const col = step_room + (steady ? step_slot : step_slot * len);
        ++step_slot;
        for (std::size_t h = 0; h < H; ++h) {
          const OpLanes fk = g.factor[k].h[h];
          const OpLanes rk = g.rate.h[h];
          if (steady) {
            const OpLanes st = fk * f[0].h[h] / rk;
            inside &= (st >= 0.0f) & (st < 1.0f);
            col[0].h[h] = st;
          } else {
            for (std::size_t i = 0; i < len; ++i) {
              const OpLanes st = fk * f[i].h[h] / rk;
              inside &= (st >= 0.0f) & (st < 1.0f);
              col[i].h[h] = st;
            }
          }
        }
        step_own[k] = col;
      }
      step_at[k] = step_own[g.step_from[k]];
      if (g.env_from[k] == k) {
        OpLaneSet<H>* const col = env_room + env_slot * len;
        ++env_slot;
        for (std::size_t h = 0; h < H; ++h) {
          const float* const ec[kOpLanes] = {g.lane[4 * h]->env_column(k), g.lane[4 * h + 1]->env_column(k),
                                             g.lane[4 * h + 2]->env_column(k),
                                             g.lane[4 * h + 3]->env_column(k)};
          op_lane_columns(ec, col, h, len);
        }
        env_own[k] = col;
      }
      env_at[k] = env_own[g.env_from[k]];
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
      for (std::size_t l = lanes; l < kLanes; ++l) set_lane_live(v, l, lane_live(v, 0));
      continue;
    }
    // The run's last sample keeps every value the record takes.
    const std::size_t lean = base + len == n ? len - 1 : len;
    const std::size_t held_mask = steady ? 0 : ~std::size_t{0};
    for (std::size_t i = 0; i < lean; ++i) {
      res[i] = six_op_sample_lanes<A, false>(v, step_at.data(), env_at.data(), i, i & held_mask);
    }
    if (lean < len) {
      res[lean] = six_op_sample_lanes<A, true>(v, step_at.data(), env_at.data(), lean, lean & held_mask);
    }
    for (std::size_t h = 0; h * kOpLanes < lanes; ++h) {
      const std::size_t count = std::min(kOpLanes, lanes - h * kOpLanes);
      float* o[kOpLanes] = {};
      for (std::size_t l = 0; l < count; ++l) o[l] = out[4 * h + l] + base;
      op_lane_split(res, h, o, count, len);
    }
  }
  g.keep();
}

// Up to four runs in one set of lanes, five to eight in two, whose chains interleave. Both
// have room for the same bytes of columns (every operator's over a whole chunk for one set,
// half of that for two: the stack the voice render may take holds no more).
template <std::size_t A>
void SixOpLayout<A>::lanes(SixOpRun* const* runs, std::size_t lanes, const float* const* f_hz,
                           float* const* out, std::size_t n) {
  constexpr std::size_t kRoom = kSixOpOperatorCount * SixOpRun::kChunk;
  if (lanes <= kOpLanes) {
    six_op_lane_runs<A, 1, kRoom>(runs, lanes, f_hz, out, n);
  } else {
    six_op_lane_runs<A, 2, kRoom / 2>(runs, lanes, f_hz, out, n);
  }
}

}  // namespace moravox::six_op_detail
