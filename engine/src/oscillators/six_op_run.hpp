// The six-operator source's block machinery, shared by the block and group renders and the
// files that hold one run per connection layout: the layouts fixed at compile time and
// SixOpRun, one source's settings and running values over a run (the sine they read is
// six_op_sine.hpp's).
// Internal to the oscillators; the entry points are in six_op.hpp.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <utility>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "oscillators/six_op.hpp"
#include "oscillators/six_op_sine.hpp"

namespace moravox::six_op_detail {

// ---- Six-operator layouts fixed at compile time ---------------------------------------------

// One connection layout as the block renderer runs it: the routing set_six_op_routing gives
// and, per relaxation pass and operator, whether the operator's input can differ from the one
// it was last computed with. An input built from the same values has the same bits (inputs
// start from +0, so they are never -0 and equal means identical, and a NaN input gives the
// same sine again), so recomputing it gives what it held: the per-sample form's
// `input != last_input` tests and its early stop only skip such work. The passes below run
// every recompute that may matter, with no test, and skip the others.
struct SixOpPlan {
  std::array<std::array<std::size_t, kSixOpOperatorCount>, kSixOpOperatorCount> mods{};
  std::array<std::size_t, kSixOpOperatorCount> mod_count{};
  std::array<bool, kSixOpOperatorCount> carrier{};
  std::size_t fb = 0;
  std::array<std::array<bool, kSixOpOperatorCount>, kSixOpRelaxationPasses> need{};
  std::uint32_t key = 0;  // six_op_layout_key of the plan's routing
};

// The feedback operator (0..6), the carrier flags and the modulator counts (each 0..6, held
// to 7) in one number: routings that differ in it differ.
constexpr std::uint32_t six_op_layout_key(std::size_t fb, const std::array<bool, kSixOpOperatorCount>& carrier,
                                          const std::array<std::size_t, kSixOpOperatorCount>& mod_count) {
  std::uint32_t key = static_cast<std::uint32_t>(fb < 7 ? fb : 7);
  for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
    key |= (carrier[k] ? 1u : 0u) << (3 + k);
    key |= static_cast<std::uint32_t>(mod_count[k] < 7 ? mod_count[k] : 7) << (9 + 3 * k);
  }
  return key;
}

// Without feedback (a gain of +-0) the feedback operator's term adds a zero to an input that
// is never -0, which keeps its bits: the layout runs as if it had no feedback operator
// (fb = 6), and the passes stop once the modulators have settled.
constexpr SixOpPlan make_six_op_plan(const SixOpAlgorithm& a, bool feedback) {
  constexpr std::size_t kOps = kSixOpOperatorCount;
  SixOpPlan p{};
  std::array<bool, kOps> modulator{};
  for (std::size_t l = 0; l < a.link_count; ++l) {
    const std::size_t from = a.links[l].from - 1u;
    const std::size_t to = a.links[l].to - 1u;
    p.mods[to][p.mod_count[to]++] = from;
    modulator[from] = true;
  }
  for (std::size_t k = 0; k < kOps; ++k) p.carrier[k] = !modulator[k];
  p.fb = feedback ? a.feedback - 1u : kOps;
  p.key = six_op_layout_key(p.fb, p.carrier, p.mod_count);
  for (std::size_t k = 0; k < kOps; ++k) p.need[0][k] = true;
  for (std::size_t pass = 1; pass < static_cast<std::size_t>(kSixOpRelaxationPasses); ++pass) {
    for (std::size_t k = 0; k < kOps; ++k) {
      // Since the operator's previous pass: its own sine moved if it was recomputed then; an
      // earlier operator moved if recomputed in this pass, a later one if in the previous.
      bool moved = k == p.fb && p.need[pass - 1][k];
      for (std::size_t m = 0; m < p.mod_count[k]; ++m) {
        const std::size_t from = p.mods[k][m];
        moved = moved || (from < k ? p.need[pass][from] : p.need[pass - 1][from]);
      }
      p.need[pass][k] = moved;
    }
  }
  return p;
}

// Plan a (0..31) of layout a with feedback, plan 32 + a without.
inline constexpr std::size_t kSixOpPlanCount = 2 * kSixOpAlgorithmCount;
inline constexpr std::array<SixOpPlan, kSixOpPlanCount> kSixOpPlans = [] {
  std::array<SixOpPlan, kSixOpPlanCount> plans{};
  for (std::size_t a = 0; a < kSixOpAlgorithmCount; ++a) {
    plans[a] = make_six_op_plan(kSixOpAlgorithms[a], true);
    plans[kSixOpAlgorithmCount + a] = make_six_op_plan(kSixOpAlgorithms[a], false);
  }
  return plans;
}();

