// The voice block's lane and group forms.
//
// front_waves_apart: see its head below.
//
// front_waves_lanes is front_waves_general for the layouts whose modulators all work in
// phase or frequency mode: the same values and records, bit for bit. It runs the staged pass
// (front_waves_staged, see its head below) where no modulator reaches another, else the lane
// pass, front_waves_lane_pass: within a sample the oscillators' reads are independent of each
// other (the FM pass and the advance act on the next sample's phases), so the phase work runs
// in two sets of four lanes and the reads take the phases from a row.
//
// The column helpers, the mixer's lane forms and the group driver are in voice_lane_mix.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "dsp/lanes.hpp"
#include "voice/voice_maths.hpp"
#include "voice/voice_stages.hpp"
#include "voice/voice_wave.hpp"

namespace moravox {

using lanes::Ints;
using lanes::Lanes;
using lanes::transpose_rows;
using voice_maths::clampf;
using voice_maths::same_bits;

namespace {

// wrap_once in each lane (a NaN stays as it is): p - 1 at 1 and above, p - (-1), which is
// p + 1, below 0, else p - 0, which is p (a -0 included).
inline Lanes wrap_once_lanes(Lanes p) {
#if defined(__SSE__)
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 take = _mm_or_ps(_mm_and_ps(_mm_cmpge_ps(p, one), one),
                                _mm_and_ps(_mm_cmplt_ps(p, _mm_setzero_ps()), _mm_set1_ps(-1.0f)));
  return _mm_sub_ps(p, take);
#else
  const Ints ones = reinterpret_cast<Ints>(lanes::splat(1.0f));
  const Ints minus_ones = reinterpret_cast<Ints>(lanes::splat(-1.0f));
  const Ints take = ((p >= 1.0f) & ones) | ((p < 0.0f) & minus_ones);
  return p - reinterpret_cast<Lanes>(take);
#endif
}

// wrap_once_lanes as a choice among p - 1, p + 1 and p worked out beside the tests: the same
// values (p - 0 is p, a -0 and a NaN included), with a shorter chain from p to the result
// for the recurrences whose every step waits on it.
inline Lanes wrap_once_select(Lanes p) {
#if defined(__SSE__)
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 hi = _mm_cmpge_ps(p, one), lo = _mm_cmplt_ps(p, _mm_setzero_ps());
  const __m128 moved = _mm_or_ps(_mm_and_ps(hi, _mm_sub_ps(p, one)), _mm_and_ps(lo, _mm_add_ps(p, one)));
  return _mm_or_ps(moved, _mm_andnot_ps(_mm_or_ps(hi, lo), p));
#else
  return wrap_once_lanes(p);
#endif
}

// Per mip-table wave of the lane pass: the level cache's frequency column and its test
// against the frequency cached when the chunk begins (1 % either way); where every sample
// passes, the one table the chunk reads.
struct ChunkTable {
  const float* data = nullptr;
  std::size_t size = 0;
};

void lane_level_columns(VoiceBlock& b, std::array<float, kVoiceOscCount>& keep_freq,
                        std::array<ChunkTable, kVoiceOscCount>& chunk_tab, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  for (std::size_t j = 0; j < p.lane_wave_count; ++j) {
    const std::size_t o = p.lane_waves[j];
    const float* const f = c.f_buf[o];
    float* const fa = c.fa_col[o];
    const float cached = v.oscs[o].table_freq;
    const bool tested = p.lane_kind[o] != LaneWaveKind::General && cached > 0.0f;
    // The frequencies (max(|f|, 1e-9) in each lane: the same bits, a NaN's included) and,
    // where the cache holds a level, its test beside them: where the cache keeps its level in
    // every sample, the chunk reads one table and needs no column of tests.
    //
    // A frequency within [0.99015, 1.00985] x cached (the bounds below, each within 2^-24 of
    // those products) keeps the level without the division: its quotient q lies in
    // [0.9901, 1.0099], the rounded quotient within 2^-24 of q, and that minus 1 is exact
    // (both within a factor of 2 of each other), so r lies within +-0.0099001, inside the
    // test's +-0.01 (a cached frequency so small that the bounds lose precision has no
    // frequency of at least 1e-9 in its band). Only fours with a frequency outside the band (a
    // NaN included) divide.
    bool all_kept = true;
    {
      std::size_t i = 0;
      Ints held = Ints{} - 1;
      const Lanes lo = lanes::splat(1e-9f);
      const float band_lo = static_cast<float>(static_cast<double>(cached) * 0.99015);
      const double hi = static_cast<double>(cached) * 1.00985;  // no band where it overflows
      const float band_hi = hi < std::numeric_limits<float>::max() ? static_cast<float>(hi) : -1.0f;
      for (; i + 4 <= m; i += 4) {
        const Lanes x = lanes::max_lanes(lo, lanes::abs_lanes(lanes::load(f + i)));
        lanes::store(fa + i, x);
        if (tested && !lanes::all_lanes((x >= band_lo) & (x <= band_hi))) {
          const Lanes r = x / cached - 1.0f;
          held &= (r < 0.01f) & (r > -0.01f);
        }
      }
      all_kept = lanes::all_lanes(held);
      for (; i < m; ++i) {
        fa[i] = std::max(std::fabs(f[i]), 1e-9f);
        const float r = fa[i] / cached - 1.0f;
        all_kept = all_kept && r < 0.01f && r > -0.01f;
      }
    }
    if (p.lane_kind[o] == LaneWaveKind::General) continue;
    keep_freq[o] = cached;
    std::uint8_t* const keep = c.keep_col[o];
    if (!(cached > 0.0f)) {
      std::fill(keep, keep + m, std::uint8_t{0});
      continue;
    }
    if (!all_kept) {
      for (std::size_t i = 0; i < m; ++i) {
        const float r = fa[i] / cached - 1.0f;
        keep[i] = r < 0.01f && r > -0.01f;
      }
    } else {
      const MipTable& t = p.lane_kind[o] == LaneWaveKind::Pulse || v.oscs[o].wave == OscWave::Saw ? *p.saw : *p.tri;
      const auto& tab = t.levels[std::min<std::size_t>(v.oscs[o].table_level, t.levels.size() - 1)].table;
      if (!tab.empty() && tab.size() <= (std::size_t{1} << 24)) {
        chunk_tab[o] = {tab.data(), tab.size()};
      } else {
        // Empty or too long for the lane reads: the sample-by-sample read, whose test holds
        // throughout.
        std::fill(keep, keep + m, std::uint8_t{1});
      }
    }
  }
  // The ratio columns as rows of eight, when a route moves a ratio (else every ratio is 1
  // and the step is P x increment as it stands).
  if (p.ratio_moves) {
    std::size_t i0 = 0;
#if defined(__SSE__)
    // Four columns by four samples at a time: a 4 x 4 transpose (plain copies of the values).
    for (; i0 + 4 <= m; i0 += 4) {
      for (std::size_t g = 0; g < kVoiceOscCount; g += 4) {
        __m128 r0 = _mm_loadu_ps(b.rho_of[g] + i0), r1 = _mm_loadu_ps(b.rho_of[g + 1] + i0);
        __m128 r2 = _mm_loadu_ps(b.rho_of[g + 2] + i0), r3 = _mm_loadu_ps(b.rho_of[g + 3] + i0);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(&c.rho_row[i0][g], r0);
        _mm_storeu_ps(&c.rho_row[i0 + 1][g], r1);
        _mm_storeu_ps(&c.rho_row[i0 + 2][g], r2);
        _mm_storeu_ps(&c.rho_row[i0 + 3][g], r3);
      }
    }
#endif
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      for (std::size_t i = i0; i < m; ++i) c.rho_row[i][o] = b.rho_of[o][i];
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
    const float x = mo.on ? D * b.mu_of[mm][i] * b.run.o_mono[mm] : 0.0f;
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

// What the mixer takes of the plain waves is their outputs times their ring factors, which
// no ring pass moves in the lane forms (x 1 keeps the bits); the carriers' peaks over the
// chunk, which the mixer takes from the products it sums where the ring factor is 1.
void lane_mix_peaks(VoiceBlock& b, std::size_t m) {
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  for (std::size_t j = 0; j < p.wave_mix_count; ++j) {
    const std::size_t o = p.wave_mix_list[j];
    float* const w = c.wave_buf[o];
    const float ring = r.ring_factor[o];
    if (same_bits(ring, 1.0f)) {
      r.peak_in_mix[o] = true;
      continue;
    }
    for (std::size_t i = 0; i < m; ++i) w[i] *= ring;
    r.peaks[o] = wave_chunk_peak(r.peaks[o], w, b.mu_of[o], m);
  }
}

}  // namespace

void front_waves_lane_pass(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  PhaseLanes L(v);
  const Ints on0 = lanes::load_ints(p.lane_on.data()), on1 = lanes::load_ints(p.lane_on.data() + 4);
  const Lanes inc0 = lanes::load(p.lane_inc.data()), inc1 = lanes::load(p.lane_inc.data() + 4);
  const Lanes sh0 = lanes::load(p.lane_share.data()), sh1 = lanes::load(p.lane_share.data() + 4);
  std::array<const float*, kVoiceOscCount> fb_col{};
  // A feedback that no route moves clamps to the same amount in every sample: once here.
  std::array<bool, kVoiceOscCount> fb_routed{};
  std::array<float, kVoiceOscCount> fb_amount{};
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    fb_col[o] = voice_sum_column(b, mod_sum::kFeedback + o);
    fb_routed[o] = p.slot_written[mod_sum::kFeedback + o];
    fb_amount[o] = clampf(v.oscs[o].feedback + 0.0f, 0.0f, 1.0f);
  }
  std::array<float, kVoiceOscCount> keep_freq{};
  std::array<ChunkTable, kVoiceOscCount> chunk_tab{};
  lane_level_columns(b, keep_freq, chunk_tab, m);
  // The waves that read one table over the chunk read side by side, four reads at a time (a
  // pulse takes two); the others one by one. Within a sample no read depends on another.
  std::array<std::uint8_t, kVoiceOscCount> fixed{}, rest{};
  std::size_t fixed_count = 0, rest_count = 0;
  alignas(16) const float* read_tab[2 * kVoiceOscCount] = {};
  alignas(16) std::int32_t read_len[2 * kVoiceOscCount] = {};
  std::size_t read_count = 0;
  for (std::size_t j = 0; j < p.lane_wave_count; ++j) {
    const std::size_t o = p.lane_waves[j];
    if (!chunk_tab[o].data || chunk_tab[o].size > (std::size_t{1} << 24)) {
      rest[rest_count++] = static_cast<std::uint8_t>(o);
      continue;
    }
    fixed[fixed_count++] = static_cast<std::uint8_t>(o);
    const int reads = p.lane_kind[o] == LaneWaveKind::Pulse ? 2 : 1;
    for (int k = 0; k < reads; ++k) {
      read_tab[read_count] = chunk_tab[o].data;
      read_len[read_count++] = static_cast<std::int32_t>(chunk_tab[o].size);
    }
  }
  // Unused lanes of the last four read the first table at phase 0.
  const std::size_t read_lanes = (read_count + 3) / 4 * 4;
  for (std::size_t k = read_count; k < read_lanes; ++k) {
    read_tab[k] = read_tab[0];
    read_len[k] = read_len[0];
  }
  alignas(16) float read_ph[2 * kVoiceOscCount] = {};
  alignas(16) float read_out[2 * kVoiceOscCount] = {};
  std::array<float, kVoiceOscCount> width{};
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
    if (fixed_count) {
      std::size_t k = 0;
      for (std::size_t q = 0; q < fixed_count; ++q) {
        const std::size_t o = fixed[q];
        const VoiceOsc& os = v.oscs[o];
        const float fb = fb_routed[o] ? clampf(os.feedback + fb_col[o][i], 0.0f, 1.0f) : fb_amount[o];
        const float theta = L.ph[o] + fb * L.prev[o];
        read_ph[k++] = theta;
        if (p.lane_kind[o] == LaneWaveKind::Pulse) {
          width[o] = clampf(os.width + voice_sum_column(b, mod_sum::kWidth + o)[i], 0.02f, 0.98f);
          read_ph[k++] = theta + width[o];
        }
      }
      for (std::size_t g = 0; g < read_lanes; g += 4) {
        lanes::store(read_out + g, table_read_lanes_apart(read_tab + g, read_len + g, lanes::load(read_ph + g)));
      }
      k = 0;
      for (std::size_t q = 0; q < fixed_count; ++q) {
        const std::size_t o = fixed[q];
        const VoiceOsc& os = v.oscs[o];
        float s = read_out[k++];
        if (p.lane_kind[o] == LaneWaveKind::Pulse) {
          // pulse_read's arithmetic on its two reads.
          s = (s - read_out[k++]) * 0.5f / std::max(width[o], 1.0f - width[o]);
        }
        if (os.invert) s = -s;
        L.prev[o] = s;
        r.o_mono[o] = s * b.lam_of[o][i];
        c.wave_buf[o][i] = r.o_mono[o];
      }
    }
    for (std::size_t j = 0; j < rest_count; ++j) {
      const std::size_t o = rest[j];
      VoiceOsc& os = v.oscs[o];
      const float fa = c.fa_col[o][i];
      const float fb = fb_routed[o] ? clampf(os.feedback + fb_col[o][i], 0.0f, 1.0f) : fb_amount[o];
      const float theta = L.ph[o] + fb * L.prev[o];
      float s = p.lane_kind[o] == LaneWaveKind::General ? plain_wave_sample(b, os, o, i, theta, fa, wave_pos)
                                                         : lane_table_read(b, os, o, i, theta, fa, keep_freq[o]);
      if (os.invert) s = -s;
      L.prev[o] = s;
      r.o_mono[o] = s * b.lam_of[o][i];
      c.wave_buf[o][i] = r.o_mono[o];
    }
    if (p.fm_mod_count) lane_fm_pass(b, L, sh0, sh1, inc0, inc1, i);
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
  lane_mix_peaks(b, m);
  L.store_to(v);
}

// ---- The staged FM pass ---------------------------------------------------------------------

namespace {

// The lane pass's phase work of one sample with the reads left out: the phase-modulation
// step of the oscillators that are on (kPm), the row of phases the reads take, the FM pass
// from the modulators' x columns (kFm; else only the sums' reset) and the advance, in the
// lanes of oscillators 1-4 (kLo) and 5-8 (kHi); kOneFreq where the pass has one modulator, in
// frequency mode (its links held in registers). No step reads a wave, so the phase of an
// oscillator no modulator reaches takes the same values with kFm as without.
template <bool kFm, bool kLo, bool kHi, bool kOneFreq>
struct PhaseStepper {
  const VoicePlan& p;
  const VoiceColumns& c;
  const float (*x)[kVoiceChunk];
  Ints on0, on1, link0, link1;
  Lanes inc0, inc1, sh0, sh1;
  Lanes ph0, ph1, pms0, pms1, pma0, pma1;

