// The voice block's column helpers in lanes, the oscillator mixer's lane forms and the
// group driver.
//
// run_voice_blocks runs a group's blocks chunk by chunk, each voice's stages in their order:
// the same values and records, bit for bit, as each voice's block alone in turn (the voices
// meet only in the output buffers, and each chunk's outputs are added in the group's order).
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
using voice_maths::clampf;
using voice_maths::same_bits;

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

bool ring_in_chunk(const float* ring, std::size_t m) {
  std::size_t i = 0;
  Ints on = Ints{};
  for (; i + 4 <= m; i += 4) on |= lanes::load(ring + i) > 0.001f;
  bool any = lanes::any_lanes(on);
  for (; i < m; ++i) any |= ring[i] > 0.001f;
  return any;
}

// mix_one_channel is voice_mix's oscillator sums, narrowing and copy for a chunk whose two
// channels are one and that has no noise, ring or drive: the same values and peaks, bit for
// bit. Each sample's 64-bit sum starts at +0 and takes the oscillators in the mixer's order,
// each term (a float product, exact in 64 bits) x m x gain; as m and the gain are floats,
// their product is exact in 64 bits too, so x x (m x gain) rounds the same exact product
// once, as (x x m) x gain does. Four samples run at a time, the oscillators in turn within
// them. A plain wave is its output x 1 (exact) x its mix level; a source is its left channel
// x its level x its mix level, and its right channel, the left, enters its peak in place of
// the copy. The plain waves that leave their peaks to the mixer take them from the products
// summed.
namespace {

// The 64-bit sums of mix_oscillators_lanes over N oscillators into ml (and mr unless
// kLeft): al/ar the left and right inputs (a plain wave's output on both), l 1 or the level,
// mu, and the gain products gl, gr.
template <std::size_t N, bool kLeft>
void mix_sums(const float* const* al, const float* const* ar, const float* const* l, const float* const* mu,
              const double* gl, const double* gr, const bool* src, float* pk, double* ml, double* mr,
              std::size_t m) {
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128d gvl[N], gvr[N];
  Lanes pl[N];
  for (std::size_t j = 0; j < N; ++j) {
    gvl[j] = _mm_set1_pd(gl[j]);
    gvr[j] = _mm_set1_pd(gr[j]);
    pl[j] = lanes::splat(pk[j]);
  }
  for (; i + 4 <= m; i += 4) {
    __m128d l0 = _mm_setzero_pd(), l1 = _mm_setzero_pd(), r0 = _mm_setzero_pd(), r1 = _mm_setzero_pd();
    for (std::size_t j = 0; j < N; ++j) {
      const Lanes u = lanes::load(mu[j] + i);
      const Lanes a = lanes::load(al[j] + i);
      Lanes xl, xr;
      if (src[j]) {
        const Lanes k = lanes::load(l[j] + i);
        const Lanes b = lanes::load(ar[j] + i);
        // source_chunk_peak's term: lam (l + r) / 2 x mu.
        const Lanes mono_out = k * (a + b) / 2.0f;
        pl[j] = lanes::max_lanes(lanes::abs_lanes(mono_out * u), pl[j]);
        xl = a * k * u;
        xr = b * k * u;
      } else {
        // A plain wave: its output x 1 (exact, a NaN's bits and a -0 included) x mu, the same
        // on both sides.
        xl = xr = a * u;
      }
      l0 = _mm_add_pd(l0, _mm_mul_pd(_mm_cvtps_pd(xl), gvl[j]));
      l1 = _mm_add_pd(l1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(xl, xl)), gvl[j]));
      if constexpr (!kLeft) {
        r0 = _mm_add_pd(r0, _mm_mul_pd(_mm_cvtps_pd(xr), gvr[j]));
        r1 = _mm_add_pd(r1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(xr, xr)), gvr[j]));
      }
    }
    _mm_storeu_pd(ml + i, l0);
    _mm_storeu_pd(ml + i + 2, l1);
    if constexpr (!kLeft) {
      _mm_storeu_pd(mr + i, r0);
      _mm_storeu_pd(mr + i + 2, r1);
    }
  }
  if (i > 0) {
    for (std::size_t j = 0; j < N; ++j) {
      for (int q = 0; q < 4; ++q) pk[j] = std::max(pk[j], pl[j][q]);
    }
  }