// f(integral_constant<0>) ... f(integral_constant<N - 1>), unrolled.
template <std::size_t N, typename F>
[[gnu::always_inline]] inline void unrolled(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<N>{});
}

// One six-operator source over a run: the settings read once, the running values in locals,
// a chunk of envelope values and phase steps ahead, then one sample at a time.
// Operator k's input in plan A, from its modulators' outputs and, for the feedback operator,
// its own last sine: `in` as the record keeps it (a sum from +0), and the returned read
// argument, the phase plus the same sum without the leading +0. They differ at most in the
// sign of a zero, which a phase that is not -0 absorbs (layout() sends runs with a -0 phase
// the other way; a sum is -0 only when both terms are, so no phase becomes -0): one add less
// on the chain. V is a float, or four lanes of them doing the same in each lane.
template <std::size_t A, std::size_t k, typename V, typename Outs>
[[gnu::always_inline]] inline V operator_input(const Outs& out, V fb_gain, V sine, V phase, V& in) {
  constexpr SixOpPlan P = kSixOpPlans[A];
  in = V{};
  V x = phase;
  if constexpr (P.mod_count[k] > 0 || k == P.fb) {
    V t{};
    unrolled<P.mod_count[k]>([&](auto M) __attribute__((always_inline)) {
      if constexpr (M == 0) {
        t = out[P.mods[k][M]];
      } else {
        t += out[P.mods[k][M]];
      }
      in += out[P.mods[k][M]];
    });
    if constexpr (k == P.fb) {
      const V g = fb_gain * sine;
      if constexpr (P.mod_count[k] == 0) {
        t = g;
      } else {
        t += g;
      }
      in += g;
    }
    x += t;
  }
  return x;
}

// The relaxation passes of plan A over one sample's running values v (SixOpRun::Live, or its
// lane form with V four lanes), the phases already stepped: each operator the plan may change
// reads the sine `read` at its phase plus input and scales it by half its level (v.level)
// and its envelope value env(k). An operator with neither modulators nor feedback reads at its bare phase,
// which the stepping leaves in 0..1 (below 1): `read_phase`, the read of such a phase,
// which skips the guard for arguments outside it. Returns the carriers' sum, in order.
// Without kKeep only what the next sample reads is kept: the outputs and the feedback
// operator's sine. The inputs and the other sines are read only by the record at the end of a
// run, so a run may leave them out on every sample but its last.
template <std::size_t A, typename V, bool kKeep = true, typename Live, typename Env, typename Read,
          typename ReadPhase>
[[gnu::always_inline]] inline V six_op_passes(Live& v, Env env, Read read, ReadPhase read_phase) {
  constexpr SixOpPlan P = kSixOpPlans[A];
  unrolled<kSixOpRelaxationPasses>([&](auto Pass) __attribute__((always_inline)) {
    unrolled<kSixOpOperatorCount>([&](auto K) __attribute__((always_inline)) {
      constexpr std::size_t k = K;
      if constexpr (P.need[Pass][k]) {
        V in;
        const V x = operator_input<A, k>(v.out, v.fb_gain, v.sine[k], v.phase[k], in);
        V sine;
        if constexpr (P.mod_count[k] == 0 && k != P.fb) {
          sine = read_phase(x);
        } else {
          sine = read(x);
        }
        if constexpr (kKeep) v.in[k] = in;
        if constexpr (kKeep || k == P.fb) v.sine[k] = sine;
        v.out[k] = sine * v.level[k] * env(k);
      }
    });
  });
  V sum{};
  unrolled<kSixOpOperatorCount>([&](auto K) __attribute__((always_inline)) {
    if constexpr (P.carrier[K]) sum += v.out[K];
  });
  return sum;
}

class SixOpRun {
 public:
  static constexpr std::size_t kOps = kSixOpOperatorCount;
  static constexpr std::size_t kChunk = 64;

  SixOpRun() = default;
  SixOpRun(SixOpSourceState& s, SixOpEnvelopes& envs, bool released) { begin(s, envs, released); }

  // Takes the source's settings and running values (a run built empty, for a group).
  void begin(SixOpSourceState& s, SixOpEnvelopes& envs, bool released);