  PhaseStepper(const VoiceBlock& b, const PhaseLanes& L, const float (*xs)[kVoiceChunk])
      : p(b.plan), c(b.col), x(xs) {
    on0 = lanes::load_ints(p.lane_on.data()), on1 = lanes::load_ints(p.lane_on.data() + 4);
    link0 = lanes::load_ints(p.lane_link[0].data()), link1 = lanes::load_ints(p.lane_link[0].data() + 4);
    inc0 = lanes::load(p.lane_inc.data()), inc1 = lanes::load(p.lane_inc.data() + 4);
    sh0 = lanes::load(p.lane_share.data()), sh1 = lanes::load(p.lane_share.data() + 4);
    ph0 = L.ph0, ph1 = L.ph1, pms0 = L.pms0, pms1 = L.pms1, pma0 = L.pma0, pma1 = L.pma1;
  }
  void store_to(PhaseLanes& L) const {
    L.ph0 = ph0, L.ph1 = ph1, L.pms0 = pms0, L.pms1 = pms1, L.pma0 = pma0, L.pma1 = pma1;
  }

  template <bool kPm>
  __attribute__((always_inline)) void step(std::size_t i, float (*rows)[kVoiceOscCount]) {
    if constexpr (kPm && kLo) {
      ph0 = on0 ? ph0 + (pms0 - pma0) : ph0;
      pma0 = on0 ? pms0 : pma0;
    }
    if constexpr (kPm && kHi) {
      ph1 = on1 ? ph1 + (pms1 - pma1) : ph1;
      pma1 = on1 ? pms1 : pma1;
    }
    if constexpr (kLo) lanes::store(rows[i], ph0);
    if constexpr (kHi) lanes::store(rows[i] + 4, ph1);
    pms0 = Lanes{};
    pms1 = Lanes{};
    if constexpr (kOneFreq) {
      // Past the first two samples (kPm false) no phase is -0, so an oscillator the modulator
      // does not reach may take +0 in place of its term: the same phase, and the mask stays
      // off the phases' chain.
      const Lanes vs0 = x[0][i] * sh0, vs1 = x[0][i] * sh1;
      if constexpr (kPm) {
        ph0 = link0 ? ph0 + vs0 * inc0 : ph0;
        ph1 = link1 ? ph1 + vs1 * inc1 : ph1;
      } else {
        ph0 += reinterpret_cast<Lanes>(reinterpret_cast<Ints>(vs0 * inc0) & link0);
        ph1 += reinterpret_cast<Lanes>(reinterpret_cast<Ints>(vs1 * inc1) & link1);
      }
    } else if constexpr (kFm) {
      for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
        const Ints l0 = lanes::load_ints(p.lane_link[j].data());
        const Ints l1 = lanes::load_ints(p.lane_link[j].data() + 4);
        const float xj = x[j][i];
        const Lanes vs0 = xj * sh0, vs1 = xj * sh1;
        if (p.lane_phase_mode[j]) {
          pms0 = l0 ? pms0 + vs0 : pms0;
          pms1 = l1 ? pms1 + vs1 : pms1;
        } else {
          ph0 = l0 ? ph0 + vs0 * inc0 : ph0;
          ph1 = l1 ? ph1 + vs1 * inc1 : ph1;
        }
      }
    }
    const float P = c.pitch_buf[i];
    if constexpr (kLo) {
      Lanes st0 = P * inc0;
      if (p.ratio_moves) st0 *= lanes::load(c.rho_row[i]);
      ph0 = wrap_once_select(ph0 + st0);
    }
    if constexpr (kHi) {
      Lanes st1 = P * inc1;
      if (p.ratio_moves) st1 *= lanes::load(c.rho_row[i] + 4);
      ph1 = wrap_once_select(ph1 + st1);
    }
  }
};

template <bool kFm, bool kPm, bool kLo, bool kHi, bool kOneFreq = false>
void staged_phase_span(const VoiceBlock& b, PhaseLanes& L, const float (*x)[kVoiceChunk],
                       float (*rows)[kVoiceOscCount], std::size_t i0, std::size_t i1) {
  PhaseStepper<kFm, kLo, kHi, kOneFreq> st(b, L, x);
  for (std::size_t i = i0; i < i1; ++i) st.template step<kPm>(i, rows);
  st.store_to(L);
}

// staged_phase_span over the chunk. Where no modulator works in phase mode, every sum is +0
// after the first sample and every offset applied +0 after the second; from the third sample
// on the step adds +0 - +0 = +0 to a phase that is not -0 (a phase is -0 only where a sum of
// -0s made it, and the first two steps leave none: a sum that starts at +0 is never -0), so it
// changes nothing and is left out.
template <bool kFm, bool kLo, bool kHi>
void staged_phase_rows(const VoiceBlock& b, PhaseLanes& L, const float (*x)[kVoiceChunk],
                       float (*rows)[kVoiceOscCount], std::size_t m, bool phase_mode) {
  const std::size_t head = std::min<std::size_t>(m, 2);
  staged_phase_span<kFm, true, kLo, kHi>(b, L, x, rows, 0, head);
  if (phase_mode) {
    staged_phase_span<kFm, true, kLo, kHi>(b, L, x, rows, head, m);
  } else if (kFm && b.plan.fm_mod_count == 1) {
    staged_phase_span<kFm, false, kLo, kHi, kFm>(b, L, x, rows, head, m);
  } else {
    staged_phase_span<kFm, false, kLo, kHi>(b, L, x, rows, head, m);
  }
}

// What the staged reads take of one wave: the table it reads over the whole chunk (or none),
// the cached frequency the chunk began with, and its feedback.
struct StagedWave {
  ChunkTable tab;
  float keep_freq = 0.0f;
  const float* fb_col = nullptr;
  bool fb_routed = false;
  float fb_amount = 0.0f;
};

// One wave's reads over the chunk from column o of the rows, sample by sample as the lane pass
// reads it: theta = phase + feedback x the previous read, the read (the chunk's one table, the
// level cache's choice or the general read), the inversion, and the level into wave_buf.
void staged_reads_alone(VoiceBlock& b, PhaseLanes& L, std::size_t o, const float (*rows)[kVoiceOscCount],
                        const StagedWave& sw, std::size_t m) {
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceOsc& os = b.voice->oscs[o];
  // The chunk's one table wherever the level holds (its columns of tests are not filled then).
  const bool one_table = sw.tab.data != nullptr;
  const bool pulse = p.lane_kind[o] == LaneWaveKind::Pulse;
  const float* const wcol = voice_sum_column(b, mod_sum::kWidth + o);
  const float* const lam = b.lam_of[o];
  float* const w = c.wave_buf[o];
  float prev = L.prev[o];
  for (std::size_t i = 0; i < m; ++i) {
    const float fb = sw.fb_routed ? clampf(os.feedback + sw.fb_col[i], 0.0f, 1.0f) : sw.fb_amount;
    const float theta = rows[i][o] + fb * prev;
    float s;
    if (one_table) {
      s = table_read(sw.tab.data, sw.tab.size, theta);
      if (pulse) {
        const float wd = clampf(os.width + wcol[i], 0.02f, 0.98f);
        s = (s - table_read(sw.tab.data, sw.tab.size, theta + wd)) * 0.5f / std::max(wd, 1.0f - wd);
      }
    } else if (p.lane_kind[o] == LaneWaveKind::General) {
      s = plain_wave_sample(b, os, o, i, theta, c.fa_col[o][i], c.wpos_col[i]);
    } else {
      s = lane_table_read(b, os, o, i, theta, c.fa_col[o][i], sw.keep_freq);
    }
    if (os.invert) s = -s;
    prev = s;
    w[i] = s * lam[i];
  }
  L.prev[o] = prev;
  b.run.o_mono[o] = w[m - 1];
}

// staged_reads_alone in sample lanes, four reads at a time, for a wave that reads one table
// over the chunk and has no feedback (+0, no route). Its theta is phase + 0 x prev, which is
// the phase itself wherever prev is a number and the phase is not -0 (x + 0 and x - 0 are x
// for any other x, a NaN's bits included). So the reads hold when the previous read the chunk
// starts from is a number (start), no phase of the column is -0 and every read but the last
// is a number (each is the next sample's prev): finish says whether they held, and only then
// writes the records; where they did not, staged_reads_alone writes over what they wrote.
struct StagedLaneRead {
  std::size_t o = 0;
  std::size_t m = 0;
  const float* tab = nullptr;
  std::size_t len = 0;
  bool pulse = false;
  bool invert = false;
  float width = 0.0f;
  const float* wcol = nullptr;
  const float* lam = nullptr;
  float* w = nullptr;
  Ints flip{};
  Ints zero{};
  Ints finite = Ints{} - 1;
  Lanes last{};