#endif
  for (; i < m; ++i) {
    double sl = 0.0, sr = 0.0;
    for (std::size_t j = 0; j < N; ++j) {
      if (src[j]) pk[j] = std::max(pk[j], std::fabs(l[j][i] * (al[j][i] + ar[j][i]) / 2.0f * mu[j][i]));
      sl += static_cast<double>(al[j][i] * l[j][i] * mu[j][i]) * gl[j];
      if constexpr (!kLeft) sr += static_cast<double>(ar[j][i] * l[j][i] * mu[j][i]) * gr[j];
    }
    ml[i] = sl;
    if constexpr (!kLeft) mr[i] = sr;
  }
}

#if defined(__SSE2__)
// mix_sums<NW + NS, false> for a list whose first NW oscillators are plain waves and whose
// last NS are sources: the same terms in the same order, each sample's sums starting at +0,
// so the same sums and peaks, bit for bit. The pattern known when compiled, the per-oscillator
// loop unrolls and loses its test of the kind; the whole chunk runs four samples at a time
// and what is left over one by one as in mix_sums. The plain waves' peaks are taken too, by
// wave_chunk_peak's terms and rule (|output x mix level|, four lanes, then the rest).
template <std::size_t NW, std::size_t NS>
void mix_sums_runs(const float* const* al, const float* const* ar, const float* const* l, const float* const* mu,
                   const double* gl, const double* gr, float* pk, double* ml, double* mr, std::size_t m) {
  constexpr std::size_t N = NW + NS;
  __m128d gvl[N], gvr[N];
  Lanes pl[N];
  for (std::size_t j = 0; j < N; ++j) {
    gvl[j] = _mm_set1_pd(gl[j]);
    gvr[j] = _mm_set1_pd(gr[j]);
    pl[j] = lanes::splat(pk[j]);
  }
  const auto add = [](__m128d& lo, __m128d& hi, Lanes x, __m128d g) {
    lo = _mm_add_pd(lo, _mm_mul_pd(_mm_cvtps_pd(x), g));
    hi = _mm_add_pd(hi, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), g));
  };
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    __m128d l0 = _mm_setzero_pd(), l1 = _mm_setzero_pd(), r0 = _mm_setzero_pd(), r1 = _mm_setzero_pd();
#pragma GCC unroll 8
    for (std::size_t j = 0; j < NW; ++j) {
      const Lanes x = lanes::load(al[j] + i) * lanes::load(mu[j] + i);
      pl[j] = lanes::max_lanes(lanes::abs_lanes(x), pl[j]);
      add(l0, l1, x, gvl[j]);
      add(r0, r1, x, gvr[j]);
    }
#pragma GCC unroll 8
    for (std::size_t q = 0; q < NS; ++q) {
      const std::size_t j = NW + q;
      const Lanes u = lanes::load(mu[j] + i);
      const Lanes a = lanes::load(al[j] + i);
      const Lanes k = lanes::load(l[j] + i);
      const Lanes b = lanes::load(ar[j] + i);
      const Lanes mono_out = k * (a + b) / 2.0f;
      pl[j] = lanes::max_lanes(lanes::abs_lanes(mono_out * u), pl[j]);
      add(l0, l1, a * k * u, gvl[j]);
      add(r0, r1, b * k * u, gvr[j]);
    }
    _mm_storeu_pd(ml + i, l0);
    _mm_storeu_pd(ml + i + 2, l1);
    _mm_storeu_pd(mr + i, r0);
    _mm_storeu_pd(mr + i + 2, r1);
  }
  if (i > 0) {
    for (std::size_t j = 0; j < N; ++j) {
      for (int k = 0; k < 4; ++k) pk[j] = std::max(pk[j], pl[j][k]);
    }
  }
  for (; i < m; ++i) {
    double sl = 0.0, sr = 0.0;
    for (std::size_t j = 0; j < N; ++j) {
      if (j >= NW) {
        pk[j] = std::max(pk[j], std::fabs(l[j][i] * (al[j][i] + ar[j][i]) / 2.0f * mu[j][i]));
      } else {
        pk[j] = std::max(pk[j], std::fabs(al[j][i] * mu[j][i]));
      }
      sl += static_cast<double>(al[j][i] * l[j][i] * mu[j][i]) * gl[j];
      sr += static_cast<double>(ar[j][i] * l[j][i] * mu[j][i]) * gr[j];
    }
    ml[i] = sl;
    mr[i] = sr;
  }
}

