// The front stage of the voice block: everything a chunk needs before the mixer (see
// voice_stages.hpp for the stages' order and contract). The lane form of its oscillator pass
// is in voice_lanes.cpp.
//
// Its setting columns are plain per-sample formulas. Each runs through column_lanes with its
// per-sample step written beside the four-lane step that must give the same bits (the same
// operations in the same order; the tests hold the lane clamps to the scalar ones and the
// golden renders hold the whole). A column whose inputs all hold one value over the chunk (a
// sum only block constants write, smoothing at rest, a pitch or ratio that does not move) is
// worked out once with the same operations and filled.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/dsp_common.hpp"
#include "filters/filter_common.hpp"
#include "voice/voice_maths.hpp"
#include "voice/voice_stages.hpp"
#include "voice/voice_wave.hpp"

namespace moravox {

using voice_maths::clampf;
using voice_maths::clampf_lanes;
using voice_maths::max0_lanes;
using voice_maths::lt_or;
using voice_maths::cutoff_hz;
using voice_maths::fill_column;
using voice_maths::max0;
using voice_maths::smooth_step;

namespace {

using lanes::Lanes;
inline Lanes at(const float* p, std::size_t i) { return lanes::load(p + i); }

// out[i] = one(i) for i < m, in groups of four samples through four(i), which gives one's
// bits lane by lane (the same operations in the same order, voice_maths' lane steps for the
// clamps), two groups a pass, and the last samples short of four through one. out is no
// column four reads.
template <typename Four, typename One>
[[gnu::always_inline]] inline void column_lanes(float* __restrict out, std::size_t m, Four four, One one) {
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    lanes::store(out + i, four(i));
    lanes::store(out + i + 4, four(i + 4));
  }
  for (; i + 4 <= m; i += 4) lanes::store(out + i, four(i));
  for (; i < m; ++i) out[i] = one(i);
}

// The same for a column updated in place (four(i) and one(i) read out itself).
template <typename Four, typename One>
[[gnu::always_inline]] inline void column_lanes_in_place(float* out, std::size_t m, Four four, One one) {
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    const Lanes a = four(i), b = four(i + 4);
    lanes::store(out + i, a);
    lanes::store(out + i + 4, b);
  }
  for (; i + 4 <= m; i += 4) lanes::store(out + i, four(i));
  for (; i < m; ++i) out[i] = one(i);
}

}  // namespace

void front_before_waves(VoiceBlock& b, std::size_t base, std::size_t m) {
  front_modulators(b, base, m);
  front_controlled_lfos(b, m);
  front_sum_columns(b, m);
  front_smoothing_and_pitch(b, m);
  front_filter_settings(b, m);
  front_amp_settings(b, m);
  front_osc_settings(b, m);
  front_noise_settings(b, m);
}

// The front stage's parts in their order; the oscillator pass oscillator by oscillator or in
// lanes where the plan allows.
void voice_front(VoiceBlock& b, std::size_t base, std::size_t m) {
  front_before_waves(b, base, m);
  if (b.plan.waves_apart) {
    front_waves_apart(b, m);
  } else if (b.plan.lanes_front) {
    front_waves_lanes(b, m);
  } else {
    front_waves_general(b, m);
  }
  front_other_sources(b, m);
}

// Envelopes (1..5, then the oscillators' and noises' own), the free LFOs, and the sources as
// the routes see them as columns: envelopes (inverted where asked), the free LFOs' unipolar
// forms where a route reads them; the block constants stay single values.
void front_modulators(VoiceBlock& b, std::size_t base, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  for (std::size_t j = 0; j < p.env_list_count; ++j) v.envs[p.env_list[j]].render(c.env_buf[p.env_list[j]], m);
  for (std::size_t j = 0; j < p.own_env_count; ++j) {
    const std::size_t idx = p.own_env_list[j];
    Envelope& e = idx < kVoiceOscCount ? v.oscs[idx].env : v.noises[idx - kVoiceOscCount].env;
    e.render(c.own_buf[idx], m);
  }
  LfoTimeMemo time;
  for (std::size_t j = 0; j < p.free_lfo_count; ++j) {
    const std::size_t k = p.free_lfos[j];
    Lfo& lfo = v.lfos[k];
    float* out = c.lfo_buf[k];
    const bool routed = p.matrix.lfo_depth_routed[k];
    const VoicePlan::LfoControlSums& cs = p.free_ctl[k];
    std::size_t i = 0;
    if (base == 0) {
      // Their rate and depth control gives the same values in every sample: it runs once,
      // after the block's first sample, with the plan's sums (0, or what routes of block
      // constants add). Where it leaves what the next samples read as it is (the rate, for an
      // LFO nothing reads; the rate and the factors, for one the voice reads), the first
      // sample runs with the rest.
      if (!p.lfo_needed[k]) {
        // Nothing reads an LFO that is not needed until the block ends: it advances through
        // the whole block at the first chunk.
        if (lfo.control_keeps_rate(cs.rate)) {
          lfo.advance(p.n_run, time);
          lfo.apply_control(cs.rate, cs.level, cs.depth, routed);
        } else {
          lfo.advance();
          lfo.apply_control(cs.rate, cs.level, cs.depth, routed);
          lfo.advance(p.n_run - 1, time);
        }
        continue;
      }
      if (!lfo.control_keeps_record(cs.rate, cs.level, cs.depth, routed)) {
        out[0] = lfo.scaled(lfo.step());
        lfo.apply_control(cs.rate, cs.level, cs.depth, routed);
        i = 1;
      }
    }
    // The rest of the chunk through the LFO's block entry point (the same values and record
    // as the per-sample calls).
    if (p.lfo_needed[k]) lfo.render(out + i, m - i, time);
  }
  for (std::size_t e = 0; e < kVoiceEnvCount; ++e) {
    // Only the columns some route or filter reads (the others read the plain envelope).
    if (!p.env_col_read[e]) continue;
    float* col = c.env_col[e];
    if (!p.env_needed[e]) {
      fill_column(col, v.envs[e].invert ? 1.0f : 0.0f, m);
    } else if (v.envs[e].invert) {
      const float* const env = c.env_buf[e];
      column_lanes(
          col, m, [&](std::size_t i) { return 1.0f - at(env, i); }, [&](std::size_t i) { return 1.0f - env[i]; });
    } else {
      std::copy(c.env_buf[e], c.env_buf[e] + m, col);
    }
  }
  for (std::size_t j = 0; j < p.free_lfo_count; ++j) {
    const std::size_t k = p.free_lfos[j];
    if (!p.lfo_needed[k] || !p.lfo_uni_read[k]) continue;
    const float* const lv = c.lfo_buf[k];
    column_lanes(
        c.uni_col[k], m, [&](std::size_t i) { return 0.5f * at(lv, i) + 0.5f; },
        [&](std::size_t i) { return 0.5f * lv[i] + 0.5f; });
  }
}

