// The digital filter's block, pair and group forms. Each gives, bit for bit, the values and
// records of the plain form (digital_filter.cpp):
//   process_block(x, n, hz, reso, morph, drive, level): x[i] is what the i-th process()
//     returns with drive and level set from drive[i] and level[i] and set_params(hz[i],
//     reso[i], morph[i]) called first (a state-variable kind with finite input takes the
//     lane runs' column form, any other run the per-kind loop);
//   process_block_pair: the same for both records of a stereo voice;
//   process_block_pairs: process_block_pair on each run in turn;
//   process_block_monos: process_block on each run's left record in turn.
// Each kind's step is run_kind_as (digital_filter_core.hpp), inlined here with the kind
// fixed; the state-variable kinds also run several voices in vector lanes.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "filters/digital_filter.hpp"
#include "filters/digital_filter_core.hpp"
#include "filters/filter_common.hpp"
#include "filters/soft_tanh_lanes.hpp"

namespace moravox {

namespace {

using filter_common::kNaN;
using digital_kinds::cutoff_exponential;
using digital_kinds::cutoff_tangent;
using filter_common::same_bits;
using lanes::Ints;
using lanes::Lanes;
using filter_common::all_finite;

}  // namespace

// ---- Block forms of the digital filter -------------------------------------------------------
//
// The kind is fixed over a run, so each kind gets its own loop with the kind's step inlined
// and the records' working values in locals. set_params is skipped while the settings keep
// their bits (it would store the same clamped values, and the vowel kind's formant cache
// already holds the same position, row and Q, so nothing would change). Of the two cutoff
// coefficients only the one the kind reads is computed per sample; the other is computed
// once at the end for the final cached cutoff, which leaves the same cache behind. A stereo
// voice's two records compute a coefficient once when their cutoff and rate agree.

namespace {

enum class CutoffUse : std::uint8_t { kTangent, kExponential, kNeither };

constexpr CutoffUse cutoff_use(std::uint8_t kind) {
  switch (kind) {
    case DigitalFilter::kLpLdr12:
    case DigitalFilter::kLpLdr24:
    case DigitalFilter::kLpFat12:
    case DigitalFilter::kLpFat24:
    case DigitalFilter::kLpGate:
    case DigitalFilter::kLpMs20:
    case DigitalFilter::kLp3Ler:
    case DigitalFilter::kLp1Pole:
    case DigitalFilter::kLp8Pole:
      return CutoffUse::kExponential;
    case DigitalFilter::kVowel:
      return CutoffUse::kNeither;
    default:
      return CutoffUse::kTangent;
  }
}

}  // namespace

template <std::uint8_t K, std::size_t C>
[[gnu::flatten]] void DigitalFilter::run_block(const std::array<DigitalFilter*, C>& records, const std::array<float*, C>& xs,
                              std::size_t n, const float* hz, const float* reso, const float* morph_in,
                              const float* drive_in, const float* level_in) {
  constexpr CutoffUse use = cutoff_use(K);
  std::array<DigitalFilter, C> f;
  for (std::size_t c = 0; c < C; ++c) f[c] = *records[c];
  std::array<bool, C> recomputed{};
  // The last coefficient computed, for the other channel.
  float memo_cutoff = kNaN;
  float memo_rate = kNaN;
  float memo_value = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const bool settings_moved = i == 0 || !same_bits(hz[i], hz[i - 1]) || !same_bits(reso[i], reso[i - 1]) ||
                                !same_bits(morph_in[i], morph_in[i - 1]);
    for (std::size_t c = 0; c < C; ++c) {
      DigitalFilter& r = f[c];
      r.drive = drive_in[i];
      r.level = level_in[i];
      if (settings_moved) r.set_params(hz[i], reso[i], morph_in[i]);
      float x = xs[c][i];
      if (!std::isfinite(x)) {
        r.clear_state();
        xs[c][i] = 0.0f;
        continue;
      }
      x = r.filter_drive(x);
      if (!(r.cutoff == r.cutoff_key)) {
        if constexpr (use != CutoffUse::kNeither) {
          if (!(same_bits(r.cutoff, memo_cutoff) && r.sample_rate == memo_rate)) {
            memo_value = use == CutoffUse::kTangent ? cutoff_tangent(r.cutoff, r.sample_rate)
                                                    : cutoff_exponential(r.cutoff, r.sample_rate);
            memo_cutoff = r.cutoff;
            memo_rate = r.sample_rate;
          }
          if constexpr (use == CutoffUse::kTangent) {
            r.g = memo_value;
          } else {
            r.t = memo_value;
          }
        }
        r.cutoff_key = r.cutoff;
        recomputed[c] = true;
      }
      float y = r.run_kind_as(K, x);
      if (!std::isfinite(y)) {
        r.clear_state();
        y = 0.0f;
      }
      if (r.post_drive) y = r.filter_drive(y);
      xs[c][i] = y * clamp_finite(r.level, 0.0f, 2.0f);
    }
  }
  for (std::size_t c = 0; c < C; ++c) {
    DigitalFilter& r = f[c];
    if (recomputed[c]) {
      if constexpr (use != CutoffUse::kTangent) r.g = cutoff_tangent(r.cutoff_key, r.sample_rate);
      if constexpr (use != CutoffUse::kExponential) r.t = cutoff_exponential(r.cutoff_key, r.sample_rate);
    }
    *records[c] = r;
  }
}

