// The super wave's block form.
//
// Contract: render_super_block(s, f, d, gains, frame_position, out_l, out_r, n) gives, bit for
// bit, the n samples that n calls of render_super(s, f[i], d[i], gains, frame_position) give,
// and leaves the record as they leave it. The per-sample form reads the seven voices, sums
// them in order and filters the sums, then steps the phases; the block form does the same
// operations per voice and per sample, only grouped differently:
//   1. levels: the 1 % retune test of every sample, four at a time while nothing retunes;
//   2. phases: the seven phase recurrences side by side, four samples' phases turned into
//      sample lanes (beside them the previous chunk's filters);
//   3. reads: each voice's wave over runs of one table level, four samples at a time;
//   4. sums: the channel sums, voice by voice in order;
//   5. filters: the two high-pass recurrences, run beside the next chunk's phases.
// A chunk whose phases stay in the cycle and which reads one level takes 2 to 5 in one
// software-pipelined pass (super_chunk_in_cycle_fused). A quiet chunk, one in the cycle where
// no sample retunes (the usual one), of the sine or a band-limited wave skips 1 and takes 2 to
// 5 in one pass with its filters in registers (super_quiet_table_chunk).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "oscillators/super_wave.hpp"
#include "oscillators/table_read.hpp"
#include "wavetables/mip.hpp"
#include "wavetables/wavetable.hpp"

namespace moravox {

namespace {

using lanes::Doubles;
using lanes::Ints;
using lanes::Lanes;
using lanes::all_lanes;
using lanes::gather;
using lanes::no_lanes;

// The super block runs in chunks whose per-voice buffers live on the stack.
constexpr std::size_t kSuperChunk = 64;

// The wavetable read of read_wavetable with everything but the phase settled for a level:
// the two frames and the crossfade between them.
struct WavetableFrames {
  const float* a = nullptr;
  const float* b = nullptr;
  std::size_t length = 0;
  float t = 0.0f;
  bool silent = true;

  WavetableFrames(const WavetableMips& mips, std::size_t level, float frame_position) {
    if (mips.levels.empty()) return;
    const WavetableLevel& lv = mips.levels[std::min(level, mips.levels.size() - 1)];
    length = lv.table_length;
    if (length == 0) return;
    const std::size_t stored = lv.data.size() / length;
    const std::size_t frames = std::min<std::size_t>(std::max<std::uint32_t>(mips.frame_count, 1), stored);
    if (frames == 0) return;
    const float last = static_cast<float>(frames - 1);
    const float p = clamp_finite(frame_position, 0.0f, last);
    const std::size_t h = std::min(saturating_cast<std::size_t>(std::floor(p)), frames - 1);
    const std::size_t h2 = std::min(h + 1, frames - 1);
    t = p - static_cast<float>(h);
    a = lv.data.data() + h * length;
    b = lv.data.data() + h2 * length;
    silent = false;
  }

  // read_table_linear of one frame.
  static float frame(const float* table, std::size_t length, float phase) {
    const float f = phase - std::floor(phase);
    const float x = f * static_cast<float>(length);
    const std::size_t i = std::min(x > 0.0f ? saturating_cast<std::size_t>(x) : 0, length - 1);
    const std::size_t j = i + 1 == length ? 0 : i + 1;
    return table[i] + (table[j] - table[i]) * (x - static_cast<float>(i));
  }