namespace {

// One route's column into its sum column: the first writer sets it (0 + amount x value),
// the later ones add; a block-constant source adds one value.
inline void add_route_column(float* col, const float* sc, float amount, float constant, bool first,
                             std::size_t m) {
  if (first) {
    if (sc) {
      column_lanes(
          col, m, [&](std::size_t i) { return 0.0f + amount * at(sc, i); },
          [&](std::size_t i) { return 0.0f + amount * sc[i]; });
    } else {
      fill_column(col, 0.0f + amount * constant, m);
    }
  } else if (sc) {
    column_lanes_in_place(
        col, m, [&](std::size_t i) { return at(col, i) + amount * at(sc, i); },
        [&](std::size_t i) { return col[i] + amount * sc[i]; });
  } else {
    const float x = amount * constant;
    column_lanes_in_place(
        col, m, [&](std::size_t i) { return at(col, i) + x; }, [&](std::size_t i) { return col[i] + x; });
  }
}

// One term of a route sum: amount x the source column, or the product of a block-constant
// source worked out once (the same float product).
struct SumTerm {
  const float* column;  // null for a block constant
  float amount;
  float product;  // amount x the constant
};

template <bool kConst>
[[gnu::always_inline]] inline Lanes term_lanes(const SumTerm& t, std::size_t i) {
  if constexpr (kConst) {
    return lanes::broadcast<Lanes>(t.product);
  } else {
    return t.amount * at(t.column, i);
  }
}
template <bool kConst>
[[gnu::always_inline]] inline float term_one(const SumTerm& t, std::size_t i) {
  if constexpr (kConst) {
    return t.product;
  } else {
    return t.amount * t.column[i];
  }
}

// Two routes into one slot in one pass: col = (col + t0) + t1, or (0 + t0) + t1 for the
// slot's first writer: the additions of the two passes add_route_column would make, in
// their order, with the column read and written once.
template <bool kC0, bool kC1>
void add_two_terms(float* col, const SumTerm& t0, const SumTerm& t1, bool first, std::size_t m) {
  if (first) {
    column_lanes(
        col, m, [&](std::size_t i) { return (0.0f + term_lanes<kC0>(t0, i)) + term_lanes<kC1>(t1, i); },
        [&](std::size_t i) { return (0.0f + term_one<kC0>(t0, i)) + term_one<kC1>(t1, i); });
  } else {
    column_lanes_in_place(
        col, m, [&](std::size_t i) { return (at(col, i) + term_lanes<kC0>(t0, i)) + term_lanes<kC1>(t1, i); },
        [&](std::size_t i) { return (col[i] + term_one<kC0>(t0, i)) + term_one<kC1>(t1, i); });
  }
}

inline void add_two_terms(float* col, const SumTerm& t0, const SumTerm& t1, bool first, std::size_t m) {
  const bool c0 = t0.column == nullptr, c1 = t1.column == nullptr;
  if (c0 && c1) {
    add_two_terms<true, true>(col, t0, t1, first, m);
  } else if (c0) {
    add_two_terms<true, false>(col, t0, t1, first, m);
  } else if (c1) {
    add_two_terms<false, true>(col, t0, t1, first, m);
  } else {
    add_two_terms<false, false>(col, t0, t1, first, m);
  }
}

// The controlled LFOs when their control sums are columns ready ahead (no route that
// controls an LFO reads a controlled LFO): each then runs its chunk on its own, step by step
// with its control.
void controlled_lfos_ahead(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  for (std::size_t r = 0; r < p.ctl_count; ++r) {
    const CompiledMatrix::Entry& e = p.ctl_routes[r];
    add_route_column(c.sum_col[e.dst], voice_source_column(b, e.src), e.amount, p.src[e.src], p.ctl_first[r], m);
  }
  const auto ctl_sum = [&](std::size_t slot) -> const float* {
    return p.slot_taken[slot] ? c.sum_col[slot] : kZeroColumn.data();
  };
  for (std::size_t j = 0; j < p.ctl_step_count; ++j) {
    const std::size_t k = p.ctl_step[j];
    float* const out = c.lfo_buf[k];
    // Each sample's scaled(step()), then apply_control with that sample's sums.
    v.lfos[k].render_controlled(out, m, ctl_sum(mod_sum::kLfoRate + k), ctl_sum(mod_sum::kLfoLevel + k),
                                ctl_sum(mod_sum::kLfoDepth + k), p.matrix.lfo_depth_routed[k]);
    if (!p.lfo_uni_read[k]) continue;
    column_lanes(
        c.uni_col[k], m, [&](std::size_t i) { return 0.5f * at(out, i) + 0.5f; },
        [&](std::size_t i) { return 0.5f * out[i] + 0.5f; });
  }
  for (std::size_t j = 0; j < p.ctl_idle_count; ++j) {
    const std::size_t k = p.ctl_idle[j];
    Lfo& lfo = v.lfos[k];
    const float* const rc = ctl_sum(mod_sum::kLfoRate + k);
    const float* const lc = ctl_sum(mod_sum::kLfoLevel + k);
    const float* const dc = ctl_sum(mod_sum::kLfoDepth + k);
    const bool routed = p.matrix.lfo_depth_routed[k];
    for (std::size_t i = 0; i < m; ++i) {
      lfo.advance();
      lfo.apply_control(rc[i], lc[i], dc[i], routed);
    }
  }
}

// The controlled LFOs with the routes that control them, sample by sample: an LFO's value
// feeds the routes of its sample, whose sums set the LFO's rate and depth for the next one.
void controlled_lfos_by_sample(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  ModSums& sums = b.run.sums;
  std::array<const float*, kMaxModRoutes> ctl_col{};
  for (std::size_t r = 0; r < p.ctl_count; ++r) ctl_col[r] = voice_source_column(b, p.ctl_routes[r].src);
  const auto control = [&](std::size_t k) {
    v.lfos[k].apply_control(sums[mod_sum::kLfoRate + k], sums[mod_sum::kLfoLevel + k],
                            sums[mod_sum::kLfoDepth + k], p.matrix.lfo_depth_routed[k]);
  };
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < p.ctl_step_count; ++j) {
      const std::size_t k = p.ctl_step[j];
      Lfo& lfo = v.lfos[k];
      const float x = lfo.scaled(lfo.step());
      c.lfo_buf[k][i] = x;
      c.uni_col[k][i] = 0.5f * x + 0.5f;
    }
    for (std::size_t j = 0; j < p.ctl_idle_count; ++j) v.lfos[p.ctl_idle[j]].advance();
    for (std::size_t r = 0; r < p.ctl_count; ++r) {
      const CompiledMatrix::Entry& e = p.ctl_routes[r];
      const float x = ctl_col[r] ? ctl_col[r][i] : p.src[e.src];
      if (p.ctl_first[r]) {
        sums[e.dst] = 0.0f + e.amount * x;
      } else {
        sums[e.dst] += e.amount * x;
      }
    }
    for (std::size_t j = 0; j < p.ctl_step_count; ++j) control(p.ctl_step[j]);
    for (std::size_t j = 0; j < p.ctl_idle_count; ++j) control(p.ctl_idle[j]);
  }
}

}  // namespace