using MixRuns = void (*)(const float* const*, const float* const*, const float* const*, const float* const*,
                         const double*, const double*, float*, double*, double*, std::size_t);

// kMixRuns[n - 1][nw]: mix_sums_runs<nw, n - nw> for 1 <= n <= 8 and nw <= n.
template <std::size_t N, std::size_t... W>
constexpr std::array<MixRuns, kVoiceOscCount + 1> mix_runs_row(std::index_sequence<W...>) {
  std::array<MixRuns, kVoiceOscCount + 1> row{};
  ((row[W] = &mix_sums_runs<W, N - W>), ...);
  return row;
}
template <std::size_t... N>
constexpr std::array<std::array<MixRuns, kVoiceOscCount + 1>, kVoiceOscCount> mix_runs_table(
    std::index_sequence<N...>) {
  return {mix_runs_row<N + 1>(std::make_index_sequence<N + 2>{})...};
}
constexpr auto kMixRuns = mix_runs_table(std::make_index_sequence<kVoiceOscCount>{});
#endif

// The number of leading plain waves when every source comes after them in the list (the
// pattern mix_sums_runs takes), else -1.
int waves_then_sources(std::size_t n, const bool* src) {
  std::size_t nw = 0;
  while (nw < n && !src[nw]) ++nw;
  for (std::size_t j = nw; j < n; ++j) {
    if (!src[j]) return -1;
  }
  return static_cast<int>(nw);
}

template <bool kLeft>
void mix_sums_n(std::size_t n, const float* const* al, const float* const* ar, const float* const* l,
                const float* const* mu, const double* gl, const double* gr, const bool* src, float* pk, double* ml,
                double* mr, std::size_t m) {
  switch (n) {
    case 1: mix_sums<1, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 2: mix_sums<2, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 3: mix_sums<3, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 4: mix_sums<4, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 5: mix_sums<5, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 6: mix_sums<6, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 7: mix_sums<7, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    case 8: mix_sums<8, kLeft>(al, ar, l, mu, gl, gr, src, pk, ml, mr, m); break;
    default:
      std::fill(ml, ml + m, 0.0);
      if (!kLeft) std::fill(mr, mr + m, 0.0);
      break;
  }
}

}  // namespace

// mix_oscillators_lanes is mix_oscillators (voice_stages.cpp): the same sums and peaks, bit
// for bit. Each sample's sums start at +0 and take the oscillators in the mixer's order,
// four samples at a time, the oscillators in turn within them; a term is a float product
// (exact in 64 bits) x m x gain, and as m and the gain are floats their product is exact in
// 64 bits, so x x (m x gain) rounds the same exact product once, as (x x m) x gain does. A
// plain wave enters as its output x 1 (exact) x its mix level on both sides. The sources'
// peaks (source_chunk_peak's terms and rule) are taken in the same pass, and so are the peaks
// of the plain waves that leave theirs to the mixer (wave_chunk_peak), after which they are
// no longer left to it.
void mix_oscillators_lanes(VoiceBlock& b, std::size_t m, bool left_only) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  six_op_outputs_to_sides(b, m);
  const std::size_t n = p.mix_count;
  const float* al[kVoiceOscCount];
  const float* ar[kVoiceOscCount];
  const float* l[kVoiceOscCount];
  const float* mu[kVoiceOscCount];
  double gl[kVoiceOscCount], gr[kVoiceOscCount];
  bool src[kVoiceOscCount];
  float pk[kVoiceOscCount];
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t o = p.mix_list[j];
    mu[j] = b.mu_of[o];
    gl[j] = p.mix_m * static_cast<double>(p.osc_gain_l[o]);
    gr[j] = p.mix_m * static_cast<double>(p.osc_gain_r[o]);
    pk[j] = r.peaks[o];
    src[j] = v.oscs[o].source.kind != OscSource::Wave;
    if (!src[j]) {
      al[j] = ar[j] = c.wave_buf[o];
      l[j] = kOneColumn.data();
    } else {
      al[j] = c.srcl_buf[o];
      ar[j] = c.srcr_buf[o];
      l[j] = b.lam_of[o];
    }
  }
  bool waves_done = false;  // the plain waves' peaks taken with the sums
  if (left_only) {
    mix_sums_n<true>(n, al, ar, l, mu, gl, gr, src, pk, c.mixl_buf, c.mixr_buf, m);
  } else {
#if defined(__SSE2__)
    const int nw = n > 0 && n <= kVoiceOscCount ? waves_then_sources(n, src) : -1;
    if (nw >= 0) {
      kMixRuns[n - 1][static_cast<std::size_t>(nw)](al, ar, l, mu, gl, gr, pk, c.mixl_buf, c.mixr_buf, m);
      waves_done = true;
    } else {
      mix_sums_n<false>(n, al, ar, l, mu, gl, gr, src, pk, c.mixl_buf, c.mixr_buf, m);
    }
#else
    mix_sums_n<false>(n, al, ar, l, mu, gl, gr, src, pk, c.mixl_buf, c.mixr_buf, m);
#endif
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t o = p.mix_list[j];
    if (src[j]) {
      r.peaks[o] = pk[j];
    } else if (r.peak_in_mix[o]) {
      r.peaks[o] = waves_done ? pk[j] : wave_chunk_peak(r.peaks[o], al[j], mu[j], m);
      r.peak_in_mix[o] = false;
    }
  }
}