  float operator()(float phase) const {
    if (silent) return 0.0f;
    const float v = frame(a, length, phase);
    const float u = frame(b, length, phase);
    return v + (u - v) * t;
  }
};

typedef double Doubles __attribute__((vector_size(16)));

// a = table[at], b = table[at + 1] lane by lane, from one 8-byte load per lane.
inline void gather_pairs(const float* table, Ints at, Lanes& a, Lanes& b) {
  // The indices (0 or more) two at a time from the 64-bit halves: one move out of the vector
  // unit per two lanes, and no sign extension.
  typedef std::uint64_t Pairs __attribute__((vector_size(16)));
  const Pairs w = reinterpret_cast<Pairs>(at);
  const std::uint64_t w0 = w[0];
  const std::uint64_t w1 = w[1];
  const std::uint32_t idx[4] = {static_cast<std::uint32_t>(w0), static_cast<std::uint32_t>(w0 >> 32),
                                static_cast<std::uint32_t>(w1), static_cast<std::uint32_t>(w1 >> 32)};
  double q[4];
  for (std::size_t l = 0; l < 4; ++l) __builtin_memcpy(&q[l], table + idx[l], sizeof(double));
  const Doubles lo = {q[0], q[1]};
  const Doubles hi = {q[2], q[3]};
  Lanes lo_f, hi_f;
  __builtin_memcpy(&lo_f, &lo, sizeof lo_f);
  __builtin_memcpy(&hi_f, &hi, sizeof hi_f);
  a = __builtin_shuffle(lo_f, hi_f, Ints{0, 2, 4, 6});
  b = __builtin_shuffle(lo_f, hi_f, Ints{1, 3, 5, 7});
}

// table_read of four fractions already in 0..1 (length 1..2^24): the same interpolation.
// Clamp false: the fractions are below 1 and the length is a power of two, so f * length
// is exact and below the length, its truncation at most the last index: the clamp would
// keep every lane.
template <bool Clamp = true>
inline Lanes table_lerp_lanes(const float* table, std::int32_t length, Lanes f) {
  const Lanes x = f * static_cast<float>(length);
  Ints i = __builtin_convertvector(x, Ints);  // x >= 0: truncation, as the scalar cast
  const Ints last = Ints{} + (length - 1);
  if constexpr (Clamp) i = i > last ? last : i;
  const Lanes t = x - __builtin_convertvector(i, Lanes);
  Lanes a, b;
  if (!all_lanes(i < last)) {
    Ints j = i + 1;
    j = j == length ? Ints{} : j;
    a = gather(table, i);
    b = gather(table, j);
  } else {
    // No lane wraps to the first sample: each lane's two samples sit side by side, one
    // 8-byte load each, split into the a and b lanes.
    gather_pairs(table, i, a, b);
  }
  return a + (b - a) * t;
}

// table_lerp_lanes<false> over N sets of four fractions in the cycle: the same values, the
// sets' indices tested at once for a lane whose second sample wraps to the first (rare:
// the last interval of the table), so the usual case takes every pair load without a test
// per set.
template <std::size_t N>
[[gnu::always_inline]] inline void table_lerp_sets(const float* table, std::int32_t length, const Lanes* f,
                                                   Lanes* out) {
  const Ints last = Ints{} + (length - 1);
  Ints at[N];
  Lanes t[N];
  Ints inside = Ints{} == 0;
#pragma GCC unroll 16
  for (std::size_t j = 0; j < N; ++j) {
    const Lanes x = f[j] * static_cast<float>(length);
    at[j] = __builtin_convertvector(x, Ints);  // x >= 0: truncation, as the scalar cast
    t[j] = x - __builtin_convertvector(at[j], Lanes);
    inside &= at[j] < last;
  }
  if (all_lanes(inside)) [[likely]] {
#pragma GCC unroll 16
    for (std::size_t j = 0; j < N; ++j) {
      Lanes a, b;
      gather_pairs(table, at[j], a, b);
      out[j] = a + (b - a) * t[j];
    }
    return;
  }
  for (std::size_t j = 0; j < N; ++j) out[j] = table_lerp_lanes<false>(table, length, f[j]);
}

// sine_read of four fractions already in 0..1.
inline Lanes sine_lanes(const float* tab, Lanes frac) {
  const Lanes pos = frac * 4096.0f;
  Ints j = __builtin_convertvector(pos, Ints);
  const Ints top = Ints{} + 4095;
  j = j > top ? top : j;
  const Lanes f = pos - __builtin_convertvector(j, Lanes);
  const Lanes a = gather(tab, j);
  const Lanes b = gather(tab, j + 1);
  return a + (b - a) * f;
}

// Whether a chunk's phases stay in 0..1 from start to end: the seven start in 0..1 and every
// step f (1 + d r) lies in 0..0.5 (f in 0..0.45, d in 0..1, |r| < 0.111). A phase plus such
// a step is below 1.5; at 1 or above it loses 1 exactly, so every phase of the chunk is in
// 0..1 and is its own fraction: the reads take it as it is, without the tests and selects.
inline bool super_chunk_in_cycle(Lanes ph_lo, Lanes ph_hi, const float* f, const float* d, std::size_t m) {
  const Lanes zero = {};
  const Lanes one = zero + 1.0f;
  if (!all_lanes((ph_lo >= zero) & (ph_lo < one) & (ph_hi >= zero) & (ph_hi < one))) return false;
  const Lanes f_top = zero + 0.45f;
  Ints ok = (Ints{} == 0);
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes fv = lanes::load(f + i);
    const Lanes dv = lanes::load(d + i);
    ok &= (fv >= zero) & (fv <= f_top) & (dv >= zero) & (dv <= one);
  }
  for (; i < m; ++i) {
    if (!(f[i] >= 0.0f && f[i] <= 0.45f && d[i] >= 0.0f && d[i] <= 1.0f)) return false;
  }
  return all_lanes(ok);
}

inline bool power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// v[i] = read(ph[i]) for i in [from, to): four samples at a time through `read_lanes`, which
// returns false for a group it does not take (a phase outside its fast range), and
// through `read` for those and the tail.
template <typename Read, typename ReadLanes>
inline void read_voice(const float* ph, std::size_t from, std::size_t to, float* v, Read read,
                       ReadLanes read_lanes) {
  std::size_t i = from;
  for (; i + 4 <= to; i += 4) {
    Lanes out;
    if (read_lanes(lanes::load(ph + i), out)) {
      lanes::store(v + i, out);
    } else {
      for (std::size_t l = 0; l < 4; ++l) v[i + l] = read(ph[i + l]);
    }
  }
  for (; i < to; ++i) v[i] = read(ph[i]);
}

// The two high-pass filters' last inputs and outputs.
struct SuperHighPass {
  float in_l, in_r, out_l, out_r;
};

// One chunk of the super block whose phases stay in the cycle and whose samples all read one
// level through `group`, which reads the seven voices of four samples at once for any phases
// of the chunk: each group of four samples has its phases, reads, channel sums and filters in
// one pass, with nothing stored between them but the sums. Software-pipelined: the phases of
// group g + 1 and the filters of group g - 1 go with the reads of group g, three independent
// chains. The phases lose 1 at 1 and above and are never below 0 (super_chunk_in_cycle), so
// the wrap is x - 1 or x - 0 (which keeps every x, -0 included). With a steady detune
// (Steady) the factors 1 + d r are the same for every sample and are made once.
template <bool Steady, typename Read, typename Group>
[[gnu::flatten]] void super_chunk_in_cycle_fused(Lanes& phases_lo, Lanes& phases_hi, const Lanes ratio_lo,
                                                 const Lanes ratio_hi, const float* fc, const float* dc, const float* k,
                                                 std::size_t m, const Lanes* gains_l, const Lanes* gains_r,
                                                 const SuperVoiceGains& gains, float* lc, float* rc, SuperHighPass& state,
                                                 Read read, Group group) {
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  // The phases, gains and filter state in locals: the stores to lc and rc cannot alias them.
  Lanes ph_lo = phases_lo, ph_hi = phases_hi;
  Lanes gain_l[kSuperVoiceCount], gain_r[kSuperVoiceCount];
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    gain_l[j] = gains_l[j];
    gain_r[j] = gains_r[j];
  }
  float in_l = state.in_l, in_r = state.in_r, out_l = state.out_l, out_r = state.out_r;
  const auto highpass = [&](std::size_t i) {
    const float left = lc[i];
    const float right = rc[i];
    const float ol = k[i] * (out_l + left - in_l);
    const float orr = k[i] * (out_r + right - in_r);
    in_l = left;
    in_r = right;
    out_l = ol;
    out_r = orr;
    lc[i] = ol;
    rc[i] = orr;
  };
  const Ints one_bits = reinterpret_cast<Ints>(one);
  const auto wrap = [&](Lanes x) { return x - reinterpret_cast<Lanes>((x >= one) & one_bits); };
  // Broadcasts that copy the value (0 + x would turn a -0 frequency into +0, and a -0 phase
  // plus a +0 step into +0).
  const Lanes d0 = reinterpret_cast<Lanes>(_mm_set1_ps(dc[0]));
  const Lanes factor_lo = one + d0 * ratio_lo;
  const Lanes factor_hi = one + d0 * ratio_hi;
  const auto step = [&](std::size_t i) {
    const Lanes fv = reinterpret_cast<Lanes>(_mm_set1_ps(fc[i]));
    if constexpr (Steady) {
      ph_lo = wrap(ph_lo + fv * factor_lo);
      ph_hi = wrap(ph_hi + fv * factor_hi);
    } else {
      const Lanes dv = reinterpret_cast<Lanes>(_mm_set1_ps(dc[i]));
      ph_lo = wrap(ph_lo + fv * (one + dv * ratio_lo));
      ph_hi = wrap(ph_hi + fv * (one + dv * ratio_hi));
    }
  };
  const std::size_t groups = m / 4;
  __m128 lo[4], hi[4];
  const auto phases = [&](std::size_t i) {
    for (std::size_t q = 0; q < 4; ++q) {
      lo[q] = reinterpret_cast<__m128>(ph_lo);
      hi[q] = reinterpret_cast<__m128>(ph_hi);
      step(i + q);
    }
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
  };
  if (groups > 0) phases(0);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t i = 4 * g;
    Lanes p[kSuperVoiceCount];
    for (std::size_t l = 0; l < 4; ++l) p[l] = reinterpret_cast<Lanes>(lo[l]);
    for (std::size_t l = 0; l < 3; ++l) p[4 + l] = reinterpret_cast<Lanes>(hi[l]);
    if (g + 1 < groups) phases(i + 4);
    if (g > 0) {
      for (std::size_t q = 0; q < 4; ++q) highpass(i - 4 + q);
    }
    Lanes v[kSuperVoiceCount];
    group(p, v);
    Lanes left = {};
    Lanes right = {};
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      left += v[j] * gain_l[j];
      right += v[j] * gain_r[j];
    }
    lanes::store(lc + i, left);
    lanes::store(rc + i, right);
  }
  if (groups > 0) {
    for (std::size_t q = 0; q < 4; ++q) highpass(4 * groups - 4 + q);
  }
  for (std::size_t i = 4 * groups; i < m; ++i) {
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const float x = read(j < 4 ? ph_lo[j] : ph_hi[j - 4]);
      left += x * gains.left[j];
      right += x * gains.right[j];
    }
    lc[i] = left;
    rc[i] = right;
    step(i);
    highpass(i);
  }
  state = {in_l, in_r, out_l, out_r};
  phases_lo = ph_lo;
  phases_hi = ph_hi;
}

