// The voice block's lane and group forms.
//
// front_waves_apart: see its head below.
//
// front_waves_lanes is front_waves_general for the layouts whose modulators all work in
// phase or frequency mode: the same values and records, bit for bit. Within a sample the
// oscillators' reads are independent of each other (the FM pass and the advance act on the
// next sample's phases), so the phase work runs in two sets of four lanes and the reads take
// the phases from a row.
//
// run_voice_blocks runs a group's blocks chunk by chunk, each voice's stages in their order:
// the same values and records, bit for bit, as each voice's block alone in turn (the voices
// meet only in the output buffers, and each chunk's outputs are added in the group's order).
#include <algorithm>
#include <cmath>

#include "dsp/lanes.hpp"
#include "voice/voice_maths.hpp"
#include "voice/voice_stages.hpp"
#include "voice/voice_wave.hpp"

namespace moravox {

using lanes::Ints;
using lanes::Lanes;
using voice_maths::clampf;
using voice_maths::same_bits;

namespace {

// wrap_once in each lane (a NaN stays as it is).
inline Lanes wrap_once_lanes(Lanes p) {
  const Lanes down = p - 1.0f;
  const Lanes up = p + 1.0f;
  const Lanes low = p < 0.0f ? up : p;
  return p >= 1.0f ? down : low;
}

// Per mip-table wave of the lane pass: the level cache's frequency column and its test
// against the frequency cached when the chunk begins (1 % either way).
void lane_level_columns(VoiceBlock& b, std::array<float, kVoiceOscCount>& keep_freq, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  for (std::size_t j = 0; j < p.lane_wave_count; ++j) {
    const std::size_t o = p.lane_waves[j];
    const float* const f = c.f_buf[o];
    float* const fa = c.fa_col[o];
    for (std::size_t i = 0; i < m; ++i) fa[i] = std::max(std::fabs(f[i]), 1e-9f);
    if (p.lane_kind[o] == LaneWaveKind::General) continue;
    const float cached = v.oscs[o].table_freq;
    keep_freq[o] = cached;
    std::uint8_t* const keep = c.keep_col[o];
    if (cached > 0.0f) {
      for (std::size_t i = 0; i < m; ++i) {
        const float r = fa[i] / cached - 1.0f;
        keep[i] = r < 0.01f && r > -0.01f;
      }
    } else {
      std::fill(keep, keep + m, std::uint8_t{0});
    }
  }
  // The ratio columns as rows of eight, when a route moves a ratio (else every ratio is 1
  // and the step is P x increment as it stands).
  if (p.ratio_moves) {
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      for (std::size_t i = 0; i < m; ++i) c.rho_row[i][o] = b.rho_of[o][i];
    }
  }
}

// One mip-table wave's read in the lane pass: the level the cache keeps while the frequency
// it was chosen for stands (the test ran ahead over the chunk), else the cache's own choice.
__attribute__((always_inline)) inline float lane_table_read(const VoiceBlock& b, VoiceOsc& os, std::size_t o,
                                                            std::size_t i, float theta, float fa, float keep_freq) {
  const MipTable* const saw = b.plan.saw;
  const std::uint64_t lv = same_bits(os.table_freq, keep_freq) && b.col.keep_col[o][i]
                               ? os.table_level
                               : cached_table_level(os.table_level, os.table_freq, fa,
                                                    [saw](float x) { return mip_level_choice(*saw, x); });
  if (b.plan.lane_kind[o] == LaneWaveKind::Pulse) {
    const auto& tab = saw->levels[std::min<std::size_t>(lv, saw->levels.size() - 1)].table;
    return pulse_read(tab.data(), tab.size(), theta,
                      clampf(os.width + voice_sum_column(b, mod_sum::kWidth + o)[i], 0.02f, 0.98f));
  }
  const MipTable& t = os.wave == OscWave::Saw ? *saw : *b.plan.tri;
  const auto& tab = t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
  return table_read(tab.data(), tab.size(), theta);
}

// The phases, phase-modulation sums and applied offsets of the eight oscillators as two sets
// of four lanes, loaded from and stored back to the records around a chunk.
struct PhaseLanes {
  Lanes ph0, ph1, pms0, pms1, pma0, pma1;
  alignas(16) float ph[kVoiceOscCount];
  alignas(16) float prev[kVoiceOscCount];