void front_controlled_lfos(VoiceBlock& b, std::size_t m) {
  const VoicePlan& p = b.plan;
  if (p.ctl_step_count + p.ctl_idle_count == 0) return;
  if (p.ctl_sums_ahead) {
    controlled_lfos_ahead(b, m);
  } else {
    controlled_lfos_by_sample(b, m);
  }
}

// The other sums as columns: the direct destinations first (the level destination scales
// the amplitude column instead), then the routes, each slot in route order.
void front_sum_columns(VoiceBlock& b, std::size_t m) {
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  // A direct destination's slot starts at 0 in every sample: its first writer sets it to
  // 0 + amount x value (the cleared slot plus the product), the later ones add.
  std::array<bool, mod_sum::kCount> direct_set{};
  if (p.direct.count) {
    // Only the level destination's factor column is read (front_amp_settings).
    if (p.level_direct) fill_column(c.amp_col, 1.0f, m);
    for (std::size_t d = 0; d < p.direct.count; ++d) {
      const CompiledLfoDirect::Entry& de = p.direct.entries[d];
      const float* lv = c.lfo_buf[de.lfo];
      const float amount = de.amount;
      if (de.dest == LfoDest::Level) {
        for (std::size_t i = 0; i < m; ++i) c.amp_col[i] *= 1.0f + std::clamp(amount * lv[i], -0.98f, 0.98f);
        continue;
      }
      const std::size_t slot = lfo_direct_sum_slot(de.dest);
      if (slot == mod_sum::kDiscard) continue;
      float* col = c.sum_col[slot];
      if (!direct_set[slot]) {
        direct_set[slot] = true;
        column_lanes(
            col, m, [&](std::size_t i) { return 0.0f + amount * at(lv, i); },
            [&](std::size_t i) { return 0.0f + amount * lv[i]; });
        continue;
      }
      column_lanes_in_place(
          col, m, [&](std::size_t i) { return at(col, i) + amount * at(lv, i); },
          [&](std::size_t i) { return col[i] + amount * lv[i]; });
    }
  }
  // The routes slot by slot (routes into different slots are independent), two of a slot's
  // routes a pass in their order.
  const auto term = [&](std::size_t r) {
    const CompiledMatrix::Entry& e = p.col_routes[r];
    return SumTerm{voice_source_column(b, e.src), e.amount, e.amount * p.src[e.src]};
  };
  for (std::size_t k = 0; k < p.col_count;) {
    const std::size_t r0 = p.col_by_slot[k];
    const CompiledMatrix::Entry& e = p.col_routes[r0];
    float* const col = c.sum_col[e.dst];
    if (k + 1 < p.col_count && p.col_routes[p.col_by_slot[k + 1]].dst == e.dst) {
      add_two_terms(col, term(r0), term(p.col_by_slot[k + 1]), p.col_first[r0], m);
      k += 2;
    } else {
      add_route_column(col, voice_source_column(b, e.src), e.amount, p.src[e.src], p.col_first[r0], m);
      k += 1;
    }
  }
}

