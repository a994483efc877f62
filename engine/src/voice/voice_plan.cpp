#include "voice/voice_plan.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "voice/voice_maths.hpp"

namespace moravox {

namespace {

using voice_maths::clampf;
using voice_maths::kKeytrackScale;
using voice_maths::max0;

// The same LFO direct destinations (amounts bit for bit).
bool same_direct(const CompiledLfoDirect& a, const CompiledLfoDirect& b) {
  if (a.count != b.count) return false;
  for (std::size_t i = 0; i < a.count; ++i) {
    const CompiledLfoDirect::Entry& x = a.entries[i];
    const CompiledLfoDirect::Entry& y = b.entries[i];
    if (x.lfo != y.lfo || x.dest != y.dest ||
        std::bit_cast<std::uint32_t>(x.amount) != std::bit_cast<std::uint32_t>(y.amount)) {
      return false;
    }
  }
  return true;
}

// The same float bits (a NaN key never matches, so its power is always worked out).
inline bool same_setting(float key, float value) {
  return key == value && std::bit_cast<std::uint32_t>(key) == std::bit_cast<std::uint32_t>(value);
}

// The fade that ends the voice: the samples up to the one where the fade gain reaches 0.
void plan_length(const Voice& v, std::size_t n, VoicePlan& p) {
  p.n_run = n;
  p.fade_ends = false;
  if (!(v.fade_step > 0.0f)) return;
  float g = v.fade_gain;
  for (std::size_t i = 0; i < n; ++i) {
    g -= v.fade_step;
    if (g <= 0.0f) {
      p.n_run = i + 1;
      p.fade_ends = true;
      return;
    }
  }
}

// The compiled routes, the LFO direct destinations and the modulators the block must step.
void plan_modulators(const Voice& v, VoicePlan& p) {
  // The compile writes every field of the matrix it reads later and the block constants of
  // the static sources; the other source slots are read from their columns, never from here.
  const ModStaticInputs static_inputs{v.velocity, v.key, v.poly_pressure, v.controllers.data(),
                                      v.voicemod, v.mpe_bend, v.mpe_timbre, v.mpe_timbre_unipolar,
                                      v.seqmod};
  p.routes_same = recompile_mod_matrix(v.routes, static_inputs, p.matrix, p.src, p.routes_seen);
  const CompiledMatrix& matrix = p.matrix;

  p.direct = {};
  for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
    if (v.lfo_dest[k] != LfoDest::Off && v.lfo_amount[k] != 0.0f &&
        static_cast<std::uint8_t>(v.lfo_dest[k]) < kLfoDestCount) {
      p.direct.entries[p.direct.count++] = {static_cast<std::uint8_t>(k), v.lfo_dest[k], v.lfo_amount[k]};
    }
  }

  p.level_direct = false;
  for (std::size_t i = 0; i < p.direct.count; ++i) p.level_direct |= p.direct.entries[i].dest == LfoDest::Level;

  p.env_needed = matrix.env_used;
  p.env_needed[0] = true;
  p.lfo_needed = matrix.lfo_used;
  for (std::size_t i = 0; i < p.direct.count; ++i) p.lfo_needed[p.direct.entries[i].lfo] = true;
  if (v.dfilter.lfo_amt != 0.0f || matrix.dst_used[mod_sum::kDLfoAmt]) p.lfo_needed[0] = true;
  if (v.afilter.lfo_amt != 0.0f || matrix.dst_used[mod_sum::kALfoAmt]) p.lfo_needed[1] = true;
  if (v.afilter.env_amt != 0.0f || matrix.dst_used[mod_sum::kAEnvAmt]) p.env_needed[1] = true;
  if (v.amp.lfo3_amount != 0.0f || matrix.dst_used[mod_sum::kVcaLfo3]) p.lfo_needed[2] = true;
  std::array<bool, kVoiceMeterCount> own_env_needed = matrix.osc_env_used;
  const auto mark_env_source = [&](EnvSource s, std::size_t own) {
    switch (s) {
      case EnvSource::Self: own_env_needed[own] = true; break;
      case EnvSource::Env2: p.env_needed[1] = true; break;
      case EnvSource::Env3: p.env_needed[2] = true; break;
      default: break;
    }
  };
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    if (v.oscs[o].on) mark_env_source(v.oscs[o].env_source, o);
  }
  for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
    if (v.noises[k].on) mark_env_source(v.noises[k].env_source, kVoiceOscCount + k);
  }

  p.env_list_count = 0;
  for (std::size_t e = 0; e < kVoiceEnvCount; ++e) {
    if (p.env_needed[e]) p.env_list[p.env_list_count++] = static_cast<std::uint8_t>(e);
  }
  p.own_env_count = 0;
  for (std::size_t j = 0; j < kVoiceMeterCount; ++j) {
    if (own_env_needed[j]) p.own_env_list[p.own_env_count++] = static_cast<std::uint8_t>(j);
  }
}