// Whether every detune of a chunk equals the first (as numbers: +0 and -0 give the same
// factor 1 + d r).
inline bool steady_detune(const float* d, std::size_t m) {
  const Lanes d0 = Lanes{} + d[0];
  Ints same = (Ints{} == 0);
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) same &= lanes::load(d + i) == d0;
  for (; i < m; ++i) {
    if (!(d[i] == d[0])) return false;
  }
  return all_lanes(same);
}

// What a block render reads but never changes: the source's tables, the wave, the detune
// ratios and the gains in all four lanes (not broadcast again for every group of the sums).
struct SuperBlockSetup {
  const SharedMipTables* tables;
  const WavetableMips* wt;
  const float* sine_tab;
  std::uint8_t wave;
  const MipTable* mip;
  float frame_position;
  const SuperVoiceGains& gains;
  Lanes ratio_lo, ratio_hi;
  Lanes gain_l[kSuperVoiceCount], gain_r[kSuperVoiceCount];

  SuperBlockSetup(const SuperSourceState& s, const SuperVoiceGains& g, float position)
      : tables(s.tables.get()),
        wt(s.wavetable.get()),
        sine_tab(sine_table().data()),
        wave(s.wave),
        mip(!wt && tables && wave != 0 ? (wave == 1 ? &tables->triangle : &tables->saw) : nullptr),
        frame_position(position),
        gains(g),
        ratio_lo{kSuperDetuneRatios[0], kSuperDetuneRatios[1], kSuperDetuneRatios[2], kSuperDetuneRatios[3]},
        ratio_hi{kSuperDetuneRatios[4], kSuperDetuneRatios[5], kSuperDetuneRatios[6], 0.0f} {
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      gain_l[j] = Lanes{} + gains.left[j];
      gain_r[j] = Lanes{} + gains.right[j];
    }
  }
};

// The running values that pass from chunk to chunk: the seven phases (lanes 0..3 and 4..6),
// the filters, and the previous chunk, whose filters run beside this chunk's phases (two
// recurrences that wait on their own latencies overlap).
struct SuperBlockRun {
  Lanes ph_lo, ph_hi;
  SuperHighPass hp;
  float* prev_l = nullptr;
  float* prev_r = nullptr;
  const float* prev_k = nullptr;
  std::size_t prev_m = 0;
};

// The two high-pass filters over sample i of a chunk whose sums are in l and r.
[[gnu::always_inline]] inline void super_highpass(SuperHighPass& hp, float* l, float* r, const float* k,
                                                  std::size_t i) {
  const float left = l[i];
  const float right = r[i];
  const float ol = k[i] * (hp.out_l + left - hp.in_l);
  const float orr = k[i] * (hp.out_r + right - hp.in_r);
  hp.in_l = left;
  hp.in_r = right;
  hp.out_l = ol;
  hp.out_r = orr;
  l[i] = ol;
  r[i] = orr;
}

// The previous chunk's filters with the state in locals, which the stores to its columns
// cannot alias.
struct SuperPendingFilters {
  SuperHighPass hp;
  float* l;
  float* r;
  const float* k;
  std::size_t m;

  explicit SuperPendingFilters(const SuperBlockRun& run)
      : hp(run.hp), l(run.prev_l), r(run.prev_r), k(run.prev_k), m(run.prev_m) {}
  [[gnu::always_inline]] void at(std::size_t i) { super_highpass(hp, l, r, k, i); }
};

// The previous chunk's filters, all of them.
inline void super_flush_filters(SuperBlockRun& r) {
  SuperPendingFilters prev(r);
  for (std::size_t i = 0; i < prev.m; ++i) prev.at(i);
  r.hp = prev.hp;
  r.prev_m = 0;
}

// 1. Level and filters of a chunk, sample by sample as render_super retunes them. While f
// stays within 1 % of the tuned frequency, four samples at a time take the same test on the
// same values and keep level and coefficient; a group with a retune goes sample by sample up
// to it. Returns whether every sample of the chunk reads one level (no retune moved it).
bool super_chunk_levels(SuperSourceState& s, const SuperBlockSetup& b, const float* fc, std::size_t m, float* k,
                        std::size_t* level) {
  bool one_level = true;
  for (std::size_t i = 0; i < m; ++i) {
    if (s.tuned_frequency > 0.0f) {
      const Lanes tuned = Lanes{} + s.tuned_frequency;
      const Lanes floor_f = Lanes{} + 1e-9f;
      const Lanes band = Lanes{} + 0.01f;
      const float k_now = s.hp_coefficient;
      const std::size_t level_now = s.level;
      for (; i + 4 <= m; i += 4) {
        // std::fabs clears the sign bit; std::max(x, 1e-9f) is x < 1e-9f ? 1e-9f : x.
        const Lanes x = lanes::abs_lanes(lanes::load(fc + i));
        const Lanes fa = x < floor_f ? floor_f : x;
        if (!no_lanes(lanes::abs_lanes(fa / tuned - 1.0f) > band)) break;
        for (std::size_t l = 0; l < 4; ++l) {
          k[i + l] = k_now;
          level[i + l] = level_now;
        }
      }
      if (i == m) break;
    }
    const float fa = std::max(std::fabs(fc[i]), 1e-9f);
    const bool retune = !(s.tuned_frequency > 0.0f) || std::fabs(fa / s.tuned_frequency - 1.0f) > 0.01f;
    if (retune) {
      super_retune(s, fa, b.tables, b.wt);
      if (i > 0 && s.level != level[0]) one_level = false;
    }
    k[i] = s.hp_coefficient;
    level[i] = s.level;
  }
  return one_level;
}