// The smoothed values and the pitch factor. Both are recurrences, sample by sample; the
// pitch factor's power then runs over the column of pitch sums (semitone_factor_column: the
// same bits, once for a pitch that holds still).
void front_smoothing_and_pitch(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  const float* const s_pitch = voice_sum_column(b, mod_sum::kPitch);
  float d_cut = r.d_cut, d_res = r.d_res, a_cut = r.a_cut, a_res = r.a_res, vca = r.vca;
  float depth = r.depth, level_now = r.level_now, glide = r.glide;
  bool smoothing_on = r.smoothing_on;
  const float k = v.smoothing.coeff;
  const auto& t = v.smoothing.target;
  const float glide_k = v.glide_factor;
  const float mpe_bend = v.mpe_bend;
  // Smoothing at rest stays at rest through the chunk (only a patch change between blocks
  // starts it): its columns hold the values as they stand, which the later stages may take
  // as single values. Only the columns a stage reads are filled: the filters' for a filter
  // that is on, the FM depth for an FM pass with modulators; the amplifier takes its two as
  // single values (front_amp_settings fills them where it needs columns).
  const bool at_rest = !smoothing_on;
  r.smoothing_still = at_rest;
  if (at_rest) {
    const VoicePlan& p = b.plan;
    if (p.d_on) {
      fill_column(c.sm_dcut, d_cut, m);
      fill_column(c.sm_dres, d_res, m);
    }
    if (p.a_on) {
      fill_column(c.sm_acut, a_cut, m);
      fill_column(c.sm_ares, a_res, m);
    }
    if (p.fm_mod_count) fill_column(c.sm_depth, depth, m);
  } else {
    for (std::size_t i = 0; i < m; ++i) {
      // Smoothing of live patch changes.
      if (smoothing_on) {
        bool moving = false;
        moving |= smooth_step(d_cut, t[VoiceSmoothing::kDCutoff], k, 0.001f);
        moving |= smooth_step(d_res, t[VoiceSmoothing::kDReso], k, 0.001f);
        moving |= smooth_step(a_cut, t[VoiceSmoothing::kACutoff], k, 0.001f);
        moving |= smooth_step(a_res, t[VoiceSmoothing::kAReso], k, 0.001f);
        moving |= smooth_step(vca, t[VoiceSmoothing::kVcaLevel], k, 0.001f);
        moving |= smooth_step(depth, t[VoiceSmoothing::kFmDepth], k, 0.000001f);
        moving |= smooth_step(level_now, t[VoiceSmoothing::kPatchLevel], k, 0.000001f);
        smoothing_on = moving;
      }
      c.sm_dcut[i] = d_cut;
      c.sm_dres[i] = d_res;
      c.sm_acut[i] = a_cut;
      c.sm_ares[i] = a_res;
      c.sm_vca[i] = vca;
      c.sm_depth[i] = depth;
      c.sm_level[i] = level_now;
    }
  }
  // The pitch sums: the glide decays towards 0 and snaps to it (a glide at 0 stays there).
  float* const pitch = c.pitch_buf;
  r.pitch_still = glide == 0.0f && b.plan.slot_still[mod_sum::kPitch];
  if (r.pitch_still) {
    fill_column(pitch, voice_maths::semitone_factor(glide + s_pitch[0] + mpe_bend), m);
  } else if (glide != 0.0f) {
    for (std::size_t i = 0; i < m; ++i) {
      if (glide != 0.0f) {
        glide *= glide_k;
        if (std::fabs(glide) < 0.0001f) glide = 0.0f;
      }
      pitch[i] = glide + s_pitch[i] + mpe_bend;
    }
    voice_maths::semitone_factor_column(pitch, pitch, m);
  } else {
    column_lanes(
        pitch, m, [&](std::size_t i) { return glide + at(s_pitch, i) + mpe_bend; },
        [&](std::size_t i) { return glide + s_pitch[i] + mpe_bend; });
    voice_maths::semitone_factor_column(pitch, pitch, m);
  }
  r.d_cut = d_cut, r.d_res = d_res, r.a_cut = a_cut, r.a_res = a_res, r.vca = vca;
  r.depth = depth, r.level_now = level_now, r.glide = glide;
  r.smoothing_on = smoothing_on;
}

namespace {

// A settings column whose inputs all hold one value over the chunk (still sum slots, smoothing
// at rest, settings) holds f's value at the first sample in every sample: worked out once
// with the same operations and filled. Otherwise settings_column.
template <typename F>
inline void settings_column_or_fill(float* __restrict out, std::size_t m, bool still, F f) {
  if (still) {
    fill_column(out, f(filter_common::At1{0}), m);
  } else {
    filter_common::settings_column(out, m, f);
  }
}

// A filter's cutoff column on the 0..128 scale: the cutoff sum, the envelope and LFO amounts
// (each with its sum) times their modulators, the key tracking and the smoothed setting.
inline void cutoff_column(float* __restrict out, const float* sc, const float* se, const float* env,
                          const float* sl, const float* lfo, float env_amt, float lfo_amt, float key,
                          const float* smoothed, std::size_t m) {
  filter_common::settings_column(out, m, [&](auto at) {
    return filter_common::held(
        at(sc) + (at(se) + at(env_amt)) * at(env) + (at(sl) + at(lfo_amt)) * at(lfo) + at(key) + at(smoothed), 0.0f,
        128.0f);
  });
}

// The digital filter's setting columns: cutoff (in Hz), resonance, morph, drive and level.
void digital_filter_settings(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  const auto sum = [&b](std::size_t slot) { return voice_sum_column(b, slot); };
  const float* const e1 = c.env_col[0];
  const float* const lfo1 = p.lfo_needed[0] ? c.lfo_buf[0] : kZeroColumn.data();
  const float* const sc = sum(mod_sum::kCutoff);
  const float* const se = sum(mod_sum::kDEnvAmt);
  const float* const sl = sum(mod_sum::kDLfoAmt);
  const float* const sr = sum(mod_sum::kDReso);
  const float* const sm = sum(mod_sum::kDMorph);
  const float* const sd = sum(mod_sum::kDDrive);
  const float* const sv = sum(mod_sum::kDLevel);
  const float env_amt = v.dfilter.env_amt;
  const float lfo_amt = v.dfilter.lfo_amt;
  const float morph_drive = v.dfilter.morph_drive;
  const float lvl = v.dfilter.level;
  const float d_key = p.d_key;
  cutoff_column(c.cut_col, sc, se, e1, sl, lfo1, env_amt, lfo_amt, d_key, c.sm_dcut, m);
  using filter_common::held;
  const bool at_rest = r.smoothing_still;
  const auto& still = p.slot_still;
  settings_column_or_fill(c.d_rs, m, at_rest && still[mod_sum::kDReso],
                          [&](auto at) { return held(at(sr) + at(c.sm_dres), 0.0f, 128.0f) / at(128.0f); });
  settings_column_or_fill(c.d_mo, m, still[mod_sum::kDMorph],
                          [&](auto at) { return held(at(sm) + at(morph_drive), 0.0f, 128.0f) / at(128.0f); });
  if (p.d_kind_drives) {
    settings_column_or_fill(c.d_dr, m, still[mod_sum::kDDrive],
                            [&](auto at) { return held((at(morph_drive) + at(sd)) / at(128.0f), 0.0f, 1.0f); });
  } else {
    fill_column(c.d_dr, 0.0f, m);
  }
  settings_column_or_fill(c.d_lv, m, still[mod_sum::kDLevel],
                          [&](auto at) { return held((at(sv) + at(lvl)) / at(64.0f), 0.0f, 2.0f); });
  filter_common::cutoff_hz_column(c.cut_col, r.d_cut_prev, r.d_cut_hz, c.d_hz, m, false, 0.0f, 0.0f);
}

// The analog filter's setting columns: cutoff (in Hz, held below the rate's limit),
// resonance and pre-drive.
void analog_filter_settings(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  const auto sum = [&b](std::size_t slot) { return voice_sum_column(b, slot); };
  const float* const e2 = c.env_col[1];
  const float* const lfo2 = p.lfo_needed[1] ? c.lfo_buf[1] : kZeroColumn.data();
  const float* const sc = sum(mod_sum::kACutoff);
  const float* const se = sum(mod_sum::kAEnvAmt);
  const float* const sl = sum(mod_sum::kALfoAmt);
  const float* const sr = sum(mod_sum::kAReso);
  const float* const sp = sum(mod_sum::kAPreDrive);
  const float env_amt = v.afilter.env_amt;
  const float lfo_amt = v.afilter.lfo_amt;
  const float pre = v.afilter.pre_drive;
  const float a_key = p.a_key;
  cutoff_column(c.cut_col, sc, se, e2, sl, lfo2, env_amt, lfo_amt, a_key, c.sm_acut, m);
  using filter_common::held;
  const auto& still = p.slot_still;
  settings_column_or_fill(c.a_pr, m, still[mod_sum::kAPreDrive],
                          [&](auto at) { return held((at(sp) + at(pre)) / at(128.0f), 0.0f, 1.0f); });
  settings_column_or_fill(c.a_rs, m, r.smoothing_still && still[mod_sum::kAReso], [&](auto at) {
    return held(held(at(sr) + at(c.sm_ares), 0.0f, 128.0f) / at(128.0f), 0.0f, 1.0f);
  });
  const float hi = p.analog_hi;
  filter_common::cutoff_hz_column(c.cut_col, r.a_cut_prev, r.a_cut_hz, c.a_hz, m, true, 10.0f, hi);
}

}  // namespace