  explicit PhaseLanes(const Voice& v) {
    float sum_row[kVoiceOscCount], app_row[kVoiceOscCount];
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      ph[o] = v.oscs[o].phase;
      prev[o] = v.oscs[o].prev_out;
      sum_row[o] = v.oscs[o].pm_sum;
      app_row[o] = v.oscs[o].pm_applied;
    }
    ph0 = lanes::load(ph), ph1 = lanes::load(ph + 4);
    pms0 = lanes::load(sum_row), pms1 = lanes::load(sum_row + 4);
    pma0 = lanes::load(app_row), pma1 = lanes::load(app_row + 4);
  }
  void store_to(Voice& v) {
    float sum_row[kVoiceOscCount], app_row[kVoiceOscCount];
    lanes::store(ph, ph0);
    lanes::store(ph + 4, ph1);
    lanes::store(sum_row, pms0);
    lanes::store(sum_row + 4, pms1);
    lanes::store(app_row, pma0);
    lanes::store(app_row + 4, pma1);
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      v.oscs[o].phase = ph[o];
      v.oscs[o].prev_out = prev[o];
      v.oscs[o].pm_sum = sum_row[o];
      v.oscs[o].pm_applied = app_row[o];
    }
  }
};

// The FM pass of one sample in lanes: each modulator in turn adds to its carriers' phase sums
// (phase mode) or phases (frequency mode).
__attribute__((always_inline)) inline void lane_fm_pass(VoiceBlock& b, PhaseLanes& L, Lanes sh0, Lanes sh1,
                                                        Lanes inc0, Lanes inc1, std::size_t i) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  const float D = b.col.sm_depth[i];
  L.pms0 = Lanes{};
  L.pms1 = Lanes{};
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    const std::size_t mm = p.fm_mods[j];
    VoiceOsc& mo = v.oscs[mm];
    const float x = mo.on ? D * b.col.mu_buf[mm][i] * b.run.o_mono[mm] : 0.0f;
    const Ints l0 = lanes::load_ints(p.lane_link[j].data());
    const Ints l1 = lanes::load_ints(p.lane_link[j].data() + 4);
    const Lanes vs0 = x * sh0, vs1 = x * sh1;
    if (p.lane_phase_mode[j]) {
      L.pms0 = l0 ? L.pms0 + vs0 : L.pms0;
      L.pms1 = l1 ? L.pms1 + vs1 : L.pms1;
    } else {
      L.ph0 = l0 ? L.ph0 + vs0 * inc0 : L.ph0;
      L.ph1 = l1 ? L.ph1 + vs1 * inc1 : L.ph1;
    }
    mo.fm_sign = voice_maths::fm_sign_of(x);
  }
}

}  // namespace