  bool start(VoiceBlock& b, const PhaseLanes& L, std::size_t osc, const ChunkTable& t, std::size_t count) {
    if (!std::isfinite(L.prev[osc])) return false;
    const VoiceOsc& os = b.voice->oscs[osc];
    o = osc;
    m = count;
    tab = t.data;
    len = t.size;
    pulse = b.plan.lane_kind[o] == LaneWaveKind::Pulse;
    invert = os.invert;
    width = os.width;
    wcol = voice_sum_column(b, mod_sum::kWidth + o);
    lam = b.lam_of[o];
    w = b.col.wave_buf[o];
    flip = Ints{} + (invert ? std::int32_t{-0x7FFFFFFF - 1} : 0);
    zero = Ints{};
    finite = Ints{} - 1;
    return true;
  }
  // Samples i .. i+3 from column o of the rows.
  __attribute__((always_inline)) void four(const float (*rows)[kVoiceOscCount], std::size_t i) {
    const Lanes t = {rows[i][o], rows[i + 1][o], rows[i + 2][o], rows[i + 3][o]};
    zero |= reinterpret_cast<Ints>(t) == std::int32_t{-0x7FFFFFFF - 1};
    // Phases within 0..1, as the wrapped ones nearly always are, are their own fractions.
    Lanes s = lanes::all_lanes((t >= 0.0f) & (t < 1.0f)) ? table_read_lanes_unit(tab, len, t)
                                                         : table_read_lanes(tab, len, t);
    if (pulse) {
      // pulse_read's arithmetic on its two reads (the width held to 0.02..0.98, so the two
      // sides of the maximum are numbers).
      const Lanes wd = voice_maths::clampf_lanes(width + lanes::load(wcol + i), 0.02f, 0.98f);
      s = (s - table_read_lanes(tab, len, t + wd)) * 0.5f / lanes::max_lanes(wd, 1.0f - wd);
    }
    s = reinterpret_cast<Lanes>(reinterpret_cast<Ints>(s) ^ flip);
    Ints ok = lanes::abs_lanes(s) < lanes::splat(std::numeric_limits<float>::infinity());
    if (i + 4 == m) ok[3] = -1;  // the chunk's last read is nobody's prev within it
    finite &= ok;
    last = s;
    lanes::store(w + i, s * lanes::load(lam + i));
  }
  // The samples after the last four, and the records where the reads held.
  bool finish(VoiceBlock& b, PhaseLanes& L, const float (*rows)[kVoiceOscCount]) {
    bool held = lanes::no_lanes(zero) && lanes::all_lanes(finite);
    float prev = last[3];
    for (std::size_t i = m / 4 * 4; i < m; ++i) {
      const float th = rows[i][o];
      held = held && !same_bits(th, -0.0f);
      float s = table_read(tab, len, th);
      if (pulse) {
        const float wd = clampf(width + wcol[i], 0.02f, 0.98f);
        s = (s - table_read(tab, len, th + wd)) * 0.5f / std::max(wd, 1.0f - wd);
      }
      if (invert) s = -s;
      held = held && (i + 1 == m || std::isfinite(s));
      prev = s;
      w[i] = s * lam[i];
    }
    if (!held) return false;
    L.prev[o] = prev;
    b.run.o_mono[o] = w[m - 1];
    return true;
  }
  // The whole chunk from the rows.
  bool run(VoiceBlock& b, PhaseLanes& L, const float (*rows)[kVoiceOscCount]) {
    for (std::size_t i = 0; i + 4 <= m; i += 4) four(rows, i);
    return finish(b, L, rows);
  }
};

// A modulator's x column, D x mu x out (0 when it is off), and its sign record.
void staged_x_column(VoiceBlock& b, std::size_t mm, float* x, std::size_t m) {
  VoiceOsc& mo = b.voice->oscs[mm];
  const VoiceColumns& c = b.col;
  if (!mo.on) {
    std::fill(x, x + m, 0.0f);
  } else {
    const float* const D = c.sm_depth;
    const float* const mu = b.mu_of[mm];
    const float* const out = c.wave_buf[mm];
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) lanes::store(x + i, lanes::load(D + i) * lanes::load(mu + i) * lanes::load(out + i));
    for (; i < m; ++i) x[i] = D[i] * mu[i] * out[i];
  }
  mo.fm_sign = voice_maths::fm_sign_of(x[m - 1]);
}

}  // namespace