// The filter settings (a bypassed filter is not set: nothing reads its record until it is
// switched on, and then the next sample sets it afresh).
void front_filter_settings(VoiceBlock& b, std::size_t m) {
  if (b.plan.d_on) digital_filter_settings(b, m);
  if (b.plan.a_on) analog_filter_settings(b, m);
}

// The amplifier gain, the output pan gains and the wave position.
void front_amp_settings(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  const float* const sg = voice_sum_column(b, mod_sum::kVcaLevel);
  const float* const sa = voice_sum_column(b, mod_sum::kLevel);
  const float* const s3 = voice_sum_column(b, mod_sum::kVcaLfo3);
  const float* const af = p.level_direct ? c.amp_col : kOneColumn.data();
  const float* const lfo3 = p.lfo_needed[2] ? c.lfo_buf[2] : kZeroColumn.data();
  const float lfo3_amount = v.amp.lfo3_amount;
  const float amp_vel = p.amp_vel, amp_pat = p.amp_pat, amp_init = p.amp_init;
  // The LFO 3 factor max0(1 + (sum + amount) / 64 x LFO 3) holds one value over the chunk when
  // its sum does and LFO 3 is not read (its column of zeros), or when the coefficient is a zero:
  // an LFO's values are finite (a bounded wave times factors held to 0..1), so the product is
  // a zero and the factor 1 in every sample.
  const bool lfo3_still =
      p.slot_still[mod_sum::kVcaLfo3] && (!p.lfo_needed[2] || (s3[0] + lfo3_amount) / 64.0f == 0.0f);
  // With the smoothed values and every sum but the amplitude's holding one value over the
  // chunk (and no amplitude factor of the direct destinations: x 1 is x), the level, the
  // gain and the LFO 3 factor are worked out once; the amplitude column then gives the gain.
  const bool shape_still =
      b.run.smoothing_still && p.slot_still[mod_sum::kVcaLevel] && lfo3_still && !p.level_direct;
  if (shape_still) {
    const float L = b.run.level_now;
    const float G = clampf(clampf(b.run.vca / 128.0f, 0.0f, 1.0f) + sg[0] / 128.0f, 0.0f, 1.0f);
    const float cap = G * L;
    const float lfo3_factor = max0(1.0f + (s3[0] + lfo3_amount) / 64.0f * lfo3[0]);
    // std::min(x, cap) is cap < x ? cap : x.
    column_lanes(
        c.gain_buf, m,
        [&](std::size_t i) {
          const Lanes A = clampf_lanes(at(sa, i), 0.0f, 1.0f) * amp_vel * amp_pat * lfo3_factor + amp_init;
          return lt_or(lanes::broadcast<Lanes>(cap), max0_lanes(G * A * L));
        },
        [&](std::size_t i) {
          const float A = clampf(sa[i], 0.0f, 1.0f) * amp_vel * amp_pat * lfo3_factor + amp_init;
          return std::min(max0(G * A * L), cap);
        });
  } else {
    if (b.run.smoothing_still) {
      fill_column(c.sm_vca, b.run.vca, m);
      fill_column(c.sm_level, b.run.level_now, m);
    }
    column_lanes(
        c.gain_buf, m,
        [&](std::size_t i) {
          const Lanes L = at(c.sm_level, i);
          const Lanes G = clampf_lanes(clampf_lanes(at(c.sm_vca, i) / 128.0f, 0.0f, 1.0f) + at(sg, i) / 128.0f, 0.0f, 1.0f);
          const Lanes cap = G * L;
          const Lanes A = clampf_lanes(at(sa, i), 0.0f, 1.0f) * amp_vel * amp_pat *
                              max0_lanes(1.0f + (at(s3, i) + lfo3_amount) / 64.0f * at(lfo3, i)) +
                          amp_init;
          return lt_or(cap, max0_lanes(G * A * L * at(af, i)));
        },
        [&](std::size_t i) {
          const float L = c.sm_level[i];
          const float G = clampf(clampf(c.sm_vca[i] / 128.0f, 0.0f, 1.0f) + sg[i] / 128.0f, 0.0f, 1.0f);
          const float cap = G * L;
          const float A =
              clampf(sa[i], 0.0f, 1.0f) * amp_vel * amp_pat * max0(1.0f + (s3[i] + lfo3_amount) / 64.0f * lfo3[i]) +
              amp_init;
          return std::min(max0(G * A * L * af[i]), cap);
        });
  }
  if (p.pan_moves) {
    const float* const sp = voice_sum_column(b, mod_sum::kPan);
    const float pan = v.pan;
    for (std::size_t i = 0; i < m; ++i) c.outr_buf[i] = clampf(sp[i] + pan, 0.0f, 1.0f);
    for (std::size_t i = 0; i < m; ++i) c.outl_buf[i] = std::sqrt(1.0f - c.outr_buf[i]);
    for (std::size_t i = 0; i < m; ++i) c.outr_buf[i] = std::sqrt(c.outr_buf[i]);
  } else {
    fill_column(c.outl_buf, p.fixed_out_l, m);
    fill_column(c.outr_buf, p.fixed_out_r, m);
  }
  const float* const ss = voice_sum_column(b, mod_sum::kScan);
  const float wave_pos_base = v.wave_pos_base;
  if (p.slot_still[mod_sum::kScan]) {
    fill_column(c.wpos_col, max0(ss[0] + wave_pos_base), m);
  } else {
    column_lanes(
        c.wpos_col, m, [&](std::size_t i) { return max0_lanes(at(ss, i) + wave_pos_base); },
        [&](std::size_t i) { return max0(ss[i] + wave_pos_base); });
  }
}