void front_waves_lanes(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  PhaseLanes L(v);
  const Ints on0 = lanes::load_ints(p.lane_on.data()), on1 = lanes::load_ints(p.lane_on.data() + 4);
  const Lanes inc0 = lanes::load(p.lane_inc.data()), inc1 = lanes::load(p.lane_inc.data() + 4);
  const Lanes sh0 = lanes::load(p.lane_share.data()), sh1 = lanes::load(p.lane_share.data() + 4);
  std::array<const float*, kVoiceOscCount> fb_col{};
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) fb_col[o] = voice_sum_column(b, mod_sum::kFeedback + o);
  std::array<float, kVoiceOscCount> keep_freq{};
  lane_level_columns(b, keep_freq, m);
  for (std::size_t i = 0; i < m; ++i) {
    const float P = c.pitch_buf[i];
    const float wave_pos = c.wpos_col[i];
    // Oscillator pass: the phase-modulation step of the oscillators that are on, then the
    // plain waves.
    L.ph0 = on0 ? L.ph0 + (L.pms0 - L.pma0) : L.ph0;
    L.ph1 = on1 ? L.ph1 + (L.pms1 - L.pma1) : L.ph1;
    L.pma0 = on0 ? L.pms0 : L.pma0;
    L.pma1 = on1 ? L.pms1 : L.pma1;
    lanes::store(L.ph, L.ph0);
    lanes::store(L.ph + 4, L.ph1);
    for (std::size_t j = 0; j < p.lane_wave_count; ++j) {
      const std::size_t o = p.lane_waves[j];
      VoiceOsc& os = v.oscs[o];
      const float fa = c.fa_col[o][i];
      const float theta = L.ph[o] + clampf(os.feedback + fb_col[o][i], 0.0f, 1.0f) * L.prev[o];
      float s = p.lane_kind[o] == LaneWaveKind::General ? plain_wave_sample(b, os, o, i, theta, fa, wave_pos)
                                                         : lane_table_read(b, os, o, i, theta, fa, keep_freq[o]);
      if (os.invert) s = -s;
      L.prev[o] = s;
      r.o_mono[o] = s * c.lam_buf[o][i];
    }
    if (p.fm_mod_count) lane_fm_pass(b, L, sh0, sh1, inc0, inc1, i);
    // What the mixer takes of the plain waves (no ring pass: the factors stay 1).
    for (std::size_t j = 0; j < p.wave_mix_count; ++j) {
      const std::size_t o = p.wave_mix_list[j];
      c.wave_buf[o][i] = r.o_mono[o] * r.ring_factor[o];
    }
    // Phase advance at speed 1.
    Lanes st0 = P * inc0, st1 = P * inc1;
    if (p.ratio_moves) {
      st0 *= lanes::load(c.rho_row[i]);
      st1 *= lanes::load(c.rho_row[i] + 4);
    }
    L.ph0 = wrap_once_lanes(L.ph0 + st0);
    L.ph1 = wrap_once_lanes(L.ph1 + st1);
  }
  r.count += m;
  // The carriers' peaks over the chunk (their mixer inputs are their outputs).
  for (std::size_t j = 0; j < p.wave_mix_count; ++j) {
    const std::size_t o = p.wave_mix_list[j];
    r.peaks[o] = wave_chunk_peak(r.peaks[o], c.wave_buf[o], c.mu_buf[o], m);
  }
  L.store_to(v);
}