// The sum slots. The sums start at 0 every sample. Slots nothing writes stay 0 all block; the
// slots of the direct destinations are cleared each chunk; a slot that only routes write is
// set by its first route (0 + amount x value, the same bits as a cleared slot plus the
// product) and the later routes add to it in route order. Routes to different slots are
// independent, so running the first writers ahead of the others changes no sum. The routes to
// an LFO's rate, level or depth run with the LFOs they control; the others run as columns.
void plan_sum_slots(VoicePlan& p) {
  const CompiledMatrix& matrix = p.matrix;
  p.slot_taken = {};
  p.direct_slot_count = 0;
  for (std::size_t d = 0; d < p.direct.count; ++d) {
    const std::size_t slot = lfo_direct_sum_slot(p.direct.entries[d].dest);
    if (slot == mod_sum::kDiscard) continue;  // the level destination scales the amplitude
    if (!p.slot_taken[slot]) {
      p.slot_taken[slot] = true;
      p.direct_slots[p.direct_slot_count++] = static_cast<std::uint16_t>(slot);
    }
  }
  p.slot_written = {};
  for (std::size_t w = 0; w < p.direct_slot_count; ++w) p.slot_written[p.direct_slots[w]] = true;
  p.col_count = 0;
  for (std::size_t r = 0; r < matrix.count; ++r) {
    const CompiledMatrix::Entry& e = matrix.entries[r];
    const bool first = !p.slot_taken[e.dst];
    p.slot_taken[e.dst] = true;
    if (!(e.dst >= mod_sum::kLfoRate && e.dst < mod_sum::kDiscard)) {  // control routes: plan_lfos
      p.col_first[p.col_count] = first;
      p.col_routes[p.col_count++] = e;
      if (first) p.slot_written[e.dst] = true;
    }
  }
  // The column routes grouped by slot, each group in route order (a stable sort by slot):
  // the front sums a slot's routes in one pass.
  for (std::size_t r = 0; r < p.col_count; ++r) p.col_by_slot[r] = static_cast<std::uint8_t>(r);
  for (std::size_t r = 1; r < p.col_count; ++r) {
    const std::uint8_t x = p.col_by_slot[r];
    std::size_t k = r;
    for (; k > 0 && p.col_routes[p.col_by_slot[k - 1]].dst > p.col_routes[x].dst; --k) {
      p.col_by_slot[k] = p.col_by_slot[k - 1];
    }
    p.col_by_slot[k] = x;
  }
  // Which LFOs' unipolar forms some route reads (nothing else reads them), and which
  // envelopes some route reads as the matrix sees them (inverted where asked).
  p.lfo_uni_read = {};
  p.env_route_read = {};
  for (std::size_t r = 0; r < matrix.count; ++r) {
    const std::size_t sl = matrix.entries[r].src;
    if (sl >= mod_src::kLfoUnipolar && sl < mod_src::kOscEnv) p.lfo_uni_read[sl - mod_src::kLfoUnipolar] = true;
    if (sl < mod_src::kEnv1Plain) p.env_route_read[sl - mod_src::kEnv] = true;
  }
  // A slot holds one value over a chunk when every writer adds a block constant: no direct
  // destination, no route from a modulator's column.
  p.slot_still.fill(true);
  for (std::size_t w = 0; w < p.direct_slot_count; ++w) p.slot_still[p.direct_slots[w]] = false;
  for (std::size_t r = 0; r < p.col_count; ++r) {
    if (p.col_routes[r].src < mod_src::kStatic) p.slot_still[p.col_routes[r].dst] = false;
  }
}