// front_waves_staged is front_waves_lane_pass for the blocks whose modulators no modulator
// reaches (the plan's fm_staged): the same values and records, bit for bit. Within a sample
// the lane pass reads every wave, then the modulators move their carriers' next phases, then
// every phase advances; a modulator's phase, which nobody moves, depends on nothing that is
// read, and a carrier's phase only on the modulators' x values. So the chunk runs in stages,
// each value through the same operations in the same order:
//   1. the phases with no FM pass, whose modulator columns are the modulators' phases; the
//      modulators' reads from them, and their x columns;
//   2. every phase with the FM pass from those columns (the modulators' again as in 1), which
//      the records keep;
//   3. the carriers' reads from those phases.
// A wave reads in sample lanes where StagedLaneRead says it may, else sample by sample on
// its own (its level cache and feedback are its own).
void front_waves_staged(VoiceBlock& b, std::size_t m) {
  if (m == 0) {
    front_waves_lane_pass(b, m);
    return;
  }
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  PhaseLanes L(v);
  std::array<float, kVoiceOscCount> keep_freq{};
  std::array<ChunkTable, kVoiceOscCount> chunk_tab{};
  lane_level_columns(b, keep_freq, chunk_tab, m);
  std::array<bool, kVoiceOscCount> is_mod{};
  bool mods_lo = false, mods_hi = false, phase_mode = false;
  for (std::size_t j = 0; j < p.fm_mod_count; ++j) {
    is_mod[p.fm_mods[j]] = true;
    (p.fm_mods[j] < 4 ? mods_lo : mods_hi) = true;
    phase_mode |= p.lane_phase_mode[j];
  }
  alignas(16) float rows[kVoiceChunk][kVoiceOscCount];
  alignas(16) float x[kVoiceOscCount][kVoiceChunk];
  std::array<StagedWave, kVoiceOscCount> waves{};
  const auto wave_of = [&](std::size_t o) {
    StagedWave& sw = waves[o];
    sw.tab = chunk_tab[o];
    sw.keep_freq = keep_freq[o];
    sw.fb_col = voice_sum_column(b, mod_sum::kFeedback + o);
    sw.fb_routed = p.slot_written[mod_sum::kFeedback + o];
    // A feedback that no route moves clamps to the same amount in every sample: once here.
    sw.fb_amount = clampf(v.oscs[o].feedback + 0.0f, 0.0f, 1.0f);
    return sw.tab.data && sw.tab.size <= (std::size_t{1} << 24) && !sw.fb_routed && same_bits(sw.fb_amount, 0.0f);
  };
  const auto read_wave = [&](std::size_t o) {
    StagedLaneRead r;
    if (!wave_of(o) || !r.start(b, L, o, waves[o].tab, m) || !r.run(b, L, rows)) {
      staged_reads_alone(b, L, o, rows, waves[o], m);
    }
  };
  {
    // Stage 1 runs the lanes that hold modulators; its lanes keep no sum of a phase-mode link.
    PhaseLanes first = L;
    if (!mods_hi) {
      staged_phase_rows<false, true, false>(b, first, nullptr, rows, m, false);
    } else if (!mods_lo) {
      staged_phase_rows<false, false, true>(b, first, nullptr, rows, m, false);
    } else {
      staged_phase_rows<false, true, true>(b, first, nullptr, rows, m, false);
    }
    for (std::size_t j = 0; j < p.lane_wave_count; ++j) {
      if (is_mod[p.lane_waves[j]]) read_wave(p.lane_waves[j]);
    }
    for (std::size_t j = 0; j < p.fm_mod_count; ++j) staged_x_column(b, p.fm_mods[j], x[j], m);
  }
  staged_phase_rows<true, true, true>(b, L, x, rows, m, phase_mode);
  for (std::size_t j = 0; j < p.lane_wave_count; ++j) {
    if (!is_mod[p.lane_waves[j]]) read_wave(p.lane_waves[j]);
  }
  b.run.count += m;
  lane_mix_peaks(b, m);
  L.store_to(v);
}