// front_waves_apart is front_waves_general for the blocks whose layout puts no modulator in
// the pass: the same values and records, bit for bit. Without an FM pass no oscillator reads
// another within the chunk, so each runs its whole chunk alone, sample by sample in the
// general loop's order of operations: the phase-modulation step and the plain wave read of
// the oscillators that are on, then the advance of every oscillator (at speed 1: no phase
// distortion without a modulator), an oscillator that is off at its base increment.
void front_waves_apart(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  const float* const P = c.pitch_buf;
  std::array<bool, kVoiceOscCount> on{};
  for (std::size_t j = 0; j < p.on_count; ++j) {
    const std::size_t o = p.on_order[j];
    VoiceOsc& os = v.oscs[o];
    on[o] = true;
    const float* const rho = b.rho_of[o];
    const float inc = os.increment;
    const float pm_sum = os.pm_sum;
    float phase = os.phase, pm_applied = os.pm_applied;
    if (os.source.kind != OscSource::Wave) {
      for (std::size_t i = 0; i < m; ++i) {
        phase += pm_sum - pm_applied;
        pm_applied = pm_sum;
        phase = voice_maths::wrap_once(phase + P[i] * inc * rho[i]);
      }
      os.phase = phase, os.pm_applied = pm_applied;
      continue;
    }
    const float* const lam = c.lam_buf[o];
    const float* const f = c.f_buf[o];
    const float* const mu = c.mu_buf[o];
    const float* const fb = voice_sum_column(b, mod_sum::kFeedback + o);
    float* const w = c.wave_buf[o];
    const bool carrier = v.layout.carriers[o];
    const bool invert = os.invert;
    const float feedback = os.feedback;
    const float ring = r.ring_factor[o];
    float peak = r.peaks[o];
    float mono_out = r.o_mono[o];
    float prev = os.prev_out;
    if (p.lane_kind[o] == LaneWaveKind::OneTable) {
      // A saw or triangle from its mip table: the level cache and the table in locals.
      const MipTable& t = os.wave == OscWave::Saw ? *p.saw : *p.tri;
      std::uint64_t level = os.table_level;
      float cached = os.table_freq;
      std::uint64_t tab_level = ~std::uint64_t{0};
      const float* tab = nullptr;
      std::size_t len = 0;
      for (std::size_t i = 0; i < m; ++i) {
        phase += pm_sum - pm_applied;
        pm_applied = pm_sum;
        const float fa = std::max(std::fabs(f[i]), 1e-9f);
        const float theta = phase + clampf(feedback + fb[i], 0.0f, 1.0f) * prev;
        const std::uint64_t lv =
            cached_table_level(level, cached, fa, [&t](float x) { return mip_level_choice(t, x); });
        if (lv != tab_level) {
          tab_level = lv;
          const auto& table = t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
          tab = table.data();
          len = table.size();
        }
        float s = table_read(tab, len, theta);
        if (invert) s = -s;
        prev = s;
        mono_out = s * lam[i];
        if (carrier) peak = std::max(peak, std::fabs(mono_out * mu[i]));
        w[i] = mono_out * ring;
        phase = voice_maths::wrap_once(phase + P[i] * inc * rho[i]);
      }
      os.table_level = level, os.table_freq = cached;
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        phase += pm_sum - pm_applied;
        pm_applied = pm_sum;
        const float fa = std::max(std::fabs(f[i]), 1e-9f);
        const float theta = phase + clampf(feedback + fb[i], 0.0f, 1.0f) * prev;
        float s = plain_wave_sample(b, os, o, i, theta, fa, c.wpos_col[i]);
        if (invert) s = -s;
        prev = s;
        mono_out = s * lam[i];
        if (carrier) peak = std::max(peak, std::fabs(mono_out * mu[i]));
        w[i] = mono_out * ring;
        phase = voice_maths::wrap_once(phase + P[i] * inc * rho[i]);
      }
    }
    os.phase = phase, os.pm_applied = pm_applied, os.prev_out = prev;
    r.o_mono[o] = mono_out;
    r.peaks[o] = peak;
  }
  // The oscillators that are off, side by side in two sets of four lanes: their ratio is 1,
  // so each step is P x increment (x 1, exact). Unused lanes step nothing and are dropped.
  std::array<std::uint8_t, kVoiceOscCount> off{};
  std::size_t off_count = 0;
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    if (!on[o]) off[off_count++] = static_cast<std::uint8_t>(o);
  }
  r.count += m;
  if (off_count == 0) return;
  alignas(16) float ph[kVoiceOscCount] = {}, inc[kVoiceOscCount] = {};
  for (std::size_t k = 0; k < off_count; ++k) {
    ph[k] = v.oscs[off[k]].phase;
    inc[k] = v.oscs[off[k]].increment;
  }
  Lanes ph0 = lanes::load(ph), ph1 = lanes::load(ph + 4);
  const Lanes inc0 = lanes::load(inc), inc1 = lanes::load(inc + 4);
  if (off_count > 4) {
    for (std::size_t i = 0; i < m; ++i) {
      ph0 = wrap_once_lanes(ph0 + P[i] * inc0);
      ph1 = wrap_once_lanes(ph1 + P[i] * inc1);
    }
  } else {
    for (std::size_t i = 0; i < m; ++i) ph0 = wrap_once_lanes(ph0 + P[i] * inc0);
  }
  lanes::store(ph, ph0);
  lanes::store(ph + 4, ph1);
  for (std::size_t k = 0; k < off_count; ++k) v.oscs[off[k]].phase = ph[k];
}