  // The envelopes (each over the run on its own; the operators read the stage value) and
  // the phase steps (ratio x detune factor x f / rate, four samples at a time) of a chunk.
  void prepare(const float* fc, std::size_t len) {
    prepare_envelopes(len);
    copy_alike_envelopes(len);
    prepare_steps(fc, len);
  }

  // The envelope values of a chunk. The columns of operators whose envelope copies an
  // earlier one's are left unwritten (copy_alike_envelopes writes them): env_column still
  // gives every operator's values.
  void prepare_envelopes(std::size_t len) {
    // The operators read each step's stage value. Envelopes with the same record (the patch
    // gives the six operators one envelope setting, and they start together) are rendered
    // once: the others copy the record the steps leave.
    if (!envs_compared_) compare_envelopes();
    for (std::size_t k = 0; k < kOps; ++k) {
      const std::size_t j = env_from_[k];
      if (j == k) {
        (*envs_)[k].render_values(env_[k], len);
      } else {
        (*envs_)[k] = (*envs_)[j];
      }
    }
  }
  void copy_alike_envelopes(std::size_t len) {
    for (std::size_t k = 0; k < kOps; ++k) {
      if (env_from_[k] != k) __builtin_memcpy(env_[k], env_[env_from_[k]], len * sizeof(float));
    }
  }

  // The phase steps of a chunk, every operator's column written.
  void prepare_steps(const float* fc, std::size_t len) {
    for (std::size_t k = 0; k < kOps; ++k) {
      if (step_from_[k] != k) {
        // The same factor as an earlier operator: the same steps.
        __builtin_memcpy(step_[k], step_[step_from_[k]], len * sizeof(float));
        continue;
      }
      std::size_t i = 0;
      const lanes::Lanes fk = {factor_[k], factor_[k], factor_[k], factor_[k]};
      const lanes::Lanes rv = {rate_, rate_, rate_, rate_};
      for (; i + 4 <= len; i += 4) {
        const lanes::Lanes st = fk * lanes::load(fc + i) / rv;
        lanes::store(step_[k] + i, st);
      }
      for (; i < len; ++i) step_[k][i] = factor_[k] * fc[i] / rate_;
    }
  }

  // Sample i of the prepared chunk.
  float sample(std::size_t i);

  // The plan (see kSixOpPlans) of the table layout this source's routing is, or -1 for any
  // other routing (and for a phase of -0, which the fixed layouts' reads do not take).
  int layout();

  // The running values of a run in one layout, kept in registers over a chunk.
  struct Live {
    std::array<float, kOps> phase, in, out, sine, level;
    float fb_gain;
  };

  Live live() const {
    Live v{};
    for (std::size_t k = 0; k < kOps; ++k) {
      v.phase[k] = phase_[k];
      v.in[k] = input_[k];
      v.out[k] = output_[k];
      v.sine[k] = last_sine_[k];
      v.level[k] = level_[k];
    }
    v.fb_gain = fb_gain_;
    return v;
  }

  void keep(const Live& v) {
    for (std::size_t k = 0; k < kOps; ++k) {
      phase_[k] = v.phase[k];
      // Every sample's first pass sets both from the same value.
      input_[k] = last_input_[k] = v.in[k];
      output_[k] = v.out[k];
      last_sine_[k] = v.sine[k];
    }
  }

  // The running values as Live holds them, one array per kind, for the lane runs to take
  // and give back four runs at a time (keep_lanes then sets the last inputs as keep does).
  struct Arrays {
    float* phase;
    float* in;
    float* out;
    float* sine;
    const float* level;
  };
  Arrays arrays() { return {phase_.data(), input_.data(), output_.data(), last_sine_.data(), level_.data()}; }
  float fb_gain() const { return fb_gain_; }
  void keep_inputs() { last_input_ = input_; }

  // Sample i of the prepared chunk in plan A: sample(i), bit for bit.
  template <std::size_t A>
  [[gnu::always_inline]] float sample_in(Live& v, std::size_t i) const {
    unrolled<kOps>([&](auto K) __attribute__((always_inline)) {
      constexpr std::size_t k = K;
      float p = v.phase[k] + step_[k][i];
      if (p >= 1.0f) p = p < 2.0f ? p - 1.0f : p - std::floor(p);
      if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;  // NaN or negative rate
      v.phase[k] = p;
    });
    const float sum = six_op_passes<A, float>(
        v, [&](std::size_t k) __attribute__((always_inline)) { return env_[k][i]; },
        [](float x) __attribute__((always_inline)) { return six_op_sine::sine_turn(x); },
        [](float x) __attribute__((always_inline)) { return six_op_sine::sine_turn<true>(x); });
    return sum != sum ? 0.0f : clamp_finite(sum, -2.0f, 2.0f);
  }