namespace {

// Calls fn with the kind as a compile-time constant (an out-of-range code runs as the
// fallback kind, as run_kind's default does).
template <typename Fn>
void with_kind(std::uint8_t kind, Fn&& fn) {
  switch (kind) {
#define MORAVOX_KIND_CASE(k) \
  case k:                    \
    fn(std::integral_constant<std::uint8_t, k>{}); \
    return;
    MORAVOX_KIND_CASE(0) MORAVOX_KIND_CASE(1) MORAVOX_KIND_CASE(2) MORAVOX_KIND_CASE(3)
    MORAVOX_KIND_CASE(4) MORAVOX_KIND_CASE(5) MORAVOX_KIND_CASE(6) MORAVOX_KIND_CASE(7)
    MORAVOX_KIND_CASE(8) MORAVOX_KIND_CASE(9) MORAVOX_KIND_CASE(10) MORAVOX_KIND_CASE(11)
    MORAVOX_KIND_CASE(12) MORAVOX_KIND_CASE(13) MORAVOX_KIND_CASE(15) MORAVOX_KIND_CASE(16)
    MORAVOX_KIND_CASE(17)
#undef MORAVOX_KIND_CASE
    default:
      fn(std::integral_constant<std::uint8_t, DigitalFilter::kLpStn12>{});
      return;
  }
}

}  // namespace

namespace {

// A mono voice of a state-variable kind through the lane runs' column form (below); false
// (nothing done) when the run is not fit for it.
bool run_mono_in_lanes(const DigitalFilter::PairRun& run, std::size_t n);

}  // namespace

void DigitalFilter::process_block(float* x, std::size_t n, const float* hz, const float* reso,
                                  const float* morph_in, const float* drive_in, const float* level_in) {
  if (run_mono_in_lanes(PairRun{this, nullptr, x, nullptr, hz, reso, morph_in, drive_in, level_in}, n)) return;
  with_kind(kind, [&](auto k) {
    run_block<decltype(k)::value, 1>({this}, {x}, n, hz, reso, morph_in, drive_in, level_in);
  });
}

namespace {

// The kind code as the block forms play it.
constexpr std::uint8_t played_kind(std::uint8_t kind) {
  return kind < DigitalFilter::kKindCount ? kind : DigitalFilter::kFallbackKind;
}

// A stereo pair of a state-variable kind through the lane runs (below); false (nothing done)
// when the run is not fit for them.
bool run_pair_in_lanes(const DigitalFilter::PairRun& run, std::size_t n);

}  // namespace

void DigitalFilter::process_block_pair(DigitalFilter& left, DigitalFilter& right, float* xl, float* xr,
                                       std::size_t n, const float* hz, const float* reso,
                                       const float* morph_in, const float* drive_in, const float* level_in) {
  if (digital_kinds::svf_kind(played_kind(left.kind)) &&
      run_pair_in_lanes(PairRun{&left, &right, xl, xr, hz, reso, morph_in, drive_in, level_in}, n)) {
    return;
  }
  if (left.kind != right.kind) {
    left.process_block(xl, n, hz, reso, morph_in, drive_in, level_in);
    right.process_block(xr, n, hz, reso, morph_in, drive_in, level_in);
    return;
  }
  with_kind(left.kind, [&](auto k) {
    constexpr std::uint8_t kind_code = decltype(k)::value;
    if constexpr (cutoff_use(kind_code) == CutoffUse::kExponential) {
      // The ladder kinds hold too many values for two channels' loops to share the
      // registers; one channel after the other is the faster order.
      run_block<kind_code, 1>({&left}, {xl}, n, hz, reso, morph_in, drive_in, level_in);
      run_block<kind_code, 1>({&right}, {xr}, n, hz, reso, morph_in, drive_in, level_in);
    } else {
      run_block<kind_code, 2>({&left, &right}, {xl, xr}, n, hz, reso, morph_in, drive_in, level_in);
    }
  });
}

// ---- Lane runs of the digital filter's state-variable kinds ---------------------------------
//
// A state-variable kind's step is a short recurrence (two integrators) fed by coefficients
// that depend only on the settings columns, so a stereo pair whose two records share their
// settings caches computes them once for both. The work around the recurrence (the settings
// caches, the drive shaper, the level) runs per voice over the samples before and after it,
// four samples at a time where the caches hold still. A single pair then runs its two
// recurrences side by side from coefficient columns; a group runs several voices' pairs at
// once, one voice per vector lane, the left and the right channels as two sets of lanes that
// read the same coefficient lanes. Every lane does the per-sample code's arithmetic,
// operation for operation, so the bits are those of the per-sample loop. A run whose input
// holds a non-finite sample (the per-sample code then skips the caches for that channel) or
// whose records' caches differ takes run_block.