// Which LFOs routes control, and how the controlled ones run. An LFO no route controls has
// the same rate and depth control in every sample, so it runs ahead over a chunk; so does one
// whose control routes all read block constants: its sums are the same in every sample, and
// are worked out here once in route order (the first writer sets 0 + amount x value, the
// later ones add), as every sample would work them out. Its routes then leave the control list.
void plan_lfos(const Voice& v, VoicePlan& p) {
  const CompiledMatrix& matrix = p.matrix;
  p.free_lfo_count = 0;
  p.ctl_step_count = 0;
  p.ctl_idle_count = 0;
  std::array<bool, kVoiceLfoCount> fixed{};
  for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
    p.lfo_controlled[k] = matrix.dst_used[mod_sum::kLfoRate + k] || matrix.dst_used[mod_sum::kLfoLevel + k] ||
                          matrix.dst_used[mod_sum::kLfoDepth + k];
    p.free_ctl[k] = {};
    fixed[k] = p.lfo_controlled[k];
  }
  const auto is_control = [](std::size_t dst) { return dst >= mod_sum::kLfoRate && dst < mod_sum::kDiscard; };
  const auto lfo_of_slot = [](std::size_t dst) { return (dst - mod_sum::kLfoRate) % kVoiceLfoCount; };
  for (std::size_t r = 0; r < matrix.count; ++r) {
    const CompiledMatrix::Entry& e = matrix.entries[r];
    if (is_control(e.dst) && e.src < mod_src::kStatic) fixed[lfo_of_slot(e.dst)] = false;
  }
  // The control routes in route order, each slot's first writer marked (no direct destination
  // writes a control slot).
  std::array<bool, mod_sum::kDiscard - mod_sum::kLfoRate> taken{};
  p.ctl_count = 0;
  for (std::size_t r = 0; r < matrix.count; ++r) {
    const CompiledMatrix::Entry& e = matrix.entries[r];
    if (!is_control(e.dst)) continue;
    const bool first = !taken[e.dst - mod_sum::kLfoRate];
    taken[e.dst - mod_sum::kLfoRate] = true;
    const std::size_t k = lfo_of_slot(e.dst);
    if (!fixed[k]) {
      p.ctl_first[p.ctl_count] = first;
      p.ctl_routes[p.ctl_count++] = e;
      continue;
    }
    const std::size_t part = (e.dst - mod_sum::kLfoRate) / kVoiceLfoCount;  // rate, level, depth
    float& sum = part == 0 ? p.free_ctl[k].rate : (part == 1 ? p.free_ctl[k].level : p.free_ctl[k].depth);
    const float x = e.amount * p.src[e.src];
    sum = first ? 0.0f + x : sum + x;
  }
  for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
    if (fixed[k]) p.lfo_controlled[k] = false;
    if (!p.lfo_controlled[k]) {
      p.free_lfos[p.free_lfo_count++] = static_cast<std::uint8_t>(k);
    } else if (p.lfo_needed[k]) {
      p.ctl_step[p.ctl_step_count++] = static_cast<std::uint8_t>(k);
    } else {
      p.ctl_idle[p.ctl_idle_count++] = static_cast<std::uint8_t>(k);
    }
  }
  p.ctl_sums_ahead = v.front_lanes;
  for (std::size_t r = 0; r < p.ctl_count; ++r) {
    const std::size_t sl = p.ctl_routes[r].src;
    if (sl >= mod_src::kLfo && sl < mod_src::kLfoUnipolar && p.lfo_controlled[sl - mod_src::kLfo]) {
      p.ctl_sums_ahead = false;
    }
    if (sl >= mod_src::kLfoUnipolar && sl < mod_src::kOscEnv && p.lfo_controlled[sl - mod_src::kLfoUnipolar]) {
      p.ctl_sums_ahead = false;
    }
  }
}