void front_waves_lanes(VoiceBlock& b, std::size_t m) {
  if (b.plan.fm_staged) {
    front_waves_staged(b, m);
  } else {
    front_waves_lane_pass(b, m);
  }
}

namespace {

// wrap_once for phases that never fall below 0 (a NaN included): p - 1 at 1 and above, else
// p - 0, which is p (a -0 included).
inline Lanes wrap_up_lanes(Lanes p) {
#if defined(__SSE__)
  const __m128 one = _mm_set1_ps(1.0f);
  return _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
#else
  const Ints ones = reinterpret_cast<Ints>(lanes::splat(1.0f));
  return p - reinterpret_cast<Lanes>((p >= 1.0f) & ones);
#endif
}

// The phase steps of front_waves_apart's lanes over a chunk: in each lane, sample by sample,
// row[i] = phase of the first four lanes (when kRows), then phase = wrap_once(phase + P[i] x increment). kUp: no
// lane's phase, increment or P is below 0, so no sum is and the wrap needs only its upper test.
template <bool kUp, bool kTwo, bool kRows>
void step_lanes(Lanes* ph, const Lanes* inc, const float* P, std::size_t m, float (*rows)[4]) {
  Lanes p0 = ph[0], p1 = kTwo ? ph[1] : Lanes{};
  const Lanes i0 = inc[0], i1 = kTwo ? inc[1] : Lanes{};
  for (std::size_t i = 0; i < m; ++i) {
    if constexpr (kRows) lanes::store(rows[i], p0);
    const float s = P[i];
    p0 = kUp ? wrap_up_lanes(p0 + s * i0) : wrap_once_lanes(p0 + s * i0);
    if constexpr (kTwo) p1 = kUp ? wrap_up_lanes(p1 + s * i1) : wrap_once_lanes(p1 + s * i1);
  }
  ph[0] = p0;
  if constexpr (kTwo) ph[1] = p1;
}

template <bool kUp, bool kTwo>
void step_lanes_rows(Lanes* ph, const Lanes* inc, const float* P, std::size_t m, float (*rows)[4],
                     bool keep_rows) {
  if (keep_rows) {
    step_lanes<kUp, kTwo, true>(ph, inc, P, m, rows);
  } else {
    step_lanes<kUp, kTwo, false>(ph, inc, P, m, rows);
  }
}

// The table of a saw or triangle that front_waves_apart reads over the whole chunk from one
// column of phases, or none (nothing changed but what the level cache would do at the chunk's
// first sample anyway). It takes the chunk when
//   - no ratio route moves the oscillator: its ratio is exactly 1, so the step P x increment
//     x 1 has the bits of its frequency column 1 x increment x P;
//   - no feedback (0 after the clamp, no route): theta = phase + 0 x prev, and with prev a
//     number that is phase itself, as the phase is never -0 after a +0 step;
//   - the phase-modulation offset is applied (its step adds +0, which changes no phase but -0);
//   - the table level the cache keeps for the first sample's frequency holds over the chunk
//     (each later frequency within 1 % of it, tested in lanes): one table for the chunk; and
//     that frequency is below one cycle per sample, so the phases stay small numbers.
ChunkTable one_table_of_chunk(const VoiceBlock& b, VoiceOsc& os, std::size_t o, std::size_t m) {
  const VoicePlan& p = b.plan;
  const VoiceColumns& c = b.col;
  if (m == 0 || p.slot_written[mod_sum::kAllOscRatio] || p.slot_written[mod_sum::kRatio + o] ||
      p.slot_written[mod_sum::kFeedback + o] || os.feedback > 0.0f || !std::isfinite(os.increment) ||
      !std::isfinite(os.prev_out) || !std::isfinite(os.phase) || !same_bits(os.pm_sum - os.pm_applied, 0.0f)) {
    return {};
  }
  const MipTable& t = os.wave == OscWave::Saw ? *p.saw : *p.tri;
  const float* const f = c.f_buf[o];
  const auto choose = [&t](float x) { return mip_level_choice(t, x); };
  const std::uint64_t lv = cached_table_level(os.table_level, os.table_freq, std::max(std::fabs(f[0]), 1e-9f), choose);
  const float cached = os.table_freq;
  // A frequency below one cycle per sample keeps the phases small numbers.
  if (!(cached > 0.0f && cached < 1.0f)) return {};
  const auto& table = t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
  if (table.empty() || table.size() > (std::size_t{1} << 24)) return {};
  {
    // The cache's test of samples 1 .. m-1 against the frequency it now holds.
    std::size_t i = 1;
    Ints held = Ints{} - 1;
    const Lanes lo = lanes::splat(1e-9f);
    for (; i + 4 <= m; i += 4) {
      const Lanes r = lanes::max_lanes(lo, lanes::abs_lanes(lanes::load(f + i))) / cached - 1.0f;
      held &= (r < 0.01f) & (r > -0.01f);
    }
    if (!lanes::all_lanes(held)) return {};
    for (; i < m; ++i) {
      const float r = std::max(std::fabs(f[i]), 1e-9f) / cached - 1.0f;
      if (!(r < 0.01f && r > -0.01f)) return {};
    }
  }
  return {table.data(), table.size()};
}

// An oscillator on in front_waves_apart, one by one, sample by sample: its phase steps and,
// for a plain wave, its read.
void apart_alone(VoiceBlock& b, VoiceOsc& os, std::size_t o, std::size_t m) {
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  const float* const P = c.pitch_buf;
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
    return;
  }
  const float* const lam = b.lam_of[o];
  const float* const f = c.f_buf[o];
  const float* const mu = b.mu_of[o];
  const float* const fb = voice_sum_column(b, mod_sum::kFeedback + o);
  float* const w = c.wave_buf[o];
  const bool carrier = b.voice->layout.carriers[o];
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
      const std::uint64_t lv = cached_table_level(level, cached, fa, [&t](float x) { return mip_level_choice(t, x); });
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

// The reads of the one-table saws and triangles in lanes 0 .. kReads-1 from the rows of
// phases: the reads, the inversion and the level four samples at a time; then the last
// sample's records, the peak over the chunk (a maximum, whatever the order) and the ring
// factor.
template <std::size_t kReads, bool kUnit>
void apart_table_reads(VoiceBlock& b, const float (*rows)[4], const std::uint8_t* lane_osc,
                       const ChunkTable* lane_tab, std::size_t m) {
  const Voice& v = *b.voice;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  const float* tab[kReads];
  std::size_t len[kReads];
  float* w[kReads];
  const float* lam[kReads];
  Ints flip[kReads];
  for (std::size_t k = 0; k < kReads; ++k) {
    const std::size_t o = lane_osc[k];
    tab[k] = lane_tab[k].data;
    len[k] = lane_tab[k].size;
    w[k] = c.wave_buf[o];
    lam[k] = b.lam_of[o];
    flip[k] = Ints{} + (v.oscs[o].invert ? std::int32_t{-0x7FFFFFFF - 1} : 0);
  }
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    Lanes theta[4];
    transpose_rows(rows + i, theta);
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kReads; ++k) {
      const Lanes t = kUnit ? table_read_lanes_unit(tab[k], len[k], theta[k]) : table_read_lanes(tab[k], len[k], theta[k]);
      const Lanes sv = reinterpret_cast<Lanes>(reinterpret_cast<Ints>(t) ^ flip[k]);
      lanes::store(w[k] + i, sv * lanes::load(lam[k] + i));
    }
  }
  for (std::size_t k = 0; k < kReads; ++k) {
    const std::size_t o = lane_osc[k];
    VoiceOsc& os = b.voice->oscs[o];
    for (std::size_t j = i; j < m; ++j) {
      float s = table_read(tab[k], len[k], rows[j][k]);
      if (os.invert) s = -s;
      w[k][j] = s * lam[k][j];
    }
    // The last sample's wave before its level (which may be 0), read once more: the lane
    // read gives table_read's bits.
    float s = table_read(tab[k], len[k], rows[m - 1][k]);
    if (os.invert) s = -s;
    os.prev_out = s;
    r.o_mono[o] = w[k][m - 1];
    const float ring = r.ring_factor[o];
    if (v.layout.carriers[o]) {
      if (same_bits(ring, 1.0f)) {
        r.peak_in_mix[o] = true;  // a carrier that is on: the mixer takes it
      } else {
        r.peaks[o] = wave_chunk_peak(r.peaks[o], w[k], b.mu_of[o], m);
      }
    }
    if (!same_bits(ring, 1.0f)) {
      for (std::size_t q = 0; q < m; ++q) w[k][q] *= ring;
    }
  }
}

}  // namespace