namespace {

constexpr std::size_t kLaneStretch = 64;
constexpr std::size_t kPairGroupMax = 8;

bool all_samples_finite(const float* x, std::size_t n) {
  // v - v is 0 for a finite v and NaN otherwise; a sum of zeros stays 0 and a NaN stays.
  // Two sums, so that the loop runs half as often.
  Lanes acc = {}, acc2 = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const Lanes v = lanes::load(x + i), w = lanes::load(x + i + 4);
    acc += v - v;
    acc2 += w - w;
  }
  for (; i + 4 <= n; i += 4) {
    const Lanes v = lanes::load(x + i);
    acc += v - v;
  }
  bool ok = all_finite(acc + acc2);
  for (; i < n; ++i) ok = ok && std::isfinite(x[i]);
  return ok;
}

// A run the lanes can take: two distinct records of one state-variable kind whose settings
// caches agree (they then follow the same values through the run), and finite inputs.
bool lane_ready(const DigitalFilter::PairRun& r, std::size_t n) {
  const DigitalFilter& a = *r.left;
  const DigitalFilter& b = *r.right;
  if (&a == &b || r.xl == r.xr || a.kind != b.kind || !digital_kinds::svf_kind(played_kind(a.kind))) return false;
  if (!(same_bits(a.sample_rate, b.sample_rate) && same_bits(a.cutoff_key, b.cutoff_key) && same_bits(a.g, b.g) &&
        same_bits(a.drive_key, b.drive_key) && same_bits(a.drive_gain, b.drive_gain) &&
        same_bits(a.drive_norm, b.drive_norm) && a.post_drive == b.post_drive)) {
    return false;
  }
  return all_samples_finite(r.xl, n) && all_samples_finite(r.xr, n);
}

typedef int LaneSel __attribute__((vector_size(16)));

// 4x4 transposes between four rows (voices) of four samples and four sets of lanes (one per
// sample, a voice per lane).
inline void load_quad(const float* const (&rows)[4], std::size_t i, Lanes (&out)[4]) {
  const Lanes r0 = lanes::load(rows[0] + i), r1 = lanes::load(rows[1] + i), r2 = lanes::load(rows[2] + i),
              r3 = lanes::load(rows[3] + i);
  const Lanes t0 = __builtin_shuffle(r0, r1, LaneSel{0, 4, 1, 5});
  const Lanes t1 = __builtin_shuffle(r0, r1, LaneSel{2, 6, 3, 7});
  const Lanes t2 = __builtin_shuffle(r2, r3, LaneSel{0, 4, 1, 5});
  const Lanes t3 = __builtin_shuffle(r2, r3, LaneSel{2, 6, 3, 7});
  out[0] = __builtin_shuffle(t0, t2, LaneSel{0, 1, 4, 5});
  out[1] = __builtin_shuffle(t0, t2, LaneSel{2, 3, 6, 7});
  out[2] = __builtin_shuffle(t1, t3, LaneSel{0, 1, 4, 5});
  out[3] = __builtin_shuffle(t1, t3, LaneSel{2, 3, 6, 7});
}
inline void store_quad(float* const (&rows)[4], std::size_t i, const Lanes (&in)[4]) {
  const Lanes t0 = __builtin_shuffle(in[0], in[1], LaneSel{0, 4, 1, 5});
  const Lanes t1 = __builtin_shuffle(in[0], in[1], LaneSel{2, 6, 3, 7});
  const Lanes t2 = __builtin_shuffle(in[2], in[3], LaneSel{0, 4, 1, 5});
  const Lanes t3 = __builtin_shuffle(in[2], in[3], LaneSel{2, 6, 3, 7});
  lanes::store(rows[0] + i, __builtin_shuffle(t0, t2, LaneSel{0, 1, 4, 5}));
  lanes::store(rows[1] + i, __builtin_shuffle(t0, t2, LaneSel{2, 3, 6, 7}));
  lanes::store(rows[2] + i, __builtin_shuffle(t1, t3, LaneSel{0, 1, 4, 5}));
  lanes::store(rows[3] + i, __builtin_shuffle(t1, t3, LaneSel{2, 3, 6, 7}));
}

// clamp_finite(v, 0, hi) per lane.
inline Lanes clamp_zero_to(Lanes v, float hi) {
  const Lanes h = lanes::splat(hi);
  const Lanes zero = {};
#if defined(__SSE__)
  // minps(h, v) is h < v ? h : v, the same choice as v > h ? h : v, NaN included.
  return _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_min_ps(h, v));
#else
  const Lanes held = v > h ? h : v;
  return v >= zero ? held : zero;
#endif
}