namespace {

// The envelope column an oscillator or noise follows (idx its own-envelope index).
inline const float* followed_envelope(const VoiceColumns& c, EnvSource s, std::size_t idx) {
  switch (s) {
    case EnvSource::Self: return c.own_buf[idx];
    case EnvSource::Env2: return c.env_buf[1];
    case EnvSource::Env3: return c.env_buf[2];
    default: return c.env_buf[0];
  }
}

// An oscillator's ratio column: the power of two of its ratio sums (once for a ratio that
// holds still), in rho_buf; a ratio no route writes is 1 throughout, and the stages read the
// constant column of ones for it instead (b.rho_of). True when the column holds one value
// over the chunk.
bool ratio_column(VoiceBlock& b, std::size_t o, std::size_t m) {
  const VoicePlan& p = b.plan;
  float* const rho = b.col.rho_buf[o];
  if (!p.slot_written[mod_sum::kAllOscRatio] && !p.slot_written[mod_sum::kRatio + o]) {
    b.rho_of[o] = kOneColumn.data();
    return true;
  }
  b.rho_of[o] = rho;
  const float* const sar = voice_sum_column(b, mod_sum::kAllOscRatio);
  const float* const sr = voice_sum_column(b, mod_sum::kRatio + o);
  if (p.slot_still[mod_sum::kAllOscRatio] && p.slot_still[mod_sum::kRatio + o]) {
    fill_column(rho, voice_maths::semitone_factor(sar[0] + sr[0]), m);
    return true;
  }
  column_lanes(
      rho, m, [&](std::size_t i) { return at(sar, i) + at(sr, i); }, [&](std::size_t i) { return sar[i] + sr[i]; });
  voice_maths::semitone_factor_column(rho, rho, m);
  return false;
}

}  // namespace

// Each oscillator's level, mix level, ratio and frequency (and a super wave's detune spread).
void front_osc_settings(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  const float* const sai = voice_sum_column(b, mod_sum::kAllOscInitial);
  const float* const sal = voice_sum_column(b, mod_sum::kAllOscLevel);
  // The last mix level column worked out from a moving sum, and its level.
  const float* mu_done = nullptr;
  float mu_level = 0.0f;
  // The last level column worked out from still sums: its envelope column and terms.
  const float* lam_done = nullptr;
  const float* lam_env = nullptr;
  float lam_a = 0.0f, lam_el = 0.0f;
  for (std::size_t j = 0; j < p.on_count; ++j) {
    const std::size_t o = p.on_order[j];
    const VoicePlan::OscFront& os = p.osc_front[o];  // the record's settings, held together
    const float* const e = followed_envelope(c, os.env_source, o);
    const float* const si = voice_sum_column(b, mod_sum::kInitialLevel + o);
    const float* const se = voice_sum_column(b, mod_sum::kEnvLevel + o);
    const float vp = p.osc_vp[o];
    const float init = os.initial_level;
    const float env_level = os.env_level;
    const float level = os.level;
    float* const lam = c.lam_buf[o];
    float* const mu = c.mu_buf[o];
    // One output per loop: each loop then vectorises (the optimiser checks every pair of
    // buffers for overlap, and gives up past a few). The terms of sums that hold one value
    // over the chunk are worked out once (the same operations on the same values).
    const bool init_still = p.slot_still[mod_sum::kAllOscInitial] && p.slot_still[mod_sum::kInitialLevel + o];
    if (init_still && p.slot_still[mod_sum::kEnvLevel + o]) {
      const float a = vp * (sai[0] + init + si[0]);
      const float el = env_level + se[0];
      if (lam_done && voice_maths::same_bits(lam_a, a) && voice_maths::same_bits(lam_el, el) &&
          (lam_env == e || std::memcmp(lam_env, e, m * sizeof(float)) == 0)) {
        // The same terms over the same envelope values (the same envelope, or an own envelope
        // that ran as the one before it, bit for bit): the column of the oscillator before.
        b.lam_of[o] = lam_done;
      } else {
        column_lanes(
            lam, m, [&](std::size_t i) { return clampf_lanes(a + at(e, i) * el, 0.0f, 128.0f) / 128.0f; },
            [&](std::size_t i) { return clampf(a + e[i] * el, 0.0f, 128.0f) / 128.0f; });
        lam_done = lam;
        b.lam_of[o] = lam;
        lam_env = e;
        lam_a = a;
        lam_el = el;
      }
    } else {
      b.lam_of[o] = lam;
      column_lanes(
          lam, m,
          [&](std::size_t i) {
            return clampf_lanes(vp * (at(sai, i) + init + at(si, i)) + at(e, i) * (env_level + at(se, i)), 0.0f,
                                128.0f) /
                   128.0f;
          },
          [&](std::size_t i) {
            return clampf(vp * (sai[i] + init + si[i]) + e[i] * (env_level + se[i]), 0.0f, 128.0f) / 128.0f;
          });
    }
    if (p.slot_still[mod_sum::kAllOscLevel]) {
      b.mu_of[o] = mu;
      fill_column(mu, clampf(sal[0] + level, 0.0f, 2.0f), m);
    } else if (mu_done && voice_maths::same_bits(mu_level, level)) {
      // The same level over the same sums: the column of the oscillator before.
      b.mu_of[o] = mu_done;
    } else {
      b.mu_of[o] = mu;
      column_lanes(
          mu, m, [&](std::size_t i) { return clampf_lanes(at(sal, i) + level, 0.0f, 2.0f); },
          [&](std::size_t i) { return clampf(sal[i] + level, 0.0f, 2.0f); });
      mu_done = mu;
      mu_level = level;
    }
    const bool rho_still = ratio_column(b, o, m);
    const float* const rho = b.rho_of[o];
    const float inc = os.increment;
    float* const f = c.f_buf[o];
    const float* const pitch = c.pitch_buf;
    if (rho_still) {
      const float k = rho[0] * inc;
      if (b.run.pitch_still) {
        fill_column(f, k * pitch[0], m);
      } else {
        column_lanes(
            f, m, [&](std::size_t i) { return k * at(pitch, i); }, [&](std::size_t i) { return k * pitch[i]; });
      }
    } else {
      column_lanes(
          f, m, [&](std::size_t i) { return at(rho, i) * inc * at(pitch, i); },
          [&](std::size_t i) { return rho[i] * inc * pitch[i]; });
    }
    if (!os.super) continue;
    float* const d = c.det_buf[o];
    if (p.super_detune_moves[o]) {
      const float* const sd = voice_sum_column(b, mod_sum::kDetune + o);
      const float detune = v.oscs[o].source.super_source.detune;
      if (p.slot_still[mod_sum::kDetune + o]) {
        fill_column(d, super_detune_spread(clampf(detune + sd[0], 0.0f, 1.0f)), m);
      } else {
        for (std::size_t i = 0; i < m; ++i) d[i] = super_detune_spread(clampf(detune + sd[i], 0.0f, 1.0f));
      }
    } else {
      fill_column(d, p.super_spread[o], m);
    }
  }
}