// The oscillators the sample loop visits, the mixer takes and the source stage renders.
void plan_sources(const Voice& v, VoicePlan& p) {
  const FmLayout& layout = v.layout;
  p.on_count = 0;
  for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
    const std::size_t o = layout.order[j] & 7u;
    if (v.oscs[o].on) p.on_order[p.on_count++] = static_cast<std::uint8_t>(o);
  }
  p.mix_count = 0;
  p.wave_mix_count = 0;
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    const VoiceOsc& os = v.oscs[o];
    if (!os.on || (os.source.kind == OscSource::Wave && !layout.carriers[o])) continue;
    p.mix_list[p.mix_count++] = static_cast<std::uint8_t>(o);
    if (os.source.kind == OscSource::Wave) p.wave_mix_list[p.wave_mix_count++] = static_cast<std::uint8_t>(o);
  }
  p.source_count = 0;
  p.six_op_count = 0;
  for (std::size_t j = 0; j < p.on_count; ++j) {
    const std::uint8_t o = p.on_order[j];
    if (v.oscs[o].source.kind == OscSource::Wave) continue;
    p.source_list[p.source_count++] = o;
    if (v.oscs[o].source.kind == OscSource::SixOp) p.six_op_list[p.six_op_count++] = o;
  }
  p.noise_on_count = 0;
  for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
    if (v.noises[k].on) p.noise_on_list[p.noise_on_count++] = static_cast<std::uint8_t>(k);
  }
}

// The FM section of this layout.
void plan_fm(const Voice& v, VoicePlan& p) {
  const FmLayout& layout = v.layout;
  p.fm_mod_count = 0;
  p.pw_mod = -1;
  for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
    const std::size_t m = layout.order[j] & 7u;
    if (layout.carriers[m] || v.oscs[m].source.kind != OscSource::Wave) continue;
    p.fm_mods[p.fm_mod_count++] = static_cast<std::uint8_t>(m);
    if (v.oscs[m].fm_mode == FmMode::PulseWidth) p.pw_mod = static_cast<int>(m);
  }
  p.fm_link_count = {};
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
      if (layout.links[p.fm_mods[j]][c]) p.fm_links[j][p.fm_link_count[j]++] = static_cast<std::uint8_t>(c);
    }
  }
  p.pw_carrier_count = 0;
  if (p.pw_mod >= 0) {
    for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
      const VoiceOsc& os = v.oscs[c];
      if (layout.carriers[c] && os.on && os.source.kind == OscSource::Wave && os.wave == OscWave::Pulse &&
          !os.wavetable) {
        p.pw_carriers[p.pw_carrier_count++] = static_cast<std::uint8_t>(c);
      }
    }
  }
  // 1 / count for a carrier two or more modulators feed (the quotients worked out once: the
  // same correctly rounded values).
  static constexpr std::array<float, kVoiceOscCount + 1> kShare = [] {
    std::array<float, kVoiceOscCount + 1> t{};
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = k >= 2 ? 1.0f / static_cast<float>(k) : 1.0f;
    return t;
  }();
  for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
    const auto count = layout.modulator_counts[c];
    p.share[c] = count < kShare.size() ? kShare[count] : 1.0f / static_cast<float>(count);
  }
  p.pd_possible = false;
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    const FmMode m = v.oscs[p.fm_mods[j]].fm_mode;
    p.pd_possible |= m == FmMode::PdSquare || m == FmMode::PdSaw || m == FmMode::PdPulse;
  }
}