// ---- Column helpers in lanes ------------------------------------------------------------

void pan_roots(const float* p, float* root_l, float* root_r, std::size_t m) {
  // No negative root is taken, so the lane root gives the bits of the single one.
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= m; i += 4) {
    __m128 x = _mm_loadu_ps(p + i);
    _mm_storeu_ps(root_l + i, _mm_sqrt_ps(_mm_sub_ps(_mm_set1_ps(1.0f), x)));
    _mm_storeu_ps(root_r + i, _mm_sqrt_ps(x));
  }
#endif
  for (; i < m; ++i) {
    root_l[i] = std::sqrt(1.0f - p[i]);
    root_r[i] = std::sqrt(p[i]);
  }
}

// Every term is +0 or above and a NaN term leaves the running value as it is, so the result
// is the largest of pk and the terms that are numbers, whatever their order: four lanes keep
// partial peaks (max_lanes keeps the running lane for a NaN term).
float source_chunk_peak(float pk, const float* lam, const float* sl, const float* sr, const float* mu,
                        std::size_t m) {
  std::size_t i = 0;
  if (m >= 4) {
    Lanes pl = lanes::splat(pk);
    for (; i + 4 <= m; i += 4) {
      const Lanes mono_out = lanes::load(lam + i) * (lanes::load(sl + i) + lanes::load(sr + i)) / 2.0f;
      pl = lanes::max_lanes(lanes::abs_lanes(mono_out * lanes::load(mu + i)), pl);
    }
    for (int k = 0; k < 4; ++k) pk = std::max(pk, pl[k]);
  }
  for (; i < m; ++i) {
    const float mono_out = lam[i] * (sl[i] + sr[i]) / 2.0f;
    pk = std::max(pk, std::fabs(mono_out * mu[i]));
  }
  return pk;
}

float wave_chunk_peak(float pk, const float* w, const float* mu, std::size_t m) {
  std::size_t i = 0;
  if (m >= 4) {
    Lanes pl = lanes::splat(pk);
    for (; i + 4 <= m; i += 4) {
      pl = lanes::max_lanes(lanes::abs_lanes(lanes::load(w + i) * lanes::load(mu + i)), pl);
    }
    for (int k = 0; k < 4; ++k) pk = std::max(pk, pl[k]);
  }
  for (; i < m; ++i) pk = std::max(pk, std::fabs(w[i] * mu[i]));
  return pk;
}

// ---- Group driver ---------------------------------------------------------------------------