// set_params' hold of the cutoff per lane: hz > lo ? hz : lo, then held < hi ? held : hi.
inline Lanes held_cutoff_lanes(Lanes hz, Lanes lo, Lanes hi) {
#if defined(__SSE__)
  // maxps(hz, lo) is hz > lo ? hz : lo (a NaN hz gives lo), minps(held, hi) held < hi ? held : hi.
  return _mm_min_ps(_mm_max_ps(hz, lo), hi);
#else
  const Lanes lo_held = hz > lo ? hz : lo;
  return lo_held < hi ? lo_held : hi;
#endif
}

// One voice's run and the values the per-sample loop carries in its records from sample to
// sample (the same in both records).
struct LaneVoice {
  const DigitalFilter::PairRun* run;
  float rate, hi;
  float cut_key, g;
  float drive_key, drive_gain, drive_norm;
  bool recomputed;
  bool drives;  // some sample of the stretch drives
  bool cleared[2];
};

LaneVoice lane_voice(const DigitalFilter::PairRun& r) {
  const DigitalFilter& f = *r.left;
  return LaneVoice{&r,        f.sample_rate, DigitalFilter::kMaxCutoffRatio * f.sample_rate, f.cutoff_key, f.g,
                   f.drive_key, f.drive_gain, f.drive_norm, false, false, {false, false}};
}

// One voice's staging over a stretch: the channels' samples (the input after the drive
// shaper, then the output before the post shaper and the level), the tangent, the held
// resonance and morph, and the drive cache's columns (whether the sample drives, the
// shaper's gain and normaliser).
struct VoiceStage {
  alignas(16) float x[2][kLaneStretch];
  alignas(16) float g[kLaneStretch];
  alignas(16) float r[kLaneStretch];
  alignas(16) float m[kLaneStretch];
  alignas(16) float drive_gain[kLaneStretch];
  alignas(16) float drive_norm[kLaneStretch];
  alignas(16) std::int32_t drive_on[kLaneStretch];
};

// The tangent column of a stretch, as the cutoff cache gives it sample by sample.
void tangent_column(LaneVoice& v, const float* hz, float* out, std::size_t m) {
  float key = v.cut_key, g = v.g;
  const auto one = [&](std::size_t i) {
    const float lo_held = hz[i] > DigitalFilter::kMinCutoffHz ? hz[i] : DigitalFilter::kMinCutoffHz;
    const float c = lo_held < v.hi ? lo_held : v.hi;
    if (!(c == key)) {
      g = cutoff_tangent(c, v.rate);
      key = c;
      v.recomputed = true;
    }
    out[i] = g;
  };
  const Lanes lo = lanes::splat(DigitalFilter::kMinCutoffHz);
  const Lanes hi = lanes::splat(v.hi);
  const Lanes rate4 = lanes::splat(v.rate);
  const bool finite_rate = std::isfinite(v.rate);
  const approx::TanLaneConstants tan_k = approx::tan_lane_constants();
  const Lanes pi4 = lanes::splat(filter_common::kPiF);
  // The last cutoff and its tangent stay in the last lane of these between quads.
  Lanes last_c = Lanes{key, key, key, key}, last_g = Lanes{g, g, g, g};
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes c = held_cutoff_lanes(lanes::load(hz + i), lo, hi);
    // Each sample against the one before it (the first against the cache's key).
#if defined(__SSE__)
    // {last_c[3], last_c[3], c[0], c[0]}, then {that[0], that[2], c[1], c[2]}.
    const Lanes pair = _mm_shuffle_ps(last_c, c, _MM_SHUFFLE(0, 0, 3, 3));
    const Lanes before = _mm_shuffle_ps(pair, c, _MM_SHUFFLE(2, 1, 2, 0));
#else
    const Lanes before = __builtin_shuffle(last_c, c, LaneSel{3, 4, 5, 6});
#endif
    if (lanes::all_lanes(c == before)) {
      lanes::store(out + i, __builtin_shuffle(last_g, LaneSel{3, 3, 3, 3}));
    } else {
      // A sample equal to the one before would take the cached tangent, which is this
      // tangent of that same cutoff: all four from their cutoffs give the cache's values.
      const Lanes t = finite_rate ? digital_kinds::cutoff_tangent_held_lanes(c, rate4, pi4, tan_k)
                                  : digital_kinds::cutoff_tangent_lanes(c, v.rate);
      lanes::store(out + i, t);
      last_c = c;
      last_g = t;
      v.recomputed = true;
    }
  }
  key = last_c[3];
  g = last_g[3];
  for (; i < m; ++i) one(i);
  v.cut_key = key;
  v.g = g;
}

// clamp_finite(v, 0, 1) over a stretch.
void unit_column(const float* in, float* out, std::size_t m) {
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) lanes::store(out + i, clamp_zero_to(lanes::load(in + i), 1.0f));
  for (; i < m; ++i) out[i] = clamp_finite(in[i], 0.0f, 1.0f);
}