// The oscillators' and noises' block constants: velocity and pressure factors, mixer gains,
// the super waves' gains and (unless routes move it) detune spread.
void plan_source_constants(const Voice& v, VoicePlan& p) {
  const float pp = v.poly_pressure;
  const float vel = v.velocity;
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    const VoiceOsc& os = v.oscs[o];
    p.super_detune_moves[o] = false;
    p.super_spread[o] = 0.0f;
    // Only oscillators that play read their constants (the lists of the plan hold no other).
    if (!os.on) {
      p.osc_vp[o] = 0.0f;
      p.osc_gain_l[o] = 0.0f;
      p.osc_gain_r[o] = 0.0f;
      continue;
    }
    p.osc_vp[o] = max0(1.0f + os.polyat / 64.0f * pp) * max0(1.0f + os.velocity / 64.0f * (vel - 1.0f));
    p.osc_front[o] = {os.initial_level, os.env_level, os.level, os.increment, os.env_source,
                      os.source.kind == OscSource::Super};
    if (os.source.kind == OscSource::SampleZone) {
      const float q = clampf(os.pan, -1.0f, 1.0f);
      const float a = (q + 1.0f) * static_cast<float>(kPi) / 4.0f;
      p.osc_gain_r[o] = std::sqrt(2.0f) * std::sin(a);
      p.osc_gain_l[o] = std::sqrt(2.0f) * std::cos(a);
    } else if (os.source.kind == OscSource::Wave) {
      const float q = clampf(os.pan, -1.0f, 1.0f);  // the record holds -1..1 already
      p.osc_gain_r[o] = std::sqrt((1.0f + q) / 2.0f);
      p.osc_gain_l[o] = std::sqrt((1.0f - q) / 2.0f);
    } else {
      p.osc_gain_r[o] = 1.0f;
      p.osc_gain_l[o] = 1.0f;
    }
    // Only a super wave reads its gains and spread.
    if (os.source.kind != OscSource::Super) continue;
    const SuperSourceState& ss = os.source.super_source;
    // The gains depend on the mix alone: worked out again only when it moves (the plan of the
    // previous block, whichever voice it served, keeps its key).
    if (!same_setting(p.super_mix_key[o], ss.mix)) {
      p.super_mix_key[o] = ss.mix;
      p.super_gains[o] = super_voice_gains(ss.mix);
    }
    p.super_detune_moves[o] = p.matrix.dst_used[mod_sum::kDetune + o];
    p.super_spread[o] = super_detune_spread(clampf(ss.detune, 0.0f, 1.0f));
  }
  for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
    p.noise_pat[k] = max0(1.0f + v.noises[k].polyat / 64.0f * pp);
    p.noise_vel[k] = max0(1.0f + v.noises[k].velocity / 64.0f * (vel - 1.0f));
    p.noise_gain[k] = noise_color_gain(v.noises[k].kind);
  }
}

// The mixer's, filters', amplifier's and output's block constants.
void plan_voice_constants(const Voice& v, VoicePlan& p) {
  const float vel = v.velocity;
  // The two powers depend on one setting each: worked out again only when it moves (the
  // plan of the previous block, whichever voice it served, keeps its key).
  if (!same_setting(p.drive_coeff_key, v.sample_rate)) {
    p.drive_coeff_key = v.sample_rate;
    p.drive_coeff = 1.0f - std::exp(-1.0f / (0.03f * v.sample_rate));
  }
  p.mix_m = static_cast<double>(max0(v.amp.oscs_level / 128.0f));
  p.amp_vel = max0(1.0f + (vel - 1.0f) * clampf(v.amp.velocity_env / 64.0f, -1.0f, 1.0f));
  p.amp_pat = max0(1.0f + v.amp.polyat / 64.0f * v.poly_pressure);
  p.amp_init = max0(v.amp.initial_level / 128.0f);
  const float key_f = static_cast<float>(v.key);
  p.d_key = (key_f - 36.0f) * (v.dfilter.keytrack / 100.0f) * kKeytrackScale;
  p.a_key = (key_f - 36.0f) * (v.afilter.keytrack / 100.0f) * kKeytrackScale;
  p.d_kind_drives = v.dfilter.kind >= 2 && v.dfilter.kind <= 16;
  if (!same_setting(p.ring_step_key, v.ring_note)) {
    p.ring_step_key = v.ring_note;
    p.ring_step = std::exp2((v.ring_note - 69.0f) / 12.0f);
  }
  p.drive_gain = 3.0f * v.drive + 1.0f;
  p.analog_hi = 0.49f * v.sample_rate;
  p.d_on = !v.dfilter.bypass;
  p.a_on = !v.afilter.bypass;
  // The envelope columns as the matrix sees them: for the routes, and envelopes 1 and 2 for
  // the digital and the analog filter.
  p.env_col_read = p.env_route_read;
  p.env_col_read[0] = p.env_col_read[0] || p.d_on;
  p.env_col_read[1] = p.env_col_read[1] || p.a_on;
  // The output pan is a block constant unless routes or an LFO move it.
  p.pan_moves = p.matrix.dst_used[mod_sum::kPan];
  for (std::size_t d = 0; d < p.direct.count; ++d) p.pan_moves |= p.direct.entries[d].dest == LfoDest::Pan;
  const float fixed_pan = clampf(v.pan, 0.0f, 1.0f);
  p.fixed_out_l = std::sqrt(1.0f - fixed_pan);
  p.fixed_out_r = std::sqrt(fixed_pan);
  const SharedMipTables* mt = v.tables.get();
  p.saw = mt ? &mt->saw : nullptr;
  p.tri = mt ? &mt->triangle : nullptr;
}