// The square's two reads at a phase in the cycle: the second, in 0.5..1.5, loses 1 at 1 and
// above as table_phase_fraction takes it.
[[gnu::always_inline]] inline Lanes square_lanes_in_cycle(const float* table, std::int32_t len, Lanes p) {
  const Lanes one = Lanes{} + 1.0f;
  const Lanes q = p + 0.5f;
  const Lanes f1 = q >= one ? q - one : q;
  return (table_lerp_lanes<false>(table, len, p) - table_lerp_lanes<false>(table, len, f1)) * 0.5f * 2.0f;
}

// The per-sample square read (pulse_read at width 0.5: dividing by 0.5 and multiplying by 2
// give the same bits).
[[gnu::always_inline]] inline float square_read(const float* table, std::size_t length, float ph) {
  return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
}

// 2 to 5 of a chunk in one pass, when its level has a four-sample read for phases in the
// cycle: the previous chunk's filters first, as they come before this chunk's. Returns false
// (having done nothing) for a level without one.
bool super_chunk_fused(const SuperBlockSetup& b, SuperBlockRun& r, const float* fc, const float* dc, const float* k,
                       std::size_t m, std::size_t lv, float* lc, float* rc) {
  const bool steady = steady_detune(dc, m);
  const auto fused = [&](auto read, auto group) {
    super_flush_filters(r);
    if (steady) {
      super_chunk_in_cycle_fused<true>(r.ph_lo, r.ph_hi, b.ratio_lo, b.ratio_hi, fc, dc, k, m, b.gain_l, b.gain_r,
                                       b.gains, lc, rc, r.hp, read, group);
    } else {
      super_chunk_in_cycle_fused<false>(r.ph_lo, r.ph_hi, b.ratio_lo, b.ratio_hi, fc, dc, k, m, b.gain_l, b.gain_r,
                                        b.gains, lc, rc, r.hp, read, group);
    }
    return true;
  };
  // The reads of seven voices' four phases each.
  if (b.wt) {
    const WavetableFrames frames(*b.wt, lv, b.frame_position);
    if (frames.silent || frames.length > (std::size_t{1} << 24) || !power_of_two(frames.length)) return false;
    const auto len = static_cast<std::int32_t>(frames.length);
    return fused(frames, [&](const Lanes* p, Lanes* v) {
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        const Lanes fr = p[j] + 0.0f;
        const Lanes a = table_lerp_lanes<false>(frames.a, len, fr);
        const Lanes c = table_lerp_lanes<false>(frames.b, len, fr);
        v[j] = a + (c - a) * frames.t;
      }
    });
  }
  if (b.wave == 0) {
    const float* const sine_tab = b.sine_tab;
    return fused([sine_tab](float ph) { return sine_read(sine_tab, ph); }, [&](const Lanes* p, Lanes* v) {
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) v[j] = sine_lanes(sine_tab, p[j]);
    });
  }
  if (!b.mip || b.mip->levels.empty()) return false;
  const auto& t = b.mip->levels[std::min(lv, b.mip->levels.size() - 1)].table;
  const float* const table = t.data();
  const std::size_t length = t.size();
  const auto len = static_cast<std::int32_t>(length);
  if (length == 0 || length > (std::size_t{1} << 24) || !power_of_two(length)) return false;
  if (b.wave == 3) {
    return fused([table, length](float ph) { return square_read(table, length, ph); },
                 [&](const Lanes* p, Lanes* v) {
                   for (std::size_t j = 0; j < kSuperVoiceCount; ++j) v[j] = square_lanes_in_cycle(table, len, p[j]);
                 });
  }
  return fused([table, length](float ph) { return table_read(table, length, ph); },
               [&](const Lanes* p, Lanes* v) {
                 table_lerp_sets<kSuperVoiceCount>(table, len, p, v);
               });
}

// A quiet chunk: no sample retunes (every f within the 1 % band of the tuned frequency, so the
// level and the coefficient hold over the chunk), the phases stay in the cycle
// (super_chunk_in_cycle's conditions) and `steady` tells whether every detune equals the
// first. One pass over the two columns, no column written.
inline bool super_chunk_quiet(SuperSourceState& s, Lanes ph_lo, Lanes ph_hi, const float* f, const float* d,
                              std::size_t m, bool& steady) {
  const float tuned_now = s.tuned_frequency;
  if (m == 0 || !(tuned_now > 0.0f)) return false;
  const Lanes zero = {};
  const Lanes one = zero + 1.0f;
  if (!all_lanes((ph_lo >= zero) & (ph_lo < one) & (ph_hi >= zero) & (ph_hi < one))) return false;
  // The frequencies without a retune (super_keeps_tuning) as one range, found again only when
  // the tuning moved.
  if (std::bit_cast<std::uint32_t>(s.quiet_for) != std::bit_cast<std::uint32_t>(tuned_now)) {
    const SuperQuietBand band = super_quiet_band(tuned_now);
    s.quiet_for = tuned_now;
    s.quiet_lo = band.lo;
    s.quiet_hi = band.hi;
  }
  const float lo = s.quiet_lo, hi = s.quiet_hi;
  const Lanes lo_v = zero + lo;
  const Lanes hi_v = zero + hi;
  const Lanes d0 = zero + d[0];
  Ints ok = (Ints{} == 0);
  Ints same = ok;
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const Lanes fv = lanes::load(f + i);
    ok &= (fv >= lo_v) & (fv <= hi_v);
    same &= lanes::load(d + i) == d0;
  }
  for (; i < m; ++i) {
    if (!(f[i] >= lo && f[i] <= hi)) return false;
    if (!(d[i] == d[0])) same = Ints{};
  }
  if (!all_lanes(ok)) return false;
  steady = all_lanes(same);
  // The detunes in 0..1: the first alone when they all equal it.
  if (steady) return d[0] >= 0.0f && d[0] <= 1.0f;
  for (i = 0; i < m; ++i) {
    if (!(d[i] >= 0.0f && d[i] <= 1.0f)) return false;
  }
  return true;
}