// The drive cache's columns of a stretch; v.drives tells whether any sample drives.
void drive_columns(LaneVoice& v, VoiceStage& st, const float* drive, std::size_t m) {
  const Lanes floor = lanes::splat(0.0001f);
  // Some sample drives when the column's largest value passes the floor; the largest is
  // taken with v > top ? v : top (maxps), which passes over NaN samples, and a NaN drives
  // no sample either.
  const auto larger = [](Lanes a, Lanes top) {
#if defined(__SSE__)
    return _mm_max_ps(a, top);
#else
    return a > top ? a : top;
#endif
  };
  Lanes top = floor, top2 = floor;
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    top = larger(lanes::load(drive + i), top);
    top2 = larger(lanes::load(drive + i + 4), top2);
  }
  for (; i + 4 <= m; i += 4) top = larger(lanes::load(drive + i), top);
  bool any = lanes::any_lanes((top > floor) | (top2 > floor));
  for (; i < m; ++i) any = any || drive[i] > 0.0001f;
  v.drives = any;
  if (!any) {
    v.drive_key = kNaN;
    return;
  }
  float key = v.drive_key, gain = v.drive_gain, norm = v.drive_norm;
  const auto one = [&](std::size_t j) {
    const float a = drive[j];
    if (!(a > 0.0001f)) {  // also NaN
      key = kNaN;
      st.drive_on[j] = 0;
      st.drive_gain[j] = 0.0f;
      st.drive_norm[j] = 1.0f;
      return;
    }
    if (!(a == key)) {
      const float held = a < 1.0f ? a : 1.0f;
      gain = 6.0f * held + 1.0f;
      norm = 0.65f + 0.35f * soft_tanh(gain < 9.0f ? gain : 9.0f);
      key = a;
    }
    st.drive_on[j] = -1;
    st.drive_gain[j] = gain;
    st.drive_norm[j] = norm;
  };
  for (i = 0; i + 4 <= m; i += 4) {
    // Four samples that drive at the cached amount keep the cache.
    const Lanes a = lanes::load(drive + i);
    if (lanes::all_lanes((a > floor) & (a == lanes::splat(key)))) {
      const Ints on = {-1, -1, -1, -1};
      __builtin_memcpy(st.drive_on + i, &on, sizeof on);
      lanes::store(st.drive_gain + i, lanes::splat(gain));
      lanes::store(st.drive_norm + i, lanes::splat(norm));
    } else {
      for (std::size_t q = 0; q < 4; ++q) one(i + q);
    }
  }
  for (; i < m; ++i) one(i);
  v.drive_key = key;
  v.drive_gain = gain;
  v.drive_norm = norm;
}

// filter_drive over a stretch with the drive columns (src and dst may be one).
void shape_run(const VoiceStage& st, const float* src, float* dst, std::size_t m) {
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes x = lanes::load(src + i);
    const Lanes shaped = soft_tanh_lanes(lanes::load(st.drive_gain + i) * x) / lanes::load(st.drive_norm + i);
    lanes::store(dst + i, lanes::load_ints(st.drive_on + i) ? shaped : x);
  }
  for (; i < m; ++i) dst[i] = st.drive_on[i] ? soft_tanh(st.drive_gain[i] * src[i]) / st.drive_norm[i] : src[i];
}

// The output times the held level over a stretch.
void level_run(const float* y, const float* level, float* out, std::size_t m) {
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) lanes::store(out + i, lanes::load(y + i) * clamp_zero_to(lanes::load(level + i), 2.0f));
  for (; i < m; ++i) out[i] = y[i] * clamp_finite(level[i], 0.0f, 2.0f);
}

// Whether every value of a column is exactly 1.
bool all_ones(const float* p, std::size_t m) {
  const Lanes one = lanes::splat(1.0f);
  Ints same = {-1, -1, -1, -1}, same2 = same;
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    same &= lanes::load(p + i) == one;
    same2 &= lanes::load(p + i + 4) == one;
  }
  for (; i + 4 <= m; i += 4) same &= lanes::load(p + i) == one;
  bool ok = lanes::all_lanes(same & same2);
  for (; i < m; ++i) ok = ok && p[i] == 1.0f;
  return ok;
}

// Everything of one voice's stretch [i0, i0 + m) before the recurrence, for its C channels
// (a mono voice's one, the left, or a stereo voice's two).
// In place (in_place), the channels' samples stay in the run's buffers, the drive shaper
// working on them there; else they are staged in st.x.
template <std::uint8_t K, std::size_t C = 2>
void stage_voice(LaneVoice& v, VoiceStage& st, std::size_t i0, std::size_t m, bool in_place = false) {
  const DigitalFilter::PairRun& r = *v.run;
  tangent_column(v, r.hz + i0, st.g, m);
  unit_column(r.reso + i0, st.r, m);
  if constexpr (digital_kinds::sem_kind(K)) unit_column(r.morph + i0, st.m, m);
  drive_columns(v, st, r.drive + i0, m);
  float* const xs[2] = {r.xl, r.xr};
  for (std::size_t ch = 0; ch < C; ++ch) {
    if (in_place) {
      if (v.drives) shape_run(st, xs[ch] + i0, xs[ch] + i0, m);
    } else if (v.drives) {
      shape_run(st, xs[ch] + i0, st.x[ch], m);
    } else {
      std::copy(xs[ch] + i0, xs[ch] + i0 + m, st.x[ch]);
    }
  }
  // The padding of the last quad.
  for (std::size_t i = m; i < ((m + 3) & ~std::size_t{3}); ++i) {
    st.x[0][i] = st.x[1][i] = st.g[i] = st.r[i] = st.m[i] = 0.0f;
  }
}