// What the mixer takes of the noises (level, amplitude, pan gains), and the ring amount.
void front_noise_settings(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  for (std::size_t j = 0; j < p.noise_on_count; ++j) {
    const std::size_t k = p.noise_on_list[j];
    const VoiceNoise& nz = v.noises[k];
    const std::size_t idx = kVoiceOscCount + k;
    const float* const e = followed_envelope(c, nz.env_source, idx);
    const float* const sn = voice_sum_column(b, mod_sum::kNoiseLevel + k);
    const float* const si = voice_sum_column(b, mod_sum::kInitialLevel + idx);
    const float* const se = voice_sum_column(b, mod_sum::kEnvLevel + idx);
    const float* const sp = voice_sum_column(b, mod_sum::kNoisePan + k);
    const float level = nz.level;
    const float pat = p.noise_pat[k];
    const float vel = p.noise_vel[k];
    const float init = nz.initial_level;
    const float env_level = nz.env_level;
    const float npan = nz.pan;
    // The level and the pan of a noise no moving route reaches hold one value (worked out
    // once, the pan's roots too: the lanes' roots are the single ones' bits).
    if (p.slot_still[mod_sum::kNoiseLevel + k]) {
      fill_column(c.nz_nu[k], clampf(level + sn[0], 0.0f, 1.0f), m);
    } else {
      column_lanes(
          c.nz_nu[k], m, [&](std::size_t i) { return clampf_lanes(level + at(sn, i), 0.0f, 1.0f); },
          [&](std::size_t i) { return clampf(level + sn[i], 0.0f, 1.0f); });
    }
    column_lanes(
        c.nz_al[k], m,
        [&](std::size_t i) {
          return clampf_lanes(pat * (init + at(si, i)) * vel + at(e, i) * (env_level + at(se, i)), 0.0f, 128.0f);
        },
        [&](std::size_t i) {
          return clampf(pat * (init + si[i]) * vel + e[i] * (env_level + se[i]), 0.0f, 128.0f);
        });
    if (p.slot_still[mod_sum::kNoisePan + k]) {
      const float q = clampf(npan + sp[0], 0.0f, 1.0f);
      fill_column(c.nz_p[k], q, m);
      fill_column(c.nz_gl[k], std::sqrt(1.0f - q), m);
      fill_column(c.nz_gr[k], std::sqrt(q), m);
    } else {
      column_lanes(
          c.nz_p[k], m, [&](std::size_t i) { return clampf_lanes(npan + at(sp, i), 0.0f, 1.0f); },
          [&](std::size_t i) { return clampf(npan + sp[i], 0.0f, 1.0f); });
      pan_roots(c.nz_p[k], c.nz_gl[k], c.nz_gr[k], m);
    }
  }
  const float* const sr = voice_sum_column(b, mod_sum::kRing);
  const float ring_amount = v.ring_amount;
  if (p.slot_still[mod_sum::kRing]) {
    fill_column(c.ring_buf, clampf(sr[0] + ring_amount, 0.0f, 1.0f), m);
  } else {
    column_lanes(
        c.ring_buf, m, [&](std::size_t i) { return clampf_lanes(at(sr, i) + ring_amount, 0.0f, 1.0f); },
        [&](std::size_t i) { return clampf(sr[i] + ring_amount, 0.0f, 1.0f); });
  }
}