// front_waves_apart is front_waves_general for the blocks whose layout puts no modulator in
// the pass: the same values and records, bit for bit. Without an FM pass no oscillator reads
// another within the chunk, so each runs its whole chunk alone, in the general loop's order of
// operations: the phase-modulation step and the plain wave read of the oscillators that are
// on, then the advance of every oscillator (at speed 1: no phase distortion without a
// modulator), an oscillator that is off at its base increment.
//
// The phases that only step by P x increment run side by side in lanes, with the saws and
// triangles that read one table over the chunk (their phases kept as rows for the reads):
//   - an oscillator that is off (its ratio is 1, and it takes no phase-modulation step); two
//     that are off with the same phase and increment, bit for bit, step alike, so one lane
//     carries both;
//   - a source other than the plain wave, on, whose ratio no route moves (x 1 is exact), with
//     P and its increment above 0 and its phase-modulation sum a number: the chunk's first
//     sample applies the offset, after which each step adds pm_sum - pm_sum = +0, which
//     changes no phase but -0, and no phase is -0 after a step by a sum above -0;
//   - a one-table saw or triangle (one_table_of_chunk says why its steps are these).
// Every other oscillator that is on runs alone (apart_alone).
void front_waves_apart(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  const float* const P = c.pitch_buf;
  b.run.count += m;
  if (m == 0) return;
  // Whether P stays above 0 and finite, and whether it is ever below 0.
  // Whether P stays above 0 and finite (then p_max is its largest value), and whether it is
  // ever below 0.
  bool p_positive = true, p_negative = false;
  float p_max = 0.0f;
  {
    std::size_t i = 0;
    Ints pos = Ints{} - 1, neg = Ints{};
    Lanes hi = lanes::splat(0.0f);
    const std::size_t n = b.run.pitch_still ? 1 : m;
    for (; i + 4 <= n; i += 4) {
      const Lanes x = lanes::load(P + i);
      pos &= (x > 0.0f) & (x < std::numeric_limits<float>::infinity());
      neg |= x < 0.0f;
      hi = lanes::max_lanes(hi, x);
    }
    p_positive = lanes::all_lanes(pos);
    p_negative = lanes::any_lanes(neg);
    for (int k = 0; k < 4; ++k) p_max = std::max(p_max, hi[k]);
    for (; i < n; ++i) {
      p_positive = p_positive && P[i] > 0.0f && P[i] < std::numeric_limits<float>::infinity();
      p_negative = p_negative || P[i] < 0.0f;
      p_max = std::max(p_max, P[i]);
    }
  }
  constexpr std::uint8_t kNone = 0xFF;
  alignas(16) float lane_ph[kVoiceOscCount] = {}, lane_inc[kVoiceOscCount] = {};
  std::array<std::uint8_t, kVoiceOscCount> lane_osc{};  // the lane's oscillator (the first, when shared)
  std::array<ChunkTable, kVoiceOscCount> lane_tab{};    // a one-table read's table
  std::array<std::uint8_t, kVoiceOscCount> lane_of{};   // each oscillator's lane, or kNone
  lane_of.fill(kNone);
  std::size_t lane_count = 0;
  std::array<bool, kVoiceOscCount> on{};
  // The one-table reads first (at most four, in lanes 0 .. reads-1), then the other sources.
  std::size_t reads = 0;
  for (std::size_t j = 0; j < p.on_count; ++j) {
    const std::size_t o = p.on_order[j];
    VoiceOsc& os = v.oscs[o];
    on[o] = true;
    if (os.source.kind != OscSource::Wave || p.lane_kind[o] != LaneWaveKind::OneTable || reads == 4) continue;
    const ChunkTable t = one_table_of_chunk(b, os, o, m);
    if (!t.data) continue;
    os.pm_applied = os.pm_sum;
    lane_of[o] = static_cast<std::uint8_t>(lane_count);
    lane_osc[lane_count] = static_cast<std::uint8_t>(o);
    lane_tab[lane_count] = t;
    lane_ph[lane_count] = os.phase + 0.0f;  // the applied offset's +0 step
    lane_inc[lane_count++] = os.increment;
    ++reads;
  }
  for (std::size_t j = 0; j < p.on_count; ++j) {
    const std::size_t o = p.on_order[j];
    VoiceOsc& os = v.oscs[o];
    if (lane_of[o] != kNone) continue;
    if (os.source.kind != OscSource::Wave && p_positive && os.increment > 0.0f && std::isfinite(os.increment) &&
        std::isfinite(os.pm_sum) && !p.slot_written[mod_sum::kAllOscRatio] && !p.slot_written[mod_sum::kRatio + o]) {
      os.phase += os.pm_sum - os.pm_applied;
      os.pm_applied = os.pm_sum;
      lane_of[o] = static_cast<std::uint8_t>(lane_count);
      lane_osc[lane_count] = static_cast<std::uint8_t>(o);
      lane_ph[lane_count] = os.phase;
      lane_inc[lane_count++] = os.increment;
      continue;
    }
    apart_alone(b, os, o, m);
  }
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    if (on[o]) continue;
    const VoiceOsc& os = v.oscs[o];
    std::size_t k = 0;
    for (; k < lane_count; ++k) {
      const VoiceOsc& other = v.oscs[lane_osc[k]];
      if (!on[lane_osc[k]] && same_bits(other.phase, os.phase) && same_bits(other.increment, os.increment)) break;
    }
    lane_of[o] = static_cast<std::uint8_t>(k);
    if (k < lane_count) continue;
    lane_osc[lane_count] = static_cast<std::uint8_t>(o);
    lane_ph[lane_count] = os.phase;
    lane_inc[lane_count++] = os.increment;
  }
  if (lane_count == 0) return;
  bool up = !p_negative;
  for (std::size_t k = 0; k < lane_count; ++k) up = up && !(lane_ph[k] < 0.0f) && !(lane_inc[k] < 0.0f);
  float lane_start[4];
  std::copy(lane_ph, lane_ph + 4, lane_start);
  Lanes ph[2] = {lanes::load(lane_ph), lanes::load(lane_ph + 4)};
  const Lanes inc[2] = {lanes::load(lane_inc), lanes::load(lane_inc + 4)};
  alignas(16) float rows[kVoiceChunk][4];
  if (lane_count > 4) {
    if (up) {
      step_lanes_rows<true, true>(ph, inc, P, m, rows, reads > 0);
    } else {
      step_lanes_rows<false, true>(ph, inc, P, m, rows, reads > 0);
    }
  } else if (up) {
    step_lanes_rows<true, false>(ph, inc, P, m, rows, reads > 0);
  } else {
    step_lanes_rows<false, false>(ph, inc, P, m, rows, reads > 0);
  }
  lanes::store(lane_ph, ph[0]);
  lanes::store(lane_ph + 4, ph[1]);
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    if (lane_of[o] != kNone) v.oscs[o].phase = lane_ph[lane_of[o]];
  }
  // The reads' phases stay in 0..1 (each a fraction of its own) when every read lane starts
  // there and each step, P x increment with P above 0, is below 1: a sum then lies in 0..2 and
  // the wrap takes it back to 0..1.
  bool unit = up && p_positive;
  for (std::size_t k = 0; k < reads; ++k) {
    unit = unit && lane_start[k] >= 0.0f && lane_start[k] < 1.0f && lane_inc[k] >= 0.0f && p_max * lane_inc[k] < 1.0f;
  }
  const auto run_reads = [&]<std::size_t kReads>() {
    if (unit) {
      apart_table_reads<kReads, true>(b, rows, lane_osc.data(), lane_tab.data(), m);
    } else {
      apart_table_reads<kReads, false>(b, rows, lane_osc.data(), lane_tab.data(), m);
    }
  };
  switch (reads) {
    case 1: run_reads.template operator()<1>(); break;
    case 2: run_reads.template operator()<2>(); break;
    case 3: run_reads.template operator()<3>(); break;
    case 4: run_reads.template operator()<4>(); break;
    default: break;
  }
}

}  // namespace moravox