// ... and after it.
template <std::size_t C = 2>
void finish_voice(const LaneVoice& v, VoiceStage& st, std::size_t i0, std::size_t m, bool in_place = false) {
  const DigitalFilter::PairRun& r = *v.run;
  float* const xs[2] = {r.xl, r.xr};
  // At a level of exactly 1 everywhere (the usual one) y x 1 is y: the output is the
  // recurrence's, finite as it is.
  const bool unity = all_ones(r.level + i0, m);
  for (std::size_t ch = 0; ch < C; ++ch) {
    if (in_place) {
      float* const y = xs[ch] + i0;
      if (r.left->post_drive && v.drives) shape_run(st, y, y, m);
      if (!unity) level_run(y, r.level + i0, y, m);
      continue;
    }
    if (r.left->post_drive && v.drives) shape_run(st, st.x[ch], st.x[ch], m);
    if (unity) {
      std::copy(st.x[ch], st.x[ch] + m, xs[ch] + i0);
    } else {
      level_run(st.x[ch], r.level + i0, xs[ch] + i0, m);
    }
  }
}

// The records as the per-sample loop leaves them after n > 0 samples.
template <std::size_t C = 2>
void store_voice(const LaneVoice& v, std::size_t n, const float (&ic1)[2], const float (&ic2)[2]) {
  const DigitalFilter::PairRun& r = *v.run;
  const float t = v.recomputed ? cutoff_exponential(v.cut_key, v.rate) : 0.0f;
  DigitalFilter* const rec[2] = {r.left, r.right};
  for (std::size_t ch = 0; ch < C; ++ch) {
    DigitalFilter& f = *rec[ch];
    if (v.cleared[ch]) f.clear_state();
    f.ic1 = ic1[ch];
    f.ic2 = ic2[ch];
    f.drive = r.drive[n - 1];
    f.level = r.level[n - 1];
    f.set_params(r.hz[n - 1], r.reso[n - 1], r.morph[n - 1]);
    f.cutoff_key = v.cut_key;
    f.g = v.g;
    if (v.recomputed) f.t = t;
    f.drive_key = v.drive_key;
    f.drive_gain = v.drive_gain;
    f.drive_norm = v.drive_norm;
  }
}

using LaneCoefs = digital_kinds::SvfKindCoefs<Lanes>;

// Lane q of a sample's coefficients.
inline digital_kinds::SvfKindCoefs<float> lane_of(const LaneCoefs& c, std::size_t q) {
  return {{c.core.h[q], c.core.a2[q], c.core.a3[q], c.core.d[q]}, c.w_low[q], c.w_mid[q], c.w_high[q], c.gain[q]};
}

// A single lane-ready voice of kind K over n > 0 samples, its C channels (the left record
// alone, or both of a pair): the coefficients as columns over a stretch, then the channels'
// recurrences side by side.
template <std::uint8_t K, std::size_t C = 2>
void run_pair_columns(const DigitalFilter::PairRun& run, std::size_t n) {
  LaneVoice v = lane_voice(run);
  float ic1[2] = {run.left->ic1, C == 2 ? run.right->ic1 : 0.0f};
  float ic2[2] = {run.left->ic2, C == 2 ? run.right->ic2 : 0.0f};
  VoiceStage st;
  alignas(16) LaneCoefs coefs[kLaneStretch / 4];
  for (std::size_t i0 = 0; i0 < n; i0 += kLaneStretch) {
    const std::size_t m = std::min(kLaneStretch, n - i0);
    stage_voice<K, C>(v, st, i0, m);
    for (std::size_t i = 0; i < m; i += 4) {
      const Lanes mo = digital_kinds::sem_kind(K) ? lanes::load(st.m + i) : Lanes{};
      coefs[i / 4] = digital_kinds::svf_kind_coefs<K, Lanes>(lanes::load(st.g + i), lanes::load(st.r + i), mo);
    }
    for (std::size_t i = 0; i < m; ++i) {
      const digital_kinds::SvfKindCoefs<float> c = lane_of(coefs[i / 4], i % 4);
      for (std::size_t ch = 0; ch < C; ++ch) {
        float y = digital_kinds::svf_kind_step<K, float>(c, st.x[ch][i], ic1[ch], ic2[ch]);
        if (!std::isfinite(y)) [[unlikely]] {
          // An overflow of the memories: start again from silence.
          ic1[ch] = ic2[ch] = 0.0f;
          y = 0.0f;
          v.cleared[ch] = true;
        }
        st.x[ch][i] = y;
      }
    }
    finish_voice<C>(v, st, i0, m);
  }
  store_voice<C>(v, n, ic1, ic2);
}