namespace {

// The six-operator sources of the voices that run the whole chunk share one group render (its
// sources of one layout run in vector lanes); a voice in a shorter chunk renders its own.
void group_sources(VoiceBlock* const* blocks, const std::size_t* m, std::size_t count, std::size_t m_full) {
  std::array<SixOpGroupItem, kVoiceGroupMax * kVoiceOscCount> items;
  std::size_t item_count = 0;
  for (std::size_t v = 0; v < count; ++v) {
    const VoiceBlock& b = *blocks[v];
    if (!m[v] || b.plan.six_op_count == 0) continue;
    if (m[v] == m_full) {
      for (std::size_t j = 0; j < b.plan.six_op_count; ++j) items[item_count++] = b.six_op_items[j];
    } else {
      voice_sources(*blocks[v], m[v]);
    }
  }
  if (item_count) render_six_op_group(items.data(), item_count, m_full);
}

// The digital pairs of the voices that are stereo over the whole chunk run together, and so do
// the left records of the voices mono over the whole chunk; a voice that turns stereo in it,
// or runs a shorter chunk, filters on its own.
void group_digital(VoiceBlock* const* blocks, const std::size_t* m, std::size_t count, std::size_t m_full) {
  std::array<DigitalFilter::PairRun, kVoiceGroupMax> pairs, monos;
  std::size_t pair_count = 0, mono_count = 0;
  for (std::size_t v = 0; v < count; ++v) {
    if (!m[v]) continue;
    VoiceBlock& b = *blocks[v];
    VoiceColumns& c = b.col;
    const DigitalFilter::PairRun run = {&b.voice->dfilters[0], &b.voice->dfilters[1], c.xl_buf, c.xr_buf, c.d_hz,
                                        c.d_rs, c.d_mo, c.d_dr, c.d_lv};
    if (m[v] == m_full && b.plan.d_on && b.run.split == 0) {
      // A voice that turned stereo at the chunk's first sample starts its right record as
      // a copy of the left.
      if (b.run.mono_at_chunk) b.voice->dfilters[1] = b.voice->dfilters[0];
      pairs[pair_count++] = run;
    } else if (m[v] == m_full && b.plan.d_on && b.run.split == m_full) {
      monos[mono_count++] = run;
    } else {
      voice_digital(b, m[v]);
    }
  }
  if (pair_count) DigitalFilter::process_block_pairs(pairs.data(), pair_count, m_full);
  if (mono_count) DigitalFilter::process_block_monos(monos.data(), mono_count, m_full);
}

// The analog ladders of the voices that run the whole chunk through them (a stereo voice's
// two, a mono voice's one, its output copied to the right channel) share one group run;
// every other analog stage runs on its own.
void group_analog(VoiceBlock* const* blocks, const std::size_t* m, std::size_t count, std::size_t m_full) {
  std::array<AnalogFilter::LadderRun, 2 * kVoiceGroupMax> runs;
  std::size_t run_count = 0;
  std::array<bool, kVoiceGroupMax> mono_run{};
  for (std::size_t v = 0; v < count; ++v) {
    if (!m[v]) continue;
    VoiceBlock& b = *blocks[v];
    VoiceColumns& c = b.col;
    AnalogFilter* const left = &b.voice->afilters[0];
    AnalogFilter* const right = &b.voice->afilters[1];
    bool taken = false;
    if (m[v] == m_full && b.plan.a_on && left->model == AnalogFilter::kLadder) {
      if (!b.run.mono_at_chunk && right->model == AnalogFilter::kLadder) {
        runs[run_count++] = {left, c.xl_buf, c.a_hz, c.a_rs, c.a_pr};
        runs[run_count++] = {right, c.xr_buf, c.a_hz, c.a_rs, c.a_pr};
        taken = true;
      } else if (b.run.mono_at_chunk && b.run.split == m[v]) {
        runs[run_count++] = {left, c.xl_buf, c.a_hz, c.a_rs, c.a_pr};
        mono_run[v] = true;
        taken = true;
      }
    }
    if (!taken) voice_analog(b, m[v]);
  }
  if (run_count) AnalogFilter::process_block_ladders(runs.data(), run_count, m_full);
  for (std::size_t v = 0; v < count; ++v) {
    if (mono_run[v]) std::copy(blocks[v]->col.xl_buf, blocks[v]->col.xl_buf + m[v], blocks[v]->col.xr_buf);
  }
}

}  // namespace

void run_voice_blocks(VoiceBlock* const* blocks, std::size_t count) {
  std::size_t n_max = 0;
  for (std::size_t v = 0; v < count; ++v) n_max = std::max(n_max, blocks[v]->plan.n_run);
  for (std::size_t base = 0; base < n_max; base += kVoiceChunk) {
    const std::size_t m_full = std::min(kVoiceChunk, n_max - base);
    // A voice whose run ends early (a fade) drops out after its last chunk.
    std::array<std::size_t, kVoiceGroupMax> m{};
    for (std::size_t v = 0; v < count; ++v) {
      const std::size_t n_run = blocks[v]->plan.n_run;
      m[v] = base < n_run ? std::min(kVoiceChunk, n_run - base) : 0;
    }
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v]) voice_front(*blocks[v], base, m[v]);
    }
    group_sources(blocks, m.data(), count, m_full);
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v]) voice_mix(*blocks[v], m[v]);
    }
    group_digital(blocks, m.data(), count, m_full);
    group_analog(blocks, m.data(), count, m_full);
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v]) voice_output(*blocks[v], base, m[v]);
    }
  }
}

}  // namespace moravox
