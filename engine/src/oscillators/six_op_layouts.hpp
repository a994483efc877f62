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

// SixOpRun::sample_in<A> in every lane: sample i of the prepared chunk, the steps and
// envelope values as lanes.
template <std::size_t A, bool kKeep>
[[gnu::always_inline]] inline OpLanes six_op_sample_lanes(SixOpLaneLive& v, const OpLanes* const* step,
                                                          const OpLanes* const* env, std::size_t i) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
    constexpr std::size_t k = K;
    const OpLanes p = v.phase[k] + step[k][i];
    // The common case, every lane's sum in +0..2 (its bits below those of 2 as an unsigned
    // number: bits 31 and 30 clear): the selects below come to p - 1 from 1 on, else p (p - 0
    // is p, a -0 included), and the result is inside 0..1.
    const __m128i bits = _mm_castps_si128(__m128(p));
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(bits, _mm_slli_epi32(bits, 1)))) == 0) [[likely]] {
      const lanes::Ints ge1 = p >= 1.0f;
      v.phase[k] = p - reinterpret_cast<OpLanes>(ge1 & reinterpret_cast<lanes::Ints>(op_lanes(1.0f)));
      return;
    }
    OpLanes q = p >= 1.0f ? p - 1.0f : p;
    if (lanes::mask_bits(p >= 2.0f) != 0) [[unlikely]] {
      for (std::size_t l = 0; l < kOpLanes; ++l) {
        if (p[l] >= 2.0f) q[l] = p[l] - std::floor(p[l]);
      }
    }
    v.phase[k] = (q >= 0.0f) & (q < 1.0f) ? q : op_lanes(0.0f);  // NaN or negative rate
  });
  const OpLanes sum = six_op_passes<A, OpLanes, kKeep>(
      v, [&](std::size_t k) __attribute__((always_inline)) { return env[k][i]; },
      [](OpLanes x) __attribute__((always_inline)) { return sine_turn_op_lanes<false>(x); },
      [](OpLanes x) __attribute__((always_inline)) { return sine_turn_op_lanes<true>(x); });
  // clamp_finite(sum, -2, 2), a NaN sum 0.
  OpLanes r = sum > 2.0f ? op_lanes(2.0f) : sum;
  r = sum >= -2.0f ? r : op_lanes(-2.0f);
  return sum != sum ? op_lanes(0.0f) : r;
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

// SixOpLayout<A>::run of 2..4 runs side by side.
template <std::size_t A>
void SixOpLayout<A>::lanes(SixOpRun* const* runs, std::size_t lanes, const float* const* f_hz, float* const* out,
                           std::size_t n) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  constexpr std::size_t kChunk = SixOpRun::kChunk;
  std::array<const SixOpRun*, kOpLanes> lane{};
  SixOpLaneLive v{};
  for (std::size_t l = 0; l < kOpLanes; ++l) {
    lane[l] = runs[l < lanes ? l : 0];
    const SixOpRun::Live lv = lane[l]->live();
    for (std::size_t k = 0; k < kOps; ++k) {
      v.phase[k][l] = lv.phase[k];
      v.in[k][l] = lv.in[k];
      v.out[k][l] = lv.out[k];
      v.sine[k][l] = lv.sine[k];
      v.level[k][l] = lv.level[k];
    }
    v.fb_gain[l] = lv.fb_gain;
  }
  alignas(16) OpLanes step[kOps][kChunk];
  alignas(16) OpLanes env[kOps][kChunk];
  alignas(16) OpLanes res[kChunk];
  for (std::size_t base = 0; base < n; base += kChunk) {
    const std::size_t len = std::min(kChunk, n - base);
    for (std::size_t l = 0; l < lanes; ++l) runs[l]->prepare(f_hz[l] + base, len, false);
    // An operator whose steps or envelope values copy an earlier operator's in every lane
    // reads that operator's lanes.
    std::array<const OpLanes*, kOps> step_at{}, env_at{};
    for (std::size_t k = 0; k < kOps; ++k) {
      std::size_t sf = lane[0]->steps_from(k), ef = lane[0]->envelope_from(k);
      for (std::size_t l = 1; l < kOpLanes; ++l) {
        if (lane[l]->steps_from(k) != sf) sf = k;
        if (lane[l]->envelope_from(k) != ef) ef = k;
      }
      if (sf == k) {
        const float* const sc[kOpLanes] = {lane[0]->step_column(k), lane[1]->step_column(k),
                                           lane[2]->step_column(k), lane[3]->step_column(k)};
        op_lane_columns(sc, step[k], len);
      }
      step_at[k] = step[sf];
      if (ef == k) {
        const float* const ec[kOpLanes] = {lane[0]->env_column(k), lane[1]->env_column(k), lane[2]->env_column(k),
                                           lane[3]->env_column(k)};
        op_lane_columns(ec, env[k], len);
      }
      env_at[k] = env[ef];
    }
    // The run's last sample keeps every value the record takes.
    const std::size_t lean = base + len == n ? len - 1 : len;
    for (std::size_t i = 0; i < lean; ++i) {
      res[i] = six_op_sample_lanes<A, false>(v, step_at.data(), env_at.data(), i);
    }
    if (lean < len) res[lean] = six_op_sample_lanes<A, true>(v, step_at.data(), env_at.data(), lean);
    for (std::size_t l = 0; l < lanes; ++l) {
      float* const o = out[l] + base;
      for (std::size_t i = 0; i < len; ++i) o[i] = res[i][l];
    }
  }
  for (std::size_t l = 0; l < lanes; ++l) {
    SixOpRun::Live lv{};
    for (std::size_t k = 0; k < kOps; ++k) {
      lv.phase[k] = v.phase[k][l];
      lv.in[k] = v.in[k][l];
      lv.out[k] = v.out[k][l];
      lv.sine[k] = v.sine[k][l];
      lv.level[k] = v.level[k][l];
    }
    lv.fb_gain = v.fb_gain[l];
    runs[l]->keep(lv);
  }
}


}  // namespace moravox::six_op_detail