// The two high-pass filters over four samples in registers, at one coefficient: the left and
// right channels side by side in lanes 0 and 1 (lanes 2 and 3 carry values nobody reads), so
// each sample is one add, one subtract and one multiply for both. `out` and `in` hold the
// last output and input in lanes 0 and 1; left and right come back filtered.
[[gnu::always_inline]] inline void super_highpass_four(__m128 k, __m128& out, __m128& in, Lanes& left,
                                                       Lanes& right) {
  const __m128 u01 = _mm_unpacklo_ps(reinterpret_cast<__m128>(left), reinterpret_cast<__m128>(right));
  const __m128 u23 = _mm_unpackhi_ps(reinterpret_cast<__m128>(left), reinterpret_cast<__m128>(right));
  const __m128 x1 = _mm_movehl_ps(u01, u01);
  const __m128 x3 = _mm_movehl_ps(u23, u23);
  // out = k * (out + in - previous in), in render_super's order.
  const __m128 o0 = _mm_mul_ps(k, _mm_sub_ps(_mm_add_ps(out, u01), in));
  const __m128 o1 = _mm_mul_ps(k, _mm_sub_ps(_mm_add_ps(o0, x1), u01));
  const __m128 o2 = _mm_mul_ps(k, _mm_sub_ps(_mm_add_ps(o1, u23), x1));
  const __m128 o3 = _mm_mul_ps(k, _mm_sub_ps(_mm_add_ps(o2, x3), u23));
  out = o3;
  in = x3;
  const __m128 a = _mm_movelh_ps(o0, o1);
  const __m128 c = _mm_movelh_ps(o2, o3);
  left = reinterpret_cast<Lanes>(_mm_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0)));
  right = reinterpret_cast<Lanes>(_mm_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1)));
}

enum class QuietWave { Plain, Square, Sine };