namespace {

// The sums of mix_one_channel over n = N oscillators: a (output or left channel), l (1 or
// the level), mu, the gain products g; pk the peaks, taken on for all, kept where asked.
template <std::size_t N, bool kWaves>
void mix_one_channel_sums(const float* const* a, const float* const* l, const float* const* mu, const double* g,
                          float* pk, float* xl, float* xr, std::size_t m) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (m >= 4) {
    Lanes pl[N];
    __m128d gv[N];
    for (std::size_t j = 0; j < N; ++j) {
      pl[j] = lanes::splat(pk[j]);
      gv[j] = _mm_set1_pd(g[j]);
    }
    for (; i + 4 <= m; i += 4) {
      __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
      for (std::size_t j = 0; j < N; ++j) {
        const Lanes x = kWaves ? lanes::load(a[j] + i) * lanes::load(mu[j] + i)
                               : lanes::load(a[j] + i) * lanes::load(l[j] + i) * lanes::load(mu[j] + i);
        pl[j] = lanes::max_lanes(lanes::abs_lanes(x), pl[j]);
        lo = _mm_add_pd(lo, _mm_mul_pd(_mm_cvtps_pd(x), gv[j]));
        hi = _mm_add_pd(hi, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), gv[j]));
      }
      const __m128 out = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
      _mm_storeu_ps(xl + i, out);
      _mm_storeu_ps(xr + i, out);
    }
    for (std::size_t j = 0; j < N; ++j) {
      for (int k = 0; k < 4; ++k) pk[j] = std::max(pk[j], pl[j][k]);
    }
  }
#endif
  for (; i < m; ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < N; ++j) {
      const float x = kWaves ? a[j][i] * mu[j][i] : a[j][i] * l[j][i] * mu[j][i];
      pk[j] = std::max(pk[j], std::fabs(x));
      acc += static_cast<double>(x) * g[j];
    }
    xl[i] = xr[i] = static_cast<float>(acc);
  }
}

// mix_one_channel_sums for one oscillator whose gain product g is a float; l null for a
// plain wave.
void mix_one_term(const float* a, const float* l, const float* mu, float g, float& pk, float* xl, float* xr,
                  std::size_t m) {
  std::size_t i = 0;
  if (m >= 4) {
    Lanes pl = lanes::splat(pk);
    for (; i + 4 <= m; i += 4) {
      const Lanes x = l ? lanes::load(a + i) * lanes::load(l + i) * lanes::load(mu + i)
                        : lanes::load(a + i) * lanes::load(mu + i);
      pl = lanes::max_lanes(lanes::abs_lanes(x), pl);
      const Lanes out = x * g + 0.0f;
      lanes::store(xl + i, out);
      lanes::store(xr + i, out);
    }
    for (int k = 0; k < 4; ++k) pk = std::max(pk, pl[k]);
  }
  for (; i < m; ++i) {
    const float x = l ? a[i] * l[i] * mu[i] : a[i] * mu[i];
    pk = std::max(pk, std::fabs(x));
    xl[i] = xr[i] = x * g + 0.0f;
  }
}