// Up to 4 S lane-ready voices of kind K over n > 0 samples, one voice per lane, each with its
// C channels (a mono voice's left record, or a pair). Longer than a screen for a reason: the
// staging, the transposes and the sets' recurrences share one stretch loop so that the
// integrators stay in registers from sample to sample.
template <std::uint8_t K, std::size_t S, std::size_t C = 2>
void run_pair_lanes(const DigitalFilter::PairRun* const* runs, std::size_t count, std::size_t n) {
  constexpr std::size_t kVoices = 4 * S;
  std::array<LaneVoice, kVoices> v{};
  VoiceStage st[kVoices];
  // Lanes without a voice read zeros (from which they compute zeros) and write to a spare row.
  static constexpr float kZeroRow[kLaneStretch] = {};
  alignas(16) float spare[kLaneStretch];
  std::fill(spare, spare + kLaneStretch, 0.0f);
  const float* g_rows[S][4];
  const float* r_rows[S][4];
  const float* m_rows[S][4];
  float* x_rows[S][2][4];
  Lanes ic1[S][2], ic2[S][2];
  for (std::size_t s = 0; s < S; ++s) {
    for (std::size_t ch = 0; ch < 2; ++ch) ic1[s][ch] = ic2[s][ch] = Lanes{};
  }
  for (std::size_t j = 0; j < kVoices; ++j) {
    const std::size_t s = j / 4, l = j % 4;
    if (j < count) {
      v[j] = lane_voice(*runs[j]);
      ic1[s][0][l] = runs[j]->left->ic1;
      ic2[s][0][l] = runs[j]->left->ic2;
      if constexpr (C == 2) {
        ic1[s][1][l] = runs[j]->right->ic1;
        ic2[s][1][l] = runs[j]->right->ic2;
      }
      g_rows[s][l] = st[j].g;
      r_rows[s][l] = st[j].r;
      m_rows[s][l] = st[j].m;
      x_rows[s][0][l] = st[j].x[0];
      x_rows[s][1][l] = st[j].x[1];
    } else {
      g_rows[s][l] = r_rows[s][l] = m_rows[s][l] = kZeroRow;
      x_rows[s][0][l] = x_rows[s][1][l] = spare;
    }
  }
  for (std::size_t i0 = 0; i0 < n; i0 += kLaneStretch) {
    const std::size_t m = std::min(kLaneStretch, n - i0);
    // A stretch of whole quads runs on the voices' buffers themselves (the quads read and
    // write no sample past the stretch); a shorter last one through the staging rows.
    const bool in_place = m % 4 == 0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t s = j / 4, l = j % 4;
      x_rows[s][0][l] = in_place ? runs[j]->xl + i0 : st[j].x[0];
      if constexpr (C == 2) x_rows[s][1][l] = in_place ? runs[j]->xr + i0 : st[j].x[1];
    }
    for (std::size_t j = 0; j < count; ++j) stage_voice<K, C>(v[j], st[j], i0, m, in_place);
    for (std::size_t i = 0; i < m; i += 4) {
      Lanes x[S][2][4], g[S][4], r[S][4], mo[S][4] = {};
      for (std::size_t s = 0; s < S; ++s) {
        for (std::size_t ch = 0; ch < C; ++ch) load_quad(x_rows[s][ch], i, x[s][ch]);
        load_quad(g_rows[s], i, g[s]);
        load_quad(r_rows[s], i, r[s]);
        if constexpr (digital_kinds::sem_kind(K)) load_quad(m_rows[s], i, mo[s]);
      }
      // The sets' chains side by side, sample by sample.
      const auto step = [&](std::size_t q) {
        LaneCoefs c[S];
        for (std::size_t s = 0; s < S; ++s) c[s] = digital_kinds::svf_kind_coefs<K, Lanes>(g[s][q], r[s][q], mo[s][q]);
        Lanes y[S][2];
        for (std::size_t s = 0; s < S; ++s) {
          for (std::size_t ch = 0; ch < C; ++ch) y[s][ch] = digital_kinds::svf_kind_step<K, Lanes>(c[s], x[s][ch][q], ic1[s][ch], ic2[s][ch]);
        }
        for (std::size_t s = 0; s < S; ++s) {
          for (std::size_t ch = 0; ch < C; ++ch) {
            const Lanes d = y[s][ch] - y[s][ch];
            const Ints fine = d == d;
            if (!lanes::all_lanes(fine)) [[unlikely]] {
              // An overflow of the memories: those lanes start again from silence.
              const Lanes zero = {};
              ic1[s][ch] = fine ? ic1[s][ch] : zero;
              ic2[s][ch] = fine ? ic2[s][ch] : zero;
              y[s][ch] = fine ? y[s][ch] : zero;
              for (std::size_t l = 0; l < 4; ++l) {
                if (!fine[l]) v[4 * s + l].cleared[ch] = true;
              }
            }
            x[s][ch][q] = y[s][ch];
          }
        }
      };
      if (i + 4 <= m) {
#pragma GCC unroll 4
        for (std::size_t q = 0; q < 4; ++q) step(q);
      } else {
        for (std::size_t q = 0; q < m - i; ++q) step(q);
      }
      for (std::size_t s = 0; s < S; ++s) {
        for (std::size_t ch = 0; ch < C; ++ch) store_quad(x_rows[s][ch], i, x[s][ch]);
      }
    }
    for (std::size_t j = 0; j < count; ++j) finish_voice<C>(v[j], st[j], i0, m, in_place);
  }
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t s = j / 4, l = j % 4;
    if constexpr (C == 2) {
      store_voice<C>(v[j], n, {ic1[s][0][l], ic1[s][1][l]}, {ic2[s][0][l], ic2[s][1][l]});
    } else {
      store_voice<C>(v[j], n, {ic1[s][0][l], 0.0f}, {ic2[s][0][l], 0.0f});
    }
  }
}