// A quiet chunk of a band-limited level (triangle, saw or the square's two reads) of a
// power-of-two length, or of the sine table, four samples a group: the group's phases (voice
// lanes, turned into sample lanes), the reads of all seven voices, the channel sums in order
// and the filters, all in registers. The operations per voice and sample are render_super's;
// only their grouping differs. A band-limited level is read from its extended period
// (MipLevel::extended), the period followed by its start again, so that entry i + 1 is
// table_read's j (0 for the last entry) and the last interval needs no wrap. `table` is the
// level's extended period, or the 4097-entry sine table (len 4096).
// The square's second read at q = phase + 0.5 (0.5..1.5, which rounding can reach) reads
// past the period rather than at q - 1: for q >= 1, q - 1 is exact, (q - 1) L = q L - L, its
// index that of q L less L and its fraction the same, so the entries and the fraction are
// table_read's.
// RareWraps (with a steady detune, for low frequencies: super_wraps_rare) steps each group
// first without the wrap test and keeps those steps when no phase reached 1; the same bits.
template <bool Steady, QuietWave W, bool RareWraps>
void super_quiet_table_chunk(const SuperBlockSetup& b, SuperBlockRun& r, const float* table, std::int32_t len,
                             const float* fc, const float* dc, float k, std::size_t m, float* lc, float* rc) {
  constexpr bool Square = W == QuietWave::Square;
  constexpr std::size_t kSets = Square ? 2 * kSuperVoiceCount : kSuperVoiceCount;
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Ints one_bits = reinterpret_cast<Ints>(one);
  // The phases lose 1 at 1 and above and are never below 0 here: x - 1 or x - 0.
  const auto wrap = [&](Lanes x) { return x - reinterpret_cast<Lanes>((x >= one) & one_bits); };
  Lanes ph_lo = r.ph_lo, ph_hi = r.ph_hi;
  const Lanes ratio_lo = b.ratio_lo, ratio_hi = b.ratio_hi;
  const Lanes d0 = reinterpret_cast<Lanes>(_mm_set1_ps(dc[0]));
  const Lanes factor_lo = one + d0 * ratio_lo;
  const Lanes factor_hi = one + d0 * ratio_hi;
  const auto step = [&](std::size_t i) {
    const Lanes fv = reinterpret_cast<Lanes>(_mm_set1_ps(fc[i]));
    if constexpr (Steady) {
      ph_lo = wrap(ph_lo + fv * factor_lo);
      ph_hi = wrap(ph_hi + fv * factor_hi);
    } else {
      const Lanes dv = reinterpret_cast<Lanes>(_mm_set1_ps(dc[i]));
      ph_lo = wrap(ph_lo + fv * (one + dv * ratio_lo));
      ph_hi = wrap(ph_hi + fv * (one + dv * ratio_hi));
    }
  };
  // table_read of four phases in the cycle: x = f L is exact and below L (at most 1.5 L for
  // the square's second read), its truncation the index i (the clamp keeps it); the value t[i] + (t[j] - t[i]) (x - i) with j = i + 1, or 0
  // for the last entry. The sine: sine_read_fraction's x = f 4096 and its two entries (the
  // index is at most 4095, so the clamp keeps it). `locate` finds the indices and fractions,
  // `fetch` reads and blends.
  const Lanes scale = Lanes{} + static_cast<float>(len);
  const auto locate = [&](Lanes f, std::uint32_t* at, Lanes& t) {
    const Lanes x = f * scale;
    const Ints ix = __builtin_convertvector(x, Ints);  // x >= 0: truncation, as the scalar cast
    t = x - __builtin_convertvector(ix, Lanes);
    __builtin_memcpy(at, &ix, 4 * sizeof(std::uint32_t));
  };
  const auto fetch = [&](const std::uint32_t* at, Lanes t) {
    Lanes a, c;
    adjacent_pairs(table + at[0], table + at[1], table + at[2], table + at[3], a, c);
    return a + (c - a) * t;
  };
  const auto read_one = [&](float f) {
    if constexpr (W == QuietWave::Sine) {
      return sine_read(table, f);
    } else {
      const float x = f * static_cast<float>(len);
      const auto i = static_cast<std::int32_t>(x);
      return table[i] + (table[i + 1] - table[i]) * (x - static_cast<float>(i));
    }
  };
  const __m128 kv = _mm_set1_ps(k);
  __m128 hp_out = _mm_setr_ps(r.hp.out_l, r.hp.out_r, 0.0f, 0.0f);
  __m128 hp_in = _mm_setr_ps(r.hp.in_l, r.hp.in_r, 0.0f, 0.0f);
  // Software-pipelined: the filters of group g - 1 run amid the reads of group g. The two
  // filters are one chain of dependent operations through every sample (an add, a subtract
  // and a multiply each), the reads and sums of a group independent work beside it; placed
  // after the group's end, the chain would wait on the sums and the next reads on the chain.
  Lanes pending_l = {}, pending_r = {};
  const auto filter_pending = [&](std::size_t at) {
    super_highpass_four(kv, hp_out, hp_in, pending_l, pending_r);
    lanes::store(lc + at, pending_l);
    lanes::store(rc + at, pending_r);
  };
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    __m128 lo[4], hi[4];
    bool stepped = false;
    if constexpr (RareWraps) {
      static_assert(Steady, "the steps below take the steady factors");
      // The group's four steps without the wrap test, kept when no phase reaches 1 by the
      // last of them: every step f (1 + d r) is 0 or more here (f in the quiet band, which
      // lies in 0..0.45, and 1 + d r > 0.88), and a rounded sum x + s with s >= 0 is never
      // below x, so the phases only rise through the group and its last sums bound the
      // others. Below 1 the wrap subtracts +0, which keeps every value (-0 included): the
      // steps without it give the same bits. Otherwise the group steps again from its start.
      Lanes up_lo = ph_lo, up_hi = ph_hi;
      for (std::size_t q = 0; q < 4; ++q) {
        lo[q] = reinterpret_cast<__m128>(up_lo);
        hi[q] = reinterpret_cast<__m128>(up_hi);
        const Lanes fv = reinterpret_cast<Lanes>(_mm_set1_ps(fc[i + q]));
        up_lo = up_lo + fv * factor_lo;
        up_hi = up_hi + fv * factor_hi;
      }
      if (no_lanes((up_lo >= one) | (up_hi >= one))) [[likely]] {
        ph_lo = up_lo;
        ph_hi = up_hi;
        stepped = true;
      }
    }
    if (!stepped) {
      for (std::size_t q = 0; q < 4; ++q) {
        lo[q] = reinterpret_cast<__m128>(ph_lo);
        hi[q] = reinterpret_cast<__m128>(ph_hi);
        step(i + q);
      }
    }
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
    // Set j < 7 reads voice j at its phase; for the square, set 7 + j reads it at the phase
    // + 0.5, past the period from 1 on (see above).
    Lanes f[kSets];
    for (std::size_t l = 0; l < 4; ++l) f[l] = reinterpret_cast<Lanes>(lo[l]);
    for (std::size_t l = 0; l < 3; ++l) f[4 + l] = reinterpret_cast<Lanes>(hi[l]);
    if constexpr (Square) {
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) f[kSuperVoiceCount + j] = f[j] + 0.5f;
    }
    // The indices of every set first, kept in memory: the reads take them one load each
    // rather than moving them out of the vector registers piece by piece.
    alignas(16) std::uint32_t at[kSets][4];
    Lanes t[kSets];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < kSets; ++j) locate(f[j], at[j], t[j]);
    asm("" : "+m"(at));
    if (i > 0) filter_pending(i - 4);
    Lanes left = {};
    Lanes right = {};
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      Lanes x = fetch(at[j], t[j]);
      // The square: pulse_read at width 0.5 (see render_super).
      if constexpr (Square) x = (x - fetch(at[kSuperVoiceCount + j], t[kSuperVoiceCount + j])) * 0.5f * 2.0f;
      left += x * b.gain_l[j];
      right += x * b.gain_r[j];
    }
    pending_l = left;
    pending_r = right;
  }
  if (i > 0) filter_pending(i - 4);
  float in_l = _mm_cvtss_f32(hp_in);
  float in_r = _mm_cvtss_f32(_mm_shuffle_ps(hp_in, hp_in, _MM_SHUFFLE(1, 1, 1, 1)));
  float out_l = _mm_cvtss_f32(hp_out);
  float out_r = _mm_cvtss_f32(_mm_shuffle_ps(hp_out, hp_out, _MM_SHUFFLE(1, 1, 1, 1)));
  for (; i < m; ++i) {
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const float ph = j < 4 ? ph_lo[j] : ph_hi[j - 4];
      float x = read_one(ph);
      if constexpr (Square) x = (x - read_one(ph + 0.5f)) * 0.5f * 2.0f;
      left += x * b.gains.left[j];
      right += x * b.gains.right[j];
    }
    step(i);
    const float ol = k * (out_l + left - in_l);
    const float orr = k * (out_r + right - in_r);
    in_l = left;
    in_r = right;
    out_l = ol;
    out_r = orr;
    lc[i] = ol;
    rc[i] = orr;
  }
  r.hp = {in_l, in_r, out_l, out_r};
  r.ph_lo = ph_lo;
  r.ph_hi = ph_hi;
}

// Whether the phases of a quiet chunk whose frequencies lie up to `top` wrap so seldom that its
// groups of four samples step first without the wrap test (super_quiet_table_chunk's
// RareWraps, for a steady detune): each of the eight lanes wraps once in about
// 1 / (f (1 + d r)) samples, so a group wraps somewhere with a chance of about 36 f, one group
// in four at f = 1/128 (375 Hz at 48 kHz). Above it the second pass and the missed branch cost
// more than the tests saved.
inline bool super_wraps_rare(float top) { return top <= 1.0f / 128.0f; }

// super_quiet_table_chunk of a wave, with the chunk's steady detune and rare wraps chosen.
template <QuietWave W>
void super_quiet_table_chunk_of(const SuperBlockSetup& b, SuperBlockRun& r, const float* table, std::int32_t len,
                                const float* fc, const float* dc, float k, std::size_t m, float* lc, float* rc,
                                bool steady, bool rare) {
  if (steady && rare) {
    super_quiet_table_chunk<true, W, true>(b, r, table, len, fc, dc, k, m, lc, rc);
  } else if (steady) {
    super_quiet_table_chunk<true, W, false>(b, r, table, len, fc, dc, k, m, lc, rc);
  } else {
    super_quiet_table_chunk<false, W, false>(b, r, table, len, fc, dc, k, m, lc, rc);
  }
}