namespace {

// The FM pass of one sample in the general loop: each modulator in turn acts on its carriers
// by its mode (one loop over its carriers per mode; each carrier's update stands alone), then
// the pulse-width pass reads the pulse carriers again with the widened width.
void fm_pass_general(VoiceBlock& b, std::size_t i) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  const VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  r.ring_factor.fill(1.0f);
  r.pd_sum.fill(0.0f);
  r.pd_shape.fill(0);
  const float D = c.sm_depth[i];
  for (std::size_t k = 0; k < kVoiceOscCount; ++k) v.oscs[k].pm_sum = 0.0f;
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    const std::size_t mm = p.fm_mods[j];
    VoiceOsc& mo = v.oscs[mm];
    const float mu_m = mo.on ? b.mu_of[mm][i] : 0.0f;
    const float x = mo.on ? D * mu_m * r.o_mono[mm] : 0.0f;
    const bool active = mo.on && mu_m > 0.000001f && D > 0.000001f;
    const bool rising = x > 0.0f && mo.fm_sign <= 0.0f;
    const FmMode mode = mo.fm_mode;
    const std::uint8_t* const links = p.fm_links[j].data();
    const std::size_t link_count = p.fm_link_count[j];
    switch (mode) {
      case FmMode::Phase:
        for (std::size_t t = 0; t < link_count; ++t) v.oscs[links[t]].pm_sum += x * p.share[links[t]];
        break;
      case FmMode::Ring:
        if (active) {
          for (std::size_t t = 0; t < link_count; ++t) r.ring_factor[links[t]] *= x;
        }
        break;
      case FmMode::PulseWidth: break;
      case FmMode::Sync:
        if (rising) {
          for (std::size_t t = 0; t < link_count; ++t) v.oscs[links[t]].phase = v.oscs[links[t]].start_phase;
        }
        break;
      case FmMode::PdSquare:
      case FmMode::PdSaw:
      case FmMode::PdPulse:
        for (std::size_t t = 0; t < link_count; ++t) {
          const std::size_t k = links[t];
          r.pd_sum[k] += std::fabs(x * p.share[k]);
          r.pd_shape[k] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) - 4);
        }
        break;
      case FmMode::Frequency:
      default:
        for (std::size_t t = 0; t < link_count; ++t) {
          VoiceOsc& co = v.oscs[links[t]];
          co.phase += x * p.share[links[t]] * co.increment;
        }
        break;
    }
    mo.fm_sign = voice_maths::fm_sign_of(x);
  }
  if (p.pw_mod < 0) return;
  const std::size_t mm = static_cast<std::size_t>(p.pw_mod);
  const float a = v.oscs[mm].on ? D * r.o_mono[mm] * b.mu_of[mm][i] * 0.5f : 0.0f;
  const MipTable* const saw = p.saw;
  const float P = c.pitch_buf[i];
  for (std::size_t j = 0; j < p.pw_carrier_count; ++j) {
    const std::size_t k = p.pw_carriers[j];
    VoiceOsc& co = v.oscs[k];
    const float w =
        clampf(clampf(co.width + voice_sum_column(b, mod_sum::kWidth + k)[i], 0.02f, 0.98f) + a, 0.02f, 0.98f);
    if (!saw || saw->levels.empty()) continue;
    const std::uint64_t lv = cached_table_level(co.table_level, co.table_freq, std::fabs(P * co.increment),
                                                [saw](float x) { return mip_level_choice(*saw, x); });
    const auto& tab = saw->levels[std::min<std::size_t>(lv, saw->levels.size() - 1)].table;
    float out = pulse_read(tab.data(), tab.size(), co.phase, w) * b.lam_of[k][i];
    if (co.invert) out = -out;
    r.o_mono[k] = out;
  }
}

// The phase advance of one sample, phase distortion included; an oscillator that is off
// moves at its base increment.
void phase_advance_general(VoiceBlock& b, std::size_t i) {
  Voice& v = *b.voice;
  const VoiceRun& r = b.run;
  const float P = b.col.pitch_buf[i];
  if (b.plan.pd_possible) {
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      VoiceOsc& os = v.oscs[o];
      float speed = 1.0f;
      if (r.pd_shape[o] != 0) {
        const float dd = std::min(r.pd_sum[o], 1.0f);
        if (dd > 0.0001f) {
          const float ph = clampf(os.phase, 0.0f, 0.9999f);
          const float z = 2.0f * ph - 1.0f;
          const float q = ph < 0.5f ? 1.0f : -1.0f;
          const float y = r.pd_shape[o] == 1 ? q : (r.pd_shape[o] == 2 ? z : z * q);
          speed = clampf(1.0f + 2.0f * dd * y, 0.05f, 4.0f);
        }
      }
      os.phase = voice_maths::wrap_once(os.phase + speed * P * os.increment * b.rho_of[o][i]);
    }
  } else {
    // Speed 1: 1 x P x increment x ratio is exactly P x increment x ratio.
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      VoiceOsc& os = v.oscs[o];
      os.phase = voice_maths::wrap_once(os.phase + P * os.increment * b.rho_of[o][i]);
    }
  }
}

}  // namespace

// The plain waves, the FM section and the phases, sample by sample, in the general form
// (every FM mode; the other sources play after the loop).
void front_waves_general(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  for (std::size_t i = 0; i < m; ++i) {
    const float wave_pos = c.wpos_col[i];
    // Oscillator pass, in the layout's processing order.
    for (std::size_t j = 0; j < p.on_count; ++j) {
      const std::size_t o = p.on_order[j];
      VoiceOsc& os = v.oscs[o];
      os.phase += os.pm_sum - os.pm_applied;
      os.pm_applied = os.pm_sum;
      if (os.source.kind != OscSource::Wave) continue;
      const float lambda = b.lam_of[o][i];
      const float fa = std::max(std::fabs(c.f_buf[o][i]), 1e-9f);
      const float theta =
          os.phase + clampf(os.feedback + voice_sum_column(b, mod_sum::kFeedback + o)[i], 0.0f, 1.0f) * os.prev_out;
      float s = plain_wave_sample(b, os, o, i, theta, fa, wave_pos);
      if (os.invert) s = -s;
      os.prev_out = s;
      const float mono_out = s * lambda;
      r.o_mono[o] = mono_out;
      if (v.layout.carriers[o]) r.peaks[o] = std::max(r.peaks[o], std::fabs(mono_out * b.mu_of[o][i]));
    }
    if (p.fm_mod_count) fm_pass_general(b, i);
    // What the mixer takes of the plain waves.
    for (std::size_t j = 0; j < p.wave_mix_count; ++j) {
      const std::size_t o = p.wave_mix_list[j];
      c.wave_buf[o][i] = r.o_mono[o] * r.ring_factor[o];
    }
    phase_advance_general(b, i);
    ++r.count;
  }
}

// The sources other than the plain wave over the chunk, from their frequency columns; the
// pluck and six-operator ones only get theirs (in Hz) here: the sources stage renders them.
void front_other_sources(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  const float rate = v.sample_rate;
  for (std::size_t j = 0; j < p.source_count; ++j) {
    const std::size_t o = p.source_list[j];
    VoiceOsc& os = v.oscs[o];
    float* sl = c.srcl_buf[o];
    float* sr = c.srcr_buf[o];
    const float* f = c.f_buf[o];
    switch (os.source.kind) {
      case OscSource::Super:
        render_super_block(os.source.super_source, f, c.det_buf[o], p.super_gains[o], os.frame_position, sl, sr,
                           m);
        break;
      case OscSource::Pluck:
      case OscSource::SixOp:
        column_lanes(
            sr, m, [&](std::size_t i) { return at(f, i) * rate; }, [&](std::size_t i) { return f[i] * rate; });
        continue;
      case OscSource::SampleZone:
        os.source.zones.render_columns(f, rate, sl, sr, m);
        break;
      default:
        fill_column(sl, 0.0f, m);
        fill_column(sr, 0.0f, m);
        break;
    }
    if (os.invert) {
      for (std::size_t i = 0; i < m; ++i) {
        sl[i] = -sl[i];
        sr[i] = -sr[i];
      }
    }
  }
}

}  // namespace moravox
