// The six-operator source's block and group forms.
//
// Contract: render_six_op_block(s, envs, f_hz, released, out, n) gives, bit for bit, the n
// samples that n calls of render_six_op(s, envs, f_hz[i], released) give, and leaves the
// source and envelopes as they leave them; the envelopes step over the run first (each
// envelope's steps do not depend on the operators). render_six_op_group does the same for
// each of several sources. A source whose routing is one of the fixed connection layouts runs
// that layout's compiled plan (SixOpLayout, one file per range of plans); sources of one
// layout in a group run side by side, one per vector lane, each lane doing the scalar
// operations in the same order. Other routings run SixOpRun::sample, the plain form's loop
// with the settings read once.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "dsp/lanes.hpp"
#include "oscillators/six_op.hpp"
#include "oscillators/six_op_run.hpp"

namespace moravox {

namespace six_op_detail {

using lanes::Lanes;

void SixOpRun::begin(SixOpSourceState& s, SixOpEnvelopes& envs, bool released) {
  s_ = &s;
  envs_ = &envs;
  envs_compared_ = false;
  if (!released) s.key_held = true;
  fb_gain_ = 0.9f * s.feedback;
  rate_ = s.sample_rate;
  std::array<std::uint64_t, kOps> links;
  for (std::size_t k = 0; k < kOps; ++k) {
    const SixOpOperator& op = s.operators[k];
    factor_[k] = op.ratio * op.detune_factor;
    level_[k] = 0.5f * op.level;
    phase_[k] = op.phase;
    input_[k] = op.input;
    output_[k] = op.output;
    last_sine_[k] = op.last_sine;
    last_input_[k] = op.last_input;
    links[k] = routing_bytes(op);
  }
  SixOpRoutingMemo& memo = envs.memo;
  const std::uint32_t tail = s.feedback_operator | (fb_gain_ == 0.0f ? 0x100u : 0u);
  routing_built_ = false;
  std::uint64_t link_diff = memo.tail ^ tail;
  for (std::size_t k = 0; k < kOps; ++k) link_diff |= memo.links[k] ^ links[k];
  if (link_diff == 0) {
    plan_ = memo.plan;
    if (plan_ < 0) build_routing();
  } else {
    build_routing();
    plan_ = find_plan();
    memo.links = links;
    memo.tail = tail;
    memo.plan = plan_;
  }
  // Operators whose factors have the same bits step alike (often most of them: ratio 1,
  // no detune): their steps are computed once.
  std::array<std::uint32_t, kOps> bits;
  for (std::size_t k = 0; k < kOps; ++k) bits[k] = std::bit_cast<std::uint32_t>(factor_[k]);
  std::uint32_t factor_diff = memo.steps_found ? 0u : 1u;
  for (std::size_t k = 0; k < kOps; ++k) factor_diff |= memo.factor_bits[k] ^ bits[k];
  if (factor_diff == 0) {
    for (std::size_t k = 0; k < kOps; ++k) step_from_[k] = memo.steps_from[k];
  } else {
    for (std::size_t k = 0; k < kOps; ++k) {
      step_from_[k] = k;
      for (std::size_t j = 0; j < k; ++j) {
        if (bits[j] == bits[k]) {
          step_from_[k] = j;
          break;
        }
      }
      memo.steps_from[k] = static_cast<std::uint8_t>(step_from_[k]);
    }
    memo.factor_bits = bits;
    memo.steps_found = true;
  }
}

void SixOpRun::build_routing() {
  const SixOpSourceState& s = *s_;
  carrier_count_ = 0;
  driven_count_ = 0;
  fb_ = std::min<std::size_t>(s.feedback_operator, kOps - 1);
  for (std::size_t k = 0; k < kOps; ++k) {
    const SixOpOperator& op = s.operators[k];
    mod_count_[k] = std::min<std::size_t>(op.modulator_count, kOps);
    for (std::size_t m = 0; m < mod_count_[k]; ++m) mods_[k][m] = std::min<std::size_t>(op.modulators[m], kOps - 1);
    if (op.carrier) carriers_[carrier_count_++] = k;
  }
  // Operators with neither modulators nor feedback keep their input 0 after the first
  // pass: the later passes only look at the others.
  for (std::size_t k = 0; k < kOps; ++k) {
    if (mod_count_[k] > 0 || k == fb_) driven_[driven_count_++] = k;
  }
  routing_built_ = true;
}

float SixOpRun::sample(std::size_t i) {
  for (std::size_t k = 0; k < kOps; ++k) {
    float p = phase_[k] + step_[k][i];
    if (p >= 1.0f) p -= std::floor(p);
    if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;  // NaN or negative rate
    phase_[k] = p;
  }
  // The first pass recomputes every operator: no input equals the NaN each sample starts
  // from.
  for (std::size_t k = 0; k < kOps; ++k) {
    float in = 0.0f;
    for (std::size_t m = 0; m < mod_count_[k]; ++m) in += output_[mods_[k][m]];
    if (k == fb_) in += fb_gain_ * last_sine_[k];
    last_input_[k] = in;
    input_[k] = in;
    last_sine_[k] = six_op_sine::sine_turn(phase_[k] + in);
    output_[k] = last_sine_[k] * level_[k] * env_[k][i];
  }
  for (int pass = 1; pass < kSixOpRelaxationPasses; ++pass) {
    bool changed = false;
    for (std::size_t d = 0; d < driven_count_; ++d) {
      const std::size_t k = driven_[d];
      float in = 0.0f;
      for (std::size_t m = 0; m < mod_count_[k]; ++m) in += output_[mods_[k][m]];
      if (k == fb_) in += fb_gain_ * last_sine_[k];
      if (in != last_input_[k]) {
        last_input_[k] = in;
        input_[k] = in;
        last_sine_[k] = six_op_sine::sine_turn(phase_[k] + in);
        output_[k] = last_sine_[k] * level_[k] * env_[k][i];
        changed = true;
      }
    }
    if (!changed) break;
  }
  float sum = 0.0f;
  for (std::size_t c = 0; c < carrier_count_; ++c) sum += output_[carriers_[c]];
  return sum != sum ? 0.0f : clamp_finite(sum, -2.0f, 2.0f);
}

int SixOpRun::layout() {
  // A phase of -0 (bits 0x80000000) in any operator: the plain loop.
  bool negative_zero = false;
  for (std::size_t k = 0; k < kOps; ++k) negative_zero |= std::bit_cast<std::uint32_t>(phase_[k]) == 0x80000000u;
  if (!negative_zero) return plan_;
  if (!routing_built_) build_routing();
  return -1;
}

int SixOpRun::find_plan() const {
  // The feedback operator, the carriers and the modulator counts in one number, compared
  // first: only a layout that agrees on them is compared in full.
  std::uint32_t carriers = 0;
  for (std::size_t c = 0; c < carrier_count_; ++c) carriers |= 1u << carriers_[c];
  std::array<bool, kOps> carrier{};
  for (std::size_t k = 0; k < kOps; ++k) carrier[k] = (carriers >> k) & 1u;
  const std::uint32_t key = six_op_layout_key(fb_, carrier, mod_count_);
  for (std::size_t a = 0; a < kSixOpAlgorithmCount; ++a) {
    const SixOpPlan& p = kSixOpPlans[a];
    if (p.key != key) continue;
    bool same = p.fb == fb_;
    for (std::size_t k = 0; same && k < kOps; ++k) {
      same = p.mod_count[k] == mod_count_[k];
      for (std::size_t m = 0; same && m < mod_count_[k]; ++m) same = p.mods[k][m] == mods_[k][m];
    }
    std::size_t c = 0;
    for (std::size_t k = 0; same && k < kOps; ++k) {
      if (p.carrier[k]) same = c < carrier_count_ && carriers_[c++] == k;
    }
    if (same && c == carrier_count_) return static_cast<int>(fb_gain_ == 0.0f ? kSixOpAlgorithmCount + a : a);
  }
  return -1;
}

void SixOpRun::store() {
  for (std::size_t k = 0; k < kOps; ++k) {
    SixOpOperator& op = s_->operators[k];
    op.phase = phase_[k];
    op.input = input_[k];
    op.output = output_[k];
    op.last_sine = last_sine_[k];
    op.last_input = last_input_[k];
  }
}

}  // namespace six_op_detail

namespace {

using namespace six_op_detail;

using SixOpRunIn = void (*)(SixOpRun&, const float*, float*, std::size_t);

constexpr auto kSixOpRunIn = []<std::size_t... A>(std::index_sequence<A...>) {
  return std::array<SixOpRunIn, kSixOpPlanCount>{&SixOpLayout<A>::run...};
}(std::make_index_sequence<kSixOpPlanCount>{});

using SixOpLanesIn = void (*)(SixOpRun* const*, std::size_t, const float* const*, float* const*, std::size_t);

constexpr auto kSixOpLanesIn = []<std::size_t... A>(std::index_sequence<A...>) {
  return std::array<SixOpLanesIn, kSixOpPlanCount>{&SixOpLayout<A>::lanes...};
}(std::make_index_sequence<kSixOpPlanCount>{});

// Any routing outside the table: the run's own lists.
void six_op_run_any(SixOpRun& r, const float* f_hz, float* out, std::size_t n) {
  for (std::size_t base = 0; base < n; base += SixOpRun::kChunk) {
    const std::size_t len = std::min(SixOpRun::kChunk, n - base);
    r.prepare(f_hz + base, len);
    for (std::size_t i = 0; i < len; ++i) out[base + i] = r.sample(i);
  }
  r.store();
}

void six_op_run(SixOpRun& r, int layout, const float* f_hz, float* out, std::size_t n) {
  if (layout >= 0) {
    kSixOpRunIn[static_cast<std::size_t>(layout)](r, f_hz, out, n);
    r.store();
  } else {
    six_op_run_any(r, f_hz, out, n);
  }
}

}  // namespace

void render_six_op_block(SixOpSourceState& s, SixOpEnvelopes& envs, const float* f_hz, bool released,
                         float* out, std::size_t n) {
  if (n == 0) return;
  SixOpRun run(s, envs, released);
  six_op_run(run, run.layout(), f_hz, out, n);
}

void render_six_op_group(const SixOpGroupItem* items, std::size_t count, std::size_t n) {
  if (n == 0) return;
  // The sources take their layouts a window at a time; within it, up to eight of one layout
  // share a lane run (two sets of four lanes from five on), a source with no partner (or
  // outside the table) runs alone. Each source's run is begun once, for its layout and for
  // its render.
  constexpr std::size_t kWindow = 8;
  std::array<SixOpRun, kWindow> runs;
  for (std::size_t first = 0; first < count; first += kWindow) {
    const std::size_t size = std::min(kWindow, count - first);
    const SixOpGroupItem* const it = items + first;
    std::array<int, kWindow> layout{};
    std::array<bool, kWindow> done{};
    for (std::size_t v = 0; v < size; ++v) {
      runs[v].begin(*it[v].state, *it[v].envs, it[v].released);
      layout[v] = runs[v].layout();
    }
    for (std::size_t v = 0; v < size; ++v) {
      if (done[v]) continue;
      std::array<std::size_t, kOpLaneRuns> member{v};
      std::size_t lanes = 1;
      for (std::size_t w = v + 1; layout[v] >= 0 && w < size && lanes < kOpLaneRuns; ++w) {
        if (done[w] || layout[w] != layout[v]) continue;
        done[w] = true;
        member[lanes++] = w;
      }
      if (lanes == 1) {
        six_op_run(runs[v], layout[v], it[v].f_hz, it[v].out, n);
        continue;
      }
      std::array<SixOpRun*, kOpLaneRuns> lane_runs{};
      std::array<const float*, kOpLaneRuns> lane_f{};
      std::array<float*, kOpLaneRuns> lane_out{};
      for (std::size_t l = 0; l < lanes; ++l) {
        const SixOpGroupItem& x = it[member[l]];
        lane_runs[l] = &runs[member[l]];
        lane_f[l] = x.f_hz;
        lane_out[l] = x.out;
      }
      kSixOpLanesIn[static_cast<std::size_t>(layout[v])](lane_runs.data(), lanes, lane_f.data(), lane_out.data(), n);
      for (std::size_t l = 0; l < lanes; ++l) lane_runs[l]->store();
    }
  }
}

}  // namespace moravox