// A quiet chunk of the sine or a band-limited wave through super_quiet_table_chunk; false
// (having done nothing) for a wavetable, or a level that is empty, longer than 2^24, not a
// power of two long or without its extended period.
bool super_chunk_quiet_table(const SuperSourceState& s, const SuperBlockSetup& b, SuperBlockRun& r,
                             const float* fc, const float* dc, std::size_t m, bool steady, float* lc,
                             float* rc) {
  if (b.wt) return false;
  const float k = s.hp_coefficient;
  // Every frequency of a quiet chunk lies in the quiet band, up to its top.
  const bool rare = super_wraps_rare(s.quiet_hi);
  if (b.wave == 0) {
    super_flush_filters(r);
    super_quiet_table_chunk_of<QuietWave::Sine>(b, r, b.sine_tab, 4096, fc, dc, k, m, lc, rc, steady, rare);
    return true;
  }
  if (!b.mip || b.mip->levels.empty()) return false;
  const MipLevel& level = b.mip->levels[std::min(s.level, b.mip->levels.size() - 1)];
  const std::size_t length = level.table.size();
  if (length == 0 || length > (std::size_t{1} << 24) || !power_of_two(length)) return false;
  if (level.extended.size() != mip_extended_length(length)) return false;
  const float* const ext = level.extended.data();
  const auto len = static_cast<std::int32_t>(length);
  super_flush_filters(r);
  if (b.wave == 3) {
    super_quiet_table_chunk_of<QuietWave::Square>(b, r, ext, len, fc, dc, k, m, lc, rc, steady, rare);
  } else {
    super_quiet_table_chunk_of<QuietWave::Plain>(b, r, ext, len, fc, dc, k, m, lc, rc, steady, rare);
  }
  return true;
}

// 2. The seven phase recurrences side by side: each sample's phases, then the step; with them
// the filters of the previous chunk. Four samples' phases are turned from voice lanes into
// sample lanes with one transpose each for the two groups. The wrap adds -1 at 1 and above,
// +1 below 0, else -0 (which keeps every value, -0 and NaN included): x - 1 and x + -1 are
// one operation. The three from two masks.
void super_chunk_phases(const SuperBlockSetup& b, SuperBlockRun& r, const float* fc, const float* dc, std::size_t m,
                        float (*phases)[kSuperChunk]) {
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero = {};
  const Ints one_bits = reinterpret_cast<Ints>(one);
  const Ints sign_bits = Ints{} + static_cast<std::int32_t>(0x80000000u);
  const auto wrap = [&](Lanes x) {
    const Ints up = x >= one;
    const Ints down = x < zero;
    return x + reinterpret_cast<Lanes>(((up | down) & one_bits) | (~down & sign_bits));
  };
  Lanes ph_lo = r.ph_lo;
  Lanes ph_hi = r.ph_hi;
  const Lanes ratio_lo = b.ratio_lo;
  const Lanes ratio_hi = b.ratio_hi;
  SuperPendingFilters prev(r);
  const auto step = [&](std::size_t i) {
    const Lanes fv = {fc[i], fc[i], fc[i], fc[i]};
    const Lanes dv = {dc[i], dc[i], dc[i], dc[i]};
    ph_lo = wrap(ph_lo + fv * (one + dv * ratio_lo));
    ph_hi = wrap(ph_hi + fv * (one + dv * ratio_hi));
  };
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    __m128 lo[4], hi[4];
    for (std::size_t q = 0; q < 4; ++q) {
      if (i + q < prev.m) prev.at(i + q);
      lo[q] = reinterpret_cast<__m128>(ph_lo);
      hi[q] = reinterpret_cast<__m128>(ph_hi);
      step(i + q);
    }
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
    for (std::size_t l = 0; l < 4; ++l) _mm_store_ps(phases[l] + i, lo[l]);
    for (std::size_t l = 0; l < 3; ++l) _mm_store_ps(phases[4 + l] + i, hi[l]);
  }
  for (; i < m; ++i) {
    if (i < prev.m) prev.at(i);
    for (std::size_t l = 0; l < 4; ++l) phases[l][i] = ph_lo[l];
    for (std::size_t l = 0; l < 3; ++l) phases[4 + l][i] = ph_hi[l];
    step(i);
  }
  for (std::size_t q = m; q < prev.m; ++q) prev.at(q);
  r.hp = prev.hp;
  r.ph_lo = ph_lo;
  r.ph_hi = ph_hi;
}

// 3, wavetable: samples [from, to) of every voice at one level. In the cycle with a
// power-of-two frame every phase is its own fraction; else read_table_linear's p - floor(p)
// is p itself in 0..1, with -0 turned into +0, and other groups go sample by sample.
void super_read_wavetable(const SuperBlockSetup& b, const float (*phases)[kSuperChunk], float (*v)[kSuperChunk],
                          std::size_t from, std::size_t to, std::size_t lv, bool in_cycle) {
  const Lanes one_l = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero_l = {};
  const WavetableFrames frames(*b.wt, lv, b.frame_position);
  const bool fast = !frames.silent && frames.length <= (std::size_t{1} << 24);
  const auto len = static_cast<std::int32_t>(frames.length);
  if (fast && in_cycle && power_of_two(frames.length)) {
    const auto read_lanes = [&](Lanes p, Lanes& out) {
      const Lanes f = p + 0.0f;
      const Lanes a = table_lerp_lanes<false>(frames.a, len, f);
      const Lanes c = table_lerp_lanes<false>(frames.b, len, f);
      out = a + (c - a) * frames.t;
      return true;
    };
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) read_voice(phases[j], from, to, v[j], frames, read_lanes);
    return;
  }
  const auto read_lanes = [&](Lanes p, Lanes& out) {
    if (!fast || !all_lanes((p >= zero_l) & (p < one_l))) return false;
    const Lanes f = p + 0.0f;
    const Lanes a = table_lerp_lanes(frames.a, len, f);
    const Lanes c = table_lerp_lanes(frames.b, len, f);
    out = a + (c - a) * frames.t;
    return true;
  };
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) read_voice(phases[j], from, to, v[j], frames, read_lanes);
}

// 3, sine: samples [from, to) of every voice.
void super_read_sine(const SuperBlockSetup& b, const float (*phases)[kSuperChunk], float (*v)[kSuperChunk],
                     std::size_t from, std::size_t to, bool in_cycle) {
  const Lanes one_l = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero_l = {};
  const float* const sine_tab = b.sine_tab;
  const auto read_lanes = [&](Lanes p, Lanes& out) {
    if (!in_cycle && !all_lanes((p >= zero_l) & (p < one_l))) return false;
    out = sine_lanes(sine_tab, p);
    return true;
  };
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    read_voice(phases[j], from, to, v[j], [sine_tab](float ph) { return sine_read(sine_tab, ph); }, read_lanes);
  }
}