template <bool kWaves>
void mix_one_channel_n(std::size_t n, const float* const* a, const float* const* l, const float* const* mu,
                       const double* g, float* pk, float* xl, float* xr, std::size_t m) {
  switch (n) {
    case 1: mix_one_channel_sums<1, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 2: mix_one_channel_sums<2, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 3: mix_one_channel_sums<3, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 4: mix_one_channel_sums<4, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 5: mix_one_channel_sums<5, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 6: mix_one_channel_sums<6, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 7: mix_one_channel_sums<7, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    case 8: mix_one_channel_sums<8, kWaves>(a, l, mu, g, pk, xl, xr, m); break;
    default: break;
  }
}

}  // namespace

void mix_one_channel(VoiceBlock& b, std::size_t m) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  for (std::size_t j = 0; j < p.six_op_count; ++j) {
    const std::size_t o = p.six_op_list[j];
    if (!v.oscs[o].invert) continue;
    float* const sl = c.srcl_buf[o];
    for (std::size_t i = 0; i < m; ++i) sl[i] = -sl[i];
  }
  const std::size_t n = p.mix_count;
  if (n == 0) {
    std::fill(c.xl_buf, c.xl_buf + m, 0.0f);  // +0 narrowed
    std::fill(c.xr_buf, c.xr_buf + m, 0.0f);
    return;
  }
  const float* a[kVoiceOscCount];
  const float* l[kVoiceOscCount];
  const float* mu[kVoiceOscCount];
  double g[kVoiceOscCount];
  float pk[kVoiceOscCount];
  bool waves = true;
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t o = p.mix_list[j];
    mu[j] = b.mu_of[o];
    g[j] = p.mix_m * static_cast<double>(p.osc_gain_l[o]);
    pk[j] = r.peaks[o];
    if (v.oscs[o].source.kind == OscSource::Wave) {
      a[j] = c.wave_buf[o];
      l[j] = kOneColumn.data();
    } else {
      a[j] = c.srcl_buf[o];
      l[j] = b.lam_of[o];
      waves = false;
      r.peaks[o] = source_chunk_peak(r.peaks[o], b.lam_of[o], a[j], a[j], mu[j], m);
    }
  }
  if (n == 1 && static_cast<double>(static_cast<float>(g[0])) == g[0]) {
    // One term whose gain product is a float: its 64-bit product is exact, so narrowing it
    // rounds once, as the float product does; + 0 keeps the sum's +0 start (a -0 term gives
    // +0).
    mix_one_term(a[0], waves ? nullptr : l[0], mu[0], static_cast<float>(g[0]), pk[0], c.xl_buf, c.xr_buf, m);
  } else if (waves) {
    mix_one_channel_n<true>(n, a, l, mu, g, pk, c.xl_buf, c.xr_buf, m);
  } else {
    mix_one_channel_n<false>(n, a, l, mu, g, pk, c.xl_buf, c.xr_buf, m);
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t o = p.mix_list[j];
    if (v.oscs[o].source.kind == OscSource::Wave && r.peak_in_mix[o]) r.peaks[o] = pk[j];
  }
}