  // The operator whose envelope operator k's copies (k itself when none earlier has the
  // same record), set at the first prepare of a run or by compare_envelopes_once().
  std::size_t envelope_from(std::size_t k) const { return env_from_[k]; }
  void compare_envelopes_once() {
    if (!envs_compared_) compare_envelopes();
  }
  // The same for the phase steps (the operator whose steps operator k's copies).
  std::size_t steps_from(std::size_t k) const { return step_from_[k]; }

  // The prepared chunk's envelope column of operator k.
  const float* env_column(std::size_t k) const { return env_[env_from_[k]]; }
  // Operator k's phase step factor (ratio x detune factor) and the source's rate: a step
  // is factor x f / rate.
  float step_factor(std::size_t k) const { return factor_[k]; }
  float rate() const { return rate_; }

  void store();

 private:
  // An operator's carrier flag, modulator list and count, as their bytes lie in the record.
  static std::uint64_t routing_bytes(const SixOpOperator& op) {
    static_assert(offsetof(SixOpOperator, modulators) == offsetof(SixOpOperator, carrier) + 1 &&
                  offsetof(SixOpOperator, modulator_count) == offsetof(SixOpOperator, modulators) + kOps &&
                  sizeof(bool) == 1);
    std::uint64_t b;
    __builtin_memcpy(&b, &op.carrier, sizeof b);
    return b;
  }
  // The lists sample() and find_plan() read, from the record.
  void build_routing();
  // The plan of the routing build_routing() read, or -1.
  int find_plan() const;

  void compare_envelopes() {
    for (std::size_t k = 0; k < kOps; ++k) {
      env_from_[k] = k;
      for (std::size_t j = 0; j < k; ++j) {
        if (env_from_[j] == j && (*envs_)[j].same_record((*envs_)[k])) {
          env_from_[k] = j;
          break;
        }
      }
    }
    envs_compared_ = true;
  }

  SixOpSourceState* s_ = nullptr;
  SixOpEnvelopes* envs_ = nullptr;
  std::size_t fb_ = 0;
  float fb_gain_ = 0.0f;
  float rate_ = 0.0f;
  // The arrays are left unset by the constructor (a group builds a window of runs every
  // chunk): begin() writes the running values and factors, build_routing() the lists before
  // anything reads them.
  std::array<std::array<std::size_t, kOps>, kOps> mods_;
  std::array<std::size_t, kOps> mod_count_;
  std::array<std::size_t, kOps> carriers_;
  std::size_t carrier_count_ = 0;
  std::array<std::size_t, kOps> driven_;
  std::size_t driven_count_ = 0;
  std::array<float, kOps> factor_, level_;  // level_: 0.5 x the operator's level
  std::array<std::size_t, kOps> step_from_;
  std::array<std::size_t, kOps> env_from_;
  bool envs_compared_ = false;
  std::array<float, kOps> phase_, input_, output_, last_sine_, last_input_;
  int plan_ = -1;
  bool routing_built_ = false;
  alignas(16) float env_[kOps][kChunk];
  alignas(16) float step_[kOps][kChunk];
};

// Sources run side by side in one layout, one per vector lane, in up to two sets of lanes.
inline constexpr std::size_t kOpLanes = 4;
inline constexpr std::size_t kOpLaneRuns = 2 * kOpLanes;

// The run of plan A, one instantiation per plan, spread over the six_op_layouts_*.cpp files
// so that they compile in parallel.
template <std::size_t A>
struct SixOpLayout {
  // The run over n samples from f_hz into out, left as `sample` would leave it (store()
  // still to come).
  static void run(SixOpRun& r, const float* f_hz, float* out, std::size_t n);
  // 2..8 runs side by side over n samples, run l from f_hz[l] into out[l], each left as
  // run() leaves it (store() still to come). Lanes past `lanes` repeat the first run; their
  // results are dropped.
  static void lanes(SixOpRun* const* runs, std::size_t lanes, const float* const* f_hz, float* const* out,
                    std::size_t n);
};

}  // namespace moravox::six_op_detail