// 3, band-limited level (triangle, saw, square): samples [from, to) of every voice. In the
// cycle with a power-of-two level every phase is its own fraction; else table_phase_fraction
// takes a phase in 1..2 less 1, one in 0..1 as it is, and other groups go sample by sample.
void super_read_table(const SuperBlockSetup& b, const float (*phases)[kSuperChunk], float (*v)[kSuperChunk],
                      std::size_t from, std::size_t to, std::size_t lv, bool in_cycle) {
  const Lanes one_l = {1.0f, 1.0f, 1.0f, 1.0f};
  const Lanes zero_l = {};
  const float* table = nullptr;
  std::size_t length = 0;
  if (b.mip && !b.mip->levels.empty()) {
    const auto& t = b.mip->levels[std::min(lv, b.mip->levels.size() - 1)].table;
    table = t.data();
    length = t.size();
  }
  const bool fast = length > 0 && length <= (std::size_t{1} << 24);
  const auto len = static_cast<std::int32_t>(length);
  const auto fraction = [&](Lanes p, Lanes& f) {
    f = p >= one_l ? p - one_l : p;
    return all_lanes((f >= zero_l) & (f < one_l));
  };
  const auto square = [table, length](float ph) { return square_read(table, length, ph); };
  const auto plain = [table, length](float ph) { return table_read(table, length, ph); };
  const bool in_cycle_fast = fast && in_cycle && power_of_two(length);
  if (b.wave == 3) {
    const auto read_lanes = [&](Lanes p, Lanes& out) {
      if (in_cycle_fast) {
        out = square_lanes_in_cycle(table, len, p);
        return true;
      }
      Lanes f0, f1;
      if (!fast || !fraction(p, f0) || !fraction(p + 0.5f, f1)) return false;
      out = (table_lerp_lanes(table, len, f0) - table_lerp_lanes(table, len, f1)) * 0.5f * 2.0f;
      return true;
    };
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) read_voice(phases[j], from, to, v[j], square, read_lanes);
    return;
  }
  const auto read_lanes = [&](Lanes p, Lanes& out) {
    if (in_cycle_fast) {
      out = table_lerp_lanes<false>(table, len, p);
      return true;
    }
    Lanes f;
    if (!fast || !fraction(p, f)) return false;
    out = table_lerp_lanes(table, len, f);
    return true;
  };
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) read_voice(phases[j], from, to, v[j], plain, read_lanes);
}

// 3. Each voice's wave over runs of one table level.
void super_chunk_reads(const SuperBlockSetup& b, const float (*phases)[kSuperChunk], float (*v)[kSuperChunk],
                       const std::size_t* level, std::size_t m, bool one_level, bool in_cycle) {
  for (std::size_t from = 0; from < m;) {
    std::size_t to = one_level ? m : from + 1;
    while (to < m && level[to] == level[from]) ++to;
    if (b.wt) {
      super_read_wavetable(b, phases, v, from, to, level[from], in_cycle);
    } else if (b.wave == 0) {
      super_read_sine(b, phases, v, from, to, in_cycle);
    } else {
      super_read_table(b, phases, v, from, to, level[from], in_cycle);
    }
    from = to;
  }
}

// 4. The channel sums, voice by voice in order for every sample; four samples at a time.
void super_chunk_sums(const SuperBlockSetup& b, const float (*v)[kSuperChunk], float* lc, float* rc, std::size_t m) {
  // The gains in locals, which the stores to lc and rc cannot alias.
  Lanes gain_l[kSuperVoiceCount], gain_r[kSuperVoiceCount];
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    gain_l[j] = b.gain_l[j];
    gain_r[j] = b.gain_r[j];
  }
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    Lanes left = {};
    Lanes right = {};
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const Lanes x = lanes::load(v[j] + i);
      left += x * gain_l[j];
      right += x * gain_r[j];
    }
    lanes::store(lc + i, left);
    lanes::store(rc + i, right);
  }
  for (; i < m; ++i) {
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      left += v[j][i] * b.gains.left[j];
      right += v[j][i] * b.gains.right[j];
    }
    lc[i] = left;
    rc[i] = right;
  }
}

}  // namespace

void render_super_block(SuperSourceState& s, const float* f, const float* d, const SuperVoiceGains& gains,
                        float frame_position, float* out_l, float* out_r, std::size_t n) {
  const SuperBlockSetup b(s, gains, frame_position);
  SuperBlockRun r;
  r.ph_lo = Lanes{s.phases[0], s.phases[1], s.phases[2], s.phases[3]};
  r.ph_hi = Lanes{s.phases[4], s.phases[5], s.phases[6], 0.0f};
  r.hp = {s.hp_in[0], s.hp_in[1], s.hp_out[0], s.hp_out[1]};

  alignas(16) float phases[kSuperVoiceCount][kSuperChunk];
  alignas(16) float v[kSuperVoiceCount][kSuperChunk];
  float k_chunks[2][kSuperChunk];
  std::size_t level[kSuperChunk];

  for (std::size_t base = 0, chunk = 0; base < n; base += kSuperChunk, ++chunk) {
    const std::size_t m = std::min(kSuperChunk, n - base);
    const float* const fc = f + base;
    const float* const dc = d + base;
    float* const k = k_chunks[chunk & 1];
    float* const lc = out_l + base;
    float* const rc = out_r + base;

    bool steady = false;
    if (super_chunk_quiet(s, r.ph_lo, r.ph_hi, fc, dc, m, steady) &&
        super_chunk_quiet_table(s, b, r, fc, dc, m, steady, lc, rc)) {
      continue;
    }
    const bool one_level = super_chunk_levels(s, b, fc, m, k, level);
    const bool in_cycle = super_chunk_in_cycle(r.ph_lo, r.ph_hi, fc, dc, m);
    if (one_level && in_cycle && m > 0 && super_chunk_fused(b, r, fc, dc, k, m, level[0], lc, rc)) continue;

    super_chunk_phases(b, r, fc, dc, m, phases);
    super_chunk_reads(b, phases, v, level, m, one_level, in_cycle);
    super_chunk_sums(b, v, lc, rc, m);
    // 5. This chunk's filters run with the next chunk's phases.
    r.prev_l = lc;
    r.prev_r = rc;
    r.prev_k = k;
    r.prev_m = m;
  }
  super_flush_filters(r);

  for (std::size_t l = 0; l < 4; ++l) s.phases[l] = r.ph_lo[l];
  for (std::size_t l = 0; l < 3; ++l) s.phases[4 + l] = r.ph_hi[l];
  s.hp_in = {r.hp.in_l, r.hp.in_r};
  s.hp_out = {r.hp.out_l, r.hp.out_r};
}

}  // namespace moravox