template <std::uint8_t K, std::size_t C = 2>
void run_pair_group(const DigitalFilter::PairRun* const* runs, std::size_t count, std::size_t n) {
  if constexpr (digital_kinds::svf_kind(K)) {
    if (count == 1) {
      run_pair_columns<K, C>(*runs[0], n);
    } else if (count <= 4) {
      run_pair_lanes<K, 1, C>(runs, count, n);
    } else {
      run_pair_lanes<K, 2, C>(runs, count, n);
    }
  }
}

// Calls fn with a state-variable kind as a compile-time constant (any other kind: nothing).
template <typename Fn>
void with_lane_kind(std::uint8_t kind, Fn&& fn) {
  if (!digital_kinds::svf_kind(kind)) return;
  with_kind(kind, [&](auto k) {
    if constexpr (digital_kinds::svf_kind(decltype(k)::value)) fn(k);
  });
}

// A mono run the lanes can take: a state-variable kind and finite input.
bool mono_lane_ready(const DigitalFilter::PairRun& r, std::size_t n) {
  return digital_kinds::svf_kind(played_kind(r.left->kind)) && all_samples_finite(r.xl, n);
}

bool run_mono_in_lanes(const DigitalFilter::PairRun& run, std::size_t n) {
  const std::uint8_t kind = played_kind(run.left->kind);
  if (n == 0 || !mono_lane_ready(run, n)) return false;
  with_lane_kind(kind, [&](auto k) { run_pair_columns<decltype(k)::value, 1>(run, n); });
  return true;
}

bool run_pair_in_lanes(const DigitalFilter::PairRun& run, std::size_t n) {
  if (n == 0 || !lane_ready(run, n)) return false;
  const DigitalFilter::PairRun* const one[1] = {&run};
  with_lane_kind(played_kind(run.left->kind), [&](auto k) { run_pair_group<decltype(k)::value>(one, 1, n); });
  return true;
}

}  // namespace

namespace {

// Lane-ready runs wait by kind until eight of a kind are together; the others run at once, one
// by one (the voices are independent, so their order does not matter). Channels is 2 for
// stereo pairs, 1 for mono voices (one channel a voice).
template <std::size_t Channels, class Ready, class Alone>
void run_grouped(const DigitalFilter::PairRun* runs, std::size_t count, std::size_t n, Ready ready, Alone alone) {
  if (n == 0) return;
  std::array<std::array<const DigitalFilter::PairRun*, kPairGroupMax>, DigitalFilter::kKindCount> pending;
  std::array<std::size_t, DigitalFilter::kKindCount> waiting{};
  const auto flush = [&](std::uint8_t kind) {
    with_lane_kind(kind, [&](auto k) {
      run_pair_group<decltype(k)::value, Channels>(pending[kind].data(), waiting[kind], n);
    });
    waiting[kind] = 0;
  };
  for (std::size_t c = 0; c < count; ++c) {
    const DigitalFilter::PairRun& r = runs[c];
    if (!ready(r, n)) {
      alone(r, n);
      continue;
    }
    const std::uint8_t kind = played_kind(r.left->kind);
    pending[kind][waiting[kind]++] = &r;
    if (waiting[kind] == kPairGroupMax) flush(kind);
  }
  for (std::uint8_t kind = 0; kind < DigitalFilter::kKindCount; ++kind) {
    if (waiting[kind]) flush(kind);
  }
}

}  // namespace

void DigitalFilter::process_block_pairs(const PairRun* runs, std::size_t count, std::size_t n) {
  run_grouped<2>(runs, count, n, lane_ready, [](const PairRun& r, std::size_t m) {
    process_block_pair(*r.left, *r.right, r.xl, r.xr, m, r.hz, r.reso, r.morph, r.drive, r.level);
  });
}

void DigitalFilter::process_block_monos(const PairRun* runs, std::size_t count, std::size_t n) {
  run_grouped<1>(runs, count, n, mono_lane_ready, [](const PairRun& r, std::size_t m) {
    r.left->process_block(r.xl, m, r.hz, r.reso, r.morph, r.drive, r.level);
  });
}

}  // namespace moravox