// The lane form of the oscillator pass serves the layouts whose modulators all work in phase
// or frequency mode (no sync, ring, pulse-width or phase-distortion pass); the others take the
// general loop. The plain waves it reads are the on ones in processing order.
void plan_lanes(const Voice& v, VoicePlan& p) {
  p.lanes_front = v.front_lanes && !p.pd_possible && p.pw_mod < 0;
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    const FmMode mode = v.oscs[p.fm_mods[j]].fm_mode;
    p.lanes_front &= mode == FmMode::Phase || mode == FmMode::Frequency;
  }
  p.ratio_moves = p.slot_written[mod_sum::kAllOscRatio];
  p.lane_wave_count = 0;
  p.waves_apart = false;
  p.fm_staged = false;
  // Only the lane form reads its rows; of the link rows, those of the modulators.
  if (!p.lanes_front) return;
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) p.lane_link[j] = {};
  p.lane_phase_mode = {};
  p.lane_kind = {};
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    p.lane_on[o] = v.oscs[o].on ? -1 : 0;
    p.lane_inc[o] = v.oscs[o].increment;
    p.lane_share[o] = p.share[o];
    p.ratio_moves |= v.oscs[o].on && p.slot_written[mod_sum::kRatio + o];
  }
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    p.lane_phase_mode[j] = v.oscs[p.fm_mods[j]].fm_mode == FmMode::Phase;
    for (std::size_t t = 0; t < p.fm_link_count[j]; ++t) p.lane_link[j][p.fm_links[j][t]] = -1;
  }
  for (std::size_t j = 0; j < p.on_count; ++j) {
    const std::size_t o = p.on_order[j];
    const VoiceOsc& os = v.oscs[o];
    if (os.source.kind != OscSource::Wave) continue;
    p.lane_waves[p.lane_wave_count++] = static_cast<std::uint8_t>(o);
    // Saw, triangle and pulse from the mip tables take their reads straight; sine and
    // wavetables go through the general read.
    if (!os.wavetable && p.saw && !p.saw->levels.empty()) {
      if (os.wave == OscWave::Pulse) {
        p.lane_kind[o] = LaneWaveKind::Pulse;
      } else if (os.wave == OscWave::Saw || (os.wave == OscWave::Triangle && !p.tri->levels.empty())) {
        p.lane_kind[o] = LaneWaveKind::OneTable;
      }
    }
  }
  p.waves_apart = p.fm_mod_count == 0;
  // The layouts link each stage to the next, so no modulator reaches one before it; where a
  // modulator reaches another at all, the lane pass runs.
  p.fm_staged = p.fm_mod_count > 0;
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    for (std::size_t k = 0; k < p.fm_mod_count; ++k) p.fm_staged &= p.lane_link[j][p.fm_mods[k]] == 0;
  }
}

}  // namespace

void plan_voice_block(const Voice& v, std::size_t n, VoicePlan& p) {
  plan_length(v, n, p);
  const CompiledLfoDirect direct_before = p.direct;
  plan_modulators(v, p);
  // The sum slots follow from the routes and the direct destinations alone: the same as the
  // previous block's plan (whichever voice it served) when both are.
  if (!(p.routes_same && p.slots_planned && same_direct(direct_before, p.direct))) plan_sum_slots(p);
  p.slots_planned = true;
  plan_lfos(v, p);
  plan_sources(v, p);
  plan_fm(v, p);
  plan_source_constants(v, p);
  plan_voice_constants(v, p);
  plan_lanes(v, p);
}

}  // namespace moravox