// add_noise_mix_lanes is add_noise_mix, bit for bit, four samples at a time: each lane does
// the sample's float operations in their order, its 64-bit products (a float times a float,
// exact) and sums, and a sample the level skips keeps its sums as they are (a select, not an
// added 0, which would turn a -0 sum into +0) and adds 0 to the peak's maximum (the peak is
// +0 or above, so max(peak, 0) is the peak; a NaN term leaves the running peak, as the
// scalar max does).
float add_noise_mix_lanes(double* ml, double* mr, const float* nu, const float* z, float gain, const float* al,
                          const float* gl, const float* gr, bool invert, float peak, std::size_t m) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (m >= 4 && peak >= 0.0f) {
    Lanes pl = lanes::splat(peak);
    const Ints flip = Ints{} + (invert ? std::int32_t{-0x7FFFFFFF - 1} : 0);
    for (; i + 4 <= m; i += 4) {
      const Lanes n = lanes::load(nu + i);
      const Ints skip = n <= 0.0005f;
      Lanes s = n * lanes::load(z + i) * gain * lanes::load(al + i) / 128.0f;
      s = reinterpret_cast<Lanes>(reinterpret_cast<Ints>(s) ^ flip);
      const Lanes term = reinterpret_cast<Lanes>(
          reinterpret_cast<Ints>(lanes::min_lanes(lanes::splat(1.0f), lanes::abs_lanes(s))) & ~skip);
      pl = lanes::max_lanes(term, pl);
      const __m128 keep = reinterpret_cast<__m128>(skip);
      const __m128d keep_lo = _mm_castps_pd(_mm_unpacklo_ps(keep, keep));
      const __m128d keep_hi = _mm_castps_pd(_mm_unpackhi_ps(keep, keep));
      const __m128d s_lo = _mm_cvtps_pd(s), s_hi = _mm_cvtps_pd(_mm_movehl_ps(s, s));
      const Lanes gls = lanes::load(gl + i), grs = lanes::load(gr + i);
      const auto add = [](double* out, __m128d sv, __m128 g, __m128d keep_mask) {
        const __m128d old = _mm_loadu_pd(out);
        const __m128d sum = _mm_add_pd(old, _mm_mul_pd(sv, _mm_cvtps_pd(g)));
        _mm_storeu_pd(out, _mm_or_pd(_mm_and_pd(keep_mask, old), _mm_andnot_pd(keep_mask, sum)));
      };
      if (lanes::no_lanes(skip)) {
        // No sample skips: every sum takes its term.
        const auto add_all = [](double* out, __m128d sv, __m128 g) {
          _mm_storeu_pd(out, _mm_add_pd(_mm_loadu_pd(out), _mm_mul_pd(sv, _mm_cvtps_pd(g))));
        };
        add_all(ml + i, s_lo, gls);
        add_all(ml + i + 2, s_hi, _mm_movehl_ps(gls, gls));
        add_all(mr + i, s_lo, grs);
        add_all(mr + i + 2, s_hi, _mm_movehl_ps(grs, grs));
        continue;
      }
      add(ml + i, s_lo, gls, keep_lo);
      add(ml + i + 2, s_hi, _mm_movehl_ps(gls, gls), keep_hi);
      add(mr + i, s_lo, grs, keep_lo);
      add(mr + i + 2, s_hi, _mm_movehl_ps(grs, grs), keep_hi);
    }
    for (int k = 0; k < 4; ++k) peak = std::max(peak, pl[k]);
  }
#endif
  return add_noise_mix(ml + i, mr + i, nu + i, z + i, gain, al + i, gl + i, gr + i, invert, peak, m - i);
}

// ---- Group driver ---------------------------------------------------------------------------

namespace {

// The pluck sources of a voice as group items: each renders from its right column (its
// frequencies in Hz) into its left one.
std::size_t pluck_items(VoiceBlock& b, PluckGroupItem* items) {
  std::size_t count = 0;
  for (std::size_t j = 0; j < b.plan.source_count; ++j) {
    const std::size_t o = b.plan.source_list[j];
    VoiceOsc& os = b.voice->oscs[o];
    if (os.source.kind != OscSource::Pluck) continue;
    items[count++] = {os.source.pluck.get(), b.col.srcr_buf[o], os.pluck_sub, b.col.srcl_buf[o]};
  }
  return count;
}

// The six-operator sources of the voices that run the whole chunk share one group render (its
// sources of one layout run in vector lanes), and so do their pluck sources; a voice in a
// shorter chunk renders its own.
void group_sources(VoiceBlock* const* blocks, const std::size_t* m, std::size_t count, std::size_t m_full) {
  std::array<SixOpGroupItem, kVoiceGroupMax * kVoiceOscCount> items;
  std::array<PluckGroupItem, kVoiceGroupMax * kVoiceOscCount> plucks;
  std::size_t item_count = 0, pluck_count = 0;
  for (std::size_t v = 0; v < count; ++v) {
    VoiceBlock& b = *blocks[v];
    if (!m[v]) continue;
    if (m[v] == m_full) {
      for (std::size_t j = 0; j < b.plan.six_op_count; ++j) items[item_count++] = b.six_op_items[j];
      pluck_count += pluck_items(b, plucks.data() + pluck_count);
    } else {
      voice_sources(*blocks[v], m[v]);
    }
  }
  if (item_count) render_six_op_group(items.data(), item_count, m_full);
  if (pluck_count) {
    render_pluck_group(plucks.data(), pluck_count, m_full);
    for (std::size_t v = 0; v < count; ++v) {
      if (m[v] == m_full) pluck_outputs_to_sides(*blocks[v], m_full);
    }
  }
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
